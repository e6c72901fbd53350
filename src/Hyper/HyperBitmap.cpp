#include "Hyper/HyperBitmap.h"

#include "Hyper/GifImage.h"
#include "Hyper/JpegReduced.h"
#include "Hyper/QmDIB.h"
#include "base/HalftonePalette.h"

#include <QPaintEngine>
#include <QtEndian>
#include <QPaintDevice>
#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>

#include <jpeglib.h>
#include <tiffio.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

QString unsupported() { return HyperGraphicTexts::unsupportedFormat(); }

// ---- JPEG -----------------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// Decodes into bitmap; answers false with the library's message on failure. Nothing with a
// destructor lives in this frame past setjmp.
// With a cover size, the smallest scale n/8 that still covers it is decoded.
bool decodeJpegInto(const QByteArray& bytes, Bitmap& bitmap, char* message, bool& tooLarge,
                    const QSize& cover = QSize())
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegQuiet;
    error.message[0] = 0;
    if (setjmp(error.jump)) {
        std::strncpy(message, error.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // Rows come out in the bitmap's blue, green, red order.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    if (!Bitmap::sizeAllowed(info.image_width, info.image_height)) {
        tooLarge = true;
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Huffman-coded scans give every block of a component at least one bit (its DC code), so
    // the file holds at least a bit for each block of its smallest component. Fewer bytes than
    // that declare a picture the data cannot hold: it would be decoded at its full size, nearly
    // all of it made up after the data ends. Arithmetic coding can spend less than a bit on a
    // block and is bounded only by the picture limit.
    if (!info.arith_code) {
        quint64 fewest = std::numeric_limits<quint64>::max();
        for (int c = 0; c < info.num_components; ++c)
            fewest = std::min(fewest, quint64(info.comp_info[c].width_in_blocks) * info.comp_info[c].height_in_blocks);
        if (quint64(bytes.size()) * 8 < fewest) {
            std::snprintf(message, JMSG_LENGTH_MAX, "Image data missing: %lld bytes cannot hold %llu blocks",
                          static_cast<long long>(bytes.size()), static_cast<unsigned long long>(fewest));
            jpeg_destroy_decompress(&info);
            return false;
        }
    }
    if (cover.isValid()) {
        for (unsigned int n = 1; n <= 8; ++n) {
            info.scale_num = n;
            info.scale_denom = 8;
            jpeg_calc_output_dimensions(&info);
            if (info.output_width >= JDIMENSION(std::max(cover.width(), 1)) &&
                info.output_height >= JDIMENSION(std::max(cover.height(), 1)))
                break;
        }
    }
    jpeg_start_decompress(&info);
    const int width = int(info.output_width);
    const int height = int(info.output_height);
    try {
        bitmap = Bitmap::uninitialized(width, height, 24);
    } catch (const EOutOfMemory&) {
        tooLarge = true;
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (!cmyk) {
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = bitmap.scanLine(int(info.output_scanline));
            jpeg_read_scanlines(&info, &row, 1);
        }
    } else {
        // Adobe writes CMYK inverted (0 = full ink); others store ink amounts. The row buffer
        // belongs to the decoder's memory pool, so an error jumping out leaves nothing behind.
        const bool inverted = info.saw_Adobe_marker;
        JSAMPARRAY buffer = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                       JDIMENSION(width) * 4, 1);
        while (info.output_scanline < info.output_height) {
            const int y = int(info.output_scanline);
            jpeg_read_scanlines(&info, buffer, 1);
            const JSAMPLE* in = buffer[0];
            uchar* out = bitmap.scanLine(y);
            for (int x = 0; x < width; ++x) {
                int c = in[4 * x], m = in[4 * x + 1], yy = in[4 * x + 2], k = in[4 * x + 3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yy = 255 - yy;
                    k = 255 - k;
                }
                out[3 * x] = uchar((yy * k + 127) / 255);
                out[3 * x + 1] = uchar((m * k + 127) / 255);
                out[3 * x + 2] = uchar((c * k + 127) / 255);
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// ---- TIFF -----------------------------------------------------------------------------------

struct TiffMemory {
    const uchar* data;
    qint64 size;
    qint64 position;
};

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t n)
{
    auto* m = static_cast<TiffMemory*>(handle);
    const qint64 count = std::clamp<qint64>(m->size - m->position, 0, n);
    if (count > 0)
        std::memcpy(buffer, m->data + m->position, size_t(count));
    m->position += count;
    return tmsize_t(count);
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* m = static_cast<TiffMemory*>(handle);
    qint64 base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->size : 0;
    const qint64 target = base + qint64(offset);
    if (target < 0)
        return toff_t(-1);
    m->position = target;
    return toff_t(target);
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return toff_t(static_cast<TiffMemory*>(handle)->size); }
// The bytes themselves stand for the mapped file; the reader only reads through the pointer.
int tiffMap(thandle_t handle, void** base, toff_t* size)
{
    auto* m = static_cast<TiffMemory*>(handle);
    *base = const_cast<uchar*>(m->data);
    *size = toff_t(m->size);
    return 1;
}
void tiffUnmap(thandle_t, void*, toff_t) {}

// Messages of the reader about one open file; the handlers for the whole library stay quiet
// so that nothing is written to the terminal.
struct TiffMessages {
    QString error;
};

int tiffHandleError(TIFF*, void* data, const char* module, const char* format, va_list args)
{
    auto* messages = static_cast<TiffMessages*>(data);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    // The first error is the cause; later ones follow from it.
    if (messages->error.isEmpty())
        messages->error = module ? QString::fromLocal8Bit(module) + QStringLiteral(": ") + QString::fromLocal8Bit(text)
                                 : QString::fromLocal8Bit(text);
    return 1;
}

int tiffHandleWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
void tiffQuiet(const char*, const char*, va_list) {}

// Bytes any single buffer of the reader may take: a picture at the pixel cap with four bytes
// a pixel.
constexpr qint64 kTiffMaxBuffer = Bitmap::kMaxPixels * 4;
// Samples beyond the colour channels (alpha, masks) a picture may carry.
constexpr int kTiffMaxExtraSamples = 8;

// The colour channels a photometric interpretation needs; 0 for one this reader refuses.
int tiffColourChannels(uint16_t photometric)
{
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_LOGL:
        return 1;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
    case PHOTOMETRIC_LOGLUV:
        return 3;
    case PHOTOMETRIC_SEPARATED:
        return 4;
    default:
        return 0;
    }
}

// Refuses a layout whose buffers would be out of all proportion to a picture before anything
// is read: samples that do not fit the photometric interpretation, strips, tiles or rows
// larger than the cap. Answers an empty text when the layout is sound.
QString tiffLayoutFault(TIFF* tif)
{
    uint16_t samples = 1, bits = 1, extra = 0, photometric = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // Without the tag the reader guesses grey or RGB from the samples.
    const int channels = hasPhotometric ? tiffColourChannels(photometric) : (samples >= 3 ? 3 : 1);
    if (channels == 0)
        return QStringLiteral("Unsupported photometric interpretation %1").arg(photometric);
    if (samples < channels || extra > samples || samples - extra < channels || samples > channels + kTiffMaxExtraSamples)
        return QStringLiteral("%1 samples per pixel do not fit photometric interpretation %2")
            .arg(samples)
            .arg(photometric);
    if (bits == 0 || bits > 16)
        return QStringLiteral("Unsupported %1 bits per sample").arg(bits);
    if (qint64(TIFFScanlineSize64(tif)) > kTiffMaxBuffer)
        return StreamTexts::outOfMemory();
    if (TIFFIsTiled(tif)) {
        uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
        if (tileWidth == 0 || tileHeight == 0)
            return QStringLiteral("Invalid tile size");
        if (!Bitmap::sizeAllowed(tileWidth, tileHeight) || qint64(TIFFTileSize64(tif)) > kTiffMaxBuffer
            || qint64(TIFFTileRowSize64(tif)) > kTiffMaxBuffer)
            return StreamTexts::outOfMemory();
    } else if (qint64(TIFFStripSize64(tif)) > kTiffMaxBuffer) {
        return StreamTexts::outOfMemory();
    }
    return {};
}

// Rows per strip, within 1 and the height (a missing tag means one strip).
uint32_t tiffRowsPerStrip(TIFF* tif, uint32_t height)
{
    uint32_t rows = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    return std::clamp<uint32_t>(rows, 1, height);
}

// Whether the JPEG stream a strip or tile of a JPEG-compressed TIFF holds has a Huffman-coded
// frame: its first frame marker, found by walking the markers before it. False when the bytes
// end or a scan starts before a frame, or the frame is arithmetic-coded.
bool tiffJpegHuffmanFrame(const uchar* p, quint64 n)
{
    if (n < 2 || p[0] != 0xFF || p[1] != 0xD8)
        return false;
    quint64 at = 2;
    while (at + 2 <= n) {
        if (p[at] != 0xFF)
            return false;
        const uchar marker = p[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length follows
            at += 2;
            continue;
        }
        // Frames are C0 to CF but for the Huffman and arithmetic tables (C4, CC) and C8;
        // from C9 on they are arithmetic-coded.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker < 0xC8;
        if (marker == 0xDA || marker == 0xD9 || at + 4 > n)
            return false;
        const quint64 length = (quint64(p[at + 2]) << 8) | p[at + 3];
        if (length < 2)
            return false;
        at += 2 + length;
    }
    return false;
}

// Uncompressed pixels must all be in the file: the reader would fail on the first short strip
// anyway, but only after the picture's memory was taken and cleared. Compressed pixels say
// little by their size, but the directory must give every strip or tile some bytes (it may list
// fewer than the picture needs; the reader gives the rest none), and some of them must be in the
// file: otherwise a blank picture as large as declared would be made. A file cut short still
// loads with what it holds. Answers an empty text when the data is there.
QString tiffMissingData(TIFF* tif, const uchar* data, uint32_t width, uint32_t height, qint64 fileSize)
{
    uint16_t compression = COMPRESSION_NONE, samples = 1, bits = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    const bool tiled = TIFFIsTiled(tif);
    const quint64 pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t* counts = nullptr;
    uint64_t* offsets = nullptr;
    if (!TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts)
        || !TIFFGetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) || !counts || !offsets)
        return {};
    quint64 present = 0, empty = 0;
    const uchar* firstPresent = nullptr;
    quint64 firstPresentBytes = 0;
    for (quint64 i = 0; i < pieces; ++i) {
        if (counts[i] == 0) {
            ++empty;
        } else if (offsets[i] < quint64(fileSize)) {
            const quint64 bytes = std::min<quint64>(counts[i], quint64(fileSize) - offsets[i]);
            if (!firstPresent) {
                firstPresent = data + offsets[i];
                firstPresentBytes = bytes;
            }
            present += bytes;
        }
    }
    if (compression != COMPRESSION_NONE) {
        const QString kind = tiled ? QStringLiteral("tiles") : QStringLiteral("strips");
        if (empty > 0)
            return QStringLiteral("Image data missing: %1 of %2 %3 have no bytes").arg(empty).arg(pieces).arg(kind);
        if (present == 0)
            return QStringLiteral("Image data missing: none of %1 %2 in the file").arg(pieces).arg(kind);
        // What one stored byte can become at most: PackBits repeats a byte 128 times for two,
        // deflate gives at most 258 bytes for two bits, and an LZW code of nine bits or more
        // stands for at most 4096 bytes. A Huffman-coded JPEG spends at least a bit on every
        // block of each component (its DC code), and a block of a component sampled at a
        // quarter of the others' rate in both directions covers 32 by 32 pixels, of at most
        // two bytes a sample. Other schemes (fax, arithmetic-coded JPEG and the like) can say
        // a great deal in a few bytes and are not bounded here.
        quint64 most = 0;
        switch (compression) {
        case COMPRESSION_PACKBITS: most = 64; break;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: most = 1032; break;
        case COMPRESSION_LZW: most = 4096; break;
        case COMPRESSION_JPEG: {
            if (!tiffJpegHuffmanFrame(firstPresent, firstPresentBytes))
                return {};
            uint16_t planar = PLANARCONFIG_CONTIG;
            TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
            const quint64 pixelBytes = (planar == PLANARCONFIG_SEPARATE ? 1 : quint64(samples))
                                       * std::max<quint64>((quint64(bits) + 7) / 8, 1);
            most = 8 * 32 * 32 * pixelBytes;
            break;
        }
        default: return {};
        }
        quint64 needed = 0;
        if (tiled) {
            needed = quint64(TIFFTileSize64(tif)) * pieces;
        } else {
            const uint32_t rowsPerStrip = tiffRowsPerStrip(tif, height);
            const quint64 perPlane = (quint64(height) + rowsPerStrip - 1) / rowsPerStrip;
            for (quint64 i = 0; i < pieces; ++i) {
                const quint64 first = (i % perPlane) * rowsPerStrip;
                needed += quint64(TIFFVStripSize64(tif, uint32_t(std::min<quint64>(rowsPerStrip, height - first))));
            }
        }
        if (present * most + 4096 < needed)
            return QStringLiteral("Image data missing: %1 bytes cannot hold %2").arg(present).arg(needed);
        return {};
    }
    const quint64 rowBytes = (quint64(width) * samples * bits + 7) / 8;
    if (present < rowBytes * height)
        return QStringLiteral("Image data missing: %1 of %2 bytes").arg(present).arg(rowBytes * height);
    return {};
}

