#include "support/TestSupport.h"

#include <QDir>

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

} // namespace testsupport
