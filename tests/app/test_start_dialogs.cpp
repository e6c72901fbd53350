// The start dialog, the template dialog and the template registration dialog: the printer
// checks before the start dialog, the start dialog staying until a document is open, the
// template lists of each tab, loading and previewing a template as an untitled document, the
// tab and icon size kept for the run, and registering and deleting user templates.

#include "ProgramTestSupport.h"
#include "app/CardDataViewer.h"
#include "app/OpenSheetList.h"
#include "app/StartDialogs.h"
#include "app/VTMainForm.h"
#include "app/VrelEnviron.h"
#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/EditingSheetAccess.h"
#include "document/SheetObject.h"
#include "platform/PrintSystem.h"
#include "platform/UserPrompts.h"
#include "printing/PaperSelectDlg.h"
#include "printing/PaperType.h"
#include "printing/PrinterControl.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using programtest::onModal;
using programtest::settle;

// The controller: records what the dialogs ask of it and keeps one document.
struct FakeControl : I_StartControl {
    // Requests are kept in the order they arrive. Tests compare the whole list, so an extra,
    // missing or reordered request fails them. GetCurrentSheet and GetTemplateFolder leave no
    // entry, because they are plain queries.
    QStringList calls;
    // The one open document, owned here. GetCurrentSheet hands out a raw pointer that no longer
    // holds after CloseAll or AddSheet.
    std::unique_ptr<TSheetObject> current;
    // Runs after the request is logged. A test fills current from it to play a user who ended up
    // with a document; left empty, it plays one who backed out.
    std::function<void()> onCreate;
    std::function<void()> onOpen;
    // False plays a cancelled save question, which must stop the template path before CloseAll.
    bool saveAnswer = true;
    QString folder;

    TSheetObject* GetCurrentSheet() override { return current.get(); }
    void CreateSheet() override
    {
        calls << QStringLiteral("CreateSheet");
        if (onCreate)
            onCreate();
    }
    void ExecuteOpenDialog() override
    {
        calls << QStringLiteral("ExecuteOpenDialog");
        if (onOpen)
            onOpen();
    }
    bool QuerySaveAll() override
    {
        calls << QStringLiteral("QuerySaveAll");
        return saveAnswer;
    }
    void CloseAll() override
    {
        calls << QStringLiteral("CloseAll");
        current.reset();
    }
    // Takes ownership and destroys whatever current held. On the template path CloseAll has
    // already emptied it.
    void AddSheet(std::unique_ptr<TSheetObject> sheet) override
    {
        calls << QStringLiteral("AddSheet");
        current = std::move(sheet);
    }
    void CheckSheetPrinterAndPaper() override { calls << QStringLiteral("CheckSheetPrinterAndPaper"); }
    QString GetTemplateFolder() override { return folder; }
};

// The editing unit that TEditingSheetAccess asks for, with empty reactions, so the paper dialog
// can be run without an editor window.
class PlainUnit : public TEditingUnit {
public:
    void EditingStateChanged() override {}
    void ShowCardEditor() override {}
};

// A one-card design of 91 x 55 mm whose card background has the colour.
std::unique_ptr<TSheetObject> makeSheet(quint32 colour)
{
    auto sheet = std::make_unique<TSheetObject>();
    auto paper = std::make_unique<TOnePaperType>();
    // Lengths are in hundredths of a millimetre: 91 mm is 9100 and 55 mm is 5500.
    paper->Size = TCoordPoint(9100, 5500);
    // Leaves 3 mm at the left and right (9100 - 8800 = 300) and 2.5 mm at the top and bottom (5500
    // - 5250 = 250).
    paper->PrintableRect = TCoordRect(300, 250, 8800, 5250);
    // Ownership of the paper passes to the sheet here, so paper must not be used below. The type
    // goes in before the first front card is addressed.
    sheet->NewType(std::move(paper), {});
    // The colour works as a fingerprint: tests read it back from a loaded sheet to tell which file
    // it came from.
    sheet->FrontCards()[0]->GetBackImage().SetColor(colour);
    return sheet;
}

// A failed ASSERT leaves just this helper. The calling test is marked as failed but runs on, so
// later failures there may follow from this one.
void writeDesign(const QString& path, quint32 colour)
{
    ASSERT_TRUE(makeSheet(colour)->SaveAs(path)) << path.toStdString();
}

// Listing goes by extension and does not open files, so such a file shows up in the template list
// and fails only when it is selected.
void writeJunk(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("J&X-DT\x90\x01not a design", 18);
}

using testsupport::readFile;

// Keeps the order of the rows, so comparing the result checks the sorting of the list as well as
// its contents.
QStringList captions(const QListWidget& list)
{
    QStringList result;
    for (int i = 0; i < list.count(); ++i)
        result << list.item(i)->text();
    return result;
}

