#pragma once
// The card editor: the editing canvas of one card face. It shows the card that its editing
// unit names as current, paints it with its guides, keeps the selection with its grab handles
// and hands every user action to one of its modules (painter, selector, mouse controller,
// draw modes, guide snapper). Every mouse gesture is one TMouseOperator.
//
// Everything drawn outside a repaint (ghosts, rubber bands, grab handles) goes into the plane's
// pixel surface; a repaint hides the handles, paints, shows the handles and redraws the ghost
// of the running gesture, so the surface always equals a fresh full render plus feedback.

#include "document/CardObject.h"
#include "document/DrawObject.h"
#include "document/EditingUnit.h"
#include "editor/DrawingSurface.h"

#include <QPoint>
#include <QPointer>
#include <memory>
#include <vector>

VREL_DECLARE_EXCEPTION(ECardEditorException, Exception)

class TCardEditor;
class TDrawObjModifier;
class TDrawObjModifierList;
class TCardEdMouseController;
class TCardEdDrawModes;
class TCardEdPopupMenu;
class QMenu;
class TCardEdGuideManager;
class TSheetObject;
class TMouseMoveOperator;
class TMouseTargetOperator;
class TCardDropTarget;
class DropTargetBinding;

// One mouse gesture. MouseDown and MouseMove answer true to stay current; MouseUp answers
// false when the gesture is finished. DrawGhost inverts the feedback: called once to erase it
// before every change and once to draw it afterwards.
class TMouseOperator {
public:
    TMouseOperator() = default;
    virtual ~TMouseOperator();
    TMouseOperator(const TMouseOperator&) = delete;
    TMouseOperator& operator=(const TMouseOperator&) = delete;

    virtual void SetEditor(TCardEditor* editor) { m_editor = editor; }
    TCardEditor* GetEditor() const { return m_editor; }

    virtual bool MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y);
    virtual bool MouseMove(TShiftState shift, int x, int y);
    virtual bool MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y);
    virtual void Cancel() {}
    virtual void DrawGhost() = 0;

    // Tracked points: device (editor pixels) and card (1/100 mm).
    QPoint StartDevice() const { return m_startDevice; }
    QPoint StartCard() const { return m_startCard; }
    QPoint CurrentDevice() const { return m_currentDevice; }
    QPoint CurrentCard() const { return m_currentCard; }

    bool Snap = true;          // tracked points snap to grid and guides
    bool NoRulerMark = false;  // tracking leaves the ruler marks alone

protected:
    // Clamps the point into the client area and converts it (snapped when Snap is set).
    void TrackPoint(int x, int y);
    void StartTracking(int x, int y);
    // TrackPoint, then the ruler marks go to the current card point.
    void TrackTo(int x, int y);

    TCardEditor* m_editor = nullptr;
    QPoint m_startDevice, m_startCard, m_currentDevice, m_currentCard;
};

// A replaceable part of the editor.
class TCardEdModule {
public:
    virtual ~TCardEdModule() = default;
    // Attaches the module (nullptr detaches).
    virtual void SetEditor(TCardEditor* editor) { m_editor = editor; }
    TCardEditor* GetEditor() const { return m_editor; }

protected:
    TCardEditor* m_editor = nullptr;
};

// Something the application adds to the editor; one per class.
class TCardEdExtension {
public:
    virtual ~TCardEdExtension() = default;
    virtual void SetEditor(TCardEditor* editor) { m_editor = editor; }

protected:
    TCardEditor* m_editor = nullptr;
};

// Paints the card face: background, the objects that meet the repainted area, the guides.
class TCardEdPainter : public TCardEdModule {
public:
    virtual void Paint(Canvas& canvas, const QRect& area, TDrawingContext& context);
    virtual void PaintGuides(Canvas& canvas);
    // A rectangle one pixel outside the editor, on the page panel's canvas.
    virtual void PaintCardFrame(Canvas& canvas);
};

// Snapping of tracked points and moved rectangles to the grid and the guides of the sheet.
// Axis 1 is x, axis 0 is y.
class TCardEdGuideSnapper : public TCardEdModule {
public:
    struct Result {
        qint32 card = 0;   // 1/100 mm
        int device = 0;    // editor pixels
        bool snapped = false;
    };
    // A device value of the axis snapped to the grid, the card's edges and inset lines, and
    // the guides, as the sheet asks.
    virtual Result SnapCoordinate(int axis, int device) const;
    // The device point as a card point and a device point; with noSnap the plain conversion.
    virtual void SnapPoint(const QPoint& device, bool noSnap, QPoint& card, QPoint& snappedDevice) const;
    // The offset (1/100 mm) that takes the starting card rectangle to the moved device
    // rectangle with one of its edges on the grid or a guide.
    virtual QPoint SnapRect(const TCoordRect& start, const TRect& moved) const;
    // The sheet snaps to the grid or to guides.
    virtual bool IsSnapping() const;
};

