// The printing engine on the scripted print system: the order of pages, sides, prompts and
// jobs for every combination that matters, cancelling and failures, and the band strategies.

#include "base/GraphicsRecorder.h"
#include "platform/Canvas.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "platform/UserPrompts.h"
#include "printing/PrintCommander.h"
#include "printing/PrinterControl.h"
#include "printing/PrintingInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <deque>
#include <new>

namespace {

// A filled ellipse in millimetres, drawn through the context like the program's elements.
class TestEllipse : public TRectGraphicsElement {
public:
    TestEllipse(const TFloatRect& box, ColorRef color) : TRectGraphicsElement(box), m_color(color) {}
    void drawOn(I_GraphicsContext& context) override
    {
        Canvas& canvas = context.getCanvas();
        CanvasBrush brush;
        brush.color = m_color;
        canvas.setBrush(brush);
        CanvasPen pen;
        pen.color = 0;
        pen.width = 3;
        canvas.setPen(pen);
        const TRect r = context.toDeviceRect(box);
        canvas.ellipse(DeviceRect{r.left, r.top, r.right, r.bottom});
    }

private:
    ColorRef m_color;
};

// Writes prompts into the print system's log and answers from a queue (OK when empty).
class LoggingPrompts : public UserPrompts {
public:
    explicit LoggingPrompts(ScriptedPrintSystem& system) : m_system(system), m_previous(&UserPrompts::instance())
    {
        UserPrompts::setInstance(this);
    }
    ~LoggingPrompts() override { UserPrompts::setInstance(m_previous == this ? nullptr : m_previous); }

    std::deque<int> answers;
    QStringList messages;

