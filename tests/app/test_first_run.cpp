// The first start for a user: the marker, the data folder and its paths, the copy of the sample
// data beside the program, and the design-file type registered with the desktop.

#include "app/FirstRun.h"
#include "app/VrelEnviron.h"
#include "base/Helpers.h"
#include "base/ProgramIdentity.h"
#include "platform/Registry.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

// Plays a user's first start against a made-up program folder and checks what it leaves in the
// documents folder, the registry and the desktop's configuration. CheckFirstProc does nothing when
// the stored marker matches; otherwise it shows a progress window, makes the data folder, records
// its paths, copies the sample files, registers the design type and stores the marker. The fixture
// clears all those places first, so its tests begin as a new user. The remaining tests call the
// copy, the list merge and the desktop entry directly, and one starts this program again as a
// child, told by ProbeVariable where to look.
const char* const ProbeVariable = "VREL_MIME_PROBE_DATA";
// Spelled out here instead of being taken from FirstProcMarker, so that a change in how the marker
// is made fails a test. Markers already stored for users would then stop matching, and the setup
// would run again.
const QString MarkerText = QStringLiteral(
    "320B5F134C024521520C54105311490956185F054E144F1749135204410F431349044C0A5011500041085F05420F4B0B");
// Pattern and MyIllust get no sample files in SetUp; they show that a data folder is made even
// when there is nothing to copy into it.
const QStringList DataNames = {QStringLiteral("MyCard"), QStringLiteral("Template"), QStringLiteral("Design"),
                               QStringLiteral("Illust"), QStringLiteral("Pattern"),  QStringLiteral("Title"),
                               QStringLiteral("MyIllust")};
// A fixed time long past: a copy that did not take over its source's time would carry the present
// one and fail the comparison.
const QDateTime SampleTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

QString programKey()
{
    return QStringLiteral("\\") + TVrelEnviron::BaseKey();
}

// A file that cannot be read gives an empty array, so two missing files compare as equal. Where
// that matters, check first that the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeSample(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    // The bytes must be out before the time is set; a write left in the buffer until the file
    // closes would move the modification time to now.
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(SampleTime, QFileDevice::FileModificationTime));
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString mimeappsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
}

// Records whether the progress window was ever shown.
class ShowSpy : public QObject {
public:
    // Installed on the application object, the filter sees the events of every object in this
    // thread, so the form can be watched although it is created inside the setup call.
    ShowSpy() { qApp->installEventFilter(this); }
    ~ShowSpy() override { qApp->removeEventFilter(this); }
    // The -1 in the two numbers below means that no form was ever met, which a bar standing at 0
    // could not be confused with.
    bool shown = false;
    int maximum = -1;
    int value = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("FirstProcMessageForm"))
            shown = true;
        // The form is gone once the setup returns, so the bar is sampled at every event that
        // passes and the highest figures are kept.
        if (TFirstProcMessageForm* form = FirstProcMessageForm()) {
            maximum = std::max(maximum, form->ProgressBar()->maximum());
            value = std::max(value, form->ProgressBar()->value());
        }
        // Returning false passes the event on; the spy must not change how the window behaves.
        return false;
    }
};

class FirstRunSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedProgramFolder = ProgramFolder;
        m_program = testsupport::freshDir(QStringLiteral("first-run-program"));
        ProgramFolder = m_program + QLatin1Char('/');
        m_documents = testsupport::homeDir() + QStringLiteral("/Documents");
        // One test leaves a file in the place of the documents folder, others a directory. remove
        // deals with the first and removeRecursively with the second, and the one that does not
        // apply does nothing.
        QFile::remove(m_documents);
        QDir(m_documents).removeRecursively();
        m_data = m_documents + QStringLiteral("/VistrelⅡ");
        QFile::remove(Registry::filePath());
        Registry::reloadFromFile();
        QDir(dataHome()).removeRecursively();
        QFile::remove(mimeappsPath());

        // The sample data: a design, a template of exactly one copy buffer, a picture in a
        // subfolder, a hidden file, a background, a read-only folder, and a link back up the
        // tree that must not be followed.
        writeSample(m_program + QStringLiteral("/MyCard/sample.vtd"), QByteArray("J&X-DT") + QByteArray(100, 'a'));
        writeSample(m_program + QStringLiteral("/Template/名刺.VT1"), QByteArray(8192, 't'));
        writeSample(m_program + QStringLiteral("/Illust/flowers/rose.bmp"), QByteArray("BM") + QByteArray(60, 'r'));
        writeSample(m_program + QStringLiteral("/Illust/.hidden"), "h");
        writeSample(m_program + QStringLiteral("/Design/back.DY$"), QByteArray(300, 'd'));
        // Written before the chmod below takes away the write permission of its folder; in the
        // other order an ordinary user could not create the file.
        writeSample(m_program + QStringLiteral("/Title/locked/title.bmp"), "title");
        ::chmod(QFile::encodeName(m_program + QStringLiteral("/Title/locked")).constData(), 0555);
        // This link leads to the folder it lies in, so following it would descend without end. The
        // one after it points to a path that does not exist.
        ASSERT_TRUE(QFile::link(m_program + QStringLiteral("/Illust"), m_program + QStringLiteral("/Illust/loop")));
        ASSERT_TRUE(QFile::link(m_program + QStringLiteral("/nowhere"), m_program + QStringLiteral("/Illust/broken")));
    }

    // The locked folder gets its write permission back first, because an ordinary user cannot
    // delete files from a read-only folder when it is cleared later.
    void TearDown() override
    {
        ::chmod(QFile::encodeName(m_program + QStringLiteral("/Title/locked")).constData(), 0755);
        ProgramFolder = m_savedProgramFolder;
        QFile::remove(m_documents);
        QDir(m_documents).removeRecursively();
    }

    // A missing key and a missing value both give an empty string, which the tests read as "not
    // set up yet".
    QString storedMarker()
    {
        Registry registry;
        if (!registry.OpenKey(programKey(), false))
            return {};
        return registry.stringValue(QStringLiteral("SystemInfo")).value_or(QString());
    }

    QString m_savedProgramFolder;
    QString m_program;
    QString m_documents;
    QString m_data;
};

} // namespace

TEST(FirstRun, MarkerIsTheFixedTextEncodedLastCharacterFirst)
{
    EXPECT_EQ(FirstProcMarker(), MarkerText);
    EXPECT_EQ(FirstProcMarker().size(), 96);
}

TEST_F(FirstRunSetup, MatchingMarkerShowsNothingWritesNothingCopiesNothing)
{
    {
        Registry registry;
        // The second argument creates the key, which an emptied registry does not have; the
        // lookups elsewhere pass false, so they cannot create what they are checking for.
        ASSERT_TRUE(registry.OpenKey(programKey(), true));
        registry.WriteString(QStringLiteral("SystemInfo"), MarkerText);
    }
    EXPECT_FALSE(FirstProcDue());
    const QByteArray before = readAll(Registry::filePath());
    ShowSpy spy;
    // True here means that nothing failed, not that a setup was run: the checks below show that it
    // did no work.
    EXPECT_TRUE(CheckFirstProc());
    EXPECT_FALSE(spy.shown);
    EXPECT_EQ(readAll(Registry::filePath()), before);
    EXPECT_FALSE(QFileInfo::exists(m_data));
    EXPECT_FALSE(QFileInfo::exists(dataHome() + QStringLiteral("/applications/vrel.desktop")));
}

