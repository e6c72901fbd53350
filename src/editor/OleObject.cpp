/*
 * Holds an OLE item inside a drawing object: it is inserted, loaded, shared, painted, copied and
 * closed through here. The property owns the item jointly with whoever else shares it and keeps
 * one view-change handler registered on it, which leads through OnChange to the object's Changed.
 * The object forwards flavours, closing and the open state to its property and paints a hatch over
 * an item that is open. The creator builds an object off the card and adds it only once an item
 * has been inserted.
 */
#include "editor/OleObject.h"

#include "document/CardObject.h"
#include "document/OleTransfer.h"
#include "editor/CardEditor.h"
#include "platform/UserPrompts.h"

namespace {
enum : int { NoItem = 1, SharedItem = 2, TransparentBit = 4, KeepAspectBit = 8 };
// IsOpen tests for exactly this state, so an item in a higher or lower one does not count as open.
constexpr int OpenState = 3;
}

// ---------------------------------------------------------------------------------------
// Property

TOleProperty::~TOleProperty()
{
    // The handler captures this property, and a shared item may live on after it, so it has to be
    // withdrawn here. An exception must not leave a destructor, as that would end the program.
    if (m_item) {
        try {
            m_item->UnRegisterUpdateViewHandler(this);
        } catch (const Exception&) {
        }
    }
}

const TPropertyClass& TOleProperty::ClassInfo()
{
    using namespace PropertyFields;
    static const TPropertyClass info{
        "TOleProperty",
        false,
        {Other("OleItem"), Ordinal<TOleProperty, &TOleProperty::Transparent>("Transparent", TFieldKind::Boolean),
         Ordinal<TOleProperty, &TOleProperty::KeepAspect>("KeepAspect", TFieldKind::Boolean)},
        []() -> std::unique_ptr<TObjProperty> { return std::make_unique<TOleProperty>(); }};
    return info;
}

// OnChange is not copied: it belongs to the object around each property, and copying it would
// report changes to the wrong object. The item itself is shared, so PrepareEditing is what
// separates the two again.
void TOleProperty::Assign(const TObjProperty& source)
{
    CheckAssignSource(source);
    const auto& other = static_cast<const TOleProperty&>(source);
    Transparent = other.Transparent;
    KeepAspect = other.KeepAspect;
    SetOleItem(other.m_item);
}

void TOleProperty::SetOleItem(std::shared_ptr<I_OleClientItem> item)
{
    // Setting the same item again must not touch the handler, which stays registered once.
    if (item == m_item)
        return;
    if (m_item)
        m_item->UnRegisterUpdateViewHandler(this);
    m_item = std::move(item);
    // The handler is registered under this property's address, so several properties can share an
    // item and each withdraw only its own. OnChange is looked up at the time of the call, so it
    // may be set after the item. Replacing the item does not itself call OnChange.
    if (m_item)
        m_item->RegisterUpdateViewHandler(this, [this](I_OleClientItem&) {
            if (OnChange)
                OnChange();
        });
}

void TOleProperty::SaveToStream(ByteStream& stream, TSharedItemList* shared) const
{
    // With both options on, the word is 4 + 8 = 12 before an item's own record, 12 + 2 = 14 before
    // a shared index and 12 + 1 = 13 without an item.
    const int flags = (Transparent ? TransparentBit : 0) | (KeepAspect ? KeepAspectBit : 0);
    if (!m_item) {
        WriteWord(stream, flags | NoItem);
        return;
    }
    const int index = SharedItems::IndexOf(shared, m_item.get());
    if (index >= 0) {
        WriteWord(stream, flags | SharedItem);
        SharedItems::WriteIndex(stream, index);
        return;
    }
    WriteWord(stream, flags);
    m_item->SaveToStream(stream);
    // The item joins the list after its record is written, just as loading appends it after
    // reading. Both sides must append in the same order, or later indexes would point to other
    // items.
    SharedItems::Append(shared, m_item);
}

