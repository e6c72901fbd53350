// Drawing objects: registry, stream records, damaged records, copying, hit tests and pushing
// objects into the card.

#include "DocumentTestObjects.h"
#include "platform/Canvas.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::hex;

namespace {

// The 30-byte rectangle record preceded by the rectangle property's reserved word.
QByteArray rectProperty(qint32 l, qint32 t, qint32 r, qint32 b)
{
    // The word comes first because TCoordRect's own record carries no trace of the property around
    // it. 2 + 30 makes the 32 bytes that a rectangle property takes in a stream.
    MemoryStream s;
    WriteWord(s, 0);
    TCoordRect(l, t, r, b).SaveToStream(s);
    return s.data();
}

// A hand-written record of a locked, not printed test rectangle.
QByteArray lockedRectRecord()
{
    // Little-endian words: class id 3, the flag property's reserved word, then flags 3 (bit 0
    // locked, bit 1 not printed). The second literal is the rectangle property, with 0x64, 0xC8,
    // 0x12C and 0x190 for 100, 200, 300 and 400. The last is the fill: reserved word, colour 0xFF,
    // style 2, ratio 1.5 as a float (00 00 C0 3F), and the name "ab" behind its 32-bit length.
    // Together they are 6 + 32 + 18 = 56 bytes.
    return hex("03 00 00 00 03 00") + hex("00 00 00 00 00 00 00 00 64 00 00 00 00 00 C8 00 00 00"
                                          " 00 00 00 00 2C 01 00 00 00 00 90 01 00 00")
           + hex("00 00 FF 00 00 00 02 00 00 00 C0 3F 02 00 00 00 61 62");
}

// A plate is class id 1 and ends after its rectangle, so the record is 6 + 32 = 38 bytes. The
// flags argument goes in unmasked, which lets a test store bits that the program itself would not
// write.
QByteArray plateRecord(int flags, qint32 l, qint32 t, qint32 r, qint32 b)
{
    MemoryStream s;
    WriteWord(s, 1);
    WriteWord(s, 0);
    WriteWord(s, flags);
    s.write(rectProperty(l, t, r, b));
    return s.data();
}

// The class registry is one shared object reached through DrawObjManager(). It outlives each test,
// so whatever a test changes there must be put back before the test ends.
class DrawObjectTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureTestRegistry(); }
};

} // namespace

// Class ids are the numbers stored at the start of each object's record, so renumbering a class
// would make existing records read as something else. This registry holds ids 0 to 3, and 4 is the
// first one refused.
TEST_F(DrawObjectTest, RegistryNumbersClassesAndKeepsDefaults)
{
    TDrawObjManager& m = DrawObjManager();
    EXPECT_EQ(m.ClassToId(TDrawGroup::ClassInfo()), 0);
    EXPECT_EQ(m.ClassToId(TTestRect::ClassInfo()), 3);
    EXPECT_EQ(&m.IdToClass(1), &TTestPlate::ClassInfo());
    EXPECT_EQ(m.GetDisplayName(TTestRect::ClassInfo()), QStringLiteral("四角形"));
    ASSERT_NE(m.GetInitialObject(TTestRect::ClassInfo()), nullptr);
    ASSERT_NE(m.GetDefaultObject(TTestRect::ClassInfo()), nullptr);

    static const TDrawObjClass unregistered{"TNone", []() -> std::unique_ptr<TDrawObject> { return nullptr; }};
    // The try block is used instead of EXPECT_THROW because the message text is checked too;
    // FAIL() is reached only if nothing was thrown.
    try {
        m.ClassToId(unregistered);
        FAIL();
    } catch (const EDrawObjectException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("認識できないオブジェクトです"));
    }
    // An unknown id raises the data-file exception, unlike an unknown class above, because ids
    // come from records being read.
    EXPECT_THROW(m.IdToClass(4), EDataFileException);

    // A fresh registry has no defaults and refuses a second initialisation.
    TDrawObjManager fresh;
    // Asking before Initialize yields null and does not throw.
    EXPECT_EQ(fresh.GetDefaultObject(TTestRect::ClassInfo()), nullptr);
    fresh.Initialize({&TTestRect::ClassInfo()}, {QStringLiteral("四角形")});
    try {
        fresh.Initialize({&TTestRect::ClassInfo()}, {QStringLiteral("四角形")});
        FAIL();
    } catch (const EDrawObjectException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Double Initialization"));
    }
}

