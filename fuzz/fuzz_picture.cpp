// Pictures through the factory, as the program builds them from a file or a stored record:
// format detection, the picture class that reads it, drawing it small (whole and clipped),
// its transparency mask and writing it back.

#include "FuzzSupport.h"

#include "Hyper/PictureFactory.h"

#include <QPainter>
#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryStream stream(fuzzsupport::bytes(data, size));
    try {
        std::unique_ptr<THyperGraphic> picture = HyperGraphicFactory::CreateFromStream(stream);
        if (!picture)
            return 0;
        const qint64 width = picture->GetWidth();
        const qint64 height = picture->GetHeight();
        (void)picture->GetTransparentColor();

        QImage image = fuzzsupport::canvasImage();
        {
            QPainter painter(&image);
            picture->Draw(painter, QRect(0, 0, 48, 48));
            // Zoomed in: the whole picture stretched far past the image, only a part painted.
            picture->DrawClipped(painter, QRect(-2000, -2000, 4000, 4000), QRect(0, 0, 48, 48));
        }
        picture->SetTransparent(true);
        {
            QPainter painter(&image);
            picture->Draw(painter, QRect(4, 4, 40, 40));
        }
        // The mask is as large as the picture; the program asks for it on pictures it shows.
        if (width * height <= 4096 * 4096)
            (void)picture->CreateBitmap();

        MemoryStream saved;
        picture->SaveToStream(saved);
        picture->ReleaseCache();
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
