#pragma once
// Fonts and text output of the program's drawing calls, the same on every canvas kind.
//
// A font is requested by face, height, width, weight, italic and underline flags and
// escapement, all in device units:
// - height < 0: the character (em) height; height > 0: the cell height, of which the em is
//   height × unitsPerEm / (winAscent + winDescent); 0: a default em of 12.
// - width 0: the font's own proportions; otherwise a horizontal scale, against half the em for
//   faces covering code page 932 and against the average character width otherwise.
// - a face name beginning with "@" asks for vertical writing (see TextFont::draw).
//
// Text is code-page-932 bytes. Each character is decoded alone and its advance rounded to a
// whole unit; a text's width is the sum (no kerning, no hinting), so a run always measures
// the sum of its characters. Extents saturate at 32767, the largest a device reports.
//
// The face name is drawn by the family FamilyForFace gives, in its own bold and italic faces
// where it has them; a family without Japanese takes the characters it lacks from the Japanese
// face of its style, one character at a time. In the symbol faces (SymbolFaces.h) each
// one-byte character is the picture at that byte, drawn as the character it stands for.

#include "platform/CanvasTypes.h"

#include <QByteArray>
#include <QHash>
#include <QRawFont>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

class Canvas;
class QPainter;
class VerticalShaper;
class VerticalGlyphRun;

struct TextFontRequest {
    QString face;
    int height = 0;
    int width = 0;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    int escapement = 0;  // tenths of a degree, counter-clockwise
    friend bool operator==(const TextFontRequest&, const TextFontRequest&) = default;
};

inline constexpr int TextExtentLimit = 32767;

class TextFont {
public:
    explicit TextFont(const TextFontRequest& request);
    ~TextFont();
    // A font for the request from a small cache of recent ones, so that glyph advances and
    // vertical forms are looked up once for repeated drawings.
    static std::shared_ptr<const TextFont> cached(const TextFontRequest& request);
    TextFont(const TextFont&) = delete;
    TextFont& operator=(const TextFont&) = delete;

    const TextFontRequest& request() const { return m_request; }
    const QString& family() const { return m_family; }
    bool isVertical() const { return m_vertical; }
    qreal emPixels() const { return m_em; }
    qreal horizontalScale() const { return m_scaleX; }
    int ascent() const { return m_ascent; }
    int cellHeight() const { return m_cell; }

    // Advance of each character of the text, one entry per character (a lead byte at the end
    // is a character of its own).
    void advances(const QByteArray& text, std::vector<int>& out) const;
    // Width (sum of the advances) and cell height, each at most TextExtentLimit.
    QSize extent(const QByteArray& text) const;

    // Draws the text with the top-left of its cell at origin, turned by the escapement about
    // that point, in the painter's pen colour. Horizontal text: glyphs along the line. In
    // vertical mode each character takes its vertical orientation (VerticalGlyphRun): those
    // standing upright are drawn in their vertical forms, turned back a quarter about their
    // cell centres; the others (Latin letters, digits, half-width characters, dashes) lie along
    // the line. Bold and italic the family has no face for are synthesised, the underline is
    // drawn here. along, when given, holds each character's offset along the line from the
    // origin in place of the advances before it, so that a run of characters set apart is
    // drawn at once.
    void draw(QPainter& painter, QPointF origin, const QByteArray& text, const std::vector<int>* along = nullptr) const;
    // Draws the font's underline rule under a run of the given length from the cell's top-left
    // at origin, turned by the escapement as the text is.
    void drawUnderline(QPainter& painter, QPointF origin, qreal length) const;

private:
    // The underline of a run of the length whose cell's top-left is at cell.
    void fillUnderline(QPainter& painter, QPointF cell, qreal length) const;
    struct Glyph {
        quint32 index = 0;
        int advance = 0;
        char32_t code = 0;  // the character
        quint8 face = 0;    // 0: the family's own face, 1: the Japanese face it falls back to
    };
    const Glyph& glyphOf(const char* bytes, int length) const;
    const VerticalShaper& shaperOf(const Glyph& glyph) const;
    // Whether the character stands upright in vertical writing in its font.
    bool standsUpright(const Glyph& glyph) const;
    const VerticalGlyphRun& verticalRunOf(quint16 key, const Glyph& glyph) const;

    TextFontRequest m_request;
    QString m_family;
    bool m_vertical = false;
    bool m_symbols = false;  // a symbol face: its pictures are drawn as the characters they stand for
    bool m_bold[2] = {};     // synthesised, for each face
    bool m_italic[2] = {};   // synthesised, for each face
    qreal m_em = 12;
    qreal m_scaleX = 1;
    int m_ascent = 0;
    int m_cell = 0;
    QRawFont m_raw[2];
    mutable QHash<quint16, Glyph> m_glyphs;
    mutable std::unique_ptr<VerticalShaper> m_shapers[2];
    mutable QHash<quint16, std::shared_ptr<VerticalGlyphRun>> m_vertical_runs;
};

// Draws text on the canvas at (x, y) relative to its origin, clipped to the clip in force and,
// when given, to clip (canvas coordinates), in the colour.
void DrawText(Canvas& canvas, const TextFont& font, int x, int y, const QByteArray& text, const DeviceRect* clip,
              ColorRef color);
