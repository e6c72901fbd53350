// The main window's docks along the card's area and its object toolbar.

#include "ProgramTestSupport.h"
#include "app/VTMainForm.h"
#include "components/Toolbar97.h"
#include "components/ToolbarButton97.h"
#include "editor/CardEditor.h"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

TEST(MainWindowToolbars, FourDocksAndTheObjectToolbarOnTheLeft)
{
    TVTMainForm window;
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();

    EXPECT_EQ(window.DockTop()->Position(), dpTop);
    EXPECT_EQ(window.DockBottom()->Position(), dpBottom);
    EXPECT_EQ(window.DockLeft()->Position(), dpLeft);
    EXPECT_EQ(window.DockRight()->Position(), dpRight);
    EXPECT_EQ(window.DockTop()->BoundLines(), blTop | blBottom | blLeft | blRight);
    // Empty docks take no room; the left one is as wide as the toolbar it holds.
    EXPECT_EQ(window.DockBottom()->height(), 0);
    EXPECT_EQ(window.DockRight()->width(), 0);
    TToolbar97* bar = window.Toolbar("ObjectToolbar");
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->DockedTo(), window.DockLeft());
    EXPECT_EQ(window.DockLeft()->width(), bar->width());
    EXPECT_EQ(bar->Caption(), QStringLiteral("ｵﾌﾞｼﾞｪｸﾄﾒﾆｭｰ"));
    EXPECT_FALSE(bar->CloseButton());

    // Each tool's button carries its caption; docked on the left they stand one below the other.
    const std::pair<const char*, const char*> captions[] = {
        {"EditBtn", "選択"},     {"CharBtn", "文字"},     {"LineBtn", "線"},   {"RectangleBtn", "四角"},
        {"EllipseBtn", "楕円"}, {"IllustBtn", "画像"}, {"OleBtn", "OLE"}, {"ToolbarButton971", "用紙柄"}};
    std::vector<int> tops;
    for (const auto& [name, caption] : captions) {
        TToolbarButton97* button = window.Button(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->parentWidget(), bar) << name;
        EXPECT_EQ(button->Caption(), QString::fromUtf8(caption)) << name;
        tops.push_back(button->y());
    }
    std::sort(tops.begin(), tops.end());
    EXPECT_EQ(std::adjacent_find(tops.begin(), tops.end()), tops.end()) << "two buttons side by side";
    // Select is down; a click on another tool puts it alone down.
    TToolbarButton97* select = window.Button("EditBtn");
    TToolbarButton97* ellipse = window.Button("EllipseBtn");
    EXPECT_TRUE(select->Down());
    QTest::mouseClick(ellipse, Qt::LeftButton);
    EXPECT_FALSE(select->Down());
    EXPECT_TRUE(ellipse->Down());
    // The card's area, shown once a design is open, lies right of the left dock.
    EXPECT_TRUE(window.View().RulerPanel()->isHidden());
    window.CheckOnOpen = false;
    ASSERT_TRUE(window.OpenDesign(programtest::writeCardDesign(QStringLiteral("main-window-toolbars"))));
    programtest::settle();
    QWidget* panel = window.View().RulerPanel();
    EXPECT_EQ(panel->mapTo(&window, QPoint(0, 0)).x(),
              window.DockLeft()->mapTo(&window, QPoint(0, 0)).x() + window.DockLeft()->width());

    // A double click on its grip floats it; on its caption it returns to the left dock.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 5));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 5));
    EXPECT_EQ(bar->DockedTo(), nullptr);
    EXPECT_EQ(window.DockLeft()->width(), 0);
    QTest::mouseDClick(bar->FloatParent(), Qt::LeftButton, {}, bar->FloatParent()->CaptionRect().center());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(bar->DockedTo(), window.DockLeft());
}
