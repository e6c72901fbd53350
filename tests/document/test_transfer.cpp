/*
 * Drives copy and paste of drawing objects through the program-wide transfer manager, with a fake
 * clipboard and scripted answers in place of the desktop's. Outgoing tests turn objects into
 * offered data and check its formats, their order and their bytes. Incoming tests hand the manager
 * plain data objects, as another program would, and look at what comes back: private records give
 * objects of their recorded class, while other flavours fill a test holder that keeps the flavour
 * and the data it was given. Messages are part of most results, so the prompt log is compared as
 * well as the objects.
 */
#include <gtest/gtest.h>

#include "CompoundFileBuilder.h"
#include "DocumentTestObjects.h"
#include "Hyper/HyperBitmap.h"
#include "Hyper/HyperMetafile.h"
#include "Hyper/Illust.h"
#include "platform/MetafileGraphic.h"
#include "document/OleTransfer.h"
#include "document/PasteChoiceDialog.h"
#include "platform/ClipboardPort.h"
#include "platform/Metafile.h"
#include "platform/UserPrompts.h"

#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QRandomGenerator>
#include <QtEndian>

namespace {

// A rectangle that stores as the test rectangle and keeps whatever a flavour hands it; it
// offers the flavours it is told to.
class TTestHolder : public TTestRect {
public:
    // Handed to AddFlavor in SetUp, so that reading a flavour bound to it creates a TTestHolder.
    // GetClass is not overridden to return it, which is why a copied holder is recorded under its
    // base class.
    static const TDrawObjClass& HolderClass()
    {
        static const TDrawObjClass info{"TTestHolder", []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TTestHolder>(); }};
        return info;
    }
    // The order of `offers` matters: the manager puts the formats out in the order in which the
    // flavours are appended here.
    void GetDataFlavors(std::vector<TDataFlavor*>& flavors) const override
    {
        flavors.insert(flavors.end(), offers.begin(), offers.end());
    }
    // Keeps the address of the flavour, so a test can tell which one read the data by comparing it
    // with the manager's flavours. The data is owned by the holder from here on, and tests look at
    // its real type with dynamic_cast.
    void SetFlavorObject(TDataFlavor& flavor, std::unique_ptr<TFlavorData> data) override
    {
        taken = &flavor;
        this->data = std::move(data);
    }
    std::unique_ptr<TFlavorData> GetFlavorObject(TDataFlavor& flavor) const override
    {
        // The checks go from special to general. An item answers for both embedded flavours, a
        // metafile for its own flavour, and the remaining non-text flavours go to the base class.
        // With no item or a null metafile those flavours fall through to the base class too.
        if (item && (&flavor == &OleTransferManager().EmbeddedObjectFlavor() || &flavor == &OleTransferManager().ObjectDescriptorFlavor()))
            return std::make_unique<TOleItemData>(item);
        if (&flavor == &OleTransferManager().EnhMetafileFlavor() && !metafile.isNull())
            return std::make_unique<TGraphicData>(std::make_unique<MetafileGraphic>(metafile));
        if (&flavor != &OleTransferManager().TextFlavor())
            return TTestRect::GetFlavorObject(flavor);
        // Text is answered from `lines` even when there are none, so an empty holder gives an
        // empty list and not a null pointer.
        auto out = std::make_unique<TStringListData>();
        out->lines = lines;
        return out;
    }
    // Plain pointers to flavours that belong to the manager; the holder must not delete them.
    std::vector<TDataFlavor*> offers;
    std::vector<Cp932String> lines;
    Metafile metafile;
    // Shared, because every rendering wraps the same item in a new TOleItemData while the holder
    // keeps its own hold on it.
    std::shared_ptr<I_OleClientItem> item;
    TDataFlavor* taken = nullptr;
    std::unique_ptr<TFlavorData> data;
};

// A class the registry does not know: it cannot be written as a record, only cloned.
class TUnstorable : public TTestRect {
public:
    static const TDrawObjClass& ClassInfo()
    {
        static const TDrawObjClass info{"TUnstorable", []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TUnstorable>(); }};
        return info;
    }
    // Makes a pasted object recognisable: a clone reports this class, and the tests compare the
    // address of the one static ClassInfo object.
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }
};

// Gives each test a fresh clipboard and prompt log, while the transfer manager and its flavour
// bindings are shared by the whole test program. A test that changes the manager, such as by
// setting a chooser, therefore has to put it back.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureTestRegistry();
        TOleTransferManager& m = OleTransferManager();
        // SetUp runs before every test but the manager outlives them all, so the flavours are
        // bound on the first run only. Without the flag each test would add the same seven
        // flavours again.
        static bool bound = false;
        if (!bound) {
            const TDrawObjClass& holder = TTestHolder::HolderClass();
            for (TDataFlavor* f : std::initializer_list<TDataFlavor*>{&m.BitmapFlavor(), &m.EnhMetafileFlavor(), &m.MetafilePictFlavor(),
                                                                      &m.EmbeddedObjectFlavor(), &m.EmbedSourceFlavor(), &m.TextFlavor(),
                                                                      &m.DIBFlavor()})
                m.AddFlavor(*f, holder);
            bound = true;
        }
    }

    static QString mime(const QString& name) { return ClipboardFormats::privateMimeType(ProductCode, name); }
    // The two private formats belong together: this one carries the 16-byte header, and cd()
    // carries the object records, which start with a two-byte count.
    static QString kb() { return mime(QStringLiteral("J&X-KB")); }
    static QString cd() { return mime(QStringLiteral("J&X-CD")); }

    // The colour has red in its lowest byte: the default 0x0000FF is what the picture tests later
    // find as qRgb(255, 0, 0).
    static std::vector<std::unique_ptr<TDrawObject>> rects(std::initializer_list<TCoordRect> boxes, qint32 colour = 0x0000FF)
    {
        std::vector<std::unique_ptr<TDrawObject>> out;
        for (const TCoordRect& r : boxes) {
            auto o = MakeObject(r.GetLeft().GetValue(), r.GetTop().GetValue(), r.GetRight().GetValue(), r.GetBottom().GetValue());
            o->Fill().Color = colour;
            out.push_back(std::move(o));
        }
        return out;
    }

    // Every format of the data, rendered, in a plain data object.
    static QMimeData* plainCopy(const QMimeData& data)
    {
        // The caller owns the result. Asking for the bytes of each format renders it, and the new
        // object has no tie to the live copy, so the manager has to read the bytes as if they came
        // from another process.
        auto* plain = new QMimeData;
        for (const QString& f : data.formats())
            plain->setData(f, data.data(f));
        return plain;
    }

    // Neither this nor the prompts are passed to the manager; they take effect by existing. Some
    // tests build another one inside a loop, which then receives the traffic of that round.
    FakeClipboardPort clipboard;
    ScriptedUserPrompts prompts;
    // Coordinates are hundredths of a millimetre, so 10000 of them are 10 cm or 3.937 inches,
    // which makes 378 pixels at 96 per inch. A box 1000 wide comes out 37.8 pixels wide.
    TCoordSystem system{10000, 10000, 378, 378};  // 96 pixels per inch
};