    int messageBox(const QString& text, const QString&, Buttons buttons, Icon, int) override
    {
        if (buttons == Ok) {
            messages.append(text);
            m_system.note(QStringLiteral("!") + text);
            return IdOk;
        }
        m_system.note(QStringLiteral("?") + text.section(u'\n', 0, 0));
        if (answers.empty())
            return buttons == YesNo ? IdYes : IdOk;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<QString> inputBox(const QString&, const QString&, const QString&) override { return std::nullopt; }
    void postMessage(const QString& text, Icon) override { messages.append(text); }
    std::optional<quint32> colorDialog(quint32, CustomColors&) override { return std::nullopt; }
    std::optional<QString> openFileDialog(const QString&, const QString&) override { return std::nullopt; }

private:
    ScriptedPrintSystem& m_system;
    UserPrompts* m_previous;
};

// A document of n pages whose recordings note which page side was asked for.
class TraceDocument : public TSimplePrintDocument {
public:
    TraceDocument(TPrintingInfo& info, int pages, ScriptedPrintSystem& system)
        : TSimplePrintDocument(info, TFloatPoint{20, 20}, pages), m_system(system)
    {
    }
    std::shared_ptr<I_GraphicsRecorder> GetPageDrawing(int side) override
    {
        m_system.note(QString::number(GetPageIndex() + 1) + (side == 0 ? QStringLiteral("F") : QStringLiteral("B")));
        if (failAt == GetPageIndex() + 1)
            throw Exception(QStringLiteral("描画できません"));
        if (outOfMemoryAt == GetPageIndex() + 1)
            throw std::bad_alloc();
        auto recorder = std::make_shared<TGraphicsRecorder>();
        recorder->addElement(std::make_unique<TestEllipse>(TFloatRect{2, 2, 10, 10}, 0x0000FF));
        return recorder;
    }
    int failAt = 0;
    int outOfMemoryAt = 0;

private:
    ScriptedPrintSystem& m_system;
};

PrinterInfo printerInfo(const QString& name, const QString& driver)
{
    PrinterInfo info;
    info.name = name;
    info.driver = driver;
    info.port = QStringLiteral("usb://test");
    return info;
}

PrinterCapabilities smallCaps(bool copies, int dpi = 50)
{
    PrinterCapabilities caps;
    PaperInfo p;
    p.id = 300;
    p.keyword = QStringLiteral("small");
    p.width = 2000;
    p.height = 2000;
    caps.papers = {p};
    caps.dpiX = caps.dpiY = dpi;
    caps.copies = copies;
    return caps;
}

// The log as compact tokens: B<copies> begin, / new page, E end, A abort, 1F page 1 front,
// ?text prompt, !text message.
QString trace(const ScriptedPrintSystem& system)
{
    QStringList out;
    for (const QString& line : system.log()) {
        if (line.startsWith(QStringLiteral("open ")))
            out << QStringLiteral("B") + line.section(QStringLiteral("copies="), 1);
        else if (line == QStringLiteral("newPage"))
            out << QStringLiteral("/");
        else if (line.startsWith(QStringLiteral("finish")))
            out << QStringLiteral("E");
        else if (line == QStringLiteral("abort"))
            out << QStringLiteral("A");
        else if (line.startsWith(u'?') || line.startsWith(u'!') || line.size() == 2)
            out << line;
    }
    return out.join(u' ');
}

// A scripted print system with one printer made current in the global printer objects.
struct PrintFixture {
    explicit PrintFixture(bool makesCopies, const QString& driver = QStringLiteral("Test Driver"), int dpi = 50)
    {
        system.addPrinter(printerInfo(QStringLiteral("P"), driver), smallCaps(makesCopies, dpi));
        control.SelectPrinter(0);
        system.clearLog();
    }
    ScriptedPrintSystem system;
    TPrinterControl control;
};

} // namespace

TEST(PrintCommanderTrace, PagesSidesPromptsAndJobsInOrder)
{
    struct Case {
        int side;
        bool collated;
        bool reverse;
        bool confirm;
        bool allFronts;
        int copies;
        bool makesCopies;
        int pages;
        std::vector<int> answers;
        const char* expected;
        int result;
    };
    const Case cases[] = {
        {1, false, false, true, true, 1, true, 2, {}, "B1 1F / 2F E", 2},
        {1, false, false, true, true, 2, true, 2, {}, "B2 1F / 2F E", 2},
        {1, false, false, true, true, 2, false, 2, {}, "B2 1F / 1F / 2F / 2F E", 2},
        {1, true, false, true, true, 2, true, 2, {}, "B1 1F / 2F / 1F / 2F E", 2},
        {1, true, true, true, true, 1, true, 3, {}, "B1 3F / 2F / 1F E", 3},
        {2, false, true, true, true, 1, true, 2, {}, "B1 2B / 1B E", 2},
        {0, false, false, true, true, 1, true, 2, {}, "B1 1F / 2F E", 2},
        // Both sides, all fronts first: one job per side, a prompt before the backs.
        {3, false, false, true, true, 1, true, 2, {}, "B1 1F / 2F E ?ウラ面 B1 1B / 2B E", 2},
        {3, false, true, true, true, 1, true, 2, {}, "B1 2B / 1B E ?オモテ面 B1 2F / 1F E", 2},
        {3, false, false, false, true, 1, true, 2, {}, "B1 1F / 2F / 1B / 2B E", 2},
        // Page by page: no prompt before the first front; backs first when reversed.
        {3, false, false, true, false, 1, true, 2, {},
         "B1 1F E ?ページ1 ウラ面 B1 1B E ?ページ2 オモテ面 B1 2F E ?ページ2 ウラ面 B1 2B E", 2},
        {3, false, true, true, false, 1, true, 2, {},
         "B1 2B E ?ページ2 オモテ面 B1 2F E ?ページ1 ウラ面 B1 1B E ?ページ1 オモテ面 B1 1F E", 2},
        {3, false, false, true, false, 1, true, 1, {}, "B1 1F E ?ウラ面 B1 1B E", 1},
        // Copy by copy: labels name the copy once there are several.
        {3, true, false, true, true, 2, true, 2, {},
         "B1 1F / 2F E ?部1のウラ面 B1 1B / 2B E ?部2のオモテ面 B1 1F / 2F E ?部2のウラ面 B1 1B / 2B E", 2},
        {3, true, false, true, true, 1, true, 1, {}, "B1 1F E ?ウラ面 B1 1B E", 1},
        {3, true, false, true, false, 2, true, 1, {},
         "B1 1F E ?部1のページ1 ウラ面 B1 1B E ?部2のページ1 オモテ面 B1 1F E ?部2のページ1 ウラ面 B1 1B E", 1},
        // Cancel at a prompt: nothing more is printed and no document stays open.
        {3, false, false, true, true, 1, true, 2, {UserPrompts::IdCancel}, "B1 1F / 2F E ?ウラ面", 0},
        {3, true, false, true, false, 2, true, 1, {UserPrompts::IdOk, UserPrompts::IdCancel},
         "B1 1F E ?部1のページ1 ウラ面 B1 1B E ?部2のページ1 オモテ面", 0},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++);
        PrintFixture f(c.makesCopies);
        LoggingPrompts prompts(f.system);
        prompts.answers.assign(c.answers.begin(), c.answers.end());
        TPrintingInfo info;
        info.SideMode = c.side;
        info.CollatedCopies = c.collated;
        info.ReverseOrder = c.reverse;
        info.ConfirmSideChange = c.confirm;
        info.AllFrontsFirst = c.allFronts;
        info.Copies = c.copies;
        auto doc = std::make_shared<TraceDocument>(info, c.pages, f.system);
        TPrintCommander commander(&PrinterDevice::global(), &f.control);
        EXPECT_EQ(commander.Print(doc), c.result);
        EXPECT_EQ(trace(f.system), QString::fromUtf8(c.expected));
        EXPECT_FALSE(commander.DocumentOpen());
        EXPECT_FALSE(PrinterDevice::global().printing());
        EXPECT_EQ(PrinterDevice::global().numCopies(), 1);
        EXPECT_TRUE(prompts.messages.isEmpty());
    }
}

