#include "printing/PaperType.h"

#include "base/StreamPrimitives.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using testsupport::hex;

namespace {

std::unique_ptr<TOnePaperType> makePaper(qint32 width, qint32 height, TCoordRect printable)
{
    RegisterPaperTypeClasses();
    auto paper = std::make_unique<TOnePaperType>();
    paper->PaperName = Cp932String::fromAscii("Card");
    paper->Group = Cp932String::fromAscii("PDF");
    paper->Size = TCoordPoint(width, height);
    paper->PrintableRect = printable;
    return paper;
}

QByteArray recordOf(const TPaperType& paper)
{
    MemoryStream stream;
    paper.WriteToStream(stream);
    return stream.data();
}

// A paper of a driver whose names are not plain text: the bytes must come back unchanged.
const QByteArray oddName = hex("87 90 ed 40 41");

} // namespace

TEST(PaperTypeRecord, WritesTheSpecifiedBytes)
{
    auto paper = makePaper(10000, 14700, TCoordRect(500, 600, 9500, 14100));
    paper->PaperName = Cp932String(QByteArray("AB"));
    paper->Group = Cp932String(QByteArray("P"));
    const QByteArray expected = hex("02 00 00 00"                  // id word: TOnePaperType
                                    "02 00 00 00 41 42"            // paper name
                                    "01 00 00 00 50"               // group
                                    "00 00 00 00 10 27 00 00 00 00 6c 39 00 00" // size
                                    "00 00"                        // reserved
                                    "00 00 00 00 00 00 f4 01 00 00 00 00 58 02 00 00"
                                    "00 00 00 00 1c 25 00 00 00 00 14 37 00 00");
    EXPECT_EQ(recordOf(*paper).toHex(' '), expected.toHex(' '));

    paper->Flag = true;
    EXPECT_EQ(recordOf(*paper).left(4), hex("12 00 00 00"));
}

TEST(PaperTypeRecord, RoundTripKeepsClassFlagNamesAndRectangle)
{
    for (bool flag : {false, true}) {
        auto paper = makePaper(21000, 29700, TCoordRect(-100, 0, 21100, 29700));
        paper->PaperName = Cp932String(oddName);
        paper->Group = Cp932String::fromUnicode(QStringLiteral("カードプリンタ"));
        paper->Flag = flag;
        const QByteArray bytes = recordOf(*paper);

        MemoryStream in(bytes);
        std::unique_ptr<TPaperType> read = ReadPaperType(in);
        ASSERT_NE(dynamic_cast<TOnePaperType*>(read.get()), nullptr);
        EXPECT_EQ(in.position(), bytes.size());
        EXPECT_EQ(read->Flag, flag);
        EXPECT_EQ(read->PaperName.bytes(), oddName);
        EXPECT_TRUE(read->Equals(*paper));
        EXPECT_EQ(recordOf(*read), bytes);
    }
}

TEST(PaperTypeRecord, DamagedRecordsAreRefused)
{
    const QByteArray good = recordOf(*makePaper(10000, 14700, TCoordRect(500, 500, 9500, 14200)));

    // Ids with no class registered: nothing is made from them.
    for (int id : {0, 1, 3, 4, 15, 0x10, 0x11}) {
        QByteArray bad = good;
        bad[0] = char(id);
        MemoryStream in(bad);
        EXPECT_THROW(ReadPaperType(in), EDataFileException) << "id " << id;
    }
    // The reserved word before the printable rectangle must be 0.
    {
        QByteArray bad = good;
        const qsizetype reserved = good.size() - 30 - 2;
        bad[reserved] = 1;
        MemoryStream in(bad);
        try {
            ReadPaperType(in);
            FAIL() << "reserved word accepted";
        } catch (const EDataFileException& e) {
            EXPECT_EQ(e.message(), DataTexts::invalidData());
        }
    }
    // Every truncation fails with an exception, never a partial object.
    for (qsizetype n = 0; n < good.size(); ++n) {
        MemoryStream in(good.left(n));
        EXPECT_THROW(ReadPaperType(in), Exception) << "cut at " << n;
    }
    // A name length beyond the bytes there is refused before anything is allocated.
    {
        QByteArray bad = good;
        bad.replace(4, 4, hex("ff ff ff 7f"));
        MemoryStream in(bad);
        EXPECT_THROW(ReadPaperType(in), Exception);
    }
}