// Fixes the byte layout that other copies of the program read: version and flag as 16-bit numbers
// at 0 and 2, identity at 4 and time as a double at 8, all little-endian. Version 400 is 0x0190
// and so starts with the bytes 90 01.
TEST_F(TransferTest, HeaderHasItsLayoutBothWays)
{
    TTransferHeader h;
    h.version = 400;
    h.flag = 0;
    h.identity = qint32(0x89ABCDEF);
    h.time = TTransferHeader::ToDays(QDateTime(QDate(2000, 1, 1), QTime(18, 0)));
    // Time counts days from 30 December 1899, with the time of day as the fraction: 1 January 2000
    // is day 36526 and 18:00 adds 0.75.
    EXPECT_DOUBLE_EQ(h.time, 36526.75);
    const QByteArray bytes = h.ToBytes();
    ASSERT_EQ(bytes.size(), 16);
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("9001" "0000" "efcdab89"));
    EXPECT_EQ(qFromLittleEndian<double>(bytes.constData() + 8), 36526.75);
    // Bytes after the sixteenth are ignored, so a format whose data comes with padding can still
    // be read.
    EXPECT_EQ(TTransferHeader::FromBytes(bytes + "extra"), h);
    EXPECT_EQ(TTransferHeader::ToDays(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);

    // The declarators run from left to right, so `a` takes its identity before `b`.
    const TTransferHeader a = TTransferHeader::ForNewCopy(), b = TTransferHeader::ForNewCopy();
    EXPECT_EQ(a.version, 400);
    EXPECT_EQ(a.flag, 0);
    // Compared as unsigned numbers, because adding one to the largest signed identity would
    // overflow.
    EXPECT_EQ(quint32(b.identity), quint32(a.identity) + 1);
    // A tolerance of one hour, as 1.0 is a whole day.
    EXPECT_NEAR(a.time, TTransferHeader::ToDays(QDateTime::currentDateTime()), 1.0 / 24);
}

// The manager adds its own pictures and descriptor after the private pair and the objects' own
// flavours. Text is offered for a single object only: in the second case the same kind of text
// holder is joined by a rectangle and both text formats disappear.
TEST_F(TransferTest, OffersItsFormatsInOrder)
{
    TOleTransferManager& m = OleTransferManager();
    const QString descriptor = mime(QStringLiteral("Object Descriptor"));
    auto text = std::make_unique<TTestHolder>();
    text->offers = {&m.TextFlavor()};
    std::vector<std::unique_ptr<TDrawObject>> one;
    one.push_back(std::move(text));
    std::vector<std::unique_ptr<TDrawObject>> withText;
    auto textToo = std::make_unique<TTestHolder>();
    textToo->offers = {&m.TextFlavor()};
    withText.push_back(std::move(textToo));
    withText.push_back(MakeObject(0, 0, 100, 100));

    const struct {
        const char* what;
        // A pointer, because the table is const and a vector of unique_ptr held in it could not be
        // moved out. MakeSendData empties the vector, so each one serves a single case.
        std::vector<std::unique_ptr<TDrawObject>>* objects;
        QStringList expected;
    } cases[] = {
        {"one text object", &one,
         {kb(), cd(), ClipboardFormats::textUtf8(), ClipboardFormats::text(), ClipboardFormats::emf(), ClipboardFormats::bmp(),
          ClipboardFormats::png(), ClipboardFormats::wmf(), descriptor}},
        {"two objects", &withText,
         {kb(), cd(), ClipboardFormats::emf(), ClipboardFormats::bmp(), ClipboardFormats::png(), ClipboardFormats::wmf(), descriptor}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<OfferedMimeData> data(m.MakeSendData(std::move(*c.objects), system));
        EXPECT_EQ(data->formats(), c.expected) << c.what;
    }
    EXPECT_EQ(m.LiveCount(), 0) << "a copy lives as long as its data";
}

// The object's class cannot go through the records, so getting it back with its own class shows
// that the live copy was cloned. A change that made local pastes read the bytes would break this
// test first.
TEST_F(TransferTest, PasteInTheSameProcessClonesWithoutReadingTheRecords)
{
    TOleTransferManager& m = OleTransferManager();
    std::vector<std::unique_ptr<TDrawObject>> objects;
    auto unstorable = std::make_unique<TUnstorable>();
    unstorable->Rect() = TCoordRect(100, 200, 300, 400);
    objects.push_back(std::move(unstorable));
    m.CopyToClipboard(std::move(objects), system);
    // The clipboard's data keeps the copied objects alive; clearing the clipboard below brings the
    // count back to 0.
    EXPECT_EQ(m.LiveCount(), 1);
    EXPECT_TRUE(m.CanPaste());

    // The second round shows that pasting leaves the copy in place and hands out a new clone each
    // time.
    for (int round = 0; round < 2; ++round) {
        auto result = m.Paste();
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->fromPrivateFormat);
        ASSERT_EQ(result->objects.size(), 1u);
        EXPECT_EQ(&result->objects[0]->GetClass(), &TUnstorable::ClassInfo());
        EXPECT_TRUE(result->objects[0]->GetCoordBox().IsEqual(TCoordRect(100, 200, 300, 400)));
    }
    EXPECT_TRUE(prompts.texts().isEmpty());
    clipboard.clear();
    EXPECT_EQ(m.LiveCount(), 0);
}

