/*
 * Keeps device-independent bitmaps in memory, reads and writes them as bitmap files or packed
 * clipboard blocks, and converts them between 1, 4, 8 and 24 bits, RLE and halftone.
 * TQmInternalDIB holds the header, colour table and pixel rows; TQmDIB shares it between copies
 * and makes its own copy before changing it in place. Loading normalises 16- and 32-bit pixels to
 * 24 bits, so the converters meet four depths. A conversion builds a complete new DIB and then
 * moves it over the old one. Drawing turns the DIB into an image, dithering a scaled copy when a
 * halftone mode is set.
 */
#include "Hyper/QmDIB.h"

#include "base/HalftonePalette.h"

#include <cmath>
#include <cstring>
#include <numeric>

namespace {

QString invalidDIB(const char* what)
{
    return QStringLiteral("TQmInternalDIB.LoadFromStream: ") + QLatin1String(what);
}

// Values are put together byte by byte, lowest byte first, so reading depends neither on the
// alignment of p nor on the machine's byte order. put32 and put16 write the same order.
quint32 le32(const uchar* p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24; }
quint16 le16(const uchar* p) { return quint16(p[0] | p[1] << 8); }
void put32(QByteArray& out, quint32 v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.append(b, 4);
}
void put16(QByteArray& out, quint16 v)
{
    const char b[2] = {char(v), char(v >> 8)};
    out.append(b, 2);
}

// Dimensions arrive as 64-bit values so that they can be judged before any narrower arithmetic is
// done with them.
void checkPixelCount(qint64 width, qint64 height)
{
    if (!Bitmap::sizeAllowed(width, height))
        throw EOutOfResources(QStringLiteral("GetFileMap: Cannot Make File Mapping Object"));
}

// The zero fill matters: the 1-bit converters set only the white bits, and the RLE decoder leaves
// skipped pixels at index 0. An allocation failure is reported with the same exception as a
// refused size.
std::vector<uchar> allocateBits(qint64 size)
{
    try {
        return std::vector<uchar>(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(QStringLiteral("GetFileMap: Cannot Make File Mapping Object"));
    }
}

// The size field is written as 40 whatever biSize holds, because just these eleven fields follow.
// Casting the height keeps the bit pattern of a negative, top-down value.
QByteArray headerBytes(const TBitmapInfoHeader& h)
{
    QByteArray out;
    put32(out, 40);
    put32(out, quint32(h.biWidth));
    put32(out, quint32(h.biHeight));
    put16(out, h.biPlanes);
    put16(out, h.biBitCount);
    put32(out, h.biCompression);
    put32(out, h.biSizeImage);
    put32(out, quint32(h.biXPelsPerMeter));
    put32(out, quint32(h.biYPelsPerMeter));
    put32(out, h.biClrUsed);
    put32(out, h.biClrImportant);
    return out;
}

// Gives 2, 16 or 256 entries for the palette depths and 0 for true colour.
int defaultColors(int bitCount)
{
    return bitCount <= 8 ? 1 << bitCount : 0;
}

// ---- pixel access ---------------------------------------------------------------------------

inline int indexAt(const uchar* row, int x, int bitCount)
{
    // Packed pixels start at the high end of a byte. At 1 bit, pixel 10 is in byte 1 and is
    // shifted down by 5; at 4 bits, an even pixel is the upper half and an odd one the lower half.
    switch (bitCount) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default: return row[x];
    }
}

// Changes one pixel and leaves those sharing its byte alone. At 1 bit, pixel 10 uses mask 0x20 in
// byte 1. An index too large for the depth loses its upper bits.
inline void setIndex(uchar* row, int x, int bitCount, int index)
{
    switch (bitCount) {
    case 1: {
        const uchar bit = uchar(0x80 >> (x & 7));
        if (index & 1)
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= uchar(~bit);
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = uchar((row[x >> 1] & 0xF0) | (index & 0x0F));
        else
            row[x >> 1] = uchar((row[x >> 1] & 0x0F) | ((index & 0x0F) << 4));
        break;
    default: row[x] = uchar(index); break;
    }
}

struct Rgb {
    int r, g, b;
};

// The new DIB a converter writes, with the source's size and orientation.
TQmInternalDIB makeTarget(const TQmInternalDIB& source, int bitCount, int colorsUsed)
{
    // Copying the source header carries over the resolution and the sign of the height; the fields
    // that depend on the format are then set again. Callers must still fill the colour table when
    // the new depth uses one.
    TQmInternalDIB target;
    target.Width = source.Width;
    target.Height = source.Height;
    target.Header = source.Header;
    target.Header.biSize = 40;
    target.Header.biBitCount = quint16(bitCount);
    target.Header.biCompression = BI_RGB;
    target.Header.biSizeImage = 0;
    target.Header.biClrUsed = quint32(colorsUsed);
    target.Header.biClrImportant = 0;
    // Compressed bits are stored bottom-up, so the decoded picture gets a positive height.
    if (source.Header.biCompression == BI_RLE8 || source.Header.biCompression == BI_RLE4)
        target.Header.biHeight = source.Height;
    target.Bits = allocateBits(target.rowSize() * target.Height);
    target.PaletteChanged = true;
    return target;
}

void copyColors(const TQmInternalDIB& from, TQmInternalDIB& to)
{
    to.Colors = from.Colors;
}

// Index 0 is black, so a freshly zeroed bit array is an all-black picture and converters need to
// set only white pixels.
void setBlackWhite(TQmInternalDIB& dib)
{
    dib.Colors.fill(0);
    dib.setColor(0, qRgb(0, 0, 0));
    dib.setColor(1, qRgb(255, 255, 255));
    dib.Header.biClrUsed = 2;
}

// Each converter calls this first, before it reads rows whose layout depends on the depth.
void requireFormat(const TQmInternalDIB& dib, int bitCount, quint32 compression, const char* name,
                   const char* suffix)
{
    if (dib.Header.biBitCount != bitCount || dib.Header.biCompression != compression)
        throw EQmDIBBadDIBType(QLatin1String(name) + QLatin1String(suffix));
}

const char* const kComboError = ": Invalid Bitcount & Compression Combination";

// ---- expansions -----------------------------------------------------------------------------

void expandIndices(TQmInternalDIB& dib, int fromBits, int toBits, const char* name)
{
    // Indices and colours are taken over unchanged, and so is the number of used colours: a 1-bit
    // DIB with two colours becomes an 8-bit one that still declares two. The source is replaced
    // only after the last row, so its rows stay readable throughout.
    requireFormat(dib, fromBits, BI_RGB, name, kComboError);
    TQmInternalDIB target = makeTarget(dib, toBits, int(dib.Header.biClrUsed));
    copyColors(dib, target);
    for (int y = 0; y < dib.Height; ++y) {
        const uchar* src = dib.row(y);
        uchar* dst = target.row(y);
        for (int x = 0; x < dib.Width; ++x)
            setIndex(dst, x, toBits, indexAt(src, x, fromBits));
    }
    dib = std::move(target);
}

void indicesToTrueColor(TQmInternalDIB& dib, int fromBits, const char* name)
{
    // Colour table entries are stored blue, green, red, which is also the byte order of a 24-bit
    // pixel, so three bytes are copied without swapping. The table has room for 256 entries, so
    // even the highest 8-bit index stays inside it.
    requireFormat(dib, fromBits, BI_RGB, name, kComboError);
    TQmInternalDIB target = makeTarget(dib, 24, 0);
    for (int y = 0; y < dib.Height; ++y) {
        const uchar* src = dib.row(y);
        uchar* dst = target.row(y);
        for (int x = 0; x < dib.Width; ++x) {
            const uchar* c = dib.Colors.data() + 4 * indexAt(src, x, fromBits);
            dst[3 * x] = c[0];
            dst[3 * x + 1] = c[1];
            dst[3 * x + 2] = c[2];
        }
    }
    dib = std::move(target);
}

// ---- to 1 bit by exact colour ---------------------------------------------------------------

void toOneBit(TQmInternalDIB& dib, int fromBits, ColorRef key, const char* name, const char* suffix)
{
    // Pixels that equal the key colour exactly become white and all others black; there is no
    // tolerance. The key has red in its lowest byte, so 0x0000FF gives red 255, green 0 and blue
    // 0.
    requireFormat(dib, fromBits, BI_RGB, name, suffix);
    const int kr = int(key & 0xFF), kg = int((key >> 8) & 0xFF), kb = int((key >> 16) & 0xFF);
    TQmInternalDIB target = makeTarget(dib, 1, 2);
    setBlackWhite(target);
    // For palette sources the answer is the same for every pixel of one index.
    std::array<uchar, 256> match{};
    if (fromBits <= 8)
        for (int i = 0; i < 256; ++i) {
            const uchar* c = dib.Colors.data() + 4 * i;
            // If several table entries hold the key colour, each of them matches, so the result
            // depends on the colour and not on the index.
            match[size_t(i)] = c[2] == kr && c[1] == kg && c[0] == kb;
        }
    for (int y = 0; y < dib.Height; ++y) {
        const uchar* src = dib.row(y);
        uchar* dst = target.row(y);
        for (int x = 0; x < dib.Width; ++x) {
            bool on;
            if (fromBits == 24)
                on = src[3 * x + 2] == kr && src[3 * x + 1] == kg && src[3 * x] == kb;
            else
                on = match[size_t(indexAt(src, x, fromBits))];
            if (on)
                dst[x >> 3] |= uchar(0x80 >> (x & 7));
        }
    }
    dib = std::move(target);
}

// ---- RLE ------------------------------------------------------------------------------------

// Encodes the rows of a 4- or 8-bit DIB. Pixels are handled one by one; for 4 bits a run's
// value byte repeats the pixel in both halves and absolute runs pack two pixels a byte.
void encodeRLE(TQmInternalDIB& dib, int bits, const char* name)
{
    requireFormat(dib, bits, BI_RGB, name, kComboError);
    // The uncompressed size is the upper limit for the output. Noisy pictures can grow under RLE,
    // and the conversion then fails instead of returning something larger than its source.
    const qint64 capacity = dib.rowSize() * dib.Height;
    QByteArray out;
    out.reserve(qsizetype(capacity));
    const QString failed = QLatin1String(name) + QLatin1String(": Compression Failed");
    // The limit is checked before the bytes are added, and it covers the row and picture end marks
    // as well.
    auto putBytes = [&](std::initializer_list<int> values) {
        if (out.size() + qint64(values.size()) > capacity)
            throw EQmDIBCompressionFailed(failed);
        for (int v : values)
            out.append(char(v));
    };
    std::vector<int> px(size_t(dib.Width));
    for (int y = 0; y < dib.Height; ++y) {
        const uchar* src = dib.row(y);
        for (int x = 0; x < dib.Width; ++x)
            px[size_t(x)] = indexAt(src, x, bits);
        const int w = dib.Width;
        int i = 0;
        while (i < w) {
            int run = 1;
            // A run's length has to fit one byte, so 300 equal pixels are stored as runs of 255
            // and 45. Runs never cross a row end.
            while (i + run < w && run < 255 && px[size_t(i + run)] == px[size_t(i)])
                ++run;
            if (run >= 2) {
                const int v = bits == 8 ? px[size_t(i)] : (px[size_t(i)] << 4) | px[size_t(i)];
                putBytes({run, v});
                i += run;
                continue;
            }
            // A literal: up to the point where two equal pixels begin a run.
            int j = i + 1;
            // For the pixels 1 2 3 3 the literal stops at the first 3, giving a literal of two
            // pixels followed by a run of two.
            while (j < w && j - i < 255 && !(j + 1 < w && px[size_t(j)] == px[size_t(j + 1)]))
                ++j;
            const int count = j - i;
            if (count == 0)
                throw EQmDIBCompressionFailed(QLatin1String(name) + QLatin1String(": WriteAbsolute Error"));
            // After a zero byte the values 0, 1 and 2 mean end of line, end of picture and delta,
            // so a literal this short cannot be stored as an absolute run. Each pixel is written
            // as a run of one instead; at 4 bits the pixel sits in the upper half, which is read
            // first.
            if (count <= 2) {
                for (int k = i; k < j; ++k)
                    putBytes({1, bits == 8 ? px[size_t(k)] : px[size_t(k)] << 4});
            } else {
                putBytes({0, count});
                int bytesWritten = 0;
                if (bits == 8) {
                    for (int k = i; k < j; ++k)
                        putBytes({px[size_t(k)]});
                    bytesWritten = count;
                } else {
                    for (int k = i; k < j; k += 2) {
                        const int hi = px[size_t(k)];
                        const int lo = k + 1 < j ? px[size_t(k + 1)] : 0;
                        putBytes({(hi << 4) | lo});
                        ++bytesWritten;
                    }
                }
                // Absolute data is padded to an even number of bytes. Five 4-bit pixels take three
                // bytes and one zero; five 8-bit pixels take five and one.
                if (bytesWritten & 1)
                    putBytes({0});
            }
            i = j;
        }
        // Each row is closed with an end-of-line mark, the last one included, and the
        // end-of-picture mark follows after the loop.
        putBytes({0, 0});
    }
    putBytes({0, 1});
    TQmInternalDIB target = dib;
    target.Header.biCompression = bits == 8 ? BI_RLE8 : BI_RLE4;
    target.Header.biHeight = dib.Height;
    target.Header.biSizeImage = quint32(out.size());
    target.Bits.assign(out.begin(), out.end());
    dib = std::move(target);
}

// Decodes RLE8 or RLE4 bits. Runs that reach past the end of their row are cut there; data
// that moves below the last row ends the picture.
void decodeRLE(TQmInternalDIB& dib, int bits, const char* name, int firstErrorNumber)
{
    requireFormat(dib, bits, bits == 8 ? BI_RLE8 : BI_RLE4, name, kComboError);
    TQmInternalDIB target = makeTarget(dib, bits, int(dib.Header.biClrUsed));
    copyColors(dib, target);
    // The three kinds of truncated data are numbered from the caller's first number: 1 to 3 for 8
    // bits and 5 to 7 for 4 bits.
    auto bad = [&](int n) {
        return EQmDIBInvalidDIB(QLatin1String(name) + QStringLiteral(": Bad RLE Data %1").arg(firstErrorNumber + n));
    };
    const uchar* p = dib.Bits.data();
    const uchar* const end = p + dib.Bits.size();
    int x = 0, y = 0;
    const int w = dib.Width, h = dib.Height;
    // x never goes past w: pixels beyond the row end are dropped, and the column cannot
    // overflow however many runs and moves the data holds.
    auto put = [&](int value) {
        if (x < w && y < h)
            setIndex(target.row(y), x, bits, value);
        x = std::min(x + 1, w);
    };
    // Data that stops without an end-of-picture mark is accepted if it stops between two codes.
    // Pixels that were not reached keep index 0.
    while (p < end && y < h) {
        if (end - p < 2)
            throw bad(0);
        const int count = p[0];
        const int value = p[1];
        p += 2;
        if (count > 0) {
            // The run is cut to the room left in the row. At 4 bits the two halves of the value
            // alternate: count 3 with value 0x12 gives the pixels 1, 2, 1.
            const int n = std::min(count, std::max(0, w - x));
            for (int k = 0; k < n; ++k)
                put(bits == 8 ? value : ((k & 1) ? value & 0x0F : value >> 4));
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of picture
            p = end;
            break;
        case 2: // delta
            if (end - p < 2)
                throw bad(1);
            // A delta moves right and down without writing, so the pixels passed over keep index
            // 0. The row may land beyond the last one, and the loop condition then ends the
            // decoding.
            x = std::min(x + p[0], w);
            y += p[1];
            p += 2;
            break;
        default: { // absolute run
            const int n = value;
            // The value byte is the pixel count, at least 3 here. Five 4-bit pixels need 3 data
            // bytes and occupy 4 with the padding.
            const qint64 bytes = bits == 8 ? n : (n + 1) / 2;
            const qint64 padded = (bytes + 1) & ~qint64(1);
            if (end - p < bytes)
                throw bad(2);
            for (int k = 0; k < n; ++k) {
                put(bits == 8 ? p[k] : ((k & 1) ? p[k >> 1] & 0x0F : p[k >> 1] >> 4));
            }
            // Only the data bytes are required. If the padding byte is missing at the very end,
            // the pointer stops at the end and does not step past it.
            p += std::min<qint64>(padded, end - p);
            break;
        }
        }
    }
    dib = std::move(target);
}

// ---- colour reduction -----------------------------------------------------------------------

enum Axis { AxisLeaf, AxisRed, AxisGreen, AxisBlue };

// Nodes form a full binary tree kept in an array: the root is 0 and the children of node n are
// 2n+1 and 2n+2. A leaf that no colour reached keeps leafIndex -1.
struct Node {
    int axis = AxisLeaf;
    double threshold = 0;
    int leafIndex = -1;
};

// Running weighted sums of the three channels and of their squares, enough to give mean and
// variance without a second pass over the items.
struct Stats {
    long double n = 0, sr = 0, sg = 0, sb = 0, qr = 0, qg = 0, qb = 0;
    void add(int r, int g, int b, long double weight)
    {
        n += weight;
        sr += weight * r;
        sg += weight * g;
        sb += weight * b;
        qr += weight * r * r;
        qg += weight * g * g;
        qb += weight * b * b;
    }
    // Both functions divide by the total weight, so they must not be called for an empty range.
    long double mean(long double s) const { return s / n; }
    // Mean of the squares minus the square of the mean: the values 10 and 20 with weight 1 give
    // 250 - 225 = 25.
    long double var(long double s, long double q) const { return q / n - (s / n) * (s / n); }
};

int roundColor(long double v)
{
    // Halves go to the even neighbour in the default rounding mode, so 2.5 becomes 2. The clamp
    // keeps the result a valid channel value.
    return std::clamp(int(std::nearbyint(double(v))), 0, 255);
}

// Builds the division tree over weighted colours. The items are partitioned in place; a leaf
// gives the next palette entry. lowAxisTest picks the blue test of the grid reduction.
struct Divider {
    struct Item {
        int r, g, b;
        long double weight;
        int tag;  // grid cell or unused
    };
    std::vector<Node> nodes;
    QList<QRgb> palette;
    // Number of splits from the root to a leaf, equal to the target bit depth, so at most 16 or
    // 256 palette entries can arise.
    int depth;
    bool gridTest;
    // Called once for each palette entry made, to report progress; may be empty.
    std::function<void()> step;

    // Handles the items from from up to but not including to. Splitting always goes on to the full
    // depth, even when a range is empty or holds one colour, because lookup expects every path to
    // end in a leaf at that level.
    void divide(std::vector<Item>& items, size_t from, size_t to, int node, int level)
    {
        Stats s;
        for (size_t i = from; i < to; ++i)
            s.add(items[i].r, items[i].g, items[i].b, items[i].weight);
        if (level == depth) {
            nodes[size_t(node)].axis = AxisLeaf;
            // An empty leaf adds no palette entry, so a picture with few colours gets a palette
            // shorter than the depth allows.
            if (to > from) {
                nodes[size_t(node)].leafIndex = int(palette.size());
                palette.append(qRgb(roundColor(s.mean(s.sr)), roundColor(s.mean(s.sg)), roundColor(s.mean(s.sb))));
                // The tag takes over the palette index. It moves with the item when ranges are
                // partitioned, so the caller can read it after the whole tree is built.
                for (size_t i = from; i < to; ++i)
                    items[i].tag = nodes[size_t(node)].leafIndex;
                if (step)
                    step();
            }
            return;
        }
        int axis = AxisGreen;
        double threshold = 0;
        if (to > from) {
            const long double vr = s.var(s.sr, s.qr), vg = s.var(s.sg, s.qg), vb = s.var(s.sb, s.qb);
            // Variances are compared with weights 3, 4 and 2 for red, green and blue, so a lower
            // green spread can outweigh a higher blue one. With variances 20, 30 and 50, red fails
            // 60 >= 120; blue then compares 100 with 120 and loses to green, but in the grid
            // reduction it compares 100 with 90 and wins.
            if (3 * vr >= 4 * vg && 3 * vr >= 2 * vb)
                axis = AxisRed;
            else if (3 * vr > 4 * vg || 2 * vb > (gridTest ? 3 : 4) * vg)
                axis = AxisBlue;
            threshold = double(axis == AxisRed ? s.mean(s.sr) : axis == AxisBlue ? s.mean(s.sb) : s.mean(s.sg));
        }
        nodes[size_t(node)].axis = axis;
        nodes[size_t(node)].threshold = threshold;
        auto value = [axis](const Item& it) { return axis == AxisRed ? it.r : axis == AxisBlue ? it.b : it.g; };
        // The range is cut at its mean: green values 10, 20 and 60 have mean 30, so 10 and 20 go
        // left and 60 goes right. Equal values go left, and lookup has to use the same comparison,
        // or a pixel could end in another leaf than the one built from it.
        const auto mid = std::partition(items.begin() + qsizetype(from), items.begin() + qsizetype(to),
                                        [&](const Item& it) { return value(it) <= threshold; });
        const size_t split = size_t(mid - items.begin());
        divide(items, from, split, 2 * node + 1, level + 1);
        divide(items, split, to, 2 * node + 2, level + 1);
    }

    int lookup(int r, int g, int b, const char* name) const
    {
        int node = 0;
        for (;;) {
            const Node& n = nodes[size_t(node)];
            switch (n.axis) {
            // A leaf without a palette entry answers with index 0, so the result can always be
            // stored as a pixel.
            case AxisLeaf: return std::max(0, n.leafIndex);
            case AxisRed: node = 2 * node + (r <= n.threshold ? 1 : 2); break;
            case AxisGreen: node = 2 * node + (g <= n.threshold ? 1 : 2); break;
            case AxisBlue: node = 2 * node + (b <= n.threshold ? 1 : 2); break;
            default: throw EQmDIBInvalidDIB(QLatin1String(name) + QLatin1String(": Invalid DivideID"));
            }
        }
    }
};

void writeIndexed(TQmInternalDIB& dib, int bits, const QList<QRgb>& palette,
                  const std::function<int(const uchar*)>& indexOf)
{
    // The source must be 24-bit, since indexOf is given a pointer to the blue, green and red bytes
    // of each pixel. The palette's length becomes the declared colour count and may be below the
    // maximum.
    TQmInternalDIB target = makeTarget(dib, bits, int(palette.size()));
    for (int i = 0; i < palette.size(); ++i)
        target.setColor(i, palette[i]);
    for (int y = 0; y < dib.Height; ++y) {
        const uchar* src = dib.row(y);
        uchar* dst = target.row(y);
        for (int x = 0; x < dib.Width; ++x)
            setIndex(dst, x, bits, indexOf(src + 3 * x));
    }
    dib = std::move(target);
}

void reduceHigh(TQmInternalDIB& dib, int bits, const char* name, const std::function<void()>& step)
{
    // The precise reduction: every pixel is an item of weight 1, and every pixel is later sent
    // down the tree again. Memory and time therefore grow with the picture's area, unlike the grid
    // version below.
    requireFormat(dib, 24, BI_RGB, name, ": Invalid Bitcount");
    Divider divider;
    divider.depth = bits;
    divider.gridTest = false;
    divider.step = step;
    // A tree of depth bits has 2^(bits+1) - 1 nodes: 511 for 8 bits, for which 512 are reserved.
    divider.nodes.resize(size_t(2) << bits);
    std::vector<Divider::Item> items;
    items.reserve(size_t(dib.Width) * size_t(dib.Height));
    for (int y = 0; y < dib.Height; ++y) {
        const uchar* src = dib.row(y);
        for (int x = 0; x < dib.Width; ++x)
            items.push_back({src[3 * x + 2], src[3 * x + 1], src[3 * x], 1, -1});
    }
    divider.divide(items, 0, items.size(), 0, 0);
    items = {};
    writeIndexed(dib, bits, divider.palette,
                 [&](const uchar* p) { return divider.lookup(p[2], p[1], p[0], name); });
}

void reduceLow(TQmInternalDIB& dib, int bits, const char* name, const std::function<void()>& step)
{
    // The fast reduction: pixels are first gathered into 65536 colour cells, so the tree is built
    // over the occupied cells and not over single pixels. Each pixel then needs just one table
    // access.
    requireFormat(dib, 24, BI_RGB, name, ": Invalid Bitcount");
    struct Cell {
        qint64 count = 0, r = 0, g = 0, b = 0;
    };
    std::vector<Cell> cells(65536);
    // Five bits of red, six of green and five of blue form the cell number. Red 200, green 100 and
    // blue 50 give 25, 25 and 6, so the cell is 51200 + 800 + 6 = 52006.
    auto cellOf = [](int r, int g, int b) { return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3); };
    for (int y = 0; y < dib.Height; ++y) {
        const uchar* src = dib.row(y);
        for (int x = 0; x < dib.Width; ++x) {
            const int r = src[3 * x + 2], g = src[3 * x + 1], b = src[3 * x];
            Cell& c = cells[size_t(cellOf(r, g, b))];
            ++c.count;
            // Only the bits lost by the cell number are summed. Their mean is added to the cell's
            // base colour below.
            c.r += r & 7;
            c.g += g & 3;
            c.b += b & 7;
        }
    }
    std::vector<Divider::Item> items;
    for (int i = 0; i < 65536; ++i) {
        const Cell& c = cells[size_t(i)];
        if (c.count == 0)
            continue;
        const int ri = i >> 11, gi = (i >> 5) & 63, bi = i & 31;
        // The cell number is taken apart again and the mean remainder added. For cell 52006 with a
        // mean blue remainder of 2, blue is 2 + 8 * 6 = 50. The pixel count becomes the weight, so
        // frequent colours pull the palette towards them.
        items.push_back({int(c.r / c.count) + 8 * ri, int(c.g / c.count) + 4 * gi, int(c.b / c.count) + 8 * bi,
                         (long double)c.count, i});
    }
    Divider divider;
    divider.depth = bits;
    divider.gridTest = true;
    divider.step = step;
    divider.nodes.resize(size_t(2) << bits);
    divider.divide(items, 0, items.size(), 0, 0);
    // Every item's tag is now its leaf's palette index. A cell's mean colour lies inside the
    // cell, so the cell is found again from the colour.
    std::vector<quint8> table(65536, 0);
    for (const auto& it : items)
        table[size_t(cellOf(it.r, it.g, it.b))] = quint8(it.tag);
    writeIndexed(dib, bits, divider.palette,
                 [&](const uchar* p) { return table[size_t(cellOf(p[2], p[1], p[0]))]; });
}

// ---- halftone -------------------------------------------------------------------------------

struct LevelTable {
    std::array<quint8, 769> level;  // wanted value -256 .. 512
    // Diffused errors can push a wanted value outside 0 to 255. It is clamped and shifted by 256,
    // so -256 reads entry 0 and 512 reads entry 768.
    int value(int wanted) const { return level[size_t(std::clamp(wanted, -256, 512) + 256)]; }
};

// Starts must rise. A value gets the number of the last start it has reached, and anything below
// the second start, negatives included, gets level 0. With the red starts, 100 has passed 26 and
// 77 but not 128, so its level is 2.
LevelTable makeLevels(std::initializer_list<int> starts)
{
    LevelTable t{};
    for (int v = -256; v <= 512; ++v) {
        int lvl = 0;
        int k = 0;
        for (int s : starts) {
            if (k > 0 && v >= s)
                lvl = k;
            ++k;
        }
        t.level[size_t(v + 256)] = quint8(lvl);
    }
    return t;
}

// Output intensities for each level, six reds, seven greens and five blues. The level starts in
// convertToHalftone lie at or near the midpoints between them, so each table needs as many entries
// as its list of starts.
const int kRedValues[6] = {0, 51, 102, 153, 204, 255};
const int kGreenValues[7] = {0, 43, 85, 128, 171, 214, 255};
const int kBlueValues[5] = {0, 64, 128, 192, 255};

// Error diffusion over the rows in memory order, serpentine. output receives the memory row,
// column and wanted values and answers the output colour (whose difference to the wanted
// value is the error carried on).
void diffuse(const TQmInternalDIB& source,
             const std::function<Rgb(int x, int y, int r, int g, int b)>& output)
{
    const int w = source.Width;
    // One extra slot at each end stays zero, so the neighbours of the first and last pixel can be
    // read without a test. Column x is therefore kept at x + 1.
    std::vector<Rgb> previous(size_t(w) + 2, Rgb{0, 0, 0}), current(size_t(w) + 2, Rgb{0, 0, 0});
    const int bits = source.Header.biBitCount;
    for (int y = 0; y < source.Height; ++y) {
        const uchar* src = source.row(y);
        const bool leftToRight = (y & 1) == 0;
        Rgb done{0, 0, 0};
        for (int k = 0; k < w; ++k) {
            const int x = leftToRight ? k : w - 1 - k;
            // The neighbour already finished in this row's direction; its column in the row above
            // supplies the third share of the error.
            const int back = leftToRight ? x - 1 : x + 1;
            int r, g, b;
            if (bits == 24) {
                b = src[3 * x];
                g = src[3 * x + 1];
                r = src[3 * x + 2];
            } else {
                const uchar* c = source.Colors.data() + 4 * indexAt(src, x, bits);
                b = c[0];
                g = c[1];
                r = c[2];
            }
            const Rgb& above = previous[size_t(x + 1)];
            const Rgb& aboveBack = previous[size_t(back + 1)];
            // Stored errors are output minus wanted, so they are subtracted: a pixel made too dark
            // brightens its neighbours. Reducing grey 100 to black and white, the first pixel
            // becomes black with error -100; the next wants 100 + 37 = 137, sums to 411 and
            // becomes white. The shares add up to 29/32, so a little of the error fades out.
            const int wr = r - (12 * done.r + 12 * above.r + 5 * aboveBack.r) / 32;
            const int wg = g - (12 * done.g + 12 * above.g + 5 * aboveBack.g) / 32;
            const int wb = b - (12 * done.b + 12 * above.b + 5 * aboveBack.b) / 32;
            const Rgb out = output(x, y, wr, wg, wb);
            done = Rgb{qint16(out.r - wr), qint16(out.g - wg), qint16(out.b - wb)};
            current[size_t(x + 1)] = done;
        }
        std::swap(previous, current);
        std::fill(current.begin(), current.end(), Rgb{0, 0, 0});
    }
}

void checkHalftoneSource(const TQmInternalDIB& dib, const char* name)
{
    // Rows are read as plain pixels by diffuse, so compressed DIBs must have been decoded before
    // this point.
    if (dib.Header.biCompression != BI_RGB)
        throw EQmDIBBadDIBType(QLatin1String(name) + QLatin1String(": Invalid DIB Format"));
    const int bits = dib.Header.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        throw EQmDIBBadDIBType(QLatin1String(name) + QLatin1String(": Invalid Bit Count"));
}

void convertToHalftone(TQmInternalDIB& dib)
{
    checkHalftoneSource(dib, "ConvertToHalfTone");
    // The level tables are built at the first call and then reused.
    static const LevelTable red = makeLevels({0, 26, 77, 128, 179, 231});
    static const LevelTable green = makeLevels({0, 22, 64, 107, 150, 193, 234});
    static const LevelTable blue = makeLevels({0, 32, 96, 160, 224});
    TQmInternalDIB target = makeTarget(dib, 8, HalftonePaletteSize);
    const auto& palette = GetHalftonePalette();
    for (int i = 0; i < HalftonePaletteSize; ++i)
        target.setColor(i, palette[size_t(i)]);
    diffuse(dib, [&](int x, int y, int r, int g, int b) {
        const int lr = red.value(r), lg = green.value(g), lb = blue.value(b);
        // Blue varies fastest, then green, then red, so the halftone palette has to be laid out in
        // that order. Grey 100 gives levels 2, 2 and 2, index 70 + 10 + 2 = 82, and the colour
        // 102, 85, 128. The highest index is 175 + 30 + 4 = 209.
        target.row(y)[x] = uchar(lr * 35 + lg * 5 + lb);
        return Rgb{kRedValues[lr], kGreenValues[lg], kBlueValues[lb]};
    });
    dib = std::move(target);
}

void convertToHalftoneBW(TQmInternalDIB& dib)
{
    checkHalftoneSource(dib, "ConvertToHalfToneBW");
    TQmInternalDIB target = makeTarget(dib, 1, 2);
    setBlackWhite(target);
    diffuse(dib, [&](int x, int y, int r, int g, int b) {
        // 384 is three times 128, so a pixel turns white when its average reaches 128. Black needs
        // no write because the target's bits start at zero.
        if (r + g + b >= 384) {
            target.row(y)[x >> 3] |= uchar(0x80 >> (x & 7));
            return Rgb{255, 255, 255};
        }
        return Rgb{0, 0, 0};
    });
    dib = std::move(target);
}

// ---- conversion chains ----------------------------------------------------------------------

struct Converter {
    // Every step moves its result over this object, so it must not be shared with another TQmDIB
    // while a chain runs.
    TQmInternalDIB& dib;
    // Way of reducing true colour: 0 uses the colour grid, 1 every pixel. Other values are refused
    // when a reduction is needed.
    quint8 method;
    // Key colour for conversions to 1 bit, handed on to toOneBit.
    ColorRef color;
    std::function<void()> step;

