// Writes small valid inputs for the fuzz targets into <folder>/<target>/: GIFs, BMP files and
// packed DIBs of every pixel format, JPEG and TIFF, Windows and enhanced metafiles, design
// files with plain and picture backgrounds and with objects of every kind (each with a
// printing-settings byte after it), clipboard data in every format read, compound files of
// embedded objects, and the records of text objects. libFuzzer starts from these and mutates
// them.
//
//   make_seeds <folder>

#include "FuzzSupport.h"

#include "Hyper/PictureFixtures.h"
#include "document/CompoundFileBuilder.h"
#include "platform/test_metafile_support.h"

#include "Hyper/QmDIB.h"
#include "base/ProgramIdentity.h"
#include "base/StreamPrimitives.h"
#include "document/CardObject.h"
#include "document/SheetObject.h"
#include "document/OleTransfer.h"
#include "document/VrelSheetObject.h"
#include "editor/CharObject.h"
#include "editor/LineObject.h"
#include "editor/ObjectKinds.h"
#include "editor/ShapeObjects.h"
#include "platform/EmfPaintDevice.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

QString g_root;
int g_written = 0;

void put(const QString& target, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(g_root + QLatin1Char('/') + target);
    QFile file(g_root + QLatin1Char('/') + target + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    ++g_written;
}

// --- GIF ---------------------------------------------------------------------------------

QList<QByteArray> gifs()
{
    using namespace fixtures;
    QList<QByteArray> out;
    GifLayout one{8, 6, true, randomColors(4, 1), {}};
    one.frames.push_back({0, 0, 8, 6, false, {}, randomPixels(48, 4, 2)});
    out << writeGif(one);

    GifLayout interlaced{10, 9, true, randomColors(16, 3), {}};
    GifFrameLayout f{1, 1, 8, 7, true, {}, randomPixels(56, 16, 4)};
    f.transparentIndex = 3;
    interlaced.frames.push_back(f);
    out << writeGif(interlaced);

    GifLayout animation{6, 6, true, randomColors(2, 5), {}};
    animation.frames.push_back({0, 0, 6, 6, false, {}, randomPixels(36, 2, 6)});
    GifFrameLayout second{2, 2, 3, 3, false, randomColors(8, 7), randomPixels(9, 8, 8)};
    second.delay = 10;
    animation.frames.push_back(second);
    out << writeGif(animation);

    GifLayout old{5, 4, false, randomColors(256, 9), {}};
    old.frames.push_back({0, 0, 5, 4, false, {}, randomPixels(20, 256, 10)});
    out << writeGif(old);
    return out;
}

// --- BMP and DIB -------------------------------------------------------------------------

struct Dib {
    QString name;
    QByteArray file;
    QByteArray packed;
};

QList<Dib> dibs()
{
    // Bands of a few colours, so that the run-length formats compress.
    QImage bands(32, 6, QImage::Format_RGB32);
    const QRgb band[] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200), qRgb(250, 250, 250)};
    for (int y = 0; y < bands.height(); ++y)
        for (int x = 0; x < bands.width(); ++x)
            bands.setPixel(x, y, band[(x / 8 + y / 3) % 4]);
    const struct {
        quint8 format;
        const char* name;
    } formats[] = {{PixelFormat1Bit, "1bit"},     {PixelFormat4Bit, "4bit"}, {PixelFormat4BitRLE, "rle4"},
                   {PixelFormat8Bit, "8bit"},     {PixelFormat8BitRLE, "rle8"}, {PixelFormat24Bit, "24bit"}};
    QList<Dib> out;
    for (const auto& f : formats) {
        TQmDIB dib;
        dib.AssignBitmap(Bitmap::fromImage(bands, 24));
        dib.SetPixelFormat(f.format);
        MemoryStream file;
        dib.SaveToStream(file);
        out.push_back({QString::fromLatin1(f.name), file.data(), dib.SaveToClipboardFormat()});
    }
    // A 32-bit top-down DIB with bit fields, written by hand.
    QByteArray packed;
    fixtures::put32(packed, 40);
    fixtures::put32(packed, 3);
    fixtures::put32(packed, quint32(-2));
    fixtures::put16(packed, 1);
    fixtures::put16(packed, 32);
    fixtures::put32(packed, BI_BITFIELDS);
    for (int i = 0; i < 5; ++i)
        fixtures::put32(packed, 0);
    fixtures::put32(packed, 0x00FF0000);
    fixtures::put32(packed, 0x0000FF00);
    fixtures::put32(packed, 0x000000FF);
    for (int i = 0; i < 6; ++i)
        fixtures::put32(packed, 0x00102030u * quint32(i + 1));
    out.push_back({QStringLiteral("32bit-fields"), QByteArray(), packed});
    return out;
}

