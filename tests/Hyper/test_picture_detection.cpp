/*
 * Checks how THyperGraphic recognises a picture type from the first four bytes at a stream's
 * current position. DetectImageFormat returns the type and hands the bytes back through an array,
 * while GetImageFormat turns an unknown type or an exhausted stream into an
 * EHyperGraphicException. The tests also require the stream position to stay unchanged, so that a
 * loader can read the same bytes again.
 */
#include <gtest/gtest.h>

#include "Hyper/HyperGraphic.h"
#include "support/TestSupport.h"

using testsupport::hex;

TEST(PictureDetection, FirstBytesDecideTheType)
{
    struct Case {
        const char* bytes;
        quint8 type;
    };
    // Matches sit beside near misses: 42 4D 12 34 is still a BMP with arbitrary trailing bytes,
    // while D7 CD C6 00 fails on its fourth byte alone. The PNG signature is expected to stay
    // unknown.
    const Case cases[] = {
        {"D7 CD C6 9A", ImageTypeWMF}, {"D7 CD C6 00", ImageTypeUnknown},
        {"01 00 00 00", ImageTypeEMF}, {"01 00 00 01", ImageTypeUnknown},
        {"42 4D 12 34", ImageTypeBMP}, {"42 4E 00 00", ImageTypeUnknown},
        {"00 00 01 00", ImageTypeIcon}, {"00 00 00 00", ImageTypeIcon},
        {"00 00 02 00", ImageTypeUnknown}, {"FF D8 FF E0", ImageTypeJPEG},
        {"FF D9 00 00", ImageTypeUnknown}, {"47 49 46 38", ImageTypeGIF},
        {"47 49 00 38", ImageTypeUnknown}, {"49 49 2A 00", ImageTypeTIFF},
        {"4D 4D 00 2A", ImageTypeTIFF}, {"49 49 00 2A", ImageTypeUnknown},
        {"89 50 4E 47", ImageTypeUnknown},
    };
    for (const Case& c : cases) {
        MemoryStream stream(hex(c.bytes) + hex("00 00"));
        std::array<quint8, 4> first{};
        EXPECT_EQ(THyperGraphic::DetectImageFormat(stream, first), c.type) << c.bytes;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(first.data()), 4), hex(c.bytes));
        EXPECT_EQ(stream.position(), 0);
    }
}

TEST(PictureDetection, DetectsFromTheCurrentPositionAndKeepsIt)
{
    MemoryStream stream(hex("47 49 46 38 39 61 FF D8 FF E0 00 00"));
    // Skips the six bytes of GIF89a, so a detector that rewound to the start would report GIF
    // instead of JPEG.
    stream.seek(6);
    std::array<quint8, 4> first{};
    EXPECT_EQ(THyperGraphic::DetectImageFormat(stream, first), ImageTypeJPEG);
    EXPECT_EQ(stream.position(), 6);
    EXPECT_EQ(THyperGraphic::GetImageFormat(stream), ImageTypeJPEG);
    EXPECT_EQ(stream.position(), 6);
}

TEST(PictureDetection, Refusals)
{
    {
        MemoryStream stream(hex("42 4D 00 00"));
        // Four bytes exist but none remain after the seek, and that counts as empty.
        stream.seek(4);
        try {
            THyperGraphic::GetImageFormat(stream);
            FAIL();
        } catch (const EHyperGraphicException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("ファイルが空です"));
        }
    }
    {
        // Fewer than four bytes: the stream's read error, position unchanged.
        MemoryStream stream(hex("42 4D 00"));
        std::array<quint8, 4> first{};
        EXPECT_THROW(THyperGraphic::DetectImageFormat(stream, first), EReadError);
        EXPECT_EQ(stream.position(), 0);
    }
    {
        MemoryStream stream(hex("00 00 02 00 01 00"));
        try {
            THyperGraphic::GetImageFormat(stream);
            FAIL();
        } catch (const EHyperGraphicException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("サポートしていない画像形式です"));
        }
        EXPECT_EQ(stream.position(), 0);
    }
}
