/*
 * Turns a host panel into an editor for a length kept in whole hundredths of a millimetre: a text
 * field, two step buttons and a unit label. Typed text is committed when the field loses focus,
 * and Enter gets there by being forwarded as Tab; the step buttons write the value directly. Both
 * routes store into the bound TCoordValue and then call OnChange. The field shows the stored value
 * minus m_offset, so the offset is added back before storing.
 */
#include "controls/CoordEditor.h"

#include "base/Coordinate.h"
#include "controls/CtrlColor.h"
#include "controls/MySpin.h"
#include "platform/Application.h"
#include "platform/UserPrompts.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <cmath>
#include <cstdlib>

namespace {
QString formatError() { return QStringLiteral("書式が違います"); }
QString unitError() { return QStringLiteral("単位が違っています"); }
QString rangeError() { return QStringLiteral("数値が大きすぎます"); }

// The % operator keeps the sign of a, so a negative remainder is lifted by b: floorMod(-25, 10)
// gives -5 + 10 = 5. b must be positive.
qint64 floorMod(qint64 a, qint64 b)
{
    const qint64 m = a % b;
    return m < 0 ? m + b : m;
}

qint32 clampToInt32(qint64 v)
{
    return qint32(std::clamp<qint64>(v, INT32_MIN, INT32_MAX));
}
} // namespace

TCoordEditor::TCoordEditor(QWidget* panel, int options)
    : m_options(options), m_panel(panel), m_edit(new QLineEdit(panel)),
      m_spin{new TMySpinButton(panel), new TMySpinButton(panel)}, m_label(new QLabel(panel))
{
    if (auto* frame = qobject_cast<QFrame*>(panel))
        frame->setFrameShape(QFrame::NoFrame);
    m_edit->setMaxLength(10);
    m_edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_edit->installEventFilter(this);
    panel->setFocusProxy(m_edit);
    QFont small = m_label->font();
    small.setPointSize(8);
    m_label->setFont(small);
    m_label->setText(QStringLiteral("mm"));
    m_label->adjustSize();
    for (int i = 0; i < 2; ++i) {
        m_spin[i]->setFocusPolicy(Qt::NoFocus);
        // Index 0 steps by 0.1 mm and index 1 by 1 mm; Spin and arrange rely on this order.
        m_spin[i]->SetFocusControl(m_edit);
        connect(m_spin[i], &TMySpinButton::upClick, this, [this, i] { Spin(i, true); });
        connect(m_spin[i], &TMySpinButton::downClick, this, [this, i] { Spin(i, false); });
    }
    panel->installEventFilter(this);
    arrange();
}

TCoordEditor::~TCoordEditor()
{
    // The field, buttons and label belong to the panel and go with it.
    if (m_panel) {
        m_panel->removeEventFilter(this);
        m_edit->removeEventFilter(this);
    }
}

// Places the parts from right to left and leaves the rest to the field. With a panel 100 wide and
// a label 20 wide, the label starts at 80, the buttons at 68 and 57, and the field is 56 wide.
void TCoordEditor::arrange()
{
    if (!m_panel)
        return;
    const int w = m_panel->width();
    int h = m_panel->height();
    const int editHeight = m_edit->sizeHint().height();
    // The panel is never lower than its field: a larger font makes it taller.
    if (h < editHeight) {
        // The maximum goes up first so that a panel of fixed height can grow. The resize may
        // re-enter arrange through the event filter, but the height then suffices and this branch
        // is skipped.
        m_panel->setMaximumHeight(std::max(m_panel->maximumHeight(), editHeight));
        m_panel->setMinimumHeight(editHeight);
        h = editHeight;
    }
    const int editTop = (h - editHeight) / 2;
    const QSize labelSize = m_label->sizeHint();
    const int labelLeft = w - labelSize.width();
    m_label->setGeometry(labelLeft, (h - labelSize.height()) / 2, labelSize.width(), labelSize.height());
    const int tenthLeft = labelLeft - 1 - 11;
    const int oneLeft = tenthLeft - 11;
    m_spin[0]->setGeometry(tenthLeft, editTop, 11, editHeight);
    m_spin[1]->setGeometry(oneLeft, editTop, 11, editHeight);
    m_edit->setGeometry(0, editTop, std::max(0, oneLeft - 1), editHeight);
}

