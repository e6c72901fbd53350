#pragma once
// The splash window shown while the program starts: six picture strips that slide in from
// alternate sides, 20 pixels every 30 milliseconds, and meet at the left edge. Once in place the
// window stays on the screen until the main window is built. The strips are cut from the title
// picture when the slide-in starts.

#include <QWidget>
#include <array>
#include <memory>

class QLabel;
class TickTimer;

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 339;
    static constexpr int ClientHeight = 197;
    static constexpr int StripWidth = 340;
    static constexpr int StripHeight = 33;
    static constexpr int StripCount = 6;
    static constexpr int StepInterval = 30;  // ms
    static constexpr int StepDistance = 20;  // pixels

    TSplashForm();
    ~TSplashForm() override;

    // Starts the slide-in and processes the application's events until the strips are in
    // place.
    void PlayAnimation();
    // Starts the slide-in without waiting for it: the strips move on the timer's steps. The
    // strips get their picture here, after the timer started, so that drawing it takes its
    // time out of the wait for the first step.
    void StartAnimation();
    // Processes the application's events until the strips are in place.
    void WaitForAnimation();
    // One step of the slide-in.
    void AniTimerTimer();

    bool IsAnimating() const;
    int Counter() const { return m_counter; }
    QLabel* Strip(int index) const { return m_strips[size_t(index)]; }

    // The picture the strips are cut from: the program's title drawn on a gradient.
    static QImage TitlePicture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    std::array<QLabel*, StripCount> m_strips{};
    std::unique_ptr<TickTimer> m_aniTimer;
    int m_counter = 0;
    bool m_pictured = false;
};
