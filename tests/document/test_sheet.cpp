#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"

#include "base/BaseContainers.h"
#include "base/ProgramIdentity.h"
#include "base/StreamPrimitives.h"
#include "document/Operation.h"
#include "platform/PrintSystem.h"
#include "platform/UserPrompts.h"
#include "printing/PrinterControl.h"
#include "support/TestSupport.h"
#include "ThreeSlotPaper.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <limits>

using testsupport::freshDir;
using testsupport::hex;

namespace {

// Writes a design file field by field and remembers where every checked reserved word lies.
struct FileBuilder {
    QByteArray bytes;
    std::vector<qsizetype> reserved;

    void raw(const QByteArray& b) { bytes += b; }
    void word(int v)
    {
        bytes += char(v & 0xFF);
        bytes += char((v >> 8) & 0xFF);
    }
    void int32(qint32 v)
    {
        word(v & 0xFFFF);
        word((quint32(v) >> 16) & 0xFFFF);
    }
    void reservedWord()
    {
        reserved.push_back(bytes.size());
        word(0);
    }
    void value(qint32 v)
    {
        reservedWord();
        int32(v);
    }
    void point(qint32 x, qint32 y)
    {
        reservedWord();
        value(x);
        value(y);
    }
    void rect(qint32 l, qint32 t, qint32 r, qint32 b)
    {
        reservedWord();
        point(l, t);
        point(r, b);
    }
    void string(const QByteArray& s)
    {
        int32(qint32(s.size()));
        raw(s);
    }
    void guides(const std::vector<qint32>& values)
    {
        reservedWord();
        word(int(values.size()));
        for (qint32 v : values) {
            reservedWord();
            value(v);
        }
    }
    // An empty card face: reserved word (not checked by the card), printed empty background,
    // no objects.
    void emptyCard() { raw(hex("00 00 00 80 00 00")); }
};

struct FileSpec {
    int version = 400;
    qint32 paperId = 2;
    qint32 width = 10000, height = 14700;
    qint32 left = 500, top = 500, right = 9500, bottom = 14000;
    quint32 flags = 0x10;
    std::vector<qint32> xGuides = {};
    std::vector<qint32> yGuides = {};
    int count = 1;
    int cards = 1;
};

FileBuilder buildFile(const FileSpec& spec)
{
    FileBuilder b;
    b.raw("J&X-DT");
    b.word(spec.version);
    b.int32(spec.paperId);
    b.string("Card");
    b.string("PDF");
    b.point(spec.width, spec.height);
    b.reservedWord();
    b.rect(spec.left, spec.top, spec.right, spec.bottom);
    b.int32(qint32(spec.flags));
    b.value(500);
    b.guides(spec.xGuides);
    b.guides(spec.yGuides);
    b.word(spec.count);
    for (int i = 0; i < spec.cards; ++i)
        b.emptyCard();
    return b;
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

class SheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramIdentity();
        RegisterPaperTypeClasses();
        dir = freshDir(QStringLiteral("sheets"));
    }
    void TearDown() override { SheetManager().SetSheetClass<TSheetObject>(); }

    QString path(const char* name) const { return dir + QLatin1Char('/') + QString::fromUtf8(name); }

    // Opens the file and expects one message: the failure, CR, the file name and the ending.
    void expectRefused(const QString& file, const QString& reason, const std::string& what)
    {
        ScriptedUserPrompts prompts;
        EXPECT_EQ(TSheetObject::OpenFile(file), nullptr) << what;
        ASSERT_EQ(prompts.log().size(), 1u) << what;
        const QString expected = reason.isEmpty() ? QString() : reason + QLatin1Char('\r') + file + SheetTexts::cannotRead();
        if (!reason.isEmpty())
            EXPECT_EQ(prompts.log()[0].text, expected) << what;
        else
            EXPECT_TRUE(prompts.log()[0].text.endsWith(QLatin1Char('\r') + file + SheetTexts::cannotRead()))
                << what << " " << prompts.log()[0].text.toStdString();
        EXPECT_EQ(prompts.log()[0].icon, UserPrompts::Error);
    }

    QString dir;
};

