// Card faces: background and card records, damaged records, the editor look painted into an
// image, printing through a recorder, copying one face onto another, and listeners.

#include "DocumentTestObjects.h"
#include "base/GraphicsRecorder.h"
#include "platform/Canvas.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::hex;

namespace {

// A 2 x 2 24-bit BMP file of one colour (blue, green, red bytes).
QByteArray solidBmp(int blue, int green, int red)
{
    MemoryStream s;
    s.write(QByteArray("BM"));
    WriteInteger(s, 70);
    WriteInteger(s, 0);
    WriteInteger(s, 54);
    WriteInteger(s, 40);
    WriteInteger(s, 2);
    WriteInteger(s, 2);
    WriteWord(s, 1);
    WriteWord(s, 24);
    for (int i = 0; i < 6; ++i)
        WriteInteger(s, i == 1 ? 16 : 0);
    for (int row = 0; row < 2; ++row)
        s.write(testsupport::bytes({blue, green, red, blue, green, red, 0, 0}));
    return s.data();
}

// The background record of a picture: kind word, then the illustration record.
QByteArray pictureBackground(int kindWord, const QByteArray& picture)
{
    MemoryStream s;
    WriteWord(s, kindWord);
    WriteWord(s, 2);
    WriteWord(s, 0);
    WriteInteger(s, qint32(picture.size()));
    s.write(picture);
    return s.data();
}

class CardTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureTestRegistry(); }

    ScriptedUserPrompts prompts;
    TFakeSheet sheet;
};

QByteArray backBytes(const TCardBackImage& back)
{
    MemoryStream stream;
    back.SaveToStream(stream);
    return stream.data();
}

// The colour of a pixel as 0x00BBGGRR.
quint32 pixel(const QImage& image, int x, int y)
{
    return qColorToColorRef(image.pixelColor(x, y));
}

} // namespace

TEST_F(CardTest, BackgroundRecords)
{
    struct Case {
        const char* bytes;
        int kind;
        quint32 color;
        bool print;
    };
    const std::vector<Case> cases = {
        {"00 80", TCardBackImage::KindNone, 0, true},
        {"00 00", TCardBackImage::KindNone, 0, false},
        {"01 00 FF 00 00 00", TCardBackImage::KindColor, 0xFF, false},
        {"01 80 FF 00 00 00", TCardBackImage::KindColor, 0xFF, true},
        {"01 80 56 34 12 00", TCardBackImage::KindColor, 0x123456, true},
    };
    for (const Case& c : cases) {
        MemoryStream in(hex(c.bytes));
        TCardBackImage back;
        back.LoadFromStream(in);
        EXPECT_EQ(back.GetKind(), c.kind) << c.bytes;
        EXPECT_EQ(back.GetPrint(), c.print) << c.bytes;
        if (c.kind == TCardBackImage::KindColor) {
            EXPECT_EQ(back.GetColor(), c.color);
        }
        EXPECT_EQ(backBytes(back), hex(c.bytes));
    }

    TCardBackImage fresh;
    EXPECT_EQ(backBytes(fresh), hex("00 80"));

    MemoryStream bad(hex("03 80"));
    try {
        fresh.LoadFromStream(bad);
        FAIL();
    } catch (const EDataFileException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TCardBackImage.LoadFromStream"));
    }
}

TEST_F(CardTest, PictureBackgroundIsAnIllustration)
{
    const QByteArray record = pictureBackground(0x0002, solidBmp(255, 0, 0));
    MemoryStream in(record);
    TCardBackImage back;
    back.LoadFromStream(in);
    EXPECT_EQ(in.remaining(), 0);
    ASSERT_EQ(back.GetKind(), TCardBackImage::KindPicture);
    EXPECT_FALSE(back.GetPrint());
    EXPECT_EQ(back.GetIllust()->GetWidth(), 2);

    // Stored again it reads back to the same record.
    const QByteArray saved = backBytes(back);
    EXPECT_EQ(saved.left(2), hex("02 00"));
    MemoryStream again(saved);
    TCardBackImage reread;
    reread.LoadFromStream(again);
    EXPECT_EQ(backBytes(reread), saved);

    // Clones share the picture; painting draws it over the whole rectangle.
    auto clone = back.Clone();
    EXPECT_EQ(clone->GetIllust(), back.GetIllust());
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    ImageCanvas canvas(image);
    clone->Paint(canvas, TRect{10, 10, 30, 20});
    EXPECT_EQ(pixel(image, 10, 10), 0xFF0000u);
    EXPECT_EQ(pixel(image, 29, 19), 0xFF0000u);
    EXPECT_EQ(pixel(image, 30, 20), 0xFFFFFFu);

    // A picture whose bytes end early fails and leaves the background as it was.
    QByteArray cut = record;
    cut.chop(5);
    MemoryStream cutIn(cut);
    TCardBackImage untouched;
    untouched.SetColor(0x123456);
    EXPECT_THROW(untouched.LoadFromStream(cutIn), Exception);
    EXPECT_EQ(untouched.GetKind(), TCardBackImage::KindColor);
    EXPECT_EQ(untouched.GetColor(), 0x123456u);
}

