// Geometry of the kinds: arrow barbs, the line's hit test, boxes and repaint rectangle, the
// Shift constraint of line drags, the proportional resize of pictures, and colour changes
// with their undo through the card.

#include "EditorKinds.h"
#include "ObjectsTestCard.h"
#include "document/Operation.h"
#include "editor/LineObject.h"
#include "editor/ShapeObjects.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

// 1/100 mm to device pixels one to ten: 10 logical units per pixel.
const TCoordSystem kSystem(10000, 10000, 1000, 1000);

std::unique_ptr<TDrawLine> lineFrom(QPoint a, QPoint b, int arrows = 0)
{
    EnsureObjectKinds();
    auto line = std::make_unique<TDrawLine>();
    line->StEdProperty().StartPoint = TCoordPoint(a.x(), a.y());
    line->StEdProperty().EndPoint = TCoordPoint(b.x(), b.y());
    line->ArrowProperty().ArrowType = quint8(arrows);
    return line;
}

} // namespace

TEST(LineGeometry, ArrowBarbs)
{
    TArrowProperty arrow;
    arrow.ArrowType = 3;
    const auto barbs = LineBarbs({0, 0}, {1000, 0}, arrow, 100);
    ASSERT_EQ(barbs.size(), 4u);
    EXPECT_NEAR(barbs[0].x(), 86.6, 0.05);
    EXPECT_NEAR(barbs[1].x(), 86.6, 0.05);
    EXPECT_NEAR(std::abs(barbs[0].y()), 50, 0.05);
    EXPECT_NEAR(barbs[0].y(), -barbs[1].y(), 1e-9);
    EXPECT_NEAR(barbs[2].x(), 913.4, 0.05);
    EXPECT_NEAR(barbs[3].x(), 913.4, 0.05);
    EXPECT_NEAR(std::abs(barbs[2].y()), 50, 0.05);
    // One end only, and a zero-length line has none.
    arrow.ArrowType = 1;
    EXPECT_EQ(LineBarbs({0, 0}, {1000, 0}, arrow, 100).size(), 2u);
    arrow.ArrowType = 7;  // past the table: no heads
    EXPECT_TRUE(LineBarbs({0, 0}, {1000, 0}, arrow, 100).empty());
    arrow.ArrowType = 3;
    EXPECT_TRUE(LineBarbs({5, 5}, {5, 5}, arrow, 100).empty());
}

TEST(LineGeometry, HitTestTolerance)
{
    // A thin horizontal line at device y 100 from x 50 to 300.
    auto flat = lineFrom({500, 1000}, {3000, 1000});
    const struct {
        QPoint point;
        bool hit;
    } flatCases[] = {{{150, 91}, true},  {{150, 89}, false}, {{150, 109}, true}, {{150, 111}, false},
                     {{41, 100}, true},  {{39, 100}, false}, {{309, 100}, true}, {{311, 100}, false}};
    for (const auto& c : flatCases)
        EXPECT_EQ(flat->ContainsPoint(kSystem, c.point), c.hit) << c.point.x() << "," << c.point.y();
    // Drawn right to left and steep: the same tolerance across the line.
    auto steep = lineFrom({3000, 3000}, {1000, 500});
    EXPECT_TRUE(steep->ContainsPoint(kSystem, {200 + 9, 175}));
    EXPECT_FALSE(steep->ContainsPoint(kSystem, {200 + 15, 175}));
    // A thick line widens the tolerance to half its width.
    flat->LineProperty().Width = TCoordValue(600);  // 60 pixels
    EXPECT_TRUE(flat->ContainsPoint(kSystem, {150, 71}));
    EXPECT_FALSE(flat->ContainsPoint(kSystem, {150, 69}));
    // Zero length: only the tolerance square.
    auto dot = lineFrom({1000, 1000}, {1000, 1000});
    EXPECT_TRUE(dot->ContainsPoint(kSystem, {110, 110}));
    EXPECT_FALSE(dot->ContainsPoint(kSystem, {111, 100}));
}

