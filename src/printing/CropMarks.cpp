#include "printing/CropMarks.h"

namespace {

// Distances from the block, in millimetres.
constexpr float MarkNear = 3.0f;       // where a mark ends next to the block
constexpr float MarkFar = 18.0f;       // where it begins away from the block
constexpr float CentreDistance = 13.5f; // centre crosses outside the middle of each side
constexpr float CentreArm = 7.5f;
constexpr float BoxMargin = 21.0f;

void setUpPen(Canvas& canvas)
{
    CanvasPen pen;
    pen.color = 0;
    pen.width = 1;
    pen.style = PenStyle::Solid;
    pen.mode = PenMode::Copy;
    canvas.setPen(pen);
    CanvasBrush brush = canvas.brush();
    brush.style = BrushStyle::Clear;
    canvas.setBrush(brush);
}

// One stroke from (x1, y1) to (x2, y2), in millimetres.
void stroke(I_GraphicsContext& context, float x1, float y1, float x2, float y2)
{
    Canvas& canvas = context.getCanvas();
    canvas.moveTo(context.toDeviceX(x1), context.toDeviceY(y1));
    canvas.lineTo(context.toDeviceX(x2), context.toDeviceY(y2));
}

} // namespace

TTomboElement::TTomboElement(TFloatPoint origin, TFloatPoint cardSize, qint32 columns, qint32 rows, TFloatPoint gap)
    : m_x0(origin.x), m_y0(origin.y), m_cardWidth(cardSize.x), m_cardHeight(cardSize.y), m_gapX(gap.x),
      m_gapY(gap.y), m_columns(columns), m_rows(rows)
{
}

float TTomboElement::BlockRight() const
{
    return m_x0 + float(m_columns) * m_cardWidth + float(m_columns - 1) * m_gapX;
}

float TTomboElement::BlockBottom() const
{
    return m_y0 + float(m_rows) * m_cardHeight + float(m_rows - 1) * m_gapY;
}

void TTomboElement::getDrawingBox(TFloatRect& box) const
{
    box = {m_x0 - BoxMargin, m_y0 - BoxMargin, BlockRight() + BoxMargin, BlockBottom() + BoxMargin};
}

void TTomboElement::drawOn(I_GraphicsContext& context)
{
    setUpPen(context.getCanvas());
    const float right = BlockRight();
    const float bottom = BlockBottom();

    // Corner marks: an L outside each corner, its vertex 3 mm out on both axes.
    const struct {
        float cx, cy, a, b;
    } corners[] = {{m_x0, m_y0, -1, -1}, {right, m_y0, 1, -1}, {m_x0, bottom, -1, 1}, {right, bottom, 1, 1}};
    for (const auto& c : corners) {
        const float vx = c.cx + MarkNear * c.a;
        const float vy = c.cy + MarkNear * c.b;
        stroke(context, vx, c.cy + MarkFar * c.b, vx, vy);
        stroke(context, c.cx + MarkFar * c.a, vy, vx, vy);
    }

    // Column marks above and below the block at every card edge; at inner edges also inside
    // the gaps between rows that are wide enough.
    float x = m_x0;
    for (qint32 column = 0; column < m_columns; ++column) {
        for (int edge = 0; edge < 2; ++edge) {
            if (edge == 1)
                x += m_cardWidth;
            stroke(context, x, m_y0 - MarkFar, x, m_y0 - MarkNear);
            stroke(context, x, bottom + MarkFar, x, bottom + MarkNear);
            const bool inner = edge == 0 ? column > 0 : column < m_columns - 1;
            if (inner) {
                for (qint32 row = 0; row + 1 < m_rows; ++row) {
                    const float start = m_y0 + float(row + 1) * m_cardHeight + float(row) * m_gapY;
                    const float end = start + m_gapY;
                    if (start + MarkNear < end - MarkNear)
                        stroke(context, x, start + MarkNear, x, end - MarkNear);
                }
            }
        }
        x += m_gapX;
    }

    // Row marks: the same with the axes exchanged.
    float y = m_y0;
    for (qint32 row = 0; row < m_rows; ++row) {
        for (int edge = 0; edge < 2; ++edge) {
            if (edge == 1)
                y += m_cardHeight;
            stroke(context, m_x0 - MarkFar, y, m_x0 - MarkNear, y);
            stroke(context, right + MarkFar, y, right + MarkNear, y);
            const bool inner = edge == 0 ? row > 0 : row < m_rows - 1;
            if (inner) {
                for (qint32 column = 0; column + 1 < m_columns; ++column) {
                    const float start = m_x0 + float(column + 1) * m_cardWidth + float(column) * m_gapX;
                    const float end = start + m_gapX;
                    if (start + MarkNear < end - MarkNear)
                        stroke(context, start + MarkNear, y, end - MarkNear, y);
                }
            }
        }
        y += m_gapY;
    }

    // Centre crosses outside the middle of each side.
    const float middleX = (m_x0 + right) / 2;
    const float middleY = (m_y0 + bottom) / 2;
    const TFloatPoint centres[] = {{middleX, m_y0 - CentreDistance},
                                   {middleX, bottom + CentreDistance},
                                   {m_x0 - CentreDistance, middleY},
                                   {right + CentreDistance, middleY}};
    for (const TFloatPoint& c : centres) {
        stroke(context, c.x - CentreArm, c.y, c.x + CentreArm, c.y);
        stroke(context, c.x, c.y - CentreArm, c.x, c.y + CentreArm);
    }
}

void TPrintFrameElement::drawOn(I_GraphicsContext& context)
{
    Canvas& canvas = context.getCanvas();
    setUpPen(canvas);
    canvas.rectangle(context.toDeviceRect(box));
}

void AddTomboElement(I_GraphicsCanvas& recorder, TFloatPoint origin, TFloatPoint cardSize, qint32 columns, qint32 rows,
                     TFloatPoint gap)
{
    recorder.addElement(std::make_unique<TTomboElement>(origin, cardSize, columns, rows, gap));
}