// The sign is written separately because -5 / 100 is 0 and would lose it: -5 gives "-0.05". Two
// decimals are always printed, so trimming zeros stops at the point at the latest: 1250 gives
// "12.5" and 1000 gives "10".
QString TCoordEditor::FormatLength(qint64 hundredths)
{
    const qint64 magnitude = hundredths < 0 ? -hundredths : hundredths;
    QString text = QString::asprintf("%s%lld.%02lld", hundredths < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

void TCoordEditor::showValue()
{
    if (m_value && m_panel)
        m_edit->setText(FormatLength(qint64(m_value->GetValue()) - m_offset));
}

void TCoordEditor::SetValue(TCoordValue* value)
{
    m_value = value;
    if (!m_panel)
        return;
    if (!value) {
        m_edit->clear();
        m_edit->setEnabled(false);
        m_spin[0]->setEnabled(false);
        m_spin[1]->setEnabled(false);
        m_label->clear();
        m_label->hide();
        return;
    }
    showValue();
    m_label->setText(QStringLiteral("mm"));
    // A value bound after none makes the editor usable again, as far as it is enabled.
    m_edit->setEnabled(m_enabled);
    m_spin[0]->setEnabled(m_enabled);
    m_spin[1]->setEnabled(m_enabled);
    m_label->show();
}

void TCoordEditor::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!m_panel)
        return;
    m_edit->setEnabled(enabled);
    m_spin[0]->setEnabled(enabled);
    m_spin[1]->setEnabled(enabled);
    SetControlColor(m_edit, enabled ? clWindow : clBtnFace);
}

// Shifts only what is shown; the stored value stays and OnChange is not called.
void TCoordEditor::SetOffset(qint32 offset)
{
    m_offset = offset;
    showValue();
}

void TCoordEditor::refuse(const QString& message)
{
    UserPrompts::instance().messageBox(message, UserPrompts::caption(), UserPrompts::Ok, UserPrompts::Error);
    // The stored value replaces the rejected text before the focus returns, so the next loss of
    // focus does not refuse the same input again.
    showValue();
    m_edit->setFocus();
}

// Answers false only when the text was refused; with no value or panel there is nothing to commit
// and the answer is true.
bool TCoordEditor::ApplyText()
{
    if (!m_value || !m_panel)
        return true;
    const QString text = m_edit->text();
    qsizetype n = 0;
    const auto numeric = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.');
    };
    // The leading run of digits, signs and points is the number and the rest is the unit: "12.5pt"
    // splits into "12.5" and "pt". Blanks are not skipped, so "12 pt" fails as a unit.
    while (n < text.size() && numeric(text.at(n)))
        ++n;
    const QByteArray number = text.left(n).toLatin1();
    char* end = nullptr;
    const double parsed = number.isEmpty() ? 0.0 : std::strtod(number.constData(), &end);
    // The whole run must parse: for "1-2" strtod stops after the 1, and the text is refused.
    if (number.isEmpty() || end != number.constData() + number.size() || !std::isfinite(parsed)) {
        refuse(formatError());
        return false;
    }
    long double factor = 1.0L;
    const QString unit = text.mid(n).toLower();
    if (unit.isEmpty())
        factor = 1.0L;
    else if (unit == QLatin1String("i") || unit == QLatin1String("in") || unit == QLatin1String("inch"))
        factor = MMPerInch;
    else if (unit == QLatin1String("p") || unit == QLatin1String("pt") || unit == QLatin1String("point"))
        factor = MMPerPoint;
    else {
        refuse(unitError());
        return false;
    }
    const long double hundredths = (long double)parsed * factor * 100.0L;
    // Checked before rounding, so that the result fits 32 bits.
    if (hundredths < -2000000000.0L || hundredths > 2000000000.0L) {
        refuse(rangeError());
        return false;
    }
    // Added in 64 bits, since the sum with the offset can leave the 32-bit range.
    qint64 result = qint64(RoundToInt32(hundredths)) + m_offset;
    if (result < INT32_MIN || result > INT32_MAX) {
        refuse(rangeError());
        return false;
    }
    // The floor applies to the stored value, not the shown one. With an offset of 500, typing -10
    // gives -1000 + 500 = -500, which is stored as 0 and shown as -5.
    if (!(m_options & AllowNegative) && result < 0)
        result = 0;
    m_edit->setText(FormatLength(result - m_offset));
    // Leaving the field without a real change only tidies the text and does not call OnChange.
    if (qint32(result) != m_value->GetValue()) {
        m_value->SetValue(qint32(result));
        if (OnChange)
            OnChange(*this);
    }
    return true;
}

