#pragma once
// The fonts a device offers, by face name, with each face's logical-font record, text metrics
// and type.
//
// The screen's list comes from the font database. Faces whose names cannot be written in code
// page 932 are left out (names are stored in that code page). Japanese faces (character set
// 128) are each followed by a vertical-writing face, "@" and the name, as the text layer
// draws them; the four common Windows Japanese faces are listed under their own names and drawn
// with the IPA fonts, so names stored in designs stay selectable. Printers offer no resident
// fonts of their own here.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

inline constexpr int ShiftJisCharSet = 128;
inline constexpr int DefaultCharSet = 1;
inline constexpr int SymbolCharSet = 2;
inline constexpr int TrueTypeFontType = 4;

// The logical-font record of an enumerated face: the request that selects it at its reference
// size.
struct TLogFont {
    int Height = 0;          // cell height in pixels
    int Width = 0;           // average character width
    int Escapement = 0;      // tenths of a degree
    int Orientation = 0;
    int Weight = 400;        // 100 .. 900, 400 regular, 700 bold
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    int CharSet = DefaultCharSet;
    int OutPrecision = 0;
    int ClipPrecision = 0;
    int Quality = 0;
    int PitchAndFamily = 0;  // LogFontFixedPitch or LogFontVariablePitch
    QString FaceName;
};

// The text metrics of an enumerated face at its reference size, in pixels.
struct TTextMetric {
    int Height = 0;          // Ascent + Descent
    int Ascent = 0;
    int Descent = 0;
    int InternalLeading = 0; // Height less the em size
    int ExternalLeading = 0;
    int AveCharWidth = 0;
    int MaxCharWidth = 0;
    int Weight = 400;
    int Overhang = 0;
    int DigitizedAspectX = 0;
    int DigitizedAspectY = 0;
    bool Italic = false;
    bool Underlined = false;
    bool StruckOut = false;
    int PitchAndFamily = 0;  // TextMetricVariablePitch | TextMetricVector | TextMetricTrueType
    int CharSet = DefaultCharSet;
};

inline constexpr int LogFontFixedPitch = 1;
inline constexpr int LogFontVariablePitch = 2;
// In the metrics the pitch bit is set for a proportional face.
inline constexpr int TextMetricVariablePitch = 1;
inline constexpr int TextMetricVector = 2;
inline constexpr int TextMetricTrueType = 4;
// The em size at which faces are measured for the list.
inline constexpr int FontReferencePixelSize = 16;

class TFontProperty {
public:
    TFontProperty(TLogFont logFont, TTextMetric textMetric, int fontType, QString family)
        : m_logFont(std::move(logFont)), m_textMetric(textMetric), m_fontType(fontType), m_family(std::move(family)) {}
    const TLogFont& LogFont() const { return m_logFont; }
    const TTextMetric& TextMetric() const { return m_textMetric; }
    const QString& FaceName() const { return m_logFont.FaceName; }
    // The installed family that draws the face.
    const QString& Family() const { return m_family; }
    int GetCharSet() const { return m_logFont.CharSet; }
    int FontType() const { return m_fontType; }

private:
    TLogFont m_logFont;
    TTextMetric m_textMetric;
    int m_fontType;
    QString m_family;
};

class TFonts {
public:
    enum class Device { Screen, Printer };
    explicit TFonts(Device device);

    int Count() const { return int(m_names.size()); }
    const QStringList& Names() const { return m_names; }
    // The face's records, measured on the first request: listing the names stays cheap.
    const TFontProperty& GetProperty(int index) const;
    // The face's character set, known without measuring it.
    int GetCharSet(int index) const { return m_entries.at(size_t(index)).charSet; }
    // Exact lookup; -1 when absent.
    int IndexOf(const QString& name) const { return int(m_names.indexOf(name)); }

private:
    struct Entry {
        QString family;
        int charSet = 0;
        mutable std::unique_ptr<TFontProperty> property;
    };
    void add(const QString& faceName, const QString& family, int charSet);

    QStringList m_names;
    std::vector<Entry> m_entries;
};

// The screen's fonts, made on the first call.
const TFonts& ScreenFonts();

// Font groups for the name menus: bit 1 Japanese, bit 2 other, bit 4 printer-only faces. The
// vertical "@" faces are in none of them. The target is cleared first.
enum FontGroup { fgJapanese = 1, fgOther = 2, fgPrinter = 4 };
void GetFontGroups(QStringList& target, int groups);
