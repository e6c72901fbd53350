/*
 * Holds the content of a card, a background and a list of draw objects, and paints, prints, stores
 * and edits it. Editing methods do not touch the list themselves: they build an operation and hand
 * it to the card's performer, which keeps the history. Painting and printing both put the
 * background down first and then walk the objects from last to first. Sizes and grid data come
 * from the sheet, in hundredths of a millimetre. Saving and loading must keep the same field
 * order, and loading fills the list directly, without going through the history.
 */
#include "document/CardObject.h"

#include "document/Operation.h"
#include "platform/UserPrompts.h"

#include <algorithm>

TCardManager& CardManager()
{
    // Built on the first call, so it is ready whenever it is first asked for.
    static TCardManager manager;
    return manager;
}

// ---------------------------------------------------------------------------------------
// Background

std::unique_ptr<TCardBackImage> TCardBackImage::Clone() const
{
    // The new object comes from the manager, as in the constructor of TCardData, so a copy is made
    // the same way as a card's own background.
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
    // The colour and the print flag stay as they were; LoadFromStream sets the flag itself
    // afterwards.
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
    // Tests the member, since the parameter has been moved from. A null picture leaves the
    // background empty.
    m_kind = m_picture ? KindPicture : KindNone;
}

void TCardBackImage::Paint(Canvas& canvas, const TRect& rect) const
{
    canvas.save();
    if (m_kind == KindPicture && m_picture) {
        canvas.setBrush(CanvasBrush{0xFFFFFF, BrushStyle::Solid, {}});
        m_picture->Draw(canvas, rect, rect, 0, nullptr);
    } else {
        // An empty background is painted white, not left transparent.
        canvas.setBrush(CanvasBrush{m_kind == KindColor ? m_color : 0xFFFFFFu, BrushStyle::Solid, {}});
        canvas.fillRect(rect);
    }
    canvas.restore();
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
    // The low two bits hold the kind and the top bit the print flag: a kind of 1 with printing on
    // is stored as 0x8001. The colour or picture follows only for those kinds.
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
        // The picture is read into a local first. If reading throws, the card keeps its current
        // background, and the print flag is not changed either, as it is set last.
        TCardPictureRef picture = NewIllust();
        picture->LoadFromStream(stream);
        SetIllust(std::move(picture));
        break;
    }
    default:
        throw EDataFileException(QStringLiteral("TCardBackImage.LoadFromStream"));
    }
    m_print = print;
}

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

void TCardData::PaintBackground(const TCoordSystem&, Canvas& canvas, bool, const TRect& bleed, const TRect& rect)
{
    // Only a picture reaches into the bleed; a colour stops at rect. The bleed is added to each
    // edge, so outward means negative at the left and top: edges 10 and 110 with a bleed of -5 and
    // 5 become 5 and 115.
    if (m_back->GetKind() == TCardBackImage::KindPicture)
        m_back->Paint(canvas, {rect.left + bleed.left, rect.top + bleed.top, rect.right + bleed.right, rect.bottom + bleed.bottom});
    else
        m_back->Paint(canvas, rect);
}

void TCardData::PaintObjects(const TCoordSystem& system, Canvas& canvas, TDrawingContext* context, const TRect* clip,
                             const QPoint& origin)
{
    // The sink adds the device origin to every position, so the objects are placed at the
    // millimetre origin 0, 0 and each position is rounded once.
    TCanvasWrapper wrapper(canvas, origin, system.GetResolution(), clip ? std::optional<TRect>(*clip) : std::nullopt);
    const TFloatRect placement{};
    // Walks backwards so that the object at index 0 is painted last and lies on top.
    for (int i = m_objects.Count() - 1; i >= 0; --i) {
        TDrawObject* object = m_objects[i];
        if (clip) {
            // The object reports its area without the device origin, while the clip includes it.
            // Both must be in the same terms: an area from 0 to 50 with an origin of 20 is tested
            // as 20 to 70.
            TRect area = object->GetInvalidateRect(system);
            area = {area.left + origin.x(), area.top + origin.y(), area.right + origin.x(), area.bottom + origin.y()};
            if (!IntersectDeviceRects(area, *clip))
                continue;
        }
        object->PrintOn(wrapper, placement, context);
    }
}

