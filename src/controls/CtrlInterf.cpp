/*
 * Wraps Qt controls in adapters that share one route for change notices. A constructor connects
 * the control's signal to GuardedChange and stores the connection in the base, which drops it on
 * destruction; the signal then runs DoChange and so the dialog's handler. The radio setters call
 * DoChange themselves after a real change, the check box leaves that to its signal, and the list
 * and colour boxes silence their own writes with a flag. The folder view takes a callback instead
 * of a connection.
 */
#include "controls/CtrlInterf.h"

#include "controls/CtrlColor.h"
#include "controls/FolderViewPort.h"
#include "controls/MyColCmb.h"
#include "controls/MyCtrls.h"
#include "controls/MyScrBar.h"
#include "controls/MySpin.h"
#include "platform/Application.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace {
QString abstractError() { return QStringLiteral("Abstract Error"); }
} // namespace

TCtrlInterf::~TCtrlInterf()
{
    // The slots capture the bare adapter pointer and have the control as their context, so Qt
    // drops them by itself only when the control dies. A control that outlives its adapter would
    // otherwise call into a destroyed object.
    unhookAll();
}

void TCtrlInterf::unhookAll()
{
    for (const auto& c : m_hooks)
        QObject::disconnect(c);
    m_hooks.clear();
}

bool TCtrlInterf::isSame(const I_CtrlInterf& other) const
{
    // The interfaces inherit I_CtrlInterf virtually, so an adapter holds exactly one such base
    // object and its address identifies the adapter, whichever interface the reference came
    // through.
    return static_cast<const I_CtrlInterf*>(this) == &other;
}

namespace {
// Marks the adapter's own writes to its control, which are not the user's changes.
struct Writing {
    bool& flag;
    // The earlier value is put back instead of a plain false, so a write nested inside another
    // does not lift the outer mark too soon.
    bool old;
    explicit Writing(bool& f) : flag(f), old(f) { flag = true; }
    ~Writing() { flag = old; }
};
} // namespace

// These four are the fallback for kinds that do not override them. The check box adapter, for
// example, offers enabling but not visibility, so getVisible on it ends here and throws.
bool TCtrlInterf::getVisible() const { throw EAbstractError(abstractError()); }
void TCtrlInterf::setVisible(bool) { throw EAbstractError(abstractError()); }
bool TCtrlInterf::getEnabled() const { throw EAbstractError(abstractError()); }
void TCtrlInterf::setEnabled(bool) { throw EAbstractError(abstractError()); }

void TCtrlInterf::DoChange()
{
    if (m_onChange) {
        // Keep the handler alive even if it replaces itself.
        const TCtrlChangeEvent handler = m_onChange;
        handler(*this);
    }
}

void TCtrlInterf::GuardedChange()
{
    // Signals and the folder view's callback come through here. A setter that calls DoChange
    // directly, as the radio ones do, lets the handler's exception reach its own caller.
    runGuarded([this] { DoChange(); });
}

void SetChangeHandlers(std::initializer_list<std::shared_ptr<I_CtrlInterf>> adapters, const TCtrlChangeEvent& handler)
{
    for (const auto& adapter : adapters)
        if (adapter)
            adapter->setOnChange(handler);
}

// Radio choices --------------------------------------------------------------------------------

namespace {
// Reads and writes the item index of either radio kind.
int radioIndex(const TMyRadioGroup* group, const TMyGroupBox* box)
{
    // The group is asked first. With neither pointer set, because the control has gone, the answer
    // is the same -1 as for no selection.
    if (group)
        return group->ItemIndex();
    if (box)
        return box->ItemIndex();
    return -1;
}

// Answers whether the index changed.
bool setRadioIndex(TMyRadioGroup* group, TMyGroupBox* box, int index)
{
    // The index is read back after the write, so one the control did not take counts as no change.
    // Going from 0 to 1 answers true, writing 1 again answers false, and with the control gone
    // both reads give -1, also false.
    const int before = radioIndex(group, box);
    if (group)
        group->SetItemIndex(index);
    else if (box)
        box->SetItemIndex(index);
    return radioIndex(group, box) != before;
}

QWidget* radioWidget(TMyRadioGroup* group, TMyGroupBox* box)
{
    return group ? static_cast<QWidget*>(group) : static_cast<QWidget*>(box);
}
} // namespace