TEST(PrintCommanderTrace, FailuresAbortShowTheMessageAndAnswerZero)
{
    {
        // An exception while drawing a page: the job is withdrawn and the message shown.
        PrintFixture f(true);
        LoggingPrompts prompts(f.system);
        TPrintingInfo info;
        info.SideMode = 1;
        auto doc = std::make_shared<TraceDocument>(info, 3, f.system);
        doc->failAt = 2;
        TPrintCommander commander(&PrinterDevice::global(), &f.control);
        EXPECT_EQ(commander.Print(doc), 0);
        EXPECT_EQ(trace(f.system), QStringLiteral("B1 1F / 2F A !描画できません"));
        EXPECT_FALSE(commander.DocumentOpen());
    }
    {
        // Running out of memory is reported like any other failure.
        PrintFixture f(true);
        LoggingPrompts prompts(f.system);
        TPrintingInfo info;
        auto doc = std::make_shared<TraceDocument>(info, 2, f.system);
        doc->outOfMemoryAt = 1;
        TPrintCommander commander(&PrinterDevice::global(), &f.control);
        EXPECT_EQ(commander.Print(doc), 0);
        EXPECT_EQ(trace(f.system), QStringLiteral("B1 1F A !メモリが不足しています"));
    }
    {
        // The print system refuses the finished job: shown, 0 pages, nothing reported printed.
        PrintFixture f(true);
        LoggingPrompts prompts(f.system);
        f.system.failNextSubmission(QStringLiteral("プリンタが応答しません"));
        TPrintingInfo info;
        auto doc = std::make_shared<TraceDocument>(info, 1, f.system);
        TPrintCommander commander(&PrinterDevice::global(), &f.control);
        EXPECT_EQ(commander.Print(doc), 0);
        // The refused hand-over (E) drops the document (A) and is shown.
        EXPECT_EQ(trace(f.system), QStringLiteral("B1 1F E A !プリンタが応答しません"));
        EXPECT_FALSE(commander.DocumentOpen());
        EXPECT_FALSE(PrinterDevice::global().printing());
    }
}

