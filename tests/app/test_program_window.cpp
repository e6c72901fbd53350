// The main window opens a design and shows its first card on the drawing surface, zoomed to
// fit, exactly as the card paints itself; the program run on a design from its command line in
// a real X window shows the same pixels.

#include "ProgramTestSupport.h"
#include "app/VTMainForm.h"
#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEditor.h"
#include "platform/Canvas.h"
#include "platform/UserPrompts.h"
#include "printing/PaperCheck.h"
#include "printing/PaperSelectDlg.h"
#include "printing/PaperType.h"
#include "printing/PrintDlg.h"
#include "support/TestSupport.h"
#include "VirtualScreen.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using programtest::settle;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramIdentity();
        RegisterPaperTypeClasses();
        SheetManager().SetSheetClass<TVrelSheetObject>();
        dir = testsupport::freshDir(QStringLiteral("main-window"));
    }
    void TearDown() override { SheetManager().SetSheetClass<TSheetObject>(); }

    // A business card of 91 x 55 mm on a one-card paper: a coloured background within the
    // printable area, a dotted grid and the printable outline.
    QString makeDesign(const QString& name, std::unique_ptr<TOnePaperType> paper = nullptr)
    {
        TSheetObject sheet;
        if (!paper) {
            paper = std::make_unique<TOnePaperType>();
            paper->Size = TCoordPoint(9100, 5500);
            paper->PrintableRect = TCoordRect(300, 250, 8800, 5250);
        }
        sheet.NewType(std::move(paper), {});
        sheet.GridShown = true;
        sheet.GridStyle = 1;
        sheet.GridPitch = TCoordValue(500);
        sheet.FrontCards()[0]->GetBackImage().SetColor(0x00C09060);
        const QString path = dir + QLatin1Char('/') + name;
        EXPECT_TRUE(sheet.SaveAs(path));
        return path;
    }

    QString dir;
};

// The card painted straight onto an image of the plane's size: its background over the whole
// image, then its objects.
QImage paintDirectly(TCardObject& card, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    ImageCanvas canvas(image);
    const TLabelGeometry g = card.GetGeometry();
    const TCoordSystem system(g.width, g.height, size.width(), size.height());
    TDrawingContext context;
    const TRect all{0, 0, size.width(), size.height()};
    card.PaintBackground(system, canvas, false, TRect{}, all);
    card.PaintObjects(system, canvas, &context, &all, QPoint(0, 0));
    return image;
}

TEST_F(MainWindowTest, ShowsTheFirstCardZoomedToFit)
{
    const QString path = makeDesign(QStringLiteral("card.vtd"));
    TVTMainForm window;
    ASSERT_TRUE(programtest::showDesign(window, path));

    TCardEditor& view = window.View();
    const QSize client = view.ScrollBox()->size();
    // Zoomed to fit: the card's width or height fills the view less the margins.
    EXPECT_TRUE(view.width() == client.width() - 20 || view.height() == client.height() - 20);
    EXPECT_LE(view.width(), client.width() - 20);
    EXPECT_LE(view.height(), client.height() - 20);
    EXPECT_EQ(view.CoordSystem(), TCoordSystem(9100, 5500, view.width(), view.height()));

    const QImage direct = paintDirectly(*window.Sheet()->FrontCards()[0], view.size());
    EXPECT_EQ(view.grab().toImage().convertToFormat(QImage::Format_RGB32), direct);

    // A larger window refits the card and shows it anew.
    window.resize(1000, 700);
    settle();
    EXPECT_EQ(view.grab().toImage().convertToFormat(QImage::Format_RGB32),
              paintDirectly(*window.Sheet()->FrontCards()[0], view.size()));
}

TEST_F(MainWindowTest, UnreadableFileIsReportedAndKeepsTheView)
{
    const QString good = makeDesign(QStringLiteral("good.vtd"));
    const QString bad = dir + QStringLiteral("/bad.vtd");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("J&X-DT\x90\x01garbage", 16);
    file.close();

    ScriptedUserPrompts prompts;
    TVTMainForm window;
    window.CheckOnOpen = false;
    window.show();
    EXPECT_FALSE(window.OpenDesign(bad));
    EXPECT_EQ(prompts.log().size(), 1u);
    EXPECT_FALSE(window.View().isVisible());
    ASSERT_TRUE(window.OpenDesign(good));
    EXPECT_FALSE(window.OpenDesign(bad));
    EXPECT_EQ(window.View().GetCard(), window.Sheet()->FrontCards()[0].get());
    EXPECT_FALSE(window.View().isHidden());
}

// The modal dialog that comes up while events are processed, closed at once.
QString nextModalTitle(const std::function<void()>& action)
{
    QString title;
    QTimer::singleShot(100, [&title] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            title = modal->windowTitle();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(QDialog::Accepted);
        }
    });
    action();
    return title;
}