// The first image of TIFF bytes in memory as a 24-bit bitmap. On failure answers false with
// the reader's message in error.
bool readTiff(const uchar* data, qint64 size, Bitmap& bitmap, QString& error)
{
    static const bool handlersSet = [] {
        TIFFSetErrorHandler(tiffQuiet);
        TIFFSetWarningHandler(tiffQuiet);
        return true;
    }();
    Q_UNUSED(handlersSet);
    TiffMessages messages;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        error = StreamTexts::outOfMemory();
        return false;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kTiffMaxBuffer));
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffHandleError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffHandleWarning, nullptr);
    // Opened as a mapped file: the reader decodes the strips straight from the bytes.
    TiffMemory memory{data, size, 0};
    TIFF* tif = TIFFClientOpenExt("TIFF", "r", &memory, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                                  tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif) {
        error = messages.error.isEmpty() ? QStringLiteral("Cannot open TIFF data") : messages.error;
        return false;
    }
    struct Closer {
        TIFF* t;
        ~Closer() { TIFFClose(t); }
    } closer{tif};

    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0) {
        error = QStringLiteral("Invalid image size");
        return false;
    }
    if (!Bitmap::sizeAllowed(width, height)) {
        error = StreamTexts::outOfMemory();
        return false;
    }
    error = tiffLayoutFault(tif);
    if (error.isEmpty())
        error = tiffMissingData(tif, data, width, height, size);
    if (!error.isEmpty())
        return false;
    char message[1024] = {0};
    if (!TIFFRGBAImageOK(tif, message)) {
        error = QString::fromLocal8Bit(message);
        return false;
    }
    const auto readFailed = [&] {
        error = messages.error.isEmpty() ? QStringLiteral("Cannot read TIFF image") : messages.error;
        return false;
    };
    try {
        // Contiguous 8-bit RGB in strips stored top row first, the common case, is decoded
        // straight into the bitmap's rows and turned into blue-green-red order in place.
        uint16_t photometric = 0, bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, extra = 0;
        uint16_t orientation = ORIENTATION_TOPLEFT;
        uint16_t* extraTypes = nullptr;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
        const uint32_t rowsPerStrip = tiffRowsPerStrip(tif, height);
        const qint64 rowBytes = qint64(width) * 3;
        const bool plainRgb = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)
                              && photometric == PHOTOMETRIC_RGB && bits == 8 && samples == 3 && extra == 0
                              && planar == PLANARCONFIG_CONTIG && orientation == ORIENTATION_TOPLEFT
                              && !TIFFIsTiled(tif) && qint64(TIFFStripSize(tif)) >= rowsPerStrip * rowBytes;
        if (plainRgb) {
            bitmap = Bitmap::uninitialized(int(width), int(height), 24);
            // Rows without padding take a whole strip at once; others go through one strip's buffer.
            const bool packedRows = bitmap.bytesPerLine() == rowBytes;
            std::vector<uchar> strip(packedRows ? 0 : size_t(rowsPerStrip * rowBytes));
            for (uint32_t row = 0; row < height; row += rowsPerStrip) {
                const uint32_t rows = std::min(rowsPerStrip, height - row);
                uchar* target = packedRows ? bitmap.scanLine(int(row)) : strip.data();
                const tmsize_t wanted = tmsize_t(rows * rowBytes);
                if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, row, 0), target, wanted) < wanted)
                    return readFailed();
                for (uint32_t r = 0; r < rows; ++r) {
                    const uchar* src = target + r * rowBytes;
                    uchar* dst = bitmap.scanLine(int(row + r));
                    for (uint32_t x = 0; x < width; ++x, src += 3, dst += 3) {
                        const uchar red = src[0], green = src[1], blue = src[2];
                        dst[0] = blue;
                        dst[1] = green;
                        dst[2] = red;
                    }
                }
            }
            return true;
        }
        // Everything else through the reader's RGBA conversion (bottom row first); pixels with
        // alpha are laid over white (the reader gives their colours premultiplied). The raster
        // comes cleared from the allocator, which hands large blocks over as untouched zero
        // pages: a picture whose first strip fails costs no pass over gigabytes.
        const std::unique_ptr<uint32_t, decltype(&std::free)> raster(
            static_cast<uint32_t*>(std::calloc(size_t(width) * height, sizeof(uint32_t))), &std::free);
        if (!raster)
            throw EOutOfMemory(StreamTexts::outOfMemory());
        if (!TIFFReadRGBAImageOriented(tif, width, height, raster.get(), ORIENTATION_BOTLEFT, 0))
            return readFailed();
        bitmap = Bitmap::uninitialized(int(width), int(height), 24);
        for (uint32_t y = 0; y < height; ++y) {
            const uint32_t* src = raster.get() + size_t(y) * width;
            uchar* dst = bitmap.scanLine(int(height - 1 - y));
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = src[x];
                const int a = int(TIFFGetA(p));
                dst[3 * x] = uchar(std::min(255, int(TIFFGetB(p)) + 255 - a));
                dst[3 * x + 1] = uchar(std::min(255, int(TIFFGetG(p)) + 255 - a));
                dst[3 * x + 2] = uchar(std::min(255, int(TIFFGetR(p)) + 255 - a));
            }
        }
        return true;
    } catch (const EOutOfMemory&) {
        bitmap = Bitmap();
        error = StreamTexts::outOfMemory();
        return false;
    }
}