// The counterpart of the clone test: the same formats in an object that is not the manager's own
// must be read from their bytes, although the header still carries the identity of a live copy.
TEST_F(TransferTest, APlainDataObjectWithTheSameBytesIsRead)
{
    TOleTransferManager& m = OleTransferManager();
    std::unique_ptr<OfferedMimeData> ours(m.MakeSendData(rects({TCoordRect(0, 0, 1000, 500), TCoordRect(10, 20, 30, 40)}), system));
    std::unique_ptr<QMimeData> plain(plainCopy(*ours));
    // Move the second record's rectangle: a clone would not see the change.
    QByteArray records = plain->data(cd());
    // The saved form of the rectangle serves as the search pattern, so the test needs no knowledge
    // of where a record keeps its box. The search runs from the end because the second object is
    // written last.
    MemoryStream probe;
    TCoordRect(10, 20, 30, 40).SaveToStream(probe);
    const qsizetype at = records.lastIndexOf(probe.data());
    // A failed search gives -1. Position 0 is no match either, since the object count stands
    // there.
    ASSERT_GT(at, 0);
    MemoryStream moved;
    TCoordRect(11, 21, 31, 41).SaveToStream(moved);
    records.replace(at, moved.data().size(), moved.data());
    plain->setData(cd(), records);

    auto result = m.ReadDataObject(*plain);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->objects.size(), 2u);
    EXPECT_TRUE(result->objects[0]->GetCoordBox().IsEqual(TCoordRect(0, 0, 1000, 500)));
    EXPECT_TRUE(result->objects[1]->GetCoordBox().IsEqual(TCoordRect(11, 21, 31, 41)));
    EXPECT_EQ(static_cast<TTestRect&>(*result->objects[0]).Fill().Color, 0x0000FF);
}

// Every refusal must give exactly one message, and which one depends on the step that fails: the
// header's length, then its version and flag, then the presence of the records, then their
// content.
TEST_F(TransferTest, DamagedOrForeignPrivateDataIsRefusedWithItsMessage)
{
    TOleTransferManager& m = OleTransferManager();
    std::unique_ptr<OfferedMimeData> ours(m.MakeSendData(rects({TCoordRect(0, 0, 1000, 500)}), system));
    std::unique_ptr<QMimeData> good(plainCopy(*ours));
    const QByteArray header = good->data(kb());
    // Works on a copy. Calling data() on it detaches the shared bytes, so `header` stays whole for
    // the next case.
    auto withHeader = [&](std::function<void(QByteArray&)> change) {
        QByteArray h = header;
        change(h);
        return h;
    };
    // Each row spoils one thing and leaves the rest good. The header needs all 16 bytes, so 15 are
    // refused; ffff overwrites the two-byte object count; nine bytes of records end inside the
    // first object.
    const struct {
        const char* what;
        QByteArray header;
        QByteArray records;
        QString message;
    } cases[] = {
        {"15 bytes", header.left(15), good->data(cd()), TransferTexts::badData()},
        {"version 401", withHeader([](QByteArray& h) { qToLittleEndian<qint16>(401, h.data()); }), good->data(cd()),
         TransferTexts::wrongVersion()},
        {"flag 1", withHeader([](QByteArray& h) { qToLittleEndian<qint16>(1, h.data() + 2); }), good->data(cd()),
         TransferTexts::wrongVersion()},
        {"no records", header, QByteArray(), TransferTexts::cannotGetData()},
        {"count past the records", header, QByteArray::fromHex("ffff") + good->data(cd()).mid(2), DataTexts::invalidData()},
        {"records cut short", header, good->data(cd()).left(9), StreamTexts::readError()},
    };
    for (const auto& c : cases) {
        QMimeData data;
        data.setData(kb(), c.header);
        // An empty entry leaves the format out altogether, which is the case of a source that
        // offers the header without records.
        if (!c.records.isEmpty())
            data.setData(cd(), c.records);
        // The prompts belong to the fixture and collect messages across the cases, so the log is
        // emptied before each read.
        prompts.clearLog();
        EXPECT_FALSE(m.ReadDataObject(data).has_value()) << c.what;
        EXPECT_EQ(prompts.texts(), QStringList{c.message}) << c.what;
    }
    // Version 300 data of an older program is read.
    QMimeData older;
    older.setData(kb(), withHeader([](QByteArray& h) { qToLittleEndian<qint16>(300, h.data()); }));
    older.setData(cd(), good->data(cd()));
    EXPECT_TRUE(m.ReadDataObject(older).has_value());
}

// The source lists its best format first, and the first one with a known flavour wins; the manager
// has no ranking of its own. Unknown formats are skipped, so text/html before image/jpeg still
// finds the bitmap, and a list without a known format gives null.
TEST_F(TransferTest, TheSourceOrderOfFormatsDecides)
{
    TOleTransferManager& m = OleTransferManager();
    std::unique_ptr<OfferedMimeData> ours(m.MakeSendData(rects({TCoordRect(0, 0, 1000, 500)}), system));
    const QByteArray bmp = ours->data(ClipboardFormats::bmp());
    const struct {
        const char* what;
        QStringList order;
        TDataFlavor* expected;
    } cases[] = {
        {"DIB before private", {ClipboardFormats::bmp(), kb(), cd()}, &m.DIBFlavor()},
        {"private before DIB", {kb(), cd(), ClipboardFormats::bmp()}, &m.JXFormatFlavor()},
        {"PNG before text", {ClipboardFormats::png(), ClipboardFormats::text()}, &m.BitmapFlavor()},
        {"text before PNG", {ClipboardFormats::textUtf8(), ClipboardFormats::png()}, &m.TextFlavor()},
        {"JPEG is a bitmap", {QStringLiteral("text/html"), QStringLiteral("image/jpeg")}, &m.BitmapFlavor()},
        {"nothing known", {QStringLiteral("text/html"), QStringLiteral("application/x-other")}, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.FindFlavor(c.order), c.expected) << c.what;

    // QMimeData lists its formats in the order they were set, so setting the BMP first is what
    // puts it ahead of the private pair.
    QMimeData dibFirst;
    dibFirst.setData(ClipboardFormats::bmp(), bmp);
    dibFirst.setData(kb(), ours->data(kb()));
    dibFirst.setData(cd(), ours->data(cd()));
    auto result = m.ReadDataObject(dibFirst);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->fromPrivateFormat);
    ASSERT_EQ(result->objects.size(), 1u);
    // The cast holds because the DIB flavour was bound to the holder class in SetUp. Private data
    // would have brought back a TTestRect.
    EXPECT_EQ(static_cast<TTestHolder&>(*result->objects[0]).taken, &m.DIBFlavor());
}

