// The print system against the private CUPS server that the test script starts (CUPS_SERVER),
// the device-settings block, and the printer device on the scripted print system.

#include "platform/DeviceSettings.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QThread>

#include <cups/cups.h>

#include "CupsTestSupport.h"

namespace {

const PrinterInfo* findPrinter(const QList<PrinterInfo>& list, const QString& name)
{
    for (const PrinterInfo& p : list)
        if (p.name == name)
            return &p;
    return nullptr;
}

QString waitForJobState(int jobId, const QStringList& states)
{
    QString state;
    for (int i = 0; i < 100; ++i) {
        state = jobAttribute(jobId, "job-state");
        if (states.contains(state))
            break;
        QThread::msleep(100);
    }
    return state;
}

QString writePdf(const QString& name)
{
    const QString path = testsupport::freshDir(name) + QStringLiteral("/page.pdf");
    QPdfWriter writer(path);
    QPainter p(&writer);
    p.drawText(100, 100, QStringLiteral("test"));
    p.end();
    return path;
}

} // namespace

TEST(CupsPrintSystem, ListsTheServersQueuesAndTheBuiltInPrinter)
{
    REQUIRE_CUPS();
    CupsPrintSystem cups;
    const QList<PrinterInfo> list = cups.printers();
    const PrinterInfo* raw = findPrinter(list, QStringLiteral("vrel-raw"));
    const PrinterInfo* card = findPrinter(list, QStringLiteral("vrel-card"));
    ASSERT_NE(raw, nullptr);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(raw->isDefault);
    EXPECT_TRUE(raw->attributes & 0x4);
    EXPECT_EQ(raw->comment, QStringLiteral("Raw test queue"));
    EXPECT_EQ(raw->port, QStringLiteral("file:///dev/null"));
    EXPECT_EQ(card->driver, QStringLiteral("QZ LABEL/CARD PRINTER"));
    EXPECT_FALSE(card->isDefault);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const PrinterInfo& p) { return p.isDefault; }), 1);
    // The built-in printer comes last and is never the default while queues exist.
    EXPECT_TRUE(list.last().builtIn);
    EXPECT_EQ(list.last().name, BuiltInPdfPrinter::name());
    EXPECT_FALSE(list.last().isDefault);
}

TEST(CupsPrintSystem, PrintersAskedAheadGiveTheSameAnswer)
{
    REQUIRE_CUPS();
    CupsPrintSystem direct;
    const QList<PrinterInfo> expected = direct.printers();
    ASSERT_NE(findPrinter(expected, QStringLiteral("vrel-card")), nullptr);

    // The answer comes from another thread; asking again takes it, once.
    CupsPrintSystem ahead;
    ahead.prefetchPrinters();
    ahead.prefetchPrinters();
    EXPECT_EQ(ahead.printers(), expected);
    EXPECT_EQ(ahead.printers(), expected);
    // A refresh while a question is on its way drops that answer and asks again.
    ahead.refresh();
    ahead.prefetchPrinters();
    ahead.refresh();
    EXPECT_EQ(ahead.printers(), expected);
    // A system that ends with its question still out waits for it.
    CupsPrintSystem ending;
    ending.prefetchPrinters();
}

TEST(PrintSystemAhead, SystemThatIsAskedOnItsOwnThreadOnlyIsNotAskedAhead)
{
    ScriptedPrintSystem scripted;
    scripted.prefetchPrinters();
    EXPECT_TRUE(scripted.log().isEmpty());
    scripted.printers();
    EXPECT_EQ(scripted.log(), QStringList{QStringLiteral("printers")});
}

