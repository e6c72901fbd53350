#include "app/ScaffoldSettingsMenu.h"

#include "app/EnvironDlg.h"
#include "app/ScaffoldWindow.h"
#include "app/VrelEnviron.h"
#include "platform/Application.h"

#include <QLayout>
#include <QMenuBar>

namespace {

// The window's settings object: the data paths go to the registry when the dialog ends with OK,
// the input-method switch when the window goes, as the program keeps its settings at shutdown.
class TScaffoldSettings : public QObject {
public:
    explicit TScaffoldSettings(QObject* parent) : QObject(parent) { runGuarded([this] { m_environ.Load(); }); }
    ~TScaffoldSettings() override { runGuarded([this] { m_environ.Save(); }); }

    TVrelEnviron& Environ() { return m_environ; }

private:
    TVrelEnviron m_environ;
};

} // namespace

void InstallScaffoldSettingsMenu(TScaffoldWindow* window)
{
    auto* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (!bar) {
        bar = new QMenuBar(window);
        window->layout()->setMenuBar(bar);
    }
    QMenu* menu = bar->findChild<QMenu*>(QStringLiteral("FileMenu"));
    if (!menu) {
        menu = new QMenu(QStringLiteral("ファイル(&F)"), bar);
        menu->setObjectName(QStringLiteral("FileMenu"));
        const QList<QAction*> actions = bar->actions();
        bar->insertMenu(actions.isEmpty() ? nullptr : actions.first(), menu);
    }
    auto* settings = new TScaffoldSettings(window);
    QAction* item = menu->addAction(QStringLiteral("環境設定(&K)"));
    item->setObjectName(QStringLiteral("EnvItem"));
    QObject::connect(item, &QAction::triggered, window,
                     [window, settings] { runGuarded([&] { ShowEnvironDlg(settings->Environ(), window); }); });
}
