/*
 * Forwards widget events to optional callbacks, run inside runGuarded, and makes a click out of a
 * left press followed by a left release inside the box.
 */
#include "controls/WinPaintBox.h"

#include "platform/Application.h"

#include <QMouseEvent>
#include <QPainter>

TWinPaintBox::TWinPaintBox(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    resize(105, 105);
}

void TWinPaintBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    runGuarded([&] {
        if (OnPaint)
            OnPaint(*this, p);
    });
}

void TWinPaintBox::mousePressEvent(QMouseEvent* event)
{
    runGuarded([&] {
        if (event->button() == Qt::LeftButton)
            m_pressed = true;
        if (OnMouseDown)
            OnMouseDown(*this, event);
    });
}

void TWinPaintBox::mouseReleaseEvent(QMouseEvent* event)
{
    runGuarded([&] {
        // Releasing outside the box, or releasing another button first, gives no click: the press
        // is forgotten on either. It is cleared before OnClick runs, so the handler starts with no
        // press pending.
        const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (click && OnClick)
            OnClick(*this);
    });
}

void TWinPaintBox::keyPressEvent(QKeyEvent* event)
{
    runGuarded([&] {
        if (OnKeyDown)
            OnKeyDown(*this, event);
    });
}

void TWinPaintBox::focusInEvent(QFocusEvent*)
{
    runGuarded([&] {
        if (OnEnter)
            OnEnter(*this);
    });
}

void TWinPaintBox::focusOutEvent(QFocusEvent*)
{
    runGuarded([&] {
        if (OnExit)
            OnExit(*this);
    });
}
