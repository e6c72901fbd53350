/*
 * Hands out timers from the tick source in use: the real one wraps QTimer, the manual one runs its
 * timers against a clock that moves only in advance(). A ManualTickSource installs itself over the
 * source before it and puts that one back when destroyed, so nested ones should end in reverse
 * order. A manual timer and its source point at each other, and whichever goes first clears the
 * link.
 */
#include "platform/TickSource.h"

#include "platform/Application.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>

namespace {
TickSource* g_source = nullptr;
unsigned g_nextSerial = 1;
} // namespace

TickSource::TickSource() : m_serial(g_nextSerial++) {}

TickSource::~TickSource()
{
    if (g_source == this)
        g_source = nullptr;
}

TickSource& TickSource::instance()
{
    // Built at the first call even when another source is installed, and takes its serial then.
    static RealTickSource real;
    return g_source ? *g_source : real;
}

void TickSource::install(TickSource* source) { g_source = source; }

// --- real source -------------------------------------------------------------------------

namespace {
class QtTickTimer : public TickTimer {
public:
    QtTickTimer()
    {
        // Ticks come at their interval from the start: a coarse timer may let each one slip by
        // up to a twentieth of the interval, and a slide-in of many short steps would run late.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { runGuarded([this] { fire(); }); });
    }
    void start(int intervalMs) override { m_timer.start(std::max(0, intervalMs)); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    int interval() const override { return m_timer.interval(); }

private:
    QTimer m_timer;
};
} // namespace

std::unique_ptr<TickTimer> RealTickSource::createTimer() { return std::make_unique<QtTickTimer>(); }

int RealTickSource::doubleClickInterval() const
{
    // Without a QGuiApplication there are no style hints to ask, so a fixed time is given.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return app->styleHints()->mouseDoubleClickInterval();
    return 400;
}

// --- manual source -----------------------------------------------------------------------

class ManualTickSource::Timer : public TickTimer {
public:
    explicit Timer(ManualTickSource* source) : m_source(source) { source->m_timers.push_back(this); }
    ~Timer() override
    {
        if (m_source)
            std::erase(m_source->m_timers, this);
    }
    void start(int intervalMs) override
    {
        // At least 1: with an interval of 0 the deadline would never pass the end of advance(),
        // which would then loop for ever.
        m_interval = std::max(1, intervalMs);
        m_active = m_source != nullptr;
        if (m_source)
            m_due = m_source->m_now + m_interval;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    int interval() const override { return m_interval; }

    void tick()
    {
        // The next deadline is set before the handler runs, so that a start() or stop() made by
        // the handler has the last word.
        m_due += m_interval;
        fire();
    }

    ManualTickSource* m_source;
    bool m_active = false;
    int m_interval = 0;
    long long m_due = 0;
};

ManualTickSource::ManualTickSource() : m_previous(g_source) { install(this); }

ManualTickSource::~ManualTickSource()
{
    for (Timer* timer : m_timers) {
        timer->m_source = nullptr;
        timer->m_active = false;
    }
    if (g_source == this)
        install(m_previous);
}

std::unique_ptr<TickTimer> ManualTickSource::createTimer() { return std::make_unique<Timer>(this); }

// With a timer started at 0 for 100 ms, advance(250) ticks at 100 and 200, then leaves the clock
// at 250 and the deadline at 300.
void ManualTickSource::advance(int ms)
{
    const long long end = m_now + std::max(0, ms);
    for (;;) {
        // The earliest due timer; a handler may start, stop or destroy timers, so the list is
        // searched afresh after every tick.
        Timer* next = nullptr;
        // The strict comparison lets the timer created first win when deadlines are equal.
        for (Timer* timer : m_timers)
            if (timer->m_active && timer->m_due <= end && (!next || timer->m_due < next->m_due))
                next = timer;
        if (!next)
            break;
        // The clock stands at the deadline during the tick, so a timer started by the handler
        // counts from there and may still fall due in this advance.
        m_now = next->m_due;
        next->tick();
    }
    m_now = end;
}

int ManualTickSource::activeTimers() const
{
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](const Timer* t) { return t->m_active; }));
}
