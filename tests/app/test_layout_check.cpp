// Every window of the program fits its contents with the fonts this machine has: each dialog
// and the main window, in the states that grow them (two copies, long printer, file and folder
// names, a deep folder, the rulers at their extreme zooms, a narrow window with its toolbars),
// looked over at the default font and at a font one and a half times larger. Nothing may be
// cut off, overlap its neighbours or lie outside its parent or dock.

#include "ProgramTestSupport.h"
#include "VirtualScreen.h"
#include "app/AboutBox.h"
#include "app/BackDialog.h"
#include "app/EnvironDlg.h"
#include "app/IllustDlg.h"
#include "app/StartDialogs.h"
#include "app/VTMainForm.h"
#include "app/VrelEnviron.h"
#include "components/DrpComEx.h"
#include "components/ShView.h"
#include "components/Toolbar97.h"
#include "controls/MyCtrls.h"
#include "document/EditingSheetAccess.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEditor.h"
#include "editor/CharObject.h"
#include "editor/GuideDialogs.h"
#include "editor/IllustObject.h"
#include "editor/LineObject.h"
#include "editor/ObjectKinds.h"
#include "editor/PropEditDlg.h"
#include "editor/ShapeObjects.h"
#include "editor/ShapeTools.h"
#include "platform/PrintSystem.h"
#include "platform/Registry.h"
#include "platform/UserPrompts.h"
#include "printing/PaperSelectDlg.h"
#include "printing/PreView.h"
#include "printing/PrintDlg.h"
#include "printing/PrinterControl.h"
#include "printing/PrinterOptionsDlg.h"
#include "printing/PrinterSetupDlg.h"
#include "support/LayoutCheck.h"
#include "support/PrinterFixtures.h"
#include "support/TestSupport.h"

#include "../document/DocumentTestObjects.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

using programtest::onModal;
using programtest::settle;
using testsupport::layoutFaults;

const QString LongPrinter = QStringLiteral("Office Colour Laser on the second floor, by the window (Sales)");

PrinterInfo printerInfo(const QString& name)
{
    PrinterInfo p;
    p.name = name;
    p.driver = QStringLiteral("Colour Laser PS");
    p.port = QStringLiteral("socket://printer.example/") + name.left(10);
    p.comment = QStringLiteral("Second floor");
    p.attributes = 0x40;
    return p;
}

// A printer with papers, two trays and options of its own.
void addPrinter(ScriptedPrintSystem& system, const QString& name)
{
    system.addPrinter(printerInfo(name), testsupport::officeCapabilities());

    PrinterOptions o = testsupport::officeOptions();
    const PrinterOption finish = o.options.front();
    for (int i = 0; i < 12; ++i) {
        PrinterOption more = finish;
        more.keyword = QStringLiteral("Option%1").arg(i);
        more.text = QStringLiteral("追加の設定 %1").arg(i);
        o.options.push_back(more);
    }
    system.setOptions(name, o);
}

// The controller as the start dialog sees it: no design, templates in one folder.
struct StartControl : I_StartControl {
    QString folder;
    TSheetObject* GetCurrentSheet() override { return nullptr; }
    void CreateSheet() override {}
    void ExecuteOpenDialog() override {}
    bool QuerySaveAll() override { return true; }
    void CloseAll() override {}
    void AddSheet(std::unique_ptr<TSheetObject>) override {}
    void CheckSheetPrinterAndPaper() override {}
    QString GetTemplateFolder() override { return folder; }
};

