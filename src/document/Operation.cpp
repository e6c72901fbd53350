/*
 * Carries out and reverses the edits of a card face: adding, moving, reordering, grouping,
 * deleting, recolouring, arranging, property changes and the background. TPerformer owns the
 * operations and runs them with notify true, so Doit and Undo strictly alternate for each one.
 * Objects are known by raw pointers that stay valid while ownership passes between the card and
 * the operation. Several operations work out indexes or offsets when they are built, so each
 * expects to find the card as it was then, which undoing in reverse order ensures.
 */
#include "document/Operation.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------
// Sequence

void TOpeSequence::Doit(bool)
{
    // Runs in the order of Add, since a later member may build on what an earlier one left. An
    // empty sequence simply becomes done.
    for (auto& member : m_members)
        member->Doit(false);
    m_done = true;
}

void TOpeSequence::Undo(bool)
{
    // Last member first, so that each one finds the card as its own Doit left it. Indexes
    // remembered by an early member would not fit while later members are still done.
    for (auto it = m_members.rbegin(); it != m_members.rend(); ++it)
        (*it)->Undo(false);
    m_done = false;
}

// ---------------------------------------------------------------------------------------
// Addition

TAddOperation::TAddOperation(TCardObject* card, std::vector<std::unique_ptr<TDrawObject>> objects)
    : TCardObjOperation(card), m_held(std::move(objects))
{
    // m_held loses its pointers in Doit, so this list of raw pointers is what later finds the
    // objects again, on the card or off it.
    for (const auto& object : m_held)
        m_list.Add(object.get());
}

void TAddOperation::Doit(bool)
{
    // Inserting at 0 from last to first keeps the list order: A and B added to a card with X give
    // B X, then A B X.
    for (int i = int(m_held.size()) - 1; i >= 0; --i)
        m_card->InsertObject(0, std::move(m_held[size_t(i)]));
    // Moving from the elements leaves null pointers in the vector. Undo appends to it, so without
    // this a redo would insert those nulls too.
    m_held.clear();
    for (TDrawObject* object : m_list)
        object->SetCard(m_card);
    m_done = true;
    m_card->NotifyClearSelection();
    for (int i = m_list.Count() - 1; i >= 0; --i)
        m_card->NotifyAddSelection(m_list[i]);
}

void TAddOperation::Undo(bool)
{
    // Each object hears of its removal while it is still on the card and linked to it. The link is
    // cut only after all have been extracted.
    for (TDrawObject* object : m_list)
        object->Removing();
    // Taken off by identity: the same objects whatever lies in front of them now.
    for (TDrawObject* object : m_list)
        m_held.push_back(m_card->ExtractObject(object));
    for (TDrawObject* object : m_list)
        object->SetCard(nullptr);
    m_done = false;
    m_card->NotifyClearSelection();
}

// ---------------------------------------------------------------------------------------
// Move

TMoveOperation::TMoveOperation(TCardObject* card, const TDrawObjList& list, qint32 dx, qint32 dy, bool mayExtend)
    : TCardObjOperation(card), m_dx(dx), m_dy(dy), m_mayExtend(mayExtend)
{
    // The lock is looked at only here, so Undo moves the same objects as Doit even if a lock
    // changes in between.
    for (TDrawObject* object : list)
        if (!object->IsLocked())
            m_list.Add(object);
}

void TMoveOperation::moveAll(qint32 dx, qint32 dy)
{
    for (TDrawObject* object : m_list) {
        // Called before and after the step, so both the old and the new place are reported as
        // changed.
        object->Changed();
        object->MoveBy(dx, dy);
        object->Changed();
    }
    m_card->NotifyUpdateSelection();
    m_card->NotifyRefresh();
}

void TMoveOperation::Doit(bool)
{
    moveAll(m_dx, m_dy);
    m_done = true;
}

void TMoveOperation::Undo(bool)
{
    // Negated in 64 bits because the negative of the smallest qint32 does not fit into 32 bits.
    moveAll(qint32(-qint64(m_dx)), qint32(-qint64(m_dy)));
    m_done = false;
}