TEST(PrintCommanderTrace, CancelFromProgressAndASecondPrintWhileRunning)
{
    PrintFixture f(true);
    LoggingPrompts prompts(f.system);
    TPrintingInfo info;
    info.SideMode = 1;
    auto doc = std::make_shared<TraceDocument>(info, 3, f.system);
    TPrintCommander commander(&PrinterDevice::global(), &f.control);
    int nested = -1;
    commander.OnPageProgress = [&](TPrintCommander& sender, qint64 done, qint64 total) {
        EXPECT_EQ(total, 3);
        if (done == 1) {
            nested = sender.Print(doc);  // ignored while the job runs
            EXPECT_TRUE(sender.QueryCancel());  // the user answers Yes
        }
    };
    EXPECT_EQ(commander.Print(doc), 0);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(trace(f.system), QStringLiteral("B1 1F ?印刷を中止しますか? A"));
    // Idle, the question is not asked.
    EXPECT_TRUE(commander.QueryCancel());
    EXPECT_EQ(trace(f.system), QStringLiteral("B1 1F ?印刷を中止しますか? A"));
}

TEST(PrintCommanderTrace, QueryCancelAnsweredNoGoesOn)
{
    PrintFixture f(true);
    LoggingPrompts prompts(f.system);
    prompts.answers = {UserPrompts::IdNo};
    TPrintingInfo info;
    auto doc = std::make_shared<TraceDocument>(info, 2, f.system);
    TPrintCommander commander(&PrinterDevice::global(), &f.control);
    bool asked = false;
    commander.OnPageProgress = [&](TPrintCommander& sender, int, int) {
        if (!asked) {
            asked = true;
            EXPECT_FALSE(sender.QueryCancel());
        }
    };
    EXPECT_EQ(commander.Print(doc), 2);
    EXPECT_EQ(trace(f.system), QStringLiteral("B1 ?印刷を中止しますか? 1F / 2F E"));
}

TEST(PrintCommanderTrace, LabelPrinterGetsItsCopiesInWinIniAndInTheJob)
{
    PrintFixture f(false, LabelPrinterDriver());
    LoggingPrompts prompts(f.system);
    TPrintingInfo info;
    info.Copies = 3;
    auto doc = std::make_shared<TraceDocument>(info, 1, f.system);
    TVrelPrintCommander commander(&PrinterDevice::global(), &f.control);
    const QString path = TVrelPrintCommander::WinIniPath();
    const auto ini = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QString duringJob;
    commander.OnPageProgress = [&](TPrintCommander&, int, int) { duringJob = ini(); };
    EXPECT_EQ(commander.Print(doc), 1);
    // The printer makes the copies: each page once, the job with three copies.
    EXPECT_EQ(trace(f.system), QStringLiteral("B3 1F E"));
    EXPECT_EQ(duringJob, QStringLiteral("[QZ LABEL/CARD PRINTER,usb://test]\nCOPIES=3\n"));
    EXPECT_EQ(ini(), QStringLiteral("[QZ LABEL/CARD PRINTER,usb://test]\nCOPIES=1\n"));
}

TEST(WinIni, WritesTheKeyInItsSectionAndKeepsTheRest)
{
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"", "[S,lpt1]\nCOPIES=4\n"},
        {"[windows]\ndevice=x\n", "[windows]\ndevice=x\n[S,lpt1]\nCOPIES=4\n"},
        {"[s,LPT1]\ncopies=1\nother=2\n[next]\na=b\n", "[s,LPT1]\nCOPIES=4\nother=2\n[next]\na=b\n"},
        {"[S,lpt1]\nother=2\n\n[next]\na=b\n", "[S,lpt1]\nother=2\nCOPIES=4\n\n[next]\na=b\n"},
        {"[next]\nCOPIES=9\n[S,lpt1]\n", "[next]\nCOPIES=9\n[S,lpt1]\nCOPIES=4\n"},
    };
    const QString path = testsupport::freshDir(QStringLiteral("winini")) + QStringLiteral("/WIN.INI");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        QFile::remove(path);
        if (*c.before) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before);
        }
        ASSERT_TRUE(TVrelPrintCommander::WriteProfileInteger(path, QStringLiteral("S,lpt1"), QStringLiteral("COPIES"), 4));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(f.readAll()), QString::fromUtf8(c.after));
    }
}

