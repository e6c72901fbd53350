// The command line handed to the controller: the block it travels in, the files it opens in
// order from the event loop, the switch that keeps the window hidden, and the refusal while a
// dialog is up.

#include "app/AppEvents.h"
#include "app/MainControl.h"
#include "app/OpenSheetList.h"
#include "base/ProgramIdentity.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

TEST(CommandLineBlock, IsBuiltFromTheArguments)
{
    const struct {
        QStringList arguments;
        QByteArray block;
    } cases[] = {
        {{QStringLiteral("a.vtd"), QStringLiteral("b")}, testsupport::hex("61 2E 76 74 64 00 62 00 00")},
        {{}, testsupport::hex("00")},
        // An empty argument would end the block early: it is left out.
        {{QString(), QStringLiteral("a"), QString()}, testsupport::hex("61 00 00")},
        {{QStringLiteral("/データ/名刺.vtd")}, QStringLiteral("/データ/名刺.vtd").toUtf8() + QByteArray(2, '\0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildCommandLineBlock(c.arguments), c.block) << c.arguments.join(u'|').toStdString();
        QStringList kept = c.arguments;
        kept.removeAll(QString());
        EXPECT_EQ(ParseCommandLineBlock(c.block), kept);
    }
}

TEST(CommandLineBlock, IsReadWithinItsCountAndSkipsEmptyEntries)
{
    const struct {
        QByteArray block;
        QStringList arguments;
    } cases[] = {
        {testsupport::hex("61 00 62 00 00"), {QStringLiteral("a"), QStringLiteral("b")}},
        // An empty entry does not end the list.
        {testsupport::hex("00 61 00 00 62 00 00"), {QStringLiteral("a"), QStringLiteral("b")}},
        // No terminator at the end: the last entry still counts, nothing is read past it.
        {testsupport::hex("61 00 62 63"), {QStringLiteral("a"), QStringLiteral("bc")}},
        {QByteArray(), {}},
        {testsupport::hex("00"), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCommandLineBlock(c.block), c.arguments) << c.block.toHex(' ').toStdString();
}

TEST(CommandLineBlock, PreparedArgumentsAreAbsoluteAndSwitchesStay)
{
    const QStringList prepared =
        PrepareCommandLine({QStringLiteral("-x"), QStringLiteral("card.vtd"), QStringLiteral("/tmp/a.vtd")});
    ASSERT_EQ(prepared.size(), 3);
    EXPECT_EQ(prepared[0], QStringLiteral("-x"));
    EXPECT_EQ(prepared[1], QDir::current().absoluteFilePath(QStringLiteral("card.vtd")));
    EXPECT_EQ(prepared[2], QStringLiteral("/tmp/a.vtd"));
}

// The open-sheet list of these tests records the paths it is asked to open.
class RecordingList : public TOpenSheetList {
public:
    bool OpenPath(const QString& path) override
    {
        opened << path;
        return true;
    }
    QStringList opened;
};

class RecordingProcedure : public TWindowProcedure {
public:
    bool StartWithoutFiles() override
    {
        ++startsWithoutFiles;
        return startAnswer;
    }
    int startsWithoutFiles = 0;
    bool startAnswer = true;
};

class Controller : public TMainControl {
public:
    Controller()
    {
        auto list = std::make_unique<RecordingList>();
        opened = list.get();
        SetOpenSheetList(std::move(list));
        auto procedure = std::make_unique<RecordingProcedure>();
        this->procedure = procedure.get();
        SetWindowProcedure(std::move(procedure));
    }
    void UpdateControls() override { ++updates; }
    RecordingList* opened;
    RecordingProcedure* procedure;
    int updates = 0;
};

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override { SetProgramIdentity(); }
};

TEST_F(CommandLineTest, FilesOpenInOrderFromTheEventLoop)
{
    Controller control;
    control.show();
    const QStringList files = {QStringLiteral("/d/b.vtd"), QStringLiteral("/d/a.vtd"), QStringLiteral("/d/folder")};
    EXPECT_EQ(SendCommandLine(&control, files, false), 0);
    // Handed over, not yet opened: that happens once the event loop runs.
    EXPECT_TRUE(control.opened->opened.isEmpty());
    EXPECT_EQ(TWindowProcedure::CommandLine(), files);
    settle();
    EXPECT_EQ(control.opened->opened, files);
    EXPECT_GE(control.updates, 1);
    EXPECT_TRUE(control.ShowMainForm);
    EXPECT_EQ(control.procedure->startsWithoutFiles, 0);
}

TEST_F(CommandLineTest, ASwitchFirstAtStartupKeepsTheWindowHiddenAndIsStillOpened)
{
    const struct {
        QStringList files;
        bool atStartup;
        bool shown;
    } cases[] = {
        {{QStringLiteral("-x"), QStringLiteral("/d/a.vtd")}, true, false},
        {{QStringLiteral("-x"), QStringLiteral("/d/a.vtd")}, false, true},
        {{QStringLiteral("/d/a.vtd"), QStringLiteral("-x")}, true, true},
    };
    for (const auto& c : cases) {
        Controller control;
        SendCommandLine(&control, c.files, c.atStartup);
        settle();
        EXPECT_EQ(control.ShowMainForm, c.shown) << c.files.join(u' ').toStdString();
        EXPECT_EQ(control.opened->opened, c.files);
    }
}

TEST_F(CommandLineTest, NoFilesAtStartupAskHowToStart)
{
    // Started without files: the start question; its refusal closes the window.
    for (const bool answer : {true, false}) {
        Controller control;
        control.procedure->startAnswer = answer;
        control.show();
        SendCommandLine(&control, {}, true);
        settle();
        EXPECT_EQ(control.procedure->startsWithoutFiles, 1);
        EXPECT_EQ(control.isVisible(), answer);
    }
    // A later command line without files does nothing.
    Controller control;
    control.show();
    SendCommandLine(&control, {}, false);
    settle();
    EXPECT_EQ(control.procedure->startsWithoutFiles, 0);
    EXPECT_TRUE(control.isVisible());
}

TEST_F(CommandLineTest, UnderAModalDialogNothingOpens)
{
    ScriptedUserPrompts prompts;
    Controller control;
    control.show();
    QDialog dialog(&control);
    // The command line arrives while the dialog is up; it is refused with a message.
    QTimer::singleShot(0, &dialog, [&] {
        SendCommandLine(&control, {QStringLiteral("/d/a.vtd")}, false);
        QTimer::singleShot(100, &dialog, &QDialog::reject);
    });
    dialog.exec();
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("ダイアログ表示中は処理できません")});
    EXPECT_TRUE(control.opened->opened.isEmpty());

    // With the dialog gone the same message opens the file.
    PostAppMessage(&control, AppMessage::User);
    settle();
    EXPECT_EQ(control.opened->opened, QStringList{QStringLiteral("/d/a.vtd")});
}

} // namespace
