#include "app/ScaffoldStartDialog.h"

#include "app/ScaffoldWindow.h"
#include "app/VrelEnviron.h"
#include "base/ProgramIdentity.h"
#include "document/EditingSheetAccess.h"
#include "document/SheetObject.h"
#include "platform/Application.h"
#include "platform/UserPrompts.h"
#include "printing/PaperSelectDlg.h"
#include "printing/PrinterControl.h"

#include <QShortcut>

TSheetObject* TScaffoldStartControl::GetCurrentSheet()
{
    return m_window.Sheet();
}

void TScaffoldStartControl::CreateSheet()
{
    if (SelectPaperForNewSheet(m_window.Access(), PrinterControl(), &m_window))
        m_window.setWindowTitle(QStringLiteral("無題 - ") + ProductName);
}

void TScaffoldStartControl::ExecuteOpenDialog()
{
    const std::optional<QString> file = UserPrompts::instance().openFileDialog(
        QStringLiteral("開く"), ProductTitle + QStringLiteral(" (*.") + DesignFileType + QStringLiteral(" *.")
                                      + DesignFileType.toLower() + QStringLiteral(");;すべてのファイル (*)"));
    if (file)
        m_window.OpenDesign(*file);
}

bool TScaffoldStartControl::QuerySaveAll()
{
    TSheetObject* sheet = m_window.Sheet();
    if (!sheet || !sheet->IsModified())
        return true;
    for (;;) {
        const int answer = UserPrompts::instance().question(
            sheet->GetTitle() + QStringLiteral("のデータが変更されています\r保存しますか"), UserPrompts::YesNoCancel);
        if (answer == UserPrompts::IdNo)
            return true;
        if (answer != UserPrompts::IdYes)
            return false;
        // The scaffolding window saves under the design's own name only: an untitled design
        // cannot be saved here, and is kept.
        if (sheet->GetFileName().isEmpty())
            return false;
        if (m_window.SaveDesign())
            return true;
    }
}

void TScaffoldStartControl::CloseAll()
{
    m_window.AdoptSheet(nullptr);
    m_window.setWindowTitle(ProductName);
}

void TScaffoldStartControl::AddSheet(std::unique_ptr<TSheetObject> sheet)
{
    const QString name = sheet ? sheet->GetTitle() : QString();
    m_window.AdoptSheet(std::move(sheet));
    m_window.setWindowTitle(name + QStringLiteral(" - ") + ProductName);
}

void TScaffoldStartControl::CheckSheetPrinterAndPaper()
{
    m_window.CheckPrinterAndPaper();
}

QString TScaffoldStartControl::GetTemplateFolder()
{
    TVrelEnviron environ;
    environ.Load();
    return environ.GetPathSettings()->GetPath(TVrelPathSettings::Template);
}

void InstallScaffoldStartKeys(TScaffoldWindow* window)
{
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