TEST(CupsPrintSystem, ReadsPapersMarginsTraysAndResolutionOfTheCardQueue)
{
    REQUIRE_CUPS();
    CupsPrintSystem cups;
    const PrinterCapabilities caps = cups.capabilities(QStringLiteral("vrel-card"));
    ASSERT_EQ(caps.papers.size(), 3);
    struct Expect { const char* keyword; const char* name; int16_t id; int w, h, l, t, r, b; };
    // Points to hundredths of a millimetre: 258 pt = 9101.7, 8.5 pt = 299.9, 12 pt = 423.3.
    const Expect expected[] = {
        {"Card91x55", "Business Card", 257, 9102, 5503, 0, 0, 0, 0},
        {"Postcard", "はがき", 43, 10001, 14799, 300, 300, 300, 300},
        {"A4", "A4", 9, 20990, 29704, 423, 423, 423, 423},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].keyword);
        const PaperInfo& p = caps.papers[i];
        EXPECT_EQ(p.keyword, QString::fromLatin1(expected[i].keyword));
        EXPECT_EQ(p.name.toUnicode(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(p.id, expected[i].id);
        EXPECT_EQ(QList<int>({p.width, p.height, p.left, p.top, p.right, p.bottom}),
                  QList<int>({expected[i].w, expected[i].h, expected[i].l, expected[i].t, expected[i].r, expected[i].b}));
    }
    EXPECT_EQ(caps.defaultPaper, 0);
    ASSERT_EQ(caps.bins.size(), 2);
    EXPECT_EQ(caps.bins[0].id, 1);
    // Names come in Japanese where the description has them, else as it names them.
    EXPECT_EQ(caps.bins[0].name.toUnicode(), QStringLiteral("上段トレイ"));
    EXPECT_EQ(caps.bins[1].name.toUnicode(), QStringLiteral("Lower Tray"));
    EXPECT_EQ(caps.bins[1].id, 2);
    EXPECT_EQ(caps.bins[1].keyword, QStringLiteral("Lower"));
    EXPECT_EQ(caps.dpiX, 600);
    EXPECT_EQ(caps.dpiY, 600);

    const DeviceSettings s = cups.defaultSettings(QStringLiteral("vrel-card"));
    EXPECT_EQ(s.deviceName.toUnicode(), QStringLiteral("vrel-card"));
    EXPECT_EQ(s.paperSize, 257);
    EXPECT_EQ(s.paperWidth, 910);
    EXPECT_EQ(s.paperLength, 550);
    EXPECT_EQ(s.defaultSource, 1);
    EXPECT_EQ(s.paperKeyword, QStringLiteral("Card91x55"));
}

TEST(CupsPrintSystem, UnknownPrinterIsAnError)
{
    REQUIRE_CUPS();
    CupsPrintSystem cups;
    EXPECT_THROW(cups.capabilities(QStringLiteral("no-such-queue")), EPrintSystemError);
}

TEST(CupsPrintSystem, SubmitsAJobWithCopiesPaperAndTrayAndKeepsItsFile)
{
    REQUIRE_CUPS();
    const QString pdf = writePdf(QStringLiteral("submit"));
    CupsPrintSystem cups;
    PrintJobRequest job;
    job.printer = QStringLiteral("vrel-card");
    job.title = QStringLiteral("カード印刷");
    job.pdfFile = pdf;
    job.copies = 3;
    job.collate = true;
    job.settings = cups.defaultSettings(job.printer);
    job.settings.paperKeyword = QStringLiteral("Postcard");
    job.settings.sourceKeyword = QStringLiteral("Lower");
    const int id = CupsPrintSystem::submitPdf(job);
    ASSERT_GT(id, 0);
    EXPECT_EQ(jobAttribute(id, "copies"), QStringLiteral("3"));
    EXPECT_EQ(jobAttribute(id, "job-name"), QStringLiteral("カード印刷"));
    EXPECT_EQ(jobAttribute(id, "media"), QStringLiteral("Postcard"));
    EXPECT_EQ(jobAttribute(id, "InputSlot"), QStringLiteral("Lower"));
    EXPECT_EQ(jobAttribute(id, "multiple-document-handling"), QStringLiteral("separate-documents-collated-copies"));
    // The server keeps the document as it was sent.
    const QString spool = qEnvironmentVariable("VREL_CUPS_SPOOL");
    if (!spool.isEmpty()) {
        QFile kept(QStringLiteral("%1/d%2-001").arg(spool).arg(id, 5, 10, QChar(u'0')));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << kept.fileName().toStdString();
        QFile sent(pdf);
        ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), sent.readAll());
    }
}