void TCardData::EmitPrintElements(I_GraphicsCanvas& recorder, const TFloatRect& placement, TDrawingContext* context,
                                  const TFloatRect& backBox)
{
    // The print flag counts only here: a background with the flag off is still painted on screen.
    // In the same way IsNoPrint keeps an object off the print, while PaintObjects does not ask for
    // it.
    if (m_back->GetPrint()) {
        if (m_back->GetKind() == TCardBackImage::KindColor)
            recorder.addElement(std::make_unique<TColorElement>(backBox, m_back->GetColor()));
        else if (m_back->GetKind() == TCardBackImage::KindPicture && m_back->GetIllust())
            recorder.addElement(std::make_unique<TRefGraphicElement>(backBox, 0, m_back->GetIllust()));
    }
    for (int i = m_objects.Count() - 1; i >= 0; --i)
        if (!m_objects[i]->IsNoPrint())
            m_objects[i]->PrintOn(recorder, placement, context);
}

std::unique_ptr<TCardBackImage> TCardData::ExchangeBackImage(std::unique_ptr<TCardBackImage> background)
{
    // The caller receives the former background, so passing it back in a second call restores it.
    // The other methods use m_back without a null test, so the new background must not be null.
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

// The pointer is not owned, so a listener has to be removed before it is destroyed. Duplicates are
// not filtered: one added twice is told twice and needs two removals.
void TCardObject::AddListener(I_CardListener* listener) { m_listeners.push_back(listener); }

void TCardObject::RemoveListener(I_CardListener* listener)
{
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    // Removing a listener that is not registered is an error, not a no-op.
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

// Because a copy is walked, a listener added during a round waits for the next one, and one
// removed during a round may still be told, so it has to live until the round ends.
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
        // The plain pointer is taken before the move, which leaves the unique_ptr empty. Objects
        // are appended to those already on the card; nothing is cleared here.
        TDrawObject* raw = object.get();
        m_objects.Add(std::move(object));
        raw->SetCard(this);
    }
}

namespace {

// Red is the low byte and blue the high one: 0x00FFFF00 is full blue and green without red, hence
// cyan.
constexpr quint32 MarginColor = 0x00DCFFFF;   // pale yellow around the card
constexpr quint32 GridColor = 0x00C0C0C0;     // silver
constexpr quint32 PrintableColor = 0x00FFFF00;   // cyan outline of a single card's printable area

TRect shifted(const TRect& r, const QPoint& by) { return {r.left + by.x(), r.top + by.y(), r.right + by.x(), r.bottom + by.y()}; }

void outline(Canvas& canvas, const TRect& rect, quint32 color)
{
    canvas.save();
    canvas.setPen(CanvasPen{color, 1, PenStyle::Solid, PenMode::Copy});
    canvas.setBrush(CanvasBrush{0, BrushStyle::Clear, {}});
    canvas.rectangle(rect);
    canvas.restore();
}

// Card coordinates are whole hundredths of a millimetre; print elements take millimetres. 1234
// becomes 12.34.
float mm(qint32 hundredths) { return float(hundredths / 100.0L); }

} // namespace

