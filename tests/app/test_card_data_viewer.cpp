// The card preview: fitted and centred in its host with a frame, painting the card as the card
// paints itself, hidden when there is nothing to show, and dragged only past the drag distance.

#include "ProgramTestSupport.h"
#include "app/CardDataViewer.h"
#include "document/DocumentTestObjects.h"
#include "platform/Canvas.h"
#include "platform/DragBridge.h"
#include "printing/PaperType.h"

#include <QApplication>
#include <QFrame>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using programtest::settle;

// Builds small cards in code, shows them through TCardDataViewer in a host window and checks the
// result by geometry, pixels and drag log. The fixture supplies one card with two coloured objects
// and an exposed 300 x 300 host; the tests create a viewer on that host, hand it the card with a
// size from this helper and call settle() before looking at the layout. Sizes are in card units,
// so the expected pixel values follow from the ratio 8600:5400 and the room in the host.
TLabelGeometry cardSize(qint32 width, qint32 height)
{
    TLabelGeometry g;
    g.width = width;
    g.height = height;
    return g;
}

// The members are destroyed in reverse order, so the host goes before the card. A viewer living
// under the host is therefore gone before the card whose address it was given; keep the card
// declared first.
class CardDataViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureTestRegistry();
        // Colours carry red in the low byte: 0x0060C0F0 is red F0, green C0, blue 60, which is how
        // the pixel checks spell it.
        card.GetBackImage().SetColor(0x0060C0F0);
        card.InsertObject(0, MakeObject(1000, 1000, 4000, 3000));
        card.InsertObject(1, MakeObject(3000, 2000, 8000, 5000));
        static_cast<TTestRect*>(card.GetObject(0))->Fill().Color = 0x00203040;
        static_cast<TTestRect*>(card.GetObject(1))->Fill().Color = 0x000000FF;
        host.resize(300, 300);
        host.show();
        // The drag test needs the native window and the layout tests need real visibility, so a
        // host that never appears ends the test here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    TCardData card;
    QWidget host;
};

