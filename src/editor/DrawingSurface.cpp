#include "editor/DrawingSurface.h"

#include "platform/Application.h"
#include "platform/Canvas.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <cmath>

// --- plane ---------------------------------------------------------------------------------

TDrawingPlane::TDrawingPlane(QWidget* parent) : QWidget(parent)
{
    // Every pixel comes from the surface: Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    PixelSurface::Hooks hooks;
    hooks.paint = [this](Canvas& canvas, const QRegion& area) { PaintSurface(canvas, area); };
    hooks.hideHandles = [this] { HideHandles(); };
    hooks.showHandles = [this] { ShowHandles(); };
    hooks.drawGhost = [this] { DrawCurrentGhost(); };
    hooks.flush = [this](const QRect& rect) {
        if (m_gathered) {
            *m_gathered += rect;
            return;
        }
        // Feedback shown between two paints is shown as one rectangle: a ghost erased here and
        // drawn there would otherwise make a region of several parts, which the paint engine
        // copies line by line instead of as one block. Parts far apart (a guide line moved
        // a long way) stay apart: the box between them would copy far more than they hold.
        const QRect box = m_flushBox | rect;
        m_flushArea += qint64(rect.width()) * rect.height();
        if (qint64(box.width()) * box.height() <= 4 * m_flushArea + 4096) {
            m_flushBox = box;
            update(box);
        } else {
            update(rect);
        }
    };
    hooks.scheduleRepaint = [this] { scheduleRepaint(); };
    m_surface.setHooks(std::move(hooks));
}

TDrawingPlane::~TDrawingPlane()
{
    m_surface.setHooks({});
}

QRegion TDrawingPlane::TakeGathered()
{
    QRegion area = m_gathered.value_or(QRegion());
    m_gathered.reset();
    return area;
}

void TDrawingPlane::InvalidateArea(const QRect& rect) { m_surface.invalidate(rect); }

void TDrawingPlane::InvalidateAll() { m_surface.invalidateAll(); }

void TDrawingPlane::SetVisibleArea(const QRect& area)
{
    m_visibleSet = true;
    m_surface.setVisibleArea(area);
}

void TDrawingPlane::UpdateNow()
{
    const QRegion dirty = m_surface.dirtyRegion();
    if (dirty.isEmpty())
        return;
    // During a grab the repaint waits: the dirty area stays and the grab repaints it at its end.
    if (m_deferral && m_deferral(this, dirty.boundingRect()))
        return;
    m_surface.repaintDirty();
}

void TDrawingPlane::RepaintDeferred(const QRegion& area)
{
    for (const QRect& r : area)
        m_surface.invalidate(r);
}

void TDrawingPlane::PaintSurface(Canvas& canvas, const QRegion& area)
{
    // A bare plane is white.
    canvas.setBrush(CanvasBrush{0xFFFFFF, BrushStyle::Solid, {}});
    const QRect box = area.boundingRect();
    canvas.fillRect(DeviceRect::fromQRect(box));
}

void TDrawingPlane::scheduleRepaint()
{
    if (m_repaintPosted)
        return;
    m_repaintPosted = true;
    QMetaObject::invokeMethod(this, [this] { runGuarded([this] { repaintFromLoop(); }); }, Qt::QueuedConnection);
}

void TDrawingPlane::repaintFromLoop()
{
    m_repaintPosted = false;
    UpdateNow();
}

void TDrawingPlane::paintEvent(QPaintEvent* event)
{
    m_flushBox = QRect();
    m_flushArea = 0;
    QPainter painter(this);
    m_surface.copyTo(painter, event->region());
}

void TDrawingPlane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_visibleSet)
        m_surface.setVisibleArea(rect());
    if (m_surface.size() != size())
        m_surface.resize(size());
}

// --- scroll box ----------------------------------------------------------------------------

TDrawScrollBox::TDrawScrollBox(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    horizontalScrollBar()->setSingleStep(TDrawingEditor::LineStep);
    verticalScrollBar()->setSingleStep(TDrawingEditor::LineStep);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QSize TDrawScrollBox::FullClientSize() const
{
    const int f = 2 * frameWidth();
    return QSize(std::max(0, width() - f), std::max(0, height() - f));
}

void TDrawScrollBox::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    if (OnAligned)
        OnAligned();
}

void TDrawScrollBox::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    if (OnAligned)
        OnAligned();
}

