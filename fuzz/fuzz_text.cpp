// Text objects laid out and drawn: the input is a text object's stored character record
// (font and layout), its margins, its frame and its lines, read with the object's own
// property readers. The object is printed into a page recording as the card is, and the
// recording replayed at screen and printer resolutions, in small windows at the frame's top
// left and at its middle.

#include "FuzzSupport.h"

#include "base/GraphicsRecorder.h"
#include "base/ProgramIdentity.h"
#include "base/StreamPrimitives.h"
#include "editor/CharObject.h"
#include "editor/ObjectKinds.h"
#include "platform/Canvas.h"
#include "platform/UserPrompts.h"

#include <algorithm>
#include <new>

namespace {

// A length in millimetres as device pixels at a resolution, held where an int can take it.
int pixels(double mm, double dpi)
{
    return int(std::clamp(mm * dpi / 25.3999, -1e9, 1e9));
}

void replay(TGraphicsRecorder& recording, const TCoordRect& frame, float dpi)
{
    const double left = frame.GetLeft().GetValue() / 100.0, top = frame.GetTop().GetValue() / 100.0;
    const double right = frame.GetRight().GetValue() / 100.0, bottom = frame.GetBottom().GetValue() / 100.0;
    const QPoint corners[] = {QPoint(pixels(left, dpi), pixels(top, dpi)),
                              QPoint(pixels((left + right) / 2, dpi), pixels((top + bottom) / 2, dpi))};
    for (const QPoint at : corners) {
        QImage image = fuzzsupport::canvasImage(48, 48);
        ImageCanvas canvas(image);
        canvas.setOrigin(-at);
        recording.playOn(canvas, TFloatPoint{dpi, dpi}, TRect{at.x(), at.y(), at.x() + 48, at.y() + 48},
                         TFloatPoint{0, 0});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        SetProgramIdentity();
        RegisterDrawObjectKinds();
        return true;
    }();
    (void)ready;

    ScriptedUserPrompts prompts;
    MemoryStream stream(fuzzsupport::bytes(data, size));
    try {
        TDrawCharacter text;
        text.CharProperty().LoadFromStream(stream, nullptr);
        text.MarginProperty().LoadFromStream(stream, nullptr);
        text.RectProperty().LoadFromStream(stream, nullptr);
        text.StrListProperty().LoadFromStream(stream, nullptr);

        TGraphicsRecorder recording;
        TDrawingContext context;
        text.PrintOn(recording, TFloatRect{}, &context);
        replay(recording, text.Rect(), 96);
        replay(recording, text.Rect(), 600);
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