// A constructor copies attributes from the registry's default object of its class. Here the
// defaults get a colour, a lock and a rectangle, and only the colour may show up in the new
// object.
TEST_F(DrawObjectTest, NewObjectsTakeDefaultAttributesButNotFlagsOrGeometry)
{
    auto* defaults = static_cast<TTestRect*>(DrawObjManager().GetDefaultObject(TTestRect::ClassInfo()));
    // The default object is shared by every later rectangle in this process, so its colour is kept
    // for restoring below.
    const qint32 savedColor = defaults->Fill().Color;
    defaults->Fill().Color = 0x123456;
    defaults->FlagProperty().Locked = true;
    defaults->Rect() = TCoordRect(1, 2, 3, 4);

    TTestRect fresh;
    EXPECT_EQ(fresh.Fill().Color, 0x123456);
    EXPECT_FALSE(fresh.IsLocked());
    EXPECT_TRUE(fresh.Rect().IsEqual(TCoordRect()));

    // The checks above are EXPECT and not ASSERT, so a failing one still lets these lines run.
    // Without them later tests would build rectangles coloured 0x123456.
    defaults->Fill().Color = savedColor;
    defaults->FlagProperty().Locked = false;
    defaults->Rect() = TCoordRect();
}

TEST_F(DrawObjectTest, PublishedPropertiesInOrderAndByName)
{
    TTestRect rect;
    ASSERT_EQ(rect.GetPropertyCount(), 3);
    EXPECT_EQ(rect.GetProperty(0).PublishedName(), QStringLiteral("FlagProperty"));
    EXPECT_EQ(rect.GetProperty(1).PublishedName(), QStringLiteral("RectProperty"));
    EXPECT_EQ(rect.GetProperty(2).PublishedName(), QStringLiteral("TestFillProperty"));
    // This lookup goes by the property's type name with its leading T, while PublishedName above
    // has none. A type the object lacks gives null, not an exception.
    EXPECT_EQ(rect.GetPropertyObject(QStringLiteral("TRectProperty")), &rect.RectProperty());
    EXPECT_EQ(rect.GetPropertyObject(QStringLiteral("TLineProperty")), nullptr);

    // Number 2 fits counting from zero in the order the fill record stores its fields: Color,
    // Style, Ratio, Name.
    EXPECT_EQ(rect.Fill().GetFieldNumber(QStringLiteral("Ratio")), 2);
    try {
        rect.FlagProperty().GetFieldNumber(QStringLiteral("Hidden"));
        FAIL();
    } catch (const EObjPropertyException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TObjProperty.GetFieldNumber"));
    }
    // Addresses are compared, not values: GetCoordinates must hand out the rectangle's own
    // coordinates, in the order left, top, right, bottom, so that a change made through it reaches
    // the object.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(&rect.RectProperty().GetCoordinates(i),
                  (std::array<TCoordValue*, 4>{&rect.Rect().GetLeft(), &rect.Rect().GetTop(), &rect.Rect().GetRight(),
                                               &rect.Rect().GetBottom()}[size_t(i)]));
    try {
        rect.RectProperty().GetCoordinates(4);
        FAIL();
    } catch (const EObjPropertyException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TRectProperty.GetCoordinates"));
    }
}

// Writing and reading are each checked against bytes typed in by hand. A round trip alone would
// miss a mistake made the same way in both directions.
TEST_F(DrawObjectTest, LockedUnprintedRectangleRecord)
{
    auto rect = MakeObject(100, 200, 300, 400, true);
    rect->FlagProperty().NoPrint = true;
    rect->Fill().Color = 0xFF;
    rect->Fill().Style = 2;
    rect->Fill().Ratio = 1.5f;
    rect->Fill().Name = Cp932String::fromAscii("ab");
    EXPECT_EQ(ObjectBytes(*rect), lockedRectRecord());

    // Reading the hand-written record and writing it again gives the same bytes.
    MemoryStream in(lockedRectRecord());
    auto read = ReadDrawObject(in, nullptr);
    // The reader must stop exactly at the end of the record. Members of a group follow one another
    // with no length between them, so one byte too many or too few would spoil the next member.
    EXPECT_EQ(in.remaining(), 0);
    ASSERT_EQ(&read->GetClass(), &TTestRect::ClassInfo());
    EXPECT_TRUE(read->IsLocked());
    EXPECT_TRUE(read->IsNoPrint());
    EXPECT_EQ(ObjectBytes(*read), lockedRectRecord());
}

