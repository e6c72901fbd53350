/*
 * Adds a view menu whose two items run the grid and guide dialogs through the card view, looked up
 * when an item is chosen.
 */
#include "app/ScaffoldGuideMenu.h"

#include "app/ScaffoldWindow.h"
#include "platform/Application.h"

#include <QLayout>
#include <QMenuBar>

void InstallScaffoldGuideMenu(TScaffoldWindow* window)
{
    // One menu bar for the window, shared with whatever else puts its items there.
    auto* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    // The window's constructor builds the file menu first, so there the bar already exists and
    // this menu is added after it; a second bar would displace the first.
    if (!bar) {
        bar = new QMenuBar(window);
        window->layout()->setMenuBar(bar);
    }
    QMenu* menu = bar->addMenu(QStringLiteral("表示(&V)"));
    menu->setObjectName(QStringLiteral("ViewMenu"));
    QAction* grid = menu->addAction(QStringLiteral("グリッド(&G)"));
    grid->setObjectName(QStringLiteral("GridItem"));
    QAction* guides = menu->addAction(QStringLiteral("ガイドバー(&B)"));
    guides->setObjectName(QStringLiteral("GuideItem"));
    QObject::connect(grid, &QAction::triggered, window, [window] { runGuarded([window] { window->View().EditGrid(); }); });
    QObject::connect(guides, &QAction::triggered, window, [window] { runGuarded([window] { window->View().EditGuides(); }); });
}