    [[noreturn]] void chainError()
    {
        throw EQmDIBBadDIBType(QStringLiteral("TQmIntenalDIB.SetPixelsFormat: PixelFormat Error"));
    }

    void decodeRLE8() { decodeRLE(dib, 8, "Convert8BitRLETo8BitRGB", 1); }
    void decodeRLE4() { decodeRLE(dib, 4, "Convert4BitRLETo4BitRGB", 5); }
    void trueColorTo8()
    {
        if (method == 0)
            reduceLow(dib, 8, "ConvertTrueColorTo8BitRGBLow", step);
        else if (method == 1)
            reduceHigh(dib, 8, "ConvertTrueColorTo8BitRGBHigh", step);
        else
            chainError();
    }
    void trueColorTo4()
    {
        if (method == 0)
            reduceLow(dib, 4, "ConvertTrueColorTo4BitRGBLow", step);
        else if (method == 1)
            reduceHigh(dib, 4, "ConvertTrueColorTo4BitRGBHigh", step);
        else
            chainError();
    }
    // 8 to 4 bits: the colours are reduced from their true colours.
    void eightTo4()
    {
        // The reducers accept just 24-bit pixels, so the DIB is expanded first. The check is made
        // here so that a wrong source is reported under this conversion's own name.
        requireFormat(dib, 8, BI_RGB, "Convert8BitRGBTo4BitRGB", ": Invalid Bitcount or Compression");
        indicesToTrueColor(dib, 8, "Convert8BitRGBToTrueColor");
        trueColorTo4();
    }

