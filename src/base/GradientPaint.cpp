#include "base/GradientPaint.h"

#include "base/GraphicsOpe.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Largest number of pixels transferred at once by the diagonal patterns.
constexpr long long kChunkPixels = 640000;

} // namespace

ColorRef GradientColorAt(ColorRef start, ColorRef end, qint64 p, qint64 e)
{
    if (e == 0)
        return start;
    auto channel = [&](int shift) {
        const long long s = (start >> shift) & 0xFF;
        const long long d = static_cast<long long>((end >> shift) & 0xFF) - s;
        return ColorRef((s + p * d / e) & 0xFF) << shift;
    };
    return channel(0) | channel(8) | channel(16);
}

int GradientBandWidth(bool fixedBands, int e)
{
    if (fixedBands)
        return 10;
    return std::max(1, e / 20);
}

void TGradPainter::SetRegion(std::unique_ptr<TRegion> value)
{
    region = std::move(value);
    bounds = {};
    if (region && region->HasData())
        region->getBounds(bounds);
}

void TGradPainter::SetRegion(std::unique_ptr<TRegion> value, const TRect& shapeBox)
{
    region = std::move(value);
    bounds = {std::min(shapeBox.left, shapeBox.right), std::min(shapeBox.top, shapeBox.bottom),
              std::max(shapeBox.left, shapeBox.right), std::max(shapeBox.top, shapeBox.bottom)};
}

void TGradPainter::Paint(Canvas& canvas)
{
    if (!region || !region->HasData())
        return;
    TCanvasClipper clipper(canvas);
    try {
        if (clipper.pushClipRgn(region.get()) == 0)
            return;
    } catch (const Exception&) {
        return;
    }
    try {
        switch (pattern) {
        case 0: paintBands(canvas, true); break;
        case 1: paintBands(canvas, false); break;
        case 2:
        case 3: paintDiagonal(canvas); break;
        case 4:
        case 5: paintConcentric(canvas); break;
        default: break;
        }
    } catch (const std::exception&) {
        // A failed fill leaves what was drawn; the clipper restores the clip.
    }
}

// Patterns 0 and 1: bands across the whole box, coloured by their place in it. Only the bands
// that meet the clip are filled, so a shape much larger than the device (a zoomed-in or
// printed object with bands of ten pixels) costs no more than the part that shows.
void TGradPainter::paintBands(Canvas& canvas, bool vertical)
{
    const int edge = vertical ? bounds.top : bounds.left;
    const int extent = vertical ? bounds.height() : bounds.width();
    if (extent <= 0)
        return;
    DeviceRect clip;
    if (canvas.clipBox(clip) == RegionType::NullRegion)
        return;
    CanvasBrush brush = canvas.brush();
    brush.style = BrushStyle::Solid;
    brush.pattern = QImage();
    const int band = GradientBandWidth(fixedBands, extent);
    const long long shownFrom = vertical ? clip.top : clip.left;
    const long long shownTo = std::min<long long>(vertical ? clip.bottom : clip.right, (long long)edge + extent);
    // The first band reaching into the clip, on the bands' own grid.
    const long long first = shownFrom > edge ? edge + (shownFrom - edge) / band * band : edge;
    for (long long pos = first; pos < shownTo; pos += band) {
        brush.color = GradientColorAt(startColor, endColor, int(pos - edge), extent);
        canvas.setBrush(brush);
        const int from = int(pos);
        const int to = int(std::min<long long>(pos + band, (long long)edge + extent));
        if (vertical)
            canvas.fillRect({bounds.left, from, bounds.right, to});
        else
            canvas.fillRect({from, bounds.top, to, bounds.bottom});
    }
}

