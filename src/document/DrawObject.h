#pragma once
// Drawing objects: everything that lies on a card face. A drawing object is made of property
// objects, published in a fixed order (base class first); that order is the order of the
// property records in the object's stream record:
//
//   word class id, word 0, one record per published property object
//   groups then add: word 0, word member count, one full object record per member
//
// The registry numbers the object classes for storage and keeps their display names and
// default attributes.

#include "base/BaseContainers.h"
#include "base/Coordinate.h"
#include "base/FloatGeometry.h"
#include "base/IntGeometry.h"
#include "document/ObjProperty.h"

#include <QPoint>
#include <memory>
#include <vector>

class TCardObject;
class TCardEditor;
class TDrawObject;
class I_GraphicsCanvas;
class Canvas;
class TDataFlavor;
class TFlavorData;

VREL_DECLARE_EXCEPTION(EDrawObjectException, Exception)

namespace DrawObjectTexts {
inline QString unknownObject() { return QStringLiteral("認識できないオブジェクトです"); }
inline QString doubleInitialization() { return QStringLiteral("Double Initialization"); }
inline QString cannotSetFlavorObject() { return QStringLiteral("データフレーバオブジェクトを設定できません"); }
inline QString cannotGetFlavorObject() { return QStringLiteral("データフレーバオブジェクトを取得できません"); }
}

// Handed to PrintOn while painting or printing: the number of the slot being printed, and
// extensions that the objects may look for.
class TDrawingContext {
public:
    qint32 Number = 0;
    TExtensionList Extensions;
};

// The static description of a drawing-object class: its name and its virtual constructor.
struct TDrawObjClass {
    const char* name;
    std::unique_ptr<TDrawObject> (*create)();
};

// What ChangeColor hands back so that RestoreColor can undo it.
class TColorMemento {
public:
    virtual ~TColorMemento() = default;
};

// An ordered list of drawing objects that does not own them. In a card and in a group,
// index 0 is the front-most object.
class TDrawObjList {
public:
    TDrawObjList() = default;
    TDrawObjList(std::initializer_list<TDrawObject*> items) : m_items(items) {}

    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    TDrawObject* GetItem(int index) const { return m_items.at(size_t(index)); }
    TDrawObject* operator[](int index) const { return GetItem(index); }
    bool Contains(const TDrawObject* object) const;
    int IndexOf(const TDrawObject* object) const;
    void Add(TDrawObject* object) { m_items.push_back(object); }
    void Insert(int index, TDrawObject* object) { m_items.insert(m_items.begin() + index, object); }
    void Delete(int index) { m_items.erase(m_items.begin() + index); }
    void Clear() { m_items.clear(); }
    void Assign(const TDrawObjList& other) { m_items = other.m_items; }
    // The union of the members' boxes; an empty list raises EDrawObjectException
    // "TDrawObjList.GetCoordBox".
    TCoordRect GetCoordBox() const;

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    friend bool operator==(const TDrawObjList&, const TDrawObjList&) = default;

private:
    std::vector<TDrawObject*> m_items;
};

// An ordered list of drawing objects that owns them (a card's objects, a group's members,
// the objects an undo operation holds while they are off the card).
class TOwnedDrawObjList {
public:
    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    TDrawObject* GetItem(int index) const { return m_items.at(size_t(index)).get(); }
    TDrawObject* operator[](int index) const { return GetItem(index); }
    int IndexOf(const TDrawObject* object) const;
    bool Contains(const TDrawObject* object) const { return IndexOf(object) >= 0; }
    void Add(std::unique_ptr<TDrawObject> object) { m_items.push_back(std::move(object)); }
    void Insert(int index, std::unique_ptr<TDrawObject> object);
    // Takes the object at index out of the list and hands it to the caller.
    std::unique_ptr<TDrawObject> Extract(int index);
    // Takes the given object out; raises EDrawObjectException when it is not held.
    std::unique_ptr<TDrawObject> Extract(const TDrawObject* object);
    void Clear();
    // The held objects as a non-owning list.
    TDrawObjList View() const;

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<std::unique_ptr<TDrawObject>> m_items;
};

class TDrawObject {
public:
    virtual ~TDrawObject();
    TDrawObject(const TDrawObject&) = delete;
    TDrawObject& operator=(const TDrawObject&) = delete;

    virtual const TDrawObjClass& GetClass() const = 0;
    QString ClassName() const { return QString::fromLatin1(GetClass().name); }

