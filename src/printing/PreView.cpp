/*
 * Shows one page of a print document in a modal dialog, at a resolution that the user sets in a
 * spin box or with mouse clicks on the page. ShowPreview builds the dialog, and its Run makes the
 * page boxes, sizes them, asks the document for page drawings and then blocks until the window
 * closes. Each page box replays its drawing onto a panel inside a scroll area; the panel only
 * forwards painting and mouse events to its box. The current page lives in the document, so its
 * index must be set before drawings are fetched. Resolution passes between the dialog and the
 * boxes through a callback and SetResolution, which stops when nothing changes.
 */
#include "printing/PreView.h"

#include "controls/MouseController.h"
#include "controls/MyNavi.h"
#include "controls/MySpin.h"
#include "platform/Application.h"
#include "platform/Canvas.h"
#include "printing/PrinterControl.h"
#include "printing/PrinterSetupDlg.h"
#include "printing/PreviewSetting.h"
#include "printing/PrintingInfo.h"

#include <QApplication>
#include <QCursor>
#include <QDataStream>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// The enumerator's value is the bit's position, so sets of buttons can be joined with |.
constexpr TButtonSet bit(TNavigateBtn b) { return TButtonSet(1) << b; }
constexpr TButtonSet AllFour = bit(nbFirst) | bit(nbPrior) | bit(nbNext) | bit(nbLast);

} // namespace

// --- strip-painted scroll bar ----------------------------------------------------------------

void StripScrollBar::paintEvent(QPaintEvent* event)
{
    // A bar under the mouse or being pressed shows its hovered or pressed part, which only
    // QScrollBar knows.
    if (style() == m_seeThroughStyle || underMouse() || isSliderDown() || QGuiApplication::mouseButtons() != Qt::NoButton) {
        QScrollBar::paintEvent(event);
        return;
    }
    const QRect area = event->rect() & rect();
    if (area.isEmpty())
        return;
    // The option QScrollBar paints with when no part of it is hovered or pressed.
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;

    // A clip keeps the raster engine's lines on this thread; a part low enough for one strip
    // is painted on the spot.
    const qreal ratio = devicePixelRatio();
    // The limit counts device rows: at a ratio of 1 a part up to 80 units high is painted here, at
    // a ratio of 2 only up to 40.
    if (area.height() * ratio <= StripRows) {
        QPainter painter(this);
        painter.setClipRect(area);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        return;
    }
    // Strips line up with device pixels only at whole device-pixel ratios.
    const int scale = int(ratio);
    // A ratio of 1.5 gives scale 1, differs from it and takes the ordinary way. A scale above 80
    // must also leave here, since zero rows to a strip would keep the loop in wholeBar from ever
    // advancing.
    if (scale < 1 || scale != ratio || StripRows / scale < 1) {
        QScrollBar::paintEvent(event);
        return;
    }
    const QImage image = wholeBar(option, scale);
    if (image.isNull()) {
        // Remembering the style spares later paints from building a whole picture only to reject
        // it again. A change to another style makes the comparison at the top fail, and strips are
        // tried anew.
        m_seeThroughStyle = style();
        QScrollBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // The target is in widget units and the source in image pixels: at scale 2, an area from row
    // 10 with 100 rows reads 200 image rows from row 20.
    painter.drawImage(area, image, QRect(area.topLeft() * scale, area.size() * scale));
}

QImage StripScrollBar::wholeBar(const QStyleOptionSlider& option, int scale)
{
    // The same bar is shown again and again (every preview opens with its bars at the top;
    // a repaint of an unchanged bar): the last few pictures are kept by everything that makes
    // them, the colours of the palette included.
    QByteArray key;
    {
        QDataStream out(&key, QIODevice::WriteOnly);
        out << quintptr(style()) << scale << option.rect.size() << int(option.state) << int(option.direction)
            << option.minimum << option.maximum << option.sliderPosition << option.sliderValue << option.singleStep
            << option.pageStep << int(option.orientation) << option.upsideDown << int(option.subControls)
            << int(option.activeSubControls);
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const QBrush& brush = option.palette.brush(QPalette::ColorRole(role));
            if (brush.style() != Qt::SolidPattern && brush.style() != Qt::NoBrush)
                key.clear();  // a textured or gradient brush: no key names it
            // An empty key means the picture is neither looked up nor kept. Going on to the next
            // role would write into the key again and make it pass for a complete one.
            if (key.isEmpty())
                break;
            out << quint64(brush.color().rgba64());
        }
    }
    struct Kept {
        QByteArray key;
        QImage image;
    };
    // One list serves all the bars of the process, so the front's and the back's box can reuse
    // each other's pictures. It needs no lock because widgets paint on the GUI thread only.
    static std::vector<Kept> kept;
    if (!key.isEmpty()) {
        const auto it = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.key == key; });
        if (it != kept.end())
            return it->image;
    }

    const QRect whole(QPoint(0, 0), option.rect.size());
    const int rows = StripRows / scale;
    QImage image(whole.size() * scale, QImage::Format_ARGB32_Premultiplied);
    // Pixels the style never touches stay transparent, which is how the alpha check below finds
    // them.
    image.fill(Qt::transparent);
    // At scale 1 a bar of 200 rows is painted as strips from rows 0, 80 and 160, with heights 80,
    // 80 and 40.
    for (int top = 0; top < whole.height(); top += rows) {
        const int height = std::min(rows, whole.height() - top);
        // A view of the image's rows: whatever clip the style sets, it cannot reach past them.
        QImage strip(image.scanLine(top * scale), image.width(), height * scale, image.bytesPerLine(), image.format());
        strip.setDevicePixelRatio(scale);
        QPainter painter(&strip);
        // The style always draws the whole bar; the shift brings the bar's row top to the strip's
        // first row, and the clip keeps the drawing to the strip's rows.
        painter.translate(0, -top);
        painter.setClipRect(QRect(0, top, whole.width(), height));
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    }
    // Drawn over what lies beneath, a fully opaque picture is exactly what painting on the
    // spot gives; anything see-through could blend a shade apart, so that is painted on the spot.
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (!std::all_of(line, line + image.width(), [](QRgb pixel) { return qAlpha(pixel) == 255; }))
            return {};
    }
    image.setDevicePixelRatio(scale);
    if (!key.isEmpty()) {
        constexpr size_t Keep = 8;
        if (kept.size() == Keep)
            kept.erase(kept.begin());
        // The oldest entry is at the front and has been dropped if eight were kept. A lookup does
        // not move its entry, so a picture goes by when it was made, not by when it was last used.
        kept.push_back({key, image});
    }
    return image;
}

