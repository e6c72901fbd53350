#include "platform/FaceNames.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QSet>

namespace {
const QString kFallback = QStringLiteral("IPAGothic");

const QSet<QString>& installedFamilies()
{
    static const QSet<QString> families = [] {
        const QStringList list = QFontDatabase::families();
        return QSet<QString>(list.begin(), list.end());
    }();
    return families;
}
} // namespace

const std::vector<std::pair<QString, QString>>& FaceSubstitutes()
{
    static const std::vector<std::pair<QString, QString>> table = {
        {QStringLiteral("ＭＳ 明朝"), QStringLiteral("IPAMincho")},
        {QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("IPAPMincho")},
        {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic")},
        {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")},
    };
    return table;
}

bool IsInstalledFamily(const QString& family)
{
    return installedFamilies().contains(family);
}

QString FamilyForFace(const QString& face)
{
    const QString name = face.startsWith(QLatin1Char('@')) ? face.mid(1) : face;
    for (const auto& [windowsFace, family] : FaceSubstitutes())
        if (name == windowsFace)
            return family;
    if (!name.isEmpty() && IsInstalledFamily(name))
        return name;
    return kFallback;
}

bool FaceHasVertical(const QString& face)
{
    // Asked from any thread that draws text.
    static QMutex mutex;
    static QHash<QString, bool> known;
    const QString family = FamilyForFace(face);
    {
        QMutexLocker lock(&mutex);
        const auto it = known.constFind(family);
        if (it != known.constEnd())
            return *it;
    }
    const bool japanese = QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese);
    QMutexLocker lock(&mutex);
    known.insert(family, japanese);
    return japanese;
}
