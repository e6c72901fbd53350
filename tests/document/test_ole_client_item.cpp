#include <gtest/gtest.h>

#include "CompoundFileBuilder.h"
#include "DocumentTestObjects.h"
#include "document/CompoundFile.h"
#include "document/OleClientItem.h"
#include "platform/Canvas.h"
#include "platform/ClipboardPort.h"
#include "platform/Cp932.h"
#include "platform/EmfCanvas.h"

#include <QFile>
#include <QMimeData>
#include <QRandomGenerator>

namespace {

const QByteArray kClassId = QByteArray::fromHex("0003000a000000000c00000000000046").left(16);

QByteArray bdoc(const QByteArray& storage, quint32 aspect = 1, qint64 declared = -1)
{
    QByteArray out(12, '\0');
    out.replace(0, 4, "BDOC");
    cfb::put32(out, 4, aspect);
    cfb::put32(out, 8, quint32(declared < 0 ? storage.size() : declared));
    return out + storage;
}

QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.message();
    }
    return QString();
}

// Red, green / blue, white.
QByteArray fourColourDib()
{
    return cfb::dib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
}

// An enhanced metafile of 40 x 40 pixels with a red square in its middle.
QByteArray redSquareEmf()
{
    EmfCanvas canvas(QSize(40, 40));
    canvas.setBrush(CanvasBrush{0x0000FF, BrushStyle::Solid, QImage()});
    canvas.fillRect({10, 10, 30, 30});
    return canvas.finish().bytes();
}

QByteArray objectStorage(const QByteArray& presentation, const QByteArray& userType = Cp932::encode(QStringLiteral("ビットマップ イメージ")),
                         const QByteArray& progId = "Paint.Picture", std::vector<cfb::Stream> more = {})
{
    std::vector<cfb::Stream> streams{{QString(QChar(1)) + QStringLiteral("CompObj"), cfb::compObj(userType, progId)}};
    if (!presentation.isEmpty())
        streams.push_back({QStringLiteral("\x02OlePres000"), presentation});
    for (auto& s : more)
        streams.push_back(std::move(s));
    return cfb::build(streams, kClassId).bytes;
}

std::shared_ptr<I_OleClientItem> loadItem(const QByteArray& record)
{
    auto item = NewOleClientItemObject();
    MemoryStream stream(record);
    item->LoadFromStream(stream);
    return item;
}

class OleClientItemTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureTestRegistry(); }
};

TEST(CompoundFileReader, ReadsSmallAndLargeStreamsByName)
{
    QByteArray large(5000, '\0');
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 7);
    const auto built = cfb::build({{QStringLiteral("small"), QByteArray("hello")},
                                   {QStringLiteral("Large"), large},
                                   {QStringLiteral("second"), QByteArray(130, 'x')}},
                                  kClassId);
    const CompoundFile file = CompoundFile::parse(built.bytes);
    EXPECT_EQ(file.rootStreamNames(), (QStringList{QStringLiteral("small"), QStringLiteral("Large"), QStringLiteral("second")}));
    EXPECT_EQ(file.readRootStream(QStringLiteral("SMALL")), QByteArray("hello"));
    EXPECT_EQ(file.readRootStream(QStringLiteral("large")), large);
    EXPECT_EQ(file.readRootStream(QStringLiteral("second")), QByteArray(130, 'x'));
    EXPECT_FALSE(file.readRootStream(QStringLiteral("missing")).has_value());
    EXPECT_EQ(file.rootClassId(), kClassId);
}

