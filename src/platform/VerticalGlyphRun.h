#pragma once
// Text set in a vertical line: full-width characters stand upright in their vertical forms
// (the font's vertical alternates and vertical metrics, through HarfBuzz), half-width
// characters are turned a quarter clockwise and run down the line.

#include <QPointF>
#include <QRawFont>
#include <QString>

#include <memory>
#include <vector>

class QPainter;
struct hb_face_t;
struct hb_font_t;

// The shaping face of one font, read once and kept while text in that font is laid out.
class VerticalShaper {
public:
    explicit VerticalShaper(const QRawFont& font);
    ~VerticalShaper();
    VerticalShaper(const VerticalShaper&) = delete;
    VerticalShaper& operator=(const VerticalShaper&) = delete;
    const QRawFont& font() const { return *m_font; }
    hb_font_t* handle() const { return m_hb; }

private:
    std::unique_ptr<QRawFont> m_font;  // the shaper reads its tables from it
    hb_face_t* m_face = nullptr;
    hb_font_t* m_hb = nullptr;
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

    // Characters that stand upright in vertical text: the wide and full-width ones.
    static bool isUpright(char32_t c);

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
