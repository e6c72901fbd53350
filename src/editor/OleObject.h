#pragma once
// The embedded-object kind: another program's object stretched into its box. While the
// object is open in its program the card shows it hatched (never in print) and refuses to
// edit its properties or copy it.
//
// Record of the embedded-object property (little-endian):
//   word flags: bit 0 no object (nothing follows), bit 1 shared (a word index into the
//               shared list follows), bit 2 Transparent, bit 3 KeepAspect
//   otherwise the object's own "BDOC" record

#include "document/OleClientItem.h"
#include "editor/RectShapeTools.h"
#include "editor/ShapeObjects.h"

#include <functional>
#include <memory>

namespace OleObjectTexts {
inline QString beingEdited() { return QStringLiteral("OLEオブジェクトは編集中です"); }
inline QString prepareEditing() { return QStringLiteral("TOleProperty.PrepareEditing"); }
inline QString getIsOpen() { return QStringLiteral("TOleProperty.GetIsOpen"); }
}

class TOleProperty : public TObjProperty {
public:
    TOleProperty() = default;
    // Lets go of the item's view-change notice.
    ~TOleProperty() override;
    TOleProperty(const TOleProperty&) = delete;
    TOleProperty& operator=(const TOleProperty&) = delete;

    bool Transparent = true;
    bool KeepAspect = true;
    // Called whenever the item's view changes.
    std::function<void()> OnChange;

    const std::shared_ptr<I_OleClientItem>& OleItem() const { return m_item; }

    static const TPropertyClass& ClassInfo();
    const TPropertyClass& GetClass() const override { return ClassInfo(); }
    // Copies both flags and shares the other property's item.
    void Assign(const TObjProperty& source) override;
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared) override;
    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const override;

    // Takes another item (or none), moving the view-change notice from the old to the new.
    void SetOleItem(std::shared_ptr<I_OleClientItem> item);
    // A new item through its insertion dialog; false when cancelled. Errors propagate.
    bool InsertObject();
    // A new item made from the file (not as an icon).
    void CreateFromFile(const QString& fileName);
    // Gives this property its own copy of the item, so that editing it changes nothing else.
    void PrepareEditing();
    void CloseServer();
    // The item is open in its program; without an item raises "TOleProperty.GetIsOpen".
    bool IsOpen() const;

    void GetDataFlavors(std::vector<TDataFlavor*>& flavors) const;
    void SetFlavorObject(TDataFlavor& flavor, std::unique_ptr<TFlavorData> data);
    std::unique_ptr<TFlavorData> GetFlavorObject(TDataFlavor& flavor) const;

private:
    std::shared_ptr<I_OleClientItem> m_item;
};

// A box drawn hatched: every pixel with (x + y) mod 4 = 3 in device coordinates turns black,
// the others stay as they are.
class TShadeElement : public TRectGraphicsElement {
public:
    using TRectGraphicsElement::TRectGraphicsElement;
    void drawOn(I_GraphicsContext& context) override;
};

// Flag, Rect, OleProperty.
class TDrawOleObject : public TDrawImage {
public:
    TDrawOleObject();
    static const TDrawObjClass& ClassInfo();
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }

    TOleProperty& OleProperty() const { return static_cast<TOleProperty&>(GetProperty(m_ole)); }

    // A new object whose item is made from the file; failures propagate.
    static std::unique_ptr<TDrawOleObject> CreateFromFile(const QString& fileName);

    void PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext* context) override;
    bool KeepAspect() const override { return OleProperty().KeepAspect; }
    // The item's extent in 0.01 mm; (0, 0) without an item.
    void GetImageSize(int& width, int& height) const override;
    // Refused with "OLEオブジェクトは編集中です" while the item is open.
    bool CanEditProperties() const override;
    bool IsInPlaceActive() const override;
    // The item's program is closed before the object leaves the card.
    void Removing() override;

    void GetDataFlavors(std::vector<TDataFlavor*>& flavors) const override;
    void SetFlavorObject(TDataFlavor& flavor, std::unique_ptr<TFlavorData> data) override;
    std::unique_ptr<TFlavorData> GetFlavorObject(TDataFlavor& flavor) const override;

private:
    bool isOpen() const;

    int m_ole;
};

// Drags out the box, then inserts a new object; the box shrinks to the object's proportions,
// centred. A refusal is shown in an error box.
class TDrawOleObjectCreator : public TDrawRectShapeCreator {
protected:
    void CreateObject() override;
};
