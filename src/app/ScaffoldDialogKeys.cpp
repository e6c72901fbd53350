/*
 * Binds three window-level shortcuts, each running its dialog inside runGuarded. The background
 * and preview keys ask the window for its design at the moment they are pressed, so they do
 * nothing while no design is open.
 */
#include "app/ScaffoldDialogKeys.h"

#include "app/AboutBox.h"
#include "app/BackDialog.h"
#include "app/CardDataViewer.h"
#include "app/ScaffoldWindow.h"
#include "app/VrelEnviron.h"
#include "document/CardObject.h"
#include "document/SheetObject.h"
#include "platform/Application.h"

#include <QDialog>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

QString designFolder()
{
    // The settings are loaded anew on each call, so a design folder changed while the window is
    // open is picked up.
    TVrelEnviron environ;
    environ.Load();
    return environ.GetPathSettings()->GetPath(TVrelPathSettings::Design);
}

void showPreview(TScaffoldWindow* window)
{
    TSheetObject* sheet = window->Sheet();
    if (!sheet || sheet->FrontCards().empty())
        return;
    // front() on an empty list is undefined, which is why a design without front cards has already
    // returned.
    TCardObject* card = sheet->FrontCards().front().get();
    QDialog dialog(window);
    // The dialog is on the stack and owns its layout and host, so they go when exec() returns.
    dialog.resize(320, 320);
    auto* layout = new QVBoxLayout(&dialog);
    auto* host = new QWidget(&dialog);
    layout->addWidget(host);
    auto* viewer = new TCardDataViewer(host);
    viewer->SetCardData(card, card->GetGeometry());
    dialog.exec();
}

} // namespace

void InstallScaffoldDialogKeys(TScaffoldWindow* window)
{
    auto* about = new QShortcut(QKeySequence(Qt::Key_F12), window);
    QObject::connect(about, &QShortcut::activated, window, [] { runGuarded([] { ShowAboutBox(); }); });
    auto* back = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B), window);
    QObject::connect(back, &QShortcut::activated, window, [window] {
        runGuarded([window] {
            if (window->Sheet() && ShowBackDialog(window->Sheet(), designFolder()))
                window->View().InvalidateAll();
        });
    });
    auto* preview = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), window);
    QObject::connect(preview, &QShortcut::activated, window, [window] { runGuarded([window] { showPreview(window); }); });
}
