#pragma once
// Lays out and draws the lines of a text object inside a frame: horizontal or vertical
// writing in four quarter turns, character and line pitch, alignment along and across the
// lines, word wrap with a line-start rule, and a fixed-frame mode that stretches the text to
// fill the frame. Layout is in millimetres; text is measured with a measuring font at S device
// units per millimetre and drawn with a drawing font at the target's resolution.

#include "base/GraphicsOpe.h"
#include "platform/Cp932.h"
#include "platform/Exception.h"
#include "platform/TextLayer.h"

#include <memory>
#include <vector>

VREL_DECLARE_EXCEPTION(ECharDrawingError, Exception)

// Measures text in the measuring font, independent of the target device.
class I_CharMeasurer {
public:
    virtual ~I_CharMeasurer() = default;
    virtual void selectFont(const TextFontRequest& request) = 0;
    // One whole-unit advance per character of the text (a lead byte at the end counts).
    virtual void advances(const QByteArray& text, std::vector<int>& out) = 0;
    // Height of the text cell.
    virtual int cellHeight() = 0;
};

// A character of a line and the device point of its cell's top-left.
struct PlacedCharacter {
    QByteArray bytes;
    QPoint at;
};

// Draws text on the target with the drawing font.
class I_CharOutput {
public:
    virtual ~I_CharOutput() = default;
    virtual void selectFont(const TextFontRequest& request, ColorRef color) = 0;
    // The characters of one line that are to be drawn, in order, clipped to clip.
    virtual void textRun(const std::vector<PlacedCharacter>& run, const TRect& clip) = 0;
    // The drawing font's underline rule under a run of length device units whose cell starts
    // at (x, y), clipped to clip.
    virtual void underline(int x, int y, int length, const TRect& clip) = 0;
};

// The measurer of a real drawing: the platform's fonts, whose advances depend on no device.
class PlatformCharMeasurer : public I_CharMeasurer {
public:
    void selectFont(const TextFontRequest& request) override;
    void advances(const QByteArray& text, std::vector<int>& out) override;
    int cellHeight() override;

private:
    std::shared_ptr<const TextFont> m_font;
};

// The output of a real drawing: the platform's text on a canvas, each line as one run. The
// canvas's painter is set up for text and clipped once for all the runs in one clip, and
// restored when the output ends.
class CanvasCharOutput : public I_CharOutput {
public:
    explicit CanvasCharOutput(Canvas& canvas) : m_canvas(canvas) {}
    ~CanvasCharOutput() override;
    CanvasCharOutput(const CanvasCharOutput&) = delete;
    CanvasCharOutput& operator=(const CanvasCharOutput&) = delete;
    void selectFont(const TextFontRequest& request, ColorRef color) override;
    void textRun(const std::vector<PlacedCharacter>& run, const TRect& clip) override;
    void underline(int x, int y, int length, const TRect& clip) override;

private:
    // The painter ready to draw text in the clip; nullptr for a canvas without one.
    QPainter* prepared(const TRect& clip);

    Canvas& m_canvas;
    std::shared_ptr<const TextFont> m_font;
    ColorRef m_color = 0;
    QPainter* m_painter = nullptr;  // set up (and saved) for the clip below
    TRect m_clip{};
};

enum TCharShift { csLeft = 0, csCenter = 1, csRight = 2, csInterval = 3 };
enum TCharVShift { csTop = 0, csMiddle = 1, csBottom = 2 };

class TCharDrawing {
public:
    QString FontName;
    ColorRef FontColor = 0;
    float CharWidth = 0;
    float CharHeight = 0;
    float CharInterval = 0;
    float LineInterval = 0;
    int CharShift = csLeft;
    int CharVShift = csTop;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Vertical = false;
    bool WrapMode = false;
    bool ForceRatio = false;
    bool FixedFrame = false;
    int Rotation = 0;
    std::vector<Cp932String> Lines;

