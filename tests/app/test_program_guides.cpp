// The main window's grid and guide items and the guide button where the rulers cross: the grid
// dialog turns the grid on, the guide list dialog adds a guide whose marker appears on the ruler;
// both are saved with the design and come back with it.

#include "../document/DocumentTestObjects.h"
#include "ProgramTestSupport.h"
#include "app/VTMainForm.h"
#include "base/ProgramIdentity.h"
#include "components/ToolbarButton97.h"
#include "controls/CoordEditor.h"
#include "document/SheetObject.h"
#include "editor/CardEdGuides.h"
#include "editor/CardEditor.h"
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

using programtest::settle;

TEST(MainWindowGuides, GridAndGuideItemsEditTheOpenDesign)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    EnsureTestRegistry();
    const QString path = programtest::writeCardDesign(QStringLiteral("main-window-guides"));
    ASSERT_FALSE(path.isEmpty());

    ScriptedUserPrompts prompts;
    auto window = std::make_unique<TVTMainForm>();
    window->CheckOnOpen = false;
    window->show();
    ASSERT_TRUE(window->OpenDesign(path));
    settle();
    TCardEditor& view = window->View();
    view.UpdateNow();
    const QImage plain = view.Surface().image().copy();

    QAction* gridItem = window->Item("GridItem");
    QAction* guideItem = window->Item("GuideItem");
    ASSERT_NE(gridItem, nullptr);
    ASSERT_NE(guideItem, nullptr);
    EXPECT_EQ(gridItem->text(), QStringLiteral("グリッド(&G)"));
    EXPECT_EQ(guideItem->text(), QStringLiteral("ガイドバー(&B)"));

    TGridSetDlg::OnShown = [](TGridSetDlg& d) {
        d.DispGridSelect()->Buttons()[0]->click();
        d.PitchEditor().Editor().Edit()->setText(QStringLiteral("10"));
        d.PitchEditor().Editor().ApplyText();
        d.OkButton()->click();
    };
    gridItem->trigger();
    TGridSetDlg::OnShown = nullptr;
    settle();
    EXPECT_TRUE(window->Sheet()->GridShown);
    EXPECT_EQ(window->Sheet()->GridPitch.GetValue(), 1000);
    EXPECT_NE(view.Surface().image(), plain) << "the grid shows";

    TGuideSetDlg::OnShown = [](TGuideSetDlg& d) {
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

    // The button where the rulers cross opens the same dialog; cancelled, the guides stay.
    auto* rulerButton = view.RulerPanel()->findChild<TToolbarButton97*>(QStringLiteral("RulerGuideBtn"));
    ASSERT_NE(rulerButton, nullptr);
    int shown = 0;
    TGuideSetDlg::OnShown = [&shown](TGuideSetDlg& d) {
        ++shown;
        d.CancelButton()->click();
    };
    rulerButton->Click();
    TGuideSetDlg::OnShown = nullptr;
    settle();
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(window->Sheet()->XGuides().size(), 1u);
    EXPECT_EQ(window->Sheet()->XGuides()[0].GetValue(), stored);
    ASSERT_TRUE(window->SaveDesign());
    window.reset();

    // Opened again: the grid and the guide with its marker are back.
    TVTMainForm again;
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