// Patterns 2 and 3: a strip of W + H colours, shown shifted by one pixel per row. Only the
// rows and columns that can show (the box within the clip) are produced, so a shape much
// larger than the device costs no more than one covering it.
void TGradPainter::paintDiagonal(Canvas& canvas)
{
    const long long w = bounds.width();
    const long long h = bounds.height();
    if (w <= 0 || h <= 0)
        return;  // an empty box draws nothing
    DeviceRect clip;
    if (canvas.clipBox(clip) == RegionType::NullRegion)
        return;
    const DeviceRect visible = bounds.intersected(clip);
    if (visible.isEmpty())
        return;
    // The visible part relative to the box.
    const long long x0 = (long long)visible.left - bounds.left;
    const long long x1 = (long long)visible.right - bounds.left;
    const long long y0 = (long long)visible.top - bounds.top;
    const long long y1 = (long long)visible.bottom - bounds.top;
    const long long vw = x1 - x0;

    // Column x of row r shows strip position x + r (pattern 3) or x + H - r (pattern 2).
    auto shiftOf = [&](long long row) { return pattern == 3 ? row : h - row; };
    const long long firstPos = x0 + std::min(shiftOf(y0), shiftOf(y1 - 1));
    const long long lastPos = x1 - 1 + std::max(shiftOf(y0), shiftOf(y1 - 1));
    const long long length = w + h;
    const int band = GradientBandWidth(fixedBands, int(std::min<long long>(length, INT_MAX)));
    std::vector<QRgb> strip(size_t(lastPos - firstPos + 1));
    for (long long pos = firstPos; pos <= lastPos; ++pos) {
        const long long bandStart = pos / band * band;
        strip[size_t(pos - firstPos)] =
            colorRefToQColor(GradientColorAt(startColor, endColor, int(bandStart), int(std::min<long long>(length, INT_MAX))))
                .rgb();
    }

    CanvasBrush white = canvas.brush();
    white.style = BrushStyle::Solid;
    white.pattern = QImage();
    white.color = 0xFFFFFF;
    canvas.setBrush(white);
    canvas.fillRect(visible);

    // At least one row per chunk, however wide the box is.
    const int chunkRows = int(std::max<long long>(1, std::min<long long>(y1 - y0, kChunkPixels / vw)));
    QImage chunk(int(vw), chunkRows, QImage::Format_RGB32);
    if (chunk.isNull())
        return;
    for (long long first = y0; first < y1; first += chunkRows) {
        const int rows = int(std::min<long long>(chunkRows, y1 - first));
        for (int r = 0; r < rows; ++r) {
            const long long pos = x0 + shiftOf(first + r);
            std::memcpy(chunk.scanLine(r), strip.data() + (pos - firstPos), size_t(vw) * sizeof(QRgb));
        }
        const qint32 top = qint32(bounds.top + first);
        canvas.drawImage({visible.left, top, visible.right, top + rows}, chunk, QRect(0, 0, int(vw), rows),
                         RasterOp::SrcCopy);
    }
}

