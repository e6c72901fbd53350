#pragma once
// Two-colour gradient fills of rectangles, rounded rectangles and ellipses, clipped to the
// shape and outlined with the canvas pen afterwards.
//
// Patterns: 0 vertical (start colour at the top), 1 horizontal (start at the left),
// 2 diagonal from the bottom left, 3 diagonal from the top left, 4 concentric rectangles,
// 5 concentric ellipses (start colour outside, end colour towards the centre).
// Bands are 10 pixels wide with fixed bands, else 1/20 of the extent (at least 1 pixel).

#include "base/ClipRegion.h"
#include "base/IntGeometry.h"
#include "platform/Canvas.h"

#include <memory>

// The colour at position p of extent e: each channel start + p * (end - start) / e, the
// division truncated; the start colour for an empty extent.
ColorRef GradientColorAt(ColorRef start, ColorRef end, qint64 p, qint64 e);
// Width of a band over extent e.
int GradientBandWidth(bool fixedBands, int e);

class TGradPainter {
public:
    explicit TGradPainter(bool fixedBands) : fixedBands(fixedBands) {}

    // Takes the region over (the previous one is freed) and reads its bounding box.
    void SetRegion(std::unique_ptr<TRegion> region);
    // The same for a region that may be only the visible part of its shape: the pattern runs
    // over the shape's own box.
    void SetRegion(std::unique_ptr<TRegion> region, const TRect& shapeBox);
    void SetColors(ColorRef start, ColorRef end) { startColor = start; endColor = end; }
    void SetPattern(int value) { pattern = value; }
    void SetEllipse(bool value) { ellipse = value; }
    // Fills the region's box with the pattern, clipped to the region; the canvas's clip is
    // restored afterwards. Errors while filling are swallowed.
    void Paint(Canvas& canvas);

private:
    void paintBands(Canvas& canvas, bool vertical);
    void paintDiagonal(Canvas& canvas);
    void paintConcentric(Canvas& canvas);

    std::unique_ptr<TRegion> region;
    TRect bounds;
    ColorRef startColor = 0;
    ColorRef endColor = 0;
    bool fixedBands;
    int pattern = 0;
    bool ellipse = false;
};

// kind: 0 rectangle, 1 rounded rectangle (corner ellipse cornerWidth x cornerHeight),
// 2 ellipse. With a clear brush only the outline is drawn; otherwise the gradient is painted
// and, when the pen is neither clear nor of width 0, outlined. The canvas's pen, brush and
// clip are as before afterwards.
void GradientShape(int kind, int pattern, Canvas& canvas, const TRect& rect, bool fixedBands, ColorRef start,
                   ColorRef end, int cornerWidth = 0, int cornerHeight = 0);
// The clip region argument is not used.
void GradientRoundRect(int pattern, Canvas& canvas, const TRect& rect, const TRegion* clip, bool fixedBands,
                       ColorRef start, ColorRef end, int cornerWidth, int cornerHeight);
void GradientEllipse(int pattern, Canvas& canvas, const TRect& rect, const TRegion* clip, bool fixedBands,
                     ColorRef start, ColorRef end);
