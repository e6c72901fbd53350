// The main window's object toolbar chooses the card editor's drawing tool, and a right click on
// the card opens the editor's menu.

#include "../document/DocumentTestObjects.h"
#include "ProgramTestSupport.h"
#include "app/VTMainForm.h"
#include "base/ProgramIdentity.h"
#include "components/ToolbarButton97.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEdDrawModes.h"
#include "editor/CardEdPopupMenu.h"
#include "editor/CardEditor.h"
#include "editor/ObjectKinds.h"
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

using programtest::settle;

TEST(MainWindowDrawModes, ToolbarChoosesTheToolAndTheCardHasItsMenu)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    // The program's own kinds: the window names the kind of what is selected.
    UseDrawObjRegistry(DrawObjectKinds(), DrawObjectKindNames());
    SheetManager().SetSheetClass<TVrelSheetObject>();
    const QString path = programtest::writeCardDesign(QStringLiteral("main-window-draw-modes"), [](TCardObject& card) {
        card.AddObject(MakeObject<TDrawRectangle>(1000, 1000, 3000, 2500));
    });
    ASSERT_FALSE(path.isEmpty());

    ScriptedUserPrompts prompts;
    ManualTickSource clock;
    ScriptedDragBridge drags;
    TVTMainForm window;
    ASSERT_TRUE(programtest::showDesign(window, path));
    TCardEditor& view = window.View();
    TCardObject& card = *window.Sheet()->FrontCards()[0];
    // The select button, then the tools in the order of their modes.
    std::vector<TToolbarButton97*> buttons;
    for (const char* name : {"EditBtn", "CharBtn", "LineBtn", "RectangleBtn", "EllipseBtn", "IllustBtn", "OleBtn"}) {
        buttons.push_back(window.Button(name));
        ASSERT_NE(buttons.back(), nullptr) << name;
    }
    const auto downs = [&] {
        QString s;
        for (TToolbarButton97* b : buttons)
            s += b->Down() ? QLatin1Char('d') : QLatin1Char('-');
        return s;
    };
    const QString selectDown = QStringLiteral("d------");
    const auto onWindow = [&](QPoint p) { return view.mapTo(&window, p); };
    QWindow* handle = window.windowHandle();
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(handle, Qt::LeftButton, {}, onWindow(from));
        QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, {}, onWindow(from + QPoint(1, 1)));
        QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, {}, onWindow(to));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, onWindow(to));
        settle();
    };

    EXPECT_EQ(downs(), selectDown);
    ASSERT_NE(view.GetDrawModes(), nullptr);
    EXPECT_EQ(view.GetDrawModes()->GetCurrentCreator(), nullptr);

    // Each tool button: it alone is down.
    for (int k = 1; k < int(buttons.size()); ++k) {
        QTest::mouseClick(buttons[size_t(k)], Qt::LeftButton);
        QString expected(int(buttons.size()), QLatin1Char('-'));
        expected[k] = QLatin1Char('d');
        EXPECT_EQ(downs(), expected);
        EXPECT_EQ(view.GetDrawModes()->CurrentMode(), k - 1);
    }
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(downs(), selectDown);

    // The rectangle tool draws one rectangle, then the select button is down again.
    QTest::mouseClick(window.Button("RectangleBtn"), Qt::LeftButton);
    const QPoint empty(view.width() - 120, view.height() - 80);
    drag(empty, empty + QPoint(80, 50));
    ASSERT_EQ(card.ObjectCount(), 2);
    EXPECT_NE(dynamic_cast<TDrawRectangle*>(card.GetObject(0)), nullptr);
    EXPECT_EQ(downs(), selectDown);
    // The next drag selects instead of drawing.
    drag(QPoint(5, view.height() - 5), QPoint(30, view.height() - 30));
    EXPECT_EQ(card.ObjectCount(), 2);
    card.GetPerformer().Undo();
    ASSERT_EQ(card.ObjectCount(), 1);

    // A right click on the card: the editor's menu, its entries enabled for the selection.
    TDrawObject* object = card.GetObject(0);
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
    EXPECT_FALSE(view.GetPopupMenuModule()->FindItem(TCardEdPopupMenu::ArrangeItem)->isEnabled());
    EXPECT_TRUE(view.GetPopupMenuModule()->FindItem(TCardEdPopupMenu::CenterItem)->isEnabled());
    view.GetPopupMenuModule()->FindItem(TCardEdPopupMenu::CopyItem)->trigger();
    menu->close();
    settle();

    // The window's own keys still run each command once.
    QTest::keyClick(handle, Qt::Key_V, Qt::ControlModifier);
    settle();
    EXPECT_EQ(card.ObjectCount(), 2);
    EXPECT_TRUE(prompts.log().empty()) << prompts.texts().join(QLatin1Char('|')).toStdString();
}

} // namespace