// A drawing object that notes the number it is printed with.
class NumberProbe : public TDrawObject {
public:
    explicit NumberProbe(std::vector<qint32>& log) : log(log) {}
    const TDrawObjClass& GetClass() const override
    {
        static const TDrawObjClass probe{"NumberProbe", nullptr};
        return probe;
    }
    void PrintOn(I_GraphicsCanvas&, const TFloatRect&, TDrawingContext* context) override
    {
        log.push_back(context ? context->Number : -1);
    }
    std::vector<qint32>& log;
};

class CountingSink : public I_GraphicsCanvas {
public:
    bool isRecording() override { return true; }
    void addElement(std::unique_ptr<TGraphicsElement>) override {}
    void pushClipArea(const TFloatRect&) override { ++slots_; }
    void popClipArea() override {}
    qint32 getTag() override { return 0; }
    void setTag(qint32) override {}
    int slots_ = 0;
};

class SheetCounter : public TSheetAdapter {
public:
    void SheetChanged(TSheetObject* sheet) override { told.push_back(sheet); }
    std::vector<TSheetObject*> told;
};

} // namespace

TEST_F(SheetTest, MinimalFileOpensAndSavesToTheSameBytes)
{
    const FileBuilder built = buildFile({});
    // The tail after the paper type, as the format gives it for a new sheet.
    EXPECT_TRUE(built.bytes.endsWith(hex("10 00 00 00 00 00 f4 01 00 00 00 00 00 00 00 00 00 00 01 00"
                                         "00 00 00 80 00 00")));
    const QString file = writeFile(path("minimal.vtd"), built.bytes);

    ScriptedUserPrompts prompts;
    std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(file);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(prompts.log().empty());
    EXPECT_EQ(sheet->GetFileName(), file);
    EXPECT_EQ(sheet->GetTitle(), QStringLiteral("minimal"));
    EXPECT_TRUE(sheet->GridShown);
    EXPECT_EQ(sheet->GridPitch.GetValue(), 500);
    EXPECT_EQ(sheet->FrontCards().size(), 1u);
    EXPECT_TRUE(sheet->BackCards().empty());
    EXPECT_FALSE(sheet->IsModified());
    EXPECT_FALSE(sheet->IsOldFormat());
    EXPECT_EQ(sheet->GetPaperType().Size.GetY().GetValue(), 14700);

    const QString copy = path("copy.vtd");
    ASSERT_TRUE(sheet->SaveAs(copy));
    EXPECT_EQ(readFile(copy), built.bytes);
    EXPECT_EQ(sheet->GetFileName(), copy);
}

TEST_F(SheetTest, DamagedFilesGiveNothingAndOneMessage)
{
    const FileBuilder built = buildFile({});
    // Every truncation.
    for (qsizetype n = 0; n < built.bytes.size(); ++n) {
        const QString file = writeFile(path("cut.vtd"), built.bytes.left(n));
        expectRefused(file, QString(), "cut at " + std::to_string(n));
    }
    // Every reserved word that the readers check, set to 1.
    for (qsizetype offset : built.reserved) {
        QByteArray bytes = built.bytes;
        bytes[offset] = 1;
        const QString file = writeFile(path("reserved.vtd"), bytes);
        expectRefused(file, DataTexts::invalidData(), "reserved word at " + std::to_string(offset));
    }
    struct Case {
        const char* what;
        FileSpec spec;
        QString reason;
    } cases[] = {
        {"two cards for a sheet with one design", {.count = 2, .cards = 2}, SheetTexts::damaged()},
        {"no card", {.count = 0, .cards = 0}, SheetTexts::damaged()},
        {"paper id with no class", {.paperId = 3}, DataTexts::invalidData()},
        {"paper id 0", {.paperId = 0}, DataTexts::invalidData()},
    };
    for (const Case& c : cases)
        expectRefused(writeFile(path("case.vtd"), buildFile(c.spec).bytes), c.reason, c.what);

    // A file of another kind.
    QByteArray foreign = built.bytes;
    foreign.replace(0, 6, "J&X-PP");
    expectRefused(writeFile(path("foreign.vtd"), foreign), SheetTexts::foreignFile(), "foreign signature");

    // A guide list that claims more guides than there are bytes.
    QByteArray guides = built.bytes;
    const qsizetype at = guides.indexOf(hex("10 00 00 00 00 00 f4 01 00 00")) + 10;
    guides.replace(at, 4, hex("00 00 ff ff"));
    expectRefused(writeFile(path("guides.vtd"), guides), QString(), "guide count");

    // A newer version: only the version message.
    {
        ScriptedUserPrompts prompts;
        EXPECT_EQ(TSheetObject::OpenFile(writeFile(path("newer.vtd"), buildFile({.version = 401}).bytes)), nullptr);
        EXPECT_EQ(prompts.texts(), QStringList{SheetTexts::versionMismatch()});
    }
    // A file that is not there.
    expectRefused(path("missing.vtd"), QString(), "missing file");
}

