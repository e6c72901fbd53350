#include "app/ScaffoldWindow.h"

#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/SheetObject.h"
#include "platform/Canvas.h"

#include <QFileInfo>
#include <QVBoxLayout>

TCardView::TCardView(QWidget* owner) : TDrawingEditor(owner, PageColour) {}

void TCardView::ShowCard(TCardObject* card)
{
    m_card = card;
    FrameResize();
    InvalidateAll();
}

void TCardView::FrameResize()
{
    TDrawingEditor::FrameResize();
    if (m_card) {
        const TLabelGeometry g = m_card->GetGeometry();
        CoordSystem() = TCoordSystem(g.width, g.height, width(), height());
    }
}

QSize TCardView::GetDocumentSize() const
{
    if (!m_card)
        return QSize(0, 0);
    const TLabelGeometry g = m_card->GetGeometry();
    return QSize(g.width, g.height);
}

QPoint TCardView::GetOrigin() const
{
    if (!m_card)
        return QPoint(0, 0);
    const TLabelGeometry g = m_card->GetGeometry();
    return QPoint(g.insetX, g.insetY);
}

void TCardView::Refresh() { InvalidateAll(); }

void TCardView::PaintCard(TCardObject& card, const TCoordSystem& system, Canvas& canvas, TDrawingContext& context,
                          const QRect& rect, const QRect& clip)
{
    const TRect area{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
    card.PaintBackground(system, canvas, false, TRect{}, area);
    const TRect clipRect{clip.left(), clip.top(), clip.left() + clip.width(), clip.top() + clip.height()};
    card.PaintObjects(system, canvas, &context, &clipRect, rect.topLeft());
}

void TCardView::PaintSurface(Canvas& canvas, const QRegion& area)
{
    if (!m_card) {
        TDrawingPlane::PaintSurface(canvas, area);
        return;
    }
    PaintCard(*m_card, CoordSystem(), canvas, m_context, rect(), area.boundingRect());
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