TEST(BitmapStrategy, BandLayout)
{
    struct Case { int w, h, dpi; int pageHeight, bandWidth, bandHeight; };
    const Case cases[] = {
        // A4 at 600 dpi: 7015 rows, bands of 67 rows of 4961 pixels (about 1 MB).
        {2100, 2970, 600, 7015, 4961, 67},
        {2100, 2970, 300, 3507, 2480, 134},
        // A small card fits in one band.
        {910, 550, 300, 649, 1075, 310},
        // A page a hundred metres wide still gets bands of one row.
        {1000000, 2970, 600, 7015, 2362214, 1},
        // No paper at all: no rows, nothing to send, and no division by zero.
        {0, 0, 600, 0, 1, 1},
    };
    for (const Case& c : cases) {
        const auto l = TBitmapPrintingStrategy::Layout(c.w, c.h, c.dpi);
        EXPECT_EQ(l.pageHeight, c.pageHeight) << c.w << "x" << c.h;
        EXPECT_EQ(l.bandWidth, c.bandWidth) << c.w << "x" << c.h;
        EXPECT_EQ(l.bandHeight, c.bandHeight) << c.w << "x" << c.h;
        EXPECT_LE(qint64(l.bandWidth) * l.bandHeight * 3, std::max<qint64>(1000000 + 3 * l.bandWidth, 3 * l.bandWidth));
    }
}

namespace {

// An A4 printer at 600 dpi with no margins.
PrinterCapabilities a4Caps()
{
    PrinterCapabilities caps;
    PaperInfo p;
    p.id = 9;
    p.keyword = QStringLiteral("A4");
    p.width = 21000;
    p.height = 29700;
    caps.papers = {p};
    caps.dpiX = caps.dpiY = 600;
    return caps;
}

std::shared_ptr<TGraphicsRecorder> samplePage()
{
    auto rec = std::make_shared<TGraphicsRecorder>();
    // Shapes across band edges, one at the bottom edge of the page.
    rec->addElement(std::make_unique<TestEllipse>(TFloatRect{10, 10, 200, 40}, 0x0000FF));
    rec->addElement(std::make_unique<TestEllipse>(TFloatRect{30, 100, 90, 180}, 0x00FF00));
    rec->addElement(std::make_unique<TestEllipse>(TFloatRect{150, 280, 209, 296.9f}, 0xFF0000));
    return rec;
}

class OneRecordingDocument : public TSimplePrintDocument {
public:
    OneRecordingDocument(TPrintingInfo& info, std::shared_ptr<TGraphicsRecorder> rec)
        : TSimplePrintDocument(info, TFloatPoint{210, 297}, 1), m_rec(std::move(rec))
    {
    }
    std::shared_ptr<I_GraphicsRecorder> GetPageDrawing(int) override { return m_rec; }

private:
    std::shared_ptr<TGraphicsRecorder> m_rec;
};

QImage fullReplay(I_GraphicsRecorder& rec, QSize size)
{
    QImage page(size, QImage::Format_RGB888);
    page.fill(Qt::white);
    {
        ImageCanvas canvas(page, 600, 600);
        rec.playOn(canvas, TFloatPoint{600, 600}, std::nullopt, TFloatPoint{0, 0});
    }
    return page;
}

} // namespace

