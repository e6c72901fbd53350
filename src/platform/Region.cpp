#include "platform/Region.h"

#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <utility>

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

namespace {

// A shape given by the columns each row covers: row y (pixel centres at y + 0.5) covers the
// pixels whose centres lie in [from, to) of span(y + 0.5). Only rows and columns inside the
// window are made; identical neighbouring rows are joined into one band.
template <class Span>
QRegion rowsRegion(const QRect& r, const QRect& window, Span span)
{
    const QRect area = r & window;
    if (area.isEmpty())
        return QRegion();
    QList<QRect> rects;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto [from, to] = span(y + 0.5);
        // Pixels whose centre x + 0.5 lies in [from, to).
        const double first = std::ceil(from - 0.5);
        const double last = std::ceil(to - 0.5) - 1;
        const int left = int(std::max<double>(first, area.left()));
        const int right = int(std::min<double>(last, area.right()));
        if (right < left)
            continue;
        if (!rects.isEmpty()) {
            QRect& previous = rects.last();
            if (previous.bottom() == y - 1 && previous.left() == left && previous.right() == right) {
                previous.setBottom(y);
                continue;
            }
        }
        rects.append(QRect(left, y, right - left + 1, 1));
    }
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    return region;
}

QRect windowOf(const DeviceRect* within, const QRect& r)
{
    return within ? normalisedRect(*within) : r;
}

} // namespace

Region Region::ellipse(const DeviceRect& bounds, const DeviceRect* within)
{
    const QRect r = normalisedRect(bounds);
    if (r.isEmpty())
        return Region();
    const double cx = r.left() + r.width() / 2.0;
    const double cy = r.top() + r.height() / 2.0;
    const double rx = r.width() / 2.0;
    const double ry = r.height() / 2.0;
    return Region(rowsRegion(r, windowOf(within, r), [&](double y) {
        const double dy = (y - cy) / ry;
        const double t = 1 - dy * dy;
        const double half = t > 0 ? rx * std::sqrt(t) : -1;
        return std::pair<double, double>(cx - half, cx + half);
    }));
}

Region Region::roundRect(const DeviceRect& rect, int cornerWidth, int cornerHeight, const DeviceRect* within)
{
    const QRect r = normalisedRect(rect);
    if (r.isEmpty())
        return Region();
    // Corner ellipses larger than the rectangle are limited to it.
    const qreal rx = std::min<qreal>(std::abs(qint64(cornerWidth)), r.width()) / 2.0;
    const qreal ry = std::min<qreal>(std::abs(qint64(cornerHeight)), r.height()) / 2.0;
    if (rx <= 0 || ry <= 0)
        return Region(QRegion(r & windowOf(within, r)));
    const double left = r.left(), right = double(r.left()) + r.width();
    const double top = r.top(), bottom = double(r.top()) + r.height();
    return Region(rowsRegion(r, windowOf(within, r), [&](double y) {
        // How far the corner ellipse pulls the row in at its ends.
        double inset = 0;
        const double dy = y < top + ry ? (top + ry - y) / ry : y > bottom - ry ? (y - (bottom - ry)) / ry : 0;
        if (dy > 0) {
            const double t = 1 - dy * dy;
            inset = t > 0 ? rx - rx * std::sqrt(t) : right - left;
        }
        return std::pair<double, double>(left + inset, right - inset);
    }));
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
