// The whole program in a real X window, from a user's first start to a printed page. A new
// user with only a window placement in the settings starts the program without files: the
// data is set up, the start dialog makes a new design on the default printer's paper, a
// rectangle, a text and a sample picture are drawn on the card, the design is saved through
// the save dialog and the program ends. Started again with the saved file, the design prints
// through the print dialog on the private print server's PDF queue. The test opens the same
// file itself and prints it through the scripted print system: the two pages agree.

#include "../document/DocumentTestObjects.h"
#include "../printing/CupsTestSupport.h"
#include "VirtualScreen.h"
#include "app/VrelEnviron.h"
#include "base/Environ.h"
#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/EditingSheetAccess.h"
#include "document/EditingUnit.h"
#include "document/SheetObject.h"
#include "document/SheetPrintDocument.h"
#include "document/VrelSheetObject.h"
#include "editor/CharObject.h"
#include "editor/IllustObject.h"
#include "editor/ObjectKinds.h"
#include "editor/ShapeObjects.h"
#include "platform/Canvas.h"
#include "platform/PrintSystem.h"
#include "platform/Registry.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "printing/PrintDlg.h"
#include "printing/PrinterControl.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Longer than the double-click time: the next press is no second click.
constexpr int PastDoubleClickMs = 800;
// The seeded placement of the main window: a normal window of 1000 x 800 pixels.
const QRect Placement(40, 30, 1000, 800);

// The program on the screen with HOME and the XDG folders inside home, printing on queue.
QProcess* startProgram(xtest::VirtualScreen& x, const QString& home, const QString& queue, const QStringList& arguments)
{
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("LPDEST"), queue);
    env.remove(QStringLiteral("PRINTER"));
    return x.launch(QStringLiteral(VREL_EXECUTABLE), arguments, env);
}

// Runs body with the settings file of the user whose config folder is configHome.
template <class Body>
void withRegistryOf(const QString& configHome, Body body)
{
    const QByteArray own = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
    Registry::reloadFromFile();
    body();
    qputenv("XDG_CONFIG_HOME", own);
    Registry::reloadFromFile();
}

QString settingsKey() { return QLatin1Char('\\') + TVrelEnviron::BaseKey() + QStringLiteral("\\Settings"); }

// The main window's placement as the user's settings hold it (the defaults when they hold none).
void readPlacement(const QString& configHome, TEnvMainSetting& placement)
{
    withRegistryOf(configHome, [&] {
        Registry registry;
        if (registry.OpenKeyReadOnly(settingsKey()))
            placement.LoadFromRegistry(registry);
    });
}

QRect rectOf(const TEnvWindowSetting& s) { return QRect(QPoint(s.Left, s.Top), QPoint(s.Right - 1, s.Bottom - 1)); }

// Pixels of the area that differ between two screens.
int changedPixels(const QImage& before, const QImage& now, const QRect& area)
{
    const QRect within = area & before.rect() & now.rect();
    int changed = 0;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (before.pixel(x, y) != now.pixel(x, y))
                ++changed;
    return changed;
}

// Pixels of the area in a clear colour (not a grey).
int colouredPixels(const QImage& screen, const QRect& area)
{
    const QRect within = area & screen.rect();
    int coloured = 0;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x) {
            const QRgb p = screen.pixel(x, y);
            if (std::abs(qRed(p) - qGreen(p)) + std::abs(qGreen(p) - qBlue(p)) + std::abs(qBlue(p) - qRed(p)) > 90)
                ++coloured;
        }
    return coloured;
}

// The box around the page's marks (pixels darker than light grey); empty for a blank page.
QRect marksBox(const QImage& page)
{
    int left = page.width(), right = -1, top = page.height(), bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x)
            if (qGray(row[x]) < 200) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// How far two pages differ within an area, as a whole and in the worst square tile of it (a
// missing or moved mark shows in its tile even when the area is mostly white).
struct PageDifference {
    double differing = 1;       // share of pixels with a channel more than 96 apart
    double meanAbsolute = 255;  // mean absolute difference of a channel
    double worstTile = 1;       // the largest share of such pixels in one tile
};