// --- draw panel ------------------------------------------------------------------------------

TDrawPanel::TDrawPanel(TPaperPreviewBox& owner, QWidget* parent) : QWidget(parent), m_owner(owner)
{
    // This tells Qt not to erase the area before painting, so paintPanel has to fill every pixel
    // it is asked for, whichever way it returns.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(MagnifierCursor());
}

QCursor TDrawPanel::MagnifierCursor()
{
    // A magnifying glass: the lens centre is the hot spot.
    static const QCursor cursor = [] {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The shape is drawn twice: a wide white stroke first, then a narrower black one, so the
        // glass has a light rim and stands out on dark and light parts of a page.
        p.setPen(QPen(Qt::white, 4));
        p.drawEllipse(QPointF(11, 11), 8, 8);
        p.drawLine(QPointF(17, 17), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 2));
        p.drawEllipse(QPointF(11, 11), 8, 8);
        p.setPen(QPen(Qt::black, 3));
        p.drawLine(QPointF(17, 17), QPointF(28, 28));
        return QCursor(pixmap, 11, 11);
    }();
    return cursor;
}

void TDrawPanel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_owner.paintPanel(painter, event->rect());
}

void TDrawPanel::mousePressEvent(QMouseEvent* event)
{
    // Positions arrive in the panel's own coordinates, which is what lets zoomAt scale a clicked
    // point by the ratio of resolutions alone.
    runGuarded([&] { m_owner.mousePress(event); });
}

