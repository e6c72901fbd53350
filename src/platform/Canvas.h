#pragma once
// A drawing surface with the state and the geometry of the device-context drawing calls the
// program was written against, drawn with QPainter.
//
// State: pen, brush, font, copy mode (raster-operation code of image transfers), pen position,
// polygon fill mode, origin, and the clip. save() and restore() keep and bring back all of it.
//
// Geometry (the same for every kind of canvas):
// - Coordinates are integer device pixels relative to the origin (setOrigin).
// - rectangle(), ellipse(), roundRect() and fillRect() take a DeviceRect whose right and
//   bottom edges lie outside the shape: rectangle({0,0,10,10}) with a one-pixel pen draws the
//   frame on columns 0 and 9 and rows 0 and 9. With a clear pen the filled area is one pixel
//   smaller on the right and bottom (columns 0 to 8), as the device calls do; fillRect() always
//   fills the whole rectangle (columns 0 to 9).
// - A pen of width 0 or 1 is one device pixel wide; dashed and dotted styles apply to such
//   pens only (a wider dashed pen draws solid). An inside-frame pen keeps its whole width
//   inside the shape's rectangle.
// - lineTo() draws from the pen position up to, but not including, the end point, and moves
//   the pen position there. polyline() draws each segment that way.
// - roundRect() corner sizes are the width and height of the ellipse that rounds a corner.
// - textOut() places the top-left corner of the text cell at the point; with a solid brush the
//   cell is first filled with the brush colour, otherwise the text is drawn transparently.
//
// Clipping keeps two clips apart:
// - the base clip, set by the kind of canvas: the exposed area of a widget, the band of a page,
//   the printable part of a page; drawing never leaves it;
// - the program's clip region, selected with selectClipRegion() and its relatives. Selecting
//   no region (nullptr) returns to the base clip alone, never to the whole device.
// Clip regions are in device pixels (the origin is not applied to them); intersectClipRect()
// takes coordinates relative to the origin. The clip selections answer the region type of the
// clip now in force (RegionType::NullRegion, SimpleRegion, ComplexRegion; Error when refused).
//
// Kinds: ImageCanvas (a QImage), WidgetCanvas (a widget inside its paintEvent), PainterCanvas
// (any painter the caller has begun, e.g. on a PDF page). A kind that records rather than
// draws (a metafile recorder) derives from Canvas with the painter-less constructor and
// overrides the virtual drawing calls and state setters: each of them is one call here, and
// the base versions draw through the painter when there is one and otherwise only keep state.

#include "platform/CanvasTypes.h"
#include "platform/Region.h"

#include <QPoint>
#include <QPolygon>
#include <QRegion>
#include <QSize>
#include <QTransform>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QWidget;
class QFont;

class Canvas {
public:
    virtual ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // --- device ---------------------------------------------------------------------------
    QSize deviceSize() const { return m_deviceSize; }     // pixels
    int dpiX() const { return m_dpiX; }                  // pixels per inch, horizontally
    int dpiY() const { return m_dpiY; }                  // pixels per inch, vertically
    // The painter drawing on the device, or nullptr for a canvas that only records.
    QPainter* painter() const { return m_painter; }

    // --- state ----------------------------------------------------------------------------
    const CanvasPen& pen() const { return m_state.pen; }
    virtual void setPen(const CanvasPen& pen) { m_state.pen = pen; }
    const CanvasBrush& brush() const { return m_state.brush; }
    virtual void setBrush(const CanvasBrush& brush) { m_state.brush = brush; }
    const CanvasFont& font() const { return m_state.font; }
    virtual void setFont(const CanvasFont& font) { m_state.font = font; }
    quint32 copyMode() const { return m_state.copyMode; }
    virtual void setCopyMode(quint32 rasterOp) { m_state.copyMode = rasterOp; }
    QPoint penPos() const { return m_state.penPos; }
    virtual void moveTo(int x, int y) { m_state.penPos = QPoint(x, y); }
    Region::FillMode polyFillMode() const { return m_state.fillMode; }
    virtual void setPolyFillMode(Region::FillMode mode) { m_state.fillMode = mode; }
    // Logical (0, 0) lies at this device point.
    QPoint origin() const { return m_state.origin; }
    virtual void setOrigin(const QPoint& origin);

    // Keeps the whole state (clip included); answers the new nesting depth (1 for the first).
    virtual int save();
    // Brings back the state of the last save(); false when nothing was saved.
    virtual bool restore();

    // --- drawing --------------------------------------------------------------------------
    virtual void lineTo(int x, int y);
    virtual void polyline(const std::vector<QPoint>& points);
    virtual void polygon(const std::vector<QPoint>& points);
    virtual void rectangle(const DeviceRect& rect);
    virtual void ellipse(const DeviceRect& rect);
    virtual void roundRect(const DeviceRect& rect, int cornerWidth, int cornerHeight);
    // Fills with the brush only (no pen), right and bottom edges excluded.
    virtual void fillRect(const DeviceRect& rect);
    // One-pixel frame in the brush colour just inside the rectangle.
    virtual void frameRect(const DeviceRect& rect);
    // Fills the region (device pixels, origin not applied) with the brush.
    virtual void fillRegion(const Region& region);
    virtual void setPixel(int x, int y, ColorRef color);
    virtual void textOut(int x, int y, const QString& text);
    // Width and height of the text cell in the current font.
    virtual QSize textExtent(const QString& text) const;
    // Copies source (image pixels) of the image into dest, stretching without smoothing, with
    // the raster operation. Answers false (and draws nothing) for an operation that cannot be
    // reproduced here.
    virtual bool drawImage(const DeviceRect& dest, const QImage& image, const QRect& source, quint32 rasterOp);
    // drawImage of the whole image with the copy mode.
    bool stretchDraw(const DeviceRect& dest, const QImage& image);
    bool draw(int x, int y, const QImage& image);
    // A raster operation that needs no source (DstInvert, Blackness, Whiteness, PatCopy,
    // PatInvert) over the rectangle.
    virtual bool patBlt(const DeviceRect& rect, quint32 rasterOp);

