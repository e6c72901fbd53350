#include "app/ScaffoldPropertyDialog.h"

#include "app/ScaffoldWindow.h"
#include "app/VrelEnviron.h"
#include "editor/PropEditDlg.h"
#include "editor/PropEditors.h"

#include <QPointer>

namespace {

// The objects' property editor while the window lives; the dialog is made on first use and
// kept for the window's life.
class PropertyDialogInstaller : public QObject, public I_DrawObjPropertyEditor {
public:
    explicit PropertyDialogInstaller(TScaffoldWindow* window) : QObject(window), m_window(window)
    {
        DrawObjManager().SetPropertyEditor(this);
        // The picture page saves pictures into the user's picture folder first.
        IllustFolderSource() = [] {
            TVrelEnviron environ;
            environ.Load();
            return environ.GetUserIllustPath();
        };
    }
    ~PropertyDialogInstaller() override
    {
        if (DrawObjManager().GetPropertyEditor() == this)
            DrawObjManager().SetPropertyEditor(nullptr);
        IllustFolderSource() = nullptr;
    }

    bool EditProperty(TDrawObject& object) override
    {
        if (!m_dialog)
            m_dialog = new TPropEditDlg(&m_window->View().GetDrawingContext(), m_window);
        return m_dialog->Edit(m_window->View(), object);
    }

private:
    TScaffoldWindow* m_window;
    QPointer<TPropEditDlg> m_dialog;  // a child of the window
};

} // namespace

void InstallScaffoldPropertyDialog(TScaffoldWindow* window) { new PropertyDialogInstaller(window); }