void TDrawPanel::mouseMoveEvent(QMouseEvent* event)
{
    runGuarded([&] { m_owner.mouseMove(event); });
}

void TDrawPanel::mouseReleaseEvent(QMouseEvent* event)
{
    runGuarded([&] { m_owner.mouseRelease(event); });
}

void TDrawPanel::wheelEvent(QWheelEvent* event)
{
    runGuarded([&] { m_owner.wheel(event); });
}

// --- preview box -----------------------------------------------------------------------------

TPaperPreviewBox::TPaperPreviewBox(QWidget* parent) : QScrollArea(parent)
{
    QPalette navy = palette();
    navy.setColor(QPalette::Window, QColor(0, 0, 128));
    setPalette(navy);
    setBackgroundRole(QPalette::Window);
    viewport()->setPalette(navy);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    // The scroll area takes ownership of the new bars and deletes its old ones, so the single
    // steps have to be set after this.
    setHorizontalScrollBar(new StripScrollBar(Qt::Horizontal));
    setVerticalScrollBar(new StripScrollBar(Qt::Vertical));
    // The container is what the scroll area scrolls; the panel sits inside it at an offset. As it
    // paints no background, the viewport's navy shows around the page.
    auto* container = new QWidget;
    container->setAutoFillBackground(false);
    m_panel = new TDrawPanel(*this, container);
    setWidget(container);
    horizontalScrollBar()->setSingleStep(8);
    verticalScrollBar()->setSingleStep(8);
}

TPaperPreviewBox::~TPaperPreviewBox() = default;

QSize TPaperPreviewBox::PanelSize(int dpi, TFloatPoint paperMm)
{
    // For 210 × 297 mm at 96 dpi the products are 793.7 and 1122.5, giving a panel of 794 × 1123
    // pixels.
    return {int(std::lround(dpi * double(paperMm.x) / 25.4)), int(std::lround(dpi * double(paperMm.y) / 25.4))};
}

// A panel of 794 in a client of 1000 is placed at 103; in a client of 800 it lacks the 16 spare
// pixels and is placed at 8.
int TPaperPreviewBox::PanelOffset(int client, int panel) { return client >= panel + 16 ? (client - panel) / 2 : 8; }

int TPaperPreviewBox::ZoomIn(int dpi)
{
    // The product is taken in 64 bits so that doubling cannot overflow before the cap applies.
    return int(std::min<qint64>(qint64(dpi) * 2, MaxResolution));
}

// Zooming out does not always undo zooming in: 1500 doubles to the cap of 2000 and then halves to
// 1000. At the low end 15 halves to 7 and is raised to 10.
int TPaperPreviewBox::ZoomOut(int dpi) { return std::max(MinResolution, dpi / 2); }

void TPaperPreviewBox::ShowPage(std::shared_ptr<I_GraphicsRecorder> drawing, TFloatPoint paperMm)
{
    // There is no early return for an unchanged page, so each call also scrolls back to the top
    // left. A null drawing is allowed and shows as a blank white sheet.
    m_drawing = std::move(drawing);
    m_paperMm = paperMm;
    relayout();
}

void TPaperPreviewBox::SetResolution(int dpi)
{
    // The early return below ends the round trip when a value comes back from the resolution spin
    // box or the other page box. OnResolutionChanged is not called from here, so two boxes cannot
    // keep notifying each other.
    dpi = std::clamp(dpi, MinResolution, MaxResolution);
    if (dpi == m_resolution)
        return;
    m_resolution = dpi;
    relayout();
}

