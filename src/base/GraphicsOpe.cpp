#include "base/GraphicsOpe.h"

#include "platform/UserPrompts.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

std::optional<TRect> IntersectDeviceRects(const TRect& a, const TRect& b)
{
    auto span = [](qint32 lo, qint32 hi) {
        if (hi < lo)
            std::swap(lo, hi);
        if (hi == lo)
            hi = lo + 1;  // a line: one pixel thick
        return std::pair<qint32, qint32>(lo, hi);
    };
    const auto [al, ar] = span(a.left, a.right);
    const auto [at, ab] = span(a.top, a.bottom);
    const auto [bl, br] = span(b.left, b.right);
    const auto [bt, bb] = span(b.top, b.bottom);
    TRect r{std::max(al, bl), std::max(at, bt), std::min(ar, br), std::min(ab, bb)};
    if (r.isEmpty())
        return std::nullopt;
    return r;
}

// --- elements --------------------------------------------------------------------------------

QString TGraphicsElement::className() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

void TGraphicsElement::drawOn(I_GraphicsContext&)
{
    throw EGraphicsOpeException(QStringLiteral("%1 drawOn").arg(className()));
}

void TGraphicsElement::getDrawingBox(TFloatRect&) const
{
    throw EGraphicsOpeException(QStringLiteral("%1 getDrawingBox").arg(className()));
}

void TRefGraphicElement::drawOn(I_GraphicsContext& context)
{
    const TRect r = context.toDeviceRect(box);
    TRect v = r;
    TRect visible;
    if (context.getVisibleRect(visible)) {
        const std::optional<TRect> part = IntersectDeviceRects(visible, r);
        if (!part)
            return;
        v = *part;
    }
    Canvas& canvas = context.getCanvas();
    CanvasBrush brush = canvas.brush();
    brush.style = BrushStyle::Solid;
    canvas.setBrush(brush);
    if (painter)
        painter->Draw(canvas, r, v, flags, context.getClipRgn());
}

// --- contexts --------------------------------------------------------------------------------

TAbstractGraphicsContext::TAbstractGraphicsContext(Canvas& canvas, const TFloatPoint& resolution,
                                                   const std::optional<TRect>& visible)
    : canvas(canvas), resolution(resolution), visible(visible)
{
}

bool TAbstractGraphicsContext::getVisibleRect(TRect& rect)
{
    if (!visible)
        return false;
    rect = *visible;
    return true;
}

TAbstractGraphicsContext::~TAbstractGraphicsContext()
{
    dropClips();
}

void TAbstractGraphicsContext::dropClips() noexcept
{
    if (clipStack.empty())
        return;
    clipStack.clear();
    canvas.selectClipRegion(nullptr);
}

void TAbstractGraphicsContext::checkClipBalance()
{
    if (clipStack.empty())
        return;
    dropClips();
    throw EGraphicsOpeException(GraphicsTexts::clipStackNotEmpty());
}

qint32 TAbstractGraphicsContext::scale(long double mm, float pixelsPerInch)
{
    return RoundToInt32(mm * (long double)pixelsPerInch / MMPerInch);
}

TRect TAbstractGraphicsContext::toDeviceRect(const TFloatRect& rect)
{
    return {toDeviceX(rect.left), toDeviceY(rect.top), toDeviceX(rect.right), toDeviceY(rect.bottom)};
}

const Region* TAbstractGraphicsContext::getClipRgn()
{
    return clipStack.empty() ? nullptr : &clipStack.back();
}

int TAbstractGraphicsContext::select(const Region* region)
{
    if (!region)
        return canvas.selectClipRegion(nullptr);
    // The context's coordinates are relative to the canvas origin; the canvas wants its clip
    // in device pixels.
    const QPoint o = canvas.origin();
    if (o.isNull())
        return canvas.selectClipRegion(region);
    Region shifted = *region;
    shifted.offset(o.x(), o.y());
    return canvas.selectClipRegion(&shifted);
}

int TAbstractGraphicsContext::pushClipRgn(Region region)
{
    if (!clipStack.empty())
        region.combineWith(clipStack.back(), Region::And);
    clipStack.push_back(std::move(region));
    return select(&clipStack.back());
}

int TAbstractGraphicsContext::popClipRgn()
{
    if (clipStack.empty())
        throw EGraphicsOpeException(GraphicsTexts::clipStackEmpty());
    clipStack.pop_back();
    return select(getClipRgn());
}

TCanvasWrapperGraphicsContext::TCanvasWrapperGraphicsContext(Canvas& canvas, const QPoint& origin,
                                                             const TFloatPoint& resolution,
                                                             const std::optional<TRect>& visible)
    : TAbstractGraphicsContext(canvas, resolution, visible), origin(origin)
{
}

qint32 TCanvasWrapperGraphicsContext::toDeviceX(float x)
{
    return qint32(qint64(scale(x, resolution.x)) + origin.x());
}

qint32 TCanvasWrapperGraphicsContext::toDeviceY(float y)
{
    return qint32(qint64(scale(y, resolution.y)) + origin.y());
}

// --- TCanvasWrapper --------------------------------------------------------------------------

TCanvasWrapper::TCanvasWrapper(Canvas& canvas, const QPoint& origin, const TFloatPoint& resolution,
                               const std::optional<TRect>& visible)
    : m_context(std::make_unique<TCanvasWrapperGraphicsContext>(canvas, origin, resolution, visible))
{
}

void TCanvasWrapper::addElement(std::unique_ptr<TGraphicsElement> element)
{
    if (element)
        element->drawOn(*m_context);
}

// Called while painting: the report is queued so that no dialog runs under the active painter.
void TCanvasWrapper::pushClipArea(const TFloatRect&)
{
    UserPrompts::instance().postMessage(GraphicsTexts::pushClipAreaNotSupported(), UserPrompts::NoIcon);
}

void TCanvasWrapper::popClipArea()
{
    UserPrompts::instance().postMessage(GraphicsTexts::popClipAreaNotSupported(), UserPrompts::NoIcon);
}
