// Stream records of the shape and line kinds: default records as the file format has them,
// every field surviving a save and load, damaged records refused, and stored values outside
// their tables kept as stored.

#include "EditorKinds.h"
#include "editor/LineObject.h"
#include "editor/ShapeObjects.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::hex;

// Pins the saved byte layout of drawing properties and objects by comparing their output with hex
// literals, then feeds bytes back to check loading. Single properties go through propertyBytes and
// LoadFromStream, whole objects through objectBytes and objectFrom. An object record is a six-byte
// header followed by its property records in a fixed order, so the property layouts checked here
// reappear as slices of the object records. Tests that build or read whole objects call
// EnsureObjectKinds first. The registry's default objects are shared state, so the test that
// alters one puts it back.
TEST(ObjectRecords, DefaultPropertyRecords)
{
    // The 01000000 is the width in little-endian order, so a new line is 1 unit wide; style and
    // colour are both 0.
    EXPECT_EQ(propertyBytes(TLineProperty()), hex("00000000010000000000 00000000"));
    // After a reserved word and the kind come style 1, the colour, the end colour and the gradient
    // pattern, 16 bytes in all.
    EXPECT_EQ(propertyBytes(TFillProperty()), hex("00000000 0100 FFFFFF00 00000000 0000"));
    EXPECT_EQ(propertyBytes(TRoundProperty()), QByteArray(16, '\0'));
    // Arrow size 100 (64000000) and angle 30 (1E00) are set even though type 0 draws no heads.
    EXPECT_EQ(propertyBytes(TArrowProperty()), hex("0000 0000 64000000 1E00 0000"));
    // A leading word plus two points of 14 bytes each; a point is one word and two coordinates of
    // 6 bytes.
    EXPECT_EQ(propertyBytes(TStEdProperty()).size(), 30);
}

TEST(ObjectRecords, ObjectRecordSizesAndOrder)
{
    EnsureObjectKinds();
    TDrawRectangle rectangle;
    rectangle.Rect() = TCoordRect(100, 200, 3000, 4000);
    rectangle.FlagProperty().Locked = true;
    rectangle.FlagProperty().NoPrint = true;
    const QByteArray r = objectBytes(rectangle);
    // 6 header + 32 rect + 14 line + 16 fill + 16 round = 84; the slices below use these offsets.
    ASSERT_EQ(r.size(), 84);
    // Class id 3, reserved word, flag word 3, then the rect record.
    EXPECT_EQ(r.left(6), hex("0300 0000 0300"));
    EXPECT_EQ(r.mid(6, 32), propertyBytes(rectangle.RectProperty()));
    EXPECT_EQ(r.mid(38, 14), propertyBytes(TLineProperty()));
    EXPECT_EQ(r.mid(52, 16), propertyBytes(TFillProperty()));
    EXPECT_EQ(r.mid(68, 16), propertyBytes(TRoundProperty()));

    TDrawEllipse ellipse;
    const QByteArray e = objectBytes(ellipse);
    // An ellipse has no round record, hence 84 - 16 = 68.
    ASSERT_EQ(e.size(), 68);
    EXPECT_EQ(e.left(2), hex("0400"));

    TDrawLine line;
    line.StEdProperty().StartPoint = TCoordPoint(-5, 7);
    line.StEdProperty().EndPoint = TCoordPoint(1000, 2000);
    const QByteArray l = objectBytes(line);
    // 6 header + 30 end points + 14 line + 12 arrow = 62, which puts the arrow record at offset
    // 50.
    ASSERT_EQ(l.size(), 62);
    EXPECT_EQ(l.left(2), hex("0100"));
    // Coordinates are signed 32-bit little-endian values, each after a zero word: -5 is FBFFFFFF,
    // 1000 is E8030000 and 2000 is D0070000.
    EXPECT_EQ(l.mid(6, 30), hex("0000 0000 0000FBFFFFFF 0000 07000000 0000 0000 E8030000 0000 D0070000"));
    EXPECT_EQ(l.mid(50, 12), hex("0000 0000 64000000 1E00 0000"));
}

