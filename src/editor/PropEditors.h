#pragma once
// The property editors of the object kinds. Each builds its controls on a frame of its own
// (placed on a tab's host panel by the kind's form), writes every change straight into the
// bound property and reports it through Changed.

#include "editor/PropEditDlg.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TCoordEditor;
class TFontSelector;
class TFontSizeSelectionCombo;
class TMyColorComboBox;
class TMyRichEdit;
class TMyRadioGroup;
class TMySpinEdit;
class TRectProperty;
class TRoundProperty;
class TLineProperty;
class TFillProperty;
class TStEdProperty;
class TArrowProperty;
class TIllustProperty;
class TOleProperty;
class TCharProperty;
class TStrListProperty;
class TMarginProperty;
class I_Illust;
class I_OleClientItem;

namespace PropEditorTexts {
inline QString overwriteQuestion() { return QStringLiteral("既存のファイルに上書きして良いのですね？"); }
inline QString saveFailed() { return QStringLiteral("保存できませんでした"); }
inline QString noVerticalFace(const QString& fontName)
{
    return QStringLiteral("「") + fontName + QStringLiteral("」の縦書き用フォントは存在しないため\n縦書きを解除します");
}
}

// A frame with labelled rows of controls; the editors' common base for their widgets.
class TPropEditorFrame : public TPropEditor {
public:
    TPropEditorFrame(const TPropertyClass& cls, QWidget* parent);
    ~TPropEditorFrame() override;
    QWidget* Frame() const { return m_frame; }
    // The length fields let go of the bound values.
    void Unbind() override;

protected:
    // A length field on a panel of its own, with a label before it.
    TCoordEditor* addLength(const QString& label, int row, int column, int options);
    // Each click of the check box while a property is bound: store writes the state into it,
    // the change is reported, then after (if any) runs.
    void bindCheck(QCheckBox* box, std::function<void(bool checked)> store,
                   std::function<void(bool checked)> after = {});
    std::vector<std::unique_ptr<TCoordEditor>> m_lengths;
    QWidget* m_frame;
    QPointer<QWidget> m_frameGuard;
    // True while controls are being filled from the property: their notices are not edits.
    bool m_loading = false;
};

// Position and size: left, top, right, bottom, width, height.
class TRectPropEditor : public TPropEditorFrame {
public:
    explicit TRectPropEditor(QWidget* parent);
    ~TRectPropEditor() override;

    enum Field { Left, Top, Right, Bottom, Width, Height };
    TCoordEditor& FieldEditor(Field field) const { return *m_fields[field]; }
    TRectProperty* Property() const;

    // Takes a whole rectangle, refreshes every field and reports a change.
    void SetRect(const TCoordRect& rect);

    // Told before a size change from the fields is applied: may correct the proposed
    // rectangle (old, proposed, whether the width was the edited size).
    std::function<void(const TCoordRect&, TCoordRect&, bool)> SizeFilter;

protected:
    void LoadControls(TObjProperty& property) override;

private:
    void fieldChanged(Field field);
    void showAll();

    TCoordEditor* m_fields[6];
    TCoordValue m_width;
    TCoordValue m_height;
    TCoordRect m_before;
};

// Corner rounding: linked or independent radii and a reset to 0.
class TRoundPropEditor : public TPropEditorFrame {
public:
    explicit TRoundPropEditor(QWidget* parent);
    QCheckBox* SameCheck() const { return m_same; }
    TCoordEditor& XEditor() const { return *m_x; }
    TCoordEditor& YEditor() const { return *m_y; }
    QPushButton* ZeroButton() const { return m_zero; }

protected:
    void LoadControls(TObjProperty& property) override;

private:
    TRoundProperty& property() const;
    QCheckBox* m_same;
    TCoordEditor* m_x;
    TCoordEditor* m_y;
    QPushButton* m_zero;
};

// Line colour, width and style; the rectangle form's list also has the "none" style.
class TLinePropEditor : public TPropEditorFrame {
public:
    TLinePropEditor(QWidget* parent, bool withNone);
    TMyColorComboBox* ColorCombo() const { return m_color; }
    TCoordEditor& WidthEditor() const { return *m_width; }
    QListWidget* StyleList() const { return m_styles; }

protected:
    void LoadControls(TObjProperty& property) override;

private:
    TLineProperty& property() const;
    void styleChosen(int row);
    TMyColorComboBox* m_color;
    TCoordEditor* m_width;
    QListWidget* m_styles;
};

// Plain or gradient fill.
class TFillPropEditor : public TPropEditorFrame {
public:
    explicit TFillPropEditor(QWidget* parent);
    QToolButton* PlainButton() const { return m_plainButton; }
    QToolButton* GradientButton() const { return m_gradButton; }
    QStackedWidget* Pages() const { return m_pages; }
    TMyColorComboBox* PlainColor() const { return m_plainColor; }
    QListWidget* PatternList() const { return m_patterns; }
    TMyColorComboBox* StartColor() const { return m_startColor; }
    TMyColorComboBox* EndColor() const { return m_endColor; }
    TMyRadioGroup* GradientGroup() const { return m_gradGroup; }

