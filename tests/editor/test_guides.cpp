// Guides and grid on a card of 86 x 54 mm whose finished area is inset by 3 mm: snapping of
// points and moved boxes, markers dragged out of the rulers, moved and dragged off the card,
// the guide ghost, and objects moved, drawn and resized onto the grid.

#include "EditorFixture.h"

#include "controls/CoordEditor.h"
#include "document/Operation.h"
#include "document/SheetObject.h"
#include "editor/CardEdDrawModes.h"
#include "editor/CardEdGuides.h"
#include "editor/GuideDialogs.h"
#include "editor/RectShapeTools.h"

#include <QLineEdit>
#include <QPushButton>
#include <QBackingStore>

namespace {

class TGuideTestSheet : public TSheetObject {
public:
    TLabelGeometry geometry{0, 0, 8600, 5400, 300, 300, 0, 0, 0, 0};
    TLabelGeometry GetCardObjectGeometry(const TCardObject&) const override { return geometry; }
};

std::vector<qint32> values(const TGuideLineList& list)
{
    std::vector<qint32> v;
    for (const TCoordValue& g : list)
        v.push_back(g.GetValue());
    return v;
}

class GuideTest : public ::testing::Test {
public:
    void SetUp() override
    {
        EnsureTestRegistry();
        sheet = std::make_unique<TGuideTestSheet>();
        card = std::make_unique<TCardObject>(sheet.get());
        host = std::make_unique<QWidget>();
        host->resize(900, 760);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        editor = new TCardEditor(host.get());
        layout->addWidget(editor->RulerPanel());
        host->show();
        settle();
        editor->ShowCard(card.get());
        settle();
    }

    void TearDown() override
    {
        if (editor)
            editor->ShowCard(nullptr);
        host.reset();
        settle();
        card.reset();
        sheet.reset();
    }

    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    // Widens the window until the plane is exactly this wide (the height follows the card).
    void fitPlane(int width)
    {
        for (int i = 0; i < 8 && editor->width() != width; ++i) {
            host->resize(host->width() + width - editor->width(), 760);
            settle();
        }
        ASSERT_EQ(editor->width(), width);
        ASSERT_EQ(editor->height(), width * 5400 / 8600);
    }

    TCardEdGuideManager& guides() const { return *editor->GetGuideManager(); }
    TCardEdGuideSnapper& snapper() const { return *editor->GetGuideSnapper(); }

    QWindow* window() const { return host->windowHandle(); }
    QPoint fromEditor(QPoint p) const { return editor->mapTo(host.get(), p); }
    QPoint fromRuler(QPoint p) const { return editor->RulerPanel()->mapTo(host.get(), p); }
    // A point of the top ruler band above the editor x.
    QPoint topRulerAbove(int editorX) const
    {
        return fromRuler(QPoint(editor->mapTo(editor->RulerPanel(), QPoint(editorX, 0)).x(), 15));
    }
    QPoint markerCentre(const TGuideHandle* h) const { return h->mapTo(host.get(), QPoint(3, 3)); }

    void press(QPoint onWindow, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(window(), button, {}, onWindow);
    }
    void moveTo(QPoint onWindow, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseEvent(QTest::MouseMove, window(), Qt::NoButton, mods, onWindow);
    }
    void release(QPoint onWindow, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(window(), button, {}, onWindow);
    }

    QImage surface() const { return editor->Surface().image().copy(); }
    QImage fullRender()
    {
        editor->InvalidateAll();
        editor->UpdateNow();
        return surface();
    }

    TTestRect* add(qint32 l, qint32 t, qint32 r, qint32 b)
    {
        auto object = MakeObject(l, t, r, b);
        TTestRect* raw = object.get();
        card->AddObject(std::move(object));
        card->GetPerformer().Clear();
        editor->ClearSelection();
        settle();
        return raw;
    }

