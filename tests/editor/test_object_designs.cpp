// Design files whose cards hold rectangles, ellipses, lines and groups of them, and pictures of
// every kind the program reads: they open, save back byte for byte, and print with the objects where the card shows them. A card on a
// one-card paper is the whole sheet: objects stand in the sheet's own coordinates, and the
// printable rectangle is the frame the design is made in (the editor outlines it, crop marks
// and print frames go round it). The page is laid out from the sheet's corner whatever the
// printer's margins.

#include "EditorKinds.h"
#include "OleKinds.h"
#include "PictureKinds.h"
#include "document/SheetObject.h"
#include "document/SheetPrintDocument.h"
#include "document/VrelSheetObject.h"
#include "editor/IllustObject.h"
#include "editor/LineObject.h"
#include "editor/OleObject.h"
#include "editor/ShapeObjects.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "platform/UserPrompts.h"
#include "printing/CupsTestSupport.h"
#include "printing/PaperType.h"
#include "printing/PrintCommander.h"
#include "printing/PrinterControl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

namespace {

using testsupport::differingShare;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where the printable rectangle lies on the A4 sheet, 1/100 mm.
constexpr qint32 CardLeft = 2000, CardTop = 3000;

void prepare()
{
    EnsureObjectKinds();
    RegisterPaperTypeClasses();
    SheetManager().SetSheetClass<TVrelSheetObject>();
}

std::unique_ptr<TSheetObject> newSheet(const TSheetOptions& options)
{
    std::unique_ptr<TSheetObject> sheet = SheetManager().CreateSheet();
    auto paper = std::make_unique<TOnePaperType>();
    paper->PaperName = Cp932String::fromAscii("A4");
    paper->Size = TCoordPoint(21000, 29700);
    paper->PrintableRect = TCoordRect(CardLeft, CardTop, CardLeft + 9100, CardTop + 5500);  // a 91 x 55 mm card
    sheet->NewType(std::move(paper), options);
    return sheet;
}

// Shapes and lines by their place inside the printable rectangle (1/100 mm).
std::unique_ptr<TDrawRectangle> rectangle(qint32 l, qint32 t, qint32 r, qint32 b)
{
    auto object = std::make_unique<TDrawRectangle>();
    object->Rect() = TCoordRect(CardLeft + l, CardTop + t, CardLeft + r, CardTop + b);
    return object;
}

std::unique_ptr<TDrawLine> line(qint32 x1, qint32 y1, qint32 x2, qint32 y2)
{
    auto object = std::make_unique<TDrawLine>();
    object->StEdProperty().StartPoint = TCoordPoint(CardLeft + x1, CardTop + y1);
    object->StEdProperty().EndPoint = TCoordPoint(CardLeft + x2, CardTop + y2);
    return object;
}

// Cards holding every kind, every property set away from its default at least once.
void fillDesign(TSheetObject& sheet)
{
    TCardObject& front = *sheet.FrontCards().at(0);
    auto plain = rectangle(500, 500, 3000, 2500);
    plain->FillProperty().Style = fsSolid;
    plain->FillProperty().Color = 0x0000FF;
    plain->LineProperty().Width = TCoordValue(100);
    front.InsertObject(0, std::move(plain));

    auto rounded = rectangle(3500, 500, 8500, 2500);
    rounded->FillProperty().Kind = 1;
    rounded->FillProperty().Style = fsSolid;
    rounded->FillProperty().Color = 0x00FF00;
    rounded->FillProperty().EndColor = 0xFF0000;
    rounded->FillProperty().GradPattern = 3;
    rounded->RoundProperty().Radius = TCoordPoint(400, 250);
    rounded->RoundProperty().Independent = true;
    rounded->LineProperty().Style = lsDashDotDot;
    rounded->LineProperty().Color = 0x808080;
    rounded->FlagProperty().Locked = true;
    front.InsertObject(1, std::move(rounded));

    auto ellipse = std::make_unique<TDrawEllipse>();
    ellipse->Rect() = TCoordRect(CardLeft + 500, CardTop + 3000, CardLeft + 3000, CardTop + 5000);
    ellipse->FillProperty().Style = fsCross;
    ellipse->FillProperty().Color = 0x008000;
    ellipse->LineProperty().Style = lsClear;
    front.InsertObject(2, std::move(ellipse));

    auto arrow = line(3500, 4500, 8500, 3000);
    arrow->ArrowProperty().ArrowType = 3;
    arrow->ArrowProperty().ArrowAngle = 20;
    arrow->ArrowProperty().ArrowSize = TCoordValue(300);
    arrow->LineProperty().Width = TCoordValue(50);
    arrow->LineProperty().Color = 0x000080;
    arrow->FlagProperty().NoPrint = true;
    front.InsertObject(3, std::move(arrow));

    auto group = std::make_unique<TDrawGroup>();
    group->AddMember(line(100, 100, 100, 5400));
    auto small = std::make_unique<TDrawEllipse>();
    small->Rect() = TCoordRect(CardLeft + 9000, CardTop + 5000, CardLeft + 8800, CardTop + 4800);  // stored the wrong way round
    small->FillProperty().Style = fsVertical;
    group->AddMember(std::move(small));
    front.InsertObject(4, std::move(group));

    if (!sheet.BackCards().empty()) {
        auto back = rectangle(1000, 1000, 2000, 2000);
        back->LineProperty().Style = lsDot;
        back->FillProperty().Style = fsHorizontal;
        sheet.BackCards().at(0)->InsertObject(0, std::move(back));
    }
}

// The picture cells of the picture design: where each lies inside the printable rectangle
// (1/100 mm) and what it shows. The last cell shows the first cell's picture again.
struct PictureCell {
    const char* what;
    TCoordRect box;
};
const PictureCell pictureCells[] = {
    {"BMP", TCoordRect(500, 500, 2500, 2000)},     {"JPEG", TCoordRect(2700, 500, 4700, 2000)},
    {"GIF", TCoordRect(4900, 500, 6900, 2000)},    {"TIFF", TCoordRect(7100, 500, 8900, 2000)},
    {"icon", TCoordRect(500, 3000, 2000, 4500)},   {"WMF", TCoordRect(2700, 3000, 4700, 4000)},
    {"EMF", TCoordRect(4900, 3000, 6900, 4000)},   {"BMP again", TCoordRect(7100, 3000, 8900, 5000)},
};

// Where the embedded objects lie inside the printable rectangle (1/100 mm).
const TCoordRect oleCells[] = {TCoordRect(500, 4700, 2000, 5400), TCoordRect(2700, 4300, 4700, 5400)};

// A card of pictures of every kind and of embedded objects; every setting of both kinds away
// from its default at least once, and one picture and one embedded object shown twice
// (stored once).
void fillPictureDesign(TSheetObject& sheet)
{
    const QByteArray files[] = {pictures::bmp(pictures::sample(40, 20)), pictures::jpeg(40, 20), pictures::gif(40, 20, true),
                                pictures::tiff(40, 20),                  pictures::icon(),       pictures::wmf(),
                                pictures::emf()};
    TCardObject& front = *sheet.FrontCards().at(0);
    std::shared_ptr<I_Illust> first;
    for (int i = 0; i < 8; ++i) {
        auto object = std::make_unique<TDrawIllust>();
        TCoordRect box = pictureCells[i].box;
        box.GetLeft().SetValue(box.GetLeft().GetValue() + CardLeft);
        box.GetRight().SetValue(box.GetRight().GetValue() + CardLeft);
        box.GetTop().SetValue(box.GetTop().GetValue() + CardTop);
        box.GetBottom().SetValue(box.GetBottom().GetValue() + CardTop);
        object->Rect() = box;
        object->IllustProperty().SetIllust(i < 7 ? pictures::illust(files[i]) : first);
        if (i == 0)
            first = object->IllustProperty().Illust;
        if (i == 1 || i == 7)
            object->IllustProperty().KeepAspect = false;
        front.InsertObject(i, std::move(object));
    }
    std::shared_ptr<I_OleClientItem> item = NewOleClientItemObject();
    MemoryStream record(oleRecord());
    item->LoadFromStream(record);
    for (int i = 0; i < 2; ++i) {
        auto object = std::make_unique<TDrawOleObject>();
        TCoordRect box = oleCells[i];
        object->Rect() = TCoordRect(box.GetLeft().GetValue() + CardLeft, box.GetTop().GetValue() + CardTop,
                                    box.GetRight().GetValue() + CardLeft, box.GetBottom().GetValue() + CardTop);
        object->OleProperty().SetOleItem(item);
        object->OleProperty().Transparent = i == 0;
        object->OleProperty().KeepAspect = i == 0;
        front.InsertObject(8 + i, std::move(object));
    }
    if (!sheet.BackCards().empty()) {
        auto back = std::make_unique<TDrawIllust>();
        back->Rect() = TCoordRect(CardLeft + 1000, CardTop + 1000, CardLeft + 3000, CardTop + 2000);
        back->IllustProperty().SetIllust(first);  // shared across the faces too
        back->IllustProperty().Transparent = true;
        sheet.BackCards().at(0)->InsertObject(0, std::move(back));
    }
}

} // namespace

