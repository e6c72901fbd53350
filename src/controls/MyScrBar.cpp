#include "controls/MyScrBar.h"

#include "platform/Application.h"
#include "platform/Exception.h"

#include <QKeyEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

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

void TMyScrollBar::paintEvent(QPaintEvent* event)
{
    // Qt's raster engine splits a fill of more than about a hundred rows across its helper
    // threads and waits until they are done; on a busy machine that wait, not the drawing,
    // is most of a repaint of a tall bar. The bar is drawn in bands short enough to stay on
    // this thread: each band is the same drawing under a narrower base clip, which the
    // style's own clips cannot leave, so every pixel comes out as it would in one pass.
    constexpr int Band = 64;
    const QRect area = event->rect();
    if (area.height() <= Band) {
        QScrollBar::paintEvent(event);
        return;
    }
    QPaintEngine* engine = nullptr;
    QRegion baseClip;
    QTransform toDevice;
    {
        QPainter painter(this);
        engine = painter.paintEngine();
        if (engine) {
            baseClip = engine->systemClip();
            toDevice = painter.deviceTransform();
        }
    }
    // Only the raster engine is known to keep every drawing inside the base clip.
    if (!engine || engine->type() != QPaintEngine::Raster || !toDevice.isAffine() || toDevice.isRotating()) {
        QScrollBar::paintEvent(event);
        return;
    }
    // The band counts device rows: on a scaled screen a logical row is more than one.
    const int rows = std::max(1, int(Band / std::max(1.0, std::abs(toDevice.m22()))));
    for (int y = area.top(); y <= area.bottom(); y += rows) {
        const QRegion band = toDevice.map(QRegion(area.left(), y, area.width(), std::min(rows, area.bottom() + 1 - y)));
        engine->setSystemClip(baseClip.isEmpty() ? band : baseClip & band);
        QScrollBar::paintEvent(event);
    }
    engine->setSystemClip(baseClip);
}