    // Draws on the canvas at the resolution (dots per inch), clipped to clip, laid out in frame
    // (device rectangles relative to the canvas origin).
    void Draw(float resX, float resY, Canvas& canvas, const TRect& clip, const TRect& frame);
    // The same, measuring and drawing through the given devices (the canvas is only saved and
    // restored around the drawing).
    void Draw(float resX, float resY, Canvas& canvas, const TRect& clip, const TRect& frame, I_CharMeasurer& measurer,
              I_CharOutput& output);

private:
    // A run of characters of one line with the advances of the measuring font.
    struct Piece {
        const QByteArray* bytes = nullptr;
        std::vector<qsizetype> starts;  // byte start of each character, then the end
        std::vector<qint64> suffix;     // advance sum from each character to the end, then 0
        int count() const { return int(starts.size()) - 1; }
    };

    void flowDrawing();
    void fixedFrameDrawing();
    void measureLines();
    void measure(const QByteArray& bytes, Piece& piece);
    void selectMeasuringFont(float h, float w);
    bool makeDrawingFont(float h, float w);
    TextFontRequest request(int height, int width) const;
    float width(const Piece& p, int from) const { return float(p.suffix[size_t(from)]) / float(m_scale); }
    float width(const Piece& p, int from, int to) const
    {
        return float(p.suffix[size_t(from)] - p.suffix[size_t(to)]) / float(m_scale);
    }
    Piece sub(const Piece& p, int from, int to) const;

    void lineLayout();
    void wrappedLayout();
    void alignedDrawing(const Piece& p, float y);
    void justifiedDrawing(const Piece& p, float y);
    void fixedLayout();
    void fixedAlignedDrawing(const Piece& p, float y, float g);
    void fixedJustifiedDrawing(const Piece& p, float y);
    void ratioLayout();
    float startY(int n, float lineHeight) const;
    void underlineRun(float y, float x, float length);
    void drawChar(const Piece& p, int i, float y, float x);
    void drawAtDevice(const QByteArray& text, int dy, int dx);
    // Draws the characters of the line gathered so far as one run.
    void flushRun();
    int alongDevice(float mm) const;
    int acrossDevice(float mm) const;
    // The device point dx along and dy across the line from the frame's starting corner.
    QPoint devicePoint(qint64 dy, qint64 dx) const;
    // Whether a box of the line, from a0 to a1 along and c0 to c1 across, meets the clip.
    bool meetsClip(qint64 a0, qint64 a1, qint64 c0, qint64 c1) const
    {
        return a1 >= m_clipAlong[0] && a0 <= m_clipAlong[1] && c1 >= m_clipAcross[0] && c0 <= m_clipAcross[1];
    }
    bool lineStartForbidden(const Piece& p, int i) const;

    // Layout state of one Draw call.
    float m_resX = 96, m_resY = 96;
    TRect m_clip{}, m_frame{};
    QString m_face;
    int m_rotation = 0;
    float m_W = 0, m_H = 0;
    int m_scale = 100;
    float m_Q = 1;
    // The clip's extent along and across the lines, and how far from its cell's corner a
    // character of the drawing font may reach (turned, slanted and emboldened glyphs included).
    qint64 m_clipAlong[2] = {0, 0}, m_clipAcross[2] = {0, 0};
    qint64 m_reach = 0;
    std::vector<QByteArray> m_text;
    std::vector<Piece> m_measured;
    std::vector<PlacedCharacter> m_run;
    I_CharMeasurer* m_measurer = nullptr;
    I_CharOutput* m_output = nullptr;
};

// The display-list element carrying a text layout.
class TDrawCharElement : public TRectGraphicsElement {
public:
    TDrawCharElement(const TFloatRect& box, const TFloatRect& frame, std::unique_ptr<TCharDrawing> drawing)
        : TRectGraphicsElement(box), Frame(frame), m_drawing(std::move(drawing))
    {
    }
    void drawOn(I_GraphicsContext& context) override;
    const TCharDrawing& drawing() const { return *m_drawing; }

    TFloatRect Frame;

private:
    std::unique_ptr<TCharDrawing> m_drawing;
};