class LayoutCheckTest : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override
    {
        programtest::useProgramKinds();
        SheetManager().SetSheetClass<TVrelSheetObject>();
        m_font = QApplication::font();
        QFont larger = m_font;
        larger.setPointSizeF(m_font.pointSizeF() * GetParam());
        QApplication::setFont(larger);
    }
    void TearDown() override
    {
        QApplication::setFont(m_font);
        SheetManager().SetSheetClass<TSheetObject>();
        settle();
    }

    QString scaled(const QString& name) const
    {
        return GetParam() == 1.0 ? name : QStringLiteral("%1 (font x%2)").arg(name).arg(GetParam());
    }

    // Records the faults of the window as it is now.
    void check(const QWidget* window, const QString& name)
    {
        settle();
        for (const QString& fault : layoutFaults(window, scaled(name)))
            ADD_FAILURE() << fault.toStdString();
        ++checked;
    }

    // The main window with a one-card design open: a business card with a rectangle on it, or
    // a sheet of the given paper size (hundredths of a millimetre).
    std::unique_ptr<TVTMainForm> mainWindow(QSize size = QSize(800, 600), QSize paper = QSize())
    {
        QString path;
        if (paper.isEmpty()) {
            path = programtest::writeCardDesign(QStringLiteral("layout-design"), [](TCardObject& card) {
                auto rect = std::make_unique<TDrawRectangle>();
                rect->Rect() = TCoordRect(1000, 1000, 4000, 3000);
                card.AddObject(std::move(rect));
            });
        } else {
            TSheetObject sheet;
            auto type = std::make_unique<TOnePaperType>();
            type->Size = TCoordPoint(paper.width(), paper.height());
            type->PrintableRect = TCoordRect(0, 0, paper.width(), paper.height());
            sheet.NewType(std::move(type), {});
            path = testsupport::freshDir(QStringLiteral("layout-sheet")) + QStringLiteral("/sheet.vtd");
            EXPECT_TRUE(sheet.SaveAs(path));
        }
        auto window = std::make_unique<TVTMainForm>();
        window->CheckOnOpen = false;
        window->resize(size);
        window->show();
        EXPECT_TRUE(window->OpenDesign(path));
        settle();
        return window;
    }

    int checked = 0;
    ScriptedUserPrompts prompts;

private:
    QFont m_font;
};

// --- main window ---------------------------------------------------------------------------------

TEST_P(LayoutCheckTest, MainWindowAtItsSizesAndZooms)
{
    auto window = mainWindow();
    check(window.get(), QStringLiteral("main window 800 x 600"));
    for (int zoom : {300, 0, 100}) {
        window->Magnify(zoom);
        check(window.get(), QStringLiteral("main window at zoom %1").arg(zoom));
    }
    window->showMaximized();
    settle();
    check(window.get(), QStringLiteral("main window maximized"));
    window->showNormal();
    window->resize(600, 600);
    settle();
    check(window.get(), QStringLiteral("main window 600 pixels wide"));
    EXPECT_EQ(checked, 6);
}