TEST(BitmapStrategy, BandsOfAnA4PageAt600DpiAssembleTheFullReplay)
{
    ScriptedPrintSystem system;
    system.addPrinter(printerInfo(QStringLiteral("A4"), QStringLiteral("Test Driver")), a4Caps());
    TPrinterControl control;
    control.SelectPrinter(0);
    const auto rec = samplePage();
    const QImage reference = fullReplay(*rec, QSize(4961, 7015));

    for (const bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirror" : "bitmap");
        TPrintingInfo info;
        if (mirror)
            info.SetMirrorPrinting(true);
        else
            info.SetBitmapPrinting(true);
        TPrintCommander commander(&PrinterDevice::global(), &control);
        std::vector<int> bands;
        commander.OnBandProgress = [&](TPrintCommander&, qint64 done, qint64 total) {
            EXPECT_EQ(total, 100);
            bands.push_back(done);
        };
        ASSERT_EQ(commander.Print(std::make_shared<OneRecordingDocument>(info, rec)), 1);
        // 7015 rows in bands of 67: 104 full bands and a last one of 47 rows.
        ASSERT_EQ(bands.size(), 105u);
        EXPECT_EQ(bands[0], 1);
        EXPECT_EQ(bands.back(), 100);
        const QImage& printed = system.jobs().back().pages.at(0);
        const QImage got = printed.copy(0, 0, 4961, 7015).convertToFormat(QImage::Format_RGB888);
        const QImage expected = mirror ? reference.mirrored(true, false) : reference;
        EXPECT_TRUE(got == expected);
        // Below the page the printer's sheet stays blank.
        EXPECT_EQ(printed.pixelColor(100, 7015), QColor(Qt::white));
    }
}

// Only the inked part of a band is sent; a blank band sends nothing, so the sheet stays its own
// white there.
TEST(BitmapStrategy, InkBoxHoldsEveryPixelThatIsNotWhite)
{
    struct Case {
        const char* what;
        std::vector<QPoint> ink;
        QColor colour;
        QRect box;
    };
    const std::vector<Case> cases = {
        {"blank", {}, Qt::black, QRect()},
        {"one pixel", {{3, 2}}, Qt::black, QRect(3, 2, 1, 1)},
        {"the corners", {{0, 0}, {12, 4}}, Qt::black, QRect(0, 0, 13, 5)},
        {"a near white", {{5, 1}}, QColor(255, 255, 254), QRect(5, 1, 1, 1)},
        {"past the first eight bytes", {{9, 3}, {7, 0}}, QColor(0, 0, 255), QRect(7, 0, 3, 4)},
    };
    for (const Case& c : cases) {
        QImage band(13, 5, QImage::Format_RGB888);
        band.fill(Qt::white);
        for (const QPoint& p : c.ink)
            band.setPixelColor(p, c.colour);
        EXPECT_EQ(TBitmapPrintingStrategy::InkBox(band), c.box) << c.what;
    }
}

TEST(BitmapStrategy, NoSelectedPaperFallsBackToThePhysicalPage)
{
    ScriptedPrintSystem system;
    PrinterCapabilities caps = smallCaps(true, 100);
    system.addPrinter(printerInfo(QStringLiteral("P"), QStringLiteral("Test Driver")), caps);
    TPrinterControl control;
    control.SelectPrinter(0);
    // A paper id the printer does not list: nothing is selected.
    DeviceSettings s = PrinterDevice::global().settings();
    s.paperSize = 0;
    s.paperKeyword.clear();
    control.GetCurrentPrinter()->Record().SetSettings(s);
    ASSERT_EQ(control.GetCurrentPrinter()->GetSelectedPaper(), -1);
    TPrintingInfo info;
    info.SetBitmapPrinting(true);
    TPrintCommander commander(&PrinterDevice::global(), &control);
    auto strategy = std::make_unique<TBitmapPrintingStrategy>(commander, TFloatPoint{0, 0});
    // 20 x 20 mm at 100 dpi is a page of 79 x 79 pixels, taken back as 20.1 mm.
    EXPECT_EQ(strategy->PageHeight(), 79);
    EXPECT_EQ(strategy->Band().width(), 79);
    EXPECT_EQ(strategy->BandHeight(), 79);
}