TEST(PaperTypeRecord, AbsurdSizesAreRefused)
{
    // Sizes up to 10 m are papers; anything past that, or a negative size, comes from a
    // damaged file and would overflow the geometry worked out from it.
    struct Case {
        const char* what;
        qint32 width, height;
        TCoordRect printable;
        bool accepted;
    };
    const qint32 big = std::numeric_limits<qint32>::max();
    const Case cases[] = {
        {"a postcard", 10000, 14800, TCoordRect(500, 500, 9500, 14300), true},
        {"ten metres of roll", 21000, MaxPaperLength, TCoordRect(0, 0, 21000, MaxPaperLength), true},
        {"card past the edges", 9100, 5500, TCoordRect(-300, -300, 9400, 5800), true},
        {"width past the limit", MaxPaperLength + 1, 29700, TCoordRect(0, 0, 100, 100), false},
        {"negative height", 21000, -1, TCoordRect(0, 0, 100, 100), false},
        {"largest width", big, 29700, TCoordRect(0, 0, 100, 100), false},
        {"printable right past the limit", 21000, 29700, TCoordRect(0, 0, big, 100), false},
        {"printable left far outside", 21000, 29700, TCoordRect(-big - 1, 0, 100, 100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream in(recordOf(*makePaper(c.width, c.height, c.printable)));
        if (c.accepted) {
            std::unique_ptr<TPaperType> read = ReadPaperType(in);
            EXPECT_EQ(read->Size.GetY().GetValue(), c.height);
        } else {
            EXPECT_THROW(ReadPaperType(in), EDataFileException);
        }
    }
}

TEST(PaperTypeGeometry, ExtremeSizesTurnWithoutOverflow)
{
    // A paper made in code rather than read may still hold any values: turning works in
    // 64 bits and keeps the result within the 32-bit range (a sanitizer build reports any
    // overflow).
    const qint32 big = std::numeric_limits<qint32>::max();
    const qint32 low = std::numeric_limits<qint32>::min();
    auto paper = makePaper(big, big, TCoordRect(low, low, big, big));
    struct Case {
        bool landscape, mirrored;
        qint32 left, top, right, bottom;
    } cases[] = {
        {false, false, low, low, big, big},
        // big - low does not fit: it stays at the largest value.
        {false, true, 0, low, big, big},
        {true, false, low, 0, big, big},
        {true, true, 0, 0, big, big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.landscape << c.mirrored);
        const TCoordRect r = paper->GetTurnedPrintableRect(c.landscape, c.mirrored);
        EXPECT_EQ(r.GetLeft().GetValue(), c.left);
        EXPECT_EQ(r.GetTop().GetValue(), c.top);
        EXPECT_EQ(r.GetRight().GetValue(), c.right);
        EXPECT_EQ(r.GetBottom().GetValue(), c.bottom);
        TLabelGeometry g;
        paper->GetLabelGeometry(0, c.landscape, g, c.mirrored);
        EXPECT_EQ(g.width, big);
    }
}

TEST(PaperTypeGeometry, TurnsAndMirrorsTheSlotAndThePrintableRectangle)
{
    // 100 x 150 mm with an off-centre printable rectangle, so every turn shows.
    auto paper = makePaper(10000, 15000, TCoordRect(500, 1000, 9000, 14700));
    struct Case {
        bool landscape;
        bool mirrored;
        TLabelGeometry slot;
        qint32 left, top, right, bottom;
    } cases[] = {
        {false, false, {0, 0, 10000, 15000}, 500, 1000, 9000, 14700},
        {false, true, {0, 0, 10000, 15000}, 1000, 1000, 9500, 14700},
        {true, false, {0, 0, 15000, 10000}, 1000, 1000, 14700, 9500},
        // Landscape then mirrored across the long edge: measured from the other side.
        {true, true, {0, 0, 15000, 10000}, 300, 1000, 14000, 9500},
    };
    for (const Case& c : cases) {
        TLabelGeometry g;
        g.x = 77; // the record is cleared first
        paper->GetLabelGeometry(0, c.landscape, g, c.mirrored);
        EXPECT_EQ(g, c.slot) << c.landscape << c.mirrored;
        const TCoordRect r = paper->GetTurnedPrintableRect(c.landscape, c.mirrored);
        EXPECT_EQ(r.GetLeft().GetValue(), c.left) << c.landscape << c.mirrored;
        EXPECT_EQ(r.GetTop().GetValue(), c.top);
        EXPECT_EQ(r.GetRight().GetValue(), c.right);
        EXPECT_EQ(r.GetBottom().GetValue(), c.bottom);
    }

    TLabelGeometry g;
    try {
        paper->GetLabelGeometry(1, false, g, false);
        FAIL() << "second slot accepted";
    } catch (const EPaperDefException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TOnePaperType.GetLabelGeometry"));
    }
}

namespace {
// A slot layout of several labels, to check the turn of margins and insets.
class ThreeSlotPaper : public TPaperType {
public:
    int GetLabelCount() const override { return 3; }
    std::unique_ptr<TPaperType> Create() const override { return std::make_unique<ThreeSlotPaper>(); }
    void GetLabelGeometry(int index, bool landscape, TLabelGeometry& g, bool mirrored) const override
    {
        g = {1000 + index * 3000, 2000, 2500, 4000, 100, 200, 10, 20, 30, 40};
        TurnGeometry(g, landscape, mirrored);
    }
    int GetSlotOrdinalOffset(int) const override { return 0; }
};
} // namespace

TEST(PaperTypeGeometry, TurnMovesInsetsAndMargins)
{
    ThreeSlotPaper paper;
    paper.Size = TCoordPoint(10000, 15000);
    struct Case {
        bool landscape, mirrored;
        TLabelGeometry expected;
    } cases[] = {
        {true, false, {2000, 10000 - 2500 - 4000, 4000, 2500, 200, 100, 20, 30, 40, 10}},
        {false, true, {10000 - 2500 - 4000, 2000, 2500, 4000, 100, 200, 30, 20, 10, 40}},
        {true, true, {15000 - 4000 - 2000, 3500, 4000, 2500, 200, 100, 40, 30, 20, 10}},
    };
    for (const Case& c : cases) {
        TLabelGeometry g;
        paper.GetLabelGeometry(1, c.landscape, g, c.mirrored);
        EXPECT_EQ(g, c.expected) << c.landscape << c.mirrored;
    }
    // The class was never registered: it cannot be written.
    MemoryStream out;
    EXPECT_THROW(paper.WriteToStream(out), EPaperDefException);
}

TEST(PaperTypeCompare, EqualsAssignAndClone)
{
    auto a = makePaper(10000, 15000, TCoordRect(500, 500, 9500, 14500));
    auto b = makePaper(10000, 15000, TCoordRect(500, 500, 9500, 14400));
    EXPECT_FALSE(a->Equals(*b));
    b->PrintableRect = a->PrintableRect;
    EXPECT_TRUE(a->Equals(*b));
    b->Group = Cp932String::fromAscii("other");
    EXPECT_FALSE(a->Equals(*b));

    a->Flag = true;
    std::unique_ptr<TPaperType> copy = a->Clone();
    EXPECT_NE(dynamic_cast<TOnePaperType*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->Equals(*a));
    EXPECT_TRUE(copy->Flag);

    ThreeSlotPaper other;
    EXPECT_FALSE(a->Equals(other));
    EXPECT_THROW(a->Assign(other), EPaperDefException);
}

TEST(PaperManagerTest, RegistryAndStandardSheets)
{
    RegisterPaperTypeClasses();
    TPaperManager& manager = PaperManager();
    EXPECT_TRUE(manager.IsInitialized());
    EXPECT_EQ(manager.PaperTypeToNumber(TOnePaperType()), 2);
    EXPECT_FALSE(manager.NumberToPaperType(0));
    EXPECT_FALSE(manager.NumberToPaperType(1));
    EXPECT_FALSE(manager.NumberToPaperType(3));
    EXPECT_FALSE(manager.NumberToPaperType(-1));
    try {
        manager.Initialize({}, {});
        FAIL() << "second Initialize accepted";
    } catch (const EPaperDefException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Initialize"));
    }

    const auto& sheets = manager.DefaultPapers();
    ASSERT_EQ(sheets.size(), 9u);
    EXPECT_EQ(sheets[0].name.bytes(), QByteArray("A4"));
    EXPECT_EQ(sheets[0].size.GetX().GetValue(), 21000);
    EXPECT_EQ(sheets[0].size.GetY().GetValue(), 29700);
    // Half-width katakana are single bytes in the stored names.
    EXPECT_EQ(sheets[4].name.bytes(), hex("da c0 b0"));
    EXPECT_EQ(sheets[7].name.toUnicode(), QStringLiteral("はがき"));
    EXPECT_EQ(sheets[7].size.GetY().GetValue(), 14700);
    EXPECT_EQ(sheets[8].name.toUnicode(), QStringLiteral("その他"));
}

TEST(PaperLabelIndex, MapsSequenceNumbersByOrientationAndOrder)
{
    // 3 columns x 2 rows.
    struct Case {
        int sequence, mode, expected;
    } cases[] = {
        {0, 0x000, 0}, {4, 0x000, 4}, {5, 0x000, 5},
        {4, 0x100, 3},          // column by column: c 1, r 1 -> 1*2+1
        {0, 0x001, 4},          // turned: c' 0, r' 2, C' 2 -> 2*2+0
        {4, 0x001, 3},          // c 1 r 1 -> c' 1, r' 1 -> 1*2+1
        {4, 0x101, 4},          // turned, column by column: 1*3+1
        {4, 0x200, 0},          // unknown order
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapLabelIndex(3, 2, c.sequence, c.mode), c.expected) << c.sequence << " " << c.mode;
    EXPECT_THROW(MapLabelIndex(3, 2, 1, 2), Exception);
}
