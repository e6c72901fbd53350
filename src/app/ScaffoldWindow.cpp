#include "app/ScaffoldWindow.h"

#include "app/IllustDlg.h"
#include "app/ScaffoldDialogKeys.h"
#include "app/ScaffoldGuideMenu.h"
#include "app/ScaffoldSettingsMenu.h"
#include "app/ScaffoldPropertyDialog.h"
#include "app/ScaffoldTextTool.h"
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
#include <QFileInfo>
#include <QShortcut>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The scaffolding window has no card editor of its own to bring up to date.
class TScaffoldEditingUnit : public TEditingUnit {
public:
    void EditingStateChanged() override {}
    void ShowCardEditor() override {}
};

// The picture tool asks for a picture in the picture selection dialog. The settings object
// gives the dialog its folders and keeps its keep-aspect choice for the run.
class TScaffoldIllustSelector : public I_IllustSelector {
public:
    std::shared_ptr<I_Illust> SelectIllust(bool& keepAspect) override
    {
        m_environ.Load();
        return ExecuteIllustDlg(m_environ, keepAspect, QApplication::activeWindow());
    }

private:
    TVrelEnviron m_environ;
};

} // namespace

void TCardView::PaintCard(TCardObject& card, const TCoordSystem& system, Canvas& canvas, TDrawingContext& context,
                          const QRect& rect, const QRect& clip)
{
    const TRect area{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
    card.PaintBackground(system, canvas, false, TRect{}, area);
    const TRect clipRect{clip.left(), clip.top(), clip.left() + clip.width(), clip.top() + clip.height()};
    card.PaintObjects(system, canvas, &context, &clipRect, rect.topLeft());
}

// --- window --------------------------------------------------------------------------------

TScaffoldWindow::TScaffoldWindow()
{
    setWindowTitle(ProductName);
    auto* layout = new QVBoxLayout(this);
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
    middle->addWidget(m_view->RulerPanel(), 1);
    middle->addWidget(m_dockRight);
    layout->addWidget(m_dockTop);
    layout->addLayout(middle, 1);
    layout->addWidget(m_dockBottom);

    m_objectToolbar = new TToolbar97(this);
    m_objectToolbar->SetCaption(QStringLiteral("ｵﾌﾞｼﾞｪｸﾄﾒﾆｭｰ"));
    m_objectToolbar->SetCloseButton(false);
    m_objectToolbar->SetDefaultDock(m_dockLeft);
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
    m_selector = std::make_shared<TScaffoldIllustSelector>();
    DrawIllustPlugins().SetSelector(m_selector);
    resize(800, 600);
    const auto bind = [this](QKeySequence keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [action] { runGuarded(action); });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { m_view->Undo(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_Y), [this] { m_view->Redo(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveDesign(); });
    InstallScaffoldDialogKeys(this);
    InstallScaffoldGuideMenu(this);
    InstallScaffoldSettingsMenu(this);
    InstallScaffoldPropertyDialog(this);
    InstallScaffoldTextTool(this);
    InstallScaffoldStartKeys(this);

    m_unit = std::make_unique<TScaffoldEditingUnit>();
    m_access = std::make_unique<TEditingSheetAccess>(
        *m_unit, [this](std::unique_ptr<TSheetObject> sheet) { adoptSheet(std::move(sheet)); });
    auto* print = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(print, &QShortcut::activated, this, [this] { runGuarded([this] { PrintDesign(); }); });
    auto* paper = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), this);
    connect(paper, &QShortcut::activated, this, [this] { runGuarded([this] { ChoosePaper(); }); });

    // The editor's commands on their usual keys, each only when it can run; the arrow keys
    // nudge the selection through the operator itself.
    auto op = std::make_unique<TCardEdOperator>();
    TCardEdOperator* commands = op.get();
    m_view->addExtension(std::move(op));
    bind(QKeySequence(Qt::Key_Delete), [commands] { if (commands->CanClear()) commands->Clear(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_X), [commands] { if (commands->CanCut()) commands->Cut(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_C), [commands] { if (commands->CanCopy()) commands->Copy(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_V), [commands] { if (commands->CanPaste()) commands->Paste(); });
}

TScaffoldWindow::~TScaffoldWindow()
{
    if (DrawIllustPlugins().Selector() == m_selector.get())
        DrawIllustPlugins().SetSelector(nullptr);
    // The view paints the sheet's card: it goes first, then the unit lets go of the sheet.
    delete m_view->RulerPanel();
    m_view = nullptr;
    m_unit->SetSheet(nullptr);
}

void TScaffoldWindow::adoptSheet(std::unique_ptr<TSheetObject> sheet)
{
    m_view->ShowCard(nullptr);
    m_unit->SetSheet(nullptr);
    m_sheet = std::move(sheet);
    m_unit->SetSheet(m_sheet.get());
    showFirstCard();
}

void TScaffoldWindow::showFirstCard()
{
    TCardObject* card = m_sheet && !m_sheet->FrontCards().empty() ? m_sheet->FrontCards().front().get() : nullptr;
    m_unit->SetCard(card);
    m_view->ShowCard(card);
}

void TScaffoldWindow::PrintDesign()
{
    if (!m_sheet)
        return;
    // The preview keeps its placement and resolution in the user's settings.
    TVrelEnviron environ;
    environ.AddExtension(std::make_unique<TEnvPreviewerExt>());
    environ.Load();
    struct Installed {
        explicit Installed(TEnvPreviewerExt* settings) { InstallPreviewerSettings(settings); }
        ~Installed() { InstallPreviewerSettings(nullptr); }
    } installed(environ.FindExtension<TEnvPreviewerExt>());
    ExecutePrintDialog(*m_access, PrinterControl(), this);
    environ.Save();
}

void TScaffoldWindow::ChoosePaper()
{
    if (!m_sheet) {
        SelectPaperForNewSheet(*m_access, PrinterControl(), this);
        return;
    }
    m_view->ShowCard(nullptr);
    ChangePaper(*m_access, PrinterControl(), this);
    showFirstCard();
}

void TScaffoldWindow::CheckPrinterAndPaper()
{
    if (!m_sheet)
        return;
    const int code = MatchPrinterAndPaper(m_sheet->GetPaperType(), m_access->printableRect(), PrinterControl());
    if (code != PaperCheckOk) {
        m_view->ShowCard(nullptr);
        ReselectPaper(*m_access, code, PrinterControl(), this);
        showFirstCard();
    }
}

bool TScaffoldWindow::OpenDesign(const QString& fileName)
{
    std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(fileName);
    if (!sheet)
        return false;
    adoptSheet(std::move(sheet));
    setWindowTitle(QFileInfo(fileName).fileName() + QStringLiteral(" - ") + ProductName);
    // The printer and paper are checked once the window is up.
    if (CheckOnOpen)
        QMetaObject::invokeMethod(this, [this] { runGuarded([this] { CheckPrinterAndPaper(); }); }, Qt::QueuedConnection);
    return true;
}

bool TScaffoldWindow::SaveDesign()
{
    if (!m_sheet)
        return false;
    // A gesture in progress ends before the card is written.
    if (m_view->GetCurrentOperator())
        m_view->AbortMouseOperation();
    return m_sheet->Save();
}