TEST(CompoundFileReader, DamagedStructureIsRefused)
{
    const auto good = cfb::build({{QStringLiteral("a"), QByteArray(100, 'a')}, {QStringLiteral("b"), QByteArray(5000, 'b')}});
    const struct {
        const char* what;
        std::function<void(cfb::Built&)> damage;
    } cases[] = {
        {"signature", [](cfb::Built& b) { b.bytes[0] = 'X'; }},
        {"cut to the header", [](cfb::Built& b) { b.bytes.truncate(300); }},
        {"byte order", [](cfb::Built& b) { cfb::put16(b.bytes, 28, 0xFEFF); }},
        {"sector size", [](cfb::Built& b) { cfb::put16(b.bytes, 30, 12); }},
        {"table sector count", [](cfb::Built& b) { cfb::put32(b.bytes, 44, 0x7FFFFFFF); }},
        {"table sector outside", [](cfb::Built& b) { cfb::put32(b.bytes, 76, 5000); }},
        {"directory chain in a circle", [](cfb::Built& b) { b.put32(b.fatEntryOffset(b.directorySector), b.directorySector); }},
        {"directory chain leaves the file", [](cfb::Built& b) { b.put32(b.fatEntryOffset(b.directorySector), 100000); }},
        {"large stream chain in a circle",
         [](cfb::Built& b) {
             const quint32 start = qFromLittleEndian<quint32>(b.bytes.constData() + b.entryOffset(2) + 116);
             b.put32(b.fatEntryOffset(start + 1), start);
         }},
        {"mini chain in a circle", [](cfb::Built& b) { b.put32(b.miniFatEntryOffset(0), 0); }},
        {"stream longer than the file", [](cfb::Built& b) { b.put32(b.entryOffset(2) + 120, 0x7FFFFFF0); }},
        {"stream longer than its chain", [](cfb::Built& b) { b.put32(b.entryOffset(1) + 120, 3000); }},
        {"sibling link in a circle", [](cfb::Built& b) { b.put32(b.entryOffset(2) + 72, 1); }},
        {"sibling link outside the directory", [](cfb::Built& b) { b.put32(b.entryOffset(2) + 72, 400); }},
        {"root of the wrong type", [](cfb::Built& b) { b.bytes[b.entryOffset(0) + 66] = 1; }},
        {"name length", [](cfb::Built& b) { cfb::put16(b.bytes, b.entryOffset(1) + 64, 200); }},
    };
    for (const auto& c : cases) {
        cfb::Built damaged = good;
        c.damage(damaged);
        const QString error = errorOf([&] {
            const CompoundFile file = CompoundFile::parse(damaged.bytes);
            for (const QString& name : file.rootStreamNames())
                file.readRootStream(name);
        });
        EXPECT_EQ(error, CompoundFileTexts::damaged()) << c.what;
    }
}

TEST_F(OleClientItemTest, RecordRoundTripsByteForByteWithTypeNameAndExtent)
{
    for (quint32 aspect : {1u, 4u}) {
        const QByteArray record = bdoc(objectStorage(cfb::presentation(8, aspect, 2000, 1000, fourColourDib())), aspect);
        auto item = loadItem(record);
        EXPECT_EQ(item->GetState(), 1);
        EXPECT_EQ(item->GetUserTypeName(), QStringLiteral("ビットマップ イメージ"));
        qint32 w = 0, h = 0;
        item->GetExtent(w, h);
        EXPECT_EQ(w, 2000);
        EXPECT_EQ(h, 1000);
        EXPECT_EQ(item->GetItemObject()->DrawAspect(), aspect);
        MemoryStream out;
        item->SaveToStream(out);
        EXPECT_EQ(out.data(), record) << "aspect " << aspect;

        QByteArray classId;
        quint32 status = 1;
        QString name;
        item->GetDescriptorInfo(classId, status, name);
        EXPECT_EQ(classId, kClassId);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(name, item->GetUserTypeName());

        auto clone = item->Clone();
        ASSERT_NE(clone, item);
        MemoryStream cloned;
        clone->SaveToStream(cloned);
        EXPECT_EQ(cloned.data(), record);
    }
}

TEST_F(OleClientItemTest, DamagedRecordsAreRefusedAndLeaveTheItemEmpty)
{
    const QByteArray storage = objectStorage(cfb::presentation(8, 1, 2000, 1000, fourColourDib()));
    auto cyclic = cfb::build({{QStringLiteral("a"), QByteArray(100, 'a')}});
    cyclic.put32(cyclic.fatEntryOffset(cyclic.directorySector), cyclic.directorySector);
    QByteArray badMagic = bdoc(storage);
    badMagic.replace(0, 4, "BDOX");
    const struct {
        const char* what;
        QByteArray record;
        QString message;
    } cases[] = {
        {"magic", badMagic, OleTexts::invalidStream()},
        {"length past the end", bdoc(storage, 1, storage.size() + 1), OleTexts::invalidStream()},
        {"huge length", bdoc(storage, 1, 0xFFFFFFF0), OleTexts::invalidStream()},
        {"not a compound file", bdoc(QByteArray(600, 'z')), CompoundFileTexts::damaged()},
        {"cyclic chain", bdoc(cyclic.bytes), CompoundFileTexts::damaged()},
    };
    for (const auto& c : cases) {
        auto item = loadItem(bdoc(storage));
        ASSERT_EQ(item->GetState(), 1);
        MemoryStream stream(c.record);
        EXPECT_EQ(errorOf([&] { item->LoadFromStream(stream); }), c.message) << c.what;
        EXPECT_EQ(item->GetState(), 0) << c.what;
        EXPECT_TRUE(item->GetUserTypeName().isEmpty()) << c.what;
        MemoryStream out;
        EXPECT_EQ(errorOf([&] { item->SaveToStream(out); }), OleTexts::emptyContainer()) << c.what;
    }
}

