/*
 * Implements the property objects of the shapes: copying, stream records, colour changes and the
 * setup of pen and brush. Each class describes its fields in a static ClassInfo, copies through
 * Assign after a class check, and reads and writes its record in one fixed order, so a load and
 * its matching save must change together. Stored style numbers are not checked on loading; drawing
 * goes through the ForUse methods, which replace values outside the table. SetColor returns the
 * old state, which RestoreColor puts back.
 */
#include "editor/ShapeProperties.h"

#include "base/GraphicsOpe.h"

#include <cmath>

namespace {

// Returns the base pointer type, so every instantiation has the same signature and can serve as
// the factory in a TPropertyClass.
template <class P>
std::unique_ptr<TObjProperty> makeProperty()
{
    return std::make_unique<P>();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Fill

const TPropertyClass& TFillProperty::ClassInfo()
{
    using namespace PropertyFields;
    // The ordinal fields are bound to their members by pointer, so a renamed or retyped member has
    // to be changed here as well.
    static const TPropertyClass info{"TFillProperty",
                                     true,
                                     {Ordinal<TFillProperty, &TFillProperty::Kind>("Kind", TFieldKind::Enumeration),
                                      Ordinal<TFillProperty, &TFillProperty::Style>("Style", TFieldKind::Enumeration),
                                      Ordinal<TFillProperty, &TFillProperty::Color>("Color", TFieldKind::Integer),
                                      Ordinal<TFillProperty, &TFillProperty::EndColor>("EndColor", TFieldKind::Integer),
                                      Ordinal<TFillProperty, &TFillProperty::GradPattern>("GradPattern", TFieldKind::Enumeration)},
                                     makeProperty<TFillProperty>};
    return info;
}

void TFillProperty::Assign(const TObjProperty& source)
{
    // The check must come before the static_cast, which does not test the class itself.
    CheckAssignSource(source);
    const auto& other = static_cast<const TFillProperty&>(source);
    Kind = other.Kind;
    Style = other.Style;
    Color = other.Color;
    EndColor = other.EndColor;
    GradPattern = other.GradPattern;
}

void TFillProperty::LoadFromStream(ByteStream& stream, TSharedItemList*)
{
    ReadReservedWord(stream);
    // The whole record is read into locals before a field is set, so an exception in the middle
    // leaves the old values in place.
    const int kind = ReadWord(stream);
    const int style = ReadWord(stream);
    const qint32 color = ReadInteger(stream);
    const qint32 endColor = ReadInteger(stream);
    const int pattern = ReadWord(stream);
    // Only the low byte of the word is kept: 257 becomes 1. A value beyond the table, such as 9
    // for Style, stays in the field and is written back unchanged.
    Kind = quint8(kind);
    Style = quint8(style);
    Color = color;
    EndColor = endColor;
    GradPattern = quint8(pattern);
}

void TFillProperty::SaveToStream(ByteStream& stream, TSharedItemList*) const
{
    WriteReservedWord(stream);
    WriteWord(stream, Kind);
    WriteWord(stream, Style);
    WriteInteger(stream, Color);
    WriteInteger(stream, EndColor);
    WriteWord(stream, GradPattern);
}

void TFillProperty::SetupBrush(I_GraphicsContext& context) const
{
    // The cast relies on TFillStyle having the same order as BrushStyle. StyleForUse keeps the
    // number within that range.
    context.getCanvas().setBrush(CanvasBrush{ColorRef(Color), BrushStyle(StyleForUse()), {}});
}

// The memento leaves out EndColor and GradPattern because this method does not touch them;
// restoring Kind is enough to bring a gradient back. It must be filled before the first field
// changes.
std::unique_ptr<TFillColorUndoInfo> TFillProperty::SetColor(quint32 colour)
{
    auto memento = std::make_unique<TFillColorUndoInfo>();
    memento->Color = Color;
    memento->Kind = Kind;
    memento->Style = Style;
    Kind = 0;
    if (colour == NoneColor) {
        // Color keeps its old value here, as only the style says that there is no fill.
        Style = fsClear;
    } else {
        Color = qint32(colour);
        // A clear fill becomes solid so that the new colour shows, while a hatched style stays. A
        // gradient with Style fsClear therefore ends up as a plain solid fill.
        if (Style == fsClear)
            Style = fsSolid;
    }
    return memento;
}

void TFillProperty::RestoreColor(const TFillColorUndoInfo& memento)
{
    Color = memento.Color;
    Kind = memento.Kind;
    Style = memento.Style;
}

// ---------------------------------------------------------------------------------------
// Line

const TPropertyClass& TLineProperty::ClassInfo()
{
    using namespace PropertyFields;
    // Width is a coordinate value, not an ordinal, so it is listed by name alone without a member
    // pointer.
    static const TPropertyClass info{"TLineProperty",
                                     true,
                                     {Ordinal<TLineProperty, &TLineProperty::Color>("Color", TFieldKind::Integer),
                                      Ordinal<TLineProperty, &TLineProperty::Style>("Style", TFieldKind::Enumeration),
                                      Other("Width")},
                                     makeProperty<TLineProperty>};
    return info;
}

void TLineProperty::Assign(const TObjProperty& source)
{
    CheckAssignSource(source);
    const auto& other = static_cast<const TLineProperty&>(source);
    Color = other.Color;
    Style = other.Style;
    Width.Assign(other.Width);
}

void TLineProperty::LoadFromStream(ByteStream& stream, TSharedItemList*)
{
    ReadReservedWord(stream);
    // In the record the width comes before style and colour, unlike the order of the members.
    TCoordValue width;
    width.LoadFromStream(stream);
    const int style = ReadWord(stream);
    const qint32 color = ReadInteger(stream);
    Width = width;
    Style = quint8(style);
    Color = color;
}

void TLineProperty::SaveToStream(ByteStream& stream, TSharedItemList*) const
{
    WriteReservedWord(stream);
    Width.SaveToStream(stream);
    WriteWord(stream, Style);
    WriteInteger(stream, Color);
}

// Sets both pen and brush, so a caller that wants a fill must set its brush after this call.
void TLineProperty::SetupPen(I_GraphicsContext& context) const
{
    CanvasPen pen;
    const int style = StyleForUse();
    pen.style = PenStyle(style);
    if (style == lsClear) {
        // Width 0 goes with the clear style here; any other style that is not solid gets one
        // pixel, whatever Width says.
        pen.width = 0;
    } else if (style != lsSolid) {
        pen.width = 1;
    } else {
        const float w = float(Width.GetValue() / 100.0L);
        // Horizontal and vertical resolution can differ, so the pen takes the mean of both. Device
        // sizes 4 and 5 give 4.5, which rounds to 4; 5 and 6 give 5.5, which rounds to 6.
        const double sum = double(context.toDeviceWidth(w)) + double(context.toDeviceHeight(w));
        pen.width = int(std::nearbyint(sum / 2));  // the default rounding: halves to even
        // A thin line that rounds to nothing is raised to one pixel. Only a Width of exactly zero
        // reaches the next test with 0 and turns the pen off.
        if (pen.width == 0 && Width.GetValue() != 0)
            pen.width = 1;
        if (pen.width == 0)
            pen.style = PenStyle::Clear;
    }
    pen.mode = PenMode::Copy;
    pen.color = ColorRef(Color);
    Canvas& canvas = context.getCanvas();
    canvas.setPen(pen);
    // Only the style of the current brush is changed, so shapes drawn next get an outline and no
    // filling.
    CanvasBrush brush = canvas.brush();
    brush.style = BrushStyle::Clear;
    canvas.setBrush(brush);
}

// Works like the fill's SetColor: the old state is saved first, NoneColor changes only the style,
// and a clear line becomes solid when it gets a colour. Dashed styles and Width are left alone.
std::unique_ptr<TLineColorUndoInfo> TLineProperty::SetColor(quint32 colour)
{
    auto memento = std::make_unique<TLineColorUndoInfo>();
    memento->Color = Color;
    memento->Style = Style;
    if (colour == NoneColor) {
        Style = lsClear;
    } else {
        Color = qint32(colour);
        if (Style == lsClear)
            Style = lsSolid;
    }
    return memento;
}

void TLineProperty::RestoreColor(const TLineColorUndoInfo& memento)
{
    Color = memento.Color;
    Style = memento.Style;
}

// ---------------------------------------------------------------------------------------
// Round

const TPropertyClass& TRoundProperty::ClassInfo()
{
    using namespace PropertyFields;
    static const TPropertyClass info{"TRoundProperty",
                                     true,
                                     {Other("Radius"),
                                      Ordinal<TRoundProperty, &TRoundProperty::Independent>("Independent", TFieldKind::Boolean)},
                                     makeProperty<TRoundProperty>};
    return info;
}

void TRoundProperty::Assign(const TObjProperty& source)
{
    CheckAssignSource(source);
    const auto& other = static_cast<const TRoundProperty&>(source);
    Radius.Assign(other.Radius);
    Independent = other.Independent;
}

void TRoundProperty::LoadFromStream(ByteStream& stream, TSharedItemList*)
{
    // The first word carries the flag here, where the other records have their reserved word. Only
    // bit 0 counts: 3 reads as true, 2 as false, and saving writes just 1 or 0.
    const int flag = ReadWord(stream);
    TCoordPoint radius;
    radius.LoadFromStream(stream);
    Independent = (flag & 1) != 0;
    Radius = radius;
}

void TRoundProperty::SaveToStream(ByteStream& stream, TSharedItemList*) const
{
    WriteWord(stream, Independent ? 1 : 0);
    Radius.SaveToStream(stream);
}

// ---------------------------------------------------------------------------------------
// End points

const TPropertyClass& TStEdProperty::ClassInfo()
{
    using namespace PropertyFields;
    // Both points are composite values, so they are listed by name only.
    static const TPropertyClass info{
        "TStEdProperty", false, {Other("StartPoint"), Other("EndPoint")}, makeProperty<TStEdProperty>};
    return info;
}

void TStEdProperty::Assign(const TObjProperty& source)
{
    CheckAssignSource(source);
    const auto& other = static_cast<const TStEdProperty&>(source);
    StartPoint.Assign(other.StartPoint);
    EndPoint.Assign(other.EndPoint);
}

void TStEdProperty::LoadFromStream(ByteStream& stream, TSharedItemList*)
{
    ReadReservedWord(stream);
    // Both points are read before either is stored, so a failed read cannot leave a line with one
    // new end and one old end.
    TCoordPoint start, end;
    start.LoadFromStream(stream);
    end.LoadFromStream(stream);
    StartPoint = start;
    EndPoint = end;
}

void TStEdProperty::SaveToStream(ByteStream& stream, TSharedItemList*) const
{
    WriteReservedWord(stream);
    StartPoint.SaveToStream(stream);
    EndPoint.SaveToStream(stream);
}

// Returns a reference into this object, so writing through it moves the end point directly. It is
// valid only as long as the property lives.
TCoordValue& TStEdProperty::GetCoordinates(int index)
{
    switch (index) {
    case 0: return StartPoint.GetX();
    case 1: return StartPoint.GetY();
    case 2: return EndPoint.GetX();
    case 3: return EndPoint.GetY();
    default: throw EObjPropertyException(QStringLiteral("TStEdProperty.GetCoordinates"));
    }
}

// ---------------------------------------------------------------------------------------
// Arrow

const TPropertyClass& TArrowProperty::ClassInfo()
{
    using namespace PropertyFields;
    static const TPropertyClass info{"TArrowProperty",
                                     true,
                                     {Other("ArrowSize"),
                                      Ordinal<TArrowProperty, &TArrowProperty::ArrowAngle>("ArrowAngle", TFieldKind::Integer),
                                      Ordinal<TArrowProperty, &TArrowProperty::ArrowType>("ArrowType", TFieldKind::Enumeration)},
                                     makeProperty<TArrowProperty>};
    return info;
}

void TArrowProperty::Assign(const TObjProperty& source)
{
    CheckAssignSource(source);
    const auto& other = static_cast<const TArrowProperty&>(source);
    ArrowSize.Assign(other.ArrowSize);
    ArrowAngle = other.ArrowAngle;
    ArrowType = other.ArrowType;
}

void TArrowProperty::LoadFromStream(ByteStream& stream, TSharedItemList*)
{
    ReadReservedWord(stream);
    TCoordValue size;
    size.LoadFromStream(stream);
    // Angle and type are words in the stream but bytes in memory, so only the low byte survives. A
    // type above 3 is kept, yet AtStart and AtEnd both answer false for it.
    const int angle = ReadWord(stream);
    const int type = ReadWord(stream);
    ArrowSize = size;
    ArrowAngle = quint8(angle);
    ArrowType = quint8(type);
}

void TArrowProperty::SaveToStream(ByteStream& stream, TSharedItemList*) const
{
    WriteReservedWord(stream);
    ArrowSize.SaveToStream(stream);
    WriteWord(stream, ArrowAngle);
    WriteWord(stream, ArrowType);
}