TEST(ObjectDesigns, OpenAndSaveBackByteForByte)
{
    prepare();
    ScriptedUserPrompts prompts;
    const QString dir = testsupport::freshDir(QStringLiteral("object-designs"));
    for (const TSheetOptions& options : {TSheetOptions{}, TSheetOptions{0, false, true, false}}) {
        const QString first = dir + QStringLiteral("/first.") + DesignFileType;
        const QString second = dir + QStringLiteral("/second.") + DesignFileType;
        {
            auto sheet = newSheet(options);
            fillDesign(*sheet);
            ASSERT_TRUE(sheet->SaveAsTemplate(first));
        }
        const QByteArray written = readAll(first);
        auto opened = TSheetObject::OpenFile(first);
        ASSERT_NE(opened, nullptr) << prompts.texts().join('|').toStdString();
        TCardObject& card = *opened->FrontCards().at(0);
        ASSERT_EQ(card.ObjectCount(), 5);
        auto* rounded = dynamic_cast<TDrawRectangle*>(card.GetObject(1));
        ASSERT_NE(rounded, nullptr);
        EXPECT_EQ(rounded->FillProperty().GradPattern, 3);
        EXPECT_TRUE(rounded->IsLocked());
        auto* arrow = dynamic_cast<TDrawLine*>(card.GetObject(3));
        ASSERT_NE(arrow, nullptr);
        EXPECT_EQ(arrow->ArrowProperty().ArrowAngle, 20);
        EXPECT_TRUE(arrow->IsNoPrint());
        ASSERT_TRUE(opened->SaveAsTemplate(second));
        EXPECT_EQ(readAll(second), written);
        EXPECT_TRUE(prompts.log().empty()) << prompts.texts().join('|').toStdString();
    }

    // Pictures of every kind: each picture's bytes are stored once, whatever shows it.
    for (const TSheetOptions& options : {TSheetOptions{}, TSheetOptions{0, false, true, false}}) {
        SCOPED_TRACE(options.BackSide ? "with a back side" : "front only");
        const QString first = dir + QStringLiteral("/pictures.") + DesignFileType;
        const QString second = dir + QStringLiteral("/pictures-again.") + DesignFileType;
        {
            auto sheet = newSheet(options);
            fillPictureDesign(*sheet);
            ASSERT_TRUE(sheet->SaveAsTemplate(first));
        }
        const QByteArray written = readAll(first);
        // The bitmap as the program writes it, shown twice, stored once.
        MemoryStream bmpRecord;
        pictures::illust(pictures::bmp(pictures::sample(40, 20)))->SaveToStream(bmpRecord);
        EXPECT_EQ(written.count(bmpRecord.data()), 1);
        EXPECT_EQ(written.count(pictures::wmf()), 1);
        EXPECT_EQ(written.count(pictures::jpeg(40, 20)), 1);
        auto opened = TSheetObject::OpenFile(first);
        ASSERT_NE(opened, nullptr) << prompts.texts().join('|').toStdString();
        TCardObject& card = *opened->FrontCards().at(0);
        ASSERT_EQ(card.ObjectCount(), 10);
        EXPECT_EQ(written.count(oleRecord()), 1);
        auto* ole = dynamic_cast<TDrawOleObject*>(card.GetObject(8));
        auto* oleAgain = dynamic_cast<TDrawOleObject*>(card.GetObject(9));
        ASSERT_NE(ole, nullptr);
        ASSERT_NE(oleAgain, nullptr);
        ASSERT_NE(ole->OleProperty().OleItem(), nullptr);
        EXPECT_EQ(oleAgain->OleProperty().OleItem(), ole->OleProperty().OleItem());
        EXPECT_TRUE(ole->OleProperty().Transparent);
        EXPECT_FALSE(oleAgain->OleProperty().Transparent);
        EXPECT_FALSE(oleAgain->KeepAspect());
        const quint8 types[] = {ImageTypeBMP, ImageTypeJPEG, ImageTypeGIF, ImageTypeTIFF,
                                ImageTypeIcon, ImageTypeWMF, ImageTypeEMF, ImageTypeBMP};
        std::vector<TDrawIllust*> shown;
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(pictureCells[i].what);
            auto* object = dynamic_cast<TDrawIllust*>(card.GetObject(i));
            ASSERT_NE(object, nullptr);
            ASSERT_NE(object->IllustProperty().Illust, nullptr);
            EXPECT_EQ(object->IllustProperty().Illust->GetImageType(), types[i]);
            shown.push_back(object);
        }
        EXPECT_EQ(shown[7]->IllustProperty().Illust, shown[0]->IllustProperty().Illust);
        EXPECT_FALSE(shown[7]->KeepAspect());
        EXPECT_TRUE(shown[0]->KeepAspect());
        EXPECT_TRUE(shown[2]->IllustProperty().Transparent) << "the GIF's transparent colour";
        EXPECT_TRUE(shown[5]->IllustProperty().Transparent) << "a metafile";
        EXPECT_FALSE(shown[0]->IllustProperty().Transparent);
        if (options.BackSide) {
            auto* back = dynamic_cast<TDrawIllust*>(opened->BackCards().at(0)->GetObject(0));
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->IllustProperty().Illust, shown[0]->IllustProperty().Illust);
            EXPECT_TRUE(back->IllustProperty().Transparent);
        }
        ASSERT_TRUE(opened->SaveAsTemplate(second));
        EXPECT_EQ(readAll(second), written);
        EXPECT_TRUE(prompts.log().empty()) << prompts.texts().join('|').toStdString();
    }

    // A damaged object record (a fill's reserved word) refuses the file with one message.
    {
        auto sheet = newSheet({});
        auto r = rectangle(100, 100, 200, 200);
        r->FillProperty().Color = 0x5A5A5A;
        sheet->FrontCards().at(0)->InsertObject(0, std::move(r));
        const QString path = dir + QStringLiteral("/damaged.") + DesignFileType;
        ASSERT_TRUE(sheet->SaveAsTemplate(path));
        QByteArray bytes = readAll(path);
        const qsizetype colour = bytes.indexOf(QByteArray::fromHex("5a5a5a00"));
        ASSERT_GT(colour, 6);
        bytes[colour - 6] = 1;  // the fill record's reserved word
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        EXPECT_EQ(TSheetObject::OpenFile(path), nullptr);
        ASSERT_EQ(prompts.log().size(), 1u);
        EXPECT_TRUE(prompts.log()[0].text.startsWith(QStringLiteral("データファイルが不正です")));
    }
    SheetManager().SetSheetClass<TSheetObject>();
}

