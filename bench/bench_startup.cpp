// The program's start-up against a plain widget program (startup_reference): the time from
// starting the process to the first paint of its main window, both on the same private X
// server, with a home folder of the benchmark's own. The program opens a design on the built-in
// PDF printer's A4, so neither the start dialog nor the paper dialog comes up; it is started
// once untimed beforehand so that the user's data is set up. Then the two run in turn, ten
// times each, and the medians are compared: the program's less the splash window's fixed
// animation time against the reference's (target: at most 1.5). Each run is timed from just
// before the process starts to the moment its paint probe writes (see platform/PaintProbe.h),
// on the same monotonic clock. A ratio over 1.5 makes the program end with a failure.

#include "base/ProgramIdentity.h"
#include "document/SheetObject.h"
#include "platform/PaintProbe.h"
#include "printing/PaperType.h"
#include "support/PdfPrinterPaper.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// The splash window's slide-in takes this long whatever the machine.
constexpr double SplashMs = 540;
constexpr double MaxRatio = 1.5;
constexpr int Runs = 10;
// How long one start may take before the run counts as failed.
constexpr int StartTimeoutMs = 60000;


QString home;  // the benchmark's own home folder, set up in main

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

// A private Xvfb on the first free display from :90 upwards.
class XServer {
public:
    ~XServer() { stopProcess(m_server); }

    bool start(QString* error)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            *error = QStringLiteral("Xvfb is not installed");
            return false;
        }
        for (int n = 90; n < 200; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            // The server writes its display number to standard output once it takes
            // connections; it ends at once when another one took the display meanwhile.
            m_server.setStandardErrorFile(home + QStringLiteral("/xvfb.log"));
            m_server.start(xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-displayfd"), QStringLiteral("1"),
                                  QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                  QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
            if (!m_server.waitForStarted(10000)) {
                *error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
                return false;
            }
            QByteArray out;
            QElapsedTimer timer;
            timer.start();
            while (!out.contains('\n') && m_server.state() == QProcess::Running && timer.elapsed() < 20000) {
                m_server.waitForReadyRead(100);
                out += m_server.readAllStandardOutput();
            }
            if (out.trimmed() == QByteArray::number(n) && m_server.state() == QProcess::Running) {
                m_display = n;
                return true;
            }
            stopProcess(m_server);
        }
        *error = QStringLiteral("no display from :90 to :199 could be had");
        return false;
    }

    QString display() const { return QStringLiteral(":%1").arg(m_display); }

private:
    QProcess m_server;
    int m_display = -1;
};

// A design with one card on the built-in PDF printer's A4, lying landscape and sized as the
// printer measures the page, so that opening it passes the printer and paper check.
bool writeDesign(const QString& path)
{
    auto paper = xtest::pdfPrinterA4();
    if (!paper)
        return false;
    TSheetObject sheet;
    sheet.NewType(std::move(paper), {});
    return sheet.SaveAs(path);
}

// Starts the program on the display and answers the milliseconds from just before its start
// to its first paint, or nothing (with the reason in error) when it never painted.
std::optional<double> timeToFirstPaint(const QString& program, const QStringList& arguments, const QString& display,
                                       QString* error)
{
    static int serial = 0;
    const QString probe = home + QStringLiteral("/probe-%1").arg(++serial);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("VREL_PAINT_PROBE"), probe);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = MonotonicNanoseconds();
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        *error = program + QStringLiteral(" did not start: ") + process.errorString();
        return std::nullopt;
    }
    // The probe writes its file under another name and renames it: once the file is there,
    // it is complete. How often it is looked for does not change the time it holds.
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(probe) && process.state() == QProcess::Running && timer.elapsed() < StartTimeoutMs)
        QThread::msleep(2);
    QFile file(probe);
    const bool seen = file.open(QIODevice::ReadOnly);
    const QByteArray text = seen ? file.readAll().trimmed() : QByteArray();
    const bool ended = process.state() != QProcess::Running;
    stopProcess(process);
    if (!seen) {
        *error = program + (ended ? QStringLiteral(" ended before its first paint")
                                  : QStringLiteral(" did not paint within %1 s").arg(StartTimeoutMs / 1000));
        return std::nullopt;
    }
    bool ok = false;
    const qint64 painted = text.toLongLong(&ok);
    if (!ok || painted < started) {
        *error = program + QStringLiteral(" wrote a wrong time: ") + QString::fromLatin1(text);
        return std::nullopt;
    }
    return double(painted - started) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_StartupAgainstPlainWindow(benchmark::State& state)
{
    XServer x;
    QString error;
    if (!x.start(&error)) {
        benchsupport::fail(state, error.toUtf8().constData());
        return;
    }
    const QString design = home + QStringLiteral("/startup.vtd");
    if (!writeDesign(design)) {
        benchsupport::fail(state, "the design could not be written");
        return;
    }
    const QString vrel = QStringLiteral(VREL_EXECUTABLE), reference = QStringLiteral(VREL_STARTUP_REFERENCE);
    // The first start sets the user's data up; it is not timed.
    if (!timeToFirstPaint(vrel, {design}, x.display(), &error)) {
        benchsupport::fail(state, error.toUtf8().constData());
        return;
    }
    std::vector<double> vrelTimes, referenceTimes;
    for (auto _ : state) {
        const qint64 begin = MonotonicNanoseconds();
        for (int i = 0; i < Runs; ++i) {
            const auto ref = timeToFirstPaint(reference, {}, x.display(), &error);
            const auto own = ref ? timeToFirstPaint(vrel, {design}, x.display(), &error) : std::nullopt;
            if (!own) {
                benchsupport::fail(state, error.toUtf8().constData());
                return;
            }
            referenceTimes.push_back(*ref);
            vrelTimes.push_back(*own);
        }
        state.SetIterationTime(double(MonotonicNanoseconds() - begin) / 1e9);
    }
    const double own = median(vrelTimes), ref = median(referenceTimes);
    const double ratio = ref > 0 ? (own - SplashMs) / ref : 0;
    state.counters["vrel_ms"] = own;
    state.counters["reference_ms"] = ref;
    benchsupport::requireAtMost(state, "ratio", ratio, MaxRatio);
    if (ratio > MaxRatio)
        std::fprintf(stderr, "start-up: %.0f ms less the splash's %.0f ms is %.2f times the reference's %.0f ms "
                             "(at most %.1f allowed)\n",
                     own, SplashMs, ratio, ref, MaxRatio);
}
BENCHMARK(BM_StartupAgainstPlainWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // Everything the programs (and this one) read or write of the user's stays in a home
    // folder of the benchmark's own. The print server is one that is not there, so that the
    // program finds no queue and its built-in PDF printer is the default.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vrel-bench-startup-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(dir.errorString()));
        return 1;
    }
    home = dir.path();
    for (const char* sub : {"/.config", "/.local/share", "/.cache", "/runtime"})
        QDir().mkpath(home + QString::fromLatin1(sub));
    ::chmod(QFile::encodeName(home + QStringLiteral("/runtime")).constData(), 0700);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home + QStringLiteral("/runtime")));
    qputenv("CUPS_SERVER", QFile::encodeName(home + QStringLiteral("/no-cups.sock")));

    return benchsupport::run(argc, argv, [] {
        SetProgramIdentity();
        RegisterPaperTypeClasses();
    });
}