namespace {
QMetaObject::Connection hookRadio(TMyRadioGroup* group, TMyGroupBox* box, TCtrlInterf* adapter)
{
    // The caller must have checked that one of the two is set, since the box is used untested. The
    // control doubles as the context object, which ends the connection with it.
    if (group)
        return QObject::connect(group, &TMyRadioGroup::clicked, group, [adapter] { adapter->GuardedChange(); });
    return QObject::connect(box, &TMyGroupBox::clicked, box, [adapter] { adapter->GuardedChange(); });
}
} // namespace

TRadioGroupSwitch::TRadioGroupSwitch(QWidget* group)
    : m_group(qobject_cast<TMyRadioGroup*>(group)), m_box(qobject_cast<TMyGroupBox*>(group))
{
    if (!m_group && !m_box)
        throw ECtrlInterfException(QStringLiteral("TRadioGroupSwitch"));
    hook(hookRadio(m_group, m_box, this));
}

bool TRadioGroupSwitch::getEnabled() const
{
    const QWidget* w = radioWidget(m_group, m_box);
    return w && w->isEnabled();
}

void TRadioGroupSwitch::setEnabled(bool enabled)
{
    if (QWidget* w = radioWidget(m_group, m_box))
        w->setEnabled(enabled);
}

bool TRadioGroupSwitch::getValue() const { return radioIndex(m_group, m_box) == 1; }

void TRadioGroupSwitch::setValue(bool value)
{
    // The comparison is on the item index, not on the value: if nothing was selected (-1), setting
    // false moves to item 0 and notifies, though getValue answers false before and after.
    if (setRadioIndex(m_group, m_box, value ? 1 : 0))
        DoChange();
}

TRadioGroupSelection::TRadioGroupSelection(QWidget* group)
    : m_group(qobject_cast<TMyRadioGroup*>(group)), m_box(qobject_cast<TMyGroupBox*>(group))
{
    if (!m_group && !m_box)
        throw ECtrlInterfException(QStringLiteral("TRadioGroupSelection"));
    hook(hookRadio(m_group, m_box, this));
}

bool TRadioGroupSelection::getEnabled() const
{
    const QWidget* w = radioWidget(m_group, m_box);
    return w && w->isEnabled();
}

void TRadioGroupSelection::setEnabled(bool enabled)
{
    if (QWidget* w = radioWidget(m_group, m_box))
        w->setEnabled(enabled);
}

int TRadioGroupSelection::getIndex() const { return radioIndex(m_group, m_box); }

void TRadioGroupSelection::setIndex(int index)
{
    if (setRadioIndex(m_group, m_box, index))
        DoChange();
}

int TRadioGroupSelection::getCount() const
{
    // Code that holds only an I_CtrlSelection cannot count on this call: the button row, combo box
    // and list box answer it, while this kind throws even when its control is alive.
    throw ECtrlInterfException(QStringLiteral("TRadioGroupSelection.getCount"));
}

TGroupBoxSwitch::TGroupBoxSwitch(QRadioButton* offButton, QRadioButton* onButton) : m_off(offButton), m_on(onButton)
{
    // Either button may be null and is then skipped. clicked also comes when the button already
    // chosen is clicked again, so OnChange may run without a new value.
    for (QRadioButton* b : {offButton, onButton})
        if (b)
            hook(QObject::connect(b, &QAbstractButton::clicked, b, [this] { GuardedChange(); }));
}

bool TGroupBoxSwitch::getEnabled() const { return m_off && m_off->isEnabled(); }

void TGroupBoxSwitch::setEnabled(bool enabled)
{
    for (QRadioButton* b : {m_off.data(), m_on.data()})
        if (b)
            b->setEnabled(enabled);
}

