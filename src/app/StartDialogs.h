#pragma once
// The dialogs that bring a document into the program besides the open command: the start
// dialog (a new design, a design from a template or an existing file), the template dialog
// (the templates of the template folder on five tabs, opened as a new untitled document) and
// the template registration dialog (the current document saved as a user template under a
// name; user templates are listed and deleted there).

#include <QDialog>
#include <QString>
#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QTabBar;
class QToolButton;
class TCardDataViewer;
class TPrinterControl;
class TSheetObject;

// What the dialogs ask of the program's controller.
class I_StartControl {
public:
    virtual ~I_StartControl() = default;

    // The document being edited; nullptr while none is open.
    virtual TSheetObject* GetCurrentSheet() = 0;
    // The paper dialog for a new document; a new document is open afterwards unless it was
    // cancelled.
    virtual void CreateSheet() = 0;
    // The open dialog for an existing design file (no save question).
    virtual void ExecuteOpenDialog() = 0;
    // Asks to save modified documents; false when the user cancelled.
    virtual bool QuerySaveAll() = 0;
    // Closes every document without asking.
    virtual void CloseAll() = 0;
    // Takes the document over and makes it the current one.
    virtual void AddSheet(std::unique_ptr<TSheetObject> sheet) = 0;
    // Checks the current document's printer and paper (the paper dialog when they fail).
    virtual void CheckSheetPrinterAndPaper() = 0;
    // The folder of the design templates.
    virtual QString GetTemplateFolder() = 0;
};

// A template file found in the template folder: the list caption (the file name without its
// extension) and the file's own path, kept as found so that any case of the extension opens.
struct TTemplateEntry {
    QString caption;
    QString path;
};

// The plain files of folder whose extension is extension (".VT1"; any case), by name.
std::vector<TTemplateEntry> FindTemplateFiles(const QString& folder, const QString& extension);

// The start dialog. Without a printer, or with a single printer that offers no paper, a message
// says the program cannot be used and false is answered. Otherwise true when the dialog ended
// with OK, and so a document is open.
bool ExecuteStartDlg(I_StartControl& control, TPrinterControl& printers);
// The template dialog; on OK the open documents are replaced by the chosen template, untitled.
// True when that happened.
bool ExecuteTemplateDlg(I_StartControl& control);
// The registration dialog on the current document; nothing happens while none is open.
void ShowUserTemplateDlg(I_StartControl& control);

class TStartDlg : public QDialog {
    Q_OBJECT
public:
    explicit TStartDlg(I_StartControl& control, QWidget* parent = nullptr);

    QRadioButton* NewButton() const { return m_new; }
    QRadioButton* TemplateButton() const { return m_template; }
    QRadioButton* OpenButton() const { return m_open; }
    QPushButton* OKBtn() const { return m_ok; }
    QPushButton* EndBtn() const { return m_end; }

protected:
    // The dialog has no cancel button: Escape does not end it (終了(&X) does).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OKBtnClick();

    I_StartControl& m_control;
    QRadioButton* m_new;
    QRadioButton* m_template;
    QRadioButton* m_open;
    QPushButton* m_ok;
    QPushButton* m_end;
};

// The list, icon buttons, preview check box and preview panel both template dialogs share,
// with the sheet loaded for the selected entry.
class TTemplateDlgBase : public QDialog {
    Q_OBJECT
public:
    ~TTemplateDlgBase() override;

    QToolButton* LargeIcon() const { return m_largeIcon; }
    QToolButton* SmallIcon() const { return m_smallIcon; }
    QListWidget* ListView() const { return m_list; }
    QCheckBox* PreviewChk() const { return m_previewChk; }
    QWidget* BasePanel() const { return m_basePanel; }
    TCardDataViewer* Viewer() const { return m_viewer; }
    TSheetObject* LoadedSheet() const { return m_sheet.get(); }
    // The entries in list order.
    const std::vector<TTemplateEntry>& Entries() const { return m_entries; }
    // The file of the selected entry; empty without a selection.
    QString SelectedPath() const;

protected:
    TTemplateDlgBase(const QString& folder, QWidget* parent);

    // Fills the list with the folder's files of the extension.
    void FillList(const QString& extension);
    // Frees the loaded sheet and loads the file (an error is shown; nullptr then). The loaded
    // sheet becomes an untitled document.
    TSheetObject* LoadSheet(const QString& path);
    void FreeSheet();
    void UpdatePreview();
    // The icon buttons: pressing one lets the other up; a pressed one may be let up again.
    // Either way the list takes the button's view style.
    void PressIconButton(bool large);
    // The list item of an entry index; the entry index of an item (-1 when none).
    int EntryIndex(QListWidgetItem* item) const;

    QString m_folder;
    std::vector<TTemplateEntry> m_entries;
    std::unique_ptr<TSheetObject> m_sheet;
    QToolButton* m_largeIcon;
    QToolButton* m_smallIcon;
    QListWidget* m_list;
    QCheckBox* m_previewChk;
    QWidget* m_basePanel;
    TCardDataViewer* m_viewer;
};

class TTemplateDlg : public TTemplateDlgBase {
    Q_OBJECT
public:
    struct Tab {
        const char* caption;
        const char* extension;
    };
    static const std::array<Tab, 5> Tabs;

    explicit TTemplateDlg(const QString& folder, QWidget* parent = nullptr);
    ~TTemplateDlg() override;

    // Runs the dialog; the loaded sheet on OK, nullptr otherwise. The tab and the icon size are
    // remembered for the next dialog of the run.
    std::unique_ptr<TSheetObject> Execute();

    QTabBar* TabControl() const { return m_tabs; }
    QLabel* SelectFName() const { return m_selectFName; }
    QPushButton* OKBtn() const { return m_ok; }
    QPushButton* CancelBtn() const { return m_cancel; }

    // The tab and icon size the next dialog starts with.
    static int RememberedTab();
    static bool RememberedLargeIcons();
    // Back to the start of the run (tab 0, large icons).
    static void ResetRemembered();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SelectionChange();
    void Refill();

    QTabBar* m_tabs;
    QLabel* m_selectFName;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    bool m_shownOnce = false;
};

class TUserTemplateDlg : public TTemplateDlgBase {
    Q_OBJECT
public:
    // sheet: the document registered on OK (not owned).
    TUserTemplateDlg(TSheetObject& sheet, const QString& folder, QWidget* parent = nullptr);
    ~TUserTemplateDlg() override;

    QLineEdit* FileNameEdit() const { return m_nameEdit; }
    QPushButton* OKBtn() const { return m_ok; }
    QPushButton* CancelBtn() const { return m_cancel; }
    QPushButton* DeleteBtn() const { return m_delete; }

    // A name is usable as a template's file name: not empty, and no folder separator or
    // control character that would place the file elsewhere or break it.
    static bool IsUsableName(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SelectionChange();
    void NameChange();
    void OKBtnClick();
    void DeleteBtnClick();
    QString DesignExtension() const;

    TSheetObject& m_document;
    QLineEdit* m_nameEdit;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_delete;
    bool m_selectionHooked = true;
    bool m_nameHooked = true;
    bool m_shownOnce = false;
};
