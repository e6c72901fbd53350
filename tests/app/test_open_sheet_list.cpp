// The open designs of the main window: opening the same file twice, folders, the
// questions for modified designs with their five and three buttons, Save As onto open and
// existing files, a cancelled new design, the caption, the paper dialog after opening a design
// of the older format, and the main road from a new design to the same bytes saved again.

#include "../document/DocumentTestObjects.h"
#include "ProgramTestSupport.h"
#include "app/OpenSheetList.h"
#include "app/VTMainForm.h"
#include "components/ToolbarButton97.h"
#include "document/EditingSheetAccess.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEditor.h"
#include "editor/ObjectKinds.h"
#include "editor/PopupRichEdit.h"
#include "editor/ShapeTools.h"
#include "platform/Exception.h"
#include "platform/UserPrompts.h"
#include "printing/PaperCheck.h"
#include "printing/PaperSelectDlg.h"
#include "VirtualScreen.h"
#include "../printing/CupsTestSupport.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "printing/PrinterControl.h"

#include <QAction>
#include <QtEndian>
#include <QPlainTextEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

using testsupport::readFile;
using programtest::settle;

// A one-card sheet of the registered class, untitled, or written to path.
std::unique_ptr<TSheetObject> makeSheet(const QString& path = QString())
{
    // The sheet gets whatever class is registered with the sheet manager at this moment, so the
    // fixture must have registered its class before any design is made.
    auto sheet = SheetManager().CreateSheet();
    auto paper = std::make_unique<TOnePaperType>();
    paper->Size = TCoordPoint(9100, 5500);
    paper->PrintableRect = TCoordRect(300, 250, 8800, 5250);
    sheet->NewType(std::move(paper), {});
    if (!path.isEmpty()) {
        // EXPECT and not ASSERT, since an ASSERT cannot be used in a function that returns a
        // value. A failed save is reported and the sheet is still returned.
        EXPECT_TRUE(sheet->SaveAs(path));
    }
    return sheet;
}

// Runs action; the paper dialog it brings up is answered from a timer.
void withPaperDialog(const std::function<void()>& action, const std::function<void(TPaperSelectDlg&)>& answer)
{
    // A modal dialog holds up the action until it is closed, so the answer has to come from inside
    // the dialog's own event loop, and the timer is started before the action for that reason. If
    // no dialog appears, the answer is not run and the timer ends with this function; callers that
    // need the dialog keep a flag.
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<TPaperSelectDlg*>(QApplication::activeModalWidget())) {
            // Stopped before answering, because the answer may run events itself and another tick
            // would then answer the same dialog twice.
            timer.stop();
            answer(*dialog);
        }
    });
    timer.start();
    action();
}

// Looks up a menu item and reports a missing one by name, which a crash in the caller would not
// tell.
QAction* fileItem(TVTMainForm& window, const char* name)
{
    QAction* item = window.Item(name);
    EXPECT_NE(item, nullptr) << name;
    return item;
}

// A window with its list of open designs and an empty folder for their files. Tests act either
// through the window, as a user would, or on the list directly when they need a step without its
// menu item.
class OpenSheetListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        programtest::useProgramKinds();
        // The registered class is shared by the whole test program. It is set before any sheet is
        // made and put back in TearDown, after the window and its sheets are gone.
        SheetManager().SetSheetClass<TVrelSheetObject>();
        dir = testsupport::freshDir(QStringLiteral("open-sheets"));
        window = std::make_unique<TVTMainForm>();
        window->CheckOnOpen = false;
        window->resize(700, 500);
        window->show();
        // The list is borrowed from the window and must not be used after the window has been
        // reset.
        list = window->GetOpenSheetList();
    }
    void TearDown() override
    {
        window.reset();
        SheetManager().SetSheetClass<TSheetObject>();
    }

    // Leaves a design on disk without opening it: the sheet that wrote the file is dropped at once
    // and just the path is returned.
    QString design(const QString& name)
    {
        const QString path = dir + QLatin1Char('/') + name;
        makeSheet(path);
        return path;
    }
    // Adds a modified sheet (untitled without a name) to the open designs.
    TSheetObject* addModified(const QString& name = QString())
    {
        auto sheet = makeSheet(name.isEmpty() ? QString() : design(name));
        // Marked after the sheet was written, so that saving cannot clear the mark again.
        sheet->SetModified();
        TSheetObject* added = sheet.get();
        list->AddSheet(std::move(sheet));
        return added;
    }

    QString dir;
    std::unique_ptr<TVTMainForm> window;
    TOpenSheetList* list = nullptr;
};

