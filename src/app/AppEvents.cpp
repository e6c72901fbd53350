/*
 * Carries the program's own messages as Qt events and packs a command line into one byte block and
 * back. Posted messages wait in the event loop, while a command line is sent directly, so its
 * result is there on return. BuildCommandLineBlock and ParseCommandLineBlock must agree on the
 * layout, with 0 bytes as the only separators.
 */
#include "app/AppEvents.h"

#include "base/Helpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

AppMessageEvent::AppMessageEvent(int id, qintptr wParam, qintptr lParam)
    : QEvent(EventType()), Id(id), WParam(wParam), LParam(lParam)
{
}

QEvent::Type AppMessageEvent::EventType()
{
    // The static local registers the type on the first call only; a receiver can then recognise
    // these messages by comparing with it.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostAppMessage(QObject* receiver, int id, qintptr wParam, qintptr lParam)
{
    // The event must come from new: the queue takes ownership and deletes it after delivery.
    QCoreApplication::postEvent(receiver, new AppMessageEvent(id, wParam, lParam));
}

QByteArray BuildCommandLineBlock(const QStringList& arguments)
{
    QByteArray block;
    for (const QString& argument : arguments) {
        const QByteArray bytes = QFile::encodeName(argument);
        // A name holding a 0 byte cannot be a path; it would also end the block early.
        if (bytes.isEmpty() || bytes.contains('\0'))
            continue;
        // The arguments "a" and "b" give the five bytes a, 0, b, 0, 0.
        block += bytes;
        block += '\0';
    }
    block += '\0';
    return block;
}

QStringList ParseCommandLineBlock(const QByteArray& block)
{
    QStringList arguments;
    qsizetype start = 0;
    while (start < block.size()) {
        qsizetype end = block.indexOf('\0', start);
        if (end < 0)
            end = block.size();
        // In that block the closing 0 is found at start itself, so nothing is added and the loop
        // ends.
        if (end > start)
            arguments << QFile::decodeName(block.mid(start, end - start));
        start = end + 1;
    }
    return arguments;
}

qintptr SendCommandLine(QObject* receiver, const QStringList& arguments, bool atStartup)
{
    AppMessageEvent message(AppMessage::CopyData);
    message.DataWord = atStartup ? 1 : 0;
    message.Data = BuildCommandLineBlock(arguments);
    // sendEvent returns only after the receiver has handled the event, so a local object will do
    // and Result can be read next.
    QCoreApplication::sendEvent(receiver, &message);
    return message.Result;
}

QStringList PrepareCommandLine(const QStringList& arguments)
{
    QStringList prepared;
    for (QString argument : arguments) {
        if (!argument.startsWith(QLatin1Char('-'))) {
            try {
                argument = ResolveShortcut(argument);
            } catch (const std::exception&) {
                // A shortcut that cannot be resolved is handed over as it is.
            }
            if (!argument.isEmpty())
                argument = QFileInfo(argument).absoluteFilePath();
        }
        prepared << argument;
    }
    return prepared;
}
