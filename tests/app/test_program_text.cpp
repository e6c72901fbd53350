// The main window's text tool: a box dragged on the card opens the pop-up editor over it,
// typing and Escape add a text object, a click on it edits it again, and the design saves and
// opens with the text.

#include "../document/DocumentTestObjects.h"
#include "ProgramTestSupport.h"
#include "app/VTMainForm.h"
#include "components/ToolbarButton97.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEditor.h"
#include "editor/CharObject.h"
#include "editor/ObjectKinds.h"
#include "editor/PopupRichEdit.h"
#include "editor/ShapeTools.h"
#include "platform/DragBridge.h"
#include "platform/TickSource.h"
#include "platform/UserPrompts.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using programtest::settle;

TEST(MainWindowText, TypedInPlaceEditedAgainAndSaved)
{
    programtest::useProgramKinds();
    SheetManager().SetSheetClass<TVrelSheetObject>();
    const QString path = programtest::writeCardDesign(QStringLiteral("main-window-text"));
    ASSERT_FALSE(path.isEmpty());

    ScriptedUserPrompts prompts;
    ManualTickSource clock;
    ScriptedDragBridge drags;
    {
        TVTMainForm window;
        ASSERT_TRUE(programtest::showDesign(window, path));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        TCardEditor& view = window.View();
        TCardObject& card = *window.Sheet()->FrontCards()[0];
        const bool drops = window.acceptDrops();
        QWindow* handle = window.windowHandle();
        const auto onWindow = [&](QPoint p) { return view.mapTo(&window, p); };

        QTest::mouseClick(window.Button("CharBtn"), Qt::LeftButton);
        const QPoint from(view.width() / 3, view.height() / 3);
        const QPoint to = from + QPoint(150, 60);
        QTest::mousePress(handle, Qt::LeftButton, {}, onWindow(from));
        QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, {}, onWindow(from + QPoint(1, 1)));
        QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, {}, onWindow(to));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, onWindow(to));
        settle();
        TPopupRichEdit* popup = TPopupRichEdit::Existing();
        ASSERT_TRUE(popup && popup->IsEditing());
        EXPECT_EQ(popup->parentWidget(), &window);
        // Nothing is dropped on the window while the editor is open.
        EXPECT_FALSE(window.acceptDrops());
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isActiveWindow(); }));
        QWidget* edit = popup->RichEdit().horizontalView();
        QTest::keyClicks(edit, QStringLiteral("A"));
        QTest::keyClick(edit, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(popup->IsEditing());
        EXPECT_EQ(window.acceptDrops(), drops);
        ASSERT_EQ(card.ObjectCount(), 1);
        auto* text = dynamic_cast<TDrawCharacter*>(card.GetObject(0));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->Lines(), std::vector<Cp932String>{Cp932String::fromAscii("A")});
        // The new object is selected; a click on it edits it again, and Ctrl+S in the editor
        // is typed into the text, not a save.
        const QByteArray saved = testsupport::readFile(path);
        const QPoint middle = text->GetBoundingBox(view.CoordSystem()).toQRect().center();
        view.ClearSelection();
        view.AddSelection(text);
        QTest::mouseClick(handle, Qt::LeftButton, {}, onWindow(middle));
        clock.advance(clock.doubleClickInterval() + 1);
        settle();
        ASSERT_TRUE(popup->IsEditing());
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isActiveWindow(); }));
        QTest::keyClicks(edit, QStringLiteral("B"));
        QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(testsupport::readFile(path), saved);
        // A click elsewhere in the window commits.
        const QPoint elsewhere(view.width() - 10, view.height() - 10);
        QTest::mouseClick(handle, Qt::LeftButton, {}, onWindow(elsewhere));
        settle();
        EXPECT_FALSE(popup->IsEditing());
        EXPECT_EQ(text->Lines(), std::vector<Cp932String>{Cp932String::fromAscii("AB")});
        ASSERT_TRUE(window.SaveDesign());
    }

    // Opened again: the text object with its text, in the window's default text font; its
    // record is the default one, 156 bytes besides the font name and the text.
    TVTMainForm window;
    window.CheckOnOpen = false;
    ASSERT_TRUE(window.OpenDesign(path));
    TCardObject& card = *window.Sheet()->FrontCards()[0];
    ASSERT_EQ(card.ObjectCount(), 1);
    auto* text = dynamic_cast<TDrawCharacter*>(card.GetObject(0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Lines(), std::vector<Cp932String>{Cp932String::fromAscii("AB")});
    const Cp932String font = Cp932String::fromUnicode(TVTMainForm::DefaultTextFont(QFontDatabase::families()));
    EXPECT_EQ(text->CharProperty().FontName, font);
    MemoryStream record;
    text->SaveToStream(record, nullptr);
    EXPECT_EQ(record.size(), 156 + font.size() + 2);
    EXPECT_TRUE(testsupport::readFile(path).contains(record.data()));
    EnsureTestRegistry();
}
