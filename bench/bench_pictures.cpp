// Picture decoding against the reference decoders, on the same bytes in the same run:
//   GIF   our decoder                     vs giflib's DGifSlurp
//         a frame outside its screen      vs giflib's DGifSlurp (ours must refuse it in well
//                                            under a millisecond)
//   JPEG  raster picture loading          vs libjpeg-turbo called directly
//   TIFF  raster picture loading          vs libtiff's RGBA reader called directly
//   BMP   the DIB library's reader        vs Qt's own BMP reader
// Each benchmark times both sides alternately and reports their mean times and the ratio
// ours / reference (below 1 is faster than the reference).

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include "Hyper/GifImage.h"
#include "Hyper/HyperBitmap.h"
#include "Hyper/QmDIB.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryFile>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>

namespace {

// A picture with flat areas, gradients and noise, like a scanned photo with text.
QImage testPicture(int width, int height)
{
    // The seed is fixed, so every run builds the same pixels and the encoded inputs can be
    // compared from one run to the next.
    std::mt19937 rng(7);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The picture is split into blocks of 64 x 48 whose kind cycles along both axes: (0,
            // 0) gives 0, flat; (64, 0) gives 1, a gradient; (64, 48) gives 2, noise; (128, 48) is
            // back at 0.
            const int band = (x / 64 + y / 48) % 3;
            // A number is drawn even for flat pixels that ignore it, so the noise at a pixel
            // depends on its position alone and not on how the bands are laid out.
            const int noise = int(rng() % 24);
            line[x] = band == 0 ? qRgb(240, 240, 235)
                    : band == 1 ? qRgb(x * 255 / width, y * 255 / height, 120 + noise)
                                : qRgb(noise * 8, 255 - noise * 4, 60 + noise);
        }
    }
    return image;
}

// The picture in 256 colours (a 6x7x6 cube), written as a GIF.
QByteArray makeGif(const QImage& picture)
{
    QImage indexed(picture.size(), QImage::Format_Indexed8);
    // The table has 256 entries but the cube fills 252; the last four stay black.
    QList<QRgb> cube(256, qRgb(0, 0, 0));
    // Undoes the index r * 42 + g * 6 + b. For i = 202: red 202 / 42 = 4 gives 204, green 33 % 7 =
    // 5 gives 210, blue 202 % 6 = 4 gives 204.
    for (int i = 0; i < 252; ++i)
        cube[i] = qRgb((i / 42) * 51, ((i / 6) % 7) * 42, (i % 6) * 51);
    indexed.setColorTable(cube);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* line = indexed.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            // Must use the same order of factors as the table above. The flat colour (240, 240,
            // 235) becomes 4 * 42 + 5 * 6 + 4 = 202. The divisions round down, so the largest
            // index is 245 and stays inside the cube.
            line[x] = uchar((qRed(p) / 51) * 42 + (qGreen(p) / 43) * 6 + qBlue(p) / 51);
        }
    }
    return benchsupport::gifFromIndexed(indexed);
}

QByteArray makeJpeg(const QImage& picture)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the output itself and enlarges it as
    // needed; the caller then owns the memory.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.width());
    info.image_height = JDIMENSION(picture.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Three bytes per pixel in the order R, G, B, as input_components and in_color_space announce;
    // the 32-bit source rows would not fit that description.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copies the bytes, so the library's buffer can be freed next. The pointer and size are final
    // only after jpeg_finish_compress.
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    free(buffer);
    return out;
}