TEST_F(DrawObjectTest, EnumerationsPastTheirTableAreKeptAndUsedAsDefault)
{
    QByteArray record = lockedRectRecord();
    // Counted from the end: 2 bytes of name, 4 of its length, 4 of ratio and 2 of style make 12,
    // so the style word is at 56 - 12 = 44.
    const int styleAt = record.size() - 12;   // the style word of the fill record
    // Guards the offset: if the fill layout changes, the test stops here and does not overwrite
    // some other field.
    ASSERT_EQ(record.mid(styleAt, 2), hex("02 00"));
    record[styleAt] = char(0xFF);
    record[styleAt + 1] = char(0xFF);
    MemoryStream in(record);
    auto read = ReadDrawObject(in, nullptr);
    const int style = static_cast<TTestRect&>(*read).Fill().Style;
    // The value read is kept as it stands, so saving the object again reproduces the record. A
    // usable value is worked out only on use, by EnumForUse.
    EXPECT_EQ(style, 0xFFFF);
    EXPECT_EQ(ObjectBytes(*read), record);

    struct Case {
        int stored, count, fallback, used;
    };
    // A stored value is used if it lies in 0 to count - 1, otherwise the fallback is. So 2 of 5
    // stays 2, 5 of 5 is one too far and gives 0, and -1 gives 3.
    for (const Case& c : {Case{2, 5, 0, 2}, Case{5, 5, 0, 0}, Case{-1, 5, 3, 3}, Case{0xFFFF, 8, 1, 1}, Case{0, 1, 0, 0}})
        EXPECT_EQ(EnumForUse(c.stored, c.count, c.fallback), c.used);
}

TEST_F(DrawObjectTest, FlagWordIgnoresOtherBitsOnReading)
{
    // 0xFFFC | 1 is 0xFFFD: every bit of the word except bit 1. Only bits 0 and 1 carry meaning,
    // so the object is locked but still printed. The other bits are dropped and the word is
    // written back as 1, unlike enumeration values, which are kept.
    MemoryStream in(plateRecord(0xFFFC | 1, 0, 0, 10, 10));
    auto read = ReadDrawObject(in, nullptr);
    EXPECT_TRUE(read->IsLocked());
    EXPECT_FALSE(read->IsNoPrint());
    EXPECT_EQ(ObjectBytes(*read), plateRecord(1, 0, 0, 10, 10));
}

TEST_F(DrawObjectTest, GroupRecordHoldsItsMembersInFull)
{
    // Group header: class id 0, reserved word, flags 1, another reserved word, member count 2.
    // Each member follows with its own class id and flags. The group stores no box; the expected
    // (0, 0, 200, 300) is the union of its members' boxes.
    const QByteArray record = hex("00 00 00 00 01 00 00 00 02 00") + plateRecord(0, 0, 0, 100, 100)
                              + plateRecord(2, 50, 50, 200, 300);
    MemoryStream in(record);
    auto read = ReadDrawObject(in, nullptr);
    auto* group = dynamic_cast<TDrawGroup*>(read.get());
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->IsLocked());
    ASSERT_EQ(group->MemberCount(), 2);
    EXPECT_TRUE(group->Members()[0]->GetCoordBox().IsEqual(TCoordRect(0, 0, 100, 100)));
    EXPECT_TRUE(group->Members()[1]->IsNoPrint());
    EXPECT_TRUE(group->GetCoordBox().IsEqual(TCoordRect(0, 0, 200, 300)));
    EXPECT_EQ(ObjectBytes(*group), record);
}