TEST(ObjectRecords, EveryFieldSurvivesSaveAndLoad)
{
    EnsureObjectKinds();
    TDrawRectangle rectangle;
    rectangle.Rect() = TCoordRect(-100, 50, 8000, 5000);
    rectangle.LineProperty().Color = 0x123456;
    rectangle.LineProperty().Style = lsDashDot;
    rectangle.LineProperty().Width = TCoordValue(250);
    rectangle.FillProperty().Kind = 1;
    rectangle.FillProperty().Style = fsDiagCross;
    rectangle.FillProperty().Color = 0x00FF00;
    rectangle.FillProperty().EndColor = 0xABCDEF;
    rectangle.FillProperty().GradPattern = 5;
    rectangle.RoundProperty().Radius = TCoordPoint(300, 450);
    rectangle.RoundProperty().Independent = true;

    TDrawEllipse ellipse;
    ellipse.Rect() = TCoordRect(1, 2, 3, 4);
    ellipse.LineProperty().Style = lsClear;
    ellipse.FillProperty().Style = fsSolid;
    ellipse.FillProperty().Color = 0x0000FF;

    TDrawLine line;
    line.StEdProperty().StartPoint = TCoordPoint(10, 20);
    line.StEdProperty().EndPoint = TCoordPoint(30, -40);
    // Zero differs from the default width of 1, so it must survive as a stored value and not fall
    // back to the default.
    line.LineProperty().Width = TCoordValue(0);
    line.ArrowProperty().ArrowSize = TCoordValue(350);
    line.ArrowProperty().ArrowAngle = 45;
    line.ArrowProperty().ArrowType = 3;

    // The list type is spelled out because a braced list of three different pointer types has no
    // common type to deduce.
    for (const TDrawObject* object : std::initializer_list<const TDrawObject*>{&rectangle, &ellipse, &line}) {
        SCOPED_TRACE(object->ClassName().toStdString());
        const QByteArray bytes = objectBytes(*object);
        std::unique_ptr<TDrawObject> read = objectFrom(bytes);
        ASSERT_EQ(&read->GetClass(), &object->GetClass());
        // Comparing bytes covers every stored field at once, but a field left out by both save and
        // load would still match.
        EXPECT_EQ(objectBytes(*read), bytes);
    }
    // Reading a few members directly closes that gap: these values can only come from the loaded
    // record.
    auto read = objectFrom(objectBytes(rectangle));
    const auto& r = static_cast<const TDrawRectangle&>(*read);
    EXPECT_EQ(r.FillProperty().EndColor, 0xABCDEF);
    EXPECT_EQ(r.RoundProperty().Radius.GetY().GetValue(), 450);
    EXPECT_TRUE(r.RoundProperty().Independent);
}

