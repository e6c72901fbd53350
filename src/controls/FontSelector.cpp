/*
 * Lets the user choose a font name and size, either through a selector with two exchangeable views
 * or through two plain toolbar boxes. In the selector, a menu click or a checked size goes to a
 * Select method, which stores the value, updates the view and then fires the event; the Set
 * methods do the same without the event. Both size boxes share one path: a list pick or a focus
 * loss runs a commit, which asks the common size check for a new value. Enter only moves the focus
 * on, and the focus loss then commits.
 */
#include "controls/FontSelector.h"

#include "controls/CtrlColor.h"
#include "controls/Fonts.h"
#include "controls/WinPaintBox.h"
#include "platform/Application.h"
#include "platform/UserPrompts.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>

const std::vector<int>& PresetFontSizes()
{
    static const std::vector<int> sizes{8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
    return sizes;
}

namespace {
// A size below 1 stands for no size and gives an empty text, so a box whose size is 0 shows
// nothing.
QString sizeText(int size)
{
    return size < 1 ? QString() : QString::number(size);
}

// The set-up both size boxes share: an editable drop-down without input method, disabled in
// the button-face colour until the program enables it.
void prepareSizeBox(QComboBox* combo, QObject* filter)
{
    combo->setAttribute(Qt::WA_InputMethodEnabled, false);
    combo->setEditable(true);
    // Typed sizes are taken by the commit but do not become new entries of the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setEnabled(false);
    SetControlColor(combo, clBtnFace);
    // The filter goes on the box and on its line edit, because keys may arrive at either. The line
    // edit exists only after setEditable(true), so this must come later than that call.
    combo->installEventFilter(filter);
    if (combo->lineEdit())
        combo->lineEdit()->installEventFilter(filter);
}

void fillSizes(QComboBox* combo, const std::vector<int>& sizes, size_t count)
{
    // Clearing an editable box also clears its edit text, and adding the first item selects it.
    // The text is therefore saved first, the selection dropped afterwards and the text put back,
    // so a size being shown or typed outlives a new list. Signals are blocked so that none of
    // these steps is reported as a change.
    const QString text = combo->currentText();
    const QSignalBlocker block(combo);
    combo->clear();
    // A count beyond the list is cut to its length. With 15 of the 16 presets the list ends at 48;
    // 72 can still be typed, since the size check accepts it.
    for (size_t i = 0; i < std::min(count, sizes.size()); ++i)
        combo->addItem(QString::number(sizes[i]));
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

// Moves the focus on from the box, as Tab would.
void focusNext(QComboBox* combo)
{
    // The key is sent synchronously, so the focus loss and the commit it causes happen before this
    // function returns. The event filter sees this key too, but lets it through because it is not
    // Enter.
    QWidget* target = combo->lineEdit() ? static_cast<QWidget*>(combo->lineEdit()) : combo;
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &tab);
}

// True when the box reports a size picked from its list. The box also reports its text as
// chosen when it loses the focus, to another control (that commit is the focus loss's) or to
// its own list as the list opens (nothing is picked yet).
bool pickedFromList(const QComboBox* combo)
{
    return combo && combo->hasFocus() && !QApplication::activePopupWidget();
}

// True when the focus leaves the box for another control. Its own list and other pop-ups
// take the focus only while they are open; the box's edit goes on.
bool leavesBox(const QEvent* event)
{
    // The type is tested first because the cast is valid only for focus events.
    return event->type() == QEvent::FocusOut && static_cast<const QFocusEvent*>(event)->reason() != Qt::PopupFocusReason &&
           !QApplication::activePopupWidget();
}

bool isEnter(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

// Reads the box's text and returns a size only when it is valid and differs from currentSize. With
// currentSize 12, "14" returns 14 and "12" returns nothing; "80" warns about the range and "abc"
// or an empty text warns about the integer, and both put "12" back.
std::optional<int> FontSizeCommit::check(QComboBox* combo, int currentSize, bool& busy)
{
    // The warning can take the focus from the box and so start another commit while this one still
    // runs. The flag, kept by the caller, makes that inner call return nothing instead of warning
    // again.
    if (busy)
        return std::nullopt;
    busy = true;
    // The destructor clears the flag on every way out, including an exception; a flag left set
    // would block all later commits of this box.
    struct Reset { bool& f; ~Reset() { f = false; } } reset{busy};
    const QString text = combo->currentText();
    // A box that has no size and was left empty is not an error, so it passes without a warning.
    if (currentSize == 0 && text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    const QString warning = !ok ? FontSizeTexts::notInteger()
                                : (value < 1 || value > 72 ? FontSizeTexts::outOfRange() : QString());
    if (!warning.isEmpty()) {
        UserPrompts::instance().warning(warning);
        combo->setEditText(sizeText(currentSize));
        return std::nullopt;
    }
    if (value == currentSize)
        return std::nullopt;
    return value;
}

// Selector ---------------------------------------------------------------------------------------

TFontSelector::TFontSelector(QObject* parent) : QObject(parent) {}

TFontSelector::~TFontSelector() = default;

void TFontSelector::RebuildSizeList()
{
    m_sizes = PresetFontSizes();
}

void TFontSelector::SetFontName(const QString& name)
{
    if (name == m_fontName)
        return;
    m_fontName = name;
    // The list is rebuilt before the size view is told, because updateSizeList reads it back
    // through SizeList().
    RebuildSizeList();
    if (m_nameView)
        m_nameView->setFontName(name);
    if (m_sizeView)
        m_sizeView->updateSizeList();
}

void TFontSelector::SelectFontName(const QString& name)
{
    // The comparison has to be made here as well: SetFontName returns silently for an equal name,
    // and the event would then fire without a change.
    if (name == m_fontName)
        return;
    SetFontName(name);
    if (OnNameChange)
        OnNameChange(*this);
}

void TFontSelector::SetFontSize(int size)
{
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    if (m_sizeView)
        m_sizeView->setFontSize(size);
}

void TFontSelector::SelectFontSize(int size)
{
    if (size == m_fontSize)
        return;
    // The value is stored and shown before the event, so a handler that reads FontSize() gets the
    // new size.
    SetFontSize(size);
    if (OnSizeChange)
        OnSizeChange(*this);
}

void TFontSelector::SetSizeEnabled(bool enabled)
{
    if (enabled == m_sizeEnabled)
        return;
    m_sizeEnabled = enabled;
    if (m_sizeView)
        m_sizeView->setEnabled(m_enabled && m_sizeEnabled);
}

// A newly attached view is brought to the current state at once. A null pointer detaches the old
// view, and later changes are then only stored.
void TFontSelector::SetNameSelection(std::shared_ptr<I_FontNameSelection> view)
{
    if (view == m_nameView)
        return;
    m_nameView = std::move(view);
    if (m_nameView) {
        m_nameView->setEnabled(m_enabled);
        m_nameView->setFontName(m_fontName);
    }
}

void TFontSelector::SetSizeSelection(std::shared_ptr<I_FontSizeSelection> view)
{
    if (view == m_sizeView)
        return;
    m_sizeView = std::move(view);
    if (m_sizeView) {
        m_sizeView->setEnabled(m_enabled);
        m_sizeView->setFontSize(m_fontSize);
    }
}

// Name menu -------------------------------------------------------------------------------------

TAbstractFontNameSelection::TAbstractFontNameSelection(TFontSelector* selector)
    : m_selector(selector), m_menu(std::make_unique<QMenu>())
{
    addGroup(QStringLiteral("日本語"), fgJapanese);
    addGroup(QStringLiteral("英語他"), fgOther);
}

// Defined here because the unique_ptr needs the full QMenu type to delete the menu, and the header
// only declares it.
TAbstractFontNameSelection::~TAbstractFontNameSelection() = default;

QMenu* TAbstractFontNameSelection::addGroup(const QString& title, int groups)
{
    QStringList names;
    GetFontGroups(names, groups);
    names.sort();
    names.removeDuplicates();
    QMenu* sub = m_menu->addMenu(title);
    for (const QString& name : names) {
        QAction* action = sub->addAction(name);
        action->setCheckable(true);
        // The submenu is the connection's context and belongs to m_menu, so the connection ends no
        // later than this object. The selector is held by a guarded pointer; once it is gone, a
        // click does nothing.
        QObject::connect(action, &QAction::triggered, sub, [this, name] {
            runGuarded([&] {
                if (m_selector)
                    m_selector->SelectFontName(name);
            });
        });
    }
    return sub;
}

void TAbstractFontNameSelection::PreparePopup(const QString& shownName)
{
    // The old printer group is taken out before the new one is added, so repeated pop-ups do not
    // pile up groups. On the first call there is none to remove.
    if (m_printer) {
        m_menu->removeAction(m_printer->menuAction());
        delete m_printer;
    }
    m_printer = addGroup(QStringLiteral("プリンタ"), fgPrinter);
    // Every item is set, not just the matching one: a click toggles a checkable item by itself,
    // and choosing the current name again would otherwise leave it unchecked.
    for (QAction* group : m_menu->actions())
        if (QMenu* sub = group->menu())
            for (QAction* item : sub->actions())
                item->setChecked(item->text() == shownName);
}

// Paint box view --------------------------------------------------------------------------------

TFontNameSelectionPaintBox::TFontNameSelectionPaintBox(TWinPaintBox* box, bool tabStop, TFontSelector* selector)
    : TAbstractFontNameSelection(selector), m_box(box), m_tabStop(tabStop)
{
    box->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
    box->OnClick = [this](TWinPaintBox&) { Popup(); };
    box->OnPaint = [this](TWinPaintBox&, QPainter& p) { paint(p); };
    // The painting depends on the focus, so gaining or losing it needs a repaint.
    box->OnEnter = [](TWinPaintBox& b) { b.update(); };
    box->OnExit = [](TWinPaintBox& b) { b.update(); };
    box->OnMouseDown = [this](TWinPaintBox& b, QMouseEvent*) {
        if (m_tabStop)
            b.setFocus(Qt::MouseFocusReason);
    };
    box->OnKeyDown = [this](TWinPaintBox&, QKeyEvent* key) {
        if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier))
            Popup();
    };
}

TFontNameSelectionPaintBox::~TFontNameSelectionPaintBox()
{
    // The box may outlive this view, and its handlers capture this; they are cleared so that the
    // box cannot call into a destroyed object. If the box went first, the pointer is null and
    // nothing is left to clear.
    if (m_box) {
        m_box->OnClick = nullptr;
        m_box->OnPaint = nullptr;
        m_box->OnEnter = nullptr;
        m_box->OnExit = nullptr;
        m_box->OnMouseDown = nullptr;
        m_box->OnKeyDown = nullptr;
    }
}

void TFontNameSelectionPaintBox::setEnabled(bool enabled)
{
    if (m_box) {
        m_box->setEnabled(enabled);
        m_box->update();
    }
}

void TFontNameSelectionPaintBox::setFontName(const QString& name)
{
    m_name = name;
    if (m_box)
        m_box->update();
}

void TFontNameSelectionPaintBox::Popup()
{
    if (!m_box)
        return;
    // The menu is completed before its size is asked for. Its right edge is lined up with the
    // box's: for a box 120 wide and a menu 200 wide, x is -80. popup() returns at once, and the
    // choice arrives later through the item's triggered signal.
    PreparePopup(m_name);
    const QSize hint = Menu()->sizeHint();
    Menu()->popup(m_box->mapToGlobal(QPoint(m_box->width() - hint.width(), m_box->height())));
}

void TFontNameSelectionPaintBox::paint(QPainter& p)
{
    // Called only from the box's own paint handler, so the box exists here.
    TWinPaintBox& b = *m_box;
    const int w = b.width();
    const int h = b.height();
    const QPalette& pal = b.palette();
    const bool focused = b.hasFocus();
    // Sunken double edge.
    p.fillRect(b.rect(), b.isEnabled() ? (focused ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base))
                                       : pal.color(QPalette::Button));
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(0, h - 1, 0, 0);
    p.drawLine(0, 0, w - 1, 0);
    p.setPen(Qt::white);
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.drawLine(w - 1, h - 1, 0, h - 1);
    p.setPen(Qt::black);
    p.drawLine(1, h - 2, 1, 1);
    p.drawLine(1, 1, w - 2, 1);
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    p.drawLine(w - 2, 1, w - 2, h - 2);
    p.drawLine(w - 2, h - 2, 1, h - 2);
    // The drop-down button and its mark.
    const QRect button = QRect(w - h, 0, h, h).adjusted(2, 2, -2, -2);
    p.fillRect(button, pal.color(QPalette::Button));
    // Light on the left and top, grey on the right and bottom: the button looks raised, the
    // reverse of the sunken outer edge.
    p.setPen(Qt::white);
    p.drawLine(button.bottomLeft(), button.topLeft());
    p.drawLine(button.topLeft(), button.topRight());
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(button.topRight(), button.bottomRight());
    p.drawLine(button.bottomRight(), button.bottomLeft());
    // The mark takes the middle third of the button. In a box of 120 by 20 the button is 16 by 16
    // at (102, 2), so the mark is 5 by 5 at (107, 7).
    const QRect mark(button.left() + button.width() / 3, button.top() + button.height() / 3, button.width() / 3,
                     button.height() / 3);
    p.setPen(Qt::white);
    p.drawLine(mark.bottomLeft(), mark.topLeft());
    p.drawLine(mark.topLeft(), mark.topRight());
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(mark.topRight(), mark.bottomRight());
    p.drawLine(mark.bottomRight(), mark.bottomLeft());
    // The name, in the box's own font.
    QColor textColor = b.isEnabled() ? pal.color(QPalette::Text) : QColor(0x80, 0x80, 0x80);
    if (focused && b.isEnabled()) {
        textColor = pal.color(QPalette::HighlightedText);
        p.setPen(textColor);
        p.drawRect(QRect(QPoint(2, 2), QPoint(w - h - 1, h - 3)));
    }
    // The height comes from a fixed sample of kanji, capital and descender, so the text position
    // does not shift with the name shown. Half the spare height serves as both top and left
    // margin: height 20 and text 14 give 3.
    const int textHeight = b.fontMetrics().boundingRect(QStringLiteral("漢Wg")).height();
    const int at = (h - textHeight) / 2;
    // Cuts a long name off where the button's square begins.
    p.setClipRect(0, 0, w - h, h);
    p.setPen(textColor);
    p.drawText(QRect(at, at, w - h - at, textHeight), Qt::AlignLeft | Qt::AlignTop, m_name);
}

// Size combo view -------------------------------------------------------------------------------

TFontSizeSelectionCombo::TFontSizeSelectionCombo(QComboBox* combo, TFontSelector* selector)
    : m_combo(combo), m_selector(selector)
{
    prepareSizeBox(combo, this);
    connect(combo, &QComboBox::activated, this, [this] { runGuarded([this] { listCommit(); }); });
}

void TFontSizeSelectionCombo::listCommit()
{
    if (pickedFromList(m_combo))
        commit();
}

TFontSizeSelectionCombo::~TFontSizeSelectionCombo() = default;

void TFontSizeSelectionCombo::setEnabled(bool enabled)
{
    if (m_combo)
        SetEnabledWithColor(m_combo, enabled);
}

void TFontSizeSelectionCombo::updateSizeList()
{
    if (m_combo && m_selector)
        fillSizes(m_combo, m_selector->SizeList(), m_selector->SizeList().size());
}

void TFontSizeSelectionCombo::setFontSize(int size)
{
    if (m_combo)
        m_combo->setEditText(sizeText(size));
}

void TFontSizeSelectionCombo::commit()
{
    if (!m_combo || !m_selector)
        return;
    // An unchanged or rejected size gives no value here, so the selector is not touched, but
    // OnExit below still runs.
    if (const auto size = FontSizeCommit::check(m_combo, m_selector->FontSize(), m_busy))
        m_selector->SelectFontSize(*size);
    if (OnExit)
        OnExit(m_combo);
}

bool TFontSizeSelectionCombo::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_combo || (watched != m_combo && watched != m_combo->lineEdit()))
        return false;
    bool swallow = false;
    runGuarded([&] {
        // Focus events count only at the box itself, not at its line edit, so one entry or exit is
        // not handled twice.
        if (event->type() == QEvent::FocusIn && watched == m_combo) {
            if (OnEnter)
                OnEnter(m_combo);
        } else if (watched == m_combo && leavesBox(event)) {
            commit();
        } else if (isEnter(event)) {
            // Enter goes no further, so neither the box nor a surrounding dialog acts on it. Other
            // events, including the focus loss that commits, still reach the box.
            swallow = true;
            focusNext(m_combo);
        }
    });
    return swallow;
}

