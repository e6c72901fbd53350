#include <gtest/gtest.h>

#include "components/Toolbar97.h"

#include <QApplication>
#include <QWindow>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A form with the four docks around a central area, shown.
struct Form {
    QWidget window;
    TDock97* top;
    TDock97* bottom;
    TDock97* left;
    TDock97* right;

    explicit Form(int topLines = 0)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        top = new TDock97(&window, dpTop);
        top->SetBoundLines(topLines);
        bottom = new TDock97(&window, dpBottom);
        left = new TDock97(&window, dpLeft);
        right = new TDock97(&window, dpRight);
        auto* middle = new QHBoxLayout;
        middle->setSpacing(0);
        middle->addWidget(left);
        middle->addWidget(new QWidget(&window), 1);
        middle->addWidget(right);
        layout->addWidget(top);
        layout->addLayout(middle, 1);
        layout->addWidget(bottom);
        window.setGeometry(50, 50, 623, 400);
        window.show();
        // Floating toolbars show only while the application is active.
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    }
    QRect global(QWidget* w) const { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
};

// A toolbar of n buttons of the given size, with separators after the given indexes.
TToolbar97* makeBar(QWidget& form, int n, QSize size = QSize(22, 23), std::vector<int> sepsAfter = {})
{
    auto* bar = new TToolbar97(&form);
    for (int i = 0; i < n; ++i) {
        auto* b = new TToolbarButton97(bar);
        b->resize(size);
        if (std::find(sepsAfter.begin(), sepsAfter.end(), i) != sepsAfter.end())
            new TToolbarSep97(bar);
    }
    bar->ArrangeControls();
    return bar;
}

void dock(TToolbar97* bar, TDock97* dock, int row, int pos)
{
    bar->SetDockRow(row);
    bar->SetDockPos(pos);
    bar->SetDockedTo(dock);
}

template <typename F>
QString misuse(F&& f)
{
    try {
        f();
    } catch (const EInvalidOperation& e) {
        return e.message();
    }
    return QStringLiteral("(nothing)");
}

} // namespace

// --- rows ------------------------------------------------------------------------------------