// --- Metafiles ---------------------------------------------------------------------------

QByteArray recordedEmf()
{
    EmfPaintDevice device(QSize(80, 60));
    {
        QPainter p(&device);
        p.setPen(QPen(Qt::red, 2, Qt::DashLine));
        p.setBrush(Qt::blue);
        p.drawRect(5, 5, 30, 20);
        p.setBrush(QBrush(Qt::green, Qt::DiagCrossPattern));
        p.drawEllipse(40, 5, 30, 25);
        QPainterPath path;
        path.moveTo(5, 50);
        path.cubicTo(20, 30, 40, 70, 60, 40);
        path.closeSubpath();
        p.drawPath(path);
        p.setClipRect(QRect(10, 30, 50, 25));
        p.setFont(QFont(QStringLiteral("IPAGothic"), 10));
        p.drawText(QPoint(12, 45), QStringLiteral("Ab 名刺"));
        p.drawImage(QRect(50, 35, 20, 15), fixtures::noiseImage(4, 3, 12));
        p.setTransform(QTransform().rotate(20));
        p.drawPolyline(QPolygon({QPoint(0, 0), QPoint(30, 10), QPoint(20, 30)}));
    }
    return device.finish();
}

QByteArray writtenEmf()
{
    EmfWriter w(QRect(QPoint(0, 0), QPoint(2540, 2540)));
    w.setCompactPoints(true);
    w.setMapMode(8);
    w.setWindowExt(100, 100);
    w.setViewportExt(96, 96);
    w.saveDC();
    MetafilePen pen;
    pen.width = 3;
    pen.color = 0x0000FF;
    w.createPen(1, pen);
    w.selectObject(1);
    MetafileBrush brush;
    brush.color = 0x00FF00;
    w.createBrush(2, brush);
    w.selectObject(2);
    w.setRop2(7);
    w.roundRect(QRect(10, 10, 40, 30), QSize(8, 8));
    w.setRop2(13);
    w.arc(MetafileConst::ArcKind::Pie, QRect(50, 10, 40, 40), QPoint(90, 30), QPoint(50, 30));
    w.beginPath();
    w.moveTo(QPoint(10, 60));
    w.polyBezierTo({QPoint(30, 40), QPoint(50, 80), QPoint(70, 60)});
    w.closeFigure();
    w.endPath();
    w.strokeAndFillPath();
    w.intersectClipRect(QRect(0, 0, 80, 80));
    w.excludeClipRect(QRect(20, 20, 10, 10));
    MetafileFont font;
    font.height = -12;
    font.face = QStringLiteral("Arial");
    w.createFont(3, font);
    w.selectObject(3);
    w.setTextColor(0x800000);
    w.setBkMode(1);
    MetafileText text;
    text.reference = QPoint(10, 85);
    text.wideText = QStringLiteral("Card");
    text.dx = {8, 8, 8, 8};
    w.textOut(text);
    MetafileBlt blt;
    blt.dest = QRect(60, 60, 20, 20);
    blt.source = QRectF(0, 0, 4, 4);
    blt.image = fixtures::noiseImage(4, 4, 13);
    w.blt(blt);
    w.restoreDC(-1);
    w.deleteObject(1);
    return w.finish();
}

