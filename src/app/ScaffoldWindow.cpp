#include "app/ScaffoldWindow.h"

#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/SheetObject.h"
#include "editor/CardEdOperator.h"
#include "platform/Application.h"
#include "platform/Canvas.h"

#include <QFileInfo>
#include <QShortcut>
#include <QVBoxLayout>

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
    m_view = new TCardView(this);
    layout->addWidget(m_view->RulerPanel());
    resize(800, 600);
    const auto bind = [this](QKeySequence keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [action] { runGuarded(action); });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { m_view->Undo(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_Y), [this] { m_view->Redo(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveDesign(); });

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
    // The view paints the sheet's card: it goes first.
    delete m_view->RulerPanel();
}

bool TScaffoldWindow::OpenDesign(const QString& fileName)
{
    std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(fileName);
    if (!sheet)
        return false;
    m_view->ShowCard(nullptr);
    m_sheet = std::move(sheet);
    setWindowTitle(QFileInfo(fileName).fileName() + QStringLiteral(" - ") + ProductName);
    m_view->ShowCard(m_sheet->FrontCards().empty() ? nullptr : m_sheet->FrontCards().front().get());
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