// The selection: objects newest first and, index for index, their modifiers.
class TCardEdSelector : public TCardEdModule {
public:
    TCardEdSelector();
    ~TCardEdSelector() override;

    const TDrawObjList& Objects() const { return m_objects; }
    TDrawObjModifierList& Modifiers() { return *m_modifiers; }

    int AddSelection(TDrawObject* object);
    void RemoveSelection(TDrawObject* object);
    void Clear();
    void SelectAll();
    void UpdateModifiers();
    void SetHandlesVisible(bool visible);
    // 0 nothing selected; 3 none Locked; 2 all Locked; 1 some Locked.
    int GetLockState() const;

private:
    TDrawObjList m_objects;
    std::unique_ptr<TDrawObjModifierList> m_modifiers;
};

class TCardEditor : public TDrawingEditor {
    Q_OBJECT
public:
    static constexpr ColorRef PageColour = 0x00DCFFFF;

    explicit TCardEditor(QWidget* owner);
    ~TCardEditor() override;

    // --- modules ---------------------------------------------------------------------------
    void SetPainter(std::unique_ptr<TCardEdPainter> module);
    void SetSelector(std::unique_ptr<TCardEdSelector> module);
    void SetMouseController(std::unique_ptr<TCardEdMouseController> module);
    void SetDrawModes(std::unique_ptr<TCardEdDrawModes> module);
    void SetPopupMenu(std::unique_ptr<TCardEdPopupMenu> module);
    void SetGuideSnapper(std::unique_ptr<TCardEdGuideSnapper> module);
    void SetGuideManager(std::unique_ptr<TCardEdGuideManager> module);
    TCardEdPainter* GetPainter() const { return m_painter.get(); }
    TCardEdSelector* GetSelector() const { return m_selector.get(); }
    TCardEdMouseController* GetMouseController() const { return m_mouse.get(); }
    TCardEdDrawModes* GetDrawModes() const { return m_drawModes.get(); }
    TCardEdPopupMenu* GetPopupMenuModule() const { return m_popupMenu.get(); }
    // The right-click menu; null while a mouse gesture runs.
    QMenu* GetPopupMenu() const;
    // Leaves any draw mode.
    void SetSelectMode();
    TCardEdGuideSnapper* GetGuideSnapper() const { return m_snapper.get(); }
    TCardEdGuideManager* GetGuideManager() const { return m_guides.get(); }

    void addExtension(std::unique_ptr<TCardEdExtension> extension);
    template <class E>
    E* FindExtension() const
    {
        for (const auto& e : m_extensions)
            if (auto* found = dynamic_cast<E*>(e.get()))
                return found;
        return nullptr;
    }

    // --- editing unit and card ---------------------------------------------------------------
    void SetEditingUnit(TEditingUnit* unit);
    TEditingUnit* GetEditingUnit() const { return m_unit; }
    void ShowCard(TCardObject* card);
    TCardObject* GetCard() const { return m_card; }
    // The design the card belongs to; nullptr without a card or for a card of no design.
    TSheetObject* GetSheet() const;
    // The card's width and height and the origin of its finished area (1/100 mm).
    QSize GetDocumentSize() const override;
    QPoint GetOrigin() const override;
    // The card's objects, nullptr without a card.
    const TOwnedDrawObjList* GetCardObjects() const;
    TDrawingContext& GetDrawingContext();

    void Undo();
    void Redo();
    bool CanUndo() const;
    bool CanRedo() const;

    int GetSelectionMode() const { return m_selectionMode; }
    void SetTouchSelectMode();
    void SetEncloseSelectMode();

    void ChangeObjectProperty(TDrawObject* object, const TObjProperty& property);

    // --- selection --------------------------------------------------------------------------
    void SelectAll();
    void ClearSelection();
    int AddSelection(TDrawObject* object);
    void RemoveSelection(TDrawObject* object);
    void RefreshModifiers();
    const TDrawObjList& GetSelection() const;
    int GetSelectionLockState() const;
    // Copies of the selected objects in the card's order.
    std::vector<std::unique_ptr<TDrawObject>> CloneSelection() const;
    // Deletes the selected objects (one undo step). An empty selection raises
    // "TCardEditor.Clear"; a selection holding a Locked object is left alone.
    void Clear();
    bool CanClear() const;

