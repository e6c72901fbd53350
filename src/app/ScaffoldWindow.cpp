/*
 * Builds the editing window and connects it to the program-wide services: the editing unit, the
 * open-sheet list, the window procedure, the picture selector and the message hook. The
 * constructor installs these in an order the later steps rely on, and the destructor withdraws the
 * view and hooks before it closes the designs. Menu commands run through runGuarded to the
 * controller's methods and the open-sheet list. The printer and paper check returns as a posted
 * message, which the window procedure turns into the paper dialog.
 */
#include "app/ScaffoldWindow.h"

#include "app/AppEvents.h"
#include "app/IllustDlg.h"
#include "app/OpenSheetList.h"
#include "app/ScaffoldDialogKeys.h"
#include "app/ScaffoldGuideMenu.h"
#include "app/ScaffoldSettingsMenu.h"
#include "app/ScaffoldPropertyDialog.h"
#include "app/ScaffoldStartDialog.h"
#include "app/VrelEnviron.h"
#include "base/ProgramIdentity.h"
#include "components/Toolbar97.h"
#include "document/CardObject.h"
#include "document/EditingSheetAccess.h"
#include "document/SheetObject.h"
#include "editor/CardEdDrawModes.h"
#include "editor/CardEdOperator.h"
#include "editor/CharObject.h"
#include "editor/IllustObject.h"
#include "editor/ShapeTools.h"
#include "platform/Application.h"
#include "platform/Canvas.h"
#include "printing/PaperCheck.h"
#include "printing/PaperSelectDlg.h"
#include "printing/PreviewSetting.h"
#include "printing/PrintDlg.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The picture tool asks for a picture in the picture selection dialog. The settings object
// gives the dialog its folders and keeps its keep-aspect choice for the run.
class TScaffoldIllustSelector : public I_IllustSelector {
public:
    std::shared_ptr<I_Illust> SelectIllust(bool& keepAspect) override
    {
        // Loaded before each selection, so the dialog sees picture folders changed since the last
        // one.
        m_environ.Load();
        return ExecuteIllustDlg(m_environ, keepAspect, QApplication::activeWindow());
    }

private:
    TVrelEnviron m_environ;
};

// The scaffolding window's open-sheet list: the print form keeps the preview's settings in the
// window's settings object, and the check after opening follows the window's switch.
class TScaffoldOpenSheetList : public TVrelOpenSheetList {
public:
    explicit TScaffoldOpenSheetList(TScaffoldWindow& window) : m_window(window) {}

    void PrintSheet() override
    {
        // This is the extension the window's constructor added to its settings object.
        TEnvPreviewerExt* settings = m_window.Environ()->FindExtension<TEnvPreviewerExt>();
        // The destructor takes the settings out again even when printing throws, so the installed
        // pointer does not outlast this call.
        struct Installed {
            explicit Installed(TEnvPreviewerExt* settings) { InstallPreviewerSettings(settings); }
            ~Installed() { InstallPreviewerSettings(nullptr); }
        } installed(settings);
        TVrelOpenSheetList::PrintSheet();
        // Reached only when printing returns normally; an exception skips the save but still
        // uninstalls the settings.
        m_window.Environ()->Save();
    }

    void CheckSheetPrinterAndPaper() override
    {
        // The start dialogs reach the check through the same virtual method, so the switch
        // silences it for them too.
        if (m_window.CheckOnOpen)
            TVrelOpenSheetList::CheckSheetPrinterAndPaper();
    }

private:
    TScaffoldWindow& m_window;
};

// The paper check's message after opening brings the paper dialog without Cancel.
class TScaffoldWindowProcedure : public TWindowProcedure {
public:
    explicit TScaffoldWindowProcedure(TScaffoldWindow& window) : m_window(window) {}

    bool HandleMessage(AppMessageEvent& message) override
    {
        if (message.Id != AppMessage::PaperCheck)
            return TWindowProcedure::HandleMessage(message);
        // The message is posted, so the design may have been closed before it arrives. WParam
        // carries the check's code, 1 for the older format.
        if (m_window.GetCurrentSheet())
            ReselectPaper(m_window.Access(), int(message.WParam), PrinterControl(), &m_window);
        // True marks the message as handled, also when there was no design to ask about.
        return true;
    }

private:
    TScaffoldWindow& m_window;
};

} // namespace

