#pragma once
// Regions as shared values with copy on write (TRegion over a counted TRgnData), and
// TCanvasClipper: a stack of clips on one canvas that narrows the canvas's clip with a region
// and later brings the previous clip back exactly.
//
// Regions held by TRegion are in the canvas's drawing coordinates; the clipper moves them by
// the canvas origin, since the canvas takes its clip in device pixels.
//
// Region types of this unit: 0 empty, 1 one rectangle, 2 anything else.

#include "base/IntGeometry.h"
#include "platform/Canvas.h"
#include "platform/Exception.h"
#include "platform/Region.h"

#include <QPoint>
#include <memory>
#include <vector>

VREL_DECLARE_EXCEPTION(ERegionException, Exception)

namespace RegionTexts {
inline QString operationError() { return QStringLiteral("リージョン操作エラー"); }
inline QString cannotSelect() { return QStringLiteral("クリップリージョンを設定できません"); }
inline QString popError() { return QStringLiteral("popClipRgnエラー"); }
inline QString getBounds() { return QStringLiteral("TRegion.getBounds"); }
}

// The region type of a platform result (RegionType): NullRegion 0, SimpleRegion 1,
// ComplexRegion 2; anything else raises ERegionException "リージョン操作エラー".
int RegionTypeFromResult(int result);

// One region with its type, computed when asked after a change.
class TRgnData {
public:
    explicit TRgnData(Region region) : region(std::move(region)) {}

    const Region& GetHandle() const { return region; }
    std::shared_ptr<TRgnData> Clone() const;
    int GetRegionType();
    void Combine(const Region& other, Region::CombineMode mode);
    void Offset(const QPoint& delta);
    void GetBounds(TRect& rect);

private:
    void store(int result);

    Region region;
    int type = 0;
    bool stale = true;
};

// A region value; no data means no region (as a clip: no clipping). Copies share the data
// until one of them is changed.
class TRegion {
public:
    TRegion() = default;
    static TRegion CreateRect(const TRect& rect);
    // With within, only the part of the shape inside that rectangle is made.
    static TRegion CreateElliptic(const TRect& bounds, const TRect* within = nullptr);
    static TRegion CreateRoundRect(const TRect& rect, const QPoint& corner, const TRect* within = nullptr);
    // The canvas's clip region moved by minus origin; no region when the canvas has none.
    static TRegion CreateFromCanvas(const Canvas& canvas, const QPoint& origin);

    void Assign(const TRegion& other) { data = other.data; }
    bool HasData() const { return bool(data); }
    // nullptr without data.
    const Region* GetHandle() const { return data ? &data->GetHandle() : nullptr; }
    // Raises ERegionException "TRegion.getBounds" without data.
    void getBounds(TRect& rect) const;
    int GetRegionType() const;
    // Moves the region; a region shared with another is copied first.
    void Offset(const QPoint& delta);
    // True while the data is shared with another TRegion.
    bool IsShared() const { return data && data.use_count() > 1; }

private:
    explicit TRegion(Region region) : data(std::make_shared<TRgnData>(std::move(region))) {}
    std::shared_ptr<TRgnData> data;
};

// A stack of saved clips on one canvas. Pushes and pops are paired; destroying the clipper
// with pushes outstanding gives the canvas back the clip it had before the first push.
class TCanvasClipper {
public:
    explicit TCanvasClipper(Canvas& canvas);
    ~TCanvasClipper();
    TCanvasClipper(const TCanvasClipper&) = delete;
    TCanvasClipper& operator=(const TCanvasClipper&) = delete;

    // Narrows the canvas's clip by the region (nullptr leaves it as it is) and answers the type
    // of the clip now in force (0, 1, 2). The caller's region is not changed. Raises
    // ERegionException "クリップリージョンを設定できません" when the canvas refuses.
    int pushClipRgn(const TRegion* region);
    // Brings back the clip of the matching push; raises "popClipRgnエラー" on an empty stack.
    int popClipRgn();
    int depth() const { return int(saved.size()); }
    QPoint origin() const { return canvasOrigin; }

private:
    int restore(TRegion region);

    Canvas& canvas;
    QPoint canvasOrigin;
    std::vector<TRegion> saved;
};