void TMoveOperation::ExtendMove(qint32 dx, qint32 dy)
{
    // The extra offset is applied to the objects at once, which only fits a move that is in
    // effect. MayExtend is not checked here, so that is up to the caller.
    if (!m_done)
        throw EOperateException(QStringLiteral("TMoveOperation.ExtendMove&"));
    // The totals grow along with the objects, so one Undo takes back everything: a move by (10, 0)
    // extended by (5, 2) is undone by (-15, -2).
    m_dx += dx;
    m_dy += dy;
    moveAll(dx, dy);
}

// ---------------------------------------------------------------------------------------
// Order memory and the operations built on it

TObjOrdMemory::TObjOrdMemory(TCardObject* card, const TDrawObjList& list) : TCardObjOperation(card)
{
    for (TDrawObject* object : list) {
        // An object that is not on this card has no place to return to and is refused.
        const int index = card->IndexOfObject(object);
        if (index < 0)
            throw EOperateException(QStringLiteral("TObjOrdMemory.Create"));
        // An object named twice is taken off the card once.
        if (std::none_of(m_records.begin(), m_records.end(), [object](const Record& r) { return r.object == object; }))
            m_records.push_back({object, index});
    }
    // putBack relies on this ascending order, whatever order the list had: objects at 4 and 1 are
    // recorded as 1, 4.
    std::stable_sort(m_records.begin(), m_records.end(), [](const Record& a, const Record& b) { return a.index < b.index; });
}

std::vector<std::unique_ptr<TDrawObject>> TObjOrdMemory::takeOff()
{
    // Extraction goes by pointer, so indexes that shift as objects leave do not matter. Result i
    // belongs to record i, which putBack depends on.
    std::vector<std::unique_ptr<TDrawObject>> objects;
    for (const Record& record : m_records)
        objects.push_back(m_card->ExtractObject(record.object));
    return objects;
}

void TObjOrdMemory::putBack(std::vector<std::unique_ptr<TDrawObject>> objects)
{
    // Ascending order makes each index right when it is used. With B and D taken from A B C D, A C
    // remains; B at 1 gives A B C, then D at 3 gives A B C D. The other objects must still be in
    // their old order.
    for (size_t i = 0; i < m_records.size(); ++i)
        m_card->InsertObject(m_records[i].index, std::move(objects[i]));
}

void TUpDownOperation::changedAll()
{
    for (const Record& record : m_records)
        record.object->Changed();
}

void TUpDownOperation::Undo(bool)
{
    // The objects are found by pointer wherever Doit put them, so this one Undo serves both
    // directions.
    putBack(takeOff());
    m_done = false;
    changedAll();
}

void TUpOperation::Doit(bool)
{
    auto objects = takeOff();
    // Counting up from 0 keeps their relative order: raising B and D in A B C D gives B D A C.
    for (size_t i = 0; i < objects.size(); ++i)
        m_card->InsertObject(int(i), std::move(objects[i]));
    m_done = true;
    changedAll();
}

void TDownOperation::Doit(bool)
{
    auto objects = takeOff();
    // The count is read again for each insertion, so the objects land at the end in their old
    // relative order: lowering B and D in A B C D gives A C B D.
    for (auto& object : objects)
        m_card->InsertObject(m_card->ObjectCount(), std::move(object));
    m_done = true;
    changedAll();
}

TGroupOperation::TGroupOperation(TCardObject* card, const TDrawObjList& list, bool locked)
    : TObjOrdMemory(card, list), m_held(std::make_unique<TDrawGroup>()), m_locked(locked)
{
    // Doit moves m_held into the card; this pointer still names the group afterwards.
    m_group = m_held.get();
}

void TGroupOperation::Doit(bool)
{
    auto objects = takeOff();
    m_group->SetCard(m_card);
    for (auto& object : objects)
        m_group->AddMember(std::move(object));
    m_group->FlagProperty().Locked = m_locked;
    // No taken object lay before the first record, so its index still holds. Grouping B and D of A
    // B C D leaves A C, and the group goes in at 1, between them. An empty list puts an empty
    // group at 0.
    m_card->InsertObject(m_records.empty() ? 0 : m_records.front().index, std::move(m_held));
    m_done = true;
    m_card->NotifyClearSelection();
    m_group->Changed();
    m_card->NotifyAddSelection(m_group);
}