TEST_P(LayoutCheckTest, RulerNumbersClearTheCornerAndEachOther)
{
    // At 300 % the view scrolled a pixel at a time: sooner or later a number stands at the corner.
    auto card = mainWindow();
    card->Magnify(300);
    settle();
    QWidget* rulers = card->View().RulerPanel();
    QScrollBar* across = card->View().ScrollBox()->horizontalScrollBar();
    QScrollBar* down = card->View().ScrollBox()->verticalScrollBar();
    ASSERT_GT(across->maximum(), 60);
    ASSERT_GT(down->maximum(), 60);
    QStringList faults;
    for (int at = 0; at <= 60; ++at) {
        across->setValue(at);
        down->setValue(at);
        QApplication::processEvents();
        faults << layoutFaults(rulers, scaled(QStringLiteral("rulers at 300 %, scrolled by %1").arg(at)));
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    card.reset();
    // A poster of 1200 x 900 mm shown whole: numbers every 20 mm would run together.
    auto sheet = mainWindow(QSize(800, 600), QSize(120000, 90000));
    sheet->Magnify(0);
    check(sheet.get(), QStringLiteral("main window with a 1200 x 900 mm poster shown whole"));
    EXPECT_FALSE(sheet->View().RulerLabels().empty());
}

TEST_P(LayoutCheckTest, AToolbarDockedIntoAFullRowTakesANewRow)
{
    auto window = mainWindow(QSize(640, 600));
    TDock97* top = window->DockTop();
    // Each toolbar of the top dock double-clicked out and back: it comes back at the start of
    // its old row, before the others.
    std::vector<TToolbar97*> bars = top->Toolbars();
    ASSERT_GE(bars.size(), 2u);
    for (TToolbar97* bar : bars) {
        bar->DoubleClickToggle();
        settle();
        bar->SetDockedTo(top);
        bar->SetDockRow(0);
        bar->SetDockPos(0);
        settle();
        check(window.get(), QStringLiteral("main window with %1 docked at the start of the first row").arg(bar->Caption()));
    }
}

// --- printing ------------------------------------------------------------------------------------

class PrintingLayoutTest : public LayoutCheckTest {
protected:
    void SetUp() override
    {
        LayoutCheckTest::SetUp();
        addPrinter(system, QStringLiteral("Office"));
        addPrinter(system, LongPrinter);
        system.setDefault(LongPrinter);
        window = mainWindow();
        // The design on the long-named printer's paper, so the print form opens without asking,
        // and two-sided: two copies then show the picture of their order.
        ChangePaper(window->Access(), control, window.get(), [](TPaperSelectDlg& form) {
            form.DesignGroup()->Buttons().back()->click();
            form.OkButton()->click();
        });
        settle();
    }
    void TearDown() override
    {
        window.reset();
        LayoutCheckTest::TearDown();
    }

    ScriptedPrintSystem system;
    TPrinterControl control;
    std::unique_ptr<TVTMainForm> window;
};

TEST_P(PrintingLayoutTest, PrintFormWithOneAndTwoCopiesAndItsPreview)
{
    bool shown = false;
    ExecutePrintDialog(window->Access(), control, window.get(), [&](TPrintDlg& form) {
        shown = true;
        check(&form, QStringLiteral("print form"));
        auto* copies = form.findChild<QAbstractSpinBox*>(QStringLiteral("NumberCopies"));
        ASSERT_NE(copies, nullptr);
        // The up arrow: one copy more.
        copies->stepBy(1);
        settle();
        EXPECT_EQ(copies->text(), QStringLiteral("2"));
        auto* continuousImage = form.findChild<QWidget*>(QStringLiteral("ContinuousImage"));
        auto* alternateImage = form.findChild<QWidget*>(QStringLiteral("AlternateImage"));
        ASSERT_TRUE(continuousImage && alternateImage);
        EXPECT_TRUE(continuousImage->isVisible() || alternateImage->isVisible()) << "two copies show their order";
        check(&form, QStringLiteral("print form with 2 copies"));
        ShowPreview(window->Access().printDocument(), form.Printing(), control, &form, [&](TPreViewer& preview) {
            check(&preview, QStringLiteral("preview"));
            preview.reject();
        });
        form.reject();
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(checked, 3);
}

TEST_P(PrintingLayoutTest, PrinterSetupAndOptionsForms)
{
    bool optionsShown = false;
    ExecutePrinterSetupDialog(control, window.get(), [&](TPrinterSetupDialog& form) {
        check(&form, QStringLiteral("printer set-up form"));
        form.Director().OnPropertiesShown = [&](TPrinterOptionsDlg& options) {
            optionsShown = true;
            check(&options, QStringLiteral("printer options form"));
            // Tab goes from the first option on, never to the area that scrolls them.
            std::vector<QWidget*> stops;
            for (QWidget* w = options.nextInFocusChain(); w != &options; w = w->nextInFocusChain())
                if (w->isVisibleTo(&options) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                    stops.push_back(w);
            ASSERT_FALSE(stops.empty());
            EXPECT_EQ(stops.front()->objectName(), QStringLiteral("CardFinish"));
            for (QWidget* w : stops)
                EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(w), nullptr) << testsupport::describeWidget(w).toStdString();
            options.reject();
        };
        auto* properties = form.findChild<QPushButton*>(QStringLiteral("PropertyBtn"));
        ASSERT_NE(properties, nullptr);
        properties->click();
        form.reject();
    });
    EXPECT_TRUE(optionsShown);
    EXPECT_EQ(checked, 2);
}

TEST_P(PrintingLayoutTest, PaperDialog)
{
    ChangePaper(window->Access(), control, window.get(), [&](TPaperSelectDlg& form) {
        check(&form, QStringLiteral("paper dialog"));
        form.reject();
    });
    EXPECT_EQ(checked, 1);
}

// --- the editor's dialogs ------------------------------------------------------------------------

TEST_P(LayoutCheckTest, GridAndGuideDialogs)
{
    auto window = mainWindow();
    TGridSetDlg::OnShown = [&](TGridSetDlg& form) {
        check(&form, QStringLiteral("grid dialog"));
        form.reject();
    };
    TGuideSetDlg::OnShown = [&](TGuideSetDlg& form) {
        check(&form, QStringLiteral("guide dialog"));
        form.reject();
    };
    window->View().EditGrid();
    window->View().EditGuides();
    TGridSetDlg::OnShown = nullptr;
    TGuideSetDlg::OnShown = nullptr;
    EXPECT_EQ(checked, 2);
}

TEST_P(LayoutCheckTest, PropertyDialogOfEveryKindOnEveryTab)
{
    auto window = mainWindow();
    TCardObject* card = window->Sheet()->FrontCards()[0].get();
    std::vector<std::unique_ptr<TDrawObject>> kinds;
    const auto add = [&](auto object) {
        object->Rect() = TCoordRect(1000, 1000, 4000, 3000);
        kinds.push_back(std::move(object));
    };
    add(std::make_unique<TDrawRectangle>());
    add(std::make_unique<TDrawEllipse>());
    add(std::make_unique<TDrawCharacter>());
    add(std::make_unique<TDrawIllust>());
    auto line = std::make_unique<TDrawLine>();
    line->StEdProperty().StartPoint = TCoordPoint(1000, 1000);
    line->StEdProperty().EndPoint = TCoordPoint(4000, 3000);
    kinds.push_back(std::move(line));
    for (auto& kind : kinds) {
        TDrawObject* object = kind.get();
        card->AddObject(std::move(kind));
        bool shown = false;
        onModal<TPropEditDlg>([&](TPropEditDlg& dialog) {
            shown = true;
            for (int i = 0; i < dialog.TabControl()->count(); ++i) {
                dialog.TabControl()->setCurrentIndex(i);
                check(&dialog, dialog.windowTitle() + QStringLiteral(" / ") + dialog.TabControl()->tabText(i).trimmed());
            }
            dialog.reject();
        });
        DrawObjManager().GetPropertyEditor()->EditProperty(*object);
        EXPECT_TRUE(shown) << object->ClassName().toStdString();
    }
    EXPECT_GE(checked, 10);
}

// --- the program's other dialogs -----------------------------------------------------------------

class AppDialogsLayoutTest : public LayoutCheckTest {
protected:
    void SetUp() override
    {
        LayoutCheckTest::SetUp();
        ClearIllustDlgMomento();
        root = testsupport::freshDir(QStringLiteral("layout-folders"));
        for (const char* name : {"user", "illust", "pattern", "title"})
            ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(name)));
        environ.GetPathSettings()->SetPath(TVrelPathSettings::MyIllust, root + QStringLiteral("/user"));
        environ.GetPathSettings()->SetPath(TVrelPathSettings::Illust, root + QStringLiteral("/illust"));
        environ.GetPathSettings()->SetPath(TVrelPathSettings::Pattern, root + QStringLiteral("/pattern"));
        environ.GetPathSettings()->SetPath(TVrelPathSettings::Title, root + QStringLiteral("/title"));
    }
    void TearDown() override
    {
        ClearIllustDlgMomento();
        LayoutCheckTest::TearDown();
    }

    // A folder eight levels down, each level with a long name.
    QString deepFolder() const
    {
        QString path = root;
        for (int i = 1; i <= 8; ++i)
            path += QStringLiteral("/第%1階層のとても長い名前のフォルダー").arg(i);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    QString root;
    TVrelEnviron environ;
};

TEST_P(AppDialogsLayoutTest, PictureDialogOnADeepFolder)
{
    const QString deep = deepFolder();
    TIllustDlg dialog(environ);
    dialog.resize(dialog.sizeHint());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (int tab = 0; tab < dialog.TabControl()->count(); ++tab) {
        dialog.SetTab(tab);
        check(&dialog, QStringLiteral("picture dialog / ") + dialog.TabControl()->tabText(tab));
    }
    dialog.SetTab(0);
    dialog.FolderView()->SetSelectedPath(deep);
    ASSERT_EQ(dialog.FolderView()->GetSelectedPath(), deep);
    check(&dialog, QStringLiteral("picture dialog on a deep folder"));
}

TEST_P(AppDialogsLayoutTest, SettingsAndDirectoryDialogsWithLongFolderNames)
{
    const QString deep = deepFolder();
    environ.GetPathSettings()->SetPath(TVrelPathSettings::Illust, deep);
    {
        TEnvironDlg dialog(environ);
        dialog.show();
        check(&dialog, QStringLiteral("settings dialog"));
    }
    TDirSelectDlg select;
    select.show();
    check(&select, QStringLiteral("directory dialog"));
}

TEST_P(AppDialogsLayoutTest, StartTemplateBackgroundAndAboutDialogs)
{
    auto window = mainWindow();
    // Templates and patterns with long names.
    const QString templates = testsupport::freshDir(QStringLiteral("layout-templates"));
    for (const char* name : {"a", "とても長い名前のデザイン・テンプレート（社外向け名刺・両面カラー）"})
        EXPECT_TRUE(window->Sheet()->SaveAs(templates + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral(".VTX")));
    {
        StartControl control;
        control.folder = templates;
        TStartDlg dialog(control);
        dialog.show();
        check(&dialog, QStringLiteral("start dialog"));
    }
    {
        TTemplateDlg dialog(templates);
        dialog.show();
        check(&dialog, QStringLiteral("template dialog"));
    }
    {
        TUserTemplateDlg dialog(*window->Sheet(), templates);
        dialog.show();
        check(&dialog, QStringLiteral("template registration dialog"));
    }
    {
        TBackDialog dialog(window->Sheet(), templates);
        dialog.show();
        check(&dialog, QStringLiteral("background dialog"));
    }
    {
        TAboutBox box;
        box.show();
        check(&box, QStringLiteral("About box"));
    }
    EXPECT_EQ(checked, 5);
}

std::string fontName(const ::testing::TestParamInfo<double>& info)
{
    return info.param == 1.0 ? "DefaultFont" : "LargerFont";
}

INSTANTIATE_TEST_SUITE_P(Fonts, LayoutCheckTest, ::testing::Values(1.0, 1.5), fontName);
INSTANTIATE_TEST_SUITE_P(Fonts, PrintingLayoutTest, ::testing::Values(1.0, 1.5), fontName);
INSTANTIATE_TEST_SUITE_P(Fonts, AppDialogsLayoutTest, ::testing::Values(1.0, 1.5), fontName);

} // namespace

// --- the main window maximized by a real window manager ------------------------------------------

namespace {

const char* const ScreenHostVariable = "VREL_LAYOUT_SCREEN_HOST";

} // namespace

// Runs in a second copy of this program on the virtual screen: the main window with a design,
// maximized; once the window manager has made it as large as the screen allows, the window is
// looked over at the default font and at one and a half times that. Writes the window's size,
// the screen's room and the faults, one a line, into the file the variable names.
TEST(LayoutOnScreenHost, Run)
{
    const QString out = qEnvironmentVariable(ScreenHostVariable);
    if (out.isEmpty())
        GTEST_SKIP() << "runs only as the host of LayoutOnScreen";
    programtest::useProgramKinds();
    SheetManager().SetSheetClass<TVrelSheetObject>();
    const QString path = programtest::writeCardDesign(QStringLiteral("layout-screen"));
    ASSERT_FALSE(path.isEmpty());
    ScriptedUserPrompts prompts;
    TVTMainForm window;
    window.CheckOnOpen = false;
    window.resize(640, 480);
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.OpenDesign(path));
    const QRect room = window.screen()->availableGeometry();
    // The window manager takes its time: wait for the frame to fill the room (the sizes
    // reported below say whether it did).
    static_cast<void>(QTest::qWaitFor([&] { return window.frameGeometry().width() >= room.width() - 2; }, 10000));
    settle();
    QStringList lines;
    lines << QStringLiteral("%1 %2 %3 %4").arg(window.width()).arg(window.height()).arg(room.width()).arg(room.height());
    lines << layoutFaults(&window, QStringLiteral("main window maximized"));
    const QFont font = QApplication::font();
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() * 1.5);
    QApplication::setFont(larger);
    settle();
    lines << layoutFaults(&window, QStringLiteral("main window maximized (font x1.5)"));
    QApplication::setFont(font);
    testsupport::writeFile(out, lines.join(QLatin1Char('\n')).toUtf8());
}

