/*
 * Builds picture bytes in memory and runs them through HyperGraphicFactory, checking which picture
 * class results or which message is raised. The helpers nest: bmpFile and metafilePict make the
 * payload, oleObject wraps it with a class name, and databaseField or routeBMetafile adds the
 * outer container. create feeds the bytes to CreateFromStream, and failure turns an exception into
 * its message so that refusals can be compared as text. The last test covers CreateFromGraphic,
 * which starts from a graphic object instead of a stream.
 */
#include <gtest/gtest.h>

#include "../platform/test_metafile_support.h"
#include "Hyper/HyperBitmap.h"
#include "Hyper/HyperMetafile.h"
#include "Hyper/PictureFactory.h"
#include "PictureFixtures.h"

#include <QtEndian>

using mftest::WmfBuilder;

namespace {

QByteArray le32(qint32 v)
{
    char b[4];
    qToLittleEndian<qint32>(v, b);
    return QByteArray(b, 4);
}
QByteArray le16(int v)
{
    char b[2];
    qToLittleEndian<quint16>(quint16(v), b);
    return QByteArray(b, 2);
}

// A 24-bit BMP file of 3 by 2 pixels: top row red, bottom row blue.
QByteArray bmpFile()
{
    // Each row is 3 pixels of 3 bytes plus 3 padding bytes, since BMP rows end on a 4-byte
    // boundary. Pixels are stored blue, green, red, so ff0000 is blue.
    QByteArray rows;
    for (const char* row : {"ff0000ff0000ff0000000000", "0000ff0000ff0000ff000000"}) // bottom row first
        rows += QByteArray::fromHex(row);
    QByteArray info = le32(40) + le32(3) + le32(2) + le16(1) + le16(24) + le32(0) + le32(rows.size()) + le32(0) + le32(0)
        + le32(0) + le32(0);
    // Pixel data starts at 14 + 40 = 54, and the 24 bytes of rows bring the file size to 78.
    return QByteArray("BM") + le32(14 + 40 + rows.size()) + le32(0) + le32(54) + info + rows;
}

// A metafile picture: mapping mode, extents in hundredths of a millimetre, handle, the records.
QByteArray metafilePict(int mapMode)
{
    // The records set a 100 by 100 window and fill it with a rectangle through a red brush, which
    // the drawing test looks for at the centre.
    WmfBuilder b;
    b.rec(0x020B, {0, 0}).rec(0x020C, {100, 100}).rec(0x02FC, {0, 0x00FF, 0, 0}).rec(0x012D, {0});
    b.rec(0x041B, {100, 100, 0, 0});
    return le16(mapMode) + le16(2540) + le16(1270) + le16(0) + b.bits();
}

// One OLE 1 object of a database field: version, format, class name, topic and item, data.
QByteArray oleObject(const QByteArray& className, const QByteArray& data, std::optional<qint32> nameLength = std::nullopt,
                     std::optional<qint32> dataSize = std::nullopt)
{
    // The declared length counts the terminating zero, so PBrush gives 7.
    const QByteArray name = className + QByteArray(1, '\0');
    // An override changes only the number written, not the bytes that follow, which lets a test
    // declare a size that disagrees with the content.
    return le32(0x0501) + le32(2) + le32(nameLength ? *nameLength : qint32(name.size())) + name + le32(0) + le32(0)
        + le32(dataSize ? *dataSize : qint32(data.size())) + data;
}

QByteArray databaseField(const QByteArray& objects)
{
    // The length at offset 2 equals the 24 bytes built here, so the first object's version field
    // starts at byte 24; the damaged cases patch both places by index.
    QByteArray header(24, '\0');
    qToLittleEndian<quint16>(0x1C15, header.data());
    qToLittleEndian<quint16>(24, header.data() + 2);
    return header + objects;
}

// Route B with a metafile picture: signature, size, fixed part, two skipped blocks, name.
QByteArray routeBMetafile(const QByteArray& pict, qint32 nameLength = 13)
{
    // The literal's own terminator makes METAFILEPICT 13 bytes long, matching the default
    // nameLength.
    QByteArray rest = QByteArray(250, 'x') + le32(3) + "abc" + QByteArray(8, '\0') + le32(2) + "de" + QByteArray(8, '\0')
        + le32(nameLength) + QByteArray("METAFILEPICT", 13) + QByteArray(8, '\0') + le32(qint32(pict.size())) + pict;
    return le32(0x02000001) + le32(qint32(rest.size())) + rest;
}

std::unique_ptr<THyperGraphic> create(const QByteArray& bytes)
{
    // The stream ends with this function, so the returned picture has to work without it.
    MemoryStream s(bytes);
    return HyperGraphicFactory::CreateFromStream(s);
}

QString failure(const QByteArray& bytes)
{
    try {
        create(bytes);
    } catch (const Exception& e) {
        return e.message();
    }
    return QString();
}

} // namespace

