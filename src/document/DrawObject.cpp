#include "document/DrawObject.h"

#include "document/CardObject.h"
#include "document/OleTransfer.h"
#include "platform/Canvas.h"

#include <algorithm>

namespace {

TCoordRect unionOf(const TCoordRect& a, const TCoordRect& b)
{
    return TCoordRect(std::min(a.GetLeft().GetValue(), b.GetLeft().GetValue()),
                      std::min(a.GetTop().GetValue(), b.GetTop().GetValue()),
                      std::max(a.GetRight().GetValue(), b.GetRight().GetValue()),
                      std::max(a.GetBottom().GetValue(), b.GetBottom().GetValue()));
}

TRect unionOf(const TRect& a, const TRect& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Depth of group records being read, so that a hostile nesting cannot exhaust the stack.
int g_readDepth = 0;

struct ReadDepthGuard {
    ReadDepthGuard()
    {
        if (g_readDepth >= MaxGroupNesting)
            throw EDataFileException(DataTexts::invalidData());
        ++g_readDepth;
    }
    ~ReadDepthGuard() { --g_readDepth; }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Lists

bool TDrawObjList::Contains(const TDrawObject* object) const { return IndexOf(object) >= 0; }

int TDrawObjList::IndexOf(const TDrawObject* object) const
{
    const auto it = std::find(m_items.begin(), m_items.end(), object);
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

TCoordRect TDrawObjList::GetCoordBox() const
{
    if (m_items.empty())
        throw EDrawObjectException(QStringLiteral("TDrawObjList.GetCoordBox"));
    TCoordRect box = m_items.front()->GetCoordBox();
    for (size_t i = 1; i < m_items.size(); ++i)
        box = unionOf(box, m_items[i]->GetCoordBox());
    return box;
}

int TOwnedDrawObjList::IndexOf(const TDrawObject* object) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == object)
            return int(i);
    return -1;
}

void TOwnedDrawObjList::Insert(int index, std::unique_ptr<TDrawObject> object)
{
    index = std::clamp(index, 0, Count());
    m_items.insert(m_items.begin() + index, std::move(object));
}

std::unique_ptr<TDrawObject> TOwnedDrawObjList::Extract(int index)
{
    auto result = std::move(m_items.at(size_t(index)));
    m_items.erase(m_items.begin() + index);
    return result;
}

std::unique_ptr<TDrawObject> TOwnedDrawObjList::Extract(const TDrawObject* object)
{
    const int index = IndexOf(object);
    if (index < 0)
        throw EDrawObjectException(QStringLiteral("TOwnedDrawObjList.Extract"));
    return Extract(index);
}

void TOwnedDrawObjList::Clear()
{
    // Free from the back so that the front-most object goes last, as a list freed by index.
    while (!m_items.empty())
        m_items.pop_back();
}

TDrawObjList TOwnedDrawObjList::View() const
{
    TDrawObjList view;
    for (const auto& item : m_items)
        view.Add(item.get());
    return view;
}

// ---------------------------------------------------------------------------------------
// TDrawObject

TDrawObject::TDrawObject() { Publish<TFlagProperty>(); }

TDrawObject::~TDrawObject() = default;

TObjProperty* TDrawObject::GetPropertyObject(const QString& className) const
{
    const QString published = className.mid(1);
    for (const auto& property : m_properties)
        if (property->PublishedName() == published)
            return property.get();
    return nullptr;
}

std::unique_ptr<TObjProperty> TDrawObject::ExchangeProperty(std::unique_ptr<TObjProperty> property)
{
    for (auto& slot : m_properties) {
        if (slot->IsSameClass(*property)) {
            std::swap(slot, property);
            return property;
        }
    }
    throw EDrawObjectException(QStringLiteral("TDrawObject.ExchangeProperty"));
}

TRect TDrawObject::GetBoundingBox(const TCoordSystem&) const
{
    throw EDrawObjectException(QStringLiteral("TDrawObject.GetBoundingBox"));
}

void TDrawObject::SetCard(TCardObject* card)
{
    Changed();
    m_card = card;
    Changed();
    if (!card)
        Release();
}

void TDrawObject::LoadFromStream(ByteStream& stream, TSharedItemList* shared)
{
    ReadReservedWord(stream);
    for (auto& property : m_properties)
        property->LoadFromStream(stream, shared);
}

void TDrawObject::SaveToStream(ByteStream& stream, TSharedItemList* shared) const
{
    WriteWord(stream, DrawObjManager().ClassToId(GetClass()));
    WriteReservedWord(stream);
    for (const auto& property : m_properties)
        property->SaveToStream(stream, shared);
}

void TDrawObject::Release()
{
    try {
        for (auto& property : m_properties)
            property->Release();
    } catch (const std::exception&) {
        // Releasing is best effort: an object leaving its card must not fail.
    }
}

void TDrawObject::PrintOn(I_GraphicsCanvas&, const TFloatRect&, TDrawingContext*)
{
    throw EDrawObjectException(QStringLiteral("TDrawObject.PrintOn Called !!!"));
}

bool TDrawObject::ContainsPoint(const TCoordSystem& system, const QPoint& point) const
{
    const TRect b = GetBoundingBox(system);
    return b.left <= point.x() && point.x() < b.right && b.top <= point.y() && point.y() < b.bottom;
}

bool TDrawObject::IsInsideRect(const TCoordSystem& system, const TRect& r) const
{
    const TRect b = GetBoundingBox(system);
    return b.left >= r.left && b.right <= r.right && b.top >= r.top && b.bottom <= r.bottom;
}

bool TDrawObject::IntersectsRect(const TCoordSystem& system, const TRect& r) const
{
    const TRect b = GetBoundingBox(system);
    return b.left < r.right && r.left < b.right && b.top < r.bottom && r.top < b.bottom;
}

TCoordRect TDrawObject::GetCoordBox() const
{
    throw EDrawObjectException(QStringLiteral("TDrawObject.GetCoordBox"));
}

void TDrawObject::DrawGhost(const TCoordSystem&, Canvas&, const QPoint&)
{
    throw EDrawObjectException(QStringLiteral("TDrawObject.DrawGhost Called !!!"));
}

void TDrawObject::MoveBy(qint32, qint32)
{
    throw EDrawObjectException(QStringLiteral("TDrawObject.MoveBy"));
}

void TDrawObject::AdjustInCard(TCardObject* card) { AdjustOwnGeometry(card); }

void TDrawObject::AdjustOwnGeometry(TCardObject* card)
{
    if (!card)
        throw EDrawObjectException(QStringLiteral("TDrawLine.AdjustInCard"));
    const TLabelGeometry geometry = card->GetGeometry();
    const TCoordRect box = GetCoordBox();
    const auto shift = [](qint32 low, qint32 high, qint32 extent) {
        qint64 d = 0;
        if (high > extent)
            d = qint64(extent) - high;
        if (low + d < 0)
            d = -qint64(low);
        return qint32(d);
    };
    const qint32 dx = shift(box.GetLeft().GetValue(), box.GetRight().GetValue(), geometry.width);
    const qint32 dy = shift(box.GetTop().GetValue(), box.GetBottom().GetValue(), geometry.height);
    if (dx != 0 || dy != 0)
        FlagProperty().Locked = false;
    MoveBy(dx, dy);
}

std::unique_ptr<TColorMemento> TDrawObject::ChangeColor(quint32, int) { return nullptr; }

void TDrawObject::RestoreColor(const TColorMemento&, int) {}

void TDrawObject::SetFlavorObject(TDataFlavor&, std::unique_ptr<TFlavorData>)
{
    throw EDrawObjectException(DrawObjectTexts::cannotSetFlavorObject());
}

std::unique_ptr<TFlavorData> TDrawObject::GetFlavorObject(TDataFlavor&) const
{
    throw EDrawObjectException(DrawObjectTexts::cannotGetFlavorObject());
}

void TDrawObject::Assign(const TDrawObject& source, bool attributesOnly)
{
    for (auto& property : m_properties) {
        const TObjProperty* other = source.GetPropertyObject(property->ClassName());
        if (!other)
            throw EDrawObjectException(QStringLiteral("TDrawObject.Assign"));
        if (!attributesOnly || other->IsAttribute())
            property->Assign(*other);
    }
}

void TDrawObject::Changed()
{
    if (m_card)
        m_card->NotifyObjectChanged(this);
}

std::unique_ptr<TDrawObject> TDrawObject::Clone() const
{
    auto copy = GetClass().create();
    copy->Assign(*this, false);
    return copy;
}

void TDrawObject::TakeDefaultAttributes(const TDrawObjClass& cls)
{
    if (const TDrawObject* defaults = DrawObjManager().GetDefaultObject(cls))
        Assign(*defaults, true);
}

// ---------------------------------------------------------------------------------------
// TDrawRectShape

TDrawRectShape::TDrawRectShape() : m_rectIndex(Publish<TRectProperty>()) {}

TRect TDrawRectShape::GetBoundingBox(const TCoordSystem& system) const { return Rect().ToDeviceRect(system); }

TCoordRect TDrawRectShape::GetCoordBox() const { return Rect(); }

void TDrawRectShape::DrawGhost(const TCoordSystem& system, Canvas& canvas, const QPoint& offset)
{
    const TRect r = Rect().ToDeviceRect(system);
    const CanvasBrush brush = canvas.brush();
    canvas.setBrush(CanvasBrush{0, BrushStyle::Clear, {}});
    canvas.rectangle({r.left + offset.x(), r.top + offset.y(), r.right + offset.x(), r.bottom + offset.y()});
    canvas.setBrush(brush);
}

void TDrawRectShape::MoveBy(qint32 dx, qint32 dy) { Rect().Offset(dx, dy); }

// ---------------------------------------------------------------------------------------
// TDrawGroup

const TDrawObjClass& TDrawGroup::ClassInfo()
{
    static const TDrawObjClass info{"TDrawGroup", []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TDrawGroup>(); }};
    return info;
}

TDrawGroup::TDrawGroup()
{
    // A new group starts empty: the default group's members (copied there when a group's
    // attributes were made the default) are content, never attributes to start with.
    if (const TDrawObject* defaults = DrawObjManager().GetDefaultObject(ClassInfo()))
        if (FlagProperty().IsAttribute())
            FlagProperty().Assign(defaults->FlagProperty());
}

TDrawGroup::~TDrawGroup() = default;

std::vector<std::unique_ptr<TDrawObject>> TDrawGroup::TakeMembers()
{
    std::vector<std::unique_ptr<TDrawObject>> members;
    while (!m_members.IsEmpty())
        members.push_back(m_members.Extract(0));
    return members;
}

TRect TDrawGroup::GetBoundingBox(const TCoordSystem& system) const
{
    if (m_members.IsEmpty())
        return {};
    TRect box = m_members[0]->GetBoundingBox(system);
    for (int i = 1; i < m_members.Count(); ++i)
        box = unionOf(box, m_members[i]->GetBoundingBox(system));
    return box;
}

TRect TDrawGroup::GetInvalidateRect(const TCoordSystem& system) const
{
    if (m_members.IsEmpty())
        return {};
    TRect box = m_members[0]->GetInvalidateRect(system);
    for (int i = 1; i < m_members.Count(); ++i)
        box = unionOf(box, m_members[i]->GetInvalidateRect(system));
    return box;
}

void TDrawGroup::SetCard(TCardObject* card)
{
    TDrawObject::SetCard(card);
    for (const auto& member : m_members)
        member->SetCard(card);
}

void TDrawGroup::LoadFromStream(ByteStream& stream, TSharedItemList* shared)
{
    TDrawObject::LoadFromStream(stream, shared);
    ReadReservedWord(stream);
    const int count = ReadWord(stream);
    // Every member record holds at least its class id and reserved word.
    if (qint64(count) * 4 > stream.remaining())
        throw EDataFileException(DataTexts::invalidData());
    for (int i = 0; i < count; ++i)
        m_members.Add(ReadDrawObject(stream, shared));
}

void TDrawGroup::SaveToStream(ByteStream& stream, TSharedItemList* shared) const
{
    // The member count is a 16-bit word: more members cannot be stored.
    if (m_members.Count() > 0xFFFF)
        throw EWriteError(StreamTexts::writeError());
    TDrawObject::SaveToStream(stream, shared);
    WriteReservedWord(stream);
    WriteWord(stream, m_members.Count());
    for (const auto& member : m_members)
        member->SaveToStream(stream, shared);
}

void TDrawGroup::Release()
{
    TDrawObject::Release();
    for (const auto& member : m_members)
        member->Release();
}

void TDrawGroup::PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext* context)
{
    for (int i = m_members.Count() - 1; i >= 0; --i)
        m_members[i]->PrintOn(canvas, placement, context);
}