TEST_F(OpenSheetListTest, TheSameFileIsOpenedOnlyOnce)
{
    const QString path = design(QStringLiteral("card.vtd"));
    ScriptedUserPrompts prompts;
    ASSERT_TRUE(window->OpenDesign(path));
    TSheetObject* open = window->Sheet();
    // Under its own name and under another spelling of it.
    const QString spellings[] = {path, dir + QStringLiteral("/./card.vtd"), dir + QStringLiteral("/../open-sheets/card.vtd")};
    // The three spellings lead to one file: "/./" stays in the folder, and "/../open-sheets/"
    // leaves it and comes back, which is why the folder's name is repeated here. Comparing the
    // paths as plain text would open the design a second time.
    for (const QString& spelling : spellings) {
        prompts.clearLog();
        EXPECT_FALSE(window->OpenDesign(spelling));
        // The message repeats the spelling that was asked for, not the name the design was opened
        // under.
        EXPECT_EQ(prompts.texts(), QStringList{spelling + QStringLiteral(" は既にオープンされています")});
        EXPECT_EQ(window->Sheet(), open);
        EXPECT_EQ(list->GetCount(), 1);
    }
}

TEST_F(OpenSheetListTest, AShortcutOpensItsTargetAndABrokenOneIsTriedAsItself)
{
    const QString target = design(QStringLiteral("target.vtd"));
    // The capital extension checks that case does not matter. The link points to the design, and
    // the opened sheet must bear the target's name, so that a later save goes to the design and
    // not to the link.
    const QString link = dir + QStringLiteral("/link.LNK");
    ASSERT_TRUE(QFile::link(target, link));
    ScriptedUserPrompts prompts;
    ASSERT_TRUE(window->OpenDesign(link));
    EXPECT_EQ(window->Sheet()->GetFileName(), target);
    EXPECT_TRUE(prompts.log().empty());

    // Not a link: read as a design of its own, which it is not.
    const QString broken = dir + QStringLiteral("/broken.lnk");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a link");
    file.close();
    // The attempt fails with one message, and the design opened before stays current.
    EXPECT_FALSE(window->OpenDesign(broken));
    EXPECT_EQ(prompts.log().size(), 1u);
    EXPECT_EQ(window->Sheet()->GetFileName(), target);
}