void TGroupOperation::Undo(bool)
{
    auto group = m_card->ExtractObject(m_group);
    // The cast holds because the extracted object is m_group itself. Keeping the same group for a
    // redo also keeps pointers to it in later operations valid.
    m_held.reset(static_cast<TDrawGroup*>(group.release()));
    // Doit added the members in record order, and putBack needs them returned in that order.
    putBack(m_held->TakeMembers());
    m_done = false;
    m_card->NotifyClearSelection();
    for (const Record& record : m_records)
        m_card->NotifyAddSelection(record.object);
}

TUnGroupOperation::TUnGroupOperation(TCardObject* card, TDrawGroup* group)
    : TCardObjOperation(card), m_group(group), m_index(group ? card->IndexOfObject(group) : -1)
{
    // Covers both a null group and a group that is not on the card, as each gives index -1.
    if (m_index < 0)
        throw EOperateException(QStringLiteral("TUnGroupOperation.Create"));
    // Remembered now because Doit empties the group, and Undo needs to know which objects on the
    // card to collect.
    m_members = group->Members().View();
}

void TUnGroupOperation::Doit(bool)
{
    // The group leaves first, so its members fill its place: A G C with X and Y in G at 1 becomes
    // A X Y C.
    m_held = m_card->ExtractObject(m_group);
    auto members = m_group->TakeMembers();
    for (size_t i = 0; i < members.size(); ++i)
        m_card->InsertObject(m_index + int(i), std::move(members[i]));
    m_done = true;
    m_card->NotifyClearSelection();
    for (int i = m_members.Count() - 1; i >= 0; --i)
        m_card->NotifyAddSelection(m_members[i]);
}

void TUnGroupOperation::Undo(bool)
{
    // All members leave the card before the group returns, which makes m_index right again. Going
    // through them in list order restores their order inside the group.
    for (TDrawObject* member : m_members)
        m_group->AddMember(m_card->ExtractObject(member));
    m_card->InsertObject(m_index, std::move(m_held));
    m_done = false;
    m_card->NotifyClearSelection();
    m_card->NotifyAddSelection(m_group);
}

void TDeleteOperation::Doit(bool)
{
    // Announced while the objects are still on the card, before takeOff and before the link to the
    // card is cut.
    for (const Record& record : m_records)
        record.object->Removing();
    m_held = takeOff();
    for (auto& object : m_held)
        object->SetCard(nullptr);
    m_done = true;
    m_card->NotifyClearSelection();
}

void TDeleteOperation::Undo(bool)
{
    putBack(std::move(m_held));
    m_held.clear();
    for (const Record& record : m_records)
        record.object->SetCard(m_card);
    m_done = false;
    m_card->NotifyClearSelection();
    for (const Record& record : m_records)
        m_card->NotifyAddSelection(record.object);
}

// ---------------------------------------------------------------------------------------
// Changes of the objects themselves

TChangeColor::TChangeColor(TCardObject* card, const TDrawObjList& list, quint32 colour, int which)
    : TCardObjOperation(card), m_colour(colour), m_which(which)
{
    for (TDrawObject* object : list)
        m_records.push_back({object, nullptr});
}

void TChangeColor::Doit(bool)
{
    for (Record& record : m_records) {
        // The lock is read at each Doit, unlike in a move, where it is read once at construction.
        if (record.object->IsLocked())
            continue;
        // A null memento is taken to mean that nothing changed, so the object is not reported and
        // Undo passes over it.
        record.memento = record.object->ChangeColor(m_colour, m_which);
        if (record.memento)
            record.object->Changed();
    }
    m_done = true;
    m_card->NotifyRefresh();
}

void TChangeColor::Undo(bool)
{
    for (Record& record : m_records) {
        if (!record.memento)
            continue;
        record.object->RestoreColor(*record.memento, m_which);
        // A redo may skip this object if it has been locked meanwhile; an old memento left here
        // would then be restored by the next Undo.
        record.memento.reset();
        record.object->Changed();
    }
    m_done = false;
    m_card->NotifyRefresh();
}

