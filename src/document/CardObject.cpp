#include "document/CardObject.h"

#include "document/Operation.h"
#include "platform/UserPrompts.h"

#include <algorithm>

namespace {

std::function<TCardPictureRef()>& pictureReader()
{
    static std::function<TCardPictureRef()> reader;
    return reader;
}

} // namespace

TCardManager& CardManager()
{
    static TCardManager manager;
    return manager;
}

// ---------------------------------------------------------------------------------------
// Background

std::unique_ptr<TCardBackImage> TCardBackImage::Clone() const
{
    auto copy = CardManager().BackImageClass();
    copy->Assign(*this);
    return copy;
}

void TCardBackImage::Assign(const TCardBackImage& source)
{
    m_kind = source.m_kind;
    m_color = source.m_color;
    m_picture = source.m_picture;
    m_print = source.m_print;
}

void TCardBackImage::Clear()
{
    m_picture.reset();
    m_kind = KindNone;
}

void TCardBackImage::SetColor(quint32 color)
{
    m_picture.reset();
    m_color = color;
    m_kind = KindColor;
}

void TCardBackImage::SetIllust(TCardPictureRef picture)
{
    m_picture = std::move(picture);
    m_kind = m_picture ? KindPicture : KindNone;
}

void TCardBackImage::ReleaseCache()
{
    if (m_picture)
        m_picture->ReleaseCache();
}

void TCardBackImage::SaveToStream(ByteStream& stream) const
{
    // A picture background without a picture has nothing to write: store it as empty.
    const int kind = (m_kind == KindPicture && !m_picture) ? KindNone : m_kind;
    WriteWord(stream, (kind & 3) | (m_print ? 0x8000 : 0));
    if (kind == KindColor)
        WriteInteger(stream, qint32(m_color));
    else if (kind == KindPicture)
        m_picture->SaveToStream(stream);
}

void TCardBackImage::LoadFromStream(ByteStream& stream)
{
    const int word = ReadWord(stream);
    const int kind = word & 3;
    const bool print = (word & 0x8000) != 0;
    switch (kind) {
    case KindNone:
        Clear();
        break;
    case KindColor:
        SetColor(quint32(ReadInteger(stream)));
        break;
    case KindPicture: {
        if (!pictureReader())
            throw EDataFileException(QStringLiteral("TCardBackImage.LoadFromStream"));
        TCardPictureRef picture = pictureReader()();
        picture->LoadFromStream(stream);
        SetIllust(std::move(picture));
        break;
    }
    default:
        throw EDataFileException(QStringLiteral("TCardBackImage.LoadFromStream"));
    }
    m_print = print;
}

void TCardBackImage::SetPictureReader(std::function<TCardPictureRef()> reader) { pictureReader() = std::move(reader); }

// ---------------------------------------------------------------------------------------
// Card data

TCardData::TCardData() : m_back(CardManager().BackImageClass()) {}

TCardData::~TCardData()
{
    // The objects go first: leaving may still ask the card for its listeners.
    m_objects.Clear();
}

void TCardData::SetBackImage(const TCardBackImage* background)
{
    if (background)
        m_back->Assign(*background);
    else
        m_back->Clear();
}

void TCardData::ReleaseCaches()
{
    for (const auto& object : m_objects)
        object->Release();
    m_back->ReleaseCache();
}

std::unique_ptr<TCardBackImage> TCardData::ExchangeBackImage(std::unique_ptr<TCardBackImage> background)
{
    std::swap(m_back, background);
    return background;
}

// ---------------------------------------------------------------------------------------
// Card object

TCardObject::TCardObject(I_CardSheet* sheet) : m_sheet(sheet), m_performer(std::make_unique<TPerformer>()) {}

TCardObject::~TCardObject()
{
    // The history goes before the objects: its operations refer to objects on this card.
    m_performer.reset();
    m_objects.Clear();
}

TLabelGeometry TCardObject::GetGeometry() const
{
    if (!m_sheet)
        throw ECardObjectException(QStringLiteral("TCardObject.GetGeometry"));
    return m_sheet->GetCardObjectGeometry(*this);
}