QByteArray makeTiff(const QImage& picture)
{
    // libtiff writes by file name here, so the temporary file is opened first to get a name; it is
    // deleted when this object goes out of scope.
    QTemporaryFile file;
    file.open();
    TIFF* tif = TIFFOpen(file.fileName().toLocal8Bit().constData(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(picture.height()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Strips are compressed independently: the 1200 rows of the test picture make 75 of them.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        TIFFWriteScanline(tif, const_cast<uchar*>(rgb.constScanLine(y)), uint32_t(y), 0);
    // Closing writes out the directory and any buffered strip, so it must come before the file is
    // read back.
    TIFFClose(tif);
    QFile in(file.fileName());
    in.open(QIODevice::ReadOnly);
    return in.readAll();
}

QByteArray makeBmp(const QImage& picture)
{
    // The BMP comes from the project's own writer, so both readers are timed on what TQmDIB
    // produces.
    TQmDIB dib;
    dib.AssignBitmap(Bitmap::fromImage(picture.convertToFormat(QImage::Format_RGB888)));
    MemoryStream out;
    dib.SaveToStream(out);
    return out.data();
}

// Members are initialised in the order of declaration, and the four encodings read picture, so it
// has to stay first.
struct Inputs {
    QImage picture = testPicture(1600, 1200);
    QByteArray gif = makeGif(picture);
    QByteArray jpeg = makeJpeg(picture);
    QByteArray tiff = makeTiff(picture);
    QByteArray bmp = makeBmp(picture);
};

const Inputs& inputs()
{
    // Built on the first call and then shared. The benchmarks fetch their bytes before calling
    // compare, so the encoding is never part of a measured time.
    static const Inputs all;
    return all;
}

// Times ours and the reference alternately and reports both means and their ratio, which
// must stay at maxRatio or below (no target when maxRatio is 0).
void compare(benchmark::State& state, double maxRatio, const std::function<void()>& ours,
             const std::function<void()>& reference)
{
    using Clock = std::chrono::steady_clock;
    // Sums of milliseconds over all iterations. The library's own time per iteration covers both
    // sides together, so these sums are what tells them apart.
    double oursTotal = 0, referenceTotal = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        ours();
        const auto b = Clock::now();
        reference();
        const auto c = Clock::now();
        oursTotal += std::chrono::duration<double, std::milli>(b - a).count();
        referenceTotal += std::chrono::duration<double, std::milli>(c - b).count();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursTotal / n;
    state.counters["reference_ms"] = referenceTotal / n;
    // With 10.4 ms against 10 ms the ratio is 1.04, which a maxRatio of 1.05 accepts. A reference
    // total of 0 gives 0 instead of a division by zero.
    const double ratio = referenceTotal > 0 ? oursTotal / referenceTotal : 0;
    if (maxRatio > 0)
        benchsupport::requireAtMost(state, "ratio", ratio, maxRatio);
    else
        state.counters["ratio"] = ratio;
}

// The state behind gifInput: borrowed bytes, which must outlive the decoder, and the offset of the
// next unread one.
struct GifRead {
    const QByteArray* bytes;
    int position;
};

int gifInput(GifFileType* gif, GifByteType* data, int length)
{
    auto* r = static_cast<GifRead*>(gif->UserData);
    // Near the end fewer bytes are delivered than asked for: with 10 left and 255 wanted, 10. At
    // the end it is 0, which giflib treats as a failed read.
    const int n = std::min(length, int(r->bytes->size()) - r->position);
    std::memcpy(data, r->bytes->constData() + r->position, size_t(n));
    r->position += n;
    return n;
}

void BM_GifDecoding(benchmark::State& state)
{
    const QByteArray& gif = inputs().gif;
    compare(
        state, 1,
        [&] {
            // Stream and decoder are made anew in each pass, so their construction is timed and no
            // decoded frame carries over.
            MemoryStream stream(gif);
            TGifData data(stream);
            benchmark::DoNotOptimize(data.GetBitmap(0).constScanLine(0));
        },
        [&] {
            GifRead read{&gif, 0};
            int error = 0;
            GifFileType* file = DGifOpen(&read, gifInput, &error);
            DGifSlurp(file);
            // giflib leaves one palette index per pixel here; turning them into colours is not
            // part of the reference time.
            benchmark::DoNotOptimize(file->SavedImages[0].RasterBits);
            DGifCloseFile(file, &error);
        });
}

// A GIF whose only frame, 8000 by 8000 pixels, lies outside its 16 by 16 logical screen, with
// a few bytes of code data. Ours refuses it at once; giflib sets out to decode the frame.
QByteArray frameOutsideScreen()
{
    QByteArray out("GIF89a");
    // GIF stores 16-bit numbers low byte first: 8000 is 0x1F40 and goes out as 0x40, 0x1F.
    auto put16 = [&](int v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    put16(16);
    put16(16);
    // The lengths are given explicitly because the data holds zero bytes, at which a plain C
    // string would end.
    out.append("\x81\x00\x00", 3);                         // global table of 4 colours
    out.append("\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 12);
    // Opens the image descriptor: left, top, width and height follow in that order, so the frame
    // starts at (1000, 1000) and claims 64 million pixels.
    out.append(char(0x2C));
    put16(1000);
    put16(1000);
    put16(8000);
    put16(8000);
    out.append(char(0));
    out.append("\x02\x02\x4C\x01\x00", 5);                // clear, 0, end
    out.append(char(0x3B));
    return out;
}

void BM_GifFrameOutsideScreen(benchmark::State& state)
{
    const QByteArray gif = frameOutsideScreen();
    // A maxRatio of 0 makes the ratio a mere report. The limit is the absolute one after this
    // call, which reads the ours_ms counter that compare fills and so must stay behind it.
    compare(
        state, 0,
        [&] {
            MemoryStream stream(gif);
            TGifBitmap bitmap;
            // Refusal arrives as an exception, and throwing and catching it counts in our time.
            // Another exception type would leave the benchmark.
            try {
                bitmap.LoadFromStream(stream);
            } catch (const EGifException&) {
            }
            benchmark::DoNotOptimize(bitmap.width());
        },
        [&] {
            GifRead read{&gif, 0};
            int error = 0;
            GifFileType* file = DGifOpen(&read, gifInput, &error);
            DGifSlurp(file);
            // ImageCount is a field of the file record itself, so it can be read even when the
            // slurp stopped inside the frame.
            benchmark::DoNotOptimize(file->ImageCount);
            DGifCloseFile(file, &error);
        });
    // Refused in under a millisecond, whatever giflib takes.
    benchsupport::requireAtMost(state, "ours_ms", state.counters["ours_ms"], 1);
}

void BM_JpegLoading(benchmark::State& state)
{
    const QByteArray& jpeg = inputs().jpeg;
    compare(
        state, 1.05,
        [&] {
            MemoryStream stream(jpeg);
            THyperBitmap picture;
            picture.LoadFromStream(stream);
            benchmark::DoNotOptimize(picture.GetWidth());
        },
        [&] {
            jpeg_decompress_struct info;
            jpeg_error_mgr error;
            info.err = jpeg_std_error(&error);
            jpeg_create_decompress(&info);
            // Reads the bytes in place, without a copy, so they must stay alive until the decoder
            // is destroyed.
            jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), jpeg.size());
            jpeg_read_header(&info, TRUE);
            // Has to stand between these two calls: reading the header sets a default output
            // colour space, and starting the decoder fixes the choice.
            info.out_color_space = JCS_RGB;
            jpeg_start_decompress(&info);
            // Allocated inside the timed part, so the reference also pays for its pixel memory.
            std::vector<JSAMPLE> pixels(size_t(info.output_width) * info.output_height * 3);
            while (info.output_scanline < info.output_height) {
                JSAMPROW row = pixels.data() + size_t(info.output_scanline) * info.output_width * 3;
                jpeg_read_scanlines(&info, &row, 1);
            }
            jpeg_finish_decompress(&info);
            jpeg_destroy_decompress(&info);
            benchmark::DoNotOptimize(pixels.data());
        });
}

struct TiffMemory {
    const QByteArray* bytes;
    qint64 position;
};

tmsize_t tiffRead(thandle_t h, void* buffer, tmsize_t n)
{
    auto* m = static_cast<TiffMemory*>(h);
    // A seek may have moved past the end: with 100 bytes and position 120 the difference is -20,
    // and the clamp turns it into a read of 0 bytes.
    const qint64 count = std::clamp<qint64>(m->bytes->size() - m->position, 0, n);
    std::memcpy(buffer, m->bytes->constData() + m->position, size_t(count));
    m->position += count;
    return tmsize_t(count);
}
// The file is opened for reading; this exists because TIFFClientOpen wants a full set of
// callbacks.
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t offset, int whence)
{
    auto* m = static_cast<TiffMemory*>(h);
    // The base is the current position, the end or 0, and the signed cast lets the offset go
    // backwards: 1000 bytes, SEEK_END and -8 give 992.
    m->position = (whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->bytes->size() : 0) + qint64(offset);
    return toff_t(m->position);
}
// Nothing to release: the TiffMemory belongs to the caller's stack and the bytes to the shared
// inputs.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return toff_t(static_cast<TiffMemory*>(h)->bytes->size()); }
// Returning 0 says that no mapping is available, so libtiff fetches its data through tiffRead; the
// "m" in the open mode asks for the same.
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

void BM_TiffLoading(benchmark::State& state)
{
    const QByteArray& tiff = inputs().tiff;
    compare(
        state, 1.05,
        [&] {
            MemoryStream stream(tiff);
            THyperBitmap picture;
            picture.LoadFromStream(stream);
            benchmark::DoNotOptimize(picture.GetWidth());
        },
        [&] {
            TiffMemory memory{&tiff, 0};
            TIFF* tif = TIFFClientOpen("bench", "rm", &memory, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                       tiffMap, tiffUnmap);
            uint32_t w = 0, h = 0;
            TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
            std::vector<uint32_t> raster(size_t(w) * h);
            // BOTLEFT puts the bottom row of the picture first in the raster. The final 0 tells
            // libtiff to carry on after a decoding error.
            TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_BOTLEFT, 0);
            TIFFClose(tif);
            benchmark::DoNotOptimize(raster.data());
        });
}

void BM_BmpLoading(benchmark::State& state)
{
    const QByteArray& bmp = inputs().bmp;
    // No target here: the ratio against Qt is reported but cannot fail the run.
    compare(
        state, 0,
        [&] {
            MemoryStream stream(bmp);
            THyperBitmap picture;
            picture.LoadFromStream(stream);
            benchmark::DoNotOptimize(picture.GetWidth());
        },
        [&] {
            QImage image = QImage::fromData(bmp, "BMP");
            benchmark::DoNotOptimize(image.constBits());
        });
}

} // namespace

// No iteration count is set here or below, so the library chooses it and may call a function
// several times; the shared inputs keep that from encoding the picture again.
BENCHMARK(BM_GifDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifFrameOutsideScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLoading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLoading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpLoading)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchsupport::run(argc, argv); }