TEST(CupsPrintSystem, RefusedJobIsAnErrorWithTheServersMessage)
{
    REQUIRE_CUPS();
    PrintJobRequest job;
    job.printer = QStringLiteral("no-such-queue");
    job.pdfFile = writePdf(QStringLiteral("refused"));
    try {
        CupsPrintSystem::submitPdf(job);
        FAIL() << "a job to a missing queue was accepted";
    } catch (const EPrintSystemError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("no-such-queue に印刷できません\n"))) << e.what();
    }
}

TEST(CupsPrintSystem, CancelsAWaitingJob)
{
    REQUIRE_CUPS();
    // A stopped queue keeps the job waiting, so that it can be withdrawn.
    ASSERT_EQ(QProcess::execute(QStringLiteral("cupsdisable"), {QStringLiteral("vrel-raw")}), 0);
    PrintJobRequest job;
    job.printer = QStringLiteral("vrel-raw");
    job.pdfFile = writePdf(QStringLiteral("cancel"));
    const int id = CupsPrintSystem::submitPdf(job);
    CupsPrintSystem cups;
    const bool cancelled = cups.cancelJob(job.printer, id);
    QProcess::execute(QStringLiteral("cupsenable"), {QStringLiteral("vrel-raw")});
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(waitForJobState(id, {QStringLiteral("canceled")}), QStringLiteral("canceled"));
}