    // From an uncompressed format to an uncompressed target.
    void plain(quint8 from, quint8 to)
    {
        // Each supported pair returns directly. A pair that falls out of the switches, such as
        // equal formats or an RLE code, reaches chainError at the end.
        switch (from) {
        case PixelFormat1Bit:
            switch (to) {
            case PixelFormat4Bit: return expandIndices(dib, 1, 4, "Convert1BitRGBTo4BitRGB");
            case PixelFormat8Bit: return expandIndices(dib, 1, 8, "Convert1BitRGBTo8BitRGB");
            case PixelFormat24Bit: return indicesToTrueColor(dib, 1, "Convert1BitRGBToTrueColor");
            default: break;
            }
            break;
        case PixelFormat4Bit:
            switch (to) {
            case PixelFormat1Bit:
                return toOneBit(dib, 4, color, "Convert4BitRGBTo1BitRGB", kComboError);
            case PixelFormat8Bit: return expandIndices(dib, 4, 8, "Convert4BitRGBTo8BitRGB");
            case PixelFormat24Bit: return indicesToTrueColor(dib, 4, "Convert4BitRGBToTrueColor");
            default: break;
            }
            break;
        case PixelFormat8Bit:
            switch (to) {
            case PixelFormat1Bit:
                return toOneBit(dib, 8, color, "Convert8BitTo1BitRGB", ": Invalid Bitcount or Compression");
            case PixelFormat4Bit: return eightTo4();
            case PixelFormat24Bit: return indicesToTrueColor(dib, 8, "Convert8BitRGBToTrueColor");
            default: break;
            }
            break;
        case PixelFormat24Bit:
            switch (to) {
            case PixelFormat1Bit: return toOneBit(dib, 24, color, "ConvertTrueColorTo1BitRGB", ": Invalid Bitcount");
            case PixelFormat4Bit: return trueColorTo4();
            case PixelFormat8Bit: return trueColorTo8();
            default: break;
            }
            break;
        default: break;
        }
        chainError();
    }