void TOleProperty::LoadFromStream(ByteStream& stream, TSharedItemList* shared)
{
    const int flags = ReadWord(stream);
    Transparent = flags & TransparentBit;
    KeepAspect = flags & KeepAspectBit;
    // The no-object bit is tested first and wins if the shared bit is set too; nothing more is
    // read then.
    if (flags & NoItem) {
        SetOleItem(nullptr);
    } else if (flags & SharedItem) {
        SetOleItem(SharedItems::ReadItem<I_OleClientItem>(stream, shared));
    } else {
        std::shared_ptr<I_OleClientItem> item = NewOleClientItemObject();
        // The new item is filled before it replaces the old one, so a failed read leaves the old
        // item in place, though the two flags have already changed.
        item->LoadFromStream(stream);
        SetOleItem(item);
        SharedItems::Append(shared, item);
    }
}

bool TOleProperty::InsertObject()
{
    // The dialog works on a separate item, so cancelling or an exception leaves the present one
    // untouched.
    std::shared_ptr<I_OleClientItem> item = NewOleClientItemObject();
    if (!item->InsertObjectDialog())
        return false;
    SetOleItem(std::move(item));
    return true;
}

void TOleProperty::CreateFromFile(const QString& fileName)
{
    std::shared_ptr<I_OleClientItem> item = NewOleClientItemObject();
    item->CreateFromFile(fileName, false);
    SetOleItem(std::move(item));
}

void TOleProperty::PrepareEditing()
{
    if (!m_item)
        throw EObjPropertyException(OleObjectTexts::prepareEditing());
    // The copy is complete before it replaces the shared item. A clone that throws and one that
    // comes back null both end in the same EOleError, with the property still holding its old
    // item.
    std::shared_ptr<I_OleClientItem> copy;
    try {
        copy = m_item->Clone();
    } catch (const Exception&) {
        throw EOleError(OleTexts::cannotUse());
    }
    if (!copy)
        throw EOleError(OleTexts::cannotUse());
    SetOleItem(std::move(copy));
}

void TOleProperty::CloseServer()
{
    if (m_item)
        m_item->CloseServer();
}

bool TOleProperty::IsOpen() const
{
    if (!m_item)
        throw EObjPropertyException(OleObjectTexts::getIsOpen());
    return m_item->GetState() == OpenState;
}

void TOleProperty::GetDataFlavors(std::vector<TDataFlavor*>& flavors) const
{
    TOleTransferManager& manager = OleTransferManager();
    flavors.push_back(&manager.ObjectDescriptorFlavor());
    flavors.push_back(&manager.EmbeddedObjectFlavor());
}

void TOleProperty::SetFlavorObject(TDataFlavor&, std::unique_ptr<TFlavorData> data)
{
    // The cast gives null for missing data as well as for data of another type, so both are
    // refused by the one test below. The flavour plays no part in the choice.
    auto* item = dynamic_cast<TOleItemData*>(data.get());
    if (!item || !item->item)
        throw EDrawObjectException(DrawObjectTexts::cannotSetFlavorObject());
    SetOleItem(std::move(item->item));
}

std::unique_ptr<TFlavorData> TOleProperty::GetFlavorObject(TDataFlavor&) const
{
    if (!m_item)
        throw EDrawObjectException(DrawObjectTexts::cannotGetFlavorObject());
    TOleClientItemObject* object = m_item->GetItemObject();
    if (!object)
        throw EDrawObjectException(DrawObjectTexts::cannotGetFlavorObject());
    // The data shares ownership of the item object, so it does not depend on this property keeping
    // its item.
    return std::make_unique<TOleItemData>(object->shared_from_this());
}

// ---------------------------------------------------------------------------------------
// Shade

void TShadeElement::drawOn(I_GraphicsContext& context)
{
    const TRect r = context.toDeviceRect(box);
    // The device rectangle may come out with its edges swapped, so the corner is the smaller of
    // each pair and the size is the absolute difference.
    const QRect area = QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                             QSize(std::abs(r.right - r.left), std::abs(r.bottom - r.top)));
    if (area.isEmpty())
        return;
    Canvas& canvas = context.getCanvas();
    // The pattern lies on the device grid: the canvas's origin counts.
    const QPoint device = area.topLeft() + canvas.origin();
    QImage pattern(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < pattern.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(pattern.scanLine(y));
        for (int x = 0; x < pattern.width(); ++x)
            line[x] = ((device.x() + x + device.y() + y) & 3) == 3 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    // ANDing with white leaves a pixel as it is and with black clears it. The + 1 turns QRect's
    // inclusive right and bottom into exclusive edges.
    canvas.drawImage({area.left(), area.top(), area.right() + 1, area.bottom() + 1}, pattern, pattern.rect(),
                     RasterOp::SrcAnd);
}

