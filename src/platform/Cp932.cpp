/*
 * Converts between code page 932 bytes and Qt's UTF-16 text through iconv, and steps over the
 * bytes one character at a time. Decoding looks characters up in a table filled on first use and
 * shared by later calls, while encoding opens a converter of its own whenever the text is not
 * plain ASCII. Both directions replace what they cannot convert and carry on. Stepping and
 * counting go by lead bytes alone and need neither table nor converter.
 */
#include "platform/Cp932.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <mutex>

namespace {

constexpr char16_t kBad = 0xFFFD;

// Decoding table built once through iconv: single bytes at [b], double-byte characters at
// [lead << 8 | trail]. Undecodable entries hold U+FFFD.
struct DecodeTable {
    std::array<char16_t, 65536> map;

    DecodeTable()
    {
        map.fill(kBad);
        iconv_t cd = iconv_open("UTF-16LE", "CP932");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return;
        auto convert = [&](const char* in, size_t inLen) -> char16_t {
            char out[8];
            char* inPtr = const_cast<char*>(in);
            char* outPtr = out;
            size_t inLeft = inLen, outLeft = sizeof out;
            // Null buffers put the converter back into its initial state, so a failed conversion
            // leaves nothing behind for the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            // An entry is one UTF-16 unit, so only input used up entirely and giving exactly two
            // bytes counts.
            if (r == static_cast<size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 2)
                return kBad;
            return static_cast<char16_t>(uchar(out[0]) | (uchar(out[1]) << 8));
        };
        for (int b = 0; b < 256; ++b) {
            // A lead byte alone is no character; its entry stays U+FFFD. Pairs start at index
            // 0x8140, clear of the single bytes.
            if (Cp932::isLeadByte(uchar(b)))
                continue;
            const char c = char(b);
            map[size_t(b)] = convert(&c, 1);
        }
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!Cp932::isLeadByte(uchar(lead)))
                continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                const char pair[2] = {char(lead), char(trail)};
                map[size_t(lead << 8 | trail)] = convert(pair, 2);
            }
        }
        iconv_close(cd);
    }
};

const DecodeTable& decodeTable()
{
    // A local static is built once even when several threads make the first call.
    static const DecodeTable table;
    return table;
}

bool isTrailByte(uchar b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

} // namespace

namespace Cp932 {

QString decode(const char* bytes, qsizetype length)
{
    const auto& map = decodeTable().map;
    QString text;
    text.reserve(length);
    const auto* p = reinterpret_cast<const uchar*>(bytes);
    for (qsizetype i = 0; i < length;) {
        const uchar b = p[i];
        if (!isLeadByte(b)) {
            text.append(QChar(map[b]));
            ++i;
        } else if (i + 1 < length && isTrailByte(p[i + 1])) {
            // The bytes 82 A0 look up entry 0x82A0, which is U+3042.
            text.append(QChar(map[size_t(b << 8 | p[i + 1])]));
            i += 2;
        } else {
            // Only the lead byte is replaced; the next byte is read afresh. 81 20 gives U+FFFD and
            // a space.
            text.append(QChar(kBad));
            ++i;
        }
    }
    return text;
}

QString decode(const QByteArray& bytes) { return decode(bytes.constData(), bytes.size()); }

QByteArray encode(const QString& text, int* unencodable)
{
    int bad = 0;
    QByteArray out;
    out.reserve(text.size() * 2);
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        out = text.toLatin1();
    } else {
        iconv_t cd = iconv_open("CP932", "UTF-16LE");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            for (QChar c : text) {
                if (c.unicode() < 0x80) {
                    out.append(char(c.unicode()));
                } else if (!c.isLowSurrogate()) {
                    // A surrogate pair gives one "?", written for its high half; the low half is
                    // passed over.
                    out.append('?');
                    ++bad;
                }
            }
        } else {
            const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
            const qsizetype n = text.size();
            for (qsizetype i = 0; i < n;) {
                // A surrogate pair goes to iconv whole, so a character outside the basic plane
                // counts once as unencodable. A lone surrogate goes in by itself.
                const qsizetype step =
                    (QChar::isHighSurrogate(units[i]) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) ? 2 : 1;
                char16_t in[2] = {units[i], step == 2 ? units[i + 1] : u'\0'};
                char buf[8];
                char* inPtr = reinterpret_cast<char*>(in);
                char* outPtr = buf;
                size_t inLeft = size_t(step) * 2, outLeft = sizeof buf;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
                // A character with no exact mapping is refused (glibc reports some of these as
                // irreversible conversions rather than errors).
                if (r != 0 || inLeft != 0 || outPtr == buf) {
                    out.append('?');
                    ++bad;
                } else {
                    out.append(buf, outPtr - buf);
                }
                i += step;
            }
            iconv_close(cd);
        }
    }
    if (unencodable)
        *unencodable = bad;
    return out;
}

qsizetype nextChar(const QByteArray& bytes, qsizetype pos)
{
    if (pos >= bytes.size())
        return bytes.size();
    // The second byte is taken whatever its value.
    if (isLeadByte(uchar(bytes[pos])) && pos + 1 < bytes.size())
        return pos + 2;
    return pos + 1;
}

qsizetype charCount(const QByteArray& bytes)
{
    qsizetype count = 0;
    // Each step moves at least one byte and stops at the size, so the loop ends. 82 A0 41 counts
    // as two.
    for (qsizetype i = 0; i < bytes.size(); i = nextChar(bytes, i))
        ++count;
    return count;
}

} // namespace Cp932
