#pragma once
// Seekable byte streams: every stored record is written to and read from one of these.
// Reads are exact: a read that cannot be satisfied in full throws EReadError and leaves the
// position where it was.

#include "platform/Exception.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

class ByteStream {
public:
    virtual ~ByteStream();

    // Reads exactly n bytes or throws EReadError (position unchanged then).
    void read(void* buffer, qint64 n);
    virtual QByteArray readBytes(qint64 n);
    // Reads up to n bytes and answers how many were read.
    virtual qint64 readSome(void* buffer, qint64 n) = 0;

    // Writes all n bytes or throws EWriteError.
    void write(const void* buffer, qint64 n);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }

    virtual qint64 position() const = 0;
    virtual void seek(qint64 position) = 0;   // throws EStreamError for a negative position
    virtual qint64 size() const = 0;
    qint64 remaining() const;

protected:
    virtual qint64 writeSome(const void* buffer, qint64 n) = 0;
};

// A stream over a growable byte array. Seeking past the end and writing there fills the gap
// with zero bytes.
class MemoryStream : public ByteStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(QByteArray data) : m_data(std::move(data)) {}

    qint64 readSome(void* buffer, qint64 n) override;
    // Reading all the bytes from the start shares them with the stream instead of copying.
    QByteArray readBytes(qint64 n) override;
    qint64 position() const override { return m_position; }
    void seek(qint64 position) override;
    qint64 size() const override { return m_data.size(); }

    const QByteArray& data() const { return m_data; }
    QByteArray takeData();
    void setSize(qint64 size);
    void clear();

protected:
    qint64 writeSome(const void* buffer, qint64 n) override;

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

// A stream over a file. Opening for reading throws EFOpenError with the text
// "<path>がオープンできません"; creating throws EFCreateError with "<path>が作成できません".
class FileStream : public ByteStream {
public:
    enum class Mode { Read, Create, ReadWrite };
    FileStream(const QString& path, Mode mode);
    ~FileStream() override;

    qint64 readSome(void* buffer, qint64 n) override;
    qint64 position() const override;
    void seek(qint64 position) override;
    qint64 size() const override;

    QFile& file() { return m_file; }
    void close();

protected:
    qint64 writeSome(const void* buffer, qint64 n) override;

private:
    QFile m_file;
};
