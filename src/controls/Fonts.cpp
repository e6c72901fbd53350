#include "controls/Fonts.h"

#include "platform/Cp932.h"

#include <QFontDatabase>

namespace {
struct Substitute {
    const char16_t* face;
    const char* family;
};
const Substitute kSubstitutes[] = {
    {u"ＭＳ 明朝", "IPAMincho"},
    {u"ＭＳ Ｐ明朝", "IPAPMincho"},
    {u"ＭＳ ゴシック", "IPAGothic"},
    {u"ＭＳ Ｐゴシック", "IPAPGothic"},
};

bool encodable(const QString& name)
{
    int unencodable = 0;
    Cp932::encode(name, &unencodable);
    return unencodable == 0;
}
} // namespace

void TFonts::add(const QString& name, const QString& family, int charSet, int fontType)
{
    // The same face twice in a row (differing in case only) is listed once.
    if (!m_names.isEmpty() && m_names.last().compare(name, Qt::CaseInsensitive) == 0)
        return;
    m_names << name;
    m_properties.push_back(std::make_unique<TFontProperty>(name, family, charSet, fontType));
}

TFonts::TFonts(Device device)
{
    if (device == Device::Printer)
        return;
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
        if (family.startsWith(QLatin1Char('@')) || !encodable(family))
            continue;
        const bool japanese = QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese);
        const int fontType = QFontDatabase::isSmoothlyScalable(family) ? TrueTypeFontType : 0;
        add(family, family, japanese ? ShiftJisCharSet : DefaultCharSet, fontType);
        if (japanese)
            add(QLatin1Char('@') + family, family, ShiftJisCharSet, fontType);
    }
    for (const Substitute& s : kSubstitutes) {
        const QString face = QString::fromUtf16(s.face);
        const QString family = QString::fromLatin1(s.family);
        if (!families.contains(family) || m_names.contains(face))
            continue;
        add(face, family, ShiftJisCharSet, TrueTypeFontType);
        add(QLatin1Char('@') + face, family, ShiftJisCharSet, TrueTypeFontType);
    }
}

const TFonts& ScreenFonts()
{
    static const TFonts fonts(TFonts::Device::Screen);
    return fonts;
}

void GetFontGroups(QStringList& target, int groups)
{
    target.clear();
    const TFonts& screen = ScreenFonts();
    if (groups & (fgJapanese | fgOther)) {
        for (int i = 0; i < screen.Count(); ++i) {
            const QString& name = screen.Names().at(i);
            if (name.startsWith(QLatin1Char('@')))
                continue;
            const bool japanese = screen.GetProperty(i).GetCharSet() == ShiftJisCharSet;
            if (japanese ? (groups & fgJapanese) : (groups & fgOther))
                target << name;
        }
    }
    if (groups & fgPrinter) {
        try {
            const TFonts printer(TFonts::Device::Printer);
            for (const QString& name : printer.Names())
                if (screen.IndexOf(name) < 0)
                    target << name;
        } catch (...) {
            // No printer or no list: the group keeps what was gathered.
        }
    }
}
