#pragma once
// Integer rectangles in device pixels, kept the way the drawing layer counts them: left and
// top inside, right and bottom just outside (a rectangle from 0 to 10 is 10 pixels wide).
// The program's device rectangle is the canvas's own.

#include "platform/CanvasTypes.h"

using TRect = DeviceRect;
