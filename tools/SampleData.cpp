// Writes the sample data that lies beside the program and that the first start copies into the
// user's data folder: `vrel-sample-data OUTPUT_FOLDER` fills the seven data folders
//   MyCard    a finished business card
//   Template  templates of each kind: business cards upright (.VT1) and across (.VT2),
//             postcards (.VT3), cards (.VT4) and a user template (.VTD)
//   Design    backgrounds: designs, frames and gradations, each across (?Y$) and upright (?T$)
//   Illust, Pattern, Title   pictures, in subfolders by theme
//   MyIllust  the user's own pictures (empty)
// Pictures are drawn here and written as BMP files; designs are written by the program's own
// design-file writer.

#include "Hyper/Illust.h"
#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/SheetObject.h"
#include "editor/CharObject.h"
#include "editor/IllustObject.h"
#include "editor/LineObject.h"
#include "editor/ObjectKinds.h"
#include "editor/ShapeObjects.h"
#include "editor/ShapeProperties.h"
#include "platform/Exception.h"
#include "printing/PaperType.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

QString g_out;

QString outPath(const QString& relative)
{
    return g_out + QLatin1Char('/') + relative;
}

void savePicture(const QImage& image, const QString& relative)
{
    const QString path = outPath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.convertToFormat(QImage::Format_RGB32).save(path, "BMP"))
        throw Exception(path + QStringLiteral(" cannot be written"));
}

QImage canvasOf(int width, int height, const QColor& background = Qt::white)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

// --- pictures --------------------------------------------------------------------------------

QPainterPath starPath(QPointF centre, double outer, double inner, int points)
{
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const double angle = M_PI * i / points - M_PI / 2;
        const double r = i % 2 ? inner : outer;
        const QPointF p(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
        i ? path.lineTo(p) : path.moveTo(p);
    }
    path.closeSubpath();
    return path;
}

QPainterPath heartPath(QRectF box)
{
    QPainterPath path;
    const double w = box.width(), h = box.height(), x = box.left(), y = box.top();
    path.moveTo(x + w / 2, y + h * 0.95);
    path.cubicTo(x - w * 0.1, y + h * 0.55, x + w * 0.1, y - h * 0.05, x + w / 2, y + h * 0.28);
    path.cubicTo(x + w * 0.9, y - h * 0.05, x + w * 1.1, y + h * 0.55, x + w / 2, y + h * 0.95);
    return path;
}

QImage shapePicture(const std::function<void(QPainter&)>& draw, int size = 128)
{
    QImage image = canvasOf(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return image;
}

QImage flower(const QColor& petal, int size = 128)
{
    return shapePicture([&](QPainter& p) {
        const QPointF c(size / 2.0, size / 2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 150, 60));
        p.drawRect(QRectF(c.x() - 3, c.y(), 6, size / 2.0));
        p.setBrush(petal);
        for (int i = 0; i < 6; ++i) {
            const double a = M_PI * i / 3;
            p.drawEllipse(QPointF(c.x() + 22 * std::cos(a), c.y() - 10 + 22 * std::sin(a)), 16, 16);
        }
        p.setBrush(QColor(250, 210, 40));
        p.drawEllipse(QPointF(c.x(), c.y() - 10), 13, 13);
    }, size);
}

QImage tile(const std::function<void(QPainter&, int)>& draw, int size = 96)
{
    return shapePicture([&](QPainter& p) { draw(p, size); }, size);
}

QImage titleRibbon(const QColor& colour)
{
    QImage image = canvasOf(240, 80);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath ribbon;
    ribbon.moveTo(10, 20);
    ribbon.lineTo(230, 20);
    ribbon.lineTo(215, 40);
    ribbon.lineTo(230, 60);
    ribbon.lineTo(10, 60);
    ribbon.lineTo(25, 40);
    ribbon.closeSubpath();
    p.fillPath(ribbon, colour);
    p.setPen(QPen(colour.darker(150), 3));
    p.drawPath(ribbon);
    p.setPen(QPen(Qt::white, 2, Qt::DashLine));
    p.drawLine(40, 28, 200, 28);
    p.drawLine(40, 52, 200, 52);
    return image;
}

// Backgrounds: across (landscape) and upright (portrait) forms of the same idea.
QImage background(bool across, const std::function<void(QPainter&, QSizeF)>& draw)
{
    const QSize size = across ? QSize(182, 110) : QSize(110, 182);
    QImage image = canvasOf(size.width(), size.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QSizeF(size));
    return image;
}

