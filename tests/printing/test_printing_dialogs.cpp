// The printing dialogs on the scripted print system: the printer and paper check, the
// progress form, the printer set-up form and its mediator, the print confirmation, the paper
// dialog, the print form and the preview.

#include "base/GraphicsOpe.h"
#include "base/GraphicsRecorder.h"
#include "base/Helpers.h"
#include "controls/CoordEditor.h"
#include "controls/MyCtrls.h"
#include "controls/MyGauge.h"
#include "controls/MyNavi.h"
#include "controls/MySpin.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "platform/Registry.h"
#include "platform/UserPrompts.h"
#include "printing/PaperCheck.h"
#include "printing/PaperSelectDlg.h"
#include "printing/PreView.h"
#include "printing/PreviewSetting.h"
#include "printing/PrintDlg.h"
#include "printing/PrinterControl.h"
#include "printing/PrinterOptionsDlg.h"
#include "printing/PrinterSetupDlg.h"
#include "printing/PrintingDlg.h"
#include "printing/PrintingInfo.h"
#include "printing/SheetAccess.h"
#include "support/PrinterFixtures.h"
#include "support/TestSupport.h"

#include "CupsTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

namespace {

using testsupport::differingShare;
using testsupport::officeCapabilities;
using testsupport::officeOptions;
using testsupport::paper;

// The port is built from the name, so a test can predict both the port label and the message about
// a removed printer from the name alone. Tests that add several printers pass a driver of their
// own, and the set-up test compares the driver label with the default one.
PrinterInfo printerInfo(const QString& name, const QString& driver = QStringLiteral("Laser 1"))
{
    PrinterInfo p;
    p.name = name;
    p.driver = driver;
    p.port = QStringLiteral("socket://") + name;
    // The markup is deliberate: the set-up form must show a printer's comment as typed text, and
    // the dialog test checks that its comment label uses the plain text format.
    p.comment = QStringLiteral("<b>2F</b>");
    p.attributes = 0x40;
    return p;
}

// The shared fixture: Office can do everything the tests ask, Fixed has the same papers but
// neither turns nor has trays, and Empty has no capabilities filled in. Tests address them by row
// as well as by name, with Office at 0 and Fixed at 1, so a new printer belongs after these and
// the order must stay.
struct Printers {
    Printers()
    {
        system.addPrinter(printerInfo(QStringLiteral("Office")), officeCapabilities());
        system.setOptions(QStringLiteral("Office"), officeOptions());
        // Starting from a copy of the office capabilities keeps the paper list identical, so a
        // test that moves from Office to Fixed sees a difference in orientation and trays and in
        // nothing else.
        PrinterCapabilities fixed = officeCapabilities();
        fixed.orientation = false;
        fixed.bins.clear();
        system.addPrinter(printerInfo(QStringLiteral("Fixed"), QStringLiteral("Fixed 1")), fixed);
        // A default-constructed set of capabilities lists no papers. The paper dialog test chooses
        // this printer to see OK and the margin editors go off.
        PrinterCapabilities empty;
        system.addPrinter(printerInfo(QStringLiteral("Empty"), QStringLiteral("Empty 1")), empty);
        system.setDefault(QStringLiteral("Office"));
    }
    // Members are built in this order and destroyed in reverse, so the scripted system and prompts
    // exist before the control and outlive it. The constructor body adds the printers after the
    // control has been built, so the tests also rely on the control seeing printers that arrive
    // later.
    ScriptedPrintSystem system;
    ScriptedUserPrompts prompts;
    TPrinterControl control;
};

// Lengths are in hundredths of a millimetre, so A4 is 21000 x 29700. The printable rectangle uses
// the same unit and is measured from the paper's left top corner, which makes its right and bottom
// edges positions and not margins.
std::unique_ptr<TOnePaperType> makePaperType(const QString& group, const QString& name, qint32 w, qint32 h, TCoordRect printable)
{
    auto t = std::make_unique<TOnePaperType>();
    t->Group = Cp932String::fromUnicode(group);
    t->PaperName = Cp932String::fromUnicode(name);
    t->Size = TCoordPoint(w, h);
    t->PrintableRect = printable;
    return t;
}

// A black box over its drawing rectangle.
class BlackBox : public TRectGraphicsElement {
public:
    using TRectGraphicsElement::TRectGraphicsElement;
    // The box is held in millimetres and the context turns it into device units, so one recording
    // serves the screen, a printer and a band bitmap at their own resolutions.
    void drawOn(I_GraphicsContext& context) override
    {
        const TRect r = context.toDeviceRect(box);
        // A canvas can be without a QPainter; then nothing is drawn.
        if (QPainter* p = context.getCanvas().painter())
            p->fillRect(QRect(r.left, r.top, r.width(), r.height()), Qt::black);
    }
};

// A page recording: a black box 10 mm from the corner, wider on later pages.
std::shared_ptr<I_GraphicsRecorder> pageRecording(int page)
{
    auto recorder = std::make_shared<TGraphicsRecorder>();
    // The right edge grows by one millimetre a page: page index 0 ends at 30 mm and index 1 at 31
    // mm. A dark pixel at 30.5 mm therefore tells the second page from the first, which the print
    // server test uses to see that the pages come in order.
    recorder->addElement(std::make_unique<BlackBox>(TFloatRect{10, 10, 30.0f + page, 40}));
    return recorder;
}

// A document with as many pages as asked, A4 unless told otherwise. The drawing depends on the
// page index and not on the side, so the front and back of one page look alike; the list of
// requested sides is what tells them apart.
class PagesDocument : public TSimplePrintDocument {
public:
    PagesDocument(TPrintingInfo& info, int pages, TFloatPoint paper = {210, 297}) : TSimplePrintDocument(info, paper, pages) {}
    std::shared_ptr<I_GraphicsRecorder> GetPageDrawing(int side) override
    {
        // The order of requests is kept, so a test can check which sides a form asked for and in
        // what order, 0 being the front and 1 the back.
        sides.push_back(side);
        return pageRecording(m_pageIndex);
    }
    std::vector<int> sides;
};

// Previews a document of pages on paper, printed in side mode; onShown runs once it shows.
void previewPages(int sideMode, int pages, const std::function<void(TPreViewer&)>& onShown,
                  TFloatPoint paper = {210, 297})
{
    Printers f;
    TPrintingInfo info;
    info.SideMode = sideMode;
    auto doc = std::make_shared<PagesDocument>(info, pages, paper);
    // This interface is made without a commander factory, because the tests that go through this
    // helper look at the preview and do not print from it.
    TPrintingDlgInterface printing;
    // The callback works on the open form and ends by accepting it, which lets ShowPreview return.
    // The fixture, the settings and the document are locals here and so live until the form has
    // closed.
    ShowPreview(doc, printing, f.control, nullptr, onShown);
}

// Selects a printer by name through the control's row numbers. When no row has that name nothing
// is selected and the current printer stays, so a misspelt name shows up later as a wrong printer
// and not as a failure here.
void selectOnControl(TPrinterControl& control, const QString& name)
{
    for (int i = 0; i < control.Printers().Count(); ++i)
        if (control.Printers().At(i).name == name)
            control.SelectPrinter(i);
}

// The open design as the dialogs see it.
class FakeSheets : public SheetAccess {
public:
    // The A4 paper of the office printer as the printer measures it, the card on its
    // printable area.
    explicit FakeSheets(TPrinterControl& control, const QString& printer = QStringLiteral("Office"), int paperIndex = 0)
    {
        // The order matters: measuring reads whatever printer and paper are current, so both are
        // chosen first. For the office A4 the page measures 21000 x 29700 with a printable area of
        // 20000 x 28700 at offset 500, 500, which gives the card's rectangle the edges 500, 500,
        // 20500 and 29200.
        selectOnControl(control, printer);
        control.GetCurrentPrinter()->SelectPaper(paperIndex);
        page = MeasureCurrentPrinterPage();
        paper = makePaperType(printer, QStringLiteral("A4"), page.paperWidth, page.paperHeight,
                              TCoordRect(page.offsetX, page.offsetY, page.offsetX + page.printableWidth,
                                         page.offsetY + page.printableHeight));
    }
    // Tests drop the paper to stand for a program without an open design. From then on paperType()
    // and printableRect() must not be called, since both dereference the pointer.
    bool hasSheet() const override { return paper != nullptr; }
    const TPaperType& paperType() const override { return *paper; }
    TCoordRect printableRect() const override { return paper->PrintableRect; }
    bool hasBackSide() const override { return backSide; }
    bool isLandscape() const override { return false; }
    TPrintingInfo& printingInfo() override { return info; }
    const I_SheetLayout& layout() const override { return layoutOf; }
    // A new document is made at each call with the page count of that moment, so a test sets the
    // count before it opens the form. The document is built on this object's settings by
    // reference, so changes made in a form reach the document as well.
    std::shared_ptr<I_PrintDocument> printDocument() override { return std::make_shared<PagesDocument>(info, pages); }
    bool editorShowsFront() const override { return front; }
    // The new paper is kept apart from the design's own, so a test can inspect what was made; the
    // paper returned by paperType() does not change here.
    void newSheet(std::unique_ptr<TPaperType> p, qint32 flags) override
    {
        made = std::move(p);
        madeFlags = flags;
    }
    void changePaperType(std::unique_ptr<TPaperType> p, qint32 flags) override
    {
        // The forms hand over the base type while this class stores the derived one, so the cast
        // holds as long as the dialogs create TOnePaperType objects. Resetting destroys the former
        // paper, and references obtained earlier from paperType() end with it.
        paper.reset(static_cast<TOnePaperType*>(p.release()));
        changedFlags = flags;
        ++changes;
    }

    // A view onto the owner and not a copy: it reads the paper and the back side at the time of
    // the call, so changes a test makes after construction show through. The owner pointer refers
    // to the object that contains this layout, so the two share one lifetime.
    struct Layout : I_SheetLayout {
        explicit Layout(FakeSheets* o) : owner(o) {}
        FakeSheets* owner;
        const TPaperType& GetLayoutPaperType() const override { return *owner->paper; }
        bool HasSeparateCards() const override { return false; }
        bool HasBackSide() const override { return owner->backSide; }
    };

