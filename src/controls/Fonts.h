#pragma once
// The fonts a device offers, by face name, with each face's character set and type.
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
inline constexpr int TrueTypeFontType = 4;

class TFontProperty {
public:
    TFontProperty(QString faceName, QString family, int charSet, int fontType)
        : m_faceName(std::move(faceName)), m_family(std::move(family)), m_charSet(charSet), m_fontType(fontType) {}
    const QString& FaceName() const { return m_faceName; }
    // The installed family that draws the face.
    const QString& Family() const { return m_family; }
    int GetCharSet() const { return m_charSet; }
    int FontType() const { return m_fontType; }

private:
    QString m_faceName;
    QString m_family;
    int m_charSet;
    int m_fontType;
};

class TFonts {
public:
    enum class Device { Screen, Printer };
    explicit TFonts(Device device);

    int Count() const { return int(m_names.size()); }
    const QStringList& Names() const { return m_names; }
    const TFontProperty& GetProperty(int index) const { return *m_properties.at(size_t(index)); }
    // Exact lookup; -1 when absent.
    int IndexOf(const QString& name) const { return int(m_names.indexOf(name)); }

private:
    void add(const QString& name, const QString& family, int charSet, int fontType);

    QStringList m_names;
    std::vector<std::unique_ptr<TFontProperty>> m_properties;
};

// The screen's fonts, made on the first call.
const TFonts& ScreenFonts();

// Font groups for the name menus: bit 1 Japanese, bit 2 other, bit 4 printer-only faces. The
// vertical "@" faces are in none of them. The target is cleared first.
enum FontGroup { fgJapanese = 1, fgOther = 2, fgPrinter = 4 };
void GetFontGroups(QStringList& target, int groups);