    ManualTickSource clock;
    ScriptedDragBridge drags;
    ScriptedUserPrompts prompts;
    std::unique_ptr<TGuideTestSheet> sheet;
    std::unique_ptr<TCardObject> card;
    std::unique_ptr<QWidget> host;
    TCardEditor* editor = nullptr;
};

// --- snapping ---------------------------------------------------------------------------------

TEST_F(GuideTest, SnappingToTheGridTheEdgesAndTheGuides)
{
    fitPlane(860);  // 10 hundredths of a millimetre per pixel
    sheet->GridPitch = TCoordValue(500);
    const struct {
        bool grid, guides;
        std::vector<qint32> xGuides;
        qint32 pitch;
        int device;
        qint32 card;
        bool snapped;
    } cases[] = {
        // Grid of 5 mm from the 3 mm origin.
        {true, false, {}, 500, 104, 800, true},
        {true, false, {}, 500, 105, 1300, true},   // half a pitch rounds away from the origin
        {true, false, {}, 500, 849, 8600, true},   // the card edge is nearer than the line at 83 mm
        {true, false, {}, 500, 831, 8300, true},   // the inset line
        {true, false, {}, 500, 1, 0, true},        // the card's left edge
        {true, false, {}, 500, 12, 0, true},       // a grid line left of the edge stays inside
        // A pitch of zero or below from a damaged file snaps as 1 mm.
        {true, false, {}, 0, 104, 1000, true},
        {true, false, {}, -500, 104, 1000, true},
        // Grid and guides: a guide wins only when strictly nearer than the grid.
        {true, true, {1150}, 500, 110, 1150, true},
        {true, true, {800}, 500, 105, 1300, true},
        // Guides alone: within 19 pixels a guide captures, from 20 on it does not.
        {false, true, {4000}, 500, 419, 4000, true},
        {false, true, {4000}, 500, 381, 4000, true},
        {false, true, {4000}, 500, 420, 4200, false},
        {false, true, {4000}, 500, 380, 3800, false},
        {false, true, {4000, 4300}, 500, 418, 4300, true},  // the nearer of two wins
        {false, true, {4000, 4300}, 500, 415, 4000, true},  // the earlier one on a tie
        {false, true, {}, 500, 415, 4150, false},
        {false, false, {4000}, 500, 401, 4010, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "grid " << c.grid << " guides " << c.guides << " pitch " << c.pitch
                                        << " device " << c.device);
        sheet->SnapToGrid = c.grid;
        sheet->SnapToGuides = c.guides;
        sheet->GridPitch = TCoordValue(c.pitch);
        sheet->XGuides().clear();
        for (qint32 g : c.xGuides)
            sheet->XGuides().push_back(TCoordValue(g));
        const TCardEdGuideSnapper::Result r = snapper().SnapCoordinate(GuideAxis::X, c.device);
        EXPECT_EQ(r.card, c.card);
        EXPECT_EQ(r.snapped, c.snapped);
        EXPECT_EQ(r.device, c.snapped ? c.card / 10 : c.device);
        EXPECT_EQ(sheet->GridPitch.GetValue(), c.pitch) << "the stored pitch is kept";
    }

    // The y axis uses the y guides and the card height.
    sheet->SnapToGrid = false;
    sheet->SnapToGuides = true;
    sheet->YGuides() = {TCoordValue(2000)};
    QPoint cardPoint, devicePoint;
    editor->SnapPoint(QPoint(415, 210), true, cardPoint, devicePoint);
    EXPECT_EQ(cardPoint, QPoint(4000, 2000));
    EXPECT_EQ(devicePoint, QPoint(400, 200));
    editor->SnapPoint(QPoint(415, 210), false, cardPoint, devicePoint);
    EXPECT_EQ(cardPoint, QPoint(4150, 2100)) << "without snapping the plain conversion";
    EXPECT_EQ(devicePoint, QPoint(415, 210));
}

TEST_F(GuideTest, SnappingAMovedBox)
{
    fitPlane(860);
    const struct {
        const char* name;
        bool grid, guides;
        std::vector<qint32> xGuides;
        TCoordRect start;
        TRect moved;
        QPoint offset;
    } cases[] = {
        // Left 10.4 mm is 2.4 mm from the line at 8 mm, right 17.4 mm 0.6 mm from 18 mm; top 10.4
        // mm 2.4 mm from 8 mm, bottom 16.4 mm 1.6 mm from 18 mm: the nearer edges win.
        {"grid, nearer right", true, false, {}, {1000, 1000, 1700, 1600}, {104, 104, 174, 164}, {100, 200}},
        // The left edge on a line.
        {"grid, left on a line", true, false, {}, {1000, 1000, 1700, 1600}, {80, 100, 150, 160}, {-200, 200}},
        // Both edges 2.4 mm from a line: the second edge wins.
        {"grid, equal pulls", true, false, {}, {1000, 1000, 2000, 1600}, {106, 100, 206, 160}, {300, 200}},
        // A guide catches the left edge; the right edge goes to the inset line, which is farther.
        {"guide left", false, true, {3000}, {1000, 1000, 2000, 1600}, {295, 100, 395, 160}, {2000, 0}},
        // A guide 1 mm from the left edge; the right edge lies 0.2 mm from the inset line.
        {"inset right", false, true, {7000}, {1000, 1000, 2380, 1600}, {690, 100, 828, 160}, {5920, 0}},
        // No guide within reach: the plain conversion.
        {"nothing near", false, true, {7000}, {1000, 1000, 2000, 1600}, {201, 100, 301, 160}, {1010, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sheet->SnapToGrid = c.grid;
        sheet->SnapToGuides = c.guides;
        sheet->GridPitch = TCoordValue(500);
        sheet->XGuides().clear();
        for (qint32 g : c.xGuides)
            sheet->XGuides().push_back(TCoordValue(g));
        EXPECT_EQ(editor->SnapRect(c.start, c.moved), c.offset);
    }
}

TEST_F(GuideTest, ObjectsMovedDrawnAndResizedSnapToTheGrid)
{
    fitPlane(860);
    sheet->SnapToGrid = true;
    sheet->GridPitch = TCoordValue(500);
    TTestRect* a = add(1000, 1000, 2000, 1600);

    // Moved: a drag of 22 pixels puts the box at 32..42 mm; the right edge is nearer a line.
    const QPoint from = QPoint(150, 130);
    drags.queueStep([&](const QMimeData& data, Qt::DropActions allowed) {
        TCardDropTarget* target = editor->GetDropTarget();
        const QPoint onForm = editor->mapTo(editor->window(), QPoint(0, 0));
        target->dragEnter(data, onForm + from + QPoint(10, 0), {}, allowed);
        target->dragOver(data, onForm + from + QPoint(222, 0), {}, allowed);
        target->drop(data, onForm + from + QPoint(222, 0), {}, allowed);
        return Qt::IgnoreAction;
    });
    QTest::mousePress(window(), Qt::LeftButton, {}, fromEditor(from));
    moveTo(fromEditor(from + QPoint(1, 0)));
    moveTo(fromEditor(from + QPoint(10, 0)));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, fromEditor(from + QPoint(222, 0)));
    settle();
    // The box's device edges 100..200 moved by 222: 32.2 and 42.2 mm; 33 and 43 mm are the
    // grid lines; the right edge (0.8 mm away) and the left one (0.8 mm) pull alike, the
    // right edge wins a tie. Vertically the unmoved box snaps as well: top 10 mm to 8 mm
    // (2 mm), bottom 16 mm to 18 mm (2 mm): the bottom edge again.
    EXPECT_TRUE(a->Rect().IsEqual(TCoordRect(3300, 1200, 4300, 1800))) << a->Rect().GetLeft().GetValue() << ","
                                                                      << a->Rect().GetTop().GetValue();
    editor->Undo();
    editor->ClearSelection();
    settle();

    // Drawn: both corners snap to the grid.
    struct Creator : TDrawRectShapeCreator {
        void CreateObject() override { PlaceCreated(std::make_unique<TTestRect>()); }
    };
    struct Modes : TCardEdDrawModes {
        Creator creator;
        void SetEditor(TCardEditor* e) override
        {
            TCardEdDrawModes::SetEditor(e);
            creator.SetEditor(e);
        }
        TMouseOperator* GetCurrentCreator() override { return &creator; }
    };
    editor->SetDrawModes(std::make_unique<Modes>());
    QTest::mousePress(window(), Qt::LeftButton, {}, fromEditor(QPoint(502, 302)));
    moveTo(fromEditor(QPoint(503, 303)));
    moveTo(fromEditor(QPoint(640, 420)));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, fromEditor(QPoint(640, 420)));
    settle();
    editor->SetDrawModes(nullptr);
    ASSERT_EQ(card->ObjectCount(), 2);
    auto* drawn = static_cast<TTestRect*>(card->GetObject(0));
    EXPECT_TRUE(drawn->Rect().IsEqual(TCoordRect(4800, 2800, 6300, 4300)));

    // Resized: the bottom-right handle dragged to 71.4, 44.6 mm lands on the lines at 73 and
    // 43 mm.
    editor->ClearSelection();
    editor->AddSelection(drawn);
    TGrabHandle* handle = editor->GetSelector()->Modifiers().GetItem(0)->GetHandle(4);
    const QPoint at = handle->geometry().center();
    QTest::mousePress(window(), Qt::LeftButton, {}, fromEditor(at));
    moveTo(fromEditor(at + QPoint(5, 5)));
    moveTo(fromEditor(QPoint(714, 446)));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, fromEditor(QPoint(714, 446)));
    settle();
    EXPECT_EQ(drawn->Rect().GetRight().GetValue(), 7300);
    EXPECT_EQ(drawn->Rect().GetBottom().GetValue(), 4300);
}

