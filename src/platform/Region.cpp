#include "platform/Region.h"

#include <QPainterPath>
#include <QPolygon>
#include <algorithm>

namespace {

// Regions are kept within this range, far beyond any device, so that sizes never overflow.
constexpr int kCoordLimit = 1 << 29;

QRect normalisedRect(const DeviceRect& r)
{
    auto c = [](int v) { return std::clamp(v, -kCoordLimit, kCoordLimit); };
    const int left = std::min(c(r.left), c(r.right));
    const int right = std::max(c(r.left), c(r.right));
    const int top = std::min(c(r.top), c(r.bottom));
    const int bottom = std::max(c(r.top), c(r.bottom));
    return QRect(left, top, right - left, bottom - top);
}

int typeOf(const QRegion& region)
{
    if (region.isEmpty())
        return RegionType::NullRegion;
    return region.rectCount() == 1 ? RegionType::SimpleRegion : RegionType::ComplexRegion;
}

} // namespace

Region Region::rect(const DeviceRect& rect)
{
    return Region(QRegion(normalisedRect(rect)));
}

Region Region::ellipse(const DeviceRect& bounds)
{
    const QRect r = normalisedRect(bounds);
    if (r.isEmpty())
        return Region();
    return Region(QRegion(r, QRegion::Ellipse));
}

Region Region::roundRect(const DeviceRect& rect, int cornerWidth, int cornerHeight)
{
    const QRect r = normalisedRect(rect);
    if (r.isEmpty())
        return Region();
    // Corner ellipses larger than the rectangle are limited to it.
    const qreal rx = std::min<qreal>(std::abs(cornerWidth), r.width()) / 2.0;
    const qreal ry = std::min<qreal>(std::abs(cornerHeight), r.height()) / 2.0;
    if (rx <= 0 || ry <= 0)
        return Region(QRegion(r));
    QPainterPath path;
    path.addRoundedRect(QRectF(r), rx, ry);
    return Region(QRegion(path.toFillPolygon().toPolygon(), Qt::OddEvenFill));
}

Region Region::polygon(const std::vector<QPoint>& points, FillMode mode)
{
    if (points.size() < 3)
        return Region();
    QPolygon poly(int(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        poly.setPoint(int(i), points[i]);
    return Region(QRegion(poly, mode == Winding ? Qt::WindingFill : Qt::OddEvenFill));
}

int Region::combine(const Region& a, const Region& b, CombineMode mode)
{
    switch (mode) {
    case And: m_region = a.m_region.intersected(b.m_region); break;
    case Or: m_region = a.m_region.united(b.m_region); break;
    case Xor: m_region = a.m_region.xored(b.m_region); break;
    case Diff: m_region = a.m_region.subtracted(b.m_region); break;
    case Copy: m_region = a.m_region; break;
    default: return RegionType::Error;
    }
    return typeOf(m_region);
}

int Region::offset(int dx, int dy)
{
    m_region.translate(dx, dy);
    return typeOf(m_region);
}

int Region::bounds(DeviceRect& rect) const
{
    rect = boundingRect();
    return typeOf(m_region);
}

DeviceRect Region::boundingRect() const
{
    if (m_region.isEmpty())
        return {};
    return DeviceRect::fromQRect(m_region.boundingRect());
}

int Region::type() const
{
    return typeOf(m_region);
}
