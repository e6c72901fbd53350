#pragma once
// The print preview: one page of a print document at a chosen resolution, front and back
// next to each other when both sides print, paging, zooming with the mouse, grab scrolling
// with the middle button, and printing the page shown.

#include "printing/PrintingDlg.h"

#include <QDialog>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>

class QLabel;
class QPushButton;
class QStyleOptionSlider;
class QTabBar;
class TGrabScroller;
class TMyNavigator;
class TMySpinEdit;
class TPrinterControl;
class TPaperPreviewBox;

// A scroll bar that paints itself in horizontal strips of a few dozen rows, each into an
// image of its own. Qt's raster engine hands a gradient fill or a line of a hundred rows or
// more to its worker threads and waits for them, and it does the same with the pixels of a
// long line drawn without a clip, which for a bar sixteen pixels wide costs many times the
// drawing itself (about a millisecond a bar on a busy machine). A part low enough for one
// strip is painted on the spot under a clip. The strips show exactly what the bar would
// paint: where the style leaves any pixel see-through, the bar is painted the ordinary way. The
// last few pictures of whole bars are kept, so a bar shown again as it was is not painted anew.
class StripScrollBar : public QScrollBar {
    Q_OBJECT
public:
    // Rows painted at a time: below the count the raster engine shares out between threads.
    static constexpr int StripRows = 80;

    using QScrollBar::QScrollBar;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The whole bar as the option shows it at a whole device-pixel ratio, painted strip by
    // strip; null when the style leaves any pixel see-through.
    QImage wholeBar(const QStyleOptionSlider& option, int scale);

    const QStyle* m_seeThroughStyle = nullptr;  // the style last found to leave pixels see-through
};

// The panel the page is painted on.
class TDrawPanel : public QWidget {
    Q_OBJECT
public:
    explicit TDrawPanel(TPaperPreviewBox& owner, QWidget* parent);
    static QCursor MagnifierCursor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TPaperPreviewBox& m_owner;
};

class TPaperPreviewBox : public QScrollArea {
    Q_OBJECT
public:
    // The lowest and highest resolutions shown.
    static constexpr int MinResolution = 10;
    static constexpr int MaxResolution = 2000;

    explicit TPaperPreviewBox(QWidget* parent = nullptr);
    ~TPaperPreviewBox() override;

    void ShowPage(std::shared_ptr<I_GraphicsRecorder> drawing, TFloatPoint paperMm);
    int Resolution() const { return m_resolution; }
    // Re-lays the page when the resolution differs.
    void SetResolution(int dpi);
    TDrawPanel* Panel() const { return m_panel; }
    // Called when the box changed its own resolution (mouse zoom).
    std::function<void(TPaperPreviewBox&)> OnResolutionChanged;

    // The panel's size for a paper at a resolution: round(dpi × mm / 25.4) each way.
    static QSize PanelSize(int dpi, TFloatPoint paperMm);
    // The panel's place on one axis: centred when the client has room for it and 8 pixels on
    // each side (16 in all), else at 8.
    static int PanelOffset(int client, int panel);
    // Doubling (capped at 2000) and halving (at least MinResolution).
    static int ZoomIn(int dpi);
    static int ZoomOut(int dpi);

protected:
    // A page smaller than the box stays centred in it when the box changes size.
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TDrawPanel;
    void relayout();
    void placePanel();
    void paintPanel(QPainter& painter, const QRect& area);
    void mousePress(QMouseEvent* event);
    void mouseMove(QMouseEvent* event);
    void mouseRelease(QMouseEvent* event);
    void wheel(QWheelEvent* event);
    void zoomAt(const QPoint& point, int newDpi);

    TDrawPanel* m_panel;
    int m_resolution = 96;
    std::shared_ptr<I_GraphicsRecorder> m_drawing;
    TFloatPoint m_paperMm{0, 0};
    std::unique_ptr<TGrabScroller> m_grab;
    int m_wheelRest = 0;  // wheel delta not yet used up (touchpads send small steps)
};

class TPreViewer : public QDialog {
    Q_OBJECT
public:
    TPreViewer(TPrinterControl& control, QWidget* parent = nullptr);
    ~TPreViewer() override;

    // Shows the document modally, beginning at its first page.
    void Run(const std::shared_ptr<I_PrintDocument>& document, I_PrintingDlg& printing);

    // The page boxes (front, back) and the side tabs; null while not made (before Run, and
    // the back's box and the tabs of a one-sided preview).
    TPaperPreviewBox* Box(int index) const { return m_boxes[index]; }
    TMySpinEdit* PageSelect() const { return m_pageSelect; }
    TMySpinEdit* Dpi() const { return m_dpi; }
    TMyNavigator* Navigator() const { return m_navigator; }
    QLabel* PageCount() const { return m_pageCount; }
    QTabBar* SideTabset() const { return m_tabs; }
    QPushButton* PrintButton() const { return m_print; }

    // Goes to a page (1-based, clamped) and shows it.
    void GoToPage(int page);
    // Prints the page shown: one job of one copy.
    void PrintThisPage();

    std::function<void(TPreViewer&)> OnShown;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Page Up and Page Down move the focus back and on (Enter too where asked); true when
    // the key was used.
    bool moveFocusByKey(const QKeyEvent& key, bool enterMovesOn);
    // The boxes and the side tabs are made for the sides shown: a preview of one side opens
    // without the back's box and the tabs.
    void makeSides(bool both);
    void makeBox(int side);
    void makeTabs();
    void arrange();
    void showPages();
    void dpiChanged();
    int sideMode() const;

    TPrinterControl& m_control;
    std::shared_ptr<I_PrintDocument> m_document;
    I_PrintingDlg* m_printing = nullptr;
    QWidget* m_top;
    TPaperPreviewBox* m_boxes[2] = {nullptr, nullptr};
    TMySpinEdit* m_pageSelect;
    TMyNavigator* m_navigator;
    TMySpinEdit* m_dpi;
    QLabel* m_pageCount;
    QTabBar* m_tabs = nullptr;
    QPushButton* m_print;
};

// The wrapped document's current page as a document of one page and one copy.
class TOnePageDoc : public I_PrintDocument {
public:
    explicit TOnePageDoc(std::shared_ptr<I_PrintDocument> document);
    TPrintingInfo& GetPrintingInfo() override { return *m_info; }
    TFloatPoint GetPaperSize() override { return m_document->GetPaperSize(); }
    int GetPageCount() override { return 1; }
    int GetPageIndex() override { return 0; }
    void SetPageIndex(int) override {}
    std::shared_ptr<I_GraphicsRecorder> GetPageDrawing(int side) override { return m_document->GetPageDrawing(side); }

private:
    std::shared_ptr<I_PrintDocument> m_document;
    std::unique_ptr<TPrintingInfo> m_info;
};

void ShowPreview(const std::shared_ptr<I_PrintDocument>& document, I_PrintingDlg& printing, TPrinterControl& control,
                 QWidget* parent = nullptr, const std::function<void(TPreViewer&)>& onShown = {});