PageDifference compare(const QImage& a, const QImage& b, const QRect& area, int tile)
{
    const QRect within = area & a.rect() & b.rect();
    PageDifference d;
    if (within.isEmpty())
        return d;
    qint64 differing = 0, sum = 0;
    d.worstTile = 0;
    for (int ty = within.top(); ty <= within.bottom(); ty += tile)
        for (int tx = within.left(); tx <= within.right(); tx += tile) {
            const QRect cell = QRect(tx, ty, tile, tile) & within;
            qint64 inCell = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    const int dr = std::abs(qRed(p) - qRed(q)), dg = std::abs(qGreen(p) - qGreen(q)),
                              db = std::abs(qBlue(p) - qBlue(q));
                    sum += dr + dg + db;
                    if (dr > 96 || dg > 96 || db > 96)
                        ++inCell;
                }
            differing += inCell;
            d.worstTile = std::max(d.worstTile, double(inCell) / (double(cell.width()) * cell.height()));
        }
    const double pixels = double(within.width()) * within.height();
    d.differing = double(differing) / pixels;
    d.meanAbsolute = double(sum) / (3 * pixels);
    return d;
}

// The sheet as the printing dialogs see it in the program: the editing unit's sheet.
class PrintingUnit : public TEditingUnit {
public:
    void EditingStateChanged() override {}
    void ShowCardEditor() override {}
};

class WholeProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = xtest::missingTools();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " not installed";
        REQUIRE_CUPS();
        queue = qEnvironmentVariable("VREL_CUPS_PDF_QUEUE");
        pdfOut = qEnvironmentVariable("VREL_CUPS_PDF_OUT");
        ASSERT_FALSE(queue.isEmpty()) << "the print server set up no cups-pdf queue (printer-driver-cups-pdf missing?)";
        SetProgramIdentity();
        RegisterPaperTypeClasses();
        UseDrawObjRegistry(DrawObjectKinds(), DrawObjectKindNames());
        SheetManager().SetSheetClass<TVrelSheetObject>();
        home = testsupport::freshDir(QStringLiteral("whole-program"));
        QString error;
        ASSERT_TRUE(x.start(QSize(1280, 1024), &error)) << error.toStdString();
    }
    void TearDown() override
    {
        SheetManager().SetSheetClass<TSheetObject>();
        PrintSystem::setInstance(nullptr);
    }

    // A new user: the settings hold only the main window's placement.
    void seedPlacement() const
    {
        const QString config = home + QStringLiteral("/.config");
        withRegistryOf(config, [&] {
            Registry registry;
            ASSERT_TRUE(registry.OpenKey(settingsKey(), true));
            TEnvMainSetting placement;
            placement.Maximized = false;
            placement.Left = Placement.left();
            placement.Top = Placement.top();
            placement.Right = Placement.left() + Placement.width();
            placement.Bottom = Placement.top() + Placement.height();
            placement.SaveToRegistry(registry);
        });
        ASSERT_TRUE(QFile::exists(config + QStringLiteral("/vrel/registry.ini")));
    }

    // The screen now, kept in VREL_SCREENSHOT_DIR for a look at a failure; answers where it went.
    std::string kept(const char* name) const
    {
        const QByteArray dir = qgetenv("VREL_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return "(set VREL_SCREENSHOT_DIR to keep the screen)";
        const QString file = QString::fromLocal8Bit(dir) + QStringLiteral("/whole-") + QLatin1String(name) + QStringLiteral(".png");
        x.screen().save(file);
        return file.toStdString();
    }

    // Focuses the window named by the pattern (there is no window manager); its id, or 0.
    quint64 focus(const QString& pattern, int timeoutMs = 30000) const
    {
        const quint64 window = x.waitForWindow(pattern, timeoutMs);
        if (window != 0) {
            x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
            QTest::qWait(300);
        }
        return window;
    }

    quint64 focusedWindow() const
    {
        return x.xdotool({QStringLiteral("getwindowfocus")}).trimmed().toULongLong();
    }

    bool windowGone(const QString& pattern, int timeoutMs) const
    {
        return QTest::qWaitFor(
            [&] {
                return x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
                    .trimmed()
                    .isEmpty();
            },
            timeoutMs);
    }

    // A drag with the left button from one point to another in small steps.
    void drag(QPoint from, QPoint to) const
    {
        x.mouseMove(from);
        x.mouseDown();
        for (int k = 1; k <= 6; ++k)
            x.mouseMove(from + (to - from) * k / 6);
        x.mouseUp();
    }

    // Chooses a drawing tool through the オブジェクト menu by its access key.
    void tool(quint64 mainWindow, const QString& accessKey) const
    {
        x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(mainWindow)});
        x.key(QStringLiteral("alt+o"));
        QTest::qWait(300);
        x.key(accessKey);
        QTest::qWait(300);
    }

    // Waits until the area changed against the screen before it by at least pixels.
    bool changed(const QImage& before, const QRect& area, int pixels, int timeoutMs = 20000) const
    {
        return x.waitForScreen([&](const QImage& now) { return changedPixels(before, now, area) >= pixels; }, timeoutMs);
    }

    xtest::VirtualScreen x;
    QString queue, pdfOut, home;
};