TEST_F(MainWindowTest, OpeningADesignOnAMissingPrinterOpensThePaperDialog)
{
    auto paper = std::make_unique<TOnePaperType>();
    paper->Group = Cp932String::fromAscii("NoSuchPrinter");
    paper->PaperName = Cp932String::fromAscii("A4");
    paper->Size = TCoordPoint(21000, 29700);
    paper->PrintableRect = TCoordRect(1000, 1000, 10100, 6500);
    const QString path = makeDesign(QStringLiteral("missing.vtd"), std::move(paper));
    ScriptedUserPrompts prompts;
    TVTMainForm window;
    window.show();
    ASSERT_TRUE(window.OpenDesign(path));
    bool cancelEnabled = true;
    const QString title = nextModalTitle([&] {
        QTimer::singleShot(50, [&] {
            if (auto* dlg = qobject_cast<TPaperSelectDlg*>(QApplication::activeModalWidget()))
                cancelEnabled = dlg->CancelButton()->isEnabled();
        });
        settle();
    });
    EXPECT_EQ(title, QStringLiteral("用紙設定"));
    EXPECT_FALSE(cancelEnabled);
    EXPECT_EQ(prompts.texts().value(0), PaperCheckMessage(PaperCheckNoPrinter, QStringLiteral("NoSuchPrinter")));
    // OK put the chosen printer's paper under the design.
    EXPECT_NE(window.Sheet()->GetPaperType().Group.toUnicode(), QStringLiteral("NoSuchPrinter"));
    EXPECT_EQ(window.View().GetCard(), window.Sheet()->FrontCards()[0].get());
}

TEST_F(MainWindowTest, KeyAndItemOpenThePrintAndPaperDialogs)
{
    const QString path = makeDesign(QStringLiteral("keys.vtd"), xtest::pdfPrinterA4());
    ScriptedUserPrompts prompts;
    TVTMainForm window;
    window.CheckOnOpen = false;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.OpenDesign(path));
    settle();
    const QString print = nextModalTitle([&] { QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier); });
    QApplication::setActiveWindow(&window);
    QAction* paperItem = window.Item("PaperSetItem");
    ASSERT_NE(paperItem, nullptr);
    const QString paper = nextModalTitle([&] { paperItem->trigger(); });
    EXPECT_EQ(print, QStringLiteral("印刷"));
    EXPECT_EQ(paper, QStringLiteral("用紙設定"));
}

// --- the program in a real X window --------------------------------------------------------

TEST_F(MainWindowTest, ProgramShowsTheDesignNamedOnItsCommandLine)
{
    const QString missing = xtest::missingTools();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " not installed";
    // On the built-in PDF printer's A4 as the printer measures it, so that the check after
    // opening passes and no paper dialog covers the window.
    const QString path = makeDesign(QStringLiteral("shown.vtd"), xtest::pdfPrinterA4());
    std::unique_ptr<TSheetObject> opened = TSheetObject::OpenFile(path);
    ASSERT_NE(opened, nullptr);
    TCardObject& card = *opened->FrontCards()[0];

    xtest::VirtualScreen x;
    QString error;
    ASSERT_TRUE(x.start(QSize(1024, 768), &error)) << error.toStdString();
    ASSERT_NE(x.launch(QStringLiteral(VREL_EXECUTABLE), {path}), nullptr);

    // Wait until the card is on the screen.
    QImage screen;
    std::optional<QRect> plane;
    const bool shown = x.waitForScreen(
        [&](const QImage& image) {
            screen = image;
            plane = xtest::findPlane(image);
            return plane && image.copy(*plane) == paintDirectly(card, plane->size());
        },
        30000);
    const QByteArray keep = qgetenv("VREL_SCREENSHOT_DIR");
    if (!keep.isEmpty() && !screen.isNull())
        screen.save(QString::fromLocal8Bit(keep) + QStringLiteral("/vrel-card.png"));
    ASSERT_TRUE(plane.has_value()) << "no framed plane on the screen";
    EXPECT_TRUE(shown);
    EXPECT_EQ(screen.copy(*plane), paintDirectly(card, plane->size()));
    // Zoomed to fit the window's 623 x 532 client area: a plane of at least 250 pixels.
    EXPECT_GT(plane->width(), 250);
    if (!shown)
        return;

    // A larger window shows the card larger, again exactly as it paints itself.
    const quint64 window = x.waitForWindow(QStringLiteral(" - shown"), 15000);
    ASSERT_NE(window, 0u);
    const QRect was = x.windowGeometry(window);
    EXPECT_TRUE(x.placeWindow(window, QRect(was.topLeft(), QSize(1000, 740)), 15000));
    std::optional<QRect> larger;
    const bool refitted = x.waitForScreen(
        [&](const QImage& image) {
            screen = image;
            larger = xtest::findPlane(image);
            return larger && larger->width() > plane->width() && image.copy(*larger) == paintDirectly(card, larger->size());
        },
        30000);
    if (!keep.isEmpty() && !screen.isNull())
        screen.save(QString::fromLocal8Bit(keep) + QStringLiteral("/vrel-card-larger.png"));
    EXPECT_TRUE(refitted);
}

} // namespace