QByteArray wmf()
{
    using mftest::WmfBuilder;
    WmfBuilder b;
    b.rec(0x020B, {0, 0})                        // window origin
        .rec(0x020C, {96, 96})                   // window extent
        .rec(0x0102, {1})                        // background mode
        .rec(0x02FA, {0, 2, 0, 0x00FF, 0})       // pen
        .rec(0x012D, {0})
        .rec(0x02FC, {0, 0x8000, 0x0080, 0})     // brush
        .rec(0x012D, {1})
        .rec(0x041B, {40, 50, 10, 10})           // rectangle
        .rec(0x0418, {90, 90, 50, 50})           // ellipse
        .rec(0x0324, {3, 10, 80, 30, 60, 50, 90}) // polygon
        .rec(0x0214, {5, 5})                     // move to
        .rec(0x0213, {90, 5})                    // line to
        .rec(0x0416, {95, 95, 0, 0})             // intersect clip
        .rec(0x0209, {0x00FF, 0});               // text colour
    QByteArray font = WmfBuilder::u16(quint16(-14)) + WmfBuilder::u16(0) + WmfBuilder::u16(0) + WmfBuilder::u16(0)
                      + WmfBuilder::u16(400) + QByteArray(8, '\0') + QByteArray("Times New Roman").leftJustified(32, '\0');
    b.raw(0x02FB, font).rec(0x012D, {2});
    b.raw(0x0521, WmfBuilder::u16(4) + QByteArray("Card") + WmfBuilder::u16(70) + WmfBuilder::u16(20));
    return b.placeable();
}

// --- Design files ------------------------------------------------------------------------

QByteArray pictureBackground(int kindWord, const QByteArray& picture)
{
    MemoryStream s;
    WriteWord(s, kindWord);
    WriteWord(s, 2);
    WriteWord(s, 0);
    WriteInteger(s, qint32(picture.size()));
    s.write(picture);
    return s.data();
}

QByteArray designFile(const TSheetOptions& options, const QByteArray& background)
{
    std::unique_ptr<TSheetObject> sheet = SheetManager().CreateSheet();
    sheet->NewType(std::make_unique<TOnePaperType>(), options);
    for (TCardObjList* cards : {&sheet->FrontCards(), &sheet->BackCards()}) {
        for (auto& card : *cards) {
            if (background.isEmpty()) {
                card->GetBackImage().SetColor(0x3366CC);
            } else {
                MemoryStream record(background);
                card->GetBackImage().LoadFromStream(record);
            }
        }
    }
    MemoryStream out;
    out.write(DesignFileSignature);
    WriteWord(out, DataVersion);
    sheet->SaveToStream(out);
    return out.data();
}

// --- Objects of every kind ----------------------------------------------------------------

// Objects of a kind made from data pasted in one format, as a paste makes them.
std::vector<std::unique_ptr<TDrawObject>> pasted(const QString& mimeType, const QByteArray& bytes)
{
    QMimeData data;
    data.setData(mimeType, bytes);
    auto result = OleTransferManager().ReadDataObject(data);
    if (!result || result->objects.empty()) {
        std::fprintf(stderr, "no object pasted from %s\n", qPrintable(mimeType));
        std::exit(1);
    }
    return std::move(result->objects);
}

std::unique_ptr<TDrawObject> shape(std::unique_ptr<TDrawRectShape> object, TCoordRect rect, quint8 pattern,
                                   quint32 start, quint32 end)
{
    object->Rect() = rect;
    auto* fill = dynamic_cast<TDrawEllipse*>(object.get()) ? &static_cast<TDrawEllipse&>(*object).FillProperty()
                                                           : &static_cast<TDrawRectangle&>(*object).FillProperty();
    fill->Kind = 1;
    fill->Style = fsSolid;
    fill->Color = qint32(start);
    fill->EndColor = qint32(end);
    fill->GradPattern = pattern;
    return object;
}

std::unique_ptr<TDrawObject> line(qint32 x1, qint32 y1, qint32 x2, qint32 y2, quint8 arrows)
{
    auto object = std::make_unique<TDrawLine>();
    object->StEdProperty().StartPoint.SetPoint(x1, y1);
    object->StEdProperty().EndPoint.SetPoint(x2, y2);
    object->LineProperty().Width = TCoordValue(50);
    object->ArrowProperty().ArrowType = arrows;
    return object;
}

struct TextLayout {
    bool vertical = false;
    bool underline = false;
    bool wrap = false;
    bool fixedFrame = false;
    quint8 rotation = 0;
    quint8 shift = csLeft;
    qint32 charInterval = 0;
    qint32 lineInterval = 0;
};