TEST_F(CardTest, CardRecordsAndDamage)
{
    TCardObject empty(&sheet);
    EXPECT_EQ(CardBytes(empty), hex("00 00 00 80 00 00"));

    TCardObject card(&sheet);
    card.GetBackImage().SetColor(0xFF);
    card.GetBackImage().SetPrint(false);
    card.InsertObject(0, MakeObject(0, 0, 100, 100));
    card.InsertObject(1, MakeObject<TTestPlate>(10, 10, 20, 20, true));
    const QByteArray bytes = CardBytes(card);
    EXPECT_EQ(bytes.left(10), hex("00 00 01 00 FF 00 00 00 02 00"));

    TCardObject read(&sheet);
    MemoryStream in(bytes);
    read.LoadFromStream(in, nullptr);
    EXPECT_EQ(in.remaining(), 0);
    ASSERT_EQ(read.ObjectCount(), 2);
    EXPECT_EQ(read.GetObject(1)->GetCard(), &read);
    EXPECT_EQ(CardBytes(read), bytes);

    // The reserved word of a card is read and not checked.
    QByteArray marked = bytes;
    marked[0] = 7;
    TCardObject tolerant(&sheet);
    MemoryStream markedIn(marked);
    tolerant.LoadFromStream(markedIn, nullptr);
    EXPECT_EQ(tolerant.ObjectCount(), 2);

    const int liveBefore = TTestRect::Live();
    for (int length = 0; length < bytes.size(); ++length) {
        TCardObject cut(&sheet);
        MemoryStream cutIn(bytes.left(length));
        EXPECT_THROW(cut.LoadFromStream(cutIn, nullptr), Exception) << "cut at " << length;
    }
    EXPECT_EQ(TTestRect::Live(), liveBefore);

    TCardObject huge(&sheet);
    MemoryStream hugeIn(hex("00 00 00 80 FF FF 01 00 00 00 00 00"));
    EXPECT_THROW(huge.LoadFromStream(hugeIn, nullptr), EDataFileException);
}

TEST_F(CardTest, CardWithMoreObjectsThanAWordHoldsIsNotSaved)
{
    TCardObject card(&sheet);
    for (int i = 0; i < 0x10000; ++i)
        card.InsertObject(card.ObjectCount(), std::make_unique<TTestPlate>());
    MemoryStream out;
    EXPECT_THROW(card.SaveToStream(out, nullptr), EWriteError);
    EXPECT_EQ(out.size(), 0);
}

