#pragma once
// Two graphics elements that a paper type adds to a printed page: crop marks around a block
// of cards, for cutting the printed cards out, and a print frame, the outline of a card's
// printable rectangle. Both are measured in millimetres and draw through a graphics context,
// so the same recording serves printer, band bitmap and preview.

#include "base/GraphicsOpe.h"

// Crop marks around a block of columns x rows cards of one size with gaps between them.
class TTomboElement : public TGraphicsElement {
public:
    TTomboElement(TFloatPoint origin, TFloatPoint cardSize, qint32 columns, qint32 rows, TFloatPoint gap);

    void drawOn(I_GraphicsContext& context) override;
    // The block grown by 21 mm on every side.
    void getDrawingBox(TFloatRect& box) const override;

    float BlockRight() const;
    float BlockBottom() const;

private:
    float m_x0;
    float m_y0;
    float m_cardWidth;
    float m_cardHeight;
    float m_gapX;
    float m_gapY;
    qint32 m_columns;
    qint32 m_rows;
};

// The outline of a rectangle (mm): a one-pixel black frame without fill.
class TPrintFrameElement : public TRectGraphicsElement {
public:
    using TRectGraphicsElement::TRectGraphicsElement;
    void drawOn(I_GraphicsContext& context) override;
};

// Adds crop marks for a block of cards at origin (mm) to a recording.
void AddTomboElement(I_GraphicsCanvas& recorder, TFloatPoint origin, TFloatPoint cardSize, qint32 columns, qint32 rows,
                     TFloatPoint gap);
