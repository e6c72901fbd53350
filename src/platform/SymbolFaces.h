#pragma once
// The symbol faces of Windows (Wingdings, Wingdings 2, Wingdings 3, Webdings) address their
// pictures by byte values (0x20-0xFF), or through U+F020-U+F0FF; Unicode has since given
// nearly every picture a character of its own. Text in one of these faces is drawn as those
// characters, in a face that has them.

#include <QString>

// True for the four symbol faces (any case; a leading "@" is ignored).
bool IsSymbolFace(const QString& face);

// The character the picture at code (0x20-0xFF, or U+F020-U+F0FF) of the symbol face stands
// for; 0 where it stands for none (or the face is no symbol face).
char32_t SymbolFaceCharacter(const QString& face, char32_t code);
