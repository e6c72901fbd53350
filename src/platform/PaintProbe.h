#pragma once
// Start-up timing: when the environment variable VREL_PAINT_PROBE names a file, the moment the
// window has first been painted and put on the screen is written to that file once, as the
// CLOCK_MONOTONIC time in nanoseconds in decimal. Without the variable nothing is installed.

#include <QtGlobal>

class QWidget;

void InstallPaintProbe(QWidget* window);

// The clock the probe writes: CLOCK_MONOTONIC in nanoseconds.
qint64 MonotonicNanoseconds();
