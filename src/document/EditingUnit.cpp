#include "document/EditingUnit.h"

#include "document/CardObject.h"
#include "document/Operation.h"

#include <QWidget>

#include <algorithm>

TEditingUnit::TEditingUnit() : m_drawingContext(std::make_unique<TDrawingContext>())
{
}

TEditingUnit::~TEditingUnit()
{
    const std::vector<I_EditingUnitListener*> listeners = m_listeners;
    for (I_EditingUnitListener* listener : listeners)
        listener->UnitDestroying();
    m_listeners.clear();
    m_sheetEditor.reset();
}

void TEditingUnit::AddListener(I_EditingUnitListener* listener)
{
    m_listeners.push_back(listener);
}

void TEditingUnit::RemoveListener(I_EditingUnitListener* listener)
{
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        throw Exception(QStringLiteral("TInterfaceList.Remove"));
    m_listeners.erase(it);
}

void TEditingUnit::SetSheet(TSheetObject* sheet)
{
    if (sheet == m_sheet)
        return;
    m_sheet = sheet;
    if (sheet)
        sheet->GetPrintingInfo().ApplyPrinter();
    // A listener may remove itself while it is told.
    const std::vector<I_EditingUnitListener*> listeners = m_listeners;
    for (I_EditingUnitListener* listener : listeners)
        listener->SheetChanged(sheet);
}

void TEditingUnit::SetCard(TCardObject* card)
{
    if (card == m_card)
        return;
    m_card = card;
    const std::vector<I_EditingUnitListener*> listeners = m_listeners;
    for (I_EditingUnitListener* listener : listeners)
        listener->CardChanged(card);
}

bool TEditingUnit::GetSheetEditorVisible() const
{
    if (!m_sheetEditor)
        throw EEditingUnitException(QStringLiteral("TEditingUnit.GetSheetEditorVisible"));
    return m_sheetEditor->IsShown();
}

void TEditingUnit::SetSheetEditorVisible(bool visible)
{
    if (m_sheetEditor)
        m_sheetEditor->SetShown(visible);
}

bool TEditingUnit::GetCardEditorVisible() const
{
    return m_cardEditorPanel && !m_cardEditorPanel->isHidden();
}

void TEditingUnit::SetCardEditorVisible(bool visible)
{
    if (m_cardEditorPanel)
        m_cardEditorPanel->setVisible(visible);
}

void TEditingUnit::ChangePaperType(std::unique_ptr<TPaperType> paperType, const TSheetOptions& options)
{
    TSheetObject* sheet = m_sheet;
    if (!sheet)
        throw EEditingUnitException(QStringLiteral("TEditingUnit.ChangePaperType"));
    // The card editor lets go of the old cards first.
    SetSheet(nullptr);
    SetCard(nullptr);

    sheet->NewType(std::move(paperType), options);
    // The cards may have shrunk: every object is pushed back into its card.
    for (TCardObjList* list : {&sheet->FrontCards(), &sheet->BackCards()})
        for (const auto& card : *list)
            for (int i = 0; i < card->ObjectCount(); ++i)
                card->GetObject(i)->AdjustInCard(card.get());
    sheet->SetModified();

    SetSheet(sheet);
    SetCard(sheet->FrontCards().empty() ? nullptr : sheet->FrontCards().front().get());
    // Operations recorded against the old layout are not kept.
    for (TCardObjList* list : {&sheet->FrontCards(), &sheet->BackCards()})
        for (const auto& card : *list)
            card->GetPerformer().Clear();
    sheet->ClearUndoHistory();
}