// Every reserved word set to 1, an unknown class, and the record cut at every length: each
// gives a stream or data-file error (the sanitizer checks that nothing leaks).
TEST_F(DrawObjectTest, DamagedRecordsFailCleanly)
{
    // Live() counts the rectangles in existence. Comparing it at the end shows that members
    // already read are destroyed when a later part of the group fails.
    const int liveBefore = TTestRect::Live();
    const QByteArray group = hex("00 00 00 00 00 00 00 00 02 00") + lockedRectRecord() + plateRecord(0, 0, 0, 100, 100);
    // Offsets of the reserved words in that record.
    const int rectAt = 10;
    // The group header is five words, 10 bytes, and the rectangle record 56, so the plate starts
    // at 66.
    const int plateAt = rectAt + lockedRectRecord().size();
    // Offsets 2 and 6 belong to the group's own header, on either side of its flag word.
    std::vector<int> reserved = {2, 6};
    // Relative to the rectangle record: 2 is the flag property's word, 6 the rectangle property's,
    // 8 to 32 those nested inside the coordinate rectangle, and 38 the fill's. The plate's list
    // below is the same without 38, as it has no fill.
    for (int at : {2, 6, 8, 10, 12, 18, 24, 26, 32, 38})
        reserved.push_back(rectAt + at);
    for (int at : {2, 6, 8, 10, 12, 18, 24, 26, 32})
        reserved.push_back(plateAt + at);
    for (int at : reserved) {
        QByteArray bad = group;
        bad[at] = 1;
        MemoryStream in(bad);
        EXPECT_THROW(ReadDrawObject(in, nullptr), EDataFileException) << "reserved word at " << at;
    }
    // 4 is the first id past the registered ones and 0xFFFF the largest a word can hold. The low
    // byte is stored first.
    for (int id : {4, 5, 0xFFFF}) {
        QByteArray bad = group;
        bad[rectAt] = char(id & 0xFF);
        bad[rectAt + 1] = char(id >> 8);
        MemoryStream in(bad);
        EXPECT_THROW(ReadDrawObject(in, nullptr), EDataFileException) << "class id " << id;
    }
    // Every proper prefix is tried, the empty one included. The common base Exception is expected
    // because the cut decides which error comes first.
    for (int length = 0; length < group.size(); ++length) {
        MemoryStream in(group.left(length));
        EXPECT_THROW(ReadDrawObject(in, nullptr), Exception) << "cut at " << length;
    }
    EXPECT_EQ(TTestRect::Live(), liveBefore);
}

TEST_F(DrawObjectTest, MemberCountBeyondTheBytesAndDeepNestingAreRefused)
{
    // The count claims 65535 members while a single 38-byte plate follows.
    MemoryStream huge(hex("00 00 00 00 00 00 00 00 FF FF") + plateRecord(0, 0, 0, 1, 1));
    EXPECT_THROW(ReadDrawObject(huge, nullptr), EDataFileException);

    // Nested groups, each the single member of the one around it, ending in a plate.
    const auto nested = [](int groups) {
        // Each level adds a 10-byte header with a member count of 1, so the headers simply follow
        // one another and the plate closes the innermost group.
        QByteArray record;
        for (int i = 0; i < groups; ++i)
            record += hex("00 00 00 00 00 00 00 00 01 00");
        return record + plateRecord(0, 0, 0, 1, 1);
    };
    // The plate takes up a level as well: MaxGroupNesting - 1 groups plus the plate is the deepest
    // record accepted, and one more group is refused.
    MemoryStream deepest(nested(MaxGroupNesting - 1));
    EXPECT_NO_THROW(ReadDrawObject(deepest, nullptr));
    MemoryStream tooDeep(nested(MaxGroupNesting));
    EXPECT_THROW(ReadDrawObject(tooDeep, nullptr), EDataFileException);
    // A hostile file nesting far deeper ends at the cap as well (the depth is restored).
    MemoryStream hostile(nested(100000));
    EXPECT_THROW(ReadDrawObject(hostile, nullptr), EDataFileException);
    // Three levels are far below the cap, so this would fail only if the refused reads above had
    // left their depth behind.
    MemoryStream again(nested(3));
    EXPECT_NO_THROW(ReadDrawObject(again, nullptr));
}

