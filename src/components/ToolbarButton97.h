#pragma once
// The flat buttons of the toolbars and the gaps between their groups.
//
// TToolbarButton97 shows a glyph and an optional caption, lights up under the pointer, can
// belong to a group of which at most one button is down, and can drop a menu down, either
// from the whole button or from an arrow part at its right (a drop-down combo). Its state
// images are made from the glyph per pixel and kept in glyph lists shared by every glyph of
// the same size.

#include "platform/Exception.h"

#include <QPointer>
#include <QWidget>

#include <vector>

#include <QMenu>
class QShortcut;

// Misuse of a component (placing it where it cannot live, hiding what cannot be hidden).
VREL_DECLARE_EXCEPTION(EInvalidOperation, Exception)

enum TButtonDisplayMode { dmBoth, dmGlyphOnly, dmTextOnly };
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

// Button states, also the index of each state's image.
enum TButtonState97 : quint8 { bsUp = 0, bsDisabled = 1, bsPressed = 2, bsDown = 3, bsHot = 4 };

// --- layout of glyph, caption and arrow ----------------------------------------------------

struct TButtonLayoutInput {
    QSize content;            // the content rectangle's size
    QSize glyph{0, 0};        // 0 by 0 when no glyph is shown
    bool arrow = false;       // a drop-down arrow (9 by 3) belongs to the layout
    bool caption = false;     // a caption is shown and not empty
    TButtonLayout layout = blGlyphLeft;
    int margin = -1;
    int spacing = 4;
    bool wordWrap = false;
    // Measures the caption within the given width (broken at words with wordWrap).
    std::function<QSize(int width)> measure;
};

struct TButtonLayoutResult {
    QPoint glyph;       // relative to the content rectangle
    QRect caption;      // the measured caption placed at its position
    QPoint arrow;
    int captionWidthLimit = 0;  // the width the caption was measured in
    int margin = 0;
    int spacing = 0;
};

// Places glyph, caption and arrow in the content rectangle. Divisions truncate toward zero.
TButtonLayoutResult LayoutButton(const TButtonLayoutInput& in);

// --- glyph lists ---------------------------------------------------------------------------

// An image list of one image size whose freed slots are used again first.
class TGlyphList {
public:
    TGlyphList(int width, int height) : m_width(width), m_height(height) {}

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const { return m_count; }
    int Capacity() const { return int(m_images.size()); }
    bool Used(int index) const { return index >= 0 && index < int(m_used.size()) && m_used[size_t(index)]; }

    // Adds an image whose pixels of maskColour become transparent (RGB compared); answers the slot.
    int AddMasked(const QImage& image, QRgb maskColour);
    // Adds an image that carries its transparency in its alpha channel.
    int Add(const QImage& image);
    void Delete(int index);
    const QImage& Image(int index) const { return m_images[size_t(index)]; }

private:
    int TakeSlot();

    int m_width, m_height;
    std::vector<QImage> m_images;
    std::vector<bool> m_used;
    int m_count = 0;
};

// Hands out one glyph list per image size; exists while some list exists.
class TGlyphCache {
public:
    // The cache, or null when none exists.
    static TGlyphCache* Instance();
    static TGlyphCache& Get();   // creates the cache when none exists

    TGlyphList& GetList(int width, int height);
    // Frees the list when its count has dropped to 0.
    void ReturnList(TGlyphList* list);
    bool Empty() const { return m_lists.empty(); }
    int ListCount() const { return int(m_lists.size()); }

    // Frees the cache when it holds no list.
    static void FreeIfEmpty();

private:
    std::vector<std::unique_ptr<TGlyphList>> m_lists;
};

// The colours the state images and the button are drawn in.
struct TButtonColours {
    QRgb face, highlight, shadow, text;
    static TButtonColours From(const QPalette& palette);
};

// A button's glyph and the images made from it for each state.
class TButtonGlyph {
public:
    TButtonGlyph();
    ~TButtonGlyph();
    TButtonGlyph(const TButtonGlyph&) = delete;
    TButtonGlyph& operator=(const TButtonGlyph&) = delete;

    // Sets the bitmap; a width that is an exact multiple of the height below 6 gives the
    // number of images. Pixels with alpha are flattened onto the transparent colour.
    void SetGlyph(const QImage& glyph);
    const QImage& Glyph() const { return m_glyph; }
    void SetNumGlyphs(int value);
    int NumGlyphs() const { return m_numGlyphs; }
    void SetOldDisabledStyle(bool value);
    bool OldDisabledStyle() const { return m_oldDisabledStyle; }
    QRgb TransparentColour() const { return m_transparent; }
    QSize CellSize() const;