TEST_F(SheetTest, OlderLayoutOpensMarkedAndTurnedUpright)
{
    SheetManager().SetSheetClass<TVrelSheetObject>();
    // Version 300, stored turned (rotation 1).
    const FileBuilder built = buildFile({.version = 300, .flags = 0x11});
    const QString file = writeFile(path("old.vtd"), built.bytes);
    ScriptedUserPrompts prompts;
    std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(file);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(typeid(*sheet), typeid(TVrelSheetObject));
    EXPECT_TRUE(sheet->IsOldFormat());
    EXPECT_EQ(sheet->Rotation, 0);
    const auto& paper = dynamic_cast<const TOnePaperType&>(sheet->GetPaperType());
    EXPECT_EQ(paper.Size.GetX().GetValue(), 14700);
    EXPECT_EQ(paper.Size.GetY().GetValue(), 10000);
    EXPECT_TRUE(paper.PrintableRect.IsEqual(TCoordRect(500, 500, 14000, 9500)));

    // Saving asks first; anything but Yes leaves the file alone.
    prompts.queueAnswer(UserPrompts::IdNo);
    EXPECT_FALSE(sheet->Save());
    ASSERT_EQ(prompts.log().size(), 1u);
    EXPECT_EQ(prompts.log()[0].text, SheetTexts::oldFormatQuestion(file));
    EXPECT_EQ(readFile(file), built.bytes);

    prompts.queueAnswer(UserPrompts::IdYes);
    EXPECT_TRUE(sheet->Save());
    EXPECT_FALSE(sheet->IsOldFormat());
    const QByteArray saved = readFile(file);
    EXPECT_EQ(saved.mid(6, 2), hex("90 01"));
    std::unique_ptr<TSheetObject> again = TSheetObject::OpenFile(file);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->IsOldFormat());
    EXPECT_TRUE(again->GetPaperType().Equals(paper));

    // The same file in the current version is not marked, but still stood upright.
    std::unique_ptr<TSheetObject> current =
        TSheetObject::OpenFile(writeFile(path("turned.vtd"), buildFile({.flags = 0x11}).bytes));
    ASSERT_NE(current, nullptr);
    EXPECT_FALSE(current->IsOldFormat());
    EXPECT_EQ(current->Rotation, 0);
    EXPECT_EQ(current->GetPaperType().Size.GetX().GetValue(), 14700);
}

TEST_F(SheetTest, TurnedPaperWhoseMarginsLeaveTheRangeIsRefused)
{
    SheetManager().SetSheetClass<TVrelSheetObject>();
    constexpr qint32 lowest = std::numeric_limits<qint32>::min();
    constexpr qint32 highest = std::numeric_limits<qint32>::max();
    // Stood upright, the margins are measured from the paper's other edge. Sizes this far out
    // are already refused as absurd when the paper is read; the turn itself would overflow.
    const struct {
        const char* what;
        FileSpec spec;
    } refused[] = {
        {"right margin at the lowest value", {.width = 0, .right = lowest, .flags = 0x11}},
        {"left margin at the lowest value", {.width = 10000, .left = lowest, .flags = 0x11}},
        {"widest paper, negative margin", {.width = highest, .left = -1, .flags = 0x11}},
        {"narrowest paper, wide margin", {.width = lowest, .right = 1, .flags = 0x11}},
    };
    for (const auto& c : refused)
        expectRefused(writeFile(path("turned.vtd"), buildFile(c.spec).bytes), DataTexts::invalidData(), c.what);

    // The widest paper that is accepted (10 m) still turns and opens.
    constexpr qint32 widest = 1000000;
    ScriptedUserPrompts prompts;
    std::unique_ptr<TSheetObject> edge = TSheetObject::OpenFile(
        writeFile(path("edge.vtd"), buildFile({.width = widest, .left = 0, .right = 0, .flags = 0x11}).bytes));
    ASSERT_NE(edge, nullptr) << prompts.texts().join('|').toStdString();
    const auto& paper = dynamic_cast<const TOnePaperType&>(edge->GetPaperType());
    EXPECT_TRUE(paper.PrintableRect.IsEqual(TCoordRect(500, widest, 14000, widest)));
}

