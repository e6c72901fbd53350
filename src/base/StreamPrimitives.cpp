/*
 * Puts numbers together byte by byte with shifts, so the stored layout does not depend on the
 * machine's byte order. Strings build on the integer functions. Nothing stored marks a field's
 * type, so reads must follow the order of the writes exactly.
 */
#include "base/StreamPrimitives.h"

void WriteWord(ByteStream& stream, int value)
{
    // Only the low 16 bits are stored: -1 is written as FF FF and ReadWord returns it as 65535.
    const uchar bytes[2] = {uchar(value & 0xFF), uchar((value >> 8) & 0xFF)};
    stream.write(bytes, 2);
}

int ReadWord(ByteStream& stream)
{
    uchar bytes[2];
    stream.read(bytes, 2);
    return bytes[0] | (bytes[1] << 8);
}

void WriteInteger(ByteStream& stream, qint32 value)
{
    const quint32 v = quint32(value);
    const uchar bytes[4] = {uchar(v), uchar(v >> 8), uchar(v >> 16), uchar(v >> 24)};
    stream.write(bytes, 4);
}

qint32 ReadInteger(ByteStream& stream)
{
    uchar bytes[4];
    stream.read(bytes, 4);
    return qint32(quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24);
}

void WriteString(ByteStream& stream, const Cp932String& text)
{
    WriteInteger(stream, qint32(text.size()));
    stream.write(text.bytes());
}

Cp932String ReadString(ByteStream& stream)
{
    const qint32 length = ReadInteger(stream);
    if (length < 0 || length > stream.remaining())
        throw Exception(DataTexts::badStructure());
    QByteArray bytes = stream.readBytes(length);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return Cp932String(std::move(bytes));
}

void CheckReservedWord(int value)
{
    if (value != 0)
        throw EDataFileException(DataTexts::invalidData());
}
