#pragma once
// The program's own sheet class. It reads files of the older layout (version 300): such a
// sheet is marked as of the older format, and the pictures and embedded objects of its first
// cards are switched to transparent drawing, as the older program drew them. A sheet stored
// turned is brought upright: the paper is turned and the rotation cleared.

#include "document/SheetObject.h"

#include <functional>

class TDrawObject;

class TVrelSheetObject : public TSheetObject {
public:
    static constexpr int OldLayoutVersion = 300;

    void LoadFromStream(ByteStream& stream) override;

    // Switches an object read from the older layout to transparent drawing where its kind
    // can draw so (pictures that can be transparent, embedded objects). The object kinds
    // install it; objects of other kinds are left alone.
    using OldObjectConverter = std::function<void(TDrawObject&)>;
    static void SetOldObjectConverter(OldObjectConverter converter);
};