namespace {

// One queue of the private print server and where the server leaves what it was sent.
struct Queue {
    QString name;
    Cp932String driver;
    QString port;
    bool pdfFromCupsPdf;  // else the document kept in the spool
};

// Prints the sheet's front on the queue's A4 paper and answers the page as the printer got
// it at 100 dpi; a failure leaves a null image and a test failure.
QImage printOn(TSheetObject& sheet, const Queue& queue, std::shared_ptr<TPrintDocument>& doc, const QString& name)
{
    ScriptedUserPrompts prompts;
    TPrinterControl control;
    const int index = control.Printers().IndexOf(Cp932String::fromUnicode(queue.name), queue.driver,
                                                 Cp932String::fromUnicode(queue.port));
    EXPECT_GE(index, 0);
    if (index < 0)
        return {};
    control.SelectPrinter(index);
    TCurrentPrinter* current = control.GetCurrentPrinter();
    const int a4 = current ? current->Papers().IndexOfId(9) : -1;
    EXPECT_GE(a4, 0);
    if (a4 < 0)
        return {};
    current->SelectPaper(a4);

    doc = std::make_shared<TPrintDocument>(sheet);
    TPrintCommander commander(&PrinterDevice::global(), &control);
    EXPECT_EQ(commander.Print(doc), 1) << prompts.texts().join(u'\n').toStdString();
    const int job = PrinterDevice::global().lastJobId();
    EXPECT_GT(job, 0);
    if (job <= 0)
        return {};
    EXPECT_EQ(waitForJobEnd(job), QStringLiteral("completed")) << "job " << job;
    const QString pdf = queue.pdfFromCupsPdf
                            ? cupsPdfOfJob(job)
                            : QStringLiteral("%1/d%2-001").arg(qEnvironmentVariable("VREL_CUPS_SPOOL")).arg(job, 5, 10, QChar(u'0'));
    EXPECT_TRUE(QFile::exists(pdf)) << "no PDF of job " << job << ": " << pdf.toStdString();
    const QString prefix = testsupport::freshDir(name) + QStringLiteral("/page");
    EXPECT_EQ(QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"),
                                                             QStringLiteral("-singlefile"), pdf, prefix}),
              0);
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The first pixel, row by row, that is clearly red.
QPoint firstRed(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                return {x, y};
        }
    return {-1, -1};
}

