// The main window opens the object property dialog on a double click and applies its result as
// one undo step.

#include "ProgramTestSupport.h"
#include "app/VTMainForm.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEditor.h"
#include "editor/ObjectKinds.h"
#include "editor/PropEditDlg.h"
#include "editor/ShapeObjects.h"
#include "editor/ShapeTools.h"
#include "platform/TickSource.h"
#include "platform/UserPrompts.h"

#include "../document/DocumentTestObjects.h"

#include <QCheckBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using programtest::settle;

// Writes a design holding one rectangle, opens it in a window and double-clicks the rectangle's
// centre, with a polling timer standing in for the user. The timer starts before the double click
// because its callback has to answer the modal dialog while events are being processed. The
// callback records the title and tabs, which are compared only after the window is gone, while the
// object and its undo state are checked while it still lives.
TEST(MainWindowPropertyDialog, DoubleClickOpensTheDialogOnTheObject)
{
    programtest::useProgramKinds();
    SheetManager().SetSheetClass<TVrelSheetObject>();
    const QString path = programtest::writeCardDesign(QStringLiteral("main-window-property-dialog"), [](TCardObject& card) {
        auto rect = std::make_unique<TDrawRectangle>();
        rect->Rect() = TCoordRect(1000, 1000, 4000, 3000);
        card.AddObject(std::move(rect));
    });
    ASSERT_FALSE(path.isEmpty());

    ScriptedUserPrompts prompts;
    ManualTickSource clock;
    QStringList tabs;
    QString title;
    {
        TVTMainForm window;
        ASSERT_TRUE(programtest::showDesign(window, path));
        TCardEditor& view = window.View();
        TDrawObject* object = window.Sheet()->FrontCards()[0]->GetObject(0);
        // The box comes out in view pixels, but the click goes to the window's handle, so the
        // centre is mapped to window coordinates.
        const QPoint centre = view.mapTo(&window, object->GetBoundingBox(view.CoordSystem()).toQRect().center());

        // The dialog, once it is up: its tabs read, "印刷しない" checked, OK.
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* dialog = qobject_cast<TPropEditDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before the clicks so that no later tick can answer the dialog twice;
            // deleteLater, because the timer is still emitting the signal being handled.
            poll->stop();
            poll->deleteLater();
            title = dialog->windowTitle();
            for (int i = 0; i < dialog->TabControl()->count(); ++i)
                tabs << dialog->TabControl()->tabText(i);
            // A click toggles the box, so this sets the flag only because the new rectangle starts
            // without it.
            dialog->NoPrintCheck()->click();
            dialog->OkButton()->click();
        });
        poll->start();
        QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, centre);
        settle();
        EXPECT_TRUE(object->IsNoPrint());
        ASSERT_TRUE(view.CanUndo());
        view.Undo();
        EXPECT_FALSE(object->IsNoPrint());
        // Nothing is left after a single Undo, so the dialog's result was one entry; two would
        // leave this true.
        EXPECT_FALSE(view.CanUndo());
        // The manager outlives the window, so this check pairs with the one after the block.
        EXPECT_NE(DrawObjManager().GetPropertyEditor(), nullptr);
    }
    EXPECT_EQ(DrawObjManager().GetPropertyEditor(), nullptr) << "the closed window's dialog is no longer the editor";
    EXPECT_EQ(title, QStringLiteral("四角形設定"));
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("塗り込み／枠線 "), QStringLiteral("     丸み      "),
                                 QStringLiteral(" 位置／サイズ  ")}));
}
