// The program in a real X window: a new design from the start dialog through the paper dialog,
// saved under a name through the save dialog, the program closed, started again, the design
// opened from the start dialog through the open dialog and saved again: the same bytes.

#include "ProgramTestSupport.h"
#include "VirtualScreen.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using testsupport::readFile;

// Focuses the window named text (there is no window manager) and types the keys.
bool keysTo(const xtest::VirtualScreen& x, const QString& text, const QStringList& keys)
{
    const quint64 window = x.waitForWindow(text, 20000);
    if (window == 0)
        return false;
    x.xdotool({QStringLiteral("windowfocus"), QString::number(window)});
    QTest::qWait(300);
    for (const QString& key : keys)
        x.key(key);
    return true;
}

bool typeTo(const xtest::VirtualScreen& x, const QString& text, const QString& typed)
{
    const quint64 window = x.waitForWindow(text, 20000);
    if (window == 0)
        return false;
    x.xdotool({QStringLiteral("windowfocus"), QString::number(window)});
    QTest::qWait(500);
    x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), typed});
    QTest::qWait(300);
    x.key(QStringLiteral("Return"));
    return true;
}

void keepScreen(const xtest::VirtualScreen& x, const char* name)
{
    const QByteArray keep = qgetenv("VREL_SCREENSHOT_DIR");
    if (!keep.isEmpty())
        x.screen().save(QString::fromLocal8Bit(keep) + QLatin1Char('/') + QLatin1String(name));
}

TEST(ProgramFilesOnScreen, NewSaveAsCloseOpenSave)
{
    const QString missing = xtest::missingTools();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " not installed";
    const QString path = testsupport::freshDir(QStringLiteral("files-on-screen")) + QStringLiteral("/road.vtd");

    xtest::VirtualScreen x;
    QString error;
    ASSERT_TRUE(x.start(QSize(1024, 768), &error)) << error.toStdString();
    QProcess* program = x.launch(QStringLiteral(VREL_EXECUTABLE), {});
    ASSERT_NE(program, nullptr);

    // Started without a file: the start dialog's 新規に作成する, the paper dialog answered with OK.
    ASSERT_TRUE(keysTo(x, QStringLiteral("^VistrelⅡ$"), {QStringLiteral("alt+n"), QStringLiteral("Return")}));
    ASSERT_TRUE(keysTo(x, QStringLiteral("用紙設定"), {QStringLiteral("Return")}));
    EXPECT_NE(x.waitForWindow(QStringLiteral(" - 無題"), 20000), 0u);
    keepScreen(x, "files-new.png");

    // 名前を付けて保存 through the save dialog.
    ASSERT_TRUE(keysTo(x, QStringLiteral(" - 無題"), {QStringLiteral("alt+f"), QStringLiteral("a")}));
    ASSERT_TRUE(typeTo(x, QStringLiteral("名前を付けて保存"), path));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path); }, 20000));
    EXPECT_NE(x.waitForWindow(QStringLiteral(" - road"), 20000), 0u);
    keepScreen(x, "files-saved.png");
    const QByteArray saved = readFile(path);
    ASSERT_GE(saved.size(), 8);
    EXPECT_EQ(saved.left(8), QByteArray("J&X-DT\x90\x01", 8));

    // 終了: nothing is modified, so the program ends without a question.
    ASSERT_TRUE(keysTo(x, QStringLiteral(" - road"), {QStringLiteral("alt+x")}));
    EXPECT_TRUE(program->state() == QProcess::NotRunning || program->waitForFinished(20000)) << "the program did not end";

    // Started again: the start dialog's 既存ファイルを開く through the open dialog, then 上書き保存.
    program = x.launch(QStringLiteral(VREL_EXECUTABLE), {});
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(keysTo(x, QStringLiteral("^VistrelⅡ$"), {QStringLiteral("alt+o"), QStringLiteral("Return")}));
    ASSERT_TRUE(typeTo(x, QStringLiteral("開く"), path));
    ASSERT_NE(x.waitForWindow(QStringLiteral(" - road"), 20000), 0u);
    keepScreen(x, "files-opened.png");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(keysTo(x, QStringLiteral(" - road"), {QStringLiteral("ctrl+s")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path); }, 20000));
    EXPECT_EQ(readFile(path), saved);
    xtest::VirtualScreen::stop(program);
}

} // namespace
