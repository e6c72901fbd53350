// The text object: its records byte for byte, the layout it hands to printing, its colours
// and clipboard text.

#include "EditorKinds.h"
#include "ObjectsTestCard.h"
#include "editor/CharObject.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::hex;

namespace {

// These tests pin down how a text object is stored, printed, coloured and exchanged through the
// clipboard. Storage is checked by turning objects and single properties into bytes and back, so
// field order, widths and reserved words are all held fixed. Loading and saving must also fail
// cleanly: a refused load leaves the property as it was, and a refused save writes nothing. The
// printing test follows the text from card coordinates to the drawing element in millimetres.
// Tests that need the object kinds registered call EnsureObjectKinds first.
Cp932String sjis(const char* utf8) { return Cp932String::fromUnicode(QString::fromUtf8(utf8)); }

} // namespace

TEST(CharObject, DefaultTextObjectRecord)
{
    EnsureObjectKinds();
    TDrawCharacter object;
    object.Lines() = {Cp932String::fromAscii("A")};
    const QByteArray bytes = objectBytes(object);
    // The line list starts at offset 161 and takes 9 bytes here: a reserved word, a two-byte
    // count, a four-byte length and the single byte of "A". That makes 170.
    ASSERT_EQ(bytes.size(), 170);
    EXPECT_EQ(bytes.left(6), hex("0200 0000 0000"));
    // No border by default: line style 5.
    EXPECT_EQ(bytes.mid(38, 14), hex("0000 0000 01000000 0500 00000000"));
    // The margins: a reserved word of 2 bytes and four lengths of 6 bytes each, 26 in all.
    EXPECT_EQ(bytes.mid(84, 26), QByteArray(26, '\0'));
    // Flags 0, colour 0, "ＭＳ ゴシック", 10 points, four zero lengths.
    EXPECT_EQ(bytes.mid(110, 25), hex("00000000 00000000 0D000000 826C 8272 20 83 53 83 56 83 62 83 4E"));
    EXPECT_EQ(bytes.mid(135, 2), hex("0A00"));
    EXPECT_EQ(bytes.mid(137, 24), QByteArray(24, '\0'));
    EXPECT_EQ(bytes.mid(161), hex("0000 0100 01000000 41"));
    // And back, byte for byte.
    EXPECT_EQ(objectBytes(*objectFrom(bytes)), bytes);
}

TEST(CharObject, FlagWordFields)
{
    struct Case {
        quint32 flags;
        int shift, rotation, vshift;
        bool fixed, vertical, bold, italic, underline, wrap, ratio;
        quint32 written;  // what is written back: the bits of the fields only
    };
    // 0x1234 has bits 2, 4, 5, 9 and 12 set, which gives rotation 1, fixed frame, vertical, wrap
    // and vertical shift 1. The two shift fields are two bits wide and carry the value 3 through
    // unchanged.
    const Case cases[] = {
        {0x1234, 0, 1, 1, true, true, false, false, false, true, false, 0x1234},
        {0x07C3, 3, 0, 0, false, false, true, true, true, true, true, 0x07C3},
        // Bit 11 and the bits past 13 are ignored.
        {0xFFFFC800, 0, 0, 0, false, false, false, false, false, false, false, 0},
        {0x3000, 0, 0, 3, false, false, false, false, false, false, false, 0x3000},
    };
    for (const Case& c : cases) {
        TCharProperty p;
        QByteArray record = propertyBytes(p);
        // The flags are the first four bytes of the record, so a valid default record is taken and
        // only these are overwritten. The copy uses the machine's byte order, which has to be
        // little-endian to match the stored form.
        record.replace(0, 4, QByteArray(reinterpret_cast<const char*>(&c.flags), 4));
        MemoryStream stream(record);
        p.LoadFromStream(stream, nullptr);
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(p.CharShift, c.shift);
        EXPECT_EQ(p.Rotation, c.rotation);
        EXPECT_EQ(p.CharVShift, c.vshift);
        EXPECT_EQ(p.FixedFrame, c.fixed);
        EXPECT_EQ(p.Vertical, c.vertical);
        EXPECT_EQ(p.Bold, c.bold);
        EXPECT_EQ(p.Italic, c.italic);
        EXPECT_EQ(p.Underline, c.underline);
        EXPECT_EQ(p.WrapMode, c.wrap);
        EXPECT_EQ(p.ForceRatio, c.ratio);
        EXPECT_EQ(p.GetFlags(), c.written);
    }
}