void writePictures()
{
    savePicture(shapePicture([](QPainter& p) {
                    p.fillPath(starPath({64, 66}, 58, 24, 5), QColor(250, 200, 30));
                }),
                QStringLiteral("Illust/図形/星.bmp"));
    savePicture(shapePicture([](QPainter& p) { p.fillPath(heartPath({14, 18, 100, 96}), QColor(220, 50, 80)); }),
                QStringLiteral("Illust/図形/ハート.bmp"));
    savePicture(shapePicture([](QPainter& p) {
                    p.setPen(QPen(QColor(40, 90, 180), 8));
                    p.setBrush(QColor(150, 190, 240));
                    p.drawEllipse(QRectF(14, 14, 100, 100));
                }),
                QStringLiteral("Illust/図形/丸.bmp"));
    savePicture(flower(QColor(240, 120, 160)), QStringLiteral("Illust/花/さくら.bmp"));
    savePicture(flower(QColor(140, 110, 220)), QStringLiteral("Illust/花/すみれ.bmp"));
    savePicture(flower(QColor(250, 150, 40)), QStringLiteral("Illust/花/マリーゴールド.bmp"));

    savePicture(tile([](QPainter& p, int s) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(QColor(120, 170, 230));
                    for (int y = 0; y < s; y += 16)
                        for (int x = (y / 16) % 2 * 8; x < s; x += 16)
                            p.drawEllipse(QPointF(x + 4, y + 4), 4, 4);
                }),
                QStringLiteral("Pattern/模様/水玉.bmp"));
    savePicture(tile([](QPainter& p, int s) {
                    for (int x = 0; x < s; x += 24)
                        p.fillRect(x, 0, 12, s, QColor(250, 220, 150));
                }),
                QStringLiteral("Pattern/模様/ストライプ.bmp"));
    savePicture(tile([](QPainter& p, int s) {
                    for (int y = 0; y < s; y += 24)
                        for (int x = 0; x < s; x += 24)
                            if ((x + y) / 24 % 2 == 0)
                                p.fillRect(x, y, 24, 24, QColor(200, 230, 200));
                }),
                QStringLiteral("Pattern/模様/チェック.bmp"));

    savePicture(titleRibbon(QColor(200, 40, 60)), QStringLiteral("Title/リボン/赤.bmp"));
    savePicture(titleRibbon(QColor(40, 110, 190)), QStringLiteral("Title/リボン/青.bmp"));
    savePicture(titleRibbon(QColor(60, 150, 80)), QStringLiteral("Title/リボン/緑.bmp"));

    for (const bool across : {true, false}) {
        const QString form = across ? QStringLiteral("Y$") : QStringLiteral("T$");
        savePicture(background(across, [](QPainter& p, QSizeF s) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(QColor(255, 235, 200));
                        for (double y = 6; y < s.height(); y += 14)
                            for (double x = 6; x < s.width(); x += 14)
                                p.drawEllipse(QPointF(x, y), 3, 3);
                    }),
                    QStringLiteral("Design/水玉.D") + form);
        savePicture(background(across, [](QPainter& p, QSizeF s) {
                        for (double x = -s.height(); x < s.width(); x += 16)
                            p.fillPath([&] {
                                QPainterPath band;
                                band.moveTo(x, s.height());
                                band.lineTo(x + 8, s.height());
                                band.lineTo(x + 8 + s.height(), 0);
                                band.lineTo(x + s.height(), 0);
                                band.closeSubpath();
                                return band;
                            }(), QColor(225, 240, 255));
                    }),
                    QStringLiteral("Design/斜線.D") + form);
        savePicture(background(across, [](QPainter& p, QSizeF s) {
                        p.setPen(QPen(QColor(40, 90, 160), 4));
                        p.drawRect(QRectF(5, 5, s.width() - 10, s.height() - 10));
                        p.setPen(QPen(QColor(40, 90, 160), 1));
                        p.drawRect(QRectF(11, 11, s.width() - 22, s.height() - 22));
                    }),
                    QStringLiteral("Design/二重線.F") + form);
        savePicture(background(across, [](QPainter& p, QSizeF s) {
                        p.setPen(Qt::NoPen);
                        for (const QPointF corner : {QPointF(0, 0), QPointF(s.width(), 0), QPointF(0, s.height()),
                                                     QPointF(s.width(), s.height())})
                            p.fillPath(heartPath(QRectF(corner.x() - 14, corner.y() - 14, 28, 28)), QColor(240, 150, 170));
                    }),
                    QStringLiteral("Design/ハート.F") + form);
        savePicture(background(across, [](QPainter& p, QSizeF s) {
                        QLinearGradient g(0, 0, s.width(), s.height());
                        g.setColorAt(0, QColor(255, 255, 255));
                        g.setColorAt(1, QColor(170, 200, 250));
                        p.fillRect(QRectF(QPointF(0, 0), s), g);
                    }),
                    QStringLiteral("Design/空.G") + form);
        savePicture(background(across, [](QPainter& p, QSizeF s) {
                        QLinearGradient g(0, 0, 0, s.height());
                        g.setColorAt(0, QColor(255, 240, 200));
                        g.setColorAt(1, QColor(250, 180, 150));
                        p.fillRect(QRectF(QPointF(0, 0), s), g);
                    }),
                    QStringLiteral("Design/夕焼け.G") + form);
    }
    QDir().mkpath(outPath(QStringLiteral("MyIllust")));
}

