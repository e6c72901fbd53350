#pragma once
// Regions in device pixels: rectangles, ellipses, rounded rectangles and polygons, combined
// with the usual set operations. A Region is a value; copies share their data until one of
// them changes (QRegion's implicit sharing).
//
// Every operation that changes a region answers its region type afterwards:
// RegionType::NullRegion (empty), SimpleRegion (one rectangle), ComplexRegion (anything else),
// or RegionType::Error for a refused call.

#include "platform/CanvasTypes.h"

#include <QPoint>
#include <QRegion>
#include <vector>

class Region {
public:
    enum CombineMode { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };
    enum FillMode { Alternate = 1, Winding = 2 };

    Region() = default;  // empty
    explicit Region(const QRegion& region) : m_region(region) {}

    // A rectangle region: left and top inside, right and bottom outside. An inverted rectangle
    // is normalised first.
    static Region rect(const DeviceRect& rect);
    // The ellipse that fits the rectangle (right and bottom outside). With within, only the
    // part of the shape inside that rectangle is made: a shape far larger than the device
    // (a zoomed-in drawing) then costs no more than the part that can show.
    static Region ellipse(const DeviceRect& bounds, const DeviceRect* within = nullptr);
    // A rectangle with rounded corners; cornerWidth and cornerHeight are the size of the
    // ellipse that rounds each corner. within as for ellipse.
    static Region roundRect(const DeviceRect& rect, int cornerWidth, int cornerHeight,
                            const DeviceRect* within = nullptr);
    // The inside of a closed polygon.
    static Region polygon(const std::vector<QPoint>& points, FillMode mode = Alternate);

    // this = a <mode> b (b is ignored for Copy). Answers the new type.
    int combine(const Region& a, const Region& b, CombineMode mode);
    // this = this <mode> other.
    int combineWith(const Region& other, CombineMode mode) { return combine(*this, other, mode); }
    int offset(int dx, int dy);
    // The smallest rectangle holding the region (all zero when empty); answers the type.
    int bounds(DeviceRect& rect) const;
    DeviceRect boundingRect() const;
    int type() const;
    bool isEmpty() const { return m_region.isEmpty(); }
    bool contains(int x, int y) const { return m_region.contains(QPoint(x, y)); }

    const QRegion& toQRegion() const { return m_region; }

    friend bool operator==(const Region& a, const Region& b) { return a.m_region == b.m_region; }

private:
    QRegion m_region;
};
