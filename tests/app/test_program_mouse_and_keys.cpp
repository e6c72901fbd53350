// The main window edits its card with the mouse and the keyboard: an object clicked and dragged
// 5 mm, undone and redone with Ctrl+Z and Ctrl+R, and saved with Ctrl+S, the saved file
// differing from the original only in that object's position; and the command keys (Delete,
// Ctrl+X, Ctrl+C, Ctrl+V, the arrow keys with and without Shift) on the selected objects.

#include "../document/DocumentTestObjects.h"
#include "ProgramTestSupport.h"
#include "app/VTMainForm.h"
#include "base/ProgramIdentity.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEditor.h"
#include "editor/MouseOperators.h"
#include "platform/ClipboardPort.h"
#include "platform/DragBridge.h"
#include "platform/TickSource.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using programtest::settle;
using testsupport::readFile;

TEST(MainWindowMouseAndKeys, DragFiveMillimetresUndoRedoAndSave)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    EnsureTestRegistry();
    SheetManager().SetSheetClass<TVrelSheetObject>();
    const QString path = programtest::writeCardDesign(QStringLiteral("main-window-editing"), [](TCardObject& card) {
        card.AddObject(MakeObject(1000, 1000, 3000, 2500));
        card.AddObject(MakeObject(5000, 3000, 7000, 4500));
    });
    ASSERT_FALSE(path.isEmpty());
    const QString dir = QFileInfo(path).path();
    const QByteArray original = readFile(path);

    ScriptedUserPrompts prompts;
    ManualTickSource clock;
    ScriptedDragBridge drags;
    TVTMainForm window;
    ASSERT_TRUE(programtest::showDesign(window, path));
    TCardEditor& view = window.View();
    TCardObject& card = *window.Sheet()->FrontCards()[0];
    auto* target = static_cast<TTestRect*>(card.GetObject(1));
    ASSERT_TRUE(target->Rect().IsEqual(TCoordRect(1000, 1000, 3000, 2500)));

    // 5 mm to the right in pixels of the view.
    const int step = int(std::lround(500.0 * view.width() / 9100));
    const QPoint from = target->GetBoundingBox(view.CoordSystem()).toQRect().center();
    const QPoint to = from + QPoint(step, 0);
    const auto onWindow = [&](QPoint p) { return view.mapTo(&window, p); };
    QWindow* handle = window.windowHandle();

    // Click: the object is selected.
    QTest::mousePress(handle, Qt::LeftButton, {}, onWindow(from));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, onWindow(from));
    clock.advance(clock.doubleClickInterval() + 1);
    settle();
    ASSERT_EQ(view.GetSelection().Count(), 1);
    EXPECT_EQ(view.GetSelection()[0], target);

    // Drag: the drop lands on the window, which hands it back to the gesture.
    drags.queueStep([&](const QMimeData& data, Qt::DropActions allowed) {
        TCardDropTarget* drop = view.GetDropTarget();
        drop->dragEnter(data, onWindow(from + QPoint(2, 0)), {}, allowed);
        drop->dragOver(data, onWindow(to), {}, allowed);
        drop->drop(data, onWindow(to), {}, allowed);
        return Qt::IgnoreAction;
    });
    QTest::mousePress(handle, Qt::LeftButton, {}, onWindow(from));
    QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, {}, onWindow(from + QPoint(1, 0)));
    QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, {}, onWindow(from + QPoint(2, 0)));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, onWindow(to));
    settle();
    const TCoordRect moved = target->Rect();
    const qint32 dx = moved.GetLeft().GetValue() - 1000;
    ASSERT_EQ(card.GetPerformer().GetCount(), 1) << "one undo step";
    EXPECT_NEAR(dx, 500, 9100 / view.width() + 1) << "5 mm within a pixel";
    EXPECT_EQ(moved.GetTop().GetValue(), 1000);

    QTest::keyClick(handle, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(target->Rect().IsEqual(TCoordRect(1000, 1000, 3000, 2500)));
    QTest::keyClick(handle, Qt::Key_R, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(target->Rect().IsEqual(moved));

    QTest::keyClick(handle, Qt::Key_S, Qt::ControlModifier);
    settle();
    const QByteArray saved = readFile(path);
    EXPECT_NE(saved, original);

    // The original with only that object moved, saved elsewhere, gives the same bytes.
    {
        QFile restore(dir + QStringLiteral("/original.vtd"));
        ASSERT_TRUE(restore.open(QIODevice::WriteOnly));
        restore.write(original);
    }
    std::unique_ptr<TSheetObject> reference = TSheetObject::OpenFile(dir + QStringLiteral("/original.vtd"));
    ASSERT_NE(reference, nullptr);
    static_cast<TTestRect*>(reference->FrontCards()[0]->GetObject(1))->Rect().Offset(dx, 0);
    ASSERT_TRUE(reference->SaveAs(dir + QStringLiteral("/reference.vtd")));
    EXPECT_EQ(saved, readFile(dir + QStringLiteral("/reference.vtd")));
    EXPECT_TRUE(prompts.log().empty());
    SheetManager().SetSheetClass<TSheetObject>();
}


TEST(MainWindowMouseAndKeys, CommandKeysActOnTheSelectedObjects)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    EnsureTestRegistry();
    SheetManager().SetSheetClass<TVrelSheetObject>();
    const QString path = programtest::writeCardDesign(QStringLiteral("main-window-keys"), [](TCardObject& card) {
        card.AddObject(MakeObject(1000, 1000, 3000, 2500));
        card.AddObject(MakeObject(5000, 3000, 7000, 4500, true));
    });
    ASSERT_FALSE(path.isEmpty());
    SheetManager().SetSheetClass<TSheetObject>();

    ScriptedUserPrompts prompts;
    ManualTickSource clock;
    FakeClipboardPort clipboard;
    TVTMainForm window;
    window.CheckOnOpen = false;
    window.resize(800, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.OpenDesign(path));
    settle();
    TCardEditor& view = window.View();
    TCardObject& card = *window.Sheet()->FrontCards()[0];
    auto* free = static_cast<TTestRect*>(card.GetObject(1));
    auto* locked = static_cast<TTestRect*>(card.GetObject(0));
    QWindow* handle = window.windowHandle();
    const auto clickOn = [&](const TDrawObject* object) {
        const QPoint at = view.mapTo(&window, object->GetBoundingBox(view.CoordSystem()).toQRect().center());
        QTest::mousePress(handle, Qt::LeftButton, {}, at);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
        clock.advance(clock.doubleClickInterval() + 1);
        settle();
    };
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(handle, key, mods);
        settle();
    };
    const auto rectOf = [](const TTestRect* o) {
        const TCoordRect& r = o->Rect();
        return QRect(QPoint(r.GetLeft().GetValue(), r.GetTop().GetValue()),
                     QPoint(r.GetRight().GetValue(), r.GetBottom().GetValue()));
    };

    // Nothing selected: the keys change nothing and ask nothing.
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Left, Qt::Key_Down})
        press(key);
    press(Qt::Key_X, Qt::ControlModifier);
    press(Qt::Key_C, Qt::ControlModifier);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(card.ObjectCount(), 2);
    EXPECT_EQ(card.GetPerformer().GetCount(), 0);
    EXPECT_EQ(clipboard.data(), nullptr);

    // The arrow keys move the clicked object's edge onto the next 1 mm step, with Shift 0.1 mm.
    clickOn(free);
    ASSERT_EQ(view.GetSelection().Count(), 1);
    ASSERT_EQ(view.GetSelection()[0], free);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QRect rect;  // left, top, right, bottom in 1/100 mm after the key
    } nudges[] = {
        {Qt::Key_Right, {}, QRect(QPoint(1100, 1000), QPoint(3100, 2500))},
        {Qt::Key_Down, Qt::ShiftModifier, QRect(QPoint(1100, 1010), QPoint(3100, 2510))},
        {Qt::Key_Left, {}, QRect(QPoint(1000, 1010), QPoint(3000, 2510))},
        {Qt::Key_Up, Qt::ShiftModifier, QRect(QPoint(1000, 1000), QPoint(3000, 2500))},
        {Qt::Key_Left, Qt::ShiftModifier, QRect(QPoint(990, 1000), QPoint(2990, 2500))},
        {Qt::Key_Up, {}, QRect(QPoint(990, 900), QPoint(2990, 2400))},
    };
    for (const auto& n : nudges) {
        press(n.key, n.mods);
        EXPECT_EQ(rectOf(free), n.rect) << n.key << " " << int(n.mods);
    }
    EXPECT_EQ(rectOf(locked), QRect(QPoint(5000, 3000), QPoint(7000, 4500)));
    // A run of nudges is one undo step.
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rectOf(free), QRect(QPoint(1000, 1000), QPoint(3000, 2500)));

    // Ctrl+C copies and changes nothing; Ctrl+V places the copy, which is then selected.
    clickOn(free);
    press(Qt::Key_C, Qt::ControlModifier);
    ASSERT_NE(clipboard.data(), nullptr);
    EXPECT_EQ(card.ObjectCount(), 2);
    press(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(card.ObjectCount(), 3);
    auto* copy = dynamic_cast<TTestRect*>(card.GetObject(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, free);
    EXPECT_EQ(rectOf(copy).size(), rectOf(free).size());
    ASSERT_EQ(view.GetSelection().Count(), 1);
    EXPECT_EQ(view.GetSelection()[0], copy);
    // Delete removes the selected copy only.
    press(Qt::Key_Delete);
    EXPECT_EQ(card.ObjectCount(), 2);
    EXPECT_TRUE(card.Objects().Contains(free));
    EXPECT_TRUE(card.Objects().Contains(locked));

    // Ctrl+X takes the object off the card onto the clipboard; Ctrl+V brings it back.
    clickOn(free);
    const QRect before = rectOf(free);
    press(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(card.ObjectCount(), 1);
    EXPECT_FALSE(card.Objects().Contains(free));
    press(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(card.ObjectCount(), 2);
    EXPECT_EQ(rectOf(static_cast<TTestRect*>(card.GetObject(0))).size(), before.size());

    // A locked object stays where it is, on the card: neither deleted, cut nor nudged; it is
    // copied.
    clickOn(locked);
    ASSERT_EQ(view.GetSelection().Count(), 1);
    ASSERT_EQ(view.GetSelection()[0], locked);
    const int steps = card.GetPerformer().GetCount();
    press(Qt::Key_Delete);
    press(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(card.ObjectCount(), 2);
    EXPECT_TRUE(card.Objects().Contains(locked));
    EXPECT_EQ(card.GetPerformer().GetCount(), steps);
    press(Qt::Key_C, Qt::ControlModifier);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(card.ObjectCount(), 3);
    clickOn(locked);
    ASSERT_EQ(view.GetSelection().Count(), 1);
    ASSERT_EQ(view.GetSelection()[0], locked);
    press(Qt::Key_Right);
    press(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(rectOf(locked), QRect(QPoint(5000, 3000), QPoint(7000, 4500)));
    EXPECT_TRUE(prompts.log().empty());
}

} // namespace
