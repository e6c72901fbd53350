// Saving and restoring a canvas's drawing state on the canvas stack.

#include "base/CanvasStack.h"

#include <gtest/gtest.h>

TEST(CanvasStack, PushAndPopRoundTrip)
{
    QImage img(10, 10, QImage::Format_RGB32);
    ImageCanvas canvas(img);
    // The depth belongs to no particular canvas, so the test measures against the depth it found
    // instead of assuming 0.
    const int depth = CanvasStackDepth();

    CanvasPen pen1;
    pen1.color = 0x0000FF;
    pen1.width = 2;
    pen1.mode = PenMode::Xor;
    CanvasBrush brush1;
    brush1.style = BrushStyle::Clear;
    CanvasFont font1;
    font1.height = -30;
    font1.italic = true;
    canvas.setPen(pen1);
    canvas.setBrush(brush1);
    canvas.setFont(font1);
    canvas.setCopyMode(RasterOp::SrcAnd);
    canvas.moveTo(3, 4);
    PushCanvasState(canvas);

    // A nested state on top of the first.
    CanvasPen pen2;
    pen2.style = PenStyle::Dot;
    canvas.setPen(pen2);
    canvas.moveTo(9, 9);
    PushCanvasState(canvas);
    EXPECT_EQ(CanvasStackDepth(), depth + 2);

    // Overwrites the five settings, so the saved values can only come back from the stack.
    canvas.setPen(CanvasPen());
    canvas.setBrush(CanvasBrush());
    canvas.setFont(CanvasFont());
    canvas.setCopyMode(RasterOp::SrcCopy);
    canvas.moveTo(0, 0);

    // The last state pushed comes back first. It carries brush1, which was still selected when
    // pen2 was pushed.
    PopCanvasState(canvas);
    EXPECT_EQ(canvas.pen(), pen2);
    EXPECT_EQ(canvas.penPos(), QPoint(9, 9));
    EXPECT_EQ(canvas.brush(), brush1);

    PopCanvasState(canvas);
    EXPECT_EQ(canvas.pen(), pen1);
    EXPECT_EQ(canvas.brush(), brush1);
    EXPECT_EQ(canvas.font(), font1);
    EXPECT_EQ(canvas.copyMode(), RasterOp::SrcAnd);
    EXPECT_EQ(canvas.penPos(), QPoint(3, 4));
    EXPECT_EQ(CanvasStackDepth(), depth);
}

TEST(CanvasStack, PopOfAnEmptyStackIsRefused)
{
    QImage img(4, 4, QImage::Format_RGB32);
    ImageCanvas canvas(img);
    // With a state left over from another test, the pop below would succeed and the refusal could
    // not be tested.
    ASSERT_EQ(CanvasStackDepth(), 0);
    canvas.moveTo(1, 2);
    EXPECT_THROW(PopCanvasState(canvas), ECanvasStackError);
    // The refusal must come before the canvas is changed, so the position stays at (1, 2).
    EXPECT_EQ(canvas.penPos(), QPoint(1, 2));
}
