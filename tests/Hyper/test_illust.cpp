/*
 * Checks how an illustration moves between its stored record, bare picture bytes and files, and
 * how it draws. A record is a type word, a reserved word, a size and the picture's bytes;
 * LoadFromStream and SaveToStream use that form, while LoadImageFromStream and the file calls use
 * the bare picture. The helpers build records by hand, sound or damaged, and the tests compare
 * bytes, type numbers, messages and pixels with them.
 */
#include <gtest/gtest.h>

#include "../platform/test_metafile_support.h"
#include "Hyper/HyperBitmap.h"
#include "Hyper/HyperMetafile.h"
#include "Hyper/Illust.h"
#include "PictureFixtures.h"
#include "base/StreamPrimitives.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QtEndian>

namespace {

// 3 by 1: red, transparent (index 1, green), blue.
QByteArray transparentGif()
{
    fixtures::GifLayout gif;
    gif.screenWidth = 3;
    gif.screenHeight = 1;
    gif.globalColors = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(0, 0, 0)};
    gif.frames.push_back({0, 0, 3, 1, false, {}, {0, 1, 2}, 1, 0});
    return fixtures::writeGif(gif);
}

// A given size replaces the true length in the header only, so a test can declare a length that
// disagrees with the data.
QByteArray record(int type, int reserved, const QByteArray& data, std::optional<qint32> size = std::nullopt)
{
    MemoryStream s;
    WriteWord(s, type);
    WriteWord(s, reserved);
    WriteInteger(s, size ? *size : qint32(data.size()));
    s.write(data);
    return s.data();
}

// An empty result means the load succeeded. Only Exception and classes derived from it are caught;
// anything else leaves the helper and fails the test.
QString loadFailure(I_Illust& illust, const QByteArray& bytes)
{
    MemoryStream s(bytes);
    try {
        illust.LoadFromStream(s);
    } catch (const Exception& e) {
        return e.message();
    }
    return QString();
}

} // namespace

TEST(Illust, RecordRoundTripKeepsThePictureBytes)
{
    const QByteArray gif = transparentGif();
    auto illust = NewIllust();
    MemoryStream in(gif);
    illust->LoadImageFromStream(in);
    MemoryStream out;
    illust->SaveToStream(out);
    EXPECT_EQ(out.data(), record(5, 0, gif)) << "type word 5, reserved 0, size, the GIF byte for byte";

    auto again = NewIllust();
    // The extra bytes play the part of whatever follows a record in a longer stream: loading has
    // to stop four bytes before the end.
    MemoryStream back(out.data() + QByteArray("next"));
    again->LoadFromStream(back);
    EXPECT_EQ(back.position(), out.size());
    EXPECT_EQ(again->GetImageType(), 5);
    EXPECT_EQ(again->GetWidth(), 3);

    // Metafiles come back byte for byte as well.
    const QByteArray wmf = mftest::WmfBuilder().placeable();
    auto meta = NewIllust();
    MemoryStream wmfIn(record(0, 0, wmf));
    meta->LoadFromStream(wmfIn);
    MemoryStream wmfOut;
    meta->SaveToStream(wmfOut);
    EXPECT_EQ(wmfOut.data(), record(0, 0, wmf));
}

TEST(Illust, FormatComesFromTheBytesNotTheTypeWord)
{
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    auto illust = NewIllust();
    // The record claims type 2, the number of BMP, but carries a JPEG, so the type after loading
    // has to be 4, JPG.
    EXPECT_EQ(loadFailure(*illust, record(2, 0, fixtures::writeJpeg(img))), QString());
    EXPECT_EQ(illust->GetImageType(), 4);
}

TEST(Illust, DamagedRecordsFailAndLeaveNoPicture)
{
    const QByteArray gif = transparentGif();
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    const QString invalid = QStringLiteral("データファイルが不正です");
    // The first four cases break the header. The last two have a matching size and a reserved word
    // of 0, so the refusal comes from the picture bytes and has its own message.
    const std::vector<Case> cases = {
        {"reserved word 1", record(5, 1, gif), invalid},
        {"negative size", record(5, 0, gif, -1), invalid},
        {"size past the end", record(5, 0, gif, 0x7FFFFFFF), invalid},
        {"size one past the bytes", record(5, 0, gif, qint32(gif.size()) + 1), invalid},
        {"unknown picture bytes", record(5, 0, "not a picture"), QStringLiteral("サポートされていない画像形式です")},
        {"empty picture", record(5, 0, QByteArray()), QStringLiteral("ファイルが空です")},
    };
    for (const Case& c : cases) {
        // A good GIF is loaded first, so a null Picture() afterwards shows that the failed load
        // dropped the earlier picture.
        auto illust = NewIllust();
        MemoryStream ok(gif);
        illust->LoadImageFromStream(ok);
        EXPECT_EQ(loadFailure(*illust, c.bytes), c.message) << c.name;
        EXPECT_EQ(illust->Picture(), nullptr) << c.name;
    }
}

