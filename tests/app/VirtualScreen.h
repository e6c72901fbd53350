#pragma once
// Whole-program tests in a private X server: VirtualScreen starts Xvfb with its screen kept in
// a file, runs programs on it, drives them with xdotool and reads the screen back. Everything
// it started is stopped when it goes.

#include "support/PdfPrinterPaper.h"

#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace xtest {

// Empty when Xvfb and xdotool are installed, else what is missing.
QString missingTools();

class VirtualScreen {
public:
    VirtualScreen();
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    // Starts the server with a screen of the size. The server picks a free display number;
    // VREL_TEST_DISPLAYS ("61-64") limits it to that range. False, with the reason in
    // error, when no server came up.
    bool start(QSize size, QString* error);
    int display() const { return m_display; }
    // The environment of a program on this screen.
    QProcessEnvironment environment() const;

    // Starts the program on the screen; its output goes to the test's own. Stopped with the
    // screen at the latest.
    QProcess* launch(const QString& program, const QStringList& arguments);
    // The same with an environment of its own (based on environment()).
    QProcess* launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
    // Ends the program (terminate, then kill).
    static void stop(QProcess* program);

    // Runs xdotool and answers its standard output; it is given at most ten seconds.
    QByteArray xdotool(const QStringList& arguments) const;
    // The id of the first visible window whose name contains text, waited for; 0 when none
    // came within the time.
    quint64 waitForWindow(const QString& text, int timeoutMs) const;
    // The window's place on the screen (empty when it is gone).
    QRect windowGeometry(quint64 window) const;
    // Moves and sizes the window and waits until the server reports it there.
    bool placeWindow(quint64 window, const QRect& geometry, int timeoutMs) const;

    // Runs one test of this test program (filter, as --gtest_filter takes it) as a program of
    // its own on the screen, with the platform plugin for X and the given variable set to 1, so
    // that it can be the window another program or the real mouse works on. Waits for it up to
    // the time (killing it then); passed is true when it ended normally with that one test passed.
    struct WindowRun {
        bool finished = false;
        bool passed = false;
        QString output;
    };
    WindowRun runWindowTest(const QString& filter, const char* variable, int timeoutMs = 180000) const;

    // The screen as the server shows it now (null while the file is not there yet).
    QImage screen() const;
    // Waits until test holds for the screen; false when it never did within the time.
    bool waitForScreen(const std::function<bool(const QImage&)>& test, int timeoutMs) const;

    // The real mouse and keyboard. Each call waits until xdotool is done and gives the
    // programs a moment to take the event.
    void mouseMove(QPoint at) const;
    void click(QPoint at) const;
    void mouseDown() const;
    void mouseUp() const;
    // keys as xdotool names them: "ctrl+c", "Delete".
    void key(const QString& keys) const;

private:
    bool startOn(int display, QSize size, QString* error);

    std::unique_ptr<QProcess> m_server;
    std::vector<std::unique_ptr<QProcess>> m_programs;
    QString m_fbDir;
    QString m_xdotool;
    int m_display = -1;
};

// Starts a 1024 x 768 screen and runs the window test (filter, variable) on it as
// runWindowTest does, expecting it to finish and pass. The caller skips first when
// missingTools() names something.
void runWindowTestOnScreen(const QString& filter, const char* variable);

// A screen dump in the X window-dump format (32 bits a pixel); null when it cannot be read.
QImage readWindowDump(const QString& path);

// The card editor's plane within area of the screen (the whole screen when empty): the white
// plane inside its one-pixel black frame on the page colour around it.
std::optional<QRect> findPlane(const QImage& screen, const QRect& area = {});

} // namespace xtest