    // Measured once in the constructor. It does not follow later changes of paper, printer or
    // orientation; tests that change those measure again.
    TPageMetrics page;
    std::unique_ptr<TOnePaperType> paper;
    bool backSide = false;
    bool front = true;
    int pages = 2;
    TPrintingInfo info;
    Layout layoutOf{this};
    std::unique_ptr<TPaperType> made;
    // Minus one means that no call has arrived. Zero could not serve for that, because it is the
    // value a one-sided design is stored with.
    qint32 madeFlags = -1;
    qint32 changedFlags = -1;
    int changes = 0;
};

// --- printer and paper check -----------------------------------------------------------------

// A page measures as the printer describes its paper, at whatever resolution the printer is
// set to: pixels would round the page to the resolution (A4 at 600 dpi came out as 21001 x
// 29701 on the PDF file printer, 297.05 mm high on a queue at 600 dpi).
TEST(PaperCheck, MetricsAreThePapersOwnLengthsAtEveryResolution)
{
    // Walks five papers through five resolutions and expects the same lengths each time. The
    // built-in PDF printer is added to the scripted ones so that its real capability table is
    // tested too, including papers that are printable to the edge.
    Printers f;
    const PrinterCapabilities pdf = BuiltInPdfPrinter::capabilities();
    PrinterInfo pdfInfo = printerInfo(BuiltInPdfPrinter::name(), BuiltInPdfPrinter::driver());
    f.system.addPrinter(pdfInfo, pdf);
    struct Case {
        QString printer;
        int paper;
        bool landscape;
        TPageMetrics expected;  // width, height, printable width, printable height, offsets
    };
    // SelectPaper takes a row, while the cases name a paper by its id, so the id is looked up in
    // the capability list. A missing id gives -1, which the assertion at the top of the loop turns
    // into a failure before it is used as a row.
    const auto pdfPaper = [&](int16_t id) {
        for (int i = 0; i < pdf.papers.size(); ++i)
            if (pdf.papers[i].id == id)
                return i;
        return -1;
    };
    // The card paper is found by its width of 91 mm, so the case does not depend on its id or its
    // place in the list.
    const int card = [&] {
        for (int i = 0; i < pdf.papers.size(); ++i)
            if (pdf.papers[i].width == 9100)
                return i;
        return -1;
    }();
    // The second office case is turned: its paper is 148 mm wide and 210 mm high, and lying it
    // measures 21000 x 14800. With 5 mm kept free on each side, 20000 x 13800 remain. The papers
    // of the PDF printer have no margin, so their printable size equals the paper size.
    const std::vector<Case> cases = {
        {QStringLiteral("Office"), 0, false, {21000, 29700, 20000, 28700, 500, 500}},
        {QStringLiteral("Office"), 1, true, {21000, 14800, 20000, 13800, 500, 500}},
        {BuiltInPdfPrinter::name(), pdfPaper(9), false, {21000, 29700, 21000, 29700, 0, 0}},
        {BuiltInPdfPrinter::name(), pdfPaper(43), false, {10000, 14800, 10000, 14800, 0, 0}},
        {BuiltInPdfPrinter::name(), card, false, {9100, 5500, 9100, 5500, 0, 0}},
    };
    for (const Case& c : cases) {
        for (const int dpi : {150, 300, 360, 600, 1200}) {
            SCOPED_TRACE(QStringLiteral("%1 paper %2 at %3 dpi").arg(c.printer).arg(c.paper).arg(dpi).toStdString());
            ASSERT_GE(c.paper, 0);
            selectOnControl(f.control, c.printer);
            TCurrentPrinter* current = f.control.GetCurrentPrinter();
            current->SelectPaper(c.paper);
            current->SetLandscape(c.landscape);
            // The settings are read after the paper and orientation have been set, so writing them
            // back keeps those choices and changes only the resolution. The two field bits mark
            // printQuality and yResolution as values that count.
            DeviceSettings s = PrinterDevice::global().settings();
            s.fields |= DeviceSettings::PrintQuality | DeviceSettings::YResolution;
            s.printQuality = int16_t(dpi);
            s.yResolution = int16_t(dpi);
            PrinterDevice::global().setSettings(s);
            const TPageMetrics m = MeasureCurrentPrinterPage();
            // Comparing six lengths as one vector makes a failure print the whole page at once,
            // which shows whether a size or an offset went wrong.
            EXPECT_EQ(std::vector<qint32>({m.paperWidth, m.paperHeight, m.printableWidth, m.printableHeight, m.offsetX,
                                           m.offsetY}),
                      std::vector<qint32>({c.expected.paperWidth, c.expected.paperHeight, c.expected.printableWidth,
                                           c.expected.printableHeight, c.expected.offsetX, c.expected.offsetY}));
            // The pixels of the page still follow the resolution.
            EXPECT_EQ(PrinterDevice::global().geometry().dpiX, dpi);
        }
    }
}

// The size check takes a paper within a millimetre on each side, as it lies or turned a
// quarter: drivers round sizes their own way, and no two standard papers are that close.
TEST(PaperCheck, SizesWithinAMillimetrePass)
{
    Printers f;
    selectOnControl(f.control, QStringLiteral("Office"));
    f.control.GetCurrentPrinter()->SelectPaper(0);
    const TPageMetrics a4 = MeasureCurrentPrinterPage();
    ASSERT_EQ(a4.paperWidth, 21000);
    // The card lies well inside the page, 10 mm from the corner and ending at 90 x 60 mm, so the
    // margin check cannot interfere and the result depends on the paper size alone.
    const TCoordRect card(1000, 1000, 9000, 6000);
    const struct {
        qint32 off;  // hundredths of a millimetre, added to the width and taken from the height
        int code;
    } cases[] = {{0, 0}, {50, 0}, {100, 0}, {101, 4}, {600, 4}, {-50, 0}, {-100, 0}, {-101, 4}, {-600, 4}};
    // Adding to the width and taking from the height moves both sides by the same amount. At 100
    // the paper is 21100 x 29600 and passes; at 101 it is 21101 x 29599 and gives code 4. The
    // turned round swaps the two lengths and expects the same codes.
    for (const bool turned : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 hundredths off%2").arg(c.off).arg(turned ? ", turned" : "").toStdString());
            // A successful match can leave the printer turned, so each case starts again on Office
            // in portrait. Without this the check of the orientation could pass on what the case
            // before it left behind.
            selectOnControl(f.control, QStringLiteral("Office"));
            f.control.GetCurrentPrinter()->SetLandscape(false);
            const qint32 w = a4.paperWidth + c.off, h = a4.paperHeight - c.off;
            auto t = turned ? makePaperType(QStringLiteral("Office"), QStringLiteral("A4"), h, w, card)
                            : makePaperType(QStringLiteral("Office"), QStringLiteral("A4"), w, h, card);
            EXPECT_EQ(MatchPrinterAndPaper(*t, card, f.control), c.code);
            // The orientation is checked only for a match, where the printer must lie the way the
            // paper does.
            if (c.code == 0) {
                EXPECT_EQ(PrinterDevice::global().landscape(), turned);
            }
        }
    // The limit belongs to the accepted range: 14700 against 14800 differs by exactly 100 and
    // passes, 29700 against 29599 differs by 101 and fails.
    EXPECT_TRUE(SamePaperSize(21000, 29700, 20990, 29690));
    EXPECT_TRUE(SamePaperSize(10000, 14700, 10000, 14800));
    EXPECT_FALSE(SamePaperSize(21000, 29700, 21000, 29599));
}

// Runs the check once for each way it can end here: 0 fits, 2 printer not found, 3 paper not
// found, 4 size differs, 5 margins too small. Besides the code it checks which printer is left
// current, because callers go on to print or to open a form on that printer.
TEST(PaperCheck, ResultCodes)
{
    Printers f;
    selectOnControl(f.control, QStringLiteral("Office"));
    f.control.GetCurrentPrinter()->SelectPaper(0);
    const TPageMetrics a4 = MeasureCurrentPrinterPage();
    // The printer's whole printable area as a card rectangle. Its edges lie exactly on the limits,
    // so the fitting cases fail if a comparison in the check excludes equality.
    const TCoordRect onLimits(a4.offsetX, a4.offsetY, a4.offsetX + a4.printableWidth, a4.offsetY + a4.printableHeight);
    struct Case {
        const char* what;
        QString group;
        QString name;
        qint32 w, h;
        TCoordRect printable;
        int code;
        bool landscapeAfter;
    };
    // Several cases sit one step beyond a limit: a left margin one hundredth short, a bottom edge
    // one hundredth too low. The lying paper on Fixed carries a rectangle whose bottom of 29200
    // exceeds its height of 21000, so its margins would fail too; code 4 shows that the size is
    // judged before the margins.
    const std::vector<Case> cases = {
        {"fits, exactly on the limits", "Office", "A4 (210 x 297 mm)", a4.paperWidth, a4.paperHeight, onLimits, 0, false},
        {"by prefix", "Office", "A4", a4.paperWidth, a4.paperHeight, onLimits, 0, false},
        {"landscape paper turns the printer", "Office", "A4", a4.paperHeight, a4.paperWidth,
         TCoordRect(a4.offsetY, a4.offsetX, a4.offsetY + 100, a4.offsetX + 100), 0, true},
        {"no such printer", "Nowhere", "A4", a4.paperWidth, a4.paperHeight, onLimits, 2, false},
        {"no such paper", "Office", "B5", a4.paperWidth, a4.paperHeight, onLimits, 3, false},
        {"size differs", "Office", "A4", 21000, 29700 + 600, onLimits, 4, false},
        {"printer that cannot turn", "Fixed", "A4", a4.paperHeight, a4.paperWidth, onLimits, 4, false},
        {"left margin too small", "Office", "A4", a4.paperWidth, a4.paperHeight,
         TCoordRect(a4.offsetX - 1, a4.offsetY, 10000, 10000), 5, false},
        {"bottom past the printable area", "Office", "A4", a4.paperWidth, a4.paperHeight,
         TCoordRect(a4.offsetX, a4.offsetY, 10000, a4.offsetY + a4.printableHeight + 1), 5, false},
    };
    for (const Case& c : cases) {
        // Each case starts on Office, since the check can move the control to the paper's printer.
        // The Fixed case would otherwise decide where the next one begins.
        selectOnControl(f.control, QStringLiteral("Office"));
        auto t = makePaperType(c.group, c.name, c.w, c.h, c.printable);
        EXPECT_EQ(MatchPrinterAndPaper(*t, c.printable, f.control), c.code) << c.what;
        // With a good paper or with margins that are too small, the paper's own printer ends up
        // current. A margin failure comes after the printer has been found and selected.
        if (c.code == 0 || c.code == 5) {
            EXPECT_EQ(f.control.GetCurrentPrinter()->Record().DeviceName.toUnicode(), c.group) << c.what;
        }
        if (c.code == 0) {
            EXPECT_EQ(PrinterDevice::global().landscape(), c.landscapeAfter) << c.what;
        }
        // When the printer is not found there is nothing to change to, so the printer that was
        // current before the call stays.
        if (c.code == 2) {
            EXPECT_EQ(f.control.GetCurrentPrinter()->Record().DeviceName.toUnicode(), QStringLiteral("Office")) << c.what;
        }
    }
}

TEST(PaperCheck, MessagesNameThePaperOrThePrinter)
{
    // The second argument is the name to show, and which name fits depends on the code: the
    // printer's for 2, the paper's for 5. The function inserts what it is given, so the caller has
    // to choose. Code 0 and a code past the known ones give an empty text.
    EXPECT_EQ(PaperCheckMessage(2, QStringLiteral("Office")),
              QStringLiteral("データに設定されているプリンタが見つかりません\rプリンタと用紙を設定してください。(プリンタ名：Office）"));
    EXPECT_EQ(PaperCheckMessage(5, QStringLiteral("A4")),
              QStringLiteral("データに設定されている用紙の余白値が小さすぎます\r再度、用紙を設定してください。（用紙名：A4）"));
    EXPECT_TRUE(PaperCheckMessage(0, QStringLiteral("A4")).isEmpty());
    EXPECT_TRUE(PaperCheckMessage(6, QStringLiteral("A4")).isEmpty());
}

// --- progress form ---------------------------------------------------------------------------

TEST(PrintingDlg, GaugeAndCounter)
{
    struct Case {
        qint64 done, total;
        long double percent;
        const char* counter;
    };
    // The value is 599999994. A percentage formed as done times 100 reaches 29999999700 for the
    // half-way case, more than 32 bits hold, so that case fails if the arithmetic is narrowed.
    const qint64 huge = qint64(99999999) * 3 * 2;  // copies × pages × sides beyond 32 bits
    // The counter names the page under way, one more than the pages done, and stops at the total:
    // 1 done of 2 shows 2 / 2, and so does 2 of 2. The percentage counts finished pages and drops
    // the fraction, so 1 of 3 gives 33. A total of zero gives 0 and 0 / 0 without a division.
    const std::vector<Case> cases = {
        {0, 2, 0, "1 / 2"},
        {1, 2, 50, "2 / 2"},
        {2, 2, 100, "2 / 2"},
        {1, 3, 33, "2 / 3"},
        {0, 0, 0, "0 / 0"},
        {huge / 2, huge, 50, "299999998 / 599999994"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TPrintingDlg::PagePercent(c.done, c.total), c.percent) << c.counter;
        EXPECT_EQ(TPrintingDlg::PageCounter(c.done, c.total), QString::fromLatin1(c.counter));
    }
}

// What a print test needs, in the order it depends on: the printers, then the settings, then the
// document that refers to the settings. Reverse destruction releases the document first. Printing
// fronts only makes the page count of the run equal to the page count of the document.
struct PrintRun {
    Printers f;
    TPrintingInfo info;
    std::shared_ptr<PagesDocument> doc;
    PrintRun(int pages, int copies)
    {
        selectOnControl(f.control, QStringLiteral("Office"));
        info.Copies = copies;
        info.SideMode = TPrintingInfo::SideFrontOnly;
        doc = std::make_shared<PagesDocument>(info, pages);
    }
};

TEST(PrintingDlg, ShowsCountsAndPrintsOnceUp)
{
    // Plain, through band bitmaps, mirrored: the band gauge shows for the last two.
    for (int strategy : {0, 1, 2}) {
        const bool bitmap = strategy != 0;
        PrintRun r(2, 3);
        r.info.SetBitmapPrinting(strategy == 1);
        r.info.SetMirrorPrinting(strategy == 2);
        // The factory gives the progress form a commander that works on this test's printer
        // control, so the pages land in the scripted system where they can be counted.
        TPrintingDlgInterface printing([&r] { return std::make_unique<TPrintCommander>(nullptr, &r.f.control); });
        QStringList seen;
        // It starts as the opposite of the expected value, so the check fails as well when the
        // timer below does not run.
        bool bandShown = !bitmap;
        printing.OnFormCreated = [&](TPrintingDlg& form) {
            // The handler passes the progress on to the form first and reads the labels
            // afterwards; read the other way round, they would still show the state before this
            // report. Only the first report is kept, which is why the expected counter is 1 / 2.
            form.Commander().OnPageProgress = [&form, &seen](TPrintCommander&, qint64 done, qint64 total) {
                form.PageProgress(done, total);
                if (seen.isEmpty())
                    seen << form.NumberPagesLabel()->text() << form.NumberCopiesLabel()->text()
                         << form.PaperPanel()->text();
            };
            // While the form is being created it is not yet on the screen and its gauge would
            // count as invisible. The timer runs from the form's event loop, after it has been
            // shown.
            QTimer::singleShot(0, &form, [&form, &bandShown] { bandShown = form.BitmapGauge()->isVisible(); });
        };
        // The result counts the pages of the document and not the copies: 2 here, although three
        // copies are asked for.
        EXPECT_EQ(printing.Execute(r.doc), 2);
        // The counter runs over the pages sent (the office printer makes the three copies of
        // each page itself), and shows the one being printed.
        EXPECT_EQ(seen, (QStringList{QStringLiteral("ページ数: 2"), QStringLiteral("　　部数: 3"), QStringLiteral("1 / 2")}))
            << seen.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(bandShown, bitmap);
        ASSERT_EQ(r.f.system.jobs().size(), 1u);
        EXPECT_TRUE(r.f.system.jobs()[0].finished);
    }
}

TEST(PrintingDlg, CancelAsksAndNoGoesOn)
{
    // The same click is answered once with No and once with Yes. After No the job must end
    // complete with its three pages; after Yes the result is 0 and no job may be left marked as
    // finished.
    for (int answer : {UserPrompts::IdNo, UserPrompts::IdYes}) {
        PrintRun r(3, 1);
        TPrintingDlgInterface printing([&r] { return std::make_unique<TPrintCommander>(nullptr, &r.f.control); });
        bool clicked = false;
        printing.OnFormCreated = [&](TPrintingDlg& form) {
            form.Commander().OnPageProgress = [&](TPrintCommander&, qint64 done, qint64 total) {
                form.PageProgress(done, total);
                // The flag limits the test to one click. The cancel button is pressed after the
                // first page, while two are still to come, so both going on and stopping make a
                // visible difference.
                if (done == 1 && !clicked) {
                    clicked = true;
                    // The answer is queued before the click because the question is asked while
                    // the click is being handled; queued afterwards it would come too late for it.
                    r.f.prompts.queueAnswer(answer);
                    QTest::mouseClick(form.CancelButton(), Qt::LeftButton);
                }
            };
        };
        const int result = printing.Execute(r.doc);
        EXPECT_TRUE(r.f.prompts.texts().contains(QStringLiteral("印刷を中止しますか?")));
        if (answer == UserPrompts::IdNo) {
            EXPECT_EQ(result, 3);
            ASSERT_EQ(r.f.system.jobs().size(), 1u);
            EXPECT_EQ(r.f.system.jobs()[0].pages.size(), 3u);
        } else {
            EXPECT_EQ(result, 0);
            for (const auto& job : r.f.system.jobs())
                EXPECT_FALSE(job.finished);
        }
    }
}

// The counter and the page gauge end at n / n and 100 % however the copies are made: by the
// printer (each page sent once) or by the engine (each page repeated), copy by copy or each
// page with its copies, both sides in one go or with a prompt at each change of side, straight
// or through band bitmaps. n is the number of pages the printer got.
TEST(PrintingDlg, CountsAddUpToThePagesSent)
{
    // Two choices in each of four settings give sixteen runs. Each builds its own printer system,
    // so the jobs counted at the end belong to that run alone.
    for (const bool printerCopies : {true, false})
        for (const bool collated : {false, true})
            for (const bool manual : {false, true})
                for (const bool bitmap : {true, false}) {
                    SCOPED_TRACE(QStringLiteral("%1 copies, %2, %3, %4")
                                     .arg(printerCopies ? "printer's" : "engine's", collated ? "collated" : "page by page",
                                          manual ? "manual two-sided" : "both sides", bitmap ? "bitmap" : "straight")
                                     .toStdString());
                    Printers f;
                    PrinterCapabilities caps = officeCapabilities();
                    // This capability decides who makes the copies. A printer that can make them
                    // may receive a page once with a copy count; otherwise the page has to be sent
                    // again for each copy.
                    caps.copies = printerCopies;
                    f.system.addPrinter(printerInfo(QStringLiteral("Copier")), caps);
                    selectOnControl(f.control, QStringLiteral("Copier"));
                    TPrintingInfo info;
                    info.Copies = 2;
                    info.CollatedCopies = collated;
                    info.SideMode = TPrintingInfo::SideBoth;
                    info.AllFrontsFirst = false;
                    info.ConfirmSideChange = manual;
                    info.SetBitmapPrinting(bitmap);
                    auto doc = std::make_shared<PagesDocument>(info, 2);
                    TPrintingDlgInterface printing([&f] { return std::make_unique<TPrintCommander>(nullptr, &f.control); });
                    QString counter;
                    long double gauge = -1;
                    // Minus one marks that no report has come yet. From the second report on, a
                    // total that differs from the one before sets the flag, so a gauge whose end
                    // moves during printing fails even if it finishes at 100.
                    qint64 lastTotal = -1;
                    bool totalChanged = false;
                    printing.OnFormCreated = [&](TPrintingDlg& form) {
                        form.Commander().OnPageProgress = [&](TPrintCommander&, qint64 done, qint64 total) {
                            form.PageProgress(done, total);
                            counter = form.PaperPanel()->text();
                            // Counter and gauge are overwritten at each report, so after the run
                            // they hold what the form showed last.
                            gauge = form.PaperGauge()->Value();
                            totalChanged = totalChanged || (lastTotal >= 0 && total != lastTotal);
                            lastTotal = total;
                        };
                    };
                    ASSERT_EQ(printing.Execute(doc), 2) << f.prompts.texts().join(u'\n').toStdString();
                    // The pages are added up over the jobs, since a stop between the sides may
                    // split the run. Two pages with two sides make 4 pages when the printer copies
                    // each of them itself, and 8 when two copies are sent page for page.
                    size_t sent = 0;
                    for (const auto& job : f.system.jobs())
                        sent += job.pages.size();
                    // The printer makes the copies of each page it gets only page by page.
                    EXPECT_EQ(sent, printerCopies && !collated ? 4u : 8u);
                    // The counter must end on the number the printer received and not on one
                    // worked out from the settings, so the expected text is built from the sum.
                    EXPECT_EQ(counter, QStringLiteral("%1 / %1").arg(sent));
                    EXPECT_EQ(gauge, 100);
                    EXPECT_FALSE(totalChanged);
                }
}

// --- printer set-up --------------------------------------------------------------------------

template <class T>
T* child(QWidget& form, const char* name)
{
    // Controls are found by their object names, which makes those names part of what the tests
    // depend on. A missing or wrongly typed control is reported with its name, and the null
    // pointer goes back to the caller.
    T* w = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Runs the same choices twice, ending once with OK and once with Cancel. The form may show
// whatever is chosen, but the control's current printer and the global device must change only
// after OK.
TEST(PrinterSetupDialog, ShowsThePrinterAndAppliesOnlyOnOk)
{
    for (bool ok : {true, false}) {
        Printers f;
        selectOnControl(f.control, QStringLiteral("Office"));
        QStringList state;
        const bool result = ExecutePrinterSetupDialog(f.control, nullptr, [&](TPrinterSetupDialog& form) {
            auto* printers = child<QComboBox>(form, "PrinterSelector");
            auto* papers = child<QComboBox>(form, "PaperSelector");
            auto* bins = child<QComboBox>(form, "BinSelector");
            state << printers->currentText() << child<QLabel>(form, "StateLabel")->text()
                  << child<QLabel>(form, "DriverLabel")->text() << child<QLabel>(form, "PortLabel")->text()
                  << QString::number(papers->count()) << QString::number(bins->count());
            EXPECT_EQ(child<QLabel>(form, "commentLabel")->textFormat(), Qt::PlainText);
            // Choose the second paper, the lower tray, landscape.
            papers->setCurrentIndex(1);
            // Setting the index from code does not emit activated in Qt, which is reserved for a
            // choice made by the user. The form reacts to that signal, so the test sends it
            // itself; without it the list would show the new row and the form would not know.
            emit papers->activated(1);
            bins->setCurrentIndex(1);
            emit bins->activated(1);
            child<QRadioButton>(form, "LandscapeBtn")->click();
            // The picture follows the radio button at once, before OK, so this checks the form's
            // own state and not the printer's.
            EXPECT_TRUE(child<QLabel>(form, "landscapeImage")->isVisible());
            EXPECT_FALSE(child<QLabel>(form, "PortraitImage")->isVisible());
            // The non-default printer without trays: no state, bin list empty and disabled.
            printers->setCurrentIndex(1);
            // Moving to Fixed has to clear what belonged to Office: the default-printer text goes,
            // and the tray list is emptied and switched off.
            emit printers->activated(1);
            state << child<QLabel>(form, "StateLabel")->text() << QString::number(bins->count())
                  << (bins->isEnabled() ? "on" : "off");
            // Back on Office the choices are made again, so the result after OK does not depend on
            // whether they survive a visit to another printer.
            printers->setCurrentIndex(0);
            emit printers->activated(0);
            papers->setCurrentIndex(1);
            emit papers->activated(1);
            bins->setCurrentIndex(1);
            emit bins->activated(1);
            child<QRadioButton>(form, "LandscapeBtn")->click();
            QTest::mouseClick(child<QPushButton>(form, ok ? "OKBtn" : "CancelBtn"), Qt::LeftButton);
        });
        // The list is compared as a whole: six values from the opening of the form and three from
        // the visit to Fixed. A failure prints it joined with bars.
        EXPECT_EQ(result, ok);
        EXPECT_EQ(state, (QStringList{QStringLiteral("Office"), QStringLiteral("通常使うﾌﾟﾘﾝﾀ"), QStringLiteral("Laser 1"),
                                      QStringLiteral("socket://Office"), QStringLiteral("2"), QStringLiteral("2"),
                                      QString(), QStringLiteral("0"), QStringLiteral("off")}))
            << state.join(QLatin1Char('|')).toStdString();
        TCurrentPrinter* current = f.control.GetCurrentPrinter();
        // After Cancel the expected values are the starting ones: first paper, portrait, first
        // tray. The global device is checked too, since it holds an orientation of its own that
        // could change apart from the record.
        EXPECT_EQ(current->GetSelectedPaper(), ok ? 1 : 0);
        EXPECT_EQ(current->GetLandscape(), ok);
        EXPECT_EQ(current->GetSelectedBin(), ok ? 1 : 0);
        EXPECT_EQ(PrinterDevice::global().landscape(), ok);
    }
}

TEST(PrinterSetupDialog, APrinterThatCannotTurnDisablesTheOrientation)
{
    Printers f;
    selectOnControl(f.control, QStringLiteral("Office"));
    // The landscape setting is made before the form opens, so the first look already expects the
    // landscape picture. It also has to return after the visit to a printer that cannot turn.
    f.control.GetCurrentPrinter()->SetLandscape(true);
    struct Seen {
        QString printer;
        bool buttons, portraitImage, landscapeImage;
    };
    std::vector<Seen> seen;
    ExecutePrinterSetupDialog(f.control, nullptr, [&](TPrinterSetupDialog& form) {
        auto* printers = child<QComboBox>(form, "PrinterSelector");
        // Takes one snapshot of the printer shown, whether both buttons can be used and which
        // picture is visible. It is called on opening and after each change of printer.
        auto look = [&] {
            seen.push_back({printers->currentText(), child<QRadioButton>(form, "LandscapeBtn")->isEnabled()
                                                         && child<QRadioButton>(form, "PortraitBtn")->isEnabled(),
                            child<QLabel>(form, "PortraitImage")->isVisible(),
                            child<QLabel>(form, "landscapeImage")->isVisible()});
        };
        look();
        // Row 1 is Fixed and row 0 is Office. Going there and back shows that disabling the
        // orientation does not lose the setting.
        for (int index : {1, 0}) {
            printers->setCurrentIndex(index);
            emit printers->activated(index);
            look();
        }
        form.reject();
    });
    // The fixed printer shows neither picture; back on the office printer its landscape shows again.
    const std::vector<std::tuple<QString, bool, bool, bool>> expected = {
        {QStringLiteral("Office"), true, false, true},
        {QStringLiteral("Fixed"), false, false, false},
        {QStringLiteral("Office"), true, false, true},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(std::make_tuple(seen[i].printer, seen[i].buttons, seen[i].portraitImage, seen[i].landscapeImage),
                  expected[i])
            << i;
}

TEST(PrinterSetupDialog, RemovedPrinterFallsBackToTheCurrentOne)
{
    Printers f;
    selectOnControl(f.control, QStringLiteral("Office"));
    // The form is not run as a dialog here. Creating it and attaching its director by hand lets
    // the test remove a printer between two steps without an event loop.
    TPrinterSetupDialog form(f.control);
    TPrinterSetupDialogDirector& d = form.Director();
    d.Attach(&form);
    auto* printers = child<QComboBox>(form, "PrinterSelector");
    printers->setCurrentIndex(1);
    emit printers->activated(1);
    // Makes sure that the form is really working on Fixed before it is removed. The control's
    // current printer is still Office at this point, since the form has not been confirmed, and
    // that is the printer the form must return to.
    ASSERT_EQ(d.WorkingRecord()->DeviceName.toUnicode(), QStringLiteral("Fixed"));
    f.system.removePrinter(QStringLiteral("Fixed"));
    // The removal is noticed when the control compares its list with the system. The message names
    // the printer and its port, then the working record and the list both move to Office.
    f.control.CheckPrinterChanges();
    EXPECT_TRUE(f.prompts.texts().contains(QStringLiteral("設定中のプリンタ(Fixed socket://Fixed)が削除されました")));
    ASSERT_NE(d.WorkingRecord(), nullptr);
    EXPECT_EQ(d.WorkingRecord()->DeviceName.toUnicode(), QStringLiteral("Office"));
    EXPECT_EQ(printers->currentText(), QStringLiteral("Office"));
    // Ends what Attach began while the form and the control still exist.
    d.Detach(false);
}

TEST(PrinterSetupDialog, WithoutAUsablePrinterOkStaysDisabled)
{
    // The common fixture is not used, because its Office printer would be usable. The single
    // printer here has no capabilities, which leaves the form with nothing to select.
    ScriptedPrintSystem system;
    system.addPrinter(printerInfo(QStringLiteral("Empty")), PrinterCapabilities{});
    ScriptedUserPrompts prompts;
    TPrinterControl control;
    // Starts as true, so the test fails if the callback does not run.
    bool okEnabled = true;
    ExecutePrinterSetupDialog(control, nullptr, [&](TPrinterSetupDialog& form) {
        okEnabled = child<QPushButton>(form, "OKBtn")->isEnabled();
        // The form is closed from its event loop, once the callback has returned.
        QTimer::singleShot(0, &form, [&form] { form.reject(); });
    });
    EXPECT_FALSE(okEnabled);
    // The whole list of prompts is compared, so a second message about the same condition would
    // fail the test.
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("プリンタがありません")});
}

TEST(PrinterOptions, ConflictsFollowTheConstraints)
{
    // Each of the two choices is allowed by itself, and a conflict needs both. The result names
    // the two options with the overlay first, which is also the order in which the message of the
    // options form names them.
    const PrinterOptions o = officeOptions();
    using Choices = QHash<QString, QString>;
    const QString finish = QStringLiteral("CardFinish"), overlay = QStringLiteral("Overlay");
    EXPECT_FALSE(o.conflict({}));
    EXPECT_FALSE(o.conflict(Choices{{finish, QStringLiteral("Matte")}}));
    EXPECT_FALSE(o.conflict(Choices{{overlay, QStringLiteral("True")}}));
    const auto clash = o.conflict(Choices{{finish, QStringLiteral("Matte")}, {overlay, QStringLiteral("True")}});
    ASSERT_TRUE(clash);
    EXPECT_EQ(clash->first, overlay);
    EXPECT_EQ(clash->second, finish);
    // An empty choice stands for anything but an "off" value.
    PrinterOptions any = o;
    // This constraint leaves the overlay's choice empty. Satin alone passes because the overlay is
    // not chosen at all; Satin with the overlay at True clashes, since True is not an off value.
    any.constraints = {{overlay, QString(), finish, QStringLiteral("Satin")}};
    EXPECT_FALSE(any.conflict(Choices{{finish, QStringLiteral("Satin")}}));
    EXPECT_TRUE(any.conflict(Choices{{finish, QStringLiteral("Satin")}, {overlay, QStringLiteral("True")}}));
}

TEST(DeviceSettingsBlock, OptionsFitTheOptionAreaAndKeepTheSameDriver)
{
    DeviceSettings s;
    s.deviceName = Cp932String::fromAscii("Office");
    // A copy taken before an option is set. It serves below to show that options change neither
    // the size of the stored block nor the question whether two blocks belong to the same driver.
    const DeviceSettings plain = s;
    s.setOption(QStringLiteral("CardFinish"), QStringLiteral("Matte"));
    s.setOption(QStringLiteral("Overlay"), QStringLiteral("True"));
    // Setting an option a second time replaces its value: three calls leave two options, and the
    // finish reads Satin.
    s.setOption(QStringLiteral("CardFinish"), QStringLiteral("Satin"));
    EXPECT_EQ(s.options.size(), 2);
    EXPECT_EQ(s.option(QStringLiteral("CardFinish")), QStringLiteral("Satin"));
    const auto back = DeviceSettings::fromBytes(s.toBytes());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    EXPECT_TRUE(back->sameDriver(plain));
    // The byte block is equally long with and without options, so the options live in an area of
    // fixed size. That is why a long list has to be cut.
    EXPECT_EQ(plain.toBytes().size(), s.toBytes().size());
    // Entries that would overflow the area are left out whole; broken ones are never read.
    DeviceSettings many = s;
    // A hundred further options are more than the area holds. What is read back must be a prefix
    // of the list in its original order, with the last entry whole, which the comparison with
    // mid() checks.
    for (int i = 0; i < 100; ++i)
        many.setOption(QStringLiteral("Option%1").arg(i), QStringLiteral("Choice%1").arg(i));
    const auto cut = DeviceSettings::fromBytes(many.toBytes());
    ASSERT_TRUE(cut);
    EXPECT_LT(cut->options.size(), many.options.size());
    EXPECT_EQ(cut->options, many.options.mid(0, cut->options.size()));
    QByteArray damaged = s.toBytes();
    // Four entries, one to a line: one without a name, one without an equals sign, one without a
    // value and one complete. Reading must skip the first three and still reach the fourth, so a
    // broken entry does not end the list.
    const QByteArray junk = "=x\nnoequals\nA=\nGood=Yes\n";
    // The junk overwrites as many bytes as it has itself, so the block keeps its length and the
    // reader is tested on its contents and not on a wrong size.
    damaged.replace(DeviceSettings::FixedSize + DeviceSettings::OptionAreaOffset, junk.size(), junk);
    const auto read = DeviceSettings::fromBytes(damaged);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->options, (QList<QPair<QString, QString>>{{QStringLiteral("Good"), QStringLiteral("Yes")}}));
}

