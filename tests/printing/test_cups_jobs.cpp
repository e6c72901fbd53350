// Jobs of the printing engine on the private CUPS server: one job per side in manual
// two-sided printing, each with its copies, the default printer when the server names none,
// and the card printer's own options from the set-up form to the job.

#include "base/GraphicsOpe.h"
#include "base/GraphicsRecorder.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "platform/UserPrompts.h"
#include "printing/PaperCheck.h"
#include "printing/PrintCommander.h"
#include "printing/PrinterControl.h"
#include "printing/PrinterOptionsDlg.h"
#include "printing/PrinterSetupDlg.h"
#include "printing/PrintingInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QThread>

#include <cups/cups.h>

#include "CupsTestSupport.h"

namespace {

// Pages of a PDF the program wrote (one page object per page).
int pdfPages(const QByteArray& pdf)
{
    // The byte after "/Page" tells a page object from the "/Pages" tree node, which must not be
    // counted. This is a plain text search, so it finds only page objects that stand uncompressed
    // in the file.
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") + pdf.count("/Type /Page/")
               + pdf.count("/Type /Page>"));
}

// Two A4 pages (210 x 297 mm) with nothing on them. The tests that use it count jobs, files and
// pages, so the recorder of each page can stay empty.
class TwoPages : public TSimplePrintDocument {
public:
    explicit TwoPages(TPrintingInfo& info) : TSimplePrintDocument(info, TFloatPoint{210, 297}, 2) {}
    std::shared_ptr<I_GraphicsRecorder> GetPageDrawing(int) override { return std::make_shared<TGraphicsRecorder>(); }
};

} // namespace

// The job ids are gathered while the commander prints. The server is then asked for the copies of
// each job, and the spooled files, where the spool folder is known, for their pages.
TEST(CupsJobs, ManualTwoSidedPrintingSendsOneJobPerSideWithItsCopies)
{
    // The macro skips by returning from the function it stands in, so it has to be in the test
    // body itself and before the first use of the server.
    REQUIRE_CUPS();
    PrintSystem::setInstance(nullptr);
    TPrinterControl control;
    // The queue is looked up by its name and its device URI. The device is /dev/null, so a job
    // goes through the server but its output is thrown away.
    const int raw = control.Printers().IndexOf(Cp932String::fromAscii("vrel-raw"), Cp932String(),
                                               Cp932String::fromAscii("file:///dev/null"));
    ASSERT_GE(raw, 0);
    control.SelectPrinter(raw);

    struct Case {
        bool collated;
        int jobs;
        int copiesPerJob;
        int pagesPerJob;
    };
    // Each page with its copies: a job of fronts and a job of backs, 3 copies each. Copy by
    // copy: every side of every copy is a job of its own with one copy.
    const Case cases[] = {{false, 2, 3, 2}, {true, 6, 1, 2}};
    // Both orders print the same amount: 2 jobs x 3 copies x 2 pages = 12 uncollated, and 6 jobs x
    // 1 copy x 2 pages = 12 collated. Only the split into jobs and copies differs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collated ? "collated" : "uncollated");
        ScriptedUserPrompts prompts;  // every side change answered OK
        TPrintingInfo info;
        info.SideMode = TPrintingInfo::SideBoth;
        info.AllFrontsFirst = true;
        info.ConfirmSideChange = true;
        info.CollatedCopies = c.collated;
        info.Copies = 3;
        std::vector<int> jobs;
        // Taken before printing starts. The device is global and can still hold the id of an
        // earlier job when the first pages are reported; the callback drops ids that are not above
        // this one.
        const int before = lastServerJobId();
        TPrintCommander commander(&PrinterDevice::global(), &control);
        // Called for page after page, so the same id can come many times in a row and is kept only
        // when it changes. The lambda refers to jobs and before, which are declared ahead of the
        // commander and so outlive it.
        commander.OnPageProgress = [&](TPrintCommander& sender, int, int) {
            const int id = sender.Device().lastJobId();
            if (id > before && (jobs.empty() || jobs.back() != id))
                jobs.push_back(id);
        };
        // The result counts the pages of the design, not sides or copies: it is 2 in both cases
        // although 12 pages are asked for. On a failure the texts of the prompts are shown.
        ASSERT_EQ(commander.Print(std::make_shared<TwoPages>(info)), 2) << prompts.texts().join(u'\n').toStdString();
        // The last job may get its id only after its last page was reported, so the callback can
        // miss it. If it did not, the id is now there twice, side by side, and std::unique removes
        // the second.
        jobs.push_back(PrinterDevice::global().lastJobId());
        jobs.erase(std::unique(jobs.begin(), jobs.end()), jobs.end());
        ASSERT_EQ(int(jobs.size()), c.jobs);
        // One question stands between two neighbouring jobs and none before the first: 1 for 2
        // jobs, 5 for 6 jobs.
        EXPECT_EQ(prompts.log().size(), size_t(c.jobs - 1));
        const QString spool = qEnvironmentVariable("VREL_CUPS_SPOOL");
        for (int id : jobs) {
            // The attribute is compared as text. An attribute the server does not have comes back
            // as an empty string, so a job sent without its copies fails here too.
            EXPECT_EQ(jobAttribute(id, "copies"), QString::number(c.copiesPerJob)) << id;
            if (spool.isEmpty())
                continue;
            // CUPS keeps the first document of a job as "d", the id padded to five digits, and
            // "-001": job 42 is d00042-001.
            QFile kept(QStringLiteral("%1/d%2-001").arg(spool).arg(id, 5, 10, QChar(u'0')));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << kept.fileName().toStdString();
            const QByteArray pdf = kept.readAll();
            EXPECT_TRUE(pdf.startsWith("%PDF"));
            // Copies are asked for by the job attribute and not by repeating pages, so a job of 3
            // copies still holds 2 pages.
            EXPECT_EQ(pdfPages(pdf), c.pagesPerJob) << id;
        }
    }
}