// PNG goes through the bitmap flavour and BMP through the DIB flavour, and both must give the same
// pixels when read and when written again.
TEST_F(TransferTest, PicturesOfTheCopyRoundTripThroughPngAndBmp)
{
    TOleTransferManager& m = OleTransferManager();
    // Two red boxes 1 mm apart: 10 x 5 mm and 5 x 5 mm at 96 pixels per inch.
    std::unique_ptr<OfferedMimeData> ours(
        m.MakeSendData(rects({TCoordRect(1000, 1000, 2000, 1500), TCoordRect(2100, 1000, 2600, 1500)}), system));
    for (const QString& type : {ClipboardFormats::png(), ClipboardFormats::bmp()}) {
        QMimeData foreign;
        foreign.setData(type, ours->data(type));
        auto result = m.ReadDataObject(foreign);
        ASSERT_TRUE(result.has_value()) << qPrintable(type);
        auto& holder = static_cast<TTestHolder&>(*result->objects[0]);
        auto* graphic = dynamic_cast<TGraphicData*>(holder.data.get());
        ASSERT_NE(graphic, nullptr);
        auto* bitmap = dynamic_cast<THyperBitmap*>(graphic->graphic.get());
        ASSERT_NE(bitmap, nullptr);
        const QImage image = bitmap->ToBitmap().toRgb32();
        // The copy covers both boxes: 1600 by 500 units at 378 pixels per 10000 is 60.48 by 18.9,
        // so 60 by 19 pixels. The first box ends at 37.8 and the second starts at 41.6, which puts
        // column 39 in the gap and column 50 in the second box.
        EXPECT_EQ(image.size(), QSize(60, 19)) << qPrintable(type);
        EXPECT_EQ(image.pixel(5, 5), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(39, 5), qRgb(255, 255, 255)) << "the gap between the boxes";
        EXPECT_EQ(image.pixel(50, 5), qRgb(255, 0, 0));

        // And out again as the picture of a pasted object.
        const QByteArray again = type == ClipboardFormats::png() ? m.BitmapFlavor().SaveToStgMedium(graphic, type)
                                                                 : m.DIBFlavor().SaveToStgMedium(graphic, type);
        EXPECT_EQ(ClipboardFormats::decodeImage(again, type)->convertToFormat(QImage::Format_RGB32), image);
        EXPECT_EQ(prompts.texts(), QStringList());
    }
    const Metafile emf = Metafile::fromBytes(ours->data(ClipboardFormats::emf()));
    EXPECT_TRUE(emf.isEnhanced());
    EXPECT_EQ(QSize(emf.width(), emf.height()), QSize(60, 19));
    // Saving data that is no picture throws; the lambda turns the exception into its message so
    // that it can be compared like any other result.
    const QString wrongSource = [&] {
        try {
            TStringListData notAPicture;
            m.BitmapFlavor().SaveToStgMedium(&notAPicture, ClipboardFormats::png());
        } catch (const Exception& e) {
            return e.message();
        }
        return QString();
    }();
    EXPECT_EQ(wrongSource, TransferTexts::bitmapSave());
}

