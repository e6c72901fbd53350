/*
 * Implements the main window as a hub that passes its commands to replaceable extensions, which
 * are attached and detached through SetControl and reach the window through GetControl. Work also
 * arrives from outside by two routes: an application-wide event filter picks up dropped files, and
 * event() receives messages carrying a command line. Both routes put the real work off to a later
 * turn of the event loop and open designs through OpenPath. The received command line waits in
 * file-level variables between the message that brings it and the posted one that opens it.
 */
#include "app/MainControl.h"

#include "app/AppEvents.h"
#include "app/OpenSheetList.h"
#include "base/Environ.h"
#include "base/FormatSettings.h"
#include "base/Helpers.h"
#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/OleTransfer.h"
#include "document/SheetObject.h"
#include "editor/CardEditor.h"
#include "platform/Application.h"
#include "platform/Exception.h"
#include "platform/ShellVerbs.h"
#include "platform/UserPrompts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

namespace {

// Set by the constructor and cleared by the destructor only while it still points to that window,
// so the window built last is the one Instance() returns.
TMainControl* g_controller = nullptr;
// Holds the latest command line only. ReceiveCommandLine overwrites it, and the posted User
// message reads whatever it contains by then.
QStringList g_commandLine;
bool g_commandLineAtStartup = false;

void showMessage(const QString& text)
{
    UserPrompts::instance().messageBox(text, UserPrompts::caption(), UserPrompts::Ok, UserPrompts::NoIcon);
}

// The local files a drop carries; empty when it carries anything else.
QStringList droppedFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        // A mixed drop is refused whole: two local files and one web link give an empty list, not
        // the two files.
        if (!url.isLocalFile())
            return {};
        files << url.toLocalFile();
    }
    return files;
}

} // namespace

// --- editing unit ------------------------------------------------------------------------------

void TMyEditingUnit::EditingStateChanged() { m_control.UpdateControls(); }

// SetEditorState throws when there is no current sheet, so a sheet must be open before this is
// called.
void TMyEditingUnit::ShowCardEditor() { m_control.SetEditorState(1); }

// --- system state ------------------------------------------------------------------------------

QString TSystemState::HelpPage(const QString& name)
{
    return JoinPath(JoinPath(ProgramFolder, QStringLiteral("help")), name);
}

// Both failures are reported by an exception whose text starts with the page's full path; nothing
// is shown from here.
void TSystemState::openHelpPage(const QString& name)
{
    const QString page = HelpPage(name);
    if (!QFileInfo(page).isFile())
        throw Exception(page + QStringLiteral("は存在しません"));
    if (!OpenPage(QUrl::fromLocalFile(page)))
        throw Exception(page + QStringLiteral("を開くことができません"));
}

// The page must be a file URL, because toLocalFile() yields an empty string for other schemes.
bool TSystemState::OpenPage(const QUrl& page)
{
    // The desktop's handler, else the browser its association files name.
    return ShellVerbBackend::instance().open(page.toLocalFile());
}

void TSystemState::ShowHelpContents() { openHelpPage(QStringLiteral("contents.html")); }

void TSystemState::SearchHelp() { openHelpPage(QStringLiteral("index.html")); }

// --- application message -----------------------------------------------------------------------

class TAppMessage::Filter : public QObject {
public:
    explicit Filter(TAppMessage& owner) : m_owner(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Every event of the application passes here: the common ones leave at once.
        switch (event->type()) {
        // These types go on to filter() even without a hook, since drops and DirectDispatch are
        // handled there. Other events matter only to a hook.
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::ShortcutOverride: break;
        default:
            if (!m_owner.IsHooked())
                return false;
        }
        // Stays false if the handler throws, so the event then goes on to the object it was meant
        // for.
        bool handled = false;
        // Nothing may unwind through Qt's event dispatch.
        runGuarded([&] { handled = m_owner.filter(watched, event); });
        return handled;
    }

private:
    // The owner holds this filter in m_filter and removes it from the application before
    // destroying it, so the reference stays valid while events arrive.
    TAppMessage& m_owner;
};

TAppMessage::TAppMessage() = default;