// Needs no print server, so there is no REQUIRE_CUPS here.
TEST(BuiltInPdfPrinter, TheEngineMakesTheCopiesIntoTheFile)
{
    // The PDF file printer writes each page it is given once, so the engine repeats the
    // pages: three copies of a two-page design are six pages, collated or not.
    PrintSystem::setInstance(nullptr);
    PrintSystem::instance().refresh();
    TPrinterControl control;
    int builtIn = -1;
    for (int i = 0; i < control.Printers().Count(); ++i)
        if (control.Printers().At(i).builtIn)
            builtIn = i;
    // The index stays at -1 when no printer is marked as built in, and the test ends here before
    // it can be used for a selection.
    ASSERT_GE(builtIn, 0);
    control.SelectPrinter(builtIn);
    // The output files must not exist yet: an existing one would bring up the overwrite question,
    // and no answer is queued for it.
    const QString dir = testsupport::freshDir(QStringLiteral("builtin-copies"));
    for (const bool collated : {false, true}) {
        SCOPED_TRACE(collated ? "collated" : "uncollated");
        const QString out = dir + (collated ? QStringLiteral("/collated.pdf") : QStringLiteral("/uncollated.pdf"));
        ScriptedUserPrompts prompts;
        prompts.queueOpenFile(out);  // the save dialog's answer
        TPrintingInfo info;
        info.SideMode = TPrintingInfo::SideFrontOnly;
        info.CollatedCopies = collated;
        info.Copies = 3;
        TPrintCommander commander(&PrinterDevice::global(), &control);
        // Still 2, the pages of the design; the repeats show only in the file, as 2 pages x 3
        // copies = 6.
        EXPECT_EQ(commander.Print(std::make_shared<TwoPages>(info)), 2) << prompts.texts().join(u'\n').toStdString();
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(pdfPages(file.readAll()), 6);
    }
}

namespace {

// A black box over its drawing rectangle.
class BlackBox : public TRectGraphicsElement {
public:
    using TRectGraphicsElement::TRectGraphicsElement;
    // The box is turned into device pixels by the context, so the same element works at any
    // resolution. A canvas without a painter gets no drawing.
    void drawOn(I_GraphicsContext& context) override
    {
        const TRect r = context.toDeviceRect(box);
        if (QPainter* p = context.getCanvas().painter())
            p->fillRect(QRect(r.left, r.top, r.width(), r.height()), Qt::black);
    }
};

// The built-in PDF file printer as the current printer of a control.
void selectBuiltIn(TPrinterControl& control)
{
    PrintSystem::setInstance(nullptr);
    PrintSystem::instance().refresh();
    for (int i = 0; i < control.Printers().Count(); ++i)
        if (control.Printers().At(i).builtIn)
            control.SelectPrinter(i);
    // Also reports the case that the loop found no built-in printer and selected nothing. An
    // ASSERT leaves only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop
    // as well.
    ASSERT_EQ(PrinterDevice::global().printerName(), BuiltInPdfPrinter::name());
}

} // namespace

