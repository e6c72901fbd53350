// The scaffolding window's object toolbar chooses the card editor's drawing tool, and a right
// click on the card opens the editor's menu.

#include "../document/DocumentTestObjects.h"
#include "ScaffoldTestSupport.h"
#include "app/ScaffoldWindow.h"
#include "base/ProgramIdentity.h"
#include "components/ToolbarButton97.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEdDrawModes.h"
#include "editor/CardEdPopupMenu.h"
#include "editor/ShapeObjects.h"
#include "platform/DragBridge.h"
#include "platform/TickSource.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using scaffoldtest::settle;

// Drives one window through simulated mouse and key input, with each step building on the state
// the last one left. The tool buttons are pressed in turn and their states compared as a string;
// then a rectangle is drawn and undone, and the remaining object is copied through the right-click
// menu and pasted with Ctrl+V. The card's object count shows whether a step took effect: it goes
// from 1 to 2 by drawing, back to 1 by undo and to 2 again by pasting.
TEST(ScaffoldDrawModes, ToolbarChoosesTheToolAndTheCardHasItsMenu)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    EnsureTestRegistry();
    SheetManager().SetSheetClass<TVrelSheetObject>();
    const QString path = scaffoldtest::writeCardDesign(QStringLiteral("scaffold-draw-modes"), [](TCardObject& card) { card.AddObject(MakeObject(1000, 1000, 3000, 2500)); });
    ASSERT_FALSE(path.isEmpty());

    ScriptedUserPrompts prompts;
    ManualTickSource clock;
    ScriptedDragBridge drags;
    TScaffoldWindow window;
    ASSERT_TRUE(scaffoldtest::showDesign(window, path));
    TCardView& view = window.View();
    TCardObject& card = *window.Sheet()->FrontCards()[0];
    const auto& buttons = window.ObjectButtons();
    // Gives one character per button in order, so d----- means that only the first button is down.
    const auto downs = [&] {
        QString s;
        for (TToolbarButton97* b : buttons)
            s += b->Down() ? QLatin1Char('d') : QLatin1Char('-');
        return s;
    };
    const auto onWindow = [&](QPoint p) { return view.mapTo(&window, p); };
    // Mouse events go to the native window, so Qt finds the widget under the pointer as it would
    // for a real mouse. Points in the view must therefore be mapped to the window first.
    QWindow* handle = window.windowHandle();
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(handle, Qt::LeftButton, {}, onWindow(from));
        // A one-pixel move comes before the long one, so the gesture sees movement near the press
        // before the jump to its end.
        QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, {}, onWindow(from + QPoint(1, 1)));
        QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, {}, onWindow(to));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, onWindow(to));
        settle();
    };

    EXPECT_EQ(downs(), QStringLiteral("d-----"));
    ASSERT_NE(view.GetDrawModes(), nullptr);
    // No creator means that the next drag selects instead of drawing.
    EXPECT_EQ(view.GetDrawModes()->GetCurrentCreator(), nullptr);

    // Each tool button: it alone is down.
    for (int k = 1; k <= 5; ++k) {
        QTest::mouseClick(buttons[size_t(k)], Qt::LeftButton);
        QString expected(6, QLatin1Char('-'));
        expected[k] = QLatin1Char('d');
        EXPECT_EQ(downs(), expected);
        // Button 0 is the select button, so the modes are counted from button 1: button 3 gives
        // mode 2.
        EXPECT_EQ(view.GetDrawModes()->CurrentMode(), k - 1);
    }
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(downs(), QStringLiteral("d-----"));

    // The rectangle tool draws one rectangle, then the select button is down again.
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    // Starts near the bottom right corner, clear of the object at the top left; the 80 x 50 drag
    // ends 40 and 30 pixels inside the edges.
    const QPoint empty(view.width() - 120, view.height() - 80);
    drag(empty, empty + QPoint(80, 50));
    ASSERT_EQ(card.ObjectCount(), 2);
    // New objects take index 0, which moves the first object to index 1.
    EXPECT_NE(dynamic_cast<TDrawRectangle*>(card.GetObject(0)), nullptr);
    EXPECT_EQ(downs(), QStringLiteral("d-----"));
    // The next drag selects instead of drawing.
    drag(QPoint(5, view.height() - 5), QPoint(30, view.height() - 30));
    EXPECT_EQ(card.ObjectCount(), 2);
    // Takes the rectangle away, so index 0 is the original object again for the menu checks.
    card.GetPerformer().Undo();
    ASSERT_EQ(card.ObjectCount(), 1);

    // A right click on the card: the editor's menu, its entries enabled for the selection.
    TDrawObject* object = card.GetObject(0);
    // The selection is set directly to exactly one object, because the entries' states depend on
    // it.
    view.ClearSelection();
    view.AddSelection(object);
    const QPoint spot = object->GetBoundingBox(view.CoordSystem()).toQRect().center();
    QTest::mousePress(handle, Qt::RightButton, {}, onWindow(spot));
    QTest::mouseRelease(handle, Qt::RightButton, {}, onWindow(spot));
    settle();
    QMenu* menu = view.GetPopupMenuModule()->GetMenu();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->actions().size(), 13);
    EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("カード面中央揃え"));
    EXPECT_TRUE(view.GetPopupMenuModule()->FindItem(TCardEdPopupMenu::CopyItem)->isEnabled());
    // With a single object selected, arranging is disabled while copying and centring stay
    // enabled.
    EXPECT_FALSE(view.GetPopupMenuModule()->FindItem(TCardEdPopupMenu::ArrangeItem)->isEnabled());
    EXPECT_TRUE(view.GetPopupMenuModule()->FindItem(TCardEdPopupMenu::CenterItem)->isEnabled());
    view.GetPopupMenuModule()->FindItem(TCardEdPopupMenu::CopyItem)->trigger();
    // An open popup menu takes the keyboard, so it must be closed before Ctrl+V is sent to the
    // window.
    menu->close();
    settle();

    // The window's own keys still run each command once.
    QTest::keyClick(handle, Qt::Key_V, Qt::ControlModifier);
    settle();
    // One paste makes 2 objects; a shortcut that ran twice would make 3.
    EXPECT_EQ(card.ObjectCount(), 2);
    EXPECT_TRUE(prompts.log().empty()) << prompts.texts().join(QLatin1Char('|')).toStdString();
}

} // namespace