// Covers destruction while still attached: without the detaching, the window would go on accepting
// drops that no filter handles.
TAppMessage::~TAppMessage()
{
    if (GetControl())
        SetControl(nullptr);
}

// The order matters when moving from one window to another. setDropsAccepted reads GetControl(),
// so it must run for the old window before the base class changes the pointer, and for the new one
// after. A hook does not survive the change.
void TAppMessage::SetControl(TMainControl* control)
{
    if (GetControl()) {
        // Detached: no event reaches this object any more, and the windows take no drops.
        setDropsAccepted(false);
        qApp->removeEventFilter(m_filter.get());
        m_filter.reset();
        m_hook = nullptr;
    }
    TMainExtension::SetControl(control);
    if (control) {
        m_filter = std::make_unique<Filter>(*this);
        qApp->installEventFilter(m_filter.get());
        setDropsAccepted(true);
    }
}

// Reaches the window and the card editor that exists at the moment of the call; an editor created
// later is not covered by an earlier call.
void TAppMessage::setDropsAccepted(bool accepted)
{
    TMainControl* control = GetControl();
    if (!control)
        return;
    control->setAcceptDrops(accepted);
    if (TCardEditor* editor = control->GetCardEditor())
        editor->setAcceptDrops(accepted);
}

// From here until ResetAppMessage the handler receives the application's events in place of the
// drag and shortcut handling in filter(). Drops are turned off for that time. There is one hook,
// so a second call replaces the first handler.
void TAppMessage::HookAppMessage(Handler handler)
{
    if (!GetControl())
        throw Exception(QStringLiteral("hookAppMessage"));
    setDropsAccepted(false);
    m_hook = std::move(handler);
}

void TAppMessage::ResetAppMessage()
{
    if (!GetControl())
        throw Exception(QStringLiteral("resetAppMessage"));
    m_hook = nullptr;
    setDropsAccepted(true);
}