TEST_F(WholeProgram, FirstStartDrawSaveReopenAndPrint)
{
    const QString config = home + QStringLiteral("/.config");
    // The name is this run's own: the print server's PDF of it is told apart by its title from
    // the jobs of tests printing beside this one.
    const QString name = QStringLiteral("whole-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch(), 0, 36);
    const QString design = home + QLatin1Char('/') + name + QStringLiteral(".vtd");
    const QString caption = QStringLiteral("^VistrelⅡ - ") + name + QLatin1Char('$');

    // A new user whose settings hold only the main window's placement.
    ASSERT_NO_FATAL_FAILURE(seedPlacement());

    // Started without files: the first start sets the data up, the start dialog's
    // 新規に作成する, the paper dialog's OK on the default printer's paper.
    QProcess* program = startProgram(x, home, queue, {});
    ASSERT_NE(program, nullptr);
    // 終了 from the keyboard: the program ends normally and keeps the window's place.
    const auto endProgram = [&](const char* step, const QRect& placement) {
        x.key(QStringLiteral("alt+x"));
        ASSERT_TRUE(program->state() == QProcess::NotRunning || program->waitForFinished(30000)) << kept(step);
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        TEnvMainSetting stored;
        readPlacement(config, stored);
        EXPECT_EQ(rectOf(stored), placement);
        EXPECT_FALSE(stored.Maximized);
    };
    ASSERT_NE(focus(QStringLiteral("^VistrelⅡ$"), 90000), 0u) << "no start dialog: " << kept("start");
    EXPECT_TRUE(QDir(home + QStringLiteral("/Documents/VistrelⅡ/Illust")).exists());
    x.key(QStringLiteral("alt+n"));
    x.key(QStringLiteral("Return"));
    ASSERT_NE(focus(QStringLiteral("用紙設定")), 0u) << "no paper dialog: " << kept("paper");
    x.key(QStringLiteral("Return"));
    const quint64 main = focus(QStringLiteral("^VistrelⅡ - 無題$"));
    ASSERT_NE(main, 0u) << "no new design: " << kept("new");
    ASSERT_TRUE(windowGone(QStringLiteral("用紙設定"), 20000));
    // The window where the settings put it.
    EXPECT_EQ(x.windowGeometry(main), Placement);

    // The card at the fitting zoom, in the middle of the window.
    std::optional<QRect> plane;
    ASSERT_TRUE(x.waitForScreen([&](const QImage& screen) { return (plane = xtest::findPlane(screen, Placement)).has_value(); },
                                30000))
        << "no card on the screen: " << kept("card");
    ASSERT_GE(plane->width(), 200);
    ASSERT_GE(plane->height(), 200);
    const auto at = [&](double fx, double fy) {
        return plane->topLeft() + QPoint(int(std::lround(fx * plane->width())), int(std::lround(fy * plane->height())));
    };

    // A rectangle with the 四角形 tool.
    const QRect rectangle(at(0.15, 0.15), at(0.45, 0.40));
    QImage before = x.screen();
    tool(main, QStringLiteral("r"));
    drag(rectangle.topLeft(), rectangle.bottomRight());
    ASSERT_TRUE(changed(before, rectangle.adjusted(-3, -3, 3, 3), rectangle.width())) << "no rectangle: " << kept("rectangle");
    QTest::qWait(PastDoubleClickMs);

    // A text with the 文字 tool: its frame dragged, ABC typed into the editor that opens over
    // the card, Escape ends the edit.
    const QRect text(at(0.55, 0.15), at(0.85, 0.40));
    tool(main, QStringLiteral("t"));
    drag(text.topLeft(), text.bottomRight());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const quint64 focused = focusedWindow();
            return focused != 0 && focused != main;
        },
        20000))
        << "no text editor took the keyboard: " << kept("text-editor");
    QTest::qWait(300);
    before = x.screen();
    x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("ABC")});
    ASSERT_TRUE(changed(before, text, 30)) << "nothing typed: " << kept("typed");
    QTest::qWait(300);
    x.key(QStringLiteral("Escape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusedWindow() == main; }, 20000)) << "the edit did not end: " << kept("text-end");
    QTest::qWait(PastDoubleClickMs);

    // A sample picture with the 画像 tool: its frame dragged, the picture dialog's イラスト tab
    // (two to the right of the first, which has the keyboard), the first thumbnail and OK.
    const QRect picture(at(0.30, 0.55), at(0.70, 0.85));
    tool(main, QStringLiteral("i"));
    drag(picture.topLeft(), picture.bottomRight());
    const quint64 dialog = focus(QStringLiteral("^画像一覧$"));
    ASSERT_NE(dialog, 0u) << "no picture dialog: " << kept("picture-dialog");
    const QRect dialogBox = x.windowGeometry(dialog);
    x.key(QStringLiteral("Right"));
    x.key(QStringLiteral("Right"));
    // The first button of the page: its thumbnail shows in colour.
    const QRect firstButton(dialogBox.topLeft() + QPoint(10 + 1 + 10, 36 + 1 + 36), QSize(130, 155));
    ASSERT_TRUE(x.waitForScreen([&](const QImage& screen) { return colouredPixels(screen, firstButton) > 100; }, 30000))
        << "no sample picture in the dialog: " << kept("thumbnails");
    x.click(firstButton.center());
    QTest::qWait(PastDoubleClickMs);
    x.click(dialogBox.topLeft() + QPoint(452 + 38, 410 + 14));
    ASSERT_TRUE(windowGone(QStringLiteral("^画像一覧$"), 20000)) << "the dialog stayed: " << kept("picture-ok");
    ASSERT_TRUE(x.waitForScreen([&](const QImage& screen) { return colouredPixels(screen, picture) > 100; }, 20000))
        << "no picture on the card: " << kept("picture");

    // Saved under a name through the save dialog; 終了 ends the program.
    ASSERT_NE(focus(QStringLiteral("^VistrelⅡ - 無題$")), 0u);
    x.key(QStringLiteral("ctrl+s"));
    ASSERT_NE(focus(QStringLiteral("名前を付けて保存")), 0u) << "no save dialog: " << kept("save-dialog");
    x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), design});
    QTest::qWait(300);
    x.key(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(design); }, 20000)) << "not saved: " << kept("saved");
    ASSERT_NE(focus(caption), 0u) << kept("saved-caption");
    ASSERT_NO_FATAL_FAILURE(endProgram("first-exit", Placement));

    // Started with the saved file: its name in the caption; printed through the print dialog.
    QDir pdfDir(pdfOut);
    program = startProgram(x, home, queue, {design});
    ASSERT_NE(program, nullptr);
    const quint64 reopened = focus(caption, 60000);
    ASSERT_NE(reopened, 0u) << "the design did not open: " << kept("reopened");
    EXPECT_EQ(x.windowGeometry(reopened), Placement);
    x.key(QStringLiteral("ctrl+p"));
    ASSERT_NE(focus(QStringLiteral("^印刷$")), 0u) << "no print dialog: " << kept("print-dialog");
    x.key(QStringLiteral("Return"));
    QString pdf;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList files = pdfDir.entryList({QStringLiteral("job_*-*") + name + QStringLiteral(".pdf")}, QDir::Files);
            if (files.size() == 1)
                pdf = pdfDir.filePath(files.front());
            return !pdf.isEmpty();
        },
        120000))
        << "no PDF from the print server: " << kept("printed");
    // The file is whole once the server counts its job completed.
    const int job = QFileInfo(pdf).fileName().section(QLatin1Char('_'), 1).section(QLatin1Char('-'), 0, 0).toInt();
    ASSERT_GT(job, 0) << pdf.toStdString();
    ASSERT_EQ(waitForJobEnd(job), QStringLiteral("completed"));
    ASSERT_TRUE(windowGone(QStringLiteral("^印刷"), 20000)) << kept("print-end");

    // Moved and sized, then 終了 again: the settings keep the window's new place.
    const QRect moved = Placement.adjusted(30, 20, -10, -30);
    ASSERT_TRUE(x.placeWindow(reopened, moved, 15000));
    ASSERT_NE(focus(caption), 0u);
    ASSERT_NO_FATAL_FAILURE(endProgram("second-exit", moved));
    QFile settings(config + QStringLiteral("/vrel/registry.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("\"SystemInfo\""));

    // The saved design holds what was drawn: one rectangle, one text "ABC", one picture.
    std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(design);
    ASSERT_NE(sheet, nullptr);
    int rectangles = 0, texts = 0, pictures = 0, others = 0;
    for (const TCardObjList* cards : {&sheet->FrontCards(), &sheet->BackCards()})
        for (const auto& card : *cards)
            for (int i = 0; i < card->ObjectCount(); ++i) {
                const TDrawObject* object = card->GetObject(i);
                if (const auto* t = dynamic_cast<const TDrawCharacter*>(object)) {
                    ++texts;
                    ASSERT_EQ(t->Lines().size(), 1u);
                    EXPECT_EQ(t->Lines()[0], Cp932String::fromAscii("ABC"));
                } else if (const auto* p = dynamic_cast<const TDrawIllust*>(object)) {
                    ++pictures;
                    int w = 0, h = 0;
                    p->GetImageSize(w, h);
                    EXPECT_GT(w, 0);
                    EXPECT_GT(h, 0);
                } else if (dynamic_cast<const TDrawRectangle*>(object)) {
                    ++rectangles;
                } else {
                    ++others;
                }
            }
    EXPECT_EQ(rectangles, 1);
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(others, 0);

    // The same design printed here through the scripted print system, on a printer that is
    // the PDF queue as the print server describes it.
    PrintSystem::setInstance(nullptr);
    PrintSystem::instance().refresh();
    PrinterInfo pdfQueue;
    for (const PrinterInfo& p : PrintSystem::instance().printers())
        if (p.name == queue)
            pdfQueue = p;
    ASSERT_EQ(pdfQueue.name, queue);
    const PrinterCapabilities caps = PrintSystem::instance().capabilities(queue);
    const PrinterOptions options = PrintSystem::instance().options(queue);
    ScriptedPrintSystem scripted;
    pdfQueue.isDefault = true;
    scripted.addPrinter(pdfQueue, caps);
    scripted.setOptions(queue, options);
    ScriptedUserPrompts prompts;
    TPrinterControl control;
    for (int i = 0; i < control.Printers().Count(); ++i)
        if (control.Printers().At(i).name == queue)
            control.SelectPrinter(i);
    PrintingUnit unit;
    unit.SetSheet(sheet.get());
    unit.SetCard(sheet->FrontCards().at(0).get());
    TEditingSheetAccess access(unit, {});
    ExecutePrintDialog(access, control, nullptr, [](TPrintDlg& form) {
        QTest::mouseClick(form.PrintButton(), Qt::LeftButton);
        if (form.isVisible())
            form.reject();
    });
    unit.SetSheet(nullptr);
    EXPECT_TRUE(prompts.log().empty()) << prompts.texts().join(u'\n').toStdString();
    ASSERT_EQ(scripted.jobs().size(), 1u);
    const ScriptedPrintSystem::Job& expected = scripted.jobs().front();
    ASSERT_TRUE(expected.finished);
    ASSERT_EQ(expected.pages.size(), 1u);
    const QImage direct = expected.pages.front().convertToFormat(QImage::Format_RGB32);

    // The print server's page at the same resolution.
    const QString prefix = testsupport::freshDir(QStringLiteral("whole-program-page")) + QStringLiteral("/page");
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"),
                                {QStringLiteral("-r"), QString::number(expected.page.dpiX), QStringLiteral("-png"),
                                 QStringLiteral("-singlefile"), pdf, prefix}),
              0);
    const QImage printed = QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(printed.isNull());
    EXPECT_NEAR(printed.width(), direct.width(), 2);
    EXPECT_NEAR(printed.height(), direct.height(), 2);

    // The same marks in the same place, within a small share of pixels at their edges.
    const QRect printedMarks = marksBox(printed), directMarks = marksBox(direct);
    const auto keepPages = [&] {
        const QByteArray dir = qgetenv("VREL_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return std::string("(set VREL_SCREENSHOT_DIR to keep the pages)");
        const QString base = QString::fromLocal8Bit(dir) + QStringLiteral("/whole-page-");
        printed.save(base + QStringLiteral("printed.png"));
        direct.save(base + QStringLiteral("direct.png"));
        return (base + QStringLiteral("*.png")).toStdString();
    };
    ASSERT_FALSE(directMarks.isEmpty()) << keepPages();
    ASSERT_FALSE(printedMarks.isEmpty()) << keepPages();
    // The card is the whole page: the rectangle's corner lies where it was dragged on the
    // screen, and the picture prints in colour.
    EXPECT_NEAR(printedMarks.left(), 0.15 * printed.width(), 0.01 * printed.width()) << keepPages();
    EXPECT_NEAR(printedMarks.top(), 0.15 * printed.height(), 0.01 * printed.height()) << keepPages();
    EXPECT_GT(colouredPixels(printed, printed.rect()), 1000) << keepPages();
    const int slack = std::max(2, expected.page.dpiX / 50);
    EXPECT_LE((printedMarks.topLeft() - directMarks.topLeft()).manhattanLength(), slack) << keepPages();
    EXPECT_LE((printedMarks.bottomRight() - directMarks.bottomRight()).manhattanLength(), slack) << keepPages();
    // Tiles of about 2.5 mm: a letter of the text fills a good part of one.
    const PageDifference d = compare(printed, direct, printedMarks | directMarks, std::max(8, expected.page.dpiX / 10));
    EXPECT_LT(d.differing, 0.005) << keepPages();
    EXPECT_LT(d.meanAbsolute, 2.0) << keepPages();
    EXPECT_LT(d.worstTile, 0.10) << keepPages();
}