    // The brush style of each entry of the pattern list, in list order.
    static int PatternStyle(int row);
    static int PatternRow(int style);

protected:
    void LoadControls(TObjProperty& property) override;

private:
    TFillProperty& property() const;
    void showPatternRow();
    QToolButton* m_plainButton;
    QToolButton* m_gradButton;
    QStackedWidget* m_pages;
    TMyColorComboBox* m_plainColor;
    QListWidget* m_patterns;
    TMyColorComboBox* m_startColor;
    TMyColorComboBox* m_endColor;
    TMyRadioGroup* m_gradGroup;
};

// The end points of a line.
class TStEdPropEditor : public TPropEditorFrame {
public:
    explicit TStEdPropEditor(QWidget* parent);
    // 0 start x, 1 start y, 2 end x, 3 end y.
    TCoordEditor& FieldEditor(int index) const { return *m_fields[index]; }

protected:
    void LoadControls(TObjProperty& property) override;

private:
    void fieldChanged(int index);
    TCoordEditor* m_fields[4];
};

// Arrow heads: where, how long, how wide.
class TArrowPropEditor : public TPropEditorFrame {
public:
    explicit TArrowPropEditor(QWidget* parent);
    TMyRadioGroup* TypeGroup() const { return m_type; }
    TCoordEditor& SizeEditor() const { return *m_size; }
    TMySpinEdit* AngleEdit() const { return m_angle; }

protected:
    void LoadControls(TObjProperty& property) override;

private:
    TArrowProperty& property() const;
    void enableDetails();
    TMyRadioGroup* m_type;
    TCoordEditor* m_size;
    TMySpinEdit* m_angle;
};

// Saves a picture: the dialog asking for the file name (default extension, initial folder,
// filter). Replaced by tests.
using TIllustSaveDialog =
    std::function<std::optional<QString>(const QString& defaultExt, const QString& folder, const QString& filter)>;
TIllustSaveDialog& IllustSaveDialog();
// The folder the save dialog starts in (the user's picture folder); set by the application.
std::function<QString()>& IllustFolderSource();

// The picture: its kind and size, choosing another, saving it, transparency and proportions.
class TIllustPropEditor : public TPropEditorFrame {
public:
    explicit TIllustPropEditor(QWidget* parent);
    ~TIllustPropEditor() override;

    QLabel* KindLabel() const { return m_kind; }
    QLabel* SizeLabel() const { return m_size; }
    QPushButton* SelectButton() const { return m_select; }
    QPushButton* SaveButton() const { return m_save; }
    QCheckBox* TransparentCheck() const { return m_transparent; }
    QCheckBox* KeepAspectCheck() const { return m_keepAspect; }

    void Bind(TObjProperty* property, TCardObject* card, TPropEditDlgCtrl* controller) override;
    void Unbind() override;

    void SelectPicture();
    void SaveToFile();
    // Fits the rectangle to the picture's proportions, keeping its area and centre.
    void FitAspect();

protected:
    void LoadControls(TObjProperty& property) override;

private:
    TIllustProperty& property() const;
    void showLabels();
    void correctSize(const TCoordRect& old, TCoordRect& proposed, bool widthEdited) const;

    QWidget* m_picture;
    QLabel* m_kind;
    QLabel* m_size;
    QPushButton* m_select;
    QPushButton* m_save;
    QCheckBox* m_transparent;
    QCheckBox* m_keepAspect;
    TRectPropEditor* m_rectEditor = nullptr;
    std::optional<TCoordRect> m_saved;
};

// The embedded object: its kind and size, its verbs, inserting another, transparency and
// proportions.
class TOlePropEditor : public TPropEditorFrame {
public:
    explicit TOlePropEditor(QWidget* parent);
    ~TOlePropEditor() override;

    QLabel* KindLabel() const { return m_kind; }
    QLabel* SizeLabel() const { return m_size; }
    QPushButton* EditButton() const { return m_edit; }
    QPushButton* ReinsertButton() const { return m_reinsert; }
    QCheckBox* TransparentCheck() const { return m_transparent; }
    QCheckBox* KeepAspectCheck() const { return m_keepAspect; }
    QMenu* VerbMenu() const { return m_menu; }

    void Bind(TObjProperty* property, TCardObject* card, TPropEditDlgCtrl* controller) override;
    void Unbind() override;

    // Runs the verb of the item's list (the first run of a binding gives the working copy an
    // item of its own first).
    void RunVerb(int index);
    void Reinsert();

    // "%f×%fmm" of an extent in 1/100 mm, with two decimals.
    static QString FormatExtent(qint32 width, qint32 height);

protected:
    void LoadControls(TObjProperty& property) override;

private:
    TOleProperty& property() const;
    void buildMenu();
    void showLabels();
    void viewChanged();

