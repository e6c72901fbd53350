#pragma once
// Small drawing-object classes, a fake sheet and a recording listener for the document tests.
// The registry of the test program holds: 0 group, 1 plate, 2 spot, 3 test rectangle.

#include "document/CardObject.h"
#include "document/DrawObject.h"
#include "document/Operation.h"

#include <QStringList>
#include <cstring>

// A default attribute with a field of every kind the one-field change knows, and one it does
// not. Record: word 0, int32 Color, word Style, int32 bits of Ratio, string Name.
class TTestFillProperty : public TObjProperty {
public:
    qint32 Color = 0xFFFFFF;
    int Style = 0;
    float Ratio = 1.0f;
    Cp932String Name;

    static const TPropertyClass& ClassInfo()
    {
        static const TPropertyClass info{
            "TTestFillProperty",
            true,
            {PropertyFields::Ordinal<TTestFillProperty, &TTestFillProperty::Color>("Color", TFieldKind::Integer),
             PropertyFields::Ordinal<TTestFillProperty, &TTestFillProperty::Style>("Style", TFieldKind::Enumeration),
             PropertyFields::Float<TTestFillProperty, &TTestFillProperty::Ratio>("Ratio"),
             PropertyFields::String<TTestFillProperty, &TTestFillProperty::Name>("Name"),
             PropertyFields::Other("Pattern")},
            []() -> std::unique_ptr<TObjProperty> { return std::make_unique<TTestFillProperty>(); }};
        return info;
    }
    const TPropertyClass& GetClass() const override { return ClassInfo(); }
    void Assign(const TObjProperty& source) override
    {
        CheckAssignSource(source);
        const auto& other = static_cast<const TTestFillProperty&>(source);
        Color = other.Color;
        Style = other.Style;
        Ratio = other.Ratio;
        Name = other.Name;
    }
    void LoadFromStream(ByteStream& stream, TSharedItemList*) override
    {
        ReadReservedWord(stream);
        Color = ReadInteger(stream);
        Style = ReadWord(stream);
        const qint32 bits = ReadInteger(stream);
        std::memcpy(&Ratio, &bits, 4);
        Name = ReadString(stream);
    }
    void SaveToStream(ByteStream& stream, TSharedItemList*) const override
    {
        WriteReservedWord(stream);
        WriteInteger(stream, Color);
        WriteWord(stream, Style);
        qint32 bits;
        std::memcpy(&bits, &Ratio, 4);
        WriteInteger(stream, bits);
        WriteString(stream, Name);
    }
    void Release() override { ++releases; }
    int releases = 0;
};

class TColorMementoOf : public TColorMemento {
public:
    explicit TColorMementoOf(qint32 c) : colour(c) {}
    qint32 colour;
};

// Flag, Rect, TestFill. Counts its live instances.
class TTestRect : public TDrawRectShape {
public:
    static int& Live()
    {
        static int live = 0;
        return live;
    }
    TTestRect() : m_fill(Publish<TTestFillProperty>())
    {
        ++Live();
        TakeDefaultAttributes(ClassInfo());
    }
    ~TTestRect() override { --Live(); }

    static const TDrawObjClass& ClassInfo()
    {
        static const TDrawObjClass info{"TTestRect", []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TTestRect>(); }};
        return info;
    }
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }
    TTestFillProperty& Fill() const { return static_cast<TTestFillProperty&>(GetProperty(m_fill)); }

    // Colour 0 is the fill colour; other colours are not held by this kind.
    std::unique_ptr<TColorMemento> ChangeColor(quint32 colour, int which) override
    {
        if (which != 0)
            return nullptr;
        auto memento = std::make_unique<TColorMementoOf>(Fill().Color);
        Fill().Color = qint32(colour);
        return memento;
    }
    void RestoreColor(const TColorMemento& memento, int which) override
    {
        Fill().Color = static_cast<const TColorMementoOf&>(memento).colour;
    }
    void Removing() override { ++removings; }
    int removings = 0;

    // A solid box of the fill colour, placed at the placement's left-top.
    void PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext*) override
    {
        TFloatRect box = Rect().GetMillimeters();
        OffsetFloatRect(box, placement.left, placement.top);
        canvas.addElement(std::make_unique<TColorElement>(box, quint32(Fill().Color)));
    }