TEST_F(OleClientItemTest, DamagedPresentationKeepsTheObjectAndDrawsThePlaceholder)
{
    QByteArray presentation = cfb::presentation(8, 1, 2000, 1000, fourColourDib());
    cfb::put32(presentation, 36, 0x7FFFFFFF);  // data size beyond the stream
    auto item = loadItem(bdoc(objectStorage(presentation)));
    EXPECT_EQ(item->GetState(), 1);
    EXPECT_FALSE(item->GetItemObject()->HasPresentation());
    qint32 w = -1, h = -1;
    item->GetExtent(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(OleClientItemTest, StoredExtentIsTakenAsItsMagnitudeAndAnAbsurdOneAsNone)
{
    constexpr quint32 intMin = 0x80000000u;
    const struct {
        quint32 width, height;
        qint32 expectedWidth, expectedHeight;
    } cases[] = {
        {2000, 1000, 2000, 1000},
        {quint32(-2000), quint32(-1000), 2000, 1000},     // stored with a sign
        {0x7FFFFFFF, quint32(-0x7FFFFFFF), 0x7FFFFFFF, 0x7FFFFFFF},
        {intMin, 1000, 0, 0},                             // no 32-bit length has this magnitude
        {1000, intMin, 0, 0},
    };
    for (const auto& c : cases) {
        auto item = loadItem(bdoc(objectStorage(cfb::presentation(8, 1, c.width, c.height, fourColourDib()))));
        EXPECT_TRUE(item->GetItemObject()->HasPresentation());
        qint32 w = -1, h = -1;
        item->GetExtent(w, h);
        EXPECT_EQ(w, c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.expectedHeight) << c.width << " x " << c.height;
    }
}

TEST(CompoundFileReader, EveryOneOfHundredsOfStreamsIsFoundByItsName)
{
    // 300 streams in a directory of 76 sectors; the names differ in case from how they are
    // asked for, and one name is given twice (the first in directory order is found).
    std::vector<cfb::Stream> streams;
    for (int i = 0; i < 300; ++i)
        streams.push_back({QStringLiteral("Stream%1").arg(i), QByteArray::number(i * 7919)});
    streams.push_back({QStringLiteral("STREAM17"), QByteArray("second")});
    const CompoundFile file = CompoundFile::parse(cfb::build(streams).bytes);
    EXPECT_EQ(file.rootStreamNames().size(), 301);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(file.readRootStream(QStringLiteral("stream%1").arg(i)), QByteArray::number(i * 7919)) << i;
    EXPECT_FALSE(file.readRootStream(QStringLiteral("stream300")).has_value());
}

QImage drawItem(I_OleClientItem& item, quint8 flags, const TRect& rect = {10, 10, 50, 50})
{
    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(qRgb(0x80, 0x80, 0x80));
    ImageCanvas canvas(image);
    item.Draw(canvas, rect, rect, flags, nullptr);
    return image;
}

TEST_F(OleClientItemTest, PresentationsDrawIntoTheirRectangle)
{
    auto dib = loadItem(bdoc(objectStorage(cfb::presentation(8, 1, 2000, 2000, fourColourDib()))));
    const QImage image = drawItem(*dib, 0);
    const struct {
        int x, y;
        QRgb colour;
    } dibCases[] = {{15, 15, qRgb(255, 0, 0)}, {45, 15, qRgb(0, 255, 0)}, {15, 45, qRgb(0, 0, 255)},
                    {45, 45, qRgb(255, 255, 255)}, {5, 5, qRgb(0x80, 0x80, 0x80)}, {55, 30, qRgb(0x80, 0x80, 0x80)}};
    for (const auto& c : dibCases)
        EXPECT_EQ(image.pixel(c.x, c.y), c.colour) << c.x << "," << c.y;

    // A metafile with a red square in its middle: flag 0 puts white behind it, flag 1 not.
    auto emf = loadItem(bdoc(objectStorage(cfb::presentation(14, 1, 1058, 1058, redSquareEmf()))));
    ASSERT_TRUE(emf->GetItemObject()->HasPresentation());
    const QImage opaque = drawItem(*emf, 0);
    const QImage transparent = drawItem(*emf, 1);
    EXPECT_EQ(opaque.pixel(30, 30), qRgb(255, 0, 0));
    EXPECT_EQ(transparent.pixel(30, 30), qRgb(255, 0, 0));
    EXPECT_EQ(opaque.pixel(12, 12), qRgb(255, 255, 255));
    EXPECT_EQ(transparent.pixel(12, 12), qRgb(0x80, 0x80, 0x80));
    EXPECT_EQ(opaque.pixel(5, 5), qRgb(0x80, 0x80, 0x80));

    // A Windows metafile over a 20 mm square, its red middle half.
    auto wmf = loadItem(bdoc(objectStorage(cfb::presentation(3, 1, 2000, 2000, cfb::wmfRedSquare()))));
    ASSERT_TRUE(wmf->GetItemObject()->HasPresentation());
    const QImage played = drawItem(*wmf, 0);
    EXPECT_EQ(played.pixel(30, 30), qRgb(255, 0, 0));
    EXPECT_EQ(played.pixel(12, 12), qRgb(255, 255, 255));
    EXPECT_EQ(played.pixel(48, 48), qRgb(255, 255, 255));
}

TEST_F(OleClientItemTest, WithoutPresentationAPlaceholderIsDrawnInsideTheRectangle)
{
    auto item = loadItem(bdoc(objectStorage(QByteArray())));
    ASSERT_FALSE(item->GetItemObject()->HasPresentation());
    const QImage image = drawItem(*item, 0);
    int inside = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool in = x >= 10 && x < 50 && y >= 10 && y < 50;
            const QRgb p = image.pixel(x, y);
            if (!in)
                ASSERT_EQ(p, qRgb(0x80, 0x80, 0x80)) << x << "," << y;
            else if (p != qRgb(255, 255, 255))
                ++inside;
        }
    EXPECT_GT(inside, 40) << "a frame and the type name";
}

TEST_F(OleClientItemTest, NewObjectsAreRefused)
{
    auto item = NewOleClientItemObject();
    QMimeData text;
    text.setText(QStringLiteral("x"));
    const std::function<void()> attempts[] = {[&] { item->InsertObjectDialog(); },
                                              [&] { item->CreateFromFile(QStringLiteral("/tmp/a.doc"), false); },
                                              [&] { item->CreateFromData(text); }};
    for (const auto& attempt : attempts)
        EXPECT_EQ(errorOf(attempt), OleTexts::cannotCreate());
    EXPECT_EQ(item->GetState(), 0);
}

TEST_F(OleClientItemTest, StorageTravelsAsEmbeddedObjectData)
{
    const QByteArray storage = objectStorage(cfb::presentation(8, 1, 2000, 1000, fourColourDib()));
    auto item = loadItem(bdoc(storage));
    EXPECT_EQ(item->SaveToStgMedium(EmbeddedObjectFormatName(), true), storage);
    EXPECT_EQ(errorOf([&] { item->SaveToStgMedium(EmbeddedObjectFormatName(), false); }), OleTexts::saveToStgMedium());
    EXPECT_EQ(errorOf([&] { item->SaveToStgMedium(QStringLiteral("Embed Source"), true); }), OleTexts::saveToStgMedium());

    QMimeData data;
    data.setData(ClipboardFormats::privateMimeType(ProductCode, EmbeddedObjectFormatName()), storage);
    auto copy = NewOleClientItemObject();
    copy->CreateFromData(data);
    EXPECT_EQ(copy->GetUserTypeName(), item->GetUserTypeName());
    EXPECT_EQ(copy->GetItemObject()->StorageBytes(), storage);
}

TEST_F(OleClientItemTest, OpeningWritesTheDocumentAndHandsItToTheDesktop)
{
    QStringList opened;
    QByteArray openedBytes;
    bool answer = true;
    SetOleDocumentOpener([&](const QString& path) {
        opened << path;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        openedBytes = f.readAll();
        f.close();
        QFile::remove(path);
        return answer;
    });
    const QByteArray package = QByteArray("PK\x03\x04") + "....word/document.xml....";
    auto word = loadItem(bdoc(objectStorage(QByteArray(), "Microsoft Word Document", "Word.Document.12",
                                            {{QStringLiteral("Package"), package}})));
    ASSERT_EQ(word->GetVerbs().size(), 1u);
    EXPECT_EQ(word->GetVerbs()[0].verb, 0);
    word->DoVerb(0);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral(".docx")));
    EXPECT_EQ(openedBytes, package);
    word->DoVerb(-65536);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(errorOf([&] { word->DoVerb(1); }), OleTexts::invalidVerb());

    // An older Office document is the compound file itself.
    const QByteArray docStorage = objectStorage(QByteArray(), "Microsoft Word 97-2003", "Word.Document.8");
    auto doc = loadItem(bdoc(docStorage));
    doc->DoVerb(0);
    EXPECT_TRUE(opened.last().endsWith(QStringLiteral(".doc")));
    EXPECT_EQ(openedBytes, docStorage);

    answer = false;
    EXPECT_EQ(errorOf([&] { doc->DoVerb(0); }), OleTexts::noProgram());
    answer = true;
    auto paint = loadItem(bdoc(objectStorage(cfb::presentation(8, 1, 2000, 1000, fourColourDib()))));
    EXPECT_TRUE(paint->GetVerbs().empty());
    EXPECT_EQ(errorOf([&] { paint->DoVerb(0); }), OleTexts::noProgram());
    EXPECT_EQ(errorOf([] { NewOleClientItemObject()->DoVerb(0); }), OleTexts::emptyContainer());
    SetOleDocumentOpener(nullptr);
}

