// The rich edit with a real input method: a private X server, a private D-Bus session and an
// IBus daemon with the Anthy engine, romaji typed with xdotool. The outer test sets the
// services up and runs the inner one (this program again, on the X server) against them.

#include "controls/MyRich.h"
#include "support/InputMethodServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLibraryInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

using namespace imtest;

TEST(MyRichEditInputMethod, RealInputMethodComposesAtTheCaret)
{
    for (const char* name : {"Xvfb", "xdotool", "dbus-daemon", "ibus-daemon", "ibus"})
        if (tool(QLatin1String(name)).isEmpty())
            GTEST_SKIP() << name << " is not installed";
    if (!hasQtPlugin("/platforms/libqxcb.so"))
        GTEST_SKIP() << "Qt's X11 platform plugin is not installed";
    if (!hasQtPlugin("/platforminputcontexts/libibusplatforminputcontextplugin.so"))
        GTEST_SKIP() << "Qt's IBus input context plugin is not installed";

    // IBus starts the engines its component files name.
    bool anthy = false;
    const QString componentPath = qEnvironmentVariable("IBUS_COMPONENT_PATH", QStringLiteral("/usr/share/ibus/component"));
    for (const QString& dir : componentPath.split(u':', Qt::SkipEmptyParts))
        for (const QFileInfo& file : QDir(dir).entryInfoList({QStringLiteral("*.xml")}, QDir::Files)) {
            QFile f(file.filePath());
            anthy = anthy || (f.open(QIODevice::ReadOnly) && f.readAll().contains("ibus-engine-anthy"));
        }
    if (!anthy)
        GTEST_SKIP() << "the Anthy engine of IBus is not installed";

    Services services;
    ASSERT_TRUE(services.startX()) << services.log().toStdString();
    ASSERT_TRUE(services.startBus()) << services.log().toStdString();
    const QString why = services.startInputMethod();
    if (why == QLatin1String("no anthy engine"))
        GTEST_SKIP() << "the Anthy engine of IBus is not installed";
    ASSERT_TRUE(why.isEmpty()) << why.toStdString() << "\n" << services.log().toStdString();

    QString output;
    EXPECT_TRUE(imtest::runInner(services, QStringLiteral("MyRichEditInputMethod.DISABLED_InARealWindow"), output))
        << output.toStdString() << "\n" << services.log().toStdString();
}

