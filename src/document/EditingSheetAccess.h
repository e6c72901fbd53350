#pragma once
// The printing dialogs' view of the open design: the editing unit's current sheet, and new
// sheets made by the sheet manager.

#include "document/EditingUnit.h"
#include "printing/SheetAccess.h"

#include <functional>

class TEditingSheetAccess : public SheetAccess {
public:
    using SheetSink = std::function<void(std::unique_ptr<TSheetObject>)>;

    // newSheets receives every sheet made through newSheet.
    TEditingSheetAccess(TEditingUnit& unit, SheetSink newSheets);

    bool hasSheet() const override { return m_unit.GetSheet() != nullptr; }
    const TPaperType& paperType() const override { return sheet().GetPaperType(); }
    TCoordRect printableRect() const override;
    bool hasBackSide() const override { return sheet().BackSide; }
    bool isLandscape() const override { return sheet().Rotation != 0; }
    TPrintingInfo& printingInfo() override { return sheet().GetPrintingInfo(); }
    const I_SheetLayout& layout() const override { return sheet(); }
    std::shared_ptr<I_PrintDocument> printDocument() override;
    bool editorShowsFront() const override;
    QString title() const override { return hasSheet() ? sheet().GetTitle() : QString(); }
    void newSheet(std::unique_ptr<TPaperType> paperType, qint32 flags) override;
    void changePaperType(std::unique_ptr<TPaperType> paperType, qint32 flags) override;

    // The layout options the design flags ask for, over a sheet's present options.
    static TSheetOptions OptionsFromFlags(TSheetOptions options, qint32 flags);

private:
    // Raises "TEditingSheetAccess" without a current sheet.
    TSheetObject& sheet() const;

    TEditingUnit& m_unit;
    SheetSink m_newSheets;
};