// A hook takes precedence over everything below, and its result alone decides whether the event is
// consumed.
bool TAppMessage::filter(QObject* watched, QEvent* event)
{
    if (m_hook)
        return m_hook(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return handleDrag(watched, event);
    case QEvent::ShortcutOverride:
        // The key goes straight to the focused control: no shortcut of the window fires.
        if (DirectDispatch) {
            // Accepting the override is what makes Qt deliver the key as an ordinary key press.
            // Returning true only keeps this event from the watched object.
            event->accept();
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Enter, move and drop all pass the same tests, so the drag cursor promises only what the drop
// will take. The file work itself starts on the drop alone.
bool TAppMessage::handleDrag(QObject* watched, QEvent* event)
{
    TMainControl* control = GetControl();
    TCardEditor* editor = control->GetCardEditor();
    const bool onEditor = editor && watched == editor;
    // The filter sees drags over every widget of the application; those over neither the window
    // itself nor the card editor take their normal course.
    if (!onEditor && watched != control)
        return false;
    // The cast holds for all three event types, because Qt derives the drag-move event from
    // QDropEvent and the drag-enter event from drag-move.
    auto* drop = static_cast<QDropEvent*>(event);
    const QStringList files = droppedFiles(drop->mimeData());
    if (files.isEmpty())
        return false;
    // Copy is forced whatever the source proposes: after a move the source could delete the files
    // that were just opened.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (event->type() == QEvent::Drop) {
        // The files are handled once the drop has ended, from the event loop: their questions
        // and messages must not run inside the drag.
        const QPoint point = drop->position().toPoint();
        // The lambda owns copies of the list and the point, as the event and its mime data are
        // gone when it runs. The extension is looked up again then, because it may have been
        // replaced or removed in the meantime.
        QPointer<TMainControl> target(control);
        QMetaObject::invokeMethod(
            control,
            [target, files, onEditor, point] {
                runGuarded([&] {
                    if (target && target->GetAppMessage())
                        target->GetAppMessage()->DropFiles(files, onEditor, point);
                });
            },
            Qt::QueuedConnection);
    }
    return true;
}

// The point is in the card editor's coordinates and is used only when the drop was made there.
void TAppMessage::DropFiles(const QStringList& files, bool onCardEditor, const QPoint& point)
{
    TMainControl* control = GetControl();
    if (!control)
        return;
    control->raise();
    control->activateWindow();
    // Each file by itself: a failing one does not stop the others.
    for (const QString& name : files)
        runGuarded([&] {
            if (onCardEditor)
                DropFileAt(name, point);
            else
                dropOnWindow(name);
        });
}

// The window itself takes only files that open as a design; on the card editor, DropFileAt also
// accepts folders, shortcuts and other files.
void TAppMessage::dropOnWindow(const QString& name)
{
    if (TSheetObject::CanOpenFile(name))
        openDropped(name);
    else
        showMessage(NotOnWindowText());
}

void TAppMessage::openDropped(const QString& name)
{
    TMainControl* control = GetControl();
    // The design open now is not replaced without the question for its changes.
    if (control->QuerySaveAll())
        control->OpenPath(name);
}

void TAppMessage::DropFileAt(const QString& name, const QPoint& point)
{
    QString path = name;
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is missing counts as absent; isSymLink()
    // keeps such a link in this branch.
    if (info.exists() || info.isSymLink()) {
        // The suffix is compared in upper case, so "a.lnk" and "a.LNK" both match. From here on
        // the path is the shortcut's target: a shortcut to a folder is treated as that folder.
        if (info.suffix().toUpper() == QStringLiteral("LNK")) {
            try {
                path = ResolveShortcut(path);
            } catch (const std::exception&) {
                showMessage(QStringLiteral("ショートカットを解決できません"));
                return;
            }
        }
        // Folders and designs replace what is open, after the question for changes. Only the
        // remaining files are checked for content and go to the drop point.
        if (IsDirectory(path) || TSheetObject::CanOpenFile(path))
            openDropped(path);
        else if (CheckDroppedFile(path))
            InsertFileAt(path, point);
        return;
    }
    if (IsDirectory(path))
        openDropped(path);
    else
        showMessage(path + QStringLiteral("は存在しません"));
}

// Opens the file instead of merely asking whether it exists, so a file that cannot be read is
// turned away as well. Each refusal shows its own message, and the caller needs to add none.
bool TAppMessage::CheckDroppedFile(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        showMessage(name + QStringLiteral("は存在しません"));
        return false;
    }
    if (file.size() > 0)
        return true;
    showMessage(name + QStringLiteral("は空です"));
    return false;
}

void TAppMessage::InsertFileAt(const QString&, const QPoint&)
{
    showMessage(QStringLiteral("この機能はサポートされていません"));
}

// --- mouse position ----------------------------------------------------------------------------

QString TMousePosition::PositionText(const QPoint& position, int mode)
{
    // Positions are in hundredths of a millimetre: the point (1234, 567) stands for 12.34 and
    // 5.67, and mode 3 gives "12.34, 5.67 mm".
    const QString x = FormatNumber(position.x() / 100.0, 2);
    const QString y = FormatNumber(position.y() / 100.0, 2);
    // Mode 0 gives no text, 1 the x value, 3 both; any other value, 2 included, gives y alone.
    switch (mode) {
    case 0: return QString();
    case 3: return x + QStringLiteral(", ") + y + QStringLiteral(" mm");
    case 1: return x + QStringLiteral(" mm");
    default: return y + QStringLiteral(" mm");
    }
}

// Mode 0 from the editor clears the panel, while a call without an editor leaves the earlier text
// standing.
void TMousePosition::ShowPosition(TDrawingEditor* editor)
{
    if (!m_panel || !editor)
        return;
    m_panel->setText(PositionText(editor->GetCursorMarkPos(), editor->GetCursorMarkFlags()));
}

// --- window procedure --------------------------------------------------------------------------

const QStringList& TWindowProcedure::CommandLine() { return g_commandLine; }

bool TWindowProcedure::CommandLineAtStartup() { return g_commandLineAtStartup; }

bool TWindowProcedure::HandleMessage(AppMessageEvent& message)
{
    switch (message.Id) {
    case AppMessage::CopyData: ReceiveCommandLine(message); return true;
    case AppMessage::User: ProcessCommandLine(message); return true;
    default: return false;
    }
}

// Only stores the list and posts User, so the files are opened in a later turn of the event loop,
// after this message has been answered.
void TWindowProcedure::ReceiveCommandLine(AppMessageEvent& message)
{
    message.Result = 0;
    g_commandLine = ParseCommandLineBlock(message.Data);
    g_commandLineAtStartup = message.DataWord != 0;
    TMainControl* control = GetControl();
    PostAppMessage(control, AppMessage::User);
    // Only the first argument counts, and only at startup: "-x a" keeps the main form from being
    // shown, "a -x" does not.
    if (g_commandLineAtStartup && !g_commandLine.isEmpty() && g_commandLine.front().startsWith(QLatin1Char('-')))
        control->ShowMainForm = false;
}

// Opens the files only while the window is enabled and no modal dialog runs. Otherwise the user
// gets a message and the request ends there, as nothing posts it again.
void TWindowProcedure::ProcessCommandLine(AppMessageEvent& message)
{
    message.Result = 0;
    TMainControl* control = GetControl();
    if (control->isEnabled() && !QApplication::activeModalWidget()) {
        // A hidden window is left hidden; the files are still opened.
        if (control->isVisible()) {
            control->raise();
            control->activateWindow();
        }
        OpenFiles(g_commandLine, g_commandLineAtStartup);
        return;
    }
    // The window can be disabled without any modal dialog, in which case the active window is
    // brought forward, if there is one.
    if (QWidget* active = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                             : QApplication::activeWindow()) {
        active->raise();
        active->activateWindow();
    }
    showMessage(DialogShownText());
}

void TWindowProcedure::OpenFiles(const QStringList& files, bool atStartup)
{
    TMainControl* control = GetControl();
    if (!files.isEmpty()) {
        // The list is copied: opening may bring a new command line.
        const QStringList list = files;
        // Each path is guarded by itself, so a file that fails to open does not keep the following
        // ones from being tried.
        for (const QString& path : list)
            runGuarded([&] { control->OpenPath(path); });
        control->UpdateControls();
        return;
    }
    // An empty list matters only at startup. close() goes through closeEvent, so the usual closing
    // query still runs and can refuse.
    if (atStartup && !StartWithoutFiles())
        control->close();
}

// --- controller --------------------------------------------------------------------------------

TMainControl::TMainControl(QWidget* parent) : QMainWindow(parent)
{
    m_unit = std::make_unique<TMyEditingUnit>(*this);
    // Set before any extension is attached, so Instance() already works inside their SetControl.
    g_controller = this;
    m_extensions = std::make_unique<TExtensionList>();
    SetSystemState(std::make_unique<TSystemState>());
    SetOpenSheetList(std::make_unique<TOpenSheetList>());
    SetMousePosition(std::make_unique<TMousePosition>());
    // No TAppMessage is created here. Until SetAppMessage supplies one, drops are not handled, and
    // HookAppMessage and ResetAppMessage throw.
    SetWindowProcedure(std::make_unique<TWindowProcedure>());
    SetFixedFormatSettings();
    SetInPlaceEditHost(this);
}

TMainControl::~TMainControl()
{
    // A pop-up editor closed with the window finds no host to let go of.
    if (InPlaceEditHost() == this)
        SetInPlaceEditHost(nullptr);
    m_extensions.reset();
    // The hook goes first, so that no event reaches an extension on its way out.
    SetAppMessage(nullptr);
    // The slots are emptied through the setters while the window's members still exist. Plain
    // member destruction would skip the SetControl(nullptr) that replaceExtension makes first.
    SetSystemState(nullptr);
    SetOpenSheetList(nullptr);
    SetMousePosition(nullptr);
    SetWindowProcedure(nullptr);
    m_unit.reset();
    if (g_controller == this)
        g_controller = nullptr;
}

TMainControl* TMainControl::Instance() { return g_controller; }

namespace {
// The old extension is detached and destroyed before the new one is attached, so two of a kind
// never serve the window together; with TAppMessage that would mean two event filters. A null
// extension just empties the slot.
template <class T>
void replaceExtension(std::unique_ptr<T>& slot, std::unique_ptr<T> extension, TMainControl* control)
{
    if (slot) {
        slot->SetControl(nullptr);
        slot.reset();
    }
    slot = std::move(extension);
    if (slot)
        slot->SetControl(control);
}
} // namespace

void TMainControl::SetSystemState(std::unique_ptr<TSystemState> extension)
{
    replaceExtension(m_systemState, std::move(extension), this);
}

void TMainControl::SetOpenSheetList(std::unique_ptr<TOpenSheetList> extension)
{
    replaceExtension(m_openSheets, std::move(extension), this);
}

void TMainControl::SetAppMessage(std::unique_ptr<TAppMessage> extension)
{
    replaceExtension(m_appMessage, std::move(extension), this);
}

void TMainControl::SetMousePosition(std::unique_ptr<TMousePosition> extension)
{
    replaceExtension(m_mousePosition, std::move(extension), this);
}

void TMainControl::SetWindowProcedure(std::unique_ptr<TWindowProcedure> extension)
{
    replaceExtension(m_windowProcedure, std::move(extension), this);
}

TSheetObject* TMainControl::GetCurrentSheet() const
{
    return m_openSheets ? m_openSheets->GetCurrentSheet() : nullptr;
}

// Takes ownership in either case: without a sheet list the sheet is destroyed when the call
// returns.
void TMainControl::AddSheet(std::unique_ptr<TSheetObject> sheet)
{
    if (m_openSheets)
        m_openSheets->AddSheet(std::move(sheet));
}

void TMainControl::CreateSheet()
{
    if (m_openSheets)
        m_openSheets->CreateSheet();
}

void TMainControl::ExecuteOpenDialog()
{
    if (m_openSheets)
        m_openSheets->ExecuteOpenDialog();
}

bool TMainControl::OpenPath(const QString& path) { return m_openSheets && m_openSheets->OpenPath(path); }

QString TMainControl::GetCaptionText() const
{
    return m_openSheets ? m_openSheets->GetCaptionText() : QStringLiteral("なし");
}

// True means "go on". Without a sheet list there is nothing to ask about, so the caller is not
// held up; CloseAll follows the same rule.
bool TMainControl::QuerySaveAll() { return !m_openSheets || m_openSheets->QuerySaveAll(); }

bool TMainControl::CloseAll(bool withoutAsking) { return !m_openSheets || m_openSheets->CloseAll(withoutAsking); }

// Throws without the extension, unlike the forwarding commands that do nothing: a caller relying
// on its hook must learn that it was not installed.
void TMainControl::HookAppMessage(TAppMessage::Handler handler)
{
    if (!m_appMessage)
        throw Exception(QStringLiteral("hookAppMessage"));
    m_appMessage->HookAppMessage(std::move(handler));
}

void TMainControl::ResetAppMessage()
{
    if (!m_appMessage)
        throw Exception(QStringLiteral("resetAppMessage"));
    m_appMessage->ResetAppMessage();
}

bool TMainControl::FepControl() const
{
    const TEnviron* environ = Environ();
    return environ && environ->FEPControl;
}

// Without a TAppMessage the setting is dropped, not remembered for one attached later.
void TMainControl::SetDirectDispatch(bool on)
{
    if (m_appMessage)
        m_appMessage->DirectDispatch = on;
}

void TMainControl::ShowMousePosition(TDrawingEditor* editor)
{
    if (m_mousePosition)
        m_mousePosition->ShowPosition(editor);
}

// This command and those after it, down to PrintSheet, quietly do nothing while their extension is
// absent.
void TMainControl::EditEnvironment()
{
    if (m_systemState)
        m_systemState->EditEnvironment();
}

void TMainControl::ShowHelpContents()
{
    if (m_systemState)
        m_systemState->ShowHelpContents();
}

void TMainControl::SearchHelp()
{
    if (m_systemState)
        m_systemState->SearchHelp();
}

void TMainControl::ShowAbout()
{
    if (m_systemState)
        m_systemState->ShowAbout();
}

void TMainControl::NewSheet()
{
    if (m_openSheets)
        m_openSheets->NewSheet();
}

void TMainControl::OpenSheet()
{
    if (m_openSheets)
        m_openSheets->OpenSheet();
}

void TMainControl::SaveSheet()
{
    if (m_openSheets)
        m_openSheets->SaveCurrent();
}

void TMainControl::SaveSheetAs()
{
    if (m_openSheets)
        m_openSheets->SaveCurrentAs();
}

void TMainControl::SetUpPaper()
{
    if (m_openSheets)
        m_openSheets->SetUpPaper();
}

void TMainControl::PrintSheet()
{
    if (m_openSheets)
        m_openSheets->PrintSheet();
}

// The steps that can refuse come first: the sheets, then the clipboard. The settings are saved
// only once both have agreed, so a refused close does not write them.
bool TMainControl::MainFormCloseQuery()
{
    if (!CloseAll(false))
        return false;
    if (!OleTransferManager().FlushClipboard())
        return false;
    if (TEnviron* environ = Environ()) {
        // The window's state is captured before Save(), so that it is part of what gets saved.
        if (TEnvWindowSetting* setting = environ->GetMainSetting())
            setting->CaptureFromForm(*this);
        environ->Save();
    }
    return true;
}

// Returns 1 when a card editor exists and is visible, otherwise 0. SetEditorState does not accept
// that 0 as a kind.
int TMainControl::GetActiveEditorKind() const
{
    if (m_unit->Editor && m_unit->GetCardEditorVisible())
        return 1;
    return 0;
}

// Kind 1 shows the card editor and any other nonzero kind hides it. Kind 0 or a missing sheet
// throws before anything changes.
void TMainControl::SetEditorState(int kind)
{
    if (kind == 0 || !GetCurrentSheet())
        throw Exception(QStringLiteral("TMainControl.SetEditorState"));
    if (kind == 1) {
        // With the card editor already showing, it is not entered again and keeps its focus state;
        // only the controls are refreshed.
        if (GetActiveEditorKind() != 1) {
            m_unit->SetSheetEditorVisible(false);
            EnterCardEditor();
            m_unit->SetCardEditorVisible(true);
            // Focus comes last, because a hidden editor cannot take the keyboard yet.
            if (TCardEditor* editor = GetCardEditor())
                editor->SetFocusKeepScroll();
        }
    } else {
        // No sheet view exists in this program: the card editor is only hidden.
        m_unit->SetCardEditorVisible(false);
        EnterSheetEditor();
        m_unit->SetSheetEditorVisible(true);
    }
    UpdateControls();
}

// Compares by identity with the sheet's front cards. False also covers a missing sheet or card, so
// it does not by itself mean that the back is current.
bool TMainControl::IsFrontSideCurrent() const
{
    TSheetObject* sheet = GetCurrentSheet();
    TCardObject* card = m_unit->GetCard();
    if (!sheet || !card)
        return false;
    for (const auto& front : sheet->FrontCards())
        if (front.get() == card)
            return true;
    return false;
}

// Moves to the card with the same index on the asked side: from back card 2, front = true selects
// front card 2. A card already on the asked side is not found in the other list, and nothing
// happens.
void TMainControl::SwitchCardSide(bool front)
{
    TSheetObject* sheet = GetCurrentSheet();
    if (!sheet)
        return;
    const TCardObjList& other = front ? sheet->BackCards() : sheet->FrontCards();
    const TCardObjList& asked = front ? sheet->FrontCards() : sheet->BackCards();
    for (size_t i = 0; i < other.size(); ++i)
        if (other[i].get() == m_unit->GetCard()) {
            // The sides may differ in length: with two front cards, index 2 has no counterpart and
            // the current card stays.
            if (i < asked.size()) {
                m_unit->SetCard(asked[i].get());
                UpdateControls();
            }
            return;
        }
}

// The handler writes its answer into the event's Result, hence the non-const reference. The
// message counts as handled even when no window procedure is attached or the handler fails.
bool TMainControl::event(QEvent* event)
{
    if (event->type() == AppMessageEvent::EventType()) {
        auto& message = static_cast<AppMessageEvent&>(*event);
        runGuarded([&] {
            if (m_windowProcedure)
                m_windowProcedure->HandleMessage(message);
        });
        return true;
    }
    return QMainWindow::event(event);
}

void TMainControl::closeEvent(QCloseEvent* event)
{
    // Starts as false so that an exception in the query keeps the window open instead of closing
    // it over unsaved work.
    bool canClose = false;
    runGuarded([&] { canClose = MainFormCloseQuery(); });
    if (canClose)
        event->accept();
    else
        event->ignore();
}