// The PDF file printer asks where each file goes: the save dialog starts in the folder of the
// last file with the design's name; Cancel prints nothing; an existing file is replaced only
// after a Yes, else the dialog comes again; manual two-sided printing makes a file per side.
TEST(BuiltInPdfPrinter, AsksWhereEachFileGoes)
{
    TPrinterControl control;
    ASSERT_NO_FATAL_FAILURE(selectBuiltIn(control));
    const QString first = testsupport::freshDir(QStringLiteral("builtin-ask-first"));
    const QString second = testsupport::freshDir(QStringLiteral("builtin-ask-second"));
    // The folder is set on the class and not on one commander. The blocks below build a new
    // commander for each print and depend on the folder the block before them left, so their order
    // matters.
    TPrintCommander::SetPdfFolder(first);
    const QString name = QStringLiteral("名刺/表");  // a slash cannot stay in a file name
    const QString suggested = QStringLiteral("名刺_表.pdf");

    // Prints the two-page design once with the scripted answers. Returns the page count and, in
    // order, everything the user was asked.
    const auto print = [&](ScriptedUserPrompts& prompts, bool manualTwoSided) {
        TPrintingInfo info;
        info.SideMode = manualTwoSided ? TPrintingInfo::SideBoth : TPrintingInfo::SideFrontOnly;
        info.AllFrontsFirst = true;
        info.ConfirmSideChange = manualTwoSided;
        TPrintCommander commander(&PrinterDevice::global(), &control);
        commander.DocumentName = name;
        const int pages = commander.Print(std::make_shared<TwoPages>(info));
        QStringList asked;  // the save dialogs' starting paths, and the questions
        // For a save dialog the log holds the starting path in caption and the file filter in
        // text; both are joined with " | " so that one string checks them. A question gives its
        // text alone.
        for (const auto& e : prompts.log())
            asked << (e.kind == ScriptedUserPrompts::Entry::SaveFile ? e.caption + QStringLiteral(" | ") + e.text : e.text);
        return std::make_pair(pages, asked);
    };
    {
        SCOPED_TRACE("cancelled");
        ScriptedUserPrompts prompts;
        // No file is queued, and the save dialog then counts as cancelled.
        const auto [pages, asked] = print(prompts, false);
        EXPECT_EQ(pages, 0);
        EXPECT_EQ(asked, QStringList{first + u'/' + suggested + QStringLiteral(" | PDF (*.pdf)")});
        EXPECT_TRUE(QDir(first).entryList(QDir::Files).isEmpty());
    }
    const QString out = second + QStringLiteral("/card.pdf");
    {
        SCOPED_TRACE("saved in another folder");
        ScriptedUserPrompts prompts;
        // The chosen file is in the second folder, which makes that folder the starting one for
        // the blocks that follow.
        prompts.queueOpenFile(out);
        const auto [pages, asked] = print(prompts, false);
        EXPECT_EQ(pages, 2);
        EXPECT_EQ(asked.size(), 1);
        EXPECT_EQ(pdfPages(testsupport::readFile(out)), 2);
        EXPECT_EQ(PrinterDevice::global().lastOutputFile(), out);
    }
    {
        SCOPED_TRACE("an existing file: No asks again, Yes replaces");
        QFile kept(second + QStringLiteral("/kept.pdf"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("kept");
        // Closed before printing, so that the content is on disk when the program looks for the
        // file and when it is read back below.
        kept.close();
        ScriptedUserPrompts prompts;
        prompts.queueOpenFile(kept.fileName());
        prompts.queueAnswer(UserPrompts::IdNo);
        // This file exists since the block before, so the second choice brings the overwrite
        // question as well and uses up the queued Yes.
        prompts.queueOpenFile(out);
        prompts.queueAnswer(UserPrompts::IdYes);
        const auto [pages, asked] = print(prompts, false);
        EXPECT_EQ(pages, 2);
        const QString overwrite = QStringLiteral("既存のファイルに上書きして良いのですね？");
        // Started in the folder of the last file; the second time on the name refused.
        EXPECT_EQ(asked, (QStringList{second + u'/' + suggested + QStringLiteral(" | PDF (*.pdf)"), overwrite,
                                      kept.fileName() + QStringLiteral(" | PDF (*.pdf)"), overwrite}));
        // After the No the refused file must be untouched, not emptied or begun.
        EXPECT_EQ(testsupport::readFile(kept.fileName()), QByteArray("kept"));
        EXPECT_EQ(pdfPages(testsupport::readFile(out)), 2);
    }
    {
        SCOPED_TRACE("manual two-sided: a file per side");
        ScriptedUserPrompts prompts;
        const QString fronts = second + QStringLiteral("/fronts.pdf"), backs = second + QStringLiteral("/backs.pdf");
        prompts.queueOpenFile(fronts);
        prompts.queueOpenFile(backs);
        const auto [pages, asked] = print(prompts, true);
        EXPECT_EQ(pages, 2);
        // The side change question comes between the two dialogs and is answered OK without a
        // queued answer. The second proposal is made from the design's name with " (2)" added, not
        // from the name chosen for the fronts.
        EXPECT_EQ(asked, (QStringList{second + u'/' + suggested + QStringLiteral(" | PDF (*.pdf)"),
                                      QStringLiteral("ウラ面\nを印刷します。よろしいですか？"),
                                      second + QStringLiteral("/名刺_表 (2).pdf | PDF (*.pdf)")}));
        EXPECT_EQ(pdfPages(testsupport::readFile(fronts)), 2);
        EXPECT_EQ(pdfPages(testsupport::readFile(backs)), 2);
    }
}

// Pages through band bitmaps, mirrored or not, are white where nothing is drawn (255, as the
// page straight from the recording), not a near white.
TEST(BuiltInPdfPrinter, BitmapAndMirrorPagesAreWhite)
{
    TPrinterControl control;
    ASSERT_NO_FATAL_FAILURE(selectBuiltIn(control));
    const QString dir = testsupport::freshDir(QStringLiteral("builtin-white"));
    class Box : public TSimplePrintDocument {
    public:
        explicit Box(TPrintingInfo& info) : TSimplePrintDocument(info, TFloatPoint{210, 297}, 1) {}
        std::shared_ptr<I_GraphicsRecorder> GetPageDrawing(int) override
        {
            auto recorder = std::make_shared<TGraphicsRecorder>();
            recorder->addElement(std::make_unique<BlackBox>(TFloatRect{50, 50, 100, 80}));
            return recorder;
        }
    };
    // Each pass prints the same page another way, into a file of its own, so no overwrite question
    // comes up.
    for (int strategy = 0; strategy < 3; ++strategy) {
        SCOPED_TRACE(strategy == 0 ? "straight" : strategy == 1 ? "bitmap" : "mirror");
        ScriptedUserPrompts prompts;
        const QString out = dir + QStringLiteral("/page%1.pdf").arg(strategy);
        prompts.queueOpenFile(out);
        TPrintingInfo info;
        info.SideMode = TPrintingInfo::SideFrontOnly;
        info.SetBitmapPrinting(strategy == 1);
        info.SetMirrorPrinting(strategy == 2);
        TPrintCommander commander(&PrinterDevice::global(), &control);
        ASSERT_EQ(commander.Print(std::make_shared<Box>(info)), 1) << prompts.texts().join(u'\n').toStdString();
        const QString prefix = dir + QStringLiteral("/page%1").arg(strategy);
        // With -singlefile the picture is named just prefix.png, without a page number. At 30 dpi
        // an A4 page is about 248 x 351 pixels. If pdftoppm cannot be started, execute returns a
        // negative number and the test fails.
        ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-png"),
                                                                 QStringLiteral("-singlefile"), out, prefix}),
                  0);
        const QImage page = QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(page.isNull());
        // Away from the box (50..100 mm across, mirrored for the mirror page; 50..80 down).
        const double px = 30 / 25.4;
        // Mirroring swaps and reflects the edges: 50..100 mm becomes 110..160 mm on the 210 mm
        // wide page.
        const double left = strategy == 2 ? 210 - 100 : 50, right = strategy == 2 ? 210 - 50 : 100;
        int grey = 0, dark = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                // A margin of 3 mm, about 3.5 pixels, around the box leaves out its blurred edge
                // pixels, which are neither black nor white.
                const bool nearBox = x >= (left - 3) * px && x <= (right + 3) * px && y >= 47 * px && y <= 83 * px;
                const QRgb p = page.pixel(x, y);
                if (!nearBox && (qRed(p) != 255 || qGreen(p) != 255 || qBlue(p) != 255))
                    ++grey;
                // Dark pixels are counted over the whole page. With grey at 0 they can lie only
                // near the expected box, so the two checks together also prove that the mirrored
                // box changed sides.
                if (qGray(p) < 128)
                    ++dark;
            }
        EXPECT_EQ(grey, 0);
        EXPECT_GT(dark, 0);  // the box is there
    }
}

