// Metafiles (placeable WMF and EMF): parsed, played onto an image, and played into a
// recording metafile as printing to a metafile does, whose result is read and played again.

#include "FuzzSupport.h"

#include "platform/EmfPaintDevice.h"
#include "platform/Metafile.h"

#include <QPainter>
#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const Metafile picture = Metafile::fromBytes(fuzzsupport::bytes(data, size));
        QImage image = fuzzsupport::canvasImage(64, 64);
        {
            QPainter painter(&image);
            painter.setClipRect(QRect(8, 8, 48, 48));
            picture.play(painter, QRectF(0, 0, 64, 64));
        }

        EmfPaintDevice device(QSize(64, 64));
        {
            QPainter painter(&device);
            picture.play(painter, QRectF(0, 0, 64, 64));
        }
        const Metafile recorded = Metafile::fromBytes(device.finish());
        QPainter painter(&image);
        recorded.play(painter, QRectF(0, 0, 64, 64));
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
