#pragma once
// The drawing surface: a plane on which a document measured in hundredths of a millimetre is
// drawn through its coordinate system, and the editing view built around it.
//
// TDrawingPlane paints every pixel itself through a PixelSurface: its paint event only copies
// the surface to the screen, so feedback can be drawn into the surface at any time.
//
// TDrawingEditor is such a plane inside an editing view: a ruler panel with a 30-pixel ruler
// band along its top and left, a scroll box at (30, 30), a page panel in the page colour inside
// the scroll box, and the plane on the page panel with a margin and a black frame. The zoom is
// relative to the size at which the whole document fits. The owner places RulerPanel().

#include "base/BasicForm.h"
#include "base/Coordinate.h"
#include "base/PaintedTexts.h"
#include "controls/MouseController.h"
#include "platform/CanvasTypes.h"
#include "platform/Exception.h"
#include "platform/PixelSurface.h"

#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <optional>

class Canvas;

VREL_DECLARE_EXCEPTION(EDrawingEditorException, Exception)

class TDrawingPlane : public QWidget, public I_DeferredPaintTarget {
    Q_OBJECT
public:
    explicit TDrawingPlane(QWidget* parent = nullptr);
    ~TDrawingPlane() override;

    TCoordSystem& CoordSystem() { return m_coordSystem; }
    const TCoordSystem& CoordSystem() const { return m_coordSystem; }
    PixelSurface& Surface() { return m_surface; }

    // Marks the device rectangle for repainting (the background is not erased first: the
    // content paints every pixel).
    void InvalidateArea(const QRect& rect);
    void InvalidateAll();
    // The part of the plane on the screen (plane pixels); the whole plane unless an owner
    // that scrolls it says otherwise.
    void SetVisibleArea(const QRect& area);
    // Repaints what is dirty now instead of from the event loop (unless it is deferred).
    void UpdateNow();

    // While set, a repaint that falls due is first offered to this function; when it answers
    // true the repaint is deferred (it comes back through RepaintDeferred).
    void SetPaintDeferral(std::function<bool(QWidget*, const QRect&)> deferral) { m_deferral = std::move(deferral); }
    void RepaintDeferred(const QRegion& area) override;

protected:
    // While gathering, the pixels the surface shows are collected instead of being asked of
    // Qt's repaint queue; TakeGathered() ends the gathering and answers them.
    void GatherFlushes() { m_gathered = QRegion(); }
    QRegion TakeGathered();

    // Paints the content clipped to area; the canvas is in plane pixels.
    virtual void PaintSurface(Canvas& canvas, const QRegion& area);
    // Grab handles and the current ghost, drawn into the surface around every repaint.
    virtual void HideHandles() {}
    virtual void ShowHandles() {}
    virtual void DrawCurrentGhost() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRepaint();
    void repaintFromLoop();

    TCoordSystem m_coordSystem;
    PixelSurface m_surface;
    std::function<bool(QWidget*, const QRect&)> m_deferral;
    bool m_repaintPosted = false;
    QRect m_flushBox;  // feedback waiting to be shown
    qint64 m_flushArea = 0;  // pixels of the parts that made it
    bool m_visibleSet = false;
    std::optional<QRegion> m_gathered;
};

// A scroll area that tells its owner whenever its content has moved or been laid out again,
// and hands wheel turns to it.
class TDrawScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TDrawScrollBox(QWidget* parent = nullptr);

    std::function<void()> OnAligned;
    // Whole wheel notches (positive: away from the user); partial turns of touchpads are
    // added up until they make a whole notch.
    std::function<void(int notches)> OnWheel;

    // The client size with both scroll bars hidden.
    QSize FullClientSize() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int m_wheelRest = 0;
};

class TDrawingEditor : public TDrawingPlane {
    Q_OBJECT
public:
    static constexpr int RulerSize = 30;
    static constexpr int LineStep = 64;
    static constexpr int ScrollBarRoom = 16;

    enum MarkFlags { MarkTop = 1, MarkLeft = 2 };

    // owner: the widget the ruler panel is made in. pageColour: the colour around the plane.
    TDrawingEditor(QWidget* owner, ColorRef pageColour);
    ~TDrawingEditor() override;