    // Published property objects in published order.
    int GetPropertyCount() const { return int(m_properties.size()); }
    TObjProperty& GetProperty(int index) const { return *m_properties.at(size_t(index)); }
    // The property published under the given class name less its first character, or null.
    TObjProperty* GetPropertyObject(const QString& className) const;
    // Puts the given property in place of the object's property of the same class and
    // answers the one it replaced; raises EDrawObjectException when there is none.
    std::unique_ptr<TObjProperty> ExchangeProperty(std::unique_ptr<TObjProperty> property);

    TFlagProperty& FlagProperty() const { return static_cast<TFlagProperty&>(*m_properties.front()); }
    bool IsLocked() const { return FlagProperty().Locked; }
    bool IsNoPrint() const { return FlagProperty().NoPrint; }

    TCardObject* GetCard() const { return m_card; }

    // Device rectangle of the object; the base raises "TDrawObject.GetBoundingBox".
    virtual TRect GetBoundingBox(const TCoordSystem& system) const;
    // What to repaint when the object changes.
    virtual TRect GetInvalidateRect(const TCoordSystem& system) const { return GetBoundingBox(system); }
    // Moves the object onto a card (null: off every card). Tells the old and the new card
    // to repaint; leaving a card releases the property objects' resources.
    virtual void SetCard(TCardObject* card);

    virtual void LoadFromStream(ByteStream& stream, TSharedItemList* shared);
    virtual void SaveToStream(ByteStream& stream, TSharedItemList* shared) const;
    virtual void Release();
    // Hands the object's graphics elements to the sink.
    virtual void PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext* context);
    virtual bool ContainsPoint(const TCoordSystem& system, const QPoint& point) const;
    virtual bool IsInsideRect(const TCoordSystem& system, const TRect& rect) const;
    virtual bool IntersectsRect(const TCoordSystem& system, const TRect& rect) const;
    // The object's box in 1/100 mm; the base raises "TDrawObject.GetCoordBox".
    virtual TCoordRect GetCoordBox() const;
    // Draws the object's outline shifted by a device offset with the canvas's current pen
    // (the feedback of a move); the base raises "TDrawObject.DrawGhost Called !!!".
    virtual void DrawGhost(const TCoordSystem& system, Canvas& canvas, const QPoint& offset);
    // Offsets the object; the base raises "TDrawObject.MoveBy".
    virtual void MoveBy(qint32 dx, qint32 dy);
    // Pushes the object inside the card; moving it clears its Locked flag.
    virtual void AdjustInCard(TCardObject* card);
    // Applies a colour; answers what RestoreColor needs to undo it, or null when the object
    // has no such colour.
    virtual std::unique_ptr<TColorMemento> ChangeColor(quint32 colour, int which);
    virtual void RestoreColor(const TColorMemento& memento, int which);
    virtual bool CanEditProperties() const { return true; }
    virtual bool CanEditInPlace() const { return false; }
    // Starts editing the object where it lies in the card editor; kinds that answer
    // CanEditInPlace implement it.
    virtual void EditInPlace(TCardEditor& editor) {}
    virtual bool IsInPlaceActive() const { return false; }
    // Called before the object leaves its card.
    virtual void Removing() {}
    // Copies the published properties of source; with attributesOnly only those whose class
    // is a default attribute (never flags or geometry).
    virtual void Assign(const TDrawObject& source, bool attributesOnly);

    // Clipboard: the flavours the object offers of its own when it is copied alone (appended
    // to the list; the base adds nothing), taking the data read in a flavour (the base
    // raises "データフレーバオブジェクトを設定できません"), and the data it offers in one of
    // its flavours (the base raises "データフレーバオブジェクトを取得できません").
    virtual void GetDataFlavors(std::vector<TDataFlavor*>& flavors) const {}
    virtual void SetFlavorObject(TDataFlavor& flavor, std::unique_ptr<TFlavorData> data);
    virtual std::unique_ptr<TFlavorData> GetFlavorObject(TDataFlavor& flavor) const;

    // Tells the owning card that this object changed.
    void Changed();
    // A new object of the same class, assigned from this one.
    std::unique_ptr<TDrawObject> Clone() const;

protected:
    // Registers the first published property (the flag property).
    TDrawObject();
    // Appends a published property; constructors call it in published order.
    // Answers its index.
    template <class P>
    int Publish()
    {
        m_properties.push_back(std::make_unique<P>());
        return int(m_properties.size()) - 1;
    }
    // Copies the registry's default attributes of the given class into this object, when the
    // registry has them. Called by the constructors of registered classes.
    void TakeDefaultAttributes(const TDrawObjClass& cls);
    // Runs AdjustInCard on this object's own geometry only.
    void AdjustOwnGeometry(TCardObject* card);