TEST(Illust, DrawFlagsChooseTransparency)
{
    auto illust = NewIllust();
    MemoryStream in(transparentGif());
    illust->LoadImageFromStream(in);
    EXPECT_TRUE(illust->CanBeTransparent());
    for (quint8 flags : {quint8(1), quint8(0)}) {
        // Three source pixels stretched over 30 columns get ten each, so x = 5, 15 and 25 fall
        // inside the red, transparent and blue ones. With flags 1 the white fill shows at x = 15,
        // with flags 0 the palette's green.
        QImage img(30, 10, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            ImageCanvas canvas(img);
            const TRect r{0, 0, 30, 10};
            illust->Draw(canvas, r, r, flags, nullptr);
        }
        EXPECT_EQ(img.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(img.pixel(25, 5) & 0xFFFFFF, 0x0000FFu);
        EXPECT_EQ(img.pixel(15, 5) & 0xFFFFFF, flags ? 0xFFFFFFu : 0x00FF00u) << int(flags);
    }
    // What the picture can do does not follow how it was drawn last.
    EXPECT_TRUE(illust->CanBeTransparent()) << "an opaque draw made the picture say it cannot be transparent";

    // A picture without a transparent colour cannot be transparent, however it is drawn.
    auto photo = NewIllust();
    MemoryStream jpeg(fixtures::writeJpeg(QImage(4, 4, QImage::Format_RGB32)));
    photo->LoadImageFromStream(jpeg);
    for (quint8 flags : {quint8(1), quint8(0)}) {
        QImage img(4, 4, QImage::Format_RGB32);
        ImageCanvas canvas(img);
        const TRect r{0, 0, 4, 4};
        photo->Draw(canvas, r, r, flags, nullptr);
        EXPECT_FALSE(photo->CanBeTransparent()) << int(flags);
    }
}

TEST(Illust, TypeNamesAndPictureKinds)
{
    const QStringList names = {"WMF", "EMF", "BMP", "ICO", "JPG", "GIF", "TIF"};
    // The position in the table is the number GetImageType returns, so reordering the names would
    // mislabel pictures.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(IllustTypeNames[size_t(i)], names[i]);

    auto meta = NewIllust();
    MemoryStream in(mftest::WmfBuilder().placeable());
    meta->LoadImageFromStream(in);
    EXPECT_TRUE(meta->CanPreview());
    EXPECT_TRUE(meta->CanBeTransparent());
    EXPECT_EQ(meta->GetTransparentColor(), 0xFFFFFFu);
    EXPECT_THROW(meta->SetTransparentColor(0x123456), EInvalidCast);
    // For a metafile this bitmap is a mask, white where nothing was painted. The picture has to be
    // transparent once it is made.
    const Bitmap mask = meta->CreateBitmap();
    EXPECT_TRUE(meta->Picture()->GetTransparent());
    EXPECT_EQ(mask.width(), 96);
    EXPECT_EQ(mask.pixel(10, 10) & 0xFFFFFF, 0xFFFFFFu) << "an empty metafile leaves everything transparent";
}

TEST(Illust, FilesInAndOut)
{
    const QString dir = testsupport::freshDir(QStringLiteral("illust"));
    const QByteArray gif = transparentGif();
    QFile f(dir + "/a.gif");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(gif);
    f.close();
    auto illust = NewIllust();
    illust->LoadFromFile(dir + "/a.gif");
    EXPECT_EQ(illust->GetImageType(), 5);
    illust->SaveImageToFile(dir + "/b.gif");
    QFile b(dir + "/b.gif");
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), gif);
    // Unlike a damaged record, which clears the picture, a failed open has to keep the GIF loaded
    // above.
    EXPECT_THROW(illust->LoadFromFile(dir + "/missing.gif"), EFOpenError);
    EXPECT_EQ(illust->GetImageType(), 5) << "a file that cannot be opened leaves the picture";
}
