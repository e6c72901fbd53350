#include "base/GraphicsRecorder.h"

void TGraphicsRecord::playOn(TRecorderContext& context)
{
    TFloatRect box;
    element->getDrawingBox(box);
    TRect visible;
    if (context.getVisibleRect(visible) && !IntersectDeviceRects(context.toDeviceRect(box), visible))
        return;
    element->drawOn(context);
}

void TPushClipRecord::playOn(TRecorderContext& context)
{
    context.pushClipRgn(Region::rect(context.toDeviceRect(rect)));
}

void TPopClipRecord::playOn(TRecorderContext& context)
{
    context.popClipRgn();
}

TRecorderContext::TRecorderContext(Canvas& canvas, const TFloatPoint& resolution, const TFloatPoint& offset,
                                   const std::optional<TRect>& visible)
    : TAbstractGraphicsContext(canvas, resolution, visible), offset(offset)
{
}

qint32 TRecorderContext::toDeviceX(float x)
{
    return scale((long double)x + offset.x, resolution.x);
}

qint32 TRecorderContext::toDeviceY(float y)
{
    return scale((long double)y + offset.y, resolution.y);
}

TGraphicsRecorder::~TGraphicsRecorder() = default;

void TGraphicsRecorder::addElement(std::unique_ptr<TGraphicsElement> element)
{
    if (element)
        records.push_back(std::make_unique<TGraphicsRecord>(std::move(element), tag));
}

void TGraphicsRecorder::pushClipArea(const TFloatRect& rect)
{
    records.push_back(std::make_unique<TPushClipRecord>(rect));
}

void TGraphicsRecorder::popClipArea()
{
    records.push_back(std::make_unique<TPopClipRecord>());
}

void TGraphicsRecorder::playOn(Canvas& canvas, const TFloatPoint& resolution, const std::optional<TRect>& visible,
                               const TFloatPoint& offset)
{
    playTagOn(-1, canvas, offset, resolution, visible);
}

void TGraphicsRecorder::playTagOn(qint32 selected, Canvas& canvas, const TFloatPoint& offset,
                                  const TFloatPoint& resolution, const std::optional<TRect>& visible)
{
    if (records.empty())
        return;
    TRecorderContext context(canvas, resolution, offset, visible);
    for (const auto& record : records) {
        if (selected >= 0) {
            const auto* graphics = dynamic_cast<const TGraphicsRecord*>(record.get());
            if (!graphics || graphics->getTag() != selected)
                continue;
        }
        record->playOn(context);
    }
    context.checkClipBalance();
}
