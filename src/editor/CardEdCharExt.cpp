/*
 * Applies toolbar commands to the character properties of the selected objects. The single-object
 * commands go through changeFirst, which edits a clone of the property and hands it to the editor,
 * so the live property is never written directly. Font name and size switch to changeSeveral when
 * more than one object is selected, and the card then changes one named field in all targets
 * together.
 */
#include "editor/CardEdCharExt.h"

#include "document/CardObject.h"
#include "editor/CharObject.h"
#include "editor/PopupRichEdit.h"

#include <QVariant>

TCharProperty* TCardEdCharExt::firstProperty(TDrawObject*& object) const
{
    // The object is set as soon as something is selected, even if it has no character property;
    // callers must test the returned pointer, not the object.
    object = nullptr;
    if (!m_editor || m_editor->GetSelection().IsEmpty())
        return nullptr;
    object = m_editor->GetSelection().GetItem(0);
    return dynamic_cast<TCharProperty*>(object->GetPropertyObject(QStringLiteral("TCharProperty")));
}

template <class Change>
void TCardEdCharExt::changeFirst(Change change, bool always)
{
    TDrawObject* object = nullptr;
    TCharProperty* current = firstProperty(object);
    if (!current)
        return;
    std::unique_ptr<TObjProperty> clone = current->Clone();
    auto& changed = static_cast<TCharProperty&>(*clone);
    change(changed);
    // A change that shows in neither the flags, the font name nor the font size counts as no
    // change and is dropped here unless always is set.
    if (!always && changed.GetFlags() == current->GetFlags() && changed.FontName == current->FontName &&
        changed.FontSize == current->FontSize)
        return;
    m_editor->ChangeObjectProperty(object, changed);
}

void TCardEdCharExt::SetCharShift(int shift)
{
    changeFirst([shift](TCharProperty& p) { p.CharShift = quint8(shift); }, false);
}

void TCardEdCharExt::SetCharVShift(int shift)
{
    changeFirst([shift](TCharProperty& p) { p.CharVShift = quint8(shift); }, false);
}

void TCardEdCharExt::DoAttr(const QObject* sender, TCharStyle style)
{
    const QVariant down = sender ? sender->property("Down") : QVariant();
    // A null sender ends here too, since its state is an invalid QVariant. Nothing has been
    // changed at this point.
    if (!down.isValid())
        throw ECardEditorException(CardEdCharTexts::noDownProperty());
    const bool on = down.toBool();
    changeFirst(
        [style, on](TCharProperty& p) {
            switch (style) {
            case StyleBold: p.Bold = on; break;
            case StyleItalic: p.Italic = on; break;
            case StyleUnderline: p.Underline = on; break;
            case StyleVertical: p.Vertical = on; break;
            }
        },
        true);
}

void TCardEdCharExt::SetFrame(TCharFrame field, bool value)
{
    // FrameVertical writes the same Vertical field as StyleVertical in DoAttr, but goes through
    // the check for an unchanged value.
    changeFirst(
        [field, value](TCharProperty& p) {
            if (field == FrameFixed)
                p.FixedFrame = value;
            else
                p.Vertical = value;
        },
        false);
}

void TCardEdCharExt::changeSeveral(const char* field, const TCharProperty& values)
{
    // The callers have already checked m_editor. They fill one field of values and leave the rest
    // at its defaults, so the field name passed on must match the one they filled.
    TCardObject* card = m_editor->GetCard();
    if (!card)
        return;
    TDrawObjList targets;
    for (TDrawObject* object : m_editor->GetSelection()) {
        auto* p = dynamic_cast<TCharProperty*>(object->GetPropertyObject(QStringLiteral("TCharProperty")));
        if (p && !object->IsLocked() && !p->FixedFrame)
            targets.Add(object);
    }
    if (!targets.IsEmpty())
        card->ChangeOneProperty(targets, values, {QString::fromLatin1(field)});
}

void TCardEdCharExt::SetFontName(const Cp932String& name)
{
    if (!m_editor)
        return;
    // An empty selection takes the changeFirst branch, where firstProperty returns null and
    // nothing happens.
    if (m_editor->GetSelection().Count() > 1) {
        TCharProperty values;
        values.FontName = name;
        changeSeveral("FontName", values);
    } else {
        changeFirst([&name](TCharProperty& p) { p.FontName = name; }, false);
    }
    if (I_InPlaceEditHost* host = InPlaceEditHost())
        host->UpdateControls();
}

void TCardEdCharExt::SetFontSize(int size)
{
    if (!m_editor)
        return;
    if (m_editor->GetSelection().Count() > 1) {
        TCharProperty values;
        values.FontSize = size;
        changeSeveral("FontSize", values);
    } else {
        changeFirst([size](TCharProperty& p) { p.FontSize = size; }, false);
    }
}
