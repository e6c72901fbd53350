// Thumbnails of a picture folder against Qt's scaled image reading, in the same run:
//   a folder of 200 pictures (150 JPEG photos of 3000 x 2000, 30 BMP, 20 GIF) made here, each
//   turned into a thumbnail of the background dialog's landscape box size (173 x 98)
//   ours: the thumbnail maker's work on one thread   reference: QImageReader::setScaledSize
// Reports both mean times of a pass over the folder and the ratio ours / reference.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "app/ThumbnailMaker.h"

#include <QFile>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <chrono>

namespace {

const QSize ThumbnailSize(173, 98);

void BM_FolderThumbnails(benchmark::State& state)
{
    static const benchsupport::PictureFolder folder;
    using Clock = std::chrono::steady_clock;
    double oursTotal = 0, referenceTotal = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        for (const QString& file : folder.files)
            benchmark::DoNotOptimize(TThumbnailMaker::MakeThumbnail(file, ThumbnailSize));
        const auto b = Clock::now();
        for (const QString& file : folder.files) {
            QImageReader reader(file);
            reader.setScaledSize(ThumbnailSize);
            benchmark::DoNotOptimize(reader.read());
        }
        const auto c = Clock::now();
        oursTotal += std::chrono::duration<double, std::milli>(b - a).count();
        referenceTotal += std::chrono::duration<double, std::milli>(c - b).count();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursTotal / n;
    state.counters["reference_ms"] = referenceTotal / n;
    state.counters["ratio"] = referenceTotal > 0 ? oursTotal / referenceTotal : 0;
}

} // namespace

BENCHMARK(BM_FolderThumbnails)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) { return benchsupport::run(argc, argv); }