TEST(CharObject, EveryFieldSurvivesSaveAndLoad)
{
    EnsureObjectKinds();
    TDrawCharacter object;
    object.Rect() = TCoordRect(100, 200, 5100, 3200);
    TCharProperty& c = object.CharProperty();
    c.FontName = sjis("ＭＳ 明朝");
    c.FontColor = 0x123456;
    c.FontSize = 0;
    c.CharWidth = TCoordValue(250);
    c.CharHeight = TCoordValue(-400);
    c.CharInterval = TCoordValue(10);
    c.LineInterval = TCoordValue(-20);
    // Sets the bits the fields use, 0 to 10 and 12 to 13, and leaves out bit 11, which would not
    // be written back.
    c.SetFlags(0x37FF);
    for (int i = 0; i < 4; ++i)
        object.MarginProperty().GetMargin(i) = TCoordValue(100 * (i + 1));
    // Bytes that do not decode stay as they are.
    object.Lines() = {sjis("漢字"), Cp932String(), Cp932String(QByteArray("\x81\xFF\xA0", 3))};
    const QByteArray bytes = objectBytes(object);
    auto back = objectFrom(bytes);
    auto* text = dynamic_cast<TDrawCharacter*>(back.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Lines(), object.Lines());
    EXPECT_EQ(text->CharProperty().FontName, c.FontName);
    EXPECT_EQ(text->CharProperty().CharHeight.GetValue(), -400);
    EXPECT_EQ(text->MarginProperty().GetMargin(3).GetValue(), 400);
    // Saving the loaded object again covers the fields not compared one by one above, such as the
    // colour and the intervals.
    EXPECT_EQ(objectBytes(*text), bytes);
    // Margins are numbered 0 to 3, so 4 is the first index refused.
    EXPECT_THROW(object.MarginProperty().GetMargin(4), EObjPropertyException);
}

TEST(CharObject, DamagedRecordsAreRefused)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<TObjProperty>()> make;
        QByteArray bytes;
    };
    // Each record breaks one rule. The first word must be 0 in the line list and the margins; a
    // count of FFFF promises 65535 lines where one follows; a length of FF promises 255 bytes
    // where one follows; and the font name claims 5 bytes but has 1.
    const Case cases[] = {
        {"lines without the reserved word", [] { return std::make_unique<TStrListProperty>(); }, hex("0100 0100 01000000 41")},
        {"more lines than there are", [] { return std::make_unique<TStrListProperty>(); }, hex("0000 FFFF 01000000 41")},
        {"a line longer than the data", [] { return std::make_unique<TStrListProperty>(); }, hex("0000 0100 FF000000 41")},
        {"margins without the reserved word", [] { return std::make_unique<TMarginProperty>(); }, hex("0200") + QByteArray(24, '\0')},
        {"a short character record", [] { return std::make_unique<TCharProperty>(); }, hex("00000000 00000000 05000000 41")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto property = c.make();
        // Taken from the fresh property before loading, so that fields read before the error was
        // found would show up as a difference.
        const QByteArray before = propertyBytes(*property);
        MemoryStream stream(c.bytes);
        EXPECT_THROW(property->LoadFromStream(stream, nullptr), Exception);
        // Nothing half-read is kept.
        EXPECT_EQ(propertyBytes(*property), before);
    }
}