std::unique_ptr<TDrawCharacter> text(TCoordRect rect, const TextLayout& layout, const QStringList& lines)
{
    auto object = std::make_unique<TDrawCharacter>();
    object->Rect() = rect;
    TCharProperty& c = object->CharProperty();
    c.FontName = Cp932String::fromUnicode(QStringLiteral("ＭＳ 明朝"));
    c.FontSize = 12;
    c.Vertical = layout.vertical;
    c.Underline = layout.underline;
    c.WrapMode = layout.wrap;
    c.FixedFrame = layout.fixedFrame;
    c.Rotation = layout.rotation;
    c.CharShift = layout.shift;
    c.CharInterval = TCoordValue(layout.charInterval);
    c.LineInterval = TCoordValue(layout.lineInterval);
    for (int i = 0; i < 4; ++i)
        object->MarginProperty().Margins[i] = TCoordValue(100 + 50 * i);
    for (const QString& l : lines)
        object->Lines().push_back(Cp932String::fromUnicode(l));
    return object;
}

// An embedded object's storage: its type, and its picture in one of the presentation formats.
QByteArray compoundFile(quint32 format, const QByteArray& picture, bool withDocument)
{
    std::vector<cfb::Stream> streams{
        {QStringLiteral("\x01CompObj"), cfb::compObj("Paintbrush Picture", "Paint.Picture")},
        {QStringLiteral("\x02OlePres000"), cfb::presentation(format, 1, 2540, 1270, picture)}};
    if (withDocument) {
        QByteArray native;
        const QByteArray file = "BM-not-really-a-bitmap";
        native += QByteArray(4, '\0') + QByteArray::fromHex("0200") + "card.bmp" + QByteArray(1, '\0');
        native += "C:\\card.bmp" + QByteArray(1, '\0') + QByteArray::fromHex("00000300");
        QByteArray length(4, '\0');
        cfb::put32(length, 0, 12);
        native += length + "C:\\tmp.bmp" + QByteArray(2, '\0');
        cfb::put32(length, 0, quint32(file.size()));
        native += length + file;
        cfb::put32(native, 0, quint32(native.size() - 4));
        streams.push_back({QStringLiteral("\x01Ole10Native"), native});
        streams.push_back({QStringLiteral("\x02OlePres001"), cfb::presentation(8, 4, 846, 846, cfb::dib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}))});
    }
    return cfb::build(streams, QByteArray::fromHex("0003000000000000c000000000000046")).bytes;
}

// A design of one card per face with the given objects on the front, the back holding a copy
// of the first one.
QByteArray designWith(const TSheetOptions& options, std::vector<std::unique_ptr<TDrawObject>> objects)
{
    std::unique_ptr<TSheetObject> sheet = SheetManager().CreateSheet();
    auto paper = std::make_unique<TOnePaperType>();
    paper->PaperName = Cp932String::fromAscii("Card");
    paper->Size = TCoordPoint(9100, 5500);
    paper->PrintableRect = TCoordRect(200, 200, 8900, 5300);
    sheet->NewType(std::move(paper), options);
    if (!sheet->BackCards().empty() && !objects.empty())
        sheet->BackCards().at(0)->InsertObject(0, objects.front()->Clone());
    TCardObject& front = *sheet->FrontCards().at(0);
    front.GetBackImage().SetColor(0xE0F0FF);
    for (auto& object : objects)
        front.InsertObject(front.ObjectCount(), std::move(object));
    MemoryStream out;
    out.write(DesignFileSignature);
    WriteWord(out, DataVersion);
    sheet->SaveToStream(out);
    return out.data();
}

// The records the text target reads: character, margins, frame, lines.
QByteArray textRecords(const TDrawCharacter& object)
{
    MemoryStream out;
    object.CharProperty().SaveToStream(out, nullptr);
    object.MarginProperty().SaveToStream(out, nullptr);
    object.RectProperty().SaveToStream(out, nullptr);
    object.StrListProperty().SaveToStream(out, nullptr);
    return out.data();
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    cfb::put16(b, 0, quint16(v));
    return b;
}

