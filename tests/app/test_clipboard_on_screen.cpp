// Paste follows the clipboard of a real X server: while the main window runs, another program
// puts text on the clipboard, empties it and puts a picture there. The paste item and button
// follow each change within one turn of the event loop, and Ctrl+V typed on the real keyboard
// pastes what is offered. The window runs in a second copy of this test program on a virtual
// screen, the other program in a third.

#include "VirtualScreen.h"

#include "../document/DocumentTestObjects.h"
#include "ProgramTestSupport.h"
#include "app/VTMainForm.h"
#include "components/ToolbarButton97.h"
#include "document/OleTransfer.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEditor.h"
#include "editor/CharObject.h"
#include "editor/IllustObject.h"
#include "editor/ObjectKinds.h"
#include "editor/ShapeTools.h"
#include "platform/UserPrompts.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

const char* const OwnerVariable = "VREL_CLIPBOARD_OWNER";
const char* const WindowVariable = "VREL_CLIPBOARD_WINDOW";

const QString PastedText = QStringLiteral("A😀B€C～D");

QImage offeredPicture()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(0, 128, 255));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

} // namespace

// The other program: reads one command a line from its standard input ("text", "image",
// "clear") and does it to the clipboard; ends when its input closes.
TEST(ClipboardOnScreenOwner, Run)
{
    if (qEnvironmentVariable(OwnerVariable).isEmpty())
        GTEST_SKIP() << "runs only as the other program of ClipboardOnScreen";
    QClipboard* clipboard = QGuiApplication::clipboard();
    QEventLoop loop;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            loop.quit();
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QByteArray command = pending.left(end);
            if (command == "text")
                clipboard->setText(PastedText);
            else if (command == "image")
                clipboard->setImage(offeredPicture());
            else if (command == "clear")
                clipboard->clear();
            std::printf("done %s\n", command.constData());
            std::fflush(stdout);
        }
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
}

// The main window on the virtual screen.
TEST(ClipboardOnScreenWindow, Run)
{
    if (qEnvironmentVariable(WindowVariable).isEmpty())
        GTEST_SKIP() << "runs only as the window of ClipboardOnScreen";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    programtest::useProgramKinds();
    SheetManager().SetSheetClass<TVrelSheetObject>();
    const QString path = programtest::writeCardDesign(QStringLiteral("clipboard-on-screen"));
    ASSERT_FALSE(path.isEmpty());

    ScriptedUserPrompts prompts;
    TVTMainForm window;
    ASSERT_TRUE(programtest::showDesignOnScreen(window, path));
    TCardObject& card = *window.Sheet()->FrontCards()[0];
    QAction* pasteItem = window.Item("PasteItem");
    TToolbarButton97* pasteButton = window.Button("PasteBtn");
    ASSERT_NE(pasteItem, nullptr);
    ASSERT_NE(pasteButton, nullptr);
    EXPECT_FALSE(pasteItem->isEnabled()) << "a fresh X server's clipboard holds nothing";

    int changes = 0;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &window, [&] { ++changes; });
    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(OwnerVariable), QStringLiteral("1"));
    environment.remove(QString::fromLatin1(WindowVariable));
    other.setProcessEnvironment(environment);
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ClipboardOnScreenOwner.Run")});
    ASSERT_TRUE(other.waitForStarted(10000));

    // The other program changes the clipboard; this window hears of it and, one turn of the
    // event loop later, the paste item and button show whether there is something to paste.
    const auto offer = [&](const char* command, bool pastable) {
        SCOPED_TRACE(command);
        const int before = changes;
        other.write(QByteArray(command) + '\n');
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes > before; }, 15000)) << "the change never arrived";
        QCoreApplication::processEvents();
        EXPECT_EQ(pasteItem->isEnabled(), pastable);
        EXPECT_EQ(pasteButton->isEnabled(), pastable);
    };
    const auto typeCtrlV = [&] {
        int code = -1;
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")});
        if (xdotool.waitForFinished(10000))
            code = xdotool.exitCode();
        return code == 0;
    };

    offer("text", true);
    ASSERT_TRUE(typeCtrlV());
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.ObjectCount() == 1; }, 10000)) << "Ctrl+V pasted no text";
    auto* text = dynamic_cast<TDrawCharacter*>(card.GetObject(0));
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->Lines().size(), 1u);
    EXPECT_EQ(text->Lines()[0].toUnicode(), QStringLiteral("ABC～D"));
    EXPECT_EQ(prompts.texts(), QStringList{TransferTexts::charactersLeftOut({QStringLiteral("😀"), QStringLiteral("€")})})
        << "one message names what could not be pasted";

    offer("clear", false);
    offer("image", true);
    ASSERT_TRUE(typeCtrlV());
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.ObjectCount() == 2; }, 10000)) << "Ctrl+V pasted no picture";
    auto* picture = dynamic_cast<TDrawIllust*>(card.GetObject(0));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->IllustProperty().Illust, nullptr);
    EXPECT_EQ(picture->IllustProperty().Illust->GetWidth(), 40);
    EXPECT_EQ(picture->IllustProperty().Illust->GetHeight(), 30);
    EXPECT_EQ(prompts.texts().size(), 1) << "a picture pastes without a word";

    other.closeWriteChannel();
    EXPECT_TRUE(other.waitForFinished(10000));
}

TEST(ClipboardOnScreen, PasteFollowsAnotherProgram)
{
    const QString missing = xtest::missingTools();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    xtest::runWindowTestOnScreen(QStringLiteral("ClipboardOnScreenWindow.Run"), WindowVariable);
}
