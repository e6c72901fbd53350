#pragma once
// The editor's pixel surface. The editor draws feedback (ghosts, rubber bands, grab handles)
// at any moment, not only while its widget paints; so everything is drawn into an RGB32 image
// and the widget's paint event only copies the image to the screen.
//
// Coordinates are plane pixels. The image holds the "backing" part of the plane: the whole
// plane when that image stays within wholePlaneLimit() bytes, otherwise only the part on the
// screen (setVisibleArea). Moving the visible part copies the pixels that stay on the screen
// and makes only the newly shown strip dirty, so scrolling never re-renders what was shown.
//
// Dirty areas are brought up to date by repaintDirty(), which runs the owner's hooks in this
// order: hide the grab handles, paint the content, show the handles, draw the current ghost.
// While it runs every write to the surface (painting, inverted primitives, patch restores) is
// clipped to the dirty area and patch saves refresh only the pixels inside it, so the pixels
// outside the dirty area are never touched and a repaint leaves the surface exactly as a full
// repaint of everything would.
//
// Inverted and XOR primitives are pixel loops that leave out a line's end point, so drawing the
// same figure twice restores every pixel.

#include "platform/CanvasTypes.h"

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

class Canvas;
class QPainter;

// Pixels saved from under a grab handle.
struct PixelPatch {
    QRect rect;      // plane pixels
    QImage pixels;   // RGB32, rect's size; null when nothing is saved
    bool isValid() const { return !pixels.isNull(); }
};

class PixelSurface {
public:
    enum class LineStyle { Solid, Dotted };

    struct Hooks {
        // Paints the content; the canvas is in plane pixels and clipped to area.
        std::function<void(Canvas& canvas, const QRegion& area)> paint;
        std::function<void()> hideHandles;
        std::function<void()> showHandles;
        // Draws the current ghost (through the inverted primitives or a canvas of the surface).
        std::function<void()> drawGhost;
        // Shows these plane pixels of the image on the screen.
        std::function<void(const QRect& rect)> flush;
        // Something became dirty: repaintDirty() should run soon.
        std::function<void()> scheduleRepaint;
    };

    // A whole-plane image above this size (bytes) is replaced by a visible-part image. About
    // two million pixels: what a busy card with photos at a new zoom paints within a frame, so
    // that a larger plane (a zoom of several viewports) costs one viewport, not the plane.
    static constexpr qint64 DefaultWholePlaneLimit = 8LL * 1024 * 1024;

    PixelSurface();
    ~PixelSurface();
    PixelSurface(const PixelSurface&) = delete;
    PixelSurface& operator=(const PixelSurface&) = delete;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // --- geometry -------------------------------------------------------------------------
    // A new plane size; everything is dirty. A size below one pixel either way is empty.
    void resize(QSize size);
    QSize size() const { return m_size; }
    // The part of the plane on the screen (plane pixels).
    void setVisibleArea(const QRect& area);
    QRect visibleArea() const { return m_visible; }
    void setWholePlaneLimit(qint64 bytes);
    // While held, a new size or visible part does not place a new image yet: a layout that
    // resizes the plane and then scrolls it places one image when it lets go, not one at
    // every step (each a fresh allocation the size of the view).
    void holdPlacement(bool hold);
    qint64 wholePlaneLimit() const { return m_limit; }
    // The plane pixels the image holds.
    QRect backingRect() const { return m_backing; }
    // Bytes of pixel memory held.
    qint64 memoryBytes() const { return m_image.sizeInBytes(); }
    // The image (backingRect()'s pixels).
    const QImage& image() const { return m_image; }

    // --- dirty areas ----------------------------------------------------------------------
    void invalidate(const QRect& rect);
    void invalidateAll();
    const QRegion& dirtyRegion() const { return m_dirty; }
    // Repaints the dirty part of the backing (see above) and flushes it. Answers false when
    // nothing was dirty.
    bool repaintDirty();
    // True while repaintDirty() runs its hooks.
    bool isRepainting() const { return m_clip.has_value(); }

    // --- drawing at any time --------------------------------------------------------------
    // A canvas on the image in plane pixels (clipped to the dirty area while repainting). The
    // caller flushes what it drew.
    std::unique_ptr<Canvas> canvas();
    // Inverts the one-pixel outline of rect (right and bottom outside), each pixel once.
    void invertRect(const DeviceRect& rect, LineStyle style = LineStyle::Solid);
    // Inverts every pixel of the line from a up to, not including, b.
    void invertLine(QPoint a, QPoint b, LineStyle style = LineStyle::Solid);
    // Exclusive-or of the pen colour into every pixel of the line from a up to, not including, b.
    void xorLine(QPoint a, QPoint b, ColorRef pen);
    // An XOR line moved: the pen colour mixed into the line from fromA to fromB (taking it
    // away) and into the line from toA to toB, every pixel as two xorLine calls leave it. Two
    // straight lines of the same span side by side are walked in one pass, and the pixels that
    // changed are flushed as one rectangle when the two lie close together.
    void moveXorLine(QPoint fromA, QPoint fromB, QPoint toA, QPoint toB, ColorRef pen);
    // Saves the pixels of rect.
    PixelPatch savePatch(const QRect& rect) const;
    // Saves the pixels of rect into patch; while repainting, a patch of the same rect keeps
    // its pixels outside the dirty area (they are still what lies under the handle there).
    void savePatch(PixelPatch& patch, const QRect& rect) const;
    void restorePatch(const PixelPatch& patch);
    // Shows the rectangle's pixels on the screen as they are in the image.
    void flush(const QRect& rect);

    // --- screen ---------------------------------------------------------------------------
    // Copies the exposed plane pixels to a painter whose origin is the plane's top-left;
    // pixels the image does not hold are white.
    void copyTo(QPainter& painter, const QRegion& exposed) const;

private:
    QRect wantedBacking() const;
    void placeBacking(const QRect& backing);
    bool writable(int x, int y) const;
    // Applies op to every pixel of the line from a to b (end excluded) that is written.
    template <class Op>
    void linePixels(QPoint a, QPoint b, LineStyle style, int& phase, Op op);
    void flushLine(QPoint a, QPoint b);

    Hooks m_hooks;
    QSize m_size;
    QRect m_visible;
    qint64 m_limit = DefaultWholePlaneLimit;
    bool m_held = false;
    QRect m_backing;
    QImage m_image;
    QRegion m_dirty;
    std::optional<QRegion> m_clip;  // the dirty area while repainting
};
