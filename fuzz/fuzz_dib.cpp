// Device-independent bitmaps: a BMP file (input starting "BM") or a packed DIB block as the
// clipboard gives it, turned into images and bitmaps, drawn, written back in both forms and,
// for small pictures, converted to the pixel format the last input byte picks.

#include "FuzzSupport.h"

#include "Hyper/QmDIB.h"

#include <QPainter>
#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzsupport::bytes(data, size);
    try {
        TQmDIB dib;
        if (input.startsWith("BM")) {
            MemoryStream stream(input);
            dib.LoadFromStream(stream);
        } else {
            dib.LoadFromClipboardFormat(input);
        }
        // A few bytes of run-length data may rightly declare a picture of millions of pixels
        // (up to the bitmap cap); converting such a picture whole again and again only spends
        // the fuzzer's time, so beyond reading it only pictures of moderate size go on.
        if (qint64(dib.GetWidth()) * dib.GetHeight() > 4 * 1024 * 1024)
            return 0;
        (void)dib.ToImage();
        (void)dib.ToBitmap();
        (void)dib.GetPalette();
        QImage image = fuzzsupport::canvasImage();
        {
            QPainter painter(&image);
            dib.Draw(painter, QRect(0, 0, 48, 48));
        }
        MemoryStream saved;
        dib.SaveToStream(saved);
        (void)dib.SaveToClipboardFormat();

        if (size > 0 && qint64(dib.GetWidth()) * dib.GetHeight() <= 256 * 256) {
            const quint8 last = data[size - 1];
            TQmDIB converted(dib);
            converted.ConversionMethod = last >> 7;
            converted.SetPixelFormat(last & 7);
            MemoryStream out;
            converted.SaveToStream(out);
            TQmDIB reread;
            out.seek(0);
            reread.LoadFromStream(out);
            (void)reread.ToImage();

            TQmDIB halftone(dib);
            halftone.SetHalftoneMode(1 + ((last >> 3) & 1));
            QPainter painter(&image);
            halftone.Draw(painter, QRect(0, 0, 40, 30));
        }
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
