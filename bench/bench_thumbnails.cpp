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
#include <QTemporaryDir>
#include <chrono>
#include <random>

namespace {

const QSize ThumbnailSize(173, 98);

QImage photo(int width, int height, int seed)
{
    std::mt19937 rng{unsigned(seed)};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(rng() % 16);
            line[x] = qRgb((x * 255 / width + seed * 13) & 255, y * 255 / height, (x / 37 + y / 29) % 2 ? 200 - noise : 40 + noise);
        }
    }
    return image;
}

struct Folder {
    QTemporaryDir dir;
    QStringList files;
    Folder()
    {
        // A few distinct photos, each written under several names.
        std::vector<QImage> photos;
        for (int i = 0; i < 5; ++i)
            photos.push_back(photo(3000, 2000, i));
        for (int i = 0; i < 150; ++i) {
            const QString path = dir.filePath(QStringLiteral("photo%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
            photos[size_t(i % 5)].save(path, "JPG", 85);
            files << path;
        }
        const QImage small = photo(640, 480, 9);
        for (int i = 0; i < 30; ++i) {
            const QString path = dir.filePath(QStringLiteral("picture%1.bmp").arg(i));
            small.save(path, "BMP");
            files << path;
        }
        const QImage indexed = photo(400, 300, 11).convertToFormat(QImage::Format_Indexed8);
        for (int i = 0; i < 20; ++i) {
            const QString path = dir.filePath(QStringLiteral("drawing%1.gif").arg(i));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(benchsupport::gifFromIndexed(indexed));
            files << path;
        }
    }
};

void BM_FolderThumbnails(benchmark::State& state)
{
    static const Folder folder;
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