void TPaperPreviewBox::relayout()
{
    // The panel is hidden while it is moved and resized, so no state in between is shown. The
    // scroll positions are lost here; a caller that wants a certain place in view must set them
    // afterwards, as zoomAt does.
    m_panel->hide();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    placePanel();
    m_panel->show();
    // The scroll area shows or hides its bars through a queued call when their ranges change;
    // run it now, so a zoom that centres a point sees the viewport as it will be.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TPaperPreviewBox::placePanel()
{
    const QSize panel = PanelSize(m_resolution, m_paperMm);
    // The client the page shows in: less a scroll bar's breadth across each axis whose bar the
    // page needs (one bar can make the other needed). Else a page as narrow as the box less
    // the vertical bar would be centred under the bar and get a sideways bar of its own.
    QSize client = maximumViewportSize();
    const int spacing = style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this)
                            ? style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, this)
                            : 0;
    const int barWidth = verticalScrollBar()->sizeHint().width() + spacing;
    const int barHeight = horizontalScrollBar()->sizeHint().height() + spacing;
    bool sideways = panel.width() + 16 > client.width();
    bool down = panel.height() + 16 > client.height();
    // With bars 16 wide, a page of 780 × 1000 in a box of 800 × 600 needs the vertical bar at
    // once. That leaves 784 across, less than the 796 the page takes with its margins, so the
    // sideways bar is needed too and the client becomes 784 × 584.
    sideways = sideways || (down && panel.width() + 16 > client.width() - barWidth);
    down = down || (sideways && panel.height() + 16 > client.height() - barHeight);
    if (down)
        client.rwidth() -= barWidth;
    if (sideways)
        client.rheight() -= barHeight;
    const int x = PanelOffset(client.width(), panel.width());
    const int y = PanelOffset(client.height(), panel.height());
    // The container is at least as large as the client, so a small page can be centred in it, and
    // otherwise large enough to leave 8 pixels beyond the page's right and bottom edges.
    widget()->resize(std::max(client.width(), x + panel.width() + 8), std::max(client.height(), y + panel.height() + 8));
    m_panel->setGeometry(x, y, panel.width(), panel.height());
}

void TPaperPreviewBox::resizeEvent(QResizeEvent* event)
{
    // Only the placing is redone, not the full relayout, so resizing the window does not throw the
    // reader back to the top of the page.
    QScrollArea::resizeEvent(event);
    // A window's final size can come after the page was laid (a maximized window is sized by
    // the window manager once it shows).
    placePanel();
}