void TCardObject::PaintBackground(const TCoordSystem& system, Canvas& canvas, bool flag, const TRect& bleed, const TRect& rect)
{
    // Throws when the card has no sheet, so m_sheet needs no test further down.
    const TLabelGeometry geometry = GetGeometry();
    const QPoint origin(rect.left, rect.top);
    canvas.save();
    canvas.setBrush(CanvasBrush{MarginColor, BrushStyle::Solid, {}});
    canvas.fillRect(rect);
    // With a width of 9100 and a horizontal inset of 200, the white area runs from 200 to 8900,
    // that is from 2 mm to 89 mm.
    const TRect inner = shifted(TCoordRect(geometry.insetX, geometry.insetY, geometry.width - geometry.insetX,
                                           geometry.height - geometry.insetY)
                                    .ToDeviceRect(system),
                                origin);
    canvas.setBrush(CanvasBrush{0xFFFFFF, BrushStyle::Solid, {}});
    canvas.fillRect(inner);
    canvas.restore();

    const TCoordRect printable = m_sheet->GetPrintableRect();
    // With an empty background, no flag and some inset, this is skipped and the margin colour and
    // white area drawn above stay visible. Otherwise the printable area is painted over them, in
    // white if the background is empty.
    if (!m_back->IsEmpty() || flag || (geometry.insetX == 0 && geometry.insetY == 0))
        TCardData::PaintBackground(system, canvas, flag, bleed, shifted(printable.ToDeviceRect(system), origin));
    if (m_sheet->IsGridShown() && !flag)
        paintGrid(system, canvas, geometry, origin);
    if (flag)
        return;
    if (m_sheet->IsSingleCardPaper()) {
        TCoordRect frame = printable;
        // On a rotated sheet the axes change places: a printable area of 500, 300 to 8500, 5200 is
        // outlined as 300, 500 to 5200, 8500.
        if (m_sheet->IsRotated())
            frame = TCoordRect(printable.GetTop().GetValue(), printable.GetLeft().GetValue(), printable.GetBottom().GetValue(),
                               printable.GetRight().GetValue());
        outline(canvas, shifted(frame.ToDeviceRect(system), origin), PrintableColor);
    } else if (geometry.insetX > 0 || geometry.insetY > 0) {
        outline(canvas, inner, 0);
    }
}

void TCardObject::paintGrid(const TCoordSystem& system, Canvas& canvas, const TLabelGeometry& geometry, const QPoint& origin)
{
    const qint32 pitch = m_sheet->GetGridPitch();
    // A pitch from a damaged file may be zero or negative; lines closer than two pixels would
    // only grey the card out. Neither is drawn.
    if (pitch <= 0 || system.MMToDeviceX(pitch / 100.0L) < 2 || system.MMToDeviceY(pitch / 100.0L) < 2)
        return;
    // Only the grid within the repainted area is drawn: a large paper at a fine pitch has far
    // more grid points than the few the exposed strip shows.
    DeviceRect visible;
    const int clipType = canvas.clipBox(visible);
    if (clipType == RegionType::Error || clipType == RegionType::NullRegion)
        return;
    // Device pixels per hundredth of a millimetre: a pitch of 500 covering 50 pixels gives 0.1.
    // The lambda below divides by it to turn clip edges back into card positions, and the test on
    // the pitch keeps it above zero.
    const long double perUnitX = system.MMToDeviceX(pitch / 100.0L) / pitch;
    const long double perUnitY = system.MMToDeviceY(pitch / 100.0L) / pitch;
    // The grid positions of one axis whose device position may fall in [low, high): the first
    // position lies in -pitch < first <= 0 and continues the inset's grid; one more step
    // either way covers the rounding to device pixels.
    const auto positions = [pitch](qint32 inset, qint32 extent, long double perUnit, int origin, int low, int high) {
        std::vector<qint32> result;
        // Rounds up for a positive inset, so that first is never above zero. An inset of 250 with
        // a pitch of 100 gives 3 steps and a first of -50; the positions -50, 50, 150, 250 then
        // pass through the inset. An inset of -250 gives -2 steps and again -50.
        const qint64 steps = inset >= 0 ? (qint64(inset) + pitch - 1) / pitch : -(qint64(-inset) / pitch);
        const qint64 first = qint64(inset) - qint64(pitch) * steps;
        if (extent <= first)
            return result;
        // Counts the positions below extent; one exactly on the far edge is left out. From -50 to
        // an extent of 1000 at a pitch of 100 there are 11, the last at 950.
        const qint64 count = (qint64(extent) - first + pitch - 1) / pitch;
        // Solves device = (first + k * pitch) * perUnit + origin for k at both ends of the clip.
        const long double from = ((low - origin) / perUnit - first) / pitch - 1;
        const long double to = ((high - origin) / perUnit - first) / pitch + 1;
        // The clamp comes before the cast because converting a floating value too large for qint64
        // is undefined. If the clip lies beside the card, kFrom ends up above kTo and the result
        // is empty.
        const qint64 kFrom = std::max<qint64>(0, qint64(std::clamp(std::floor(from), -1.0L, 1e15L)));
        const qint64 kTo = std::min<qint64>(count - 1, qint64(std::clamp(std::ceil(to), -1.0L, 1e15L)));
        for (qint64 k = kFrom; k <= kTo; ++k)
            result.push_back(qint32(first + k * pitch));
        return result;
    };
    const std::vector<qint32> xs = positions(geometry.insetX, geometry.width, perUnitX, origin.x(), visible.left, visible.right);
    const std::vector<qint32> ys = positions(geometry.insetY, geometry.height, perUnitY, origin.y(), visible.top, visible.bottom);
    const auto deviceX = [&](qint32 x) { return TCoordValue(x).ToDeviceX(system) + origin.x(); };
    const auto deviceY = [&](qint32 y) { return TCoordValue(y).ToDeviceY(system) + origin.y(); };

    canvas.save();
    // Style 0 sets one pixel at each crossing; any other style draws dotted lines.
    if (m_sheet->GetGridStyle() == 0) {
        for (qint32 y : ys)
            for (qint32 x : xs)
                canvas.setPixel(deviceX(x), deviceY(y), GridColor);
    } else {
        canvas.setPen(CanvasPen{GridColor, 1, PenStyle::Dot, PenMode::Copy});
        // Lines run the full length of the card and leave the cutting to the canvas clip, so the
        // dot pattern starts at the same place whichever strip is repainted.
        const int top = deviceY(0), bottom = deviceY(geometry.height);
        const int left = deviceX(0), right = deviceX(geometry.width);
        for (qint32 x : xs) {
            canvas.moveTo(deviceX(x), top);
            canvas.lineTo(deviceX(x), bottom);
        }
        for (qint32 y : ys) {
            canvas.moveTo(left, deviceY(y));
            canvas.lineTo(right, deviceY(y));
        }
    }
    canvas.restore();
}

