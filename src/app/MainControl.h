#pragma once
// The application's controller and the base of its main window. It owns the editing unit
// (the current sheet and card) and a fixed set of replaceable extensions, each carrying one
// area of the shell: the system state (settings, help, About), the open-sheet list (the open
// designs and every file command), the application message hook (dropped files, a pop-up
// editor's hook, direct key dispatch), the pointer position in the status bar and the window
// procedure (the command line and the program's own messages). Menu items and buttons call
// the controller's commands; it passes each to the extension that owns it. The application
// specialises the shell by installing subclasses of the extensions.

#include "base/BaseContainers.h"
#include "document/EditingUnit.h"
#include "editor/PopupRichEdit.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class AppMessageEvent;
class QUrl;
class TCardEditor;
class TDrawingEditor;
class TEnviron;
class TMainControl;
class TOpenSheetList;

// The controller's editing unit: a change of the editing state brings the controls up to date,
// and a request for the card editor shows it.
class TMyEditingUnit : public TEditingUnit {
public:
    explicit TMyEditingUnit(TMainControl& control) : m_control(control) {}
    void EditingStateChanged() override;
    void ShowCardEditor() override;

    // The card editor that shows the unit's card (not owned).
    TCardEditor* Editor = nullptr;

private:
    TMainControl& m_control;
};

// An extension of the controller; SetControl(nullptr) detaches it.
class TMainExtension {
public:
    TMainExtension() = default;
    virtual ~TMainExtension() = default;
    TMainExtension(const TMainExtension&) = delete;
    TMainExtension& operator=(const TMainExtension&) = delete;

    virtual void SetControl(TMainControl* control) { m_control = control; }
    TMainControl* GetControl() const { return m_control; }

private:
    TMainControl* m_control = nullptr;
};

// Settings, help and the About box. Help shows the program's own HTML pages from the "help"
// folder beside the program: "contents.html" and the keyword index "index.html".
class TSystemState : public TMainExtension {
public:
    // The settings dialog and the About box are the application's.
    virtual void EditEnvironment() {}
    virtual void ShowHelpContents();
    virtual void SearchHelp();
    virtual void ShowAbout() {}

    static QString HelpPage(const QString& name);

protected:
    // Hands an existing page to the desktop's browser; false when none took it.
    virtual bool OpenPage(const QUrl& page);

private:
    void openHelpPage(const QString& name);
};

// The application-wide message hook. Attached, it filters every event of the application:
// files dropped on the main window or the card editor are opened or inserted; while direct
// dispatch is on, key events reach the focused control without any shortcut firing. A pop-up
// editor may hook the filter for itself; drops are refused until it lets go.
class TAppMessage : public TMainExtension {
public:
    // Answers true for an event it handled (the event then goes no further).
    using Handler = std::function<bool(QObject* watched, QEvent* event)>;

    TAppMessage();
    ~TAppMessage() override;

    void SetControl(TMainControl* control) override;

    // Raise "hookAppMessage" / "resetAppMessage" when detached.
    void HookAppMessage(Handler handler);
    void ResetAppMessage();
    bool IsHooked() const { return bool(m_hook); }

    bool DirectDispatch = false;

    // The files dropped, in order; point: where, in the coordinates of the widget dropped on.
    void DropFiles(const QStringList& files, bool onCardEditor, const QPoint& point);
    // One file dropped on the card editor: a design or folder opens, anything else is
    // inserted when it passes CheckDroppedFile.
    void DropFileAt(const QString& name, const QPoint& point);
    // A file of at least one byte; says why not otherwise.
    static bool CheckDroppedFile(const QString& name);
    // Inserting a file into the card is the application's.
    virtual void InsertFileAt(const QString& name, const QPoint& point);

    static QString NotOnWindowText() { return QStringLiteral("ここではデータファイル以外のドロップはできません"); }

private:
    class Filter;
    bool filter(QObject* watched, QEvent* event);
    bool handleDrag(QObject* watched, QEvent* event);
    void setDropsAccepted(bool accepted);
    void dropOnWindow(const QString& name);
    // Opens a design or folder after the question for modified designs.
    void openDropped(const QString& name);

    std::unique_ptr<Filter> m_filter;
    Handler m_hook;
};

// The pointer position on the card, shown in a status panel.
class TMousePosition : public TMainExtension {
public:
    // The panel (not owned); nullptr shows nothing.
    void SetPanel(QLabel* panel) { m_panel = panel; }
    QLabel* GetPanel() const { return m_panel; }
    void ShowPosition(TDrawingEditor* editor);
    // The text for a mark position (1/100 mm) and mark mode: 0 nothing, 3 both, 1 across,
    // otherwise down.
    static QString PositionText(const QPoint& position, int mode);

private:
    QPointer<QLabel> m_panel;
};

// The controller's own messages: the command line and the request to open its files.
class TWindowProcedure : public TMainExtension {
public:
    virtual void OpenFiles(const QStringList& files, bool atStartup);
    // Started without files: false ends the program.
    virtual bool StartWithoutFiles() { return true; }
    // True when the message was handled.
    virtual bool HandleMessage(AppMessageEvent& message);

