#include "Hyper/HyperGraphic.h"

#include "platform/Canvas.h"

THyperGraphic::~THyperGraphic() = default;

void THyperGraphic::DrawClipped(Canvas& canvas, const DeviceRect& R, const DeviceRect& V)
{
    if (QPainter* painter = canvas.painter())
        DrawClipped(*painter, R.toQRect(), V.toQRect());
    else
        Graphic::Draw(canvas, R);
}

quint8 THyperGraphic::DetectImageFormat(ByteStream& stream, std::array<quint8, 4>& first)
{
    if (stream.position() == stream.size())
        throw EHyperGraphicException(HyperGraphicTexts::emptyFile());
    stream.read(first.data(), 4);
    stream.seek(stream.position() - 4);

    const quint8 b0 = first[0], b1 = first[1], b2 = first[2], b3 = first[3];
    switch (b0) {
    case 0xD7:
        if (b1 == 0xCD && b2 == 0xC6 && b3 == 0x9A)
            return ImageTypeWMF;
        break;
    case 0x01:
        if (b1 == 0 && b2 == 0 && b3 == 0)
            return ImageTypeEMF;
        break;
    case 0x42:
        if (b1 == 0x4D)
            return ImageTypeBMP;
        break;
    case 0x00:
        // An icon file begins with a zero word and the resource type 1; type 0 is accepted as
        // well. A cursor (type 2) is not a picture here.
        if (b1 == 0 && (b2 == 0 || b2 == 1) && b3 == 0)
            return ImageTypeIcon;
        break;
    case 0xFF:
        if (b1 == 0xD8)
            return ImageTypeJPEG;
        break;
    case 0x47:
        if (b1 == 0x49 && b2 == 0x46)
            return ImageTypeGIF;
        break;
    case 0x49:
        if (b1 == 0x49 && b2 == 0x2A && b3 == 0)
            return ImageTypeTIFF;
        break;
    case 0x4D:
        if (b1 == 0x4D && b2 == 0 && b3 == 0x2A)
            return ImageTypeTIFF;
        break;
    default:
        break;
    }
    return ImageTypeUnknown;
}

quint8 THyperGraphic::GetImageFormat(ByteStream& stream)
{
    std::array<quint8, 4> first{};
    const quint8 code = DetectImageFormat(stream, first);
    if (code == ImageTypeUnknown)
        throw EHyperGraphicException(HyperGraphicTexts::unsupportedFormat());
    return code;
}