bool TDrawGroup::ContainsPoint(const TCoordSystem& system, const QPoint& point) const
{
    for (const auto& member : m_members)
        if (member->ContainsPoint(system, point))
            return true;
    return false;
}

TCoordRect TDrawGroup::GetCoordBox() const
{
    if (m_members.IsEmpty())
        return {};
    return m_members.View().GetCoordBox();
}

void TDrawGroup::DrawGhost(const TCoordSystem& system, Canvas& canvas, const QPoint& offset)
{
    for (const auto& member : m_members)
        member->DrawGhost(system, canvas, offset);
}

void TDrawGroup::MoveBy(qint32 dx, qint32 dy)
{
    for (const auto& member : m_members)
        member->MoveBy(dx, dy);
}

void TDrawGroup::AdjustInCard(TCardObject* card)
{
    AdjustOwnGeometry(card);
    for (const auto& member : m_members)
        member->AdjustInCard(card);
}

void TDrawGroup::Assign(const TDrawObject& source, bool attributesOnly)
{
    const auto* group = dynamic_cast<const TDrawGroup*>(&source);
    if (!group)
        throw EDrawObjectException(QStringLiteral("Invalid class typecast"));
    if (!attributesOnly || FlagProperty().IsAttribute())
        FlagProperty().Assign(group->FlagProperty());
    m_members.Clear();
    for (const auto& member : group->m_members) {
        auto copy = member->GetClass().create();
        copy->Assign(*member, attributesOnly);
        m_members.Add(std::move(copy));
    }
}

