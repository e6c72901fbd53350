#pragma once
// Code page 932 (Shift-JIS with the Windows extensions): the 8-bit text of design files,
// paper names and the clipboard. Document text is kept as these bytes from file to file;
// it is decoded only where it meets Qt (drawing, measuring, editing), because decoding and
// encoding back is not the identity (87 90 comes back as 81 E0, ED 40 as FA 5C).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace Cp932 {

// Lead bytes of double-byte characters: 0x81-0x9F and 0xE0-0xFC.
constexpr bool isLeadByte(uchar b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Bytes that do not decode become U+FFFD; nothing is dropped silently.
QString decode(const QByteArray& bytes);
QString decode(const char* bytes, qsizetype length);

// Characters that do not encode become "?"; *unencodable (when given) counts them.
QByteArray encode(const QString& text, int* unencodable = nullptr);

// The byte position of the character after the one that starts at pos (a lead byte and its
// trail byte are one character; a lead byte at the very end is one character).
qsizetype nextChar(const QByteArray& bytes, qsizetype pos);

// The number of characters of the text, counted as nextChar steps.
qsizetype charCount(const QByteArray& bytes);

} // namespace Cp932

// Text stored as code-page-932 bytes. No implicit conversion to or from QString: use
// fromUnicode and toUnicode where the text meets the user interface.
class Cp932String {
public:
    Cp932String() = default;
    explicit Cp932String(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    // Plain ASCII text written in the sources (format names, codes).
    static Cp932String fromAscii(const char* text) { return Cp932String(QByteArray(text)); }
    static Cp932String fromUnicode(const QString& text, int* unencodable = nullptr)
    {
        return Cp932String(Cp932::encode(text, unencodable));
    }

    QString toUnicode() const { return Cp932::decode(m_bytes); }
    const QByteArray& bytes() const { return m_bytes; }
    const char* constData() const { return m_bytes.constData(); }
    qsizetype size() const { return m_bytes.size(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    qsizetype charCount() const { return Cp932::charCount(m_bytes); }
    void clear() { m_bytes.clear(); }

    Cp932String& operator+=(const Cp932String& other)
    {
        m_bytes += other.m_bytes;
        return *this;
    }
    friend Cp932String operator+(Cp932String a, const Cp932String& b) { return a += b; }
    friend bool operator==(const Cp932String& a, const Cp932String& b) { return a.m_bytes == b.m_bytes; }
    friend bool operator!=(const Cp932String& a, const Cp932String& b) { return a.m_bytes != b.m_bytes; }
    friend bool operator<(const Cp932String& a, const Cp932String& b) { return a.m_bytes < b.m_bytes; }

private:
    QByteArray m_bytes;
};