private:
    std::vector<std::unique_ptr<TObjProperty>> m_properties;
    TCardObject* m_card = nullptr;
};

// The base of every rectangle-shaped kind: adds the RectProperty.
class TDrawRectShape : public TDrawObject {
public:
    TRectProperty& RectProperty() const { return static_cast<TRectProperty&>(GetProperty(m_rectIndex)); }
    TCoordRect& Rect() const { return RectProperty().Rect; }

    TRect GetBoundingBox(const TCoordSystem& system) const override;
    TCoordRect GetCoordBox() const override;
    void DrawGhost(const TCoordSystem& system, Canvas& canvas, const QPoint& offset) override;
    void MoveBy(qint32 dx, qint32 dy) override;
    // The natural proportions of the content, when it has any.
    virtual bool GetAspectSize(int& width, int& height) const { return false; }

protected:
    TDrawRectShape();

private:
    int m_rectIndex = 0;
};

// A group owns its members; its only published property is the flag property.
class TDrawGroup : public TDrawObject {
public:
    TDrawGroup();
    ~TDrawGroup() override;

    static const TDrawObjClass& ClassInfo();
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }

    const TOwnedDrawObjList& Members() const { return m_members; }
    int MemberCount() const { return m_members.Count(); }
    void AddMember(std::unique_ptr<TDrawObject> member) { m_members.Add(std::move(member)); }
    // Hands every member to the caller, in index order, and leaves the group empty.
    std::vector<std::unique_ptr<TDrawObject>> TakeMembers();

    TRect GetBoundingBox(const TCoordSystem& system) const override;
    TRect GetInvalidateRect(const TCoordSystem& system) const override;
    void SetCard(TCardObject* card) override;
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared) override;
    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const override;
    void Release() override;
    void PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext* context) override;
    bool ContainsPoint(const TCoordSystem& system, const QPoint& point) const override;
    TCoordRect GetCoordBox() const override;
    void DrawGhost(const TCoordSystem& system, Canvas& canvas, const QPoint& offset) override;
    void MoveBy(qint32 dx, qint32 dy) override;
    void AdjustInCard(TCardObject* card) override;
    bool CanEditProperties() const override { return false; }
    void Assign(const TDrawObject& source, bool attributesOnly) override;

private:
    TOwnedDrawObjList m_members;
};

// Groups nested deeper than this in a stored record are refused as damaged data.
inline constexpr int MaxGroupNesting = 64;

// Installed by the application: edits one object's properties in a dialog.
class I_DrawObjPropertyEditor {
public:
    virtual ~I_DrawObjPropertyEditor() = default;
    // True when the user changed something.
    virtual bool EditProperty(TDrawObject& object) = 0;
};

// The registry of drawing-object classes.
class TDrawObjManager {
public:
    TDrawObjManager() = default;
    ~TDrawObjManager();

    // Registers the classes in id order, once. Makes per class an initial object and a
    // default object assigned from it with attributes only. A null class keeps its id free:
    // records with that id are refused as unknown objects.
    void Initialize(const std::vector<const TDrawObjClass*>& classes, const QStringList& displayNames);
    bool IsInitialized() const { return m_initialized; }

    int ClassToId(const TDrawObjClass& cls) const;
    const TDrawObjClass& IdToClass(int id) const;
    int GetClassCount() const { return int(m_entries.size()); }
    QString GetDisplayName(const TDrawObjClass& cls) const;
    TDrawObject* GetInitialObject(const TDrawObjClass& cls) const;
    TDrawObject* GetDefaultObject(const TDrawObjClass& cls) const;

    void SetPropertyEditor(I_DrawObjPropertyEditor* editor) { m_editor = editor; }
    I_DrawObjPropertyEditor* GetPropertyEditor() const { return m_editor; }

private:
    struct Entry {
        const TDrawObjClass* cls;
        QString displayName;
        std::unique_ptr<TDrawObject> initial;
        std::unique_ptr<TDrawObject> defaults;
    };
    const Entry* find(const TDrawObjClass& cls) const;

    std::vector<Entry> m_entries;
    bool m_initialized = false;
    I_DrawObjPropertyEditor* m_editor = nullptr;
};

// The program's one registry.
TDrawObjManager& DrawObjManager();

// Reads one object record (class id, then the object's own LoadFromStream). On failure the
// object under construction is freed and the error propagates.
std::unique_ptr<TDrawObject> ReadDrawObject(ByteStream& stream, TSharedItemList* shared);

// Hands the object to the registered property editor when it can be edited.
bool EditProperties(TDrawObject& object);
