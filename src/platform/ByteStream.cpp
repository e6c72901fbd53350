/*
 * Builds exact reads and writes on the partial ones that each kind of stream supplies. read() and
 * write() call the virtual readSome() and writeSome() and turn a short count into an exception.
 * The memory stream serves them from a byte array, the file stream from a QFile, and both move the
 * position by the count transferred.
 */
#include "platform/ByteStream.h"

#include <cstring>

ByteStream::~ByteStream() = default;

void ByteStream::read(void* buffer, qint64 n)
{
    if (n < 0)
        throw EReadError(StreamTexts::readError());
    if (n == 0)
        return;
    // Kept so that a short read can go back to it.
    const qint64 start = position();
    if (n > size() - start)
        throw EReadError(StreamTexts::readError());
    const qint64 got = readSome(buffer, n);
    if (got != n) {
        seek(start);
        throw EReadError(StreamTexts::readError());
    }
}

QByteArray ByteStream::readBytes(qint64 n)
{
    // Checked before the buffer is made, so an oversized length costs no allocation.
    if (n < 0 || n > remaining())
        throw EReadError(StreamTexts::readError());
    QByteArray bytes(static_cast<qsizetype>(n), Qt::Uninitialized);
    read(bytes.data(), n);
    return bytes;
}

void ByteStream::write(const void* buffer, qint64 n)
{
    if (n <= 0)
        return;
    if (writeSome(buffer, n) != n)
        throw EWriteError(StreamTexts::writeError());
}

qint64 ByteStream::remaining() const
{
    // Seeking past the end is allowed in memory, and the difference is negative then.
    const qint64 left = size() - position();
    return left > 0 ? left : 0;
}

qint64 MemoryStream::readSome(void* buffer, qint64 n)
{
    const qint64 left = m_data.size() - m_position;
    // With 10 bytes, the position at 7 and n = 5, left is 3 and 3 bytes are copied.
    const qint64 count = qBound<qint64>(0, n, left);
    if (count > 0)
        std::memcpy(buffer, m_data.constData() + m_position, static_cast<size_t>(count));
    m_position += count;
    return count;
}

QByteArray MemoryStream::readBytes(qint64 n)
{
    // The shared answer fits only the whole array read from position 0; other reads take the
    // copying route with its checks.
    if (m_position != 0 || n != m_data.size())
        return ByteStream::readBytes(n);
    m_position = n;
    return m_data;
}

void MemoryStream::seek(qint64 position)
{
    if (position < 0)
        throw EStreamError(StreamTexts::readError());
    m_position = position;
}

qint64 MemoryStream::writeSome(const void* buffer, qint64 n)
{
    // With 4 bytes stored and the position at 6, writing 3 gives end = 9, and bytes 4 and 5 become
    // zero.
    const qint64 end = m_position + n;
    if (end > m_data.size())
        m_data.resize(static_cast<qsizetype>(end), '\0');
    std::memcpy(m_data.data() + m_position, buffer, static_cast<size_t>(n));
    m_position = end;
    return n;
}

QByteArray MemoryStream::takeData()
{
    QByteArray data = std::move(m_data);
    m_data.clear();
    m_position = 0;
    return data;
}

void MemoryStream::setSize(qint64 size)
{
    // A negative size counts as 0. The position is then pulled back if the cut fell before it.
    m_data.resize(static_cast<qsizetype>(qMax<qint64>(0, size)), '\0');
    if (m_position > m_data.size())
        m_position = m_data.size();
}

void MemoryStream::clear()
{
    m_data.clear();
    m_position = 0;
}

FileStream::FileStream(const QString& path, Mode mode) : m_file(path)
{
    switch (mode) {
    case Mode::Read:
        if (!m_file.open(QIODevice::ReadOnly))
            throw EFOpenError(path + QStringLiteral("がオープンできません"));
        break;
    case Mode::Create:
        if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate))
            throw EFCreateError(path + QStringLiteral("が作成できません"));
        break;
    case Mode::ReadWrite:
        if (!m_file.open(QIODevice::ReadWrite))
            throw EFOpenError(path + QStringLiteral("がオープンできません"));
        break;
    }
}

FileStream::~FileStream() = default;

qint64 FileStream::readSome(void* buffer, qint64 n)
{
    const qint64 got = m_file.read(static_cast<char*>(buffer), n);
    // QFile answers -1 on failure; as 0 it is a short count, on which read() throws.
    return got < 0 ? 0 : got;
}

qint64 FileStream::position() const { return m_file.pos(); }

void FileStream::seek(qint64 position)
{
    if (position < 0 || !m_file.seek(position))
        throw EStreamError(StreamTexts::readError());
}

qint64 FileStream::size() const { return m_file.size(); }

void FileStream::close() { m_file.close(); }

qint64 FileStream::writeSome(const void* buffer, qint64 n)
{
    const qint64 done = m_file.write(static_cast<const char*>(buffer), n);
    return done < 0 ? 0 : done;
}