TEST(DockRows, PositionsFromRowAndOffset)
{
    struct Item {
        int row, pos, length, thickness;
        bool shown = true;
    };
    struct Out {
        int row, along, across;
    };
    struct Case {
        const char* name;
        int client;
        std::vector<Item> items;
        std::vector<Out> out;
        int thickness;
    } const cases[] = {
        {"overlapping ones follow each other", 600, {{0, 0, 100, 27}, {0, 50, 100, 27}}, {{0, 0, 0}, {0, 100, 0}}, 27},
        {"sorted by offset", 600, {{0, 300, 100, 27}, {0, 0, 100, 27}}, {{0, 300, 0}, {0, 0, 0}}, 27},
        {"a long row is pushed back", 600, {{0, 0, 100, 27}, {0, 450, 200, 27}}, {{0, 0, 0}, {0, 400, 0}}, 27},
        {"one that does not fit behind the others goes to a new row", 600, {{0, 0, 300, 27}, {0, 250, 400, 27}},
         {{0, 0, 0}, {1, 200, 27}}, 54},
        {"the rows after it move down", 500, {{0, 0, 300, 27}, {0, 300, 300, 27}, {0, 400, 100, 27}, {1, 0, 100, 30}},
         {{0, 0, 0}, {1, 100, 27}, {1, 400, 27}, {2, 0, 54}}, 84},
        {"a row keeps its first toolbar however long", 200, {{0, 0, 300, 27}, {0, 300, 100, 27}},
         {{0, 0, 0}, {1, 100, 27}}, 54},
        {"the pushed toolbars keep their order", 300, {{0, 50, 100, 27}, {0, 100, 100, 27}, {0, 250, 100, 27}},
         {{0, 0, 0}, {0, 100, 0}, {0, 200, 0}}, 27},
        {"an emptied middle row closes up", 600, {{0, 0, 100, 27}, {2, 10, 100, 30}}, {{0, 0, 0}, {1, 10, 27}}, 57},
        {"rows as thick as their thickest", 600, {{1, 0, 50, 40}, {0, 0, 50, 27}, {1, 60, 50, 27}},
         {{1, 0, 27}, {0, 0, 0}, {1, 60, 27}}, 67},
        {"at least the smallest cell and frame", 600, {{0, 0, 50, 5}}, {{0, 0, 0}}, 12},
        {"before the start is the start", 600, {{0, -8, 100, 27}, {0, -1, 100, 27}}, {{0, 0, 0}, {0, 100, 0}}, 27},
        {"an empty dock", 600, {}, {}, 0},
        {"a row of hidden toolbars is kept, 0 thick", 600, {{0, 0, 100, 27, false}, {1, 0, 100, 27}},
         {{0, 0, 0}, {1, 0, 0}}, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TDockRowItem> items;
        for (const Item& i : c.items) {
            TDockRowItem d;
            d.row = i.row;
            d.pos = i.pos;
            d.length = i.length;
            d.thickness = i.thickness;
            d.shown = i.shown;
            items.push_back(d);
        }
        std::vector<int> starts;
        EXPECT_EQ(ArrangeDockRows(items, c.client, &starts), c.thickness);
        for (size_t i = 0; i < c.out.size(); ++i) {
            EXPECT_EQ(items[i].row, c.out[i].row) << i;
            EXPECT_EQ(items[i].along, c.out[i].along) << i;
            EXPECT_EQ(items[i].across, c.out[i].across) << i;
        }
        if (!c.items.empty()) {
            EXPECT_EQ(starts.back(), c.thickness);
        }
    }
}

TEST(DockRows, StartLayoutOfTheTopDock)
{
    Form f(blTop | blBottom | blLeft | blRight);
    EXPECT_EQ(f.top->height(), 0);  // an empty dock takes no room
    EXPECT_EQ(f.left->width(), 0);
    TToolbar97* basic = makeBar(f.window, 10, QSize(23, 22), {3, 7, 9});
    TToolbar97* expand = makeBar(f.window, 8, QSize(23, 22), {1, 3, 5});
    TToolbar97* text = makeBar(f.window, 5);
    dock(basic, f.top, 0, 0);
    dock(expand, f.top, 0, 319);
    dock(text, f.top, 1, 0);
    f.settle();
    // 10 buttons of 23 and 3 separators of 6, the frame 2 + 2 and the grip 10.
    EXPECT_EQ(basic->geometry(), QRect(1, 1, 230 + 18 + 4 + 10, 22 + 4));
    EXPECT_EQ(expand->geometry(), QRect(1 + 319, 1, 184 + 18 + 14, 26));
    // The text row has buttons 23 high.
    EXPECT_EQ(text->geometry(), QRect(1, 1 + 26, 110 + 14, 27));
    EXPECT_EQ(f.top->height(), 26 + 27 + 2);
    // The grip and edges are painted: a highlight pixel at the far end of the first grip bar.
    const QImage image = basic->grab().toImage();
    EXPECT_EQ(image.pixel(6, 2), basic->palette().color(QPalette::Light).rgb());
    // A hidden toolbar gives up its room; shown again it takes it back.
    expand->SetVisible(false);
    EXPECT_FALSE(expand->isVisible());
    EXPECT_EQ(f.top->height(), 26 + 27 + 2);
    basic->SetVisible(false);
    EXPECT_EQ(text->geometry().top(), 1);
    EXPECT_EQ(text->DockRow(), 1);
    EXPECT_EQ(f.top->height(), 27 + 2);
    basic->SetVisible(true);
    expand->SetVisible(true);
    EXPECT_EQ(text->geometry().top(), 1 + 26);
    EXPECT_EQ(expand->geometry(), QRect(1 + 319, 1, 184 + 18 + 14, 26));
    // Emptying the first row moves the second up.
    dock(basic, f.bottom, 0, 0);
    dock(expand, f.bottom, 0, 319);
    f.settle();
    EXPECT_EQ(text->DockRow(), 0);
    EXPECT_EQ(text->geometry().top(), 1);
    EXPECT_EQ(f.top->height(), 27 + 2);
    // A vertical dock lays the toolbar out top to bottom.
    dock(text, f.left, 0, 0);
    f.settle();
    EXPECT_EQ(text->size(), QSize(22 + 4, 5 * 23 + 14));
    EXPECT_EQ(f.left->width(), 26);
    EXPECT_EQ(f.top->height(), 0);
}

TEST(DockEvents, FireOnceAndOnRealChangesOnly)
{
    Form f;
    TToolbar97* a = makeBar(f.window, 3);
    TToolbar97* b = makeBar(f.window, 3);
    QSignalSpy topBars(f.top, &TDock97::insertRemoveBar);
    QSignalSpy leftBars(f.left, &TDock97::insertRemoveBar);
    QSignalSpy topResized(f.top, &TDock97::dockResized);
    QSignalSpy changing(a, &TToolbar97::dockChanging);
    QSignalSpy changed(a, &TToolbar97::dockChanged);
    dock(a, f.top, 0, 0);
    EXPECT_EQ(topBars.count(), 1);
    EXPECT_TRUE(topBars.at(0).at(1).toBool());
    EXPECT_EQ(topResized.count(), 1);
    EXPECT_EQ(changing.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    // The same dock again, a new position in the same row, another toolbar in the row:
    // the dock stays as thick as it was.
    a->SetDockedTo(f.top);
    a->SetDockPos(40);
    dock(b, f.top, 0, 200);
    EXPECT_EQ(changing.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(topResized.count(), 1);
    EXPECT_EQ(topBars.count(), 2);
    // Moving to another dock: removed from one, inserted into the other.
    a->SetDockedTo(f.left);
    EXPECT_EQ(topBars.count(), 3);
    EXPECT_FALSE(topBars.at(2).at(1).toBool());
    EXPECT_EQ(leftBars.count(), 1);
    EXPECT_EQ(changing.count(), 2);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(topResized.count(), 1);  // b still fills the row
    b->SetDockedTo(nullptr);
    EXPECT_EQ(topResized.count(), 2);
    EXPECT_EQ(f.top->height(), 0);
    b->SetDockedTo(nullptr);
    EXPECT_EQ(topBars.count(), 4);
}

TEST(DockEvents, MisuseIsRefusedWithItsMessage)
{
    Form f;
    QWidget* child = new QWidget(&f.window);
    TToolbar97* bar = makeBar(f.window, 2);
    dock(bar, f.top, 0, 0);
    EXPECT_EQ(misuse([&] { TDock97 d(child); }), QStringLiteral("TDock97 must be owned by a form"));
    EXPECT_EQ(misuse([&] { TToolbar97 t(child); }), QStringLiteral("TToolbar97 must be owned by a form"));
    EXPECT_EQ(misuse([&] { f.left->SetParent(bar); }),
              QStringLiteral("A TDock97 control cannot be placed inside a TToolbar97 or another TDock97"));
    EXPECT_EQ(misuse([&] { f.left->SetParent(f.right); }),
              QStringLiteral("A TDock97 control cannot be placed inside a TToolbar97 or another TDock97"));
    EXPECT_EQ(misuse([&] { f.left->SetVisible(false); }), QStringLiteral("Cannot hide a TDock97"));
    EXPECT_EQ(misuse([&] { f.top->SetPosition(dpBottom); }),
              QStringLiteral("Cannot change Position of a TDock97 if it already contains controls"));
    EXPECT_EQ(misuse([&] { f.right->SetPosition(dpBottom); }), QStringLiteral("(nothing)"));
    EXPECT_EQ(misuse([&] { bar->SetParent(child); }),
              QStringLiteral("TToolbar97 can only be placed on a TDock97 or directly on the form"));
    EXPECT_EQ(misuse([&] { TToolbarSep97 s(nullptr); }),
              QStringLiteral("TToolbarSep97 can only be placed on a TToolbar97"));
    auto* sep = new TToolbarSep97(bar);
    EXPECT_EQ(misuse([&] { sep->SetParent(child); }), QStringLiteral("TToolbarSep97 can only be placed on a TToolbar97"));
    EXPECT_EQ(sep->parentWidget(), bar);
    // Nothing moved.
    EXPECT_EQ(bar->DockedTo(), f.top);
    EXPECT_TRUE(f.left->isVisible());
}

// --- floating --------------------------------------------------------------------------------

TEST(Floating, DoubleClickFloatsAndDocksAtTheRowStart)
{
    Form f;
    TToolbar97* other = makeBar(f.window, 2);
    TToolbar97* bar = makeBar(f.window, 4);
    bar->SetCaption(QStringLiteral("ｵﾌﾞｼﾞｪｸﾄﾒﾆｭｰ"));
    bar->SetDefaultDock(f.top);
    dock(other, f.top, 0, 100);
    dock(bar, f.left, 0, 0);
    f.settle();
    // A double click on the grip floats it, near where it was.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(6, 6));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(6, 6));
    f.settle();
    EXPECT_EQ(bar->DockedTo(), nullptr);
    EXPECT_TRUE(bar->IsFloating());
    ASSERT_TRUE(bar->FloatParent()->isVisible());
    EXPECT_FALSE(bar->IsDragging());
    // Floating, it lies in one line with the frame and caption around it.
    EXPECT_EQ(bar->FloatParent()->size(), bar->FloatingWindowSize(-1));
    EXPECT_EQ(bar->size(), QSize(4 * 22, 23));
    // A double click on its caption docks it into its default dock at the start of row 0,
    // before the toolbar that lies there.
    const QPoint caption = bar->FloatParent()->CaptionRect().center();
    QTest::mouseDClick(bar->FloatParent(), Qt::LeftButton, {}, caption);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(3, 3));
    f.settle();
    EXPECT_EQ(bar->DockedTo(), f.top);
    EXPECT_EQ(bar->DockRow(), 0);
    EXPECT_EQ(bar->geometry().left(), 0);
    EXPECT_GE(other->geometry().left(), bar->geometry().right() + 1);
    EXPECT_FALSE(bar->FloatParent()->isVisible());
    // A dock that does not allow dragging ignores double clicks.
    f.top->SetAllowDrag(false);
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(bar->DockedTo(), f.top);
}

TEST(Floating, WrapSizesAndSteppedResizing)
{
    std::vector<TBarControl> four(4, TBarControl{QSize(20, 20), false});
    const std::vector<QSize> expected = {QSize(20, 20 * 4 + WrapGap * 3), QSize(40, 44), QSize(60, 44), QSize(80, 20)};
    std::vector<QSize> sizes;
    for (const auto& [limit, size] : WrapSizes(four)) {
        sizes.push_back(size);
        EXPECT_EQ(LayoutBarControls(four, false, limit).size, size);
    }
    EXPECT_EQ(sizes, expected);
    // A separator at a break gives way to the line between the lines.
    std::vector<TBarControl> grouped = {{QSize(20, 20)}, {QSize(20, 20)}, {QSize(6, 6), true}, {QSize(20, 20)}};
    const TBarLayout wrapped = LayoutBarControls(grouped, false, 40);
    EXPECT_EQ(wrapped.size, QSize(40, 44));
    EXPECT_FALSE(wrapped.shown[2]);
    EXPECT_EQ(wrapped.rects[3], QRect(0, 24, 20, 20));
    EXPECT_EQ(wrapped.breaks, std::vector<int>{20});
    const TBarLayout line = LayoutBarControls(grouped, false, -1);
    EXPECT_EQ(line.size, QSize(66, 20));
    EXPECT_EQ(line.rects[2], QRect(40, 0, 6, 20));
    const TBarLayout column = LayoutBarControls(grouped, true);
    EXPECT_EQ(column.size, QSize(20, 66));
    EXPECT_EQ(column.rects[3], QRect(0, 46, 20, 20));

    // Pulling the floating window's right edge takes only those sizes.
    Form f;
    TToolbar97* bar = makeBar(f.window, 4, QSize(20, 20));
    bar->SetDockedTo(nullptr);
    bar->SetFloatingRect(QRect(200, 200, 0, 0));
    f.settle();
    TFloatParent* window = bar->FloatParent();
    ASSERT_TRUE(window->isVisible());
    const int chrome = 2 * TToolbar97::FloatFrame;
    const int caption = TToolbar97::SmallCaptionHeight();
    EXPECT_EQ(window->size(), QSize(80 + chrome, 20 + chrome + caption));
    const QPoint edge(window->width() - 1, window->height() / 2);
    QTest::mousePress(window, Qt::LeftButton, {}, edge);
    // Each step takes the widest size that the pointer's position leaves room for.
    QTest::mouseMove(window, edge - QPoint(15, 0));
    EXPECT_EQ(window->size(), QSize(60 + chrome, 44 + chrome + caption));
    QTest::mouseMove(window, edge - QPoint(35, 0));
    EXPECT_EQ(window->size(), QSize(40 + chrome, 44 + chrome + caption));
    QTest::mouseRelease(window, Qt::LeftButton, {}, edge - QPoint(75, 0));
    EXPECT_EQ(window->size(), QSize(20 + chrome, 92 + chrome + caption));
    EXPECT_EQ(window->pos(), QPoint(200, 200));
    // Docked there is no wrapping; floated again it keeps its shape.
    bar->SetDockedTo(f.top);
    EXPECT_EQ(bar->size(), QSize(80 + 14, 24));
    bar->SetDockedTo(nullptr);
    EXPECT_EQ(window->size(), QSize(20 + chrome, 92 + chrome + caption));
}

TEST(Floating, HiddenWhileTheFormIsMinimisedAndShownInPlace)
{
    Form f;
    TToolbar97* bar = makeBar(f.window, 3);
    bar->SetFloatingRect(QRect(300, 250, 0, 0));
    bar->SetDockedTo(nullptr);
    f.settle();
    TFloatParent* window = bar->FloatParent();
    ASSERT_TRUE(window->isVisible());
    const QRect place = window->geometry();
    f.window.setWindowState(Qt::WindowMinimized);
    f.settle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(bar->IsHiddenFloating());
    f.window.setWindowState(Qt::WindowNoState);
    f.settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), place);
    f.window.hide();
    EXPECT_FALSE(window->isVisible());
    f.window.show();
    EXPECT_TRUE(window->isVisible());
    // The close box hides the toolbar and tells so; the form's return does not bring it back.
    bar->SetCloseButton(true);
    QSignalSpy closed(bar, &TToolbar97::closed);
    const QPoint box = window->CloseBoxRect().center();
    QTest::mousePress(window, Qt::LeftButton, {}, box);
    EXPECT_TRUE(window->ClosePressed());
    QTest::mouseRelease(window, Qt::LeftButton, {}, box);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(bar->Visible());
    f.window.hide();
    f.window.show();
    EXPECT_FALSE(window->isVisible());
    // Released off the box: nothing.
    bar->SetVisible(true);
    EXPECT_TRUE(window->isVisible());
    QTest::mousePress(window, Qt::LeftButton, {}, box);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(5, window->height() / 2));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(window->isVisible());
}

