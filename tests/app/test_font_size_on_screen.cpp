// The text toolbar's font-size box in a real X window: a size picked from the box's drop-down
// list with the real mouse is applied to the selected text at once, as one undo step, the way
// the font-name box applies a name. The window runs in a second copy of this test program on
// a virtual screen.

#include "VirtualScreen.h"

#include "../document/DocumentTestObjects.h"
#include "ProgramTestSupport.h"
#include "app/VTMainForm.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEditor.h"
#include "editor/CharObject.h"
#include "editor/ObjectKinds.h"
#include "editor/ShapeTools.h"
#include "platform/UserPrompts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const char* const WindowVariable = "VREL_FONT_SIZE_WINDOW";

bool xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

bool clickAt(QPoint global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace

// The main window on the virtual screen.
TEST(FontSizeOnScreenWindow, Run)
{
    if (qEnvironmentVariable(WindowVariable).isEmpty())
        GTEST_SKIP() << "runs only as the window of FontSizeOnScreen";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    programtest::useProgramKinds();
    SheetManager().SetSheetClass<TVrelSheetObject>();
    const QString path = programtest::writeCardDesign(QStringLiteral("font-size-on-screen"), [](TCardObject& card) {
        auto text = std::make_unique<TDrawCharacter>();
        text->Rect() = TCoordRect(1000, 1000, 6000, 3000);
        text->Lines() = {Cp932String::fromAscii("Size")};
        text->CharProperty().FontSize = 28;
        card.AddObject(std::move(text));
    });
    ASSERT_FALSE(path.isEmpty());

    ScriptedUserPrompts prompts;
    TVTMainForm window;
    ASSERT_TRUE(programtest::showDesignOnScreen(window, path));
    TCardObject& card = *window.Sheet()->FrontCards()[0];
    auto* text = dynamic_cast<TDrawCharacter*>(card.GetObject(0));
    ASSERT_NE(text, nullptr);
    window.View().ClearSelection();
    window.View().AddSelection(text);
    window.UpdateControls();
    programtest::settle();
    QComboBox* box = window.FontSizeCombo();
    ASSERT_TRUE(box->isEnabled());
    ASSERT_EQ(box->currentText(), QStringLiteral("28"));
    ASSERT_FALSE(window.Item("UndoItem")->isEnabled());

    // The arrow opens the list; a click on 16 picks it.
    const QPoint arrow = box->mapToGlobal(QPoint(box->width() - 6, box->height() / 2));
    ASSERT_TRUE(clickAt(arrow));
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->view()->isVisible(); }, 10000)) << "the list did not open";
    const int row = box->findText(QStringLiteral("16"));
    ASSERT_GE(row, 0);
    QAbstractItemView* list = box->view();
    list->scrollTo(list->model()->index(row, 0));
    programtest::settle();
    // The list takes no release until a double click's time has passed since it opened.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    const QRect item = list->visualRect(list->model()->index(row, 0));
    ASSERT_TRUE(clickAt(list->viewport()->mapToGlobal(item.center())));
    (void)QTest::qWaitFor([&] { return text->CharProperty().FontSize == 16; }, 5000);
    programtest::settle();
    EXPECT_EQ(box->currentText(), QStringLiteral("16"));
    EXPECT_EQ(text->CharProperty().FontSize, 16) << "the picked size is not applied";
    EXPECT_TRUE(window.Item("UndoItem")->isEnabled());
    EXPECT_TRUE(prompts.texts().isEmpty());

    // One undo step brings the old size back.
    window.Item("UndoItem")->trigger();
    programtest::settle();
    EXPECT_EQ(text->CharProperty().FontSize, 28);
}

TEST(FontSizeOnScreen, PickedFromTheListAppliesAtOnce)
{
    const QString missing = xtest::missingTools();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    xtest::runWindowTestOnScreen(QStringLiteral("FontSizeOnScreenWindow.Run"), WindowVariable);
}