    void run(quint8 from, quint8 to)
    {
        // Halftone targets take any uncompressed depth directly, so a compressed source needs only
        // decoding and no trip through 24 bits.
        if (to == PixelFormatHalftone || to == PixelFormatHalftoneBW) {
            if (from == PixelFormat4BitRLE)
                decodeRLE4();
            else if (from == PixelFormat8BitRLE)
                decodeRLE8();
            if (to == PixelFormatHalftone)
                convertToHalftone(dib);
            else
                convertToHalftoneBW(dib);
            return;
        }
        // Equal formats are an error here, so callers have to filter them out first, as
        // SetPixelFormat does.
        if (from == to || to > PixelFormat24Bit)
            chainError();
        // Decode a compressed source first.
        if (from == PixelFormat4BitRLE) {
            decodeRLE4();
            from = PixelFormat4Bit;
        } else if (from == PixelFormat8BitRLE) {
            decodeRLE8();
            from = PixelFormat8Bit;
        }
        const bool rle = to == PixelFormat4BitRLE || to == PixelFormat8BitRLE;
        // An RLE target is reached through the plain format of the same depth. From 8-bit RLE to
        // 4-bit RLE the chain is decode, reduce from 8 to 4 bits, encode; from plain 8-bit to
        // 8-bit RLE the middle step drops out.
        const quint8 plainTarget = to == PixelFormat4BitRLE ? quint8(PixelFormat4Bit)
                                 : to == PixelFormat8BitRLE ? quint8(PixelFormat8Bit) : to;
        if (from != plainTarget)
            plain(from, plainTarget);
        if (rle) {
            if (plainTarget == PixelFormat4Bit)
                encodeRLE(dib, 4, "Convert4BitRGBTo4BitRLE");
            else
                encodeRLE(dib, 8, "Convert8BitRGBTo8BitRLE");
        }
    }
};

// Progress text and number of expected steps for a conversion; a null message means that no
// progress is reported.
struct PhaseInfo {
    const char* message;
    int steps;
};

PhaseInfo phaseOf(quint8 from, quint8 to)
{
    // The listed pairs are those that build a new palette with the division tree. The step count
    // is the largest palette it can give, 16 or 256, matching one call of step for each entry.
    if (from == PixelFormat8Bit && to == PixelFormat4Bit) return {"PixelFormat 8Bit -> 4Bit", 16};
    if (from == PixelFormat8Bit && to == PixelFormat4BitRLE) return {"PixelFormat 8Bit -> 4BitRLE", 16};
    if (from == PixelFormat8BitRLE && to == PixelFormat4Bit) return {"PixelFormat 8BitRLE -> 4Bit", 16};
    if (from == PixelFormat8BitRLE && to == PixelFormat4BitRLE) return {"PixelFormat 8BitRLE -> 4BitRLE", 16};
    if (from == PixelFormat24Bit && to == PixelFormat4Bit) return {"PixelFormat 24Bit -> 4Bit", 16};
    if (from == PixelFormat24Bit && to == PixelFormat4BitRLE) return {"PixelFormat 24Bit -> 4BitRLE", 16};
    if (from == PixelFormat24Bit && to == PixelFormat8Bit) return {"PixelFormat 24Bit -> 8Bit", 256};
    if (from == PixelFormat24Bit && to == PixelFormat8BitRLE) return {"PixelFormat 24Bit -> 8BitRLE", 256};
    return {nullptr, 0};
}

} // namespace