// Bitmap copies of objects longer than 32,767 pixels on a side at the copy's scale (378 pixels
// to 10 cm) are made a power of two smaller, keeping their proportions; shorter ones keep
// their own size.
TEST_F(TransferTest, BitmapCopiesOfVeryLongObjectsAreMadeSmaller)
{
    TOleTransferManager& m = OleTransferManager();
    // The expected length is halved until it fits. 20 m is 75600 pixels; half of that, 37800, is
    // still too long, so it is divided by 4 to 18900. 1 km is 3780000 pixels and needs 128, since
    // a 64th is still 59062. 8 m gives 30240 and stays as it is.
    struct Case {
        const char* what;
        qint32 width, height;  // hundredths of a millimetre
        int longSide;          // pixels
    } cases[] = {
        {"50 cm tall", 200, 50'000, 1890},
        {"8 m tall", 200, 800'000, 30240},
        {"20 m tall", 200, 2'000'000, 75600 / 4},
        {"1 km wide", 100'000'000, 5'000, 3780000 / 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<OfferedMimeData> ours(m.MakeSendData(rects({TCoordRect(0, 0, c.width, c.height)}), system));
        const auto image = ClipboardFormats::decodeImage(ours->data(ClipboardFormats::png()), ClipboardFormats::png());
        ASSERT_TRUE(image.has_value());
        const bool tall = c.height > c.width;
        const int longSide = tall ? image->height() : image->width();
        const int shortSide = tall ? image->width() : image->height();
        EXPECT_NEAR(longSide, c.longSide, 2);
        EXPECT_LE(longSide, 32767);
        // The short side is only a pixel or two long after the reduction (7.56 / 4 for the 20 m
        // case), so rounding weighs heavily; the tolerance lets it be about two pixels off.
        EXPECT_NEAR(double(shortSide) / longSide, tall ? double(c.width) / c.height : double(c.height) / c.width,
                    2.0 / longSide);
        const QImage rgb = image->convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(rgb.pixel(rgb.width() / 2, rgb.height() / 2), qRgb(255, 0, 0));
    }
}

// CR LF is one break, while CR and LF alone are one each. A break ends a line and does not start a
// new one: "A\r\nB\r\n" has two lines, "A\n\n" has A and an empty line, and "\n" is a single empty
// line.
TEST_F(TransferTest, TextOfOtherProgramsIsCutAtEveryKindOfLineBreak)
{
    TOleTransferManager& m = OleTransferManager();
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("A\r\nB\r\n"), {QStringLiteral("A"), QStringLiteral("B")}},
        {QStringLiteral("A\nB"), {QStringLiteral("A"), QStringLiteral("B")}},
        {QStringLiteral("A\rB\r"), {QStringLiteral("A"), QStringLiteral("B")}},
        {QStringLiteral("A\r\rB"), {QStringLiteral("A"), QString(), QStringLiteral("B")}},
        {QStringLiteral("A\n\n"), {QStringLiteral("A"), QString()}},
        {QStringLiteral("\n"), {QString()}},
        {QString(), {}},
        {QStringLiteral("日本語\r\nｶﾅ"), {QStringLiteral("日本語"), QStringLiteral("ｶﾅ")}},
    };
    // Each text is split directly and then pasted as a whole, so the flavour has to use the same
    // rule. Empty text still pastes, as an object with no lines.
    for (const auto& c : cases) {
        EXPECT_EQ(TTextFlavor::SplitLines(c.text), c.lines) << qPrintable(c.text);
        QMimeData data;
        data.setText(c.text);
        auto result = m.ReadDataObject(data);
        ASSERT_TRUE(result.has_value());
        auto* list = dynamic_cast<TStringListData*>(static_cast<TTestHolder&>(*result->objects[0]).data.get());
        ASSERT_NE(list, nullptr);
        QStringList got;
        for (const Cp932String& line : list->lines)
            got << line.toUnicode();
        EXPECT_EQ(got, c.lines) << qPrintable(c.text);
    }
}

// Characters that the code page lacks are dropped from the text and listed in one message, each
// once and in the order they first appear. A line that loses all its characters stays as an empty
// line, as the third line of the second case does, so the line count is kept.
TEST_F(TransferTest, TextKeepsWhatCodePage932HoldsAndNamesTheRestOnce)
{
    TOleTransferManager& m = OleTransferManager();
    const QString nul(QChar(0xD83D));  // half of a surrogate pair, on its own
    const struct {
        QString text;
        bool pasted;
        QStringList lines;
        QStringList leftOut;  // named in the one message, empty for none
    } cases[] = {
        {QStringLiteral("A😀B€C～D"), true, {QStringLiteral("ABC～D")}, {QStringLiteral("😀"), QStringLiteral("€")}},
        {QStringLiteral("日本語\r\n😀x😀\r\n€"), true, {QStringLiteral("日本語"), QStringLiteral("x"), QString()},
         {QStringLiteral("😀"), QStringLiteral("€")}},
        {QStringLiteral("①Ⅹ㈱～∑ｶﾅ?"), true, {QStringLiteral("①Ⅹ㈱～∑ｶﾅ?")}, {}},
        {QStringLiteral("a") + nul + QStringLiteral("b"), true, {QStringLiteral("ab")}, {QString(QChar::ReplacementCharacter)}},
        {QStringLiteral("😀\n€"), false, {}, {QStringLiteral("😀"), QStringLiteral("€")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // New prompts for each case, so that the log holds this text's message alone.
        ScriptedUserPrompts answers;
        QMimeData data;
        data.setText(c.text);
        auto result = m.ReadDataObject(data);
        const QStringList expectedMessages =
            c.leftOut.isEmpty() ? QStringList() : QStringList{TransferTexts::charactersLeftOut(c.leftOut)};
        EXPECT_EQ(answers.texts(), expectedMessages);
        ASSERT_EQ(result.has_value(), c.pasted);
        if (!c.pasted)
            continue;
        auto* list = dynamic_cast<TStringListData*>(static_cast<TTestHolder&>(*result->objects[0]).data.get());
        ASSERT_NE(list, nullptr);
        QStringList got;
        for (const Cp932String& line : list->lines)
            got << line.toUnicode();
        EXPECT_EQ(got, c.lines);
    }
}

// Every line is closed with a line feed, the last one too, so two lines give two breaks. Reading
// the text back with readText keeps the final break.
TEST_F(TransferTest, TextGoesOutAsUtf8Lines)
{
    TOleTransferManager& m = OleTransferManager();
    auto text = std::make_unique<TTestHolder>();
    text->offers = {&m.TextFlavor()};
    text->lines = {Cp932String::fromAscii("A"), Cp932String::fromUnicode(QStringLiteral("日本"))};
    std::vector<std::unique_ptr<TDrawObject>> objects;
    objects.push_back(std::move(text));
    std::unique_ptr<OfferedMimeData> data(m.MakeSendData(std::move(objects), system));
    EXPECT_EQ(data->data(ClipboardFormats::textUtf8()), QStringLiteral("A\n日本\n").toUtf8());
    EXPECT_EQ(ClipboardFormats::readText(*data), QStringLiteral("A\n日本\n"));
}

// FlushClipboard returns whether the program may exit. It asks only while the clipboard holds the
// program's own copy: cancel stops the exit, yes renders the copy so that it outlasts the program,
// and no leaves without rendering.
TEST_F(TransferTest, ExitAsksWhileOurCopyIsOnTheClipboard)
{
    TOleTransferManager& m = OleTransferManager();
    const QString question = TransferTexts::flushQuestion(ProductTitle);
    const struct {
        const char* what;
        bool ours;
        int answer;
        bool expected;
        bool asked;
        int flushes;
    } cases[] = {
        {"nothing of ours", false, UserPrompts::IdCancel, true, false, 0},
        {"cancel", true, UserPrompts::IdCancel, false, true, 0},
        {"yes", true, UserPrompts::IdYes, true, true, 1},
        {"no", true, UserPrompts::IdNo, true, true, 0},
    };
    for (const auto& c : cases) {
        // A new port and new answers for each case, so that the flush count and the log start from
        // nothing.
        FakeClipboardPort port;
        ScriptedUserPrompts answers;
        if (c.ours) {
            m.CopyToClipboard(rects({TCoordRect(0, 0, 100, 100)}), system);
        } else {
            auto* foreign = new QMimeData;
            foreign->setText(QStringLiteral("x"));
            port.setForeignData(foreign);
        }
        // Queued even where no question is due: with foreign data the waiting answer is cancel, so
        // a question asked by mistake would also turn the result to false.
        answers.queueAnswer(c.answer);
        EXPECT_EQ(m.FlushClipboard(), c.expected) << c.what;
        EXPECT_EQ(answers.texts(), c.asked ? QStringList{question} : QStringList()) << c.what;
        EXPECT_EQ(port.flushCount(), c.flushes) << c.what;
        if (c.flushes) {
            // The rendered data stands on its own now.
            EXPECT_EQ(m.LiveCount(), 0);
            EXPECT_FALSE(port.data()->data(ClipboardFormats::png()).isEmpty());
        }
    }
}

// The entries follow the order of the copy's formats, with one entry for each flavour: the two
// text formats share one, and so does the private pair. The descriptor on its own is no form to
// paste and is not listed.
TEST_F(TransferTest, PasteSpecialListsKnownFormsAndReadsTheChosenOne)
{
    TOleTransferManager& m = OleTransferManager();
    auto text = std::make_unique<TTestHolder>();
    text->offers = {&m.TextFlavor()};
    text->lines = {Cp932String::fromAscii("hello")};
    std::vector<std::unique_ptr<TDrawObject>> objects;
    objects.push_back(std::move(text));
    m.CopyToClipboard(std::move(objects), system);

    std::vector<QString> shown;
    m.SetPasteSpecialChooser([&](const std::vector<TPasteEntry>& entries) {
        for (const auto& e : entries)
            shown.push_back(e.formatName);
        // The chooser returns an index into the entries; 1 is the text form.
        return 1;
    });
    auto result = m.PasteSpecial();
    // The chooser holds references to this test's locals and the manager lives on, so it has to be
    // taken out before the test ends.
    m.SetPasteSpecialChooser(nullptr);
    EXPECT_EQ(shown, (std::vector<QString>{ProductName + QStringLiteral("形式"), QStringLiteral("ﾃｷｽﾄ"),
                                           QStringLiteral("拡張ﾒﾀﾌｧｲﾙ(EMF)"), QStringLiteral("DIB"), QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟ"),
                                           QStringLiteral("ﾒﾀﾌｧｲﾙ(WMF)")}));
    ASSERT_TRUE(result.has_value());
    auto* list = dynamic_cast<TStringListData*>(static_cast<TTestHolder&>(*result->objects[0]).data.get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->lines.size(), 1u);
    EXPECT_EQ(list->lines[0], Cp932String::fromAscii("hello"));

    // A negative index means that the user cancelled, and nothing is pasted.
    m.SetPasteSpecialChooser([](const std::vector<TPasteEntry>&) { return -1; });
    EXPECT_FALSE(m.PasteSpecial().has_value());
    m.SetPasteSpecialChooser(nullptr);
}

// The answer depends on the format names alone. The content is a bare "x", which is no valid GIF,
// and still counts as something to paste.
TEST_F(TransferTest, CanPasteUsesTheFormatsCachedAtTheLastChange)
{
    TOleTransferManager& m = OleTransferManager();
    const struct {
        QStringList formats;
        bool expected;
    } cases[] = {{{QStringLiteral("text/plain")}, true},
                 {{QStringLiteral("application/x-other"), QStringLiteral("image/gif")}, true},
                 {{QStringLiteral("application/x-other")}, false},
                 {{}, false}};
    for (const auto& c : cases) {
        auto* data = new QMimeData;
        for (const QString& f : c.formats)
            data->setData(f, "x");
        clipboard.setForeignData(data);
        EXPECT_EQ(m.CanPaste(), c.expected) << qPrintable(c.formats.join(','));
    }
}

// The descriptor starts with its own size and holds the positions of its texts at 44 and 48. A
// drawing has no class of its own, so the 16 bytes at 4 are zero, and the text at 52 is empty,
// just its two-byte terminator. That puts the program's title at 54 and makes 56 bytes the least
// that can be right.
TEST_F(TransferTest, DescriptorOfACopyNamesTheProgram)
{
    TOleTransferManager& m = OleTransferManager();
    std::unique_ptr<OfferedMimeData> ours(m.MakeSendData(rects({TCoordRect(0, 0, 100, 100), TCoordRect(0, 0, 50, 50)}), system));
    const QByteArray d = ours->data(mime(QStringLiteral("Object Descriptor")));
    ASSERT_GE(d.size(), 56);
    const quint32 size = qFromLittleEndian<quint32>(d.constData());
    EXPECT_EQ(size, quint32(d.size()));
    EXPECT_EQ(d.mid(4, 16), QByteArray(16, '\0'));
    EXPECT_EQ(qFromLittleEndian<quint32>(d.constData() + 20), 1u);
    EXPECT_EQ(qFromLittleEndian<quint32>(d.constData() + 44), 52u);
    EXPECT_EQ(qFromLittleEndian<quint32>(d.constData() + 48), 54u);
    EXPECT_EQ(d.mid(52, 2), QByteArray(2, '\0'));
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(d.constData() + 54)), ProductTitle);
}

} // namespace