void TDrawScrollBox::wheelEvent(QWheelEvent* event)
{
    // A notch is 120; touchpads send smaller steps, which are added up to whole notches.
    m_wheelRest += event->angleDelta().y();
    const int notches = m_wheelRest / 120;
    m_wheelRest -= notches * 120;
    event->accept();
    if (notches != 0 && OnWheel)
        OnWheel(notches);
}

// --- editor --------------------------------------------------------------------------------

// The ruler panel tells its editor when it goes, before it takes the editor with it.
class TRulerPanel : public TPaintablePanel, public I_PaintedTexts {
public:
    TRulerPanel(QWidget* owner, TDrawingEditor* editor) : TPaintablePanel(owner), m_editor(editor) {}
    ~TRulerPanel() override
    {
        if (m_editor)
            m_editor->m_rulerPanelGone = true;
    }
    std::vector<TPaintedText> PaintedTexts() const override
    {
        return m_editor ? m_editor->RulerLabels() : std::vector<TPaintedText>{};
    }
    TDrawingEditor* m_editor;
};

namespace {
QColor qcolor(ColorRef c) { return QColor(colorRefRed(c), colorRefGreen(c), colorRefBlue(c)); }
} // namespace

TDrawingEditor::TDrawingEditor(QWidget* owner, ColorRef pageColour) : m_pageColour(pageColour)
{
    auto* rulers = new TRulerPanel(owner, this);
    m_rulerPanel = rulers;
    m_rulerPanel->setOnPaint([this](TPaintablePanel* sender, QPaintEvent* event) {
        runGuarded([&] { paintRulerPanel(sender, event); });
    });
    m_rulerPanel->installEventFilter(this);
    // The panel fills what it repaints with its colour before the rulers are drawn.
    m_rulerPanel->setAttribute(Qt::WA_OpaquePaintEvent);

    m_scrollBox = new TDrawScrollBox(m_rulerPanel);
    m_scrollBox->move(RulerSize, RulerSize);
    m_scrollBox->OnAligned = [this] {
        syncVisibleArea();
        // A strip scrolled into view is painted before the screen shows it; while the view is
        // laid out the coordinate system may still change, so that repaint waits for the loop.
        if (!m_inResize)
            UpdateNow();
        InvalidateRulers();
    };
    m_scrollBox->OnWheel = [this](int notches) { onWheel(notches); };

    m_pagePanel = new TPaintablePanel;
    QPalette palette = m_pagePanel->palette();
    palette.setColor(QPalette::Window, qcolor(m_pageColour));
    m_pagePanel->setPalette(palette);
    m_pagePanel->setOnPaint([this](TPaintablePanel* sender, QPaintEvent* event) {
        runGuarded([&] {
            WidgetCanvas canvas(sender, event->region());
            DrawPlaneFrame(canvas);
        });
    });
    m_pagePanel->resize(0, 0);
    m_scrollBox->setWidget(m_pagePanel);

    setParent(m_pagePanel);
    show();
}

TDrawingEditor::~TDrawingEditor()
{
    if (!m_rulerPanelGone) {
        // Deleted on its own: the view around the plane goes too.
        static_cast<TRulerPanel*>(m_rulerPanel)->m_editor = nullptr;
        m_scrollBox->OnAligned = nullptr;
        m_scrollBox->OnWheel = nullptr;
        m_pagePanel->setOnPaint(nullptr);
        m_rulerPanel->setOnPaint(nullptr);
        setParent(nullptr);
        delete m_rulerPanel;
    }
}

bool TDrawingEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_rulerPanel && event->type() == QEvent::Resize && !m_rulerPanelGone)
        runGuarded([this] { FrameResize(); });
    return TDrawingPlane::eventFilter(watched, event);
}

void TDrawingEditor::SetZoom(int zoom)
{
    if (zoom == m_zoom)
        return;
    // Checked before it is stored, so a refused value leaves the view working.
    if (zoom < -2)
        throw EDrawingEditorException(QStringLiteral("TDrawingEditor.FrameResize"));
    m_zoom = zoom;
    FrameResize();
    Refresh();
}

