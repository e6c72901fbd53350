#include "platform/MetafileCharset.h"

#include "platform/Cp932.h"
#include "platform/MetafileSink.h"
#include "platform/SymbolFaces.h"

namespace {

// Windows-1252 at 0x80-0x9F; the five unassigned bytes keep their own value.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The Symbol font's encoding from 0x20 to 0xFF; 0 where the font has no character.
constexpr char16_t kSymbol[224] = {
    // 0x20
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    // 0x30
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    // 0x40
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    // 0x50
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    // 0x60
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    // 0x70
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
    // 0x80, 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    // 0xB0
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    // 0xC0
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    // 0xD0
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    // 0xE0
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    // 0xF0
    0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0,
};

bool isSymbolFace(const QString& face)
{
    return face.compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0;
}

// One byte of a symbol font: the Symbol face through its encoding, other faces to the
// private-use range they are reached through.
char16_t symbolChar(unsigned byte, bool symbolFace)
{
    if (byte < 0x20)
        return char16_t(byte);
    if (symbolFace && kSymbol[byte - 0x20] != 0)
        return kSymbol[byte - 0x20];
    return char16_t(0xF000 + byte);
}

} // namespace

namespace MetafileCharset {

bool isDoubleByte(uint8_t charset)
{
    return charset == MetafileConst::ShiftJisCharset || charset == MetafileConst::DefaultCharset;
}

bool isDoubleByte(uint8_t charset, const QString& face)
{
    return isDoubleByte(charset) && !IsSymbolFace(face);
}

QString decode(const QByteArray& bytes, uint8_t charset, const QString& face)
{
    if (IsSymbolFace(face)) {
        // Whatever character set the font was asked with, these faces hold pictures only.
        QString out;
        for (char c : bytes) {
            const unsigned b = uchar(c);
            const char32_t mapped = SymbolFaceCharacter(face, b);
            const char32_t shown = mapped ? mapped : b < 0x20 ? b : 0xF000 + b;
            out += QString::fromUcs4(&shown, 1);
        }
        return out;
    }
    if (isDoubleByte(charset))
        return Cp932::decode(bytes);
    QString out;
    out.reserve(bytes.size());
    const bool symbol = charset == MetafileConst::SymbolCharset;
    const bool symbolFace = symbol && isSymbolFace(face);
    for (char c : bytes) {
        const unsigned b = uchar(c);
        if (symbol)
            out += QChar(symbolChar(b, symbolFace));
        else if (b >= 0x80 && b < 0xA0)
            out += QChar(kWindows1252[b - 0x80]);
        else
            out += QChar(char16_t(b));
    }
    return out;
}

QString mapWide(const QString& text, uint8_t charset, const QString& face)
{
    if (IsSymbolFace(face)) {
        // Pictures reached by byte value or through U+F020-U+F0FF become the characters they
        // stand for; one with none stays in the private-use range (drawn as a box).
        QString out;
        for (const QChar c : text) {
            const char32_t u = c.unicode();
            const char32_t code = u >= 0x20 && u <= 0xFF ? 0xF000 + u : u;
            const char32_t mapped = SymbolFaceCharacter(face, code);
            if (mapped)
                out += QString::fromUcs4(&mapped, 1);
            else
                out += QChar(char16_t(code));
        }
        return out;
    }
    if (charset != MetafileConst::SymbolCharset)
        return text;
    const bool symbolFace = isSymbolFace(face);
    QString out = text;
    for (QChar& c : out) {
        const unsigned u = c.unicode();
        // Symbol fonts are addressed either by their byte values or through U+F020-U+F0FF.
        if (u >= 0x20 && u <= 0xFF)
            c = QChar(symbolChar(u, symbolFace));
        else if (u >= 0xF020 && u <= 0xF0FF && symbolFace)
            c = QChar(symbolChar(u - 0xF000, true));
    }
    return out;
}

} // namespace MetafileCharset
