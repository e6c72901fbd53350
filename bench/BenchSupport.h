#pragma once
// What the benchmark programs share: their start-up and the GIF writer for test pictures.

#include <QByteArray>
#include <functional>

class QImage;

namespace benchsupport {

// Runs the benchmarks named on the command line under a widget application (offscreen
// unless QT_QPA_PLATFORM says otherwise). setUp runs once the application exists.
int run(int argc, char** argv, const std::function<void()>& setUp = {});

// An 8-bit indexed picture written as a GIF by giflib (Qt has no GIF writer).
QByteArray gifFromIndexed(const QImage& indexed);

} // namespace benchsupport
