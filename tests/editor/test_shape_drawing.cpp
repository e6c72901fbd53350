// Rectangles, ellipses and lines drawn into an image at 10 pixels per millimetre: where the
// stroke lies, what the fill covers, the pen widths, hatches and gradients, and elements that
// draw nothing still reaching a recording sink.

#include "EditorKinds.h"
#include "base/GraphicsOpe.h"
#include "editor/LineObject.h"
#include "editor/ShapeObjects.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

constexpr int kDpi = 254;  // 10 pixels per millimetre

QImage render(TDrawObject& object, QSize size = {400, 400})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    ImageCanvas canvas(image, kDpi, kDpi);
    TCanvasWrapper sink(canvas, QPoint(0, 0), TFloatPoint{kDpi, kDpi});
    object.PrintOn(sink, TFloatRect{}, nullptr);
    return image;
}

bool isWhite(const QImage& image, int x, int y) { return image.pixel(x, y) == qRgb(255, 255, 255); }
QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
QRgb rgb(ColorRef c) { return qRgb(colorRefRed(c), colorRefGreen(c), colorRefBlue(c)) & 0xFFFFFF; }

// Pixels of a row (or column) that are not white.
int inkAlongRow(const QImage& image, int y, int from, int to)
{
    int n = 0;
    for (int x = from; x < to; ++x)
        n += !isWhite(image, x, y);
    return n;
}
int inkAlongColumn(const QImage& image, int x, int from, int to)
{
    int n = 0;
    for (int y = from; y < to; ++y)
        n += !isWhite(image, x, y);
    return n;
}

std::unique_ptr<TDrawRectangle> rectangleAt(qint32 l, qint32 t, qint32 r, qint32 b)
{
    EnsureObjectKinds();
    auto object = std::make_unique<TDrawRectangle>();
    object->Rect() = TCoordRect(l, t, r, b);
    return object;
}

} // namespace

TEST(ShapeDrawing, ThickBorderStaysInsideTheBox)
{
    // A 2 mm border on a box from 5 to 25 mm: pixels 50..249 hold ink, nothing outside.
    auto rect = rectangleAt(500, 500, 2500, 2500);
    rect->LineProperty().Width = TCoordValue(200);
    const QImage image = render(*rect);
    EXPECT_TRUE(isWhite(image, 48, 150));
    EXPECT_TRUE(isWhite(image, 252, 150));
    EXPECT_TRUE(isWhite(image, 150, 48));
    EXPECT_TRUE(isWhite(image, 150, 252));
    for (const QPoint p : {QPoint(51, 150), QPoint(68, 150), QPoint(248, 150), QPoint(150, 51), QPoint(150, 248)})
        EXPECT_EQ(at(image, p.x(), p.y()), 0u) << p.x() << "," << p.y();
    // The inside is not filled (the default fill is none).
    EXPECT_TRUE(isWhite(image, 150, 150));
    EXPECT_TRUE(isWhite(image, 75, 150));
}

