#include "base/GradientPaint.h"

#include "base/GraphicsOpe.h"

#include <QImage>
#include <cmath>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Largest number of pixels transferred at once by the diagonal patterns.
constexpr long long kChunkPixels = 640000;

} // namespace

ColorRef GradientColorAt(ColorRef start, ColorRef end, int p, int e)
{
    if (e == 0)
        return start;
    auto channel = [&](int shift) {
        const long long s = (start >> shift) & 0xFF;
        const long long d = static_cast<long long>((end >> shift) & 0xFF) - s;
        return ColorRef((s + (long long)p * d / e) & 0xFF) << shift;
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

// Patterns 0 and 1: bands across the whole box.
void TGradPainter::paintBands(Canvas& canvas, bool vertical)
{
    CanvasBrush brush = canvas.brush();
    brush.style = BrushStyle::Solid;
    brush.pattern = QImage();
    const int edge = vertical ? bounds.top : bounds.left;
    const int extent = vertical ? bounds.height() : bounds.width();
    if (extent <= 0)
        return;
    const int band = GradientBandWidth(fixedBands, extent);
    for (long long pos = edge; pos < (long long)edge + extent; pos += band) {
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

// Patterns 4 and 5: shapes shrinking towards the centre.
void TGradPainter::paintConcentric(Canvas& canvas)
{
    CanvasPen pen = canvas.pen();
    pen.style = PenStyle::Clear;
    pen.width = 0;
    pen.mode = PenMode::Copy;
    canvas.setPen(pen);
    CanvasBrush brush = canvas.brush();
    brush.style = BrushStyle::Solid;
    brush.pattern = QImage();

    TRect r = bounds;
    if (pattern == 5 && !ellipse) {
        // Ellipses through the box's corners, so the outermost one covers them.
        const long long cx = ((long long)bounds.left + bounds.right) / 2;
        const long long cy = ((long long)bounds.top + bounds.bottom) / 2;
        const long long dx = std::llround(std::sqrt(2.0L) * (bounds.width() / 2.0L));
        const long long dy = std::llround(std::sqrt(2.0L) * (bounds.height() / 2.0L));
        r = {qint32(cx - dx), qint32(cy - dy), qint32(cx + dx), qint32(cy + dy)};
    }
    const long long hx = ((long long)r.right - r.left) / 2;
    const long long hy = ((long long)r.bottom - r.top) / 2;
    const bool alongX = hy < hx;
    const long long major = alongX ? hx : hy;
    const long long minor = alongX ? hy : hx;
    const int band = GradientBandWidth(fixedBands, alongX ? bounds.width() : bounds.height());
    for (long long b = 0; b < major; b += band) {
        const long long c = b * minor / major;
        const long long bx = alongX ? b : c;
        const long long by = alongX ? c : b;
        const DeviceRect shape{qint32(r.left + bx), qint32(r.top + by), qint32(r.right - bx), qint32(r.bottom - by)};
        if (shape.right < shape.left || shape.bottom < shape.top)
            break;
        brush.color = GradientColorAt(startColor, endColor, int(b), int(major));
        canvas.setBrush(brush);
        if (pattern == 4)
            canvas.rectangle(shape);
        else
            canvas.ellipse(shape);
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