bool TGroupBoxSwitch::getValue() const { return m_on && m_on->isChecked(); }

void TGroupBoxSwitch::setValue(bool value)
{
    QRadioButton* target = value ? m_on : m_off;
    if (!target || target->isChecked())
        return;
    target->setChecked(true);
    // setChecked does not emit clicked, so the hook stays silent and the handler has to be called
    // here, once.
    DoChange();
}

// Check box -------------------------------------------------------------------------------------

TCheckBoxSwitch::TCheckBoxSwitch(QCheckBox* checkBox) : m_box(checkBox)
{
    // toggled: the user's click and the program's write alike, once per real change.
    if (checkBox)
        hook(QObject::connect(checkBox, &QCheckBox::toggled, checkBox, [this] { GuardedChange(); }));
}

bool TCheckBoxSwitch::getEnabled() const { return m_box && m_box->isEnabled(); }
void TCheckBoxSwitch::setEnabled(bool enabled)
{
    if (m_box)
        m_box->setEnabled(enabled);
}
bool TCheckBoxSwitch::getValue() const { return m_box && m_box->isChecked(); }
void TCheckBoxSwitch::setValue(bool value)
{
    // No DoChange here: toggled fires inside setChecked when the state changes, and a second call
    // would notify twice.
    if (m_box)
        m_box->setChecked(value);
}

// Speed buttons --------------------------------------------------------------------------------

TSpeedButtonSelection::TSpeedButtonSelection(std::vector<QToolButton*> buttons)
{
    for (QToolButton* b : buttons) {
        // Null entries keep their slot, so an index matches the position in the list the dialog
        // passed: with a null second button the third is still index 2.
        m_buttons.emplace_back(b);
        if (b)
            hook(QObject::connect(b, &QAbstractButton::clicked, b, [this] { GuardedChange(); }));
    }
}

int TSpeedButtonSelection::getIndex() const
{
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i] && m_buttons[i]->isChecked())
            return int(i);
    return -1;
}

void TSpeedButtonSelection::setIndex(int index)
{
    // An index outside the row, -1 included, leaves the buttons as they are. The sign is tested
    // before the cast because -1 as size_t would be a huge value.
    if (index >= 0 && size_t(index) < m_buttons.size() && m_buttons[size_t(index)])
        m_buttons[size_t(index)]->setChecked(true);
}

TSpeedButtonToggles::TSpeedButtonToggles(std::vector<QToolButton*> buttons)
{
    for (QToolButton* b : buttons) {
        m_buttons.emplace_back(b);
        if (b)
            hook(QObject::connect(b, &QAbstractButton::clicked, b, [this] { GuardedChange(); }));
    }
}

bool TSpeedButtonToggles::getDown(int index) const
{
    return index >= 0 && size_t(index) < m_buttons.size() && m_buttons[size_t(index)]
           && m_buttons[size_t(index)]->isChecked();
}

void TSpeedButtonToggles::setDown(int index, bool down)
{
    if (index >= 0 && size_t(index) < m_buttons.size() && m_buttons[size_t(index)])
        m_buttons[size_t(index)]->setChecked(down);
}

// Button ---------------------------------------------------------------------------------------

TButtonTrigger::TButtonTrigger(QWidget* button)
{
    // A null pointer and other kinds of button, such as a check box, fail both casts. The
    // static_cast below relies on this test, since it checks nothing itself.
    if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QToolButton*>(button))
        throw ECtrlInterfException(QStringLiteral("TButtonTrigger.Create"));
    m_button = static_cast<QAbstractButton*>(button);
    hook(QObject::connect(m_button.data(), &QAbstractButton::clicked, m_button.data(), [this] { GuardedChange(); }));
}