// All offsets are computed here from the present positions; Doit and Undo only apply them. Modes 0
// to 3 align left, right, top and bottom, 4 and 5 distribute horizontally and vertically, 6 and 7
// centre vertically and horizontally.
TArrangeObjects::TArrangeObjects(TCardObject* card, const TDrawObjList& list, int mode)
    : TCardObjOperation(card), m_horizontal(mode == 0 || mode == 1 || mode == 4 || mode == 7)
{
    if (mode < 0 || mode > 7)
        throw EOperateException(QStringLiteral("TArrangeObjects.Create"));
    if (list.IsEmpty())
        return;
    // Chooses the axis of start, end and extents. Only distribution reads them later, so the
    // vertical values recorded for modes 0 and 1 play no part.
    const bool leftRight = mode == 4 || mode == 7;
    std::vector<TCoordRect> boxes;
    qint64 extents = 0;
    for (TDrawObject* object : list) {
        const TCoordRect box = object->GetCoordBox();
        boxes.push_back(box);
        const qint32 start = leftRight ? box.GetLeft().GetValue() : box.GetTop().GetValue();
        const qint32 end = leftRight ? box.GetRight().GetValue() : box.GetBottom().GetValue();
        m_records.push_back({object, 0, start, end});
        extents += qint64(end) - start;
    }
    const TCoordRect all = list.GetCoordBox();
    const qint64 uLeft = all.GetLeft().GetValue(), uTop = all.GetTop().GetValue();
    const qint64 uRight = all.GetRight().GetValue(), uBottom = all.GetBottom().GetValue();

    for (size_t i = 0; i < boxes.size(); ++i) {
        const TCoordRect& b = boxes[i];
        const qint64 left = b.GetLeft().GetValue(), top = b.GetTop().GetValue();
        const qint64 right = b.GetRight().GetValue(), bottom = b.GetBottom().GetValue();
        qint64 offset = 0;
        // With a common box from 10 to 110 and an object from 30 to 50, mode 0 gives -20, mode 1
        // gives 60 and mode 7 gives 60 - 40 = 20. Modes 4 and 5 stay at 0 until the distribution
        // below.
        switch (mode) {
        case 0: offset = uLeft - left; break;
        case 1: offset = uRight - right; break;
        case 2: offset = uTop - top; break;
        case 3: offset = uBottom - bottom; break;
        case 6: offset = (uTop + uBottom) / 2 - (top + bottom) / 2; break;
        case 7: offset = (uLeft + uRight) / 2 - (left + right) / 2; break;
        default: break;
        }
        m_records[i].offset = qint32(offset);
    }

    // Distribution needs a first, a last and at least one object between them.
    if ((mode == 4 || mode == 5) && m_records.size() >= 3) {
        // Indexes are sorted instead of the records, so m_records stays in list order, as Offsets
        // promises.
        std::vector<size_t> rest(m_records.size());
        for (size_t i = 0; i < rest.size(); ++i)
            rest[i] = i;
        // Removes the winner from rest and returns its record index. The comparisons are strict,
        // so on a full tie the object earlier in the list wins.
        const auto takeBest = [&](auto better) {
            auto best = rest.begin();
            for (auto it = rest.begin() + 1; it != rest.end(); ++it)
                if (better(m_records[*it], m_records[*best]))
                    best = it;
            const size_t index = *best;
            rest.erase(best);
            return index;
        };
        const size_t first = takeBest([](const Record& a, const Record& b) {
            return a.start < b.start || (a.start == b.start && a.end < b.end);
        });
        // The last comes from the others, even when the first also has the largest end.
        const size_t last = takeBest([](const Record& a, const Record& b) {
            return a.end > b.end || (a.end == b.end && a.start > b.start);
        });
        (void)last;
        // Orders the middle objects by their centres; comparing start + end does so without
        // halving.
        std::stable_sort(rest.begin(), rest.end(), [&](size_t a, size_t b) {
            return qint64(m_records[a].start) + m_records[a].end < qint64(m_records[b].start) + m_records[b].end;
        });
        const qint64 span = (m_horizontal ? uRight - uLeft : uBottom - uTop);
        // For objects at 0..10, 20..40 and 90..100 the span is 100 and the extents are 40, so each
        // of the two gaps is 30. The middle one goes to 40, an offset of 20. The gap turns
        // negative when the extents exceed the span. The first and last keep offset 0.
        const double gap = double(span - extents) / double(m_records.size() - 1);
        double x = m_records[first].end;
        for (size_t index : rest) {
            Record& record = m_records[index];
            x += gap;
            // Only the offset is rounded; x keeps its fraction, so rounding errors do not add up
            // from object to object.
            record.offset = qint32(qint64(std::nearbyint(x)) - record.start);
            x += double(qint64(record.end) - record.start);
        }
    }
}