// --- markers and the ghost --------------------------------------------------------------------

TEST_F(GuideTest, ARulerDragAddsAGuideAtTheRoundedValue)
{
    fitPlane(688);  // 12.5 hundredths of a millimetre per pixel: odd pixels fall on halves
    editor->UpdateNow();
    const QImage plain = surface();
    sheet->ResetModified();

    struct RecordingPainter : TCardEdPainter {
        std::vector<QRect>* areas = nullptr;
        void Paint(Canvas& canvas, const QRect& area, TDrawingContext& context) override
        {
            areas->push_back(area);
            TCardEdPainter::Paint(canvas, area, context);
        }
    };
    std::vector<QRect> painted;
    auto painter = std::make_unique<RecordingPainter>();
    painter->areas = &painted;
    editor->SetPainter(std::move(painter));

    press(topRulerAbove(200));
    EXPECT_EQ(editor->GetCurrentOperator(), guides().GetGuideEditor());
    EXPECT_EQ(editor->GetCursorMarkFlags(), TDrawingEditor::MarkTop);
    moveTo(fromEditor(QPoint(250, 100)));
    EXPECT_NE(surface(), plain) << "the ghost shows";
    moveTo(fromEditor(QPoint(301, 120)));
    EXPECT_EQ(guides().GetGuideEditor()->Value(), 3763) << "301 pixels are 3762.5: halves go up";
    settle();
    EXPECT_TRUE(painted.empty()) << "the gesture never repaints the card";
    release(fromEditor(QPoint(301, 120)));
    settle();

    EXPECT_EQ(values(sheet->XGuides()), std::vector<qint32>{3763});
    EXPECT_TRUE(sheet->YGuides().empty());
    EXPECT_TRUE(sheet->IsModified());
    ASSERT_EQ(guides().Handles(GuideAxis::X).size(), 1u);
    EXPECT_EQ(guides().Handles(GuideAxis::X)[0]->Value(), 3763);
    EXPECT_EQ(editor->GetCurrentOperator(), nullptr);
    EXPECT_EQ(editor->GetCursorMarkFlags(), 0);
    // Only the new line's strip was repainted.
    const int x = editor->CoordSystem().LogicalToDevice(QPoint(3763, 0)).x();
    EXPECT_EQ(painted, std::vector<QRect>{QRect(x, 0, 1, editor->height())});
    EXPECT_NE(surface(), plain) << "the guide is painted";
    const QImage withGuide = surface();
    EXPECT_EQ(fullRender(), withGuide);

    // From the left ruler, a y guide.
    press(fromRuler(QPoint(15, editor->mapTo(editor->RulerPanel(), QPoint(0, 100)).y())));
    moveTo(fromEditor(QPoint(100, 150)));
    release(fromEditor(QPoint(100, 150)));
    EXPECT_EQ(values(sheet->YGuides()), std::vector<qint32>{1875});
    ASSERT_EQ(guides().Handles(GuideAxis::Y).size(), 1u);
    const TGuideHandle* marker = guides().Handles(GuideAxis::Y)[0];
    EXPECT_EQ(marker->geometry(), QRect(TDrawingEditor::RulerSize - 7, editor->mapTo(editor->RulerPanel(), QPoint(0, 150)).y() - 3, 7, 7));
}

