#pragma once
// The start, template and template registration dialogs on the scaffolding window until the
// main window's controller serves them: Ctrl+Shift+N the start dialog, Ctrl+Shift+T the
// template dialog, Ctrl+Shift+R the registration of the open design as a template.

#include "app/StartDialogs.h"

class TScaffoldWindow;

// The scaffolding window's single document as the dialogs' controller.
class TScaffoldStartControl : public I_StartControl {
public:
    explicit TScaffoldStartControl(TScaffoldWindow& window) : m_window(window) {}

    TSheetObject* GetCurrentSheet() override;
    void CreateSheet() override;
    void ExecuteOpenDialog() override;
    bool QuerySaveAll() override;
    void CloseAll() override;
    void AddSheet(std::unique_ptr<TSheetObject> sheet) override;
    void CheckSheetPrinterAndPaper() override;
    QString GetTemplateFolder() override;

private:
    TScaffoldWindow& m_window;
};

void InstallScaffoldStartKeys(TScaffoldWindow* window);