std::vector<qint32> TArrangeObjects::Offsets() const
{
    std::vector<qint32> offsets;
    for (const Record& record : m_records)
        offsets.push_back(record.offset);
    return offsets;
}

void TArrangeObjects::moveAll(int sign, bool notify)
{
    for (const Record& record : m_records) {
        const qint32 d = qint32(sign * qint64(record.offset));
        // The place it leaves is repainted as well as the place it takes.
        if (notify)
            record.object->Changed();
        if (m_horizontal)
            record.object->MoveBy(d, 0);
        else
            record.object->MoveBy(0, d);
        if (notify)
            record.object->Changed();
    }
    if (notify) {
        m_card->NotifyUpdateSelection();
        m_card->NotifyRefresh();
    }
}

void TArrangeObjects::Doit(bool notify)
{
    moveAll(1, notify);
    m_done = true;
}

void TArrangeObjects::Undo(bool notify)
{
    moveAll(-1, notify);
    m_done = false;
}

TChangeOneProperty::TChangeOneProperty(TCardObject* card, const TDrawObjList& list, const TObjProperty& values,
                                       const QStringList& fieldNames)
    : TCardObjOperation(card), m_values(values.Clone())
{
    // Names are resolved to field numbers once, against the class of the given values; Doit uses
    // the numbers with the clone of those values.
    for (const QString& name : fieldNames)
        m_fields.push_back(values.GetFieldNumber(name));
    for (TDrawObject* object : list)
        m_records.push_back({object, nullptr});
}

void TChangeOneProperty::Doit(bool notify)
{
    const TPropertyClass& cls = m_values->GetClass();
    for (Record& record : m_records) {
        TObjProperty* property = record.object->GetPropertyObject(m_values->ClassName());
        // An object without this property keeps a null saved copy, which makes Undo skip it as
        // well.
        if (!property)
            continue;
        // The whole property is copied before any field is set, so Undo can restore it in one
        // Assign, however many fields were changed.
        record.saved = property->Clone();
        // The change may resize the object: what it covered before is repainted too.
        if (notify)
            record.object->Changed();
        for (int index : m_fields) {
            if (index < 0 || index >= int(cls.fields.size()))
                throw EOperateException(QStringLiteral("TChangeOneProperty.Doit"));
            const TPropertyField& field = cls.fields[size_t(index)];
            if (field.kind == TFieldKind::Other || !field.get || !field.set)
                throw EOperateException(QStringLiteral("TChangeOneProperty.Doit"));
            // Only the named fields are taken over; the object's other fields keep their own
            // values.
            field.set(*property, field.get(*m_values));
        }
        if (notify)
            record.object->Changed();
    }
    m_done = true;
    if (notify) {
        m_card->NotifyUpdateSelection();
        m_card->NotifyRefresh();
    }
}

void TChangeOneProperty::Undo(bool notify)
{
    for (Record& record : m_records) {
        if (!record.saved)
            continue;
        if (notify)
            record.object->Changed();
        if (TObjProperty* property = record.object->GetPropertyObject(m_values->ClassName()))
            property->Assign(*record.saved);
        record.saved.reset();
        if (notify)
            record.object->Changed();
    }
    m_done = false;
    if (notify) {
        m_card->NotifyUpdateSelection();
        m_card->NotifyRefresh();
    }
}

