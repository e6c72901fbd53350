#include "Hyper/GifImage.h"

#include <cstring>

namespace {

constexpr int kDictionarySize = 4096;

// Reads little-endian codes of varying width from the frame's data.
class CodeReader {
public:
    CodeReader(const uchar* data, qsizetype size) : m_data(data), m_end(data + size) {}

    // The next code, or -1 when the data ends first.
    int read(int width)
    {
        if (m_bits < width) {
            // Refill whole bytes; the buffer holds at most 64 bits.
            while (m_bits <= 56 && m_data < m_end) {
                m_buffer |= quint64(*m_data++) << m_bits;
                m_bits += 8;
            }
            if (m_bits < width)
                return -1;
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

// An LZW decoder that hands out its pixels in pieces of any size: a string that does not fit
// the piece asked for is finished at the start of the next one. Faults end the stream; the
// pixels before them are kept.
class LzwDecoder {
public:
    enum class Fault { None, DataError, EndOfBlock };

    // Raises "Data Error" for a minimum code size outside 2..9.
    LzwDecoder(int minimumCodeSize, const uchar* data, qsizetype size)
        : m_reader(data, size), m_minimum(minimumCodeSize)
    {
        if (minimumCodeSize < 2 || minimumCodeSize > 9)
            throw EGifException(GifTexts::dataError());
        m_clear = 1 << minimumCodeSize;
        m_end = m_clear + 1;
        for (int i = 0; i < m_clear; ++i) {
            m_suffix[i] = uchar(i);
            m_first[i] = uchar(i);
            m_length[i] = 1;
            m_prefix[i] = 0;
        }
        reset();
    }

    // Writes up to count pixels; fewer only when the stream has ended.
    qsizetype read(uchar* out, qsizetype count) { return run<true>(out, count); }
    // Passes over up to count pixels without writing them.
    qsizetype skip(qsizetype count) { return run<false>(nullptr, count); }
    Fault fault() const { return m_fault; }

private:
    void reset()
    {
        m_width = m_minimum + 1;
        m_next = m_clear + 2;
        m_limit = 1 << m_width;
    }

    void addEntry(int pre, uchar suf)
    {
        if (m_next >= kDictionarySize)
            return; // full: codes go on without new entries until the next clear code
        m_prefix[m_next] = quint16(pre);
        m_suffix[m_next] = suf;
        m_first[m_next] = m_first[pre];
        m_length[m_next] = quint16(m_length[pre] + 1);
        ++m_next;
        if (m_next == m_limit && m_width < 12) {
            ++m_width;
            m_limit <<= 1;
        }
    }

    // The string of code, last byte at end[-1].
    void expand(int code, uchar* end) const
    {
        uchar* p = end - 1;
        int c = code;
        for (int n = m_length[code]; n > 1; --n) {
            *p-- = m_suffix[c];
            c = m_prefix[c];
        }
        *p = m_first[c];
    }

    void stop(Fault fault)
    {
        m_ended = true;
        m_fault = fault;
    }

    template <bool Write>
    qsizetype run(uchar* out, qsizetype count)
    {
        qsizetype done = 0;
        if (m_pendingPos < m_pendingLength) {
            const qsizetype n = std::min<qsizetype>(count, m_pendingLength - m_pendingPos);
            if constexpr (Write)
                std::memcpy(out, m_pending + m_pendingPos, size_t(n));
            m_pendingPos += int(n);
            done = n;
        }
        // Puts the string of code out; what does not fit waits for the next call.
        auto putString = [&](int code) {
            const int length = m_length[code];
            const qsizetype room = count - done;
            if (length <= room) {
                if constexpr (Write)
                    expand(code, out + done + length);
                done += length;
                return;
            }
            expand(code, m_pending + length);
            if constexpr (Write)
                std::memcpy(out + done, m_pending, size_t(room));
            m_pendingPos = int(room);
            m_pendingLength = length;
            done = count;
        };
        while (done < count && !m_ended) {
            int code = m_reader.read(m_width);
            if (code < 0) {
                stop(Fault::EndOfBlock);
                break;
            }
            if (code == m_end) {
                stop(Fault::None);
                break;
            }
            if (code == m_clear) {
                reset();
                do
                    code = m_reader.read(m_width);
                while (code == m_clear);
                if (code < 0) {
                    stop(Fault::EndOfBlock);
                    break;
                }
                if (code == m_end) {
                    stop(Fault::None);
                    break;
                }
                if (code >= m_next)
                    code = 0;
                if constexpr (Write)
                    out[done] = m_first[code];
                ++done;
                m_previous = code;
                continue;
            }
            if (m_previous < 0) {
                // A stream that does not begin with a clear code: a literal starts it.
                if (code >= m_clear) {
                    stop(Fault::DataError);
                    break;
                }
                if constexpr (Write)
                    out[done] = m_first[code];
                ++done;
                m_previous = code;
                continue;
            }
            if (code < m_next) {
                putString(code);
                addEntry(m_previous, m_first[code]);
            } else if (code == m_next) {
                addEntry(m_previous, m_first[m_previous]);
                putString(code);
            } else {
                stop(Fault::DataError);
                break;
            }
            m_previous = code;
        }
        return done;
    }

    CodeReader m_reader;
    int m_minimum;
    int m_clear = 0;
    int m_end = 0;
    int m_width = 0;
    int m_next = 0;
    int m_limit = 0;
    int m_previous = -1;
    bool m_ended = false;
    Fault m_fault = Fault::None;
    int m_pendingPos = 0;
    int m_pendingLength = 0;
    quint16 m_prefix[kDictionarySize];
    uchar m_suffix[kDictionarySize];
    uchar m_first[kDictionarySize];
    quint16 m_length[kDictionarySize];
    uchar m_pending[kDictionarySize];
};

// A cursor over the bytes of the file; running past the end raises the stream read error.
class ByteCursor {
public:
    explicit ByteCursor(const QByteArray& bytes, qsizetype position = 0)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData())), m_size(bytes.size()), m_pos(position)
    {
    }
    bool atEnd() const { return m_pos >= m_size; }
    qsizetype left() const { return m_size - m_pos; }
    qsizetype position() const { return m_pos; }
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
    qsizetype m_pos;
};

int colorTableCount(int packed) { return 2 << (packed & 7); }

// The data sub-blocks (a size byte and that many bytes each) up to the zero-size block, passed
// over; answers the number of data bytes. A file that ends early ends the walk.
qsizetype walkSubBlocks(ByteCursor& in)
{
    qsizetype total = 0;
    while (!in.atEnd()) {
        const int size = in.byte();
        if (size == 0)
            break;
        const qsizetype n = std::min<qsizetype>(size, in.left());
        in.take(n);
        total += n;
        if (n < size)
            break;
    }
    return total;
}

// The data sub-blocks from the cursor on, joined.
QByteArray gatherSubBlocks(ByteCursor& in, qsizetype expected)
{
    QByteArray data;
    data.reserve(expected);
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

// The 256-entry colour table of a frame: the file's entries, black after them. The
// transparent entry gets a colour no other entry has, so that the picture's transparent
// colour picks out exactly the pixels of that index: when another entry of the file has its
// colour, it takes the nearest free one; when it is black, the entries after the file's
// table (which only damaged data uses) are made the darkest blue instead.
QList<QRgb> frameColors(const uchar* table, int count, int transparentIndex)
{
    count = std::clamp(count, 0, 256);
    QList<QRgb> colors(256, qRgb(0, 0, 0));
    for (int i = 0; i < count; ++i)
        colors[i] = qRgb(table[3 * i], table[3 * i + 1], table[3 * i + 2]);
    if (transparentIndex < 0)
        return colors;
    const int t = transparentIndex & 0xFF;
    auto usedByOthers = [&](QRgb c) {
        for (int i = 0; i < count; ++i)
            if (i != t && colors[i] == c)
                return true;
        return false;
    };
    const QRgb own = colors[t];
    if (usedByOthers(own)) {
        // The nearest blue level with the same red and green that no other entry uses: 255
        // other entries cannot take all 256 levels.
        const int blue = qBlue(own);
        for (int step = 1; step < 256 && colors[t] == own; ++step) {
            for (int b : {blue - step, blue + step}) {
                const QRgb candidate = qRgb(qRed(own), qGreen(own), b);
                if (b >= 0 && b <= 255 && !usedByOthers(candidate)) {
                    colors[t] = candidate;
                    break;
                }
            }
        }
    }
    if (colors[t] == qRgb(0, 0, 0))
        for (int i = count; i < 256; ++i)
            if (i != t)
                colors[i] = qRgb(0, 0, 1);
    return colors;
}

// Rows of a frame in the order they are sent: top to bottom, or the four passes of an
// interlaced frame.
class RowOrder {
public:
    RowOrder(int height, bool interlaced) : m_height(height), m_interlaced(interlaced) {}
    // The next row, or -1 after the last.
    int next()
    {
        if (!m_interlaced)
            return m_row < m_height ? m_row++ : -1;
        static const int starts[4] = {0, 4, 2, 1};
        static const int steps[4] = {8, 8, 4, 2};
        while (m_pass < 4) {
            if (m_row < 0)
                m_row = starts[m_pass];
            if (m_row < m_height) {
                const int row = m_row;
                m_row += steps[m_pass];
                return row;
            }
            ++m_pass;
            m_row = -1;
        }
        return -1;
    }

private:
    int m_height;
    bool m_interlaced;
    int m_pass = 0;
    int m_row = 0;
};

} // namespace

qsizetype GifDecodeLzw(int minimumCodeSize, const uchar* data, qsizetype size, uchar* pixels,
                       qsizetype count)
{
    LzwDecoder decoder(minimumCodeSize, data, size);
    const qsizetype written = decoder.read(pixels, count);
    switch (decoder.fault()) {
    case LzwDecoder::Fault::DataError: throw EGifException(GifTexts::dataError());
    case LzwDecoder::Fault::EndOfBlock: throw EGifException(GifTexts::endOfBlock());
    case LzwDecoder::Fault::None: break;
    }
    return written;
}

qint64 GifMaximumYield(int minimumCodeSize, qsizetype bytes)
{
    if (minimumCodeSize < 2 || minimumCodeSize > 9 || bytes <= 0)
        return 0;
    const qint64 codes = qint64(bytes) * 8 / (minimumCodeSize + 1);
    const qint64 growing = std::min<qint64>(codes, kDictionarySize);
    return growing * (growing + 1) / 2 + (codes - growing) * kDictionarySize;
}

TGifData::TGifData(ByteStream& stream)
{
    const qint64 start = stream.position();
    m_bytes = stream.readBytes(stream.remaining());
    ByteCursor in(m_bytes);

    const uchar* signature = in.take(6);
    if (signature[0] != 'G' || signature[1] != 'I' || signature[2] != 'F')
        throw EGifException(GifTexts::notGif());
    m_screenWidth = in.word();
    m_screenHeight = in.word();
    const int packed = in.byte();
    in.take(2); // background colour index, aspect ratio
    if (packed & 0x80) {
        m_globalTableCount = colorTableCount(packed);
        m_globalTableOffset = in.position();
        in.take(qsizetype(m_globalTableCount) * 3);
    }

    int transparentIndex = -1;
    qint32 pendingDelay = 0;
    quint8 disposal = 0;
    while (!in.atEnd()) {
        const int introducer = in.byte();
        if (introducer == 0x2C) {
            FrameSource f;
            f.frame.left = in.word();
            f.frame.top = in.word();
            f.width = in.word();
            f.height = in.word();
            const int descriptor = in.byte();
            if (descriptor & 0x80) {
                f.tableCount = colorTableCount(descriptor);
                f.tableOffset = in.position();
                in.take(qsizetype(f.tableCount) * 3);
            } else if (m_globalTableOffset < 0) {
                throw EGifException(GifTexts::noColorTable());
            }
            f.interlaced = descriptor & 0x40;
            f.transparentIndex = transparentIndex;
            f.frame.delay = pendingDelay;
            f.frame.disposal = disposal;
            if (!in.atEnd()) {
                f.minimumCodeSize = in.byte();
                f.dataOffset = in.position();
                f.dataBytes = walkSubBlocks(in);
            }
            m_frames.push_back(std::move(f));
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
                walkSubBlocks(in);
            }
        } else {
            break; // the trailer, or anything unknown, ends the file
        }
    }

