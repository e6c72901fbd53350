/*
 * Fits one card face into a host widget, keeps its proportions, and paints it there as it prints.
 * Setting a card or resizing the host leads to LayoutInHost, which computes the view size,
 * rebuilds the coordinate system and shows or hides the frame. PaintSurface then draws with that
 * coordinate system, so the layout has to come first. The mouse handlers share a pressed flag and
 * a start point to turn a press and a long enough move into one drag.
 */
#include "app/CardDataViewer.h"

#include "document/CardObject.h"
#include "platform/Application.h"
#include "platform/DragBridge.h"
#include "printing/PaperType.h"

#include <QApplication>
#include <QFrame>
#include <QMimeData>
#include <QMouseEvent>

QString TCardDataViewer::CardPreviewMimeType()
{
    return QStringLiteral("application/x-vrel-card-preview");
}

// The base is constructed before m_frame exists, so the viewer starts without a parent and is
// moved into the frame in the body.
TCardDataViewer::TCardDataViewer(QWidget* host) : TDrawingPlane(nullptr), m_host(host), m_frame(new QFrame(host))
{
    m_frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_frame->setLineWidth(FrameWidth);
    m_frame->hide();
    setParent(m_frame);
    move(FrameWidth, FrameWidth);
    // Resize events of the host reach eventFilter through this, as the viewer itself is not
    // resized along with the host.
    m_host->installEventFilter(this);
}

TCardDataViewer::~TCardDataViewer() = default;

// With null the old card size stays stored, but LayoutInHost tests the pointer first and hides the
// frame.
void TCardDataViewer::SetCardData(TCardData* cardData, const TLabelGeometry& geometry)
{
    m_cardData = cardData;
    if (cardData) {
        m_cardWidth = geometry.width;
        m_cardHeight = geometry.height;
    }
    LayoutInHost();
    InvalidateAll();
}

void TCardDataViewer::LayoutInHost()
{
    const qint64 a = qint64(m_host->width()) - 2 * HostMargin;
    const qint64 b = qint64(m_host->height()) - 2 * HostMargin;
    const qint64 w = m_cardWidth;
    const qint64 h = m_cardHeight;
    // Nothing to show, an empty card (its ratio is undefined) or a host without room.
    if (!m_cardData || w <= 0 || h <= 0 || a <= 0 || b <= 0) {
        m_frame->hide();
        return;
    }
    qint64 viewW, viewH;
    // Compares the ratios by cross-multiplying in 64 bits, without division. A 220x120 host leaves
    // a = 200 and b = 100; for a 900x500 card 90000 < 100000, so the height limits and the width
    // is 180500 / 1000 = 180, rounded to nearest.
    if (b * w < a * h) {  // the host is wider than the card
        viewW = (2 * b * w + h) / (2 * h);
        viewH = b;
    } else {
        viewW = a;
        viewH = (2 * a * h + w) / (2 * w);
    }
    // A very narrow or flat card can round to zero pixels: 1x1000 in a height of 100 gives 1200 /
    // 2000 = 0.
    if (viewW <= 0 || viewH <= 0) {
        m_frame->hide();
        return;
    }
    CoordSystem() = TCoordSystem(m_cardWidth, m_cardHeight, qint32(viewW), qint32(viewH));
    setGeometry(FrameWidth, FrameWidth, int(viewW), int(viewH));
    const int frameW = int(viewW) + 2 * FrameWidth;
    const int frameH = int(viewH) + 2 * FrameWidth;
    m_frame->setGeometry((m_host->width() - frameW) / 2, (m_host->height() - frameH) / 2, frameW, frameH);
    m_frame->show();
    InvalidateAll();
}

void TCardDataViewer::PaintSurface(Canvas& canvas, const QRegion& area)
{
    if (!m_cardData) {
        TDrawingPlane::PaintSurface(canvas, area);
        return;
    }
    const TRect client{0, 0, width(), height()};
    // The printed look: no grid or other editing aids.
    m_cardData->PaintBackground(CoordSystem(), canvas, true, TRect{}, client);
    TDrawingContext context;
    context.Number = -1;
    const QRect box = area.boundingRect();
    // QRect::right() is left + width - 1, so the exclusive edges are computed from the width and
    // height.
    const TRect clip{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
    m_cardData->PaintObjects(CoordSystem(), canvas, &context, &clip, QPoint(0, 0));
}

bool TCardDataViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        runGuarded([this] { LayoutInHost(); });
    return TDrawingPlane::eventFilter(watched, event);
}

void TCardDataViewer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPoint = event->position().toPoint();
    }
}

void TCardDataViewer::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag runs, so one press starts at most one drag even if no release event
    // arrives here.
    m_pressed = false;
    runGuarded([this] {
        auto* data = new QMimeData;
        data->setData(CardPreviewMimeType(), QByteArray());
        DragBridge::instance().runDrag(this, data, Qt::CopyAction | Qt::MoveAction, Qt::MoveAction,
                                       grab());
    });
}

void TCardDataViewer::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed = false;
}