void TPaperPreviewBox::paintPanel(QPainter& painter, const QRect& area)
{
    // The fill comes before the early returns, so the area is covered even when the replay is put
    // off or there is no drawing.
    painter.fillRect(area, Qt::white);
    // While the page is dragged nothing is replayed; the grab repaints once it ends.
    if (m_grab && m_grab->DeferPaint(m_panel, area))
        return;
    if (!m_drawing)
        return;
    PainterCanvas canvas(painter, m_panel->size(), m_resolution, m_resolution);
    const TFloatPoint resolution{float(m_resolution), float(m_resolution)};
    // QRect's right and bottom are the last pixels inside, hence the added 1: an area 100 wide
    // from 0 has right() 99 and gives an edge of 100.
    const TRect visible{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
    painter.save();
    painter.setClipRect(area);
    m_drawing->playOn(canvas, resolution, visible, TFloatPoint{0, 0});
    painter.restore();
}

void TPaperPreviewBox::zoomAt(const QPoint& point, int newDpi)
{
    // The old resolution is needed below to scale the point, and relayout works from the member,
    // so the member has to change first. At a limit both values are equal, and the click still
    // centres the point.
    const int old = m_resolution;
    m_resolution = newDpi;
    relayout();
    // A click at x 300 while going from 96 to 192 dpi lands at 600. With the panel at 8 and a
    // viewport 800 wide, the bar is then set to 608 - 400 = 208.
    const QPoint target(int(qint64(point.x()) * newDpi / old), int(qint64(point.y()) * newDpi / old));
    const QPoint inContainer = m_panel->pos() + target;
    // The bar limits the value to its range, so a point near the page's edge comes only as close
    // to the centre as scrolling allows.
    horizontalScrollBar()->setValue(std::max(0, inContainer.x() - viewport()->width() / 2));
    verticalScrollBar()->setValue(std::max(0, inContainer.y() - viewport()->height() / 2));
    // The pointer follows the spot that was clicked, so repeated clicks keep zooming on the same
    // place. This must come after scrolling, which changes where the panel lies on the screen.
    QCursor::setPos(m_panel->mapToGlobal(target));
    if (OnResolutionChanged)
        OnResolutionChanged(*this);
}

void TPaperPreviewBox::mousePress(QMouseEvent* event)
{
    // While the page is dragged the other buttons do nothing, so the layout cannot be changed by a
    // zoom in mid-drag.
    if (m_grab)
        return;
    const QPoint p = event->position().toPoint();
    switch (event->button()) {
    case Qt::MiddleButton:
        m_grab = std::make_unique<TGrabScroller>(this, m_panel);
        m_grab->BeginGrab(p.x(), p.y());
        // Grabbing the mouse keeps the moves and the release coming to the panel when the pointer
        // leaves it.
        m_panel->grabMouse();
        break;
    case Qt::LeftButton:
        zoomAt(p, ZoomIn(m_resolution));
        break;
    case Qt::RightButton:
        zoomAt(p, ZoomOut(m_resolution));
        break;
    default:
        break;
    }
}

void TPaperPreviewBox::mouseMove(QMouseEvent* event)
{
    if (m_grab) {
        const QPoint p = event->position().toPoint();
        m_grab->GrabMove(p.x(), p.y());
    }
}

void TPaperPreviewBox::mouseRelease(QMouseEvent* event)
{
    if (m_grab && event->button() == Qt::MiddleButton) {
        m_grab->EndGrab();
        // The member is emptied before the put-off areas are invalidated, so the paints that
        // follow find no grab and replay the drawing. The local pointer keeps the scroller alive
        // until that call is done.
        std::unique_ptr<TGrabScroller> grab = std::move(m_grab);
        m_panel->releaseMouse();
        grab->InvalidateDeferred();
    }
}

void TPaperPreviewBox::wheel(QWheelEvent* event)
{
    // Accepting the event keeps it from travelling on to the parent widgets, where the scroll area
    // would scroll a second time.
    event->accept();
    if (m_grab)
        return;
    // Whole notches of 120 scroll one step; a touchpad's small deltas are added up first.
    m_wheelRest += event->angleDelta().y();
    // Negative deltas scroll down. A delta of -300 makes two steps and leaves -60 for the next
    // event; three deltas of 50 make one step up and leave 30.
    while (m_wheelRest <= -120) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        m_wheelRest += 120;
    }
    while (m_wheelRest >= 120) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        m_wheelRest -= 120;
    }
}

// --- one-page document -----------------------------------------------------------------------

TOnePageDoc::TOnePageDoc(std::shared_ptr<I_PrintDocument> document)
    : m_document(std::move(document)), m_info(PrInfoManager().CreateInfo())
{
    // The settings go into an info object of this wrapper's own, and the copy count is set
    // afterwards so that the assignment cannot overwrite it.
    m_info->Assign(m_document->GetPrintingInfo());
    m_info->Copies = 1;
}

// --- the form --------------------------------------------------------------------------------