TEST_F(DrawObjectTest, GroupWithMoreMembersThanAWordHoldsIsNotSaved)
{
    TDrawGroup group;
    // 0x10000 is 65536 members, one more than the 16-bit count in the group's record can express.
    // Cut to a word it would be stored as 0.
    for (int i = 0; i < 0x10000; ++i)
        group.AddMember(std::make_unique<TTestPlate>());
    MemoryStream out;
    try {
        group.SaveToStream(out, nullptr);
        FAIL();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.message(), StreamTexts::writeError());
    }
    // Nothing may have been written, so the count has to be checked before the header goes out;
    // otherwise a half-written group would be left in the stream.
    EXPECT_EQ(out.size(), 0);
}

TEST_F(DrawObjectTest, AssignWithAndWithoutAttributesOnly)
{
    auto source = MakeObject(10, 20, 30, 40, true);
    source->FlagProperty().NoPrint = true;
    source->Fill().Color = 0x00AA00;
    source->Fill().Name = Cp932String::fromAscii("src");

    auto target = MakeObject(1, 2, 3, 4);
    // With true, only attributes such as the fill are taken over. The target keeps its own flags
    // and rectangle, which is also how new objects take their defaults.
    target->Assign(*source, true);
    EXPECT_EQ(target->Fill().Color, 0x00AA00);
    EXPECT_EQ(target->Fill().Name, Cp932String::fromAscii("src"));
    EXPECT_FALSE(target->IsLocked());
    EXPECT_FALSE(target->IsNoPrint());
    EXPECT_TRUE(target->Rect().IsEqual(TCoordRect(1, 2, 3, 4)));

    // Clone, by contrast, copies everything; comparing the saved bytes covers flags, rectangle and
    // fill in one check.
    auto clone = source->Clone();
    EXPECT_EQ(ObjectBytes(*clone), ObjectBytes(*source));

    // A plate lacks the fill property of a rectangle: copying from it is refused.
    TTestPlate plate;
    try {
        target->Assign(plate, false);
        FAIL();
    } catch (const EDrawObjectException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TDrawObject.Assign"));
    }

    // A group copies its members deeply.
    TDrawGroup group;
    // The group takes ownership and source is null from here on, so all checks that need it come
    // before this line.
    group.AddMember(std::move(source));
    group.AddMember(MakeObject<TTestPlate>(5, 5, 6, 6));
    group.FlagProperty().Locked = true;
    auto copy = group.Clone();
    // Equal bytes show the same content, and the different member pointers below show that the
    // copy owns its own objects.
    EXPECT_EQ(ObjectBytes(*copy), ObjectBytes(group));
    EXPECT_NE(static_cast<TDrawGroup&>(*copy).Members()[0], group.Members()[0]);
    EXPECT_THROW(copy->Assign(plate, false), EDrawObjectException);
}

TEST_F(DrawObjectTest, HitTestsOnTheDeviceBox)
{
    // 1 pixel per millimetre: the rectangle 10..20 mm becomes pixels 10..20.
    const TCoordSystem system(10000, 10000, 100, 100);
    auto rect = MakeObject(1000, 1000, 2000, 2000);
    struct PointCase {
        int x, y;
        bool inside;
    };
    // The box is half-open: left and top belong to it, right and bottom do not. Pixel 19 is
    // therefore a hit and pixel 20 a miss.
    for (const PointCase& c : std::vector<PointCase>{{10, 10, true}, {19, 19, true}, {20, 15, false}, {15, 20, false}, {9, 15, false}})
        EXPECT_EQ(rect->ContainsPoint(system, QPoint(c.x, c.y)), c.inside) << c.x << "," << c.y;

    struct RectCase {
        TRect r;
        bool inside, meets;
    };
    // A box equal to the object's counts as inside. Boxes that only share an edge, such as one
    // starting at x = 20 or one ending at 10, do not meet it, while (19, 19, 21, 21) overlaps by
    // one pixel.
    for (const RectCase& c : std::vector<RectCase>{{{10, 10, 20, 20}, true, true},
                                                   {{0, 0, 100, 100}, true, true},
                                                   {{11, 0, 100, 100}, false, true},
                                                   {{20, 0, 30, 100}, false, false},
                                                   {{0, 0, 10, 10}, false, false},
                                                   {{19, 19, 21, 21}, false, true}}) {
        EXPECT_EQ(rect->IsInsideRect(system, c.r), c.inside);
        EXPECT_EQ(rect->IntersectsRect(system, c.r), c.meets);
    }

    // A group answers for its members, not for the gaps between them.
    TDrawGroup group;
    group.AddMember(MakeObject(0, 0, 1000, 1000));
    group.AddMember(MakeObject(3000, 3000, 4000, 4000));
    EXPECT_TRUE(group.ContainsPoint(system, QPoint(35, 35)));
    // Pixel (20, 20) lies in the group's bounding box of 0 to 40 but between its members (0 to 10
    // and 30 to 40), so a click there must miss.
    EXPECT_FALSE(group.ContainsPoint(system, QPoint(20, 20)));
    EXPECT_EQ(group.GetBoundingBox(system), (TRect{0, 0, 40, 40}));
    // An empty group has no members to unite and gives an empty rectangle.
    EXPECT_EQ(TDrawGroup().GetBoundingBox(system), TRect{});
}

