// The scaffolding window edits its card with the mouse: an object clicked and dragged 5 mm,
// undone and redone with Ctrl+Z and Ctrl+Y, and saved with Ctrl+S; the saved file differs from
// the original only in that object's position.

#include "../document/DocumentTestObjects.h"
#include "app/ScaffoldWindow.h"
#include "base/ProgramIdentity.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "editor/MouseOperators.h"
#include "platform/DragBridge.h"
#include "platform/TickSource.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Edits a saved design through simulated input and proves the result by comparing file bytes. The
// test writes a card with two objects and keeps its bytes, then drags one object, undoes, redoes
// and saves over the file. The distance the object really moved is measured and applied directly
// to a copy of the original; saving that copy gives the reference the edited file must match.
// settle runs pending events between the steps, and fileBytes reads the files compared.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// A file that cannot be opened gives an empty array, just like an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ScaffoldEditing, DragFiveMillimetresUndoRedoAndSave)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    EnsureTestRegistry();
    SheetManager().SetSheetClass<TVrelSheetObject>();
    const QString dir = testsupport::freshDir(QStringLiteral("scaffold-editing"));
    const QString path = dir + QStringLiteral("/card.vtd");
    {
        TSheetObject sheet;
        auto paper = std::make_unique<TOnePaperType>();
        paper->Size = TCoordPoint(9100, 5500);
        paper->PrintableRect = TCoordRect(300, 250, 8800, 5250);
        sheet.NewType(std::move(paper), {});
        TCardObject& card = *sheet.FrontCards()[0];
        // Later objects go in front, so this one ends up at index 1, where the test looks for it.
        card.AddObject(MakeObject(1000, 1000, 3000, 2500));
        card.AddObject(MakeObject(5000, 3000, 7000, 4500));
        ASSERT_TRUE(sheet.SaveAs(path));
    }
    // Read now, because Ctrl+S later overwrites the same file.
    const QByteArray original = fileBytes(path);

    ScriptedUserPrompts prompts;
    ManualTickSource clock;
    ScriptedDragBridge drags;
    TScaffoldWindow window;
    window.CheckOnOpen = false;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(window.OpenDesign(path));
    settle();
    TCardView& view = window.View();
    TCardObject& card = *window.Sheet()->FrontCards()[0];
    auto* target = static_cast<TTestRect*>(card.GetObject(1));
    // Confirms that index 1 is the expected object before its numbers are relied on.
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
    // Moves the clock past the double-click time, so the press that starts the drag is not taken
    // as a second click.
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
    // The move is made in whole pixels, so it may miss 500 by about one pixel's worth: at 728
    // pixels wide the allowance is 9100 / 728 = 12 in whole numbers, plus 1.
    EXPECT_NEAR(dx, 500, 9100 / view.width() + 1) << "5 mm within a pixel";
    EXPECT_EQ(moved.GetTop().GetValue(), 1000);

    QTest::keyClick(handle, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(target->Rect().IsEqual(TCoordRect(1000, 1000, 3000, 2500)));
    QTest::keyClick(handle, Qt::Key_Y, Qt::ControlModifier);
    settle();
    // Redo has to restore the exact dropped position, not one worked out anew from pixels.
    EXPECT_TRUE(target->Rect().IsEqual(moved));

    QTest::keyClick(handle, Qt::Key_S, Qt::ControlModifier);
    settle();
    const QByteArray saved = fileBytes(path);
    EXPECT_NE(saved, original);

    // The original with only that object moved, saved elsewhere, gives the same bytes.
    {
        // The inner scope closes the file, so its bytes are written before OpenFile reads them.
        QFile restore(dir + QStringLiteral("/original.vtd"));
        ASSERT_TRUE(restore.open(QIODevice::WriteOnly));
        restore.write(original);
    }
    std::unique_ptr<TSheetObject> reference = TSheetObject::OpenFile(dir + QStringLiteral("/original.vtd"));
    ASSERT_NE(reference, nullptr);
    // Uses the measured dx instead of 500, as the drop was rounded to pixels. The rectangle is
    // shifted in place, without going through the undo list.
    static_cast<TTestRect*>(reference->FrontCards()[0]->GetObject(1))->Rect().Offset(dx, 0);
    ASSERT_TRUE(reference->SaveAs(dir + QStringLiteral("/reference.vtd")));
    // Equal bytes mean that dragging, undoing and redoing left no other trace in the file.
    EXPECT_EQ(saved, fileBytes(dir + QStringLiteral("/reference.vtd")));
    EXPECT_TRUE(prompts.log().empty());
    // The sheet class is shared by the process, so it is put back for later tests.
    SheetManager().SetSheetClass<TSheetObject>();
}

} // namespace
