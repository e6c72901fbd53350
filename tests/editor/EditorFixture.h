#pragma once
// A card editor in a window with a card of 100 x 60 mm, driven through the window with QTest
// as the platform would drive it: timers from a manual clock, drags from a script, dialog
// answers from a script.

#include "../document/DocumentTestObjects.h"
#include "editor/CardEditor.h"
#include "editor/MouseOperators.h"
#include "editor/ObjModifiers.h"
#include "platform/DragBridge.h"
#include "platform/TickSource.h"
#include "platform/UserPrompts.h"

#include <QApplication>
#include <QDebug>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <set>

inline std::vector<TDrawObject*> items(const TDrawObjList& list) { return {list.begin(), list.end()}; }

// The bounding box of the pixels in which two images differ (empty when equal), for messages.
inline QRect diffBox(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QRect(QPoint(0, 0), a.size().expandedTo(b.size()));
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

class EditorFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        EnsureTestRegistry();
        host = std::make_unique<QWidget>();
        host->resize(460, 340);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        editor = new TCardEditor(host.get());
        layout->addWidget(editor->RulerPanel());
        card = std::make_unique<TCardObject>(&sheet);
        host->show();
        settle();
        editor->ShowCard(card.get());
        settle();
    }

    void TearDown() override
    {
        if (editor)
            editor->ShowCard(nullptr);
        host.reset();
        settle();
        card.reset();
    }

    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    // Adds a test rectangle (1/100 mm) of the colour; the set-up leaves no undo step and no
    // selection behind.
    TTestRect* add(qint32 l, qint32 t, qint32 r, qint32 b, quint32 colour = 0x3060C0, bool locked = false)
    {
        auto object = MakeObject(l, t, r, b, locked);
        object->Fill().Color = qint32(colour);
        TTestRect* raw = object.get();
        card->AddObject(std::move(object));
        card->GetPerformer().Clear();
        editor->ClearSelection();
        settle();
        return raw;
    }

    QRect deviceBox(const TDrawObject* o) const { return o->GetBoundingBox(editor->CoordSystem()).toQRect(); }
    QPoint centre(const TDrawObject* o) const { return deviceBox(o).center(); }

    QWindow* window() const { return host->windowHandle(); }
    QPoint onWindow(QPoint editorPoint) const { return editor->mapTo(host.get(), editorPoint); }

    void press(QPoint p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(window(), button, mods, onWindow(p));
    }
    void moveTo(QPoint p, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseEvent(QTest::MouseMove, window(), Qt::NoButton, mods, onWindow(p));
    }
    void release(QPoint p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(window(), button, mods, onWindow(p));
    }
    // A click: the press is held back for the double-click time, then delivered with its release.
    void click(QPoint p, Qt::KeyboardModifiers mods = {})
    {
        press(p, mods);
        release(p, mods);
        clock.advance(clock.doubleClickInterval() + 1);
        settle();
    }

    // A drag of the selection from `from` through `via` to `to`, the drop target receiving the
    // drag as the platform would hand it over; the drag ends in the editor.
    void dragWithin(QPoint from, QPoint via, QPoint to, Qt::KeyboardModifiers mods = {})
    {
        drags.queueStep([this, via, to, mods](const QMimeData& data, Qt::DropActions allowed) {
            TCardDropTarget* target = editor->GetDropTarget();
            target->dragEnter(data, editorToBound(via), mods, allowed);
            target->dragOver(data, editorToBound(to), mods, allowed);
            target->drop(data, editorToBound(to), mods, allowed);
            return Qt::IgnoreAction;
        });
        press(from, mods);
        moveTo(from + QPoint(1, 0), mods);  // held back: the press waits for the second move
        moveTo(via, mods);                  // the press, the first move and the drag
        release(to, mods);
        settle();
    }

    // Drop-target points are in the form's coordinates.
    QPoint editorToBound(QPoint p) const { return editor->mapTo(editor->window(), p); }

    QImage surface() const { return editor->Surface().image().copy(); }
    // Repaints everything now; the surface then is a fresh full render.
    QImage fullRender()
    {
        editor->InvalidateAll();
        editor->UpdateNow();
        return surface();
    }

    ManualTickSource clock;
    ScriptedDragBridge drags;
    ScriptedUserPrompts prompts;
    TFakeSheet sheet;
    std::unique_ptr<TCardObject> card;
    std::unique_ptr<QWidget> host;
    TCardEditor* editor = nullptr;  // owned through its ruler panel, a child of host
};
