#include "Hyper/GifImage.h"

#include <cstring>

namespace {

constexpr int kDictionarySize = 4096;

// Reads little-endian codes of varying width from the frame's data.
class CodeReader {
public:
    CodeReader(const uchar* data, qsizetype size) : m_data(data), m_end(data + size) {}

    int read(int width)
    {
        if (m_bits < width) {
            // Refill whole bytes; the buffer holds at most 64 bits.
            while (m_bits <= 56 && m_data < m_end) {
                m_buffer |= quint64(*m_data++) << m_bits;
                m_bits += 8;
            }
            if (m_bits < width)
                throw EGifException(GifTexts::endOfBlock());
        }
        const int code = int(m_buffer & ((1u << width) - 1));
        m_buffer >>= width;
        m_bits -= width;
        return code;
    }

private:
    const uchar* m_data;
    const uchar* m_end;
    quint64 m_buffer = 0;
    int m_bits = 0;
};

// A cursor over the bytes of the file; running past the end raises the stream read error.
class ByteCursor {
public:
    explicit ByteCursor(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData())), m_size(bytes.size())
    {
    }
    bool atEnd() const { return m_pos >= m_size; }
    qsizetype left() const { return m_size - m_pos; }
    const uchar* take(qsizetype n)
    {
        if (n < 0 || n > left())
            throw EReadError(StreamTexts::readError());
        const uchar* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    uchar byte() { return *take(1); }
    int word()
    {
        const uchar* p = take(2);
        return p[0] | (p[1] << 8);
    }

private:
    const uchar* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

QList<QRgb> readColorTable(ByteCursor& in, int packed)
{
    const int count = 2 << (packed & 7);
    const uchar* p = in.take(qsizetype(count) * 3);
    QList<QRgb> table(count);
    for (int i = 0; i < count; ++i)
        table[i] = qRgb(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    return table;
}

// The data sub-blocks of a frame (a size byte and that many bytes each) up to the zero-size
// block, joined. A file that ends early ends the gathering.
QByteArray gatherSubBlocks(ByteCursor& in)
{
    QByteArray data;
    while (!in.atEnd()) {
        const int size = in.byte();
        if (size == 0)
            break;
        const qsizetype n = std::min<qsizetype>(size, in.left());
        data.append(reinterpret_cast<const char*>(in.take(n)), n);
        if (n < size)
            break;
    }
    return data;
}

void skipSubBlocks(ByteCursor& in)
{
    try {
        gatherSubBlocks(in);
    } catch (const EReadError&) {
    }
}

// The rows of an interlaced frame in the order they are sent.
std::vector<int> interlacedRowOrder(int height)
{
    static const int starts[4] = {0, 4, 2, 1};
    static const int steps[4] = {8, 8, 4, 2};
    std::vector<int> rows;
    rows.reserve(size_t(height));
    for (int pass = 0; pass < 4; ++pass)
        for (int row = starts[pass]; row < height; row += steps[pass])
            rows.push_back(row);
    return rows;
}

TGifFrame decodeFrame(ByteCursor& in, const QList<QRgb>* globalTable, int transparentIndex, qint64& pixelBudget)
{
    TGifFrame frame;
    frame.left = in.word();
    frame.top = in.word();
    const int width = in.word();
    const int height = in.word();
    const int packed = in.byte();
    QList<QRgb> table;
    if (packed & 0x80)
        table = readColorTable(in, packed);
    else if (globalTable)
        table = *globalTable;
    else
        throw EGifException(GifTexts::noColorTable());
    const bool interlaced = packed & 0x40;

    // The frames of one file together stay under the pixel cap, so that a file of many large
    // frames cannot exhaust memory.
    if (!Bitmap::sizeAllowed(width, height) || qint64(width) * height > pixelBudget)
        throw EGifException(GifTexts::cannotAllocate());
    pixelBudget -= qint64(width) * height;
    Bitmap bitmap;
    try {
        bitmap = Bitmap(width, height, 8);
    } catch (const EOutOfMemory&) {
        throw EGifException(GifTexts::cannotAllocate());
    }
    QList<QRgb> colors = table;
    colors.resize(256, qRgb(0, 0, 0));
    bitmap.setColorTable(colors);

    // The minimum code size byte, then the code stream. Errors inside the code stream leave
    // the pixels decoded so far; the rest of the frame stays colour 0.
    int minimumCodeSize = -1;
    try {
        minimumCodeSize = in.byte();
    } catch (const EReadError&) {
    }
    QByteArray data;
    if (minimumCodeSize >= 0)
        data = gatherSubBlocks(in);

    const qsizetype count = qsizetype(width) * height;
    if (count > 0 && minimumCodeSize >= 0) {
        std::vector<uchar> pixels(size_t(count), 0);
        try {
            GifDecodeLzw(minimumCodeSize, reinterpret_cast<const uchar*>(data.constData()),
                         data.size(), pixels.data(), count);
        } catch (const EGifException&) {
        }
        if (interlaced) {
            const std::vector<int> rows = interlacedRowOrder(height);
            for (int k = 0; k < height; ++k)
                std::memcpy(bitmap.scanLine(rows[size_t(k)]), pixels.data() + qsizetype(k) * width,
                            size_t(width));
        } else {
            for (int y = 0; y < height; ++y)
                std::memcpy(bitmap.scanLine(y), pixels.data() + qsizetype(y) * width, size_t(width));
        }
    }
    if (transparentIndex >= 0)
        bitmap.setTransparentColor(colorRefFromRgb(colors[transparentIndex & 0xFF]));
    frame.bitmap = bitmap;
    return frame;
}

} // namespace

qsizetype GifDecodeLzw(int minimumCodeSize, const uchar* data, qsizetype size, uchar* pixels,
                       qsizetype count)
{
    if (minimumCodeSize < 2 || minimumCodeSize > 9)
        throw EGifException(GifTexts::dataError());

    quint16 prefix[kDictionarySize];
    uchar suffix[kDictionarySize];
    uchar first[kDictionarySize];
    quint16 length[kDictionarySize];

    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    for (int i = 0; i < clear; ++i) {
        suffix[i] = uchar(i);
        first[i] = uchar(i);
        length[i] = 1;
        prefix[i] = 0;
    }
    int width = minimumCodeSize + 1;
    int next = clear + 2;
    int limit = 1 << width;

    CodeReader reader(data, size);
    uchar* out = pixels;
    uchar* const outEnd = pixels + count;

    // Writes the string of code (first byte first), cut at the end of the frame.
    auto writeString = [&](int code) {
        const qsizetype len = length[code];
        const qsizetype room = outEnd - out;
        int c = code;
        qsizetype n = len;
        // When the frame has no room for the whole string, only its beginning is written.
        while (n > room) {
            c = prefix[c];
            --n;
        }
        uchar* p = out + n - 1;
        while (p > out) {
            *p-- = suffix[c];
            c = prefix[c];
        }
        *out = first[c];
        out += n;
    };
    auto addEntry = [&](int pre, uchar suf) {
        if (next >= kDictionarySize)
            return; // full: codes go on without new entries until the next clear code
        prefix[next] = quint16(pre);
        suffix[next] = suf;
        first[next] = first[pre];
        length[next] = quint16(length[pre] + 1);
        ++next;
        if (next == limit && width < 12) {
            ++width;
            limit <<= 1;
        }
    };

    int previous = -1;
    while (out < outEnd) {
        int code = reader.read(width);
        if (code == end)
            break;
        if (code == clear) {
            width = minimumCodeSize + 1;
            next = clear + 2;
            limit = 1 << width;
            do
                code = reader.read(width);
            while (code == clear);
            if (code == end)
                break;
            if (code >= next)
                code = 0;
            *out++ = first[code];
            previous = code;
            continue;
        }
        if (previous < 0) {
            // A stream that does not begin with a clear code: a literal starts it.
            if (code >= clear)
                throw EGifException(GifTexts::dataError());
            *out++ = first[code];
            previous = code;
            continue;
        }
        if (code < next) {
            writeString(code);
            addEntry(previous, first[code]);
        } else if (code == next) {
            addEntry(previous, first[previous]);
            writeString(code);
        } else {
            throw EGifException(GifTexts::dataError());
        }
        previous = code;
    }
    return out - pixels;
}

TGifData::TGifData(ByteStream& stream)
{
    const qint64 start = stream.position();
    const QByteArray bytes = stream.readBytes(stream.remaining());
    ByteCursor in(bytes);

    const uchar* signature = in.take(6);
    if (signature[0] != 'G' || signature[1] != 'I' || signature[2] != 'F')
        throw EGifException(GifTexts::notGif());
    m_screenWidth = in.word();
    m_screenHeight = in.word();
    const int packed = in.byte();
    in.take(2); // background colour index, aspect ratio
    QList<QRgb> globalTable;
    const bool hasGlobal = packed & 0x80;
    if (hasGlobal)
        globalTable = readColorTable(in, packed);

    int transparentIndex = -1;
    qint64 pixelBudget = Bitmap::kMaxPixels;
    qint32 pendingDelay = 0;
    quint8 disposal = 0;
    while (!in.atEnd()) {
        const int introducer = in.byte();
        if (introducer == 0x2C) {
            TGifFrame frame = decodeFrame(in, hasGlobal ? &globalTable : nullptr, transparentIndex, pixelBudget);
            frame.delay = pendingDelay;
            frame.disposal = disposal;
            m_frames.push_back(std::move(frame));
            pendingDelay = 0;
        } else if (introducer == 0x21) {
            if (in.atEnd())
                break;
            const int label = in.byte();
            if (label == 0xF9) {
                const uchar* ext = in.take(6);
                if (ext[0] != 4 || ext[5] != 0)
                    throw EGifException(GifTexts::dataError());
                disposal = quint8((ext[1] >> 2) & 7);
                pendingDelay += (ext[2] | (ext[3] << 8)) * 10;
                transparentIndex = (ext[1] & 1) ? ext[4] : -1;
            } else {
                skipSubBlocks(in);
            }
        } else {
            break; // the trailer, or anything unknown, ends the file
        }
    }

    stream.seek(0);
    m_kept = stream.readBytes(stream.size());
    Q_UNUSED(start);
}

void TGifData::SaveToStream(ByteStream& stream) const
{
    stream.write(m_kept);
}

void TGifData::GetScreenSize(int& width, int& height) const
{
    width = m_screenWidth;
    height = m_screenHeight;
}

const TGifFrame& TGifData::frame(int index) const
{
    if (index < 0 || index >= GetCount())
        throw EGifException(GifTexts::listIndex(index));
    return m_frames[size_t(index)];
}

const Bitmap& TGifData::GetBitmap(int index) const { return frame(index).bitmap; }

const TGifFrame& TGifData::GetFrame(int index, qint32& left, qint32& top) const
{
    const TGifFrame& f = frame(index);
    left = f.left;
    top = f.top;
    return f;
}

quint8 TGifData::GetDisposal(int index) const { return frame(index).disposal; }
qint32 TGifData::GetDelay(int index) const { return frame(index).delay; }

void TGifImage::LoadFromStream(ByteStream& stream)
{
    m_data = std::make_shared<const TGifData>(stream);
    if (OnChange)
        OnChange();
}

void TGifImage::SaveToStream(ByteStream& stream) const
{
    if (m_data)
        m_data->SaveToStream(stream);
}

const Bitmap& TGifImage::GetBitmap(int index) const
{
    if (!m_data)
        throw EGifException(GifTexts::listIndex(index));
    return m_data->GetBitmap(index);
}

void TGifImage::AssignTo(TGifImage& destination) const
{
    destination.m_data = m_data;
    if (destination.OnChange)
        destination.OnChange();
}

void TGifBitmap::LoadFromStream(ByteStream& stream)
{
    TGifImage image;
    image.LoadFromStream(stream);
    static_cast<Bitmap&>(*this) = image.GetBitmap(0);
}
