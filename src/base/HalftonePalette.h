#pragma once
// The shared 215-colour halftone palette. True-colour displays have no palette to realise, so
// it is kept as data for the code that reduces pictures to it or writes it into 8-bit images.
//
// Entries 0-209 are a colour cube, index = red index x 35 + green index x 5 + blue index, with
//   red levels   0, 51, 102, 153, 204, 255
//   green levels 0, 43, 85, 128, 171, 214, 255
//   blue levels  0, 64, 128, 192, 255;
// entries 210-214 are (128, 0, 0), (128, 128, 0), (128, 0, 128), (192, 192, 192) and
// (128, 128, 128) as red, green, blue.

#include <QRgb>
#include <array>

inline constexpr int HalftonePaletteSize = 215;

// The entries as opaque QRgb values (0xFFRRGGBB), in palette order. Built once.
const std::array<QRgb, HalftonePaletteSize>& GetHalftonePalette();
