// The scaffolding window's docks along the card's area and its object toolbar.

#include "ScaffoldTestSupport.h"
#include "app/ScaffoldWindow.h"
#include "components/Toolbar97.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

TEST(ScaffoldToolbars, FourDocksAndTheObjectToolbarOnTheLeft)
{
    TScaffoldWindow window;
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();

    EXPECT_EQ(window.DockTop()->Position(), dpTop);
    EXPECT_EQ(window.DockBottom()->Position(), dpBottom);
    EXPECT_EQ(window.DockLeft()->Position(), dpLeft);
    EXPECT_EQ(window.DockRight()->Position(), dpRight);
    EXPECT_EQ(window.DockTop()->BoundLines(), blTop | blBottom | blLeft | blRight);
    // Empty docks take no room; the left one is as wide as the toolbar it holds.
    EXPECT_EQ(window.DockTop()->height(), 0);
    EXPECT_EQ(window.DockRight()->width(), 0);
    TToolbar97* bar = window.ObjectToolbar();
    ASSERT_EQ(bar->DockedTo(), window.DockLeft());
    EXPECT_EQ(window.DockLeft()->width(), bar->width());
    EXPECT_EQ(bar->Caption(), QStringLiteral("ｵﾌﾞｼﾞｪｸﾄﾒﾆｭｰ"));
    EXPECT_FALSE(bar->CloseButton());

    QStringList captions;
    for (TToolbarButton97* b : window.ObjectButtons())
        captions << b->Caption();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("選択"), QStringLiteral("四角"), QStringLiteral("楕円"),
                                     QStringLiteral("線"), QStringLiteral("画像"), QStringLiteral("文字")}));
    // Stacked top to bottom, select first and down.
    const auto& buttons = window.ObjectButtons();
    for (size_t i = 1; i < buttons.size(); ++i)
        EXPECT_GT(buttons[i]->y(), buttons[i - 1]->y());
    EXPECT_TRUE(buttons[0]->Down());
    // A click on another one puts it alone down.
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_FALSE(buttons[0]->Down());
    EXPECT_TRUE(buttons[2]->Down());
    // The card's area, shown once a design is open, lies right of the left dock.
    EXPECT_TRUE(window.View().RulerPanel()->isHidden());
    window.CheckOnOpen = false;
    ASSERT_TRUE(window.OpenDesign(scaffoldtest::writeCardDesign(QStringLiteral("scaffold-toolbars"))));
    scaffoldtest::settle();
    EXPECT_EQ(window.View().RulerPanel()->x(), window.DockLeft()->width());

    // A double click on its grip floats it; on its caption it returns to the left dock.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 5));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 5));
    EXPECT_EQ(bar->DockedTo(), nullptr);
    EXPECT_EQ(window.DockLeft()->width(), 0);
    QTest::mouseDClick(bar->FloatParent(), Qt::LeftButton, {}, bar->FloatParent()->CaptionRect().center());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(bar->DockedTo(), window.DockLeft());
}