// ---- icons ----------------------------------------------------------------------------------

struct IconEntry {
    int width, height, bitCount;
    quint32 size, offset;
};

Bitmap decodeIconEntry(const QByteArray& bytes, const IconEntry& entry)
{
    if (entry.offset > quint32(bytes.size()) || entry.size > quint32(bytes.size()) - entry.offset)
        return Bitmap();
    const QByteArray data = bytes.mid(entry.offset, entry.size);
    if (data.startsWith("\x89PNG")) {
        QImage png;
        if (!png.loadFromData(data, "PNG") || !Bitmap::sizeAllowed(png.width(), png.height()))
            return Bitmap();
        QImage flat(png.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, png);
        p.end();
        return Bitmap::fromImage(flat.convertToFormat(QImage::Format_BGR888));
    }
    if (data.size() < 40)
        return Bitmap();
    const auto* h = reinterpret_cast<const uchar*>(data.constData());
    auto le32 = [](const uchar* p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24; };
    const quint32 headerSize = le32(h);
    const qint32 width = qint32(le32(h + 4));
    const qint32 fullHeight = qint32(le32(h + 8));
    const int bits = h[14] | (h[15] << 8);
    if (headerSize != 40 || width <= 0 || fullHeight <= 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return Bitmap();
    const int height = fullHeight / 2;
    if (!Bitmap::sizeAllowed(width, height))
        return Bitmap();
    quint32 colors = le32(h + 32);
    if (colors == 0 && bits <= 8)
        colors = 1u << bits;
    if (bits > 8)
        colors = 0;
    if (colors > 256)
        return Bitmap();
    const qint64 colorBytes = qint64(colors) * 4;
    const qint64 xorRow = DIBRowSize(width, bits);
    const qint64 andRow = DIBRowSize(width, 1);
    const qint64 xorStart = 40 + colorBytes;
    const qint64 andStart = xorStart + xorRow * height;
    const bool hasMask = andStart + andRow * height <= data.size();
    if (andStart > data.size())
        return Bitmap();

    const uchar* table = h + 40;
    const uchar* xorBits = h + xorStart;
    const uchar* andBits = h + andStart;
    bool anyAlpha = false;
    if (bits == 32)
        for (qint64 i = 0; i < xorRow * height && !anyAlpha; i += 4)
            anyAlpha = xorBits[i + 3] != 0;

    Bitmap out(width, height, 24);
    for (int y = 0; y < height; ++y) {
        const int memRow = height - 1 - y;
        const uchar* src = xorBits + xorRow * memRow;
        const uchar* mask = andBits + andRow * memRow;
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < width; ++x) {
            int r, g, b;
            if (bits <= 8) {
                int index;
                if (bits == 1)
                    index = (src[x >> 3] >> (7 - (x & 7))) & 1;
                else if (bits == 4)
                    index = (x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4;
                else
                    index = src[x];
                if (quint32(index) >= colors) {
                    r = g = b = 0;
                } else {
                    b = table[4 * index];
                    g = table[4 * index + 1];
                    r = table[4 * index + 2];
                }
            } else {
                const int step = bits / 8;
                b = src[step * x];
                g = src[step * x + 1];
                r = src[step * x + 2];
                if (anyAlpha) {
                    // Alpha icons are blended over the white background; the alpha in the
                    // file is straight (not premultiplied).
                    const int a = src[4 * x + 3];
                    r = (r * a + 255 * (255 - a) + 127) / 255;
                    g = (g * a + 255 * (255 - a) + 127) / 255;
                    b = (b * a + 255 * (255 - a) + 127) / 255;
                }
            }
            if (!anyAlpha && hasMask && ((mask[x >> 3] >> (7 - (x & 7))) & 1)) {
                // Screen pixels under a set mask bit are inverted by the image: over white
                // that is white XOR the colour.
                r ^= 255;
                g ^= 255;
                b ^= 255;
            }
            dst[3 * x] = uchar(b);
            dst[3 * x + 1] = uchar(g);
            dst[3 * x + 2] = uchar(r);
        }
    }
    return out;
}

// ---- drawing helpers ------------------------------------------------------------------------

enum class Route { Printer, Screen, Generic };

Route routeOf(QPainter& painter)
{
    QPaintDevice* device = painter.device();
    QPaintEngine* engine = painter.paintEngine();
    if ((device && device->devType() == QInternal::Printer) || (engine && engine->type() == QPaintEngine::Pdf))
        return Route::Printer;
    if (device && device->devType() == QInternal::Widget)
        return Route::Screen;
    return Route::Generic;
}

// The part of the painter's surface that can be painted, in its coordinates.
QRect paintableArea(QPainter& painter)
{
    QRect area = painter.worldTransform().inverted().mapRect(painter.window());
    if (painter.hasClipping())
        area &= painter.clipBoundingRect().toAlignedRect();
    return area;
}

} // namespace

// ---- decoders -----------------------------------------------------------------------------------

Bitmap DecodeJpeg(const QByteArray& bytes)
{
    Bitmap bitmap;
    char message[JMSG_LENGTH_MAX] = {0};
    bool tooLarge = false;
    if (!decodeJpegInto(bytes, bitmap, message, tooLarge)) {
        if (tooLarge)
            throw EOutOfMemory(StreamTexts::outOfMemory());
        throw EJPEG(QString::fromLocal8Bit(message));
    }
    return bitmap;
}

Bitmap DecodeJpegReduced(const QByteArray& bytes, const QSize& cover)
{
    Bitmap bitmap;
    char message[JMSG_LENGTH_MAX] = {0};
    bool tooLarge = false;
    if (!decodeJpegInto(bytes, bitmap, message, tooLarge, cover)) {
        if (tooLarge)
            throw EOutOfMemory(StreamTexts::outOfMemory());
        throw EJPEG(QString::fromLocal8Bit(message));
    }
    return bitmap;
}

bool TiffMemoryToDIB(const uchar* data, qint64 size, QByteArray& dib, QString& error)
{
    Bitmap bitmap;
    if (!readTiff(data, size, bitmap, error))
        return false;
    TQmDIB packed;
    packed.AssignBitmap(bitmap);
    dib = packed.SaveToClipboardFormat();
    return true;
}

Bitmap DecodeTiff(const QByteArray& bytes)
{
    Bitmap bitmap;
    QString error;
    if (!readTiff(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), bitmap, error))
        throw EHyperBitmapException(error);
    return bitmap;
}

