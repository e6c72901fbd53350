#include "controls/MyNavi.h"

#include "platform/Application.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QToolButton>

namespace {
// The buttons' pictures, drawn here: arrows for moving, simple marks for the rest.
QPixmap drawGlyph(TNavigateBtn which)
{
    QPixmap pixmap(11, 11);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const auto left = [&](int x) { p.drawPolygon(QPolygon({QPoint(x + 4, 1), QPoint(x + 4, 9), QPoint(x, 5)})); };
    const auto right = [&](int x) { p.drawPolygon(QPolygon({QPoint(x, 1), QPoint(x, 9), QPoint(x + 4, 5)})); };
    switch (which) {
    case nbFirst: p.drawRect(1, 1, 2, 9); left(4); break;
    case nbPrior: left(3); break;
    case nbNext: right(4); break;
    case nbLast: right(3); p.drawRect(8, 1, 2, 9); break;
    case nbInsert: p.drawRect(4, 1, 2, 9); p.drawRect(1, 4, 9, 2); break;
    case nbDelete: p.drawRect(1, 4, 9, 2); break;
    case nbEdit: p.drawPolygon(QPolygon({QPoint(1, 8), QPoint(5, 2), QPoint(9, 8)})); break;
    case nbPost: p.drawPolygon(QPolygon({QPoint(1, 5), QPoint(4, 9), QPoint(10, 1), QPoint(4, 6)})); break;
    case nbCancel: p.setPen(QPen(Qt::black, 2)); p.drawLine(2, 2, 8, 8); p.drawLine(8, 2, 2, 8); break;
    case nbRefresh: p.setPen(QPen(Qt::black, 2)); p.setBrush(Qt::NoBrush); p.drawArc(2, 2, 7, 7, 60 * 16, 300 * 16); break;
    }
    return pixmap;
}

// Drawn once and shared by every navigator: a window with a navigator opens without drawing them.
QPixmap glyph(TNavigateBtn which)
{
    const QString key = QStringLiteral("vrel/navigator-glyph/%1").arg(int(which));
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = drawGlyph(which);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}
} // namespace

TMyNavigator::TMyNavigator(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    resize(241, 25);
    arrange();
}

bool TMyNavigator::event(QEvent* event)
{
    if (event->type() == QEvent::Polish)
        build();
    return QFrame::event(event);
}

void TMyNavigator::build()
{
    if (m_built)
        return;
    m_built = true;
    arrange();
}

QAbstractButton* TMyNavigator::Button(TNavigateBtn which) const
{
    auto* self = const_cast<TMyNavigator*>(this);
    self->build();
    return self->button(which);
}

QAbstractButton* TMyNavigator::button(int which)
{
    QAbstractButton*& slot = m_buttons[size_t(which)];
    if (slot)
        return slot;
    auto* b = new QToolButton(this);
    b->setIcon(QIcon(glyph(TNavigateBtn(which))));
    b->setFocusPolicy(Qt::NoFocus);
    b->setEnabled(m_enabled & (1u << which));
    b->setToolTip(hint(which));
    b->installEventFilter(this);
    connect(b, &QToolButton::clicked, this, [this, which] { runGuarded([&] { emit clicked(TNavigateBtn(which)); }); });
    // Stacked as if all were made in order: each lies under the ones after it.
    for (size_t next = size_t(which) + 1; next < m_buttons.size(); ++next)
        if (m_buttons[next]) {
            b->stackUnder(m_buttons[next]);
            break;
        }
    b->setGeometry(m_hiddenPlace);
    b->hide();
    slot = b;
    return b;
}

void TMyNavigator::SetVisibleButtons(TButtonSet set)
{
    m_visible = set & AllNavigateButtons;
    arrange();
}

void TMyNavigator::SetEnabledButtons(TButtonSet set)
{
    m_enabled = set & AllNavigateButtons;
    for (int i = 0; i < 10; ++i)
        if (QAbstractButton* b = m_buttons[size_t(i)])
            b->setEnabled(m_enabled & (1u << i));
}

void TMyNavigator::SetHints(const QStringList& hints)
{
    m_hints = hints;
    for (int i = 0; i < 10; ++i)
        if (QAbstractButton* b = m_buttons[size_t(i)])
            b->setToolTip(hint(i));
}

QString TMyNavigator::hint(int which) const
{
    return which < m_hints.size() ? m_hints.at(which) : QString();
}

void TMyNavigator::SetAligned(bool on)
{
    m_aligned = on;
    arrange();
}

void TMyNavigator::arrange()
{
    if (m_arranging)
        return;
    m_arranging = true;
    int n = 0;
    for (int i = 0; i < 10; ++i)
        n += (m_visible >> i) & 1;
    n = std::max(n, 1);
    int w = std::max(width(), n * (MinButtonWidth - 1) + 1);
    const int h = std::max(height(), MinButtonHeight);
    const int step = (w - 1) / n;
    const int buttonWidth = step + 1;
    if (!m_aligned)
        w = n * step + 1;
    if (w != width() || h != height())
        resize(w, h);
    // Spare pixels go one each to buttons spread evenly from the middle.
    int surplus = w - n * step - 1;
    int counter = n / 2;
    int x = 0;
    m_hiddenPlace = QRect(w + 1, 0, buttonWidth, h);
    for (int i = 0; i < 10; ++i) {
        if (!((m_visible >> i) & 1)) {
            if (QAbstractButton* b = m_buttons[size_t(i)]) {
                b->setGeometry(m_hiddenPlace);
                b->hide();
            }
            continue;
        }
        int bw = buttonWidth;
        if (surplus > 0) {
            counter -= surplus;
            if (counter < 0) {
                ++bw;
                counter += n;
            }
        }
        if (m_built) {
            QAbstractButton* b = button(i);
            b->setGeometry(x, 0, bw, h);
            b->show();
        }
        x += bw - 1;
    }
    m_arranging = false;
}

void TMyNavigator::resizeEvent(QResizeEvent*)
{
    arrange();
}

void TMyNavigator::setFocusedButton(TNavigateBtn which)
{
    if (which == m_focused)
        return;
    for (TNavigateBtn b : {m_focused, which})
        if (m_buttons[b])
            m_buttons[b]->update();
    m_focused = which;
}

bool TMyNavigator::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        for (int i = 0; i < 10; ++i)
            if (watched == m_buttons[size_t(i)]) {
                if ((focusPolicy() & Qt::TabFocus) && !hasFocus())
                    setFocus(Qt::MouseFocusReason);
                setFocusedButton(TNavigateBtn(i));
            }
    }
    return QFrame::eventFilter(watched, event);
}

void TMyNavigator::keyPressEvent(QKeyEvent* event)
{
    runGuarded([&] {
        const int key = event->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            const int dir = key == Qt::Key_Left ? -1 : 1;
            for (int i = int(m_focused) + dir; i >= 0 && i < 10; i += dir)
                if ((m_visible >> i) & 1) {
                    setFocusedButton(TNavigateBtn(i));
                    break;
                }
        } else if (key == Qt::Key_Space) {
            if (m_buttons[m_focused] && m_buttons[m_focused]->isEnabled())
                m_buttons[m_focused]->click();
        } else {
            QFrame::keyPressEvent(event);
            return;
        }
        event->accept();
    });
}