namespace {

// A holder with a Windows metafile offers it under two formats: the original bytes as WMF and a
// converted enhanced metafile. As the object already supplies both, the manager leaves out its own
// renderings of them.
TEST_F(TransferTest, AWindowsMetafileGoesOutAsItsOwnBytesAndConverted)
{
    TOleTransferManager& m = OleTransferManager();
    const QByteArray wmf = cfb::placeable(cfb::wmfRedSquare(), 1440, 1440, 1440);  // one inch
    auto picture = std::make_unique<TTestHolder>();
    picture->offers = {&m.EnhMetafileFlavor()};
    picture->metafile = Metafile::fromBytes(wmf);
    ASSERT_EQ(picture->metafile.kind(), Metafile::Kind::Wmf);
    std::vector<std::unique_ptr<TDrawObject>> objects;
    objects.push_back(std::move(picture));
    std::unique_ptr<OfferedMimeData> data(m.MakeSendData(std::move(objects), system));
    EXPECT_EQ(data->formats().mid(2, 2), (QStringList{ClipboardFormats::emf(), ClipboardFormats::wmf()}));
    EXPECT_EQ(data->formats().count(ClipboardFormats::emf()), 1) << "the copy's own rendering is not offered again";
    EXPECT_EQ(data->data(ClipboardFormats::wmf()), wmf);
    const Metafile converted = Metafile::fromBytes(data->data(ClipboardFormats::emf()));
    EXPECT_TRUE(converted.isEnhanced());
    // The width is in hundredths of a millimetre: one inch is 2540.
    EXPECT_NEAR(converted.mmWidth(), 2540, 2);

    // Both come back in as metafile pictures.
    for (const QString& type : {ClipboardFormats::emf(), ClipboardFormats::wmf()}) {
        QMimeData foreign;
        foreign.setData(type, data->data(type));
        auto result = m.ReadDataObject(foreign);
        ASSERT_TRUE(result.has_value()) << qPrintable(type);
        auto* graphic = dynamic_cast<TGraphicData*>(static_cast<TTestHolder&>(*result->objects[0]).data.get());
        ASSERT_NE(graphic, nullptr);
        EXPECT_NE(dynamic_cast<MetafileGraphic*>(graphic->graphic.get()), nullptr);
    }
}

// What an illustration offers follows from the picture it holds: a bitmap goes out as DIB and
// bitmap, a metafile as a metafile, and an empty one offers nothing.
TEST_F(TransferTest, IllustrationsOfferTheirKindOfPicture)
{
    TOleTransferManager& m = OleTransferManager();
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    auto raster = NewIllust();
    MemoryStream bmp(ClipboardFormats::imageToBmp(image));
    raster->LoadImageFromStream(bmp);
    auto vector = NewIllust();
    MemoryStream wmf(cfb::placeable(cfb::wmfRedSquare(), 1440, 1440, 1440));
    vector->LoadImageFromStream(wmf);
    auto empty = NewIllust();

    const struct {
        const char* what;
        I_Illust* illust;
        std::vector<TDataFlavor*> flavors;
    } cases[] = {{"bitmap", raster.get(), {&m.DIBFlavor(), &m.BitmapFlavor()}},
                 {"metafile", vector.get(), {&m.EnhMetafileFlavor()}},
                 {"empty", empty.get(), {}}};
    for (const auto& c : cases) {
        std::vector<TDataFlavor*> flavors;
        IllustGetDataFlavors(*c.illust, flavors);
        EXPECT_EQ(flavors, c.flavors) << c.what;
    }

    // Set by each call of IllustRenderFlavor: true when the flavour was rendered, false together
    // with a null result when the illustration has nothing to give for it.
    bool done = false;
    auto dib = IllustRenderFlavor(*raster, m.DIBFlavor(), done);
    ASSERT_TRUE(done);
    EXPECT_EQ(ClipboardFormats::decodeImage(m.DIBFlavor().SaveToStgMedium(dib.get(), ClipboardFormats::bmp()), ClipboardFormats::bmp())
                  ->convertToFormat(QImage::Format_RGB32),
              image);
    auto emf = IllustRenderFlavor(*vector, m.EnhMetafileFlavor(), done);
    ASSERT_TRUE(done);
    EXPECT_EQ(m.EnhMetafileFlavor().SourceMimeTypes(emf.get()), (QStringList{ClipboardFormats::emf(), ClipboardFormats::wmf()}));
    EXPECT_EQ(IllustRenderFlavor(*raster, m.TextFlavor(), done), nullptr);
    EXPECT_FALSE(done);
    EXPECT_EQ(IllustRenderFlavor(*raster, m.EnhMetafileFlavor(), done), nullptr) << "a bitmap is no metafile";
    EXPECT_FALSE(done);

    // Takes the picture out of `emf`, which is left without one, so the check of its MIME types
    // has to come before this.
    std::unique_ptr<Graphic> graphic = std::move(static_cast<TGraphicData&>(*emf).graphic);
    // The picture is passed by reference. A result of 0 means it was accepted, and the
    // illustration has then taken it and left the pointer null. The bitmap it held before is
    // replaced by the metafile.
    EXPECT_EQ(IllustAcceptGraphic(*raster, m.EnhMetafileFlavor(), graphic), 0);
    EXPECT_EQ(graphic, nullptr);
    EXPECT_EQ(raster->GetImageType(), ImageTypeWMF);
}

} // namespace

