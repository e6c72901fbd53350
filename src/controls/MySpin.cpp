/*
 * Implements an integer spin edit and a pair of stacked arrow buttons. The spin edit stores no
 * number of its own: the line edit's text is the value, and Clamp bounds what SetValue writes. Two
 * flags, m_spun and m_typed, record where a text change came from, so that changed() is emitted at
 * once for a step and in focusOutEvent for typing. The button pair filters the mouse presses of
 * its two children, keeps the focus or hands it on, and supplies each child with the picture for
 * its state.
 */
#include "controls/MySpin.h"

#include "platform/Application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

TMySpinEdit::TMySpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setKeyboardTracking(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // Set before textChanged is connected, so the initial 0 does not count as typing.
    lineEdit()->setText(QStringLiteral("0"));
    lineEdit()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] { runGuarded([this] { onTextChanged(); }); });
}

int TMySpinEdit::Clamp(qint64 value) const
{
    // Equal bounds still clamp: with both at 0, as after construction, 5 becomes 0. With the
    // maximum below the minimum only the range of int limits the value.
    if (m_maxValue < m_minValue)
        return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
    return int(std::clamp<qint64>(value, m_minValue, m_maxValue));
}

int TMySpinEdit::Value() const
{
    bool ok = false;
    // A typed number is returned unclamped until the focus leaves: with a maximum of 100 the text
    // 500 reads as 500. Empty text and numbers too large for int fail the conversion.
    const int v = lineEdit()->text().toInt(&ok);
    return ok ? v : m_minValue;
}

void TMySpinEdit::writeText(const QString& text)
{
    // setText moves the cursor and drops the selection and undo history even for equal text, so
    // equal text is left alone.
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

void TMySpinEdit::SetValue(int value)
{
    writeText(QString::number(Clamp(value)));
    // setText runs onTextChanged before it returns, and that marks the text as typed. Clearing the
    // mark here keeps a program's write from being reported when the focus leaves; it also drops
    // typing not yet reported.
    m_typed = false;
}

QAbstractSpinBox::StepEnabled TMySpinEdit::stepEnabled() const
{
    // Both directions stay enabled at the bounds and in a read-only field, so stepBy decides what
    // happens: it clamps or beeps.
    return StepUpEnabled | StepDownEnabled;
}

namespace {
// The width the field's numbers need beyond what the spin box counts for an empty text.
int numberRoom(const QFontMetrics& metrics, int minValue, int maxValue, const QString& text)
{
    // Counts characters, so a minus sign takes a place too: bounds of -1000 and 50 with the text 7
    // give five.
    qsizetype digits = std::max<qsizetype>(3, text.size());
    if (maxValue >= minValue)
        digits = std::max({digits, QString::number(minValue).size(), QString::number(maxValue).size()});
    return metrics.horizontalAdvance(QString(digits, QLatin1Char('0')));
}
} // namespace

QSize TMySpinEdit::sizeHint() const
{
    QSize hint = QAbstractSpinBox::sizeHint();
    // The result depends on both bounds, which is why their setters call updateGeometry.
    hint.rwidth() += numberRoom(fontMetrics(), m_minValue, m_maxValue, text());
    return hint;
}

QSize TMySpinEdit::minimumSizeHint() const
{
    QSize hint = QAbstractSpinBox::minimumSizeHint();
    hint.rwidth() += numberRoom(fontMetrics(), m_minValue, m_maxValue, text());
    return hint;
}

void TMySpinEdit::stepBy(int steps)
{
    if (isReadOnly()) {
        QApplication::beep();
        return;
    }
    // Must be set before the text is written: onTextChanged runs inside SetValue and reads it.
    m_spun = true;
    const int before = Value();
    // The sum is made in 64 bits so that it cannot wrap before it is clamped. From 95 with an
    // increment of 10 and bounds of 0 and 100, one step up gives 105, stored as 100; a further
    // step leaves the text as it is and emits nothing.
    SetValue(Clamp(qint64(before) + qint64(steps) * m_increment));
    // When the text did not change there was no notification to take the flag.
    m_spun = false;
    lineEdit()->selectAll();
}

void TMySpinEdit::onTextChanged()
{
    if (m_spun) {
        // Taken before the signal, so a handler that calls SetValue does not cause a second
        // notification.
        m_spun = false;
        m_typed = false;
        emit changed();
    } else {
        m_typed = true;
    }
}

QValidator::State TMySpinEdit::validate(QString&, int&) const
{
    // The text is repaired when the focus leaves; anything typed is kept until then.
    return QValidator::Acceptable;
}

// Does nothing: the repair is left to focusOutEvent, which can also keep m_typed right.
void TMySpinEdit::fixup(QString&) const {}

void TMySpinEdit::focusOutEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusOutEvent(event);
    runGuarded([this] {
        bool ok = false;
        // Read in 64 bits so that a number beyond int still goes to the nearer bound: 3000000000
        // with a maximum of 100 becomes 100, not the minimum.
        const qint64 v = lineEdit()->text().toLongLong(&ok);
        const bool typed = m_typed;
        if (!ok)
            writeText(QString::number(Clamp(m_minValue)));
        else if (Clamp(v) != v)
            writeText(QString::number(Clamp(v)));
        // Writing the repaired text has set m_typed through onTextChanged. The saved value is put
        // back, so a repair of text the user never touched is not reported.
        m_typed = typed;
        if (m_typed) {
            m_typed = false;
            emit changed();
        }
    });
}