double pixels(double mm) { return mm / 25.4 * 100; }

// The front card as the editor paints it, at 100 dpi (254 mm to 1000 pixels).
QImage editorLook(TSheetObject& sheet, QSize size)
{
    const TCoordSystem system(25400, 25400, 1000, 1000);
    TCardObject& card = *sheet.FrontCards().at(0);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    ImageCanvas canvas(image, 100, 100);
    card.PaintBackground(system, canvas, false, DeviceRect{}, DeviceRect::fromQRect(QRect(QPoint(0, 0), size)));
    TDrawingContext context;
    card.PaintObjects(system, canvas, &context, nullptr, QPoint(0, 0));
    return image;
}

} // namespace

// Designs printed on the private print server: each is saved, opened again as the program
// would and printed once, front only.
class ObjectDesignPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("CUPS_SERVER"))
            GTEST_SKIP() << "CUPS_SERVER is not set: the private print server of tests/print-server.sh is not running";
        pdfQueue = qEnvironmentVariable("VREL_CUPS_PDF_QUEUE");
        ASSERT_FALSE(pdfQueue.isEmpty());
        prepare();
        SheetManager().SetSheetClass<TSheetObject>();
        PrintSystem::setInstance(nullptr);
    }
    void TearDown() override { PrintSystem::setInstance(nullptr); }

    std::unique_ptr<TSheetObject> reopened(const QString& dir, void (*fill)(TSheetObject&), bool cropMarks)
    {
        const QString file = testsupport::freshDir(dir) + QStringLiteral("/card.") + DesignFileType;
        {
            auto sheet = newSheet({});
            fill(*sheet);
            if (!sheet->SaveToFile(file))
                return nullptr;
        }
        std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(file);
        if (sheet) {
            TPrintingInfo& info = sheet->GetPrintingInfo();
            info.SideMode = TPrintingInfo::SideFrontOnly;
            info.CropMarks = cropMarks;
            info.Copies = 1;
        }
        return sheet;
    }

    QString pdfQueue;
};