TEST_F(DrawObjectTest, AdjustInCardPushesInsideAndUnlocksOnlyWhenMoved)
{
    TFakeSheet sheet;
    // The card takes its size from the sheet's geometry, so these two values are the limits all
    // cases below are pushed into.
    sheet.geometry.width = 1500;
    sheet.geometry.height = 1000;
    TCardObject card(&sheet);
    struct Case {
        TCoordRect box;
        TCoordRect expected;
        bool stillLocked;
    };
    // The box is shifted and never resized. In the first case the right edge 2000 is 500 past
    // 1500, so both x values drop by 500. In the fourth, bottom 1200 is 200 past 1000. The last
    // box is 2000 wide and cannot fit, so the left edge wins over the right.
    const std::vector<Case> cases = {
        {{1000, 0, 2000, 500}, {500, 0, 1500, 500}, false},
        {{100, 100, 500, 500}, {100, 100, 500, 500}, true},
        {{-300, 0, 200, 500}, {0, 0, 500, 500}, false},
        {{0, 800, 100, 1200}, {0, 600, 100, 1000}, false},
        {{200, 0, 2200, 100}, {0, 0, 2000, 100}, false},  // wider than the card: left edge at 0
    };
    for (const Case& c : cases) {
        // Every object starts locked, so a cleared lock afterwards can only come from the move.
        auto object = MakeObject(c.box.GetLeft().GetValue(), c.box.GetTop().GetValue(), c.box.GetRight().GetValue(),
                                 c.box.GetBottom().GetValue(), true);
        object->AdjustInCard(&card);
        EXPECT_TRUE(object->Rect().IsEqual(c.expected)) << c.box.GetLeft().GetValue();
        EXPECT_EQ(object->IsLocked(), c.stillLocked);
    }

    // A group moves its members by its own box, then lets each member push itself in.
    TDrawGroup group;
    // The group's box is 1000 to 1800, 300 past the card, so both members shift by 300 and then
    // already fit. Pushing each one separately would leave the first at 1000 and move the second
    // to 900, losing their arrangement.
    group.AddMember(MakeObject(1000, 0, 1400, 100));
    group.AddMember(MakeObject(1200, 0, 1800, 100));
    group.AdjustInCard(&card);
    EXPECT_TRUE(group.Members()[0]->GetCoordBox().IsEqual(TCoordRect(700, 0, 1100, 100)));
    EXPECT_TRUE(group.Members()[1]->GetCoordBox().IsEqual(TCoordRect(900, 0, 1500, 100)));

    try {
        MakeObject(0, 0, 1, 1)->AdjustInCard(nullptr);
        FAIL();
    } catch (const EDrawObjectException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TDrawLine.AdjustInCard"));
    }
}

