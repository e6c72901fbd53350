/*
 * Wraps platform regions in shared values and stacks the clips of one canvas. Platform calls on a
 * region answer a result code, which TRgnData keeps as the region's type and the clipper hands to
 * its caller. TRegion copies its TRgnData before a move if another TRegion shares it. A push saves
 * the current clip in drawing coordinates and intersects the clip with the new region; a pop or
 * the destructor adds the origin again and selects a saved clip.
 */
#include "base/ClipRegion.h"

#include "base/GraphicsOpe.h"

int RegionTypeFromResult(int result)
{
    switch (result) {
    case RegionType::NullRegion: return 0;
    case RegionType::SimpleRegion: return 1;
    case RegionType::ComplexRegion: return 2;
    default: throw ERegionException(RegionTexts::operationError());
    }
}

// --- TRgnData --------------------------------------------------------------------------------

void TRgnData::store(int result)
{
    // The conversion comes first: if it raises, type and stale keep their old values.
    type = RegionTypeFromResult(result);
    stale = false;
}

std::shared_ptr<TRgnData> TRgnData::Clone() const
{
    auto copy = std::make_shared<TRgnData>(region);
    copy->type = type;
    copy->stale = stale;
    return copy;
}

int TRgnData::GetRegionType()
{
    if (stale)
        store(region.type());
    return type;
}

void TRgnData::Combine(const Region& other, Region::CombineMode mode)
{
    store(region.combineWith(other, mode));
}

void TRgnData::Offset(const QPoint& delta)
{
    store(region.offset(delta.x(), delta.y()));
}

void TRgnData::GetBounds(TRect& rect)
{
    DeviceRect r;
    // The bounds call also tells the type, so asking for bounds refreshes it; rect is written only
    // if that succeeds.
    store(region.bounds(r));
    rect = r;
}

// --- TRegion ---------------------------------------------------------------------------------

TRegion TRegion::CreateRect(const TRect& rect)
{
    return TRegion(Region::rect(rect));
}

TRegion TRegion::CreateElliptic(const TRect& bounds, const TRect* within)
{
    return TRegion(Region::ellipse(bounds, within));
}

TRegion TRegion::CreateRoundRect(const TRect& rect, const QPoint& corner, const TRect* within)
{
    return TRegion(Region::roundRect(rect, corner.x(), corner.y(), within));
}

TRegion TRegion::CreateFromCanvas(const Canvas& canvas, const QPoint& origin)
{
    if (!canvas.hasClipRegion())
        return TRegion();
    Region clip = *canvas.clipRegion();
    clip.offset(-origin.x(), -origin.y());
    return TRegion(std::move(clip));
}

void TRegion::getBounds(TRect& rect) const
{
    if (!data)
        throw ERegionException(RegionTexts::getBounds());
    data->GetBounds(rect);
}

int TRegion::GetRegionType() const
{
    return data ? data->GetRegionType() : 0;
}

void TRegion::Offset(const QPoint& delta)
{
    if (!data)
        return;
    if (data.use_count() > 1)
        data = data->Clone();
    data->Offset(delta);
}

// --- TCanvasClipper --------------------------------------------------------------------------

TCanvasClipper::TCanvasClipper(Canvas& canvas) : canvas(canvas), canvasOrigin(canvas.origin())
{
}

TCanvasClipper::~TCanvasClipper()
{
    if (saved.empty())
        return;
    // The oldest entry is the clip from before the first push, so the later ones need no replay.
    TRegion bottom = std::move(saved.front());
    saved.clear();
    try {
        restore(std::move(bottom));
    } catch (...) {
        // The canvas keeps whatever clip it has; nothing more can be done here.
    }
}

int TCanvasClipper::pushClipRgn(const TRegion* region)
{
    // Taken before the selection below changes the clip. With origin (10, 20), a device clip
    // starting at (10, 20) is saved as starting at (0, 0), and restore adds the origin back.
    TRegion previous = TRegion::CreateFromCanvas(canvas, canvasOrigin);
    int result;
    if (!region || !region->HasData()) {
        // No region: no narrowing; the clip stays as it is.
        result = canvas.effectiveClip().type();
    } else {
        TRegion working;
        working.Assign(*region);
        if (!canvasOrigin.isNull())
            working.Offset(canvasOrigin);  // copies: the caller's region stays as it was
        result = canvas.extSelectClipRegion(working.GetHandle(), Region::And);
    }
    if (result == RegionType::Error)
        throw ERegionException(RegionTexts::cannotSelect());
    const int type = RegionTypeFromResult(result);
    // Saved only once the selection has worked, so a push that raises leaves the depth unchanged.
    // A push without a region is saved too and needs its pop.
    saved.push_back(std::move(previous));
    return type;
}

int TCanvasClipper::popClipRgn()
{
    if (saved.empty())
        throw ERegionException(RegionTexts::popError());
    TRegion top = std::move(saved.back());
    // The entry leaves the stack before restore runs; if restore raises, the depth has already
    // dropped.
    saved.pop_back();
    return restore(std::move(top));
}

int TCanvasClipper::restore(TRegion region)
{
    int result;
    if (!region.HasData()) {
        result = canvas.selectClipRegion(nullptr);
    } else {
        region.Offset(canvasOrigin);
        result = canvas.extSelectClipRegion(region.GetHandle(), Region::Copy);
    }
    if (result == RegionType::Error)
        throw ERegionException(RegionTexts::cannotSelect());
    return RegionTypeFromResult(result);
}
