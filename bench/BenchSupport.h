#pragma once
// What the benchmark programs share: their start-up, the GIF writer for test pictures and a
// folder of pictures as a user keeps them.

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

class QImage;
namespace benchmark {
class State;
}

namespace benchsupport {

// Runs the benchmarks named on the command line under a widget application (offscreen
// unless QT_QPA_PLATFORM says otherwise). setUp runs once the application exists. Answers 1
// when a benchmark missed its target or failed (see below), 0 otherwise.
int run(int argc, char** argv, const std::function<void()>& setUp = {});

// A measured value against its target: the value is shown as the counter name and the target
// as name_max (name_min); a reported measurement on the wrong side of it is shown on stderr
// and makes run() answer 1 once every benchmark has run (a trial run that only finds the
// iteration count does not count).
void requireAtMost(benchmark::State& state, const char* name, double value, double limit);
void requireAtLeast(benchmark::State& state, const char* name, double value, double limit);
// A benchmark that could not measure: skipped with the message, and run() answers 1.
void fail(benchmark::State& state, const char* message);
// Whether anything has failed so far.
bool anyFailed();

// An 8-bit indexed picture written as a GIF by giflib (Qt has no GIF writer).
QByteArray gifFromIndexed(const QImage& indexed);

// A temporary folder of 200 pictures: 150 JPEG photos of 3000 x 2000 (five distinct ones
// under several names), 30 BMP pictures of 640 x 480 and 20 GIF drawings of 400 x 300.
struct PictureFolder {
    PictureFolder();
    QTemporaryDir dir;
    QStringList files;  // in the order written
    QString largest;    // the largest file
};

} // namespace benchsupport
