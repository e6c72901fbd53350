/*
 * Keeps one current tool, either select mode or one of the creators, and mirrors it in the buttons
 * and menu items. Button clicks and menu triggers both end in SetMode, which looks the sender up
 * and rewrites the down and checked states. The creators, buttons and items are parallel lists in
 * which index k means mode k, with null where a mode has no button or item. The creators are owned
 * here, while the controls are held by QPointer, so one destroyed early reads as null.
 */
#include "editor/CardEdDrawModes.h"

#include "platform/Application.h"

#include <QAction>
#include <QMetaMethod>

namespace {
const char* const DownProperty = "down";
const char* const ClickedSignal = "clicked()";

ECardEditorException createError() { return ECardEditorException(QStringLiteral("TCardEdDrawModes.Create")); }
} // namespace

TCardEdDrawModes::TCardEdDrawModes() = default;

TCardEdDrawModes::TCardEdDrawModes(QObject* selectButton, const std::vector<TMouseOperatorClass>& creatorClasses,
                                   const std::vector<QObject*>& buttons, const std::vector<QAction*>& items,
                                   QAction* selectItem)
    : m_selectButton(selectButton), m_selectItem(selectItem)
{
    bindButton(selectButton);
    if (selectItem) {
        selectItem->setCheckable(true);
        // Triggering a checkable action toggles it, so choosing the current tool again would
        // uncheck it; SetMode checks it once more. Its setChecked calls do not emit triggered, so
        // there is no recursion.
        connect(selectItem, &QAction::triggered, this, [this, selectItem] { runGuarded([&] { SetMode(selectItem); }); });
    }
    for (size_t k = 0; k < creatorClasses.size(); ++k) {
        if (!creatorClasses[k])
            throw createError();
        m_creators.push_back(creatorClasses[k]());
        QObject* button = k < buttons.size() ? buttons[k] : nullptr;
        QAction* item = k < items.size() ? items[k] : nullptr;
        bindButton(button);
        m_buttons.emplace_back(button);
        if (item) {
            item->setCheckable(true);
            connect(item, &QAction::triggered, this, [this, item] { runGuarded([&] { SetMode(item); }); });
        }
        // Null buttons and items are stored as well, which keeps all three lists the same length
        // for lookups by mode.
        m_items.emplace_back(item);
    }
    SelectMode();
}

TCardEdDrawModes::~TCardEdDrawModes()
{
    // A module freed while still attached lets go of the editor's gesture first.
    if (m_editor)
        SetEditor(nullptr);
}

void TCardEdDrawModes::bindButton(QObject* button)
{
    if (!button)
        return;
    const QMetaObject* meta = button->metaObject();
    const int property = meta->indexOfProperty(DownProperty);
    const int signal = meta->indexOfSignal(ClickedSignal);
    if (property < 0 || !meta->property(property).isWritable() || meta->property(property).typeId() != QMetaType::Bool ||
        signal < 0)
        throw createError();
    const int slot = staticMetaObject.indexOfSlot("ButtonClicked()");
    // The button's class is known only at run time, so signal and slot are joined by their
    // meta-methods.
    connect(button, meta->method(signal), this, staticMetaObject.method(slot));
}

void TCardEdDrawModes::ButtonClicked()
{
    QObject* button = sender();
    runGuarded([&] { SetMode(button); });
}

void TCardEdDrawModes::SetEditor(TCardEditor* editor)
{
    // Only a gesture run by one of these creators is aborted, and it must happen before the base
    // class and the creators switch to the new editor.
    if (m_editor && m_editor != editor) {
        const TMouseOperator* current = m_editor->GetCurrentOperator();
        for (const auto& creator : m_creators)
            if (creator.get() == current) {
                m_editor->AbortMouseOperation();
                break;
            }
    }
    TCardEdModule::SetEditor(editor);
    for (const auto& creator : m_creators)
        creator->SetEditor(editor);
}

int TCardEdDrawModes::modeOf(QObject* sender) const
{
    // Null is turned away first because the lists may hold nulls, and a null sender would
    // otherwise match the first mode without a button or item.
    if (!sender)
        return -1;
    for (size_t k = 0; k < m_creators.size(); ++k)
        if (m_buttons[k] == sender || m_items[k] == sender)
            return int(k);
    return -1;
}

void TCardEdDrawModes::setDown(QObject* button, bool down)
{
    if (button)
        button->setProperty(DownProperty, down);
}

void TCardEdDrawModes::SetMode(QObject* sender)
{
    m_mode = modeOf(sender);
    // Everything is cleared before the new mode is shown, so the result does not depend on which
    // tool was current.
    setDown(m_selectButton, false);
    if (m_selectItem)
        m_selectItem->setChecked(false);
    for (size_t k = 0; k < m_creators.size(); ++k) {
        setDown(m_buttons[k], false);
        if (m_items[k])
            m_items[k]->setChecked(false);
    }
    QObject* button = m_mode < 0 ? m_selectButton.data() : m_buttons[size_t(m_mode)].data();
    QAction* item = m_mode < 0 ? m_selectItem.data() : m_items[size_t(m_mode)].data();
    setDown(button, true);
    if (item)
        item->setChecked(true);
}

TMouseOperator* TCardEdDrawModes::GetCurrentCreator()
{
    return m_mode < 0 ? nullptr : m_creators[size_t(m_mode)].get();
}