void writeObjectSeeds(const QByteArray& gif, const QByteArray& bmp, const QByteArray& emf, const QByteArray& wmf)
{
    const QByteArray storage = compoundFile(14, emf, false);
    const QByteArray storageWmf = compoundFile(3, cfb::wmfRedSquare(), true);
    const QByteArray storageDib = compoundFile(8, cfb::dib24(3, 2, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0}), false);
    const QString embedded = ClipboardFormats::privateMimeType(ProductCode, EmbeddedObjectFormatName());

    // Compound files of embedded objects.
    put(QStringLiteral("ole"), QStringLiteral("seed-emf"), storage);
    put(QStringLiteral("ole"), QStringLiteral("seed-wmf-document"), storageWmf);
    put(QStringLiteral("ole"), QStringLiteral("seed-dib"), storageDib);

    // Text objects.
    const TCoordRect frame(500, 400, 6500, 3000);
    const QStringList lines{QStringLiteral("名刺 Card 12"), QStringLiteral("株式会社　ヴィストレル"), QString()};
    const struct {
        const char* name;
        TextLayout layout;
    } layouts[] = {
        {"horizontal", {}},
        {"vertical-underlined", {.vertical = true, .underline = true, .lineInterval = 150}},
        {"turned-wrapped", {.wrap = true, .rotation = 1, .shift = csInterval, .charInterval = 30}},
        {"fixed-frame", {.fixedFrame = true, .rotation = 2, .shift = csCenter}},
    };
    std::vector<std::unique_ptr<TDrawObject>> texts;
    for (const auto& l : layouts) {
        auto object = text(frame, l.layout, lines);
        put(QStringLiteral("text"), QStringLiteral("seed-%1").arg(QLatin1String(l.name)), textRecords(*object));
        texts.push_back(std::move(object));
    }

    // Designs with objects of every kind; the last byte chooses the printing settings.
    std::vector<std::unique_ptr<TDrawObject>> shapes;
    shapes.push_back(shape(std::make_unique<TDrawRectangle>(), TCoordRect(300, 300, 4000, 2500), 4, 0x0000FF, 0xFF0000));
    shapes.push_back(shape(std::make_unique<TDrawEllipse>(), TCoordRect(4200, 300, 8800, 5200), 5, 0x00FF00, 0x800080));
    shapes.push_back(shape(std::make_unique<TDrawRectangle>(), TCoordRect(300, 2700, 4000, 5200), 2, 0xFFFFFF, 0x000000));
    shapes.push_back(line(200, 5300, 8900, 200, 3));
    shapes.push_back(std::move(texts.front()));
    put(QStringLiteral("draw"), QStringLiteral("seed-shapes.vtd"),
        designWith({0, false, true, false}, std::move(shapes)) + QByteArray(1, '\x00'));

    std::vector<std::unique_ptr<TDrawObject>> pictures;
    for (auto [mime, bytes] : {std::pair{QStringLiteral("image/gif"), gif}, std::pair{ClipboardFormats::bmp(), bmp},
                               std::pair{ClipboardFormats::emf(), emf}, std::pair{ClipboardFormats::wmf(), wmf},
                               std::pair{embedded, storage}})
        for (auto& object : pasted(mime, bytes))
            pictures.push_back(std::move(object));
    put(QStringLiteral("draw"), QStringLiteral("seed-pictures.vtd"),
        designWith({}, std::move(pictures)) + QByteArray(1, '\x31'));

    std::vector<std::unique_ptr<TDrawObject>> turned;
    for (size_t i = 1; i < texts.size(); ++i)
        turned.push_back(std::move(texts[i]));
    put(QStringLiteral("draw"), QStringLiteral("seed-texts.vtd"),
        designWith({1, false, true, true}, std::move(turned)) + QByteArray(1, '\x66'));

    // Clipboard data: a format byte, then the data.
    const auto clip = [](int format, const char* name, const QByteArray& bytes) {
        put(QStringLiteral("paste"), QStringLiteral("seed-%1").arg(QLatin1String(name)), QByteArray(1, char(format)) + bytes);
    };
    {
        std::vector<std::unique_ptr<TDrawObject>> objects;
        objects.push_back(shape(std::make_unique<TDrawEllipse>(), TCoordRect(0, 0, 3000, 2000), 5, 0x0000FF, 0xFF0000));
        objects.push_back(line(0, 0, 3000, 2000, 2));
        objects.push_back(text(TCoordRect(100, 100, 2900, 1900), {}, {QStringLiteral("名刺")}));
        for (auto& object : pasted(embedded, storage))
            objects.push_back(std::move(object));
        std::unique_ptr<QMimeData> copy(OleTransferManager().MakeSendData(std::move(objects), TCoordSystem(10000, 10000, 378, 378)));
        // Read as another process's copy: a header no live copy has.
        QByteArray header = copy->data(ClipboardFormats::privateMimeType(ProductCode, ClipboardHeaderFormatName));
        header[4] = char(header[4] ^ 0x55);
        clip(0, "private", header + copy->data(ClipboardFormats::privateMimeType(ProductCode, ClipboardDataFormatName)));
        const QByteArray descriptor = copy->data(ClipboardFormats::privateMimeType(ProductCode, QStringLiteral("Object Descriptor")));
        clip(1, "embedded", le16(int(descriptor.size())) + descriptor + storageWmf);
    }
    clip(2, "embed-source", le16(0) + storageDib);
    clip(3, "text-utf8", QStringLiteral("名刺\r\nCard\n\n12").toUtf8());
    clip(4, "text", QByteArray("Card\rline"));
    clip(5, "emf", emf);
    clip(6, "wmf", wmf);
    const QImage photo = fixtures::noiseImage(6, 5, 21);
    clip(7, "png", encoded(photo, "png"));
    clip(8, "bmp", bmp);
    clip(9, "jpeg", fixtures::writeJpeg(photo));
    clip(10, "gif", gif);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    g_root = QString::fromLocal8Bit(argv[1]);
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    RegisterDrawObjectKinds();
    SheetManager().SetSheetClass<TVrelSheetObject>();
    ScriptedUserPrompts prompts;

    const QList<QByteArray> gifFiles = gifs();
    for (int i = 0; i < gifFiles.size(); ++i) {
        put(QStringLiteral("gif"), QStringLiteral("seed-%1.gif").arg(i), gifFiles[i]);
        put(QStringLiteral("picture"), QStringLiteral("seed-%1.gif").arg(i), gifFiles[i]);
    }
    const QList<Dib> dibList = dibs();
    for (const Dib& d : dibList) {
        if (!d.file.isEmpty()) {
            put(QStringLiteral("dib"), QStringLiteral("seed-%1.bmp").arg(d.name), d.file);
            put(QStringLiteral("picture"), QStringLiteral("seed-%1.bmp").arg(d.name), d.file);
        }
        put(QStringLiteral("dib"), QStringLiteral("seed-%1.dib").arg(d.name), d.packed);
    }
    const QByteArray emf1 = recordedEmf(), emf2 = writtenEmf(), wmf1 = wmf();
    for (const QString& target : {QStringLiteral("metafile"), QStringLiteral("picture")}) {
        put(target, QStringLiteral("seed-recorded.emf"), emf1);
        put(target, QStringLiteral("seed-written.emf"), emf2);
        put(target, QStringLiteral("seed-records.wmf"), wmf1);
    }
    const QImage photo = fixtures::noiseImage(9, 7, 14);
    put(QStringLiteral("picture"), QStringLiteral("seed.jpg"), fixtures::writeJpeg(photo));
    put(QStringLiteral("picture"), QStringLiteral("seed-cmyk.jpg"),
        fixtures::writeJpeg(photo, 80, fixtures::JpegColours::InvertedCmyk));
    put(QStringLiteral("picture"), QStringLiteral("seed.tif"), fixtures::writeTiff(photo, {2, false, true}));

    put(QStringLiteral("design"), QStringLiteral("seed-colour.vtd"), designFile({}, {}));
    put(QStringLiteral("design"), QStringLiteral("seed-two-sided.vtd"),
        designFile({.BackSide = true, .Mirrored = true}, {}));
    put(QStringLiteral("design"), QStringLiteral("seed-bmp.vtd"),
        designFile({}, pictureBackground(0x8002, dibList[2].file)));
    put(QStringLiteral("design"), QStringLiteral("seed-gif.vtd"), designFile({}, pictureBackground(0x8002, gifFiles[1])));
    put(QStringLiteral("design"), QStringLiteral("seed-wmf.vtd"), designFile({.Rotation = 1}, pictureBackground(0x0002, wmf1)));

    writeObjectSeeds(gifFiles[1], dibList[3].file, emf2, wmf1);

    std::fprintf(stderr, "%d seeds written\n", g_written);
    return 0;
}
