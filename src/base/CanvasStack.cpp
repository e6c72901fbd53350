/*
 * Saved states form a linked list whose head is one static shared by every canvas, so a pop
 * applies the newest entry to whichever canvas it is given.
 */
#include "base/CanvasStack.h"

namespace {

std::unique_ptr<TCanvasStack>& stackTop()
{
    static std::unique_ptr<TCanvasStack> top;
    return top;
}

} // namespace

void PushCanvasState(Canvas& canvas)
{
    auto entry = std::make_unique<TCanvasStack>();
    entry->font = canvas.font();
    entry->pen = canvas.pen();
    entry->brush = canvas.brush();
    entry->copyMode = canvas.copyMode();
    entry->penPos = canvas.penPos();
    entry->next = std::move(stackTop());
    stackTop() = std::move(entry);
}

void PopCanvasState(Canvas& canvas)
{
    std::unique_ptr<TCanvasStack>& top = stackTop();
    if (!top)
        throw ECanvasStackError(QStringLiteral("PopCanvasState"));
    // Unlink the entry before its values are applied: each node owns the next, so the older
    // entries must move to the head before this one is destroyed.
    std::unique_ptr<TCanvasStack> entry = std::move(top);
    top = std::move(entry->next);
    canvas.setFont(entry->font);
    canvas.setPen(entry->pen);
    canvas.setBrush(entry->brush);
    canvas.setCopyMode(entry->copyMode);
    canvas.moveTo(entry->penPos.x(), entry->penPos.y());
}

int CanvasStackDepth()
{
    int n = 0;
    for (const TCanvasStack* e = stackTop().get(); e; e = e->next.get())
        ++n;
    return n;
}
