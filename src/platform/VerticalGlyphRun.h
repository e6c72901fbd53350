#pragma once
// Text set in a vertical line. Each character takes the orientation Unicode gives it for
// vertical text (the Vertical_Orientation property): ideographs, kana, full-width symbols and
// the like stand upright, in their vertical forms where the font has them (its vertical
// alternates and vertical metrics, through HarfBuzz); punctuation such as brackets and the
// long vowel mark takes its vertical form, or is turned when the font has none; Latin letters,
// digits and half-width characters are turned a quarter clockwise and run down the line. The
// full-width characters of the code page that Unicode turns (Greek, Cyrillic, arrows,
// mathematical signs) stand upright, as a vertical face of the system sets them.

#include <QHash>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <memory>
#include <vector>

class QGlyphRun;
class QPainter;
struct hb_face_t;
struct hb_font_t;

// How a character is set in vertical text.
enum class VerticalOrientation : quint8 {
    Rotated,             // turned a quarter clockwise, like the Latin letters
    Upright,             // as in horizontal text
    TransformedUpright,  // upright, in a vertical form where the font has one
    TransformedRotated,  // in its vertical form where the font has one, else turned
};

VerticalOrientation VerticalOrientationOf(char32_t c);

// The shaping face of one font, read once and kept while text in that font is laid out.
class VerticalShaper {
public:
    explicit VerticalShaper(const QRawFont& font);
    ~VerticalShaper();
    VerticalShaper(const VerticalShaper&) = delete;
    VerticalShaper& operator=(const VerticalShaper&) = delete;
    const QRawFont& font() const { return *m_font; }
    hb_font_t* handle() const { return m_hb; }

    // Whether the character stands upright in a vertical line of this font: by its vertical
    // orientation, and for those that are turned unless they have a vertical form, by whether
    // the font has one.
    bool standsUpright(char32_t c) const;
    // Whether the font sets the character in another glyph in vertical text.
    bool hasVerticalForm(char32_t c) const;

private:
    std::unique_ptr<QRawFont> m_font;  // the shaper reads its tables from it
    hb_face_t* m_face = nullptr;
    hb_font_t* m_hb = nullptr;
    mutable QHash<char32_t, bool> m_verticalForms;
    mutable QHash<char32_t, bool> m_uprightTurned;  // characters Unicode turns that stand upright here
};

class VerticalGlyphRun {
public:
    struct Glyph {
        quint32 index = 0;   // glyph in the font
        int cluster = 0;     // the text position it came from
        bool upright = true;
        qreal top = 0;       // distance down the line where its cell begins
        qreal advance = 0;   // length of its cell along the line
        QPointF offset;      // the shaper's offset within the cell (pixels, y down)
    };

    VerticalGlyphRun() = default;
    // Shapes the text in the font (pixel-sized raw font).
    VerticalGlyphRun(const QRawFont& font, const QString& text);
    // The same with a shaper kept by the caller for many lines.
    VerticalGlyphRun(const VerticalShaper& shaper, const QString& text);

    const std::vector<Glyph>& glyphs() const { return m_glyphs; }
    // The length of the whole line.
    qreal length() const { return m_length; }
    // Where each text position (0..size) begins along the line; the last entry is the end.
    const std::vector<qreal>& positions() const { return m_positions; }
    const QRawFont& font() const { return m_font; }

    // Draws glyphs [first, last) with the line's centre at x = centre and its top at y = top.
    void draw(QPainter& painter, qreal centre, qreal top, size_t first = 0, size_t last = size_t(-1)) const;

private:
    void shape(const VerticalShaper& shaper, const QString& text);

    QRawFont m_font;
    std::vector<Glyph> m_glyphs;
    std::vector<qreal> m_positions;
    qreal m_length = 0;
};

// Draws a glyph run as QPainter::drawGlyphRun does, except where its glyphs would come out
// huge or stretched far out of shape on the device: those are filled as outlines, since the
// glyph images the painter would make of them are more than it can hold.
void DrawGlyphRun(QPainter& painter, const QPointF& position, const QGlyphRun& run);
