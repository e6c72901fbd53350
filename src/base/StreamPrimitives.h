#pragma once
// The primitives every stored record is written and read with: little-endian 16-bit words,
// 32-bit integers and strings (a 32-bit byte count, then the code-page-932 bytes), and the
// reserved word that begins every structured record.

#include "platform/ByteStream.h"
#include "platform/Cp932.h"
#include "platform/Exception.h"

// Malformed stored data.
VREL_DECLARE_EXCEPTION(EDataFileException, Exception)

namespace DataTexts {
inline QString invalidData() { return QStringLiteral("データファイルが不正です"); }
inline QString badStructure() { return QStringLiteral("ファイル構造が異常です"); }
}

void WriteWord(ByteStream& stream, int value);
int ReadWord(ByteStream& stream);              // 0..65535
void WriteInteger(ByteStream& stream, qint32 value);
qint32 ReadInteger(ByteStream& stream);
void WriteString(ByteStream& stream, const Cp932String& text);
// The text up to the first NUL; the stream moves past all stored bytes. A negative length or
// one longer than the bytes left raises "ファイル構造が異常です" before anything is allocated.
Cp932String ReadString(ByteStream& stream);

// Raises EDataFileException "データファイルが不正です" unless value is 0.
void CheckReservedWord(int value);
// Reads the reserved word and checks it.
inline void ReadReservedWord(ByteStream& stream) { CheckReservedWord(ReadWord(stream)); }
inline void WriteReservedWord(ByteStream& stream) { WriteWord(stream, 0); }