TEST_F(OpenSheetListTest, AFolderLeavesTheLastDesignOpen)
{
    // Written out of order and with one capital extension. In name order the last is c.VTD, so
    // that is the one expected to remain open; the text file in the same folder must not be tried.
    for (const char* name : {"b.vtd", "a.vtd", "c.VTD"})
        design(QString::fromLatin1(name));
    QFile other(dir + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    ASSERT_TRUE(window->OpenDesign(dir));
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_EQ(window->Sheet()->GetFileName(), dir + QStringLiteral("/c.VTD"));

    const QString empty = testsupport::freshDir(QStringLiteral("open-sheets-empty"));
    // A folder without designs counts as a failure to open, and it must not close what is already
    // open.
    EXPECT_FALSE(window->OpenDesign(empty));
    EXPECT_EQ(window->Sheet()->GetFileName(), dir + QStringLiteral("/c.VTD"));
}

TEST_F(OpenSheetListTest, ModifiedDesignsAreAskedWithFiveButtonsThenThree)
{
    TSheetObject* a = addModified(QStringLiteral("a.vtd"));
    TSheetObject* b = addModified(QStringLiteral("b.vtd"));
    ScriptedUserPrompts prompts;
    // One answer is queued for each question, in the order the questions come.
    prompts.queueAnswer(UserPrompts::IdNo);
    prompts.queueAnswer(UserPrompts::IdNo);
    EXPECT_TRUE(window->QuerySaveAll());
    ASSERT_EQ(prompts.log().size(), 2u);
    EXPECT_EQ(prompts.log()[0].text, QStringLiteral("aのデータが変更されています\r保存しますか"));
    // The first question offers the answers for all because another modified design is still
    // waiting. The last has nothing after it, so it offers three buttons.
    EXPECT_EQ(prompts.log()[0].buttons, UserPrompts::YesNoCancelAll);
    EXPECT_EQ(prompts.log()[1].text, QStringLiteral("bのデータが変更されています\r保存しますか"));
    EXPECT_EQ(prompts.log()[1].buttons, UserPrompts::YesNoCancel);
    // Each was made current while it was asked about.
    EXPECT_EQ(window->Sheet(), b);
    // Answering No lets the caller go on but does not clear the mark, which is why the next call
    // asks about the same two designs again.
    EXPECT_TRUE(a->IsModified() && b->IsModified());

    // Cancel stops; No to All answers yes to closing without saving anything more.
    prompts.clearLog();
    prompts.queueAnswer(UserPrompts::IdCancel);
    EXPECT_FALSE(window->QuerySaveAll());
    // One entry shows that the second design was not asked about after Cancel.
    EXPECT_EQ(prompts.log().size(), 1u);
    prompts.clearLog();
    prompts.queueAnswer(UserPrompts::IdNoToAll);
    EXPECT_TRUE(window->QuerySaveAll());
    // Again one question for two designs, but this time the result is true: the caller may close,
    // although both are still modified.
    EXPECT_EQ(prompts.log().size(), 1u);
    EXPECT_TRUE(a->IsModified() && b->IsModified());
}

TEST_F(OpenSheetListTest, YesToAllSavesTheRestAndAnUntitledOneStillAsksItsName)
{
    TSheetObject* a = addModified(QStringLiteral("a.vtd"));
    TSheetObject* b = addModified(QStringLiteral("b.vtd"));
    TSheetObject* untitled = addModified();
    ScriptedUserPrompts prompts;
    prompts.queueAnswer(UserPrompts::IdYesToAll);
    const QString named = dir + QStringLiteral("/named.vtd");
    // The scripted prompts take the answer for a save dialog from the same queue as for an open
    // dialog.
    prompts.queueOpenFile(named);
    EXPECT_TRUE(window->QuerySaveAll());
    // Three designs give two entries: the question answered for all of them, and the file dialog
    // for the one without a name. The two that have names are saved silently.
    ASSERT_EQ(prompts.log().size(), 2u);
    EXPECT_EQ(prompts.log()[0].kind, ScriptedUserPrompts::Entry::Message);
    EXPECT_EQ(prompts.log()[0].buttons, UserPrompts::YesNoCancelAll);
    EXPECT_EQ(prompts.log()[1].kind, ScriptedUserPrompts::Entry::SaveFile);
    EXPECT_EQ(prompts.log()[1].text, QStringLiteral("VistrelⅡ (*.VTD *.vtd)"));
    for (TSheetObject* sheet : {a, b, untitled})
        EXPECT_FALSE(sheet->IsModified());
    EXPECT_EQ(untitled->GetFileName(), named);
    EXPECT_TRUE(QFile::exists(named));
    // The untitled one was made current to be named.
    EXPECT_EQ(window->Sheet(), untitled);
}

TEST_F(OpenSheetListTest, AYesWhoseSaveIsCancelledAsksAgain)
{
    TSheetObject* untitled = addModified();
    ScriptedUserPrompts prompts;
    // No file name is queued, so the save dialog that follows Yes counts as cancelled. The design
    // is still unsaved, the question comes back, and No ends it: question, file dialog, question
    // make the three entries.
    prompts.queueAnswer(UserPrompts::IdYes);
    prompts.queueAnswer(UserPrompts::IdNo);
    EXPECT_TRUE(window->QuerySaveAll());
    ASSERT_EQ(prompts.log().size(), 3u);
    EXPECT_EQ(prompts.log()[1].kind, ScriptedUserPrompts::Entry::SaveFile);
    EXPECT_EQ(prompts.log()[2].text, prompts.log()[0].text);
    EXPECT_TRUE(untitled->IsModified());
}

TEST_F(OpenSheetListTest, SaveAsOntoOpenAndExistingFiles)
{
    const QString other = design(QStringLiteral("other.vtd"));
    const QString existing = design(QStringLiteral("existing.vtd"));
    const QByteArray existingBytes = readFile(existing);
    // The three files play different parts: other.vtd is open in the window, existing.vtd is just
    // on disk, and mine.vtd belongs to the design being saved.
    list->AddSheet(makeSheet(other));
    TSheetObject* sheet = addModified(QStringLiteral("mine.vtd"));
    ScriptedUserPrompts prompts;

    // Onto the other open design: refused.
    prompts.queueOpenFile(other);
    EXPECT_FALSE(list->SaveSheetAs(sheet));
    // Entry 0 is the file dialog itself, so the message is at index 1.
    EXPECT_EQ(prompts.texts().value(1), other + QStringLiteral("はオープン中のファイルです\r別のファイルの書き込みはできません"));
    EXPECT_EQ(sheet->GetFileName(), dir + QStringLiteral("/mine.vtd"));

    // Onto an existing file: asked; No keeps the file, Yes writes it.
    prompts.clearLog();
    prompts.queueOpenFile(existing);
    prompts.queueAnswer(UserPrompts::IdNo);
    EXPECT_FALSE(list->SaveSheetAs(sheet));
    EXPECT_EQ(prompts.texts().value(1), QStringLiteral("既存のファイルに上書きして良いのですね？"));
    // The bytes are compared because the file must be untouched after No, and not merely still
    // there.
    EXPECT_EQ(readFile(existing), existingBytes);
    prompts.queueOpenFile(existing);
    prompts.queueAnswer(UserPrompts::IdYes);
    EXPECT_TRUE(list->SaveSheetAs(sheet));
    EXPECT_EQ(sheet->GetFileName(), existing);
    EXPECT_FALSE(sheet->IsModified());

    // Onto its own name: written at once.
    prompts.clearLog();
    sheet->SetModified();
    prompts.queueOpenFile(existing);
    EXPECT_TRUE(list->SaveSheetAs(sheet));
    // The file exists, but it is the design's own, so the file dialog is the single entry and no
    // overwrite question follows.
    EXPECT_EQ(prompts.log().size(), 1u);
}

TEST_F(OpenSheetListTest, CaptionAndFileCommandsWithoutADesign)
{
    ScriptedUserPrompts prompts;
    EXPECT_EQ(window->GetCaptionText(), QStringLiteral("なし"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("VistrelⅡ - なし"));
    // No current design: the file commands do nothing.
    for (const char* item : {"SaveItem", "NewSaveItem", "PaperSetItem", "PrintItem"})
        fileItem(*window, item)->trigger();
    settle();
    EXPECT_TRUE(prompts.log().empty());
    // An empty log covers the scripted prompts; the paper and print dialogs are windows of their
    // own, so they are looked for separately.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    list->AddSheet(makeSheet());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("VistrelⅡ - 無題"));
    // Just the last extension is dropped for the caption: name.with.dots.vtd must give
    // name.with.dots and not name.
    const QString path = dir + QStringLiteral("/name.with.dots.vtd");
    prompts.queueOpenFile(path);
    fileItem(*window, "NewSaveItem")->trigger();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("VistrelⅡ - name.with.dots"));
    EXPECT_TRUE(window->CloseAll(true));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("VistrelⅡ - なし"));
    EXPECT_TRUE(window->View().RulerPanel()->isHidden());
}

