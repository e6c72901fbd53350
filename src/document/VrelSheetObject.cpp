/*
 * Loads a sheet through the base class and then adjusts the result in place. The version is peeked
 * at before the load because the later steps depend on it. For the old layout the installed
 * converter runs over the first front card and, when BackSide is set, the first back card. A
 * stored rotation is then folded into the paper size and printable rectangle.
 */
#include "document/VrelSheetObject.h"

#include "base/StreamPrimitives.h"
#include "document/DrawObject.h"

#include <limits>

namespace {

// The version word follows the six signature bytes.
constexpr qint64 VersionOffset = 6;

TVrelSheetObject::OldObjectConverter& converter()
{
    // Built on first use, so a converter can be installed even during static initialisation,
    // whatever the order of the source files.
    static TVrelSheetObject::OldObjectConverter instance;
    return instance;
}

void convertCard(TCardObject& card)
{
    if (!converter())
        return;
    for (int i = 0; i < card.ObjectCount(); ++i)
        converter()(*card.GetObject(i));
}

} // namespace

void TVrelSheetObject::SetOldObjectConverter(OldObjectConverter c)
{
    converter() = std::move(c);
}

void TVrelSheetObject::LoadFromStream(ByteStream& stream)
{
    const qint64 position = stream.position();
    // The offset counts from the start of the stream; the old position is restored so that the
    // base class reads from where the caller stood.
    stream.seek(VersionOffset);
    const int version = ReadWord(stream);
    stream.seek(position);

    TSheetObject::LoadFromStream(stream);

    if (version == OldLayoutVersion) {
        SetState(GetState() | StateOldFormat);
        if (!FrontCards().empty())
            convertCard(*FrontCards().front());
        if (BackSide && !BackCards().empty())
            convertCard(*BackCards().front());
    }

    if (Rotation != 0) {
        TPaperType& paper = PaperType();
        const qint32 width = paper.Size.GetX().GetValue();
        const qint32 height = paper.Size.GetY().GetValue();
        paper.Size = TCoordPoint(height, width);
        if (auto* one = dynamic_cast<TOnePaperType*>(&paper)) {
            const TCoordRect& r = one->PrintableRect;
            const qint32 left = r.GetLeft().GetValue();
            const qint32 top = r.GetTop().GetValue();
            const qint32 right = r.GetRight().GetValue();
            const qint32 bottom = r.GetBottom().GetValue();
            // Turned, the margins are measured from the other edge; a paper and margins whose
            // difference leaves the 32-bit range belong to no real sheet.
            const qint64 turnedTop = qint64(width) - right;
            const qint64 turnedBottom = qint64(width) - left;
            const auto fits = [](qint64 v) {
                return v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
            };
            if (!fits(turnedTop) || !fits(turnedBottom))
                throw ESheetObjectException(SheetTexts::damaged());
            // With width 21000 and left 500, top 600, right 20000, bottom 29000, the new rectangle
            // is built from 600, 1000, 29000 and 20500.
            one->PrintableRect = TCoordRect(top, qint32(turnedTop), bottom, qint32(turnedBottom));
        }
        Rotation = 0;
    }
}
