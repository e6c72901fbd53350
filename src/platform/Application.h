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

class QTranslator;

// The program speaks Japanese whatever the desktop's language, and so do Qt's own dialogs and
// buttons (message boxes, the file and colour dialogs, edit menus): installs Qt's Japanese
// texts on the application. Null, and everything stays in English, without the translation
// files.
QTranslator* InstallJapaneseQtTexts();

// Runs an event handler or command; an exception is shown through the user prompts and
// swallowed. Answers false when the action threw.
bool runGuarded(const std::function<void()>& action);
