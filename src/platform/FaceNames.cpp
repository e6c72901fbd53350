#include "platform/FaceNames.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace {
const QString kFallback = QStringLiteral("IPAGothic");
constexpr int kShiftJis = 128;
constexpr int kDefault = 1;
constexpr int kSymbol = 2;

// Every name of every installed family, to the name the font database lists the family under.
const QHash<QString, QString>& installedFamilies()
{
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> out;
        const QStringList list = QFontDatabase::families();
        const QSet<QString> listed(list.begin(), list.end());
        for (const QString& family : list)
            out.insert(family, family);
        // The other names each font carries for its family.
        FcPattern* any = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* fonts = any && objects ? FcFontList(nullptr, any, objects) : nullptr;
        for (int f = 0; fonts && f < fonts->nfont; ++f) {
            QStringList familyNames;
            FcChar8* value = nullptr;
            for (int i = 0; FcPatternGetString(fonts->fonts[f], FC_FAMILY, i, &value) == FcResultMatch; ++i)
                familyNames += QString::fromUtf8(reinterpret_cast<const char*>(value));
            const auto shown = std::find_if(familyNames.cbegin(), familyNames.cend(),
                                            [&](const QString& n) { return listed.contains(n); });
            if (shown == familyNames.cend())
                continue;
            for (const QString& n : familyNames)
                if (!out.contains(n))
                    out.insert(n, *shown);
        }
        if (fonts)
            FcFontSetDestroy(fonts);
        if (objects)
            FcObjectSetDestroy(objects);
        if (any)
            FcPatternDestroy(any);
        return out;
    }();
    return names;
}

// The Japanese Gothic, for names nothing else draws.
QString fallbackFamily()
{
    return InstalledFamilyName(kFallback);
}

QString withoutVertical(const QString& face)
{
    return face.startsWith(QLatin1Char('@')) ? face.mid(1) : face;
}

// The generic family a metafile font's family nibble names.
const char* genericOf(quint8 pitchAndFamily)
{
    switch (pitchAndFamily & 0xF0) {
    case 0x10: return "serif";
    case 0x20: return "sans-serif";
    case 0x30: return "monospace";
    case 0x40: return "cursive";
    case 0x50: return "fantasy";
    default: break;
    }
    return (pitchAndFamily & 0x03) == 1 ? "monospace" : nullptr;
}

// The family and pitch of Windows faces that are often missing here, as their fonts declare
// them (FF_ROMAN, FF_SWISS, FF_MODERN, FF_SCRIPT with their pitch).
quint8 knownPitchAndFamily(const QString& face)
{
    static const struct {
        const char* face;
        quint8 pitchAndFamily;
    } faces[] = {
        {"Arial", 0x22}, {"Arial Narrow", 0x22}, {"Arial Black", 0x22}, {"Helvetica", 0x22},
        {"MS Sans Serif", 0x22}, {"Microsoft Sans Serif", 0x22}, {"Tahoma", 0x22}, {"Verdana", 0x22},
        {"Segoe UI", 0x22}, {"Calibri", 0x22}, {"Trebuchet MS", 0x22}, {"Century Gothic", 0x22},
        {"Franklin Gothic Medium", 0x22}, {"Lucida Sans Unicode", 0x22}, {"Small Fonts", 0x22},
        {"Times New Roman", 0x12}, {"Times", 0x12}, {"MS Serif", 0x12}, {"Georgia", 0x12}, {"Garamond", 0x12},
        {"Book Antiqua", 0x12}, {"Palatino Linotype", 0x12}, {"Bookman Old Style", 0x12},
        {"Century Schoolbook", 0x12}, {"Century", 0x12}, {"Cambria", 0x12}, {"Roman", 0x12},
        {"Courier New", 0x31}, {"Courier", 0x31}, {"Lucida Console", 0x31}, {"Consolas", 0x31},
        {"Fixedsys", 0x31}, {"Terminal", 0x31},
        {"Comic Sans MS", 0x42}, {"Script", 0x42}, {"Monotype Corsiva", 0x42},
        // Symbol's Greek and mathematical characters are roman letters with proportional widths.
        {"Symbol", 0x12},
    };
    for (const auto& f : faces)
        if (face.compare(QLatin1String(f.face), Qt::CaseInsensitive) == 0)
            return f.pitchAndFamily;
    return 0;
}