// ---- TQmInternalDIB -----------------------------------------------------------------------------

qint64 DIBRowSize(qint64 width, int bitCount)
{
    // Rows are rounded up to a multiple of 4 bytes. Five pixels at 24 bits are 120 bits, and (120
    // + 31) / 32 = 4 words make 16 bytes. The 64-bit width keeps the product from overflowing.
    return ((width * bitCount + 31) / 32) * 4;
}

TQmInternalDIB::TQmInternalDIB()
{
    // A new object already has a header for one 8-bit pixel and a zeroed row, so it can stand in
    // for an empty picture.
    Header.biWidth = 1;
    Header.biHeight = 1;
    Header.biBitCount = 8;
    Header.biClrUsed = 2;
    Bits.assign(size_t(rowSize()), 0);
}

void TQmInternalDIB::CreateDIB(int width, int height, int colorsUsed, int bitCount)
{
    // A negative height asks for a top-down DIB. The smallest int is refused because its absolute
    // value does not fit in Height.
    if (width <= 0 || height == 0 || colorsUsed < 0 || colorsUsed > 256
        || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24)
        || height == std::numeric_limits<int>::min())
        throw EQmDIBInvalidDIBPara(QStringLiteral("TQmInternalDIB.CreateDIB: Invalid Parameters"));
    const qint64 absHeight = std::abs(qint64(height));
    checkPixelCount(width, absHeight);
    // The bits are allocated before any member changes, so a refused or failed allocation leaves
    // the DIB as it was.
    std::vector<uchar> bits = allocateBits(DIBRowSize(width, bitCount) * absHeight);
    Header = TBitmapInfoHeader{};
    Header.biWidth = width;
    Header.biHeight = height;
    Header.biBitCount = quint16(bitCount);
    Header.biClrUsed = quint32(colorsUsed);
    Width = width;
    Height = int(absHeight);
    Colors.fill(0);
    Bits = std::move(bits);
    PaletteChanged = true;
}

QRgb TQmInternalDIB::color(int index) const
{
    // Entries take four bytes in the order blue, green, red, zero. The index wraps at 256, so a
    // stray one still stays inside the table.
    const uchar* c = Colors.data() + 4 * (index & 0xFF);
    return qRgb(c[2], c[1], c[0]);
}

void TQmInternalDIB::setColor(int index, QRgb color)
{
    uchar* c = Colors.data() + 4 * (index & 0xFF);
    c[0] = uchar(qBlue(color));
    c[1] = uchar(qGreen(color));
    c[2] = uchar(qRed(color));
    c[3] = 0;
}

QList<QRgb> TQmInternalDIB::GetPaletteFromDIBInfos() const
{
    QList<QRgb> palette;
    const int n = int(std::min<quint32>(Header.biClrUsed, 256));
    for (int i = 0; i < n; ++i)
        palette.append(color(i));
    return palette;
}

quint8 TQmInternalDIB::GetPixelFormat() const
{
    // A format is the pair of depth and compression, and a pair that has no code raises.
    // loadBitmap relies on this as a check of headers it has just read.
    const QString prefix = QStringLiteral("TQmInternalDIB.GetPixelFormat: Invalid DIB");
    switch (Header.biBitCount) {
    case 1:
        if (Header.biCompression == BI_RGB)
            return PixelFormat1Bit;
        throw EQmDIBInvalidDIB(prefix + QStringLiteral("(1Bit)"));
    case 4:
        if (Header.biCompression == BI_RGB)
            return PixelFormat4Bit;
        if (Header.biCompression == BI_RLE4)
            return PixelFormat4BitRLE;
        throw EQmDIBInvalidDIB(prefix + QStringLiteral("(4Bit)"));
    case 8:
        if (Header.biCompression == BI_RGB)
            return PixelFormat8Bit;
        if (Header.biCompression == BI_RLE8)
            return PixelFormat8BitRLE;
        throw EQmDIBInvalidDIB(prefix + QStringLiteral("(8Bit)"));
    case 24:
        if (Header.biCompression == BI_RGB)
            return PixelFormat24Bit;
        throw EQmDIBInvalidDIB(prefix + QStringLiteral("(24Bit)"));
    default:
        throw EQmDIBInvalidDIB(prefix + QStringLiteral("(Illegal BitCount)"));
    }
}