// Toolbar boxes ---------------------------------------------------------------------------------

TFontNameSelector::TFontNameSelector(QComboBox* combo) : m_combo(combo)
{
    combo->setEditable(false);
    // Adding the first item to an empty box selects it. Blocking the signals hides that, and index
    // -1 then leaves the box without a choice.
    const QSignalBlocker block(combo);
    for (const QString& name : ScreenFonts().Names())
        if (!name.startsWith(QLatin1Char('@')))
            combo->addItem(name);
    combo->setCurrentIndex(-1);
    // activated is emitted for the user's choices and not for setCurrentIndex, so SetFontName does
    // not reach OnChange.
    connect(combo, &QComboBox::activated, this, [this] {
        runGuarded([this] {
            if (OnChange)
                OnChange(*this);
        });
    });
}

void TFontNameSelector::SetFontName(const QString& name)
{
    // The whole name must match, including case. An unknown name gives index -1, which empties the
    // box, and GetFontName then returns an empty string.
    if (m_combo)
        m_combo->setCurrentIndex(m_combo->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

QString TFontNameSelector::GetFontName() const
{
    return m_combo ? m_combo->currentText() : QString();
}

void TFontNameSelector::SetEnabled(bool enabled)
{
    if (m_combo)
        SetEnabledWithColor(m_combo, enabled);
}

TFontSizeSelector::TFontSizeSelector(QComboBox* combo) : m_combo(combo)
{
    prepareSizeBox(combo, this);
    fillSizes(combo, PresetFontSizes(), 15);
    connect(combo, &QComboBox::activated, this, [this] {
        runGuarded([this] {
            if (pickedFromList(m_combo))
                commit();
        });
    });
}

TFontSizeSelector::~TFontSizeSelector() = default;

void TFontSizeSelector::SetFontSize(int size)
{
    // An equal size returns before the box is written, so text the user is still typing stays as
    // it is.
    if (size == m_size)
        return;
    m_size = size;
    if (m_combo)
        m_combo->setEditText(sizeText(size));
}

void TFontSizeSelector::SetEnabled(bool enabled)
{
    if (m_combo)
        SetEnabledWithColor(m_combo, enabled);
}

void TFontSizeSelector::commit()
{
    if (!m_combo)
        return;
    if (const auto size = FontSizeCommit::check(m_combo, m_size, m_busy)) {
        // Stored before the event so that a handler reading FontSize() sees the new size. The box
        // already shows it as typed, so its text is not rewritten.
        m_size = *size;
        if (OnSizeChange)
            OnSizeChange(*this);
    }
    if (OnLeave)
        OnLeave(*this);
}

bool TFontSizeSelector::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_combo || (watched != m_combo && watched != m_combo->lineEdit()))
        return false;
    bool swallow = false;
    runGuarded([&] {
        if (event->type() == QEvent::FocusIn && watched == m_combo) {
            if (OnEnter)
                OnEnter(*this);
        } else if (watched == m_combo && leavesBox(event)) {
            commit();
        } else if (isEnter(event)) {
            swallow = true;
            focusNext(m_combo);
        }
    });
    return swallow;
}
