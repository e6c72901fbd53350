/*
 * Ties a canvas to the printer's own painter and resolution, clipped to one page.
 */
#include "platform/CanvasPrinter.h"

#include "platform/PrinterDevice.h"

PrinterCanvas::PrinterCanvas(PrinterDevice& device)
    : Canvas(&device.painter(), device.pageSize(), device.dpiX(), device.dpiY())
{
    setBaseClip(Region(QRegion(QRect(QPoint(0, 0), device.pageSize()))));
}
