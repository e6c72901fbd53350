#pragma once
// The scaffolding window: opens a design and shows its first card on the drawing surface,
// zoomed to fit, where it is edited with the mouse, undone, redone and saved. The main window
// replaces it once it exists.

#include "base/BasicForm.h"
#include "document/DrawObject.h"
#include "editor/CardEditor.h"

#include <memory>

class TSheetObject;
class TCardObject;
class TEditingUnit;
class TEditingSheetAccess;
class TDock97;
class TToolbar97;
class TToolbarButton97;
class I_IllustSelector;

// The card editor of the scaffolding window.
class TCardView : public TCardEditor {
    Q_OBJECT
public:
    explicit TCardView(QWidget* owner) : TCardEditor(owner) {}

    // Paints the card face as the view shows it: its background over the whole rectangle,
    // then the objects that meet clip (device pixels), through the given coordinate system.
    static void PaintCard(TCardObject& card, const TCoordSystem& system, Canvas& canvas, TDrawingContext& context,
                          const QRect& rect, const QRect& clip);
};

class TScaffoldWindow : public TBasicForm {
    Q_OBJECT
public:
    TScaffoldWindow();
    ~TScaffoldWindow() override;

    // Opens the design and shows its first front card. A file that cannot be read has been
    // reported to the user; the view stays empty and false is answered.
    bool OpenDesign(const QString& fileName);
    // Saves the design under its name (Ctrl+S); Ctrl+Z and Ctrl+Y undo and redo on the card.
    bool SaveDesign();
    // Shows the sheet (nullptr: none) in place of the open design.
    void AdoptSheet(std::unique_ptr<TSheetObject> sheet) { adoptSheet(std::move(sheet)); }

    TCardView& View() const { return *m_view; }
    TSheetObject* Sheet() const { return m_sheet.get(); }
    TEditingSheetAccess& Access() const { return *m_access; }

    // Opening a design checks its printer and paper once the window is up (on by default).
    bool CheckOnOpen = true;

    // Ctrl+P: the print form of the open design.
    void PrintDesign();
    // Ctrl+Shift+P: the paper dialog (a new design while none is open).
    void ChoosePaper();
    // Checks the open design's printer and paper; a failure opens the paper dialog.
    void CheckPrinterAndPaper();

    // The docks along the four edges of the card's area, and the object toolbar.
    TDock97* DockTop() const { return m_dockTop; }
    TDock97* DockBottom() const { return m_dockBottom; }
    TDock97* DockLeft() const { return m_dockLeft; }
    TDock97* DockRight() const { return m_dockRight; }
    TToolbar97* ObjectToolbar() const { return m_objectToolbar; }
    // The object toolbar's buttons: select, rectangle, ellipse, line, picture, text; they choose the
    // card editor's drawing tool (the picture tool asks in the picture selection dialog).
    const std::vector<TToolbarButton97*>& ObjectButtons() const { return m_objectButtons; }

private:
    void adoptSheet(std::unique_ptr<TSheetObject> sheet);
    void showFirstCard();

    std::unique_ptr<TSheetObject> m_sheet;
    std::unique_ptr<TEditingUnit> m_unit;
    std::unique_ptr<TEditingSheetAccess> m_access;
    TCardView* m_view;  // owned through its ruler panel, a child of the window
    TDock97* m_dockTop;
    TDock97* m_dockBottom;
    TDock97* m_dockLeft;
    TDock97* m_dockRight;
    TToolbar97* m_objectToolbar;
    std::vector<TToolbarButton97*> m_objectButtons;
    std::shared_ptr<I_IllustSelector> m_selector;  // installed in the picture plug-ins
};
