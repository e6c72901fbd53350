#pragma once
// Face names stored in designs never change; this table says which installed family draws
// each of them. The common Windows Japanese faces are drawn with their IPA counterparts and
// any other name that is not installed falls back to IPAGothic. A leading "@" (the vertical
// face of a name) is ignored for the lookup.

#include <QString>

#include <utility>
#include <vector>

// The four Windows Japanese faces and the families that draw them, in listing order.
const std::vector<std::pair<QString, QString>>& FaceSubstitutes();

// The installed family that draws the face.
QString FamilyForFace(const QString& face);

// True when the family is installed (the exact name).
bool IsInstalledFamily(const QString& family);

// True when the face has a vertical "@" form: its family covers code page 932.
bool FaceHasVertical(const QString& face);