// Gives null when no entry has exactly this caption. The deletion test relies on that to see that
// an entry has gone; elsewhere the caption must exist, or nothing gets selected.
QListWidgetItem* itemNamed(QListWidget& list, const QString& caption)
{
    const QList<QListWidgetItem*> found = list.findItems(caption, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
}

// One printer with an A4 paper, one printer without papers.
PrinterCapabilities a4Caps()
{
    PaperInfo a4;
    a4.id = 9;
    a4.name = Cp932String::fromAscii("A4");
    a4.keyword = QStringLiteral("A4");
    // Hundredths of a millimetre again: 210 x 297 mm, with 5 mm on each side from the 500 below.
    a4.width = 21000;
    a4.height = 29700;
    a4.left = a4.top = a4.right = a4.bottom = 500;
    PrinterCapabilities caps;
    caps.papers = {a4};
    caps.dpiX = caps.dpiY = 150;
    return caps;
}

// The port is built from the name, so two printers in one test differ in both, while they share
// the driver.
PrinterInfo printer(const QString& name)
{
    PrinterInfo info;
    info.name = name;
    info.driver = QStringLiteral("Laser 1");
    info.port = QStringLiteral("socket://") + name;
    return info;
}

// Both messages are compared character by character, including the \r between the sentences and
// the full-width digit in the second.
const QString noPrinterText = QStringLiteral("使用できるプリンタがありません。\rVistrelⅡは、プリンタが何も導入されていないとご使用になれません。\rVistrelⅡを終了します。");
const QString noPaperText = QStringLiteral("導入されているプリンタには用紙情報がありません。\rVistrelⅡでは、用紙情報を持つプリンタが最低１つは必要です。\rVistrelⅡを終了します。");

// Gives each test its own prompt script, controller and template folder. The folder starts without
// templates; tests that need them call writeTemplates.
class StartDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramIdentity();
        RegisterPaperTypeClasses();
        // The tab and icon size are static and outlive a dialog, so without this a test would
        // start with what an earlier one left behind.
        TTemplateDlg::ResetRemembered();
        folder = testsupport::freshDir(QStringLiteral("templates"));
        // The controller reports the same folder that the tests pass directly to dialogs, so both
        // ways of opening one list the same files.
        control.folder = folder;
    }

    // Templates of each kind, with extensions in either case, and what the lists must skip.
    void writeTemplates()
    {
        writeDesign(folder + QStringLiteral("/Blue.VT1"), 0x00FF0000);
        writeDesign(folder + QStringLiteral("/x.vt1"), 0x000000FF);
        // Has a valid extension but unreadable contents: it must be listed, and reported once it
        // is selected.
        writeJunk(folder + QStringLiteral("/broken.VT1"));
        // A readable design that must stay out of the list because its name starts with a dot.
        writeDesign(folder + QStringLiteral("/.hidden.VT1"), 0x0000FF00);
        // A directory with a template's extension. A listing that went by name alone would show
        // it.
        QDir(folder).mkdir(QStringLiteral("folder.VT1"));
        writeDesign(folder + QStringLiteral("/Wide.VT2"), 0x0000FF00);
        // Only the last extension is cut off for the caption, which makes this one "Post.card".
        writeDesign(folder + QStringLiteral("/Post.card.VT3"), 0x00808080);
        writeDesign(folder + QStringLiteral("/Mine.VTD"), 0x00FFFF00);
        writeDesign(folder + QStringLiteral("/own.vtd"), 0x0000FFFF);
        // No tab lists this extension. Its base name matches Blue.VT1, so a loose match on the
        // extension would show a second "Blue".
        writeDesign(folder + QStringLiteral("/Blue.VTX"), 0x00FF00FF);
    }

    // Answers the message boxes from a queue and logs them. The log keeps growing within a test,
    // so loops over cases clear it first.
    ScriptedUserPrompts prompts;
    FakeControl control;
    QString folder;
};

// --- start dialog --------------------------------------------------------------------------------

TEST_F(StartDialogsTest, WithoutAUsablePrinterTheStartDialogSaysSoAndEnds)
{
    struct Case {
        const char* name;
        std::vector<std::pair<QString, bool>> printers;  // name, has papers
        QString message;                                 // empty: the dialog comes up
    };
    // The third case shows that a printer without papers does no harm as long as another one has
    // some.
    const Case cases[] = {
        {"no printer", {}, noPrinterText},
        {"one printer without papers", {{QStringLiteral("Bare"), false}}, noPaperText},
        {"two printers, one without papers", {{QStringLiteral("Bare"), false}, {QStringLiteral("Office"), true}}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrintSystem system;
        for (const auto& [name, papers] : c.printers) {
            // An empty PrinterCapabilities has no papers, which is what makes the printer unusable
            // here.
            system.addPrinter(printer(name), papers ? a4Caps() : PrinterCapabilities{});
        }
        // Made once the print system and its printers are in place, and destroyed before them,
        // since locals go in reverse order.
        TPrinterControl printers;
        prompts.clearLog();
        control.calls.clear();
        bool shown = false;
        // The handler is set only where a dialog is expected. One left waiting would act on the
        // next modal dialog, in another case or test.
        if (c.message.isEmpty()) {
            onModal<TStartDlg>([&](TStartDlg& dialog) {
                shown = true;
                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("VistrelⅡ"));
                dialog.EndBtn()->click();
            });
        }
        // Blocks until the dialog closes, so the handler above has to be in place first. The
        // result is false in all three cases: twice for want of a usable printer, once because the
        // end button was pressed.
        EXPECT_FALSE(ExecuteStartDlg(control, printers));
        EXPECT_EQ(shown, c.message.isEmpty());
        // Neither the printer checks nor the end button may ask the controller for anything.
        EXPECT_TRUE(control.calls.isEmpty());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(prompts.log().empty());
        } else {
            ASSERT_EQ(prompts.log().size(), 1u);
            EXPECT_EQ(prompts.log()[0].text, c.message);
            EXPECT_EQ(prompts.log()[0].icon, UserPrompts::Information);
            EXPECT_EQ(prompts.log()[0].buttons, UserPrompts::Ok);
        }
    }
}