// The editor look of a 100 x 60 mm card with 5 mm insets at 2 pixels per millimetre.
TEST_F(CardTest, EditorLookAtChosenPixels)
{
    sheet.geometry = {0, 0, 10000, 6000, 500, 500, 0, 0, 0, 0};
    sheet.printable = TCoordRect(500, 500, 9500, 5500);
    sheet.gridShown = true;
    sheet.gridPitch = 1000;
    const TCoordSystem system(10000, 6000, 200, 120);
    TCardObject card(&sheet);
    card.GetBackImage().SetColor(0x0000FF);

    const auto paint = [&](bool flag) {
        QImage image(200, 120, QImage::Format_RGB32);
        image.fill(Qt::black);
        ImageCanvas canvas(image);
        card.PaintBackground(system, canvas, flag, TRect{}, TRect{0, 0, 200, 120});
        return image;
    };

    // Dots at the pitch from the inset: pixels 10, 30, 50 ... on both axes.
    sheet.gridStyle = 0;
    QImage image = paint(false);
    EXPECT_EQ(pixel(image, 2, 2), 0x00DCFFFFu);        // margin
    EXPECT_EQ(pixel(image, 51, 51), 0x000000FFu);      // background inside
    EXPECT_EQ(pixel(image, 50, 50), 0x00C0C0C0u);      // grid dot
    EXPECT_EQ(pixel(image, 70, 90), 0x00C0C0C0u);
    EXPECT_EQ(pixel(image, 60, 50), 0x000000FFu);
    EXPECT_EQ(pixel(image, 10, 60), 0x00000000u);      // outline of the card less its insets
    EXPECT_EQ(pixel(image, 189, 60), 0x00000000u);
    EXPECT_EQ(pixel(image, 100, 109), 0x00000000u);
    EXPECT_EQ(pixel(image, 190, 60), 0x00DCFFFFu);

    // Dotted lines: every grid column carries silver pixels, the columns between none.
    sheet.gridStyle = 1;
    image = paint(false);
    int onLine = 0, beside = 0;
    for (int y = 11; y < 109; ++y) {
        onLine += pixel(image, 30, y) == 0x00C0C0C0u;
        beside += pixel(image, 31, y) == 0x00C0C0C0u && y != 30 && y != 50 && y != 70 && y != 90;
    }
    EXPECT_GT(onLine, 20);
    EXPECT_LT(onLine, 98);
    EXPECT_EQ(beside, 0);

    // The printed look: no grid and no frame.
    image = paint(true);
    EXPECT_EQ(pixel(image, 50, 50), 0x000000FFu);
    EXPECT_EQ(pixel(image, 10, 60), 0x000000FFu);

    // A stored pitch of zero or less, or one closer than two pixels, draws no grid.
    for (qint32 pitch : {0, -1000, 50}) {
        sheet.gridPitch = pitch;
        sheet.gridStyle = 0;
        image = paint(false);
        bool silver = false;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 200; ++x)
                silver = silver || pixel(image, x, y) == 0x00C0C0C0u;
        EXPECT_FALSE(silver) << "pitch " << pitch;
    }
}

