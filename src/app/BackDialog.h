#pragma once
// The background dialog: sets the backgrounds of a design's card faces from the pattern files
// of the design folder (designs, frames, gradations, each landscape- and portrait-shaped) or
// from a plain colour. The left mouse button sets the front, the right button the back (on
// two-sided designs only). OK gives the backgrounds to the first card of each side as one undo
// step per side.

#include "app/ThumbnailMaker.h"
#include "document/CardObject.h"

#include <QDialog>
#include <array>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QToolButton;
class TSheetObject;
class TWinPaintBox;

class TBackDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int KindCount = 6;
    static constexpr int LandscapeBoxes = 9;
    static constexpr int PortraitBoxes = 8;
    static constexpr int SwatchCount = 8;
    static const std::array<quint32, SwatchCount> SwatchColors;
    // The file pattern of each pattern kind (landscape and portrait designs, frames, gradations).
    static const std::array<QString, KindCount> KindPatterns;

    // sheet: the design whose first cards get the backgrounds (not owned). designFolder: the
    // folder of the pattern files.
    TBackDialog(TSheetObject* sheet, const QString& designFolder, QWidget* parent = nullptr);
    ~TBackDialog() override;

    // Gives the working backgrounds to the sheet's first cards (each side only when it changed).
    void ApplyToSheet();

    // --- what the dialog holds and shows (for its owner and its tests) ----------------------
    bool IsTwoSided() const { return m_twoSided; }
    const TCardBackImage& FrontBack() const { return m_front; }
    const TCardBackImage& BackBack() const { return m_back; }
    int PatternKind() const { return m_kind; }
    const std::vector<QString>& Files(int kind) const { return m_files[size_t(kind)]; }
    quint32 CurrentColor() const { return m_color; }
    int SelectedBox() const { return m_selected; }

    QToolButton* DesignBtn() const { return m_categoryButtons[0]; }
    QToolButton* FrameBtn() const { return m_categoryButtons[1]; }
    QToolButton* GradationBtn() const { return m_categoryButtons[2]; }
    QToolButton* ColorBtn() const { return m_categoryButtons[3]; }
    QRadioButton* PortraitItem() const { return m_portraitItem; }
    QRadioButton* LandscapeItem() const { return m_landscapeItem; }
    QCheckBox* UseBackCheck() const { return m_useBackCheck; }
    QFrame* BasePanel() const { return m_basePanel; }
    QScrollBar* HScrollbar() const { return m_hScroll; }
    QScrollBar* VScrollbar() const { return m_vScroll; }
    TWinPaintBox* LandscapeBox(int index) const { return m_landscape[size_t(index)]; }
    TWinPaintBox* PortraitBox(int index) const { return m_portrait[size_t(index)]; }
    TWinPaintBox* RightPreview() const { return m_rightPreview; }
    TWinPaintBox* WrongPreview() const { return m_wrongPreview; }
    QWidget* WrongPanel() const { return m_wrongPanel; }
    QLabel* WrongGuide() const { return m_wrongGuide; }
    QPushButton* PaletteButton() const { return m_paletteButton; }
    TWinPaintBox* ColorSample() const { return m_sample; }
    TWinPaintBox* Swatch(int index) const { return m_swatches[size_t(index)]; }
    QPushButton* OKButton() const { return m_okButton; }
    QPushButton* CancelButton() const { return m_cancelButton; }
    // The rectangle of a side's preview box in its preview.
    QRect PreviewBox(bool back) const;
    bool ThumbnailsPending() const { return m_maker.IsBusy(); }

private:
    void layoutBoxes();
    void categoryClicked(int category);
    void orientationClicked();
    bool portraitShown() const;
    QScrollBar* visibleBar() const;
    void requestThumbnails();
    void thumbnailReady(int slot, const QString& path, const QImage& image);
    void paintThumbnail(TWinPaintBox& box, QPainter& painter, bool portrait);
    void thumbnailClicked(TWinPaintBox& box, QMouseEvent* event, bool portrait);
    void paintPreview(TWinPaintBox& box, QPainter& painter, bool back);
    void paintBasePanelSelection(QPainter& painter);
    void applyColor(bool back);
    void sampleClicked(QMouseEvent* event);
    void swatchClicked(int index, QMouseEvent* event);
    void paletteClicked();
    void useBackToggled(bool checked);
    QString filePath(int index) const;
    void repaintPreviews();

    TSheetObject* m_sheet;
    QString m_designFolder;
    bool m_twoSided;
    TCardBackImage m_front;
    TCardBackImage m_back;
    bool m_frontPortrait = false;
    bool m_backPortrait = false;
    std::array<std::vector<QString>, KindCount> m_files;
    int m_kind = 0;
    int m_selected = -1;
    quint32 m_color = 0xFFFFFF;

    std::array<QToolButton*, 4> m_categoryButtons{};
    QRadioButton* m_portraitItem;
    QRadioButton* m_landscapeItem;
    QWidget* m_orientation;
    QCheckBox* m_useBackCheck;
    QFrame* m_basePanel;
    QScrollBar* m_hScroll;
    QScrollBar* m_vScroll;
    std::array<TWinPaintBox*, LandscapeBoxes> m_landscape{};
    std::array<TWinPaintBox*, PortraitBoxes> m_portrait{};
    QLabel* m_rightLabel;
    QLabel* m_wrongLabel;
    QLabel* m_wrongGuide;
    QWidget* m_rightPanel;
    QWidget* m_wrongPanel;
    TWinPaintBox* m_rightPreview;
    TWinPaintBox* m_wrongPreview;
    QPushButton* m_paletteButton;
    TWinPaintBox* m_sample;
    std::array<TWinPaintBox*, SwatchCount> m_swatches{};
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;

    TThumbnailMaker m_maker;
    // Thumbnails of the visible boxes by box index (null until made, or when the file is no
    // picture).
    std::vector<QImage> m_thumbnails;
    std::vector<QString> m_thumbnailPaths;
};

// Runs the dialog on the sheet; true on OK.
bool ShowBackDialog(TSheetObject* sheet, const QString& designFolder);