Bitmap DecodeIcon(const QByteArray& bytes)
{
    if (bytes.size() < 6)
        return Bitmap();
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const int count = p[4] | (p[5] << 8);
    if (count == 0 || 6 + qint64(count) * 16 > bytes.size())
        return Bitmap();
    std::vector<IconEntry> entries;
    for (int i = 0; i < count; ++i) {
        const uchar* e = p + 6 + 16 * i;
        IconEntry entry;
        entry.width = e[0] ? e[0] : 256;
        entry.height = e[1] ? e[1] : 256;
        const int colorCount = e[2];
        entry.bitCount = e[6] | (e[7] << 8);
        if (entry.bitCount == 0)
            entry.bitCount = colorCount == 2 ? 1 : colorCount == 16 ? 4 : colorCount ? 8 : 0;
        entry.size = quint32(e[8]) | quint32(e[9]) << 8 | quint32(e[10]) << 16 | quint32(e[11]) << 24;
        entry.offset = quint32(e[12]) | quint32(e[13]) << 8 | quint32(e[14]) << 16 | quint32(e[15]) << 24;
        entries.push_back(entry);
    }
    // The 32 by 32 entry with most colours, else the largest (then most colours).
    auto better = [](const IconEntry& a, const IconEntry& b) {
        const bool a32 = a.width == 32 && a.height == 32, b32 = b.width == 32 && b.height == 32;
        if (a32 != b32)
            return a32;
        const qint64 areaA = qint64(a.width) * a.height, areaB = qint64(b.width) * b.height;
        if (!a32 && areaA != areaB)
            return areaA > areaB;
        return a.bitCount > b.bitCount;
    };
    std::stable_sort(entries.begin(), entries.end(), better);
    try {
        return decodeIconEntry(bytes, entries.front());
    } catch (const Exception&) {
        return Bitmap();
    }
}

Bitmap DecodeBmp(ByteStream& stream)
{
    TQmDIB dib;
    dib.LoadFromStream(stream);
    return dib.ToBitmap();
}

void SaveBitmapAsBmp(const Bitmap& bitmap, ByteStream& stream)
{
    TQmDIB dib;
    dib.AssignBitmap(bitmap);
    dib.SaveToStream(stream);
}

// ---- area averaging and the pixel fallback --------------------------------------------------

namespace {

// One row of a bitmap as opaque colours, whatever its storage.
void rowColours(const QImage& image, const QList<QRgb>& table, int y, std::vector<QRgb>& out)
{
    const int width = image.width();
    out.resize(size_t(width));
    const uchar* line = image.constScanLine(y);
    auto fromTable = [&](int index) { return index < table.size() ? table[index] | 0xFF000000u : 0xFF000000u; };
    switch (image.format()) {
    case QImage::Format_Indexed8:
        for (int x = 0; x < width; ++x)
            out[size_t(x)] = fromTable(line[x]);
        break;
    case QImage::Format_Mono:
        for (int x = 0; x < width; ++x)
            out[size_t(x)] = fromTable((line[x >> 3] >> (7 - (x & 7))) & 1);
        break;
    case QImage::Format_BGR888:
        for (int x = 0; x < width; ++x)
            out[size_t(x)] = qRgb(line[3 * x + 2], line[3 * x + 1], line[3 * x]);
        break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        for (int x = 0; x < width; ++x)
            out[size_t(x)] = reinterpret_cast<const QRgb*>(line)[x] | 0xFF000000u;
        break;
    default:
        for (int x = 0; x < width; ++x)
            out[size_t(x)] = image.pixel(x, y) | 0xFF000000u;
        break;
    }
}

// The colours of the given columns of one row: a picture drawn much narrower than it is
// converts only the pixels that show, not its whole rows.
void sampledRowColours(const QImage& image, const QList<QRgb>& table, int y, const std::vector<int>& columns,
                       std::vector<QRgb>& out)
{
    out.resize(columns.size());
    const uchar* line = image.constScanLine(y);
    auto fromTable = [&](int index) { return index < table.size() ? table[index] | 0xFF000000u : 0xFF000000u; };
    const QImage::Format format = image.format();
    for (size_t i = 0; i < columns.size(); ++i) {
        const int x = columns[i];
        QRgb p;
        switch (format) {
        case QImage::Format_Indexed8:
            p = fromTable(line[x]);
            break;
        case QImage::Format_Mono:
            p = fromTable((line[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        case QImage::Format_BGR888:
            p = qRgb(line[3 * x + 2], line[3 * x + 1], line[3 * x]);
            break;
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
            p = reinterpret_cast<const QRgb*>(line)[x] | 0xFF000000u;
            break;
        default:
            p = image.pixel(x, y) | 0xFF000000u;
            break;
        }
        out[i] = p;
    }
}

} // namespace

QImage AreaAverageReduce(const QImage& src, int width, int height)
{
    if (src.isNull() || src.width() <= 0 || src.height() <= 0 || width <= 0 || height <= 0)
        return QImage();
    QImage target(width, height, QImage::Format_RGB32);
    if (target.isNull())
        return QImage();
    // The source is read a row at a time in whatever storage it has: a large picture is never
    // copied whole into another format to be reduced.
    const QList<QRgb> table = src.colorTable();
    std::vector<QRgb> in;
    const double sx = double(src.width()) / width;
    const double sy = double(src.height()) / height;

    // The source pixels each target column (row) meets, with the length by which they overlap.
    struct Span {
        int first;
        std::vector<double> weights;
    };
    auto spans = [](int count, int sourceCount, double scale) {
        std::vector<Span> out(static_cast<size_t>(count));
        for (int t = 0; t < count; ++t) {
            const double lo = t * scale;
            const double hi = (t + 1) * scale - 0.000001;
            const int first = std::clamp(int(std::floor(lo)), 0, sourceCount - 1);
            const int last = std::clamp(int(std::floor(hi)), first, sourceCount - 1);
            Span& s = out[size_t(t)];
            s.first = first;
            for (int i = first; i <= last; ++i)
                s.weights.push_back(std::max(0.0, std::min(double(i + 1), hi) - std::max(double(i), lo)));
        }
        return out;
    };
    const std::vector<Span> columns = spans(width, src.width(), sx);
    const std::vector<Span> rows = spans(height, src.height(), sy);
    const double area = sx * sy;

    std::vector<double> line(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0.0);
        const Span& rs = rows[size_t(y)];
        for (size_t j = 0; j < rs.weights.size(); ++j) {
            const double wy = rs.weights[j];
            rowColours(src, table, rs.first + int(j), in);
            for (int x = 0; x < width; ++x) {
                const Span& cs = columns[size_t(x)];
                double r = 0, g = 0, b = 0;
                for (size_t i = 0; i < cs.weights.size(); ++i) {
                    const QRgb p = in[cs.first + int(i)];
                    r += cs.weights[i] * qRed(p);
                    g += cs.weights[i] * qGreen(p);
                    b += cs.weights[i] * qBlue(p);
                }
                line[size_t(3 * x)] += wy * r;
                line[size_t(3 * x + 1)] += wy * g;
                line[size_t(3 * x + 2)] += wy * b;
            }
        }
        QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < width; ++x) {
            auto channel = [&](int k) { return std::clamp(int(std::lround(line[size_t(3 * x + k)] / area)), 0, 255); };
            out[x] = qRgb(channel(0), channel(1), channel(2));
        }
    }
    return target;
}

void PixelFallback(QPainter& painter, const QImage& bitmap, const QRect& R, const QRect& W)
{
    if (R.isEmpty() || bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0)
        return;
    const QRect area = W & R;
    if (area.isEmpty())
        return;
    const QImage img = bitmap.format() == QImage::Format_ARGB32 ? bitmap : bitmap.convertToFormat(QImage::Format_ARGB32);
    const qint64 bw = img.width(), bh = img.height();
    const qint64 rw = R.width(), rh = R.height();
    auto opaque = [&](int x, int y, QRgb& color) {
        color = img.pixel(x, y);
        return qAlpha(color) != 0;
    };
    QRgb color;
    if (rw < bw && rh < bh) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const int sx = int(bw * (x - R.left()) / rw);
                const int sy = int(bh * (y - R.top()) / rh);
                if (opaque(sx, sy, color))
                    painter.fillRect(QRect(x, y, 1, 1), QColor::fromRgb(color | 0xFF000000u));
            }
    } else if (rw > bw && rh > bh) {
        const int firstRow = int(bh * (area.top() - R.top()) / rh);
        const int lastRow = int(std::min<qint64>(bh * (area.bottom() + 1 - R.top()) / rh + 1, bh - 1));
        const int firstCol = int(bw * (area.left() - R.left()) / rw);
        const int lastCol = int(std::min<qint64>(bw * (area.right() + 1 - R.left()) / rw + 1, bw - 1));
        painter.save();
        painter.setClipRect(area, Qt::IntersectClip);
        for (int j = firstRow; j <= lastRow; ++j) {
            const int top = int(R.top() + rh * j / bh), bottom = int(R.top() + rh * (j + 1) / bh);
            for (int i = firstCol; i <= lastCol; ++i) {
                if (!opaque(i, j, color))
                    continue;
                const int left = int(R.left() + rw * i / bw), right = int(R.left() + rw * (i + 1) / bw);
                painter.fillRect(QRect(left, top, right - left, bottom - top), QColor::fromRgb(color | 0xFF000000u));
            }
        }
        painter.restore();
    }
}

// ---- THyperImage ------------------------------------------------------------------------------