TEST(ShapeDrawing, PenWidths)
{
    const struct {
        const char* name;
        int style;
        qint32 width;
        int ink;  // pixels of ink across the left edge
    } cases[] = {
        {"solid 0.01 mm", lsSolid, 1, 1},
        {"solid 0.5 mm", lsSolid, 50, 5},
        {"solid of width 0", lsSolid, 0, 0},
        {"dashed 2 mm", lsDash, 200, 1},
        {"dotted 1 mm", lsDot, 100, 1},
        {"no line", lsClear, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rect = rectangleAt(500, 500, 2500, 2500);
        rect->LineProperty().Style = quint8(c.style);
        rect->LineProperty().Width = TCoordValue(c.width);
        rect->LineProperty().Color = 0x0000FF;
        const QImage image = render(*rect);
        // Across the left edge, between the top and bottom edges, on the rows where a dash
        // or dot is drawn.
        int most = 0;
        for (int y = 70; y < 230; ++y)
            most = std::max(most, inkAlongRow(image, y, 40, 100));
        EXPECT_EQ(most, c.ink);
    }
}

TEST(ShapeDrawing, FillAndLinePresence)
{
    // Fill red and line blue: the inside is red, the edge blue. Each alone draws only itself.
    const struct {
        int lineStyle;
        int fillStyle;
        bool edge;
        bool inside;
    } cases[] = {{lsSolid, fsSolid, true, true}, {lsClear, fsSolid, false, true}, {lsSolid, fsClear, true, false},
                 {lsClear, fsClear, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lineStyle << "/" << c.fillStyle);
        for (const bool ellipse : {false, true}) {
            EnsureObjectKinds();
            std::unique_ptr<TDrawObject> object;
            TLineProperty* line;
            TFillProperty* fill;
            if (ellipse) {
                auto e = std::make_unique<TDrawEllipse>();
                e->Rect() = TCoordRect(500, 500, 2500, 2500);
                line = &e->LineProperty();
                fill = &e->FillProperty();
                object = std::move(e);
            } else {
                auto r = rectangleAt(500, 500, 2500, 2500);
                line = &r->LineProperty();
                fill = &r->FillProperty();
                object = std::move(r);
            }
            line->Style = quint8(c.lineStyle);
            line->Width = TCoordValue(30);
            line->Color = 0xFF0000;
            fill->Style = quint8(c.fillStyle);
            fill->Color = 0x0000FF;
            const QImage image = render(*object);
            EXPECT_EQ(at(image, 150, 150), c.inside ? rgb(0x0000FF) : rgb(0xFFFFFF));
            // The left edge, 0.15 mm inside the box (an ellipse's leftmost point is at
            // mid-height). The fill also starts there when the line is absent.
            EXPECT_EQ(at(image, 53, 150), c.edge ? rgb(0xFF0000) : c.inside ? rgb(0x0000FF) : rgb(0xFFFFFF));
            // An ellipse leaves the box's corner empty; a square-cornered rectangle fills it.
            const bool cornerInk = !ellipse && (c.edge || c.inside);
            EXPECT_EQ(!isWhite(image, 52, 52), cornerInk) << (ellipse ? "ellipse" : "rectangle");
        }
    }
}

TEST(ShapeDrawing, NothingDrawnIsStillRecorded)
{
    auto rect = rectangleAt(500, 500, 2500, 2500);
    rect->LineProperty().Style = lsClear;
    rect->FillProperty().Style = fsClear;
    CollectingCanvas sink;
    rect->PrintOn(sink, TFloatRect{1.5f, 2.5f, 0, 0}, nullptr);
    ASSERT_EQ(sink.elements.size(), 1u);
    TFloatRect box;
    sink.elements[0]->getDrawingBox(box);
    EXPECT_FLOAT_EQ(box.left, 6.5f);
    EXPECT_FLOAT_EQ(box.bottom, 27.5f);
    auto* element = dynamic_cast<TRectangleElement*>(sink.elements[0].get());
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->Recording);
    // The element keeps its own copies: a later edit of the object does not reach it.
    rect->FillProperty().Style = fsSolid;
    EXPECT_EQ(element->Fill.Style, fsClear);
    EXPECT_TRUE(render(*rect).pixel(10, 10) == qRgb(255, 255, 255));
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QImage blank = image;
    {
        ImageCanvas canvas(image, kDpi, kDpi);
        TCanvasWrapperGraphicsContext context(canvas, QPoint(0, 0), TFloatPoint{kDpi, kDpi}, std::nullopt);
        element->drawOn(context);
    }
    EXPECT_EQ(image, blank);
}

TEST(ShapeDrawing, HatchDirections)
{
    // Inside a hatched box: a horizontal hatch has rows of ink and rows without; a vertical
    // one the same in columns; the diagonals climb in opposite directions.
    const auto rowsWithInk = [](const QImage& image, bool rows) {
        int full = 0, empty = 0;
        for (int i = 80; i < 220; ++i) {
            const int ink = rows ? inkAlongRow(image, i, 80, 220) : inkAlongColumn(image, i, 80, 220);
            full += ink == 140;
            empty += ink == 0;
        }
        return std::pair(full, empty);
    };
    const auto render_hatch = [](int style) {
        auto rect = rectangleAt(500, 500, 2500, 2500);
        rect->LineProperty().Style = lsClear;
        rect->FillProperty().Style = quint8(style);
        rect->FillProperty().Color = 0;
        return render(*rect);
    };
    const QImage horizontal = render_hatch(fsHorizontal);
    const auto [hFull, hEmpty] = rowsWithInk(horizontal, true);
    EXPECT_GT(hFull, 5);
    EXPECT_GT(hEmpty, 50);
    EXPECT_EQ(rowsWithInk(horizontal, false).first, 0);
    const QImage vertical = render_hatch(fsVertical);
    EXPECT_GT(rowsWithInk(vertical, false).first, 5);
    EXPECT_EQ(rowsWithInk(vertical, true).first, 0);
    const QImage cross = render_hatch(fsCross);
    EXPECT_GT(rowsWithInk(cross, true).first, 5);
    EXPECT_GT(rowsWithInk(cross, false).first, 5);

    // Diagonals: count ink pixels whose neighbour along each diagonal is also ink.
    const auto diagonalRuns = [](const QImage& image, int step) {
        int n = 0;
        for (int y = 80; y < 220; ++y)
            for (int x = 80; x < 220; ++x)
                n += !isWhite(image, x, y) && !isWhite(image, x + step, y + 1);
        return n;
    };
    const QImage forward = render_hatch(fsFDiagonal);
    const QImage backward = render_hatch(fsBDiagonal);
    EXPECT_GT(diagonalRuns(forward, 1), 4 * diagonalRuns(forward, -1) + 10);
    EXPECT_GT(diagonalRuns(backward, -1), 4 * diagonalRuns(backward, 1) + 10);
}