namespace {

// An embedded object goes out as its bare storage plus a descriptor that carries its class and
// name. Reading needs both formats to restore the name, and the storage has to come through byte
// for byte.
TEST_F(TransferTest, EmbeddedObjectsTravelWithTheirDescriptor)
{
    TOleTransferManager& m = OleTransferManager();
    const QByteArray storage =
        cfb::build({{QString(QChar(1)) + QStringLiteral("CompObj"), cfb::compObj(Cp932::encode(QStringLiteral("図")), "Paint.Picture")}},
                   QByteArray(16, '\x11'))
            .bytes;
    // The stored form of an item is a 12-byte head before the storage: the four letters, a 1 at
    // position 4 and the length of the storage at 8. The length has to match what follows.
    QByteArray record(12, '\0');
    record.replace(0, 4, "BDOC");
    cfb::put32(record, 4, 1);
    cfb::put32(record, 8, quint32(storage.size()));
    auto item = NewOleClientItemObject();
    MemoryStream stream(record + storage);
    item->LoadFromStream(stream);

    auto holder = std::make_unique<TTestHolder>();
    holder->offers = {&m.ObjectDescriptorFlavor(), &m.EmbeddedObjectFlavor()};
    holder->item = item;
    std::vector<std::unique_ptr<TDrawObject>> objects;
    objects.push_back(std::move(holder));
    std::unique_ptr<OfferedMimeData> data(m.MakeSendData(std::move(objects), system));
    const QString descriptor = mime(QStringLiteral("Object Descriptor")), embedded = mime(QStringLiteral("Embedded Object"));
    // The object offers its own descriptor, so it stands where the object put it, and the manager
    // does not add the program's descriptor at the end as it does for plain drawings.
    EXPECT_EQ(data->formats(), (QStringList{kb(), cd(), descriptor, embedded, ClipboardFormats::emf(), ClipboardFormats::bmp(),
                                            ClipboardFormats::png(), ClipboardFormats::wmf()}));
    EXPECT_EQ(data->data(embedded), storage);
    const QByteArray d = data->data(descriptor);
    ASSERT_GE(d.size(), 56);
    // The 16 bytes at 4 are the class the storage was built with, and the name at 52 is the one
    // from its CompObj stream.
    EXPECT_EQ(d.mid(4, 16), QByteArray(16, '\x11'));
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(d.constData() + 52)), QStringLiteral("図"));

    // Pasted from another copy of the program: the object comes back with its storage, and
    // Paste Special names it.
    QMimeData foreign;
    foreign.setData(descriptor, d);
    foreign.setData(embedded, storage);
    const auto entries = m.PasteEntries(foreign);
    // Two formats but one entry: the descriptor only lends its name to the embedded object.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].formatName, QStringLiteral("図"));
    auto result = m.ReadDataObject(foreign);
    ASSERT_TRUE(result.has_value());
    auto* read = dynamic_cast<TOleItemData*>(static_cast<TTestHolder&>(*result->objects[0]).data.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->item->GetUserTypeName(), QStringLiteral("図"));
    EXPECT_EQ(read->item->GetItemObject()->StorageBytes(), storage);

    // Data that is not a compound file is refused with the message about new objects.
    QMimeData junk;
    junk.setData(embedded, "not a storage");
    prompts.clearLog();
    EXPECT_FALSE(m.ReadDataObject(junk).has_value());
    EXPECT_EQ(prompts.texts(), QStringList{OleTexts::cannotCreate()});
}