TPreViewer::TPreViewer(TPrinterControl& control, QWidget* parent) : QDialog(parent), m_control(control)
{
    setObjectName(QStringLiteral("PreViewer"));
    setWindowTitle(QStringLiteral("プレビュー"));
    setMinimumSize(600, 400);
    setSizeGripEnabled(true);

    m_top = new QWidget(this);
    auto* row = new QHBoxLayout(m_top);
    m_pageSelect = new TMySpinEdit(m_top);
    m_pageSelect->setObjectName(QStringLiteral("PageSelect"));
    m_pageCount = new QLabel(m_top);
    m_pageCount->setObjectName(QStringLiteral("PageCount"));
    m_navigator = new TMyNavigator(m_top);
    m_navigator->setObjectName(QStringLiteral("Navigator"));
    m_navigator->SetVisibleButtons(AllFour);
    // The buttons stay off until Run knows how many pages there are.
    m_navigator->SetEnabledButtons(0);
    m_navigator->setFixedSize(100, 25);
    m_dpi = new TMySpinEdit(m_top);
    m_dpi->setObjectName(QStringLiteral("DPI"));
    m_dpi->SetMinValue(TPaperPreviewBox::MinResolution);
    m_dpi->SetMaxValue(TPaperPreviewBox::MaxResolution);
    auto* close = new QPushButton(QStringLiteral("閉じる"), m_top);
    close->setObjectName(QStringLiteral("CloseBtn"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then close
    // the preview or start a print.
    close->setAutoDefault(false);
    m_print = new QPushButton(QStringLiteral("このﾍﾟｰｼﾞを印刷"), m_top);
    m_print->setObjectName(QStringLiteral("PrintBtn"));
    m_print->setAutoDefault(false);
    row->addWidget(m_pageSelect);
    row->addWidget(m_pageCount);
    row->addWidget(m_navigator);
    row->addSpacing(12);
    row->addWidget(new QLabel(QStringLiteral("表示解像度"), m_top));
    row->addWidget(m_dpi);
    row->addWidget(new QLabel(QStringLiteral("DPI"), m_top));
    row->addStretch();
    row->addWidget(m_print);
    row->addWidget(close);

    // The pages' boxes and the side tabs are made by Run, for the sides it shows.

    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_print, &QPushButton::clicked, this, [this] { runGuarded([this] { PrintThisPage(); }); });
    connect(m_navigator, &TMyNavigator::clicked, this, [this](TNavigateBtn b) {
        runGuarded([&] {
            // Page numbers past either end are passed on as they are, because GoToPage clamps
            // them.
            const int page = m_pageSelect->Value();
            const int count = m_document ? m_document->GetPageCount() : 1;
            switch (b) {
            case nbFirst: GoToPage(1); break;
            case nbPrior: GoToPage(page - 1); break;
            case nbNext: GoToPage(page + 1); break;
            case nbLast: GoToPage(count); break;
            default: break;
            }
        });
    });
    connect(m_pageSelect, &TMySpinEdit::changed, this, [this] { runGuarded([this] { GoToPage(m_pageSelect->Value()); }); });
    connect(m_dpi, &TMySpinEdit::changed, this, [this] { runGuarded([this] { dpiChanged(); }); });
    for (QWidget* w : {static_cast<QWidget*>(m_pageSelect), static_cast<QWidget*>(m_dpi)})
        w->installEventFilter(this);
}

TPreViewer::~TPreViewer() = default;

void TPreViewer::makeBox(int side)
{
    m_boxes[side] = new TPaperPreviewBox(this);
    m_boxes[side]->setObjectName(side == 0 ? QStringLiteral("FrontBox") : QStringLiteral("BackBox"));
    // The other box may be missing in a one-sided preview. It is updated through SetResolution,
    // which does not call back, so the exchange ends there.
    m_boxes[side]->OnResolutionChanged = [this, side](TPaperPreviewBox& box) {
        m_dpi->SetValue(box.Resolution());
        if (TPaperPreviewBox* other = m_boxes[1 - side])
            other->SetResolution(box.Resolution());
    };
    // A back box made for a later two-sided run starts at the resolution the front already has.
    if (side == 1 && m_boxes[0])
        m_boxes[1]->SetResolution(m_boxes[0]->Resolution());
}

void TPreViewer::makeTabs()
{
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("SideTabset"));
    m_tabs->addTab(QStringLiteral("表裏両面"));
    m_tabs->addTab(QStringLiteral("表面"));
    m_tabs->addTab(QStringLiteral("裏面"));
    m_tabs->hide();
    // Connected only after the tabs are added, since adding the first one changes the current
    // index and would call arrange too early.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { arrange(); });
}

void TPreViewer::makeSides(bool both)
{
    // Made in this order, the keyboard goes from the tabs to the front's box, then the back's.
    if (both && !m_tabs)
        makeTabs();
    // Boxes and tabs are made once and kept, so running the same form again only adds what it
    // still lacks.
    if (!m_boxes[0])
        makeBox(0);
    if (both && !m_boxes[1])
        makeBox(1);
}

int TPreViewer::sideMode() const { return m_document ? m_document->GetPrintingInfo().SideMode : 0; }