TEST(LineGeometry, IntersectsRect)
{
    auto diagonal = lineFrom({0, 0}, {2000, 2000});  // device (0,0)-(200,200)
    const struct {
        TRect rect;
        bool meets;
    } cases[] = {
        {{90, 90, 110, 110}, true},     // around the middle
        {{150, 0, 200, 40}, false},     // above the line
        {{210, 210, 300, 300}, false},  // past its end
        {{-50, -50, 1, 1}, true},       // at its start
        {{120, 0, 130, 300}, true},     // a tall strip across it
    };
    for (const auto& c : cases)
        EXPECT_EQ(diagonal->IntersectsRect(kSystem, c.rect), c.meets) << c.rect.left << "," << c.rect.top;
    auto vertical = lineFrom({1000, 0}, {1000, 2000});
    EXPECT_TRUE(vertical->IntersectsRect(kSystem, {90, 50, 110, 60}));
    EXPECT_FALSE(vertical->IntersectsRect(kSystem, {101, 50, 110, 60}));
}

TEST(LineGeometry, BoxesMoveAndRepaintRect)
{
    auto line = lineFrom({3000, 500}, {1000, 2500}, 0);
    const TCoordRect box = line->GetCoordBox();
    EXPECT_TRUE(box.IsEqual(TCoordRect(1000, 500, 3000, 2500)));
    const TRect bounds = line->GetBoundingBox(kSystem);
    EXPECT_EQ(bounds, (TRect{100, 50, 300, 250}));
    EXPECT_EQ(line->GetInvalidateRect(kSystem), (TRect{99, 49, 301, 251}));
    line->MoveBy(-100, 50);
    EXPECT_TRUE(line->GetCoordBox().IsEqual(TCoordRect(900, 550, 2900, 2550)));

    // A horizontal line with heads: the heads stick out of the end points' box, and the
    // repaint rect takes them in.
    auto arrows = lineFrom({1000, 1000}, {3000, 1000}, 3);
    arrows->ArrowProperty().ArrowSize = TCoordValue(500);
    arrows->LineProperty().Width = TCoordValue(100);  // 10 pixels: grows by 6
    const TRect repaint = arrows->GetInvalidateRect(kSystem);
    EXPECT_EQ(repaint, (TRect{100 - 6, 100 - 25 - 6, 300 + 6, 100 + 25 + 6}));
    TFloatRect drawn;
    TLineElement(TFloatPoint{1, 2}, arrows->LineProperty(), arrows->ArrowProperty(), arrows->StEdProperty())
        .getDrawingBox(drawn);
    EXPECT_NEAR(drawn.left, 11 - 0.5, 1e-4);
    EXPECT_NEAR(drawn.top, 12 - 2.5 - 0.5, 1e-4);
    EXPECT_NEAR(drawn.bottom, 12 + 2.5 + 0.5, 1e-4);
}

TEST(LineGeometry, ShiftConstraint)
{
    const struct {
        QPoint anchor, point, expected;
    } cases[] = {
        {{0, 0}, {100, 20}, {100, 0}},      // flat enough: horizontal
        {{0, 0}, {100, 40}, {40, 40}},      // 45 degrees on the smaller extent
        {{0, 0}, {20, 100}, {0, 100}},      // vertical
        {{0, 0}, {-100, 40}, {-40, 40}},    // to the left
        {{0, 0}, {40, -100}, {40, -40}},    // upwards
        {{500, 500}, {500, 500}, {500, 500}},
        {{100, 100}, {70, 140}, {70, 130}},  // ay > ax: y moves
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstrainLinePoint(c.anchor, c.point), c.expected) << c.point.x() << "," << c.point.y();
}

