#pragma once
// Face names stored in designs and metafiles never change; this says which installed family
// draws each of them:
// - the Windows Japanese faces: their IPA counterparts;
// - the Windows Latin faces that have metric-compatible free faces (Arial, Times New Roman,
//   Courier New, Calibri, Cambria): those faces, so that text keeps the widths, line breaks and
//   positions it was designed with;
// - the Windows symbol faces (SymbolFaces.h): a face that has the characters their pictures
//   stand for;
// - an installed family: itself;
// - any other name: fontconfig's own best match for the name with its pitch and family (a
//   metafile's font gives them; for the common Windows faces they are known), Japanese ones
//   for a Japanese name; IPAGothic when fontconfig names nothing installed.
// A leading "@" (the vertical face of a name) is ignored.

#include <QString>

#include <vector>

struct FaceSubstitute {
    QString face;    // the Windows face name
    QString family;  // the installed family that draws it
    int charSet;     // the character set Windows lists the face with
};

// The Windows faces drawn by other families, in listing order: Japanese, Latin, symbol.
const std::vector<FaceSubstitute>& FaceSubstitutes();

// The installed family that draws the face. pitchAndFamily is a metafile font's byte (pitch
// in the low bits, family in the high nibble), 0 when unknown.
QString FamilyForFace(const QString& face, quint8 pitchAndFamily = 0);

// The Japanese family that draws the characters the face's family lacks: the Mincho for serif
// faces, the Gothic for the others.
QString JapaneseFallbackFamily(const QString& face, quint8 pitchAndFamily = 0);

// True when the family is installed, under any of the names its fonts carry.
bool IsInstalledFamily(const QString& family);

// The name the font database lists an installed family under. Fonts name their family in
// several languages and the database lists the one of the desktop's language (IPAGothic is
// IPAゴシック on a Japanese desktop); a name of no installed family is returned as it is.
QString InstalledFamilyName(const QString& family);

// True when the face has a vertical "@" form: its family covers code page 932.
bool FaceHasVertical(const QString& face);

// True when some installed font has a glyph for the character.
bool AnyFaceCovers(char32_t character);
