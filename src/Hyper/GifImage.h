#pragma once
// GIF decoding (87a and 89a) without any outside library: the file is split into frames, each
// frame's LZW data is decoded into an 8-bit bitmap with the frame's colour table, interlacing
// and the graphic-control extension (transparent index, delay, disposal) are honoured.
// Raster pictures use the first frame through TGifBitmap.

#include "platform/Bitmap.h"
#include "platform/ByteStream.h"
#include "platform/Exception.h"

#include <functional>
#include <memory>
#include <vector>

VREL_DECLARE_EXCEPTION(EGifException, Exception)

namespace GifTexts {
inline QString notGif() { return QStringLiteral("NOT GIF FILE"); }
inline QString dataError() { return QStringLiteral("Data Error"); }
inline QString noColorTable() { return QStringLiteral("No ColorTable"); }
inline QString endOfBlock() { return QStringLiteral("Unexpected END OF BLOCK"); }
inline QString cannotAllocate() { return QStringLiteral("DIBをアロケートできません"); }
inline QString listIndex(int index)
{
    return QStringLiteral("リストのインデックスが範囲を超えています (%1)").arg(index);
}
}

struct TGifFrame {
    Bitmap bitmap;          // 8 bits, 256-entry colour table; transparent colour when the
                            // frame had a transparent index
    qint32 left = 0;
    qint32 top = 0;
    quint8 disposal = 0;    // 0..7
    qint32 delay = 0;       // milliseconds since the previous frame
};

// A decoded GIF file: its frames and the bytes it was read from. Shared between copies.
// Loading reads the structure of every frame; a frame's pixels are decoded the first time
// the frame is asked for, so frames that are never shown cost no memory.
class TGifData {
public:
    // Reads the GIF at the stream's current position. Raises EGifException "NOT GIF FILE",
    // "Data Error" (malformed graphic-control extension), "No ColorTable", or the stream's
    // read error for a truncated header or image descriptor.
    explicit TGifData(ByteStream& stream);

    void SaveToStream(ByteStream& stream) const;
    int GetCount() const { return int(m_frames.size()); }
    void GetScreenSize(int& width, int& height) const;
    // The frame's bitmap, decoded on first use. A frame is cut to the logical screen (a
    // screen of zero width or height cuts nothing); one lying wholly outside it raises
    // "Data Error". "DIBをアロケートできません" is raised for a frame over the pixel cap,
    // over what is left of the file's pixel budget, or larger than its code data could ever
    // fill. Damaged LZW data leaves a partly decoded frame instead of failing.
    const Bitmap& GetBitmap(int index) const;
    const TGifFrame& GetFrame(int index, qint32& left, qint32& top) const;
    quint8 GetDisposal(int index) const;
    qint32 GetDelay(int index) const;
    // Whether the frame's pixels have been decoded.
    bool IsDecoded(int index) const;

    // Frames up to this many pixels are decoded whatever their code data holds; larger ones
    // only when the code data could fill them.
    static constexpr qint64 kAlwaysDecodedPixels = 1 << 20;

private:
    struct FrameSource {
        TGifFrame frame;             // its bitmap is empty until decoded
        int width = 0;
        int height = 0;
        bool interlaced = false;
        int transparentIndex = -1;
        qsizetype tableOffset = -1;  // local colour table in the bytes; -1: the global one
        int tableCount = 0;
        int minimumCodeSize = -1;    // -1: the file ends before it
        qsizetype dataOffset = 0;    // first data sub-block
        qsizetype dataBytes = 0;     // code bytes in the sub-blocks
        bool decoded = false;
    };
    const FrameSource& frame(int index) const;
    const FrameSource& decoded(int index) const;
    void decode(FrameSource& source) const;

    int m_screenWidth = 0;
    int m_screenHeight = 0;
    qsizetype m_globalTableOffset = -1;
    int m_globalTableCount = 0;
    mutable std::vector<FrameSource> m_frames;
    mutable qint64 m_pixelBudget = Bitmap::kMaxPixels;
    QByteArray m_bytes;  // from the stream position the GIF was read at
    QByteArray m_kept;
};

class TGifImage {
public:
    void LoadFromStream(ByteStream& stream);
    void SaveToStream(ByteStream& stream) const;
    const Bitmap& GetBitmap(int index) const;
    // Shares this image's data with destination and tells it about the change.
    void AssignTo(TGifImage& destination) const;

    std::shared_ptr<const TGifData> Data() const { return m_data; }
    std::function<void()> OnChange;

private:
    std::shared_ptr<const TGifData> m_data;
};

// The first frame of a GIF as a bitmap (with its transparent colour).
class TGifBitmap : public Bitmap {
public:
    void LoadFromStream(ByteStream& stream);
};

// Decodes one frame's LZW code stream (the concatenated data sub-blocks, without the minimum
// code size byte) into pixels[0 .. count), in code-stream order. Decoding stops at the end
// code or when all count pixels are written. Raises "Data Error" for a bad code or minimum
// code size and "Unexpected END OF BLOCK" when the data ends early; the pixels written so far
// stay. Answers the number of pixels written.
qsizetype GifDecodeLzw(int minimumCodeSize, const uchar* data, qsizetype size, uchar* pixels,
                       qsizetype count);

// The most pixels a code stream of this many bytes can produce: every code is at least
// minimum code size + 1 bits long and each one yields at most one pixel more than the longest
// string before it (never more than 4096).
qint64 GifMaximumYield(int minimumCodeSize, qsizetype bytes);
