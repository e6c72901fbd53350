// The print document of a sheet: one recording per side, made once and kept until the page
// changes; cards, then print frames, then crop marks; the back side's frames and marks where
// its cards lie.

#include "base/GraphicsRecorder.h"
#include "document/SheetObject.h"
#include "document/SheetPrintDocument.h"
#include "platform/Canvas.h"
#include "printing/PaperType.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Draws one ellipse over its box; stands for a card on the page.
class CardMarker : public TRectGraphicsElement {
public:
    using TRectGraphicsElement::TRectGraphicsElement;
    void drawOn(I_GraphicsContext& context) override
    {
        const TRect r = context.toDeviceRect(box);
        context.getCanvas().ellipse(DeviceRect{r.left, r.top, r.right, r.bottom});
    }
};

// A sheet whose cards are one marker per page side, counting how often it is asked.
class CountingSheet : public TSheetObject {
public:
    void EmitPageElements(I_GraphicsCanvas& recorder, bool, int page, bool back) override
    {
        calls << QStringLiteral("%1%2").arg(page).arg(back ? QStringLiteral("B") : QStringLiteral("F"));
        recorder.addElement(std::make_unique<CardMarker>(TFloatRect{20, 20, 60, 40}));
    }
    QStringList calls;
};

// A canvas that draws nothing and notes the kind of each call: ellipse (cards), rectangle
// (print frames, with its left and right edges) and lines (crop marks).
class SpyCanvas : public Canvas {
public:
    SpyCanvas() : Canvas(nullptr, QSize(1000, 1000), 100, 100) {}
    void ellipse(const DeviceRect&) override { note(QStringLiteral("card")); }
    void rectangle(const DeviceRect& r) override
    {
        note(QStringLiteral("frame"));
        frames.append(QPoint(r.left, r.right));
    }
    void lineTo(int, int) override { note(QStringLiteral("marks")); }
    QStringList kinds;
    QList<QPoint> frames;

private:
    void note(const QString& kind)
    {
        if (kinds.isEmpty() || kinds.last() != kind)
            kinds << kind;
    }
};

std::unique_ptr<CountingSheet> makeSheet()
{
    auto sheet = std::make_unique<CountingSheet>();
    auto paper = std::make_unique<TOnePaperType>();
    paper->Size = TCoordPoint(10000, 14800);        // a postcard, 100 x 148 mm
    paper->PrintableRect = TCoordRect(1000, 2000, 6000, 7000);  // the card at (10, 20)-(60, 70)
    TSheetOptions options;
    options.BackSide = true;
    sheet->NewType(std::move(paper), options);
    return sheet;
}

} // namespace

TEST(SheetPrintDocument, RecordingsAreMadeOncePerSideAndPage)
{
    auto sheet = makeSheet();
    TPrintDocument doc(*sheet);
    EXPECT_EQ(doc.GetPageCount(), 1);
    EXPECT_EQ(doc.GetPageIndex(), 0);
    EXPECT_FLOAT_EQ(doc.GetPaperSize().x, 100.0f);
    EXPECT_FLOAT_EQ(doc.GetPaperSize().y, 148.0f);
    EXPECT_EQ(&doc.GetPrintingInfo(), &sheet->GetPrintingInfo());

    const auto front = doc.GetPageDrawing(0);
    EXPECT_EQ(doc.GetPageDrawing(0), front);
    const auto back = doc.GetPageDrawing(1);
    EXPECT_NE(back, front);
    EXPECT_EQ(doc.GetPageDrawing(1), back);
    EXPECT_EQ(sheet->calls, QStringList({QStringLiteral("0F"), QStringLiteral("0B")}));

    // A new page index, even the same one, records again when asked.
    doc.SetPageIndex(0);
    EXPECT_NE(doc.GetPageDrawing(0), front);
    doc.SetPageIndex(3);
    doc.GetPageDrawing(1);
    doc.GetPageDrawing(1);
    EXPECT_EQ(sheet->calls, QStringList({QStringLiteral("0F"), QStringLiteral("0B"), QStringLiteral("0F"),
                                         QStringLiteral("3B")}));
}