TEST_F(CardDataViewerTest, FitsAndCentresTheCardInItsHost)
{
    auto* viewer = new TCardDataViewer(&host);
    QFrame* frame = viewer->FramePanel();
    EXPECT_TRUE(frame->isHidden());
    viewer->SetCardData(&card, cardSize(8600, 5400));
    settle();

    struct Case {
        QSize host;
        QRect viewer;  // in the frame
        QRect frame;   // in the host
    };
    // The preview gets the host less 20 pixels each way, and the frame adds 4. At 300 x 300 the
    // width fills 280, the height is 280 * 5400 / 8600 = 175.8, so 176, and the frame of 284 x 180
    // sits at (300 - 284) / 2 = 8 and (300 - 180) / 2 = 60. Odd remainders round down: (400 - 291)
    // / 2 gives 54. A host 21 wide leaves a single pixel, and the last row repeats the first to
    // show that nothing lingers from the smaller sizes.
    const Case cases[] = {
        {{300, 300}, {2, 2, 280, 176}, {8, 60, 284, 180}},
        // Wider than the card: the height fills, the width is rounded half up (286.67).
        {{400, 200}, {2, 2, 287, 180}, {54, 8, 291, 184}},
        {{21, 500}, {2, 2, 1, 1}, {8, 247, 5, 5}},
        {{300, 300}, {2, 2, 280, 176}, {8, 60, 284, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.width());
        host.resize(c.host);
        settle();
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(viewer->geometry(), c.viewer);
        EXPECT_EQ(frame->geometry(), c.frame);
        // The scale used for painting has to follow each resize too, not just the widget's
        // rectangle.
        EXPECT_EQ(viewer->CoordSystem(), TCoordSystem(8600, 5400, c.viewer.width(), c.viewer.height()));
    }
}

TEST_F(CardDataViewerTest, NothingToShowOrNoRoomHidesTheFrame)
{
    auto* viewer = new TCardDataViewer(&host);
    QFrame* frame = viewer->FramePanel();
    struct Case {
        const char* name;
        bool data;
        TLabelGeometry geometry;
        QSize host;
    };
    // Widths of 20 and heights of 12 leave nothing after the 20 pixel margin. The last row has one
    // pixel of width, but its height is 1 * 2000 / 8600 = 0.23, which rounds to 0.
    const Case cases[] = {
        {"no card data", false, cardSize(8600, 5400), {300, 300}},
        {"zero width", true, cardSize(0, 5400), {300, 300}},
        {"zero height", true, cardSize(8600, 0), {300, 300}},
        {"host 20 wide", true, cardSize(8600, 5400), {20, 300}},
        {"host 12 high", true, cardSize(8600, 5400), {300, 12}},
        {"preview rounds to no height", true, cardSize(8600, 2000), {21, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a visible preview, so the hidden frame at the end is a change the
        // case itself caused.
        viewer->SetCardData(&card, cardSize(8600, 5400));
        host.resize(300, 300);
        settle();
        ASSERT_TRUE(frame->isVisible());
        host.resize(c.host);
        settle();
        viewer->SetCardData(c.data ? &card : nullptr, c.geometry);
        settle();
        EXPECT_TRUE(frame->isHidden());
        // The viewer paints without data or room all the same.
        viewer->grab();
    }
}

TEST_F(CardDataViewerTest, ShowsTheCardAsItPaintsItself)
{
    auto* viewer = new TCardDataViewer(&host);
    viewer->SetCardData(&card, cardSize(8600, 5400));
    settle();
    // The reference image and the sampled points below are worked out for this size, so any other
    // size makes them meaningless.
    ASSERT_EQ(viewer->size(), QSize(280, 176));

    QImage direct(viewer->size(), QImage::Format_RGB32);
    direct.fill(Qt::white);
    {
        ImageCanvas canvas(direct);
        const TCoordSystem system(8600, 5400, 280, 176);
        const TRect all{0, 0, 280, 176};
        // Background first, then the objects over it, with the same scale the viewer should be
        // using.
        card.PaintBackground(system, canvas, true, TRect{}, all);
        TDrawingContext context;
        card.PaintObjects(system, canvas, &context, &all, QPoint(0, 0));
    }
    // Images of different formats compare unequal even with the same colours, hence the conversion
    // to the format of the reference.
    const QImage shown = viewer->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, direct);
    // The card's own pixels, not a blank plane: background and both objects are there.
    EXPECT_EQ(shown.pixelColor(2, 2), QColor(0xF0, 0xC0, 0x60));
    // Pixel (50, 50) is about (1536, 1534) in card units, inside the first object and left of the
    // second, which starts at 3000. Pixel (200, 120) is about (6143, 3682), inside the second.
    EXPECT_EQ(shown.pixelColor(50, 50), QColor(0x40, 0x30, 0x20));
    EXPECT_EQ(shown.pixelColor(200, 120), QColor(0xFF, 0, 0));
}

TEST_F(CardDataViewerTest, DragStartsOnlyPastTheDragDistance)
{
    ScriptedDragBridge bridge;
    auto* viewer = new TCardDataViewer(&host);
    viewer->SetCardData(&card, cardSize(8600, 5400));
    settle();
    QWindow* window = host.windowHandle();
    // Events go to the host's window, so the point inside the preview is expressed in host
    // coordinates.
    const QPoint start = viewer->mapTo(&host, QPoint(100, 80));
    const int distance = QApplication::startDragDistance();

    // A click and a small wobble start nothing.
    QTest::mouseClick(window, Qt::LeftButton, {}, start);
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // One pixel short of the threshold, and the release ends the press, so the next press measures
    // from its own start.
    QTest::mouseMove(window, start + QPoint(distance - 1, 0));
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(distance - 1, 0));
    EXPECT_TRUE(bridge.log().empty());

    // Past the distance: one drag of the preview, however far the mouse goes on.
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    QTest::mouseMove(window, start + QPoint(distance + 2, 0));
    // Still the same press: a second move past the distance must not add another entry to the log.
    QTest::mouseMove(window, start + QPoint(distance + 20, 5));
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(distance + 20, 5));
    ASSERT_EQ(bridge.log().size(), 1u);
    EXPECT_EQ(bridge.log()[0].formats, QStringList{TCardDataViewer::CardPreviewMimeType()});
}

} // namespace
