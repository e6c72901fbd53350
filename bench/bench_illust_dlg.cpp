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
#include <QKeyEvent>
#include <QTimer>
#include <chrono>

namespace {

void BM_PagingThroughAFolder(benchmark::State& state)
{
    static const benchsupport::PictureFolder folder;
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
    benchsupport::requireAtMost(state, "ratio", reference > 0 ? stall / reference : 0, 1);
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
