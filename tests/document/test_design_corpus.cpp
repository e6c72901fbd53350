// Opens every design file of a folder, saves it again to a temporary file and compares. The
// folder is the one VREL_DESIGN_CORPUS names; without it, a corpus the test writes itself:
// designs of every sheet option, background kind (colour, each picture format) and object
// kind the tests make, an older version, and damaged files. The files are opened twice: with
// the test's own object kinds, and with the program's own kinds (text, shapes, lines,
// pictures, embedded objects, groups), for which the written corpus has designs of its own.
// One line per file on standard output:
//   <name> TAB same | changed | refused TAB <the message the user would see>
// A damaged file must give exactly one message and nothing else; a file that opens must save
// without a message, open again, and save the same bytes the second time; a version-400 file
// without bitmap pictures and not turned must save back byte for byte. In the written corpus, good-* files
// must open and bad-* files must be refused.

#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"

#include "CompoundFileBuilder.h"
#include "DocumentTestObjects.h"
#include "Hyper/Illust.h"
#include "base/ProgramIdentity.h"
#include "document/OleClientItem.h"
#include "editor/CharObject.h"
#include "editor/IllustObject.h"
#include "editor/LineObject.h"
#include "editor/ObjectKinds.h"
#include "editor/OleObject.h"
#include "editor/ShapeObjects.h"
#include "base/StreamPrimitives.h"
#include "platform/EmfWriter.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bitmap pictures are stored as BMP files and are written back in the program's own BMP
// layout, so their bytes may change. A BMP file header is "BM", its file size, two zero
// words and the offset of the bits.
bool mayHoldBitmapPicture(const QByteArray& bytes)
{
    for (qsizetype at = bytes.indexOf("BM"); at >= 0; at = bytes.indexOf("BM", at + 1)) {
        if (bytes.size() - at < 14)
            return false;
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const quint32 size = quint32(p[2]) | quint32(p[3]) << 8 | quint32(p[4]) << 16 | quint32(p[5]) << 24;
        const bool reservedZero = p[6] == 0 && p[7] == 0 && p[8] == 0 && p[9] == 0;
        if (reservedZero && size >= 26 && size <= quint64(bytes.size() - at))
            return true;
    }
    return false;
}

// A sheet stored turned is turned upright when it opens, so it saves back changed.
bool storedTurned(const QByteArray& bytes)
{
    try {
        MemoryStream stream(bytes);
        stream.seek(8);
        ReadPaperType(stream);
        return (ReadInteger(stream) & 3) != 0;
    } catch (const Exception&) {
        return false;
    }
}

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

void report(const QString& name, const QString& outcome)
{
    std::printf("%s\t%s\n", name.toUtf8().constData(), outcome.toUtf8().constData());
    std::fflush(stdout);
}

// --- the written corpus -------------------------------------------------------------------

