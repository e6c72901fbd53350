#pragma once
// Turning the text of metafile records into Unicode by the character set and face of the
// font it is drawn with: code page 932 for Japanese fonts, the Symbol font's own encoding,
// the characters the pictures of Wingdings and Webdings stand for (SymbolFaces.h), the
// private-use range other symbol fonts are reached through, and Windows-1252 for the
// single-byte sets.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace MetafileCharset {

// True when the character set is double-byte (code page 932).
bool isDoubleByte(uint8_t charset);
// The same for text in the face: the symbol faces hold one picture a byte whatever their set.
bool isDoubleByte(uint8_t charset, const QString& face);

// Decodes one character of ANSI text (one or two bytes).
QString decode(const QByteArray& bytes, uint8_t charset, const QString& face);

// Maps 16-bit text drawn with a symbol font to the characters it shows (a character may become
// a surrogate pair); other text is returned unchanged.
QString mapWide(const QString& text, uint8_t charset, const QString& face);

} // namespace MetafileCharset
