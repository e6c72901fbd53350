/*
 * Turns the attribute bits of a shell item into a mark and paints that mark into a copy of the
 * item's icon. OverlayOf chooses the mark and WithOverlay renders the icon once per size, then
 * lets drawLink or drawShare paint over it. Both painters work out their geometry from the pixel
 * size alone. No state is kept between calls.
 */
#include "components/ShellOverlays.h"

#include "platform/ShellNamespace.h"

#include <QPainter>
#include <QPainterPath>

namespace {

void drawLink(QPainter& p, int size)
{
    // At size 16, s is 8: the fill covers x 0 to 6 and y 8 to 14, and the outline, which Qt draws
    // one pixel past the rectangle, reaches x 7 and y 15, the icon's last row.
    const int s = size / 2;
    const QRect box(0, size - s, s - 1, s - 1);
    p.fillRect(box, Qt::white);
    p.setPen(Qt::black);
    p.drawRect(box);
    const QPoint from(box.left() + 2, box.bottom() - 2), to(box.right() - 2, box.top() + 2);
    p.drawLine(from, to);
    p.drawLine(to, to - QPoint(s / 3, 0));
    p.drawLine(to, to + QPoint(0, s / 3));
}

// An open hand held out from below: a blue cuff, the palm and four fingers.
void drawShare(QPainter& p, int size)
{
    const qreal s = size * 0.6;
    const qreal top = size - s;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, size >= 32 ? 1.0 : 0.8));
    // Cuff.
    p.setBrush(QColor(0x20, 0x40, 0xC0));
    p.drawRect(QRectF(0.5, top + s * 0.62, s * 0.42, s * 0.36));
    // Palm with the fingers on top.
    p.setBrush(QColor(0xF8, 0xD8, 0x90));
    QPainterPath hand;
    hand.moveTo(s * 0.42, top + s * 0.95);
    hand.lineTo(s * 0.42, top + s * 0.62);
    hand.lineTo(s * 0.55, top + s * 0.35);
    for (int f = 0; f < 4; ++f) {
        const qreal x = s * (0.55 + 0.11 * f);
        // abs(f - 1) gives 1, 0, 1, 2, so the second finger is the longest and the fourth the
        // shortest.
        hand.lineTo(x + s * 0.05, top + s * (0.12 + 0.03 * std::abs(f - 1)));
        hand.lineTo(x + s * 0.11, top + s * 0.35);
    }
    hand.lineTo(s * 0.99, top + s * 0.62);
    hand.lineTo(s * 0.80, top + s * 0.95);
    hand.closeSubpath();
    p.drawPath(hand);
    p.restore();
}

} // namespace

ShellOverlay OverlayOf(quint32 attributes)
{
    if (attributes & ShellAttr::Share)
        return ShellOverlay::Share;
    if (attributes & ShellAttr::Link)
        return ShellOverlay::Link;
    return ShellOverlay::None;
}

QIcon WithOverlay(const QIcon& icon, ShellOverlay overlay)
{
    if (overlay == ShellOverlay::None)
        return icon;
    // 16 and 32 are made even if the icon reports no sizes.
    QList<int> sizes{16, 32};
    for (const QSize& s : icon.availableSizes())
        if (s.width() == s.height() && s.width() >= 8 && s.width() <= 256 && !sizes.contains(s.width()))
            sizes.append(s.width());
    QIcon marked;
    for (const int size : sizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        // A null icon still yields the mark, on a transparent ground.
        if (!icon.isNull())
            icon.paint(&p, pixmap.rect());
        if (overlay == ShellOverlay::Link)
            drawLink(p, size);
        else
            drawShare(p, size);
        p.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}
