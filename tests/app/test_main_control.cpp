// The controller on the main window: files dropped on the window and on the card, the
// message hook a pop-up editor takes, closing with its questions, the pointer position, the
// editor state, the card sides and help.

#include "ProgramTestSupport.h"
#include "app/AppEvents.h"
#include "app/MainControl.h"
#include "app/OpenSheetList.h"
#include "app/VTMainForm.h"
#include "base/Helpers.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEditor.h"
#include "platform/Exception.h"
#include "platform/Registry.h"
#include "platform/UserPrompts.h"

#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QShortcut>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using programtest::settle;

using testsupport::writeFile;

// Drops the files on the widget at the point, as a drag from the file manager ends.
bool dropFiles(QWidget* widget, const QStringList& files, QPoint point = QPoint(10, 10))
{
    // Both events only point to this object, so it must outlive the two sends. sendEvent returns
    // after the event has been handled, which makes a local enough.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    // The enter has to go first. Qt offers a drag only to widgets whose acceptDrops is on,
    // starting at the given widget and climbing through its parents, and a drop then goes to the
    // one that took the enter. An enter nobody accepts ends the helper with false and no drop is
    // sent.
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    settle();
    return drop.isAccepted();
}

// Each test starts with a shown window and no design in it, plus two saved designs to open. dir is
// the folder of the first design, where tests also put their extra files.
class MainControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramIdentity();
        RegisterPaperTypeClasses();
        // The sheet class is set for the whole program, so it has to be in place before any design
        // is written or opened, and TearDown puts the plain class back for the tests that follow.
        SheetManager().SetSheetClass<TVrelSheetObject>();
        first = programtest::writeCardDesign(QStringLiteral("control-first"));
        second = programtest::writeCardDesign(QStringLiteral("control-second"));
        dir = QFileInfo(first).absolutePath();
        window = std::make_unique<TVTMainForm>();
        window->CheckOnOpen = false;
        window->resize(700, 500);
        window->show();
    }
    void TearDown() override
    {
        // The window goes before the sheet class is changed back, so no design is still open under
        // it at that point.
        window.reset();
        SheetManager().SetSheetClass<TSheetObject>();
    }

    QString first;
    QString second;
    QString dir;
    std::unique_ptr<TVTMainForm> window;
};

TEST_F(MainControlTest, DesignDroppedOnTheWindowOpensOtherFilesAreRefused)
{
    ScriptedUserPrompts prompts;
    const QString text = dir + QStringLiteral("/note.txt");
    writeFile(text, "hello");
    // Dropped on the window outside the card: a design opens.
    ASSERT_TRUE(dropFiles(window.get(), {first}));
    // No design was open before the drop, so Sheet() was null; the check also guards the call on
    // the next line.
    ASSERT_NE(window->Sheet(), nullptr);
    EXPECT_EQ(window->Sheet()->GetFileName(), first);
    EXPECT_TRUE(prompts.log().empty());
    EXPECT_FALSE(window->View().isHidden());

    // Any other file there is refused, and a failing one does not stop the design after it.
    ASSERT_TRUE(dropFiles(window.get(), {text, second}));
    EXPECT_EQ(prompts.texts(), QStringList{TAppMessage::NotOnWindowText()});
    EXPECT_EQ(window->Sheet()->GetFileName(), second);
    // Still one sheet in the list: the second design took the place of the first and was not added
    // beside it.
    EXPECT_EQ(window->GetOpenSheetList()->GetCount(), 1);
}