void TCardView::PaintCard(TCardObject& card, const TCoordSystem& system, Canvas& canvas, TDrawingContext& context,
                          const QRect& rect, const QRect& clip)
{
    // Built from the width and height because QRect::right() and bottom() lie one short of the
    // edge: left 10 and width 100 give 110 here, while right() would give 109.
    const TRect area{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
    card.PaintBackground(system, canvas, false, TRect{}, area);
    const TRect clipRect{clip.left(), clip.top(), clip.left() + clip.width(), clip.top() + clip.height()};
    // The objects are painted after the background, which would otherwise cover them. The clip
    // limits this step only; the background gets the whole card area.
    card.PaintObjects(system, canvas, &context, &clipRect, rect.topLeft());
}

// --- window --------------------------------------------------------------------------------

TScaffoldWindow::TScaffoldWindow()
{
    setWindowTitle(ProductName);
    m_environ = std::make_unique<TVrelEnviron>();
    // Added before Load, so the preview settings are already part of the object when it is read.
    m_environ->AddExtension(std::make_unique<TEnvPreviewerExt>());
    m_environ->Load();
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_view = new TCardView(this);
    m_dockTop = new TDock97(this, dpTop);
    m_dockTop->SetBoundLines(blTop | blBottom | blLeft | blRight);
    m_dockBottom = new TDock97(this, dpBottom);
    m_dockLeft = new TDock97(this, dpLeft);
    m_dockRight = new TDock97(this, dpRight);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    middle->addWidget(m_dockLeft);
    // The layout takes the ruler panel rather than the view, and the panel is also what is hidden
    // and deleted later. The stretch of 1, here and on the middle row, gives the card area the
    // spare space while the docks keep their own size.
    middle->addWidget(m_view->RulerPanel(), 1);
    middle->addWidget(m_dockRight);
    layout->addWidget(m_dockTop);
    layout->addLayout(middle, 1);
    layout->addWidget(m_dockBottom);

    m_objectToolbar = new TToolbar97(this);
    m_objectToolbar->SetCaption(QStringLiteral("ｵﾌﾞｼﾞｪｸﾄﾒﾆｭｰ"));
    m_objectToolbar->SetCloseButton(false);
    m_objectToolbar->SetDefaultDock(m_dockLeft);
    // The order matters: button 0 is the select tool, and buttons 1 to 5 are paired by position
    // with the creator classes passed to the draw modes below. A new tool needs its caption and
    // its class at matching places.
    for (const char* caption : {"選択", "四角", "楕円", "線", "画像", "文字"}) {
        auto* button = new TToolbarButton97(m_objectToolbar);
        button->SetCaption(QString::fromUtf8(caption));
        button->SetDisplayMode(dmTextOnly);
        button->resize(44, 23);
        button->SetGroupIndex(10);
        m_objectButtons.push_back(button);
    }
    new TToolbarSep97(m_objectToolbar);
    // The buttons choose the drawing tool: select, rectangle, ellipse, line, picture, text; the
    // picture tool asks for the picture in the picture selection dialog.
    m_view->SetDrawModes(std::make_unique<TCardEdDrawModes>(
        m_objectButtons[0],
        std::vector<TMouseOperatorClass>{TMouseOperatorClassOf<TDrawRectangleCreator>,
                                         TMouseOperatorClassOf<TDrawEllipseCreator>,
                                         TMouseOperatorClassOf<TDrawLineCreator>,
                                         TMouseOperatorClassOf<TDrawIllustCreator>,
                                         TMouseOperatorClassOf<TDrawCharacterCreator>},
        std::vector<QObject*>{m_objectButtons[1], m_objectButtons[2], m_objectButtons[3], m_objectButtons[4],
                              m_objectButtons[5]},
        std::vector<QAction*>{}, nullptr));
    m_objectToolbar->SetDockRow(0);
    m_objectToolbar->SetDockPos(0);
    m_objectToolbar->SetDockedTo(m_dockLeft);
    // Kept in a member as well, so the destructor can tell whether the registered selector is
    // still this one.
    m_selector = std::make_shared<TScaffoldIllustSelector>();
    DrawIllustPlugins().SetSelector(m_selector);
    resize(800, 600);
    // The action is copied into the connection, since it must outlive this constructor.
    const auto bind = [this](QKeySequence keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [action] { runGuarded(action); });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { m_view->Undo(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_Y), [this] { m_view->Redo(); });
    // The file menu comes first: the settings installer looks up its menu and exit item by name to
    // place its own item before the separator, and the guide menu reuses the bar created here.
    createFileMenu();
    InstallScaffoldDialogKeys(this);
    InstallScaffoldGuideMenu(this);
    InstallScaffoldSettingsMenu(this);
    InstallScaffoldPropertyDialog(this);
    InstallScaffoldStartKeys(this);

    // The card editor shows the editing unit's card and is hidden while no design is open.
    EditingUnit().Editor = m_view;
    EditingUnit().SetCardEditorPanel(m_view->RulerPanel());
    m_view->SetEditingUnit(&EditingUnit());
    // No design is open yet, so the card editor starts hidden.
    m_view->RulerPanel()->hide();
    m_positionPanel = new QLabel(this);
    m_positionPanel->setMinimumWidth(150);
    statusBar()->addWidget(m_positionPanel);
    GetMousePosition()->SetPanel(m_positionPanel);
    m_view->OnCursorMove = [this](TDrawingEditor* editor) { ShowMousePosition(editor); };
    // Access and CheckPrinterAndPaper cast the installed list to TVrelOpenSheetList without a
    // check, so any replacement must derive from that class.
    SetOpenSheetList(std::make_unique<TScaffoldOpenSheetList>(*this));
    SetWindowProcedure(std::make_unique<TScaffoldWindowProcedure>(*this));

    // The editor's commands on their usual keys, each only when it can run; the arrow keys
    // nudge the selection through the operator itself.
    auto op = std::make_unique<TCardEdOperator>();
    // Taken before the move below leaves op empty; the shortcuts use this pointer while the view
    // keeps the operator.
    TCardEdOperator* commands = op.get();
    m_view->addExtension(std::move(op));
    bind(QKeySequence(Qt::Key_Delete), [commands] { if (commands->CanClear()) commands->Clear(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_X), [commands] { if (commands->CanCut()) commands->Cut(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_C), [commands] { if (commands->CanCopy()) commands->Copy(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_V), [commands] { if (commands->CanPaste()) commands->Paste(); });
    // Last: dropped files and the message hook.
    SetAppMessage(std::make_unique<TAppMessage>());
    // Replaces the plain product name set at the start with the full caption, which ends in "なし"
    // as no design is open.
    UpdateControls();
}

TScaffoldWindow::~TScaffoldWindow()
{
    // The hook was installed last and goes first, so dropped files and posted messages no longer
    // come in while the window is taken apart.
    SetAppMessage(nullptr);
    // Cleared only if it is still this window's own; a selector registered by someone else since
    // then stays.
    if (DrawIllustPlugins().Selector() == m_selector.get())
        DrawIllustPlugins().SetSelector(nullptr);
    // The view paints the sheet's card: it goes first, then the unit lets go of the sheet.
    m_view->SetEditingUnit(nullptr);
    m_view->OnCursorMove = nullptr;
    // The unit's pointers to the view and panel are cleared before the delete, so closing the
    // designs below cannot reach a deleted editor through them.
    EditingUnit().Editor = nullptr;
    EditingUnit().SetCardEditorPanel(nullptr);
    delete m_view->RulerPanel();
    // UpdateControls tests this pointer, so a caption update during CloseAll skips the view that
    // is gone.
    m_view = nullptr;
    // True, because the window is already being destroyed and a question could no longer be
    // cancelled.
    CloseAll(true);
}

void TScaffoldWindow::createFileMenu()
{
    QMenu* menu = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    m_fileMenu = menu;
    menu->setObjectName(QStringLiteral("FileMenu"));
    // The object name is a lookup key for other code, not a caption: renaming "FileMenu" or
    // "ExitItem" would make the settings item lose its place. An empty key sequence leaves the
    // item without a shortcut.
    const auto item = [this, menu](const char* name, const char* caption, QKeySequence keys,
                                   std::function<void()> command) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, [command] { runGuarded(command); });
    };
    item("NewItem", "新規作成(&N)", {}, [this] { NewSheet(); });
    item("OpenItem", "開く(&O)", QKeySequence(Qt::CTRL | Qt::Key_O), [this] { OpenSheet(); });
    item("SaveItem", "上書き保存(&S)", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveDesign(); });
    item("NewSaveItem", "名前を付けて保存(&A)", {}, [this] { SaveSheetAs(); });
    menu->addSeparator();
    item("PaperSetItem", "用紙設定(&T)", {}, [this] { SetUpPaper(); });
    item("PrintItem", "印刷(&P)...", QKeySequence(Qt::CTRL | Qt::Key_P), [this] { PrintSheet(); });
    menu->addSeparator();
    // Goes through close(), so the item takes the same path as the window's close button,
    // including any close event handling.
    item("ExitItem", "終了(&X)", QKeySequence(Qt::ALT | Qt::Key_X), [this] { close(); });
}

TEditingSheetAccess& TScaffoldWindow::Access() const
{
    return static_cast<TVrelOpenSheetList*>(GetOpenSheetList())->Access();
}

void TScaffoldWindow::UpdateControls()
{
    const QString caption = ProductTitle + QStringLiteral(" - ") + GetCaptionText();
    setWindowTitle(caption);
    // The handles follow an object whose text changed its size.
    if (m_view)
        m_view->RefreshModifiers();
}

void TScaffoldWindow::PrintDesign()
{
    PrintSheet();
}

void TScaffoldWindow::ChoosePaper()
{
    SetUpPaper();
}

void TScaffoldWindow::CheckPrinterAndPaper()
{
    // The call is virtual and lands in the override above, so CheckOnOpen is respected here as
    // well.
    static_cast<TVrelOpenSheetList*>(GetOpenSheetList())->CheckSheetPrinterAndPaper();
}

bool TScaffoldWindow::OpenDesign(const QString& fileName)
{
    // OpenPath rather than OpenFile, so a shortcut or a folder is accepted too.
    return OpenPath(fileName);
}

bool TScaffoldWindow::SaveDesign()
{
    // Without a current design the answer is false and the view is left alone.
    if (!GetCurrentSheet())
        return false;
    // A gesture in progress ends before the card is written.
    if (m_view->GetCurrentOperator())
        m_view->AbortMouseOperation();
    return GetOpenSheetList()->SaveCurrent();
}