namespace {
class FailingSheet : public TSheetObject {
public:
    void WriteExtra(ByteStream&, qint32) const override { throw EWriteError(StreamTexts::writeError()); }
};
} // namespace

TEST_F(SheetTest, FailedSaveKeepsThePreviousFile)
{
    const QString file = writeFile(path("keep.vtd"), QByteArray("previous contents"));
    FailingSheet sheet;
    sheet.NewType(std::make_unique<TOnePaperType>(), {});
    sheet.SetFileName(file);
    sheet.SetModified();
    SheetCounter listener;
    sheet.AddListener(&listener);
    {
        ScriptedUserPrompts prompts;
        EXPECT_FALSE(sheet.Save());
        EXPECT_EQ(prompts.texts(), QStringList{SheetTexts::saveFailed() + QLatin1Char('\r') + StreamTexts::writeError()});
    }
    EXPECT_EQ(readFile(file), QByteArray("previous contents"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("keep.vtd")});
    EXPECT_TRUE(sheet.IsModified());
    EXPECT_TRUE(listener.told.empty());

    // A folder that does not exist: the file cannot be made.
    TSheetObject plain;
    plain.NewType(std::make_unique<TOnePaperType>(), {});
    const QString nowhere = path("no-such-folder/new.vtd");
    ScriptedUserPrompts prompts;
    EXPECT_FALSE(plain.SaveAs(nowhere));
    EXPECT_EQ(prompts.texts(), QStringList{nowhere + QStringLiteral("が作成できません")});
    EXPECT_TRUE(plain.GetFileName().isEmpty());

    try {
        plain.Save();
        FAIL() << "saved without a name";
    } catch (const ESheetObjectException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TSheetObject.Save"));
    }
    sheet.RemoveListener(&listener);
}

TEST_F(SheetTest, OptionsAndGuidesRoundTrip)
{
    const struct {
        const char* what;
        std::function<void(TSheetObject&)> set;
        quint32 flags;
    } cases[] = {
        {"nothing", [](TSheetObject&) {}, 0},
        {"rotation", [](TSheetObject& s) { s.Rotation = 3; }, 0x3},
        {"grid shown", [](TSheetObject& s) { s.GridShown = true; }, 0x10},
        {"snap to grid", [](TSheetObject& s) { s.SnapToGrid = true; }, 0x20},
        {"snap to guides", [](TSheetObject& s) { s.SnapToGuides = true; }, 0x40},
        {"grid style", [](TSheetObject& s) { s.GridStyle = 2; }, 0x80},
        {"guide bars hidden", [](TSheetObject& s) { s.GuideBarsHidden = true; }, 0x10000},
        {"mirrored", [](TSheetObject& s) { s.Mirrored = true; }, 0x1000000},
        {"back side", [](TSheetObject& s) { s.NewType(nullptr, {.BackSide = true}); }, 0x8},
    };
    for (const auto& c : cases) {
        TSheetObject sheet;
        sheet.NewType(std::make_unique<TOnePaperType>(), {});
        c.set(sheet);
        EXPECT_EQ(quint32(sheet.GetFlags()), c.flags) << c.what;
        MemoryStream stream;
        sheet.SaveToStream(stream);
        TSheetObject read;
        MemoryStream in(stream.data());
        read.LoadFromStream(in);
        EXPECT_EQ(quint32(read.GetFlags()), c.flags == 0x80 ? 0x80u : c.flags) << c.what;
        EXPECT_EQ(in.position(), stream.size()) << c.what;
    }
    // A grid style other than 0 reads back as style 1.
    {
        const FileBuilder built = buildFile({.flags = 0x80});
        std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(writeFile(path("style.vtd"), built.bytes));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GridStyle, 1);
    }

    TSheetObject sheet;
    sheet.NewType(std::make_unique<TOnePaperType>(), {});
    sheet.XGuides() = {TCoordValue(1000), TCoordValue(-250)};
    sheet.YGuides() = {TCoordValue(7)};
    MemoryStream stream;
    sheet.SaveToStream(stream);
    EXPECT_TRUE(stream.data().contains(hex("00 00 02 00 00 00 00 00 e8 03 00 00 00 00 00 00 06 ff ff ff"
                                           "00 00 01 00 00 00 00 00 07 00 00 00")));
    TSheetObject read;
    MemoryStream in(stream.data());
    read.LoadFromStream(in);
    ASSERT_EQ(read.XGuides().size(), 2u);
    EXPECT_EQ(read.XGuides()[1].GetValue(), -250);
    ASSERT_EQ(read.YGuides().size(), 1u);
    EXPECT_EQ(read.YGuides()[0].GetValue(), 7);
}

