#include "controls/MyScrBar.h"

#include "platform/Application.h"
#include "platform/Exception.h"

#include <QKeyEvent>
#include <QStyle>

TMyScrollBar::TMyScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    resize(121, style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
    QScrollBar::setTracking(true);  // the slider follows the thumb; notification is ours
    applyRange();
    connect(this, &QAbstractSlider::actionTriggered, this, &TMyScrollBar::onAction);
}

TMyScrollBar::TMyScrollBar(int page, QWidget* parent) : TMyScrollBar(parent)
{
    m_page = page;
    m_rangeSize = page == 0 ? 100 : 100 * page;
    applyRange();
    m_lastNotified = value();
}

void TMyScrollBar::SetKind(Qt::Orientation kind)
{
    if (kind == orientation())
        return;
    const QSize s = size();
    setOrientation(kind);
    resize(s.height(), s.width());
}

void TMyScrollBar::SetPage(int)
{
    throw Exception(QStringLiteral("TMyScrollBar.Pageプロパティへの書き込みはデザイン時以外はできません"));
}

void TMyScrollBar::SetSmallChange(int value)
{
    m_smallChange = value;
    setSingleStep(value);
}

void TMyScrollBar::applyRange()
{
    // Positions run from 0 to M - Page; a page above the range leaves only position 0.
    const qint64 top = qint64(m_rangeSize) - m_page;
    setPageStep(std::max(0, m_page));
    setRange(0, int(std::clamp<qint64>(top, 0, INT_MAX)));
}

void TMyScrollBar::SetRange(int rangeSize, int page)
{
    if (rangeSize == m_rangeSize && page == m_page)
        return;
    m_rangeSize = rangeSize;
    m_page = page;
    applyRange();
    update();
    m_lastNotified = value();
}

void TMyScrollBar::SetPosition(int position)
{
    setValue(position);
    m_lastNotified = value();
}

void TMyScrollBar::onAction(int action)
{
    // Called after the slider moved by Qt's own step and before the value follows: the steps
    // are replaced by the bar's own sizes (the page size is the thumb, not the page step).
    const qint64 current = value();
    switch (action) {
    case SliderSingleStepAdd: setSliderPosition(int(std::clamp<qint64>(current + m_smallChange, minimum(), maximum()))); break;
    case SliderSingleStepSub: setSliderPosition(int(std::clamp<qint64>(current - m_smallChange, minimum(), maximum()))); break;
    case SliderPageStepAdd: setSliderPosition(int(std::clamp<qint64>(current + m_largeChange, minimum(), maximum()))); break;
    case SliderPageStepSub: setSliderPosition(int(std::clamp<qint64>(current - m_largeChange, minimum(), maximum()))); break;
    default: break;
    }
    if (!m_tracking)
        return;
    switch (action) {
    case SliderSingleStepAdd:
    case SliderSingleStepSub:
    case SliderPageStepAdd:
    case SliderPageStepSub:
    case SliderMove: emit changed(); break;
    default: break;
    }
}

void TMyScrollBar::endScroll()
{
    if (m_tracking || value() == m_lastNotified)
        return;
    m_lastNotified = value();
    emit changed();
}

void TMyScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    runGuarded([&] {
        QScrollBar::mouseReleaseEvent(event);
        endScroll();
    });
}

void TMyScrollBar::keyReleaseEvent(QKeyEvent* event)
{
    runGuarded([&] {
        QScrollBar::keyReleaseEvent(event);
        if (!event->isAutoRepeat())
            endScroll();
    });
}

void TMyScrollBar::wheelEvent(QWheelEvent* event)
{
    runGuarded([&] {
        QScrollBar::wheelEvent(event);
        endScroll();
    });
}