TEST_F(FirstRunSetup, FirstRunSetsUpTheDataFolderAndRegistersTheType)
{
    // Another program's default stays.
    QDir().mkpath(QFileInfo(mimeappsPath()).absolutePath());
    {
        QFile list(mimeappsPath());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        // A list with a foreign entry, so that the merge at the end of the setup has something to
        // preserve.
        list.write("[Default Applications]\ntext/plain=editor.desktop\n");
    }
    ShowSpy spy;
    EXPECT_TRUE(CheckFirstProc());
    EXPECT_TRUE(spy.shown);
    // Both the progress window and the wait cursor must be released on the way out; the failing
    // setup further down is held to the same.
    EXPECT_EQ(FirstProcMessageForm(), nullptr);
    EXPECT_EQ(WaitCursorDepth(), 0);
    // Six files are met and copied; the links are not.
    EXPECT_EQ(spy.maximum, 6);
    EXPECT_EQ(spy.value, 6);
    EXPECT_EQ(storedMarker(), MarkerText);

    // The data folder was made with the documents folder above it, with every data folder in it
    // (those without sample data empty) and the paths recorded.
    Registry registry;
    ASSERT_TRUE(registry.OpenKey(programKey() + QStringLiteral("\\DataPaths"), false));
    for (const QString& name : DataNames) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(QFileInfo(m_data + QLatin1Char('/') + name).isDir());
        EXPECT_EQ(registry.ReadString(name), m_data + QLatin1Char('/') + name);
    }
    // A new settings object finds the recorded path, so the program will use the data folder and
    // not the default beside it.
    TVrelEnviron environ;
    EXPECT_EQ(environ.GetPathSettings()->GetPath(TVrelPathSettings::Template), m_data + QStringLiteral("/Template"));

    struct Copied {
        const char* path;
        qint64 size;
    };
    // The sizes follow from SetUp: the design is 6 + 100 = 106 bytes and the picture 2 + 60 = 62.
    // The template's 8192 bytes fill one buffer exactly, the case where a copy loop could stop too
    // early or write once too often.
    for (const Copied& c : {Copied{"MyCard/sample.vtd", 106}, Copied{"Template/名刺.VT1", 8192},
                            Copied{"Illust/flowers/rose.bmp", 62}, Copied{"Illust/.hidden", 1},
                            Copied{"Design/back.DY$", 300}, Copied{"Title/locked/title.bmp", 5}}) {
        SCOPED_TRACE(c.path);
        const QString copy = m_data + QLatin1Char('/') + QString::fromUtf8(c.path);
        const QFileInfo info(copy);
        ASSERT_TRUE(info.isFile());
        EXPECT_EQ(info.size(), c.size);
        EXPECT_EQ(readAll(copy), readAll(m_program + QLatin1Char('/') + QString::fromUtf8(c.path)));
        EXPECT_EQ(info.lastModified().toUTC(), SampleTime);
    }
    EXPECT_FALSE(QFileInfo::exists(m_data + QStringLiteral("/Illust/loop")));
    // Asked with isSymLink because exists follows links: it would report false for a dangling link
    // even if that link had been copied.
    EXPECT_FALSE(QFileInfo(m_data + QStringLiteral("/Illust/broken")).isSymLink());
    // A copied folder can be written to, though its source was read-only.
    EXPECT_TRUE(QFileInfo(m_data + QStringLiteral("/Title/locked")).isWritable());

    // The desktop's files: the type, the program for it, its icon, and the default choice next
    // to the other program's.
    EXPECT_EQ(readAll(dataHome() + QStringLiteral("/mime/packages/vrel.xml")), DesignMimePackage());
    EXPECT_EQ(readAll(dataHome() + QStringLiteral("/applications/vrel.desktop")),
              DesignDesktopEntry(QCoreApplication::applicationFilePath()));
    EXPECT_FALSE(QImage(dataHome() + QStringLiteral("/icons/hicolor/64x64/apps/vrel.png")).isNull());
    EXPECT_EQ(readAll(mimeappsPath()),
              "[Default Applications]\ntext/plain=editor.desktop\napplication/x-vrel-design=vrel.desktop;\n");
    // The cache is built by that tool, so it can be expected only where the tool is installed.
    if (!QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty()) {
        EXPECT_TRUE(QFileInfo::exists(dataHome() + QStringLiteral("/mime/mime.cache")));
    }
}