std::shared_ptr<THyperImage> THyperImage::FromStream(ByteStream& stream)
{
    const qint64 start = stream.position();
    const quint8 type = THyperGraphic::GetImageFormat(stream);
    if (type < ImageTypeBMP || type > ImageTypeTIFF)
        throw EHyperBitmapException(unsupported());
    std::shared_ptr<THyperImage> image(new THyperImage);
    image->m_type = type;
    if (type == ImageTypeBMP) {
        image->m_decoded = DecodeBmp(stream);
        image->m_decodeCount = 1;
    } else {
        stream.seek(start);
        image->m_kept = stream.readBytes(stream.remaining());
        image->decode();
    }
    const Bitmap& bitmap = *image->m_decoded;
    image->m_width = bitmap.width();
    image->m_height = bitmap.height();
    image->m_transparent = bitmap.hasTransparentColor();
    image->m_transparentColor = bitmap.transparentColor();
    return image;
}

std::shared_ptr<THyperImage> THyperImage::FromBitmap(const Bitmap& bitmap)
{
    std::shared_ptr<THyperImage> image(new THyperImage);
    image->m_type = ImageTypeBMP;
    image->m_decoded = bitmap;
    image->m_decodeCount = 1;
    image->m_width = bitmap.width();
    image->m_height = bitmap.height();
    image->m_transparent = bitmap.hasTransparentColor();
    image->m_transparentColor = bitmap.transparentColor();
    return image;
}

THyperImage::~THyperImage()
{
    for (TImageCache* cache : m_caches)
        cache->m_image = nullptr;
}

void THyperImage::decode()
{
    switch (m_type) {
    case ImageTypeIcon: m_decoded = DecodeIcon(m_kept); break;
    case ImageTypeJPEG: m_decoded = DecodeJpeg(m_kept); break;
    case ImageTypeGIF: {
        MemoryStream stream(m_kept);
        TGifBitmap gif;
        gif.LoadFromStream(stream);
        m_decoded = gif;
        break;
    }
    case ImageTypeTIFF: m_decoded = DecodeTiff(m_kept); break;
    default: throw EHyperBitmapException(unsupported());
    }
    ++m_decodeCount;
}

const Bitmap& THyperImage::EnsureDecoded()
{
    if (!m_decoded) {
        if (m_kept.isEmpty())
            throw EHyperBitmapException(QStringLiteral("NO BITMAP"));
        decode();
    }
    return *m_decoded;
}

std::shared_ptr<TImageCache> THyperImage::GetCache(ColorRef key)
{
    // Caches are held by the pictures; the image only lists them.
    for (TImageCache* cache : m_caches)
        if (cache->m_key == key)
            if (auto held = cache->weak_from_this().lock())
                return held;
    std::shared_ptr<TImageCache> cache(new TImageCache(this, key));
    m_caches.push_back(cache.get());
    return cache;
}

void THyperImage::CacheRemoved(TImageCache* cache)
{
    const auto it = std::find(m_caches.begin(), m_caches.end(), cache);
    if (it == m_caches.end())
        throw EHyperBitmapException(QStringLiteral("THyperImage.CacheRemoved"));
    m_caches.erase(it);
    // With no cache left the half-width copy goes, and the decoded bitmap too when it can be
    // rebuilt from the bytes.
    if (m_caches.empty()) {
        m_halfWidth = QImage();
        if (!m_kept.isEmpty())
            m_decoded.reset();
    }
}

void THyperImage::GetTransparency(ColorRef& color, bool& flag) const
{
    color = m_transparentColor;
    flag = m_transparent;
}

void THyperImage::SaveToStream(ByteStream& stream) const
{
    if (!m_kept.isEmpty()) {
        stream.write(m_kept);
        return;
    }
    if (!m_decoded)
        throw EHyperBitmapException(QStringLiteral("THyperImage.SaveToStream"));
    SaveBitmapAsBmp(*m_decoded, stream);
}

// ---- TImageCache ------------------------------------------------------------------------------

TImageCache::~TImageCache()
{
    if (m_image) {
        try {
            m_image->CacheRemoved(this);
        } catch (const Exception&) {
            // Not listed: nothing to undo.
        }
    }
}

THyperImage& TImageCache::image()
{
    if (!m_image)
        throw EHyperBitmapException(QStringLiteral("NO BITMAP"));
    return *m_image;
}

const Bitmap& TImageCache::GetMask()
{
    if (m_mask)
        return *m_mask;
    THyperImage& img = image();
    if (m_key == kColorNone) {
        Bitmap mask(img.GetWidth(), img.GetHeight(), 1);
        mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        m_mask = mask;
        return *m_mask;
    }
    const Bitmap& decoded = img.EnsureDecoded();
    TQmDIB dib;
    dib.AssignBitmap(decoded);
    dib.ConversionColor = m_key & 0xFFFFFF;
    // A 1-bit picture is already in the target format: widen it so that the conversion
    // compares colours instead of handing back the picture itself.
    if (dib.GetPixelFormat() == PixelFormat1Bit)
        dib.SetPixelFormat(PixelFormat8Bit);
    dib.SetPixelFormat(PixelFormat1Bit);
    m_mask = dib.ToBitmap();
    m_mask->setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    return *m_mask;
}

namespace {

// The source pixel whose centre lies nearest under target pixel t of n, for a source of
// length m (the choice of nearest-pixel stretching).
int nearestSource(qint64 t, qint64 n, qint64 m)
{
    return int(std::min<qint64>((2 * t + 1) * m / (2 * n), m - 1));
}

// Pictures whose decoded pixels take less memory than this are always sampled directly: their
// rows are close enough together that a narrower copy would save little and cost memory.
constexpr qsizetype kNarrowCopyMinBytes = 4 * 1024 * 1024;

// The bytes a pixel takes in the storages a narrower copy is made of; 0 for others.
int narrowCopyDepth(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Indexed8: return 1;
    case QImage::Format_BGR888: return 3;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: return 4;
    default: return 0;
    }
}

// Writes count opaque colours to out, each read as four bytes at its byte offset in the row in
// (blue, green, red and one more byte of the row, as 24- and 32-bit rows both are). The same
// offsets in the row ahead, read next, are asked for meanwhile: each row of a zoomed picture
// starts in another page of it, where the processor's own prefetching starts over.
constexpr int kGatherStep = 8;

void gatherPixelsPlain(const uchar* in, const uchar* ahead, const qint32* offsets, int count, QRgb* out)
{
    for (int x = 0; x < count; ++x) {
        if (x % kGatherStep == 0)
            __builtin_prefetch(ahead + offsets[x]);
        quint32 v;
        std::memcpy(&v, in + offsets[x], 4);
        out[x] = 0xFF000000u | qFromLittleEndian(v);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Whether the processor has the 32-byte loads, shuffles and gathers of AVX2 (asked once).
bool hasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// The same, eight pixels to a gathering load where the processor has one.
__attribute__((target("avx2"))) void gatherPixelsAvx2(const uchar* in, const uchar* ahead, const qint32* offsets,
                                                      int count, QRgb* out)
{
    static_assert(kGatherStep == 8);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        __builtin_prefetch(ahead + offsets[x]);
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + x));
        const __m256i pixels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(in), at, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(pixels, opaque));
    }
    gatherPixelsPlain(in, ahead, offsets + x, count - x, out + x);
}
#endif

void gatherPixels(const uchar* in, const uchar* ahead, const qint32* offsets, int count, QRgb* out)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAvx2()) {
        gatherPixelsAvx2(in, ahead, offsets, count, out);
        return;
    }
#endif
    gatherPixelsPlain(in, ahead, offsets, count, out);
}

// Four neighbouring columns whose bytes lie within 16 bytes of a row (a picture reduced by
// little, or a part of it drawn at its own size): one unaligned load and one byte shuffle pick
// their pixels, where a gathering load costs a few cycles a pixel on many processors.
struct PixelGroup {
    qint32 base = 0;      // byte offset of the first column's pixel in the row
    bool shuffled = false;
    quint8 mask[16] = {}; // for each pixel: its blue, green and red byte from base, then none
};

// The groups of columns 4g to 4g + 3 for rows of rowBytes bytes, from the columns' byte offsets.
std::vector<PixelGroup> pixelGroups(const std::vector<qint32>& offsets, qsizetype rowBytes)
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
#else
    constexpr bool ssse3 = false;
