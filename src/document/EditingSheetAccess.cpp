#include "document/EditingSheetAccess.h"

#include "document/CardObject.h"
#include "document/SheetPrintDocument.h"

#include <algorithm>

TEditingSheetAccess::TEditingSheetAccess(TEditingUnit& unit, SheetSink newSheets)
    : m_unit(unit), m_newSheets(std::move(newSheets))
{
}

TSheetObject& TEditingSheetAccess::sheet() const
{
    TSheetObject* sheet = m_unit.GetSheet();
    if (!sheet)
        throw EEditingUnitException(QStringLiteral("TEditingSheetAccess"));
    return *sheet;
}

TCoordRect TEditingSheetAccess::printableRect() const
{
    const TPaperType& paper = sheet().GetPaperType();
    if (const auto* one = dynamic_cast<const TOnePaperType*>(&paper))
        return one->PrintableRect;
    // Paper types of several slots print over the whole paper.
    return TCoordRect(0, 0, paper.Size.GetX().GetValue(), paper.Size.GetY().GetValue());
}

std::shared_ptr<I_PrintDocument> TEditingSheetAccess::printDocument()
{
    return std::make_shared<TPrintDocument>(sheet());
}

bool TEditingSheetAccess::editorShowsFront() const
{
    const TCardObject* card = m_unit.GetCard();
    if (!card)
        return true;
    const TCardObjList& backs = sheet().BackCards();
    return std::none_of(backs.begin(), backs.end(), [card](const auto& c) { return c.get() == card; });
}

TSheetOptions TEditingSheetAccess::OptionsFromFlags(TSheetOptions options, qint32 flags)
{
    options.BackSide = (quint32(flags) >> 16 & 0xFF) != 0;
    return options;
}

void TEditingSheetAccess::newSheet(std::unique_ptr<TPaperType> paperType, qint32 flags)
{
    std::unique_ptr<TSheetObject> made = SheetManager().CreateSheet();
    made->NewType(std::move(paperType), OptionsFromFlags(TSheetOptions{}, flags));
    if (m_newSheets)
        m_newSheets(std::move(made));
}

void TEditingSheetAccess::changePaperType(std::unique_ptr<TPaperType> paperType, qint32 flags)
{
    m_unit.ChangePaperType(std::move(paperType), OptionsFromFlags(sheet().GetOptions(), flags));
}