// isVisibleTo the parent tells whether the button itself is hidden, so the answer holds even
// before the dialog is shown, when isVisible would be false.
bool TButtonTrigger::getVisible() const { return m_button && m_button->isVisibleTo(m_button->parentWidget()); }
void TButtonTrigger::setVisible(bool visible)
{
    if (m_button)
        m_button->setVisible(visible);
}
bool TButtonTrigger::getEnabled() const { return m_button && m_button->isEnabled(); }
void TButtonTrigger::setEnabled(bool enabled)
{
    if (m_button)
        m_button->setEnabled(enabled);
}

// Colour box -----------------------------------------------------------------------------------

TMyColorComboBoxColor::TMyColorComboBoxColor(TMyColorComboBox* box) : m_box(box)
{
    if (m_box)
        hook(QObject::connect(m_box.data(), &TMyColorComboBox::changed, m_box.data(), [this] {
            if (!m_writing)
                GuardedChange();
        }));
}

bool TMyColorComboBoxColor::getEnabled() const { return m_box && m_box->isEnabled(); }
void TMyColorComboBoxColor::setEnabled(bool enabled)
{
    if (m_box)
        m_box->setEnabled(enabled);
}
quint32 TMyColorComboBoxColor::getColor() const { return m_box ? m_box->Color() : 0; }

void TMyColorComboBoxColor::setColor(quint32 color)
{
    if (!m_box)
        return;
    // The mark must be set before SetColor and last until the function returns, because the slot
    // tests it at the moment changed arrives.
    Writing w(m_writing);
    m_box->SetColor(color);
}

// Combo box ------------------------------------------------------------------------------------

TComboBoxStringsSelection::TComboBoxStringsSelection(QComboBox* combo) : m_combo(combo)
{
    if (!combo)
        return;
    combo->setEditable(false);
    // activated: the user's choice only, never the program's writes.
    hook(QObject::connect(combo, &QComboBox::activated, combo, [this] { GuardedChange(); }));
}

bool TComboBoxStringsSelection::getVisible() const { return m_combo && m_combo->isVisibleTo(m_combo->parentWidget()); }
void TComboBoxStringsSelection::setVisible(bool visible)
{
    if (m_combo)
        m_combo->setVisible(visible);
}
bool TComboBoxStringsSelection::getEnabled() const { return m_combo && m_combo->isEnabled(); }
void TComboBoxStringsSelection::setEnabled(bool enabled)
{
    // State and background change together, and nothing is written when the state already fits, so
    // a colour set elsewhere survives a repeated call.
    if (m_combo)
        SetEnabledWithColor(m_combo, enabled);
}
int TComboBoxStringsSelection::getIndex() const { return m_combo ? m_combo->currentIndex() : -1; }
void TComboBoxStringsSelection::setIndex(int index)
{
    if (m_combo)
        m_combo->setCurrentIndex(index);
}
int TComboBoxStringsSelection::getCount() const { return m_combo ? m_combo->count() : 0; }
void TComboBoxStringsSelection::clear()
{
    if (m_combo)
        m_combo->clear();
}
QString TComboBoxStringsSelection::getString(int index) const { return m_combo ? m_combo->itemText(index) : QString(); }
QVariant TComboBoxStringsSelection::getObject(int index) const { return m_combo ? m_combo->itemData(index) : QVariant(); }
void TComboBoxStringsSelection::setString(int index, const QString& text)
{
    if (m_combo)
        m_combo->setItemText(index, text);
}
void TComboBoxStringsSelection::setObject(int index, const QVariant& object)
{
    if (m_combo)
        m_combo->setItemData(index, object);
}
int TComboBoxStringsSelection::addObject(const QString& text, const QVariant& object)
{
    if (!m_combo)
        return -1;
    m_combo->addItem(text, object);
    // addItem appends, so the new item is the last one: adding to a list of three answers 3.
    return m_combo->count() - 1;
}
void TComboBoxStringsSelection::insertObject(int index, const QString& text, const QVariant& object)
{
    if (m_combo)
        m_combo->insertItem(index, text, object);
}
void TComboBoxStringsSelection::deleteItem(int index)
{
    if (m_combo)
        m_combo->removeItem(index);
}

// List box -------------------------------------------------------------------------------------

