// A design file built here is opened and printed through the cups-pdf queue of the private
// print server, straight, through band bitmaps and mirrored; the PDF, turned into an image
// with pdftoppm, matches a direct replay of the same page recording (mirrored for the
// mirror print).

#include "document/SheetObject.h"
#include "document/SheetPrintDocument.h"
#include "platform/Canvas.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "printing/PrintCommander.h"
#include "printing/CupsTestSupport.h"
#include "printing/PrinterControl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

using testsupport::differingShare;

TEST(SheetPrintEndToEnd, DesignFilePrintsThroughTheCupsPdfQueue)
{
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER"))
        GTEST_SKIP() << "CUPS_SERVER is not set: the private print server of tests/print-server.sh is not running";
    const QString queue = qEnvironmentVariable("VREL_CUPS_PDF_QUEUE");
    const QString outDir = qEnvironmentVariable("VREL_CUPS_PDF_OUT");
    ASSERT_FALSE(queue.isEmpty()) << "the print server set up no cups-pdf queue (printer-driver-cups-pdf missing?)";
    RegisterPaperTypeClasses();
    PrintSystem::setInstance(nullptr);
    ScriptedUserPrompts prompts;

    // A single-card A4 design: a blue card of 91 x 55 mm at (20, 30) mm, with crop marks
    // and the card frame printed.
    const QString file = testsupport::freshDir(QStringLiteral("e2e")) + QStringLiteral("/card.vrl");
    {
        TSheetObject sheet;
        auto paper = std::make_unique<TOnePaperType>();
        paper->PaperName = Cp932String::fromAscii("A4");
        paper->Size = TCoordPoint(21000, 29700);
        paper->PrintableRect = TCoordRect(2000, 3000, 11100, 8500);
        sheet.NewType(std::move(paper), TSheetOptions{});
        sheet.FrontCards().at(0)->GetBackImage().SetColor(0xFF0000);
        ASSERT_TRUE(sheet.SaveToFile(file));
    }
    std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(file);
    ASSERT_NE(sheet, nullptr);
    TPrintingInfo& info = sheet->GetPrintingInfo();
    info.SideMode = TPrintingInfo::SideFrontOnly;
    info.CropMarks = true;
    info.FramePrinting = true;
    info.Copies = 1;

    TPrinterControl control;
    const int index = control.Printers().IndexOf(Cp932String::fromUnicode(queue), Cp932String(),
                                                 Cp932String::fromUnicode(QStringLiteral("cups-pdf:/") + queue));
    ASSERT_GE(index, 0);
    control.SelectPrinter(index);
    TCurrentPrinter* current = control.GetCurrentPrinter();
    ASSERT_NE(current, nullptr);
    const int a4 = current->Papers().IndexOfId(9);
    ASSERT_GE(a4, 0);
    current->SelectPaper(a4);

    enum Strategy { Normal, Bitmap, Mirror };
    for (const Strategy strategy : {Normal, Bitmap, Mirror}) {
        SCOPED_TRACE(strategy == Normal ? "normal" : strategy == Bitmap ? "bitmap" : "mirror");
        info.SetBitmapPrinting(strategy == Bitmap);
        info.SetMirrorPrinting(strategy == Mirror);
        auto doc = std::make_shared<TPrintDocument>(*sheet);
        TPrintCommander commander(&PrinterDevice::global(), &control);
        ASSERT_EQ(commander.Print(doc), 1) << prompts.texts().join(u'\n').toStdString();
        EXPECT_TRUE(prompts.log().empty());

        // cups-pdf writes the file while the job goes through its filters; the file is whole
        // once the server counts the job completed.
        const int job = PrinterDevice::global().lastJobId();
        ASSERT_GT(job, 0);
        ASSERT_EQ(waitForJobEnd(job), QStringLiteral("completed")) << "job " << job;
        const QString pdf = cupsPdfOfJob(job);
        ASSERT_FALSE(pdf.isEmpty()) << "no PDF of job " << job << " in " << outDir.toStdString();

        const QString prefix = testsupport::freshDir(QStringLiteral("e2e-png")) + QStringLiteral("/page");
        ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"),
                                    {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), pdf, prefix}),
                  0);
        const QImage printed = QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(printed.isNull());
        // A4 at 50 dpi.
        EXPECT_NEAR(printed.width(), 413, 1);
        EXPECT_NEAR(printed.height(), 585, 1);

        QImage direct(printed.size(), QImage::Format_RGB32);
        direct.fill(Qt::white);
        {
            ImageCanvas canvas(direct, 50, 50);
            doc->GetPageDrawing(0)->playOn(canvas, TFloatPoint{50, 50}, std::nullopt, TFloatPoint{0, 0});
        }
        if (strategy == Mirror)
            direct = direct.mirrored(true, false);
        // The card is there, blue, where the design puts it ((20 + 45.5) mm, (30 + 27.5) mm),
        // or mirrored across the page.
        const double x = strategy == Mirror ? 210 - 65.5 : 65.5;
        const QColor centre = printed.pixelColor(int(x / 25.4 * 50), int(57.5 / 25.4 * 50));
        EXPECT_LT(centre.red(), 40);
        EXPECT_LT(centre.green(), 40);
        EXPECT_GT(centre.blue(), 200);
        EXPECT_LT(differingShare(printed, direct), 0.01);
    }
}