void TQmInternalDIB::LoadFromStream(ByteStream& stream)
{
    const qint64 start = stream.position();
    uchar fileHeader[14];
    stream.read(fileHeader, 14);
    if (le16(fileHeader) != 0x4D42)
        throw EQmDIBInvalidDIBFile(QStringLiteral("TQmInternalDIB.LoadFromFile: File type is invalid"));
    // The file's offset to the bits counts from its own first byte. The start position is
    // therefore passed along, which lets a bitmap be read from the middle of a longer stream.
    loadBitmap(stream, start, true, le32(fileHeader + 2), le32(fileHeader + 10));
}

void TQmInternalDIB::LoadFromClipboardFormat(const QByteArray& block)
{
    MemoryStream stream(block);
    try {
        loadBitmap(stream, 0, false, 0, 0);
    } catch (const EQmDIBInvalidDIB& e) {
        // The error is recognised by its text, so the wording here and in loadBitmap must be
        // changed together. Other errors pass through unchanged.
        if (e.message() == invalidDIB("Invalid Bitmap Header Size"))
            throw EQmDIBInvalidDIB(QStringLiteral("TQmDIB.LoadFromClipboardFormat: Invalid Clipboard Data"));
        throw;
    }
}

// Reads header, colour table and bits. For a file, start is where its 14-byte header began;
// for a packed block there is no file header and the bits follow the colour table.
void TQmInternalDIB::loadBitmap(ByteStream& stream, qint64 start, bool fromFile, quint32 fileSize,
                                quint32 bitsOffset)
{
    // Everything is read into locals and checked first; the members are set once nothing more can
    // fail, so an exception leaves the DIB unchanged. The buffer has the size of the largest
    // header accepted.
    uchar head[124];
    stream.read(head, 4);
    const quint32 headerSize = le32(head);
    TBitmapInfoHeader h;
    quint32 masks[3] = {0, 0, 0};
    bool masksInHeader = false;
    qint64 fileColors = 0;      // entries stored in the file
    int colorBytes = 4;
    std::array<quint8, 1024> colors{};
    qint64 bitsSizeField = -1;  // bits size the file's own size field gives

    if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
        // The information header and its later extensions (which add masks, colour space and
        // profile fields after the same first 40 bytes).
        stream.read(head + 4, headerSize - 4);
        h.biSize = 40;
        h.biWidth = qint32(le32(head + 4));
        h.biHeight = qint32(le32(head + 8));
        h.biPlanes = le16(head + 12);
        h.biBitCount = le16(head + 14);
        h.biCompression = le32(head + 16);
        h.biSizeImage = le32(head + 20);
        h.biXPelsPerMeter = qint32(le32(head + 24));
        h.biYPelsPerMeter = qint32(le32(head + 28));
        h.biClrUsed = le32(head + 32);
        h.biClrImportant = le32(head + 36);
        const int bits = h.biBitCount;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            throw EQmDIBInvalidDIB(invalidDIB("Invalid BitCout"));
        if (headerSize >= 52) {
            masks[0] = le32(head + 40);
            masks[1] = le32(head + 44);
            masks[2] = le32(head + 48);
            masksInHeader = true;
        }
        fileColors = h.biClrUsed;
        // Zero means the full table for the depth, for example 256 entries at 8 bits, and no table
        // above 8 bits. A true-colour file may still declare colours, and these have to be read to
        // get past them.
        if (fileColors == 0)
            fileColors = defaultColors(bits);
        if (fileColors > stream.remaining() / 4)
            throw EQmDIBInvalidDIB(invalidDIB("Invalid Bits Size"));
        // With the 40-byte header the three channel masks stand between the header and the colour
        // table; longer headers contain them.
        if (h.biCompression == BI_BITFIELDS && !masksInHeader) {
            uchar m[12];
            stream.read(m, 12);
            masks[0] = le32(m);
            masks[1] = le32(m + 4);
            masks[2] = le32(m + 8);
        }
        // The table has room for 256 colours. If a file declares 300, the other 44 entries, 176
        // bytes, are skipped so that the stream still ends up behind the table.
        const qint64 kept = std::min<qint64>(fileColors, 256);
        stream.read(colors.data(), kept * 4);
        stream.seek(stream.position() + (fileColors - kept) * 4);
        h.biClrUsed = quint32(kept);
        // What the file size leaves for the bits: 2078 bytes with a 40-byte header and 256 colours
        // leave 2078 - 40 - 1024 - 14 = 1000. Only compressed files use this value, and it is
        // checked against the stream before use.
        bitsSizeField = qint64(fileSize) - headerSize - fileColors * 4 - 14
                        - (h.biCompression == BI_BITFIELDS && !masksInHeader ? 12 : 0);
    } else if (headerSize == 12) {
        // The short header has unsigned 16-bit sizes, no compression field and three bytes for
        // each colour. The entries are widened to four bytes, with the last left at zero.
        stream.read(head + 4, 8);
        h.biWidth = le16(head + 4);
        h.biHeight = le16(head + 6);
        h.biPlanes = le16(head + 8);
        h.biBitCount = le16(head + 10);
        const int bits = h.biBitCount;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
            throw EQmDIBInvalidDIB(invalidDIB("Invalid BitCount"));
        fileColors = defaultColors(bits);
        colorBytes = 3;
        uchar table[768];
        stream.read(table, fileColors * 3);
        for (qint64 i = 0; i < fileColors; ++i) {
            colors[size_t(4 * i)] = table[3 * i];
            colors[size_t(4 * i + 1)] = table[3 * i + 1];
            colors[size_t(4 * i + 2)] = table[3 * i + 2];
        }
        h.biClrUsed = quint32(fileColors);
        bitsSizeField = qint64(fileSize) - 12 - fileColors * 3 - 14;
    } else {
        throw EQmDIBInvalidDIB(invalidDIB("Invalid Bitmap Header Size"));
    }
    Q_UNUSED(colorBytes);

    // The sign of the height gives the row order. The smallest value is refused because it has no
    // positive counterpart in 32 bits.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<qint32>::min())
        throw EQmDIBInvalidDIB(invalidDIB("Invalid Width or Height"));
    const int width = h.biWidth;
    const int height = int(std::abs(qint64(h.biHeight)));
    const int bits = h.biBitCount;
    const quint32 comp = h.biCompression;
    const bool rle = (bits == 8 && comp == BI_RLE8) || (bits == 4 && comp == BI_RLE4);
    if (bits == 16 || bits == 32) {
        if (comp != BI_RGB && comp != BI_BITFIELDS)
            throw EQmDIBInvalidDIB(QStringLiteral("TQmInternalDIB.GetPixelFormat: Invalid DIB(Illegal BitCount)"));
    } else {
        TQmInternalDIB probe;
        probe.Header = h;
        probe.GetPixelFormat(); // refuses a compression the depth does not have
    }
    if (rle && h.biHeight < 0)
        throw EQmDIBInvalidDIB(invalidDIB("Invalid Width or Height"));
    checkPixelCount(width, height);

    // The bits start at the file's bits offset when that lies past the colour table and inside
    // the stream; otherwise right after the colour table.
    if (fromFile) {
        const qint64 at = start + qint64(bitsOffset);
        if (at >= stream.position() && at <= stream.size())
            stream.seek(at);
    }
    const qint64 available = stream.remaining();
    const qint64 rowBytes = DIBRowSize(width, bits);
    qint64 bitsSize;
    if (rle) {
        // The length of compressed bits cannot be worked out from the dimensions. The file size is
        // tried first, then the header's image size, and if neither is plausible everything that
        // is left is taken.
        bitsSize = bitsSizeField;
        if (!fromFile || bitsSize <= 0 || bitsSize > available)
            bitsSize = (h.biSizeImage > 0 && h.biSizeImage <= available) ? h.biSizeImage : available;
    } else {
        // The length of plain bits follows from the dimensions, and size fields in the file are
        // ignored. A file shorter than that is refused, so later row access never meets missing
        // data.
        bitsSize = rowBytes * height;
        if (bitsSize > available)
            throw EQmDIBInvalidDIB(invalidDIB("Invalid Bits Size"));
    }

    if (bits == 16 || bits == 32) {
        if (comp == BI_RGB) {
            // Without masks of their own, 16-bit pixels have five bits for each channel and 32-bit
            // pixels eight, with red highest.
            masks[0] = bits == 16 ? 0x7C00 : 0xFF0000;
            masks[1] = bits == 16 ? 0x03E0 : 0xFF00;
            masks[2] = bits == 16 ? 0x001F : 0xFF;
        }
        // A zero mask would keep the shift loop below from ending, since doubling zero never
        // reaches 128.
        if (masks[0] == 0 || masks[1] == 0 || masks[2] == 0)
            throw EQmDIBInvalidDIB(invalidDIB("Invalid Masks"));
        int shifts[3];
        // Finds the shift that brings a mask's top bit to bit 7. Mask 0x7C00 moves right 7 times
        // and 0x001F left 3 times, stored as 7 and -3; both become 248, which is also what a full
        // five-bit channel gives.
        for (int c = 0; c < 3; ++c) {
            quint32 m = masks[c];
            int s = 0;
            while (m >= 256) {
                m >>= 1;
                ++s;
            }
            while (m < 128) {
                m <<= 1;
                --s;
            }
            shifts[c] = s;
        }
        const QByteArray source = stream.readBytes(bitsSize);
        const qint64 targetRow = DIBRowSize(width, 24);
        std::vector<uchar> out = allocateBits(targetRow * height);
        const int bytesPerPixel = bits / 8;
        for (int y = 0; y < height; ++y) {
            const uchar* src = reinterpret_cast<const uchar*>(source.constData()) + rowBytes * y;
            uchar* dst = out.data() + targetRow * y;
            for (int x = 0; x < width; ++x) {
                const quint32 px = bytesPerPixel == 2 ? le16(src + 2 * x) : le32(src + 4 * x);
                // Channels in blue, green, red order; masks are red, green, blue.
                for (int c = 0; c < 3; ++c) {
                    const quint32 v = px & masks[c];
                    const quint32 byte = shifts[c] >= 0 ? v >> shifts[c] : v << -shifts[c];
                    dst[3 * x + 2 - c] = uchar(std::min<quint32>(byte, 255));
                }
            }
        }
        // From here on the DIB is an ordinary 24-bit one. The sign of the height is kept, since
        // the rows were converted in their stored order.
        h.biBitCount = 24;
        h.biCompression = BI_RGB;
        h.biSizeImage = 0;
        h.biClrUsed = 0;
        Bits = std::move(out);
    } else {
        std::vector<uchar> out = allocateBits(bitsSize);
        stream.read(out.data(), bitsSize);
        Bits = std::move(out);
        // The header must state the length really stored, which can differ from the value in the
        // file.
        if (rle)
            h.biSizeImage = quint32(bitsSize);
    }
    Header = h;
    Width = width;
    Height = height;
    Colors = colors;
    PaletteChanged = true;
}