TEST_F(MainControlTest, FilesDroppedOnTheCardAreCheckedOneByOne)
{
    ASSERT_TRUE(window->OpenDesign(first));
    settle();
    ScriptedUserPrompts prompts;
    const QString empty = dir + QStringLiteral("/empty.png");
    const QString missing = dir + QStringLiteral("/missing.png");
    const QString picture = dir + QStringLiteral("/picture.png");
    // Three ways to fail: a file of zero bytes, a path never written, and a file with content that
    // is no picture. Their messages are expected in the order of the drop.
    writeFile(empty, QByteArray());
    writeFile(picture, "not empty");
    ASSERT_TRUE(dropFiles(&window->View(), {empty, missing, picture, second}));
    // The third is neither a picture nor an embeddable file.
    EXPECT_EQ(prompts.texts(), (QStringList{empty + QStringLiteral("は空です"), missing + QStringLiteral("は存在しません"),
                                            picture + QStringLiteral("はイラストでもOLEでもありません")}));
    // The design last in the list still opened, in place of the first.
    EXPECT_EQ(window->Sheet()->GetFileName(), second);

    // A folder dropped on the card opens its designs.
    prompts.clearLog();
    // This folder also holds empty.png and picture.png from above. The empty log shows that files
    // other than designs are passed over in silence when they come from a folder, while the same
    // files dropped directly were each reported.
    ASSERT_TRUE(dropFiles(&window->View(), {QFileInfo(first).absolutePath()}));
    EXPECT_TRUE(prompts.log().empty());
    EXPECT_EQ(window->Sheet()->GetFileName(), first);
}

TEST_F(MainControlTest, ADroppedDesignAsksAboutTheModifiedOne)
{
    ASSERT_TRUE(window->OpenDesign(first));
    window->Sheet()->SetModified();
    ScriptedUserPrompts prompts;
    // The answer is queued ahead because the question comes up inside dropFiles, while the drop is
    // being handled.
    prompts.queueAnswer(UserPrompts::IdCancel);
    // True although the design is then kept: the result says that the window took the drop, not
    // that a design was opened.
    ASSERT_TRUE(dropFiles(window.get(), {second}));
    ASSERT_EQ(prompts.log().size(), 1u);
    EXPECT_EQ(prompts.log()[0].text, TOpenSheetList::ModifiedText(QStringLiteral("card")));
    // Cancelled: the modified design stays.
    EXPECT_EQ(window->Sheet()->GetFileName(), first);
    EXPECT_TRUE(window->Sheet()->IsModified());

    // The first design is still modified, so this drop asks again. With No its changes are given
    // up and the second design opens, this time by way of the card.
    prompts.queueAnswer(UserPrompts::IdNo);
    ASSERT_TRUE(dropFiles(&window->View(), {second}));
    EXPECT_EQ(window->Sheet()->GetFileName(), second);
}

TEST_F(MainControlTest, TheHookTakesEveryEventAndTurnsDropsOff)
{
    int seen = 0;
    QWidget* view = &window->View();
    // The hook is told of events for other objects too, and Qt passes an unaccepted key press on
    // to the parents, so only presses watched at the view are counted, one for each click. The
    // lambda refers to locals of this test while the window lives on until TearDown, so no hook
    // may be left in place at the end.
    window->HookAppMessage([&](QObject* watched, QEvent* event) {
        if (watched == view && event->type() == QEvent::KeyPress)
            ++seen;
        return false;
    });
    EXPECT_FALSE(window->acceptDrops());
    EXPECT_FALSE(window->View().acceptDrops());
    ScriptedUserPrompts prompts;
    // False comes from the enter step: neither the window nor the view accepts drops while the
    // hook is set.
    EXPECT_FALSE(dropFiles(window.get(), {first}));
    EXPECT_EQ(window->Sheet(), nullptr);
    QTest::keyClick(&window->View(), Qt::Key_A);
    EXPECT_EQ(seen, 1);

    window->ResetAppMessage();
    EXPECT_TRUE(window->acceptDrops());
    EXPECT_TRUE(window->View().acceptDrops());
    QTest::keyClick(&window->View(), Qt::Key_A);
    // The count stays at 1, so the reset has removed the hook as well as turning drops on again.
    EXPECT_EQ(seen, 1);

    // Hooked again and then detached: the filter is gone with the extension, and the hook
    // and reset are refused without a controller.
    window->HookAppMessage([&](QObject* watched, QEvent* event) {
        if (watched == view && event->type() == QEvent::KeyPress)
            ++seen;
        return false;
    });
    auto detached = std::make_unique<TAppMessage>();
    TAppMessage* extension = detached.get();
    // Replacing the extension is enough to drop the hook set through the old one; no reset is
    // called in between.
    window->SetAppMessage(std::move(detached));
    QTest::keyClick(&window->View(), Qt::Key_A);
    EXPECT_EQ(seen, 1);
    // From here the window has no extension, which is why its own HookAppMessage throws below. The
    // loose one throws because it was never given to a window.
    window->SetAppMessage(nullptr);
    TAppMessage loose;
    EXPECT_THROW(loose.HookAppMessage({}), Exception);
    EXPECT_THROW(loose.ResetAppMessage(), Exception);
    EXPECT_THROW(window->HookAppMessage({}), Exception);
    (void)extension;
}

