#pragma once
// JPEG decoding at a reduced size for thumbnails: the decoder's own scaling (1/8 to 8/8) picks
// the smallest size that still covers the wanted one, so a large photo is never decoded whole.

#include "platform/Bitmap.h"

#include <QByteArray>
#include <QSize>

// The JPEG file in memory decoded at the smallest scale n/8 whose size is at least cover in
// both directions (the full size when none smaller covers it). Raises EJPEG for a damaged
// file and EOutOfMemory for one too large, as the full decoder does.
Bitmap DecodeJpegReduced(const QByteArray& bytes, const QSize& cover);