bool TMySpinEdit::refuseKey(QKeyEvent* event) const
{
    // Accepted: "+", "-", the digits, the decimal separator and control characters; with the
    // editor disabled neither Backspace nor any printable character.
    const QString text = event->text();
    // Keys without text, such as the arrows, are not filtered here.
    if (text.size() != 1)
        return false;
    const QChar c = text.at(0);
    const bool control = c.unicode() < 0x20 || c.unicode() == 0x7F;
    if (!m_editorEnabled && (!control || event->key() == Qt::Key_Backspace))
        return true;
    return !control && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('+')
           && c != QLatin1Char('-') && c != QLatin1Char('.');
}

void TMySpinEdit::keyPressEvent(QKeyEvent* event)
{
    if (refuseKey(event)) {
        // Accepting the dropped key keeps it from going on to the parent widget.
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

bool TMySpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Keys may reach the field directly.
    if (watched == lineEdit() && event->type() == QEvent::KeyPress && refuseKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QAbstractSpinBox::eventFilter(watched, event);
}

namespace {
QPixmap arrowGlyph(bool up)
{
    QPixmap pixmap(7, 4);
    // A new pixmap has undefined content, so it must be filled before drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Without a pen the corners are pixel boundaries: x = 7 and y = 4 are the far edges of the 7 x
    // 4 picture.
    const QPolygon tri = up ? QPolygon({QPoint(3, 0), QPoint(7, 4), QPoint(0, 4)})
                            : QPolygon({QPoint(0, 0), QPoint(7, 0), QPoint(3, 4)});
    p.drawPolygon(tri);
    return pixmap;
}

} // namespace

// One half of the pair: draws the glyph picture of its state and the pair's focus mark.
class SpinArrowButton : public QToolButton {
public:
    SpinArrowButton(TMySpinButton* owner, int which) : QToolButton(owner), m_owner(owner), m_which(which)
    {
        setAutoRepeat(true);
        // The pair holds the keyboard focus, not its buttons; showsFocusMark relies on that.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        const QPixmap glyph = m_owner->glyphFor(m_which, isEnabled(), isDown());
        // The picture already shows the state: the style must not grey or highlight it again.
        QIcon icon;
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
            icon.addPixmap(glyph, mode);
        opt.icon = icon;
        opt.iconSize = glyph.size();
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
        if (m_owner->showsFocusMark(this)) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect().adjusted(3, 3, -3, -3);
            // Shown whenever the pair has the focus, not only after keyboard navigation.
            focus.state |= QStyle::State_KeyboardFocusChange;
            p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }

private:
    TMySpinButton* m_owner;
    int m_which;
};

TMySpinButton::TMySpinButton(QWidget* parent)
    : QWidget(parent), m_up(new SpinArrowButton(this, 0)), m_down(new SpinArrowButton(this, 1)), m_focused(m_up)
{
    setFocusPolicy(Qt::StrongFocus);
    SetUpGlyph({});
    SetDownGlyph({});
    m_up->installEventFilter(this);
    m_down->installEventFilter(this);
    connect(m_up, &QToolButton::clicked, this, [this] { runGuarded([this] { emit upClick(); }); });
    connect(m_down, &QToolButton::clicked, this, [this] { runGuarded([this] { emit downClick(); }); });
    resize(20, 25);
    // A hidden widget gets its resize event only when it is shown, so the buttons are placed here
    // as well.
    arrange();
}

void TMySpinButton::SetUpGlyph(const QPixmap& glyph)
{
    m_glyph[0] = glyph.isNull() ? arrowGlyph(true) : glyph;
    // A glyph that is not null keeps the current count, so its own count has to be set separately.
    if (glyph.isNull())
        m_numGlyphs[0] = 1;
    m_up->update();
}

void TMySpinButton::SetDownGlyph(const QPixmap& glyph)
{
    m_glyph[1] = glyph.isNull() ? arrowGlyph(false) : glyph;
    if (glyph.isNull())
        m_numGlyphs[1] = 1;
    m_down->update();
}

void TMySpinButton::SetUpNumGlyphs(int count)
{
    // The lower limit also keeps the division in glyphFor away from zero.
    m_numGlyphs[0] = std::clamp(count, 1, 4);
    m_up->update();
}

void TMySpinButton::SetDownNumGlyphs(int count)
{
    m_numGlyphs[1] = std::clamp(count, 1, 4);
    m_down->update();
}

QPixmap TMySpinButton::glyphFor(int which, bool enabled, bool pressed) const
{
    const QPixmap& glyph = m_glyph[which];
    const int count = m_numGlyphs[which];
    // A glyph 28 pixels wide with a count of 4 has pictures of 7 pixels, the pressed one starting
    // at x = 14. A glyph narrower than its count gives 0 and is returned whole.
    const int width = glyph.width() / count;
    if (width <= 0)
        return glyph;
    // Pictures the glyph lacks fall back to the normal one; a disabled button without its own
    // picture gets the style's greyed form of it.
    const auto frame = [&](int index) { return glyph.copy(index * width, 0, width, glyph.height()); };
    // Disabled is tested first, so it wins over pressed.
    if (!enabled) {
        if (count >= 2)
            return frame(1);
        return QIcon(frame(0)).pixmap(frame(0).size(), QIcon::Disabled);
    }
    if (pressed && count >= 3)
        return frame(2);
    return frame(0);
}

void TMySpinButton::arrange()
{
    // The down button overlaps the up button by one pixel.
    const int upHeight = height() / 2;
    m_up->setGeometry(0, 0, width(), upHeight);
    // At a height of 25 the up button takes rows 0 to 11 and the down button rows 11 to 24.
    m_down->setGeometry(0, upHeight - 1, width(), height() - upHeight + 1);
}

void TMySpinButton::resizeEvent(QResizeEvent*)
{
    arrange();
}

void TMySpinButton::setFocusedButton(QToolButton* button)
{
    m_focused = button;
    m_up->update();
    m_down->update();
}

bool TMySpinButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && (watched == m_up || watched == m_down)) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            if (focusPolicy() & Qt::TabFocus)
                setFocusedButton(static_cast<QToolButton*>(watched));
            QWidget* target = m_focusControl;
            // A control that is disabled, hidden or outside the tab order is passed over, and the
            // pair takes the focus itself. The pointer turns null when the control is destroyed.
            if (target && (target->focusPolicy() & Qt::TabFocus) && target->isEnabled() && target->isVisible()) {
                if (!target->hasFocus())
                    target->setFocus(Qt::MouseFocusReason);
            } else if (focusPolicy() & Qt::TabFocus) {
                setFocus(Qt::MouseFocusReason);
            }
        }
    }
    // The press is passed on, so the button still goes down and repeats.
    return QWidget::eventFilter(watched, event);
}

void TMySpinButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space: m_focused->click(); break;
    case Qt::Key_Up: setFocusedButton(m_up); m_up->click(); break;
    case Qt::Key_Down: setFocusedButton(m_down); m_down->click(); break;
    // Returns before accept(), so keys not used here can reach the parent.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void TMySpinButton::focusInEvent(QFocusEvent*)
{
    m_focused->update();
}

void TMySpinButton::focusOutEvent(QFocusEvent*)
{
    m_focused->update();
}