void TPreViewer::Run(const std::shared_ptr<I_PrintDocument>& document, I_PrintingDlg& printing)
{
    // sideMode reads the document, so this must be set before the sides are made. The printing
    // dialog is held by plain pointer and has to outlive this call.
    m_document = document;
    m_printing = &printing;
    const int mode = sideMode();
    makeSides(mode == TPrintingInfo::SideBoth);
    if (m_tabs)
        m_tabs->setVisible(mode == TPrintingInfo::SideBoth);

    // The stored placement and resolution, else the screen's resolution.
    TEnvPreviewerExt* settings = InstalledPreviewerSettings();
    if (settings)
        settings->ApplyToForm(*this);
    else
        resize(800, 600);
    // The boxes take their place in the window before a page is laid in them: a page smaller
    // than its box is centred in the box as it will show.
    arrange();
    const int dpi = std::clamp(settings ? settings->PreviewDPI : TEnvPreviewerExt::ScreenDpi(),
                               TPaperPreviewBox::MinResolution, TPaperPreviewBox::MaxResolution);
    m_dpi->SetValue(dpi);
    // The boxes are set directly, so the result does not hang on the spin box reporting its
    // change; a box already at this resolution returns at once.
    for (TPaperPreviewBox* box : m_boxes)
        if (box)
            box->SetResolution(dpi);

    const int count = document->GetPageCount();
    m_pageCount->setText(QStringLiteral("/") + QString::number(count));
    m_navigator->SetEnabledButtons(count > 1 ? bit(nbNext) | bit(nbLast) : 0);
    m_pageSelect->SetMinValue(1);
    // An empty document still gets the range 1 to 1 instead of an upper limit below the lower one.
    m_pageSelect->SetMaxValue(std::max(1, count));
    m_pageSelect->SetValue(1);
    // The document counts its pages from 0 and hands out drawings of its current page, so the
    // index goes before showPages.
    document->SetPageIndex(0);
    showPages();
    arrange();
    // The zero timer fires only once exec runs its event loop, so the callback finds the window
    // open.
    if (OnShown)
        QTimer::singleShot(0, this, [this] { runGuarded([this] { OnShown(*this); }); });
    exec();
    // Installed settings may have changed while the window was open.
    if (TEnvPreviewerExt* after = InstalledPreviewerSettings()) {
        after->PreviewDPI = m_dpi->Value();
        after->CaptureFromForm(*this);
    }
    // From here on GoToPage and PrintThisPage return without doing anything, and the caller's
    // document and dialog are no longer held.
    m_document.reset();
    m_printing = nullptr;
}

void TPreViewer::showPages()
{
    const int mode = sideMode();
    const TFloatPoint paper = m_document->GetPaperSize();
    // The first box is also the only box of a one-sided preview, so for a back-only document it
    // shows side 1.
    m_boxes[0]->ShowPage(m_document->GetPageDrawing(mode == TPrintingInfo::SideBackOnly ? 1 : 0), paper);
    if (mode == TPrintingInfo::SideBoth)
        m_boxes[1]->ShowPage(m_document->GetPageDrawing(1), paper);
}

void TPreViewer::GoToPage(int page)
{
    if (!m_document)
        return;
    // The count is raised to 1 because std::clamp requires a lower bound no greater than the
    // upper. With 5 pages, 7 becomes 5 and 0 becomes 1.
    const int count = std::max(1, m_document->GetPageCount());
    page = std::clamp(page, 1, count);
    if (m_pageSelect->Value() != page)
        m_pageSelect->SetValue(page);
    // The first page offers only forward buttons, the last only backward ones. With a single page
    // the buttons stay off as Run left them.
    if (count > 1)
        m_navigator->SetEnabledButtons(page == 1 ? bit(nbNext) | bit(nbLast)
                                       : page == count ? bit(nbFirst) | bit(nbPrior)
                                                       : AllFour);
    m_document->SetPageIndex(page - 1);
    showPages();
}

