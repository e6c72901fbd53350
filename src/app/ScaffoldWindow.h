#pragma once
// The scaffolding window: opens a design and shows its first card on the drawing surface,
// zoomed to fit. The main window replaces it once it exists.

#include "base/BasicForm.h"
#include "document/DrawObject.h"
#include "editor/DrawingSurface.h"

#include <memory>

class TSheetObject;
class TCardObject;

// Shows one card face on a drawing surface.
class TCardView : public TDrawingEditor {
    Q_OBJECT
public:
    // The colour around the card.
    static constexpr ColorRef PageColour = 0x00DCFFFF;

    explicit TCardView(QWidget* owner);

    void ShowCard(TCardObject* card);
    TCardObject* GetCard() const { return m_card; }

    // Paints the card face as the view shows it: its background over the whole rectangle,
    // then the objects that meet clip (device pixels), through the given coordinate system.
    static void PaintCard(TCardObject& card, const TCoordSystem& system, Canvas& canvas, TDrawingContext& context,
                          const QRect& rect, const QRect& clip);

    void FrameResize() override;

protected:
    void PaintSurface(Canvas& canvas, const QRegion& area) override;
    void Refresh() override;
    QSize GetDocumentSize() const override;
    QPoint GetOrigin() const override;

private:
    TCardObject* m_card = nullptr;
    TDrawingContext m_context;
};

class TScaffoldWindow : public TBasicForm {
    Q_OBJECT
public:
    TScaffoldWindow();
    ~TScaffoldWindow() override;

    // Opens the design and shows its first front card. A file that cannot be read has been
    // reported to the user; the view stays empty and false is answered.
    bool OpenDesign(const QString& fileName);

    TCardView& View() const { return *m_view; }
    TSheetObject* Sheet() const { return m_sheet.get(); }

private:
    std::unique_ptr<TSheetObject> m_sheet;
    TCardView* m_view;  // owned through its ruler panel, a child of the window
};