// --- designs ---------------------------------------------------------------------------------

std::unique_ptr<TDrawRectangle> rectangle(TCoordRect rect, quint32 fill, quint32 line, qint32 lineWidth = 0)
{
    auto object = std::make_unique<TDrawRectangle>();
    object->Rect() = rect;
    object->FillProperty().Style = fsSolid;
    object->FillProperty().Color = qint32(fill);
    object->LineProperty().Color = qint32(line);
    object->LineProperty().Width = TCoordValue(lineWidth);
    return object;
}

std::unique_ptr<TDrawEllipse> ellipse(TCoordRect rect, quint32 fill)
{
    auto object = std::make_unique<TDrawEllipse>();
    object->Rect() = rect;
    object->FillProperty().Style = fsSolid;
    object->FillProperty().Color = qint32(fill);
    object->LineProperty().Color = qint32(fill);
    return object;
}

std::unique_ptr<TDrawLine> line(TCoordPoint from, TCoordPoint to, quint32 colour, qint32 width)
{
    auto object = std::make_unique<TDrawLine>();
    object->StEdProperty().StartPoint = from;
    object->StEdProperty().EndPoint = to;
    object->LineProperty().Color = qint32(colour);
    object->LineProperty().Width = TCoordValue(width);
    return object;
}

// A text of one or more lines ("\n" between them) in the default frame: no fill, no border.
std::unique_ptr<TDrawCharacter> text(TCoordRect rect, const char* utf8, int points, bool bold = false)
{
    auto object = std::make_unique<TDrawCharacter>();
    object->Rect() = rect;
    object->Lines().clear();
    for (const QString& line : QString::fromUtf8(utf8).split(QLatin1Char('\n')))
        object->Lines().push_back(Cp932String::fromUnicode(line));
    object->CharProperty().FontSize = points;
    object->CharProperty().Bold = bold;
    return object;
}

std::unique_ptr<TDrawIllust> picture(TCoordRect rect, const QString& relative)
{
    auto object = std::make_unique<TDrawIllust>();
    object->Rect() = rect;
    std::shared_ptr<I_Illust> illust = NewIllust();
    illust->LoadFromFile(outPath(relative));
    object->IllustProperty().SetIllust(std::move(illust));
    return object;
}

// A one-card design of width x height hundredths of a millimetre, 3 mm of margin, on a paper of
// the PDF-file printer that every installation has, so that it opens without a paper question.
void writeDesign(const QString& relative, const QString& paperName, qint32 width, qint32 height, bool twoSided,
                 const std::function<void(TCardObject& front, TCardObject* back, qint32 w, qint32 h)>& fill)
{
    TSheetObject sheet;
    auto paper = std::make_unique<TOnePaperType>();
    paper->Group = Cp932String::fromUnicode(QStringLiteral("PDFファイル"));
    paper->PaperName = Cp932String::fromUnicode(paperName);
    // The printer measures its papers at their nominal sizes.
    paper->Size = TCoordPoint(width, height);
    paper->PrintableRect = TCoordRect(300, 300, width - 300, height - 300);
    TSheetOptions options;
    options.BackSide = twoSided;
    sheet.NewType(std::move(paper), options);
    fill(*sheet.FrontCards()[0], twoSided ? sheet.BackCards()[0].get() : nullptr, width, height);
    const QString path = outPath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!sheet.SaveAs(path))
        throw Exception(path + QStringLiteral(" cannot be written"));
}