TEST_F(SheetTest, BackCardsOnlyWithTheBackSideFlag)
{
    TSheetObject sheet;
    sheet.NewType(std::make_unique<TOnePaperType>(), {.BackSide = true});
    ASSERT_EQ(sheet.BackCards().size(), 1u);
    const QString file = path("two-sided.vtd");
    ASSERT_TRUE(sheet.SaveAs(file));
    const QByteArray twoSided = readFile(file);
    EXPECT_TRUE(twoSided.endsWith(hex("01 00 00 00 00 80 00 00 00 00 00 80 00 00")));

    // The same bytes with bit 3 cleared: the trailing card is not read.
    QByteArray oneSided = twoSided;
    MemoryStream paper;
    sheet.GetPaperType().WriteToStream(paper);
    const qsizetype flagsAt = 8 + paper.size();
    ASSERT_EQ(oneSided.mid(flagsAt, 4), hex("08 00 00 00"));
    oneSided[flagsAt] = 0;
    std::unique_ptr<TSheetObject> read = TSheetObject::OpenFile(writeFile(path("one.vtd"), oneSided));
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->BackSide);
    EXPECT_TRUE(read->BackCards().empty());

    std::unique_ptr<TSheetObject> both = TSheetObject::OpenFile(file);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->BackCards().size(), 1u);
}

TEST_F(SheetTest, NewTypeCutsAndFillsTheCardLists)
{
    TSheetObject sheet;
    sheet.NewType(std::make_unique<ThreeSlotPaper>(), {.SeparateCards = true, .BackSide = true});
    ASSERT_EQ(sheet.FrontCards().size(), 3u);
    ASSERT_EQ(sheet.BackCards().size(), 3u);
    TCardObject* first = sheet.FrontCards()[0].get();

    // A back card's slot is mirrored with the mirrored layout.
    sheet.Mirrored = true;
    EXPECT_EQ(sheet.GetCardObjectGeometry(*sheet.FrontCards()[1]).x, 3000);
    EXPECT_EQ(sheet.GetCardObjectGeometry(*sheet.BackCards()[1]).x, 0 - 2500 - 3000 + sheet.GetPaperType().Size.GetX().GetValue());
    TCardObject stranger(nullptr);
    try {
        sheet.GetCardObjectGeometry(stranger);
        FAIL() << "a card of another sheet";
    } catch (const ESheetObjectException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TSheetObject.GetCardObjectGeometry"));
    }

    sheet.NewType(std::make_unique<TOnePaperType>(), {.SeparateCards = true});
    EXPECT_EQ(sheet.FrontCards().size(), 1u);
    EXPECT_EQ(sheet.FrontCards()[0].get(), first);
    EXPECT_TRUE(sheet.BackCards().empty());
    EXPECT_FALSE(sheet.BackSide);

    // Installing the paper type already held keeps it.
    TSheetObject again;
    again.NewType(std::make_unique<ThreeSlotPaper>(), {});
    EXPECT_EQ(again.FrontCards().size(), 1u);
}