TEST_F(DrawObjectTest, FitToAspectCentresTheShorterSide)
{
    struct Case {
        TCoordRect in;
        int a, b;
        TCoordRect out;
    };
    // The ratio is a : b, width to height. Whichever side is too long shrinks, and half the spare
    // length, truncated, goes before it. In the last case 3:3 turns 300 x 1000 into 300 x 300: the
    // spare 700 puts the top at 100 + 350 = 450. A ratio of 0:1 leaves the rectangle as it is.
    const std::vector<Case> cases = {
        {{0, 0, 1000, 1000}, 2, 1, {0, 250, 1000, 750}},
        {{0, 0, 1000, 1000}, 1, 2, {250, 0, 750, 1000}},
        {{0, 0, 1000, 501}, 2, 1, {0, 0, 1000, 500}},     // the odd pixel goes to the bottom
        {{0, 0, 1000, 1000}, 1, 3, {333, 0, 666, 1000}},  // width round(333.3), left + 667 / 2 truncated
        {{0, 0, 999, 500}, 2, 1, {0, 0, 999, 500}},       // h' = 499.5 rounds to even 500: unchanged
        {{0, 0, 1000, 1000}, 0, 1, {0, 0, 1000, 1000}},
        {{100, 100, 400, 1100}, 3, 3, {100, 450, 400, 750}},
    };
    for (const Case& c : cases) {
        TRectProperty property;
        property.Rect = c.in;
        property.FitToAspect(c.a, c.b);
        EXPECT_TRUE(property.Rect.IsEqual(c.out)) << c.a << ":" << c.b;
    }
}

TEST_F(DrawObjectTest, GhostsAreOutlinesShiftedByTheOffset)
{
    const TCoordSystem system(10000, 10000, 100, 100);
    TDrawGroup group;
    group.AddMember(MakeObject(1000, 1000, 2000, 2000));
    group.AddMember(MakeObject(5000, 5000, 6000, 6000));
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    ImageCanvas canvas(image);
    canvas.setPen(CanvasPen{0x0000FF, 1, PenStyle::Solid, PenMode::Copy});
    // The shift is in pixels. The first member's box 10 to 20 becomes 13 to 23 across and 14 to 24
    // down, and as right and bottom are excluded its last outlined pixel is (22, 23).
    group.DrawGhost(system, canvas, QPoint(3, 4));
    // Brings Qt's colours into the same number form as the pen's, so that pixels can be compared
    // with 0x0000FF directly.
    const auto at = [&](int x, int y) { return qColorToColorRef(image.pixelColor(x, y)); };
    EXPECT_EQ(at(13, 14), 0x0000FFu);   // corners of the shifted outlines
    EXPECT_EQ(at(22, 23), 0x0000FFu);
    EXPECT_EQ(at(53, 54), 0x0000FFu);
    EXPECT_EQ(at(17, 18), 0xFFFFFFu);   // not filled
    EXPECT_EQ(at(10, 10), 0xFFFFFFu);   // nothing at the unshifted place
    // The brush has to be solid after the call even though the outlines are left unfilled, so that
    // later drawing on this canvas still fills.
    EXPECT_EQ(canvas.brush().style, BrushStyle::Solid);
    // The qualified name bypasses the override and reaches the base class version, which draws
    // nothing and throws.
    EXPECT_THROW(TTestPlate().TDrawObject::DrawGhost(system, canvas, QPoint()), EDrawObjectException);
}

TEST_F(DrawObjectTest, PropertyEditingGoesToTheInstalledEditor)
{
    // The editor always reports success, so any false result below comes from EditProperties
    // itself and not from the editor.
    struct Editor : I_DrawObjPropertyEditor {
        int calls = 0;
        bool EditProperty(TDrawObject&) override
        {
            ++calls;
            return true;
        }
    } editor;
    TTestRect rect;
    TDrawGroup group;
    EXPECT_FALSE(EditProperties(rect));   // no editor installed
    DrawObjManager().SetPropertyEditor(&editor);
    EXPECT_TRUE(EditProperties(rect));
    EXPECT_FALSE(EditProperties(group));   // groups are not edited
    // The editor is a local object while the manager lives on, so the pointer must be cleared
    // before the test returns. The count of 1 shows that the group never reached the editor.
    DrawObjManager().SetPropertyEditor(nullptr);
    EXPECT_EQ(editor.calls, 1);
}