// A manager cannot be built without the program's identity, and the constructor reports that by
// throwing.
TEST_F(TransferTest, ManagerNeedsTheIdentitySettings)
{
    ClearProgramIdentity();
    const QString error = [] {
        try {
            TOleTransferManager manager;
        } catch (const Exception& e) {
            return e.message();
        }
        return QString();
    }();
    // Put back before the first check, because the tests that follow share this identity. The
    // lambda catches the exception so that this line is still reached.
    SetProgramIdentity();
    EXPECT_EQ(error, TransferTexts::notInitialized());
    TOleTransferManager second;  // a further manager leaves the program's own in place
    EXPECT_EQ(&OleTransferManager(), &OleTransferManager());
    EXPECT_NE(&OleTransferManager(), &second);
}

// The list shows the name of each form, and a label shows what the selected one would become. The
// first row is selected at the start, and Chosen follows the current row.
TEST_F(TransferTest, PasteSpecialDialogShowsWhatEachFormBecomes)
{
    TOleTransferManager& m = OleTransferManager();
    const std::vector<TPasteEntry> entries{{&m.TextFlavor(), QStringLiteral("ﾃｷｽﾄ"), QStringLiteral("文字ｵﾌﾞｼﾞｪｸﾄ")},
                                           {&m.DIBFlavor(), QStringLiteral("DIB"), QStringLiteral("BMP形式の画像ｵﾌﾞｼﾞｪｸﾄ")}};
    TPasteSpecialDialog dialog(entries);
    EXPECT_EQ(dialog.windowTitle(), TransferTexts::pasteSpecialTitle());
    auto* list = dialog.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("DIB"));
    EXPECT_EQ(dialog.Chosen(), 0);
    // Searches all labels for part of their text, so the test does not depend on which label holds
    // the description or on the words around it.
    auto shows = [&](const QString& text) {
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (label->text().contains(text))
                return true;
        return false;
    };
    EXPECT_TRUE(shows(QStringLiteral("文字ｵﾌﾞｼﾞｪｸﾄ")));
    list->setCurrentRow(1);
    EXPECT_EQ(dialog.Chosen(), 1);
    EXPECT_TRUE(shows(QStringLiteral("BMP形式の画像ｵﾌﾞｼﾞｪｸﾄ")));
}

} // namespace

namespace {

// Damaged private data from another process gives objects or a message, nothing worse.
TEST_F(TransferTest, RandomDamageOfPrivateDataIsRefusedOrRead)
{
    TOleTransferManager& m = OleTransferManager();
    std::unique_ptr<OfferedMimeData> ours(
        m.MakeSendData(rects({TCoordRect(0, 0, 1000, 500), TCoordRect(10, 20, 30, 40), TCoordRect(5, 5, 6, 6)}), system));
    const QByteArray header = ours->data(kb()), records = ours->data(cd());
    // The fixed seed gives the same 600 damaged copies on every run, so a failure can be repeated.
    // Adding or moving a draw changes all the rounds after it.
    QRandomGenerator random(7);
    int read = 0, refused = 0;
    for (int round = 0; round < 600; ++round) {
        QByteArray h = header, r = records;
        // About one round in five damages the header and the others the records. The records are
        // longer and have more ways to go wrong.
        QByteArray& target = random.bounded(5) == 0 ? h : r;
        // Overwrites one to three bytes. A byte may be hit twice or get the value it had, so some
        // rounds leave the data readable.
        for (int k = 0, n = 1 + int(random.bounded(3)); k < n; ++k)
            target[qsizetype(random.bounded(quint32(target.size())))] = char(random.bounded(256));
        // About one round in six also cuts the records short, to anything from no bytes to one
        // less than all.
        if (random.bounded(6) == 0)
            r.truncate(qsizetype(random.bounded(quint32(r.size()))));
        QMimeData data;
        data.setData(kb(), h);
        data.setData(cd(), r);
        prompts.clearLog();
        // The rule under test: objects come without a message, and a refusal comes with exactly
        // one.
        if (m.ReadDataObject(data).has_value()) {
            ++read;
            EXPECT_TRUE(prompts.texts().isEmpty());
        } else {
            ++refused;
            EXPECT_EQ(prompts.texts().size(), 1);
        }
    }
    // Both outcomes must occur, or the loop would have tested only half of the rule.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
