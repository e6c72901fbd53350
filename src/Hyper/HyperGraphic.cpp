/*
 * Sends canvas drawing to the painter version of DrawClipped that a subclass supplies, and tells
 * picture formats apart by their leading bytes. GetImageFormat builds on DetectImageFormat, so
 * after either succeeds the stream still stands where the picture begins.
 */
#include "Hyper/HyperGraphic.h"

#include "platform/Canvas.h"

#include <algorithm>

THyperGraphic::~THyperGraphic() = default;

// On a canvas without a painter V is dropped: Graphic::Draw gets only R.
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
    // Steps back over the four bytes just read; a shorter read raises before this line.
    stream.seek(stream.position() - 4);

    // The leading bytes of each format. An icon file begins with a zero word and the resource
    // type 1; type 0 is accepted as well. A cursor (type 2) is not a picture here.
    struct Signature {
        std::array<quint8, 4> bytes;
        size_t length;
        quint8 type;
    };
    // Only the first length bytes count: 42 4D 36 00 matches the two-byte entry and gives
    // ImageTypeBMP. No entry is a prefix of another, so their order does not matter.
    static constexpr Signature signatures[] = {
        {{0xD7, 0xCD, 0xC6, 0x9A}, 4, ImageTypeWMF}, {{0x01, 0x00, 0x00, 0x00}, 4, ImageTypeEMF},
        {{0x42, 0x4D}, 2, ImageTypeBMP},             {{0x00, 0x00, 0x01, 0x00}, 4, ImageTypeIcon},
        {{0x00, 0x00, 0x00, 0x00}, 4, ImageTypeIcon}, {{0xFF, 0xD8}, 2, ImageTypeJPEG},
        {{0x47, 0x49, 0x46}, 3, ImageTypeGIF},       {{0x49, 0x49, 0x2A, 0x00}, 4, ImageTypeTIFF},
        {{0x4D, 0x4D, 0x00, 0x2A}, 4, ImageTypeTIFF},
    };
    for (const Signature& signature : signatures)
        if (std::equal(signature.bytes.begin(), signature.bytes.begin() + signature.length, first.begin()))
            return signature.type;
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