TEST_F(SheetTest, ModifiedStateTitleAndListeners)
{
    TSheetObject sheet;
    sheet.NewType(std::make_unique<TOnePaperType>(), {.BackSide = true});
    SheetCounter listener;
    sheet.AddListener(&listener);
    EXPECT_FALSE(sheet.IsModified());
    ScriptedUserPrompts prompts;

    std::vector<qint32> log;
    TCardObject& back = *sheet.BackCards()[0];
    back.AddObject(std::make_unique<NumberProbe>(log));
    EXPECT_TRUE(sheet.HasCardChanges());
    EXPECT_TRUE(sheet.IsModified());
    // (The probe is a class of this test only and cannot be stored: it leaves the card
    // again, as a second step of the history.)
    back.DeleteObjects(TDrawObjList{back.GetObject(0)});
    EXPECT_TRUE(back.GetPerformer().CanUndo());
    ASSERT_TRUE(sheet.SaveAs(path("saved.vtd"))) << prompts.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(sheet.IsModified());
    EXPECT_FALSE(sheet.BackCards()[0]->GetPerformer().CanUndo());
    EXPECT_EQ(listener.told, std::vector<TSheetObject*>{&sheet});

    sheet.SetModified();
    EXPECT_TRUE(sheet.IsModified());
    // A copy saved as a template leaves the sheet as it was.
    ASSERT_TRUE(sheet.SaveAsTemplate(path("template.vtd")));
    EXPECT_EQ(readFile(path("template.vtd")), readFile(path("saved.vtd")));
    EXPECT_EQ(sheet.GetFileName(), path("saved.vtd"));
    EXPECT_TRUE(sheet.IsModified());
    EXPECT_EQ(listener.told.size(), 1u);
    sheet.ResetModified();
    EXPECT_FALSE(sheet.IsModified());
    EXPECT_EQ(listener.told.size(), 2u);
    sheet.RemoveListener(&listener);
    EXPECT_THROW(sheet.RemoveListener(&listener), Exception);

    const struct {
        QString file, source;
        int state;
        QString title;
    } titles[] = {
        {QStringLiteral("/x/y/名刺.tmp.vtd"), {}, 0, QStringLiteral("名刺.tmp")},
        {{}, {}, 0, QStringLiteral("無題")},
        {{}, QStringLiteral("はがき"), 0, QStringLiteral("無題(はがきの複製)")},
        {{}, {}, TSheetObject::StateAddInPrinting, QStringLiteral("無題(アドイン印刷用)")},
    };
    for (const auto& t : titles) {
        TSheetObject s;
        s.SetFileName(t.file);
        s.SetSourceName(t.source);
        s.SetState(t.state);
        EXPECT_EQ(s.GetTitle(), t.title);
    }
}