TListBoxStringsSelection::TListBoxStringsSelection(QListWidget* list) : m_list(list)
{
    // currentRowChanged fires for program writes too, for instance when the current item is
    // removed, so the methods below that select, add or remove items raise m_writing first.
    if (list)
        hook(QObject::connect(list, &QListWidget::currentRowChanged, list, [this] {
            if (!m_writing)
                GuardedChange();
        }));
}

bool TListBoxStringsSelection::getVisible() const { return m_list && m_list->isVisibleTo(m_list->parentWidget()); }
void TListBoxStringsSelection::setVisible(bool visible)
{
    if (m_list)
        m_list->setVisible(visible);
}
bool TListBoxStringsSelection::getEnabled() const { return m_list && m_list->isEnabled(); }
void TListBoxStringsSelection::setEnabled(bool enabled)
{
    if (m_list)
        SetEnabledWithColor(m_list, enabled);
}
int TListBoxStringsSelection::getIndex() const { return m_list ? m_list->currentRow() : -1; }
void TListBoxStringsSelection::setIndex(int index)
{
    Writing w(m_writing);
    if (m_list)
        m_list->setCurrentRow(index);
}
int TListBoxStringsSelection::getCount() const { return m_list ? m_list->count() : 0; }
void TListBoxStringsSelection::clear()
{
    Writing w(m_writing);
    if (m_list)
        m_list->clear();
}
QString TListBoxStringsSelection::getString(int index) const
{
    const QListWidgetItem* item = m_list ? m_list->item(index) : nullptr;
    return item ? item->text() : QString();
}
QVariant TListBoxStringsSelection::getObject(int index) const
{
    const QListWidgetItem* item = m_list ? m_list->item(index) : nullptr;
    return item ? item->data(Qt::UserRole) : QVariant();
}
void TListBoxStringsSelection::setString(int index, const QString& text)
{
    if (QListWidgetItem* item = m_list ? m_list->item(index) : nullptr)
        item->setText(text);
}
void TListBoxStringsSelection::setObject(int index, const QVariant& object)
{
    if (QListWidgetItem* item = m_list ? m_list->item(index) : nullptr)
        item->setData(Qt::UserRole, object);
}
int TListBoxStringsSelection::addObject(const QString& text, const QVariant& object)
{
    if (!m_list)
        return -1;
    Writing w(m_writing);
    auto* item = new QListWidgetItem(text, m_list);
    item->setData(Qt::UserRole, object);
    return m_list->count() - 1;
}
void TListBoxStringsSelection::insertObject(int index, const QString& text, const QVariant& object)
{
    if (!m_list)
        return;
    Writing w(m_writing);
    // Unlike in addObject, the item has no owner yet; insertItem places it and hands it to the
    // list, with its data already set.
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, object);
    m_list->insertItem(index, item);
}
void TListBoxStringsSelection::deleteItem(int index)
{
    if (!m_list)
        return;
    Writing w(m_writing);
    // takeItem detaches the item and gives up its ownership, so it must be deleted here. For a row
    // out of range it answers null, and deleting null does nothing.
    delete m_list->takeItem(index);
}

// Caption --------------------------------------------------------------------------------------

TCtrlCaption::TCtrlCaption(QWidget* control) : m_label(qobject_cast<QLabel*>(control))
{
    if (!m_label)
        throw ECtrlInterfException(QStringLiteral("TCtrlCaption.Create"));
}

void TCtrlCaption::setVisible(bool visible)
{
    if (m_label)
        m_label->setVisible(visible);
}
QString TCtrlCaption::getCaption() const { return m_label ? m_label->text() : QString(); }
void TCtrlCaption::setCaption(const QString& caption)
{
    if (m_label)
        m_label->setText(caption);
}

// Folder view ----------------------------------------------------------------------------------

TFolderViewDirectory::TFolderViewDirectory(IFolderViewPort* view)
    : m_view(view), m_viewObject(dynamic_cast<QObject*>(view)), m_viewIsObject(m_viewObject)
{
    attach();
}