void TCardObject::EmitCardElements(I_GraphicsCanvas& recorder, const TLabelGeometry& g, TDrawingContext* context, bool frame,
                                   const TFloatRect& backBox)
{
    // Background and objects are clipped to the card less its four margins, but placed relative to
    // the whole card. With x = 1000, a width of 9100 and side margins of 200, the clip runs from
    // 12 mm to 99 mm.
    recorder.pushClipArea({mm(g.x + g.left), mm(g.y + g.top), mm(g.x + g.width - g.right), mm(g.y + g.height - g.bottom)});
    EmitPrintElements(recorder, {mm(g.x), mm(g.y), mm(g.x + g.width), mm(g.y + g.height)}, context, backBox);
    recorder.popClipArea();
    // Added after the clip is popped, so the margins cannot cut the frame off.
    if (frame)
        recorder.addElement(std::make_unique<TCardFrameGraphicsElement>(
            TFloatRect{mm(g.x + g.insetX), mm(g.y + g.insetY), mm(g.x + g.width - g.insetX), mm(g.y + g.height - g.insetY)}));
}

void TColorElement::drawOn(I_GraphicsContext& context)
{
    Canvas& canvas = context.getCanvas();
    canvas.save();
    canvas.setBrush(CanvasBrush{m_color, BrushStyle::Solid, {}});
    canvas.fillRect(context.toDeviceRect(box));
    canvas.restore();
}

void TCardFrameGraphicsElement::drawOn(I_GraphicsContext& context)
{
    outline(context.getCanvas(), context.toDeviceRect(box), 0);
}

// The edits below end here, except a move that extends the previous one. The performer takes
// ownership of the operation.
void TCardObject::perform(std::unique_ptr<TObjOperation> operation) { m_performer->Perform(std::move(operation)); }

void TCardObject::AddObject(std::unique_ptr<TDrawObject> object)
{
    std::vector<std::unique_ptr<TDrawObject>> objects;
    // An initializer list would have to copy the unique_ptr, so the vector is filled by moving.
    objects.push_back(std::move(object));
    AddObjects(std::move(objects));
}