TEST_F(MainControlTest, DirectDispatchKeepsShortcutsFromFiring)
{
    int fired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), window.get());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    // A shortcut of this kind fires only while its window is the active one, so the window is
    // activated before the first key.
    QApplication::setActiveWindow(window.get());
    window->View().setFocus();
    QTest::keyClick(&window->View(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
    // The same key now leaves the count at 1; turning direct dispatch off again brings it to 2, so
    // the shortcut itself was not lost.
    window->SetDirectDispatch(true);
    QTest::keyClick(&window->View(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
    window->SetDirectDispatch(false);
    QTest::keyClick(&window->View(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(fired, 2);
}

TEST_F(MainControlTest, ACancelledCloseChangesNothing)
{
    ASSERT_TRUE(window->OpenDesign(first));
    window->Sheet()->SetModified();
    const QString ini = Registry::filePath();
    const QByteArray before = testsupport::readFile(ini);
    // Existence is compared apart from the content, so that a settings file newly created but
    // empty would be noticed too.
    const bool existed = QFile::exists(ini);
    ScriptedUserPrompts prompts;
    prompts.queueAnswer(UserPrompts::IdCancel);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Sheet()->GetFileName(), first);
    EXPECT_TRUE(window->Sheet()->IsModified());
    EXPECT_EQ(QFile::exists(ini), existed);
    EXPECT_EQ(testsupport::readFile(ini), before);
    EXPECT_EQ(prompts.log().size(), 1u);

    // Not saved: the window closes, the design is gone and the settings are written.
    QFile::remove(ini);
    // The cancelled close left the design modified, so closing asks once more. The settings file
    // was removed just before, so finding it afterwards proves that this close wrote it.
    prompts.queueAnswer(UserPrompts::IdNo);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(window->Sheet(), nullptr);
    EXPECT_TRUE(QFile::exists(ini));
}

TEST(MousePosition, ShowsMillimetresWithTwoDecimals)
{
    // Positions are in hundredths of a millimetre: 123456 becomes 1,234.56. In the mode, 1 shows
    // the x value, 2 the y value, 3 both with a comma between, and 0 gives an empty text. In the
    // fourth row the x of 1 is therefore left out.
    const struct {
        QPoint position;
        int mode;
        const char* text;
    } cases[] = {
        {{123456, 500}, 3, "1,234.56, 5.00 mm"},
        {{-150, 2500}, 1, "-1.50 mm"},
        {{-150, 2500}, 2, "25.00 mm"},
        {{1, 99999999}, 2, "999,999.99 mm"},
        {{123456, 500}, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TMousePosition::PositionText(c.position, c.mode), QString::fromUtf8(c.text)) << c.text;
}

TEST_F(MainControlTest, PointerMovesShowInTheStatusPanel)
{
    ASSERT_TRUE(window->OpenDesign(first));
    settle();
    TCardEditor& view = window->View();
    QTest::mouseMove(&view, QPoint(view.width() / 2, view.height() / 2));
    settle();
    const QString shown = window->StatusPanel(1)->text();
    EXPECT_EQ(shown, TMousePosition::PositionText(view.GetCursorMarkPos(), view.GetCursorMarkFlags()));
    // Mode 0 would give an empty text on both sides of the comparison above; the ending rules that
    // out.
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" mm"))) << shown.toStdString();
    // Without a panel nothing is shown.
    window->GetMousePosition()->SetPanel(nullptr);
    // Cleared after the panel is detached, so any text found below could only come from the
    // ShowMousePosition call.
    window->StatusPanel(1)->clear();
    window->ShowMousePosition(&view);
    EXPECT_TRUE(window->StatusPanel(1)->text().isEmpty());
}

TEST_F(MainControlTest, EditorStateAndCardSides)
{
    // Without a sheet even state 1, which is accepted at the end of this test, is refused.
    EXPECT_THROW(window->SetEditorState(1), Exception);
    // Two sides of two cards each.
    auto sheet = SheetManager().CreateSheet();
    auto paper = std::make_unique<TOnePaperType>();
    paper->Size = TCoordPoint(9100, 5500);
    // The paper is 91 x 55 mm. The printable area leaves 3 mm at the left and right (9100 - 8800 =
    // 300) and 2.5 mm at the top and bottom (5500 - 5250 = 250).
    paper->PrintableRect = TCoordRect(300, 250, 8800, 5250);
    TSheetOptions options;
    options.BackSide = true;
    sheet->NewType(std::move(paper), options);
    // Kept before the move, because the window takes over the sheet and the local pointer is empty
    // afterwards.
    TSheetObject* added = sheet.get();
    window->AddSheet(std::move(sheet));
    ASSERT_EQ(window->GetCurrentSheet(), added);
    ASSERT_FALSE(added->BackCards().empty());
    // State 0 is refused even with a sheet open, and the editor kind stays as it was. The two
    // numberings differ: state 1 gives kind 1, state 2 gives kind 0.
    EXPECT_THROW(window->SetEditorState(0), Exception);
    EXPECT_EQ(window->GetActiveEditorKind(), 1);
    EXPECT_TRUE(window->IsFrontSideCurrent());

    window->ShowBackSide();
    EXPECT_EQ(window->EditingUnit().GetCard(), added->BackCards()[0].get());
    // The editing unit and the view each hold a card, and both have to change sides together.
    EXPECT_EQ(window->View().GetCard(), added->BackCards()[0].get());
    EXPECT_FALSE(window->IsFrontSideCurrent());
    // Asking for the side already shown finds no counterpart: nothing happens.
    window->ShowBackSide();
    EXPECT_EQ(window->EditingUnit().GetCard(), added->BackCards()[0].get());
    window->ShowFrontSide();
    EXPECT_EQ(window->EditingUnit().GetCard(), added->FrontCards()[0].get());

    window->SetEditorState(2);
    EXPECT_EQ(window->GetActiveEditorKind(), 0);
    window->SetEditorState(1);
    EXPECT_EQ(window->GetActiveEditorKind(), 1);
}

} // namespace

// The pages help hands to the desktop, taken here without starting a browser.
class RecordingState : public TSystemState {
public:
    QList<QUrl> urls;
    bool browserTakesIt = true;

protected:
    // The result stands for the desktop's answer: false makes ShowHelpContents throw. The page is
    // recorded in either case.
    bool OpenPage(const QUrl& page) override
    {
        urls << page;
        return browserTakesIt;
    }
};

TEST(Help, OpensTheProgramsOwnPages)
{
    SetProgramIdentity();
    const QString folder = testsupport::freshDir(QStringLiteral("help-program"));
    // ProgramFolder is shared by the whole program, so it is saved here and put back at the end of
    // the test.
    const QString savedFolder = ProgramFolder;
    ProgramFolder = folder + QLatin1Char('/');
    RecordingState state;
    // Not installed: said so, nothing opened.
    EXPECT_THROW(state.ShowHelpContents(), Exception);
    EXPECT_THROW(state.SearchHelp(), Exception);
    QDir().mkpath(folder + QStringLiteral("/help"));
    for (const char* page : {"contents.html", "index.html"}) {
        QFile file(folder + QStringLiteral("/help/") + QLatin1String(page));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html></html>");
    }
    state.ShowHelpContents();
    state.SearchHelp();
    // Exactly two pages, although four calls were made: the two that threw before the files
    // existed never reached OpenPage.
    EXPECT_EQ(state.urls, (QList<QUrl>{QUrl::fromLocalFile(folder + QStringLiteral("/help/contents.html")),
                                      QUrl::fromLocalFile(folder + QStringLiteral("/help/index.html"))}));
    // No browser took the page: said so, not passed over in silence.
    state.browserTakesIt = false;
    // Caught by hand instead of with EXPECT_THROW because the text, which has to name the page, is
    // checked too.
    try {
        state.ShowHelpContents();
        ADD_FAILURE() << "no message";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), folder + QStringLiteral("/help/contents.htmlを開くことができません"));
    }
    ProgramFolder = savedFolder;
}
