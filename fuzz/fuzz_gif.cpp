// GIF files: every frame decoded, each frame's bitmap and placement asked for, the file
// written back.

#include "FuzzSupport.h"

#include "Hyper/GifImage.h"

#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryStream stream(fuzzsupport::bytes(data, size));
    try {
        TGifImage gif;
        gif.LoadFromStream(stream);
        const auto decoded = gif.Data();
        int width = 0, height = 0;
        decoded->GetScreenSize(width, height);
        for (int i = 0; i < decoded->GetCount(); ++i) {
            qint32 left = 0, top = 0;
            const TGifFrame& frame = decoded->GetFrame(i, left, top);
            (void)frame.bitmap.width();
            (void)decoded->GetBitmap(i);
            (void)decoded->GetDisposal(i);
            (void)decoded->GetDelay(i);
        }
        MemoryStream saved;
        gif.SaveToStream(saved);

        TGifBitmap first;
        MemoryStream again(fuzzsupport::bytes(data, size));
        first.LoadFromStream(again);
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