TEST_F(ObjectDesignPrint, PrintWhereTheCardShowsThemWhateverThePrintersMargins)
{
    std::unique_ptr<TSheetObject> sheet = reopened(QStringLiteral("objects-print"), fillDesign, true);
    ASSERT_NE(sheet, nullptr);

    // The cups-pdf queue's A4 has no margins; the card printer's has 12 points all round, so
    // its page starts 12 points into the sheet and the engine must take that back.
    const Queue queues[] = {
        {pdfQueue, Cp932String(), QStringLiteral("cups-pdf:/") + pdfQueue, true},
        {QStringLiteral("vrel-card"), Cp932String::fromAscii("QZ LABEL/CARD PRINTER"), QStringLiteral("file:///dev/null"), false},
    };
    // The editor shows the whole sheet, the printable rectangle outlined in cyan.
    const QImage shown = editorLook(*sheet, QSize(qRound(pixels(210)), qRound(pixels(297))));
    {
        const int row = int(pixels(CardTop / 100.0 + 27.5));
        int cyan = -1;
        for (int x = 0; x < shown.width() && cyan < 0; ++x)
            if (shown.pixel(x, row) == qRgb(0, 255, 255))
                cyan = x;
        EXPECT_NEAR(cyan, pixels(CardLeft / 100.0), 1.5);
        EXPECT_EQ(shown.pixel(2, 2), qRgb(255, 255, 255)) << "the sheet's corner belongs to the card";
    }
    for (const Queue& queue : queues) {
        SCOPED_TRACE(queue.name.toStdString());
        std::shared_ptr<TPrintDocument> doc;
        const QImage printed = printOn(*sheet, queue, doc, QStringLiteral("objects-png-") + queue.name);
        ASSERT_FALSE(printed.isNull());
        // The whole A4 sheet: 210 x 297 mm.
        EXPECT_NEAR(printed.width(), pixels(210), 1);
        EXPECT_NEAR(printed.height(), pixels(297), 1);

        // The page as the preview shows it: the recording from the sheet's corner.
        QImage direct(printed.size(), QImage::Format_RGB32);
        direct.fill(Qt::white);
        {
            ImageCanvas canvas(direct, 100, 100);
            doc->GetPageDrawing(0)->playOn(canvas, TFloatPoint{100, 100}, std::nullopt, TFloatPoint{0, 0});
        }
        EXPECT_LT(differingShare(printed, direct), 0.01);

        // The red rectangle lies 5 mm into the card with a 1 mm border: its fill starts 6 mm
        // right of and below the printable rectangle's corner, measured on the sheet, just
        // where the editor shows it.
        const double cardX = CardLeft / 100.0, cardY = CardTop / 100.0;
        const QPoint red = firstRed(printed);
        EXPECT_NEAR(red.x(), pixels(cardX + 6), 1.5);
        EXPECT_NEAR(red.y(), pixels(cardY + 6), 1.5);
        const QPoint shownRed = firstRed(shown);
        EXPECT_NEAR(red.x(), shownRed.x(), 1.5);
        EXPECT_NEAR(red.y(), shownRed.y(), 1.5);
        const auto pixel = [&](double xmm, double ymm) {
            return printed.pixelColor(int(pixels(cardX + xmm)), int(pixels(cardY + ymm)));
        };
        const QColor middle = pixel(17.5, 15);
        EXPECT_GT(middle.red(), 200);
        EXPECT_LT(middle.green(), 60);
        // The gradient runs diagonally from green at its top left to blue at its bottom right.
        EXPECT_GT(pixel(37, 7).green(), 150);
        EXPECT_GT(pixel(83, 23).blue(), 150);
        // The arrow is not printed.
        const QColor arrowMiddle = pixel(60, 37.5);
        EXPECT_GT(arrowMiddle.blue(), 200);
        EXPECT_GT(arrowMiddle.red(), 200);
        // The crop marks go round the printable rectangle: the top-left mark's vertical arm
        // stands 3 mm left of the card, from 18 mm to 3 mm above it.
        int darkest = -1, level = 256;
        const int row = int(pixels(cardY - 10));
        for (int x = int(pixels(cardX - 6)); x <= int(pixels(cardX)); ++x)
            if (qGray(printed.pixel(x, row)) < level) {
                level = qGray(printed.pixel(x, row));
                darkest = x;
            }
        EXPECT_LT(level, 160);
        EXPECT_NEAR(darkest, pixels(cardX - 3), 1.5);
    }
}

