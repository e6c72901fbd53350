#pragma once
// The guides of the card editor: small red markers on the rulers, one per guide of the
// design, that are dragged out of the rulers, moved, dragged off the card to remove them, and
// edited in a small dialog; the gesture that moves a guide draws its line as an exclusive-or
// ghost in the editor's surface.
//
// Axis 1 is an x guide (a vertical line, its marker on the top ruler), axis 0 a y guide.

#include "document/SheetObject.h"
#include "editor/CardEditor.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

class TCardEdGuideManager;

namespace GuideAxis {
constexpr int Y = 0;
constexpr int X = 1;
}

// A guide's marker on the ruler panel: a red triangle pointing at the card.
class TGuideHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int Size = 7;

    TGuideHandle(TCardEdGuideManager* manager, int axis, qint32 value, QWidget* rulerPanel);

    int Axis() const { return m_axis; }
    qint32 Value() const { return m_value; }
    // True from a press that started a drag of the guide to its release: the marker then
    // draws nothing and only passes the mouse on.
    bool IsDragging() const { return m_dragging; }
    // Puts the marker at its guide's place on the rulers.
    void Place();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TCardEdGuideManager;
    QPointer<TCardEdGuideManager> m_manager;
    int m_axis;
    qint32 m_value;
    bool m_dragging = false;
    int m_handlers = 0;  // handlers of the marker on the stack
};

// The gesture that places a guide: from a press on a ruler or on a marker to the release.
class TGuideEditor : public TMouseOperator {
public:
    explicit TGuideEditor(TCardEdGuideManager* manager);

    bool MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    bool MouseMove(TShiftState shift, int x, int y) override;
    bool MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) override;
    // Ends the gesture without placing; a guide taken from its marker goes back.
    void Cancel() override;
    // A one-pixel red exclusive-or line through the position, across the editor.
    void DrawGhost() override;

    int Axis = GuideAxis::X;
    qint32 Value() const { return m_value; }
    bool IsInside() const { return m_inside; }
    int DevicePosition() const { return m_position; }

    // The guide being moved was taken from this place of its list; an aborted gesture puts
    // it back there.
    void SetTakenGuide(int index, qint32 value);

private:
    static constexpr ColorRef GhostColour = 0x0000FF;  // red

    void track(int x, int y);
    // The ghost's line across the editor at a device position of the axis.
    std::pair<QPoint, QPoint> ghostLine(int position) const;

    TCardEdGuideManager* m_manager;
    qint32 m_value = 0;
    bool m_inside = false;
    int m_position = 0;
    bool m_ghostShown = false;
    int m_takenIndex = -1;
    qint32 m_takenValue = 0;
};

// Keeps one marker per guide of the design, turns presses on the rulers into new guides and
// runs the marker gestures.
class TCardEdGuideManager : public QObject, public TCardEdModule {
    Q_OBJECT
public:
    TCardEdGuideManager();
    ~TCardEdGuideManager() override;

    void SetEditor(TCardEditor* editor) override;

    // A guide at value (1/100 mm) appended to the design's list of the axis, with its marker.
    void AddGuide(int axis, qint32 value);
    // Puts a guide back at index of the axis's list, with a marker.
    void InsertGuide(int axis, int index, qint32 value);
    // Takes the guide at index out of the design's list; its marker leaves the marker list and
    // is answered (the caller frees it).
    TGuideHandle* RemoveGuide(int axis, int index);
    void ClearHandles();
    // One marker per guide of the design.
    void LoadHandles();
    // Every marker to its place on the rulers.
    void PlaceHandles();

    const std::vector<QPointer<TGuideHandle>>& Handles(int axis) const { return m_handles[axis == GuideAxis::X ? 1 : 0]; }
    TGuideEditor* GetGuideEditor() const { return m_editor ? m_guideEditor.get() : nullptr; }

    // The guide line's one-pixel strip of the editor.
    QRect GuideStrip(int axis, qint32 value) const;
    // Device position of a card value of the axis.
    int ToDevice(int axis, qint32 value) const;
    // The card's extent and origin along the axis.
    qint32 Extent(int axis) const;
    qint32 Origin(int axis) const;
    // Whether the gesture of a press on a ruler or a marker runs.
    bool IsRulerDragging() const { return m_rulerDrag; }
    bool IsMarkerDragging() const { return m_markerDrag; }

    // Marker events.
    void HandleEntered(TGuideHandle* handle);
    void HandleLeft(TGuideHandle* handle);
    void HandlePressed(TGuideHandle* handle, Qt::MouseButton button, bool doubleClick, TShiftState shift,
                       const QPoint& global);
    void HandleMoved(TGuideHandle* handle, TShiftState shift, const QPoint& global);
    void HandleReleased(TGuideHandle* handle, Qt::MouseButton button, TShiftState shift, const QPoint& global);
    // The one-guide dialog at the screen point.
    void EditHandle(TGuideHandle* handle, const QPoint& global);
    // Frees a marker once none of its handlers runs any more.
    void FreeHandle(TGuideHandle* handle);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TSheetObject* sheet() const;
    TGuideLineList* guides(int axis) const;
    std::vector<QPointer<TGuideHandle>>& handles(int axis) { return m_handles[axis == GuideAxis::X ? 1 : 0]; }
    TGuideHandle* makeHandle(int axis, qint32 value);
    void invalidateGuide(int axis, qint32 value);
    bool rulerPress(QMouseEvent* event);

    std::unique_ptr<TGuideEditor> m_guideEditor;
    std::vector<QPointer<TGuideHandle>> m_handles[2];  // y, x
    QPointer<QWidget> m_rulerPanel;
    bool m_rulerDrag = false;
    bool m_markerDrag = false;
};