#endif
    std::vector<PixelGroup> groups(ssse3 ? offsets.size() / 4 : 0);
    for (size_t g = 0; g < groups.size(); ++g) {
        PixelGroup& group = groups[g];
        group.base = offsets[4 * g];
        group.shuffled = offsets[4 * g + 3] - group.base + 3 <= 16 && group.base + 16 <= rowBytes;
        if (!group.shuffled)
            continue;
        for (int j = 0; j < 4; ++j) {
            const int at = offsets[4 * g + size_t(j)] - group.base;
            for (int k = 0; k < 3; ++k)
                group.mask[4 * j + k] = quint8(at + k);
            group.mask[4 * j + 3] = 0x80;  // a zero byte, made opaque below
        }
    }
    return groups;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("ssse3"))) void shufflePixelsSsse3(const uchar* in, const uchar* ahead, const PixelGroup* groups,
                                                         int count, QRgb* out)
{
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    for (int g = 0; g < count; ++g) {
        if (g % 4 == 0)
            __builtin_prefetch(ahead + groups[g].base);
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + groups[g].base));
        const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(groups[g].mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * g), _mm_or_si128(_mm_shuffle_epi8(bytes, mask), opaque));
    }
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The same, two groups to a load, a shuffle and a store where the processor has 32-byte ones:
// half the instructions a pixel, which the sampling of a photo zoomed in was waiting on.
__attribute__((target("avx2"))) void shufflePixelsAvx2(const uchar* in, const uchar* ahead, const PixelGroup* groups,
                                                       int count, QRgb* out)
{
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    int g = 0;
    for (; g + 2 <= count; g += 2) {
        if (g % 4 == 0)
            __builtin_prefetch(ahead + groups[g].base);
        const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + groups[g + 1].base),
                                                  reinterpret_cast<const __m128i*>(in + groups[g].base));
        const __m256i mask = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(groups[g + 1].mask),
                                                 reinterpret_cast<const __m128i*>(groups[g].mask));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * g),
                            _mm256_or_si256(_mm256_shuffle_epi8(bytes, mask), opaque));
    }
    if (g < count)
        shufflePixelsSsse3(in, ahead, groups + g, count - g, out + 4 * g);
}
#endif

// Writes the pixels of count groups (four to a group) to out, as gatherPixels does.
void shufflePixels([[maybe_unused]] const uchar* in, [[maybe_unused]] const uchar* ahead,
                   [[maybe_unused]] const PixelGroup* groups, [[maybe_unused]] int count, [[maybe_unused]] QRgb* out)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (hasAvx2()) {
        shufflePixelsAvx2(in, ahead, groups, count, out);
        return;
    }
    shufflePixelsSsse3(in, ahead, groups, count, out);
#else
    Q_UNREACHABLE();  // no group is shuffled where there is no byte shuffle
#endif
}

struct ColumnRun {
    int from, to;
    bool shuffled;
};

// Columns from up to to (exclusive) as runs of whole shuffled groups and runs gathered.
std::vector<ColumnRun> columnRuns(int from, int to, const std::vector<PixelGroup>& groups)
{
    std::vector<ColumnRun> runs;
    for (int x = from; x < to;) {
        const size_t g = size_t(x / 4);
        const bool shuffled = x % 4 == 0 && x + 4 <= to && g < groups.size() && groups[g].shuffled;
        const int next = shuffled ? x + 4 : std::min(to, (x / 4 + 1) * 4);
        if (!runs.empty() && runs.back().shuffled == shuffled)
            runs.back().to = next;
        else
            runs.push_back({x, next, shuffled});
        x = next;
    }
    return runs;
}

} // namespace

const QImage* THyperImage::HalfWidthImage()
{
    const Bitmap& decoded = EnsureDecoded();
    if (!m_halfWidth.isNull())
        return &m_halfWidth;
    const QImage& source = decoded.image();
    const int depth = narrowCopyDepth(source.format());
    if (depth == 0 || source.sizeInBytes() < kNarrowCopyMinBytes || source.width() < 2)
        return nullptr;
    const int width = source.width() / 2, height = source.height();
    QImage copy(width, height, source.format());
    if (copy.isNull())
        return nullptr;  // no memory for it: the picture itself is sampled
    if (depth == 1)
        copy.setColorTable(source.colorTable());
    std::vector<qsizetype> offsets(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        offsets[size_t(x)] = qsizetype(nearestSource(x, width, source.width())) * depth;
    for (int y = 0; y < height; ++y) {
        const uchar* in = source.constScanLine(y);
        uchar* out = copy.scanLine(y);
        switch (depth) {
        case 1:
            for (int x = 0; x < width; ++x)
                out[x] = in[offsets[size_t(x)]];
            break;
        case 3:
            for (int x = 0; x < width; ++x)
                std::memcpy(out + 3 * x, in + offsets[size_t(x)], 3);
            break;
        default:
            for (int x = 0; x < width; ++x)
                std::memcpy(out + 4 * x, in + offsets[size_t(x)], 4);
            break;
        }
    }
    m_halfWidth = std::move(copy);
    return &m_halfWidth;
}

const QImage& TImageCache::SamplingSource(const QSize& size)
{
    THyperImage& img = image();
    const QImage& source = img.EnsureDecoded().image();
    // A row of the screen image reads its source row across the part that shows. Where
    // neighbouring samples lie in one cache line of that row (drawn wider than the row's bytes
    // over 64), a copy at half the width halves the memory read; narrower than that every
    // sample reads its own line either way, and a one-off small drawing (a thumbnail) does not
    // pay for the copy.
    const qint64 width = source.width();
    const int depth = narrowCopyDepth(source.format());
    if (depth > 0 && qint64(size.width()) * 2 <= width && qint64(size.width()) * 64 > width * depth)
        if (const QImage* copy = img.HalfWidthImage())
            return *copy;
    return source;
}

template <class Make>
const QImage& TImageCache::sized(std::vector<SizedImage>& list, const QSize& size, Make make)
{
    constexpr size_t kSizesKept = 4;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].size == size) {
            std::rotate(list.begin(), list.begin() + qsizetype(i), list.begin() + qsizetype(i) + 1);
            return list.front().image;
        }
    }
    QImage image = make();
    if (list.size() >= kSizesKept)
        list.pop_back();
    list.insert(list.begin(), SizedImage{size, std::move(image), QSize()});
    return list.front().image;
}

const QImage& TImageCache::DisplayImage(const QSize& drawn)
{
    THyperImage& img = image();
    const int pw = img.GetWidth(), ph = img.GetHeight();
    const QSize size(std::clamp(drawn.width(), 1, std::max(1, pw)), std::clamp(drawn.height(), 1, std::max(1, ph)));
    return sized(m_displays, size, [&] {
        const Bitmap& decoded = img.EnsureDecoded();
        if (decoded.isEmpty())
            return QImage();
        const bool transparent = m_key != kColorNone;
        if (size == QSize(decoded.width(), decoded.height())) {
            if (!transparent)
                return decoded.toRgb32();
            QImage display = decoded.image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ClearKeyColour(display);
            return display;
        }
        // Drawn smaller: only the pixels that show are taken, and only their rows converted.
        QImage display(size, transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        if (display.isNull())
            throw EOutOfMemory(StreamTexts::outOfMemory());
        SamplePixels(size, QRegion(display.rect()), display.bits(), display.bytesPerLine(), QPoint(0, 0));
        if (transparent)
            ClearKeyColour(display);
        return display;
    });
}

void TImageCache::ClearKeyColour(QImage& image) const
{
    const QRgb key = rgbFromColorRef(m_key) & 0xFFFFFFu;
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = (line[x] & 0xFFFFFFu) == key ? 0u : (line[x] | 0xFF000000u);
    }
}

