// Typing a text object through a real input method in the main window: a private X
// server, D-Bus session and IBus with the Anthy engine; romaji typed with xdotool are composed,
// committed and saved in the design file. The outer test sets the services up and runs the
// inner one (this program again, on the X server) against them.

#include "../document/DocumentTestObjects.h"
#include "ProgramTestSupport.h"
#include "app/VTMainForm.h"
#include "components/ToolbarButton97.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEditor.h"
#include "editor/CharObject.h"
#include "editor/ObjectKinds.h"
#include "editor/PopupRichEdit.h"
#include "editor/ShapeTools.h"
#include "support/InputMethodServices.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace imtest;

TEST(TextObjectInputMethod, TypedThroughIBusAndSaved)
{
    const QString missing = missingInputMethod();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    Services services;
    ASSERT_TRUE(services.startX()) << services.log().toStdString();
    ASSERT_TRUE(services.startBus()) << services.log().toStdString();
    const QString why = services.startInputMethod();
    if (!why.isEmpty())
        GTEST_SKIP() << "the input method did not start: " << why.toStdString() << "\n" << services.log().toStdString();
    QString output;
    EXPECT_TRUE(runInner(services, QStringLiteral("TextObjectInputMethod.DISABLED_InARealWindow"), output))
        << output.toStdString() << "\n" << services.log().toStdString();
}

namespace {

void xdo(const QStringList& args) { run(tool(QStringLiteral("xdotool")), args); }

QString preeditOf(TMyRichEdit& edit)
{
    const QTextLayout* layout = edit.horizontalView()->textCursor().block().layout();
    return layout ? layout->preeditAreaText() : QString();
}

} // namespace

// Runs only inside the test above, on its X server with its input method.
TEST(TextObjectInputMethod, DISABLED_InARealWindow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariable("QT_IM_MODULE") != QLatin1String("ibus"))
        GTEST_SKIP() << "needs the X server and the input method that TypedThroughIBusAndSaved starts";
    programtest::useProgramKinds();
    SheetManager().SetSheetClass<TVrelSheetObject>();
    const QString path = programtest::writeCardDesign(QStringLiteral("text-input-method"));
    ASSERT_FALSE(path.isEmpty());

    TVTMainForm window;
    ASSERT_TRUE(programtest::showDesignOnScreen(window, path));

    // The text tool, then a box dragged on the card with the real pointer.
    QTest::mouseClick(window.Button("CharBtn"), Qt::LeftButton);
    TCardEditor& view = window.View();
    const QPoint from = view.mapToGlobal(QPoint(view.width() / 4, view.height() / 4));
    const QPoint to = from + QPoint(200, 80);
    const auto at = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
    xdo(QStringList{QStringLiteral("mousemove")} + at(from));
    xdo({QStringLiteral("mousedown"), QStringLiteral("1")});
    xdo(QStringList{QStringLiteral("mousemove")} + at(from + QPoint(5, 5)));
    xdo(QStringList{QStringLiteral("mousemove")} + at(to));
    xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor([] {
        TPopupRichEdit* popup = TPopupRichEdit::Existing();
        return popup && popup->IsEditing() && popup->isActiveWindow();
    }, 10000));
    TPopupRichEdit& popup = *TPopupRichEdit::Existing();

    // The reading shows in place, then Return commits it and Escape ends the edit.
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("kanji")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return preeditOf(popup.RichEdit()) == QStringLiteral("かんじ"); }, 20000))
        << preeditOf(popup.RichEdit()).toStdString();
    xdo({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup.RichEdit().toPlainText() == QStringLiteral("かんじ"); }, 20000))
        << popup.RichEdit().toPlainText().toStdString();
    xdo({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup.IsEditing(); }, 10000));

    TCardObject& card = *window.Sheet()->FrontCards()[0];
    ASSERT_EQ(card.ObjectCount(), 1);
    ASSERT_TRUE(window.SaveDesign());
    EXPECT_TRUE(testsupport::readFile(path).contains(QByteArray("\x82\xA9\x82\xF1\x82\xB6")));
}