TEST(PrintSystemNames, PortsLoseTheirUserPart)
{
    const struct { const char* uri; const char* port; } cases[] = {
        {"ipp://alice:secret@print.example/ipp/print", "ipp://print.example/ipp/print"},
        {"smb://bob@host/queue", "smb://host/queue"},
        {"socket://10.0.0.5:9100", "socket://10.0.0.5:9100"},
        {"file:///dev/null", "file:///dev/null"},
        {"cups-pdf:/", "cups-pdf:/"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintSystem::portFromUri(QString::fromLatin1(c.uri)), QString::fromLatin1(c.port)) << c.uri;
}

TEST(PrintSystemNames, NamesAreCutWithoutSplittingADoubleByteCharacter)
{
    // 62 ASCII bytes and then a two-byte character: 64 bytes do not fit in 63.
    const QString paper = QString(62, u'x') + QStringLiteral("紙");
    EXPECT_EQ(PrintSystem::paperName(paper).bytes(), QByteArray(62, 'x'));
    const QString shortPaper = QString(61, u'x') + QStringLiteral("紙");
    EXPECT_EQ(PrintSystem::paperName(shortPaper).size(), 63);
    EXPECT_EQ(PrintSystem::binName(QStringLiteral("上段トレイ上段トレイ上段トレイ")).size(), 22);
    EXPECT_EQ(PrintSystem::binName(QStringLiteral("Upper")).toUnicode(), QStringLiteral("Upper"));
}

TEST(DeviceSettingsBlock, RoundTripsEveryField)
{
    DeviceSettings s;
    s.deviceName = Cp932String::fromUnicode(QStringLiteral("ラベルプリンタ"));
    s.fields = DeviceSettings::Orientation | DeviceSettings::PaperSize | DeviceSettings::DefaultSource;
    s.orientation = DeviceSettings::Landscape;
    s.paperSize = 257;
    s.paperLength = 550;
    s.paperWidth = 910;
    s.copies = 4;
    s.defaultSource = 2;
    s.printQuality = 600;
    s.yResolution = 300;
    s.collate = 1;
    s.paperKeyword = QStringLiteral("Card91x55");
    s.sourceKeyword = QStringLiteral("Lower");
    const QByteArray bytes = s.toBytes();
    EXPECT_EQ(bytes.size(), DeviceSettings::FixedSize + DeviceSettings::DriverSize);
    const auto back = DeviceSettings::fromBytes(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);
    EXPECT_TRUE(back->landscape());
}

TEST(DeviceSettingsBlock, BlocksThatDisagreeWithTheirLengthAreAbsent)
{
    DeviceSettings s;
    s.deviceName = Cp932String::fromAscii("p");
    const QByteArray good = s.toBytes();
    QByteArray wrongFixed = good;
    wrongFixed[34] = 60;
    QByteArray wrongExtra = good;
    wrongExtra[36] = 10;
    const QByteArray cases[] = {QByteArray(), good.left(40), good.left(good.size() - 1), good + '\0', wrongFixed,
                                wrongExtra};
    for (const QByteArray& c : cases)
        EXPECT_FALSE(DeviceSettings::fromBytes(c).has_value()) << c.size();
}

TEST(DeviceSettingsBlock, SameDriverComparesTheHeaderAndTheFirst31BytesOfTheName)
{
    DeviceSettings a;
    a.deviceName = Cp932String(QByteArray(40, 'n'));
    DeviceSettings b = a;
    b.deviceName = Cp932String(QByteArray(31, 'n') + "different tail");
    b.paperSize = 9;
    EXPECT_TRUE(a.sameDriver(b));
    b.specVersion = 0x0300;
    EXPECT_FALSE(a.sameDriver(b));
    DeviceSettings c = a;
    c.deviceName = Cp932String::fromAscii("other");
    EXPECT_FALSE(a.sameDriver(c));
    // Long names are cut to 31 bytes in the block; the block still compares equal.
    EXPECT_TRUE(DeviceSettings::fromBytes(a.toBytes())->sameDriver(a));
}

namespace {

ScriptedPrintSystem::Printer testPrinter(const QString& name)
{
    PrinterInfo info;
    info.name = name;
    info.driver = QStringLiteral("Test Driver");
    PrinterCapabilities caps;
    PaperInfo paper;
    paper.id = 9;
    paper.keyword = QStringLiteral("A6");
    paper.width = 10500;
    paper.height = 14800;
    paper.left = paper.top = 500;
    paper.right = paper.bottom = 1000;
    caps.papers = {paper};
    caps.dpiX = caps.dpiY = 100;
    return {info, caps, PrinterOptions()};
}

} // namespace

TEST(PrinterDeviceOnScriptedSystem, PagesOriginAtThePrintableArea)
{
    ScriptedPrintSystem system;
    const auto printer = testPrinter(QStringLiteral("P1"));
    system.addPrinter(printer.info, printer.caps);
    PrinterDevice device;
    device.setPrinter(QStringLiteral("P1"));
    device.setTitle(QStringLiteral("two pages"));
    device.setNumCopies(2);
    // 105 x 148 mm at 100 dpi; margins 5 mm (20 px) left/top, 10 mm right/bottom.
    EXPECT_EQ(device.physicalSize(), QSize(413, 583));
    EXPECT_EQ(device.printingOffset(), QPoint(20, 20));
    EXPECT_EQ(device.pageSize(), QSize(413 - 20 - 39, 583 - 20 - 39));
    device.beginDoc();
    device.painter().fillRect(0, 0, 5, 5, Qt::black);
    device.newPage();
    device.painter().fillRect(10, 0, 5, 5, Qt::black);
    EXPECT_EQ(device.pageNumber(), 2);
    EXPECT_GT(device.endDoc(), 0);
    EXPECT_FALSE(device.printing());
    ASSERT_EQ(system.jobs().size(), 1u);
    const auto& job = system.jobs()[0];
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_EQ(job.request.copies, 2);
    EXPECT_EQ(job.pages[0].pixelColor(20, 20), QColor(Qt::black));
    EXPECT_EQ(job.pages[0].pixelColor(19, 19), QColor(Qt::white));
    EXPECT_EQ(job.pages[1].pixelColor(30, 20), QColor(Qt::black));
    EXPECT_EQ(job.pages[1].pixelColor(20, 20), QColor(Qt::white));
    EXPECT_EQ(system.log().last(), QStringLiteral("finish 1 pages=2 copies=2 collate=0"));
}

TEST(PrinterDeviceOnScriptedSystem, RefusedSubmissionLeavesNoDocumentOpen)
{
    ScriptedPrintSystem system;
    const auto printer = testPrinter(QStringLiteral("P1"));
    system.addPrinter(printer.info, printer.caps);
    PrinterDevice device;
    device.beginDoc();  // the default printer
    EXPECT_EQ(device.printerName(), QStringLiteral("P1"));
    system.failNextSubmission(QStringLiteral("refused"));
    EXPECT_THROW(device.endDoc(), EPrintSystemError);
    EXPECT_FALSE(device.printing());
    EXPECT_THROW(device.painter(), EPrintSystemError);
    EXPECT_THROW(device.newPage(), EPrintSystemError);
    // The device is usable again.
    device.beginDoc();
    EXPECT_GT(device.endDoc(), 0);
}

TEST(PrinterDeviceOnScriptedSystem, LandscapeTurnsThePageAndItsMargins)
{
    ScriptedPrintSystem system;
    const auto printer = testPrinter(QStringLiteral("P1"));
    system.addPrinter(printer.info, printer.caps);
    PrinterDevice device;
    device.setPrinter(QStringLiteral("P1"));
    device.setLandscape(true);
    const PageGeometry g = device.geometry();
    EXPECT_EQ(g.physical, QSize(583, 413));
    EXPECT_EQ(g.paperMm, QSizeF(148, 105));
    // The bottom margin (10 mm) is now on the left, the left one (5 mm) at the top.
    EXPECT_EQ(g.printable.topLeft(), QPoint(39, 20));
}

TEST(PrinterDeviceOnBuiltInPrinter, WritesThePdfFile)
{
    PrintSystem::setInstance(nullptr);
    const QString out = testsupport::freshDir(QStringLiteral("builtin")) + QStringLiteral("/out.pdf");
    PrinterDevice device;
    device.setPrinter(BuiltInPdfPrinter::name());
    device.setOutputFile(out);
    device.beginDoc();
    device.painter().fillRect(0, 0, 600, 600, Qt::black);
    EXPECT_EQ(device.endDoc(), 0);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // A4 in points.
    EXPECT_TRUE(pdf.contains("/MediaBox [0 0 595.2") || pdf.contains("/MediaBox [0 0 595")) << pdf.left(2000).constData();
}

TEST(PrinterDeviceAbort, DropsTheOpenDocumentOrWithdrawsTheLastJob)
{
    {
        ScriptedPrintSystem system;
        const auto printer = testPrinter(QStringLiteral("P1"));
        system.addPrinter(printer.info, printer.caps);
        PrinterDevice device;
        device.setPrinter(QStringLiteral("P1"));
        // Open: the document is dropped, nothing is finished.
        device.beginDoc();
        device.abort();
        EXPECT_FALSE(device.printing());
        ASSERT_EQ(system.jobs().size(), 1u);
        EXPECT_TRUE(system.jobs()[0].aborted);
        EXPECT_FALSE(system.jobs()[0].finished);
        // Handed over: the job is withdrawn from the printer, once.
        device.beginDoc();
        const int id = device.endDoc();
        system.clearLog();
        device.abort();
        device.abort();
        EXPECT_EQ(system.log(), QStringList({QStringLiteral("cancel P1 %1").arg(id)}));
    }
    {
        // The built-in printer leaves neither its output nor its working file behind.
        PrintSystem::setInstance(nullptr);
        const QString dir = testsupport::freshDir(QStringLiteral("aborted"));
        const QStringList before = QDir::temp().entryList({QStringLiteral("vrel-print-*.pdf")});
        PrinterDevice device;
        device.setPrinter(BuiltInPdfPrinter::name());
        device.setOutputFile(dir + QStringLiteral("/never.pdf"));
        device.beginDoc();
        device.painter().drawLine(0, 0, 100, 100);
        EXPECT_EQ(QDir::temp().entryList({QStringLiteral("vrel-print-*.pdf")}).size(), before.size() + 1);
        device.abort();
        EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/never.pdf")));
        EXPECT_EQ(QDir::temp().entryList({QStringLiteral("vrel-print-*.pdf")}), before);
    }
}
