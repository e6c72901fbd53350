#pragma once
// The scaffolding window: the application controller with a card editor, where a design is
// made, opened, edited with the mouse, undone, redone, saved, printed and closed through the
// File menu. The main window replaces it once it exists.

#include "app/MainControl.h"
#include "app/VrelEnviron.h"
#include "document/DrawObject.h"
#include "editor/CardEditor.h"

#include <memory>

class QMenu;
class TSheetObject;
class TCardObject;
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

class TScaffoldWindow : public TMainControl {
    Q_OBJECT
public:
    TScaffoldWindow();
    ~TScaffoldWindow() override;

    // Opens the design (or the designs of a folder) in place of the open one and shows its
    // first front card. A file that cannot be read has been reported to the user; the design
    // open before stays and false is answered.
    bool OpenDesign(const QString& fileName);
    // Saves the design (Ctrl+S, an untitled one through the save dialog); Ctrl+Z and Ctrl+Y
    // undo and redo on the card.
    bool SaveDesign();

    TCardView& View() const { return *m_view; }
    TSheetObject* Sheet() const { return GetCurrentSheet(); }
    TEditingSheetAccess& Access() const;

    // Opening a design checks its printer and paper once the window is up (on by default).
    bool CheckOnOpen = true;

    // Ctrl+P: the print form of the open design.
    void PrintDesign();
    // The paper dialog of the open design.
    void ChoosePaper();
    // Checks the open design's printer and paper; a failure opens the paper dialog.
    void CheckPrinterAndPaper();

    // The caption: the product title and the design's name.
    void UpdateControls() override;
    TEnviron* Environ() const override { return m_environ.get(); }
    // The File menu's items: new, open, save, save as, paper, print, exit.
    QMenu* FileMenu() const { return m_fileMenu; }
    QLabel* PositionPanel() const { return m_positionPanel; }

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
    void createFileMenu();

    std::unique_ptr<TVrelEnviron> m_environ;
    QMenu* m_fileMenu = nullptr;
    QLabel* m_positionPanel = nullptr;
    TCardView* m_view;  // owned through its ruler panel, a child of the window
    TDock97* m_dockTop;
    TDock97* m_dockBottom;
    TDock97* m_dockLeft;
    TDock97* m_dockRight;
    TToolbar97* m_objectToolbar;
    std::vector<TToolbarButton97*> m_objectButtons;
    std::shared_ptr<I_IllustSelector> m_selector;  // installed in the picture plug-ins
};
