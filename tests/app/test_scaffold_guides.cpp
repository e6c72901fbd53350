// The scaffolding window's grid and guide items: the grid dialog turns the grid on, the guide
// list dialog adds a guide whose marker appears on the ruler; both are saved with the design
// and come back with it.

#include "../document/DocumentTestObjects.h"
#include "ScaffoldTestSupport.h"
#include "app/ScaffoldWindow.h"
#include "base/ProgramIdentity.h"
#include "controls/CoordEditor.h"
#include "document/SheetObject.h"
#include "editor/CardEdGuides.h"
#include "editor/GuideDialogs.h"
#include "controls/MyCtrls.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using scaffoldtest::settle;

// Changes the grid and guides of an open design through their dialogs, saves it and reads it back
// in a second window. Each dialog is operated by a hook that is set before its menu item is
// triggered and cleared afterwards. The changes are checked in the sheet, in the painted surface
// and on the ruler, and then again after reopening, when they can only have come from the file.
TEST(ScaffoldGuides, GridAndGuideItemsEditTheOpenDesign)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    EnsureTestRegistry();
    const QString path = scaffoldtest::writeCardDesign(QStringLiteral("scaffold-guides"));
    ASSERT_FALSE(path.isEmpty());

    ScriptedUserPrompts prompts;
    // Held by pointer so that the window can be destroyed before the design is opened again.
    auto window = std::make_unique<TScaffoldWindow>();
    window->CheckOnOpen = false;
    window->show();
    ASSERT_TRUE(window->OpenDesign(path));
    settle();
    TCardView& view = window->View();
    // Paints at once, so the picture copied next shows the card without the grid.
    view.UpdateNow();
    const QImage plain = view.Surface().image().copy();

    // The items are looked up by object name, which must stay the same even if their texts change.
    auto* gridItem = window->findChild<QAction*>(QStringLiteral("GridItem"));
    auto* guideItem = window->findChild<QAction*>(QStringLiteral("GuideItem"));
    ASSERT_NE(gridItem, nullptr);
    ASSERT_NE(guideItem, nullptr);
    EXPECT_EQ(gridItem->text(), QStringLiteral("グリッド(&G)"));
    EXPECT_EQ(guideItem->text(), QStringLiteral("ガイドバー(&B)"));

    TGridSetDlg::OnShown = [](TGridSetDlg& d) {
        d.DispGridSelect()->Buttons()[0]->click();
        // The text is in millimetres and the sheet stores hundredths, so 10 becomes a pitch of
        // 1000. Setting the text does not commit it, which is what ApplyText is for.
        d.PitchEditor().Editor().Edit()->setText(QStringLiteral("10"));
        d.PitchEditor().Editor().ApplyText();
        d.OkButton()->click();
    };
    gridItem->trigger();
    // Cleared so that the hook cannot act on a grid dialog shown later.
    TGridSetDlg::OnShown = nullptr;
    settle();
    EXPECT_TRUE(window->Sheet()->GridShown);
    EXPECT_EQ(window->Sheet()->GridPitch.GetValue(), 1000);
    EXPECT_NE(view.Surface().image(), plain) << "the grid shows";

    TGuideSetDlg::OnShown = [](TGuideSetDlg& d) {
        // The guide has to be added first, so that the editor has an entry to give the position
        // to.
        d.AddButton()->click();
        d.Editor().Editor().Edit()->setText(QStringLiteral("20"));
        d.Editor().Editor().ApplyText();
        d.OkButton()->click();
    };
    guideItem->trigger();
    TGuideSetDlg::OnShown = nullptr;
    settle();
    // 20 mm from the origin of the card's finished area.
    const qint32 stored = view.GetOrigin().x() + 2000;
    ASSERT_EQ(window->Sheet()->XGuides().size(), 1u);
    EXPECT_EQ(window->Sheet()->XGuides()[0].GetValue(), stored);
    EXPECT_EQ(view.RulerPanel()->findChildren<TGuideHandle*>().size(), 1);
    EXPECT_TRUE(window->Sheet()->IsModified());
    ASSERT_TRUE(window->SaveDesign());
    // Destroys the first window; the view reference taken from it must not be used after this.
    window.reset();

    // Opened again: the grid and the guide with its marker are back.
    TScaffoldWindow again;
    again.CheckOnOpen = false;
    again.show();
    ASSERT_TRUE(again.OpenDesign(path));
    settle();
    EXPECT_TRUE(again.Sheet()->GridShown);
    EXPECT_EQ(again.Sheet()->GridPitch.GetValue(), 1000);
    ASSERT_EQ(again.Sheet()->XGuides().size(), 1u);
    EXPECT_EQ(again.Sheet()->XGuides()[0].GetValue(), stored);
    const auto markers = again.View().RulerPanel()->findChildren<TGuideHandle*>();
    ASSERT_EQ(markers.size(), 1);
    EXPECT_TRUE(markers[0]->isVisible());
    EXPECT_TRUE(prompts.log().empty());
}

} // namespace