// Two looks, used across the kinds: a coloured band with a rule, and a corner picture.
void bandLook(TCardObject& card, qint32 w, qint32 h, quint32 colour)
{
    const bool upright = h > w;
    card.AddObject(rectangle(upright ? TCoordRect(0, 0, w, h / 5) : TCoordRect(0, 0, w / 5, h), colour, colour));
    card.AddObject(upright ? line({500, h / 5 + 400}, {w - 500, h / 5 + 400}, colour, 30)
                           : line({w / 5 + 400, h - 800}, {w - 500, h - 800}, colour, 30));
}

void cornerLook(TCardObject& card, qint32 w, qint32 h, const QString& pictureFile)
{
    const qint32 size = std::min(w, h) / 3;
    card.AddObject(picture(TCoordRect(w - size - 400, 400, w - 400, 400 + size), pictureFile));
    card.AddObject(rectangle(TCoordRect(400, h - 900, w - 400, h - 700), 0xC0C0C0, 0xC0C0C0));
}

void writeDesigns()
{
    struct Kind {
        const char* extension;
        const char* paper;
        qint32 width;
        qint32 height;
        bool twoSided;
    };
    // Business cards upright and across, postcards (with a back for the address side), folded
    // greeting cards.
    const Kind kinds[] = {{"VT1", "名刺", 5500, 9100, false}, {"VT2", "名刺", 9100, 5500, false},
                          {"VT3", "はがき", 10000, 14800, true}, {"VT4", "A5", 21000, 14800, false}};
    const QString card = QStringLiteral("名刺");
    for (const Kind& kind : kinds) {
        const QString ext = QString::fromLatin1(kind.extension);
        const QString paper = QString::fromUtf8(kind.paper);
        writeDesign(QStringLiteral("Template/ライン青.") + ext, paper, kind.width, kind.height, kind.twoSided,
                    [](TCardObject& front, TCardObject* back, qint32 w, qint32 h) {
                        bandLook(front, w, h, 0xA05028);
                        if (back)
                            back->AddObject(rectangle(TCoordRect(w - 2600, 1000, w - 800, 3200), 0xFFFFFF, 0x2020C0, 20));
                    });
        writeDesign(QStringLiteral("Template/花.") + ext, paper, kind.width, kind.height, kind.twoSided,
                    [](TCardObject& front, TCardObject*, qint32 w, qint32 h) {
                        cornerLook(front, w, h, QStringLiteral("Illust/花/さくら.bmp"));
                    });
    }
    writeDesign(QStringLiteral("Template/水玉.VTD"), card, 9100, 5500, false, [](TCardObject& front, TCardObject*, qint32 w, qint32 h) {
        for (int i = 0; i < 5; ++i)
            front.AddObject(ellipse(TCoordRect(600 + i * 1700, h - 1600, 1600 + i * 1700, h - 600), 0xE0A060));
        bandLook(front, w, h, 0x3080E0);
    });
    writeDesign(QStringLiteral("MyCard/サンプル名刺.vtd"), card, 9100, 5500, false, [](TCardObject& front, TCardObject*, qint32 w, qint32 h) {
        bandLook(front, w, h, 0x2E7D32);
        front.AddObject(picture(TCoordRect(w - 2400, 500, w - 500, 2400), QStringLiteral("Illust/図形/星.bmp")));
        front.AddObject(ellipse(TCoordRect(w / 5 + 600, 800, w / 5 + 1400, 1600), 0x40A0F0));
        front.AddObject(text(TCoordRect(w / 5 + 600, 2000, w - 500, 2300), "営業部　主任", 8));
        front.AddObject(text(TCoordRect(w / 5 + 600, 2400, w - 500, 3200), "見本　太郎", 18, true));
        front.AddObject(text(TCoordRect(w / 5 + 600, 3600, w - 500, 4500),
                             "〒100-0001 東京都千代田区見本町1-2-3\nTEL 03-0000-0000", 7));
    });
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    try {
        SetProgramIdentity();
        RegisterPaperTypeClasses();
        RegisterDrawObjectKinds();
        writePictures();
        writeDesigns();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