    if (start == 0) {
        m_kept = m_bytes;
    } else {
        stream.seek(0);
        m_kept = stream.readBytes(stream.size());
    }
}

void TGifData::decode(FrameSource& f) const
{
    // The part of the frame on the logical screen; the frame's own corner is the screen
    // position it is drawn at, so the visible part always starts at the frame's corner.
    qint64 width = f.width;
    qint64 height = f.height;
    if (m_screenWidth > 0 && m_screenHeight > 0 && width > 0 && height > 0) {
        width = std::min<qint64>(width, qint64(m_screenWidth) - f.frame.left);
        height = std::min<qint64>(height, qint64(m_screenHeight) - f.frame.top);
        if (width <= 0 || height <= 0)
            throw EGifException(GifTexts::dataError());
    }
    // The frames of one file together stay under the pixel cap, and a frame the code data
    // could never fill is not allocated at all.
    const qint64 pixels = width * height;
    if (!Bitmap::sizeAllowed(width, height) || pixels > m_pixelBudget)
        throw EGifException(GifTexts::cannotAllocate());
    if (pixels > kAlwaysDecodedPixels && GifMaximumYield(f.minimumCodeSize, f.dataBytes) < pixels)
        throw EGifException(GifTexts::cannotAllocate());
    Bitmap bitmap;
    try {
        bitmap = Bitmap(int(width), int(height), 8);
    } catch (const EOutOfMemory&) {
        throw EGifException(GifTexts::cannotAllocate());
    }
    const qsizetype tableOffset = f.tableOffset >= 0 ? f.tableOffset : m_globalTableOffset;
    const int tableCount = f.tableOffset >= 0 ? f.tableCount : m_globalTableCount;
    const QList<QRgb> colors =
        frameColors(reinterpret_cast<const uchar*>(m_bytes.constData()) + tableOffset, tableCount, f.transparentIndex);
    bitmap.setColorTable(colors);

    // The code stream goes straight into the bitmap's rows. Errors inside it leave the pixels
    // decoded so far; the rest of the frame stays colour 0. Columns and rows off the screen
    // are passed over without being written, and decoding stops after the last visible row.
    if (pixels > 0 && f.minimumCodeSize >= 0) {
        ByteCursor in(m_bytes, f.dataOffset);
        const QByteArray data = gatherSubBlocks(in, f.dataBytes);
        try {
            LzwDecoder decoder(f.minimumCodeSize, reinterpret_cast<const uchar*>(data.constData()), data.size());
            RowOrder order(f.height, f.interlaced);
            const qsizetype visible = width;
            const qsizetype hidden = f.width - width;
            qint64 rowsLeft = height;
            for (int row = order.next(); row >= 0 && rowsLeft > 0; row = order.next()) {
                if (row < height) {
                    --rowsLeft;
                    if (decoder.read(bitmap.scanLine(row), visible) < visible)
                        break;
                    if (hidden > 0 && decoder.skip(hidden) < hidden)
                        break;
                } else if (decoder.skip(f.width) < f.width) {
                    break;
                }
            }
        } catch (const EGifException&) {
            // A minimum code size outside 2..9: the frame stays blank.
        }
    }
    if (f.transparentIndex >= 0)
        bitmap.setTransparentColor(colorRefFromRgb(colors[f.transparentIndex & 0xFF]));
    m_pixelBudget -= pixels;
    f.frame.bitmap = bitmap;
    f.decoded = true;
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

const TGifData::FrameSource& TGifData::frame(int index) const
{
    if (index < 0 || index >= GetCount())
        throw EGifException(GifTexts::listIndex(index));
    return m_frames[size_t(index)];
}

const TGifData::FrameSource& TGifData::decoded(int index) const
{
    frame(index);
    FrameSource& f = m_frames[size_t(index)];
    if (!f.decoded)
        decode(f);
    return f;
}

const Bitmap& TGifData::GetBitmap(int index) const { return decoded(index).frame.bitmap; }

const TGifFrame& TGifData::GetFrame(int index, qint32& left, qint32& top) const
{
    const TGifFrame& f = decoded(index).frame;
    left = f.left;
    top = f.top;
    return f;
}

quint8 TGifData::GetDisposal(int index) const { return frame(index).frame.disposal; }
qint32 TGifData::GetDelay(int index) const { return frame(index).frame.delay; }
bool TGifData::IsDecoded(int index) const { return frame(index).decoded; }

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
