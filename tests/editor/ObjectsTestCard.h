#pragma once
// A card on a plain sheet of its own, for tests that change objects through the card's
// undoable operations.

#include "document/CardObject.h"

class ObjectsTestSheet : public I_CardSheet {
public:
    TLabelGeometry geometry{0, 0, 8600, 5400, 0, 0, 0, 0, 0, 0};

    TLabelGeometry GetCardObjectGeometry(const TCardObject&) const override { return geometry; }
    bool IsGridShown() const override { return false; }
    qint32 GetGridPitch() const override { return 500; }
    int GetGridStyle() const override { return 0; }
    bool IsSingleCardPaper() const override { return false; }
    TCoordRect GetPrintableRect() const override { return {0, 0, geometry.width, geometry.height}; }
    bool IsRotated() const override { return false; }
};
