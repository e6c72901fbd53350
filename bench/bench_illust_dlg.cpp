// The picture selection dialog paged through a large folder, against one picture read:
//   a folder of 200 pictures (150 JPEG photos of 3000 x 2000, 30 BMP, 20 GIF) made here, shown
//   on the "イラスト" tab and paged with Page Down until every thumbnail of every page shows
//   ours: the longest stall of the GUI thread meanwhile, seen by a zero-interval timer
//   reference: one QImageReader read of the largest file scaled to a button's thumbnail area
// Reports both times and the ratio ours / reference (at most 1: the GUI never waits for a
// picture to be decoded).

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "app/IllustDlg.h"
#include "app/VrelEnviron.h"
#include "controls/MyImgBtn.h"
#include "controls/MyScrBar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTimer>
#include <chrono>
#include <random>

namespace {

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
    QString largest;
    Folder()
    {
        std::vector<QImage> photos;
        for (int i = 0; i < 5; ++i)
            photos.push_back(photo(3000, 2000, i));
        for (int i = 0; i < 150; ++i)
            photos[size_t(i % 5)].save(dir.filePath(QStringLiteral("photo%1.jpg").arg(i, 3, 10, QLatin1Char('0'))), "JPG", 85);
        const QImage small = photo(640, 480, 9);
        for (int i = 0; i < 30; ++i)
            small.save(dir.filePath(QStringLiteral("picture%1.bmp").arg(i)), "BMP");
        const QImage indexed = photo(400, 300, 11).convertToFormat(QImage::Format_Indexed8);
        for (int i = 0; i < 20; ++i) {
            QFile file(dir.filePath(QStringLiteral("drawing%1.gif").arg(i)));
            if (file.open(QIODevice::WriteOnly))
                file.write(benchsupport::gifFromIndexed(indexed));
        }
        qint64 size = -1;
        for (const QFileInfo& info : QDir(dir.path()).entryInfoList(QDir::Files))
            if (info.size() > size) {
                size = info.size();
                largest = info.filePath();
            }
    }
};

void BM_PagingThroughAFolder(benchmark::State& state)
{
    static const Folder folder;
    using Clock = std::chrono::steady_clock;
    double stall = 0, reference = 0;
    for (auto _ : state) {
        TVrelEnviron environ;
        environ.GetPathSettings()->SetPath(TVrelPathSettings::Illust, folder.dir.path());
        ClearIllustDlgMomento();
        TIllustDlg dialog(environ);
        dialog.show();
        QApplication::processEvents();

        // The probe: the longest time between two turns of the event loop.
        Clock::time_point last = Clock::now();
        double longest = 0;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        probe.start();
        last = Clock::now();
        dialog.SetTab(2);
        TMyScrollBar* bar = dialog.IllustScrollbar();
        const auto waitIdle = [&] {
            QElapsedTimer timer;
            timer.start();
            while (dialog.ThumbnailsPending() && timer.elapsed() < 120000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        };
        waitIdle();
        if (qEnvironmentVariableIsSet("BENCH_TRACE"))
            fprintf(stderr, "first page: %.1f ms\n", longest);
        int position = -1;
        while (bar->Position() != position) {
            position = bar->Position();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
            QApplication::sendEvent(bar, &press);
            QApplication::sendEvent(bar, &release);
            waitIdle();
            if (qEnvironmentVariableIsSet("BENCH_TRACE"))
                fprintf(stderr, "page %d: %.1f ms\n", bar->Position(), longest);
        }
        probe.stop();
        stall += longest;

        const Clock::time_point a = Clock::now();
        QImageReader reader(folder.largest);
        reader.setScaledSize(dialog.IllustButton(0)->ThumbnailArea());
        benchmark::DoNotOptimize(reader.read());
        reference += std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    }
    const double n = double(state.iterations());
    state.counters["stall_ms"] = stall / n;
    state.counters["reference_ms"] = reference / n;
    state.counters["ratio"] = reference > 0 ? stall / reference : 0;
}

} // namespace

BENCHMARK(BM_PagingThroughAFolder)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // The dialog reads its folders from the settings: a private settings folder for the run.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    return benchsupport::run(argc, argv);
}
