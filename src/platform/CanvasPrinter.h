#pragma once
// A canvas on the page being printed: the printer device's painter, whose origin is the
// printable area, with the printable area as the base clip.

#include "platform/Canvas.h"

class PrinterDevice;

class PrinterCanvas : public Canvas {
public:
    // The device must be printing; the canvas must go before the page does.
    explicit PrinterCanvas(PrinterDevice& device);
};