TEST(LayoutOnScreen, MainWindowMaximizedByAWindowManager)
{
    const QString missing = xtest::missingTools();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        GTEST_SKIP() << "openbox is not installed";
    const QString state = testsupport::freshDir(QStringLiteral("layout-screen-host")) + QStringLiteral("/faults");

    xtest::VirtualScreen x;
    QString error;
    ASSERT_TRUE(x.start(QSize(1280, 1024), &error)) << error.toStdString();
    ASSERT_NE(x.launch(openbox, {}), nullptr);
    // The window manager is up once it owns the screen's window-manager selection.
    QTest::qWait(1000);
    qputenv(ScreenHostVariable, state.toLocal8Bit());
    qputenv("VREL_TEST_QPA", "xcb");
    QProcess* host = x.launch(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LayoutOnScreenHost.Run")});
    qunsetenv(ScreenHostVariable);
    qunsetenv("VREL_TEST_QPA");
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->waitForFinished(60000));
    EXPECT_EQ(host->exitCode(), 0);
    const QStringList lines = QString::fromUtf8(testsupport::readFile(state)).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 1);
    const QStringList sizes = lines[0].split(QLatin1Char(' '));
    ASSERT_EQ(sizes.size(), 4) << lines[0].toStdString();
    // Really maximized: as wide as the screen and nearly as high (the title bar takes the rest).
    EXPECT_EQ(sizes[0].toInt(), sizes[2].toInt()) << lines[0].toStdString();
    EXPECT_GE(sizes[1].toInt(), sizes[3].toInt() - 60) << lines[0].toStdString();
    EXPECT_GE(sizes[0].toInt(), 1200) << lines[0].toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i)
        ADD_FAILURE() << lines[i].toStdString();
}