// A design made on a printer set to 600 dpi opens again on the same paper: in the paper dialog
// of a new design the margins are typed, the printer's options set to 600 dpi (the typed
// margins stay), the card gets a rectangle and the design is saved. Started again with the
// file (the printer back at its own resolution), no paper dialog comes, the margins are those
// typed, and the printed page has the rectangle where the design puts it, within a pixel at
// 150 dpi.
TEST_F(WholeProgram, ADesignMadeAt600DpiOpensAgainOnItsPaper)
{
    const QString name = QStringLiteral("paper-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch(), 0, 36);
    const QString design = home + QLatin1Char('/') + name + QStringLiteral(".vtd");
    const QString caption = QStringLiteral("^VistrelⅡ - ") + name + QLatin1Char('$');
    ASSERT_NO_FATAL_FAILURE(seedPlacement());
    QProcess* program = startProgram(x, home, queue, {});
    ASSERT_NE(program, nullptr);
    const auto endProgram = [&](const char* step) {
        x.key(QStringLiteral("alt+x"));
        ASSERT_TRUE(program->state() == QProcess::NotRunning || program->waitForFinished(30000)) << kept(step);
        EXPECT_EQ(program->exitCode(), 0);
    };
    const auto keys = [&](const QString& key, int times) {
        for (int i = 0; i < times; ++i)
            x.key(key);
    };

    // The start dialog's 新規に作成する brings the paper dialog on the queue's A4.
    ASSERT_NE(focus(QStringLiteral("^VistrelⅡ$"), 90000), 0u) << "no start dialog: " << kept("paper-start");
    x.key(QStringLiteral("alt+n"));
    x.key(QStringLiteral("Return"));
    ASSERT_NE(focus(QStringLiteral("用紙設定")), 0u) << "no paper dialog: " << kept("paper-dialog");
    // The form opens on the printer list; seven stops on (the paper list, ﾌﾟﾛﾊﾟﾃｨ, the two
    // orientations and the two designs) come the left, right, top and bottom margins.
    keys(QStringLiteral("Tab"), 7);
    for (const char* millimetres : {"15", "20", "12", "25"}) {
        x.key(QStringLiteral("ctrl+a"));
        x.xdotool({QStringLiteral("type"), QString::fromLatin1(millimetres)});
        x.key(QStringLiteral("Tab"));
    }
    // Back from OK over the four margins and the four choices to ﾌﾟﾛﾊﾟﾃｨ.
    keys(QStringLiteral("shift+Tab"), 9);
    x.key(QStringLiteral("space"));
    ASSERT_NE(focus(QStringLiteral("のプロパティ")), 0u) << "no printer options: " << kept("paper-options");
    // Past the form's scroll area to the resolution list: from 300 DPI down to 600 DPI.
    x.key(QStringLiteral("Tab"));
    x.key(QStringLiteral("Down"));
    x.key(QStringLiteral("Return"));
    ASSERT_TRUE(windowGone(QStringLiteral("のプロパティ"), 20000)) << kept("paper-options-ok");
    ASSERT_NE(focus(QStringLiteral("用紙設定")), 0u);
    x.key(QStringLiteral("Return"));
    const quint64 main = focus(QStringLiteral("^VistrelⅡ - 無題$"));
    ASSERT_NE(main, 0u) << "no new design: " << kept("paper-new");

    // A rectangle on the card, then saved under a name.
    std::optional<QRect> plane;
    ASSERT_TRUE(x.waitForScreen([&](const QImage& screen) { return (plane = xtest::findPlane(screen, Placement)).has_value(); },
                                30000))
        << "no card on the screen: " << kept("paper-card");
    const auto at = [&](double fx, double fy) {
        return plane->topLeft() + QPoint(int(std::lround(fx * plane->width())), int(std::lround(fy * plane->height())));
    };
    const QRect rectangle(at(0.20, 0.25), at(0.60, 0.50));
    const QImage before = x.screen();
    tool(main, QStringLiteral("r"));
    drag(rectangle.topLeft(), rectangle.bottomRight());
    ASSERT_TRUE(changed(before, rectangle.adjusted(-3, -3, 3, 3), rectangle.width())) << "no rectangle: " << kept("paper-rect");
    QTest::qWait(PastDoubleClickMs);
    x.key(QStringLiteral("ctrl+s"));
    ASSERT_NE(focus(QStringLiteral("名前を付けて保存")), 0u) << "no save dialog: " << kept("paper-save");
    x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), design});
    QTest::qWait(300);
    x.key(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(design); }, 20000)) << "not saved: " << kept("paper-saved");
    ASSERT_NE(focus(caption), 0u) << kept("paper-saved-caption");
    ASSERT_NO_FATAL_FAILURE(endProgram("paper-first-exit"));
    const QByteArray saved = testsupport::readFile(design);

    // The margins typed, on the queue's A4 as the queue describes it, whatever the resolution.
    PrintSystem::setInstance(nullptr);
    PrintSystem::instance().refresh();
    QSize a4;
    for (const PaperInfo& p : PrintSystem::instance().capabilities(queue).papers)
        if (p.keyword == QStringLiteral("A4"))
            a4 = QSize(p.width, p.height);
    ASSERT_FALSE(a4.isEmpty());
    std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(design);
    ASSERT_NE(sheet, nullptr);
    const auto* paper = dynamic_cast<const TOnePaperType*>(&sheet->GetPaperType());
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(paper->Size.GetX().GetValue(), a4.width());
    EXPECT_EQ(paper->Size.GetY().GetValue(), a4.height());
    const TCoordRect card = paper->PrintableRect;
    EXPECT_EQ(std::vector<qint32>({card.GetLeft().GetValue(), card.GetTop().GetValue(),
                                   a4.width() - card.GetRight().GetValue(), a4.height() - card.GetBottom().GetValue()}),
              std::vector<qint32>({1500, 1200, 2000, 2500}));
    ASSERT_EQ(sheet->FrontCards().at(0)->ObjectCount(), 1);
    const TCoordRect drawn = sheet->FrontCards().at(0)->GetObject(0)->GetCoordBox();

    // Started again with the file: no paper dialog, the design as saved; printed on the queue.
    QDir pdfDir(pdfOut);
    program = startProgram(x, home, queue, {design});
    ASSERT_NE(program, nullptr);
    ASSERT_NE(focus(caption, 60000), 0u) << "the design did not open: " << kept("paper-reopened");
    EXPECT_EQ(x.waitForWindow(QStringLiteral("用紙設定"), 3000), 0u) << kept("paper-no-dialog");
    x.key(QStringLiteral("ctrl+p"));
    ASSERT_NE(focus(QStringLiteral("^印刷$")), 0u) << "no print dialog: " << kept("paper-print-dialog");
    x.key(QStringLiteral("Return"));
    QString pdf;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList files = pdfDir.entryList({QStringLiteral("job_*-*") + name + QStringLiteral(".pdf")}, QDir::Files);
            if (files.size() == 1)
                pdf = pdfDir.filePath(files.front());
            return !pdf.isEmpty();
        },
        120000))
        << "no PDF from the print server: " << kept("paper-printed");
    const int job = QFileInfo(pdf).fileName().section(QLatin1Char('_'), 1).section(QLatin1Char('-'), 0, 0).toInt();
    ASSERT_GT(job, 0) << pdf.toStdString();
    ASSERT_EQ(waitForJobEnd(job), QStringLiteral("completed"));
    ASSERT_TRUE(windowGone(QStringLiteral("^印刷"), 20000)) << kept("paper-print-end");
    ASSERT_NE(focus(caption), 0u);
    ASSERT_NO_FATAL_FAILURE(endProgram("paper-second-exit"));
    EXPECT_EQ(testsupport::readFile(design), saved);

    // The rectangle on the page where the design puts it (objects lie on the paper's
    // coordinates, as the editor shows them), within a pixel at 150 dpi.
    const QString prefix = testsupport::freshDir(QStringLiteral("paper-page")) + QStringLiteral("/page");
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                                                             QStringLiteral("-singlefile"), pdf, prefix}),
              0);
    const QImage printed = QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(printed.isNull());
    const auto pixels = [](qint32 hundredths) { return hundredths / 2540.0 * 150; };
    const QRectF expected(QPointF(pixels(drawn.GetLeft().GetValue()), pixels(drawn.GetTop().GetValue())),
                          QPointF(pixels(drawn.GetRight().GetValue()), pixels(drawn.GetBottom().GetValue())));
    const QRect marks = marksBox(printed);
    ASSERT_FALSE(marks.isEmpty());
    EXPECT_NEAR(marks.left(), expected.left(), 1.0);
    EXPECT_NEAR(marks.top(), expected.top(), 1.0);
    // The page as the program draws it at 150 dpi (the editor's drawing of the objects, on the
    // paper): the same marks within a pixel on every side.
    QImage direct(printed.size(), QImage::Format_RGB32);
    direct.fill(Qt::white);
    {
        ImageCanvas canvas(direct, 150, 150);
        std::make_shared<TPrintDocument>(*sheet)->GetPageDrawing(0)->playOn(canvas, TFloatPoint{150, 150}, std::nullopt,
                                                                          TFloatPoint{0, 0});
    }
    const QRect directMarks = marksBox(direct);
    ASSERT_FALSE(directMarks.isEmpty());
    EXPECT_LE(std::abs(marks.left() - directMarks.left()), 1);
    EXPECT_LE(std::abs(marks.top() - directMarks.top()), 1);
    EXPECT_LE(std::abs(marks.right() - directMarks.right()), 1);
    EXPECT_LE(std::abs(marks.bottom() - directMarks.bottom()), 1);
}

} // namespace
