#pragma once
// The editing unit says which sheet and which card face are being edited and tells its
// listeners (the card editor) when that changes. It holds the drawing context handed to
// objects while they are printed, and the two views: the sheet view and the card editor.

#include "document/DrawObject.h"
#include "document/SheetObject.h"

#include <memory>
#include <vector>

class QWidget;
class TCardObject;

VREL_DECLARE_EXCEPTION(EEditingUnitException, Exception)

class I_EditingUnitListener {
public:
    virtual ~I_EditingUnitListener() = default;
    // The unit is being destroyed: let go of it.
    virtual void UnitDestroying() = 0;
    // A new current sheet, or nullptr.
    virtual void SheetChanged(TSheetObject* sheet) = 0;
    // A new current card face, or nullptr.
    virtual void CardChanged(TCardObject* card) = 0;
};

class TEditingUnitAdapter : public I_EditingUnitListener {
public:
    void UnitDestroying() override {}
    void SheetChanged(TSheetObject*) override {}
    void CardChanged(TCardObject*) override {}
};

// A view of the whole sheet that a plug-in may provide.
class I_SheetEditor {
public:
    virtual ~I_SheetEditor() = default;
    virtual bool IsShown() const = 0;
    virtual void SetShown(bool shown) = 0;
};

class TEditingUnit {
public:
    TEditingUnit();
    // Tells every listener, in order, that the unit goes.
    virtual ~TEditingUnit();
    TEditingUnit(const TEditingUnit&) = delete;
    TEditingUnit& operator=(const TEditingUnit&) = delete;

    virtual void AddListener(I_EditingUnitListener* listener);
    // Removing a listener that is not there raises "TInterfaceList.Remove".
    virtual void RemoveListener(I_EditingUnitListener* listener);

    // A different sheet is stored, its printer made current, and every listener told.
    void SetSheet(TSheetObject* sheet);
    // A different card is stored and every listener told.
    void SetCard(TCardObject* card);
    TSheetObject* GetSheet() const { return m_sheet; }
    TCardObject* GetCard() const { return m_card; }

    void SetSheetEditor(std::shared_ptr<I_SheetEditor> view) { m_sheetEditor = std::move(view); }
    // Raises "TEditingUnit.GetSheetEditorVisible" without a sheet view.
    bool GetSheetEditorVisible() const;
    // Does nothing without a sheet view.
    void SetSheetEditorVisible(bool visible);

    // The panel that hosts the card editor (not owned).
    void SetCardEditorPanel(QWidget* panel) { m_cardEditorPanel = panel; }
    bool GetCardEditorVisible() const;
    void SetCardEditorVisible(bool visible);

    TDrawingContext& GetDrawingContext() { return *m_drawingContext; }

    // Puts another paper type under the current sheet: the card lists are cut or filled,
    // every object is pushed into its card, the sheet counts as modified, the first front card
    // becomes current and the undo histories are cleared (they describe the old layout).
    void ChangePaperType(std::unique_ptr<TPaperType> paperType, const TSheetOptions& options);

    // The editing state changed (the application brings its controls up to date).
    virtual void EditingStateChanged() = 0;
    // The card editor is to be shown.
    virtual void ShowCardEditor() = 0;

private:
    std::vector<I_EditingUnitListener*> m_listeners;
    std::shared_ptr<I_SheetEditor> m_sheetEditor;
    QWidget* m_cardEditorPanel = nullptr;
    std::unique_ptr<TDrawingContext> m_drawingContext;
    TSheetObject* m_sheet = nullptr;
    TCardObject* m_card = nullptr;
};