void TPreViewer::dpiChanged()
{
    const int dpi = m_dpi->Value();
    // The spin box exists from the constructor on, but the page boxes only once Run has made them.
    if (!m_boxes[0])
        return;
    m_boxes[0]->SetResolution(dpi);
    if (sideMode() == TPrintingInfo::SideBoth)
        m_boxes[1]->SetResolution(dpi);
}

void TPreViewer::PrintThisPage()
{
    if (!m_document || !m_printing)
        return;
    if (!ConfirmPrint(m_document->GetPaperSize(), false, m_control))
        return;
    // The wrapper reports one page and ignores SetPageIndex, so printing leaves the document on
    // the page shown, and that is the page whose drawings are handed out.
    m_printing->Execute(std::make_shared<TOnePageDoc>(m_document));
}

void TPreViewer::arrange()
{
    // Resize events can arrive before Run has made any box.
    if (!m_boxes[0])
        return;
    const int topHeight = m_top->sizeHint().height();
    m_top->setGeometry(0, 0, width(), topHeight);
    QRect area(0, topHeight, width(), height() - topHeight);
    const bool both = m_document && sideMode() == TPrintingInfo::SideBoth;
    if (both) {
        const int tabHeight = m_tabs->sizeHint().height();
        m_tabs->setGeometry(0, area.top(), width(), tabHeight);
        // Moving the top edge leaves the bottom where it is, so the area shrinks by the height of
        // the tabs.
        area.setTop(area.top() + tabHeight);
        switch (m_tabs->currentIndex()) {
        case 0: {
            // The back takes what the halving leaves: a width of 801 gives 400 to the front and
            // 401 to the back, with no gap.
            const int half = area.width() / 2;
            m_boxes[0]->setGeometry(area.left(), area.top(), half, area.height());
            m_boxes[1]->setGeometry(area.left() + half, area.top(), area.width() - half, area.height());
            m_boxes[0]->show();
            m_boxes[1]->show();
            break;
        }
        case 2:
            m_boxes[1]->setGeometry(area);
            m_boxes[0]->hide();
            m_boxes[1]->show();
            break;
        default:
            m_boxes[0]->setGeometry(area);
            m_boxes[0]->show();
            m_boxes[1]->hide();
            break;
        }
    } else {
        m_boxes[0]->setGeometry(area);
        m_boxes[0]->show();
        // A back box left from an earlier two-sided run would otherwise still cover part of the
        // window.
        if (m_boxes[1])
            m_boxes[1]->hide();
    }
}

void TPreViewer::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    arrange();
}

bool TPreViewer::moveFocusByKey(const QKeyEvent& key, bool enterMovesOn)
{
    const bool page = key.key() == Qt::Key_PageUp || key.key() == Qt::Key_PageDown;
    const bool enter = enterMovesOn && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter);
    // The argument is true for moving on, so only Page Up goes back. The key counts as used even
    // if no other widget could take the focus.
    if (page || enter)
        focusNextPrevChild(key.key() != Qt::Key_PageUp);
    return page || enter;
}

void TPreViewer::keyPressEvent(QKeyEvent* event)
{
    // Enter is not taken here, so QDialog still handles it; only the two spin boxes, through the
    // event filter, use it to move on.
    if (!moveFocusByKey(*event, false))
        QDialog::keyPressEvent(event);
}

// The page and resolution boxes would take Page Up, Page Down and Enter for themselves.
bool TPreViewer::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs before the spin box gets the event, and returning true keeps the key from
    // it. The type check comes first because it makes the cast valid.
    if (event->type() == QEvent::KeyPress && moveFocusByKey(*static_cast<QKeyEvent*>(event), true))
        return true;
    return QDialog::eventFilter(watched, event);
}

void ShowPreview(const std::shared_ptr<I_PrintDocument>& document, I_PrintingDlg& printing, TPrinterControl& control,
                 QWidget* parent, const std::function<void(TPreViewer&)>& onShown)
{
    TPreViewer form(control, parent);
    // The callback has to be in place before Run, which looks at it just before blocking. The form
    // lives on this stack frame, so the callback must not keep a reference to it after the preview
    // closes.
    form.OnShown = onShown;
    form.Run(document, printing);
}
