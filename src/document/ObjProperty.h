#pragma once
// Property objects: every drawing object keeps each group of its settings (flags, geometry,
// line, fill, text ...) in a separate property object. Generic code (copy, store, load,
// release, the one-field change of the undo history) works on them through a small static
// description of each property class: its name, whether it is a default attribute, and its
// simple fields by name and kind with a getter and a setter.

#include "base/BaseContainers.h"
#include "base/Coordinate.h"
#include "base/StreamPrimitives.h"
#include "platform/Exception.h"

#include <QString>
#include <memory>
#include <variant>
#include <vector>

// The list of shared items (pictures, embedded objects) of one file or clipboard block.
using TSharedItemList = TInterfaceList<IInterface>;

VREL_DECLARE_EXCEPTION(EObjPropertyException, Exception)

namespace ObjPropertyTexts {
inline QString tooManySharedItems() { return QStringLiteral("画像とOLEオブジェクトが多すぎるため保存できません"); }
}

// Items shared by several objects (pictures and embedded objects, in one index space) are
// written whole the first time and by their 16-bit index in the shared list afterwards.
namespace SharedItems {
// The index of the item in the list, or -1 (always -1 without a list).
int IndexOf(const TSharedItemList* shared, const IInterface* item);
// Appends an item that was just written or read whole (nothing without a list).
void Append(TSharedItemList* shared, std::shared_ptr<IInterface> item);
// Writes the index of an item found in the list; an index that does not fit in 16 bits
// refuses the save with EObjPropertyException.
void WriteIndex(ByteStream& stream, int index);
// Reads a 16-bit index and answers the list's entry there. An index outside the list, or an
// entry of another kind than I, raises the data-file error.
IInterface* ReadEntry(ByteStream& stream, const TSharedItemList* shared, std::shared_ptr<IInterface>& entry);
template <class I>
std::shared_ptr<I> ReadItem(ByteStream& stream, const TSharedItemList* shared)
{
    std::shared_ptr<IInterface> entry;
    ReadEntry(stream, shared, entry);
    std::shared_ptr<I> item = std::dynamic_pointer_cast<I>(entry);
    if (!item)
        throw EDataFileException(DataTexts::invalidData());
    return item;
}
} // namespace SharedItems

// The kinds a field can have. Ordinal kinds (Boolean, Integer, Char, Enumeration, Set) are
// read and written as 64-bit integers, Float as double, String as code-page-932 bytes.
enum class TFieldKind { Boolean, Integer, Char, Enumeration, Set, Float, String, Other };

using TFieldValue = std::variant<qint64, double, Cp932String>;

class TObjProperty;

struct TPropertyField {
    const char* name;
    TFieldKind kind;
    // Both are null for fields of kind Other.
    TFieldValue (*get)(const TObjProperty& property);
    void (*set)(TObjProperty& property, const TFieldValue& value);
};

// The static description of one property class.
struct TPropertyClass {
    const char* name;    // the class name, e.g. "TFlagProperty"
    bool isAttribute;    // carried by attributes-only copies
    std::vector<TPropertyField> fields;
    std::unique_ptr<TObjProperty> (*create)();
};

class TObjProperty {
public:
    virtual ~TObjProperty() = default;

    virtual const TPropertyClass& GetClass() const = 0;
    QString ClassName() const { return QString::fromLatin1(GetClass().name); }
    // The name under which drawing objects publish a property of this class: the class
    // name without its leading "T".
    QString PublishedName() const { return ClassName().mid(1); }
    bool IsAttribute() const { return GetClass().isAttribute; }
    bool IsSameClass(const TObjProperty& other) const { return &GetClass() == &other.GetClass(); }

    // Copies from a property of the same class; another class raises EObjPropertyException.
    virtual void Assign(const TObjProperty& source) = 0;
    // Called when the owning object leaves its card.
    virtual void Release() {}
    virtual void LoadFromStream(ByteStream& stream, TSharedItemList* shared) = 0;
    virtual void SaveToStream(ByteStream& stream, TSharedItemList* shared) const = 0;

    std::unique_ptr<TObjProperty> Clone() const;

    // The index of a field by name; raises EObjPropertyException "TObjProperty.GetFieldNumber"
    // when the class has no such field.
    int GetFieldNumber(const QString& name) const;
    int GetFieldCount() const { return int(GetClass().fields.size()); }
    const TPropertyField& GetField(int index) const { return GetClass().fields.at(size_t(index)); }

protected:
    // Raises EObjPropertyException "<class>.Assign" unless source has this object's class.
    void CheckAssignSource(const TObjProperty& source) const;
};

// An enumeration read from a file is kept as stored, so that the file saves back unchanged;
// where it is used (drawing), a value past the table stands for the field's default.
inline int EnumForUse(int stored, int count, int fallback) { return stored >= 0 && stored < count ? stored : fallback; }

// Field descriptions built from a data member of a property class.
namespace PropertyFields {

template <class P, auto Member>
TPropertyField Ordinal(const char* name, TFieldKind kind)
{
    using Value = std::remove_cvref_t<decltype(std::declval<P&>().*Member)>;
    return {name, kind,
            [](const TObjProperty& p) -> TFieldValue { return qint64(static_cast<const P&>(p).*Member); },
            [](TObjProperty& p, const TFieldValue& v) { static_cast<P&>(p).*Member = Value(std::get<qint64>(v)); }};
}

template <class P, auto Member>
TPropertyField Float(const char* name)
{
    using Value = std::remove_cvref_t<decltype(std::declval<P&>().*Member)>;
    return {name, TFieldKind::Float,
            [](const TObjProperty& p) -> TFieldValue { return double(static_cast<const P&>(p).*Member); },
            [](TObjProperty& p, const TFieldValue& v) { static_cast<P&>(p).*Member = Value(std::get<double>(v)); }};
}

template <class P, auto Member>
TPropertyField String(const char* name)
{
    return {name, TFieldKind::String,
            [](const TObjProperty& p) -> TFieldValue { return static_cast<const P&>(p).*Member; },
            [](TObjProperty& p, const TFieldValue& v) { static_cast<P&>(p).*Member = std::get<Cp932String>(v); }};
}

inline TPropertyField Other(const char* name) { return {name, TFieldKind::Other, nullptr, nullptr}; }

} // namespace PropertyFields

// Lock and print flags of every drawing object. Stored as one word: bit 0 Locked, bit 1
// NoPrint; other bits are ignored on reading. Not a default attribute.
class TFlagProperty : public TObjProperty {
public:
    bool Locked = false;
    bool NoPrint = false;

    static const TPropertyClass& ClassInfo();
    const TPropertyClass& GetClass() const override { return ClassInfo(); }
    void Assign(const TObjProperty& source) override;
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared) override;
    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const override;
};

// Base of the geometry properties; a default attribute unless a descendant says otherwise.
class TGeometryProperty : public TObjProperty {
};

// The rectangle of a rectangle-shaped object in 1/100 mm. Stored as word 0 and the
// 30-byte rectangle record.
class TRectProperty : public TGeometryProperty {
public:
    TCoordRect Rect;

    static const TPropertyClass& ClassInfo();
    const TPropertyClass& GetClass() const override { return ClassInfo(); }
    void Assign(const TObjProperty& source) override;
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared) override;
    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const override;

    // One edge: 0 left, 1 top, 2 right, 3 bottom; other indexes raise
    // EObjPropertyException "TRectProperty.GetCoordinates".
    TCoordValue& GetCoordinates(int index);

    // Shrinks the rectangle to the proportions a:b, centred; nothing when a or b is 0.
    void FitToAspect(int a, int b);
};