private:
    int m_fill;
};

// Flag and Rect only; two classes of the same shape with different ids.
template <int Tag>
class TTestPlateOf : public TDrawRectShape {
public:
    TTestPlateOf() { TakeDefaultAttributes(ClassInfo()); }
    static const TDrawObjClass& ClassInfo()
    {
        static const TDrawObjClass info{Tag == 1 ? "TTestPlate" : "TTestSpot",
                                        []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TTestPlateOf>(); }};
        return info;
    }
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }
};
using TTestPlate = TTestPlateOf<1>;
using TTestSpot = TTestPlateOf<2>;

// Makes the program's registry hold the given classes, replacing what another test of the same
// program registered (a test program may mix tests of the test classes with tests of the
// program's own kinds).
inline void UseDrawObjRegistry(const std::vector<const TDrawObjClass*>& classes, const QStringList& names)
{
    TDrawObjManager& registry = DrawObjManager();
    if (registry.IsInitialized()) {
        bool same = registry.GetClassCount() == int(classes.size());
        for (size_t i = 0; same && i < classes.size(); ++i)
            same = !classes[i] || &registry.IdToClass(int(i)) == classes[i];
        if (same)
            return;
        registry.~TDrawObjManager();
        new (&registry) TDrawObjManager();
    }
    registry.Initialize(classes, names);
}

// Registers the test classes in the program's registry.
inline void EnsureTestRegistry()
{
    if (CardWord.isEmpty())
        SetProgramIdentity();
    UseDrawObjRegistry({&TDrawGroup::ClassInfo(), &TTestPlate::ClassInfo(), &TTestSpot::ClassInfo(), &TTestRect::ClassInfo()},
                       {QStringLiteral("グループ"), QStringLiteral("板"), QStringLiteral("点"), QStringLiteral("四角形")});
}

template <class T = TTestRect>
std::unique_ptr<T> MakeObject(qint32 left, qint32 top, qint32 right, qint32 bottom, bool locked = false)
{
    auto object = std::make_unique<T>();
    object->Rect() = TCoordRect(left, top, right, bottom);
    object->FlagProperty().Locked = locked;
    return object;
}

class TFakeSheet : public I_CardSheet {
public:
    TLabelGeometry geometry{0, 0, 10000, 6000, 0, 0, 0, 0, 0, 0};
    bool gridShown = false;
    qint32 gridPitch = 500;
    int gridStyle = 0;
    bool singleCard = false;
    TCoordRect printable{0, 0, 10000, 6000};
    bool rotated = false;

    TLabelGeometry GetCardObjectGeometry(const TCardObject&) const override { return geometry; }
    bool IsGridShown() const override { return gridShown; }
    qint32 GetGridPitch() const override { return gridPitch; }
    int GetGridStyle() const override { return gridStyle; }
    bool IsSingleCardPaper() const override { return singleCard; }
    TCoordRect GetPrintableRect() const override { return printable; }
    bool IsRotated() const override { return rotated; }
};

// Writes every notification into a log; objects are named by their index in `names`.
class TRecordingListener : public I_CardListener {
public:
    QStringList log;
    std::vector<const TDrawObject*> names;

    QString nameOf(const TDrawObject* object) const
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == object)
                return QString::number(i);
        return QStringLiteral("?");
    }
    void CardChanged() override { log << QStringLiteral("Card"); }
    void ObjectChanged(TDrawObject* object) override { log << QStringLiteral("Changed ") + nameOf(object); }
    void ClearSelection() override { log << QStringLiteral("Clear"); }
    void AddSelection(TDrawObject* object) override { log << QStringLiteral("Add ") + nameOf(object); }
    void UpdateSelection() override { log << QStringLiteral("Update"); }
    void Refresh() override { log << QStringLiteral("Refresh"); }
};

// The stored bytes of a card face.
inline QByteArray CardBytes(const TCardObject& card)
{
    MemoryStream stream;
    card.SaveToStream(stream, nullptr);
    return stream.data();
}

inline QByteArray ObjectBytes(const TDrawObject& object)
{
    MemoryStream stream;
    object.SaveToStream(stream, nullptr);
    return stream.data();
}