TEST_F(StartDialogsTest, EachChoiceAsksTheControllerAndTheDialogStaysUntilADocumentIsOpen)
{
    writeTemplates();
    struct Case {
        const char* choice;
        bool makesDocument;
        QStringList calls;
    };
    const Case cases[] = {
        {"NewButton", false, {QStringLiteral("CreateSheet")}},
        {"NewButton", true, {QStringLiteral("CreateSheet")}},
        {"OpenButton", false, {QStringLiteral("ExecuteOpenDialog")}},
        {"OpenButton", true, {QStringLiteral("ExecuteOpenDialog")}},
        // The template dialog cancelled, then OK on a template.
        {"TemplateButton", false, {QStringLiteral("QuerySaveAll")}},
        {"TemplateButton", true,
         {QStringLiteral("QuerySaveAll"), QStringLiteral("CloseAll"), QStringLiteral("AddSheet"),
          QStringLiteral("CheckSheetPrinterAndPaper")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + (c.makesDocument ? " with a document" : " without"));
        control.calls.clear();
        control.current.reset();
        // Plays both outcomes of a new or open request. Without a document current stays null, and
        // that is what keeps the start dialog up.
        const auto make = [&] {
            if (c.makesDocument)
                control.current = makeSheet(0);
        };
        control.onCreate = make;
        control.onOpen = make;
        TStartDlg dialog(control);
        dialog.show();
        // A new design is the preset choice, and its button has the focus.
        EXPECT_TRUE(dialog.NewButton()->isChecked());
        EXPECT_EQ(dialog.focusWidget(), dialog.NewButton());
        // Escape does not end it.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        // The case names the button by its object name. A name that is not found gives null and
        // crashes here.
        dialog.findChild<QRadioButton*>(QString::fromLatin1(c.choice))->setChecked(true);
        if (QString::fromLatin1(c.choice) == QStringLiteral("TemplateButton")) {
            // The template dialog runs inside the click on OK below, so its handler must be
            // waiting before that click.
            onModal<TTemplateDlg>([&](TTemplateDlg& templates) {
                if (!c.makesDocument) {
                    templates.CancelBtn()->click();
                    return;
                }
                templates.ListView()->setCurrentItem(itemNamed(*templates.ListView(), QStringLiteral("Blue")));
                templates.OKBtn()->click();
            });
        }
        dialog.OKBtn()->click();
        settle();
        EXPECT_EQ(control.calls, c.calls);
        EXPECT_EQ(dialog.isVisible(), !c.makesDocument);
        // QDialog starts out with the result Rejected. For the cases that stay open this therefore
        // means that accept was not called, not that the dialog was closed.
        EXPECT_EQ(dialog.result(), c.makesDocument ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST_F(StartDialogsTest, CancellingThePaperDialogForANewDesignKeepsTheStartDialog)
{
    ScriptedPrintSystem system;
    system.addPrinter(printer(QStringLiteral("Office")), a4Caps());
    TPrinterControl printers;
    PlainUnit unit;
    // The sheet made through the access object lands in current, which is where the start dialog
    // looks for an open document.
    TEditingSheetAccess access(unit, [&](std::unique_ptr<TSheetObject> sheet) { control.current = std::move(sheet); });
    // The controller's new design: the paper dialog.
    control.onCreate = [&] { SelectPaperForNewSheet(access, printers); };

    int paperDialogs = 0;
    bool stayedAfterCancel = false;
    onModal<TStartDlg>([&](TStartDlg& dialog) {
        // Set from inside the start dialog's own handler, because the paper dialog opens on top of
        // it. A handler serves one dialog, so the second click needs a new one.
        onModal<TPaperSelectDlg>([&](TPaperSelectDlg& paper) {
            ++paperDialogs;
            paper.reject();
        });
        dialog.OKBtn()->click();
        // Must be read between the two clicks: the second one produces a document and closes the
        // start dialog.
        stayedAfterCancel = dialog.isVisible() && !control.current;
        onModal<TPaperSelectDlg>([&](TPaperSelectDlg& paper) {
            ++paperDialogs;
            paper.accept();
        });
        dialog.OKBtn()->click();
    });
    EXPECT_TRUE(ExecuteStartDlg(control, printers));
    EXPECT_EQ(paperDialogs, 2);
    EXPECT_TRUE(stayedAfterCancel);
    ASSERT_NE(control.current, nullptr);
    // Two requests: the first ended in the cancelled paper dialog, the second made the sheet.
    EXPECT_EQ(control.calls, (QStringList{QStringLiteral("CreateSheet"), QStringLiteral("CreateSheet")}));
}

// --- template dialog ------------------------------------------------------------------------------

TEST_F(StartDialogsTest, EachTabListsTheFilesOfItsExtensionInAnyCase)
{
    writeTemplates();
    TTemplateDlg dialog(folder);
    dialog.show();
    settle();
    QTabBar* tabs = dialog.TabControl();
    ASSERT_EQ(tabs->count(), 5);
    // One list for each tab, in tab order. The damaged file is present, the hidden one and the
    // directory are absent, and the fourth tab has no files.
    const QStringList expected[] = {
        {QStringLiteral("Blue"), QStringLiteral("broken"), QStringLiteral("x")},
        {QStringLiteral("Wide")},
        {QStringLiteral("Post.card")},
        {},
        {QStringLiteral("Mine"), QStringLiteral("own")},
    };
    // The padding spaces belong to the captions and are compared too.
    const char* tabCaptions[] = {" 名刺／縦 ", " 名刺／横 ", "    はがき    ", "    カード     ", "ユーザー登録"};
    for (int tab = 0; tab < 5; ++tab) {
        SCOPED_TRACE(tab);
        tabs->setCurrentIndex(tab);
        EXPECT_EQ(tabs->tabText(tab), QString::fromUtf8(tabCaptions[tab]));
        QStringList sorted = captions(*dialog.ListView());
        EXPECT_EQ(sorted, expected[tab]);
        ASSERT_EQ(dialog.Entries().size(), size_t(expected[tab].size()));
        // Each entry keeps the path it was found under.
        for (const TTemplateEntry& entry : dialog.Entries())
            EXPECT_TRUE(QFileInfo(entry.path).isFile()) << entry.path.toStdString();
    }
    // A folder that does not exist gives an empty list instead of an error.
    EXPECT_TRUE(FindTemplateFiles(folder + QStringLiteral("/none"), QStringLiteral(".VT1")).empty());
}

TEST_F(StartDialogsTest, SelectingATemplateLoadsItUntitledAndPreviewsItsFirstCard)
{
    writeTemplates();
    TTemplateDlg dialog(folder);
    dialog.show();
    settle();
    QListWidget* list = dialog.ListView();
    EXPECT_FALSE(dialog.OKBtn()->isEnabled());

    // A lower-case extension opens through the path it was found under.
    list->setCurrentItem(itemNamed(*list, QStringLiteral("x")));
    ASSERT_NE(dialog.LoadedSheet(), nullptr);
    // The design is loaded without a file name, so it is not tied to the template it came from.
    EXPECT_TRUE(dialog.LoadedSheet()->GetFileName().isEmpty());
    EXPECT_EQ(dialog.LoadedSheet()->FrontCards()[0]->GetBackImage().GetColor(), 0x000000FFu);
    EXPECT_TRUE(dialog.OKBtn()->isEnabled());
    EXPECT_EQ(dialog.SelectFName()->text(), QStringLiteral("x"));
    // The viewer points at the loaded sheet's own card, not at a copy. It has to let go of the
    // card whenever that sheet is dropped, which the null checks below cover.
    EXPECT_EQ(dialog.Viewer()->GetCardData(), dialog.LoadedSheet()->FrontCards()[0].get());
    EXPECT_TRUE(dialog.Viewer()->FramePanel()->isVisible());
    // The preview follows its check box.
    dialog.PreviewChk()->setChecked(false);
    EXPECT_EQ(dialog.Viewer()->GetCardData(), nullptr);
    dialog.PreviewChk()->setChecked(true);
    EXPECT_NE(dialog.Viewer()->GetCardData(), nullptr);

    // A damaged template is reported and leaves the dialog usable without OK.
    EXPECT_TRUE(prompts.log().empty());
    list->setCurrentItem(itemNamed(*list, QStringLiteral("broken")));
    // One message for the failed load. The sheet loaded from the previous entry must be gone as
    // well, or OK would hand out a design that is no longer selected.
    EXPECT_EQ(prompts.log().size(), 1u);
    EXPECT_EQ(dialog.LoadedSheet(), nullptr);
    EXPECT_FALSE(dialog.OKBtn()->isEnabled());
    EXPECT_TRUE(dialog.SelectFName()->text().isEmpty());
    EXPECT_EQ(dialog.Viewer()->GetCardData(), nullptr);

    // No selection: nothing loaded, no name.
    list->setCurrentItem(itemNamed(*list, QStringLiteral("Blue")));
    EXPECT_TRUE(dialog.OKBtn()->isEnabled());
    // In Qt this removes the selection but leaves the current item, so the dialog has to follow
    // the selection and not the current row.
    list->clearSelection();
    EXPECT_EQ(dialog.LoadedSheet(), nullptr);
    EXPECT_FALSE(dialog.OKBtn()->isEnabled());
    EXPECT_TRUE(dialog.SelectFName()->text().isEmpty());
}

TEST_F(StartDialogsTest, TheTemplateDialogHandsOutTheChosenSheetOnlyOnOK)
{
    writeTemplates();
    struct Case {
        const char* name;
        bool saveAnswer;
        bool ok;
        QStringList calls;
    };
    // In the first case the value of ok has no effect, since the refused save question keeps the
    // dialog from opening.
    const Case cases[] = {
        {"save question cancelled", false, true, {QStringLiteral("QuerySaveAll")}},
        {"dialog cancelled", true, false, {QStringLiteral("QuerySaveAll")}},
        {"OK",
         true,
         true,
         {QStringLiteral("QuerySaveAll"), QStringLiteral("CloseAll"), QStringLiteral("AddSheet"),
          QStringLiteral("CheckSheetPrinterAndPaper")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control.calls.clear();
        control.current = makeSheet(0x00123456);
        // Only the name is set, no file is written. It tells the old document, which keeps it,
        // from a template, which has none.
        control.current->SetFileName(folder + QStringLiteral("/open.vtd"));
        control.saveAnswer = c.saveAnswer;
        bool shown = false;
        // The dialog comes up only after the save question.
        const std::function<void(TTemplateDlg&)> choose = [&](TTemplateDlg& dialog) {
            shown = true;
            // A double click on the selected entry is OK.
            dialog.TabControl()->setCurrentIndex(1);
            QListWidgetItem* item = itemNamed(*dialog.ListView(), QStringLiteral("Wide"));
            // Needed before the double click: emitting the signal by hand does not select the
            // entry as a real mouse click would.
            dialog.ListView()->setCurrentItem(item);
            if (c.ok)
                emit dialog.ListView()->itemDoubleClicked(item);
            else
                dialog.CancelBtn()->click();
        };
        if (c.saveAnswer)
            onModal(choose);
        // Four requests is the full path through to the paper check, so the length of the list
        // also tells whether a template was put in place.
        EXPECT_EQ(ExecuteTemplateDlg(control), c.calls.size() == 4);
        EXPECT_EQ(shown, c.saveAnswer);
        EXPECT_EQ(control.calls, c.calls);
        ASSERT_NE(control.current, nullptr);
        if (c.calls.size() == 4) {
            EXPECT_TRUE(control.current->GetFileName().isEmpty());
            EXPECT_EQ(control.current->FrontCards()[0]->GetBackImage().GetColor(), 0x0000FF00u);
        } else {
            EXPECT_EQ(control.current->GetFileName(), folder + QStringLiteral("/open.vtd"));
        }
    }
}

TEST_F(StartDialogsTest, TheNextTemplateDialogStartsOnTheLastTabAndIconSize)
{
    writeTemplates();
    struct Step {
        const char* name;
        int tab;                    // chosen in the dialog
        std::vector<bool> clicks;   // icon buttons clicked in order: true LargeIcon
        bool ok;
        int nextTab;
        bool nextLarge;
    };
    // The steps form a chain: what one leaves behind is what the next must open with. Step two
    // opens small and presses large. Step three opens with large down, and pressing it again lifts
    // it. Step four opens small, its first click lifts that button and its second presses large.
    const Step steps[] = {
        {"small icons on tab 2, cancelled", 2, {false}, false, 2, false},
        {"large icons on tab 4, OK", 4, {true}, true, 4, true},
        // Letting the pressed button up leaves both up: the next dialog uses small icons.
        {"large icons let up on tab 1", 1, {true}, false, 1, false},
        {"small, then large on tab 0", 0, {false, true}, false, 0, true},
    };
    // The state after ResetRemembered, from which the first step starts.
    EXPECT_EQ(TTemplateDlg::RememberedTab(), 0);
    EXPECT_TRUE(TTemplateDlg::RememberedLargeIcons());
    int expectedTab = 0;
    bool expectedLarge = true;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        int shownTab = -1;
        bool shownLarge = false, shownSmall = false;
        QListView::ViewMode mode = QListView::ListMode;
        onModal<TTemplateDlg>([&](TTemplateDlg& dialog) {
            // Read before anything is changed, so these are the values the dialog opened with.
            shownTab = dialog.TabControl()->currentIndex();
            shownLarge = dialog.LargeIcon()->isChecked();
            shownSmall = dialog.SmallIcon()->isChecked();
            mode = dialog.ListView()->viewMode();
            dialog.TabControl()->setCurrentIndex(s.tab);
            // Real clicks instead of setChecked, because the case that matters is a pressed button
            // being let up by a second click.
            for (bool large : s.clicks)
                QTest::mouseClick(large ? dialog.LargeIcon() : dialog.SmallIcon(), Qt::LeftButton);
            if (s.ok) {
                // Needs a tab with at least one entry. The one step that presses OK uses tab 4,
                // whose first entry is "Mine".
                dialog.ListView()->setCurrentRow(0);
                dialog.OKBtn()->click();
            } else {
                dialog.CancelBtn()->click();
            }
        });
        TTemplateDlg dialog(folder);
        const std::unique_ptr<TSheetObject> sheet = dialog.Execute();
        // Execute hands over the loaded sheet on OK and null on cancel.
        EXPECT_EQ(sheet != nullptr, s.ok);
        EXPECT_EQ(shownTab, expectedTab);
        EXPECT_EQ(shownLarge, expectedLarge);
        EXPECT_EQ(shownSmall, !expectedLarge);
        EXPECT_EQ(mode, expectedLarge ? QListView::IconMode : QListView::ListMode);
        // The tab and icon size are kept after a cancel too, as three of the four steps show.
        EXPECT_EQ(TTemplateDlg::RememberedTab(), s.nextTab);
        EXPECT_EQ(TTemplateDlg::RememberedLargeIcons(), s.nextLarge);
        expectedTab = s.nextTab;
        expectedLarge = s.nextLarge;
    }
}

// --- registration dialog ----------------------------------------------------------------------------

class UserTemplateTest : public StartDialogsTest {
protected:
    void SetUp() override
    {
        // Comes first, because it makes the folder that writeTemplates fills.
        StartDialogsTest::SetUp();
        writeTemplates();
        document = makeSheet(0x00ABCDEF);
        // A folder apart from the templates, so that saving a template can be told from saving the
        // document.
        document->SetFileName(testsupport::freshDir(QStringLiteral("work")) + QStringLiteral("/doc.vtd"));
        ASSERT_TRUE(document->SaveAs(document->GetFileName()));
        // The file on disk keeps 0x00ABCDEF while the sheet in memory now has 0x00FEDCBA. A
        // template with the second colour proves that it was written from memory and not copied
        // from the file.
        document->FrontCards()[0]->GetBackImage().SetColor(0x00FEDCBA);
        document->SetModified();
    }

    // The dialogs take it by reference, so it has to outlive them; as a fixture member it does.
    std::unique_ptr<TSheetObject> document;
};

TEST_F(UserTemplateTest, SelectingFillsTheNameAndTypingEnablesOK)
{
    TUserTemplateDlg dialog(*document, folder);
    dialog.show();
    settle();
    QListWidget* list = dialog.ListView();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("テンプレート登録"));
    EXPECT_EQ(captions(*list), (QStringList{QStringLiteral("Mine"), QStringLiteral("own")}));
    EXPECT_TRUE(dialog.LargeIcon()->isChecked());
    EXPECT_EQ(dialog.focusWidget(), dialog.FileNameEdit());

    // The parts of the dialog that change together when an entry is selected or a name is typed.
    struct State {
        bool ok, del, loaded, selected;
        QString name;
    };
    const auto state = [&] {
        return State{dialog.OKBtn()->isEnabled(), dialog.DeleteBtn()->isEnabled(), dialog.LoadedSheet() != nullptr,
                     !list->selectedItems().isEmpty(), dialog.FileNameEdit()->text()};
    };
    const auto expect = [&](const State& want, const char* when) {
        SCOPED_TRACE(when);
        const State got = state();
        EXPECT_EQ(got.ok, want.ok);
        EXPECT_EQ(got.del, want.del);
        EXPECT_EQ(got.loaded, want.loaded);
        EXPECT_EQ(got.selected, want.selected);
        EXPECT_EQ(got.name, want.name);
    };
    expect({false, false, false, false, QString()}, "shown");
    list->setCurrentItem(itemNamed(*list, QStringLiteral("own")));
    // Selecting fills in the name and allows deletion, but OK stays off until the name is edited.
    expect({false, true, true, true, QStringLiteral("own")}, "an entry selected");
    EXPECT_EQ(dialog.Viewer()->GetCardData(), dialog.LoadedSheet()->FrontCards()[0].get());
    QTest::keyClick(dialog.FileNameEdit(), Qt::Key_2);
    // The key lands behind the filled-in name, giving "own2". That is no longer the selected
    // entry, so the selection, the loaded sheet and the delete button go with it.
    expect({true, false, false, false, QStringLiteral("own2")}, "a key typed");
    EXPECT_EQ(dialog.Viewer()->GetCardData(), nullptr);
    // Emptying the name by code has the same effect as deleting it by hand would: without a name
    // there is nothing to save under.
    dialog.FileNameEdit()->clear();
    expect({false, false, false, false, QString()}, "the name emptied");
}

TEST_F(UserTemplateTest, OKSavesACopyAndAsksBeforeOverwriting)
{
    const QByteArray mineBefore = readFile(folder + QStringLiteral("/Mine.VTD"));
    struct Case {
        const char* name;
        QString typed;
        // No value means that no question is expected, and the log must then be empty.
        std::optional<int> answer;  // to the overwrite question
        bool accepted;
        QString file;               // the file written (or kept)
        bool written;
    };
    const Case cases[] = {
        {"a new name", QStringLiteral("Fresh"), std::nullopt, true, QStringLiteral("/Fresh.VTD"), true},
        {"an existing name, cancelled", QStringLiteral("Mine"), UserPrompts::IdCancel, false, QStringLiteral("/Mine.VTD"), false},
        // The listed template is overwritten in its own file, not beside it in upper case.
        {"an existing lower-case file, yes", QStringLiteral("own"), UserPrompts::IdYes, true, QStringLiteral("/own.vtd"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.clearLog();
        // Queued before OK is clicked, because the question is asked and answered inside that
        // click.
        if (c.answer)
            prompts.queueAnswer(*c.answer);
        TUserTemplateDlg dialog(*document, folder);
        dialog.show();
        settle();
        QTest::keyClicks(dialog.FileNameEdit(), c.typed);
        dialog.OKBtn()->click();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        // Cancelling the question leaves the dialog open, so another name can be tried.
        EXPECT_EQ(dialog.isVisible(), !c.accepted);
        if (c.answer) {
            ASSERT_EQ(prompts.log().size(), 1u);
            EXPECT_EQ(prompts.log()[0].text, c.typed + QStringLiteral("を上書きしますか？"));
            EXPECT_EQ(prompts.log()[0].buttons, UserPrompts::YesCancel);
            EXPECT_EQ(prompts.log()[0].icon, UserPrompts::Question);
        } else {
            EXPECT_TRUE(prompts.log().empty());
        }
        const QString path = folder + c.file;
        if (c.written) {
            std::unique_ptr<TSheetObject> saved = TSheetObject::OpenFile(path);
            ASSERT_NE(saved, nullptr);
            // The colour of the unsaved change, so the template holds the document as it is in
            // memory.
            EXPECT_EQ(saved->FrontCards()[0]->GetBackImage().GetColor(), 0x00FEDCBAu);
        } else {
            // Compared byte by byte, which would also catch a rewrite with the same contents but
            // another layout.
            EXPECT_EQ(readFile(path), mineBefore);
        }
    }
    // Needs a file system that tells upper from lower case; otherwise own.vtd would answer to this
    // name as well.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/own.VTD")));
    // The document stays what it was: its own name, still modified.
    EXPECT_TRUE(document->GetFileName().endsWith(QStringLiteral("/doc.vtd")));
    EXPECT_TRUE(document->IsModified());
}

TEST_F(UserTemplateTest, NamesThatLeaveTheTemplateFolderAreRefused)
{
    const QString work = QFileInfo(document->GetFileName()).absolutePath();
    // Includes hidden entries and directories, so a stray file or a newly made "sub" would show up
    // in the comparison at the end.
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // A step up to the parent, a path to the document's folder, a subfolder, a backslash and a
    // control character.
    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("../work/doc"), QStringLiteral("sub/x"),
                                QStringLiteral("a\\b"), QStringLiteral("tab\tname")}) {
        SCOPED_TRACE(name.toStdString());
        prompts.clearLog();
        TUserTemplateDlg dialog(*document, folder);
        dialog.show();
        settle();
        // Set as text and not typed, because a typed tab would normally move the focus instead of
        // entering the field.
        dialog.FileNameEdit()->setText(name);
        dialog.OKBtn()->click();
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(prompts.log().size(), 1u);
        EXPECT_EQ(prompts.log()[0].text, QStringLiteral("「%1」という名前は使えません").arg(name));
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    EXPECT_FALSE(QFileInfo::exists(testsupport::homeDir() + QStringLiteral("/x.VTD")));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/doc.VTD")));
    // Spaces and dots inside a name are allowed, even two in a row. It is the separators that make
    // ".." lead out of the folder.
    EXPECT_TRUE(TUserTemplateDlg::IsUsableName(QStringLiteral("名刺 2..x")));
}

TEST_F(UserTemplateTest, DeleteAsksAndRemovesTheListedFile)
{
    struct Case {
        const char* name;
        const char* entry;
        int answer;
        bool goneBefore;  // the file vanished behind the dialog's back
        QStringList messages;
        bool removed;
    };
    // The cases share the folder. "own" survives the first and is removed by the second, so the
    // third has to use "Mine".
    const Case cases[] = {
        {"answered no", "own", UserPrompts::IdNo, false, {QStringLiteral("ownを削除してよろしいですか？")}, false},
        {"answered yes", "own", UserPrompts::IdYes, false, {QStringLiteral("ownを削除してよろしいですか？")}, true},
        {"the file gone", "Mine", UserPrompts::IdYes, true,
         {QStringLiteral("Mineを削除してよろしいですか？"), QStringLiteral("削除エラー")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.clearLog();
        prompts.queueAnswer(c.answer);
        TUserTemplateDlg dialog(*document, folder);
        dialog.show();
        settle();
        const QString entry = QString::fromLatin1(c.entry);
        dialog.ListView()->setCurrentItem(itemNamed(*dialog.ListView(), entry));
        ASSERT_TRUE(dialog.DeleteBtn()->isEnabled());
        // Fetched before the click, since a successful deletion takes the selection away.
        const QString path = dialog.SelectedPath();
        if (c.goneBefore) {
            ASSERT_TRUE(QFile::remove(path));
        }
        dialog.DeleteBtn()->click();
        EXPECT_EQ(prompts.texts(), c.messages);
        // If deleting fails, the entry and its name stay, even though the file is gone.
        EXPECT_EQ(itemNamed(*dialog.ListView(), entry) == nullptr, c.removed);
        EXPECT_EQ(dialog.FileNameEdit()->text().isEmpty(), c.removed);
        // Where the test removed the file itself, its absence says nothing about the dialog, so
        // the check is skipped.
        if (!c.goneBefore) {
            EXPECT_EQ(QFileInfo::exists(path), !c.removed);
        }
        EXPECT_TRUE(dialog.isVisible());
    }
    // The log was cleared for each case, so this looks at the question of the last one.
    EXPECT_EQ(prompts.log()[0].buttons, UserPrompts::YesNo);
}

TEST_F(UserTemplateTest, RegistrationWithoutADocumentShowsNothing)
{
    bool shown = false;
    // Waits for a dialog of any kind, so an unexpected message window would be noticed too.
    onModal<QDialog>([&](QDialog& dialog) {
        shown = true;
        dialog.reject();
    });
    ShowUserTemplateDlg(control);
    settle();
    EXPECT_FALSE(shown);
    // Close the watcher's turn on a dialog of our own.
    QDialog spare;
    // Uses up the handler that is still waiting. It refers to the local variable shown and must
    // not fire after this test. Its firing here also proves that it would have caught a dialog
    // earlier.
    spare.exec();
    EXPECT_TRUE(shown);
}

} // namespace

// --- the main window as the dialogs' controller ---------------------------------------------------

TEST_F(StartDialogsTest, TheMainWindowAsksBeforeItsModifiedDesignIsReplacedByATemplate)
{
    // The template item runs the dialog with the window as the controller: the window's own
    // save question comes first, and OK puts the template in place of its design.
    writeTemplates();
    const QString saved = testsupport::freshDir(QStringLiteral("main-window-templates")) + QStringLiteral("/kept.vtd");
    // The settings object is gone after this line, but the path stays in force for the window.
    // That is why it has to be reset at the end.
    TVrelEnviron().GetPathSettings()->SetPath(TVrelPathSettings::Template, folder);
    struct Case {
        const char* name;
        bool named;
        bool modified;
        std::vector<int> answers;  // an untitled design's Yes asks for a name (cancelled here)
        bool result;
        bool written;
    };
    // In the last case Yes leads to a request for a name. That is cancelled, so the question comes
    // a second time and takes the second answer. This gives two questions for two answers.
    const Case cases[] = {
        {"unmodified", true, false, {}, true, false},
        {"no", true, true, {UserPrompts::IdNo}, true, false},
        {"cancel", true, true, {UserPrompts::IdCancel}, false, false},
        {"yes", true, true, {UserPrompts::IdYes}, true, true},
        {"yes, untitled, no name given, then cancel", false, true, {UserPrompts::IdYes, UserPrompts::IdCancel}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed for each case, so that the file's existence later shows whether this case wrote
        // it.
        QFile::remove(saved);
        prompts.clearLog();
        for (int answer : c.answers)
            prompts.queueAnswer(answer);
        TVTMainForm window;
        window.CheckOnOpen = false;
        std::unique_ptr<TSheetObject> sheet = makeSheet(0x00112233);
        if (c.named)
            sheet->SetFileName(saved);
        if (c.modified)
            sheet->SetModified();
        // Kept to compare addresses after the window has taken ownership. It may be dereferenced
        // only where the design was not replaced.
        TSheetObject* design = sheet.get();
        window.AddSheet(std::move(sheet));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("VistrelⅡ - ") + (c.named ? QStringLiteral("kept") : QStringLiteral("無題")));
        // Read now, because a replaced design no longer exists when the questions are checked.
        const QString title = design->GetTitle();
        // The dialog comes up only when the question let it; it is not set waiting otherwise.
        bool shown = false;
        if (c.result) {
            onModal<TTemplateDlg>([&](TTemplateDlg& templates) {
                shown = true;
                templates.ListView()->setCurrentItem(itemNamed(*templates.ListView(), QStringLiteral("Blue")));
                templates.OKBtn()->click();
            });
        }
        // Runs the question and the dialog before it returns, so the answers and the handler must
        // be ready by now.
        window.Item("TemplSelItem")->trigger();
        settle();
        EXPECT_EQ(shown, c.result);
        int questions = 0;
        for (const auto& entry : prompts.log()) {
            // The log also holds entries that are not messages, such as the request for a name,
            // and those must not count as questions.
            if (entry.kind != ScriptedUserPrompts::Entry::Message)
                continue;
            ++questions;
            EXPECT_EQ(entry.text, title + QStringLiteral("のデータが変更されています\r保存しますか"));
            EXPECT_EQ(entry.buttons, UserPrompts::YesNoCancel);
        }
        EXPECT_EQ(questions, int(c.answers.size()));
        EXPECT_EQ(QFileInfo::exists(saved), c.written);
        ASSERT_NE(window.Sheet(), nullptr);
        if (c.result) {
            // The template, untitled, in place of the design.
            EXPECT_EQ(window.GetOpenSheetList()->GetCount(), 1);
            // The template is loaded while the old design is still open, so the two cannot share
            // an address.
            EXPECT_NE(window.Sheet(), design);
            EXPECT_TRUE(window.Sheet()->GetFileName().isEmpty());
            EXPECT_EQ(window.Sheet()->FrontCards()[0]->GetBackImage().GetColor(), 0x00FF0000u);
            EXPECT_EQ(window.windowTitle(), QStringLiteral("VistrelⅡ - 無題"));
        } else {
            EXPECT_EQ(window.Sheet(), design);
            EXPECT_TRUE(design->IsModified());
        }
        // The refused cases still hold a modified design here. It is closed as well, with no
        // answer left in the queue, and the window ends up empty.
        window.CloseAll(true);
        EXPECT_EQ(window.GetCurrentSheet(), nullptr);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("VistrelⅡ - なし"));
    }
    // Back to the default folder for the tests after this one.
    TVrelEnviron().GetPathSettings()->SetPath(TVrelPathSettings::Template, QString());
}
