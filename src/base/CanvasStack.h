#pragma once
// A stack of saved drawing states of canvases: PushCanvasState keeps the font, pen, brush,
// copy mode and pen position of a canvas, PopCanvasState gives the newest saved state back to
// a canvas and drops it. Every push is matched by a pop on the same drawing path.

#include "platform/Canvas.h"
#include "platform/Exception.h"

#include <memory>

// One saved state; next is the older entry.
struct TCanvasStack {
    CanvasFont font;
    CanvasPen pen;
    CanvasBrush brush;
    quint32 copyMode = RasterOp::SrcCopy;
    QPoint penPos;
    std::unique_ptr<TCanvasStack> next;
};

void PushCanvasState(Canvas& canvas);
// Restores the newest saved state; an empty stack is a programming error and raises
// ECanvasStackError "PopCanvasState".
void PopCanvasState(Canvas& canvas);
// Number of saved states (for checks of balanced use).
int CanvasStackDepth();

VREL_DECLARE_EXCEPTION(ECanvasStackError, Exception)
