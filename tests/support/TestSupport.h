#pragma once
// Helpers shared by the test programs.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <initializer_list>

namespace testsupport {

// The private folder of this test program (the temporary HOME).
QString homeDir();
// A fresh empty folder under the temporary HOME.
QString freshDir(const QString& name);
// tests/data/<name>.
QString dataPath(const QString& name);
// Bytes written out as a list of values 0..255.
QByteArray bytes(std::initializer_list<int> values);
// Bytes from a hex text such as "01 00 ff".
QByteArray hex(const char* text);
// The share of pixels (over the common area) whose colours differ by more than 96 in some
// channel: a printed page against the page drawn directly.
double differingShare(const QImage& a, const QImage& b);
// Writes the bytes to the file, making its folder; the test fails when it cannot.
void writeFile(const QString& path, const QByteArray& content);
// The file's bytes, or "<missing>" when it cannot be read (a comparison then shows why).
QByteArray readFile(const QString& path);

} // namespace testsupport