TFolderViewDirectory::~TFolderViewDirectory()
{
    // The callback holds this adapter and is not a Qt connection, so unhookAll does not reach it;
    // it has to be taken back from a view that still exists.
    if (alive())
        m_view->setFolderViewChange({});
}

// m_viewObject is null both for a QObject view that has died and for a view that never was a
// QObject. m_viewIsObject, fixed at construction, keeps the two cases apart. A null view is never
// alive.
bool TFolderViewDirectory::alive() const
{
    // A view that is a QObject is checked for having gone; any other view must outlive us.
    return m_view && (!m_viewIsObject || !m_viewObject.isNull());
}

void TFolderViewDirectory::attach()
{
    if (alive())
        m_view->setFolderViewChange([this] { GuardedChange(); });
}

QString TFolderViewDirectory::getDirectory() const { return alive() ? m_view->folderViewPath() : QString(); }

void TFolderViewDirectory::setDirectory(const QString& path)
{
    if (!alive())
        return;
    // With the callback off, a change the view reports while the path is written goes unheard.
    // Without the attach afterwards, the user's later choices would be lost as well.
    m_view->setFolderViewChange({});
    m_view->setFolderViewPath(path);
    attach();
}

// Scroll bar and spin edit ---------------------------------------------------------------------

TMyScrollBarBoundedRange::TMyScrollBarBoundedRange(TMyScrollBar* bar) : m_bar(bar)
{
    // There is no m_writing flag here or in the spin edit adapter: program writes stay silent only
    // as long as the control does not emit changed for them.
    if (bar)
        hook(QObject::connect(bar, &TMyScrollBar::changed, bar, [this] { GuardedChange(); }));
}

bool TMyScrollBarBoundedRange::getVisible() const { return m_bar && m_bar->isVisibleTo(m_bar->parentWidget()); }
void TMyScrollBarBoundedRange::setVisible(bool visible)
{
    if (m_bar)
        m_bar->setVisible(visible);
}
bool TMyScrollBarBoundedRange::getEnabled() const { return m_bar && m_bar->isEnabled(); }
void TMyScrollBarBoundedRange::setEnabled(bool enabled)
{
    if (m_bar)
        m_bar->setEnabled(enabled);
}
void TMyScrollBarBoundedRange::setRange(int maximum, int page)
{
    if (m_bar)
        m_bar->SetRange(maximum, page);
}
int TMyScrollBarBoundedRange::getPosition() const { return m_bar ? m_bar->Position() : 0; }
void TMyScrollBarBoundedRange::setPosition(int position)
{
    if (m_bar)
        m_bar->SetPosition(position);
}

TMySpinEditBoundedInteger::TMySpinEditBoundedInteger(TMySpinEdit* spin) : m_spin(spin)
{
    if (spin)
        hook(QObject::connect(spin, &TMySpinEdit::changed, spin, [this] { GuardedChange(); }));
}

bool TMySpinEditBoundedInteger::getEnabled() const { return m_spin && m_spin->isEnabled(); }
void TMySpinEditBoundedInteger::setEnabled(bool enabled)
{
    if (m_spin)
        SetEnabledWithColor(m_spin, enabled);
}
// With the control gone the limits and the value all read 0, which a caller cannot tell from a
// real 0.
int TMySpinEditBoundedInteger::getMinValue() const { return m_spin ? m_spin->MinValue() : 0; }
void TMySpinEditBoundedInteger::setMinValue(int value)
{
    if (m_spin)
        m_spin->SetMinValue(value);
}
int TMySpinEditBoundedInteger::getMaxValue() const { return m_spin ? m_spin->MaxValue() : 0; }
void TMySpinEditBoundedInteger::setMaxValue(int value)
{
    if (m_spin)
        m_spin->SetMaxValue(value);
}
int TMySpinEditBoundedInteger::getValue() const { return m_spin ? m_spin->Value() : 0; }
void TMySpinEditBoundedInteger::setValue(int value)
{
    if (m_spin)
        m_spin->SetValue(value);
}