TEST_F(OleClientItemTest, ViewHandlersHearEveryChangeNewestFirst)
{
    auto item = NewOleClientItemObject();
    QStringList heard;
    int keyA = 0, keyB = 0;
    item->RegisterUpdateViewHandler(&keyA, [&](I_OleClientItem&) { heard << QStringLiteral("A"); });
    item->RegisterUpdateViewHandler(&keyB, [&](I_OleClientItem&) { heard << QStringLiteral("B"); });
    MemoryStream stream(bdoc(objectStorage(QByteArray())));
    item->LoadFromStream(stream);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    item->UnRegisterUpdateViewHandler(&keyB);
    EXPECT_EQ(errorOf([&] { item->UnRegisterUpdateViewHandler(&keyB); }), OleTexts::unregisterHandler());
    item->UnRegisterUpdateViewHandler(&keyA);
}

} // namespace

namespace {

// Damage anywhere in a record from another program gives a refusal or an object, never a
// crash, a hang or a read outside the bytes.
TEST_F(OleClientItemTest, RandomDamageIsRefusedOrReadSafely)
{
    QByteArray large(6000, '\0');
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i);
    const QByteArray record = bdoc(objectStorage(cfb::presentation(8, 1, 2000, 1000, fourColourDib()), "Type", "Word.Document.8",
                                                 {{QStringLiteral("big"), large},
                                                  {QStringLiteral("\x02OlePres001"), cfb::presentation(14, 1, 1058, 1058, redSquareEmf())}}));
    QRandomGenerator random(12);
    int loaded = 0, refused = 0;
    for (int round = 0; round < 1500; ++round) {
        QByteArray damaged = record;
        const int changes = 1 + int(random.bounded(4));
        for (int k = 0; k < changes; ++k) {
            // Mostly the structure: the header, the tables and the directory near the front.
            const qsizetype at = random.bounded(4) == 0 ? qsizetype(random.bounded(quint32(damaged.size())))
                                                        : qsizetype(random.bounded(quint32(qMin<qsizetype>(damaged.size(), 12 + 512 * 4))));
            damaged[at] = char(random.bounded(4) == 0 ? 0xFF : random.bounded(256));
        }
        if (random.bounded(8) == 0)
            damaged.truncate(qsizetype(random.bounded(quint32(damaged.size()))));
        auto item = NewOleClientItemObject();
        MemoryStream stream(damaged);
        try {
            item->LoadFromStream(stream);
            ++loaded;
            QImage image(40, 40, QImage::Format_RGB32);
            ImageCanvas canvas(image);
            item->Draw(canvas, {0, 0, 40, 40}, {0, 0, 40, 40}, 0, nullptr);
            MemoryStream out;
            item->SaveToStream(out);
            EXPECT_EQ(out.data(), damaged.left(out.data().size()));
        } catch (const Exception&) {
            ++refused;
            EXPECT_EQ(item->GetState(), 0);
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
