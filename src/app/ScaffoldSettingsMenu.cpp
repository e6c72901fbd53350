#include "app/ScaffoldSettingsMenu.h"

#include "app/EnvironDlg.h"
#include "app/ScaffoldWindow.h"
#include "app/VrelEnviron.h"
#include "platform/Application.h"

#include <QMenuBar>

void InstallScaffoldSettingsMenu(TScaffoldWindow* window)
{
    QMenu* menu = window->menuBar()->findChild<QMenu*>(QStringLiteral("FileMenu"));
    if (!menu) {
        menu = window->menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
        menu->setObjectName(QStringLiteral("FileMenu"));
    }
    // Before the exit item and its separator. The data paths go to the registry when the
    // dialog ends with OK; the input-method switch is kept with the window's settings, which
    // the window saves as it closes.
    auto* item = new QAction(QStringLiteral("環境設定(&K)"), menu);
    item->setObjectName(QStringLiteral("EnvItem"));
    const QList<QAction*> actions = menu->actions();
    const qsizetype exitAt = actions.indexOf(menu->findChild<QAction*>(QStringLiteral("ExitItem")));
    QAction* before = exitAt > 0 && actions[exitAt - 1]->isSeparator() ? actions[exitAt - 1] : nullptr;
    menu->insertAction(before, item);
    QObject::connect(item, &QAction::triggered, window, [window] {
        runGuarded([&] {
            if (TEnviron* environ = window->Environ())
                ShowEnvironDlg(*environ, window);
        });
    });
}