TEST(ObjectRecords, DamagedAndUnusualRecords)
{
    // The round record's first word is its flag: only bit 0 is kept.
    {
        TRoundProperty round;
        MemoryStream in(hex("0300 0000 0000 10000000 0000 20000000"));
        round.LoadFromStream(in, nullptr);
        EXPECT_TRUE(round.Independent);
        EXPECT_EQ(round.Radius.GetX().GetValue(), 16);
        // The flag word 3 is saved back as 1, while the radii 16 and 32 return unchanged.
        EXPECT_EQ(propertyBytes(round), hex("0100 0000 0000 10000000 0000 20000000"));
    }
    // A reserved word that is not 0 is refused, in each record that has one.
    const struct {
        const char* name;
        std::unique_ptr<TObjProperty> property;
        QByteArray bytes;
    } damaged[] = {
        {"fill", std::make_unique<TFillProperty>(), hex("0100 0000 0100 FFFFFF00 00000000 0000")},
        {"line width", std::make_unique<TLineProperty>(), hex("0000 0100 01000000 0000 00000000")},
        {"arrow", std::make_unique<TArrowProperty>(), hex("0200 0000 64000000 1E00 0000")},
        {"end point", std::make_unique<TStEdProperty>(), QByteArray(16, '\0') + QByteArray(1, '\x01') + QByteArray(13, '\0')},
        {"round radius", std::make_unique<TRoundProperty>(), hex("0000 0100 0000 00000000 0000 00000000")},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        MemoryStream in(d.bytes);
        EXPECT_THROW(d.property->LoadFromStream(in, nullptr), EDataFileException);
    }
    // Cut short: the stream's read error, never a half-read property.
    {
        TFillProperty fill;
        MemoryStream in(hex("0000 0000 0000 FF00"));
        EXPECT_ANY_THROW(fill.LoadFromStream(in, nullptr));
        // The bytes contain style word 0 and stop halfway through the colour. The style is still
        // the default, so nothing was assigned before the read failed.
        EXPECT_EQ(fill.Style, fsClear);
    }
    // Style codes past their tables are kept as stored so that the file saves back unchanged.
    {
        const QByteArray fillBytes = hex("0000 0700 0900 11223300 44556600 0800");
        TFillProperty fill;
        MemoryStream in(fillBytes);
        fill.LoadFromStream(in, nullptr);
        EXPECT_EQ(fill.Style, 9);
        // The raw field keeps 9, while the ForUse accessors substitute a usable value when asked.
        // Likewise kind 7 does not count as a gradient and pattern 8 is used as 0.
        EXPECT_EQ(fill.StyleForUse(), fsClear);
        EXPECT_FALSE(fill.IsGradient());
        EXPECT_EQ(fill.PatternForUse(), 0);
        EXPECT_EQ(propertyBytes(fill), fillBytes);

        const QByteArray lineBytes = hex("0000 0000 64000000 0C00 00000000");
        TLineProperty line;
        MemoryStream lin(lineBytes);
        line.LoadFromStream(lin, nullptr);
        // Style 12 (0C00) falls back to solid for lines, whereas an unknown fill style falls back
        // to clear.
        EXPECT_EQ(line.StyleForUse(), lsSolid);
        EXPECT_EQ(propertyBytes(line), lineBytes);
    }
    // The end-point coordinates by index.
    TStEdProperty points;
    points.EndPoint = TCoordPoint(7, 8);
    // Indexes 2 and 3 are the end point's x and y; 4 is the first index past the range and must
    // throw.
    EXPECT_EQ(points.GetCoordinates(3).GetValue(), 8);
    EXPECT_EQ(points.GetCoordinates(2).GetValue(), 7);
    try {
        points.GetCoordinates(4);
        ADD_FAILURE() << "index 4 accepted";
    } catch (const EObjPropertyException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TStEdProperty.GetCoordinates"));
    }
}

TEST(ObjectRecords, RegistryIdsAndDefaults)
{
    EnsureObjectKinds();
    TDrawObjManager& registry = DrawObjManager();
    // These ids are the first word of each object record, so changing one would make existing
    // records load as another kind or not at all.
    EXPECT_EQ(registry.ClassToId(TDrawLine::ClassInfo()), 1);
    EXPECT_EQ(registry.ClassToId(TDrawRectangle::ClassInfo()), 3);
    EXPECT_EQ(registry.ClassToId(TDrawEllipse::ClassInfo()), 4);
    EXPECT_EQ(registry.GetDisplayName(TDrawEllipse::ClassInfo()), QStringLiteral("楕円"));
    // An id past the known kinds is refused as an unknown object.
    MemoryStream text(hex("0700 0000 0000"));
    try {
        ReadDrawObject(text, nullptr);
        ADD_FAILURE() << "id 7 read";
    } catch (const EDataFileException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("認識できないオブジェクトです"));
    }
    // New objects take the user's default attributes, never the default object's end points.
    auto* defaults = static_cast<TDrawLine*>(registry.GetDefaultObject(TDrawLine::ClassInfo()));
    ASSERT_NE(defaults, nullptr);
    // The attributes are copied out before the shared default object is altered, so they can be
    // restored below.
    const TArrowProperty savedArrow = [&] { TArrowProperty a; a.Assign(defaults->ArrowProperty()); return a; }();
    defaults->ArrowProperty().ArrowType = 2;
    defaults->StEdProperty().EndPoint = TCoordPoint(99, 99);
    // Defaults are taken at construction, so this line must be created after the default object
    // has been changed.
    TDrawLine line;
    EXPECT_EQ(line.ArrowProperty().ArrowType, 2);
    EXPECT_EQ(line.StEdProperty().EndPoint.GetX().GetValue(), 0);
    // Without this, lines created by later tests would start with arrow type 2, and the expected
    // arrow bytes in the record layout test would no longer match. The EXPECT checks above do not
    // end the test, so the restore runs even if they fail.
    defaults->ArrowProperty().Assign(savedArrow);
    defaults->StEdProperty().EndPoint = TCoordPoint();
}