TEST_F(FirstRunSetup, RunningAgainCopiesOnlyWhatIsMissing)
{
    ASSERT_TRUE(CheckFirstProc());
    // The user changed one file and deleted another; the marker went.
    const QString changed = m_data + QStringLiteral("/MyCard/sample.vtd");
    const QString deleted = m_data + QStringLiteral("/Illust/flowers/rose.bmp");
    {
        QFile file(changed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Shorter than the sample and different from it, so an overwritten file would show at
        // once.
        file.write("mine");
    }
    ASSERT_TRUE(QFile::remove(deleted));
    {
        Registry registry;
        ASSERT_TRUE(registry.OpenKey(programKey(), false));
        ASSERT_TRUE(registry.DeleteValue(QStringLiteral("SystemInfo")));
        // With the recorded paths gone as well, the second run has to write them again; the
        // MyIllust path at the end of this test checks that.
        ASSERT_TRUE(registry.DeleteKey(programKey() + QStringLiteral("\\DataPaths")));
    }
    EXPECT_TRUE(FirstProcDue());
    // Removed so that its return proves the registration is repeated, not merely left over from
    // the first run.
    QFile::remove(dataHome() + QStringLiteral("/applications/vrel.desktop"));

    // Counting meets every file, the user's own included.
    EXPECT_EQ(CopyDataFolder(m_data + QStringLiteral("/Illust"), m_program + QStringLiteral("/Illust"),
                             QStringLiteral("*.*"), true),
              2);
    ShowSpy spy;
    EXPECT_TRUE(CheckFirstProc());
    EXPECT_TRUE(spy.shown);
    // Every file counts towards the bar's end; only the one copied moves it.
    EXPECT_EQ(spy.maximum, 6);
    EXPECT_EQ(spy.value, 1);
    // An existing destination file is left alone even though its size and content differ from the
    // sample's.
    EXPECT_EQ(readAll(changed), "mine");
    EXPECT_EQ(readAll(deleted), readAll(m_program + QStringLiteral("/Illust/flowers/rose.bmp")));
    EXPECT_EQ(QFileInfo(deleted).lastModified().toUTC(), SampleTime);
    EXPECT_EQ(storedMarker(), MarkerText);
    EXPECT_TRUE(QFileInfo::exists(dataHome() + QStringLiteral("/applications/vrel.desktop")));
    TVrelEnviron environ;
    EXPECT_EQ(environ.GetPathSettings()->GetPath(TVrelPathSettings::MyIllust), m_data + QStringLiteral("/MyIllust"));
}

TEST_F(FirstRunSetup, DataFolderThatCannotBeMadeFailsTheSetupAndKeepsTheMarkerUnwritten)
{
    // The documents folder is a file: nothing can be made below it.
    {
        // Opening it for writing is enough to create the empty file that stands in the way.
        QFile blocker(m_documents);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    ScriptedUserPrompts prompts;
    EXPECT_FALSE(RunFirstProc());
    EXPECT_EQ(prompts.texts(), QStringList{m_data + QStringLiteral("が作成できません")});
    EXPECT_EQ(FirstProcMessageForm(), nullptr);
    EXPECT_EQ(WaitCursorDepth(), 0);
    // The marker must stay unwritten after a failure: it alone decides whether the setup is due,
    // so storing it here would leave the user without a data folder for good.
    EXPECT_TRUE(storedMarker().isEmpty());
    EXPECT_TRUE(FirstProcDue());
    // The failure ends the setup before the desktop registration, so no entry is left for a
    // half-finished setup.
    EXPECT_FALSE(QFileInfo::exists(dataHome() + QStringLiteral("/applications/vrel.desktop")));

    // Once the folder can be made, the next start sets everything up.
    ASSERT_TRUE(QFile::remove(m_documents));
    // The same process tries again with no reset in between, so the failed run must have left
    // nothing behind that blocks the next one.
    EXPECT_TRUE(RunFirstProc());
    EXPECT_EQ(storedMarker(), MarkerText);
    EXPECT_FALSE(FirstProcDue());
    EXPECT_TRUE(QFileInfo(m_data + QStringLiteral("/MyCard/sample.vtd")).isFile());
}

TEST_F(FirstRunSetup, FileThatCannotBeCopiedEndsTheCopyOfItsFolderOnly)
{
    // The template folder's place in the data folder is taken by a file.
    QDir().mkpath(m_data);
    {
        QFile blocker(m_data + QStringLiteral("/Template"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // A folder that cannot be filled does not fail the setup: the result is true and the marker is
    // stored, so the next start will not try the template again.
    EXPECT_TRUE(CheckFirstProc());
    EXPECT_EQ(storedMarker(), MarkerText);
    EXPECT_FALSE(QFileInfo::exists(m_data + QStringLiteral("/Template/名刺.VT1")));
    // Two other folders show that the copy went on for the rest of the data.
    EXPECT_TRUE(QFileInfo(m_data + QStringLiteral("/Design/back.DY$")).isFile());
    EXPECT_TRUE(QFileInfo(m_data + QStringLiteral("/Illust/flowers/rose.bmp")).isFile());
}

TEST(FirstRunCopy, DestinationInsideTheSourceIsNotCopiedIntoItself)
{
    // The program folder holds the documents folder: the copy must not walk into its own output.
    const QString source = testsupport::freshDir(QStringLiteral("copy-into-itself"));
    writeSample(source + QStringLiteral("/a/file.bmp"), "pixels");
    const QString destination = source + QStringLiteral("/a/b");
    ASSERT_TRUE(QDir().mkpath(destination));
    // The 1 is file.bmp alone. It lands in a/b/a/file.bmp, itself below the source, so a walk that
    // entered the destination would meet its own copy and copy that deeper still.
    EXPECT_EQ(CopyDataFolder(destination, source, QStringLiteral("*.*"), false), 1);
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/a/file.bmp")).isFile());
    // The destination is left out as a folder too: not even an empty a/b appears inside it.
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/a/b")));
}

TEST(FirstRunRegistration, DefaultApplicationMergesIntoTheUsersList)
{
    const QString type = QStringLiteral("application/x-vrel-design");
    // The value ends in a semicolon, the list form of these entries. The foreign lines in the
    // cases have none in places and must come through unaltered.
    const QByteArray ours = "application/x-vrel-design=vrel.desktop;";
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    // Blank lines are part of the expected result. A new section is set off by one when other text
    // precedes it, but not in an empty list. In the last case the entry goes directly after the
    // section's last line, so the blank line still separates the two sections.
    const Case cases[] = {
        {"no list", "", "[Default Applications]\n" + ours + "\n"},
        {"other sections only", "[Added Associations]\nimage/png=viewer.desktop;\n",
         "[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\n" + ours + "\n"},
        {"no final line break", "[Default Applications]\ntext/plain=editor.desktop",
         "[Default Applications]\ntext/plain=editor.desktop\n" + ours + "\n"},
        {"an old choice is replaced, the order and the other lines kept",
         "# mine\n[Default Applications]\napplication/x-vrel-design=old.desktop;\ntext/plain=editor.desktop\n",
         "# mine\n[Default Applications]\n" + ours + "\ntext/plain=editor.desktop\n"},
        {"added at the end of its section, before the next one",
         "[Default Applications]\ntext/plain=editor.desktop\n\n[Added Associations]\nimage/png=viewer.desktop;\n",
         "[Default Applications]\ntext/plain=editor.desktop\n" + ours +
             "\n\n[Added Associations]\nimage/png=viewer.desktop;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MergeDefaultApplication(c.before, type, QStringLiteral("vrel.desktop")), c.after);
    }
}

TEST(FirstRunRegistration, DesktopEntryRunsTheProgramByItsQuotedPath)
{
    struct Case {
        QString program;
        QString exec;
    };
    // Traced for the last case: a dollar becomes \$ by the quoting and \\$ in the entry, while a
    // single backslash becomes two and then four. The per cent sign is doubled because a single
    // one starts a field code such as the %f at the end.
    const Case cases[] = {
        {QStringLiteral("/opt/vrel/vrel"), QStringLiteral("Exec=\"/opt/vrel/vrel\" %f")},
        {QStringLiteral("/home/a b/ビルド/vrel"), QStringLiteral("Exec=\"/home/a b/ビルド/vrel\" %f")},
        // Quotes, back quotes, dollars and backslashes are escaped for the quoting and again
        // for the entry; a per cent sign is doubled.
        {QStringLiteral("/x/\"q\"/$HOME/`b`/c\\d/50%/vrel"),
         QStringLiteral("Exec=\"/x/\\\\\"q\\\\\"/\\\\$HOME/\\\\`b\\\\`/c\\\\\\\\d/50%%/vrel\" %f")},
    };
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    const QString folder = testsupport::freshDir(QStringLiteral("desktop-entry"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const QByteArray entry = DesignDesktopEntry(c.program);
        // Splitting into lines first makes this a comparison with the whole line, so text before
        // or after the expected command would fail it.
        EXPECT_TRUE(QString::fromUtf8(entry).split(QLatin1Char('\n')).contains(c.exec)) << entry.toStdString();
        // The line breaks on both sides tie the match to a complete line of its own.
        EXPECT_TRUE(entry.contains("\nMimeType=application/x-vrel-design;\n"));
        if (validator.isEmpty())
            continue;
        const QString path = folder + QStringLiteral("/vrel.desktop");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(entry);
        // Closed before the validator starts, since buffered text would not yet be in the file it
        // reads.
        file.close();
        QProcess validate;
        // Errors and hints are read as one report, whichever stream the tool uses for them.
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {path});
        ASSERT_TRUE(validate.waitForFinished(30000));
        const QByteArray report = validate.readAll();
        EXPECT_EQ(validate.exitCode(), 0) << report.toStdString();
        // Hints count too: the entry is meant to be spotless.
        EXPECT_TRUE(report.trimmed().isEmpty()) << report.toStdString();
    }
    // Comes after the loop, so the checks that need no tool have already run when the test is
    // reported as skipped.
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
}

// Asked in a fresh process, so that nothing of this one's type database is reused.
TEST(FirstRunRegistration, FreshProcessKnowsTheDesignType)
{
    if (QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
        GTEST_SKIP() << "update-mime-database is not installed";
    const QString home = testsupport::freshDir(QStringLiteral("mime-probe"));
    const QString data = home + QStringLiteral("/data");
    const QString saved = qEnvironmentVariable("XDG_DATA_HOME");
    // The data folder is redirected for this one call, so the registration lands in the probe's
    // folder and not in the one the other tests use.
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    RegisterDesignFileType(QStringLiteral("/opt/vrel/vrel"));
    qputenv("XDG_DATA_HOME", saved.toLocal8Bit());
    // Checked before the child starts: without the cache its answers would say nothing about the
    // registration.
    ASSERT_TRUE(QFileInfo::exists(data + QStringLiteral("/mime/mime.cache")));

    const QString files = home + QStringLiteral("/files");
    QDir().mkpath(files);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(files + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The four files separate the ways a type is recognised: by the extension in capitals against
    // unfitting content, by the extension of an empty file, by the leading bytes without an
    // extension, and not at all. The last one breaks off one character short of the signature,
    // with a space where the T should be, and must stay plain text.
    write(QStringLiteral("a.VTD"), "not even a design");
    write(QStringLiteral("b.vtd"), "");
    write(QStringLiteral("design"), QByteArray("J&X-DT") + QByteArray(40, '\0'));
    write(QStringLiteral("plain"), "J&X-D and more text");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this variable the probe skips itself, which is what happens when the whole test
    // program runs normally.
    env.insert(QString::fromLatin1(ProbeVariable), data);
    child.setProcessEnvironment(env);
    // The answers are read from standard output alone; the error stream is kept apart for the
    // failure message.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=FirstRunMimeProbe.Run"), QStringLiteral("--gtest_brief=1")});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    QStringList answers;
    // The test framework prints to the same stream, so only lines starting with "mime " are taken,
    // and mid(5) cuts off exactly those five characters.
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("mime "))
            answers << QString::fromUtf8(line.mid(5));
    // Sorted so that the comparison does not depend on the order in which the child lists the
    // files.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (QStringList{QStringLiteral("a.VTD application/x-vrel-design"),
                                    QStringLiteral("b.vtd application/x-vrel-design"),
                                    QStringLiteral("design application/x-vrel-design"),
                                    QStringLiteral("plain text/plain")}));
}

// The child of FreshProcessKnowsTheDesignType: the type of every file in the folder named by
// the files next to the data folder, as this process's type database sees them.
TEST(FirstRunMimeProbe, Run)
{
    const QString data = qEnvironmentVariable(ProbeVariable);
    if (data.isEmpty())
        GTEST_SKIP() << "runs only as the child of FirstRunRegistration.FreshProcessKnowsTheDesignType";
    // Has to come before the type database is first used in this process, because Qt may keep what
    // it has loaded from the earlier location.
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    const QString files = QFileInfo(data).absolutePath() + QStringLiteral("/files");
    QMimeDatabase database;
    const QStringList names = QDir(files).entryList(QDir::Files, QDir::Name);
    // A wrong folder would give an empty list and print nothing; this turns that into a failed
    // child, whose exit code the parent checks.
    ASSERT_EQ(names.size(), 4);
    for (const QString& name : names)
        std::printf("mime %s %s\n", qPrintable(name),
                    qPrintable(database.mimeTypeForFile(files + QLatin1Char('/') + name).name()));
    // Output to a pipe is held back in blocks, so the lines are pushed out here and not left
    // waiting in the buffer.
    std::fflush(stdout);
}