TEST(PrinterSetupDialog, PropertiesListTheOptionsAndTheChoiceGoesWithTheJob)
{
    Printers f;
    selectOnControl(f.control, QStringLiteral("Office"));
    f.control.GetCurrentPrinter()->SelectPaper(0);
    QStringList seen;
    // Starts as true, because the expected result is a disabled button.
    bool fixedButton = true;
    const bool ok = ExecutePrinterSetupDialog(f.control, nullptr, [&](TPrinterSetupDialog& form) {
        auto* printers = child<QComboBox>(form, "PrinterSelector");
        auto* property = child<QPushButton>(form, "PropertyBtn");
        // A printer without options of its own leaves the button off.
        printers->setCurrentIndex(1);
        emit printers->activated(1);
        fixedButton = property->isEnabled();
        printers->setCurrentIndex(0);
        emit printers->activated(0);
        ASSERT_TRUE(property->isEnabled());
        // The hook is set before the button is pressed, since the options form opens during the
        // click. It works on that form and closes it, after which click() returns.
        form.Director().OnPropertiesShown = [&](TPrinterOptionsDlg& options) {
            seen << options.windowTitle();
            auto* finish = child<QComboBox>(options, "CardFinish");
            auto* overlay = child<QCheckBox>(options, "Overlay");
            auto* resolution = child<QComboBox>(options, "Resolution");
            // The finish list is read in full: index 0 is the glossy default, 1 is matte and 2 is
            // Satin. The expected texts show two translated names and one in its own spelling.
            for (int i = 0; i < finish->count(); ++i)
                seen << finish->itemText(i);
            seen << overlay->text() << finish->currentText() << (overlay->isChecked() ? "on" : "off");
            // A matte card with the overlay cannot be: the form stays open.
            finish->setCurrentIndex(1);
            overlay->setChecked(true);
            // Index 1 is the resolution of 300 x 600 dpi. It stays chosen through the refused
            // attempt and so has to be among the stored options at the end.
            resolution->setCurrentIndex(1);
            QTest::mouseClick(child<QPushButton>(options, "OKBtn"), Qt::LeftButton);
            seen << (options.isVisible() ? "open" : "closed");
            // Changing the finish to Satin removes the clash while the overlay stays on, so the
            // second click on OK closes the form. The single prompt expected below belongs to the
            // first click.
            finish->setCurrentIndex(2);
            QTest::mouseClick(child<QPushButton>(options, "OKBtn"), Qt::LeftButton);
            seen << (options.isVisible() ? "open" : "closed");
        };
        property->click();
        // Shown again, the form starts from the choices made.
        form.Director().OnPropertiesShown = [&](TPrinterOptionsDlg& options) {
            seen << child<QComboBox>(options, "CardFinish")->currentText()
                 << (child<QCheckBox>(options, "Overlay")->isChecked() ? "on" : "off");
            options.reject();
        };
        property->click();
        QTest::mouseClick(child<QPushButton>(form, "OKBtn"), Qt::LeftButton);
    });
    ASSERT_TRUE(ok);
    EXPECT_FALSE(fixedButton);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Officeのプロパティ"), QStringLiteral("光沢"), QStringLiteral("つや消し"),
                                 QStringLiteral("Satin"), QStringLiteral("保護オーバーレイ"), QStringLiteral("光沢"),
                                 QStringLiteral("off"), QStringLiteral("open"), QStringLiteral("closed"),
                                 QStringLiteral("Satin"), QStringLiteral("on")}))
        << seen.join(u'|').toStdString();
    EXPECT_EQ(f.prompts.texts(), QStringList{QStringLiteral("「保護オーバーレイ」と「表面仕上げ」は同時に設定できません")});
    // The options are read from the printer's record after OK. They hold the final choices: Satin
    // and not the refused matte, the overlay, and the resolution.
    const auto settings = f.control.GetCurrentPrinter()->Record().Settings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->options, (QList<QPair<QString, QString>>{{QStringLiteral("CardFinish"), QStringLiteral("Satin")},
                                                                 {QStringLiteral("Overlay"), QStringLiteral("True")},
                                                                 {QStringLiteral("Resolution"), QStringLiteral("300x600dpi")}}));
    // The chosen resolution is the device's, and the choices go with the job.
    PrinterDevice& device = PrinterDevice::global();
    // Different values across and down show whether the two parts of the resolution are kept
    // apart; with a square resolution a mix-up would stay hidden.
    EXPECT_EQ(device.dpiX(), 300);
    EXPECT_EQ(device.dpiY(), 600);
    // An empty job is enough here: it carries the settings of its request and the page geometry,
    // and both are checked below.
    device.beginDoc();
    device.endDoc();
    ASSERT_EQ(f.system.jobs().size(), 1u);
    EXPECT_EQ(f.system.jobs()[0].request.settings.options, settings->options);
    EXPECT_EQ(f.system.jobs()[0].page.dpiX, 300);
    EXPECT_EQ(f.system.jobs()[0].page.dpiY, 600);
    // The stored record with its options is still the same driver's.
    const std::unique_ptr<TPrinterRecord> stored = f.control.GetCurrentPrinter()->Record().Clone();
    EXPECT_NO_THROW(f.control.SelectPrinterRecord(*stored));
}