TEST(SheetPrintDocument, CardsThenFramesThenCropMarksWithBackFramesMirroredWithTheirCards)
{
    struct Case {
        bool frames;
        bool marks;
        bool mirroredBacks;
        QStringList kinds;
    };
    const Case cases[] = {
        {false, false, false, {QStringLiteral("card")}},
        {true, false, false, {QStringLiteral("card"), QStringLiteral("frame")}},
        {true, false, true, {QStringLiteral("card"), QStringLiteral("frame")}},
        {false, true, false, {QStringLiteral("card"), QStringLiteral("marks")}},
        {true, true, true, {QStringLiteral("card"), QStringLiteral("frame"), QStringLiteral("marks")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds.join(u' ').toStdString() + (c.mirroredBacks ? " mirrored backs" : ""));
        auto sheet = makeSheet();
        sheet->Mirrored = c.mirroredBacks;
        sheet->GetPrintingInfo().FramePrinting = c.frames;
        sheet->GetPrintingInfo().CropMarks = c.marks;
        TPrintDocument doc(*sheet);
        QList<QPoint> frameEdges;
        for (int side : {0, 1}) {
            SpyCanvas canvas;
            doc.GetPageDrawing(side)->playOn(canvas, TFloatPoint{100, 100}, std::nullopt, TFloatPoint{0, 0});
            EXPECT_EQ(canvas.kinds, c.kinds);
            frameEdges += canvas.frames;
        }
        if (c.frames) {
            // At 100 dpi the card spans 10-60 mm on the front (39-236 px); the back card lies
            // there too, or mirrored across the 100 mm width at 40-90 mm (157-354 px).
            ASSERT_EQ(frameEdges.size(), 2);
            EXPECT_EQ(frameEdges[0], QPoint(39, 236));
            EXPECT_EQ(frameEdges[1], c.mirroredBacks ? QPoint(157, 354) : QPoint(39, 236));
        }
    }
}

TEST(SheetPrintDocument, BackFramesAndCropMarksMeetTheBackCard)
{
    // A real two-sided sheet with a blue back card, printed at 100 dpi with its frame and crop
    // marks: the frame's left edge is the card's left edge, and the crop marks' vertical
    // strokes above the block stand on that column, whether the backs are mirrored or not.
    for (const bool mirroredBacks : {false, true}) {
        SCOPED_TRACE(mirroredBacks ? "mirrored backs" : "backs as the fronts");
        TSheetObject sheet;
        auto paper = std::make_unique<TOnePaperType>();
        paper->Size = TCoordPoint(10000, 14800);
        paper->PrintableRect = TCoordRect(1000, 3000, 6000, 8000);  // (10, 30)-(60, 80) mm
        TSheetOptions options;
        options.BackSide = true;
        options.Mirrored = mirroredBacks;
        sheet.NewType(std::move(paper), options);
        ASSERT_EQ(sheet.BackCards().size(), 1u);
        sheet.BackCards().at(0)->GetBackImage().SetColor(0xFF0000);
        sheet.GetPrintingInfo().FramePrinting = true;
        sheet.GetPrintingInfo().CropMarks = true;
        TPrintDocument doc(sheet);
        QImage page(394, 583, QImage::Format_RGB32);
        page.fill(Qt::white);
        {
            ImageCanvas canvas(page, 100, 100);
            doc.GetPageDrawing(1)->playOn(canvas, TFloatPoint{100, 100}, std::nullopt, TFloatPoint{0, 0});
        }
        const auto isBlue = [&](int x, int y) { return page.pixel(x, y) == qRgb(0, 0, 255); };
        const auto isBlack = [&](int x, int y) { return qGray(page.pixel(x, y)) < 64; };
        // The blue card's left edge, found along its middle row.
        const int middle = int(55 / 25.4 * 100);
        int cardLeft = -1;
        for (int x = 0; x < page.width() && cardLeft < 0; ++x)
            if (isBlue(x, middle))
                cardLeft = x;
        ASSERT_GE(cardLeft, 0);
        const int expectedLeft = int((mirroredBacks ? 40 : 10) / 25.4 * 100);
        EXPECT_NEAR(cardLeft, expectedLeft, 2);
        // The frame: black on the column just outside or on the card's edge.
        EXPECT_TRUE(isBlack(cardLeft - 1, middle) || isBlack(cardLeft, middle)) << cardLeft;
        // A crop mark stroke 10 mm above the card (between 3 and 18 mm out) on that column.
        const int above = int(20 / 25.4 * 100);
        bool stroke = false;
        for (int x = cardLeft - 2; x <= cardLeft + 1; ++x)
            stroke = stroke || isBlack(x, above);
        EXPECT_TRUE(stroke) << cardLeft;
    }
}

TEST(SheetPrintDocument, LandscapeSheetTurnsThePaper)
{
    auto sheet = makeSheet();
    sheet->Rotation = 1;
    TPrintDocument doc(*sheet);
    EXPECT_FLOAT_EQ(doc.GetPaperSize().x, 148.0f);
    EXPECT_FLOAT_EQ(doc.GetPaperSize().y, 100.0f);
}