TEST(ImageResize, ProportionalResizeTable)
{
    // Natural size 200 x 100; box 40 x 30 mm at (10, 10) mm.
    const struct {
        const char* name;
        int edges;
        QPoint mouse;
        TCoordRect expected;
    } cases[] = {
        {"top handle: height follows the width wherever the mouse is", emTop, {0, 9000},
         TCoordRect(1000, 2000, 5000, 4000)},
        {"bottom handle", emBottom, {0, 100}, TCoordRect(1000, 1000, 5000, 3000)},
        {"right handle: width follows the height", emRight, {9000, 0}, TCoordRect(1000, 1000, 7000, 4000)},
        {"left handle", emLeft, {0, 0}, TCoordRect(-1000, 1000, 5000, 4000)},
        {"bottom-right corner, wide drag: height fits", emRight | emBottom, {9000, 3000},
         TCoordRect(1000, 1000, 5000, 3000)},
        {"bottom-right corner, tall drag: width fits", emRight | emBottom, {3000, 9000},
         TCoordRect(1000, 1000, 3000, 2000)},
        {"top-left corner", emLeft | emTop, {0, 0}, TCoordRect(0, 1500, 5000, 4000)},
        {"corner dragged past the opposite edge flips", emRight | emBottom, {0, 500},
         TCoordRect(1000, 1000, 1000 - 1000, 1000 - 500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCoordRect rect(1000, 1000, 5000, 4000);
        ProportionalResize(rect, c.edges, c.mouse, 200, 100);
        EXPECT_EQ(rect.GetLeft().GetValue(), c.expected.GetLeft().GetValue());
        EXPECT_EQ(rect.GetTop().GetValue(), c.expected.GetTop().GetValue());
        EXPECT_EQ(rect.GetRight().GetValue(), c.expected.GetRight().GetValue());
        EXPECT_EQ(rect.GetBottom().GetValue(), c.expected.GetBottom().GetValue());
    }
    // No natural size: the dragged edges simply follow the mouse.
    TCoordRect rect(1000, 1000, 5000, 4000);
    ProportionalResize(rect, emRight | emBottom, {6000, 7000}, 0, 100);
    EXPECT_TRUE(rect.IsEqual(TCoordRect(1000, 1000, 6000, 7000)));
}

TEST(ColourChanges, FillAndLineRules)
{
    const struct {
        const char* name;
        quint8 kind, style;
        quint32 colour;
        quint8 kindAfter, styleAfter;
        qint32 colourAfter;
    } fills[] = {
        {"gradient becomes plain", 1, fsSolid, 0x0000FF, 0, fsSolid, 0x0000FF},
        {"none on a gradient", 1, fsSolid, NoneColor, 0, fsClear, 0x112233},
        {"colour on no fill makes it solid", 0, fsClear, 0x00FF00, 0, fsSolid, 0x00FF00},
        {"hatch is kept", 0, fsBDiagonal, 0x00FF00, 0, fsBDiagonal, 0x00FF00},
    };
    for (const auto& f : fills) {
        SCOPED_TRACE(f.name);
        TFillProperty fill;
        fill.Kind = f.kind;
        fill.Style = f.style;
        fill.Color = 0x112233;
        auto memento = fill.SetColor(f.colour);
        EXPECT_EQ(fill.Kind, f.kindAfter);
        EXPECT_EQ(fill.Style, f.styleAfter);
        EXPECT_EQ(fill.Color, f.colourAfter);
        fill.RestoreColor(*memento);
        EXPECT_EQ(fill.Kind, f.kind);
        EXPECT_EQ(fill.Style, f.style);
        EXPECT_EQ(fill.Color, 0x112233);
    }
    const struct {
        quint8 style;
        quint32 colour;
        quint8 styleAfter;
        qint32 colourAfter;
    } lines[] = {{lsDot, NoneColor, lsClear, 0x445566}, {lsClear, 0xFF, lsSolid, 0xFF}, {lsDash, 0xFF, lsDash, 0xFF}};
    for (const auto& l : lines) {
        TLineProperty line;
        line.Style = l.style;
        line.Color = 0x445566;
        auto memento = line.SetColor(l.colour);
        EXPECT_EQ(line.Style, l.styleAfter);
        EXPECT_EQ(line.Color, l.colourAfter);
        line.RestoreColor(*memento);
        EXPECT_EQ(line.Style, l.style);
        EXPECT_EQ(line.Color, 0x445566);
    }
}

TEST(ColourChanges, SelectorsAndUndoThroughTheCard)
{
    EnsureObjectKinds();
    ObjectsTestSheet sheet;
    TCardObject card(&sheet);
    auto rectangle = std::make_unique<TDrawRectangle>();
    rectangle->FillProperty().Kind = 1;
    rectangle->FillProperty().Style = fsSolid;
    rectangle->FillProperty().Color = 0x010203;
    rectangle->FillProperty().EndColor = 0x040506;
    TDrawRectangle* r = rectangle.get();
    auto line = lineFrom({0, 0}, {100, 100});
    TDrawLine* l = line.get();
    card.AddObject(std::move(rectangle));
    card.AddObject(std::move(line));
    const QByteArray before = objectBytes(*r) + objectBytes(*l);

    // Selector 0 colours the fill of shapes and the line of lines.
    card.ChangeColor(TDrawObjList{r, l}, 0x00FF00, 0);
    EXPECT_EQ(r->FillProperty().Kind, 0);
    EXPECT_EQ(r->FillProperty().Color, 0x00FF00);
    EXPECT_EQ(r->LineProperty().Color, 0);
    EXPECT_EQ(l->LineProperty().Color, 0x00FF00);
    // Selector 1 colours the line of shapes and leaves lines alone.
    card.ChangeColor(TDrawObjList{r, l}, NoneColor, 1);
    EXPECT_EQ(r->LineProperty().Style, lsClear);
    EXPECT_EQ(l->LineProperty().Style, lsSolid);
    card.GetPerformer().Undo();
    card.GetPerformer().Undo();
    EXPECT_EQ(objectBytes(*r) + objectBytes(*l), before);
    EXPECT_EQ(r->FillProperty().Kind, 1);

    // Any other selector changes nothing; a memento of another kind is refused.
    EXPECT_EQ(r->ChangeColor(0xFF, 2), nullptr);
    auto lineMemento = l->ChangeColor(0xFF, 0);
    EXPECT_THROW(r->RestoreColor(*lineMemento, 0), std::bad_cast);
}

TEST(PropertyChanges, OneUndoableStepThroughTheCard)
{
    EnsureObjectKinds();
    ObjectsTestSheet sheet;
    TCardObject card(&sheet);
    auto owned = lineFrom({0, 0}, {1000, 0});
    TDrawLine* line = owned.get();
    card.AddObject(std::move(owned));
    const QByteArray before = objectBytes(*line);

    TStEdProperty points;
    points.StartPoint = TCoordPoint(10, 20);
    points.EndPoint = TCoordPoint(30, 40);
    TArrowProperty arrow;
    arrow.ArrowType = 3;
    card.ChangeProperties(line, {&points, &arrow});
    EXPECT_EQ(line->StEdProperty().EndPoint.GetY().GetValue(), 40);
    EXPECT_EQ(line->ArrowProperty().ArrowType, 3);
    card.GetPerformer().Undo();
    EXPECT_EQ(objectBytes(*line), before);
    card.GetPerformer().Redo();
    EXPECT_EQ(line->ArrowProperty().ArrowType, 3);

    // One field across several objects: the line's and an ellipse's width.
    auto ellipse = std::make_unique<TDrawEllipse>();
    TDrawEllipse* e = ellipse.get();
    card.AddObject(std::move(ellipse));
    TLineProperty dashed;
    dashed.Style = lsDash;
    dashed.Color = 0x0000FF;
    card.ChangeOneProperty(TDrawObjList{line, e}, dashed, {QStringLiteral("Style")});
    EXPECT_EQ(line->LineProperty().Style, lsDash);
    EXPECT_EQ(e->LineProperty().Style, lsDash);
    EXPECT_EQ(e->LineProperty().Color, 0);
    card.GetPerformer().Undo();
    EXPECT_EQ(e->LineProperty().Style, lsSolid);
}