TEST_F(SheetTest, CanOpenFile)
{
    const QByteArray good = buildFile({}).bytes;
    const struct {
        const char* name;
        QByteArray bytes;
        bool expected;
    } cases[] = {
        {"upper.VTD", good, true},
        {"lower.vtd", good, true},
        {"old.vtd", buildFile({.version = 300}).bytes, true},
        {"newer.vtd", buildFile({.version = 401}).bytes, false},
        {"other.txt", good, false},
        {"short.vtd", good.left(7), false},
        {"empty.vtd", QByteArray(), false},
        {"foreign.vtd", QByteArray("J&X-PP").append(good.mid(6)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSheetObject::CanOpenFile(writeFile(path(c.name), c.bytes)), c.expected) << c.name;
    EXPECT_THROW(TSheetObject::CanOpenFile(path("absent.vtd")), EFOpenError);
}

TEST_F(SheetTest, NewSheetsAndForeignFilesDoNotAskThePrintSystemAgain)
{
    // Every sheet takes the default printer with its settings; the printers are asked once
    // and the answers kept, so new sheets and the look at a foreign file cost no requests.
    ScriptedPrintSystem system;
    PrinterInfo printer;
    printer.name = QStringLiteral("P");
    printer.driver = QStringLiteral("D");
    printer.port = QStringLiteral("usb://p");
    PrinterCapabilities caps;
    PaperInfo a4;
    a4.id = 9;
    a4.keyword = QStringLiteral("A4");
    a4.width = 21000;
    a4.height = 29700;
    caps.papers = {a4};
    system.addPrinter(printer, caps);
    TPrinterControl control;
    PrinterAccess* before = PrinterAccess::installed();
    PrinterAccess::install(&control);
    {
        TSheetObject first;
        ASSERT_TRUE(first.GetPrintingInfo().Printer.has_value());
    }
    EXPECT_FALSE(system.log().isEmpty());
    system.clearLog();
    for (int i = 0; i < 3; ++i) {
        TSheetObject sheet;
        ASSERT_TRUE(sheet.GetPrintingInfo().Printer.has_value());
        EXPECT_EQ(sheet.GetPrintingInfo().Printer->device.toUnicode(), QStringLiteral("P"));
    }
    EXPECT_FALSE(TSheetObject::CanOpenFile(writeFile(path("notes.txt"), "some text")));
    EXPECT_EQ(system.log(), QStringList());
    PrinterAccess::install(before);
}

TEST_F(SheetTest, PagesNumberTheirCards)
{
    TSheetObject sheet;
    sheet.NewType(std::make_unique<TOnePaperType>(), {});
    std::vector<qint32> log;
    sheet.FrontCards()[0]->InsertObject(0, std::make_unique<NumberProbe>(log));
    TPrintingInfo& info = sheet.GetPrintingInfo();

    // One design for every slot: count 3, each number on 2 cards, from 10.
    info.Count = 3;
    info.Repeat = 2;
    info.StartNumber = 10;
    CountingSink sink;
    for (int page = 0; page < 8; ++page)
        sheet.EmitPageElements(sink, false, page, false);
    EXPECT_EQ(log, (std::vector<qint32>{10, 10, 11, 11, 12, 12}));
    EXPECT_EQ(sink.slots_, 6);

    // A repeat below 1 counts as 1.
    log.clear();
    info.Repeat = 0;
    for (int page = 0; page < 5; ++page)
        sheet.EmitPageElements(sink, false, page, false);
    EXPECT_EQ(log, (std::vector<qint32>{10, 11, 12}));

    // No back side: nothing on the back.
    log.clear();
    sheet.EmitPageElements(sink, false, 0, true);
    EXPECT_TRUE(log.empty());

    // A design per slot: every card on each of count sheets.
    TSheetObject separate;
    separate.NewType(std::make_unique<ThreeSlotPaper>(), {.SeparateCards = true});
    for (auto& card : separate.FrontCards())
        card->InsertObject(0, std::make_unique<NumberProbe>(log));
    separate.GetPrintingInfo().Count = 2;
    separate.GetPrintingInfo().StartNumber = 1;
    for (int page = 0; page < 3; ++page)
        separate.EmitPageElements(sink, false, page, false);
    EXPECT_EQ(log, (std::vector<qint32>{1, 1, 1, 2, 2, 2}));
}

#include "DocumentTestObjects.h"

TEST_F(SheetTest, OlderLayoutObjectsOfTheFirstCardsAreConverted)
{
    EnsureTestRegistry();
    TSheetObject source;
    source.NewType(std::make_unique<TOnePaperType>(), {.BackSide = true});
    source.FrontCards()[0]->InsertObject(0, MakeObject(100, 100, 900, 500));
    source.FrontCards()[0]->InsertObject(0, MakeObject<TTestPlate>(0, 0, 50, 50));
    source.BackCards()[0]->InsertObject(0, MakeObject(10, 10, 20, 20));
    const QString file = path("objects.vtd");
    ASSERT_TRUE(source.SaveAs(file));
    const QByteArray current = readFile(file);

    // Cards with objects open and save back to the same bytes.
    {
        std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(file);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->FrontCards()[0]->ObjectCount(), 2);
        ASSERT_TRUE(sheet->SaveAs(path("objects-again.vtd")));
        EXPECT_EQ(readFile(path("objects-again.vtd")), current);
    }

    std::vector<const TDrawObject*> converted;
    TVrelSheetObject::SetOldObjectConverter([&](TDrawObject& object) { converted.push_back(&object); });
    SheetManager().SetSheetClass<TVrelSheetObject>();
    QByteArray old = current;
    old[6] = char(300 & 0xFF);
    old[7] = char(300 >> 8);
    std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(writeFile(path("objects-old.vtd"), old));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(converted, (std::vector<const TDrawObject*>{sheet->FrontCards()[0]->GetObject(0),
                                                          sheet->FrontCards()[0]->GetObject(1),
                                                          sheet->BackCards()[0]->GetObject(0)}));
    // The current version is not converted.
    converted.clear();
    ASSERT_NE(TSheetObject::OpenFile(file), nullptr);
    EXPECT_TRUE(converted.empty());
    TVrelSheetObject::SetOldObjectConverter(nullptr);
}