    // --- mouse operations ---------------------------------------------------------------------
    void BeginMouseOperation(TMouseOperator* op, Qt::MouseButton button, TShiftState shift, int x, int y);
    void RouteMouseMove(TShiftState shift, int x, int y);
    void RouteMouseUp(Qt::MouseButton button, TShiftState shift, int x, int y);
    void AbortMouseOperation();
    void CancelMouseOperation() { AbortMouseOperation(); }
    TMouseOperator* GetCurrentOperator() const { return m_current; }
    void SetCurrentOperator(TMouseOperator* op) { m_current = op; }
    TMouseMoveOperator* GetMoveOperator() const { return m_moveOperator.get(); }
    TMouseTargetOperator* GetTargetOperator() const { return m_targetOperator.get(); }
    // An operator that is going away: a running gesture of it is aborted first, and it is
    // freed only once no handler of it can still be on the stack.
    void RetireOperator(std::unique_ptr<TMouseOperator> op);

    // Device point -> card point and device point, snapped when snap is set and a snapper
    // is installed.
    void SnapPoint(const QPoint& device, bool snap, QPoint& card, QPoint& snappedDevice);
    // The offset that takes box to the moved device rectangle, snapped (see the snapper).
    QPoint SnapRect(const TCoordRect& box, const TRect& moved);
    bool IsSnapping() const;

    // --- guides and grid ------------------------------------------------------------------------
    // The grid dialog on the design; the view follows a change.
    void EditGrid();
    // The guide list dialog on the design; the markers and the view follow.
    void EditGuides();

    void SetFocusKeepScroll();
    // True while the editor is being destroyed.
    bool IsClosing() const { return m_destroying; }

    // --- placing --------------------------------------------------------------------------
    // The visible part of the editor (editor coordinates).
    QRect VisibleArea() const;
    void PlaceObject(std::unique_ptr<TDrawObject> object, const QPoint& point);
    void PlaceObjects(std::vector<std::unique_ptr<TDrawObject>> objects, const QPoint& point);

    // --- drawing outside repaints -------------------------------------------------------------
    // Inverts a one-pixel rectangle outline in the surface and shows it.
    void InvertFrame(const QRect& rect, bool dotted);
    // Shows surface pixels on the screen.
    void FlushSurface(const QRect& rect);

    // Drop target of drags over the owning form.
    TCardDropTarget* GetDropTarget() const { return m_dropTarget.get(); }

    void Refresh() override;
    void FrameResize() override;
    // The wheel leaves the view alone while the page is grabbed with the middle button: the
    // grab owns the scroll positions until it ends.
    void ScrollLines(int lines) override;

protected:
    void DrawPlaneFrame(Canvas& canvas) override;
    void InvalidateRulers() override;

    void PaintSurface(Canvas& canvas, const QRegion& area) override;
    void HideHandles() override;
    void ShowHandles() override;
    void DrawCurrentGhost() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class CardAdapter;
    class UnitAdapter;
    void freeRetired();
    void showPopupMenu(const QPoint& globalPoint);
    void bindDropTarget();

    TCardObject* m_card = nullptr;
    TEditingUnit* m_unit = nullptr;
    std::unique_ptr<CardAdapter> m_cardAdapter;
    std::unique_ptr<UnitAdapter> m_unitAdapter;
    int m_selectionMode = 0;
    TMouseOperator* m_current = nullptr;
    std::unique_ptr<TMouseMoveOperator> m_moveOperator;
    std::unique_ptr<TMouseTargetOperator> m_targetOperator;
    std::vector<std::unique_ptr<TCardEdExtension>> m_extensions;
    std::unique_ptr<TCardEdPainter> m_painter;
    std::unique_ptr<TCardEdSelector> m_selector;
    std::unique_ptr<TCardEdMouseController> m_mouse;
    std::unique_ptr<TCardEdDrawModes> m_drawModes;
    std::unique_ptr<TCardEdPopupMenu> m_popupMenu;
    std::unique_ptr<TCardEdGuideSnapper> m_snapper;
    std::unique_ptr<TCardEdGuideManager> m_guides;
    std::unique_ptr<TCardDropTarget> m_dropTarget;
    QPointer<QObject> m_dropBinding;  // the binding on the owning form
    std::vector<std::unique_ptr<TMouseOperator>> m_retired;
    TDrawingContext m_ownContext;  // used while no editing unit is set
    bool m_destroying = false;
};
