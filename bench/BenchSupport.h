#pragma once
// What the benchmark programs share: their start-up, the GIF writer for test pictures and a
// folder of pictures as a user keeps them.

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

class QImage;

namespace benchsupport {

// Runs the benchmarks named on the command line under a widget application (offscreen
// unless QT_QPA_PLATFORM says otherwise). setUp runs once the application exists.
int run(int argc, char** argv, const std::function<void()>& setUp = {});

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
