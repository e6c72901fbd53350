#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace testsupport {

QString homeDir() { return QString::fromLocal8Bit(qgetenv("HOME")); }

QString freshDir(const QString& name)
{
    QDir dir(homeDir() + QStringLiteral("/") + name);
    dir.removeRecursively();
    QDir().mkpath(dir.path());
    return dir.path();
}

QString dataPath(const QString& name)
{
    return QString::fromLocal8Bit(qgetenv("VREL_TEST_DATA")) + QStringLiteral("/") + name;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    out.reserve(qsizetype(values.size()));
    for (int v : values)
        out.append(char(v & 0xFF));
    return out;
}

QByteArray hex(const char* text)
{
    QByteArray clean(text);
    clean.replace(' ', "").replace('\n', "");
    return QByteArray::fromHex(clean);
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

double differingShare(const QImage& a, const QImage& b)
{
    const int w = std::min(a.width(), b.width());
    const int h = std::min(a.height(), b.height());
    if (w <= 0 || h <= 0)
        return 1;
    qint64 differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 96 || std::abs(qGreen(p) - qGreen(q)) > 96
                || std::abs(qBlue(p) - qBlue(q)) > 96)
                ++differ;
        }
    return double(differ) / (double(w) * h);
}

} // namespace testsupport
