/*
 * Starts the Qt application with its names and Japanese texts, and turns exceptions into messages.
 * notify() passes an event through runGuarded(), which sorts what was thrown into a text and hands
 * it to showException(), so that control comes back to the event loop with a plain false.
 */
#include "platform/Application.h"

#include "platform/Exception.h"
#include "platform/UserPrompts.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>
#include <new>

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("vrel"));
    setOrganizationName(QStringLiteral("vrel"));
    // Comes after the base class is built, because the translator takes the application instance
    // as its parent.
    InstallJapaneseQtTexts();
}

QTranslator* InstallJapaneseQtTexts()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

namespace {
void showException(const QString& text)
{
    // Showing a message can throw in its turn, and that second exception must not leave the
    // handler in runGuarded().
    try {
        UserPrompts::instance().error(text);
    } catch (...) {
        // Nothing sensible is left to do when even the message cannot be shown.
    }
}
} // namespace

bool runGuarded(const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const Exception& e) {
        showException(e.message());
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so its handler has to stand before the general
        // one.
        showException(StreamTexts::outOfMemory());
    } catch (const std::exception& e) {
        showException(QString::fromUtf8(e.what()));
    } catch (...) {
        showException(QStringLiteral("不明なエラーが発生しました"));
    }
    return false;
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // Stays false when the handler throws.
    bool result = false;
    runGuarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}