// ---------------------------------------------------------------------------------------
// Object

TDrawOleObject::TDrawOleObject() : m_ole(Publish<TOleProperty>())
{
    OleProperty().OnChange = [this] { Changed(); };
    TakeDefaultAttributes(ClassInfo());
}

const TDrawObjClass& TDrawOleObject::ClassInfo()
{
    static const TDrawObjClass info{"TDrawOleObject",
                                    []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TDrawOleObject>(); }};
    return info;
}

std::unique_ptr<TDrawOleObject> TDrawOleObject::CreateFromFile(const QString& fileName)
{
    auto object = std::make_unique<TDrawOleObject>();
    object->OleProperty().CreateFromFile(fileName);
    return object;
}

bool TDrawOleObject::isOpen() const
{
    // IsOpen raises an exception without an item, so the item is tested first and an empty object
    // counts as closed.
    const TOleProperty& property = OleProperty();
    return property.OleItem() && property.IsOpen();
}

void TDrawOleObject::PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext*)
{
    const TOleProperty& property = OleProperty();
    if (!property.OleItem())
        return;
    // The object's box is in millimetres relative to the card, so the placement's corner is added
    // to it.
    TFloatRect box = Rect().GetMillimeters();
    OffsetFloatRect(box, placement.left, placement.top);
    canvas.addElement(std::make_unique<TRefGraphicElement>(box, quint8(property.Transparent ? 1 : 0), property.OleItem()));
    // Only a direct paint of the screen shows that the object is open; print never does.
    if (!canvas.isRecording() && property.IsOpen())
        canvas.addElement(std::make_unique<TShadeElement>(box));
}

void TDrawOleObject::GetImageSize(int& width, int& height) const
{
    qint32 w = 0, h = 0;
    if (const auto& item = OleProperty().OleItem())
        item->GetExtent(w, h);
    width = w;
    height = h;
}

bool TDrawOleObject::CanEditProperties() const
{
    // Asking is not silent: a refusal shows the warning at once, so call this only when properties
    // are about to be edited.
    if (!isOpen())
        return true;
    UserPrompts::instance().warning(OleObjectTexts::beingEdited());
    return false;
}

bool TDrawOleObject::IsInPlaceActive() const { return isOpen(); }

void TDrawOleObject::Removing() { OleProperty().CloseServer(); }

void TDrawOleObject::GetDataFlavors(std::vector<TDataFlavor*>& flavors) const { OleProperty().GetDataFlavors(flavors); }

void TDrawOleObject::SetFlavorObject(TDataFlavor& flavor, std::unique_ptr<TFlavorData> data)
{
    OleProperty().SetFlavorObject(flavor, std::move(data));
}

std::unique_ptr<TFlavorData> TDrawOleObject::GetFlavorObject(TDataFlavor& flavor) const
{
    return OleProperty().GetFlavorObject(flavor);
}

// ---------------------------------------------------------------------------------------
// Creator

void TDrawOleObjectCreator::CreateObject()
{
    TCardObject* card = m_editor->GetCard();
    if (!card || IsTooSmall())
        return;
    auto object = std::make_unique<TDrawOleObject>();
    // The box is set before the dialog, because the final fitting needs both the dragged box and
    // the extent of the inserted item.
    object->Rect().SetCorners(m_startCard, m_currentCard);
    try {
        // Leaving here or through a handler below destroys the unfinished object; the card has not
        // seen it yet. Exceptions of other types travel on to the caller.
        if (!object->OleProperty().InsertObject())
            return;
    } catch (const EOleError& e) {
        UserPrompts::instance().messageBox(e.message(), UserPrompts::caption(), UserPrompts::Ok, UserPrompts::Error);
        return;
    } catch (const EOleClientException& e) {
        UserPrompts::instance().messageBox(e.message(), UserPrompts::caption(), UserPrompts::Ok, UserPrompts::Error);
        return;
    }
    int width = 0, height = 0;
    object->GetImageSize(width, height);
    object->RectProperty().FitToAspect(width, height);
    card->AddObject(std::move(object));
}
