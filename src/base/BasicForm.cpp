#include "base/BasicForm.h"

#include <QPaintEvent>
#include <QPainter>

TBasicForm::TBasicForm(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

TPaintablePanel::TPaintablePanel(QWidget* parent) : QWidget(parent) {}

void TPaintablePanel::paintEvent(QPaintEvent* event)
{
    paintPanel(event);
    // The panel's painter is closed by now, so the handler can open its own on the panel.
    if (m_onPaint)
        m_onPaint(this, event);
}

void TPaintablePanel::paintPanel(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().brush(backgroundRole()));
}