    // The image of a state (made when needed), or null for an empty glyph.
    const QImage* StateImage(TButtonState97 state, const TButtonColours& colours);
    // Gives back every image made so far.
    void Invalidate();

    std::function<void()> OnChange;

private:
    void Changed();

    QImage m_glyph;
    TGlyphList* m_list = nullptr;
    int m_indexes[5] = {-1, -1, -1, -1, -1};
    QRgb m_transparent;
    int m_numGlyphs = 1;
    bool m_oldDisabledStyle = false;
};

// Makes the image of one state from a glyph (the cell's size plus one column and one row).
// The answer has alpha 0 where the image is transparent.
QImage MakeStateImage(const QImage& glyph, int numGlyphs, QRgb transparent, TButtonState97 state, bool oldDisabledStyle,
                      const TButtonColours& colours);

// --- the button ------------------------------------------------------------------------------

class TToolbarButton97 : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool down READ Down WRITE SetDown)
public:
    explicit TToolbarButton97(QWidget* parent = nullptr);
    ~TToolbarButton97() override;

    bool Down() const { return m_down; }
    void SetDown(bool value);
    bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool value);
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int value);

    void SetCaption(const QString& caption);
    const QString& Caption() const { return m_caption; }
    void SetDisplayMode(TButtonDisplayMode mode);
    void SetLayout(TButtonLayout layout);
    void SetMargin(int margin);
    void SetSpacing(int spacing);
    void SetWordWrap(bool value);
    void SetFlat(bool value);
    bool Flat() const { return m_flat; }
    void SetOpaque(bool value);
    void SetDropdownArrow(bool value);
    void SetDropdownCombo(bool value);
    void SetDropdownMenu(QMenu* menu);
    QMenu* DropdownMenu() const { return m_menu; }

    TButtonGlyph& Glyph() { return m_glyph; }
    void SetGlyph(const QImage& glyph) { m_glyph.SetGlyph(glyph); }
    void SetNumGlyphs(int n) { m_glyph.SetNumGlyphs(n); }

    TButtonState97 State() const { return m_state; }
    bool IsHot() const { return m_mouseInControl; }
    static TToolbarButton97* HotButton();

    // The layout as the button paints it (without the pressed offset).
    TButtonLayoutResult CurrentLayout() const;
    QRect ContentRect() const;

    // Runs the button's action: its click, or its drop-down menu.
    void Click();

    QSize sizeHint() const override { return QSize(22, 23); }

signals:
    void clicked();
    void doubleClicked();
    void mouseEntered();
    void mouseExited();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void MouseEnter();
    void MouseExit();
    void SetState(TButtonState97 state);
    void NotifyGroup();
    bool InsideForRelease(const QPoint& pos) const;
    bool ComboArrowAt(const QPoint& pos) const;
    bool HasComboArrow() const { return m_dropdownCombo && m_menu; }
    void RunMenu();
    void UpdateShortcut();

    TButtonGlyph m_glyph;
    QString m_caption;
    TButtonDisplayMode m_displayMode = dmBoth;
    TButtonLayout m_layout = blGlyphLeft;
    int m_margin = -1, m_spacing = 4;
    bool m_wordWrap = false;
    bool m_flat = true, m_opaque = true;
    bool m_dropdownArrow = true, m_dropdownCombo = false;
    QPointer<QMenu> m_menu;
    QShortcut* m_shortcut = nullptr;

    bool m_down = false, m_allowAllUp = false;
    int m_groupIndex = 0;
    TButtonState97 m_state = bsUp;
    bool m_mouseInControl = false, m_mouseHeld = false, m_menuPressed = false, m_inClick = false;
    bool m_menuRunning = false, m_swallowRelease = false;
};

// The gap or line between groups of toolbar buttons.
class TToolbar97;
class TToolbarSep97 : public QWidget {
    Q_OBJECT
public:
    // The parent must be a toolbar.
    explicit TToolbarSep97(TToolbar97* toolbar);

    bool Blank() const { return m_blank; }
    void SetBlank(bool value);
    int SizeHorz() const { return m_sizeHorz; }
    int SizeVert() const { return m_sizeVert; }
    void SetSizeHorz(int value);
    void SetSizeVert(int value);
    // Moves the separator onto another parent, which must be a toolbar.
    void SetParent(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool Vertical() const;
    bool m_blank = false;
    int m_sizeHorz = 6, m_sizeVert = 6;
};
