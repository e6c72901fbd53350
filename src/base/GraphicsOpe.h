#pragma once
// The device-independent drawing layer. Drawing objects describe what they draw as graphics
// elements measured in millimetres and hand them to a graphics canvas (a sink): either a
// TCanvasWrapper, which draws each element at once on a Canvas, or a recorder that keeps them
// for replay at any resolution. An element draws itself through a graphics context, which
// knows the canvas, the resolution, the mapping of millimetres to device pixels, the optional
// visible rectangle and a stack of clip regions.
//
// Device coordinates given by a context are those of the canvas's drawing calls (relative to
// the canvas origin). Clip regions pushed on a context are in the same coordinates; the
// context moves them by the canvas origin when it selects them.

#include "base/Coordinate.h"
#include "base/FloatGeometry.h"
#include "base/IntGeometry.h"
#include "platform/Canvas.h"
#include "platform/Exception.h"
#include "platform/Region.h"

#include <memory>
#include <optional>
#include <vector>

VREL_DECLARE_EXCEPTION(EGraphicsOpeException, Exception)

namespace GraphicsTexts {
inline QString clipStackEmpty() { return QStringLiteral("ClipStack empty"); }
inline QString clipStackNotEmpty() { return QStringLiteral("ClipStack not Empty"); }
inline QString pushClipAreaNotSupported() { return QStringLiteral("TCanvasWrapper.pushClipArea not supported"); }
inline QString popClipAreaNotSupported() { return QStringLiteral("TCanvasWrapper.popClipArea not supported"); }
}

// The common part of two rectangles, or nothing when they do not meet. A rectangle of no
// width or no height (a horizontal or vertical line) counts as one pixel thick, so that a
// line lying in the other rectangle meets it.
std::optional<TRect> IntersectDeviceRects(const TRect& a, const TRect& b);

class I_GraphicsContext;

// Something drawn in a device rectangle: a picture or an embedded object. Shared by the
// elements and objects that show it.
class I_RefGraphic {
public:
    virtual ~I_RefGraphic() = default;
    // Drops any display cache.
    virtual void ReleaseCache() = 0;
    // Lays the whole graphic out in rect and paints the part visible of it. flags bit 0:
    // draw transparently. clip: the clip region of the drawing context, or nullptr.
    virtual void Draw(Canvas& canvas, const TRect& rect, const TRect& visible, quint8 flags, const Region* clip) = 0;
};

class TGraphicsElement {
public:
    virtual ~TGraphicsElement() = default;
    // Draws the element through the context. The base version raises
    // EGraphicsOpeException "<class name> drawOn".
    virtual void drawOn(I_GraphicsContext& context);
    // The rectangle (mm) the element draws in. The base version raises
    // EGraphicsOpeException "<class name> getDrawingBox".
    virtual void getDrawingBox(TFloatRect& box) const;
    // The element's class name, as the messages above show it.
    QString className() const;
};

// An element that draws within a box given when it is made.
class TRectGraphicsElement : public TGraphicsElement {
public:
    explicit TRectGraphicsElement(const TFloatRect& box) : box(box) {}
    void getDrawingBox(TFloatRect& out) const override { out = box; }

protected:
    TFloatRect box;
};

// Draws a shared graphic (picture or embedded object) in its box.
class TRefGraphicElement : public TRectGraphicsElement {
public:
    TRefGraphicElement(const TFloatRect& box, quint8 flags, std::shared_ptr<I_RefGraphic> painter)
        : TRectGraphicsElement(box), flags(flags), painter(std::move(painter))
    {
    }
    // The device box is R; the painter paints the part of R inside the visible rectangle
    // (all of R without one); nothing is called when that part is empty.
    void drawOn(I_GraphicsContext& context) override;

private:
    quint8 flags;
    std::shared_ptr<I_RefGraphic> painter;
};

// A sink of graphics elements.
class I_GraphicsCanvas {
public:
    virtual ~I_GraphicsCanvas() = default;
    // True for a display list, false for a sink that draws at once.
    virtual bool isRecording() = 0;
    // Takes the element over.
    virtual void addElement(std::unique_ptr<TGraphicsElement> element) = 0;
    // Restricts the following elements to the rectangle (mm) / undoes the last restriction.
    virtual void pushClipArea(const TFloatRect& rect) = 0;
    virtual void popClipArea() = 0;
    // The tag stamped on new elements.
    virtual qint32 getTag() = 0;
    virtual void setTag(qint32 tag) = 0;
};

