#pragma once
// Device-independent bitmaps held entirely in memory (header, colour table, bits): reading
// and writing BMP files and packed DIB blocks, conversion between pixel formats (1, 4, 8 and
// 24 bits, RLE4 and RLE8, colour reduction and halftone dithering) and drawing.
//
// Copies of a TQmDIB share one TQmInternalDIB; every writer first makes it unique (copy on
// write).

#include "platform/Bitmap.h"
#include "platform/ByteStream.h"
#include "platform/Exception.h"
#include "platform/Graphic.h"

#include <QList>
#include <QPainter>
#include <QRect>
#include <array>
#include <functional>
#include <memory>
#include <vector>

VREL_DECLARE_EXCEPTION(EQmDIBInvalidDIB, Exception)
VREL_DECLARE_EXCEPTION(EQmDIBInvalidDIBFile, Exception)
VREL_DECLARE_EXCEPTION(EQmDIBInvalidDIBPara, Exception)
VREL_DECLARE_EXCEPTION(EQmDIBBadDIBType, Exception)
VREL_DECLARE_EXCEPTION(EQmDIBInvalidPalette, Exception)
VREL_DECLARE_EXCEPTION(EQmDIBCompressionFailed, Exception)
VREL_DECLARE_EXCEPTION(EQmDIBAssert, Exception)
// Memory for the bits cannot be had (the picture is larger than any decoder accepts).
VREL_DECLARE_EXCEPTION(EOutOfResources, Exception)

// Pixel formats.
enum : quint8 {
    PixelFormat1Bit = 0,
    PixelFormat4Bit = 1,
    PixelFormat4BitRLE = 2,
    PixelFormat8Bit = 3,
    PixelFormat8BitRLE = 4,
    PixelFormat24Bit = 5,
    PixelFormatHalftone = 6,     // target only: 8 bits with the halftone palette
    PixelFormatHalftoneBW = 7,   // target only: 1 bit, dithered black and white
};

enum : quint32 { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

struct TBitmapInfoHeader {
    quint32 biSize = 40;
    qint32 biWidth = 0;
    qint32 biHeight = 0;       // positive: bottom-up rows
    quint16 biPlanes = 1;
    quint16 biBitCount = 0;
    quint32 biCompression = BI_RGB;
    quint32 biSizeImage = 0;
    qint32 biXPelsPerMeter = 0;
    qint32 biYPelsPerMeter = 0;
    quint32 biClrUsed = 0;
    quint32 biClrImportant = 0;
};

// Bytes of one stored row of width pixels at bitCount bits (rows are padded to 4 bytes).
qint64 DIBRowSize(qint64 width, int bitCount);

class TQmInternalDIB {
public:
    // A new DIB is 1 by 1 pixel, 8 bits per pixel, ClrUsed 2, zero bits and colours.
    TQmInternalDIB();

    void CreateDIB(int width, int height, int colorsUsed, int bitCount);
    // Reads a BMP file at the stream's current position.
    void LoadFromStream(ByteStream& stream);
    void SaveToStream(ByteStream& stream) const;
    // A packed DIB: header, colour table, bits in one block.
    void LoadFromClipboardFormat(const QByteArray& block);
    QByteArray SaveToClipboardFormat() const;
    quint8 GetPixelFormat() const;

    // The colour table's first ClrUsed entries (empty when ClrUsed is 0).
    QList<QRgb> GetPaletteFromDIBInfos() const;
    QRgb color(int index) const;
    void setColor(int index, QRgb color);

    int Width = 1;
    int Height = 1;                 // absolute value
    TBitmapInfoHeader Header;
    std::array<quint8, 1024> Colors{};  // blue, green, red, 0 per entry
    std::vector<uchar> Bits;
    bool PaletteChanged = true;

    qint64 rowSize() const { return DIBRowSize(Width, Header.biBitCount); }
    // Row in memory order (row 0 is the bottom row of a bottom-up DIB).
    uchar* row(int memoryRow) { return Bits.data() + rowSize() * memoryRow; }
    const uchar* row(int memoryRow) const { return Bits.data() + rowSize() * memoryRow; }
    // Memory row of the picture row y counted from the top.
    int memoryRowOf(int y) const { return Header.biHeight > 0 ? Height - 1 - y : y; }

private:
    void loadBitmap(ByteStream& stream, qint64 start, bool fromFile, quint32 fileSize,
                    quint32 bitsOffset);
};

class TQmGraphic : public Graphic {
public:
    enum class ProgressStage { Starting, Running, Ending };
    using ProgressEvent =
        std::function<void(ProgressStage stage, int percent, const QRect& rect, const QString& message)>;

    virtual QList<QRgb> GetPalette() const = 0;
    virtual void SetPalette(const QList<QRgb>& palette) = 0;
    virtual int ClipboardFormat() const = 0;

    ProgressEvent OnProgress;
};

class TQmDIB : public TQmGraphic {
public:
    TQmDIB();
    TQmDIB(const TQmDIB& other);
    TQmDIB& operator=(const TQmDIB& other);

    void LoadFromStream(ByteStream& stream) override;
    void SaveToStream(ByteStream& stream) const override;
    void LoadFromClipboardFormat(const QByteArray& block);
    QByteArray SaveToClipboardFormat() const;
    int ClipboardFormat() const override { return 8; }

    // Another TQmDIB shares its internal DIB and copies the conversion settings.
    void Assign(const Graphic& source) override;
    void AssignDIB(const TQmDIB& source);
    // Reads a bitmap's pixels: 1, 4, 8 bits keep their depth and colours, others become 24.
    void AssignBitmap(const Bitmap& source);
    // The picture as a bitmap of the matching depth (RLE data decoded).
    Bitmap ToBitmap() const;
    // The picture as opaque 32-bit colours.
    QImage ToImage() const;

    bool GetEmpty() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    int GetBitCount() const;
    quint8 GetPixelFormat() const;
    void SetWidth(int value);
    void SetHeight(int value);
    void SetBitCount(int value);

    QList<QRgb> GetPalette() const override;
    void SetPalette(const QList<QRgb>& palette) override;

    void SetPixelFormat(quint8 format);
    quint8 HalftoneMode() const { return m_halftoneMode; }
    void SetHalftoneMode(quint8 mode);

    // 0 = Low (5-6-5 grid), 1 = High (division over every pixel).
    quint8 ConversionMethod = 0;
    // The colour that becomes 1 in conversions to 1 bit.
    ColorRef ConversionColor = 0xFFFFFF;

    // Stretches the picture into rect without smoothing. In halftone modes the picture is
    // scaled first and dithered at the target size.
    void Draw(QPainter& painter, const QRect& rect) override;

    const TQmInternalDIB& InternalDIB() const;
    bool SharesDIBWith(const TQmDIB& other) const { return m_dib == other.m_dib; }

private:
    TQmInternalDIB& internal(const char* operation) const;
    void UniqueDIB();
    void UpdatePaletteModified();
    void replaceBlank(int width, int height, int bitCount);

    std::shared_ptr<TQmInternalDIB> m_dib;
    quint8 m_halftoneMode = 0;
};
