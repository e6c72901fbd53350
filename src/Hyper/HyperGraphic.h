#pragma once
// The common base of the program's two picture classes (raster and metafile pictures), the
// one-byte image type codes and the detection of a picture's format from its first bytes.
//
// Subclasses implement, besides the Graphic operations:
//   GetTransparentColor  the colour drawn transparent (kColorNone when there is none);
//   ReleaseCache         drop whatever display cache the picture holds (optional);
//   DrawClipped          draw the whole picture stretched into R, of which only the part V
//                        (both in painter coordinates) needs to be painted;
//   GetImageType         one of the image type codes below;
//   CreateBitmap         a new 1-bit bitmap of the picture's size holding its transparency
//                        mask: colour index 1 (white) where the picture is transparent.
// Draw(painter, rect) of every picture is DrawClipped(painter, rect, rect).

#include "platform/Bitmap.h"
#include "platform/ByteStream.h"
#include "platform/Exception.h"
#include "platform/CanvasTypes.h"
#include "platform/Graphic.h"

#include <array>
#include <memory>

VREL_DECLARE_EXCEPTION(EHyperGraphicException, Exception)

// Image type codes of pictures.
enum : quint8 {
    ImageTypeWMF = 0,
    ImageTypeEMF = 1,
    ImageTypeBMP = 2,
    ImageTypeIcon = 3,
    ImageTypeJPEG = 4,
    ImageTypeGIF = 5,
    ImageTypeTIFF = 6,
    ImageTypeUnknown = 255,
};

namespace HyperGraphicTexts {
inline QString emptyFile() { return QStringLiteral("ファイルが空です"); }
inline QString unsupportedFormat() { return QStringLiteral("サポートしていない画像形式です"); }
}

class THyperGraphic : public Graphic {
public:
    ~THyperGraphic() override;

    virtual ColorRef GetTransparentColor() const = 0;
    virtual void ReleaseCache() {}
    virtual void DrawClipped(QPainter& painter, const QRect& R, const QRect& V) = 0;
    virtual quint8 GetImageType() const = 0;
    virtual Bitmap CreateBitmap() = 0;

    void Draw(QPainter& painter, const QRect& rect) override { DrawClipped(painter, rect, rect); }
    using Graphic::Draw;
    // DrawClipped on a canvas (rectangles relative to its origin); see Graphic::Draw(Canvas&).
    void DrawClipped(Canvas& canvas, const DeviceRect& R, const DeviceRect& V);

    // The type code of the picture at the stream's current position; the position is left
    // unchanged and the four bytes read are handed back in first. Raises "ファイルが空です"
    // at the end of the stream and the stream's read error when fewer than four bytes are left.
    static quint8 DetectImageFormat(ByteStream& stream, std::array<quint8, 4>& first);
    // As DetectImageFormat, but unknown bytes raise "サポートしていない画像形式です".
    static quint8 GetImageFormat(ByteStream& stream);
};
