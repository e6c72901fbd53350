#include "controls/MyColGrd.h"

#include "controls/ColorDialogRun.h"
#include "platform/Application.h"
#include "platform/CanvasTypes.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr quint32 rgb(int r, int g, int b) { return quint32(r) | (quint32(g) << 8) | (quint32(b) << 16); }

constexpr quint32 kTable[48] = {
    rgb(0, 0, 0), rgb(95, 95, 95), rgb(143, 143, 143), rgb(207, 207, 207), rgb(223, 223, 223), rgb(255, 255, 255),
    rgb(111, 0, 0), rgb(143, 0, 0), rgb(223, 0, 0), rgb(255, 0, 0), rgb(255, 159, 159), rgb(255, 224, 224),
    rgb(111, 111, 0), rgb(143, 143, 0), rgb(223, 223, 0), rgb(255, 255, 0), rgb(255, 255, 159), rgb(255, 255, 224),
    rgb(111, 79, 0), rgb(143, 111, 0), rgb(223, 191, 0), rgb(255, 223, 0), rgb(255, 223, 127), rgb(255, 223, 192),
    rgb(0, 111, 0), rgb(0, 143, 0), rgb(0, 223, 0), rgb(0, 255, 0), rgb(159, 255, 159), rgb(224, 255, 224),
    rgb(0, 127, 95), rgb(0, 143, 111), rgb(0, 223, 191), rgb(0, 255, 223), rgb(159, 255, 223), rgb(224, 255, 223),
    rgb(0, 111, 111), rgb(0, 143, 143), rgb(0, 223, 223), rgb(0, 255, 255), rgb(159, 255, 255), rgb(224, 255, 255),
    rgb(0, 0, 111), rgb(0, 0, 143), rgb(0, 0, 223), rgb(0, 0, 255), rgb(159, 159, 255), rgb(224, 224, 255),
};

// A one-pixel 3-D frame on the rectangle's outermost pixels.
void frame3D(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    p.setPen(topLeft);
    p.drawLine(r.left(), r.bottom(), r.left(), r.top());
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.setPen(bottomRight);
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
}
} // namespace

quint32 TMyColorGrid::TableColor(int index)
{
    return index >= 0 && index < 48 ? kTable[index] : kColorNone;
}

TMyColorGrid::TMyColorGrid(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(100, 100);
    relayout();
}

int TMyColorGrid::ColorToIndex(quint32 color)
{
    if (color == kColorNone)
        return TransparentCell;
    for (int i = 0; i < 48; ++i)
        if (kTable[i] == color)
            return i;
    m_other = color;
    return OtherCell;
}

quint32 TMyColorGrid::IndexToColor(int index) const
{
    if (index == OtherCell)
        return m_other;
    return TableColor(index);
}

void TMyColorGrid::SetGridNumber(int number)
{
    m_gridNumber = std::clamp(number, 1, 48);
    relayout();
}

void TMyColorGrid::SetGridRow(int rows)
{
    m_gridRow = std::clamp(rows, 1, 48);
    relayout();
}

void TMyColorGrid::SetVirtical(bool on)
{
    m_virtical = on;
    relayout();
}

void TMyColorGrid::SetShowTransparent(bool on)
{
    m_showTransparent = on;
    relayout();
}

void TMyColorGrid::SetShowOtherColor(bool on)
{
    m_showOther = on;
    relayout();
}

void TMyColorGrid::SetForegroundEnabled(bool on)
{
    if (on != m_foregroundEnabled) {
        m_foregroundEnabled = on;
        update(CellRect(m_foreground));
    }
}

void TMyColorGrid::SetBackgroundEnabled(bool on)
{
    if (on != m_backgroundEnabled) {
        m_backgroundEnabled = on;
        update(CellRect(m_background));
    }
}

void TMyColorGrid::SetEnabled(bool on)
{
    m_enabled = on;
    if (!on)
        setHot(-1);
}

int TMyColorGrid::CellSide() const
{
    const int strips = (m_showTransparent ? StripSize : 0) + (m_showOther ? StripSize : 0);
    const int across = (width() - (m_virtical ? 0 : strips)) / Columns();
    const int down = (height() - (m_virtical ? strips : 0)) / m_gridRow;
    // The larger of the two, and never below one pixel.
    return std::max({across, down, 1});
}

void TMyColorGrid::relayout()
{
    update();
}

void TMyColorGrid::resizeEvent(QResizeEvent*)
{
    relayout();
}

bool TMyColorGrid::validCell(int index) const
{
    if (index == TransparentCell)
        return m_showTransparent;
    if (index == OtherCell)
        return m_showOther;
    return index >= 0 && index < m_gridNumber;
}

QRect TMyColorGrid::CellRect(int index) const
{
    if (!validCell(index))
        return {};
    const int offset = m_showTransparent ? StripSize : 0;
    const int columns = Columns();
    const int rows = (m_gridNumber + columns - 1) / columns;
    const int side = CellSide();
    if (index == TransparentCell)
        return m_virtical ? QRect(0, 0, width(), StripSize) : QRect(0, 0, StripSize, height());
    if (index == OtherCell)
        return m_virtical ? QRect(0, offset + rows * side, width(), StripSize)
                          : QRect(offset + columns * side, 0, StripSize, height());
    const int left = m_virtical ? 0 : offset;
    const int top = m_virtical ? offset : 0;
    return QRect(left + (index % columns) * side, top + (index / columns) * side, side, side);
}

