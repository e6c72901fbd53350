/*
 * Builds the colour table from its level lists on the first request, then gives every caller a
 * reference to that one constant array.
 */
#include "base/HalftonePalette.h"

namespace {

std::array<QRgb, HalftonePaletteSize> buildPalette()
{
    static constexpr int reds[] = {0, 51, 102, 153, 204, 255};
    static constexpr int greens[] = {0, 43, 85, 128, 171, 214, 255};
    static constexpr int blues[] = {0, 64, 128, 192, 255};
    std::array<QRgb, HalftonePaletteSize> palette{};
    // The strides follow from the list lengths, 35 being 7 greens x 5 blues: r 1, g 2, b 3 fills
    // entry 48 with (51, 85, 192).
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 5; ++b)
                palette[r * 35 + g * 5 + b] = qRgb(reds[r], greens[g], blues[b]);
    palette[210] = qRgb(128, 0, 0);
    palette[211] = qRgb(128, 128, 0);
    palette[212] = qRgb(128, 0, 128);
    palette[213] = qRgb(192, 192, 192);
    palette[214] = qRgb(128, 128, 128);
    return palette;
}

} // namespace

const std::array<QRgb, HalftonePaletteSize>& GetHalftonePalette()
{
    static const std::array<QRgb, HalftonePaletteSize> palette = buildPalette();
    return palette;
}
