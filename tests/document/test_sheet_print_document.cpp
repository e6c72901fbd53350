// The print document of a sheet: one recording per side, made once and kept until the page
// changes; cards, then print frames, then crop marks; the back side's frames mirrored.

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

TEST(SheetPrintDocument, CardsThenFramesThenCropMarksWithBackFramesMirrored)
{
    struct Case {
        bool frames;
        bool marks;
        QStringList kinds;
    };
    const Case cases[] = {
        {false, false, {QStringLiteral("card")}},
        {true, false, {QStringLiteral("card"), QStringLiteral("frame")}},
        {false, true, {QStringLiteral("card"), QStringLiteral("marks")}},
        {true, true, {QStringLiteral("card"), QStringLiteral("frame"), QStringLiteral("marks")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds.join(u' ').toStdString());
        auto sheet = makeSheet();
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
            // At 100 dpi the card spans 10-60 mm on the front (39-236 px) and, mirrored across
            // the 100 mm width, 40-90 mm on the back (157-354 px).
            ASSERT_EQ(frameEdges.size(), 2);
            EXPECT_EQ(frameEdges[0], QPoint(39, 236));
            EXPECT_EQ(frameEdges[1], QPoint(157, 354));
        }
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
