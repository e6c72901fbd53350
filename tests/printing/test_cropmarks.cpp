#include "printing/CropMarks.h"
#include "printing/PaperType.h"
#include "support/CollectingCanvas.h"

#include <gtest/gtest.h>

#include <QLineF>

namespace {

// A canvas that keeps every stroke and rectangle instead of drawing.
class LogCanvas : public Canvas {
public:
    LogCanvas() : Canvas(nullptr, QSize(5000, 5000), 254, 254) {}

    void lineTo(int x, int y) override
    {
        strokes.push_back(QLine(penPos(), QPoint(x, y)));
        EXPECT_EQ(pen().color, 0u);
        EXPECT_EQ(pen().mode, PenMode::Copy);
        EXPECT_EQ(pen().style, PenStyle::Solid);
        Canvas::lineTo(x, y);
    }
    void rectangle(const DeviceRect& rect) override
    {
        rects.push_back(rect);
        styles.push_back(pen().style);
        EXPECT_EQ(brush().style, BrushStyle::Clear);
    }

    std::vector<QLine> strokes;
    std::vector<DeviceRect> rects;
    std::vector<PenStyle> styles;
};

// Ten device pixels per millimetre.
constexpr float TenPerMM = 253.999f;

std::vector<QLine> drawMarks(TFloatPoint origin, TFloatPoint card, int columns, int rows, TFloatPoint gap)
{
    LogCanvas canvas;
    TCanvasWrapper wrapper(canvas, QPoint(0, 0), {TenPerMM, TenPerMM});
    AddTomboElement(wrapper, origin, card, columns, rows, gap);
    return canvas.strokes;
}

bool contains(const std::vector<QLine>& strokes, QLine line)
{
    return std::find(strokes.begin(), strokes.end(), line) != strokes.end();
}

void expectBox(const TFloatRect& box, float left, float top, float right, float bottom)
{
    EXPECT_FLOAT_EQ(box.left, left);
    EXPECT_FLOAT_EQ(box.top, top);
    EXPECT_FLOAT_EQ(box.right, right);
    EXPECT_FLOAT_EQ(box.bottom, bottom);
}

} // namespace

TEST(CropMarks, SingleCardHasCornersEdgesAndCentreCrossesOnly)
{
    // A 90 x 50 mm card at (10, 10).
    const std::vector<QLine> strokes = drawMarks({10, 10}, {90, 50}, 1, 1, {0, 0});
    EXPECT_EQ(strokes.size(), 8u + 4u + 4u + 8u);
    // The top-left corner: vertex at (7, 7) mm, arms reaching 18 mm out.
    EXPECT_TRUE(contains(strokes, QLine(70, -80, 70, 70)));
    EXPECT_TRUE(contains(strokes, QLine(-80, 70, 70, 70)));
    // The bottom-right corner.
    EXPECT_TRUE(contains(strokes, QLine(1030, 780, 1030, 630)));
    // Edge marks above and below the left edge.
    EXPECT_TRUE(contains(strokes, QLine(100, -80, 100, 70)));
    EXPECT_TRUE(contains(strokes, QLine(100, 780, 100, 630)));
    // The centre cross above the block: 13.5 mm out, arms of 7.5 mm.
    EXPECT_TRUE(contains(strokes, QLine(475, -35, 625, -35)));
    EXPECT_TRUE(contains(strokes, QLine(550, -110, 550, 40)));
    // Nothing is drawn on the card itself.
    const QRect card(100, 100, 900, 500);
    for (const QLine& s : strokes)
        EXPECT_FALSE(card.adjusted(1, 1, -1, -1).contains(s.p1()) || card.adjusted(1, 1, -1, -1).contains(s.p2()));

    TFloatRect box;
    TTomboElement(TFloatPoint{10, 10}, TFloatPoint{90, 50}, 1, 1, TFloatPoint{0, 0}).getDrawingBox(box);
    expectBox(box, -11, -11, 121, 81);
}

TEST(CropMarks, StrokesInsideGapsOnlyWhenWiderThanSixMillimetres)
{
    // Three columns and two rows of 50 x 30 mm cards.
    struct Case {
        float gapX, gapY;
        size_t count;
    } cases[] = {
        {10, 6, 8 + 12 + 0 + 8 + 4 + 8},   // rows too close: no strokes between them
        {10, 8, 8 + 12 + 4 + 8 + 4 + 8},   // 4 inner column edges x 1 row gap
        {6, 6, 8 + 12 + 0 + 8 + 0 + 8},
        {0, 0, 8 + 12 + 0 + 8 + 0 + 8},
    };
    for (const Case& c : cases) {
        const std::vector<QLine> strokes = drawMarks({20, 20}, {50, 30}, 3, 2, {c.gapX, c.gapY});
        EXPECT_EQ(strokes.size(), c.count) << c.gapX << " " << c.gapY;
    }
    // With an 8 mm row gap the stroke at the second column's left edge (x = 80 mm) runs from
    // 3 mm into the gap to 3 mm before its end.
    const std::vector<QLine> strokes = drawMarks({20, 20}, {50, 30}, 3, 2, {10, 8});
    EXPECT_TRUE(contains(strokes, QLine(800, 530, 800, 550)));
    // and a 10 mm column gap gets horizontal strokes at the inner row edges (y = 50 mm).
    EXPECT_TRUE(contains(strokes, QLine(730, 500, 770, 500)));

    TFloatRect box;
    TTomboElement(TFloatPoint{20, 20}, TFloatPoint{50, 30}, 3, 2, TFloatPoint{10, 8}).getDrawingBox(box);
    expectBox(box, -1, -1, 20 + 170 + 21, 20 + 68 + 21);
}