// Each move of a guide is on the screen when its mouse event returns: with nothing left for the
// event loop, the window's pixels show the plane's surface (the ghost at its new place) and the
// rulers as a fresh rendering of them shows them (the mark over the new place).
TEST_F(GuideTest, EachGuideMoveIsOnTheScreenWhenItsEventReturns)
{
    fitPlane(860);
    editor->UpdateNow();
    settle();
    // What the window shows: its backing store, which the screen is updated from.
    const auto shown = [&](QWidget* widget, const QRect& part) {
        QPaintDevice* device = host->backingStore() ? host->backingStore()->paintDevice() : nullptr;
        if (!device || device->devType() != QInternal::Image)
            return QImage();
        const QImage& window = *static_cast<QImage*>(device);
        return window.copy(QRect(widget->mapTo(host.get(), part.topLeft()), part.size())).convertToFormat(QImage::Format_RGB32);
    };
    QWidget* rulers = editor->RulerPanel();
    const QRect bands[] = {QRect(0, 0, rulers->width(), TDrawingEditor::RulerSize),
                           QRect(0, 0, TDrawingEditor::RulerSize, rulers->height())};
    const auto upToDate = [&](const char* name) {
        const QImage plane = shown(editor, editor->rect());
        ASSERT_FALSE(plane.isNull());
        EXPECT_EQ(plane, surface()) << name << ": the plane " << qPrintable(QDebug::toString(diffBox(plane, surface())));
        const QImage fresh = rulers->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const QRect& band : bands)
            EXPECT_EQ(shown(rulers, band), fresh.copy(band)) << name << ": the ruler band " << band.width() << "x" << band.height();
    };
    upToDate("before the drag");

    struct Case {
        const char* name;
        bool fromTop;  // an x guide from the top ruler, else a y guide from the left ruler
        QPoint first, second;  // editor pixels
    };
    const Case cases[] = {
        {"x guide, a few pixels on", true, {300, 100}, {307, 103}},
        {"x guide, far across", true, {100, 100}, {700, 400}},
        {"y guide, a few pixels on", false, {300, 200}, {303, 209}},
        {"x guide, out of the card", true, {300, 100}, {-20, 100}},
        {"y guide, back onto the card", false, {300, -15}, {300, 250}},
    };
    for (const Case& c : cases) {
        if (c.fromTop)
            press(topRulerAbove(200));
        else
            press(fromRuler(QPoint(15, editor->mapTo(rulers, QPoint(0, 150)).y())));
        moveTo(fromEditor(c.first));
        settle();
        const QImage before = surface();
        moveTo(fromEditor(c.second));
        EXPECT_NE(surface(), before) << c.name << ": the ghost moved";
        upToDate(c.name);
        editor->AbortMouseOperation();
        release(fromEditor(c.second));
        settle();
    }
}