// ---------------------------------------------------------------------------------------
// Registry

TDrawObjManager::~TDrawObjManager() = default;

void TDrawObjManager::Initialize(const std::vector<const TDrawObjClass*>& classes, const QStringList& displayNames)
{
    if (m_initialized)
        throw EDrawObjectException(DrawObjectTexts::doubleInitialization());
    // Register the classes first without defaults: the constructors run below then find none.
    for (size_t i = 0; i < classes.size(); ++i)
        m_entries.push_back({classes[i], i < size_t(displayNames.size()) ? displayNames[int(i)] : QString(), nullptr, nullptr});
    for (auto& entry : m_entries) {
        if (!entry.cls)
            continue;  // an id kept for a kind this build does not have
        entry.initial = entry.cls->create();
        auto defaults = entry.cls->create();
        defaults->Assign(*entry.initial, true);
        entry.defaults = std::move(defaults);
    }
    m_initialized = true;
}

const TDrawObjManager::Entry* TDrawObjManager::find(const TDrawObjClass& cls) const
{
    for (const auto& entry : m_entries)
        if (entry.cls == &cls)
            return &entry;
    return nullptr;
}

int TDrawObjManager::ClassToId(const TDrawObjClass& cls) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].cls == &cls)
            return int(i);
    throw EDrawObjectException(DrawObjectTexts::unknownObject());
}

