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

    TCardView& View() const { return *m_view; }
    TSheetObject* Sheet() const { return m_sheet.get(); }

private:
    std::unique_ptr<TSheetObject> m_sheet;
    TCardView* m_view;  // owned through its ruler panel, a child of the window
};