TEST(ShapeDrawing, GradientsRunThroughTheGradientPainter)
{
    // Pattern 0 runs from the start colour at the top to the end colour at the bottom;
    // pattern 1 from left to right. A rounded gradient box leaves its corners empty.
    for (const int pattern : {0, 1}) {
        SCOPED_TRACE(pattern);
        auto rect = rectangleAt(500, 500, 2500, 2500);
        rect->LineProperty().Style = lsClear;
        rect->FillProperty().Kind = 1;
        rect->FillProperty().Style = fsSolid;
        rect->FillProperty().Color = 0x0000FF;     // red
        rect->FillProperty().EndColor = 0xFF0000;  // blue
        rect->FillProperty().GradPattern = quint8(pattern);
        rect->RoundProperty().Radius = TCoordPoint(600, 600);
        const QImage image = render(*rect);
        const QColor first = image.pixelColor(pattern == 0 ? 150 : 55, pattern == 0 ? 55 : 150);
        const QColor last = image.pixelColor(pattern == 0 ? 150 : 245, pattern == 0 ? 245 : 150);
        EXPECT_GT(first.red(), 200);
        EXPECT_LT(first.blue(), 60);
        EXPECT_GT(last.blue(), 200);
        EXPECT_LT(last.red(), 60);
        EXPECT_TRUE(isWhite(image, 52, 52));
    }
    // A gradient ellipse: the centre is painted, the box's corner not.
    EnsureObjectKinds();
    TDrawEllipse ellipse;
    ellipse.Rect() = TCoordRect(500, 500, 2500, 2500);
    ellipse.FillProperty().Kind = 1;
    ellipse.FillProperty().Style = fsSolid;
    ellipse.FillProperty().Color = 0x00FF00;
    ellipse.FillProperty().EndColor = 0x00FF00;
    ellipse.FillProperty().GradPattern = 4;
    const QImage image = render(ellipse);
    EXPECT_EQ(at(image, 150, 150), rgb(0x00FF00));
    EXPECT_TRUE(isWhite(image, 55, 55));
}

TEST(ShapeDrawing, RoundCorners)
{
    // Radius (0, 0) draws square corners; a 6 mm corner leaves the corner pixel empty.
    for (const qint32 radius : {0, 600}) {
        auto rect = rectangleAt(500, 500, 2500, 2500);
        rect->FillProperty().Style = fsSolid;
        rect->FillProperty().Color = 0;
        rect->RoundProperty().Radius = TCoordPoint(radius, radius);
        const QImage image = render(*rect);
        EXPECT_EQ(isWhite(image, 51, 51), radius != 0) << radius;
        EXPECT_FALSE(isWhite(image, 150, 51));
    }
}

TEST(ShapeDrawing, LinesAndArrowHeads)
{
    EnsureObjectKinds();
    TDrawLine line;
    line.StEdProperty().StartPoint = TCoordPoint(1000, 2000);
    line.StEdProperty().EndPoint = TCoordPoint(3000, 2000);
    line.ArrowProperty().ArrowType = 2;
    line.ArrowProperty().ArrowSize = TCoordValue(500);
    line.LineProperty().Color = 0x0000FF;
    QImage image = render(line);
    EXPECT_EQ(at(image, 200, 200), rgb(0x0000FF));
    // The end's barbs reach back 5 mm × cos 30° and out 2.5 mm on either side; halfway
    // along them they cross column 279 above and below the line. The start has none.
    EXPECT_EQ(inkAlongColumn(image, 279, 150, 199), 1);
    EXPECT_EQ(inkAlongColumn(image, 279, 201, 250), 1);
    EXPECT_EQ(inkAlongColumn(image, 100 + 22, 150, 250), 1);
    // With the colour "none" the line draws nothing and keeps its arrows.
    line.ChangeColor(NoneColor, 0);
    EXPECT_EQ(line.LineProperty().Style, lsClear);
    EXPECT_EQ(line.ArrowProperty().ArrowType, 2);
    image = render(line);
    EXPECT_EQ(inkAlongRow(image, 200, 0, 400) + inkAlongColumn(image, 279, 0, 400), 0);
}