TEST_F(ObjectDesignPrint, PicturesPrintAsTheCardShowsThem)
{
    std::unique_ptr<TSheetObject> sheet = reopened(QStringLiteral("pictures-print"), fillPictureDesign, false);
    ASSERT_NE(sheet, nullptr);

    const Queue queue{pdfQueue, Cp932String(), QStringLiteral("cups-pdf:/") + pdfQueue, true};
    std::shared_ptr<TPrintDocument> doc;
    const QImage printed = printOn(*sheet, queue, doc, QStringLiteral("pictures-png"));
    ASSERT_FALSE(printed.isNull());
    const QImage shown = editorLook(*sheet, printed.size());
    // The printable rectangle's outline is the editor's own.
    EXPECT_LT(differingShare(printed, shown), 0.01);
    for (const PictureCell& cell : pictureCells) {
        SCOPED_TRACE(cell.what);
        const auto at = [&](const QImage& image, double fx, double fy) {
            const double l = (CardLeft + cell.box.GetLeft().GetValue()) / 100.0;
            const double t = (CardTop + cell.box.GetTop().GetValue()) / 100.0;
            const double w = (cell.box.GetRight().GetValue() - cell.box.GetLeft().GetValue()) / 100.0;
            const double h = (cell.box.GetBottom().GetValue() - cell.box.GetTop().GetValue()) / 100.0;
            return image.pixelColor(int(pixels(l + fx * w)), int(pixels(t + fy * h)));
        };
        for (const QImage* image : {&printed, &shown}) {
            // Red on the left, blue on the right, each picture stretched into its box.
            const QColor left = at(*image, 0.3, 0.25), right = at(*image, 0.75, 0.8);
            EXPECT_GT(left.red(), 180) << left.name().toStdString();
            EXPECT_LT(left.blue(), 80) << left.name().toStdString();
            EXPECT_GT(right.blue(), 180) << right.name().toStdString();
            EXPECT_LT(right.red(), 80) << right.name().toStdString();
        }
    }
    // The embedded objects: the red square of their presentation in the middle; the opaque
    // one is white round it, the transparent one leaves the sheet's white too.
    for (const TCoordRect& box : oleCells) {
        const double x = (CardLeft + (box.GetLeft().GetValue() + box.GetRight().GetValue()) / 2) / 100.0;
        const double y = (CardTop + (box.GetTop().GetValue() + box.GetBottom().GetValue()) / 2) / 100.0;
        for (const QImage* image : {&printed, &shown}) {
            const QColor middle = image->pixelColor(int(pixels(x)), int(pixels(y)));
            EXPECT_GT(middle.red(), 180) << middle.name().toStdString();
            EXPECT_LT(middle.green(), 80) << middle.name().toStdString();
        }
    }
}