const TDrawObjClass& TDrawObjManager::IdToClass(int id) const
{
    if (id < 0 || id >= int(m_entries.size()) || !m_entries[size_t(id)].cls)
        throw EDataFileException(DrawObjectTexts::unknownObject());
    return *m_entries[size_t(id)].cls;
}

QString TDrawObjManager::GetDisplayName(const TDrawObjClass& cls) const
{
    const Entry* entry = find(cls);
    if (!entry)
        throw EDrawObjectException(DrawObjectTexts::unknownObject());
    return entry->displayName;
}

TDrawObject* TDrawObjManager::GetInitialObject(const TDrawObjClass& cls) const
{
    const Entry* entry = find(cls);
    return entry ? entry->initial.get() : nullptr;
}

TDrawObject* TDrawObjManager::GetDefaultObject(const TDrawObjClass& cls) const
{
    const Entry* entry = find(cls);
    return entry ? entry->defaults.get() : nullptr;
}

TDrawObjManager& DrawObjManager()
{
    static TDrawObjManager manager;
    return manager;
}

std::unique_ptr<TDrawObject> ReadDrawObject(ByteStream& stream, TSharedItemList* shared)
{
    ReadDepthGuard depth;
    const int id = ReadWord(stream);
    auto object = DrawObjManager().IdToClass(id).create();
    object->LoadFromStream(stream, shared);
    return object;
}

bool EditProperties(TDrawObject& object)
{
    I_DrawObjPropertyEditor* editor = DrawObjManager().GetPropertyEditor();
    if (!object.CanEditProperties() || !editor)
        return false;
    return editor->EditProperty(object);
}