bool TImageCache::SamplePixels(const QSize& size, const QRegion& area, uchar* bits, qsizetype stride, QPoint origin)
{
    if (image().EnsureDecoded().isEmpty())
        return false;
    const QRect box = area.boundingRect();
    if (box.isEmpty())
        return true;
    const QImage& source = SamplingSource(size);
    const QList<QRgb> table = source.colorTable();
    // The source columns of the area, and only the source pixels sampled are read where the
    // storage allows (an area is small against the rows of a large picture).
    std::vector<int> columns(size_t(box.width()));
    for (int x = 0; x < box.width(); ++x)
        columns[size_t(x)] = nearestSource(box.left() + x, size.width(), source.width());
    const QImage::Format format = source.format();
    // 24- and 32-bit rows: the byte offsets of the columns, whose pixels are read four bytes at
    // a time; in 24-bit rows only up to lastWhole, where the fourth byte is still in the row.
    const bool rgb32 = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
    const int depth = format == QImage::Format_BGR888 ? 3 : rgb32 ? 4 : 0;
    std::vector<qint32> offsets;
    const int lastWhole = depth == 3 ? (int(source.bytesPerLine()) - 4) / 3 : source.width() - 1;
    if (depth > 0 && source.bytesPerLine() <= std::numeric_limits<qint32>::max()) {
        offsets.resize(columns.size());
        for (size_t x = 0; x < columns.size(); ++x)
            offsets[x] = depth * columns[x];
    }
    const std::vector<PixelGroup> groups = pixelGroups(offsets, source.bytesPerLine());
    std::vector<QRgb> row;
    int rowOf = -1;
    for (const QRect& r : area) {
        const int from = r.left() - box.left(), count = r.width();
        // Columns only grow: those read four bytes at a time come first.
        int whole = from;
        if (!offsets.empty())
            while (whole < from + count && columns[size_t(whole)] <= lastWhole)
                ++whole;
        const std::vector<ColumnRun> runs = columnRuns(from, whole, groups);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const int sy = nearestSource(y, size.height(), source.height());
            QRgb* line = reinterpret_cast<QRgb*>(bits + (y - origin.y()) * stride) + (r.left() - origin.x()) - from;
            const uchar* in = source.constScanLine(sy);
            if (!offsets.empty()) {
                // Two rows ahead: the next one is already on its way.
                const uchar* ahead = y + 2 <= r.bottom()
                                         ? source.constScanLine(nearestSource(y + 2, size.height(), source.height()))
                                         : in;
                for (const ColumnRun& run : runs) {
                    if (run.shuffled)
                        shufflePixels(in, ahead, groups.data() + run.from / 4, (run.to - run.from) / 4, line + run.from);
                    else
                        gatherPixels(in, ahead, offsets.data() + run.from, run.to - run.from, line + run.from);
                }
                for (int x = whole; x < from + count; ++x) {
                    const uchar* b = in + offsets[size_t(x)];
                    line[x] = qRgb(b[2], b[1], b[0]);
                }
            } else if (rgb32) {
                for (int x = from; x < from + count; ++x)
                    line[x] = reinterpret_cast<const QRgb*>(in)[columns[size_t(x)]] | 0xFF000000u;
            } else {
                // Other storages: the colours of the area's columns of the row, once a row.
                if (sy != rowOf) {
                    sampledRowColours(source, table, sy, columns, row);
                    rowOf = sy;
                }
                for (int x = from; x < from + count; ++x)
                    line[x] = row[size_t(x)];
            }
        }
    }
    return true;
}

const QImage& TImageCache::PartImage(const QSize& size, const QRect& part)
{
    if (m_part.size == size && m_part.rect == part && !m_part.image.isNull())
        return m_part.image;
    m_part = Part{};
    const bool transparent = m_key != kColorNone;
    if (image().EnsureDecoded().isEmpty())
        return m_part.image;
    QImage piece(part.size(), transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (piece.isNull())
        throw EOutOfMemory(StreamTexts::outOfMemory());
    SamplePixels(size, QRegion(part), piece.bits(), piece.bytesPerLine(), part.topLeft());
    if (transparent)
        ClearKeyColour(piece);
    m_part = Part{size, part, std::move(piece)};
    return m_part.image;
}

void TImageCache::Draw(QPainter& painter, const QRect& R, const QRect& V)
{
    const QRect W = paintableArea(painter) & V;
    if (W.isEmpty() || R.isEmpty())
        return;
    if (routeOf(painter) == Route::Printer) {
        drawPrinter(painter, R);
        return;
    }
    // On pixel surfaces the picture is needed only at the device pixels it covers; anything
    // else (a recorded metafile, which may be played back larger) gets it whole.
    QSize drawn(image().GetWidth(), image().GetHeight());
    QPaintDevice* device = painter.device();
    if (device
        && (device->devType() == QInternal::Widget || device->devType() == QInternal::Image
            || device->devType() == QInternal::Pixmap)) {
        const qreal ratio = device->devicePixelRatioF();
        const QRectF onDevice = painter.worldTransform().mapRect(QRectF(R));
        auto pixels = [&](qreal length) { return int(std::clamp<qreal>(std::ceil(length * ratio), 1, 1 << 30)); };
        drawn = QSize(pixels(onDevice.width()), pixels(onDevice.height()));
        // A picture larger on the device than the part that can show (zoomed in, partly
        // scrolled away) is sampled only where it shows, with the pixels the whole image would
        // have there.
        const int pw = image().GetWidth(), ph = image().GetHeight();
        const QSize size(std::clamp(drawn.width(), 1, std::max(1, pw)), std::clamp(drawn.height(), 1, std::max(1, ph)));
        const QRectF shown = painter.worldTransform().mapRect(QRectF(W));
        const double kx = size.width() / onDevice.width(), ky = size.height() / onDevice.height();
        const auto index = [](double v) { return int(std::clamp<double>(v, -1, 1 << 30)); };
        const QRect part = QRect(QPoint(index(std::floor((shown.left() - onDevice.left()) * kx)) - 1,
                                        index(std::floor((shown.top() - onDevice.top()) * ky)) - 1),
                                 QPoint(index(std::ceil((shown.right() - onDevice.left()) * kx)) + 1,
                                        index(std::ceil((shown.bottom() - onDevice.top()) * ky)) + 1))
                           & QRect(QPoint(0, 0), size);
        if (!part.isEmpty() && qint64(part.width()) * part.height() * 4 < qint64(size.width()) * size.height() * 3) {
            // An opaque picture drawn pixel for pixel (unscaled, moved by whole pixels) onto a
            // 32-bit image is sampled straight into it, within the painter's clip.
            const QTransform t = painter.deviceTransform();
            QImage* target = device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
            if (target && m_key == kColorNone && size == R.size() && ratio == 1 && t.type() <= QTransform::TxTranslate
                && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy()) && painter.opacity() == 1
                && (target->format() == QImage::Format_RGB32 || target->format() == QImage::Format_ARGB32_Premultiplied)
                && painter.compositionMode() == QPainter::CompositionMode_SourceOver && target->isDetached()) {
                const QPoint shift(int(t.dx()), int(t.dy()));
                QRegion area = QRegion(W & R);
                if (painter.hasClipping())
                    area &= painter.clipRegion();
                // In device pixels, then in the image of the picture's size.
                area = area.translated(shift) & target->rect();
                const QPoint corner = R.topLeft() + shift;
                SamplePixels(size, area.translated(-corner), target->bits(), target->bytesPerLine(), -corner);
                return;
            }
            const QImage& piece = PartImage(size, part);
            if (piece.isNull())
                return;
            const double ux = double(R.width()) / size.width(), uy = double(R.height()) / size.height();
            painter.save();
            painter.setClipRect(W, Qt::IntersectClip);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(QRectF(R.left() + part.left() * ux, R.top() + part.top() * uy, part.width() * ux,
                                     part.height() * uy),
                              piece);
            painter.restore();
            return;
        }
    }
    const QImage& display = DisplayImage(drawn);
    if (display.isNull())
        return;
    painter.save();
    painter.setClipRect(W, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(R), display);
    painter.restore();
}

// Printers get the picture reduced by area averaging when R is smaller than it, and its own
// pixels otherwise. The reduced image is kept per device resolution and drawn at every
// rectangle it covers: every page, copy and placement of the picture on one printer uses one
// reduction (and a PDF page embeds it once). Opaque pictures with many colours (photos) go to
// the page as they are and may be compressed as photos; transparent pictures and pictures
// of few colours are sent lossless, as their exact pixels matter.
void TImageCache::drawPrinter(QPainter& painter, const QRect& R)
{
    THyperImage& img = image();
    QPaintDevice* device = painter.device();
    const QSize dpi = device ? QSize(device->logicalDpiX(), device->logicalDpiY()) : QSize();
    QImage print;
    if (R.width() < img.GetWidth() || R.height() < img.GetHeight()) {
        print = ReducedForPrinter(dpi, R.size());
        if (print.isNull()) {
            const QImage& display = DisplayImage(QSize(img.GetWidth(), img.GetHeight()));
            PixelFallback(painter, display, R, R);
            return;
        }
    } else {
        print = DisplayImage(QSize(img.GetWidth(), img.GetHeight()));
        if (print.isNull())
            return;
    }
    painter.save();
    painter.setRenderHint(QPainter::LosslessImageRendering, NeedsExactPixels());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(R), print);
    painter.restore();
}