TChangeProperties::TChangeProperties(TCardObject* card, TDrawObject* object, const std::vector<const TObjProperty*>& properties)
    : TCardObjOperation(card), m_object(object)
{
    if (!object || properties.empty())
        throw EOperateException(QStringLiteral("TChangeProperties.Create"));
    for (const TObjProperty* property : properties) {
        if (!property)
            throw EOperateException(QStringLiteral("TChangeProperties.Create"));
        m_properties.push_back(property->Clone());
    }
}

void TChangeProperties::exchange(bool notify)
{
    if (notify)
        m_object->Changed();
    for (auto& property : m_properties) {
        // A swap: the object gets the stored property and its former one is kept here. Running the
        // same step again therefore reverses it, which is why Doit and Undo share it.
        property = m_object->ExchangeProperty(std::move(property));
        property->Release();
    }
    if (notify) {
        m_object->Changed();
        m_card->NotifyUpdateSelection();
        m_card->NotifyRefresh();
    }
}

void TChangeProperties::Doit(bool notify)
{
    exchange(notify);
    m_done = true;
}

void TChangeProperties::Undo(bool notify)
{
    exchange(notify);
    m_done = false;
}

TSetBackImage::TSetBackImage(TCardObject* card, std::unique_ptr<TCardBackImage> background)
    : TCardObjOperation(card), m_background(std::move(background))
{
}

void TSetBackImage::exchange()
{
    // The exchange is always given an image: a null one is replaced by what the card manager
    // supplies. The card's former background then waits in m_background for the next call.
    if (!m_background)
        m_background = CardManager().BackImageClass();
    m_background = m_card->ExchangeBackImage(std::move(m_background));
    m_card->NotifyCardChanged();
    m_card->NotifyRefresh();
}

void TSetBackImage::Doit(bool)
{
    exchange();
    m_done = true;
}

void TSetBackImage::Undo(bool)
{
    exchange();
    m_done = false;
}

// ---------------------------------------------------------------------------------------
// History

TPerformer::~TPerformer() { Clear(); }

void TPerformer::dropFrom(int index)
{
    // Removes from the end, so later operations are destroyed before the earlier ones they build
    // on, along with any objects they still hold.
    while (int(m_operations.size()) > index)
        m_operations.pop_back();
}

void TPerformer::Perform(std::unique_ptr<TObjOperation> operation)
{
    if (!operation)
        return;
    // With five operations and the cursor at 3, the last two go; the new one becomes the fourth
    // and the cursor moves to 4. This happens before Doit, so the dropped tail does not return if
    // Doit throws.
    dropFrom(m_cursor);
    m_operations.push_back(std::move(operation));
    // Raised before Doit, so a listener that asks for the position during the notifications
    // already finds the new step counted.
    ++m_cursor;
    try {
        m_operations.back()->Doit(true);
    } catch (...) {
        // An operation that could not be done leaves no step behind.
        m_operations.pop_back();
        --m_cursor;
        throw;
    }
}

void TPerformer::Undo()
{
    if (!CanUndo())
        return;
    // Operations below the cursor are done and those from it on are undone, so the last done one
    // is at m_cursor - 1.
    --m_cursor;
    m_operations[size_t(m_cursor)]->Undo(true);
}

void TPerformer::Redo()
{
    if (!CanRedo())
        return;
    // The cursor advances only after Doit returns; if it throws, the operation stays the next one
    // to redo.
    m_operations[size_t(m_cursor)]->Doit(true);
    ++m_cursor;
}

TObjOperation* TPerformer::GetOperation(int k) const
{
    // With the cursor at 3, k = 0 gives index 2 and k = 3 gives -1, hence null. A k of -1 reaches
    // the next operation to redo, if there is one.
    const int index = m_cursor - 1 - k;
    if (index < 0 || index >= int(m_operations.size()))
        return nullptr;
    return m_operations[size_t(index)].get();
}

void TPerformer::Clear()
{
    // Forgets the steps without undoing them: the card stays as it is, and IsModified is false
    // afterwards.
    dropFrom(0);
    m_cursor = 0;
}