TEST(PrinterSetupDialog, BackToTheDefaultsLeavesNoOptions)
{
    Printers f;
    selectOnControl(f.control, QStringLiteral("Office"));
    // A copy of the settings is changed and put into a copy of the record, so the control's own
    // printer is not touched.
    DeviceSettings s = *f.control.GetCurrentPrinter()->Record().Settings();
    s.setOption(QStringLiteral("CardFinish"), QStringLiteral("Matte"));
    s.setOption(QStringLiteral("Resolution"), QStringLiteral("300x600dpi"));
    // The numeric resolution is set to match the chosen option, as it would be after a choice in
    // the form. Going back to the default has to undo both.
    s.printQuality = 300;
    s.yResolution = 600;
    TPrinterRecord record = f.control.GetCurrentPrinter()->Record();
    record.SetSettings(s);
    // Edits a record directly without the set-up form around it. The matte finish seen on opening
    // proves that the form starts from the record and not from the defaults.
    const bool ok = EditPrinterProperties(record, nullptr, [](TPrinterOptionsDlg& options) {
        EXPECT_EQ(child<QComboBox>(options, "CardFinish")->currentText(), QStringLiteral("つや消し"));
        child<QComboBox>(options, "CardFinish")->setCurrentIndex(0);
        child<QComboBox>(options, "Resolution")->setCurrentIndex(0);
        options.accept();
    });
    ASSERT_TRUE(ok);
    // A default choice is stored as no entry and not as an entry with the default's name. The
    // numeric resolution returns to 150 in both directions with it.
    EXPECT_TRUE(record.Settings()->options.isEmpty());
    EXPECT_EQ(record.Settings()->printQuality, 150);
    EXPECT_EQ(record.Settings()->yResolution, 150);
}

TEST(ConfirmPrint, QuestionsAndOrientation)
{
    // One question with its answer and everything that follows from it: the return value, the
    // orientation of the device afterwards and whether the set-up form came up.
    struct Case {
        const char* what;
        TFloatPoint size;
        bool docLandscape;
        bool printerLandscape;
        int answer;
        QString question;
        bool result;
        bool deviceLandscapeAfter;
        bool setupShown;
    };
    // Two of the questions explain that No prints as it is. For that reason No leads to true in
    // the cases below, while Cancel leads to false.
    const QString differs = QStringLiteral("プリンタの用紙サイズが違います\rプリンタ設定を行いますか？\r「いいえ」を押すとこのまま印刷します");
    const QString turned = QStringLiteral("プリンタ用紙の縦横が違います\rプリンタ用紙の向きを自動的に変更しますか？\r「いいえ」を押すとこのまま印刷します");
    const QString start = QStringLiteral("印刷を開始します\r準備はよろしいですか？");
    // The 1 mm limit appears from both sides: 211 x 296 against 210 x 297 still matches, 211.2 x
    // 297 does not. A size that fits once turned gets the question about orientation, and another
    // size gets the one about set-up. The landscape case keeps the size 210 x 297 and gives the
    // orientation by its flag.
    const std::vector<Case> cases = {
        {"match", {210, 297}, false, false, UserPrompts::IdOk, start, true, false, false},
        {"match within 1 mm", {211, 296}, false, false, UserPrompts::IdOk, start, true, false, false},
        {"match, cancelled", {210, 297}, false, false, UserPrompts::IdCancel, start, false, false, false},
        {"landscape document on a landscape printer", {210, 297}, true, true, UserPrompts::IdOk, start, true, true, false},
        {"turned: Yes turns the printer", {297, 210}, false, false, UserPrompts::IdYes, turned, true, true, false},
        {"turned: No prints as is", {297, 210}, false, false, UserPrompts::IdNo, turned, true, false, false},
        {"turned: Cancel", {297, 210}, false, false, UserPrompts::IdCancel, turned, false, false, false},
        {"just over 1 mm", {211.2f, 297}, false, false, UserPrompts::IdNo, differs, true, false, false},
        {"differs: Yes opens set-up", {100, 100}, false, false, UserPrompts::IdYes, differs, false, false, true},
        {"differs: Cancel", {100, 100}, false, false, UserPrompts::IdCancel, differs, false, false, false},
    };
    for (const Case& c : cases) {
        // A new fixture for each case gives an empty list of prompts, so the first text is the
        // question of this case.
        Printers f;
        selectOnControl(f.control, QStringLiteral("Office"));
        f.control.GetCurrentPrinter()->SelectPaper(0);
        // The device is turned directly and not through the current printer, so its record stays
        // in portrait. The check on GetLandscape further down depends on this.
        PrinterDevice::global().setLandscape(c.printerLandscape);
        f.prompts.queueAnswer(c.answer);
        bool setupShown = false;
        // The callback belongs to the set-up form, which opens only after Yes to the question
        // about a different size. It closes the form by rejecting it, and the confirmation then
        // returns false.
        const bool result = ConfirmPrint(c.size, c.docLandscape, f.control, [&](TPrinterSetupDialog& form) {
            setupShown = true;
            form.reject();
        });
        EXPECT_EQ(result, c.result) << c.what;
        // Reading through value(0) gives an empty text when nothing was asked, so a missing
        // question appears as a failed comparison and not as an access out of range.
        EXPECT_EQ(f.prompts.texts().value(0), c.question) << c.what;
        EXPECT_EQ(PrinterDevice::global().landscape(), c.deviceLandscapeAfter) << c.what;
        // The printer object turns; the record does not.
        EXPECT_FALSE(f.control.GetCurrentPrinter()->GetLandscape()) << c.what;
        EXPECT_EQ(setupShown, c.setupShown) << c.what;
    }
}

// --- paper dialog ----------------------------------------------------------------------------

TEST(PaperSelectDlg, MinimumMarginsFromTheMeasuredPage)
{
    Printers f;
    FakeSheets sheets(f.control);
    // Drops the paper, so the form opens as it does for a new design. The measurements were taken
    // in the constructor and remain available.
    sheets.paper.reset();
    const TPageMetrics page = sheets.page;
    bool made = SelectPaperForNewSheet(sheets, f.control, nullptr, [&](TPaperSelectDlg& form) {
        // The margin editors are numbered left, right, top, bottom. The left and top minimum are
        // the offsets themselves; the right and bottom are what remains, for the office A4 21000 -
        // 20000 - 500 = 500.
        EXPECT_EQ(form.MinimumMargin(0), page.offsetX);
        EXPECT_EQ(form.MinimumMargin(1), page.paperWidth - page.printableWidth - page.offsetX);
        EXPECT_EQ(form.MinimumMargin(2), page.offsetY);
        EXPECT_EQ(form.MinimumMargin(3), page.paperHeight - page.printableHeight - page.offsetY);
        EXPECT_EQ(form.PaperSizeLabel()->text(), QStringLiteral("%1 × %2 mm").arg(page.paperWidth / 100.0, 0, 'f', 2).arg(page.paperHeight / 100.0, 0, 'f', 2));
        // Margins below the minimum come back to it; too large ones keep a millimetre printable.
        struct Step {
            int editor;
            const char* text;
            qint32 left, top, right, bottom;
        };
        const qint32 w = page.paperWidth, h = page.paperHeight;
        // The steps build on each other. On A4, 20 mm on the left moves that edge to 2000. A right
        // margin of 300 mm would put the right edge at -9000, so it stops at 2100, one millimetre
        // from the left. A bottom margin of 100 mm gives 19700, and a top margin of 1000 mm stops
        // at 19600.
        const std::vector<Step> steps = {
            {0, "1", page.offsetX, page.offsetY, page.offsetX + page.printableWidth, page.offsetY + page.printableHeight},
            {0, "20", 2000, page.offsetY, page.offsetX + page.printableWidth, page.offsetY + page.printableHeight},
            {1, "300", 2000, page.offsetY, 2100, page.offsetY + page.printableHeight},
            {3, "100", 2000, page.offsetY, 2100, h - 10000},
            {2, "1000", 2000, h - 10000 - 100, 2100, h - 10000},
        };
        (void)w;
        for (const Step& s : steps) {
            TCoordEditor& editor = form.MarginEditor(s.editor);
            editor.Edit()->setText(QString::fromLatin1(s.text));
            // Setting the text does not commit it; ApplyText stands for leaving the field and
            // starts the limiting. The paper is read only after that.
            editor.ApplyText();
            const TCoordRect r = form.WorkingPaperType().PrintableRect;
            EXPECT_EQ(r.GetLeft().GetValue(), s.left) << s.text;
            EXPECT_EQ(r.GetTop().GetValue(), s.top) << s.text;
            EXPECT_EQ(r.GetRight().GetValue(), s.right) << s.text;
            EXPECT_EQ(r.GetBottom().GetValue(), s.bottom) << s.text;
            // Whatever was typed, at least 100 hundredths remain between opposite edges, so the
            // printable rectangle cannot turn over or become empty.
            EXPECT_LE(r.GetLeft().GetValue() + 100, r.GetRight().GetValue());
            EXPECT_LE(r.GetTop().GetValue() + 100, r.GetBottom().GetValue());
        }
        // Item 1 is the two-sided design, which the flags handed to newSheet confirm below.
        form.DesignGroup()->SetItemIndex(1);
        form.accept();
    });
    ASSERT_TRUE(made);
    EXPECT_EQ(sheets.madeFlags, DesignFlagTwoSided);
    EXPECT_EQ(sheets.made->Group.toUnicode(), QStringLiteral("Office"));
    EXPECT_EQ(sheets.made->PaperName.toUnicode(), QStringLiteral("A4 (210 x 297 mm)"));
    // What the dialog measured passes the check on the same printer.
    selectOnControl(f.control, QStringLiteral("Fixed"));
    // The sheet access hands out the base type, while the check needs the derived one. Fixed was
    // selected just before, so the check has to find Office again from the paper's group name.
    auto* one = static_cast<TOnePaperType*>(sheets.made.get());
    EXPECT_EQ(MatchPrinterAndPaper(*one, one->PrintableRect, f.control), PaperCheckOk);
}