void TQmInternalDIB::SaveToStream(ByteStream& stream) const
{
    // The table is written with as many entries as the header declares, up to 256, so both agree
    // when the file is read again.
    const quint32 colorBytes = std::min<quint32>(Header.biClrUsed, 256) * 4;
    QByteArray out;
    put16(out, 0x4D42);
    // 54 is the 14-byte file header plus the 40-byte information header. With 256 colours the bits
    // begin at 54 + 1024 = 1078.
    put32(out, quint32(54 + colorBytes + Bits.size()));
    put32(out, 0);
    put32(out, 54 + colorBytes);
    out.append(headerBytes(Header));
    out.append(reinterpret_cast<const char*>(Colors.data()), colorBytes);
    stream.write(out);
    stream.write(Bits.data(), qint64(Bits.size()));
}

QByteArray TQmInternalDIB::SaveToClipboardFormat() const
{
    // The block is laid out like a file without its first 14 bytes, so the bits directly follow
    // the colour table, where loadBitmap looks for them.
    const quint32 colorBytes = std::min<quint32>(Header.biClrUsed, 256) * 4;
    QByteArray out = headerBytes(Header);
    out.append(reinterpret_cast<const char*>(Colors.data()), colorBytes);
    out.append(reinterpret_cast<const char*>(Bits.data()), qsizetype(Bits.size()));
    return out;
}

// ---- TQmDIB -------------------------------------------------------------------------------------

TQmDIB::TQmDIB() : m_dib(std::make_shared<TQmInternalDIB>()) {}

TQmDIB::TQmDIB(const TQmDIB& other) : TQmGraphic()
{
    AssignDIB(other);
}

TQmDIB& TQmDIB::operator=(const TQmDIB& other)
{
    if (this != &other)
        AssignDIB(other);
    return *this;
}

// The reference is writable even though the method is const, and the data may be shared. Callers
// that change it in place have to call UniqueDIB first.
TQmInternalDIB& TQmDIB::internal(const char* operation) const
{
    if (!m_dib)
        throw EQmDIBAssert(QLatin1String(operation) + QLatin1String(": InternalDIB Should not be Nil"));
    return *m_dib;
}

const TQmInternalDIB& TQmDIB::InternalDIB() const
{
    return internal("TQmDIB.InternalDIB");
}

// Copies the data only when another TQmDIB holds it too. References to the old data taken before
// the call may still point at the shared object, so they must be taken again afterwards.
void TQmDIB::UniqueDIB()
{
    internal("TQmDIB.UniqueDIB");
    if (m_dib.use_count() > 1)
        m_dib = std::make_shared<TQmInternalDIB>(*m_dib);
}

void TQmDIB::UpdatePaletteModified()
{
    TQmInternalDIB& dib = internal("TQmDIB.UpdatePaletteModified");
    // Clearing the flag in shared data would hide the palette change from the other holders, so
    // this may be called only after a fresh DIB was stored or UniqueDIB was called.
    if (m_dib.use_count() != 1)
        throw EQmDIBAssert(QStringLiteral("TQmDIB.UpdatePaletteModified RefCount Must be 1"));
    if (dib.PaletteChanged) {
        dib.PaletteChanged = false;
        PaletteModified = true;
    }
}

void TQmDIB::LoadFromStream(ByteStream& stream)
{
    // Reading into a new object protects the present picture from a failed load and leaves other
    // holders of the old data alone.
    auto fresh = std::make_shared<TQmInternalDIB>();
    fresh->LoadFromStream(stream);
    m_dib = std::move(fresh);
    UpdatePaletteModified();
    Changed();
}

void TQmDIB::SaveToStream(ByteStream& stream) const
{
    internal("TQmDIB.SaveToStream").SaveToStream(stream);
}

void TQmDIB::LoadFromClipboardFormat(const QByteArray& block)
{
    if (block.isEmpty())
        throw EQmDIBInvalidDIB(
            QStringLiteral("TQmDIB.LoadFromClipboardFormat: Invalid Clipboard Format or No Data"));
    auto fresh = std::make_shared<TQmInternalDIB>();
    fresh->LoadFromClipboardFormat(block);
    m_dib = std::move(fresh);
    UpdatePaletteModified();
    Changed();
}

QByteArray TQmDIB::SaveToClipboardFormat() const
{
    return internal("TQmDIB.SaveToClipboardFormat").SaveToClipboardFormat();
}

void TQmDIB::Assign(const Graphic& source)
{
    if (auto dib = dynamic_cast<const TQmDIB*>(&source)) {
        AssignDIB(*dib);
        return;
    }
    Graphic::Assign(source);
}

void TQmDIB::AssignDIB(const TQmDIB& source)
{
    // Only the pointer is copied; pixels are duplicated later if one of the two is changed. A
    // source without data gives the default DIB, so this object is never left without one.
    m_dib = source.m_dib ? source.m_dib : std::make_shared<TQmInternalDIB>();
    ConversionMethod = source.ConversionMethod;
    ConversionColor = source.ConversionColor;
    m_halftoneMode = source.m_halftoneMode;
    PaletteModified = true;
    Changed();
}

void TQmDIB::AssignBitmap(const Bitmap& source)
{
    auto fresh = std::make_shared<TQmInternalDIB>();
    if (source.isEmpty()) {
        m_dib = std::move(fresh);
        Changed();
        return;
    }
    // Depths other than 1, 4 and 8 are stored as 24 bits, including 32-bit sources, whose fourth
    // byte is dropped.
    const int bits = source.bitCount() == 1 || source.bitCount() == 4 || source.bitCount() == 8
                   ? source.bitCount() : 24;
    fresh->CreateDIB(source.width(), source.height(), defaultColors(bits), bits);
    const QList<QRgb> table = source.colorTable();
    for (int i = 0; i < std::min<int>(int(table.size()), defaultColors(bits)); ++i)
        fresh->setColor(i, table[i]);
    const int w = source.width();
    for (int y = 0; y < source.height(); ++y) {
        // CreateDIB was given a positive height, which means bottom-up storage, so the picture row
        // must be mapped to its memory row before writing.
        uchar* dst = fresh->row(fresh->memoryRowOf(y));
        const uchar* src = source.constScanLine(y);
        switch (source.bitCount()) {
        case 1:
            std::memcpy(dst, src, size_t((w + 7) / 8));
            break;
        case 4:
        case 8:
            // The source holds one index in each byte even at 4 bits, while the DIB packs two, so
            // pixels are set one at a time.
            for (int x = 0; x < w; ++x)
                setIndex(dst, x, bits, src[x]);
            break;
        case 24:
            std::memcpy(dst, src, size_t(w) * 3);
            break;
        default: {
            const QRgb* line = reinterpret_cast<const QRgb*>(src);
            for (int x = 0; x < w; ++x) {
                dst[3 * x] = uchar(qBlue(line[x]));
                dst[3 * x + 1] = uchar(qGreen(line[x]));
                dst[3 * x + 2] = uchar(qRed(line[x]));
            }
            break;
        }
        }
    }
    m_dib = std::move(fresh);
    UpdatePaletteModified();
    Changed();
}