void TCoordEditor::Spin(int index, bool up)
{
    if (!m_value || !m_panel)
        return;
    m_edit->setFocus();
    const qint64 c = index == 0 ? 10 : 100;
    // Starts from the stored value, so text not yet committed is replaced.
    const qint64 d = qint64(m_value->GetValue()) - m_offset;
    // Steps land on whole multiples of the button's size, below zero as above it.
    const qint64 m = floorMod(d, c);
    // With c = 10, 125 goes up to 130 and down to 120, while 120 goes down to 110. Below zero, -25
    // has m = 5 and goes up to -20 or down to -30.
    qint64 next = up ? d - m + c : (m != 0 ? d - m : d - c);
    if (!(m_options & AllowNegative) && next + m_offset < 0)
        next = -qint64(m_offset);
    const qint32 stored = clampToInt32(next + m_offset);
    m_edit->setText(FormatLength(qint64(stored) - m_offset));
    // Unlike ApplyText, this stores and calls OnChange even when a limit left the value as it was.
    m_value->SetValue(stored);
    if (OnChange)
        OnChange(*this);
}

// Answers true only for Enter, so every other event still reaches the watched widget.
bool TCoordEditor::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_panel && event->type() == QEvent::Resize) ||
        ((watched == m_panel || watched == m_edit) && event->type() == QEvent::FontChange)) {
        arrange();
        return false;
    }
    if (watched != m_edit)
        return false;
    bool swallow = false;
    runGuarded([&] {
        if (event->type() == QEvent::FocusOut) {
            // The error box takes the focus away again; one commit shows one message.
            if (m_applying)
                return;
            m_applying = true;
            // Clears the flag on every way out, including an exception from ApplyText; otherwise
            // later commits would be skipped.
            struct Reset { bool& f; ~Reset() { f = false; } } reset{m_applying};
            ApplyText();
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // The forwarded Tab passes through this filter too; returning here keeps OnKeyDown
            // from running twice for one key press and lets the field handle the Tab.
            if (m_forwardingTab)
                return;
            if (OnKeyDown)
                OnKeyDown(*this, key);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Enter moves on to the next control, as Tab does.
                QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                m_forwardingTab = true;
                QCoreApplication::sendEvent(m_edit, &tab);
                m_forwardingTab = false;
                swallow = true;
            }
        }
    });
    return swallow;
}

TInterfacedCoordEditor::TInterfacedCoordEditor(QWidget* panel, int options) : m_editor(panel, options)
{
    m_editor.OnChange = [this](TCoordEditor&) { DoChange(); };
}

bool TInterfacedCoordEditor::getVisible() const
{
    QWidget* panel = m_editor.Panel();
    // Asks for the panel's own visibility relative to its parent, so a hidden parent does not make
    // it answer false.
    return panel && panel->isVisibleTo(panel->parentWidget());
}

void TInterfacedCoordEditor::setVisible(bool visible)
{
    if (QWidget* panel = m_editor.Panel())
        panel->setVisible(visible);
}