    QWidget* RulerPanel() const { return m_rulerPanel; }
    TDrawScrollBox* ScrollBox() const { return m_scrollBox; }
    QWidget* PagePanel() const { return m_pagePanel; }

    int GetZoom() const { return m_zoom; }
    // 1 and above: percent of the size at which the whole document fits; 0: fit the narrower
    // side; -1: fit the width; -2: fit the height. Others raise
    // "TDrawingEditor.FrameResize" and leave the zoom as it was.
    void SetZoom(int zoom);
    int GetMargin() const { return m_margin; }

    // Ruler marks of the mouse position (1/100 mm from the document's edge).
    void SetCursorMark(const QPoint& point, int flags);
    void HideCursorMark();
    // The mark point counted from the document's origin.
    QPoint GetCursorMarkPos() const;
    int GetCursorMarkFlags() const { return m_markFlags; }
    // Runs change (feedback drawn into the surface, ruler marks moved) and shows what it
    // changed at once, the plane's pixels and the rulers' marks each painted once, so a
    // gesture that follows the mouse queues nothing for the event loop.
    void ShowFeedbackNow(const std::function<void()>& change);
    std::function<void(TDrawingEditor* sender)> OnCursorMove;

    // Scrolls the view down by lines times the vertical line step (negative: up); the wheel
    // lands here.
    virtual void ScrollLines(int lines);
    // Lays the view out again (on every resize of the ruler panel and every zoom change).
    virtual void FrameResize();

protected:
    virtual void DrawPlaneFrame(Canvas& canvas);
    // Redraws the rulers on the panel (their ticks and labels are drawn again first).
    virtual void InvalidateRulers();
    virtual void Refresh() = 0;
    // The ruler bands' ticks and labels, without the marks.
    virtual void DrawRulers(Canvas& canvas);
public:
    // The rulers' numbers as they are drawn (ruler panel pixels), each in its room: the top
    // ruler right of the corner, the left ruler below it.
    std::vector<TPaintedText> RulerLabels() const;

protected:
    // (width, height) and (x, y) of the document in 1/100 mm.
    virtual QSize GetDocumentSize() const = 0;
    virtual QPoint GetOrigin() const = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TRulerPanel;

    // What the ruler picture depends on; a change makes it drawn again.
    struct RulerKey {
        QSize panel;
        QPoint planeAt;
        QSize plane;
        QSize document;
        QPoint origin;
        bool hidden = true;
        bool operator==(const RulerKey&) const = default;
    };
    RulerKey rulerKey() const;
    struct RulerLabel {
        TPaintedText text;
        int points = 0;
    };
    // The numbers of both rulers: every 10 mm (20 mm at small scales), or a wider step where
    // they would run together; a number that would reach into the corner is left out.
    std::vector<RulerLabel> rulerLabels(Canvas& canvas) const;
    void paintRulerPanel(TPaintablePanel* panel, QPaintEvent* event);
    void layoutPlane(qint32 docW, qint32 docH);
    void drawMarks(Canvas& canvas);
    // The ruler pixels the shown marks cover: the top strip and the left strip (empty when
    // not shown).
    std::pair<QRect, QRect> markStrips() const;
    void syncVisibleArea();
    void updateRulers(const QRegion& area);
    void showGathered(bool now);
    void onWheel(int notches);

    int m_margin = 10;
    int m_markFlags = 0;
    QPoint m_markPoint;
    TPaintablePanel* m_rulerPanel = nullptr;
    bool m_rulerPanelGone = false;
    TDrawScrollBox* m_scrollBox = nullptr;
    TPaintablePanel* m_pagePanel = nullptr;
    ColorRef m_pageColour;
    int m_zoom = 100;
    QPointF m_viewCentre;
    bool m_inResize = false;
    // The rulers without the marks, as the panel shows them: a moving mark then repaints its
    // two one-pixel strips by copying them from here instead of drawing ticks and labels.
    QImage m_rulerPicture;
    RulerKey m_rulerPictureKey;
    std::optional<QRegion> m_rulersGathered;  // ruler pixels to show, while ShowFeedbackNow runs
};