// --- dragging --------------------------------------------------------------------------------

TEST(Dragging, TargetsRowsAndCancel)
{
    Form f;
    TToolbar97* a = makeBar(f.window, 3);
    TToolbar97* b = makeBar(f.window, 3);
    dock(a, f.top, 0, 0);
    dock(b, f.top, 0, 200);
    f.settle();
    const QRect top = f.global(f.top);
    ASSERT_EQ(top.height(), 27);

    struct Case {
        const char* name;
        int dy;          // the pointer's y relative to the top dock's top
        int row;         // b's row afterwards, -1: floating
        bool newRow;     // a went one row down
    } const cases[] = {
        {"within 5 px of the row's start: a new row", 3, 0, true},
        {"inside the row: the same row", 12, 0, false},
        {"within 5 px of the end: a new last row", 27 + 4, 1, false},
        {"above the dock in the widened band: the first row", -8, 0, false},
        {"just above the dock: a new first row", -4, 0, true},
        {"far below: floating", 150, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dock(a, f.top, 0, 0);
        dock(b, f.top, 0, 200);
        f.settle();
        const QPoint grip = b->mapToGlobal(QPoint(6, 13));
        b->BeginDrag(grip, b);
        ASSERT_TRUE(b->IsDragging());
        const QPoint to(top.left() + 400, top.top() + c.dy);
        b->DragMove(to, {});
        b->EndDrag(to, true);
        f.settle();
        EXPECT_FALSE(b->IsDragging());
        if (c.row < 0) {
            EXPECT_EQ(b->DockedTo(), nullptr);
            EXPECT_TRUE(b->FloatParent()->isVisible());
            continue;
        }
        ASSERT_EQ(b->DockedTo(), f.top);
        EXPECT_EQ(b->DockRow(), c.row);
        EXPECT_EQ(a->DockRow(), c.newRow ? 1 : 0);
        // The outline's left edge, in the dock, is the new position.
        EXPECT_EQ(b->DockPos(), 400 - 6);
        EXPECT_EQ(b->geometry().left(), 400 - 6);
    }
}

TEST(Dragging, WidenedBandCtrlAndSecondPress)
{
    Form f;
    TToolbar97* bar = makeBar(f.window, 3);
    dock(bar, f.top, 0, 0);
    f.settle();
    const QRect bottom = f.global(f.bottom);  // empty: 0 pixels thick at the form's foot
    ASSERT_EQ(bottom.height(), 0);
    // Grabbed in the middle of its height, the band reaches 10 pixels above the dock.
    const QPoint grab = bar->mapToGlobal(QPoint(bar->width() / 2, bar->height() / 2));
    bar->BeginDrag(grab, bar);
    struct Case {
        int dy;
        bool ctrl;
        TDock97* target;
    } const cases[] = {
        {-9, false, f.bottom}, {-12, false, nullptr}, {0, false, f.bottom}, {0, true, nullptr},
    };
    for (const auto& c : cases) {
        bar->DragMove(QPoint(bottom.left() + 200, bottom.top() + c.dy), c.ctrl ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_EQ(bar->DragTarget(), c.target) << c.dy << " " << c.ctrl;
    }
    // The outline takes the size for the target, the grab point kept in it.
    bar->DragMove(QPoint(bottom.left() + 200, bottom.top()), {});
    EXPECT_EQ(bar->DragOutlineRect().size(), bar->DockedSize(false, true));
    bar->DragMove(QPoint(bottom.left() + 200, bottom.top() - 100), {});
    EXPECT_EQ(bar->DragOutlineRect().size(), bar->FloatingWindowSize(-1));
    // Ctrl held with the pointer over a dock: the toolbar floats where the outline was.
    bar->DragMove(QPoint(bottom.left() + 200, bottom.top()), Qt::ControlModifier);
    const QRect outline = bar->DragOutlineRect();
    bar->EndDrag(QPoint(bottom.left() + 200, bottom.top()), true);
    EXPECT_EQ(bar->DockedTo(), nullptr);
    EXPECT_EQ(bar->FloatParent()->geometry().topLeft(), outline.topLeft());

    // A second press ends a drag without change, pressed through the grabbing widget.
    dock(bar, f.top, 0, 0);
    f.settle();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(6, 6));
    ASSERT_TRUE(bar->IsDragging());
    bar->DragMove(QPoint(bottom.left() + 200, bottom.top()), {});
    EXPECT_EQ(bar->DragTarget(), f.bottom);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_FALSE(bar->IsDragging());
    EXPECT_EQ(bar->DockedTo(), f.top);
    // Ctrl pressed and released during a drag picks the target again at once.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(6, 6));
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(6, 6));
    ASSERT_TRUE(bar->IsDragging());
    QTest::keyPress(bar, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(bar->DragTarget(), nullptr);
    QTest::keyPress(bar, Qt::Key_A);  // other keys are swallowed
    EXPECT_TRUE(bar->IsDragging());
    QTest::keyRelease(bar, Qt::Key_Control);
    EXPECT_EQ(bar->DragTarget(), f.top);
    QTest::keyPress(bar, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(bar->DragTarget(), nullptr);
    // Released without a move: the toolbar stays where it is.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_FALSE(bar->IsDragging());
    EXPECT_EQ(bar->DockedTo(), f.top);
    EXPECT_EQ(bar->DockRow(), 0);
}

TEST(Dragging, SeparatorPassesThePressToItsToolbar)
{
    Form f;
    TToolbar97* bar = makeBar(f.window, 3, QSize(22, 23), {0});
    dock(bar, f.top, 0, 0);
    f.settle();
    auto* sep = bar->findChild<TToolbarSep97*>();
    ASSERT_TRUE(sep);
    EXPECT_EQ(sep->geometry(), QRect(2 + 10 + 22, 2, 6, 23));
    QTest::mousePress(sep, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(bar->IsDragging());
    QTest::mousePress(sep, Qt::LeftButton, {}, QPoint(3, 3));  // a second press ends it
    EXPECT_FALSE(bar->IsDragging());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(bar->DockedTo(), f.top);
    // A separator in a vertical toolbar lies across it.
    dock(bar, f.left, 0, 0);
    EXPECT_EQ(sep->geometry(), QRect(2, 2 + 10 + 23, 22, 6));
}