int TMyColorGrid::HitTest(QPoint p) const
{
    if (!rect().contains(p))
        return -1;
    const int offset = m_showTransparent ? StripSize : 0;
    const int along = m_virtical ? p.y() : p.x();
    if (m_showTransparent && along < StripSize)
        return TransparentCell;
    const int columns = Columns();
    const int rows = (m_gridNumber + columns - 1) / columns;
    const int side = CellSide();
    const int tableEnd = offset + (m_virtical ? rows : columns) * side;
    if (m_showOther && along >= tableEnd)
        return OtherCell;
    const int x = p.x() - (m_virtical ? 0 : offset);
    const int y = p.y() - (m_virtical ? offset : 0);
    if (x / side >= columns)
        return -1;
    const int index = (y / side) * columns + x / side;
    return index < m_gridNumber ? index : -1;
}

void TMyColorGrid::setHot(int index)
{
    if (index == m_hot)
        return;
    update(CellRect(m_hot));
    m_hot = index;
    update(CellRect(m_hot));
}

void TMyColorGrid::paintCell(QPainter& p, int index)
{
    const QRect r = CellRect(index);
    if (r.isEmpty())
        return;
    const QPalette& pal = palette();
    if (index == TransparentCell || index == OtherCell) {
        p.fillRect(r, pal.color(QPalette::Button));
        frame3D(p, r.adjusted(2, 2, -2, -2), pal.color(QPalette::Dark), pal.color(QPalette::Light));
        QFont font;
        const TPaintedText text = stripText(index, &font);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(text.room, Qt::AlignCenter | Qt::TextWordWrap, text.text);
    } else {
        p.fillRect(r, pal.color(QPalette::Button));
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.setBrush(colorRefToQColor(kTable[index]));
        p.drawRect(r.adjusted(2, 2, -3, -3));
        p.setBrush(Qt::NoBrush);
    }
    if (index == m_hot)
        frame3D(p, r, pal.color(QPalette::Light), pal.color(QPalette::Dark));
    else
        frame3D(p, r, pal.color(QPalette::Button), pal.color(QPalette::Button));
}

TPaintedText TMyColorGrid::stripText(int index, QFont* font) const
{
    const QRect r = CellRect(index);
    TPaintedText text{index == TransparentCell ? QStringLiteral("透　明") : QStringLiteral("その他"), r.adjusted(3, 3, -3, -3), {}};
    const int dpi = std::max(1, logicalDpiY());
    const int w = text.room.width();
    const int h = text.room.height();
    // A character a line across the strip, or the three side by side along it; the size
    // shrinks until the face at hand fits the lines into the strip.
    int points = m_virtical ? std::min(h * 72 / dpi, w * 72 / (3 * dpi)) : std::min(w * 72 / dpi, h * 72 / (3 * dpi));
    QFont f(QStringLiteral("ＭＳ 明朝"));
    for (points = std::max(1, points);; --points) {
        f.setPointSize(points);
        const QRect extent = QFontMetrics(f).boundingRect(text.room, Qt::AlignCenter | Qt::TextWordWrap, text.text);
        text.extent = extent;
        if (points == 1 || text.room.contains(extent))
            break;
    }
    if (font)
        *font = f;
    return text;
}

std::vector<TPaintedText> TMyColorGrid::PaintedTexts() const
{
    std::vector<TPaintedText> texts;
    for (int index : {int(TransparentCell), int(OtherCell)})
        if (validCell(index))
            texts.push_back(stripText(index, nullptr));
    return texts;
}

void TMyColorGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    paintCell(p, TransparentCell);
    paintCell(p, OtherCell);
    for (int i = 0; i < m_gridNumber; ++i)
        paintCell(p, i);
}

void TMyColorGrid::mousePressEvent(QMouseEvent* event)
{
    runGuarded([&] {
        if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
            return;
        if (m_enabled && !m_pressing) {
            setHot(HitTest(event->position().toPoint()));
            m_pressing = true;
        }
    });
}

void TMyColorGrid::mouseMoveEvent(QMouseEvent* event)
{
    runGuarded([&] {
        if (m_enabled && !m_pressing)
            setHot(HitTest(event->position().toPoint()));
    });
}

void TMyColorGrid::enterEvent(QEnterEvent*)
{
    m_inside = true;
}

void TMyColorGrid::leaveEvent(QEvent*)
{
    m_inside = false;
    if (!m_pressing)
        m_hot = -1;
    update();
}

void TMyColorGrid::mouseReleaseEvent(QMouseEvent* event)
{
    runGuarded([&] { release(event->button(), event->position().toPoint()); });
}

void TMyColorGrid::release(Qt::MouseButton button, QPoint at)
{
    if (!m_pressing)
        return;
    setHot(HitTest(at));
    m_pressing = false;
    const bool left = button == Qt::LeftButton;
    if (!(left ? m_foregroundEnabled : (button == Qt::RightButton && m_backgroundEnabled)))
        return;
    // A release on no cell (outside, or beyond the last table cell) cancels the pick.
    if (!validCell(m_hot))
        return;
    const auto apply = [this, left](quint32 color) {
        if (left) {
            SetForegroundColor(color);
            emit foregroundColorChange();
        } else {
            SetBackgroundColor(color);
            emit backgroundColorChange();
        }
    };
    if (m_hot == OtherCell) {
        if (!m_openOtherDialog) {
            emit otherColorSelect(left ? TMyReason::rsSelectForeground : TMyReason::rsSelectBackground);
            return;
        }
        const quint32 current = left ? ForegroundColor() : BackgroundColor();
        RunCustomColorDialog(current, [&](quint32 chosen) {
            if (chosen == 0xFFFFFFFFu)
                chosen = 0xFFFFFF;
            if (chosen != current)
                apply(chosen);
        });
        return;
    }
    apply(IndexToColor(m_hot));
}

void TMyColorGrid::keyPressEvent(QKeyEvent* event)
{
    // Arrow keys and characters stay here so they do not move the focus; they pick nothing.
    event->accept();
}