bool TCardObject::IsModified() const { return m_performer->IsModified(); }

void TCardObject::AddListener(I_CardListener* listener) { m_listeners.push_back(listener); }

void TCardObject::RemoveListener(I_CardListener* listener)
{
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        throw ECardObjectException(QStringLiteral("TInterfaceList.Remove"));
    m_listeners.erase(it);
}

// Listeners may remove themselves while being told: walk a copy.
#define VREL_NOTIFY(call)                                  \
    do {                                                   \
        const auto listeners = m_listeners;                \
        for (I_CardListener* listener : listeners)         \
            listener->call;                                \
    } while (false)

void TCardObject::NotifyCardChanged() { VREL_NOTIFY(CardChanged()); }
void TCardObject::NotifyObjectChanged(TDrawObject* object) { VREL_NOTIFY(ObjectChanged(object)); }
void TCardObject::NotifyClearSelection() { VREL_NOTIFY(ClearSelection()); }
void TCardObject::NotifyAddSelection(TDrawObject* object) { VREL_NOTIFY(AddSelection(object)); }
void TCardObject::NotifyUpdateSelection() { VREL_NOTIFY(UpdateSelection()); }
void TCardObject::NotifyRefresh() { VREL_NOTIFY(Refresh()); }

#undef VREL_NOTIFY

void TCardObject::SaveToStream(ByteStream& stream, TSharedItemList* shared) const
{
    // The object count is a 16-bit word: more objects cannot be stored.
    if (m_objects.Count() > 0xFFFF)
        throw EWriteError(StreamTexts::writeError());
    WriteReservedWord(stream);
    m_back->SaveToStream(stream);
    WriteWord(stream, m_objects.Count());
    for (const auto& object : m_objects)
        object->SaveToStream(stream, shared);
}

void TCardObject::LoadFromStream(ByteStream& stream, TSharedItemList* shared)
{
    ReadWord(stream);   // reserved, not checked
    m_back->LoadFromStream(stream);
    const int count = ReadWord(stream);
    // Every object record holds at least its class id and reserved word.
    if (qint64(count) * 4 > stream.remaining())
        throw EDataFileException(DataTexts::invalidData());
    for (int i = 0; i < count; ++i) {
        auto object = ReadDrawObject(stream, shared);
        TDrawObject* raw = object.get();
        m_objects.Add(std::move(object));
        raw->SetCard(this);
    }
}

void TCardObject::perform(std::unique_ptr<TObjOperation> operation) { m_performer->Perform(std::move(operation)); }

void TCardObject::AddObject(std::unique_ptr<TDrawObject> object)
{
    std::vector<std::unique_ptr<TDrawObject>> objects;
    objects.push_back(std::move(object));
    AddObjects(std::move(objects));
}

void TCardObject::AddObjects(std::vector<std::unique_ptr<TDrawObject>> objects)
{
    perform(std::make_unique<TAddOperation>(this, std::move(objects)));
}

void TCardObject::MoveObjects(const TDrawObjList& list, qint32 dx, qint32 dy, bool mayExtend)
{
    if (mayExtend && m_performer->GetPosition() > 0 && !m_performer->CanRedo()) {
        auto* last = dynamic_cast<TMoveOperation*>(m_performer->GetOperation(0));
        if (last && last->MayExtend() && last->Objects() == list) {
            last->ExtendMove(dx, dy);
            return;
        }
    }
    perform(std::make_unique<TMoveOperation>(this, list, dx, dy, mayExtend));
}

void TCardObject::UpObjects(const TDrawObjList& list) { perform(std::make_unique<TUpOperation>(this, list)); }

void TCardObject::DownObjects(const TDrawObjList& list) { perform(std::make_unique<TDownOperation>(this, list)); }

