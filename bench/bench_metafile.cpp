// Playing a metafile of many records into an image, against drawing the same primitives with
// QPainter directly in the same run (the difference is the cost of parsing the records and
// keeping the drawing state); and the tile walk of a large metafile's transparency mask.

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "Hyper/HyperMetafile.h"
#include "platform/EmfReader.h"
#include "platform/EmfWriter.h"
#include "platform/Metafile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainterPath>
#include <random>

namespace {

struct Shape {
    int kind;        // 0 rectangle, 1 ellipse, 2 polygon, 3 polyline
    QRect box;
    std::vector<QPoint> points;
    uint32_t brush, pen;
    int width;
};

std::vector<Shape> shapes(int n)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pos(0, 500), size(5, 120), colour(0, 0xFFFFFF), kind(0, 3), w(0, 4);
    std::vector<Shape> out;
    for (int i = 0; i < n; ++i) {
        Shape s;
        s.kind = kind(rng);
        const int x = pos(rng), y = pos(rng);
        s.box = QRect(QPoint(x, y), QPoint(x + size(rng), y + size(rng)));
        for (int k = 0; k < 6; ++k)
            s.points.push_back(QPoint(pos(rng), pos(rng)));
        s.brush = uint32_t(colour(rng));
        s.pen = uint32_t(colour(rng));
        s.width = w(rng);
        out.push_back(s);
    }
    return out;
}

QColor rgb(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The picture's side in pixels: 528 pixels at 96 per inch are a whole number of hundredths of
// a millimetre (13970), so the frame plays at a scale of exactly 1 and a pen of one unit stays
// one pixel, as it does on the direct side.
constexpr int kSide = 528;

Metafile record(const std::vector<Shape>& list)
{
    EmfWriter w(QRect(QPoint(0, 0), QPoint(kSide * 2540 / 96, kSide * 2540 / 96)));
    for (const Shape& s : list) {
        MetafileBrush b;
        b.color = s.brush;
        MetafilePen p;
        p.color = s.pen;
        p.width = s.width;
        w.selectObject(MetafileConst::Stock | MetafileConst::WhiteBrush);
        w.selectObject(MetafileConst::Stock | MetafileConst::BlackPen);
        w.deleteObject(1);
        w.deleteObject(2);
        w.createBrush(1, b);
        w.createPen(2, p);
        w.selectObject(1);
        w.selectObject(2);
        switch (s.kind) {
        case 0: w.rectangle(s.box); break;
        case 1: w.ellipse(s.box); break;
        case 2: w.polygon(s.points); break;
        default: w.polyline(s.points); break;
        }
    }
    return Metafile::fromBytes(w.finish());
}

void direct(QPainter& p, const std::vector<Shape>& list)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const Shape& s : list) {
        QPen pen(rgb(s.pen));
        // The pens a metafile asks for: one pixel, or wider with round ends and joins.
        if (s.width <= 1) {
            pen.setCosmetic(true);
            pen.setWidth(0);
            pen.setCapStyle(Qt::FlatCap);
        } else {
            pen.setWidth(s.width);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
        }
        p.setPen(pen);
        p.setBrush(rgb(s.brush));
        // A box's outline runs on the pixels just inside its right and bottom edges.
        const QRect r(s.box.left(), s.box.top(), s.box.right() - s.box.left() - 1, s.box.bottom() - s.box.top() - 1);
        switch (s.kind) {
        case 0: p.drawRect(r); break;
        case 1: p.drawEllipse(r); break;
        case 2: p.drawPolygon(QPolygon(QList<QPoint>(s.points.begin(), s.points.end()))); break;
        default: p.drawPolyline(QPolygon(QList<QPoint>(s.points.begin(), s.points.end()))); break;
        }
    }
}

// Pixels that differ between two images of the same size.
int differingPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            n += (ra[x] & 0xFFFFFF) != (rb[x] & 0xFFFFFF);
    }
    return n;
}

// Both in one loop, so that the ratio is measured under the same conditions.
void BM_PlayAgainstDirect(benchmark::State& state)
{
    const auto list = shapes(int(state.range(0)));
    const Metafile m = record(list);
    QImage img(kSide, kSide, QImage::Format_RGB32);

    // The comparison is fair only when both sides draw the same picture.
    QImage played(kSide, kSide, QImage::Format_RGB32), drawn(kSide, kSide, QImage::Format_RGB32);
    played.fill(Qt::white);
    drawn.fill(Qt::white);
    {
        QPainter p(&played);
        m.play(p, QRectF(0, 0, kSide, kSide));
    }
    {
        QPainter p(&drawn);
        direct(p, list);
    }
    const int differing = differingPixels(played, drawn);
    if (differing > kSide * kSide / 1000) {
        benchsupport::fail(state, "the played and the directly drawn pictures differ");
        return;
    }
    state.counters["differing_px"] = differing;

    qint64 play = 0, ref = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        img.fill(Qt::white);
        t.start();
        {
            QPainter p(&img);
            m.play(p, QRectF(0, 0, kSide, kSide));
        }
        play += t.nsecsElapsed();
        img.fill(Qt::white);
        t.restart();
        {
            QPainter p(&img);
            direct(p, list);
        }
        ref += t.nsecsElapsed();
        benchmark::DoNotOptimize(img.constBits());
    }
    state.counters["play_ms"] = benchmark::Counter(double(play) / 1e6 / double(state.iterations()));
    state.counters["direct_ms"] = benchmark::Counter(double(ref) / 1e6 / double(state.iterations()));
    benchsupport::requireAtMost(state, "overhead_pct", ref > 0 ? 100.0 * double(play - ref) / double(ref) : 0, 10);
    state.counters["records"] = double(list.size() * 10);
}
BENCHMARK(BM_PlayAgainstDirect)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Reading the records alone: the reader turns them into calls on a sink that only counts.
struct CountingSink : MetafileSink {
    int shapes = 0;
    void rectangle(const QRect&) override { ++shapes; }
    void ellipse(const QRect&) override { ++shapes; }
    void polygon(const std::vector<QPoint>&) override { ++shapes; }
    void polyline(const std::vector<QPoint>&) override { ++shapes; }
};

void BM_ReadRecords(benchmark::State& state)
{
    const Metafile m = record(shapes(10000));
    for (auto _ : state) {
        CountingSink sink;
        EmfReader::play(m.bytes(), sink);
        benchmark::DoNotOptimize(sink.shapes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * m.bytes().size());
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

// The mask of a 2400 by 1800 pixel picture: 15 by 9 tiles.
void BM_MaskTileWalk(benchmark::State& state)
{
    EmfWriter w(QRect(QPoint(0, 0), QPoint(2400 * 2540 / 96, 1800 * 2540 / 96)));
    w.setMapMode(MetafileConst::MmAnisotropic);
    w.setWindowExt(512, 512);
    w.setViewportExt(2400, 1800);
    const auto list = shapes(300);
    for (const Shape& s : list)
        w.ellipse(s.box);
    MemoryStream bytes(w.finish());
    THyperMetafile picture;
    picture.LoadFromStream(bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(picture.CreateBitmap().width());
    state.counters["tiles"] = 15 * 9;
}
BENCHMARK(BM_MaskTileWalk)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return benchsupport::run(argc, argv); }