TEST_F(CardTest, GridIsDrawnOnlyInsideTheRepaintedArea)
{
    // A card of 10 m a side at 2 pixels a millimetre with a grid every millimetre has 10^8 grid
    // points; the image shows a few thousand of them, and only those are drawn.
    struct CountingCanvas : ImageCanvas {
        using ImageCanvas::ImageCanvas;
        void setPixel(int x, int y, ColorRef color) override
        {
            ++pixels;
            ImageCanvas::setPixel(x, y, color);
        }
        qint64 pixels = 0;
    };
    sheet.geometry = {0, 0, 1000000, 1000000, 0, 0, 0, 0, 0, 0};
    sheet.printable = TCoordRect(0, 0, 1000000, 1000000);
    sheet.gridShown = true;
    sheet.gridPitch = 100;
    sheet.gridStyle = 0;
    const TCoordSystem system(10000, 10000, 200, 200);
    TCardObject card(&sheet);
    struct Case {
        const char* what;
        QPoint origin;        // where the card's corner lies on the canvas
        QRect exposed;        // the base clip, as a paint event gives it
    };
    const Case cases[] = {
        {"whole image", QPoint(0, 0), QRect(0, 0, 200, 120)},
        {"strip far down the card", QPoint(-15000, -17000), QRect(40, 20, 30, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image(200, 120, QImage::Format_RGB32);
        image.fill(Qt::black);
        CountingCanvas canvas(image);
        canvas.setBaseClip(Region(QRegion(c.exposed)));
        card.PaintBackground(system, canvas, false, TRect{},
                             TRect{c.origin.x(), c.origin.y(), c.origin.x() + 20000, c.origin.y() + 20000});
        // Every other pixel of the exposed area on both axes is a grid point, plus a ring.
        const qint64 shown = qint64(c.exposed.width() / 2 + 3) * (c.exposed.height() / 2 + 3);
        EXPECT_LE(canvas.pixels, shown);
        EXPECT_GE(canvas.pixels, qint64(c.exposed.width() / 2) * (c.exposed.height() / 2));
        int dots = 0;
        for (int y = c.exposed.top(); y <= c.exposed.bottom(); ++y)
            for (int x = c.exposed.left(); x <= c.exposed.right(); ++x)
                dots += pixel(image, x, y) == 0x00C0C0C0u;
        EXPECT_EQ(dots, (c.exposed.width() / 2) * (c.exposed.height() / 2));
        EXPECT_EQ(pixel(image, c.exposed.left() + 1, c.exposed.top() + 1), 0x00FFFFFFu);
    }
}

TEST_F(CardTest, SingleCardPaperOutlinesThePrintableRectangle)
{
    sheet.geometry = {0, 0, 10000, 6000, 0, 0, 0, 0, 0, 0};
    sheet.singleCard = true;
    sheet.printable = TCoordRect(1000, 500, 9000, 5000);
    const TCoordSystem system(10000, 6000, 200, 120);
    TCardObject card(&sheet);

    for (bool rotated : {false, true}) {
        sheet.rotated = rotated;
        QImage image(200, 120, QImage::Format_RGB32);
        image.fill(Qt::black);
        ImageCanvas canvas(image);
        card.PaintBackground(system, canvas, false, TRect{}, TRect{0, 0, 200, 120});
        if (!rotated) {
            EXPECT_EQ(pixel(image, 20, 50), 0x00FFFF00u);     // left edge at 10 mm
            EXPECT_EQ(pixel(image, 179, 50), 0x00FFFF00u);
            EXPECT_EQ(pixel(image, 100, 10), 0x00FFFF00u);
            EXPECT_EQ(pixel(image, 50, 50), 0x00FFFFFFu);     // empty background: white
        } else {
            EXPECT_EQ(pixel(image, 10, 50), 0x00FFFF00u);     // coordinates exchanged: left at 5 mm
            EXPECT_EQ(pixel(image, 50, 20), 0x00FFFF00u);     // top at 10 mm
            EXPECT_NE(pixel(image, 20, 50), 0x00FFFF00u);
        }
    }
}

TEST_F(CardTest, ObjectsArePaintedBackToFrontAndClipped)
{
    const TCoordSystem system(10000, 6000, 200, 120);
    TCardObject card(&sheet);
    auto front = MakeObject(1000, 1000, 3000, 3000);
    front->Fill().Color = 0x0000FF;
    auto back = MakeObject(2000, 2000, 5000, 4000);
    back->Fill().Color = 0xFF0000;
    card.InsertObject(0, std::move(front));
    card.InsertObject(1, std::move(back));

    QImage image(200, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    ImageCanvas canvas(image);
    card.PaintObjects(system, canvas, nullptr, nullptr, QPoint(0, 0));
    EXPECT_EQ(pixel(image, 50, 50), 0x0000FFu);   // overlap: the front object
    EXPECT_EQ(pixel(image, 70, 70), 0xFF0000u);
    EXPECT_EQ(pixel(image, 10, 10), 0xFFFFFFu);

    // With an origin, and a clip rectangle that only the back object meets.
    image.fill(Qt::white);
    const TRect clip{105, 75, 110, 80};
    card.PaintObjects(system, canvas, nullptr, &clip, QPoint(10, 5));
    EXPECT_EQ(pixel(image, 106, 76), 0xFF0000u);
    EXPECT_EQ(pixel(image, 35, 25), 0xFFFFFFu);   // the front object was skipped
}

TEST_F(CardTest, PrintingLeavesOutNoPrintObjectsAndClipsToTheMargins)
{
    TCardObject card(&sheet);
    card.GetBackImage().SetColor(0x00FF00);
    auto hidden = MakeObject(0, 0, 1000, 1000);
    hidden->Fill().Color = 0x0000FF;
    hidden->FlagProperty().NoPrint = true;
    auto shown = MakeObject(2000, 0, 6000, 1000);
    shown->Fill().Color = 0xFF0000;
    card.InsertObject(0, std::move(hidden));
    card.InsertObject(1, std::move(shown));

    // A 50 x 30 mm slot at 10, 10 mm with 1 mm insets and a 5 mm right margin.
    const TLabelGeometry slot{1000, 1000, 5000, 3000, 100, 100, 0, 0, 500, 0};
    TGraphicsRecorder recorder;
    TDrawingContext context;
    card.EmitCardElements(recorder, slot, &context, true, TFloatRect{10, 10, 60, 40});
    // push clip, background, the printed object, pop clip, frame
    EXPECT_EQ(recorder.recordCount(), 5);

    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    ImageCanvas canvas(image);
    recorder.playOn(canvas, TFloatPoint{25.3999f, 25.3999f}, std::nullopt, TFloatPoint{});
    EXPECT_EQ(pixel(image, 12, 30), 0x00FF00u);   // background, 1 mm per pixel
    EXPECT_EQ(pixel(image, 15, 15), 0x00FF00u);   // where the unprinted object lies
    EXPECT_EQ(pixel(image, 35, 15), 0xFF0000u);   // the printed object
    EXPECT_EQ(pixel(image, 56, 15), 0xFFFFFFu);   // clipped by the 5 mm right margin
    EXPECT_EQ(pixel(image, 58, 15), 0x000000u);   // frame of the slot less its insets, not clipped
    EXPECT_EQ(pixel(image, 20, 38), 0x000000u);
    EXPECT_EQ(pixel(image, 11, 20), 0x000000u);

    // A background that is not printed adds nothing.
    card.GetBackImage().SetPrint(false);
    TGraphicsRecorder second;
    card.EmitCardElements(second, slot, &context, false, TFloatRect{10, 10, 60, 40});
    EXPECT_EQ(second.recordCount(), 3);

    // A printed picture background is drawn over the background box.
    MemoryStream picture(pictureBackground(0x8002, solidBmp(255, 0, 0)));
    card.GetBackImage().LoadFromStream(picture);
    TGraphicsRecorder third;
    card.EmitCardElements(third, slot, &context, false, TFloatRect{10, 10, 60, 40});
    EXPECT_EQ(third.recordCount(), 4);
    image.fill(Qt::white);
    third.playOn(canvas, TFloatPoint{25.3999f, 25.3999f}, std::nullopt, TFloatPoint{});
    EXPECT_EQ(pixel(image, 12, 30), 0xFF0000u);
    EXPECT_EQ(pixel(image, 35, 15), 0xFF0000u);
    EXPECT_EQ(pixel(image, 15, 15), 0xFF0000u);
}

TEST_F(CardTest, CopyCardFaceAsksAndIsOneStep)
{
    TCardObject source(&sheet);
    source.GetBackImage().SetColor(0x00FF00);
    source.InsertObject(0, MakeObject(100, 100, 200, 200));
    source.InsertObject(1, MakeObject(9500, 100, 9900, 200));

    // An empty card is copied onto without a question.
    TCardObject target(&sheet);
    target.CopyCardFace(source, nullptr);
    EXPECT_TRUE(prompts.log().empty());
    EXPECT_EQ(CardBytes(target), CardBytes(source));
    EXPECT_EQ(target.GetPerformer().GetPosition(), 1);
    target.GetPerformer().Undo();
    EXPECT_EQ(CardBytes(target), hex("00 00 00 80 00 00"));

    // A card with content: Cancel, No (on top) and Yes (cleared first).
    TCardObject own(&sheet);
    own.InsertObject(0, MakeObject<TTestPlate>(0, 0, 50, 50));
    own.GetBackImage().SetColor(0x0000FF);
    const QByteArray before = CardBytes(own);

    prompts.queueAnswer(UserPrompts::IdCancel);
    own.CopyCardFace(source, nullptr);
    ASSERT_EQ(prompts.log().size(), 1u);
    EXPECT_EQ(prompts.log()[0].text, QStringLiteral("カード面を複写します\r複写先のカードをクリアしてから複写しますか？"));
    EXPECT_EQ(prompts.log()[0].buttons, UserPrompts::YesNoCancel);
    EXPECT_EQ(CardBytes(own), before);
    EXPECT_FALSE(own.GetPerformer().CanUndo());

    prompts.queueAnswer(UserPrompts::IdNo);
    own.CopyCardFace(source, nullptr);
    ASSERT_EQ(own.ObjectCount(), 3);
    EXPECT_EQ(&own.GetObject(2)->GetClass(), &TTestPlate::ClassInfo());
    EXPECT_EQ(own.GetBackImage().GetColor(), 0x00FF00u);
    own.GetPerformer().Undo();
    EXPECT_EQ(CardBytes(own), before);

    prompts.queueAnswer(UserPrompts::IdYes);
    own.CopyCardFace(source, nullptr);
    EXPECT_EQ(CardBytes(own), CardBytes(source));
    EXPECT_EQ(own.GetPerformer().GetPosition(), 1);
    own.GetPerformer().Undo();
    EXPECT_EQ(CardBytes(own), before);
    own.GetPerformer().Redo();
    EXPECT_EQ(CardBytes(own), CardBytes(source));
}

TEST_F(CardTest, CopyCardFaceShiftsByTheInsetsAndPushesIn)
{
    sheet.geometry = {0, 0, 10000, 6000, 300, 200, 0, 0, 0, 0};
    TCardObject source(&sheet);
    source.InsertObject(0, MakeObject(100, 100, 200, 200));
    source.InsertObject(1, MakeObject(9500, 100, 9900, 200, true));
    const TLabelGeometry sourceGeometry{0, 0, 10000, 6000, 100, 100, 0, 0, 0, 0};

    TCardObject target(&sheet);
    target.CopyCardFace(source, &sourceGeometry);
    EXPECT_TRUE(target.GetObject(0)->GetCoordBox().IsEqual(TCoordRect(300, 200, 400, 300)));
    // Shifted beyond the card's right edge, then pushed back and unlocked.
    EXPECT_TRUE(target.GetObject(1)->GetCoordBox().IsEqual(TCoordRect(9600, 200, 10000, 300)));
    EXPECT_FALSE(target.GetObject(1)->IsLocked());
    EXPECT_TRUE(source.GetObject(1)->IsLocked());
}

TEST_F(CardTest, ListenersAreToldInOrderAndRemovedInPairs)
{
    TCardObject card(&sheet);
    QStringList order;
    struct Named : TCardAdapter {
        QStringList* log;
        QString name;
        void Refresh() override { *log << name; }
        void CardChanged() override { *log << name + "!"; }
    };
    Named a, b;
    a.log = b.log = &order;
    a.name = "a";
    b.name = "b";
    card.AddListener(&a);
    card.AddListener(&b);
    card.NotifyRefresh();
    card.NotifyCardChanged();
    EXPECT_EQ(order, (QStringList{"a", "b", "a!", "b!"}));
    card.RemoveListener(&a);
    card.NotifyRefresh();
    EXPECT_EQ(order.last(), QStringLiteral("b"));
    EXPECT_EQ(order.size(), 5);
    EXPECT_THROW(card.RemoveListener(&a), ECardObjectException);
    card.RemoveListener(&b);

    TCardObject orphan(nullptr);
    EXPECT_THROW(orphan.GetGeometry(), ECardObjectException);
}

TEST_F(CardTest, BareCardDataPaintsOnlyItsBackgroundWithBleedForPictures)
{
    const TCoordSystem system(10000, 6000, 200, 120);
    TCardData data;
    const auto paint = [&](const TRect& bleed) {
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(Qt::black);
        ImageCanvas canvas(image);
        data.PaintBackground(system, canvas, false, bleed, TRect{10, 10, 50, 30});
        return image;
    };
    // A colour ignores the bleed; an empty background is white.
    data.GetBackImage().SetColor(0x0000FF);
    QImage image = paint(TRect{-5, -5, 5, 5});
    EXPECT_EQ(pixel(image, 10, 10), 0x0000FFu);
    EXPECT_EQ(pixel(image, 8, 8), 0x000000u);
    data.SetBackImage(nullptr);
    EXPECT_EQ(pixel(paint(TRect{}), 20, 20), 0xFFFFFFu);

    // A picture is widened by the bleed offsets, each added to its edge.
    MemoryStream picture(pictureBackground(0x8002, solidBmp(0, 255, 0)));
    data.GetBackImage().LoadFromStream(picture);
    image = paint(TRect{-5, -5, 5, 5});
    EXPECT_EQ(pixel(image, 5, 5), 0x00FF00u);
    EXPECT_EQ(pixel(image, 54, 34), 0x00FF00u);
    EXPECT_EQ(pixel(image, 4, 4), 0x000000u);
    EXPECT_EQ(pixel(image, 55, 35), 0x000000u);
}

TEST_F(CardTest, ReleasingCachesReachesEveryObject)
{
    TCardObject card(&sheet);
    card.InsertObject(0, MakeObject(0, 0, 10, 10));
    card.InsertObject(1, MakeObject(0, 0, 10, 10));
    card.ReleaseCaches();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(static_cast<TTestRect*>(card.GetObject(i))->Fill().releases, 1);
}
