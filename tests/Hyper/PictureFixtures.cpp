#include "PictureFixtures.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <QTemporaryFile>
#include <random>
#include <stdexcept>

namespace fixtures {

namespace {

int appendOutput(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

struct ReadState {
    const QByteArray* bytes;
    int position;
};

int readInput(GifFileType* gif, GifByteType* data, int length)
{
    auto* s = static_cast<ReadState*>(gif->UserData);
    const int n = std::min(length, int(s->bytes->size()) - s->position);
    memcpy(data, s->bytes->constData() + s->position, size_t(std::max(n, 0)));
    s->position += std::max(n, 0);
    return std::max(n, 0);
}

ColorMapObject* makeMap(const QList<QRgb>& colors)
{
    std::vector<GifColorType> entries;
    for (QRgb c : colors)
        entries.push_back({GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))});
    return GifMakeMapObject(int(entries.size()), entries.data());
}

} // namespace

QByteArray writeGif(const GifLayout& layout)
{
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendOutput, &error);
    if (!gif)
        throw std::runtime_error("EGifOpen");
    EGifSetGifVersion(gif, layout.gif89);
    ColorMapObject* global = layout.globalColors.isEmpty() ? nullptr : makeMap(layout.globalColors);
    const int bits = global ? global->BitsPerPixel : 8;
    if (EGifPutScreenDesc(gif, layout.screenWidth, layout.screenHeight, bits, 0, global) == GIF_ERROR)
        throw std::runtime_error("EGifPutScreenDesc");
    for (const GifFrameLayout& f : layout.frames) {
        if (f.transparentIndex >= 0 || f.delay) {
            const GifByteType gce[4] = {GifByteType(f.transparentIndex >= 0 ? 1 : 0), GifByteType(f.delay & 0xFF),
                                        GifByteType(f.delay >> 8), GifByteType(std::max(f.transparentIndex, 0))};
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
        }
        ColorMapObject* local = f.localColors.isEmpty() ? nullptr : makeMap(f.localColors);
        if (EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local) == GIF_ERROR)
            throw std::runtime_error("EGifPutImageDesc");
        std::vector<int> rows;
        if (f.interlaced) {
            const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int r = starts[p]; r < f.height; r += steps[p])
                    rows.push_back(r);
        } else {
            for (int r = 0; r < f.height; ++r)
                rows.push_back(r);
        }
        for (int r : rows) {
            std::vector<GifPixelType> line(f.pixels.begin() + r * f.width, f.pixels.begin() + (r + 1) * f.width);
            if (EGifPutLine(gif, line.data(), f.width) == GIF_ERROR)
                throw std::runtime_error("EGifPutLine");
        }
        if (local)
            GifFreeMapObject(local);
    }
    if (global)
        GifFreeMapObject(global);
    EGifCloseFile(gif, &error);
    return out;
}

GifReference giflibDecode(const QByteArray& bytes)
{
    ReadState state{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&state, readInput, &error);
    if (!gif)
        throw std::runtime_error("DGifOpen");
    if (DGifSlurp(gif) == GIF_ERROR || gif->ImageCount < 1) {
        DGifCloseFile(gif, &error);
        throw std::runtime_error("DGifSlurp");
    }
    const SavedImage& image = gif->SavedImages[0];
    GifReference ref;
    ref.width = image.ImageDesc.Width;
    ref.height = image.ImageDesc.Height;
    ref.pixels.assign(image.RasterBits, image.RasterBits + ref.width * ref.height);
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    for (int i = 0; map && i < map->ColorCount; ++i)
        ref.colors.append(qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK)
        ref.transparentIndex = gcb.TransparentColor;
    DGifCloseFile(gif, &error);
    return ref;
}

QList<QRgb> randomColors(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    QList<QRgb> colors;
    for (int i = 0; i < n; ++i)
        colors.append(qRgb(int(rng() & 0xFF), int(rng() & 0xFF), int(rng() & 0xFF)));
    return colors;
}

std::vector<quint8> randomPixels(int count, int below, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<quint8> pixels(static_cast<size_t>(count));
    // Runs of equal pixels mixed with noise exercise both long and short dictionary strings.
    for (int i = 0; i < count; ++i)
        pixels[size_t(i)] = (i > 0 && rng() % 3 == 0) ? pixels[size_t(i - 1)] : quint8(rng() % unsigned(below));
    return pixels;
}

QImage noiseImage(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(int(rng() & 0xFF), int(rng() & 0xFF), int(rng() & 0xFF)));
    return image;
}

QByteArray writeJpeg(const QImage& image, int quality, JpegColours colours)
{
    const bool grey = colours == JpegColours::Grey;
    const bool cmyk = colours == JpegColours::InvertedCmyk;
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = grey ? 1 : cmyk ? 4 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    if (cmyk)
        jpeg_set_colorspace(&info, JCS_CMYK);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const QImage rgb = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    std::vector<JSAMPLE> inks(size_t(image.width()) * 4);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        if (cmyk) {
            // Black takes the common part; stored inverted.
            for (int x = 0; x < image.width(); ++x) {
                const int r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
                const int k = 255 - std::max({r, g, b});
                const int scale = 255 - k;
                auto ink = [&](int v) { return scale ? (scale - v) * 255 / scale : 0; };
                inks[size_t(4 * x)] = JSAMPLE(255 - ink(r));
                inks[size_t(4 * x + 1)] = JSAMPLE(255 - ink(g));
                inks[size_t(4 * x + 2)] = JSAMPLE(255 - ink(b));
                inks[size_t(4 * x + 3)] = JSAMPLE(255 - k);
            }
            row = inks.data();
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    free(buffer);
    return out;
}

QByteArray writeTiff(const QImage& image, const TiffLayout& layout)
{
    QTemporaryFile file;
    file.open();
    const QByteArray path = file.fileName().toLocal8Bit();
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (!tif)
        throw std::runtime_error("TIFFOpen");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.alpha ? 4 : 3);
    if (layout.alpha) {
        const uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(layout.compression));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(layout.rowsPerStrip));
    if (layout.bottomRowFirst)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
    const QImage pixels = image.convertToFormat(layout.alpha ? QImage::Format_RGBA8888_Premultiplied
                                                             : QImage::Format_RGB888);
    for (int y = 0; y < pixels.height(); ++y) {
        const int row = layout.bottomRowFirst ? pixels.height() - 1 - y : y;
        TIFFWriteScanline(tif, const_cast<uchar*>(pixels.constScanLine(row)), uint32_t(y), 0);
    }
    TIFFClose(tif);
    QFile in(file.fileName());
    in.open(QIODevice::ReadOnly);
    return in.readAll();
}

void put16(QByteArray& out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

void put32(QByteArray& out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

} // namespace fixtures