// The PDF queue's A4 measures as its description gives it at each resolution its options
// offer: 595 x 842 points, 209.90 x 297.04 mm.
TEST(CupsJobs, ThePdfQueuesPaperMeasuresTheSameAtEveryResolution)
{
    REQUIRE_CUPS();
    const QString queue = qEnvironmentVariable("VREL_CUPS_PDF_QUEUE");
    if (queue.isEmpty())
        GTEST_SKIP() << "the print server set up no cups-pdf queue";
    PrintSystem::setInstance(nullptr);
    PrintSystem::instance().refresh();
    TPrinterControl control;
    const int index = control.Printers().IndexOf(Cp932String::fromUnicode(queue), Cp932String(),
                                                 Cp932String::fromUnicode(QStringLiteral("cups-pdf:/") + queue));
    ASSERT_GE(index, 0);
    control.SelectPrinter(index);
    TCurrentPrinter* current = control.GetCurrentPrinter();
    current->SelectPaper(current->Papers().IndexOfId(9));
    const PrinterOption* resolution = PrintSystem::instance().options(queue).find(QStringLiteral("Resolution"));
    ASSERT_NE(resolution, nullptr);
    // With fewer resolutions the loop below would compare too little to show that the size does
    // not depend on them.
    ASSERT_GE(resolution->choices.size(), 3);
    for (const QString& choice : resolution->choices) {
        SCOPED_TRACE(choice.toStdString());
        int dpi = 0, dpiY = 0;
        ASSERT_TRUE(PrinterOptions::parseResolution(choice, dpi, dpiY));
        // The settings are changed in a copy and handed back as a whole. The field bits mark which
        // members are set; printQuality carries the horizontal resolution and yResolution the
        // vertical one.
        DeviceSettings s = PrinterDevice::global().settings();
        s.fields |= DeviceSettings::PrintQuality | DeviceSettings::YResolution;
        s.printQuality = int16_t(dpi);
        s.yResolution = int16_t(dpiY);
        PrinterDevice::global().setSettings(s);
        // Makes sure that the new resolution is in force; otherwise each pass could measure the
        // same one again.
        ASSERT_EQ(PrinterDevice::global().dpiY(), dpiY);
        const TPageMetrics page = MeasureCurrentPrinterPage();
        // In hundredths of a millimetre: 595 x 2540 / 72 = 20990.3 and 842 x 2540 / 72 = 29703.9.
        // Going by whole dots at 300 dpi would give 2479 dots, or 20989. The printable area equals
        // the paper, so this queue has no margins.
        EXPECT_EQ(QList<qint32>({page.paperWidth, page.paperHeight, page.printableWidth, page.printableHeight}),
                  QList<qint32>({20990, 29704, 20990, 29704}));
    }
}