void putWord(QByteArray& out, int v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void putInt(QByteArray& out, quint32 v)
{
    putWord(out, int(v & 0xFFFF));
    putWord(out, int(v >> 16));
}

// A 24-bit BMP of a colour block.
QByteArray bmpPicture()
{
    QByteArray out("BM");
    const int w = 5, h = 3, stride = 16;
    putInt(out, quint32(54 + stride * h));
    putInt(out, 0);
    putInt(out, 54);
    putInt(out, 40);
    putInt(out, w);
    putInt(out, h);
    putWord(out, 1);
    putWord(out, 24);
    for (int i = 0; i < 6; ++i)
        putInt(out, 0);
    for (int y = 0; y < h; ++y) {
        QByteArray row;
        for (int x = 0; x < w; ++x)
            row += QByteArray(1, char(x * 50)) + char(y * 80) + char(200);
        row.resize(stride, 0);
        out += row;
    }
    return out;
}

// The smallest GIF: one transparent pixel.
QByteArray gifPicture()
{
    return QByteArray::fromHex("474946383961010001008000"
                               "00ffffff00000021f90401000000002c00000000010001000002024401003b");
}

// A placeable WMF with a pen, a brush, a rectangle and an ellipse.
QByteArray wmfPicture()
{
    QByteArray records;
    const auto record = [&](int function, std::initializer_list<int> words) {
        putInt(records, quint32(3 + words.size()));
        putWord(records, function);
        for (int w : words)
            putWord(records, w);
    };
    record(0x020B, {0, 0});
    record(0x020C, {100, 100});
    record(0x02FA, {0, 2, 0, 0x00FF, 0});
    record(0x02FC, {0, 0xFF00, 0, 0});
    record(0x012D, {0});
    record(0x012D, {1});
    record(0x041B, {80, 80, 10, 10});
    record(0x0418, {90, 60, 40, 20});
    record(0x0000, {});
    QByteArray header;
    putWord(header, 1);
    putWord(header, 9);
    putWord(header, 0x300);
    putInt(header, quint32((18 + records.size()) / 2));
    putWord(header, 2);
    putInt(header, 8);
    putWord(header, 0);
    QByteArray placeable;
    putInt(placeable, 0x9AC6CDD7);
    for (int v : {0, 0, 0, 100, 100, 96})
        putWord(placeable, v);
    putInt(placeable, 0);
    quint16 sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= quint16(uchar(placeable[2 * i]) | uchar(placeable[2 * i + 1]) << 8);
    putWord(placeable, sum);
    return placeable + header + records;
}

QByteArray emfPicture()
{
    EmfWriter w(QRect(QPoint(0, 0), QPoint(2540, 1270)));
    MetafileBrush brush;
    brush.color = 0x3366CC;
    const uint32_t index = w.newObjectIndex();
    w.createBrush(index, brush);
    w.selectObject(index);
    w.rectangle(QRect(QPoint(4, 4), QPoint(90, 40)));
    w.ellipse(QRect(QPoint(20, 10), QPoint(70, 45)));
    return w.finish();
}

// A picture background record: kind word (picture, printed), then the illustration record.
void setPictureBackground(TCardBackImage& back, const QByteArray& picture)
{
    QByteArray record;
    putWord(record, 2);
    putWord(record, 2);
    putWord(record, 0);
    putInt(record, quint32(picture.size()));
    record += picture;
    MemoryStream in(record);
    back.LoadFromStream(in);
}

std::unique_ptr<TSheetObject> newSheet(const TSheetOptions& options, qint32 width = 10000, qint32 height = 14800)
{
    std::unique_ptr<TSheetObject> sheet = SheetManager().CreateSheet();
    auto paper = std::make_unique<TOnePaperType>();
    paper->PaperName = Cp932String::fromAscii("Card");
    paper->Group = Cp932String::fromAscii("PDF");
    paper->Size = TCoordPoint(width, height);
    paper->PrintableRect = TCoordRect(500, 700, width - 500, height - 900);
    sheet->NewType(std::move(paper), options);
    return sheet;
}

QByteArray savedBytes(TSheetObject& sheet, const QString& path)
{
    EXPECT_TRUE(sheet.SaveAsTemplate(path)) << path.toStdString();
    return readAll(path);
}

// Writes the corpus into the folder.
void writeCorpus(const QString& folder)
{
    EnsureTestRegistry();
    const auto path = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile out(path(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };

    // Sheet options.
    struct Layout {
        const char* name;
        TSheetOptions options;
        bool grid;
    };
    const Layout layouts[] = {
        {"good-plain.vtd", {}, false},
        {"good-landscape.vtd", {1, false, false, false}, false},
        {"good-two-sided.vtd", {0, false, true, false}, true},
        {"good-two-sided-mirrored.vtd", {0, false, true, true}, false},
        {"good-separate-cards.vtd", {1, true, true, true}, true},
    };
    for (const Layout& l : layouts) {
        auto sheet = newSheet(l.options);
        sheet->GridShown = l.grid;
        sheet->SnapToGrid = l.grid;
        sheet->GridStyle = l.grid ? 1 : 0;
        sheet->GridPitch = TCoordValue(250);
        sheet->FrontCards().at(0)->GetBackImage().SetColor(0x204080);
        if (!sheet->BackCards().empty()) {
            // A background that is shown but not printed.
            sheet->BackCards().at(0)->GetBackImage().SetColor(0x80FF00);
            sheet->BackCards().at(0)->GetBackImage().SetPrint(false);
        }
        if (l.grid) {
            sheet->XGuides() = {TCoordValue(1000), TCoordValue(4550)};
            sheet->YGuides() = {TCoordValue(-200), TCoordValue(2750), TCoordValue(14000)};
        }
        savedBytes(*sheet, path(l.name));
    }

    // Backgrounds of every picture format.
    const struct {
        const char* name;
        QByteArray picture;
    } pictures[] = {
        {"good-picture-bmp.vtd", bmpPicture()},
        {"good-picture-gif.vtd", gifPicture()},
        {"good-picture-wmf.vtd", wmfPicture()},
        {"good-picture-emf.vtd", emfPicture()},
    };
    for (const auto& p : pictures) {
        auto sheet = newSheet({});
        setPictureBackground(sheet->FrontCards().at(0)->GetBackImage(), p.picture);
        savedBytes(*sheet, path(p.name));
    }

    // Objects of every kind: a group of a plate and a spot, a locked rectangle with its fill.
    QByteArray objects;
    {
        auto sheet = newSheet({0, false, true, false});
        TCardObject& card = *sheet->FrontCards().at(0);
        auto group = std::make_unique<TDrawGroup>();
        group->AddMember(MakeObject<TTestPlate>(100, 100, 2000, 1500));
        group->AddMember(MakeObject<TTestSpot>(300, 400, 900, 800));
        card.InsertObject(0, std::move(group));
        auto rect = MakeObject<TTestRect>(2500, 3000, 6000, 5000, true);
        rect->Fill().Color = 0x00FF00;
        rect->Fill().Style = 2;
        rect->Fill().Ratio = 0.5f;
        rect->Fill().Name = Cp932String::fromUnicode(QStringLiteral("塗り"));
        card.InsertObject(1, std::move(rect));
        sheet->BackCards().at(0)->InsertObject(0, MakeObject<TTestSpot>(10, 10, 20, 20));
        objects = savedBytes(*sheet, path("good-objects.vtd"));
    }

    // An older version of the same layout, and a newer one the program does not know.
    QByteArray older = objects;
    older[6] = char(300 & 0xFF);
    older[7] = char(300 >> 8);
    write("older-version.vtd", older);
    QByteArray newer = objects;
    newer[6] = char(401 & 0xFF);
    newer[7] = char(401 >> 8);
    write("bad-newer-version.vtd", newer);

    // Damaged files: cut at several places, a foreign signature, an absurd paper size, a
    // non-zero reserved word, nothing at all.
    for (const qsizetype cut : {qsizetype(3), qsizetype(10), objects.size() / 3, objects.size() / 2, objects.size() - 1}) {
        const QByteArray name = "bad-cut-" + QByteArray::number(cut) + ".vtd";
        write(name.constData(), objects.left(cut));
    }
    QByteArray foreign = objects;
    foreign.replace(0, 6, "J&X-PP");
    write("bad-foreign.vtd", foreign);
    // The paper's width: after the signature and version (8), the class id (4), the two
    // names (4 + 4, 4 + 3) and two reserved words.
    const qsizetype widthAt = 8 + 4 + 8 + 7 + 2 + 2;
    QByteArray wide = objects;
    wide.replace(widthAt, 4, QByteArray::fromHex("ffffff7f"));
    write("bad-paper-width.vtd", wide);
    // The word before the printable rectangle follows the size (a point record of 14 bytes).
    QByteArray reserved = objects;
    reserved[widthAt - 4 + 14] = 1;
    write("bad-reserved-word.vtd", reserved);
    write("bad-empty.vtd", QByteArray());
}

// Opens, saves and reopens every design file of the folder; in a written corpus good-* files
// must open and bad-* files must be refused.
void checkFolder(const QString& folder, bool written)
{
    const QDir dir(folder);
    ASSERT_TRUE(dir.exists()) << folder.toStdString();
    const QStringList names = dir.entryList({QStringLiteral("*.") + DesignFileType}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    const QString scratch = testsupport::freshDir(QStringLiteral("corpus"));

    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const QByteArray original = readAll(path);
        ScriptedUserPrompts prompts;
        std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(path);
        if (!sheet) {
            ASSERT_EQ(prompts.log().size(), 1u) << name.toStdString();
            const QString message = prompts.log()[0].text;
            EXPECT_TRUE(message == SheetTexts::versionMismatch()
                        || message.endsWith(QLatin1Char('\r') + path + SheetTexts::cannotRead()))
                << name.toStdString() << ": " << message.toStdString();
            report(name, QStringLiteral("refused\t") + oneLine(message));
            if (written) {
                EXPECT_FALSE(name.startsWith(QStringLiteral("good-"))) << name.toStdString() << ": " << message.toStdString();
            }
            continue;
        }
        if (written) {
            EXPECT_FALSE(name.startsWith(QStringLiteral("bad-"))) << name.toStdString() << " opened";
        }
        EXPECT_TRUE(prompts.log().empty()) << name.toStdString();

        const QString first = scratch + QStringLiteral("/first.") + DesignFileType;
        const QString second = scratch + QStringLiteral("/second.") + DesignFileType;
        ASSERT_TRUE(sheet->SaveAsTemplate(first)) << name.toStdString() << ": " << prompts.texts().join('|').toStdString();
        const QByteArray saved = readAll(first);
        const bool same = saved == original;
        report(name, same ? QStringLiteral("same") : QStringLiteral("changed"));

        const int version = original.size() >= 8 ? (uchar(original[6]) | uchar(original[7]) << 8) : -1;
        if (version == DataVersion && !sheet->IsOldFormat() && !mayHoldBitmapPicture(original) && !storedTurned(original)) {
            EXPECT_TRUE(same) << name.toStdString();
        }

        // What was saved opens again and saves to the same bytes.
        std::unique_ptr<TSheetObject> again = TSheetObject::OpenFile(first);
        ASSERT_NE(again, nullptr) << name.toStdString() << ": " << prompts.texts().join('|').toStdString();
        ASSERT_TRUE(again->SaveAsTemplate(second)) << name.toStdString();
        EXPECT_EQ(readAll(second), saved) << name.toStdString();
        EXPECT_TRUE(prompts.log().empty()) << name.toStdString();
    }
}

// --- the written corpus of the program's own kinds ------------------------------------------

std::shared_ptr<I_Illust> illust(int type, const QByteArray& picture)
{
    QByteArray record;
    putWord(record, type);
    putWord(record, 0);
    putInt(record, quint32(picture.size()));
    record += picture;
    MemoryStream in(record);
    std::shared_ptr<I_Illust> out = NewIllust();
    out->LoadFromStream(in);
    return out;
}

// An embedded object whose storage holds its type and an enhanced-metafile presentation.
std::shared_ptr<I_OleClientItem> oleItem()
{
    const QByteArray storage =
        cfb::build({{QStringLiteral("\x01CompObj"), cfb::compObj("Paintbrush Picture", "Paint.Picture")},
                    {QStringLiteral("\x02OlePres000"), cfb::presentation(14, 1, 2540, 1270, emfPicture())}})
            .bytes;
    QByteArray record("BDOC");
    putInt(record, 1);
    putInt(record, quint32(storage.size()));
    record += storage;
    MemoryStream in(record);
    std::shared_ptr<I_OleClientItem> item = NewOleClientItemObject();
    item->LoadFromStream(in);
    return item;
}

template <class T>
std::unique_ptr<T> placed(qint32 left, qint32 top, qint32 right, qint32 bottom)
{
    auto object = std::make_unique<T>();
    object->Rect() = TCoordRect(left, top, right, bottom);
    return object;
}

void writeKindsCorpus(const QString& folder)
{
    const auto path = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile out(path(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };

    // Every kind: a group of a rectangle and an ellipse, a line, a text, a gradient-filled
    // rectangle and ellipse, pictures of the formats kept byte for byte (a WMF shown twice
    // writes it once), and an embedded object shown twice.
    auto sheet = newSheet({0, false, true, false});
    TCardObject& card = *sheet->FrontCards().at(0);
    auto group = std::make_unique<TDrawGroup>();
    group->AddMember(placed<TDrawRectangle>(100, 100, 2000, 1500));
    group->AddMember(placed<TDrawEllipse>(300, 400, 900, 800));
    card.InsertObject(0, std::move(group));
    auto line = std::make_unique<TDrawLine>();
    line->StEdProperty().StartPoint.SetPoint(200, 7000);
    line->StEdProperty().EndPoint.SetPoint(9000, 300);
    line->ArrowProperty().ArrowType = 3;
    card.InsertObject(1, std::move(line));
    auto text = placed<TDrawCharacter>(500, 2000, 9000, 5000);
    text->Lines() = {Cp932String::fromUnicode(QStringLiteral("名刺 Card")), Cp932String(),
                     Cp932String::fromUnicode(QStringLiteral("株式会社"))};
    text->CharProperty().Vertical = true;
    text->CharProperty().Underline = true;
    text->CharProperty().CharInterval = TCoordValue(25);
    text->MarginProperty().Margins[1] = TCoordValue(150);
    card.InsertObject(2, std::move(text));
    for (int kind : {0, 1}) {
        std::unique_ptr<TDrawRectShape> shape;
        TFillProperty* fill;
        if (kind == 0) {
            auto r = placed<TDrawRectangle>(1000, 6000, 5000, 9000);
            fill = &r->FillProperty();
            shape = std::move(r);
        } else {
            auto e = placed<TDrawEllipse>(5000, 6000, 9500, 12000);
            fill = &e->FillProperty();
            shape = std::move(e);
        }
        fill->Kind = 1;
        fill->Style = fsSolid;
        fill->Color = 0x0000FF;
        fill->EndColor = 0xFF0000;
        fill->GradPattern = quint8(4 + kind);
        card.InsertObject(card.ObjectCount(), std::move(shape));
    }
    const std::shared_ptr<I_Illust> wmf = illust(0, wmfPicture());
    const struct {
        int type;
        QByteArray bytes;
    } pictures[] = {{5, gifPicture()}, {1, emfPicture()}};
    for (const auto& p : pictures) {
        auto picture = placed<TDrawIllust>(1000, 9500, 4000, 12000);
        picture->IllustProperty().SetIllust(illust(p.type, p.bytes));
        card.InsertObject(card.ObjectCount(), std::move(picture));
    }
    for (int i = 0; i < 2; ++i) {
        auto picture = placed<TDrawIllust>(100 * i, 12500, 3000 + 100 * i, 14000);
        picture->IllustProperty().SetIllust(wmf);
        card.InsertObject(card.ObjectCount(), std::move(picture));
    }
    const std::shared_ptr<I_OleClientItem> item = oleItem();
    for (TCardObject* face : {&card, sheet->BackCards().at(0).get()}) {
        auto ole = placed<TDrawOleObject>(4000, 12500, 9000, 14000);
        ole->OleProperty().SetOleItem(item);
        face->InsertObject(face->ObjectCount(), std::move(ole));
    }
    const QByteArray every = savedBytes(*sheet, path(QStringLiteral("good-kinds-every.vtd")));
    for (const qsizetype cut : {every.size() / 4, every.size() / 2, every.size() * 3 / 4, every.size() - 1}) {
        write(QStringLiteral("bad-kinds-cut-%1.vtd").arg(cut), every.left(cut));
    }
    // An embedded object whose record does not begin as one.
    const qsizetype bdoc = every.indexOf("BDOC");
    ASSERT_GT(bdoc, 0);
    QByteArray foreign = every;
    foreign.replace(bdoc, 4, "XDOC");
    write(QStringLiteral("bad-kinds-ole-record.vtd"), foreign);
    // An embedded object whose storage is no compound file.
    QByteArray storage = every;
    storage[bdoc + 12] = 'X';
    write(QStringLiteral("bad-kinds-ole-storage.vtd"), storage);
}

} // namespace

TEST(DesignCorpus, EveryFileOpensAndSavesBackOrIsRefusedWithOneMessage)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    EnsureTestRegistry();
    // Files are opened as the program opens them, with its own sheet class.
    SheetManager().SetSheetClass<TVrelSheetObject>();
    QString folder = QString::fromLocal8Bit(qgetenv("VREL_DESIGN_CORPUS"));
    const bool written = folder.isEmpty();
    if (written) {
        folder = testsupport::freshDir(QStringLiteral("design-corpus"));
        writeCorpus(folder);
    }
    checkFolder(folder, written);
    SheetManager().SetSheetClass<TSheetObject>();
}

TEST(DesignCorpus, ProgramKindsOpenAndSaveBackOrAreRefusedWithOneMessage)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    UseDrawObjRegistry(DrawObjectKinds(), DrawObjectKindNames());
    SheetManager().SetSheetClass<TVrelSheetObject>();
    QString folder = QString::fromLocal8Bit(qgetenv("VREL_DESIGN_CORPUS"));
    const bool written = folder.isEmpty();
    if (written) {
        folder = testsupport::freshDir(QStringLiteral("design-corpus-kinds"));
        writeKindsCorpus(folder);
        // The files of the other corpus that hold no objects, or are refused before their
        // objects: sheet options, backgrounds, damaged headers.
        const QString others = testsupport::freshDir(QStringLiteral("design-corpus-others"));
        EnsureTestRegistry();
        writeCorpus(others);
        UseDrawObjRegistry(DrawObjectKinds(), DrawObjectKindNames());
        for (const QString& name : QDir(others).entryList({QStringLiteral("*.") + DesignFileType}, QDir::Files)) {
            if (name == QStringLiteral("good-objects.vtd") || name == QStringLiteral("older-version.vtd")
                || (name.startsWith(QStringLiteral("bad-cut-")) && name.size() > 14))
                continue;
            QFile::copy(others + QLatin1Char('/') + name, folder + QLatin1Char('/') + name);
        }
    }
    checkFolder(folder, written);
    SheetManager().SetSheetClass<TSheetObject>();
    EnsureTestRegistry();
}