void TCardObject::AddObjects(std::vector<std::unique_ptr<TDrawObject>> objects)
{
    perform(std::make_unique<TAddOperation>(this, std::move(objects)));
}

void TCardObject::MoveObjects(const TDrawObjList& list, qint32 dx, qint32 dy, bool mayExtend)
{
    // Successive moves of the same list become one entry in the history: three moves by 10 are
    // undone as a single move by 30. The position test makes sure there is an operation to look
    // at, and while something can be redone a new operation is made instead.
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
    // If all objects are locked the group is locked, if none is it is not, and neither case asks.
    // With two of three locked the user is asked, and any answer but Yes groups them unlocked.
    bool locked = lockedCount > 0 && lockedCount == list.Count();
    if (lockedCount > 0 && lockedCount < list.Count())
        locked = UserPrompts::instance().question(CardTexts::mixedLockQuestion(), UserPrompts::YesNo) == UserPrompts::IdYes;
    perform(std::make_unique<TGroupOperation>(this, list, locked));
}

void TCardObject::UnGroupObject(TDrawGroup* group) { perform(std::make_unique<TUnGroupOperation>(this, group)); }

void TCardObject::DeleteObjects(const TDrawObjList& list) { perform(std::make_unique<TDeleteOperation>(this, list)); }

void TCardObject::LockObjects(const TDrawObjList& list)
{
    // Locking is a property change like any other, so it enters the history and can be undone.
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
    // The background is cloned, so the caller keeps its own; null stands for removing it.
    perform(std::make_unique<TSetBackImage>(this, background ? background->Clone() : nullptr));
}

void TCardObject::CopyCardFace(const TCardData& source, const TLabelGeometry* sourceGeometry)
{
    bool clear = false;
    // Asked only when there is something to lose. Yes empties the card first, No adds the copies
    // to what is there, and Cancel changes nothing. A background in the source replaces the card's
    // own after No as well.
    if (ObjectCount() > 0 || !GetBackImage().IsEmpty()) {
        const int answer = UserPrompts::instance().question(CardTexts::copyFaceQuestion(), UserPrompts::YesNoCancel);
        if (answer == UserPrompts::IdCancel)
            return;
        clear = answer == UserPrompts::IdYes;
    }

    qint32 dx = 0;
    qint32 dy = 0;
    // Keeps the distance to the inset edge: a source inset of 200 and an own inset of 500 shift
    // the copies by 300. Without a source geometry, or with both its insets zero, positions are
    // taken over unchanged.
    if (sourceGeometry && (sourceGeometry->insetX != 0 || sourceGeometry->insetY != 0)) {
        const TLabelGeometry own = GetGeometry();
        dx = own.insetX - sourceGeometry->insetX;
        dy = own.insetY - sourceGeometry->insetY;
    }

    // Collecting the steps in one sequence makes the whole copy a single entry in the history.
    auto sequence = std::make_unique<TOpeSequence>();
    if (clear) {
        if (!GetBackImage().IsEmpty())
            sequence->Add(std::make_unique<TSetBackImage>(this, nullptr));
        // Nothing has been performed yet, so the view holds only the old objects and the deletion
        // cannot take the new copies with it.
        if (ObjectCount() > 0)
            sequence->Add(std::make_unique<TDeleteOperation>(this, m_objects.View()));
    }
    if (source.ObjectCount() > 0) {
        std::vector<std::unique_ptr<TDrawObject>> copies;
        for (const auto& object : source.Objects()) {
            auto copy = object->Clone();
            // Moved first, so that AdjustInCard works on the final position. The source keeps its
            // own objects, as only clones are changed.
            copy->MoveBy(dx, dy);
            copy->AdjustInCard(this);
            copies.push_back(std::move(copy));
        }
        sequence->Add(std::make_unique<TAddOperation>(this, std::move(copies)));
    }
    if (!source.GetBackImage().IsEmpty())
        sequence->Add(std::make_unique<TSetBackImage>(this, source.GetBackImage().Clone()));
    // An empty source copied without clearing leaves no steps, and no empty entry is put into the
    // history.
    if (sequence->Count() > 0)
        perform(std::move(sequence));
}