TEST_F(GuideTest, PressesThatStartNothing)
{
    fitPlane(860);
    sheet->ResetModified();
    const struct {
        const char* name;
        QPoint onRuler;
    } cases[] = {
        {"the corner square", QPoint(10, 10)},
        {"the corner's last pixel", QPoint(29, 29)},
        // Left of the finished area on the top ruler: 2 mm.
        {"outside the finished area", QPoint(-1, 15)},
        // The page beside the card, below the top ruler: no ruler at all.
        {"the page left of the card", QPoint(-2, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPoint p = c.onRuler;
        if (p.x() == -1)
            p.setX(editor->mapTo(editor->RulerPanel(), QPoint(20, 0)).x());
        if (p.x() == -2)
            p = editor->mapTo(editor->RulerPanel(), QPoint(-5, 100));
        press(fromRuler(p));
        EXPECT_EQ(editor->GetCurrentOperator(), nullptr);
        moveTo(fromEditor(QPoint(300, 200)));
        release(fromEditor(QPoint(300, 200)));
        settle();
        EXPECT_TRUE(sheet->XGuides().empty());
        EXPECT_TRUE(sheet->YGuides().empty());
        EXPECT_FALSE(sheet->IsModified());
    }
}

TEST_F(GuideTest, MarkersAreMovedAndDraggedOffTheCard)
{
    fitPlane(860);
    sheet->XGuides() = {TCoordValue(1000), TCoordValue(4000), TCoordValue(6000)};
    guides().LoadHandles();
    settle();
    sheet->ResetModified();
    ASSERT_EQ(guides().Handles(GuideAxis::X).size(), 3u);
    const QImage withGuides = fullRender();

    // Each marker sits on the top ruler over its line, pointing down.
    for (const auto& h : guides().Handles(GuideAxis::X)) {
        EXPECT_TRUE(h->isVisible());
        const int x = editor->mapTo(editor->RulerPanel(), QPoint(h->Value() / 10, 0)).x();
        EXPECT_EQ(h->geometry(), QRect(x - 3, TDrawingEditor::RulerSize - 7, 7, 7));
    }

    // Moved: the guide goes to the end of its list at its new place.
    QPointer<TGuideHandle> marker = guides().Handles(GuideAxis::X)[1].data();
    press(markerCentre(marker));
    EXPECT_TRUE(marker->isVisible()) << "a dragged marker keeps the mouse";
    EXPECT_TRUE(marker->IsDragging());
    EXPECT_EQ(values(sheet->XGuides()), (std::vector<qint32>{1000, 6000}));
    moveTo(fromEditor(QPoint(300, 50)));
    moveTo(fromEditor(QPoint(520, 60)));
    EXPECT_EQ(guides().GetGuideEditor()->Value(), 5200) << "the marker's moves reach the gesture";
    release(fromEditor(QPoint(520, 60)));
    settle();
    EXPECT_TRUE(marker.isNull()) << "freed after its release";
    EXPECT_EQ(values(sheet->XGuides()), (std::vector<qint32>{1000, 6000, 5200}));
    EXPECT_EQ(guides().Handles(GuideAxis::X).size(), 3u);
    EXPECT_TRUE(sheet->IsModified());

    // Dragged off the finished area (2 mm from the edge): the guide is gone.
    sheet->ResetModified();
    marker = guides().Handles(GuideAxis::X)[0].data();
    press(markerCentre(marker));
    moveTo(fromEditor(QPoint(200, 60)));
    moveTo(fromEditor(QPoint(20, 60)));
    EXPECT_FALSE(guides().GetGuideEditor()->IsInside());
    EXPECT_EQ(editor->GetCursorMarkFlags(), 0) << "no ruler mark outside";
    release(fromEditor(QPoint(20, 60)));
    settle();
    EXPECT_EQ(values(sheet->XGuides()), (std::vector<qint32>{6000, 5200}));
    EXPECT_EQ(guides().Handles(GuideAxis::X).size(), 2u);
    EXPECT_TRUE(sheet->IsModified());
    EXPECT_TRUE(marker.isNull());

    sheet->XGuides() = {TCoordValue(1000), TCoordValue(4000), TCoordValue(6000)};
    guides().LoadHandles();
    settle();
    EXPECT_EQ(fullRender(), withGuides);
}

TEST_F(GuideTest, AClickOnAMarkerOutsideTheFinishedAreaRemovesIt)
{
    fitPlane(860);
    // From a file: a guide 1 mm from the edge, inside the inset.
    sheet->XGuides() = {TCoordValue(100), TCoordValue(4000)};
    guides().LoadHandles();
    settle();
    QPointer<TGuideHandle> marker = guides().Handles(GuideAxis::X)[0].data();
    const QPoint at = editor->RulerPanel()->mapTo(host.get(), QPoint(marker->geometry().center().x(), 26));
    press(at);
    EXPECT_FALSE(guides().GetGuideEditor()->IsInside()) << "the press is tested as the moves are";
    release(at);
    settle();
    EXPECT_EQ(values(sheet->XGuides()), std::vector<qint32>{4000});
}

TEST_F(GuideTest, TheGhostDrawnTwiceRestoresTheSurfaceAndAnAbortedDragPutsTheGuideBack)
{
    fitPlane(860);
    TTestRect* a = add(2000, 1000, 5000, 4000);
    a->Fill().Color = 0x30A0F0;
    sheet->XGuides() = {TCoordValue(1000), TCoordValue(4000), TCoordValue(6000)};
    sheet->YGuides() = {TCoordValue(2500)};
    guides().LoadHandles();
    const QImage plain = fullRender();

    // The ghost line alone: drawn twice it leaves no trace.
    QPointer<TGuideHandle> marker = guides().Handles(GuideAxis::Y)[0].data();
    press(markerCentre(marker));
    moveTo(fromEditor(QPoint(100, 333)));
    editor->UpdateNow();  // the strip of the guide taken away
    TGuideEditor* ghost = guides().GetGuideEditor();
    ASSERT_TRUE(ghost->IsInside());
    const QImage shown = surface();
    ghost->DrawGhost();
    const QImage erased = surface();
    for (int x = 0; x < editor->width(); ++x)
        EXPECT_NE(erased.pixel(x, 333), shown.pixel(x, 333)) << x;
    ghost->DrawGhost();
    EXPECT_EQ(surface(), shown);

    // A repaint in the middle of the gesture keeps the ghost on top.
    editor->InvalidateAll();
    editor->UpdateNow();
    EXPECT_EQ(surface(), shown);

    // Aborted: the guide is back in its place in the list, the ghost gone.
    editor->AbortMouseOperation();
    EXPECT_EQ(values(sheet->YGuides()), std::vector<qint32>{2500});
    EXPECT_EQ(guides().Handles(GuideAxis::Y).size(), 1u);
    release(fromEditor(QPoint(100, 333)));
    settle();
    EXPECT_EQ(values(sheet->YGuides()), std::vector<qint32>{2500}) << "the late release adds nothing";
    EXPECT_TRUE(marker.isNull());
    editor->UpdateNow();
    EXPECT_EQ(surface(), plain) << qPrintable(QDebug::toString(diffBox(plain, surface())));

    // The middle one of three goes back to the middle.
    press(markerCentre(guides().Handles(GuideAxis::X)[1]));
    moveTo(fromEditor(QPoint(700, 50)));
    editor->ShowCard(card.get());  // showing a card ends any gesture
    EXPECT_EQ(values(sheet->XGuides()), (std::vector<qint32>{1000, 4000, 6000}));
    EXPECT_EQ(guides().Handles(GuideAxis::X).size(), 3u);
    release(fromEditor(QPoint(700, 50)));
    settle();
    EXPECT_EQ(values(sheet->XGuides()), (std::vector<qint32>{1000, 4000, 6000}));
    EXPECT_EQ(fullRender(), plain);
}

TEST_F(GuideTest, TheOneGuideDialogFromAMarker)
{
    fitPlane(860);
    sheet->XGuides() = {TCoordValue(1000), TCoordValue(4000), TCoordValue(6000)};
    guides().LoadHandles();
    settle();
    struct Case {
        const char* name;
        std::function<void(TGuideLineDlg&)> answer;
        std::vector<qint32> expected;
    };
    const Case cases[] = {
        {"OK without a change", [](TGuideLineDlg& d) { d.OkButton()->click(); }, {1000, 4000, 6000}},
        {"Cancel after a change",
         [](TGuideLineDlg& d) {
             d.Editor().Editor().Edit()->setText(QStringLiteral("20"));
             d.Editor().Editor().ApplyText();
             d.CancelButton()->click();
         },
         {1000, 4000, 6000}},
        // Shown relative to the origin: 37 mm from the inset is 40 mm on the card; moved to 20
        // mm it is stored as 23 mm, at the end of the list.
        {"OK after a change",
         [](TGuideLineDlg& d) {
             EXPECT_EQ(d.Editor().Editor().Edit()->text(), QStringLiteral("37"));
             d.Editor().Editor().Edit()->setText(QStringLiteral("20"));
             d.Editor().Editor().ApplyText();
             d.OkButton()->click();
         },
         {1000, 6000, 2300}},
        {"Delete", [](TGuideLineDlg& d) { d.DeleteButton()->click(); }, {1000, 6000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGuideHandle* marker = guides().Handles(GuideAxis::X)[1];
        ASSERT_EQ(marker->Value(), 4000);
        QPointer<TGuideHandle> watched(marker);
        TGuideLineDlg::OnShown = c.answer;
        const QPoint at = markerCentre(marker);
        press(at, Qt::RightButton);
        release(at, Qt::RightButton);
        TGuideLineDlg::OnShown = nullptr;
        settle();
        EXPECT_EQ(values(sheet->XGuides()), c.expected);
        EXPECT_EQ(guides().Handles(GuideAxis::X).size(), c.expected.size());
        if (c.expected.size() == 3 && c.expected[2] != 2300)
            EXPECT_FALSE(watched.isNull()) << "an unchanged guide keeps its marker";
        else
            EXPECT_TRUE(watched.isNull());
        sheet->XGuides() = {TCoordValue(1000), TCoordValue(4000), TCoordValue(6000)};
        guides().LoadHandles();
        settle();
    }
}

TEST_F(GuideTest, EditGuidesRebuildsTheMarkers)
{
    fitPlane(860);
    sheet->XGuides() = {TCoordValue(1000)};
    guides().LoadHandles();
    TGuideSetDlg::OnShown = [](TGuideSetDlg& d) {
        d.AddButton()->click();
        d.Editor().Editor().Edit()->setText(QStringLiteral("45"));
        d.Editor().Editor().ApplyText();
        d.OkButton()->click();
    };
    editor->EditGuides();
    TGuideSetDlg::OnShown = nullptr;
    settle();
    EXPECT_EQ(values(sheet->XGuides()), (std::vector<qint32>{1000, 4800}));
    ASSERT_EQ(guides().Handles(GuideAxis::X).size(), 2u);
    EXPECT_EQ(guides().Handles(GuideAxis::X)[1]->Value(), 4800);
}

} // namespace

namespace {

// The markers sit over their guides after every change of scale: zooming in and back, and
// a card of another size.
TEST_F(GuideTest, MarkersFollowTheScale)
{
    fitPlane(860);
    sheet->XGuides() = {TCoordValue(2500)};
    sheet->YGuides() = {TCoordValue(1500)};
    guides().LoadHandles();
    settle();
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        QWidget* rulers = editor->RulerPanel();
        const TGuideHandle* x = guides().Handles(GuideAxis::X).at(0);
        const TGuideHandle* y = guides().Handles(GuideAxis::Y).at(0);
        EXPECT_EQ(x->geometry().center().x(), editor->mapTo(rulers, QPoint(guides().ToDevice(GuideAxis::X, 2500), 0)).x());
        EXPECT_EQ(y->geometry().center().y(), editor->mapTo(rulers, QPoint(0, guides().ToDevice(GuideAxis::Y, 1500))).y());
    };
    check("fitted");
    editor->SetZoom(150);
    check("at 150%");
    editor->SetZoom(50);
    check("at 50%");
}

} // namespace
