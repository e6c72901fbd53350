#pragma once
// What every fuzz target shares: a headless Qt application with the pinned test fonts and a
// temporary home, made once before the first input, and small helpers for the targets.

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzzsupport {

// The input as an array of its own (the code under test may keep it beyond the call).
inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A small white image to draw on, as the program's previews and thumbnails do.
inline QImage canvasImage(int width = 48, int height = 48)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

} // namespace fuzzsupport
