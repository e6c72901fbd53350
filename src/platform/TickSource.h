#pragma once
// Timers and the system's double-click time. The program asks TickSource::instance(); the real
// source runs QTimers and reads the style hints, the manual one (tests) keeps its own clock that
// the test advances by hand, firing the timers that fall due in the order of their deadlines.
//
// A timer repeats at its interval until it is stopped, as the window-message timers the
// program was written against do. Its handler runs under the program's guard: an exception is
// shown and swallowed, never thrown through the event loop (the manual source lets it reach
// the test that advanced the clock).

#include <functional>
#include <memory>
#include <vector>

class TickTimer {
public:
    virtual ~TickTimer() = default;
    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }
    // (Re)starts the timer: the first tick comes after interval milliseconds.
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual int interval() const = 0;

protected:
    void fire()
    {
        if (m_handler)
            m_handler();
    }

private:
    std::function<void()> m_handler;
};

class TickSource {
public:
    TickSource();
    virtual ~TickSource();
    TickSource(const TickSource&) = delete;
    TickSource& operator=(const TickSource&) = delete;

    virtual std::unique_ptr<TickTimer> createTimer() = 0;
    // The longest time between the two presses of a double click, in milliseconds.
    virtual int doubleClickInterval() const = 0;
    // A number no other source made in this process has: users that keep a timer of a source
    // tell by it whether the source in use is still the one their timer came from.
    unsigned serial() const { return m_serial; }

    // The source in use. Without install() the real source is used.
    static TickSource& instance();
    // Installs a source (not owned); nullptr returns to the real one.
    static void install(TickSource* source);

private:
    unsigned m_serial;
};

// QTimer and the style hints' double-click interval.
class RealTickSource : public TickSource {
public:
    std::unique_ptr<TickTimer> createTimer() override;
    int doubleClickInterval() const override;
};

// A clock that only moves when advance() is called. Installs itself while it lives.
class ManualTickSource : public TickSource {
public:
    ManualTickSource();
    ~ManualTickSource() override;

    std::unique_ptr<TickTimer> createTimer() override;
    int doubleClickInterval() const override { return m_doubleClick; }
    void setDoubleClickInterval(int ms) { m_doubleClick = ms; }

    // Moves the clock on by ms, firing every tick that falls due on the way, earliest first.
    void advance(int ms);
    long long now() const { return m_now; }
    // Timers of this source that are running.
    int activeTimers() const;

private:
    class Timer;
    friend class Timer;

    long long m_now = 0;
    int m_doubleClick = 500;
    std::vector<Timer*> m_timers;
    TickSource* m_previous = nullptr;
};