bool TImageCache::NeedsExactPixels()
{
    if (m_exactPixels)
        return *m_exactPixels;
    THyperImage& img = image();
    bool exact = true;
    if (m_key != kColorNone) {
        exact = true;  // the transparency mask must stay sharp
    } else if (img.GetImageType() == ImageTypeJPEG) {
        exact = false;  // already a photo's compression
    } else {
        const Bitmap& decoded = img.EnsureDecoded();
        if (decoded.bitCount() > 8) {
            // Few colours mean drawings and line art; a photo shows hundreds at once.
            constexpr size_t kFewColours = 256;
            std::unordered_set<QRgb> seen;
            const QImage& source = decoded.image();
            const QList<QRgb> table = source.colorTable();
            std::vector<QRgb> row;
            for (int y = 0; y < decoded.height() && seen.size() <= kFewColours; ++y) {
                rowColours(source, table, y, row);
                // Drawings are long runs of one colour: only a change of colour is looked up.
                QRgb last = row.empty() ? 0 : ~row.front();
                for (const QRgb c : row) {
                    if (c == last)
                        continue;
                    last = c;
                    if (seen.insert(c).second && seen.size() > kFewColours)
                        break;
                }
            }
            exact = seen.size() <= kFewColours;
        }
    }
    m_exactPixels = exact;
    return exact;
}

QImage TImageCache::ReducedForPrinter(const QSize& dpi, const QSize& size)
{
    // A reduction made for this resolution serves every rectangle it covers: rectangles that
    // differ only by rounding, or smaller placements of the picture.
    for (auto it = m_prints.begin(); it != m_prints.end(); ++it) {
        if (it->dpi != dpi)
            continue;
        if (it->size.width() + 1 >= size.width() && it->size.height() + 1 >= size.height()) {
            std::rotate(m_prints.begin(), it, it + 1);
            return m_prints.front().image;
        }
        m_prints.erase(it);
        break;
    }
    QImage reduced = MakeReduced(size);
    if (reduced.isNull())
        return reduced;
    constexpr size_t kKept = 4;
    if (m_prints.size() >= kKept)
        m_prints.pop_back();
    m_prints.insert(m_prints.begin(), SizedImage{size, reduced, dpi});
    return reduced;
}

QImage TImageCache::MakeReduced(const QSize& size)
{
    THyperImage& img = image();
    const bool transparent = m_key != kColorNone;
    // A JPEG reduced to half its size or less is decoded at a reduced scale by the decoder
    // itself, so the picture is never held whole for the reduction.
    if (!transparent && img.GetImageType() == ImageTypeJPEG && !img.m_kept.isEmpty()
        && qint64(size.width()) * 2 <= img.GetWidth() && qint64(size.height()) * 2 <= img.GetHeight()) {
        try {
            const Bitmap small = DecodeJpegReduced(img.m_kept, size);
            if (!small.isEmpty())
                return AreaAverageReduce(small.image(), size.width(), size.height());
        } catch (const Exception&) {
            // Decoded whole below, as the picture was loaded.
        }
    }
    // Reduce the colours; the mask is not averaged but sampled, so that a pixel stays either
    // transparent or not.
    const Bitmap& decoded = img.EnsureDecoded();
    QImage reduced = AreaAverageReduce(decoded.image(), size.width(), size.height());
    if (reduced.isNull() || !transparent)
        return reduced;
    reduced = reduced.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = rgbFromColorRef(m_key) & 0xFFFFFFu;
    const QImage& source = decoded.image();
    const QList<QRgb> table = source.colorTable();
    const qint64 mw = decoded.width(), mh = decoded.height();
    // Only the source pixels the mask samples are read.
    std::vector<int> columns(size_t(reduced.width()));
    for (int x = 0; x < reduced.width(); ++x)
        columns[size_t(x)] = int(mw * x / reduced.width());
    std::vector<QRgb> row;
    for (int y = 0; y < reduced.height(); ++y) {
        sampledRowColours(source, table, int(mh * y / reduced.height()), columns, row);
        QRgb* line = reinterpret_cast<QRgb*>(reduced.scanLine(y));
        for (int x = 0; x < reduced.width(); ++x)
            if ((row[size_t(x)] & 0xFFFFFFu) == key)
                line[x] = 0;
    }
    return reduced;
}

// ---- THyperBitmap -----------------------------------------------------------------------------

THyperBitmap::~THyperBitmap()
{
    // The caches unregister from the image, which must still exist then.
    m_cache.reset();
    m_otherCache.reset();
}

void THyperBitmap::takeImage(std::shared_ptr<THyperImage> image)
{
    m_cache.reset();
    m_otherCache.reset();
    m_image = std::move(image);
    // Screens here are always true-colour: no palette to realise.
    PaletteModified = false;
}

void THyperBitmap::LoadFromStream(ByteStream& stream)
{
    std::shared_ptr<THyperImage> image = THyperImage::FromStream(stream);
    takeImage(std::move(image));
    bool flag = false;
    m_image->GetTransparency(m_transparentColor, flag);
    m_transparent = flag;
    m_colorSet = false;
    Changed();
}

void THyperBitmap::SaveToStream(ByteStream& stream) const
{
    if (!m_image)
        throw EHyperBitmapException(QStringLiteral("THyperImage.SaveToStream"));
    m_image->SaveToStream(stream);
}

void THyperBitmap::Assign(const Graphic& source)
{
    if (auto other = dynamic_cast<const THyperBitmap*>(&source)) {
        if (other == this)
            return;
        takeImage(other->m_image);
        m_transparent = other->m_transparent;
        m_colorSet = other->m_colorSet;
        m_transparentColor = other->m_transparentColor;
        Changed();
        return;
    }
    if (auto dib = dynamic_cast<const TQmDIB*>(&source)) {
        AssignBitmap(dib->ToBitmap());
        return;
    }
    if (!source.GetEmpty() && source.GetWidth() > 0 && source.GetHeight() > 0) {
        if (!Bitmap::sizeAllowed(source.GetWidth(), source.GetHeight()))
            throw EOutOfMemory(StreamTexts::outOfMemory());
        QImage canvas(source.GetWidth(), source.GetHeight(), QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            QPainter painter(&canvas);
            const_cast<Graphic&>(source).Draw(painter, canvas.rect());
        }
        AssignBitmap(Bitmap::fromImage(canvas.convertToFormat(QImage::Format_BGR888)));
        return;
    }
    THyperGraphic::Assign(source);
}

void THyperBitmap::AssignBitmap(const Bitmap& bitmap)
{
    takeImage(THyperImage::FromBitmap(bitmap));
    bool flag = false;
    m_image->GetTransparency(m_transparentColor, flag);
    m_transparent = flag;
    m_colorSet = false;
    Changed();
}

bool THyperBitmap::AssignTo(Graphic& destination) const
{
    if (auto dib = dynamic_cast<TQmDIB*>(&destination)) {
        if (!m_image)
            return false;
        dib->AssignBitmap(m_image->AssignTo());
        return true;
    }
    return THyperGraphic::AssignTo(destination);
}

Bitmap THyperBitmap::ToBitmap() const
{
    if (!m_image)
        throw EHyperBitmapException(QStringLiteral("NO BITMAP"));
    return m_image->AssignTo();
}

quint8 THyperBitmap::GetImageType() const
{
    return m_image ? m_image->GetImageType() : quint8(ImageTypeUnknown);
}

QList<QRgb> THyperBitmap::GetPalette() const
{
    const auto& halftone = GetHalftonePalette();
    return QList<QRgb>(halftone.begin(), halftone.end());
}

void THyperBitmap::SetPalette(const QList<QRgb>&)
{
    throw EHyperBitmapException(QStringLiteral("THyperBitmap.setPalette not supported"));
}

void THyperBitmap::SetTransparent(bool value)
{
    if (value == m_transparent)
        return;
    m_transparent = value;
    switchCache();
    Changed();
}

void THyperBitmap::SetTransparentColor(ColorRef color)
{
    if (color == m_transparentColor)
        return;
    m_transparentColor = color;
    m_colorSet = true;
    switchCache();
    Changed();
}

void THyperBitmap::switchCache()
{
    // The new cache is taken before the old one is let go: an image left without caches
    // drops its decoded bitmap, and the next draw would decode the picture again.
    std::shared_ptr<TImageCache> previous = std::move(m_cache);
    m_cache.reset();
    if (previous)
        EnsureCache();
    if (previous && previous != m_cache)
        m_otherCache = std::move(previous);
}

void THyperBitmap::EnsureCache()
{
    if (!m_image)
        throw EHyperBitmapException(QStringLiteral("THyperBitmap.DrawClipped"));
    if (!m_cache) {
        const ColorRef key = m_transparent && m_transparentColor != kColorNone ? m_transparentColor : kColorNone;
        if (m_otherCache && m_otherCache->Key() == key)
            m_cache = std::move(m_otherCache);
        else
            m_cache = m_image->GetCache(key);
    }
}

void THyperBitmap::DrawClipped(QPainter& painter, const QRect& R, const QRect& V)
{
    EnsureCache();
    m_cache->Draw(painter, R, V);
}

Bitmap THyperBitmap::CreateBitmap()
{
    EnsureCache();
    return m_cache->GetMask();
}
