#pragma once
// Looks over a window as it is laid out now and lists what a person would see cut off,
// covered or out of reach:
//  - a visible child partly outside its visible parent (inside a group box: outside the room
//    within its frame and title; a toolbar outside its dock);
//  - a label, push button, check box or radio button narrower or lower than its text needs;
//  - a spin box too narrow for the value it shows;
//  - two visible siblings that overlap;
//  - a text a widget paints itself outside the room it is given, or over another of its texts;
//  - the current item of a list or tree whose start lies outside the view.
// Each fault names the window and the widget.

#include <QString>
#include <QStringList>

class QWidget;

namespace testsupport {

// The faults of window and everything in it; empty when it is sound.
QStringList layoutFaults(const QWidget* window, const QString& windowName);

// A widget as the faults name it: its object name or class, its text, and the named widgets
// it lies in.
QString describeWidget(const QWidget* widget);

} // namespace testsupport