namespace {

// What the X server shows: the windows mapped on it with their class, by xdotool.
struct XWindow {
    QString id;
    QRect geometry;
};

std::vector<XWindow> visibleWindows(const QString& className)
{
    const QString xdotool = tool(QStringLiteral("xdotool"));
    std::vector<XWindow> found;
    const QStringList ids = run(xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--class"), className})
                                .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QString shell = run(xdotool, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        auto value = [&](const char* key) {
            const QRegularExpression re(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(key)),
                                        QRegularExpression::MultilineOption);
            return re.match(shell).captured(1).toInt();
        };
        found.push_back({id, QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"))});
    }
    return found;
}

void type(const QString& keys)
{
    run(tool(QStringLiteral("xdotool")), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"), keys});
}

void key(const QString& name)
{
    run(tool(QStringLiteral("xdotool")), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"), name});
}

QString horizontalPreedit(TMyRichEdit& edit)
{
    const QTextLayout* layout = edit.horizontalView()->textCursor().block().layout();
    return layout ? layout->preeditAreaText() : QString();
}

QString preeditOf(TMyRichEdit& edit)
{
    return edit.EditStyle() == TEditStyle::esVertical ? edit.verticalView()->preedit() : horizontalPreedit(edit);
}

} // namespace

// Runs only inside the test above, on its X server with its input method.
TEST(MyRichEditInputMethod, DISABLED_InARealWindow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariable("QT_IM_MODULE") != QLatin1String("ibus"))
        GTEST_SKIP() << "needs the X server and the input method that RealInputMethodComposesAtTheCaret starts";

    TMyRichEdit edit;
    QFont font(QStringLiteral("IPAGothic"));
    font.setPixelSize(20);
    edit.setFont(font);
    edit.horizontalView()->setFont(font);
    edit.resize(320, 220);
    edit.move(60, 40);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit, 10000));

    for (const TEditStyle style : {TEditStyle::esHorizontal, TEditStyle::esVertical}) {
        const bool vertical = style == TEditStyle::esVertical;
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        edit.SetEditStyle(style);
        edit.setPlainText(QStringLiteral("日本"));
        edit.setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() && edit.isAncestorOf(QApplication::focusWidget()); }));
        QTextCursor c = edit.textCursor();
        c.setPosition(1);
        edit.setTextCursor(c);

        // The reading appears in the text as it is typed, with the caret after it.
        type(QStringLiteral("nihongo"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return preeditOf(edit) == QStringLiteral("にほんご"); }, 20000))
            << "preedit: " << preeditOf(edit).toStdString() << " text: " << edit.toPlainText().toStdString();
        EXPECT_EQ(edit.toPlainText(), QStringLiteral("日本"));

        // Where the caret is: after "日" and the four characters of the reading, 20 pixels each.
        // Vertically the caret is the cell of the next character, as wide as the column.
        QWidget* view = vertical ? static_cast<QWidget*>(edit.verticalView()) : edit.horizontalView()->viewport();
        const QPoint viewInWindow = view->mapTo(view->window(), QPoint(0, 0));
        auto cell = [&](int index) {
            const QRect r = vertical ? QRect(int(edit.verticalView()->columnCentre(0) - edit.verticalView()->columnWidth() / 2),
                                             4 + 20 * index, int(edit.verticalView()->columnWidth()), 20)
                                     : QRect(4 + 20 * index, 4, 1, 20);
            return r.translated(viewInWindow);
        };
        const QRectF told = QGuiApplication::inputMethod()->cursorRectangle();
        EXPECT_NEAR(told.left(), cell(5).left(), 3);
        EXPECT_NEAR(told.top(), cell(5).top(), 3);
        EXPECT_NEAR(told.bottom(), cell(5).bottom(), 4);
        if (vertical) {
            EXPECT_NEAR(told.width(), cell(5).width(), 3) << "the width of the column";
        }

        // Converting and asking for the candidates opens the candidate window by the caret, which
        // the input method now puts in the reading being converted.
        // The first space converts, a further one opens the list; a space that comes while the
        // engine is still busy with the first may be lost, so it is pressed until the list shows.
        key(QStringLiteral("space"));
        QTest::qWait(1000);
        std::vector<XWindow> candidates;
        bool shown = false;
        for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
            key(QStringLiteral("space"));
            shown = QTest::qWaitFor([&] {
                candidates = visibleWindows(QStringLiteral("ibus-ui-gtk3"));
                std::erase_if(candidates, [](const XWindow& w) { return w.geometry.width() < 10 || w.geometry.height() < 10; });
                return !candidates.empty();
            }, 2000);
        }
        // A picture of the screen for whoever looks into a failure.
        const QString shots = qEnvironmentVariable("VREL_INPUT_METHOD_SHOTS");
        if (!shots.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(shots + (vertical ? "/vertical.png" : "/horizontal.png"));
        ASSERT_TRUE(shown) << "no candidate window; preedit: " << preeditOf(edit).toStdString();
        const QRectF converting = QGuiApplication::inputMethod()->cursorRectangle();
        if (vertical) {
            EXPECT_NEAR(converting.left(), cell(1).left(), 3);
            EXPECT_NEAR(converting.width(), cell(1).width(), 3);
            EXPECT_GE(converting.top(), cell(1).top() - 3);
            EXPECT_LE(converting.top(), cell(5).top() + 3);
        } else {
            EXPECT_NEAR(converting.top(), cell(1).top(), 3);
            EXPECT_GE(converting.left(), cell(1).left() - 3);
            EXPECT_LE(converting.left(), cell(5).left() + 3);
        }
        const QRect caretOnScreen(view->window()->mapToGlobal(converting.topLeft().toPoint()), converting.size().toSize());
        for (const XWindow& w : candidates) {
            SCOPED_TRACE(w.id.toStdString());
            // Below the caret's cell, starting at its left edge.
            EXPECT_NEAR(w.geometry.left(), caretOnScreen.left(), 12) << "caret " << caretOnScreen.left();
            EXPECT_GE(w.geometry.top(), caretOnScreen.bottom() - 2) << "caret " << caretOnScreen.bottom();
            EXPECT_LE(w.geometry.top(), caretOnScreen.bottom() + 12) << "caret " << caretOnScreen.bottom();
        }

        // Committing puts the chosen words in the text where the caret was, and the caret after them.
        key(QStringLiteral("Return"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return preeditOf(edit).isEmpty() && edit.toPlainText() != QStringLiteral("日本"); }, 20000));
        const QString text = edit.toPlainText();
        ASSERT_TRUE(text.size() > 2 && text.startsWith(QStringLiteral("日")) && text.endsWith(QStringLiteral("本")))
            << text.toStdString();
        const QString chosen = text.mid(1, text.size() - 2);
        EXPECT_FALSE(chosen.contains(QRegularExpression(QStringLiteral("[A-Za-z ]")))) << chosen.toStdString();
        EXPECT_EQ(edit.textCursor().position(), 1 + chosen.size());

        // A reading committed as it is arrives as kana.
        type(QStringLiteral("kana"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return preeditOf(edit) == QStringLiteral("かな"); }, 20000));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return preeditOf(edit).isEmpty(); }, 20000));
        EXPECT_EQ(edit.toPlainText(), QStringLiteral("日") + chosen + QStringLiteral("かな本"));
    }
}