TEST(CropMarks, PrintFrameOutlinesItsRectangle)
{
    LogCanvas canvas;
    TCanvasWrapper wrapper(canvas, QPoint(5, 7), {TenPerMM, TenPerMM});
    wrapper.addElement(std::make_unique<TPrintFrameElement>(TFloatRect{1, 2, 11.5f, 22}));
    ASSERT_EQ(canvas.rects.size(), 1u);
    EXPECT_EQ(canvas.rects[0], (DeviceRect{15, 27, 120, 227}));
    EXPECT_EQ(canvas.styles[0], PenStyle::Solid);
}

TEST(CropMarks, PaperTypeAddsFramesAndMarksForItsTurnedPrintableRectangle)
{
    RegisterPaperTypeClasses();
    TOnePaperType paper;
    paper.Size = TCoordPoint(10000, 15000);
    paper.PrintableRect = TCoordRect(500, 1000, 9000, 14700);
    struct Case {
        bool landscape, mirrored;
        float left, top, right, bottom; // mm, before the origin
    } cases[] = {
        {false, false, 5, 10, 90, 147},
        {false, true, 10, 10, 95, 147},
        {true, false, 10, 10, 147, 95},
        {true, true, 3, 10, 140, 95},
    };
    const TFloatPoint origin{2, 3};
    for (const Case& c : cases) {
        CollectingCanvas sink;
        paper.AddPrintFrames(sink, c.landscape, origin, c.mirrored);
        paper.AddCropMarks(sink, c.landscape, origin, c.mirrored);
        ASSERT_EQ(sink.elements.size(), 2u);
        ASSERT_NE(dynamic_cast<TPrintFrameElement*>(sink.elements[0].get()), nullptr);
        ASSERT_NE(dynamic_cast<TTomboElement*>(sink.elements[1].get()), nullptr);
        TFloatRect box;
        sink.elements[0]->getDrawingBox(box);
        expectBox(box, c.left + 2, c.top + 3, c.right + 2, c.bottom + 3);
        sink.elements[1]->getDrawingBox(box);
        expectBox(box, c.left + 2 - 21, c.top + 3 - 21, c.right + 2 + 21, c.bottom + 3 + 21);
    }
}

namespace {
class TwoSlotPaper : public TPaperType {
public:
    int GetLabelCount() const override { return 2; }
    std::unique_ptr<TPaperType> Create() const override { return std::make_unique<TwoSlotPaper>(); }
    void GetLabelGeometry(int index, bool landscape, TLabelGeometry& g, bool mirrored) const override
    {
        g = {1000 + index * 5000, 2000, 4000, 3000, 100, 200, 300, 400, 500, 600};
        TurnGeometry(g, landscape, mirrored);
    }
    int GetSlotOrdinalOffset(int) const override { return 0; }
};
} // namespace

TEST(CropMarks, LabelFramesOnTheScreen)
{
    // The single-card paper: its printable rectangle, turned but never mirrored.
    TOnePaperType one;
    one.Size = TCoordPoint(10000, 15000);
    one.PrintableRect = TCoordRect(500, 1000, 9000, 14700);
    LogCanvas canvas;
    one.DrawLabelFrames(canvas, QPoint(10, 20), true, {0.01f, 0.02f});
    ASSERT_EQ(canvas.rects.size(), 1u);
    EXPECT_EQ(canvas.rects[0], (DeviceRect{20, 40, 157, 210}));

    // Several slots: each a dotted margin frame, then a solid inset frame.
    TwoSlotPaper two;
    two.Size = TCoordPoint(20000, 10000);
    LogCanvas slotCanvas;
    two.DrawLabelFrames(slotCanvas, QPoint(0, 0), false, {0.1f, 0.1f});
    ASSERT_EQ(slotCanvas.rects.size(), 4u);
    EXPECT_EQ(slotCanvas.styles, (std::vector{PenStyle::Dot, PenStyle::Solid, PenStyle::Dot, PenStyle::Solid}));
    EXPECT_EQ(slotCanvas.rects[0], (DeviceRect{130, 240, 450, 440}));
    EXPECT_EQ(slotCanvas.rects[1], (DeviceRect{110, 220, 490, 480}));
    EXPECT_EQ(slotCanvas.rects[3], (DeviceRect{610, 220, 990, 480}));

    // One print frame per slot, mirrored across the paper when asked.
    CollectingCanvas sink;
    two.AddPrintFrames(sink, false, {0, 0}, true);
    ASSERT_EQ(sink.elements.size(), 2u);
    TFloatRect box;
    sink.elements[0]->getDrawingBox(box);
    expectBox(box, 150, 20, 190, 50);
    CollectingCanvas none;
    two.AddCropMarks(none, false, {0, 0}, false);
    EXPECT_TRUE(none.elements.empty());
}