// Patterns 4 and 5: shapes shrinking towards the centre, each drawn over the one before.
// A ring shows only where no later ring covers it, so the rings that can show are those from
// the last one covering the whole clip inwards to the last one that meets the clip; of those,
// a ring of the colour of the ring before it changes nothing. Only the first ring of each
// colour is drawn: never more rings than distinct colours, whatever the size of the shape.
void TGradPainter::paintConcentric(Canvas& canvas)
{
    DeviceRect clip;
    if (canvas.clipBox(clip) == RegionType::NullRegion)
        return;

    CanvasPen pen = canvas.pen();
    pen.style = PenStyle::Clear;
    pen.width = 0;
    pen.mode = PenMode::Copy;
    canvas.setPen(pen);
    CanvasBrush brush = canvas.brush();
    brush.style = BrushStyle::Solid;
    brush.pattern = QImage();

    struct Box {
        long long left, top, right, bottom;
    };
    Box r{bounds.left, bounds.top, bounds.right, bounds.bottom};
    const long long boundsWidth = r.right - r.left;
    const long long boundsHeight = r.bottom - r.top;
    if (pattern == 5 && !ellipse) {
        // Ellipses through the box's corners, so the outermost one covers them.
        const long long cx = (r.left + r.right) / 2;
        const long long cy = (r.top + r.bottom) / 2;
        const long long dx = std::llround(std::sqrt(2.0L) * (boundsWidth / 2.0L));
        const long long dy = std::llround(std::sqrt(2.0L) * (boundsHeight / 2.0L));
        r = {cx - dx, cy - dy, cx + dx, cy + dy};
    }
    const long long hx = (r.right - r.left) / 2;
    const long long hy = (r.bottom - r.top) / 2;
    const bool alongX = hy < hx;
    const long long major = alongX ? hx : hy;
    const long long minor = alongX ? hy : hx;
    if (major <= 0)
        return;
    const long long band = GradientBandWidth(fixedBands, int(std::min<long long>(alongX ? boundsWidth : boundsHeight, INT_MAX)));
    const long long rings = (major + band - 1) / band;  // rings at b = 0, band, 2 band, ... below major

    auto shapeOf = [&](long long ring) {
        const long long b = ring * band;
        const long long c = b * minor / major;
        const long long bx = alongX ? b : c;
        const long long by = alongX ? c : b;
        return Box{r.left + bx, r.top + by, r.right - bx, r.bottom - by};
    };
    auto inverted = [](const Box& s) { return s.right < s.left || s.bottom < s.top; };
    // The tests leave two pixels to spare, so that the drawn shape, whose edge pixels may fall
    // either way, covers or misses the clip as the exact shape does.
    constexpr long long spare = 2;
    const Box area{(long long)clip.left - spare, (long long)clip.top - spare, (long long)clip.right + spare,
                   (long long)clip.bottom + spare};
    auto covers = [&](const Box& s) {
        if (inverted(s) || s.left > area.left || s.top > area.top || s.right < area.right || s.bottom < area.bottom)
            return false;
        if (pattern == 4)
            return true;
        // An ellipse holds the box when it holds its four corners.
        const long double cx = (s.left + s.right) / 2.0L, cy = (s.top + s.bottom) / 2.0L;
        const long double ax = (s.right - s.left) / 2.0L, ay = (s.bottom - s.top) / 2.0L;
        if (ax <= 0 || ay <= 0)
            return false;
        for (const long long x : {area.left, area.right})
            for (const long long y : {area.top, area.bottom}) {
                const long double u = (x - cx) / ax, v = (y - cy) / ay;
                if (u * u + v * v > 1)
                    return false;
            }
        return true;
    };
    auto meets = [&](const Box& s) {
        if (!(s.left < area.right && area.left < s.right && s.top < area.bottom && area.top < s.bottom))
            return false;
        if (pattern == 4)
            return true;
        // An ellipse meets the box when it holds the box's point nearest its centre.
        const long double cx = (s.left + s.right) / 2.0L, cy = (s.top + s.bottom) / 2.0L;
        const long double ax = (s.right - s.left) / 2.0L, ay = (s.bottom - s.top) / 2.0L;
        if (ax <= 0 || ay <= 0)
            return true;
        const long double x = std::clamp<long double>(cx, area.left, area.right);
        const long double y = std::clamp<long double>(cy, area.top, area.bottom);
        const long double u = (x - cx) / ax, v = (y - cy) / ay;
        return u * u + v * v <= 1;
    };

    // The last ring that covers the clip (the rings are nested, so those before it do too).
    long long first = 0;
    for (long long lo = 0, hi = rings - 1; lo <= hi;) {
        const long long mid = lo + (hi - lo) / 2;
        if (covers(shapeOf(mid))) {
            first = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }

    // The first position after b at which a channel's colour changes.
    const long long deltas[3] = {
        std::llabs((long long)((endColor >> 0) & 0xFF) - (long long)((startColor >> 0) & 0xFF)),
        std::llabs((long long)((endColor >> 8) & 0xFF) - (long long)((startColor >> 8) & 0xFF)),
        std::llabs((long long)((endColor >> 16) & 0xFF) - (long long)((startColor >> 16) & 0xFF))};
    auto nextChange = [&](long long b) {
        long long next = LLONG_MAX;
        for (const long long d : deltas)
            if (d != 0)
                next = std::min(next, ((b * d / major + 1) * major + d - 1) / d);
        return next;
    };

    for (long long ring = first; ring < rings;) {
        const Box s = shapeOf(ring);
        if (inverted(s) || !meets(s))
            break;
        const long long b = ring * band;
        brush.color = GradientColorAt(startColor, endColor, b, major);
        canvas.setBrush(brush);
        auto device = [](long long v) { return qint32(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
        const DeviceRect shape{device(s.left), device(s.top), device(s.right), device(s.bottom)};
        if (pattern == 4)
            canvas.rectangle(shape);
        else
            canvas.ellipse(shape);
        const long long change = nextChange(b);
        if (change >= major)
            break;
        ring = std::max(ring + 1, (change + band - 1) / band);
    }
}

namespace {

void outline(Canvas& canvas, int kind, const TRect& rect, int cornerWidth, int cornerHeight)
{
    const DeviceRect r = rect;
    switch (kind) {
    case 1: canvas.roundRect(r, cornerWidth, cornerHeight); break;
    case 2: canvas.ellipse(r); break;
    default: canvas.rectangle(r); break;
    }
}

} // namespace

void GradientShape(int kind, int pattern, Canvas& canvas, const TRect& rect, bool fixedBands, ColorRef start,
                   ColorRef end, int cornerWidth, int cornerHeight)
{
    if (canvas.brush().style == BrushStyle::Clear && canvas.brush().pattern.isNull()) {
        outline(canvas, kind, rect, cornerWidth, cornerHeight);
        return;
    }
    const CanvasBrush brush = canvas.brush();
    const CanvasPen pen = canvas.pen();
    try {
        TGradPainter painter(fixedBands);
        // Curved shapes are made only inside the canvas's clip: a shape far taller than the
        // device (a zoomed-in or huge object) would otherwise cost, and fail, at full size.
        DeviceRect clip;
        canvas.clipBox(clip);
        const TRect* within = &clip;
        std::unique_ptr<TRegion> region;
        switch (kind) {
        case 1:
            region = std::make_unique<TRegion>(TRegion::CreateRoundRect(rect, QPoint(cornerWidth, cornerHeight), within));
            break;
        case 2:
            region = std::make_unique<TRegion>(TRegion::CreateElliptic(rect, within));
            painter.SetEllipse(true);
            break;
        default: region = std::make_unique<TRegion>(TRegion::CreateRect(rect)); break;
        }
        if (region->GetRegionType() == 0)
            region.reset();  // nothing of the shape shows (0: the empty region)
        painter.SetRegion(std::move(region), rect);
        painter.SetColors(start, end);
        painter.SetPattern(pattern);
        painter.Paint(canvas);
    } catch (const std::exception&) {
        // The gradient is decoration: the outline and the canvas state still come back.
    }
    canvas.setPen(pen);
    if (pen.style != PenStyle::Clear && pen.width != 0) {
        CanvasBrush clear = brush;
        clear.style = BrushStyle::Clear;
        clear.pattern = QImage();
        canvas.setBrush(clear);
        outline(canvas, kind, rect, cornerWidth, cornerHeight);
    }
    canvas.setBrush(brush);
}

void GradientRoundRect(int pattern, Canvas& canvas, const TRect& rect, const TRegion*, bool fixedBands,
                       ColorRef start, ColorRef end, int cornerWidth, int cornerHeight)
{
    GradientShape(1, pattern, canvas, rect, fixedBands, start, end, cornerWidth, cornerHeight);
}

void GradientEllipse(int pattern, Canvas& canvas, const TRect& rect, const TRegion*, bool fixedBands, ColorRef start,
                     ColorRef end)
{
    GradientShape(2, pattern, canvas, rect, fixedBands, start, end);
}