TEST(CupsJobs, WithoutADefaultTheFirstQueueIsTheDefault)
{
    REQUIRE_CUPS();
    // A default destination that does not exist leaves the server's queues without one.
    qputenv("PRINTER", "no-such-queue");
    qputenv("LPDEST", "no-such-queue");
    // An object of its own instead of the shared instance, made while the two variables are set.
    CupsPrintSystem cups;
    const QList<PrinterInfo> list = cups.printers();
    // Removed before the first check, since a failing ASSERT returns at once and would leave the
    // variables to later tests.
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    // With a single queue, "exactly one default" and "the first one" would say little.
    ASSERT_GE(list.size(), 2);
    int defaults = 0;
    for (const PrinterInfo& p : list)
        defaults += p.isDefault ? 1 : 0;
    EXPECT_EQ(defaults, 1);
    EXPECT_TRUE(list.first().isDefault) << list.first().name.toStdString();
    EXPECT_FALSE(list.first().builtIn);
}

TEST(CupsJobs, TheCardPrintersOptionsAreListedAndTheChoiceReachesTheJob)
{
    REQUIRE_CUPS();
    PrintSystem::setInstance(nullptr);
    PrintSystem::instance().refresh();
    ScriptedUserPrompts prompts;
    TPrinterControl control;
    const int card = control.Printers().IndexOf(Cp932String::fromAscii("vrel-card"), Cp932String(),
                                                Cp932String::fromAscii("file:///dev/null"));
    ASSERT_GE(card, 0);
    control.SelectPrinter(card);
    QStringList listed;
    // Starts as true, so the check below passes only if the callback really ran and found the
    // button disabled.
    bool pdfButton = true;
    const bool ok = ExecutePrinterSetupDialog(control, nullptr, [&](TPrinterSetupDialog& form) {
        auto* printers = form.findChild<QComboBox*>(QStringLiteral("PrinterSelector"));
        auto* property = form.findChild<QPushButton*>(QStringLiteral("PropertyBtn"));
        // The PDF file printer has no options.
        const int pdf = printers->findText(BuiltInPdfPrinter::name());
        printers->setCurrentIndex(pdf);
        // setCurrentIndex does not send activated, which Qt keeps for choices made by the user, so
        // the signal is sent by hand.
        emit printers->activated(pdf);
        pdfButton = property->isEnabled();
        // card is an index into the control's printers and is used here for the combo box, so both
        // must list the printers in the same order.
        printers->setCurrentIndex(card);
        emit printers->activated(card);
        // Has to be in place before the click further down, which opens the options form.
        form.Director().OnPropertiesShown = [&](TPrinterOptionsDlg& options) {
            listed << options.windowTitle();
            auto* finish = options.findChild<QComboBox*>(QStringLiteral("CardFinish"));
            auto* overlay = options.findChild<QCheckBox*>(QStringLiteral("Overlay"));
            auto* resolution = options.findChild<QComboBox*>(QStringLiteral("Resolution"));
            ASSERT_TRUE(finish && overlay && resolution);
            for (int i = 0; i < finish->count(); ++i)
                listed << finish->itemText(i);
            listed << overlay->text() << QString::number(resolution->count());
            // The description forbids the overlay on a matte card.
            finish->setCurrentIndex(finish->findData(QStringLiteral("Matte")));
            overlay->setChecked(true);
            // Tried with matte and overlay together: the form refuses, shows one message and stays
            // open, which the next line records. With the overlay off again, the second accept
            // goes through.
            options.accept();
            listed << (options.isVisible() ? "open" : "closed");
            overlay->setChecked(false);
            options.accept();
        };
        // Opens the options form and runs the callback above. Accepting the set-up form afterwards
        // confirms the printer together with its options.
        property->click();
        form.accept();
    });
    ASSERT_TRUE(ok);
    EXPECT_FALSE(pdfButton);
    // The order is that of the callback: window title, the three finishes, the overlay's label,
    // the number of resolutions, and the state after the refused accept.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("vrel-cardのプロパティ"), QStringLiteral("光沢"), QStringLiteral("つや消し"),
                                   QStringLiteral("Satin"), QStringLiteral("保護オーバーレイ"), QStringLiteral("2"),
                                   QStringLiteral("open")}))
        << listed.join(u'|').toStdString();
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("「保護オーバーレイ」と「表面仕上げ」は同時に設定できません")});

    PrinterDevice& device = PrinterDevice::global();
    ASSERT_EQ(device.printerName(), QStringLiteral("vrel-card"));
    device.setTitle(QStringLiteral("options"));
    // An empty document is enough, since only the attributes of the job are looked at. endDoc
    // returns the id of the job, above 0 when it was sent.
    device.beginDoc();
    const int id = device.endDoc();
    ASSERT_GT(id, 0);
    // This goes first for a reason: jobAttribute also returns an empty string when the server
    // gives no answer, so a found CardFinish shows that the empty Overlay below means "not sent".
    EXPECT_EQ(jobAttribute(id, "CardFinish"), QStringLiteral("Matte"));
    // Options left at their defaults are not sent.
    EXPECT_TRUE(jobAttribute(id, "Overlay").isEmpty());
}
