#include "controls/MouseController.h"

#include "platform/TickSource.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace {
// One gesture at a time exists in the whole program, so the state is shared by every controller.
struct ControllerState {
    bool buttonDown = false;
    Qt::MouseButton button = Qt::NoButton;
    bool pressPending = false;
    bool releasePending = false;
    TShiftState pressShift;
    int pressX = 0;
    int pressY = 0;
    TShiftState releaseShift;
    int releaseX = 0;
    int releaseY = 0;
    int moveCount = 0;
    std::unique_ptr<TickTimer> timer;
    unsigned timerSource = 0;     // serial of the tick source the timer came from
    TMouseController* owner = nullptr; // the controller whose press is held back
};

ControllerState& state()
{
    static ControllerState s;
    return s;
}

void stopTimer()
{
    ControllerState& s = state();
    if (s.timer && s.timerSource == TickSource::instance().serial())
        s.timer->stop();
}
} // namespace

TMouseController::~TMouseController()
{
    if (state().owner == this) {
        if (state().pressPending)
            CancelButtonDown();
        state().owner = nullptr;
    }
}

bool TMouseController::IsPressPending() { return state().pressPending; }

void TMouseController::OnMouseDown(Qt::MouseButton button, TShiftState shift, int x, int y)
{
    ControllerState& s = state();
    if (s.buttonDown)
        return;
    if (button != Qt::LeftButton) {
        s.buttonDown = true;
        s.button = button;
        Down(button, shift, x, y);
        return;
    }
    if (s.pressPending) {
        // The second click of a double click.
        s.pressPending = false;
        s.releasePending = false;
        s.buttonDown = false;
        stopTimer();
        DoubleClick(s.pressX, s.pressY);
        return;
    }
    s.buttonDown = true;
    s.button = Qt::LeftButton;
    TickSource& source = TickSource::instance();
    if (!s.timer || s.timerSource != source.serial()) {
        s.timer = source.createTimer();
        s.timerSource = source.serial();
    }
    s.owner = this;
    s.timer->setHandler([] {
        if (state().owner)
            state().owner->TimerTick();
        else
            throw Exception(QStringLiteral("Timer"));
    });
    s.timer->start(source.doubleClickInterval());
    s.pressPending = true;
    s.pressShift = shift;
    s.pressX = x;
    s.pressY = y;
    s.moveCount = 0;
}

void TMouseController::DeliverHeldPress()
{
    ControllerState& s = state();
    stopTimer();
    s.pressPending = false;
    Down(Qt::LeftButton, s.pressShift, s.pressX, s.pressY);
}

void TMouseController::OnMouseMove(TShiftState shift, int x, int y)
{
    ControllerState& s = state();
    if (s.buttonDown && s.button == Qt::LeftButton) {
        if (s.pressPending) {
            if (s.moveCount == 0) {
                s.moveCount = 1;
                return;
            }
            DeliverHeldPress();
        }
        Move(shift, x, y);
    } else if (s.buttonDown) {
        Move(shift, x, y);
    } else if (s.pressPending) {
        if (s.moveCount == 0) {
            s.moveCount = 1;
            return;
        }
        if (!s.releasePending)
            throw Exception(QStringLiteral("Program Error"));
        DeliverHeldPress();
        s.releasePending = false;
        Up(Qt::LeftButton, s.releaseShift, s.releaseX, s.releaseY);
    } else {
        Move(shift, x, y);
    }
}

void TMouseController::OnMouseUp(Qt::MouseButton button, TShiftState shift, int x, int y)
{
    ControllerState& s = state();
    if (!s.buttonDown || button != s.button)
        return;
    if (button != Qt::LeftButton) {
        Up(button, shift, x, y);
        s.buttonDown = false;
        return;
    }
    s.buttonDown = false;
    if (!s.pressPending) {
        s.pressPending = false;
        s.releasePending = false;
        Up(button, shift, x, y);
    } else {
        s.releasePending = true;
        s.releaseShift = shift;
        s.releaseX = x;
        s.releaseY = y;
    }
}

void TMouseController::TimerTick()
{
    ControllerState& s = state();
    if (!s.pressPending)
        throw Exception(QStringLiteral("Timer"));
    DeliverHeldPress();
    if (s.releasePending) {
        s.releasePending = false;
        Up(Qt::LeftButton, s.releaseShift, s.releaseX, s.releaseY);
    }
}

void TMouseController::CancelButtonDown()
{
    // Dropping the held press with the button keeps a later move from delivering a press that
    // belongs to the aborted operation.
    ControllerState& s = state();
    s.buttonDown = false;
    s.pressPending = false;
    s.releasePending = false;
    s.moveCount = 0;
    stopTimer();
}

// --- grab scroller -----------------------------------------------------------------------

TGrabScroller::TGrabScroller(QAbstractScrollArea* area, QWidget* control) : m_area(area), m_control(control) {}

TGrabScroller::~TGrabScroller() = default;

void TGrabScroller::BeginGrab(int x, int y)
{
    m_pressScreen = m_control->mapToGlobal(QPoint(x, y));
    m_pressH = m_area->horizontalScrollBar()->value();
    m_pressV = m_area->verticalScrollBar()->value();
}

void TGrabScroller::GrabMove(int x, int y)
{
    const QPoint now = m_control->mapToGlobal(QPoint(x, y));
    m_area->horizontalScrollBar()->setValue(m_pressH + (m_pressScreen.x() - now.x()));
    m_area->verticalScrollBar()->setValue(m_pressV + (m_pressScreen.y() - now.y()));
}

bool TGrabScroller::DeferPaint(QWidget* window, const QRect& rect)
{
    try {
        m_deferred.push_back({window, rect});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void TGrabScroller::InvalidateDeferred()
{
    std::vector<Deferred> deferred;
    deferred.swap(m_deferred);
    std::vector<std::pair<QWidget*, QRegion>> perWindow;
    for (const Deferred& d : deferred) {
        auto it = std::find_if(perWindow.begin(), perWindow.end(), [&](const auto& p) { return p.first == d.window; });
        if (it == perWindow.end())
            perWindow.emplace_back(d.window, QRegion(d.rect));
        else
            it->second += d.rect;
    }
    for (const auto& [window, area] : perWindow) {
        if (!window)
            continue;
        if (auto* target = dynamic_cast<I_DeferredPaintTarget*>(window))
            target->RepaintDeferred(area);
        else
            window->update(area);
    }
}