// The count is stored in two bytes, so 65535 lines is the most a record can hold. Each empty line
// still costs its four-byte length, which gives 4 + 65535 * 4 = 262144 bytes at the limit.
TEST(CharObject, TooManyLinesRefuseTheSave)
{
    TStrListProperty lines;
    lines.Lines.resize(65535);
    EXPECT_EQ(propertyBytes(lines).size(), 4 + 65535 * 4);
    lines.Lines.resize(65536);
    MemoryStream stream;
    try {
        lines.SaveToStream(stream, nullptr);
        ADD_FAILURE() << "saved";
    } catch (const EObjPropertyException& e) {
        EXPECT_EQ(e.message(), CharObjectTexts::tooManyLines());
    }
    // The count must be checked before the first byte goes out, or the stream would be left with
    // the start of a broken record.
    EXPECT_EQ(stream.size(), 0);
}

TEST(CharObject, PrintsTheRectangleThenTheTextInsideTheMargins)
{
    EnsureObjectKinds();
    TDrawCharacter object;
    object.Rect() = TCoordRect(1000, 2000, 6000, 4000);
    object.MarginProperty().GetMargin(0) = TCoordValue(100);
    object.MarginProperty().GetMargin(1) = TCoordValue(200);
    object.MarginProperty().GetMargin(2) = TCoordValue(300);
    object.MarginProperty().GetMargin(3) = TCoordValue(400);
    object.CharProperty().CharHeight = TCoordValue(800);  // unused while FontSize is set
    object.CharProperty().Bold = true;
    object.CharProperty().CharShift = csRight;
    object.Lines() = {sjis("あ"), Cp932String::fromAscii("b")};
    CollectingCanvas sink;
    // Card units are hundredths of a millimetre and the offset is added after conversion: the left
    // edge is 1000 / 100 + 5 = 15 and the top is 2000 / 100 + 7 = 27.
    object.PrintOn(sink, TFloatRect{5, 7, 0, 0}, nullptr);
    ASSERT_EQ(sink.elements.size(), 2u);
    EXPECT_NE(dynamic_cast<TRectangleElement*>(sink.elements[0].get()), nullptr);
    auto* text = dynamic_cast<TDrawCharElement*>(sink.elements[1].get());
    ASSERT_NE(text, nullptr);
    TFloatRect box;
    text->getDrawingBox(box);
    EXPECT_FLOAT_EQ(box.left, 15);
    EXPECT_FLOAT_EQ(box.top, 27);
    EXPECT_FLOAT_EQ(box.right, 65);
    EXPECT_FLOAT_EQ(box.bottom, 47);
    // The margins run left, top, right, bottom and shrink the box inwards: 15 + 1, 27 + 2, 65 - 3
    // and 47 - 4. The element's box itself stays the full rectangle.
    EXPECT_FLOAT_EQ(text->Frame.left, 16);
    EXPECT_FLOAT_EQ(text->Frame.top, 29);
    EXPECT_FLOAT_EQ(text->Frame.right, 62);
    EXPECT_FLOAT_EQ(text->Frame.bottom, 43);
    const TCharDrawing& d = text->drawing();
    // 10 points is a character height of 3.53 mm whatever CharHeight says.
    EXPECT_NEAR(d.CharHeight, -3.5277, 1e-3);
    EXPECT_EQ(d.CharWidth, 0);
    EXPECT_EQ(d.FontName, QStringLiteral("ＭＳ ゴシック"));
    EXPECT_TRUE(d.Bold);
    EXPECT_EQ(d.CharShift, csRight);
    EXPECT_EQ(d.Lines, object.Lines());

    // Size 0: the character width and height in millimetres.
    object.CharProperty().FontSize = 0;
    object.CharProperty().CharWidth = TCoordValue(250);
    const auto sized = object.MakeCharDrawing({});
    EXPECT_FLOAT_EQ(sized->CharHeight, 8);
    EXPECT_FLOAT_EQ(sized->CharWidth, 2.5f);
}

