#pragma once
// The window messages the program sends itself, as posted or sent Qt events: the command
// line handed to the main window, the request to open what it listed, and the paper check's
// result after a design was opened. The controller's window procedure receives them as
// (id, wParam, lParam, result).
//
// The command-line block: every argument's bytes (the file system's encoding) followed by
// one 0 byte, and one further 0 byte after the last; no arguments give the single byte 0.

#include <QByteArray>
#include <QEvent>
#include <QStringList>

class QObject;

namespace AppMessage {
constexpr int CopyData = 0x004A;    // the command line, sent with its block
constexpr int User = 0x0400;        // open the files of the last command line
constexpr int PaperCheck = 0x0401;  // the printer and paper check failed: wParam holds its code
}

class AppMessageEvent : public QEvent {
public:
    AppMessageEvent(int id, qintptr wParam = 0, qintptr lParam = 0);

    // The event type all these messages share (registered once).
    static QEvent::Type EventType();

    int Id;
    qintptr WParam;
    qintptr LParam;
    qintptr Result = 0;
    // The data word and block of a command-line message.
    quintptr DataWord = 0;
    QByteArray Data;
};

// Posts a message to the receiver; it is handled from the event loop.
void PostAppMessage(QObject* receiver, int id, qintptr wParam = 0, qintptr lParam = 0);

// Builds the command-line block of the arguments; empty arguments are left out, since a
// lone 0 byte ends the block.
QByteArray BuildCommandLineBlock(const QStringList& arguments);
// Reads the arguments of a block, never past its end; empty entries are skipped and a last
// entry without its 0 byte still counts.
QStringList ParseCommandLineBlock(const QByteArray& block);

// Hands the command line to the receiver at once (sent, not posted); atStartup gives the data
// word 1. Answers the message's result.
qintptr SendCommandLine(QObject* receiver, const QStringList& arguments, bool atStartup);

// The program's arguments as the command line hands them over: shortcuts resolved where they
// can be, relative paths made absolute. An argument beginning with "-" is a switch and stays
// as it is.
QStringList PrepareCommandLine(const QStringList& arguments);
