#include "controls/Fonts.h"

#include "platform/Cp932.h"
#include "platform/FaceNames.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QRawFont>

namespace {
bool encodable(const QString& name)
{
    int unencodable = 0;
    Cp932::encode(name, &unencodable);
    return unencodable == 0;
}

// The face's records as the family's regular style measures at the reference size.
std::unique_ptr<TFontProperty> describe(const QString& faceName, const QString& family, int charSet)
{
    QFont font(family);
    font.setPixelSize(FontReferencePixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetrics metrics(font);
    const QRawFont raw = QRawFont::fromFont(font);
    const bool scalable = QFontDatabase::isSmoothlyScalable(family);
    // Fixed pitch as the program means it: every half-width character is one cell wide. The
    // Japanese faces mixing half- and full-width cells count, as the font database does not.
    const bool fixed = QFontDatabase::isFixedPitch(family)
                       || metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('W'));
    const int weight = int(raw.isValid() ? raw.weight() : font.weight());
    const bool italic = raw.isValid() && raw.style() != QFont::StyleNormal;

    TTextMetric tm;
    tm.Ascent = metrics.ascent();
    tm.Descent = metrics.descent();
    tm.Height = tm.Ascent + tm.Descent;
    tm.InternalLeading = std::max(0, tm.Height - FontReferencePixelSize);
    tm.ExternalLeading = std::max(0, metrics.leading());
    tm.AveCharWidth = metrics.averageCharWidth();
    tm.MaxCharWidth = metrics.maxWidth();
    tm.Weight = weight;
    tm.DigitizedAspectX = tm.DigitizedAspectY = 96;
    tm.Italic = italic;
    tm.PitchAndFamily = (fixed ? 0 : TextMetricVariablePitch) | (scalable ? TextMetricVector | TextMetricTrueType : 0);
    tm.CharSet = charSet;

    TLogFont lf;
    lf.Height = tm.Height;
    lf.Width = tm.AveCharWidth;
    lf.Weight = weight;
    lf.Italic = italic;
    lf.CharSet = charSet;
    lf.PitchAndFamily = fixed ? LogFontFixedPitch : LogFontVariablePitch;
    lf.FaceName = faceName;
    return std::make_unique<TFontProperty>(std::move(lf), tm, scalable ? TrueTypeFontType : 0, family);
}
} // namespace

void TFonts::add(const QString& faceName, const QString& family, int charSet)
{
    // The same face twice in a row (differing in case only) is listed once.
    if (!m_names.isEmpty() && m_names.last().compare(faceName, Qt::CaseInsensitive) == 0)
        return;
    m_names << faceName;
    m_entries.push_back(Entry{family, charSet, nullptr});
}

const TFontProperty& TFonts::GetProperty(int index) const
{
    const Entry& entry = m_entries.at(size_t(index));
    if (!entry.property)
        entry.property = describe(m_names.at(index), entry.family, entry.charSet);
    return *entry.property;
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
        add(family, family, japanese ? ShiftJisCharSet : DefaultCharSet);
        if (japanese)
            add(QLatin1Char('@') + family, family, ShiftJisCharSet);
    }
    // The Windows faces the user knows, under their own names, where the family that draws
    // them is installed; the Japanese ones with their vertical forms.
    for (const FaceSubstitute& s : FaceSubstitutes()) {
        if (!IsInstalledFamily(s.family) || m_names.contains(s.face))
            continue;
        const QString family = InstalledFamilyName(s.family);
        add(s.face, family, s.charSet);
        if (s.charSet == ShiftJisCharSet)
            add(QLatin1Char('@') + s.face, family, ShiftJisCharSet);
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
            const bool japanese = screen.GetCharSet(i) == ShiftJisCharSet;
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