Bitmap TQmDIB::ToBitmap() const
{
    const TQmInternalDIB& own = internal("TQmDIB.AssignTo");
    const quint8 format = own.GetPixelFormat();
    // Compressed bits are decoded into a copy; plain ones are read where they are.
    std::optional<TQmInternalDIB> decoded;
    if (format == PixelFormat4BitRLE || format == PixelFormat8BitRLE) {
        decoded = own;
        Converter{*decoded, 0, 0, {}}.run(format, format == PixelFormat4BitRLE ? PixelFormat4Bit : PixelFormat8Bit);
    }
    const TQmInternalDIB& dib = decoded ? *decoded : own;
    const int bits = dib.Header.biBitCount;
    // Every row is written below.
    Bitmap result = Bitmap::uninitialized(dib.Width, dib.Height, bits);
    if (bits <= 8) {
        QList<QRgb> table;
        // The table is filled up to the full size of the depth: an 8-bit DIB with two used colours
        // gets 254 black entries, so every possible pixel value has a colour.
        for (int i = 0; i < (1 << bits); ++i)
            table.append(i < int(dib.Header.biClrUsed) ? dib.color(i) : qRgb(0, 0, 0));
        result.setColorTable(table);
    }
    const int w = dib.Width;
    for (int y = 0; y < dib.Height; ++y) {
        const uchar* src = dib.row(dib.memoryRowOf(y));
        uchar* dst = result.scanLine(y);
        switch (bits) {
        case 1:
            std::memcpy(dst, src, size_t((w + 7) / 8));
            break;
        case 4:
            for (int x = 0; x < w; ++x)
                dst[x] = uchar(indexAt(src, x, 4));
            break;
        case 8:
            std::memcpy(dst, src, size_t(w));
            break;
        default:
            std::memcpy(dst, src, size_t(w) * 3);
            break;
        }
    }
    return result;
}

QImage TQmDIB::ToImage() const
{
    return ToBitmap().toRgb32();
}

bool TQmDIB::GetEmpty() const
{
    return !m_dib;
}

int TQmDIB::GetWidth() const { return internal("TQmDIB.GetWidth").Width; }
int TQmDIB::GetHeight() const { return internal("TQmDIB.GetHeight").Height; }
int TQmDIB::GetBitCount() const { return internal("TQmDIB.GetBitCount").Header.biBitCount; }
quint8 TQmDIB::GetPixelFormat() const { return internal("TQmDIB.GetPixelFormat").GetPixelFormat(); }

void TQmDIB::replaceBlank(int width, int height, int bitCount)
{
    // The old pixels are not carried over; the new DIB is blank. Row order is kept, and the
    // colours too if the depth is the same. The reference to the old data must not be used once
    // m_dib is replaced.
    const TQmInternalDIB& old = *m_dib;
    const int sign = old.Header.biHeight < 0 ? -1 : 1;
    auto fresh = std::make_shared<TQmInternalDIB>();
    fresh->CreateDIB(width, sign * height, int(std::min<quint32>(old.Header.biClrUsed, 256)), bitCount);
    if (bitCount == old.Header.biBitCount)
        fresh->Colors = old.Colors;
    m_dib = std::move(fresh);
    UpdatePaletteModified();
    Changed();
}

void TQmDIB::SetWidth(int value)
{
    const TQmInternalDIB& dib = internal("TQmDIB.SetWidth");
    if (value <= 0)
        throw EQmDIBInvalidDIBPara(QStringLiteral("TQmDIB.SetWidth: Invalid Width"));
    // Setting the present width keeps the picture, while any other value clears it.
    if (value != dib.Width)
        replaceBlank(value, dib.Height, dib.Header.biBitCount);
}

void TQmDIB::SetHeight(int value)
{
    const TQmInternalDIB& dib = internal("TQmDIB.SetHeight");
    if (value <= 0)
        throw EQmDIBInvalidDIBPara(QStringLiteral("TQmDIB.SetHeight: Invalid Height"));
    if (value != dib.Height)
        replaceBlank(dib.Width, value, dib.Header.biBitCount);
}

void TQmDIB::SetBitCount(int value)
{
    const TQmInternalDIB& dib = internal("TQmDIB.SetBitCount");
    if (value != 1 && value != 4 && value != 8 && value != 24)
        throw EQmDIBInvalidDIBPara(QStringLiteral("TQmDIB.SetBitCount: Invalid BitCount"));
    if (value == dib.Header.biBitCount)
        return;
    // Unlike SetPixelFormat, this converts nothing: pixels and colours start again at zero, and
    // only size and row order remain.
    const TQmInternalDIB& old = *m_dib;
    const int sign = old.Header.biHeight < 0 ? -1 : 1;
    auto fresh = std::make_shared<TQmInternalDIB>();
    fresh->CreateDIB(old.Width, sign * old.Height, defaultColors(value), value);
    m_dib = std::move(fresh);
    UpdatePaletteModified();
    Changed();
}

QList<QRgb> TQmDIB::GetPalette() const
{
    const TQmInternalDIB& dib = internal("TQmDIB.GetPalette");
    // While a halftone mode is on, the palette is the one used for drawing and not the DIB's own.
    if (m_halftoneMode == 1) {
        const auto& halftone = GetHalftonePalette();
        return QList<QRgb>(halftone.begin(), halftone.end());
    }
    if (m_halftoneMode == 2)
        return {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    return dib.GetPaletteFromDIBInfos();
}

void TQmDIB::SetPalette(const QList<QRgb>& palette)
{
    internal("TQmDIB.SetPalette");
    // This comes before the reference is taken, so the edit goes to this object's copy. Pixel
    // indices stay as they are and simply show the new colours; entries past 256 are dropped and
    // unused ones cleared.
    UniqueDIB();
    TQmInternalDIB& dib = *m_dib;
    const int n = std::min<int>(int(palette.size()), 256);
    dib.Colors.fill(0);
    for (int i = 0; i < n; ++i)
        dib.setColor(i, palette[i]);
    dib.Header.biClrUsed = quint32(n);
    dib.PaletteChanged = true;
    UpdatePaletteModified();
    Changed();
}

void TQmDIB::SetHalftoneMode(quint8 mode)
{
    // The mode affects drawing and GetPalette; the stored pixels are left unchanged.
    if (mode != m_halftoneMode) {
        m_halftoneMode = mode;
        PaletteModified = true;
        Changed();
    }
}

void TQmDIB::SetPixelFormat(quint8 format)
{
    const quint8 current = internal("TQmDIB.SetPixelFormat").GetPixelFormat();
    if (format == current)
        return;
    // The converter works on the referenced object, so it has to be unshared before the reference
    // is formed.
    UniqueDIB();
    TQmInternalDIB& dib = *m_dib;
    const PhaseInfo phase = phaseOf(current, format);
    const QRect whole(0, 0, dib.Width, dib.Height);
    const QString message = phase.message ? QLatin1String(phase.message) : QString();
    int done = 0;
    std::function<void()> step;
    if (phase.message) {
        if (OnProgress)
            OnProgress(ProgressStage::Starting, 0, whole, message);
        step = [&] {
            ++done;
            // After 64 of 256 entries this reports 25 percent. The last step is left to the ending
            // call, which reports 100 even if the picture had fewer colours and fewer steps were
            // counted.
            if (done < phase.steps && OnProgress)
                OnProgress(ProgressStage::Running, done * 100 / phase.steps, whole, message);
        };
    }
    Converter converter{dib, ConversionMethod, ConversionColor, step};
    converter.run(current, format);
    if (phase.message && OnProgress)
        OnProgress(ProgressStage::Ending, 100, whole, message);
    UpdatePaletteModified();
    Changed();
}

void TQmDIB::Draw(QPainter& painter, const QRect& rect)
{
    if (!m_dib)
        return;
    if (m_halftoneMode == 0) {
        painter.save();
        // Smoothing is off so that scaling repeats or drops pixels and does not mix in new
        // colours.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(rect, ToImage());
        painter.restore();
        return;
    }
    if (rect.isEmpty())
        return;
    // Scale first, then dither at the target size.
    const QImage scaled = ToImage().scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The dithering is done on a separate object, so this DIB keeps its pixels. The result already
    // has the target size and is drawn without scaling, which would disturb the dot pattern.
    TQmDIB temporary;
    temporary.AssignBitmap(Bitmap::fromImage(scaled));
    temporary.SetPixelFormat(m_halftoneMode == 1 ? PixelFormatHalftone : PixelFormatHalftoneBW);
    painter.drawImage(rect.topLeft(), temporary.ToImage());
}
