/*
 * Starts a benchmark program, turns measurements into an exit status and makes test pictures. A
 * missed target travels as a marked label on the benchmark's state and a failed measurement as its
 * error. The reporter turns both into one shared failure count, which the exit status is read from
 * after the benchmarks have run. The picture half draws repeatable synthetic photos and writes
 * them to a temporary folder, encoding GIFs in memory through giflib.
 */
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cstdio>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

namespace benchsupport {

namespace {

int failures = 0;

const std::string MissedMark = "MISSED: ";

// A missed target shows as the benchmark's label. Whether it counts is decided on what is
// reported: a benchmark without a fixed iteration count is first run on trial to find how
// many iterations to time, and a trial run's figures are not the measurement.
void missed(benchmark::State& state, const std::string& what) { state.SetLabel(MissedMark + what); }

// The console's report, counting every reported run that missed its target or could not
// measure.
class CountingReporter : public benchmark::ConsoleReporter {
public:
    // Counters as name=value, in colour only on a terminal (as the library's own report).
    CountingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Color : OO_None) {}

    // The error is tested first, so a run that has both an error and a missed label counts once.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                ++failures;
            } else if (run.report_label.compare(0, MissedMark.size(), MissedMark) == 0) {
                ++failures;
                std::fprintf(stderr, "%s\n", run.report_label.c_str());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

// A value equal to the limit passes, while a NaN fails the comparison and counts as missed. The
// state holds one label, so a second miss in the same benchmark replaces the first one's text and
// the run still counts once.
void requireAtMost(benchmark::State& state, const char* name, double value, double limit)
{
    state.counters[name] = value;
    state.counters[std::string(name) + "_max"] = limit;
    if (value <= limit)
        return;
    missed(state, std::string(name) + " " + std::to_string(value) + " is over its target of at most " + std::to_string(limit));
}

void requireAtLeast(benchmark::State& state, const char* name, double value, double limit)
{
    state.counters[name] = value;
    state.counters[std::string(name) + "_min"] = limit;
    if (value >= limit)
        return;
    missed(state, std::string(name) + " " + std::to_string(value) + " is under its target of at least " + std::to_string(limit));
}

// Prints at once but leaves the count alone; the reporter raises it when the skipped run is
// reported.
void fail(benchmark::State& state, const char* message)
{
    std::fprintf(stderr, "FAILED: %s\n", message);
    state.SkipWithError(message);
}

bool anyFailed() { return failures > 0; }

int run(int argc, char** argv, const std::function<void()>& setUp)
{
    // Qt picks its platform plugin while the application is constructed, so the variable must be
    // set before that. An empty value is treated as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (setUp)
        setUp();
    // QApplication has already taken its own options out of argv, so what the library doesn't
    // recognise here is a real mistake and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CountingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return anyFailed() ? 1 : 0;
}

namespace {

// giflib's write callback: UserData is the byte array given to EGifOpen, and returning fewer bytes
// than length would signal a write error.
int appendOutput(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

} // namespace

QByteArray gifFromIndexed(const QImage& indexed)
{
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendOutput, &error);
    if (!gif)
        return {};
    // Zeroed, so that entries past the end of a shorter colour table are black.
    GifColorType colours[256] = {};
    const QList<QRgb> table = indexed.colorTable();
    for (int i = 0; i < table.size() && i < 256; ++i)
        colours[i] = GifColorType{GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])), GifByteType(qBlue(table[i]))};
    // giflib accepts only powers of two as a map size, hence always 256. The screen descriptor
    // copies the map, so it's still ours to free below.
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EGifPutScreenDesc(gif, indexed.width(), indexed.height(), 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr);
    // Row by row, since QImage may pad its scan lines.
    for (int y = 0; y < indexed.height(); ++y)
        EGifPutLine(gif, const_cast<GifPixelType*>(indexed.constScanLine(y)), indexed.width());
    // Closing writes the trailer, so the bytes are complete only after this.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

namespace {

// A photo-like picture: gradients with a fine chequer of noise, different for each seed.
QImage photo(int width, int height, int seed)
{
    std::mt19937 rng{unsigned(seed)};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(rng() % 16);
            // Red wraps past 255: x 1500 of 3000 with seed 2 gives 127 + 26 = 153. Blue alternates
            // in cells of 37 x 29 pixels between 185..200 and 40..55.
            line[x] = qRgb((x * 255 / width + seed * 13) & 255, y * 255 / height, (x / 37 + y / 29) % 2 ? 200 - noise : 40 + noise);
        }
    }
    return image;
}

} // namespace

PictureFolder::PictureFolder()
{
    std::vector<QImage> photos;
    for (int i = 0; i < 5; ++i)
        photos.push_back(photo(3000, 2000, i));
    for (int i = 0; i < 150; ++i) {
        const QString path = dir.filePath(QStringLiteral("photo%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        // File 7 gets photo 2, as do files 2 and 12.
        photos[size_t(i % 5)].save(path, "JPG", 85);
        files << path;
    }
    const QImage small = photo(640, 480, 9);
    for (int i = 0; i < 30; ++i) {
        const QString path = dir.filePath(QStringLiteral("picture%1.bmp").arg(i));
        small.save(path, "BMP");
        files << path;
    }
    const QByteArray gif = gifFromIndexed(photo(400, 300, 11).convertToFormat(QImage::Format_Indexed8));
    for (int i = 0; i < 20; ++i) {
        const QString path = dir.filePath(QStringLiteral("drawing%1.gif").arg(i));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(gif);
        files << path;
    }
    // Starting below zero lets even an empty first file be taken; among equal sizes the earliest
    // stays.
    qint64 size = -1;
    for (const QString& path : files)
        if (QFileInfo(path).size() > size) {
            size = QFileInfo(path).size();
            largest = path;
        }
}

} // namespace benchsupport
