#pragma once
// A paper with three slots side by side, for sheets with a card per slot.

#include "printing/PaperType.h"

#include <memory>

class ThreeSlotPaper : public TOnePaperType {
public:
    int GetLabelCount() const override { return 3; }
    std::unique_ptr<TPaperType> Create() const override { return std::make_unique<ThreeSlotPaper>(); }
    void GetLabelGeometry(int index, bool landscape, TLabelGeometry& g, bool mirrored) const override
    {
        g = {index * 3000, 0, 2500, 4000, 0, 0, 0, 0, 0, 0};
        TurnGeometry(g, landscape, mirrored);
    }
};