// fontconfig's own choice for a name that is not installed.
QString fontconfigMatch(const QString& name, quint8 pitchAndFamily)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return fallbackFamily();
    const QByteArray family = name.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    if (const char* generic = genericOf(pitchAndFamily))
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    if ((pitchAndFamily & 0x03) == 1)
        FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    // A name in Japanese is a Japanese face: a face with Japanese text suits it best.
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() > 0xFF; }))
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    QString chosen = fallbackFamily();
    if (sorted) {
        // The best font whose family the font database lists. A font may carry its family name
        // in several languages, and the database lists a family that several foundries make
        // only under names with the foundry, which cannot be asked for by the plain name:
        // such a match gives way to the next one.
        bool found = false;
        for (int f = 0; f < sorted->nfont && !found; ++f) {
            FcChar8* value = nullptr;
            for (int i = 0; FcPatternGetString(sorted->fonts[f], FC_FAMILY, i, &value) == FcResultMatch; ++i) {
                const QString candidate = QString::fromUtf8(reinterpret_cast<const char*>(value));
                if (installedFamilies().contains(candidate)) {
                    chosen = installedFamilies().value(candidate);
                    found = true;
                    break;
                }
            }
        }
        FcFontSetDestroy(sorted);
    }
    return chosen;
}

} // namespace

const std::vector<FaceSubstitute>& FaceSubstitutes()
{
    static const std::vector<FaceSubstitute> table = {
        {QStringLiteral("ＭＳ 明朝"), QStringLiteral("IPAMincho"), kShiftJis},
        {QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("IPAPMincho"), kShiftJis},
        {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"), kShiftJis},
        {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"), kShiftJis},
        // Metric-compatible: every character has the advance of the face it stands for.
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), kDefault},
        {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"), kDefault},
        {QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), kDefault},
        {QStringLiteral("Calibri"), QStringLiteral("Carlito"), kDefault},
        {QStringLiteral("Cambria"), QStringLiteral("Caladea"), kDefault},
        // Symbola has every character the pictures of these faces stand for.
        {QStringLiteral("Webdings"), QStringLiteral("Symbola"), kSymbol},
        {QStringLiteral("Wingdings"), QStringLiteral("Symbola"), kSymbol},
        {QStringLiteral("Wingdings 2"), QStringLiteral("Symbola"), kSymbol},
        {QStringLiteral("Wingdings 3"), QStringLiteral("Symbola"), kSymbol},
    };
    return table;
}

bool IsInstalledFamily(const QString& family)
{
    return installedFamilies().contains(family);
}

QString InstalledFamilyName(const QString& family)
{
    return installedFamilies().value(family, family);
}

QString FamilyForFace(const QString& face, quint8 pitchAndFamily)
{
    const QString name = withoutVertical(face);
    if (name.isEmpty())
        return fallbackFamily();
    // Windows compares face names without regard to case.
    for (const FaceSubstitute& s : FaceSubstitutes())
        if (name.compare(s.face, Qt::CaseInsensitive) == 0 && IsInstalledFamily(s.family))
            return InstalledFamilyName(s.family);
    if (IsInstalledFamily(name))
        return InstalledFamilyName(name);
    // Asked from any thread that draws text.
    static QMutex mutex;
    static QHash<QPair<QString, quint8>, QString> matched;
    if (pitchAndFamily == 0)
        pitchAndFamily = knownPitchAndFamily(name);
    const QPair<QString, quint8> key(name, pitchAndFamily);
    QMutexLocker lock(&mutex);
    const auto it = matched.constFind(key);
    if (it != matched.constEnd())
        return *it;
    const QString family = fontconfigMatch(name, pitchAndFamily);
    matched.insert(key, family);
    return family;
}

QString JapaneseFallbackFamily(const QString& face, quint8 pitchAndFamily)
{
    if (pitchAndFamily == 0)
        pitchAndFamily = knownPitchAndFamily(withoutVertical(face));
    const QString mincho = QStringLiteral("IPAMincho");
    return (pitchAndFamily & 0xF0) == 0x10 && IsInstalledFamily(mincho) ? InstalledFamilyName(mincho) : fallbackFamily();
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

bool AnyFaceCovers(char32_t character)
{
    // The characters of every installed font, gathered once: asked for each character a
    // picture's text holds, from any thread that draws.
    static FcCharSet* const covered = [] {
        FcCharSet* all = FcCharSetCreate();
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_CHARSET, nullptr);
        FcFontSet* fonts = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
        for (int i = 0; fonts && all && i < fonts->nfont; ++i) {
            FcCharSet* set = nullptr;
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &set) == FcResultMatch && set)
                FcCharSetMerge(all, set, nullptr);
        }
        if (fonts)
            FcFontSetDestroy(fonts);
        if (objects)
            FcObjectSetDestroy(objects);
        if (pattern)
            FcPatternDestroy(pattern);
        return all;
    }();
    return covered && FcCharSetHasChar(covered, FcChar32(character));
}