void TCardObject::GroupObjects(const TDrawObjList& list)
{
    int lockedCount = 0;
    for (TDrawObject* object : list)
        if (object->IsLocked())
            ++lockedCount;
    bool locked = lockedCount > 0 && lockedCount == list.Count();
    if (lockedCount > 0 && lockedCount < list.Count())
        locked = UserPrompts::instance().question(CardTexts::mixedLockQuestion(), UserPrompts::YesNo) == UserPrompts::IdYes;
    perform(std::make_unique<TGroupOperation>(this, list, locked));
}

void TCardObject::UnGroupObject(TDrawGroup* group) { perform(std::make_unique<TUnGroupOperation>(this, group)); }

void TCardObject::DeleteObjects(const TDrawObjList& list) { perform(std::make_unique<TDeleteOperation>(this, list)); }

void TCardObject::LockObjects(const TDrawObjList& list)
{
    TFlagProperty values;
    values.Locked = true;
    ChangeOneProperty(list, values, {QStringLiteral("Locked")});
}

void TCardObject::UnlockObjects(const TDrawObjList& list)
{
    TFlagProperty values;
    values.Locked = false;
    ChangeOneProperty(list, values, {QStringLiteral("Locked")});
}

void TCardObject::ArrangeObjects(const TDrawObjList& list, int mode)
{
    perform(std::make_unique<TArrangeObjects>(this, list, mode));
}

void TCardObject::ChangeColor(const TDrawObjList& list, quint32 colour, int which)
{
    perform(std::make_unique<TChangeColor>(this, list, colour, which));
}

void TCardObject::ChangeProperties(TDrawObject* object, const TObjProperty& property)
{
    perform(std::make_unique<TChangeProperties>(this, object, std::vector<const TObjProperty*>{&property}));
}

void TCardObject::ChangeProperties(TDrawObject* object, const std::vector<const TObjProperty*>& properties)
{
    perform(std::make_unique<TChangeProperties>(this, object, properties));
}

void TCardObject::ChangeOneProperty(const TDrawObjList& list, const TObjProperty& values, const QStringList& fieldNames)
{
    perform(std::make_unique<TChangeOneProperty>(this, list, values, fieldNames));
}

void TCardObject::ChangeBackImage(const TCardBackImage* background)
{
    perform(std::make_unique<TSetBackImage>(this, background ? background->Clone() : nullptr));
}

void TCardObject::CopyCardFace(const TCardData& source, const TLabelGeometry* sourceGeometry)
{
    bool clear = false;
    if (ObjectCount() > 0 || !GetBackImage().IsEmpty()) {
        const int answer = UserPrompts::instance().question(CardTexts::copyFaceQuestion(), UserPrompts::YesNoCancel);
        if (answer == UserPrompts::IdCancel)
            return;
        clear = answer == UserPrompts::IdYes;
    }

    qint32 dx = 0;
    qint32 dy = 0;
    if (sourceGeometry && (sourceGeometry->insetX != 0 || sourceGeometry->insetY != 0)) {
        const TLabelGeometry own = GetGeometry();
        dx = own.insetX - sourceGeometry->insetX;
        dy = own.insetY - sourceGeometry->insetY;
    }

    auto sequence = std::make_unique<TOpeSequence>();
    if (clear) {
        if (!GetBackImage().IsEmpty())
            sequence->Add(std::make_unique<TSetBackImage>(this, nullptr));
        if (ObjectCount() > 0)
            sequence->Add(std::make_unique<TDeleteOperation>(this, m_objects.View()));
    }
    if (source.ObjectCount() > 0) {
        std::vector<std::unique_ptr<TDrawObject>> copies;
        for (const auto& object : source.Objects()) {
            auto copy = object->Clone();
            copy->MoveBy(dx, dy);
            copy->AdjustInCard(this);
            copies.push_back(std::move(copy));
        }
        sequence->Add(std::make_unique<TAddOperation>(this, std::move(copies)));
    }
    if (!source.GetBackImage().IsEmpty())
        sequence->Add(std::make_unique<TSetBackImage>(this, source.GetBackImage().Clone()));
    if (sequence->Count() > 0)
        perform(std::move(sequence));
}
