// Jobs of the printing engine on the private CUPS server: one job per side in manual
// two-sided printing, each with its copies, the default printer when the server names none,
// and the card printer's own options from the set-up form to the job.

#include "base/GraphicsRecorder.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "platform/UserPrompts.h"
#include "printing/PrintCommander.h"
#include "printing/PrinterControl.h"
#include "printing/PrinterOptionsDlg.h"
#include "printing/PrinterSetupDlg.h"
#include "printing/PrintingInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QThread>

#include <cups/cups.h>

#include "CupsTestSupport.h"

namespace {

// Pages of a PDF the program wrote (one page object per page).
int pdfPages(const QByteArray& pdf)
{
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") + pdf.count("/Type /Page/")
               + pdf.count("/Type /Page>"));
}

class TwoPages : public TSimplePrintDocument {
public:
    explicit TwoPages(TPrintingInfo& info) : TSimplePrintDocument(info, TFloatPoint{210, 297}, 2) {}
    std::shared_ptr<I_GraphicsRecorder> GetPageDrawing(int) override { return std::make_shared<TGraphicsRecorder>(); }
};

} // namespace

TEST(CupsJobs, ManualTwoSidedPrintingSendsOneJobPerSideWithItsCopies)
{
    REQUIRE_CUPS();
    PrintSystem::setInstance(nullptr);
    TPrinterControl control;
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
        const int before = PrinterDevice::global().lastJobId();
        TPrintCommander commander(&PrinterDevice::global(), &control);
        commander.OnPageProgress = [&](TPrintCommander& sender, int, int) {
            const int id = sender.Device().lastJobId();
            if (id > before && (jobs.empty() || jobs.back() != id))
                jobs.push_back(id);
        };
        ASSERT_EQ(commander.Print(std::make_shared<TwoPages>(info)), 2) << prompts.texts().join(u'\n').toStdString();
        jobs.push_back(PrinterDevice::global().lastJobId());
        jobs.erase(std::unique(jobs.begin(), jobs.end()), jobs.end());
        ASSERT_EQ(int(jobs.size()), c.jobs);
        EXPECT_EQ(prompts.log().size(), size_t(c.jobs - 1));
        const QString spool = qEnvironmentVariable("VREL_CUPS_SPOOL");
        for (int id : jobs) {
            EXPECT_EQ(jobAttribute(id, "copies"), QString::number(c.copiesPerJob)) << id;
            if (spool.isEmpty())
                continue;
            QFile kept(QStringLiteral("%1/d%2-001").arg(spool).arg(id, 5, 10, QChar(u'0')));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << kept.fileName().toStdString();
            const QByteArray pdf = kept.readAll();
            EXPECT_TRUE(pdf.startsWith("%PDF"));
            EXPECT_EQ(pdfPages(pdf), c.pagesPerJob) << id;
        }
    }
}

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
    ASSERT_GE(builtIn, 0);
    control.SelectPrinter(builtIn);
    const QString dir = testsupport::freshDir(QStringLiteral("builtin-copies"));
    for (const bool collated : {false, true}) {
        SCOPED_TRACE(collated ? "collated" : "uncollated");
        const QString out = dir + (collated ? QStringLiteral("/collated.pdf") : QStringLiteral("/uncollated.pdf"));
        PrinterDevice::global().setOutputFile(out);
        ScriptedUserPrompts prompts;
        TPrintingInfo info;
        info.SideMode = TPrintingInfo::SideFrontOnly;
        info.CollatedCopies = collated;
        info.Copies = 3;
        TPrintCommander commander(&PrinterDevice::global(), &control);
        EXPECT_EQ(commander.Print(std::make_shared<TwoPages>(info)), 2) << prompts.texts().join(u'\n').toStdString();
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(pdfPages(file.readAll()), 6);
    }
    PrinterDevice::global().setOutputFile(QString());
}

TEST(CupsJobs, WithoutADefaultTheFirstQueueIsTheDefault)
{
    REQUIRE_CUPS();
    // A default destination that does not exist leaves the server's queues without one.
    qputenv("PRINTER", "no-such-queue");
    qputenv("LPDEST", "no-such-queue");
    CupsPrintSystem cups;
    const QList<PrinterInfo> list = cups.printers();
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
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
    bool pdfButton = true;
    const bool ok = ExecutePrinterSetupDialog(control, nullptr, [&](TPrinterSetupDialog& form) {
        auto* printers = form.findChild<QComboBox*>(QStringLiteral("PrinterSelector"));
        auto* property = form.findChild<QPushButton*>(QStringLiteral("PropertyBtn"));
        // The PDF file printer has no options.
        const int pdf = printers->findText(BuiltInPdfPrinter::name());
        printers->setCurrentIndex(pdf);
        emit printers->activated(pdf);
        pdfButton = property->isEnabled();
        printers->setCurrentIndex(card);
        emit printers->activated(card);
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
            options.accept();
            listed << (options.isVisible() ? "open" : "closed");
            overlay->setChecked(false);
            options.accept();
        };
        property->click();
        form.accept();
    });
    ASSERT_TRUE(ok);
    EXPECT_FALSE(pdfButton);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("vrel-cardのプロパティ"), QStringLiteral("光沢"), QStringLiteral("つや消し"),
                                   QStringLiteral("Satin"), QStringLiteral("保護オーバーレイ"), QStringLiteral("2"),
                                   QStringLiteral("open")}))
        << listed.join(u'|').toStdString();
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("「保護オーバーレイ」と「表面仕上げ」は同時に設定できません")});

    PrinterDevice& device = PrinterDevice::global();
    ASSERT_EQ(device.printerName(), QStringLiteral("vrel-card"));
    device.setTitle(QStringLiteral("options"));
    device.beginDoc();
    const int id = device.endDoc();
    ASSERT_GT(id, 0);
    EXPECT_EQ(jobAttribute(id, "CardFinish"), QStringLiteral("Matte"));
    // Options left at their defaults are not sent.
    EXPECT_TRUE(jobAttribute(id, "Overlay").isEmpty());
}
