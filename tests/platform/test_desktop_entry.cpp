/*
 * Tests how desktop entry files become runnable commands and how applications are chosen for a
 * file type. Entries are written to fresh folders, read back, and expanded into argument lists in
 * which a file name is never split or interpreted. The association tests redirect the XDG folders,
 * combine user and system lists, and compare the resulting order. The last two follow that choice
 * into use, through the context menu and through opening a file, where real processes may start.
 */
#include <gtest/gtest.h>

#include "platform/DesktopEntry.h"
#include "platform/ShellVerbs.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"
#include "ScopedXdgDirs.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>

using testsupport::writeFile;

namespace {

// A program the entries can name: it exists and may be run.
QString program(const QString& dir, const QString& name)
{
    const QString path = dir + "/" + name;
    writeFile(path, "#!/bin/sh\nexit 0\n");
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

QStringList names(const QList<DesktopEntry>& apps)
{
    QStringList result;
    for (const DesktopEntry& app : apps)
        result.append(app.name());
    return result;
}

} // namespace

TEST(DesktopEntry, ExecLinesSplitByTheirOwnQuoting)
{
    using Arg = DesktopEntry::ExecArg;
    struct Case {
        QString exec;
        // No value means that the line is refused as a whole.
        std::optional<QList<Arg>> args;
    };
    // The flag on an argument says that some part of it was quoted, which later keeps field codes
    // in it from being expanded. Quoted and bare pieces that touch form one argument, so x"y z"w
    // gives "xy zw". The refused lines have an open quote, a backslash with nothing after it
    // (inside and outside quotes), or only blanks.
    const Case cases[] = {
        {"prog  a\tb", QList<Arg>{{"prog"}, {"a"}, {"b"}}},
        {R"(prog "two words" %F)", QList<Arg>{{"prog"}, {"two words", true}, {"%F"}}},
        {R"(prog "a \"q\" \$x \` \\ end")", QList<Arg>{{"prog"}, {R"(a "q" $x ` \ end)", true}}},
        {R"(prog x"y z"w)", QList<Arg>{{"prog"}, {"xy zw", true}}},
        {R"(prog "open)", std::nullopt},
        {R"(prog "a\)", std::nullopt},
        {"prog \\", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec.toStdString());
        EXPECT_EQ(DesktopEntry::splitExec(c.exec), c.args);
    }
}

TEST(DesktopEntry, FilesGoInAsWholeArgumentsAsTheFieldCodesSay)
{
    const QString base = testsupport::freshDir("desktop-exec");
    const QString prog = program(base, "prog");
    // Blanks, quotes and shell syntax in the names must arrive unchanged inside one argument each,
    // which holds only if no shell reads the line.
    const QStringList files{base + "/a b.txt", base + "/$(touch pwned);'q\".txt"};
    struct Case {
        QByteArray exec;
        // The outer list has one entry for each process to start, the inner one its program and
        // arguments.
        std::optional<QList<QStringList>> lines;
    };
    // %F and %U put all files into one command, %f and %u make one command per file. %i turns into
    // two arguments, %c into the name, %k into the entry's path and %% into a percent sign, while
    // %d and %m vanish. The refused lines embed a file list within a larger argument, use an
    // unknown code, end in a bare percent sign or name a program that cannot be found.
    const Case cases[] = {
        {"prog %F", QList<QStringList>{{prog, files[0], files[1]}}},
        {"prog --open %U", QList<QStringList>{{prog, "--open", files[0], files[1]}}},
        {"prog -x %f", QList<QStringList>{{prog, "-x", files[0]}, {prog, "-x", files[1]}}},
        {"prog --file=%u", QList<QStringList>{{prog, "--file=" + files[0]}, {prog, "--file=" + files[1]}}},
        {"prog --about", QList<QStringList>{{prog, "--about"}}},
        {"prog %i --name %c %k 100%% %d %m", QList<QStringList>{{prog, "--icon", "card", "--name", "Card & Co", base + "/app.desktop", "100%"}}},
        {R"(prog "%F stays")", QList<QStringList>{{prog, "%F stays"}}},
        {R"(prog\stab\\s)", QList<QStringList>{{prog, "tabs"}}},
        {"prog --all=%F", std::nullopt},
        {"prog %z", std::nullopt},
        {"prog 100%", std::nullopt},
        {"no-such-program-here %F", std::nullopt},
    };
    const QByteArray oldPath = qgetenv("PATH");
    // Puts the test folder first in the search path, so the bare "prog" resolves to the script
    // there. The expected commands start with its full path for that reason.
    qputenv("PATH", QFile::encodeName(base) + ":" + oldPath);
    // The backslash case is decoded twice. The file's own escapes turn prog\stab\\s into "prog
    // tab\s", then the Exec rules drop the remaining backslash, which leaves the arguments "prog"
    // and "tabs".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec.constData());
        writeFile(base + "/app.desktop",
              "[Desktop Entry]\nType=Application\nName=Card & Co\nIcon=card\nExec=" + c.exec + "\n");
        const auto entry = DesktopEntry::read(base + "/app.desktop");
        // Reading succeeds for the bad Exec lines as well; they are refused only when the command
        // is built.
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->commandLines(files), c.lines);
    }
    // Without files, a file code stands for nothing.
    writeFile(base + "/app.desktop", "[Desktop Entry]\nType=Application\nExec=prog -x %f\n");
    EXPECT_EQ(DesktopEntry::read(base + "/app.desktop")->commandLines({}), (QList<QStringList>{{prog, "-x"}}));
    // The environment belongs to the whole process, so later tests need the old search path back.
    qputenv("PATH", oldPath);
}

TEST(DesktopEntry, OnlyApplicationsThatCanRunAreRead)
{
    const QString base = testsupport::freshDir("desktop-read");
    struct Case {
        QByteArray text;
        bool read;
    };
    // An entry needs the right group, the application type and an Exec key, must not be hidden,
    // and any TryExec program must exist. Groups after the main one do no harm. The last case is 2
    // << 20, or 2097152, bytes of "#" with no group at all.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=true\n", true},
        {"# comment\n[Desktop Entry]\nType=Application\nExec=true\n[Desktop Action x]\nExec=false\n", true},
        {"[Desktop Entry]\nType=Link\nURL=https://example.com\n", false},
        {"[Desktop Entry]\nType=Application\n", false},
        {"[Desktop Entry]\nType=Application\nExec=true\nHidden=true\n", false},
        {"[Desktop Entry]\nType=Application\nExec=true\nTryExec=no-such-program-here\n", false},
        {"[Other]\nType=Application\nExec=true\n", false},
        {QByteArray(2 << 20, '#'), false},
    };
    for (const Case& c : cases) {
        writeFile(base + "/x.desktop", c.text);
        // Only the first 80 bytes go into a failure message, since one case is two megabytes long.
        EXPECT_EQ(DesktopEntry::read(base + "/x.desktop").has_value(), c.read) << c.text.left(80).constData();
    }
    // The name in the user's language when there is one.
    writeFile(base + "/x.desktop", "[Desktop Entry]\nType=Application\nExec=true\nName=Viewer\nName[ja]=ビューア\n"
                               "MimeType=image/png;text/a\\;b;\n");
    EXPECT_EQ(DesktopEntry::read(base + "/x.desktop")->name(), "Viewer");
    // The escaped semicolon belongs to the type, so the list has two items and not three.
    EXPECT_EQ(DesktopEntry::read(base + "/x.desktop")->mimeTypes(), (QStringList{"image/png", "text/a;b"}));
    // The entry is read again after the language changes. The default locale is shared by the
    // process and is therefore set back below.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(DesktopEntry::read(base + "/x.desktop")->name(), QStringLiteral("ビューア"));
    QLocale::setDefault(QLocale::c());
}

TEST(MimeApps, DefaultFirstThenAddedThenDeclaredLessTheRemoved)
{
    const QString base = testsupport::freshDir("mimeapps");
    const ScopedXdgDirs dirs(base);
    // Looked up after the folders are redirected, then emptied, so that only the entries written
    // below count in the user's folder.
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QDir(apps).removeRecursively();
    const QString prog = program(base, "prog");
    // An empty type list makes an application that can be found only through an association list.
    const auto app = [&](const QString& file, const QString& name, const QByteArray& mime) {
        writeFile(file, "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + QFile::encodeName(prog)
                        + " %F\nMimeType=" + mime + "\n");
    };
    app(apps + "/alpha.desktop", "Alpha", "text/plain;");
    app(apps + "/beta.desktop", "Beta", "text/plain;");
    app(apps + "/added.desktop", "Added", "");
    app(apps + "/removed.desktop", "Removed", "text/plain;");
    // A subfolder becomes part of the id: tools/editor.desktop is addressed as
    // tools-editor.desktop.
    app(apps + "/tools/editor.desktop", "Editor", "");
    // The system's folder: an application the user's folder hides under the same id, and one
    // of its own.
    app(base + "/system-data/applications/alpha.desktop", "System Alpha", "text/plain;");
    app(base + "/system-data/applications/gamma.desktop", "Gamma", "text/plain;");
    app(base + "/system-data/applications/images.desktop", "Images", "image/png;");
    writeFile(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/mimeapps.list",
          "[Default Applications]\ntext/plain=missing.desktop;tools-editor.desktop;\n"
          "[Added Associations]\ntext/plain=added.desktop;\n"
          "[Removed Associations]\ntext/plain=removed.desktop;gamma.desktop\n");
    // A weaker list cannot add back what a stronger one removed.
    writeFile(base + "/system-config/mimeapps.list", "[Added Associations]\ntext/plain=removed.desktop;images.desktop\n");

    // The missing default is skipped, so Editor leads. Added comes from the user's list and Images
    // from the system's, both ahead of the declared Alpha and Beta. Removed and Gamma are struck
    // out, and System Alpha is hidden by the user's file with the same id.
    const QStringList expected{"Editor", "Added", "Images", "Alpha", "Beta"};
    EXPECT_EQ(names(MimeApps::applicationsFor("text/plain")), expected);
    // A type derived from text/plain is offered text/plain's applications after its own.
    EXPECT_EQ(names(MimeApps::applicationsFor("text/x-csrc")), expected);
    EXPECT_EQ(names(MimeApps::applicationsFor("image/png")), QStringList{"Images"});
    EXPECT_TRUE(MimeApps::applicationsFor("application/x-nothing-here").isEmpty());
    EXPECT_EQ(MimeApps::fileOfId("tools-editor.desktop"), apps + "/tools/editor.desktop");
    EXPECT_EQ(MimeApps::fileOfId("alpha.desktop"), apps + "/alpha.desktop");
    // An id that tries to climb out of the applications folder matches no file, even though its
    // last part exists.
    EXPECT_EQ(MimeApps::fileOfId("../alpha.desktop"), QString());
}

TEST(MimeApps, OpenWithOffersTheTypesApplicationsAndRunsTheChosenOne)
{
    const QString base = testsupport::freshDir("openwith");
    const ScopedXdgDirs dirs(base);
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QDir(apps).removeRecursively();
    const QString prog = program(base, "prog");
    writeFile(apps + "/viewer.desktop", "[Desktop Entry]\nType=Application\nName=Viewer & Co\nExec=\"" + QFile::encodeName(prog)
                                        + "\" --view %f\nMimeType=text/plain;\n");
    writeFile(base + "/docs/a b.txt", "text");
    writeFile(base + "/docs/c.txt", "text");
    // The PNG signature makes the content agree with the file name, so the type comes out the same
    // by either.
    writeFile(base + "/docs/d.png", "\x89PNG\r\n\x1a\n");
    QDir().mkpath(base + "/docs/folder");

    // Records the commands instead of starting them, so it has to exist before the menu is
    // invoked.
    ScriptedShellVerbs verbs;
    const ShellFolder docs = *ShellNamespace::bind(*ShellNamespace::parse(base + "/docs"));
    const auto menuOf = [&](const QStringList& items) {
        QList<ItemIdList> lists;
        for (const QString& name : items)
            lists.append(*docs.parse(name));
        return *ShellContextMenu::forItems(docs, lists);
    };
    const auto menu = menuOf({"a b.txt", "c.txt"});
    QMenu popup;
    // 1000 is the first menu id: each action carries it plus the verb, while invoke below takes
    // the bare verb.
    menu.fill(popup, 1000);
    ASSERT_GE(popup.actions().size(), 2);
    QMenu* with = popup.actions().at(1)->menu();
    ASSERT_TRUE(with);
    EXPECT_EQ(popup.actions().at(1)->text(), QStringLiteral("プログラムから開く"));
    ASSERT_EQ(with->actions().size(), 1);
    // The ampersand is doubled because Qt menus treat a single one as a shortcut marker.
    EXPECT_EQ(with->actions().at(0)->text(), "Viewer && Co");
    EXPECT_EQ(with->actions().at(0)->data().toInt(), 1000 + ShellVerb::OpenWithFirst);

    // The %f in the entry makes two runs for two files, and the blank in "a b.txt" does not split
    // its path.
    ASSERT_TRUE(menu.invoke(ShellVerb::OpenWithFirst));
    EXPECT_EQ(verbs.log(), (QStringList{"run " + prog + " --view " + base + "/docs/a b.txt",
                                        "run " + prog + " --view " + base + "/docs/c.txt"}));
    // With one application on offer, the next number stands for nothing and is refused.
    EXPECT_FALSE(menu.invoke(ShellVerb::OpenWithFirst + 1));

    // Mixed types, folders and types nobody handles get no submenu.
    for (const QStringList& items : {QStringList{"a b.txt", "d.png"}, QStringList{"folder"}, QStringList{"d.png"}}) {
        QMenu other;
        menuOf(items).fill(other, 1000);
        for (const QAction* action : other.actions())
            EXPECT_NE(action->text(), QStringLiteral("プログラムから開く")) << items.join(',').toStdString();
    }
}

// Where the platform cannot open a file (no desktop session; the offscreen platform of the
// tests has none), 開く runs the type's default application from the association files.
TEST(MimeApps, OpeningFallsBackToTheDefaultApplication)
{
    const QString base = testsupport::freshDir("open-default");
    const ScopedXdgDirs dirs(base);
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QString out = base + "/opened.out";
    const QString script = base + "/opener";
    // The script writes its arguments one per line to a temporary file and then renames it. The
    // wait below looks only for the final name, so it cannot find a half-written result.
    writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" " + QFile::encodeName(out) + "\n");
    ::chmod(QFile::encodeName(script).constData(), 0755);
    writeFile(apps + "/opener.desktop",
          "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + QFile::encodeName(script) + " %u\nMimeType=text/plain;\n");
    writeFile(base + "/note one.txt", "text");
    // Control bytes and an unknown ending keep this file from being taken for plain text, which
    // the opener would accept.
    writeFile(base + "/data.unknownkind", "\x01\x02");

    SystemShellVerbs system;
    ASSERT_TRUE(system.open(base + "/note one.txt"));
    // The opener runs as a separate process, so its output may appear after open has returned. The
    // loop waits at most 500 times 10 ms, about five seconds.
    for (int i = 0; i < 500 && !QFile::exists(out); ++i)
        QThread::msleep(10);
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    // A single line proves that the path came as one argument despite its blank. It is also a
    // plain path and not a file URL, although the entry asks with %u.
    EXPECT_EQ(result.readAll(), QFile::encodeName(base + "/note one.txt") + "\n");
    // A type nothing opens is refused.
    EXPECT_FALSE(system.open(base + "/data.unknownkind"));
}