// What an element draws through.
class I_GraphicsContext {
public:
    virtual ~I_GraphicsContext() = default;
    virtual TFloatPoint getResolution() = 0;  // pixels per inch, x and y
    virtual TRect toDeviceRect(const TFloatRect& rect) = 0;
    virtual qint32 toDeviceX(float x) = 0;
    virtual qint32 toDeviceY(float y) = 0;
    virtual qint32 toDeviceWidth(float w) = 0;
    virtual qint32 toDeviceHeight(float h) = 0;
    virtual Canvas& getCanvas() = 0;
    // False when no visible rectangle was given (everything is visible).
    virtual bool getVisibleRect(TRect& rect) = 0;
    // The region on top of the clip stack, or nullptr; the stack keeps it.
    virtual const Region* getClipRgn() = 0;
    // Narrows the clip to region (intersected with the one on top), pushes it and selects it
    // on the canvas; answers the region type of the selection (RegionType).
    virtual int pushClipRgn(Region region) = 0;
    // Drops the top region and selects the one below, or no clip region; answers the region
    // type. Raises EGraphicsOpeException "ClipStack empty" on an empty stack.
    virtual int popClipRgn() = 0;
};

// The clip stack and the resolution shared by every context.
class TAbstractGraphicsContext : public I_GraphicsContext {
public:
    // visible: the device rectangle that is drawn at all (nothing: the whole device).
    TAbstractGraphicsContext(Canvas& canvas, const TFloatPoint& resolution, const std::optional<TRect>& visible);
    // Regions still on the stack are dropped and the canvas goes back to no clip region,
    // without raising (the context may be destroyed while an exception unwinds).
    ~TAbstractGraphicsContext() override;

    TFloatPoint getResolution() override { return resolution; }
    qint32 toDeviceWidth(float w) override { return scale(w, resolution.x); }
    qint32 toDeviceHeight(float h) override { return scale(h, resolution.y); }
    bool getVisibleRect(TRect& rect) override;
    TRect toDeviceRect(const TFloatRect& rect) override;
    Canvas& getCanvas() override { return canvas; }
    const Region* getClipRgn() override;
    int pushClipRgn(Region region) override;
    int popClipRgn() override;

    int clipDepth() const { return int(clipStack.size()); }
    // After a complete drawing pass: when regions are left on the stack they are dropped, the
    // canvas goes back to no clip region, and EGraphicsOpeException "ClipStack not Empty" is
    // raised.
    void checkClipBalance();

protected:
    // Device pixels of a length in mm at the given pixels per inch, rounded to nearest, ties
    // to even.
    static qint32 scale(long double mm, float pixelsPerInch);

    Canvas& canvas;
    TFloatPoint resolution;

private:
    std::optional<TRect> visible;
    int select(const Region* region);
    void dropClips() noexcept;
    std::vector<Region> clipStack;
};

// The context of a TCanvasWrapper: a device origin added to every position.
class TCanvasWrapperGraphicsContext : public TAbstractGraphicsContext {
public:
    TCanvasWrapperGraphicsContext(Canvas& canvas, const QPoint& origin, const TFloatPoint& resolution,
                                  const std::optional<TRect>& visible);
    qint32 toDeviceX(float x) override;
    qint32 toDeviceY(float y) override;

private:
    QPoint origin;
};

// Draws each element at once on a canvas. Clip areas are not supported: pushing or popping
// one reports "TCanvasWrapper.pushClipArea not supported" / "...popClipArea..." through a
// message that does not block the painting, and the following elements are drawn unclipped.
class TCanvasWrapper : public I_GraphicsCanvas {
public:
    TCanvasWrapper(Canvas& canvas, const QPoint& origin, const TFloatPoint& resolution,
                   const std::optional<TRect>& visible = std::nullopt);

    bool isRecording() override { return false; }
    // Draws the element and frees it; an exception of the element reaches the caller.
    void addElement(std::unique_ptr<TGraphicsElement> element) override;
    void pushClipArea(const TFloatRect& rect) override;
    void popClipArea() override;
    qint32 getTag() override { return 0; }
    void setTag(qint32) override {}

    TCanvasWrapperGraphicsContext& context() { return *m_context; }

private:
    std::unique_ptr<TCanvasWrapperGraphicsContext> m_context;
};
