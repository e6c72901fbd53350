/*
 * Passes the start and template dialogs' requests on to the window and binds the keys that open
 * those dialogs. The controller keeps only a reference to the window, so a new one is made for
 * each key press and lives just as long as the dialog call.
 */
#include "app/ScaffoldStartDialog.h"

#include "app/ScaffoldWindow.h"
#include "app/VrelEnviron.h"
#include "document/SheetObject.h"
#include "platform/Application.h"
#include "printing/PrinterControl.h"

#include <QShortcut>

// The scaffolding window is the application controller: each request goes to it.
TSheetObject* TScaffoldStartControl::GetCurrentSheet() { return m_window.GetCurrentSheet(); }

void TScaffoldStartControl::CreateSheet() { m_window.CreateSheet(); }

void TScaffoldStartControl::ExecuteOpenDialog() { m_window.ExecuteOpenDialog(); }

bool TScaffoldStartControl::QuerySaveAll() { return m_window.QuerySaveAll(); }

// True closes modified designs without a question; asking is left to QuerySaveAll.
void TScaffoldStartControl::CloseAll() { m_window.CloseAll(true); }

void TScaffoldStartControl::AddSheet(std::unique_ptr<TSheetObject> sheet) { m_window.AddSheet(std::move(sheet)); }

void TScaffoldStartControl::CheckSheetPrinterAndPaper() { m_window.CheckPrinterAndPaper(); }

QString TScaffoldStartControl::GetTemplateFolder()
{
    // The cast gives null for a null pointer as well as for settings of another class, so both
    // cases end in the empty string.
    if (auto* environ = dynamic_cast<TVrelEnviron*>(m_window.Environ()))
        return environ->GetPathSettings()->GetPath(TVrelPathSettings::Template);
    return QString();
}

void InstallScaffoldStartKeys(TScaffoldWindow* window)
{
    // The inner lambdas copy the action, because the parameters of bind are gone by the time the
    // key is pressed.
    const auto bind = [window](QKeySequence keys, std::function<void(TScaffoldStartControl&)> action) {
        auto* shortcut = new QShortcut(keys, window);
        QObject::connect(shortcut, &QShortcut::activated, window, [window, action] {
            runGuarded([window, action] {
                TScaffoldStartControl control(*window);
                action(control);
            });
        });
    };
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), [](TScaffoldStartControl& c) { ExecuteStartDlg(c, PrinterControl()); });
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), [](TScaffoldStartControl& c) { ExecuteTemplateDlg(c); });
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), [](TScaffoldStartControl& c) { ShowUserTemplateDlg(c); });
}