TEST(CharObject, ColoursAndTheirUndo)
{
    EnsureObjectKinds();
    // The sheet is declared before the card that points to it, so it is destroyed after the card.
    ObjectsTestSheet sheet;
    TCardObject card(&sheet);
    auto owned = std::make_unique<TDrawCharacter>();
    TDrawCharacter* text = owned.get();
    text->Rect() = TCoordRect(0, 0, 1000, 1000);
    card.AddObject(std::move(owned));
    card.GetPerformer().Clear();

    // The "none" colour leaves the text colour and keeps nothing to undo.
    EXPECT_EQ(text->ChangeColor(NoneColor, 0), nullptr);
    card.ChangeColor(TDrawObjList{text}, NoneColor, 0);
    EXPECT_EQ(text->CharProperty().FontColor, 0);

    // Selector 0 colours the text and must leave the fill clear.
    card.ChangeColor(TDrawObjList{text}, 0x0000FF, 0);
    EXPECT_EQ(text->CharProperty().FontColor, 0x0000FF);
    EXPECT_EQ(text->FillProperty().Style, fsClear);
    // Any other selector is the fill.
    card.ChangeColor(TDrawObjList{text}, 0x00FF00, 1);
    EXPECT_EQ(text->FillProperty().Color, 0x00FF00);
    // Giving a clear fill a colour also makes it solid, otherwise the colour would not show. Both
    // belong to one step, so the first undo below brings back the clear style.
    EXPECT_EQ(text->FillProperty().Style, fsSolid);
    EXPECT_EQ(text->CharProperty().FontColor, 0x0000FF);
    card.GetPerformer().Undo();
    EXPECT_EQ(text->FillProperty().Style, fsClear);
    card.GetPerformer().Undo();
    EXPECT_EQ(text->CharProperty().FontColor, 0);
}

TEST(CharObject, DefaultAttributesNeverGiveText)
{
    EnsureObjectKinds();
    // This is the shared object whose attributes new text objects start from, not a copy, so what
    // is changed here would reach later tests.
    auto* defaults = static_cast<TDrawCharacter*>(DrawObjManager().GetDefaultObject(TDrawCharacter::ClassInfo()));
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->LineProperty().Style, lsClear);
    defaults->Lines() = {Cp932String::fromAscii("x")};
    defaults->CharProperty().FontSize = 24;
    TDrawCharacter made;
    // The new object takes the font size of 24 from the defaults but not their line of text.
    EXPECT_TRUE(made.Lines().empty());
    EXPECT_EQ(made.CharProperty().FontSize, 24);
    // Puts the shared defaults back to no lines and 10 points, which other tests rely on when they
    // expect the default record.
    defaults->Lines().clear();
    defaults->CharProperty().FontSize = 10;
}

TEST(CharObject, ClipboardText)
{
    EnsureObjectKinds();
    TDrawCharacter object;
    std::vector<TDataFlavor*> flavors;
    object.GetDataFlavors(flavors);
    ASSERT_EQ(flavors.size(), 1u);
    EXPECT_EQ(flavors[0], &OleTransferManager().TextFlavor());
    auto data = std::make_unique<TStringListData>();
    data->lines = {sjis("一行目"), sjis("二行目")};
    // Setting the text hands the data object over and replaces the object's lines; reading it back
    // below must give the same two lines in the same order.
    object.SetFlavorObject(OleTransferManager().TextFlavor(), std::move(data));
    EXPECT_EQ(object.Lines().size(), 2u);
    auto out = object.GetFlavorObject(OleTransferManager().TextFlavor());
    auto* lines = dynamic_cast<TStringListData*>(out.get());
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->lines, object.Lines());
    // Another flavour is refused.
    EXPECT_THROW(object.GetFlavorObject(OleTransferManager().BitmapFlavor()), EDrawObjectException);
    // The flavour decides, not the data: a string list is refused when it is offered as a bitmap.
    EXPECT_THROW(object.SetFlavorObject(OleTransferManager().BitmapFlavor(), std::make_unique<TStringListData>()),
                 EDrawObjectException);
}