    QLabel* m_kind;
    QLabel* m_size;
    QPushButton* m_edit;
    QPushButton* m_reinsert;
    QCheckBox* m_transparent;
    QCheckBox* m_keepAspect;
    QMenu* m_menu;
    bool m_prepared = false;
    std::function<void()> m_previousOnChange;
};

// The text's font and layout: face, size or explicit character size, colour, vertical
// writing, alignment, style, intervals, frame mode, rotation, wrapping and proportions.
class TCharPropEditor : public TPropEditorFrame {
public:
    explicit TCharPropEditor(QWidget* parent);
    ~TCharPropEditor() override;

    QComboBox* FontList() const { return m_fontList; }
    TFontSelector* SizeSelector() const { return m_sizeSelector; }
    QComboBox* SizeCombo() const { return m_sizeCombo; }
    TCoordEditor& WidthEditor() const { return *m_charWidth; }
    TCoordEditor& HeightEditor() const { return *m_charHeight; }
    TCoordEditor& CharIntervalEditor() const { return *m_charInterval; }
    TCoordEditor& LineIntervalEditor() const { return *m_lineInterval; }
    TMyColorComboBox* ColorCombo() const { return m_color; }
    QCheckBox* VerticalCheck() const { return m_vertical; }
    // 0-3: left, centre, right, spread; 0-2: top, middle, bottom.
    QToolButton* ShiftButton(int index) const { return m_shift[index]; }
    QToolButton* VShiftButton(int index) const { return m_vshift[index]; }
    QToolButton* BoldButton() const { return m_bold; }
    QToolButton* ItalicButton() const { return m_italic; }
    QToolButton* UnderlineButton() const { return m_underline; }
    TMyRadioGroup* FrameGroup() const { return m_frameMode; }
    TMyRadioGroup* RotationGroup() const { return m_rotation; }
    QCheckBox* WrapCheck() const { return m_wrap; }
    QCheckBox* RatioCheck() const { return m_ratio; }

    // Whether the bound text is written vertically.
    bool Vertical() const;
    // Whether a face has its vertical counterpart ("@" added, or taken off) among the screen's
    // fonts.
    static bool HasVerticalFace(const QString& fontName);

    // Told after every change the user makes here (the text page follows the writing
    // direction).
    std::function<void(TCharPropEditor&)> OnCharChange;

    void Changed(QObject* sender = nullptr) override;

protected:
    void LoadControls(TObjProperty& property) override;

private:
    TCharProperty& property() const;
    void fontChosen(int index);
    // Enables and fills the size controls for the frame mode.
    void showFrameMode();
    void showCharInterval();

    QComboBox* m_fontList;
    TFontSelector* m_sizeSelector;
    QComboBox* m_sizeCombo;
    std::shared_ptr<TFontSizeSelectionCombo> m_sizeView;
    TCoordEditor* m_charWidth;
    TCoordEditor* m_charHeight;
    TCoordEditor* m_charInterval;
    TCoordEditor* m_lineInterval;
    TMyColorComboBox* m_color;
    QCheckBox* m_vertical;
    QToolButton* m_shift[4];
    QToolButton* m_vshift[3];
    QToolButton* m_bold;
    QToolButton* m_italic;
    QToolButton* m_underline;
    TMyRadioGroup* m_frameMode;
    TMyRadioGroup* m_rotation;
    QCheckBox* m_wrap;
    QCheckBox* m_ratio;
};

// The text itself, in the rich edit, written the way the character page says.
class TStrListPropEditor : public TPropEditorFrame {
public:
    explicit TStrListPropEditor(QWidget* parent);
    ~TStrListPropEditor() override;

    TMyRichEdit* RichEdit() const { return m_edit; }
    // Whether the input method is to be switched on for the edit (kept for the platforms that
    // let a program switch it).
    bool ImeOpen() const { return m_imeOpen; }

    void Bind(TObjProperty* property, TCardObject* card, TPropEditDlgCtrl* controller) override;
    void Unbind() override;

protected:
    void LoadControls(TObjProperty& property) override;

private:
    TStrListProperty& property() const;
    void showDirection();
    void textChanged();
    // Takes out the characters the stored text cannot hold; true when some were.
    bool dropUnstorable();

    TMyRichEdit* m_edit;
    TCharPropEditor* m_charEditor = nullptr;
    bool m_imeOpen = false;
    bool m_cleaning = false;
};

// The margins between the frame and the text.
class TMarginPropEditor : public TPropEditorFrame {
public:
    explicit TMarginPropEditor(QWidget* parent);
    // 0 left, 1 top, 2 right, 3 bottom.
    TCoordEditor& FieldEditor(int index) const { return *m_fields[index]; }

protected:
    void LoadControls(TObjProperty& property) override;

private:
    TCoordEditor* m_fields[4];
};
