#pragma once
// The application object. Its notify() is the backstop of the exception guard: an exception
// that escapes an event handler is shown to the user and the event loop goes on, so that Qt
// never unwinds through its own code.

#include <QApplication>
#include <functional>

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Runs an event handler or command; an exception is shown through the user prompts and
// swallowed. Answers false when the action threw.
bool runGuarded(const std::function<void()>& action);
