// The program's start and end in a real X window, each run with a home folder of its own:
// started without files the first start sets the user's data up and the start dialog asks;
// its 終了 ends the program through the normal close query, which keeps the settings. Started
// with two designs, both open in turn and the second stays.

#include "VirtualScreen.h"
#include "base/ProgramIdentity.h"
#include "document/SheetObject.h"
#include "printing/PaperType.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The program on the screen with HOME and the XDG folders inside home.
std::unique_ptr<QProcess> startProgram(const xtest::VirtualScreen& x, const QString& home, const QStringList& arguments)
{
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(env);
    program->setProcessChannelMode(QProcess::ForwardedChannels);
    program->start(QStringLiteral(VREL_EXECUTABLE), arguments);
    return program->waitForStarted(10000) ? std::move(program) : nullptr;
}

bool keysTo(const xtest::VirtualScreen& x, const QString& title, const QStringList& keys)
{
    const quint64 window = x.waitForWindow(title, 30000);
    if (window == 0)
        return false;
    x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
    QTest::qWait(300);
    for (const QString& key : keys)
        x.key(key);
    return true;
}

QString writeDesign(const QString& path)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    // On the built-in PDF printer's A4, so that the check after opening passes.
    TSheetObject sheet;
    sheet.NewType(xtest::pdfPrinterA4(), {});
    return sheet.SaveAs(path) ? path : QString();
}

class StartupOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = xtest::missingTools();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " not installed";
        QString error;
        ASSERT_TRUE(x.start(QSize(1024, 768), &error)) << error.toStdString();
    }
    void TearDown() override
    {
        if (program)
            xtest::VirtualScreen::stop(program.get());
    }

    xtest::VirtualScreen x;
    std::unique_ptr<QProcess> program;
};

TEST_F(StartupOnScreen, FirstStartAsksAndItsEndKeepsTheSettings)
{
    const QString home = testsupport::freshDir(QStringLiteral("startup-first"));
    program = startProgram(x, home, {});
    ASSERT_NE(program, nullptr);
    // The start dialog over the main window, which names no design.
    ASSERT_NE(x.waitForWindow(QStringLiteral("^VistrelⅡ - なし$"), 30000), 0u);
    ASSERT_TRUE(keysTo(x, QStringLiteral("^VistrelⅡ$"), {QStringLiteral("alt+x")}));
    // The program may have ended while the keys were sent; waiting on an ended process fails.
    ASSERT_TRUE(program->state() == QProcess::NotRunning || program->waitForFinished(30000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);

    // The first start made the user's data folder with its sample data, registered the
    // design type and wrote the marker; the close query kept the window's place.
    const QString data = home + QStringLiteral("/Documents/VistrelⅡ");
    EXPECT_TRUE(QDir(data).exists());
    EXPECT_FALSE(QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/.local/share/mime/packages/vrel.xml")));
    QFile registry(home + QStringLiteral("/.config/vrel/registry.ini"));
    ASSERT_TRUE(registry.open(QIODevice::ReadOnly));
    const QByteArray settings = registry.readAll();
    EXPECT_TRUE(settings.contains("\"SystemInfo\"")) << settings.constData();
    EXPECT_TRUE(settings.contains("\"MainWinRight\"")) << settings.constData();
}

TEST_F(StartupOnScreen, TwoDesignsOpenInTurnAndTheSecondStays)
{
    const QString home = testsupport::freshDir(QStringLiteral("startup-two"));
    const QString first = writeDesign(home + QStringLiteral("/first.vtd"));
    const QString second = writeDesign(home + QStringLiteral("/second.vtd"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    program = startProgram(x, home, {first, second});
    ASSERT_NE(program, nullptr);
    EXPECT_NE(x.waitForWindow(QStringLiteral("^VistrelⅡ - second$"), 30000), 0u);
    EXPECT_EQ(x.waitForWindow(QStringLiteral("first"), 500), 0u);
    ASSERT_TRUE(keysTo(x, QStringLiteral("^VistrelⅡ - second$"), {QStringLiteral("alt+x")}));
    EXPECT_TRUE(program->state() == QProcess::NotRunning || program->waitForFinished(30000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
}

} // namespace