TEST(PaperSelectDlg, PreviewFitsThePageIntoTheBox)
{
    struct Case {
        QSize control;
        TFloatPoint mm;
        QRect page;
    };
    // The margin of 5 pixels leaves 100 x 100 of a 110 x 110 control. Paper of 50 x 100 mm then
    // fits at one pixel a millimetre and is centred at x = (110 - 50) / 2 = 30. In the wide
    // control the height limits the scale and x becomes 55. A width of zero gives an empty
    // rectangle.
    const std::vector<Case> cases = {
        {{110, 110}, {50, 100}, QRect(30, 5, 50, 100)},
        {{110, 110}, {100, 50}, QRect(5, 30, 100, 50)},
        {{210, 110}, {100, 100}, QRect(55, 5, 100, 100)},
        {{110, 210}, {100, 100}, QRect(5, 55, 100, 100)},
        {{110, 110}, {0, 100}, QRect()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPaperPreviewer::PageRect(c.control, 5, c.mm), c.page);
}

TEST(PaperSelectDlg, PreviewPaintsThePageAndThePrintableFrameInPixels)
{
    // A 100 x 50 mm paper in a 110 x 110 control with 5 pixels around: one pixel a millimetre,
    // the page at (5, 30); the printable rectangle 10 mm in from left and top, 10 from the right.
    TPaperPreviewer picture;
    picture.resize(110, 110);
    picture.SetMargin(5);
    auto paper = makePaperType(QStringLiteral("Office"), QStringLiteral("A4"), 10000, 5000, TCoordRect(1000, 1000, 9000, 4000));
    picture.SetPaperType(paper.get());
    // The picture is turned into a format of one known layout before single pixels are read,
    // whatever the platform paints in.
    const QImage image = picture.grab().toImage().convertToFormat(QImage::Format_RGB32);
    struct Pixel {
        int x, y;
        bool black;
        const char* what;
    };
    // The page covers x from 5 to 104 and y from 30 to 79, its last pixels included. The frame
    // runs from 15, 40 to 95, 70 with its ends excluded, so 94, 69 is the last dark pixel. Points
    // on both sides of each line catch a shift by a single pixel.
    const std::vector<Pixel> pixels = {
        {5, 30, true, "page, left top"},          {104, 79, true, "page, right bottom"},
        {104, 50, true, "page, right edge"},       {50, 79, true, "page, bottom edge"},
        {6, 31, false, "inside the page"},        {14, 50, false, "left of the frame"},
        {15, 40, true, "frame, left top"},        {94, 69, true, "frame, right bottom (ends excluded)"},
        {95, 50, false, "right of the frame"},    {50, 70, false, "below the frame"},
        {50, 50, false, "inside the frame"},      {15, 60, true, "frame, left edge"},
    };
    for (const Pixel& px : pixels)
        EXPECT_EQ(qGray(image.pixel(px.x, px.y)) < 64, px.black) << px.what;
    // Nothing shown: no page.
    picture.SetPaperType(nullptr);
    const QImage empty = picture.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The left top corner of the page was dark above. Without a paper the same pixel must not be
    // black, so the old outline has really gone.
    EXPECT_NE(qGray(empty.pixel(5, 30)), 0);
}

TEST(PaperSelectDlg, ReopenedFormLooksTheSame)
{
    Printers f;
    FakeSheets sheets(f.control);
    std::vector<QImage> shots;
    for (int run = 0; run < 2; ++run)
        ChangePaper(sheets, f.control, nullptr, [&](TPaperSelectDlg& form) {
            // A fixed size and a run of the event loop give both pictures the same layout. They
            // are then compared pixel by pixel, so anything left over from the first opening would
            // show.
            form.resize(640, 480);
            QApplication::processEvents();
            shots.push_back(form.grab().toImage());
            form.reject();
        });
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_FALSE(shots[0].isNull());
    EXPECT_TRUE(shots[0] == shots[1]);
    EXPECT_EQ(sheets.changes, 0);
}

// Opened on the design's paper, the form starts from the design's margins: OK without a change
// keeps them, a margin under the printer's minimum comes up to it, and another paper starts
// from the printer's minimum margins.
TEST(PaperSelectDlg, TheDesignsMarginsAreShownAndKept)
{
    const struct {
        const char* name;
        int left, top, right, bottom;  // added to the printer's minimum margins
        bool otherPaper;
    } cases[] = {
        {"wider margins", 1000, 500, 300, 2000, false},
        {"a left margin under the minimum", -10000, 0, 0, 0, false},
        {"another paper", 1000, 500, 300, 2000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Printers f;
        FakeSheets sheets(f.control);
        const TPageMetrics page = sheets.page;
        // The right and bottom minimum are what the offset and the printable area leave of the
        // paper, 500 each on the office A4.
        const qint32 minRight = page.paperWidth - page.printableWidth - page.offsetX;
        const qint32 minBottom = page.paperHeight - page.printableHeight - page.offsetY;
        // For the wider margins this gives 1500, 1000, 20200 and 27200. In the second case the
        // left edge lands at -9500, far outside the paper, and the form must bring it to 500 while
        // the other three edges stay.
        sheets.paper->PrintableRect = TCoordRect(page.offsetX + c.left, page.offsetY + c.top,
                                                 page.paperWidth - minRight - c.right,
                                                 page.paperHeight - minBottom - c.bottom);
        const bool changed = ChangePaper(sheets, f.control, nullptr, [&](TPaperSelectDlg& form) {
            if (c.otherPaper) {
                auto* papers = child<QListWidget>(form, "PaperSelector");
                // Changing the row of a QListWidget from code emits its signal for a changed row,
                // so no extra signal is needed here as it is for the combo boxes.
                papers->setCurrentRow(1);
            }
            form.accept();
        });
        ASSERT_TRUE(changed);
        const TCoordRect r = sheets.paper->PrintableRect;
        if (c.otherPaper) {
            // The confirmed form leaves the newly chosen paper current, so measuring again gives
            // the minimum margins of that paper and not those of the A4.
            const TPageMetrics other = MeasureCurrentPrinterPage();
            EXPECT_EQ(r.GetLeft().GetValue(), other.offsetX);
            EXPECT_EQ(r.GetTop().GetValue(), other.offsetY);
            EXPECT_EQ(r.GetRight().GetValue(), other.offsetX + other.printableWidth);
            EXPECT_EQ(r.GetBottom().GetValue(), other.offsetY + other.printableHeight);
        } else {
            // A negative addition stands for a margin under the minimum, which comes up to the
            // printer's offset; a positive one is kept as it is.
            EXPECT_EQ(r.GetLeft().GetValue(), page.offsetX + std::max(0, c.left));
            EXPECT_EQ(r.GetTop().GetValue(), page.offsetY + c.top);
            EXPECT_EQ(r.GetRight().GetValue(), page.paperWidth - minRight - c.right);
            EXPECT_EQ(r.GetBottom().GetValue(), page.paperHeight - minBottom - c.bottom);
        }
    }
}

TEST(PaperSelectDlg, OneSidedChoiceAsksBeforeDroppingTheBack)
{
    for (int answer : {UserPrompts::IdCancel, UserPrompts::IdOk}) {
        Printers f;
        FakeSheets sheets(f.control);
        // The design has a back, so the form opens on the two-sided item. Choosing the other item
        // would lose data, and that is what the question is about.
        sheets.backSide = true;
        f.prompts.queueAnswer(answer);
        const bool changed = ChangePaper(sheets, f.control, nullptr, [](TPaperSelectDlg& form) {
            EXPECT_EQ(form.DesignGroup()->ItemIndex(), 1);
            form.DesignGroup()->SetItemIndex(0);
            form.accept();
        });
        EXPECT_EQ(f.prompts.texts().value(0), QStringLiteral("裏面のデータは削除されます\rよろしいですか？"));
        EXPECT_EQ(changed, answer == UserPrompts::IdOk);
        // Cancel must leave the design without a single call to change it. After OK the flags are
        // 0 for a one-sided design, which differs from the -1 that stands for no call.
        EXPECT_EQ(sheets.changes, changed ? 1 : 0);
        if (changed) {
            EXPECT_EQ(sheets.changedFlags, 0);
        }
    }
}

TEST(PaperSelectDlg, ReselectShowsTheCodeWithoutCancel)
{
    // The failure codes 1 to 5 are passed in directly, so the form's message is tested without
    // producing each failure first.
    for (int code = 1; code <= 5; ++code) {
        Printers f;
        FakeSheets sheets(f.control);
        bool cancelEnabled = true;
        ReselectPaper(sheets, code, f.control, nullptr, [&](TPaperSelectDlg& form) {
            cancelEnabled = form.CancelButton()->isEnabled();
            // The reject must have no effect, because the design has no valid paper to return to.
            // If it closed the form, no change would be counted below; the accept from the timer
            // is what ends it.
            form.reject();  // refused without Cancel
            QTimer::singleShot(0, &form, [&form] { form.accept(); });
        });
        EXPECT_FALSE(cancelEnabled);
        // Code 2 concerns the printer and so its message carries the group name; the other codes
        // are given the name of the paper.
        const QString name = code == 2 ? QStringLiteral("Office") : QStringLiteral("A4");
        EXPECT_EQ(f.prompts.texts().value(0), PaperCheckMessage(code, name)) << code;
        EXPECT_EQ(sheets.changes, 1);
    }
}

// After a failed check the form starts on the design's paper: the paper of its name on its
// printer or, when this machine lacks that printer, on the current one; else the paper of its
// size within a millimetre; else the printer's default paper. The design's margins come with
// it, each raised only to the paper's minimum, so that OK without a change keeps the card.
TEST(PaperSelectDlg, AFailedCheckStartsOnTheDesignsPaperWithItsMargins)
{
    // A rectangle of 91 x 55 mm, placed 10 mm from the left and 15 mm from the top. It keeps clear
    // of the printer's 5 mm limits in both orientations and so has to come through unchanged.
    const TCoordRect card(1000, 1500, 10100, 7000);
    // The results follow from margins and not from positions. The Letter paper has 2000 free on
    // the right and 2500 below, so on A4 the edges become 19000 and 27200. The 10000 x 10000 paper
    // has 800 and 900 free, which gives 14000 and 20100 on A5. In the last case 100 rises to 500
    // on the left, while the top keeps its 1500.
    const struct {
        const char* what;
        const char* printer;
        const char* paper;
        qint32 w, h;
        TCoordRect printable;
        int code;
        int selected;       // paper list row shown
        bool landscape;
        TCoordRect result;  // the card's rectangle after OK
    } cases[] = {
        {"printer missing, paper by name", "Elsewhere", "A4", 21000, 29700, card, 2, 0, false, card},
        {"printer missing, another driver's A4 by its size", "Elsewhere", "ISO A4", 20990, 29690, card, 2, 0, false, card},
        {"printer missing, A4 lying", "Elsewhere", "A4", 29700, 21000, card, 2, 0, true, card},
        {"printer missing, A5 by its size", "Elsewhere", "Half", 14790, 21010, card, 2, 1, false, card},
        {"paper missing: the default paper, the design's margins", "Office", "Letter", 21590, 27940,
         TCoordRect(1000, 1500, 21590 - 2000, 27940 - 2500), 3, 0, false, TCoordRect(1000, 1500, 21000 - 2000, 29700 - 2500)},
        {"size differs: the paper of its name, the design's margins", "Office", "A5", 10000, 10000,
         TCoordRect(600, 700, 9200, 9100), 4, 1, false, TCoordRect(600, 700, 14800 - 800, 21000 - 900)},
        {"margins too small: only those raised", "Office", "A4", 21000, 29700, TCoordRect(100, 1500, 20900, 29600), 5, 0,
         false, TCoordRect(500, 1500, 20500, 29200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Printers f;
        FakeSheets sheets(f.control);
        sheets.paper = makePaperType(QString::fromLatin1(c.printer), QString::fromLatin1(c.paper), c.w, c.h, c.printable);
        // The real check runs first and its code goes on to the form. The form therefore opens
        // with the control in the state that the failed check left it in.
        const int code = MatchPrinterAndPaper(*sheets.paper, c.printable, f.control);
        EXPECT_EQ(code, c.code);
        int row = -1;
        bool landscape = false;
        ReselectPaper(sheets, code, f.control, nullptr, [&](TPaperSelectDlg& form) {
            row = child<QListWidget>(form, "PaperSelector")->currentRow();
            // Item 1 of the direction group is landscape; it must be chosen already when the
            // design's paper lies on its side.
            landscape = form.DirectionGroup()->ItemIndex() == 1;
            form.OkButton()->click();
        });
        EXPECT_EQ(row, c.selected);
        EXPECT_EQ(landscape, c.landscape);
        ASSERT_EQ(sheets.changes, 1);
        const TCoordRect r = sheets.paper->PrintableRect;
        EXPECT_EQ(std::vector<qint32>({r.GetLeft().GetValue(), r.GetTop().GetValue(), r.GetRight().GetValue(),
                                       r.GetBottom().GetValue()}),
                  std::vector<qint32>({c.result.GetLeft().GetValue(), c.result.GetTop().GetValue(),
                                       c.result.GetRight().GetValue(), c.result.GetBottom().GetValue()}));
        // In these cases the paper ends up on Office, either because it was the design's printer
        // or because it was the current one when the design's printer was missing.
        EXPECT_EQ(sheets.paper->Group.toUnicode(), QStringLiteral("Office"));
        // What OK made passes the check.
        EXPECT_EQ(MatchPrinterAndPaper(*sheets.paper, sheets.paper->PrintableRect, f.control), PaperCheckOk);
    }
}

// Margins typed in the form stay when the printer's options are confirmed (here a new
// resolution): they still fit the page.
TEST(PaperSelectDlg, ThePrintersOptionsKeepTypedMargins)
{
    Printers f;
    FakeSheets sheets(f.control);
    std::vector<qint32> before, after;
    const bool changed = ChangePaper(sheets, f.control, nullptr, [&](TPaperSelectDlg& form) {
        // The editors run left, right, top, bottom, while the rectangle runs left, top, right,
        // bottom. The expected edges are 1200, 2000, 21000 - 750 = 20250 and 29700 - 3325 = 26375.
        const char* typed[] = {"12", "7.5", "20", "33.25"};
        for (int i = 0; i < 4; ++i) {
            form.MarginEditor(i).Edit()->setText(QString::fromLatin1(typed[i]));
            form.MarginEditor(i).ApplyText();
        }
        const auto rect = [&form] {
            const TCoordRect r = form.WorkingPaperType().PrintableRect;
            return std::vector<qint32>({r.GetLeft().GetValue(), r.GetTop().GetValue(), r.GetRight().GetValue(),
                                        r.GetBottom().GetValue()});
        };
        before = rect();
        // The hook changes the resolution and confirms, which makes the form measure the page
        // again. Margins held in pixels or reset by that measurement would show up in the second
        // reading.
        form.Director().OnPropertiesShown = [](TPrinterOptionsDlg& options) {
            child<QComboBox>(options, "Resolution")->setCurrentIndex(1);
            options.accept();
        };
        child<QPushButton>(form, "PropertyButton")->click();
        // Shows that the new resolution has reached the device before the margins are read a
        // second time; otherwise equal values would say little.
        EXPECT_EQ(PrinterDevice::global().dpiY(), 600);
        after = rect();
        form.accept();
    });
    ASSERT_TRUE(changed);
    EXPECT_EQ(before, (std::vector<qint32>{1200, 2000, 21000 - 750, 29700 - 3325}));
    EXPECT_EQ(after, before);
    const TCoordRect r = sheets.paper->PrintableRect;
    EXPECT_EQ(r.GetLeft().GetValue(), 1200);
    EXPECT_EQ(r.GetBottom().GetValue(), 29700 - 3325);
}

TEST(PaperSelectDlg, PrinterWithoutPapersDisablesOkAndMargins)
{
    Printers f;
    FakeSheets sheets(f.control);
    // The design names the printer without papers, and the test then chooses that printer in the
    // list by hand as well, so the state does not depend on how the form starts.
    sheets.paper->Group = Cp932String::fromAscii("Empty");
    ChangePaper(sheets, f.control, nullptr, [](TPaperSelectDlg& form) {
        auto* printers = form.findChild<QComboBox*>(QStringLiteral("PrinterSelector"));
        const int empty = printers->findText(QStringLiteral("Empty"));
        printers->setCurrentIndex(empty);
        emit printers->activated(empty);
        EXPECT_FALSE(form.OkButton()->isEnabled());
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE(form.MarginEditor(i).GetEnabled());
        EXPECT_TRUE(form.PaperSizeLabel()->text().isEmpty());
        // With no paper there must be nothing to draw either: the size text is empty and the
        // picture holds no paper.
        EXPECT_EQ(form.Previewer()->PaperType(), nullptr);
        form.reject();
    });
    EXPECT_EQ(sheets.changes, 0);
}

TEST(PaperSelectDlg, ThePictureShowsTheChosenOrientation)
{
    Printers f;
    FakeSheets sheets(f.control);
    std::vector<bool> seen;  // the page drawn wider than high
    ChangePaper(sheets, f.control, nullptr, [&](TPaperSelectDlg& form) {
        TPaperPreviewer* picture = form.Previewer();
        // Works out the page rectangle with the same function the picture uses and compares width
        // with height. This tests the orientation without reading pixels.
        const auto look = [&] {
            ASSERT_NE(picture->PaperType(), nullptr);
            const QRect page = TPaperPreviewer::PageRect(picture->size(), 5, picture->PaperType()->Size.GetMillimeters());
            seen.push_back(page.width() > page.height());
        };
        look();
        // The buttons are clicked, so the form sees them as a user's choice. Going to landscape
        // and back shows that the picture follows in both directions.
        for (int item : {1, 0}) {
            form.DirectionGroup()->Buttons()[size_t(item)]->click();
            look();
        }
        form.reject();
    });
    // Landscape turns the printer, and the page measured on it lies on its side.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

TEST(PaperSelectDlg, PropertyButtonOpensThePrintersOptions)
{
    Printers f;
    FakeSheets sheets(f.control);
    QString title;
    ChangePaper(sheets, f.control, nullptr, [&](TPaperSelectDlg& form) {
        auto* property = child<QPushButton>(form, "PropertyButton");
        EXPECT_TRUE(property->isEnabled());
        // Index 2 is Satin. Unlike the set-up form, which holds its choices until OK, this form
        // passes them to the current printer at once, so the option can be read there while the
        // form is still open.
        form.Director().OnPropertiesShown = [&](TPrinterOptionsDlg& options) {
            title = options.windowTitle();
            child<QComboBox>(options, "CardFinish")->setCurrentIndex(2);
            options.accept();
        };
        property->click();
        // Each change reaches the current printer at once.
        EXPECT_EQ(f.control.GetCurrentPrinter()->Record().Settings()->option(QStringLiteral("CardFinish")),
                  QStringLiteral("Satin"));
        auto* printers = child<QComboBox>(form, "PrinterSelector");
        const int fixed = printers->findText(QStringLiteral("Fixed"));
        printers->setCurrentIndex(fixed);
        emit printers->activated(fixed);
        // Fixed has no options of its own, so the button goes off as soon as that printer is
        // chosen.
        EXPECT_FALSE(property->isEnabled());
        form.reject();
    });
    EXPECT_EQ(title, QStringLiteral("Officeのプロパティ"));
}

// --- print form ------------------------------------------------------------------------------

// A label with an access key leads to its edit: without one the key would show as a bare "&".
TEST(PrintDlg, LabelsWithAccessKeysHaveTheirEdits)
{
    Printers f;
    FakeSheets sheets(f.control);
    int keyed = 0;
    ExecutePrintDialog(sheets, f.control, nullptr, [&](TPrintDlg& form) {
        for (QLabel* label : form.findChildren<QLabel*>()) {
            if (!label->text().contains(QLatin1Char('&')))
                continue;
            // Counting the labels with a key keeps the loop from passing on an empty set: if the
            // labels lost their keys, nothing would be checked, and the final count of 2 catches
            // that.
            ++keyed;
            ASSERT_NE(label->buddy(), nullptr) << label->text().toStdString();
            EXPECT_TRUE(qobject_cast<QLineEdit*>(label->buddy())) << label->text().toStdString();
        }
        form.reject();
    });
    EXPECT_EQ(keyed, 2);
}

TEST(PrintDlg, ControlsFollowTheSettings)
{
    Printers f;
    FakeSheets sheets(f.control);
    // A two-sided design with its back open in the editor. The form takes both into account and
    // starts on the back alone.
    sheets.backSide = true;
    sheets.front = false;
    ExecutePrintDialog(sheets, f.control, nullptr, [&](TPrintDlg& form) {
        auto* side = child<TMyRadioGroup>(form, "PrintSide");
        // The editor shows a back card: back only.
        EXPECT_EQ(side->ItemIndex(), 2);
        EXPECT_EQ(sheets.info.SideMode, TPrintingInfo::SideBackOnly);
        // The order of the items differs from the stored values: item 0 stores 3, while items 1
        // and 2 store their own numbers. Code that wrote the item index straight into the settings
        // would fail on the first pair.
        const std::vector<std::pair<int, int>> mapping = {{0, 3}, {1, 1}, {2, 2}};
        for (auto [item, mode] : mapping) {
            side->Buttons()[size_t(item)]->click();
            EXPECT_EQ(sheets.info.SideMode, mode);
        }
        // The preview button belongs to developer mode, so this test relies on that mode being off
        // when it starts.
        EXPECT_FALSE(form.PreviewButton()->isVisible());
        // Mirror printing sets bitmap printing; clearing bitmap clears both.
        auto* bitmap = child<QCheckBox>(form, "BitmapCheck");
        auto* mirror = child<QCheckBox>(form, "MirrorCheck");
        // The two boxes depend on each other in one direction each: setting mirror brings bitmap
        // with it, and clearing bitmap takes mirror away. The settings are checked together with
        // the boxes, since either could change alone.
        mirror->click();
        EXPECT_TRUE(bitmap->isChecked());
        EXPECT_TRUE(sheets.info.GetBitmapPrinting() && sheets.info.GetMirrorPrinting());
        bitmap->click();
        EXPECT_FALSE(mirror->isChecked());
        EXPECT_FALSE(sheets.info.GetBitmapPrinting() || sheets.info.GetMirrorPrinting());
        // One copy: no collation, no pictures; more copies: the picture of the order.
        auto* continuous = child<QCheckBox>(form, "RightContinuous");
        EXPECT_FALSE(continuous->isEnabled());
        EXPECT_FALSE(child<QLabel>(form, "ContinuousImage")->isVisible());
        EXPECT_FALSE(child<QLabel>(form, "AlternateImage")->isVisible());
        auto* copies = child<TMySpinEdit>(form, "NumberCopies");
        // SetValue does not stand for a user's entry, so the changed signal is sent as well; it is
        // what carries the number into the settings and switches the collation box on.
        copies->SetValue(3);
        emit copies->changed();
        EXPECT_EQ(sheets.info.Copies, 3);
        EXPECT_TRUE(continuous->isEnabled());
        // Not collated: the box is checked and the picture shows the fronts one after another.
        EXPECT_TRUE(continuous->isChecked());
        EXPECT_TRUE(child<QLabel>(form, "AlternateImage")->isVisible());
        // The box has the opposite sense of the stored flag: checked means CollatedCopies is
        // false. The click clears the box, sets the flag and exchanges the two pictures.
        continuous->click();
        EXPECT_TRUE(sheets.info.CollatedCopies);
        EXPECT_TRUE(child<QLabel>(form, "ContinuousImage")->isVisible());
        EXPECT_FALSE(child<QLabel>(form, "AlternateImage")->isVisible());
        form.reject();
    });
}

TEST(PrintDialogDirector, FlagThreeAllFrontsFirstAndThePrinterTrigger)
{
    Printers f;
    selectOnControl(f.control, QStringLiteral("Office"));
    QWidget form;
    auto* flag3 = new QCheckBox(&form);
    auto* fronts = new QCheckBox(&form);
    auto* printer = new QPushButton(&form);
    auto* caption = new QLabel(&form);
    auto* copies = new TMySpinEdit(&form);
    // The director works here with bare widgets in place of the print form. Only the slots under
    // test are filled, so it also has to cope with the others being left unset. The widgets belong
    // to the plain parent widget and the wrappers to the director.
    TPrintDialogDirector d;
    d.Flag3Switch = std::make_shared<TCheckBoxSwitch>(flag3);
    d.AllFrontsFirstSwitch = std::make_shared<TCheckBoxSwitch>(fronts);
    d.PrinterTrigger = std::make_shared<TButtonTrigger>(printer);
    d.PrinterCaption = std::make_shared<TCtrlCaption>(caption);
    d.CopiesEditor = std::make_shared<TMySpinEditBoundedInteger>(copies);
    TPrintingInfo info;
    info.Flag3 = true;
    // Attaching copies the settings into the controls: the first box shows the flag set just
    // above, the second the value the settings start with.
    d.Attach(info, true, f.control);
    EXPECT_TRUE(flag3->isChecked());
    EXPECT_TRUE(fronts->isChecked());
    // One copy: the order of fronts and backs does not matter.
    EXPECT_FALSE(fronts->isEnabled());
    flag3->click();
    EXPECT_FALSE(info.Flag3);
    // With two copies the order of fronts and backs starts to matter and its box becomes usable.
    // The click after that has to reach the settings, which it could not do while the box was
    // disabled.
    copies->SetValue(2);
    emit copies->changed();
    EXPECT_TRUE(fronts->isEnabled());
    fronts->click();
    EXPECT_FALSE(info.AllFrontsFirst);
    // The trigger runs the set-up form; a printer chosen there shows in the caption.
    EXPECT_EQ(caption->text(), QStringLiteral("Office"));
    // The trigger's click does not return until the set-up form closes, so the work on that form
    // is queued beforehand. It finds the form as the active modal window and confirms Fixed.
    QTimer::singleShot(0, [] {
        auto* setup = qobject_cast<TPrinterSetupDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(setup, nullptr);
        auto* printers = child<QComboBox>(*setup, "PrinterSelector");
        printers->setCurrentIndex(1);
        emit printers->activated(1);
        setup->accept();
    });
    printer->click();
    EXPECT_EQ(caption->text(), QStringLiteral("Fixed"));
}

TEST(PrintDlg, OneSidedSheetShowsTheFrontOnly)
{
    Printers f;
    FakeSheets sheets(f.control);
    ExecutePrintDialog(sheets, f.control, nullptr, [&](TPrintDlg& form) {
        auto* side = child<TMyRadioGroup>(form, "PrintSide");
        // The item stands for the front, and the group is disabled because a design without a back
        // leaves no choice.
        EXPECT_EQ(side->ItemIndex(), 1);
        EXPECT_FALSE(side->isEnabled());
        EXPECT_EQ(child<QLabel>(form, "SelectedPrinter")->text(), QStringLiteral("Office"));
        // The caption is the printer's full paper name followed by the orientation, although the
        // design itself carries the short name A4.
        EXPECT_EQ(child<QLabel>(form, "SelectedPaper")->text(), QStringLiteral("A4 (210 x 297 mm)(縦)"));
        EXPECT_EQ(child<QLabel>(form, "SheetSize")->text(),
                  QStringLiteral("%1 × %2 mm").arg(sheets.page.paperWidth / 100.0, 0, 'f', 2).arg(sheets.page.paperHeight / 100.0, 0, 'f', 2));
        form.reject();
    });
    // No prompt means that the paper check run on opening found the design and the printer in
    // agreement.
    EXPECT_TRUE(f.prompts.texts().isEmpty());
}

TEST(PrintDlg, MissingPrinterOpensThePaperDialogThenRefreshes)
{
    Printers f;
    FakeSheets sheets(f.control);
    // Gone is not among the printers, so the check on opening ends with code 2 and the paper
    // dialog comes up before the print form can be used.
    sheets.paper->Group = Cp932String::fromAscii("Gone");
    QString printerCaption;
    TPrintDlg form(sheets, f.control);
    // The dialog is set to Fixed and confirmed. The print form must afterwards show that printer,
    // and the design must have taken it over.
    form.OnPaperDialog = [](TPaperSelectDlg& dlg) {
        auto* printers = dlg.findChild<QComboBox*>(QStringLiteral("PrinterSelector"));
        printers->setCurrentIndex(printers->findText(QStringLiteral("Fixed")));
        emit printers->activated(printers->currentIndex());
        dlg.accept();
    };
    form.OnShown = [&](TPrintDlg& dlg) {
        // The delay gives the print form time to run its check, go through the paper dialog and
        // refresh its captions before the caption is read and the form closed.
        QTimer::singleShot(50, &dlg, [&] {
            printerCaption = dlg.findChild<QLabel*>(QStringLiteral("SelectedPrinter"))->text();
            dlg.reject();
        });
    };
    form.Run();
    EXPECT_EQ(f.prompts.texts().value(0), PaperCheckMessage(2, QStringLiteral("Gone")));
    EXPECT_EQ(printerCaption, QStringLiteral("Fixed"));
    EXPECT_EQ(sheets.paper->Group.toUnicode(), QStringLiteral("Fixed"));
}

TEST(PrintDlg, SmallMarginsAskBeforePrinting)
{
    // The question offers Yes and Cancel; only Yes prints.
    for (int answer : {UserPrompts::IdCancel, UserPrompts::IdYes, UserPrompts::IdOk}) {
        Printers f;
        FakeSheets sheets(f.control);
        ExecutePrintDialog(sheets, f.control, nullptr, [&](TPrintDlg& form) {
            // The design's margins shrink below the printer's after the check passed.
            sheets.paper->PrintableRect = TCoordRect(0, 0, sheets.page.paperWidth, sheets.page.paperHeight);
            f.prompts.queueAnswer(answer);
            QTest::mouseClick(form.PrintButton(), Qt::LeftButton);
            form.reject();
        });
        ASSERT_FALSE(f.prompts.log().empty());
        EXPECT_EQ(f.prompts.log().front().text, QStringLiteral("余白が小さすぎます\rこのまま印刷しますか?"));
        // The buttons on offer are Yes and Cancel. OK is queued as a third answer to show that an
        // unexpected result counts as a refusal and starts no job.
        EXPECT_EQ(f.prompts.log().front().buttons, UserPrompts::YesCancel);
        EXPECT_EQ(f.system.jobs().size(), answer == UserPrompts::IdYes ? 1u : 0u);
    }
}

// --- preview ---------------------------------------------------------------------------------

TEST(PreView, PanelSizeAndZoom)
{
    // Millimetres become pixels by size x dpi / 25.4, rounded to the nearest: 210 mm at 150 dpi
    // are 1240.2 and give 1240, 297 mm are 1753.9 and give 1754.
    EXPECT_EQ(TPaperPreviewBox::PanelSize(150, {210, 297}), QSize(1240, 1754));
    EXPECT_EQ(TPaperPreviewBox::PanelSize(96, {91, 55}), QSize(344, 208));
    // A panel is centred by half the free space but stays at least 8 pixels from the edge: 500
    // against 400 gives 50, 416 gives exactly 8, and 415 would give 7 and is held at 8.
    EXPECT_EQ(TPaperPreviewBox::PanelOffset(500, 400), 50);
    EXPECT_EQ(TPaperPreviewBox::PanelOffset(416, 400), 8);
    EXPECT_EQ(TPaperPreviewBox::PanelOffset(415, 400), 8);
    // Each entry is a resolution with its results for zooming in and out. Zooming in doubles up to
    // a limit of 2000, so 1200 gives 2000; zooming out halves and drops the fraction but stops at
    // 10, so 999 gives 499 and 11 gives 10.
    const std::vector<std::tuple<int, int, int>> zoom = {{1200, 2000, 600}, {999, 1998, 499}, {1000, 2000, 500},
                                                         {10, 20, 10},      {11, 22, 10},     {2000, 2000, 1000}};
    for (auto [dpi, in, out] : zoom) {
        EXPECT_EQ(TPaperPreviewBox::ZoomIn(dpi), in) << dpi;
        EXPECT_EQ(TPaperPreviewBox::ZoomOut(dpi), out) << dpi;
    }
}

// A style that draws its scroll bars inset and lays a see-through wash over them, so the
// bar's edge shows what lies beneath.
class WashedStyle : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        // Only scroll bars are changed; the other controls go to the underlying style unaltered.
        if (control != CC_ScrollBar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // The option arrives as const, so a copy is made and its rectangle shrunk by 3 pixels on
        // each side. The wash is then laid over the full rectangle, and on the outer ring the
        // background shines through it.
        QStyleOptionSlider inset(*static_cast<const QStyleOptionSlider*>(option));
        inset.rect = option->rect.adjusted(3, 3, -3, -3);
        QProxyStyle::drawComplexControl(control, &inset, painter, widget);
        painter->fillRect(option->rect, QColor(200, 60, 0, 90));
    }
};

// The preview's scroll bars paint in strips what a plain scroll bar paints, over the same
// background, in every state and with a style that leaves pixels see-through.
TEST(PreView, StripScrollBarPaintsWhatAPlainOnePaints)
{
    struct Case {
        Qt::Orientation orientation;
        QSize size;
        int maximum, pageStep, value;
        bool enabled;
        QRect region;  // part repainted; empty for the whole bar
    };
    // The sizes and values are chosen around the edges of the strip painting: both orientations,
    // the thumb at either end and in the middle, a disabled bar, a very short one, and two
    // repaints of a part that does not begin at the bar's corner.
    const std::vector<Case> cases = {
        {Qt::Horizontal, {785, 16}, 400, 500, 0, true, {}},
        {Qt::Vertical, {16, 560}, 700, 540, 0, true, {}},
        {Qt::Vertical, {16, 560}, 700, 540, 350, true, {}},
        {Qt::Vertical, {16, 561}, 3000, 100, 2999, true, {}},     // a last strip of one row
        {Qt::Vertical, {17, 1400}, 100, 1000, 37, false, {}},
        {Qt::Vertical, {16, 40}, 10, 5, 5, true, {}},
        {Qt::Vertical, {16, 560}, 700, 540, 120, true, {0, 70, 16, 200}},  // strips start at the region
        {Qt::Horizontal, {300, 16}, 50, 20, 25, true, {100, 3, 90, 9}},
    };
    WashedStyle washed;
    // The application's style and the washed one take turns. The washed style object is declared
    // outside the loop because a widget does not take ownership of the style it is given.
    for (QStyle* style : {QApplication::style(), static_cast<QStyle*>(&washed)}) {
        // The window's colour shows in the bar: a kept picture is of its own colours.
        for (const Case& c : cases) {
            for (const QColor shade : {QColor(0, 0, 128), QColor(0, 128, 0)}) {
                // The strip-painted bar twice: its second paint takes the kept picture.
                std::vector<QImage> shots;
                // Round 0 paints a plain QScrollBar as the reference, rounds 1 and 2 the strip
                // bar. Each round creates a new bar, so a picture reused in round 2 can only come
                // from something shared between bars. The two background shades check that such a
                // picture is not used with another colour.
                for (int strips : {0, 1, 2}) {
                    QWidget parent;
                    QPalette palette = parent.palette();
                    palette.setColor(QPalette::Window, shade);
                    parent.setPalette(palette);
                    parent.setAutoFillBackground(true);
                    parent.resize(c.size + QSize(20, 20));
                    QScrollBar* bar = strips ? new StripScrollBar(c.orientation, &parent) : new QScrollBar(c.orientation, &parent);
                    bar->setStyle(style);
                    bar->setGeometry(QRect(QPoint(10, 10), c.size));
                    bar->setRange(0, c.maximum);
                    bar->setPageStep(c.pageStep);
                    bar->setValue(c.value);
                    bar->setEnabled(c.enabled);
                    QImage shot(parent.size(), QImage::Format_RGB32);
                    // The image starts green, so areas that are not painted compare equal only if
                    // both bars leave out the same ones. This matters most for the cases that
                    // repaint a part.
                    shot.fill(Qt::green);
                    // The region is given relative to the bar, which sits at 10, 10 in its parent,
                    // so it is moved by that much before the parent renders it.
                    parent.render(&shot, QPoint(), c.region.isEmpty() ? QRegion(parent.rect()) : QRegion(c.region.translated(10, 10)));
                    shots.push_back(shot);
                }
                EXPECT_TRUE(shots[0] == shots[1]) << (style == &washed) << " " << c.size.width() << "x" << c.size.height()
                                                  << " value " << c.value;
                EXPECT_TRUE(shots[0] == shots[2]) << (style == &washed) << " " << c.size.width() << "x" << c.size.height()
                                                  << " value " << c.value << " (kept)";
            }
        }
    }
}

TEST(PreView, PagesSidesAndNavigator)
{
    struct Case {
        int pages;
        int sideMode;
        std::vector<int> firstSides;
        bool backBox;
        bool tabs;
    };
    // Sides are numbered 0 for the front and 1 for the back. With both sides the front is
    // requested first, and only that case has a second box and the tabs.
    const std::vector<Case> cases = {
        {1, TPrintingInfo::SideFrontOnly, {0}, false, false},
        {3, TPrintingInfo::SideBackOnly, {1}, false, false},
        {2, TPrintingInfo::SideBoth, {0, 1}, true, true},
    };
    for (const Case& c : cases) {
        Printers f;
        TPrintingInfo info;
        info.SideMode = c.sideMode;
        auto doc = std::make_shared<PagesDocument>(info, c.pages);
        TPrintingDlgInterface printing;
        std::vector<int> firstSides;
        ShowPreview(doc, printing, f.control, nullptr, [&](TPreViewer& form) {
            // The list is copied before anything else happens in the form, so it holds the
            // requests made for the first display and not those of later page changes.
            firstSides = doc->sides;
            EXPECT_EQ(form.PageCount()->text(), QStringLiteral("/%1").arg(c.pages));
            // A one-sided preview makes neither the back's box nor the tabs.
            EXPECT_EQ(form.Box(1) != nullptr, c.backBox);
            EXPECT_EQ(form.Box(1) && form.Box(1)->isVisible(), c.backBox);
            EXPECT_EQ(form.SideTabset() != nullptr, c.tabs);
            EXPECT_EQ(form.SideTabset() && form.SideTabset()->isVisible(), c.tabs);
            const QSize panel = form.Box(0)->Panel()->size();
            EXPECT_EQ(panel, TPaperPreviewBox::PanelSize(form.Box(0)->Resolution(), {210, 297}));
            if (c.pages == 1) {
                EXPECT_EQ(form.Navigator()->EnabledButtons(), 0u);
            } else {
                // Pages are counted from 1 in the form and from 0 in the document, so the last
                // page has the index pages - 1. There the button to the first page is on and the
                // one to the last page is off.
                form.GoToPage(c.pages);
                EXPECT_EQ(doc->GetPageIndex(), c.pages - 1);
                EXPECT_TRUE(form.Navigator()->EnabledButtons() & (1u << nbFirst));
                EXPECT_FALSE(form.Navigator()->EnabledButtons() & (1u << nbLast));
                // A page number past the end is held at the last page, which the page field then
                // shows.
                form.GoToPage(99);
                EXPECT_EQ(form.PageSelect()->Value(), c.pages);
            }
            form.accept();
        });
        EXPECT_EQ(firstSides, c.firstSides);
    }
}

// A page smaller than its box shows in the middle of the box from the start, with one box and
// with both sides side by side.
TEST(PreView, ASmallPageShowsCentredInItsBox)
{
    for (int mode : {TPrintingInfo::SideFrontOnly, TPrintingInfo::SideBoth}) {
        previewPages(mode, 1, [&](TPreViewer& form) {
            const auto expectCentred = [&](const char* when) {
                for (int side = 0; side < (mode == TPrintingInfo::SideBoth ? 2 : 1); ++side) {
                    TPaperPreviewBox* box = form.Box(side);
                    // The panel lies inside the scrolled area, so its position is translated to
                    // the viewport, where the middle of the visible part can be compared.
                    const QRect panel(box->Panel()->mapTo(box->viewport(), QPoint(0, 0)), box->Panel()->size());
                    const QSize client = box->viewport()->size();
                    // Centring applies when the page and two margins of 8 pixels leave room. The
                    // assertion makes sure that the case really has this room; otherwise the
                    // minimum margin would decide the position.
                    ASSERT_LT(panel.width() + 16, client.width()) << when << " " << mode << " " << side;
                    EXPECT_EQ(panel.left(), (client.width() - panel.width()) / 2) << when << " " << mode << " " << side;
                    EXPECT_EQ(panel.top(), (client.height() - panel.height()) / 2) << when << " " << mode << " " << side;
                }
            };
            expectCentred("shown");
            // As when the window manager maximizes the window after it shows.
            form.resize(form.size() + QSize(300, 200));
            expectCentred("resized");
            form.accept();
        }, TFloatPoint{91, 55});
    }
}

// A page taller than its box but narrower than it: centred across the part beside the vertical
// scroll bar, with no sideways bar; a page just too wide for that part gets both bars.
TEST(PreView, ATallPageIsCentredBesideTheVerticalBar)
{
    struct Case {
        int extraWidth;  // the box's client width less the page's and its two 8-pixel margins
        bool sideways;
    };
    // The box is made as wide as the page, its margins and the vertical bar, then changed by the
    // extra width. With 0 the page just fits and its offset is 16 / 2 = 8; at -4 it no longer fits
    // and the sideways bar appears.
    for (const Case c : {Case{40, false}, Case{0, false}, Case{-4, true}}) {
        previewPages(TPrintingInfo::SideFrontOnly, 1, [&](TPreViewer& form) {
            TPaperPreviewBox* box = form.Box(0);
            const int bar = box->verticalScrollBar()->sizeHint().width();
            const QSize page = box->Panel()->size();
            // The box as wide as the page, its margins and the vertical bar, and c.extraWidth.
            form.resize(form.width() + (page.width() + 16 + bar + c.extraWidth - box->width()), 500);
            // Going one step up and back leaves the page at its former size, but the box lays
            // itself out again at the new width.
            box->SetResolution(box->Resolution() + 1);
            box->SetResolution(box->Resolution() - 1);
            QCoreApplication::processEvents();
            EXPECT_EQ(box->horizontalScrollBar()->isVisible(), c.sideways) << c.extraWidth;
            EXPECT_TRUE(box->verticalScrollBar()->isVisible()) << c.extraWidth;
            const int left = box->Panel()->mapTo(box->viewport(), QPoint(0, 0)).x();
            // With a sideways bar the page starts at the minimum margin of 8; otherwise it is
            // centred in the viewport, whose width no longer includes the vertical bar.
            EXPECT_EQ(left, c.sideways ? 8 : (box->viewport()->width() - page.width()) / 2) << c.extraWidth;
            form.accept();
        });
    }
}

TEST(PreView, ZoomFollowsTheClickedPoint)
{
    previewPages(TPrintingInfo::SideFrontOnly, 1, [&](TPreViewer& form) {
        TPaperPreviewBox* box = form.Box(0);
        // Sets a known resolution through the field and its signal, the way a typed value arrives.
        // From 50 both the doubling and the halving stay inside the limits of the zoom.
        form.Dpi()->SetValue(50);
        emit form.Dpi()->changed();
        EXPECT_EQ(box->Resolution(), 50);
        QTest::mouseClick(box->Panel(), Qt::LeftButton, {}, QPoint(100, 200));
        EXPECT_EQ(box->Resolution(), 100);
        EXPECT_EQ(form.Dpi()->Value(), 100);
        // The clicked point, doubled, sits in the middle of the box.
        const QPoint shown = box->Panel()->mapTo(box->viewport(), QPoint(200, 400));
        EXPECT_NEAR(shown.y(), box->viewport()->height() / 2, 1);
        // The right button halves the resolution again and brings it back to the starting value.
        QTest::mouseClick(box->Panel(), Qt::RightButton, {}, QPoint(200, 400));
        EXPECT_EQ(box->Resolution(), 50);
        form.accept();
    });
}

TEST(PreView, PageKeysAndEnterMoveTheFocus)
{
    previewPages(TPrintingInfo::SideFrontOnly, 3, [&](TPreViewer& form) {
        // Focus is handled for the active window, so the form is made active before keys are sent
        // to its fields.
        QApplication::setActiveWindow(&form);
        struct Step {
            QWidget* from;
            Qt::Key key;
            bool moves;
        };
        QWidget* close = child<QPushButton>(form, "CloseBtn");
        const std::vector<Step> steps = {{form.PageSelect(), Qt::Key_PageDown, true},
                                         {form.Dpi(), Qt::Key_PageUp, true},
                                         {form.Dpi(), Qt::Key_Return, true},
                                         {close, Qt::Key_PageDown, true}};
        for (const Step& step : steps) {
            step.from->setFocus();
            // Read after the focus has been set and not taken from the step, because the form may
            // pass the focus on to another widget inside the control.
            QWidget* before = form.focusWidget();
            QTest::keyClick(step.from, step.key);
            EXPECT_NE(form.focusWidget(), before) << step.key;
        }
        // The page shown does not change with the keys.
        EXPECT_EQ(form.PageSelect()->Value(), 1);
        form.accept();
    });
}

TEST(PreView, PrintThisPageIsOneJobOfOneCopy)
{
    Printers f;
    selectOnControl(f.control, QStringLiteral("Office"));
    f.control.GetCurrentPrinter()->SelectPaper(0);
    TPrintingInfo info;
    info.SideMode = TPrintingInfo::SideFrontOnly;
    // Four copies are set on purpose: printing the page on view has to ignore the number for its
    // own job and leave it unchanged in the settings.
    info.Copies = 4;
    auto doc = std::make_shared<PagesDocument>(info, 3);
    TPrintingDlgInterface printing([&f] { return std::make_unique<TPrintCommander>(nullptr, &f.control); });
    // The print asks for confirmation before it starts, and the answer has to be waiting when
    // PrintThisPage is called.
    f.prompts.queueAnswer(UserPrompts::IdOk);
    ShowPreview(doc, printing, f.control, nullptr, [&](TPreViewer& form) {
        form.GoToPage(2);
        form.PrintThisPage();
        form.accept();
    });
    // Of the three pages one job with one page and one copy arrives, while the settings still say
    // four. A change made for the job and not taken back would show in the last check.
    ASSERT_EQ(f.system.jobs().size(), 1u);
    EXPECT_EQ(f.system.jobs()[0].pages.size(), 1u);
    EXPECT_EQ(f.system.jobs()[0].request.copies, 1);
    EXPECT_EQ(info.Copies, 4);
}

// A settings object of its own key for the preview's values.
class PreviewEnviron : public TEnviron {
public:
    PreviewEnviron()
    {
        // A key of its own keeps the stored values of this test apart from those of the program
        // and of other tests.
        SetBaseKey(QStringLiteral("Software\\VrelTest\\Preview"));
        AddExtension(std::make_unique<TEnvPreviewerExt>());
    }
    // The extension is added in the constructor, so the lookup finds it and the pointer can be
    // dereferenced.
    TEnvPreviewerExt& Ext() { return *FindExtension<TEnvPreviewerExt>(); }
};

TEST(PreView, StartsFromTheStoredPlacementAndResolutionAndStoresThem)
{
    {
        // Nothing stored: the screen's resolution, a maximized window.
        PreviewEnviron fresh;
        fresh.Load();
        EXPECT_EQ(fresh.Ext().PreviewDPI, TEnvPreviewerExt::ScreenDpi());
        EXPECT_TRUE(fresh.Ext().Maximized);
    }
    Printers f;
    TPrintingInfo info;
    info.SideMode = TPrintingInfo::SideFrontOnly;
    auto doc = std::make_shared<PagesDocument>(info, 1);
    TPrintingDlgInterface printing;
    PreviewEnviron environ;
    // The defaults are a maximized window at the screen's resolution. Other values are set here, a
    // window of 700 x 500 and 72 dpi, so the checks in the form cannot pass on the defaults.
    environ.Ext().Maximized = false;
    environ.Ext().Left = 10;
    environ.Ext().Top = 20;
    environ.Ext().Right = 710;
    environ.Ext().Bottom = 520;
    environ.Ext().PreviewDPI = 72;
    // The preview is given a pointer to the extension, so the object has to live until it is taken
    // away again. That happens right after the form has closed, before the settings object goes
    // out of scope.
    InstallPreviewerSettings(&environ.Ext());
    ShowPreview(doc, printing, f.control, nullptr, [&](TPreViewer& form) {
        EXPECT_EQ(form.Dpi()->Value(), 72);
        EXPECT_EQ(form.Box(0)->Resolution(), 72);
        EXPECT_EQ(form.size(), QSize(700, 500));
        EXPECT_FALSE(form.isMaximized());
        // Resolution and size are changed while the form is open; both must be in the settings
        // object once it has closed. The size is stored as edges, so the width is the difference
        // of right and left.
        form.Dpi()->SetValue(144);
        emit form.Dpi()->changed();
        form.resize(800, 640);
        form.accept();
    });
    InstallPreviewerSettings(nullptr);
    EXPECT_EQ(environ.Ext().PreviewDPI, 144);
    EXPECT_EQ(environ.Ext().Right - environ.Ext().Left, 800);
    EXPECT_EQ(environ.Ext().Bottom - environ.Ext().Top, 640);
    environ.Save();
    // A second object reads what the first one saved, which shows that the values went through the
    // registry and not just through memory.
    PreviewEnviron loaded;
    loaded.Load();
    EXPECT_EQ(loaded.Ext().PreviewDPI, 144);
    EXPECT_FALSE(loaded.Ext().Maximized);
    EXPECT_EQ(loaded.Ext().Right - loaded.Ext().Left, 800);
}

TEST(PrintDlg, PreviewButtonOnlyInDeveloperMode)
{
    for (bool developer : {false, true}) {
        // The switch is removed first in both rounds, so a value left behind by something earlier
        // cannot decide the result.
        Registry().DeleteKey(DeveloperSwitchKey);
        if (developer) {
            Registry reg;
            ASSERT_TRUE(reg.OpenKey(DeveloperSwitchKey, true));
            reg.WriteString(DeveloperSwitchValueName, DeveloperSwitchCode);
        }
        // The answer whether developer mode is on is remembered, so the memory is cleared after
        // each change to the registry and before the form asks.
        ResetDeveloperModeCache();
        Printers f;
        FakeSheets sheets(f.control);
        // Starts as the opposite of what is expected, so the test also fails if the form does not
        // open.
        bool visible = !developer;
        QString previewTitle;
        ExecutePrintDialog(sheets, f.control, nullptr, [&](TPrintDlg& form) {
            visible = form.PreviewButton()->isVisible();
            if (visible) {
                // The button opens the preview of the design.
                QTimer::singleShot(0, [&previewTitle] {
                    if (auto* preview = qobject_cast<TPreViewer*>(QApplication::activeModalWidget())) {
                        previewTitle = preview->windowTitle();
                        preview->accept();
                    }
                });
                QTest::mouseClick(form.PreviewButton(), Qt::LeftButton);
            }
            form.reject();
        });
        EXPECT_EQ(visible, developer);
        EXPECT_EQ(previewTitle, developer ? QStringLiteral("プレビュー") : QString());
    }
    // Key and memory are put back at the end, because other tests expect the preview button to be
    // hidden.
    Registry().DeleteKey(DeveloperSwitchKey);
    ResetDeveloperModeCache();
}

TEST(PreView, BothSidesTabsShowBothOrOneBox)
{
    previewPages(TPrintingInfo::SideBoth, 2, [&](TPreViewer& form) {
        // An odd width shows how the halves are rounded: 450 for the front and the remaining 451
        // for the back, without a gap or an overlap.
        form.resize(901, 600);
        QTabBar* tabs = form.SideTabset();
        ASSERT_TRUE(tabs->isVisible());
        ASSERT_EQ(tabs->count(), 3);
        TPaperPreviewBox* front = form.Box(0);
        TPaperPreviewBox* back = form.Box(1);
        // Tab goes along the top row, then to the tabs, the front and the back.
        std::vector<QWidget*> stops;
        // The focus chain is a ring, so the walk ends when it is back at the form. Widgets that
        // are hidden, disabled or not reached by Tab are skipped, since a user would not stop
        // there.
        for (QWidget* w = form.nextInFocusChain(); w != &form; w = w->nextInFocusChain())
            if (w->isVisibleTo(&form) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                stops.push_back(w);
        // The two number fields appear twice, once as the field and once as the line edit inside
        // it, because both accept focus by Tab.
        const std::vector<QWidget*> order = {form.PageSelect(), form.PageSelect()->lineEdit(), form.Dpi(),
                                             form.Dpi()->lineEdit(), child<QPushButton>(form, "CloseBtn"),
                                             form.PrintButton(), tabs, front, back};
        EXPECT_EQ(stops, order);
        struct Case {
            int tab;
            bool front, back;
        };
        // The tab for both sides comes last, so each step changes the current tab; setting the tab
        // that is already current would send no signal and test nothing.
        for (const Case& c : {Case{1, true, false}, Case{2, false, true}, Case{0, true, true}}) {
            tabs->setCurrentIndex(c.tab);
            EXPECT_EQ(front->isVisible(), c.front) << c.tab;
            EXPECT_EQ(back->isVisible(), c.back) << c.tab;
            const int top = tabs->geometry().bottom() + 1;
            if (c.tab == 0) {
                // Side by side: the front gets half the width, rounded down; the back the rest.
                EXPECT_EQ(front->geometry(), QRect(0, top, 450, form.height() - top));
                EXPECT_EQ(back->geometry(), QRect(450, top, 451, form.height() - top));
            } else {
                EXPECT_EQ((c.front ? front : back)->geometry(), QRect(0, top, 901, form.height() - top)) << c.tab;
            }
        }
        form.accept();
    });
}

// --- on the private print server -------------------------------------------------------------

int lpadmin(const QStringList& args)
{
    // Runs the print server's own administration command and waits up to ten seconds for it. The
    // tests compare the exit code with 0 before they go on.
    QProcess p;
    p.start(QStringLiteral("lpadmin"), args);
    p.waitForFinished(10000);
    return p.exitCode();
}

// Gives the row of a queue, or -1 when the server does not have it. Callers check the result
// before they use it as a row.
int queueIndex(TPrinterControl& control, const QString& name)
{
    for (int i = 0; i < control.Printers().Count(); ++i)
        if (control.Printers().At(i).name == name)
            return i;
    return -1;
}

TEST(PrinterSetupDialogOnCups, ShowsTheQueuesAndAppliesOnlyOnOk)
{
    REQUIRE_CUPS();
    // Taking the scripted system away makes the next call to instance() supply the real one. The
    // refresh then reads the queues that the server has now.
    PrintSystem::setInstance(nullptr);
    PrintSystem::instance().refresh();
    // Cancel comes first. It has to leave the raw queue current, while the round with OK ends on
    // the card queue.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        ScriptedUserPrompts prompts;
        TPrinterControl control;
        const int raw = queueIndex(control, QStringLiteral("vrel-raw"));
        const int card = queueIndex(control, QStringLiteral("vrel-card"));
        const int pdf = queueIndex(control, BuiltInPdfPrinter::name());
        ASSERT_TRUE(raw >= 0 && card >= 0 && pdf >= 0);
        control.SelectPrinter(raw);
        QStringList seen;
        const bool result = ExecutePrinterSetupDialog(control, nullptr, [&](TPrinterSetupDialog& form) {
            auto* printers = child<QComboBox>(form, "PrinterSelector");
            auto* papers = child<QComboBox>(form, "PaperSelector");
            auto* bins = child<QComboBox>(form, "BinSelector");
            auto* landscape = child<QRadioButton>(form, "LandscapeBtn");
            // Sets the row and sends the signal that a user's choice would send, since changing
            // the index from code does not emit it.
            const auto pick = [](QComboBox* box, int index) {
                box->setCurrentIndex(index);
                emit box->activated(index);
            };
            // The server's default queue.
            seen << printers->currentText() << child<QLabel>(form, "StateLabel")->text();
            // The built-in PDF printer has no trays.
            pick(printers, pdf);
            seen << child<QLabel>(form, "StateLabel")->text() << (bins->isEnabled() ? "bins on" : "bins off")
                 << QString::number(bins->count());
            // The card queue: its papers, two trays, both orientations, its driver and port.
            pick(printers, card);
            seen << child<QLabel>(form, "StateLabel")->text() << child<QLabel>(form, "DriverLabel")->text()
                 << child<QLabel>(form, "PortLabel")->text() << QString::number(papers->count())
                 << QString::number(bins->count()) << (bins->isEnabled() ? "bins on" : "bins off")
                 << (landscape->isEnabled() ? "turns" : "fixed");
            pick(papers, 2);
            pick(bins, 1);
            landscape->click();
            QTest::mouseClick(child<QPushButton>(form, ok ? "OKBtn" : "CancelBtn"), Qt::LeftButton);
        });
        EXPECT_EQ(result, ok);
        // The expected texts follow the three stops: the default queue with its state, the PDF
        // printer without state or trays, and the card queue with driver, port, three papers, two
        // trays and a usable orientation.
        EXPECT_EQ(seen, (QStringList{QStringLiteral("vrel-raw"), QStringLiteral("通常使うﾌﾟﾘﾝﾀ"), QString(),
                                     QStringLiteral("bins off"), QStringLiteral("0"), QString(),
                                     QStringLiteral("QZ LABEL/CARD PRINTER"), QStringLiteral("file:///dev/null"),
                                     QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("bins on"), QStringLiteral("turns")}))
            << seen.join(u'|').toStdString();
        TCurrentPrinter* current = control.GetCurrentPrinter();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->Record().DeviceName.toUnicode(), ok ? QStringLiteral("vrel-card") : QStringLiteral("vrel-raw"));
        // Paper, tray and orientation are compared only after OK; after Cancel the name of the
        // printer shows that the choice was dropped.
        if (ok) {
            EXPECT_EQ(current->GetSelectedPaper(), 2);
            EXPECT_EQ(current->GetSelectedBin(), 1);
            EXPECT_TRUE(current->GetLandscape());
        }
        EXPECT_TRUE(prompts.texts().isEmpty()) << prompts.texts().join(u'\n').toStdString();
    }
}

TEST(PrinterSetupDialogOnCups, ARemovedQueueIsReportedAndTheFormFallsBack)
{
    REQUIRE_CUPS();
    const QString gone = QStringLiteral("vrel-setup-gone");
    // Sets up an extra queue that throws its data away, so the test can remove it again without
    // touching the queues that other tests use.
    ASSERT_EQ(lpadmin({QStringLiteral("-p"), gone, QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("file:///dev/null")}), 0);
    PrintSystem::setInstance(nullptr);
    PrintSystem::instance().refresh();
    ScriptedUserPrompts prompts;
    TPrinterControl control;
    // The card queue is the control's current printer and so the one the form has to return to.
    // The queue about to vanish is chosen only inside the form.
    control.SelectPrinter(queueIndex(control, QStringLiteral("vrel-card")));
    TPrinterSetupDialog form(control);
    TPrinterSetupDialogDirector& d = form.Director();
    d.Attach(&form);
    auto* printers = child<QComboBox>(form, "PrinterSelector");
    const int index = printers->findText(gone);
    ASSERT_GE(index, 0);
    printers->setCurrentIndex(index);
    emit printers->activated(index);
    ASSERT_NE(d.WorkingRecord(), nullptr);
    // Confirms that the form works on the extra queue; otherwise its removal would not concern the
    // form and the messages below would not be due.
    ASSERT_EQ(d.WorkingRecord()->DeviceName.toUnicode(), gone);
    ASSERT_EQ(lpadmin({QStringLiteral("-x"), gone}), 0);
    // The next poll of the server finds the queue gone.
    control.CheckPrinterChanges();
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("設定中のプリンタ(vrel-setup-gone file:///dev/null)が削除されました")});
    ASSERT_NE(d.WorkingRecord(), nullptr);
    EXPECT_EQ(d.WorkingRecord()->DeviceName.toUnicode(), QStringLiteral("vrel-card"));
    EXPECT_EQ(printers->currentText(), QStringLiteral("vrel-card"));
    // The list in the form must lose the entry too, so that a queue which no longer exists cannot
    // be chosen again.
    EXPECT_EQ(printers->findText(gone), -1);
    d.Detach(false);
}

// Takes millimetres and expects an image at 150 dpi: 30.5 mm lies at pixel 180, between the box
// edges at 30 mm (177) and 31 mm (183). The threshold of 64 accepts softened edges as dark only
// when they are close to black.
bool darkAt(const QImage& image, double xMm, double yMm)
{
    return qGray(image.pixel(int(xMm * 150 / 25.4), int(yMm * 150 / 25.4))) < 64;
}

TEST(PrintDlgOnCups, EveryPagePrintsAsThePreviewShowsIt)
{
    REQUIRE_CUPS();
    const QString queue = qEnvironmentVariable("VREL_CUPS_PDF_QUEUE");
    ASSERT_FALSE(queue.isEmpty()) << "the print server set up no cups-pdf queue";
    PrintSystem::setInstance(nullptr);
    PrintSystem::instance().refresh();
    ScriptedUserPrompts prompts;
    TPrinterControl control;
    ASSERT_GE(queueIndex(control, queue), 0);
    selectOnControl(control, queue);
    // The queue's papers have an order of their own, so A4 is looked up by its id and the row
    // found is given to the fake design.
    const int a4 = control.GetCurrentPrinter()->Papers().IndexOfId(9);
    ASSERT_GE(a4, 0);
    FakeSheets sheets(control, queue, a4);
    sheets.pages = 2;
    sheets.info.SideMode = TPrintingInfo::SideFrontOnly;

    // The pages as the preview shows them at 150 dpi.
    std::vector<QImage> shown;
    TPrintingDlgInterface printing;
    ShowPreview(sheets.printDocument(), printing, control, nullptr, [&](TPreViewer& form) {
        // The preview is set to the resolution at which the PDF is rendered later, so both
        // pictures have the same size and can be compared pixel by pixel.
        form.Dpi()->SetValue(150);
        emit form.Dpi()->changed();
        for (int page = 1; page <= 2; ++page) {
            form.GoToPage(page);
            // The panel itself is captured and not the window, so the image holds the page without
            // scroll bars or the space around it.
            shown.push_back(form.Box(0)->Panel()->grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
        form.accept();
    });
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(shown[0].size(), QSize(1240, 1754));
    // The box of the second page is a millimetre wider.
    EXPECT_FALSE(darkAt(shown[0], 30.5, 25));
    EXPECT_TRUE(darkAt(shown[1], 30.5, 25));

    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "plain");
        // Mirror printing goes together with bitmap printing, as it does when the box is ticked in
        // the form, so both flags take the same value.
        sheets.info.SetBitmapPrinting(mirror);
        sheets.info.SetMirrorPrinting(mirror);
        // The last job number before printing. A greater number afterwards shows that this round
        // produced a job and that an older one is not being looked at.
        const int before = lastServerJobId();
        ExecutePrintDialog(sheets, control, nullptr, [&](TPrintDlg& form) {
            QTest::mouseClick(form.PrintButton(), Qt::LeftButton);
            // Printing may have closed the form already; it is rejected only if it is still open.
            if (form.isVisible())
                form.reject();
        });
        const int job = PrinterDevice::global().lastJobId();
        ASSERT_GT(job, before) << prompts.texts().join(u'\n').toStdString();
        // The PDF is complete only when the server has finished the job, so the test waits for
        // that state before it looks for the file.
        ASSERT_EQ(waitForJobEnd(job), QStringLiteral("completed")) << "job " << job;
        const QString pdf = cupsPdfOfJob(job);
        ASSERT_FALSE(pdf.isEmpty()) << "no PDF of job " << job;
        // An empty directory for each round keeps pages of the former round from being taken for
        // new ones, which matters for the check that there is no third page.
        const QString prefix = testsupport::freshDir(QStringLiteral("print-dlg-png")) + QStringLiteral("/page");
        ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), pdf, prefix}), 0);
        for (int page = 0; page < 2; ++page) {
            SCOPED_TRACE(page);
            QImage printed = QImage(QStringLiteral("%1-%2.png").arg(prefix).arg(page + 1)).convertToFormat(QImage::Format_RGB32);
            ASSERT_FALSE(printed.isNull());
            // One pixel of difference is allowed, since the paper size passes through the units of
            // the PDF before it becomes pixels again.
            EXPECT_NEAR(printed.width(), 1240, 1);
            EXPECT_NEAR(printed.height(), 1754, 1);
            // A mirrored print is turned back from left to right, after which it must look like
            // the preview in the same way as a plain one.
            if (mirror)
                printed = printed.mirrored(true, false);
            // The box is there, and the page is the one shown.
            EXPECT_TRUE(darkAt(printed, 20, 25));
            // The probe at 30.5 mm is dark on the second page alone, so swapped or repeated pages
            // fail here even if the pictures are nearly alike.
            EXPECT_EQ(darkAt(printed, 30.5, 25), page == 1);
            // Fewer than one pixel in a hundred may differ, which leaves room for edges that the
            // two renderers smooth differently.
            EXPECT_LT(differingShare(printed, shown[size_t(page)]), 0.01);
        }
        EXPECT_EQ(QFile::exists(QStringLiteral("%1-3.png").arg(prefix)), false);
    }
}

} // namespace