    static QString DialogShownText() { return QStringLiteral("ダイアログ表示中は処理できません"); }

    // The last command line and whether it came at start-up.
    static const QStringList& CommandLine();
    static bool CommandLineAtStartup();

protected:
    void ReceiveCommandLine(AppMessageEvent& message);
    void ProcessCommandLine(AppMessageEvent& message);
};

// The controller is also the host of the pop-up text editor: it floats over this window and
// hooks the application filter while it is open.
class TMainControl : public QMainWindow, public I_InPlaceEditHost {
    Q_OBJECT
public:
    explicit TMainControl(QWidget* parent = nullptr);
    ~TMainControl() override;

    // The one controller of the process; nullptr when none exists.
    static TMainControl* Instance();

    TMyEditingUnit& EditingUnit() { return *m_unit; }
    TExtensionList& Extensions() { return *m_extensions; }

    // Each setter detaches and frees the extension it replaces and attaches the new one.
    void SetSystemState(std::unique_ptr<TSystemState> extension);
    void SetOpenSheetList(std::unique_ptr<TOpenSheetList> extension);
    void SetAppMessage(std::unique_ptr<TAppMessage> extension);
    void SetMousePosition(std::unique_ptr<TMousePosition> extension);
    void SetWindowProcedure(std::unique_ptr<TWindowProcedure> extension);
    TSystemState* GetSystemState() const { return m_systemState.get(); }
    TOpenSheetList* GetOpenSheetList() const { return m_openSheets.get(); }
    TAppMessage* GetAppMessage() const { return m_appMessage.get(); }
    TMousePosition* GetMousePosition() const { return m_mousePosition.get(); }
    TWindowProcedure* GetWindowProcedure() const { return m_windowProcedure.get(); }

    // The program has no sheet view: always nullptr.
    I_SheetEditor* GetSheetEditor() const { return nullptr; }
    TCardEditor* GetCardEditor() const { return m_unit->Editor; }
    TDrawingContext& GetDrawingContext() { return m_unit->GetDrawingContext(); }
    // Another paper type under the current sheet (see TEditingUnit::ChangePaperType).
    void SetPaperType(std::unique_ptr<TPaperType> paperType, const TSheetOptions& options)
    {
        m_unit->ChangePaperType(std::move(paperType), options);
    }

    // --- the open-sheet list's operations ------------------------------------------------------
    TSheetObject* GetCurrentSheet() const;
    void AddSheet(std::unique_ptr<TSheetObject> sheet);
    void CreateSheet();
    void ExecuteOpenDialog();
    bool OpenPath(const QString& path);
    QString GetCaptionText() const;
    bool QuerySaveAll();
    bool CloseAll(bool withoutAsking);

    // --- the application message's --------------------------------------------------------------
    void HookAppMessage(TAppMessage::Handler handler) override;
    void ResetAppMessage() override;
    void SetDirectDispatch(bool on);

    // --- the pop-up text editor's host -------------------------------------------------------------
    QWidget* MainForm() const override { return const_cast<TMainControl*>(this); }
    // The settings' automatic input-method switching.
    bool FepControl() const override;

    // The card editor calls it on every pointer move.
    void ShowMousePosition(TDrawingEditor* editor);

    // --- commands ------------------------------------------------------------------------------
    void EditEnvironment();
    void ShowHelpContents();
    void SearchHelp();
    void ShowAbout();
    void NewSheet();
    void OpenSheet();
    void SaveSheet();
    void SaveSheetAs();
    void SetUpPaper();
    void PrintSheet();
    void ShowFrontSide() { SwitchCardSide(true); }
    void ShowBackSide() { SwitchCardSide(false); }

    // Closes every design (asking about modified ones) and answers the clipboard question;
    // only then are the window placement and the settings saved. False keeps the window open.
    bool MainFormCloseQuery();

    // 1 the card editor is shown, 2 a sheet view is shown, 0 neither.
    int GetActiveEditorKind() const;
    // Kind 1 shows the card editor, any other the sheet view. Kind 0 or no current sheet
    // raises "TMainControl.SetEditorState".
    void SetEditorState(int kind);
    bool IsFrontSideCurrent() const;
    // Makes the card at the same index of the other side current; nothing when there is none.
    void SwitchCardSide(bool front);

    virtual void EnterCardEditor() {}
    virtual void EnterSheetEditor() {}
    // Brings the caption and the controls in line with the document; the main window's.
    void UpdateControls() override {}

    // The settings object saved when the window closes; nullptr when there is none.
    virtual TEnviron* Environ() const { return nullptr; }

    // Cleared by a command line at start-up whose first argument is a switch ("-"): the
    // window then stays hidden.
    bool ShowMainForm = true;

protected:
    // The window procedure: messages go to the window-procedure extension first.
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<TMyEditingUnit> m_unit;
    std::unique_ptr<TExtensionList> m_extensions;
    std::unique_ptr<TSystemState> m_systemState;
    std::unique_ptr<TOpenSheetList> m_openSheets;
    std::unique_ptr<TAppMessage> m_appMessage;
    std::unique_ptr<TMousePosition> m_mousePosition;
    std::unique_ptr<TWindowProcedure> m_windowProcedure;
};