TEST(PictureFactory, FirstBytesChooseThePictureClass)
{
    fixtures::GifLayout gif;
    gif.screenWidth = gif.screenHeight = 2;
    gif.globalColors = {qRgb(255, 0, 0), qRgb(0, 0, 255)};
    gif.frames.push_back({0, 0, 2, 2, false, {}, {0, 1, 1, 0}, -1, 0});
    struct Case {
        const char* name;
        QByteArray bytes;
        bool metafile;
        quint8 type;
    };
    const std::vector<Case> cases = {
        {"WMF", WmfBuilder().placeable(), true, ImageTypeWMF},
        {"EMF", mftest::emf([](EmfWriter&) {}).bytes(), true, ImageTypeEMF},
        {"BMP", bmpFile(), false, ImageTypeBMP},
        {"GIF", fixtures::writeGif(gif), false, ImageTypeGIF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = create(c.bytes);
        EXPECT_EQ(dynamic_cast<THyperMetafile*>(p.get()) != nullptr, c.metafile);
        EXPECT_EQ(p->GetImageType(), c.type);
    }
    EXPECT_EQ(failure("ABCDEFGH"), QStringLiteral("サポートされていない画像形式です"));
    EXPECT_EQ(failure(QByteArray()), QStringLiteral("ファイルが空です"));
    EXPECT_NE(failure(QByteArray("\xD7\xCD\xC6\x9A", 4) + "broken"), QString()) << "a damaged metafile raises";
}

TEST(PictureFactory, DatabaseFieldWithAPaintBitmap)
{
    // An object of another class comes first, so the factory must move on to the next one to find
    // the bitmap.
    const auto p = create(databaseField(oleObject("Package", "ignored") + oleObject("PBrush", bmpFile())));
    auto* bitmap = dynamic_cast<THyperBitmap*>(p.get());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 3);
    EXPECT_EQ(bitmap->GetHeight(), 2);
    const Bitmap b = bitmap->ToBitmap();
    // Red at the top left and blue at the bottom right show that the bottom-up rows were put in
    // order; the mask drops alpha.
    EXPECT_EQ(b.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(b.pixel(2, 1) & 0xFFFFFF, 0x0000FFu);
}

TEST(PictureFactory, MetafilePictureNeedsTheAnisotropicMode)
{
    const auto p = create(databaseField(oleObject("METAFILEPICT", metafilePict(8))));
    auto* m = dynamic_cast<THyperMetafile*>(p.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetImageType(), ImageTypeEMF);
    // 2540 hundredths of a millimetre is one inch, or 96 pixels at 96 dpi; 1270 gives 48.
    EXPECT_EQ(m->GetWidth(), 96);
    EXPECT_EQ(m->GetHeight(), 48);
    QImage img(96, 48, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    m->Draw(painter, QRect(0, 0, 96, 48));
    painter.end();
    EXPECT_EQ(img.pixel(48, 24) & 0xFFFFFF, 0xFF0000u);

    EXPECT_EQ(failure(databaseField(oleObject("METAFILEPICT", metafilePict(1)))),
              QStringLiteral("サポートされていない画像形式です"));
    const auto b = create(routeBMetafile(metafilePict(8)));
    EXPECT_EQ(b->GetImageType(), ImageTypeEMF);
    EXPECT_EQ(failure(routeBMetafile(metafilePict(7))), QStringLiteral("サポートされていない画像形式です"));
}

TEST(PictureFactory, PackagedBitmapAfterEightBytes)
{
    // The fourth byte is 1 for a bitmap, where routeBMetafile writes 2. The next four are zero
    // here and accepted, although the metafile form is refused when its size there disagrees.
    const auto p = create(QByteArray::fromHex("0100000100000000") + bmpFile());
    EXPECT_EQ(p->GetImageType(), ImageTypeBMP);
    EXPECT_EQ(p->GetWidth(), 3);
}

// Lengths and names read from the data are checked: each damaged case ends the route with
// no picture.
TEST(PictureFactory, DamagedOleFieldsGiveNoPicture)
{
    const QByteArray pict = metafilePict(8);
    // Each case must end in the same message, not in a read error. Header bytes 2 and 3 set to FF
    // declare a length of 65535; byte 24 set to 2 turns version 0x0501 into 0x0502. Chopping one
    // byte leaves the size field one too large. The 1500-character name declares its true 1501
    // bytes, so only its length is at fault.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"negative name length", databaseField(oleObject("PBrush", bmpFile(), -5))},
        {"name length past the end", databaseField(oleObject("PBrush", bmpFile(), 0x7FFFFFF0))},
        {"name longer than its buffer", databaseField(oleObject(QByteArray(1500, 'N'), bmpFile()))},
        {"negative data size", databaseField(oleObject("PBrush", bmpFile(), std::nullopt, -100))},
        {"data size past the end", databaseField(oleObject("METAFILEPICT", pict, std::nullopt, 0x40000000))},
        {"metafile picture under 8 bytes", databaseField(oleObject("METAFILEPICT", pict.left(6)))},
        {"metafile picture bits that are no metafile", databaseField(oleObject("METAFILEPICT", pict.left(8) + "junkjunk"))},
        {"header length past the end", [&] { QByteArray b = databaseField(oleObject("PBrush", bmpFile())); b[2] = char(0xFF); b[3] = char(0xFF); return b; }()},
        {"wrong OLE version", [&] { QByteArray b = databaseField(oleObject("PBrush", bmpFile())); b[24] = 2; return b; }()},
        {"route B name length not 13", routeBMetafile(pict, 12)},
        {"route B size that disagrees", [&] { QByteArray b = routeBMetafile(pict); b.chop(1); return b; }()},
        {"route B unknown kind", QByteArray::fromHex("0100000300000000") + bmpFile()},
        {"route B bitmap that is not one", QByteArray::fromHex("0100000100000000") + "BMxxxxxxxxxx"},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(failure(bytes), QStringLiteral("サポートされていない画像形式です")) << name;
}

TEST(PictureFactory, CreateFromGraphicCopiesKnownKinds)
{
    const Metafile source = Metafile::fromBytes(WmfBuilder().placeable());
    // The MetafileGraphic is a temporary that is gone after this statement, so the result must not
    // refer back to it.
    const auto fromMetafile = HyperGraphicFactory::CreateFromGraphic(MetafileGraphic(source));
    ASSERT_NE(dynamic_cast<THyperMetafile*>(fromMetafile.get()), nullptr);
    EXPECT_EQ(fromMetafile->GetWidth(), 96);

    const auto copy = HyperGraphicFactory::CreateFromGraphic(*fromMetafile);
    EXPECT_EQ(dynamic_cast<THyperMetafile&>(*copy).Image(), dynamic_cast<THyperMetafile&>(*fromMetafile).Image());

    const auto bitmap = create(bmpFile());
    const auto bitmapCopy = HyperGraphicFactory::CreateFromGraphic(*bitmap);
    ASSERT_NE(dynamic_cast<THyperBitmap*>(bitmapCopy.get()), nullptr);
    EXPECT_EQ(bitmapCopy->GetWidth(), 3);

    // A graphic of neither known kind, with just enough overrides to be instantiated.
    struct Other : Graphic {
        void Draw(QPainter&, const QRect&) override {}
        bool GetEmpty() const override { return true; }
        int GetWidth() const override { return 0; }
        int GetHeight() const override { return 0; }
        void LoadFromStream(ByteStream&) override {}
        void SaveToStream(ByteStream&) const override {}
    } other;
    try {
        HyperGraphicFactory::CreateFromGraphic(other);
        FAIL();
    } catch (const EHyperGraphicException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("サポートされていないグラフィックタイプです"));
    }
}