void TDrawingEditor::FrameResize()
{
    if (m_zoom < -2)
        throw EDrawingEditorException(QStringLiteral("TDrawingEditor.FrameResize"));
    if (m_inResize)
        return;
    m_inResize = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_inResize};

    m_scrollBox->resize(std::max(0, m_rulerPanel->width() - RulerSize), std::max(0, m_rulerPanel->height() - RulerSize));
    const QSize doc = GetDocumentSize();
    if (doc.width() <= 0 || doc.height() <= 0) {
        hide();
        m_pagePanel->hide();
        Surface().resize(QSize());
        return;
    }
    layoutPlane(doc.width(), doc.height());
}

void TDrawingEditor::layoutPlane(qint32 W, qint32 H)
{
    // The plane is resized and then scrolled to its place: the surface places its image once,
    // for the visible part the layout ends with.
    struct Placement {
        PixelSurface& surface;
        explicit Placement(PixelSurface& s) : surface(s) { surface.holdPlacement(true); }
        ~Placement() { surface.holdPlacement(false); }
    } placement(Surface());
    QScrollBar* hbar = m_scrollBox->horizontalScrollBar();
    QScrollBar* vbar = m_scrollBox->verticalScrollBar();
    const QSize client = m_scrollBox->FullClientSize();
    const int cw = client.width();
    const int ch = client.height();

    // The document point under the centre of the view, while the old layout is in place.
    const QPoint centre(m_scrollBox->viewport()->width() / 2, m_scrollBox->viewport()->height() / 2);
    if (!isHidden() && width() > 0 && height() > 0) {
        const QPoint planeOrigin = mapTo(m_scrollBox->viewport(), QPoint(0, 0));
        m_viewCentre = QPointF(width() > 0 ? (centre.x() - planeOrigin.x()) * double(W) / width() : 0,
                               height() > 0 ? (centre.y() - planeOrigin.y()) * double(H) / height() : 0);
    }

    // Exact integer arithmetic: a plane that fits exactly must not lose a pixel to rounding.
    const qint64 numX = cw - 2 * m_margin;  // fx = numX / W
    const qint64 numY = ch - 2 * m_margin;  // fy = numY / H
    m_pagePanel->resize(0, 0);
    bool showH = false, showV = false;
    qint64 planeW = 0, planeH = 0;
    int pageW = cw, pageH = ch;
    const int room = std::max(ScrollBarRoom, m_scrollBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // Division that drops the fraction toward zero, as the sizes are truncated.
    // Sizes beyond what a widget can take are kept within it.
    constexpr qint64 MaxPlane = QWIDGETSIZE_MAX - 64;
    const auto scaled = [](qint64 value, qint64 mul, qint64 div) {
        return qint64(std::min<__int128>(__int128(value) * mul / div, MaxPlane));
    };

    const auto fitWidth = [&] {
        qint64 a = numX;
        qint64 b = scaled(a, H, W);
        if (b > numY) {
            a = numX - room;
            b = scaled(a, H, W);
        }
        planeW = a;
        planeH = b;
        pageW = cw;
        if (planeH < ch) {
            pageH = ch;
        } else {
            pageH = int(planeH) + 2 * m_margin;
            showV = true;
        }
    };
    const auto fitHeight = [&] {
        qint64 b = numY;
        qint64 a = scaled(b, W, H);
        if (a > numX) {
            b = numY - room;
            a = scaled(b, W, H);
        }
        planeW = a;
        planeH = b;
        pageH = ch;
        if (planeW < cw) {
            pageW = cw;
        } else {
            pageW = int(planeW) + 2 * m_margin;
            showH = true;
        }
    };

    if (numX < 1 || numY < 1) {
        planeW = planeH = 0;
    } else if (m_zoom >= 1) {
        // s = min(fx, fy) = num / den, compared by cross-multiplying.
        const bool byWidth = numX * H <= numY * W;
        const qint64 num = byWidth ? numX : numY;
        const qint64 den = byWidth ? W : H;
        planeW = scaled(W * num, m_zoom, den * 100);
        planeH = scaled(H * num, m_zoom, den * 100);
        if (m_zoom > 100) {
            pageW = int(std::max<qint64>(planeW + 2 * m_margin, cw));
            pageH = int(std::max<qint64>(planeH + 2 * m_margin, ch));
            showH = showV = true;
        }
    } else if (m_zoom == -1 || (m_zoom == 0 && W < H)) {
        fitWidth();
    } else {
        fitHeight();
    }

    // A window too small for the margins leaves no plane: it is hidden like a document
    // without size.
    if (planeW < 1 || planeH < 1) {
        hide();
        m_pagePanel->hide();
        Surface().resize(QSize());
        m_scrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return;
    }

    m_scrollBox->setHorizontalScrollBarPolicy(showH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_scrollBox->setVerticalScrollBarPolicy(showV ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_pagePanel->resize(std::max(0, pageW), std::max(0, pageH));
    // The ranges follow the page panel at once, also while the window is not shown yet.
    QWidget* viewport = m_scrollBox->viewport();
    const int viewW = showV ? cw - m_scrollBox->verticalScrollBar()->sizeHint().width() : cw;
    const int viewH = showH ? ch - m_scrollBox->horizontalScrollBar()->sizeHint().height() : ch;
    hbar->setRange(0, std::max(0, pageW - (viewport->isVisible() ? viewport->width() : viewW)));
    vbar->setRange(0, std::max(0, pageH - (viewport->isVisible() ? viewport->height() : viewH)));

    // Centred on the page panel, or on the client area left beside the one scroll bar shown.
    const int barExtent = m_scrollBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollBox);
    const int refW = (showV && !showH) ? cw - barExtent : pageW;
    const int refH = (showH && !showV) ? ch - barExtent : pageH;
    const int left = (refW - int(planeW)) / 2;
    const int top = (refH - int(planeH)) / 2;
    setGeometry(left, top, int(planeW), int(planeH));
    if (Surface().size() != size())
        Surface().resize(size());
    m_pagePanel->show();
    show();

    // The remembered document point goes back under the centre of the view.
    const QPoint viewCentre(m_scrollBox->viewport()->width() / 2, m_scrollBox->viewport()->height() / 2);
    const QPoint now = mapTo(m_scrollBox->viewport(), QPoint(0, 0)) +
                       QPoint(int(std::lround(m_viewCentre.x() * planeW / W)), int(std::lround(m_viewCentre.y() * planeH / H)));
    hbar->setValue(hbar->value() + now.x() - viewCentre.x());
    vbar->setValue(vbar->value() + now.y() - viewCentre.y());
    syncVisibleArea();
    m_pagePanel->update();
    InvalidateRulers();
}

void TDrawingEditor::syncVisibleArea()
{
    if (!m_scrollBox)
        return;
    QWidget* viewport = m_scrollBox->viewport();
    const QRect view(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    SetVisibleArea(view.intersected(rect()));
}

void TDrawingEditor::DrawPlaneFrame(Canvas& canvas)
{
    if (isHidden())
        return;
    const QRect g = geometry();
    canvas.setPen(CanvasPen{0, 1, PenStyle::Solid, PenMode::Copy});
    canvas.setBrush(CanvasBrush{0, BrushStyle::Clear, {}});
    canvas.rectangle({g.left() - 1, g.top() - 1, g.left() + g.width() + 1, g.top() + g.height() + 1});
}

void TDrawingEditor::InvalidateRulers()
{
    m_rulerPicture = QImage();
    m_rulerPanel->update();
}

TDrawingEditor::RulerKey TDrawingEditor::rulerKey() const
{
    return RulerKey{m_rulerPanel->size(), mapTo(m_rulerPanel, QPoint(0, 0)), size(), GetDocumentSize(), GetOrigin(), isHidden()};
}

void TDrawingEditor::paintRulerPanel(TPaintablePanel* panel, QPaintEvent* event)
{
    const RulerKey key = rulerKey();
    if (m_rulerPicture.isNull() || key != m_rulerPictureKey) {
        // The panel's colour under the ticks and labels, drawn once for the whole panel.
        m_rulerPicture = QImage();
        if (!key.panel.isEmpty()) {
            QImage picture(key.panel, QImage::Format_RGB32);
            QPainter painter(&picture);
            painter.fillRect(picture.rect(), panel->palette().brush(panel->backgroundRole()));
            PainterCanvas canvas(painter, key.panel, panel->logicalDpiX(), panel->logicalDpiY());
            DrawRulers(canvas);
            painter.end();
            m_rulerPicture = std::move(picture);
        }
        m_rulerPictureKey = key;
    }
    WidgetCanvas canvas(panel, event->region());
    if (!m_rulerPicture.isNull())
        for (const QRect& r : event->region())
            canvas.painter()->drawImage(r.topLeft(), m_rulerPicture, r);
    drawMarks(canvas);
}

void TDrawingEditor::ScrollLines(int lines)
{
    QScrollBar* vbar = m_scrollBox->verticalScrollBar();
    vbar->setValue(vbar->value() + lines * vbar->singleStep());
}

void TDrawingEditor::onWheel(int notches)
{
    // Turning the wheel away from the user scrolls up.
    ScrollLines(-notches * QApplication::wheelScrollLines());
}

namespace {

// The scale value of a ruler: pixels for two millimetres.
int rulerScale(int pixels, qint32 length) { return int(200LL * pixels / length); }

// The tick at k hundredths of a millimetre from the origin, for scale value e.
struct Tick {
    int length;
    int penWidth;
    bool labelled;
};
std::optional<Tick> tickAt(qint64 k, int e)
{
    if (e > 7) {
        if (k % 1000 == 0)
            return Tick{7, 2, true};
        if (k % 500 == 0)
            return Tick{10, 1, false};
        return Tick{7, 1, false};
    }
    if (k % 1000 == 0)
        return Tick{10, 1, true};
    if (k % 500 == 0)
        return Tick{7, 1, false};
    return std::nullopt;
}

// The numbers' size in points for scale value e.
int labelPoints(int e) { return e < 7 ? 7 : std::clamp(e, 7, 9); }

// The distance between numbers (hundredths of a millimetre): every 10 mm, or 20 mm at small
// scales, and wider steps where the numbers would otherwise run together.
qint64 labelStep(int e, int pixels, qint32 length, int widest)
{
    constexpr int Gap = 4;
    qint64 step = e < 7 ? 2000 : 1000;
    static constexpr qint64 wider[] = {5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000};
    for (qint64 next : wider) {
        if (step * pixels >= qint64(widest + Gap) * length)
            break;
        step = next;
    }
    return step;
}

CanvasFont rulerFont(int points, int dpiY)
{
    CanvasFont font;
    font.name = QStringLiteral("ＭＳ ゴシック");
    font.height = -int(std::lround(points * dpiY / 72.0));
    return font;
}

} // namespace

std::vector<TDrawingEditor::RulerLabel> TDrawingEditor::rulerLabels(Canvas& canvas) const
{
    std::vector<RulerLabel> labels;
    const QSize doc = GetDocumentSize();
    const qint32 W = doc.width(), H = doc.height();
    if (W <= 0 || H <= 0 || isHidden())
        return labels;
    const QPoint o = GetOrigin();
    const QPoint p = mapTo(m_rulerPanel, QPoint(0, 0));
    const int pw = width(), ph = height();
    // The numbers keep clear of the corner, the top ruler's right of it and the left ruler's
    // below it, and show whole or not at all at the panel's far edges.
    const QRect panel = m_rulerPanel->rect();
    const QRect topRoom(RulerSize, 0, std::max(0, panel.width() - RulerSize), RulerSize);
    const QRect leftRoom(0, RulerSize, RulerSize, std::max(0, panel.height() - RulerSize));

    canvas.save();
    const auto measure = [&](int points, const QString& text) {
        canvas.setFont(rulerFont(points, canvas.dpiY()));
        return canvas.textExtent(text);
    };

    // Top ruler.
    const int ex = rulerScale(pw, W);
    const qint64 lastX = qint64(W) - 2LL * o.x();
    if (lastX >= 0) {
        const int points = labelPoints(ex);
        const qint64 step = labelStep(ex, pw, W, measure(points, QString::number(lastX / 100)).width());
        for (qint64 k = 0; k <= lastX; k += step) {
            const auto tick = tickAt(k, ex);
            if (!tick || !tick->labelled)
                continue;
            const int x = p.x() + RoundToInt32((o.x() + k) * (long double)pw / W);
            const QString text = QString::number(k / 100);
            const QSize extent = measure(points, text);
            const QRect r(x - extent.width() / 2, RulerSize - tick->length - extent.height(), extent.width(), extent.height());
            if (topRoom.contains(r))
                labels.push_back({{text, topRoom, r}, points});
        }
    }
    // Left ruler.
    const int ey = rulerScale(ph, H);
    const qint64 lastY = qint64(H) - 2LL * o.y();
    if (lastY >= 0) {
        const int points = labelPoints(ey);
        const qint64 step = labelStep(ey, ph, H, measure(points, QString::number(lastY / 100)).height());
        for (qint64 k = 0; k <= lastY; k += step) {
            const auto tick = tickAt(k, ey);
            if (!tick || !tick->labelled)
                continue;
            const int y = p.y() + RoundToInt32((o.y() + k) * (long double)ph / H);
            const QString text = QString::number(k / 100);
            const QSize extent = measure(points, text);
            const QRect r(RulerSize - tick->length - extent.width(), y - extent.height() / 2, extent.width(), extent.height());
            if (leftRoom.contains(r))
                labels.push_back({{text, leftRoom, r}, points});
        }
    }
    canvas.restore();
    return labels;
}

std::vector<TPaintedText> TDrawingEditor::RulerLabels() const
{
    QImage scratch(1, 1, QImage::Format_RGB32);
    ImageCanvas canvas(scratch, logicalDpiX(), logicalDpiY());
    std::vector<TPaintedText> texts;
    for (const RulerLabel& label : rulerLabels(canvas))
        texts.push_back(label.text);
    return texts;
}

void TDrawingEditor::DrawRulers(Canvas& canvas)
{
    const QSize doc = GetDocumentSize();
    const qint32 W = doc.width(), H = doc.height();
    if (W <= 0 || H <= 0 || isHidden())
        return;
    const QPoint o = GetOrigin();
    const QPoint p = mapTo(m_rulerPanel, QPoint(0, 0));
    const int pw = width(), ph = height();

    // Only the ticks and numbers that meet the repainted area are drawn: a moving mark
    // repaints two one-pixel strips, and the numbers' text is what costs.
    const std::optional<Region>& exposed = canvas.baseClip();
    const auto meets = [&](const QRect& r) { return !exposed || exposed->toQRegion().intersects(r); };
    canvas.save();
    canvas.setBrush(CanvasBrush{0, BrushStyle::Clear, {}});
    for (const RulerLabel& label : rulerLabels(canvas)) {
        if (!meets(label.text.extent))
            continue;
        canvas.setFont(rulerFont(label.points, canvas.dpiY()));
        canvas.textOut(label.text.extent.left(), label.text.extent.top(), label.text.text);
    }
    canvas.restore();

    canvas.save();
    // Top ruler.
    const int ex = rulerScale(pw, W);
    for (qint64 k = 0; k <= qint64(W) - 2LL * o.x(); k += 100) {
        const int x = p.x() + RoundToInt32((o.x() + k) * (long double)pw / W);
        if (x <= RulerSize || !meets(QRect(x - 1, 0, 3, RulerSize)))
            continue;
        const auto tick = tickAt(k, ex);
        if (!tick)
            continue;
        canvas.setPen(CanvasPen{0, tick->penWidth, PenStyle::Solid, PenMode::Copy});
        canvas.moveTo(x, RulerSize);
        canvas.lineTo(x, RulerSize - tick->length);
    }
    // Left ruler.
    const int ey = rulerScale(ph, H);
    for (qint64 k = 0; k <= qint64(H) - 2LL * o.y(); k += 100) {
        const int y = p.y() + RoundToInt32((o.y() + k) * (long double)ph / H);
        if (y <= RulerSize || !meets(QRect(0, y - 1, RulerSize, 3)))
            continue;
        const auto tick = tickAt(k, ey);
        if (!tick)
            continue;
        canvas.setPen(CanvasPen{0, tick->penWidth, PenStyle::Solid, PenMode::Copy});
        canvas.moveTo(RulerSize, y);
        canvas.lineTo(RulerSize - tick->length, y);
    }
    canvas.restore();
}

void TDrawingEditor::drawMarks(Canvas& canvas)
{
    const QSize doc = GetDocumentSize();
    if (m_markFlags == 0 || doc.width() <= 0 || doc.height() <= 0 || isHidden())
        return;
    const QPoint p = mapTo(m_rulerPanel, QPoint(0, 0));
    const int dx = RoundToInt32((long double)width() * m_markPoint.x() / doc.width());
    const int dy = RoundToInt32((long double)height() * m_markPoint.y() / doc.height());
    const QRect box(m_scrollBox->geometry().topLeft(), m_scrollBox->viewport()->size());
    // Each mark is a one-pixel line across the panel with every pixel inverted: filled as a
    // one-pixel rectangle that inverts what lies under it, which is what the inverting pen
    // gives and far cheaper for the painter.
    const auto invert = [&](const QRect& line) {
        if (QPainter* painter = canvas.painter()) {
            painter->save();
            painter->setCompositionMode(QPainter::RasterOp_NotDestination);
            painter->fillRect(line, Qt::black);
            painter->restore();
            return;
        }
        canvas.save();
        canvas.setPen(CanvasPen{0, 1, PenStyle::Solid, PenMode::Not});
        canvas.moveTo(line.left(), line.top());
        canvas.lineTo(line.left() + (line.width() > 1 ? line.width() : 0), line.top() + (line.height() > 1 ? line.height() : 0));
        canvas.restore();
    };
    if ((m_markFlags & MarkTop) && p.x() + dx >= box.left() && p.x() + dx <= box.right())
        invert(QRect(p.x() + dx, 0, 1, m_rulerPanel->height()));
    if ((m_markFlags & MarkLeft) && p.y() + dy >= box.top() && p.y() + dy <= box.bottom())
        invert(QRect(0, p.y() + dy, m_rulerPanel->width(), 1));
}

std::pair<QRect, QRect> TDrawingEditor::markStrips() const
{
    // A mark line crosses the whole panel, but only its part in the ruler bands is not
    // covered by the scroll box.
    const QSize doc = GetDocumentSize();
    if (m_markFlags == 0 || doc.width() <= 0 || doc.height() <= 0 || isHidden())
        return {};
    const QPoint p = mapTo(m_rulerPanel, QPoint(0, 0));
    std::pair<QRect, QRect> strips;
    if (m_markFlags & MarkTop)
        strips.first = QRect(p.x() + RoundToInt32((long double)width() * m_markPoint.x() / doc.width()), 0, 1, RulerSize);
    if (m_markFlags & MarkLeft)
        strips.second = QRect(0, p.y() + RoundToInt32((long double)height() * m_markPoint.y() / doc.height()), RulerSize, 1);
    return strips;
}

void TDrawingEditor::SetCursorMark(const QPoint& point, int flags)
{
    // The marks are drawn over the rulers; repainting their strips of the two bands erases
    // the old ones and shows the new ones. A strip that stays where it was is left alone.
    const auto old = markStrips();
    m_markPoint = point;
    m_markFlags = flags & (MarkTop | MarkLeft);
    const auto now = markStrips();
    const auto repaint = [this](const QRect& before, const QRect& after) {
        if (before == after)
            return;
        // A mark moved a few pixels repaints the one block from the old strip to the new.
        const QRect box = before | after;
        if (!before.isEmpty() && !after.isEmpty()
            && qint64(box.width()) * box.height() > 4 * (qint64(before.width()) * before.height() + qint64(after.width()) * after.height())) {
            updateRulers(QRegion(before) + after);
            return;
        }
        updateRulers(box);
    };
    repaint(old.first, now.first);
    repaint(old.second, now.second);
    if (OnCursorMove)
        OnCursorMove(this);
}

void TDrawingEditor::HideCursorMark()
{
    const auto old = markStrips();
    m_markFlags = 0;
    for (const QRect& r : {old.first, old.second})
        if (!r.isEmpty())
            updateRulers(r);
    if (OnCursorMove)
        OnCursorMove(this);
}

QPoint TDrawingEditor::GetCursorMarkPos() const { return m_markPoint - GetOrigin(); }

void TDrawingEditor::updateRulers(const QRegion& area)
{
    if (m_rulersGathered)
        *m_rulersGathered += area;
    else
        m_rulerPanel->update(area);
}

void TDrawingEditor::ShowFeedbackNow(const std::function<void()>& change)
{
    if (m_rulersGathered) {  // within an outer call, which shows everything
        change();
        return;
    }
    GatherFlushes();
    m_rulersGathered = QRegion();
    try {
        change();
    } catch (...) {
        showGathered(false);
        throw;
    }
    showGathered(true);
}

void TDrawingEditor::showGathered(bool now)
{
    const QRegion plane = TakeGathered();
    const QRegion rulers = m_rulersGathered.value_or(QRegion());
    m_rulersGathered.reset();
    // Painted at once, the plane and then the rulers: each repaint paints only its own widget
    // (a parent's repaint leaves its opaque children as they are).
    const bool paintNow = now && isVisible() && !testAttribute(Qt::WA_WState_InPaintEvent)
                          && !m_rulerPanel->testAttribute(Qt::WA_WState_InPaintEvent);
    if (paintNow) {
        if (!plane.isEmpty())
            repaint(plane);
        if (!rulers.isEmpty())
            m_rulerPanel->repaint(rulers);
    } else {
        update(plane);
        m_rulerPanel->update(rulers);
    }
}
