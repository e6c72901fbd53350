#pragma once
// A read-only preview of one card face (background and objects), scaled to fit a control of a
// dialog inside a lowered frame. The template dialogs show the design about to be chosen with
// it. Pressing on the preview and moving past the drag distance drags it (with
// CardPreviewMimeType), so that a dialog can take the preview dropped on another control.

#include "editor/DrawingSurface.h"

class QFrame;
class TCardData;
struct TLabelGeometry;

class TCardDataViewer : public TDrawingPlane {
    Q_OBJECT
public:
    static constexpr int HostMargin = 10;  // on each side of the host's client area
    static constexpr int FrameWidth = 2;   // of the lowered frame around the preview

    // The format of the viewer's drag (no payload: the drop target looks at the drag source).
    static QString CardPreviewMimeType();

    // The viewer and its frame are made in host, whose resizes lay the preview out again. The
    // frame (a child of host) owns the viewer.
    explicit TCardDataViewer(QWidget* host);
    ~TCardDataViewer() override;

    QFrame* FramePanel() const { return m_frame; }
    TCardData* GetCardData() const { return m_cardData; }

    // Shows the card data (not owned; null for none) at the size of the geometry.
    void SetCardData(TCardData* cardData, const TLabelGeometry& geometry);
    // Fits and centres the preview in the host; the frame is hidden when there is nothing to
    // show or no room to show it.
    void LayoutInHost();

protected:
    void PaintSurface(Canvas& canvas, const QRegion& area) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* m_host;
    QFrame* m_frame;
    TCardData* m_cardData = nullptr;
    qint32 m_cardWidth = 0;
    qint32 m_cardHeight = 0;
    bool m_pressed = false;
    QPoint m_pressPoint;
};
