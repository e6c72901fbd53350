#pragma once
// Object modifiers and grab handles. Each selected object is shown with a modifier: a mouse
// operator that owns the object's grab handles and reshapes the object when a handle is
// dragged.
//
// A grab handle is a light 7 x 7 child widget of the editor used for hit-testing, the cursor
// and the mouse grab; it paints nothing itself. While drawn, it saves the surface pixels under
// it, draws its square into the surface and puts the saved pixels back when hidden or moved.
// Hiding runs in the reverse order of showing, so overlapping handles restore correctly.

#include "editor/CardEditor.h"

#include "platform/PixelSurface.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class TDrawObjModifier;

class TGrabHandle : public QWidget {
    Q_OBJECT
public:
    enum State { Inactive = 0, Active = 1, Locked = 2 };
    static constexpr int Size = 7;

    TGrabHandle(TCardEditor* editor, Qt::CursorShape cursor, int index, TDrawObjModifier* modifier);
    ~TGrabHandle() override;

    int Index() const { return m_index; }
    int GetState() const { return m_state; }
    bool IsDrawn() const { return m_drawn; }
    bool IsDragging() const { return m_dragging; }
    QRect Bounds() const { return QRect(m_pos, QSize(Size, Size)); }

    void CenterAt(int x, int y);
    void SetState(int state);
    void SetDrawn(bool drawn);
    // The handle is going: its pixels are put back, it stops taking the mouse and is freed
    // from the event loop (it may be inside its own mouse handler now).
    void Dispose();

protected:
    void paintEvent(QPaintEvent*) override {}
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void draw();
    void saveBackground();
    void restoreBackground();
    QPoint toEditor(const QPointF& local) const;

    TCardEditor* m_editor;
    TDrawObjModifier* m_modifier;
    int m_index;
    int m_state = Active;
    Qt::CursorShape m_cursor;
    bool m_drawn = false;
    bool m_dragging = false;
    QPoint m_pos{-Size, -Size};
    PixelPatch m_saved;
};

class TDrawObjModifier : public TMouseOperator {
public:
    TDrawObjModifier(TCardEditor* editor, TDrawObject* object);
    ~TDrawObjModifier() override;

    TDrawObject* GetObject() const { return m_object; }
    bool IsMultiSelected() const { return m_multiSelected; }
    void SetMultiSelected(bool multi);
    void SetHandlesVisible(bool visible);
    bool HandlesVisible() const { return m_handlesDrawn; }
    int HandleCount() const { return int(m_handles.size()); }
    TGrabHandle* GetHandle(int index) const { return m_handles.at(size_t(index)); }
    int ActiveHandle() const { return m_activeHandle; }
    void SetActiveHandle(int index) { m_activeHandle = index; }

    virtual void HandleEntered() {}
    // Sets the handles' states (Locked: red; multi-selected: grey; else black) and, in
    // subclasses, their places.
    virtual void UpdateHandles();

    void DrawGhost() override {}
    // Puts back the pixels under the handles and lets the handle widgets go.
    void DisposeHandles();

protected:
    void AllocateHandles(int count, const std::function<Qt::CursorShape(int)>& cursorOf);

    TDrawObject* m_object;
    bool m_multiSelected = false;
    bool m_handlesDrawn = false;
    int m_activeHandle = -1;

private:
    std::vector<TGrabHandle*> m_handles;  // widgets of the editor, disposed with the modifier
};

// A group: four grey corner handles (red when Locked) that start nothing.
class TGroupModifier : public TDrawObjModifier {
public:
    TGroupModifier(TCardEditor* editor, TDrawObject* object);
    void UpdateHandles() override;
};

// One modifier per selected object, owned.
class TDrawObjModifierList {
public:
    ~TDrawObjModifierList();
    int Count() const { return int(m_items.size()); }
    TDrawObjModifier* GetItem(int index) const { return m_items.at(size_t(index)).get(); }
    void Insert(int index, std::unique_ptr<TDrawObjModifier> modifier);
    // Takes the modifier at index out (the caller frees it).
    std::unique_ptr<TDrawObjModifier> Extract(int index);
    // Showing goes from the last to the first (index 0, the newest, lies on top); hiding from
    // the first to the last.
    void SetHandlesVisible(bool visible);

private:
    std::vector<std::unique_ptr<TDrawObjModifier>> m_items;
};

// Makes the modifier of an object, or nullptr when the object has none.
using TModifierFactory = std::function<std::unique_ptr<TDrawObjModifier>(TCardEditor*, TDrawObject*)>;
// The modifier class of an object: one registered for its exact class, else the group's
// modifier for groups and the rectangle modifier for rectangle-shaped objects.
TModifierFactory GetModifierClass(const TDrawObject& object);
// Gives objects of a class their own modifier.
void RegisterModifierClass(const TDrawObjClass& cls, TModifierFactory factory);