TEST_F(OpenSheetListTest, ACancelledNewDesignKeepsTheDocument)
{
    const QString path = design(QStringLiteral("kept.vtd"));
    ASSERT_TRUE(window->OpenDesign(path));
    TSheetObject* kept = window->Sheet();
    // Starts as false, so the check below also fails if the dialog never came up.
    bool cancelled = false;
    withPaperDialog([&] { fileItem(*window, "NewItem")->trigger(); },
                    [&](TPaperSelectDlg& dialog) {
                        cancelled = dialog.CancelButton()->isEnabled();
                        dialog.CancelButton()->click();
                    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(window->Sheet(), kept);
    EXPECT_EQ(list->GetCount(), 1);
}

TEST_F(OpenSheetListTest, ASheetLeftOnABackCardComesBackOnItsFirstFrontCard)
{
    auto sheet = SheetManager().CreateSheet();
    auto paper = std::make_unique<TOnePaperType>();
    paper->Size = TCoordPoint(9100, 5500);
    TSheetOptions options;
    options.BackSide = true;
    sheet->NewType(std::move(paper), options);
    TSheetObject* twoSided = sheet.get();
    list->AddSheet(std::move(sheet));
    // Leaves the first sheet on its back card, so that coming back to it later can be told from
    // simply staying where it was.
    window->ShowBackSide();
    ASSERT_EQ(window->EditingUnit().GetCard(), twoSided->BackCards()[0].get());
    TSheetObject* other = addModified();
    // Adding the other design makes it current. The slot of the sheet left behind holds -1 and no
    // card, so returning to it starts from the first front card.
    EXPECT_EQ(list->GetSlot(list->IndexOfSheet(twoSided)).CardIndex, -1);
    EXPECT_FALSE(twoSided->IsActive());
    EXPECT_TRUE(other->IsActive());
    list->SetCurrentSheet(twoSided);
    EXPECT_EQ(window->EditingUnit().GetCard(), twoSided->FrontCards()[0].get());
    // The editing unit and the view each hold a card, and the two must agree after the change.
    EXPECT_EQ(window->View().GetCard(), twoSided->FrontCards()[0].get());

    auto loose = makeSheet();
    // A sheet that was not added to the list cannot be made current; the list refuses it with an
    // exception.
    EXPECT_THROW(list->SetCurrentSheet(loose.get()), Exception);
}

TEST_F(OpenSheetListTest, ADesignOfTheOlderFormatBringsThePaperDialogWithoutCancel)
{
    const QString path = design(QStringLiteral("old.vtd"));
    QFile file(path);
    // Opened for reading and writing, because opening for writing alone would cut the file to
    // nothing before the version is patched.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The signature takes bytes 0 to 5 and the version the next two, low byte first: 2C 01 is
    // 0x012C, which is 300. Designs saved now have 90 01 there, which is 400.
    file.seek(6);
    file.write(QByteArray::fromHex("2C01"));  // version 300
    file.close();
    window->CheckOnOpen = true;
    ScriptedUserPrompts prompts;
    // Starts as true, so that the dialog has to prove the opposite; whether it came up at all is
    // kept in a flag of its own.
    bool cancelEnabled = true;
    bool shown = false;
    withPaperDialog(
        [&] {
            ASSERT_TRUE(window->OpenDesign(path));
            EXPECT_TRUE(window->Sheet()->IsOldFormat());
            // Part of the action because the timer ends with it: a dialog that comes up after
            // OpenDesign has returned is still answered.
            settle();
        },
        [&](TPaperSelectDlg& dialog) {
            shown = true;
            cancelEnabled = dialog.CancelButton()->isEnabled();
            dialog.OkButton()->click();
        });
    EXPECT_TRUE(shown);
    EXPECT_FALSE(cancelEnabled);
    EXPECT_EQ(prompts.texts().value(0), PaperCheckMessage(PaperCheckOldVersion, QString()));
}

namespace {

// The bytes of the card's printable rectangle in a design file: after the signature and the
// version, the paper type's id word, its two names, its size and a reserved word.
QByteArray printableRectBytes(const QByteArray& file)
{
    // Walks the file to the rectangle, since the two names before it vary in length. With names of
    // 9 and 2 bytes the offset goes from 12 to 25, then 31, and the 16 bytes of size and reserved
    // word bring it to 47.
    qsizetype at = 8 + 4;
    for (int text = 0; text < 2; ++text) {
        if (file.size() < at + 4)
            return {};
        qint32 length = 0;
        // Copied out byte by byte, because the length can lie at any offset and need not be
        // aligned for an integer.
        std::memcpy(&length, file.constData() + at, 4);
        at += 4 + qFromLittleEndian(length);
    }
    at += 14 + 2;
    // A file that ends too early gives an empty result, which the caller tells from a real
    // rectangle by its size of 30.
    return file.size() >= at + 30 ? file.mid(at, 30) : QByteArray();
}

} // namespace

// Designs carried between printers and machines open on their own paper: stored sizes within a
// millimetre of the printer's (other drivers' rounding, the paper turned) pass the check on the
// private print server's card queue and on the PDF file printer; a design naming a printer this
// machine lacks brings the paper dialog on the current printer with the design's paper and
// margins, and OK without a change keeps the card's rectangle to the byte.
TEST_F(OpenSheetListTest, DesignsFromOtherPrintersAndMachinesKeepTheirCard)
{
    REQUIRE_CUPS();
    // Both cards lie at 10 mm, 15 mm from the corner of the paper. On A4 the card is 91 x 55 mm;
    // its right edge at 101 mm would pass the edge of a postcard 100 mm wide, so that one is 80 mm
    // wide.
    const TCoordRect a4Card(1000, 1500, 10100, 7000);
    const TCoordRect postcardCard(1000, 1500, 9000, 7000);
    // A code of 0 means that the design opens without a question; any other is the paper check's
    // code, for which the dialog must come. The widest difference accepted is the postcard's 14700
    // against 14800, just 1 mm. Landscape is expected where the width exceeds the height, as in
    // 29700 x 21000.
    const struct {
        const char* what;
        const char* printer;  // nullptr: the printer the design is opened on
        const char* paper;
        qint32 w, h;
        TCoordRect card;
        int code;
        bool landscape;
    } cases[] = {
        {"A4, nominal", nullptr, "A4", 21000, 29700, a4Card, 0, false},
        {"A4, one unit off", nullptr, "A4", 21001, 29701, a4Card, 0, false},
        {"A4 of another driver", nullptr, "A4", 20990, 29690, a4Card, 0, false},
        {"A4 of a third driver", nullptr, "A4", 20997, 29693, a4Card, 0, false},
        {"はがき", nullptr, "はがき", 10000, 14800, postcardCard, 0, false},
        {"はがき of another driver", nullptr, "はがき", 10000, 14700, postcardCard, 0, false},
        {"A4 turned", nullptr, "A4", 29700, 21000, a4Card, 0, true},
        {"a printer this machine lacks", "OtherPC LBP-3000", "A4", 21000, 29700, a4Card, 2, false},
        {"はがき on a printer this machine lacks", "OtherPC LBP-3000", "はがき", 10000, 14700, postcardCard, 2, false},
        {"another driver's A4 on a printer this machine lacks", "OtherPC LBP-3000", "A4", 20990, 29690, a4Card, 2, false},
        {"A4 lying on a printer this machine lacks", "OtherPC LBP-3000", "A4", 29700, 21000, a4Card, 2, true},
    };
    struct Machine {
        const char* what;
        QString printer;
        bool builtInOnly;  // a machine without print queues
    };
    const Machine machines[] = {{"card queue", QStringLiteral("vrel-card"), false},
                                {"PDF file printer", BuiltInPdfPrinter::name(), true}};
    // Kept so that the variable can be put back at the end. A null value means it was not set,
    // which is different from being set to nothing.
    const QByteArray lpdest = qgetenv("LPDEST");
    for (const Machine& m : machines) {
        SCOPED_TRACE(m.what);
        // The machine's default printer is the one the designs open on.
        std::optional<ScriptedPrintSystem> queueless;
        if (m.builtInOnly) {
            queueless.emplace();
            PrinterInfo pdf;
            pdf.name = BuiltInPdfPrinter::name();
            pdf.driver = BuiltInPdfPrinter::driver();
            pdf.port = QStringLiteral("FILE:");
            pdf.builtIn = true;
            pdf.isDefault = true;
            queueless->addPrinter(pdf, BuiltInPdfPrinter::capabilities());
        } else {
            PrintSystem::setInstance(nullptr);
            // LPDEST names the default destination for CUPS, so the queue under test becomes the
            // default without any change to the server.
            qputenv("LPDEST", m.printer.toUtf8());
        }
        // The printers are read again first and the printer control is told afterwards, so that it
        // meets the new default before the first design is opened.
        PrintSystem::instance().refresh();
        PrinterControl().CheckPrinterChanges();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const QString printer = c.printer ? QString::fromUtf8(c.printer) : m.printer;
            const QString path = dir + QStringLiteral("/carried.vtd");
            {
                auto sheet = SheetManager().CreateSheet();
                auto paper = std::make_unique<TOnePaperType>();
                paper->Group = Cp932String::fromUnicode(printer);
                paper->PaperName = Cp932String::fromUnicode(QString::fromUtf8(c.paper));
                paper->Size = TCoordPoint(c.w, c.h);
                paper->PrintableRect = c.card;
                sheet->NewType(std::move(paper), {});
                // The cases share one path. Removing the file first makes sure that the bytes read
                // below were written by this case.
                QFile::remove(path);
                ASSERT_TRUE(sheet->SaveAs(path));
            }
            const QByteArray original = printableRectBytes(readFile(path));
            // Without this, two unreadable files would give two empty results and the comparison
            // at the end would pass.
            ASSERT_EQ(original.size(), 30);
            // The design of the case before has the same path and would be refused as already
            // open.
            ASSERT_TRUE(list->CloseAll(true));
            // Switched on just around the opening, which is the step under test.
            window->CheckOnOpen = true;
            ScriptedUserPrompts prompts;
            bool shown = false;
            TCoordRect offered;
            withPaperDialog(
                [&] {
                    ASSERT_TRUE(window->OpenDesign(path));
                    settle();
                },
                [&](TPaperSelectDlg& dialog) {
                    shown = true;
                    // Taken before OK is pressed, because the dialog closes and the values it
                    // offered are gone with it.
                    offered = dialog.WorkingPaperType().PrintableRect;
                    dialog.OkButton()->click();
                });
            window->CheckOnOpen = false;
            // Both directions matter: a paper that fits must not bring the dialog, and a missing
            // printer must.
            EXPECT_EQ(shown, c.code != 0);
            if (c.code != 0) {
                EXPECT_EQ(prompts.texts().value(0), PaperCheckMessage(c.code, printer));
                // The design's margins are offered as they are: they fit the printer.
                EXPECT_TRUE(offered.IsEqual(c.card)) << offered.GetLeft().GetValue() << " " << offered.GetTop().GetValue()
                                                     << " " << offered.GetRight().GetValue() << " "
                                                     << offered.GetBottom().GetValue();
            } else {
                EXPECT_TRUE(prompts.texts().isEmpty()) << prompts.texts().join(u'\n').toStdString();
            }
            ASSERT_NE(window->Sheet(), nullptr);
            // Whether or not the dialog came, the design now belongs to this machine's printer.
            // For a design from elsewhere the name changes, while the card's rectangle must not.
            EXPECT_EQ(window->Sheet()->GetPaperType().Group.toUnicode(), m.printer);
            EXPECT_EQ(PrinterDevice::global().printerName(), m.printer);
            EXPECT_EQ(PrinterDevice::global().landscape(), c.landscape);
            // Marked as modified so that the save has a reason to write the file.
            window->Sheet()->SetModified();
            fileItem(*window, "SaveItem")->trigger();
            settle();
            // Compared as hex text, so a failure shows which bytes differ.
            EXPECT_EQ(printableRectBytes(readFile(path)).toHex(' '), original.toHex(' '));
        }
    }
    ASSERT_TRUE(list->CloseAll(true));
    if (lpdest.isNull())
        qunsetenv("LPDEST");
    else
        qputenv("LPDEST", lpdest);
    // Goes back to the ordinary print system and reads the printers again, so the tests after this
    // one do not see the printers set up here.
    PrintSystem::setInstance(nullptr);
    PrintSystem::instance().refresh();
    PrinterControl().CheckPrinterChanges();
}

// The main road: a new design, something drawn on it, saved under a name, closed, opened and
// saved again gives the same bytes. The steps that put objects on the card are a list, so that
// further tools join the road as they come.
TEST_F(OpenSheetListTest, MainRoadFromANewDesignToTheSameBytes)
{
    ScriptedUserPrompts prompts;
    TVTMainForm& w = *window;
    withPaperDialog([&] { fileItem(w, "NewItem")->trigger(); }, [](TPaperSelectDlg& dialog) { dialog.OkButton()->click(); });
    ASSERT_NE(w.Sheet(), nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("VistrelⅡ - 無題"));
    settle();

    TCardEditor& view = w.View();
    // Mouse events go to the native window and not to a widget, so Qt finds the widget under the
    // pointer as it does for a real mouse. Positions are therefore converted from the view to the
    // window.
    QWindow* handle = w.windowHandle();
    const auto onWindow = [&](QPoint p) { return view.mapTo(&w, p); };
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(handle, Qt::LeftButton, {}, onWindow(from));
        // A small move comes first and the jump to the end second, so the tool sees a drag under
        // way and not just a press and a release.
        QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, {}, onWindow(from + QPoint(1, 1)));
        QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, {}, onWindow(to));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, onWindow(to));
        settle();
    };
    const std::vector<std::function<void()>> drawing = {
        // A rectangle with the "四角" tool.
        [&] {
            QTest::mouseClick(w.Button("RectangleBtn"), Qt::LeftButton);
            drag(QPoint(view.width() / 4, view.height() / 4), QPoint(view.width() / 2, view.height() / 2));
        },
        // A text typed in place with the "文字" tool, committed by Escape.
        [&] {
            QTest::mouseClick(w.Button("CharBtn"), Qt::LeftButton);
            // Starts 20 pixels right of the middle, clear of the rectangle, which ends at the
            // middle.
            drag(QPoint(view.width() / 2 + 20, view.height() / 4), QPoint(view.width() - 20, view.height() / 2));
            TPopupRichEdit* popup = TPopupRichEdit::Existing();
            // An ASSERT inside a step leaves just that step. The count of objects after the loop
            // then stops the test, because the text is missing.
            ASSERT_TRUE(popup && popup->IsEditing());
            // Key input needs the popup to be the active window, and the window system may take a
            // moment to make it so.
            ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isActiveWindow(); }));
            QWidget* edit = popup->RichEdit().horizontalView();
            QTest::keyClicks(edit, QStringLiteral("ABC"));
            QTest::keyClick(edit, Qt::Key_Escape);
            settle();
            ASSERT_FALSE(popup->IsEditing());
        },
    };
    for (const auto& step : drawing)
        step();
    TCardObject& card = *w.Sheet()->FrontCards()[0];
    // Each step has to add exactly one object, or this comparison with the length of the list no
    // longer holds.
    ASSERT_EQ(card.ObjectCount(), int(drawing.size()));

    const QString path = dir + QStringLiteral("/road.vtd");
    prompts.queueOpenFile(path);
    fileItem(w, "NewSaveItem")->trigger();
    const QByteArray saved = readFile(path);
    ASSERT_GE(saved.size(), 8);
    // Six letters of signature and the version, low byte first: 90 01 is 0x0190, or 400.
    EXPECT_EQ(saved.left(8), QByteArray("J&X-DT\x90\x01", 8));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("VistrelⅡ - road"));

    // Closed: nothing to ask, the window goes.
    EXPECT_TRUE(w.close());
    EXPECT_EQ(w.Sheet(), nullptr);
    w.show();
    prompts.queueOpenFile(path);
    fileItem(w, "OpenItem")->trigger();
    ASSERT_NE(w.Sheet(), nullptr);
    EXPECT_EQ(w.Sheet()->FrontCards()[0]->ObjectCount(), int(drawing.size()));
    // Removed after loading, so the bytes compared below can come only from the second save.
    QFile::remove(path);
    // Shortcuts are matched against the active window, so the window is made active before Ctrl+S
    // is sent.
    QApplication::setActiveWindow(&w);
    QTest::keyClick(&view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readFile(path), saved);
    // Only the two file dialogs were shown.
    EXPECT_EQ(prompts.log().size(), 2u);
}

} // namespace
