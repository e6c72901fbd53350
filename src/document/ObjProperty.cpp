#include "document/ObjProperty.h"

#include <cmath>

std::unique_ptr<TObjProperty> TObjProperty::Clone() const
{
    auto copy = GetClass().create();
    copy->Assign(*this);
    return copy;
}

int TObjProperty::GetFieldNumber(const QString& name) const
{
    const auto& fields = GetClass().fields;
    for (size_t i = 0; i < fields.size(); ++i)
        if (name == QLatin1String(fields[i].name))
            return int(i);
    throw EObjPropertyException(QStringLiteral("TObjProperty.GetFieldNumber"));
}

void TObjProperty::CheckAssignSource(const TObjProperty& source) const
{
    if (!IsSameClass(source))
        throw EObjPropertyException(ClassName() + QStringLiteral(".Assign"));
}

// ---------------------------------------------------------------------------------------
// Shared items

int SharedItems::IndexOf(const TSharedItemList* shared, const IInterface* item)
{
    return shared && item ? shared->IndexOf(item) : -1;
}

void SharedItems::Append(TSharedItemList* shared, std::shared_ptr<IInterface> item)
{
    if (shared && item)
        shared->Add(std::move(item));
}

void SharedItems::WriteIndex(ByteStream& stream, int index)
{
    // A larger index would be cut to 16 bits and name another item when the file is read.
    if (index < 0 || index > 0xFFFF)
        throw EObjPropertyException(ObjPropertyTexts::tooManySharedItems());
    WriteWord(stream, index);
}

IInterface* SharedItems::ReadEntry(ByteStream& stream, const TSharedItemList* shared, std::shared_ptr<IInterface>& entry)
{
    const int index = ReadWord(stream);
    if (!shared || index >= shared->GetCount())
        throw EDataFileException(DataTexts::invalidData());
    entry = shared->GetItem(index);
    return entry.get();
}

// ---------------------------------------------------------------------------------------

const TPropertyClass& TFlagProperty::ClassInfo()
{
    static const TPropertyClass info{
        "TFlagProperty",
        false,
        {PropertyFields::Ordinal<TFlagProperty, &TFlagProperty::Locked>("Locked", TFieldKind::Boolean),
         PropertyFields::Ordinal<TFlagProperty, &TFlagProperty::NoPrint>("NoPrint", TFieldKind::Boolean)},
        []() -> std::unique_ptr<TObjProperty> { return std::make_unique<TFlagProperty>(); }};
    return info;
}

void TFlagProperty::Assign(const TObjProperty& source)
{
    CheckAssignSource(source);
    const auto& other = static_cast<const TFlagProperty&>(source);
    Locked = other.Locked;
    NoPrint = other.NoPrint;
}

void TFlagProperty::LoadFromStream(ByteStream& stream, TSharedItemList*)
{
    const int word = ReadWord(stream);
    Locked = (word & 1) != 0;
    NoPrint = (word & 2) != 0;
}

void TFlagProperty::SaveToStream(ByteStream& stream, TSharedItemList*) const
{
    WriteWord(stream, (Locked ? 1 : 0) | (NoPrint ? 2 : 0));
}

// ---------------------------------------------------------------------------------------

const TPropertyClass& TRectProperty::ClassInfo()
{
    static const TPropertyClass info{
        "TRectProperty", false, {}, []() -> std::unique_ptr<TObjProperty> { return std::make_unique<TRectProperty>(); }};
    return info;
}

void TRectProperty::Assign(const TObjProperty& source)
{
    CheckAssignSource(source);
    Rect.Assign(static_cast<const TRectProperty&>(source).Rect);
}

void TRectProperty::LoadFromStream(ByteStream& stream, TSharedItemList*)
{
    ReadReservedWord(stream);
    Rect.LoadFromStream(stream);
}

void TRectProperty::SaveToStream(ByteStream& stream, TSharedItemList*) const
{
    WriteReservedWord(stream);
    Rect.SaveToStream(stream);
}

TCoordValue& TRectProperty::GetCoordinates(int index)
{
    switch (index) {
    case 0: return Rect.GetLeft();
    case 1: return Rect.GetTop();
    case 2: return Rect.GetRight();
    case 3: return Rect.GetBottom();
    default: throw EObjPropertyException(QStringLiteral("TRectProperty.GetCoordinates"));
    }
}

void TRectProperty::FitToAspect(int a, int b)
{
    if (a == 0 || b == 0)
        return;
    const qint64 w = qint64(Rect.GetRight().GetValue()) - Rect.GetLeft().GetValue();
    const qint64 h = qint64(Rect.GetBottom().GetValue()) - Rect.GetTop().GetValue();
    const long double hNew = (long double)b * w / a;
    const long double wNew = (long double)a * h / b;
    if ((long double)h > hNew) {
        const qint32 rounded = RoundToInt32(hNew);
        const qint32 top = qint32(Rect.GetTop().GetValue() + (h - rounded) / 2);
        Rect.GetTop().SetValue(top);
        Rect.GetBottom().SetValue(top + rounded);
    } else {
        const qint32 rounded = RoundToInt32(wNew);
        const qint32 left = qint32(Rect.GetLeft().GetValue() + (w - rounded) / 2);
        Rect.GetLeft().SetValue(left);
        Rect.GetRight().SetValue(left + rounded);
    }
}
