#pragma once
// Widgets that paint texts of their own (not through labels or buttons) tell where each text
// goes: the room it is given and the box it takes with the widget's current font and size.
// The painting uses the same placement, so what is reported is what is seen.

#include <QRect>
#include <QString>
#include <vector>

struct TPaintedText {
    QString text;
    QRect room;    // where the text may go, in widget pixels
    QRect extent;  // where it is drawn
};

class I_PaintedTexts {
public:
    virtual ~I_PaintedTexts() = default;
    virtual std::vector<TPaintedText> PaintedTexts() const = 0;
};