    // --- clipping -------------------------------------------------------------------------
    // Base clip of the device in device pixels; nothing means the whole device.
    const std::optional<Region>& baseClip() const { return m_baseClip; }
    virtual void setBaseClip(const std::optional<Region>& clip);
    // Selects a copy of the region as the program's clip; nullptr selects none.
    virtual int selectClipRegion(const Region* region);
    // Combines the program's clip with the region (no program clip counts as the whole
    // device); Copy with nullptr selects none.
    virtual int extSelectClipRegion(const Region* region, Region::CombineMode mode);
    // Narrows the program's clip to the rectangle (coordinates relative to the origin).
    virtual int intersectClipRect(const DeviceRect& rect);
    bool hasClipRegion() const { return m_state.clip.has_value(); }
    // The program's clip (device pixels), nothing when none is selected.
    const std::optional<Region>& clipRegion() const { return m_state.clip; }
    // The clip in force: the program's clip within the base clip within the device.
    Region effectiveClip() const;
    // Bounding box of the clip in force, relative to the origin; answers its region type.
    int clipBox(DeviceRect& rect) const;

protected:
    // A canvas drawing through painter (not owned; may be nullptr for a recording canvas).
    Canvas(QPainter* painter, QSize deviceSize, int dpiX, int dpiY);
    // Kinds that make their painter after the base is built set it here.
    void setPainter(QPainter* painter);
    // Applies the clip in force to the painter; kinds call it after changing the painter.
    void applyClip();

    struct State {
        CanvasPen pen;
        CanvasBrush brush;
        CanvasFont font;
        quint32 copyMode = RasterOp::SrcCopy;
        QPoint penPos;
        Region::FillMode fillMode = Region::Alternate;
        QPoint origin;
        std::optional<Region> clip;
    };
    const State& state() const { return m_state; }

private:
    int clipResult() const;
    // Sets the painter up for outlines / fills; false when nothing is to be drawn.
    bool preparePen(bool insideFrame);
    bool prepareBrush();
    void setComposition(PenMode mode);
    QFont qfont() const;
    void strokeAndFill(const DeviceRect& rect, int kind, int cornerWidth, int cornerHeight);
    void polylineFrom(const std::vector<QPoint>& points);
    void applyTransform();

    QPainter* m_painter = nullptr;
    QTransform m_baseTransform;      // the painter's own transform when it was handed over
    bool m_baseTransformSet = false;
    QSize m_deviceSize;
    int m_dpiX = 96;
    int m_dpiY = 96;
    std::optional<Region> m_baseClip;
    State m_state;
    std::vector<State> m_saved;
};

// A canvas on an image. The image must outlive the canvas; images the painter cannot draw
// on (indexed, monochrome) are converted to 32 bits first. Raster operations need a 32-bit
// image (RGB32 or premultiplied ARGB).
class ImageCanvas : public Canvas {
public:
    explicit ImageCanvas(QImage& image, int dpiX = 96, int dpiY = 96);
    ~ImageCanvas() override;
    QImage& image() { return m_image; }

private:
    QImage& m_image;
    std::unique_ptr<QPainter> m_ownPainter;
};

// A canvas on a widget, made inside its paintEvent with the exposed region as base clip.
class WidgetCanvas : public Canvas {
public:
    WidgetCanvas(QWidget* widget, const QRegion& exposed);
    ~WidgetCanvas() override;

private:
    std::unique_ptr<QPainter> m_ownPainter;
};

// A canvas over a painter the caller has begun and ends (a printer or PDF page, a picture).
class PainterCanvas : public Canvas {
public:
    PainterCanvas(QPainter& painter, QSize deviceSize, int dpiX, int dpiY);
};

// On/off run lengths (pixels) of the dashed styles of one-pixel pens; none for solid ones.
std::vector<int> dashRuns(PenStyle style);

// Draws the aliased ellipse over a box of whole pixels with the painter's pen and brush, as
// QPainter::drawEllipse does. The raster device walks every row and column of such an
// ellipse, shown or not, and once a half-axis passes 46,340 pixels (its square no longer fits
// the device's integer arithmetic) paints beyond the box; an ellipse larger than any page or
// band (a damaged picture's or design's) is drawn as a path, which costs only the rows that
// show.
void drawBoxEllipse(QPainter& painter, const QRect& box);

// Appends the pixels of a one-pixel line from (x0, y0) up to but not including (x1, y1) that
// lie in window, stepped the way the device's line drawing steps (major axis one pixel at a
// time, the minor axis rounded half up). With runs, only the pixels of the "on" runs: phase
// counts the pixels of a whole polyline for the pattern and is advanced by the line's length.
void linePixels(int x0, int y0, int x1, int y1, const QRect& window, const std::vector<int>& runs,
                long long& phase, QPolygon& out);
