/*
 * Lays out, paints and runs a toolbar's buttons and the separators between them. A button's paint
 * takes positions from the pure function LayoutButton and a picture from its TButtonGlyph, which
 * builds an image for a state when first asked and keeps it in a list shared by glyphs of equal
 * cell size. Those lists live in one cache, made on demand and dropped when empty. Mouse handlers
 * move the button's state and end in Click, which emits the signal or opens the menu. Either may
 * delete the button, so code after them checks a guard pointer first. One global pointer holds the
 * button that is hot.
 */
#include "components/ToolbarButton97.h"

#include "components/Toolbar97.h"
#include "platform/Application.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>

// --- layout --------------------------------------------------------------------------------

TButtonLayoutResult LayoutButton(const TButtonLayoutInput& in)
{
    // Margin and spacing work along one axis, across for side by side and down for stacked
    // layouts; the other axis is centred. Positions are relative to the content's top-left, so the
    // painter adds the content's offset itself.
    TButtonLayoutResult r;
    const QSize G = in.glyph.isValid() ? in.glyph : QSize(0, 0);
    const QSize A = in.arrow ? QSize(9, 3) : QSize(0, 0);
    const QSize C = in.content;
    const bool hasGlyph = G.width() > 0 && G.height() > 0;
    TButtonLayout layout = in.layout;
    // Without a glyph there is nothing to stack the caption on.
    if ((layout == blGlyphTop || layout == blGlyphBottom) && !hasGlyph)
        layout = blGlyphLeft;
    // Taken from the local layout after the fallback above, so that a button without a glyph is
    // treated as side by side throughout.
    const bool vertical = layout == blGlyphTop || layout == blGlyphBottom;

    QSize T(0, 0);
    if (in.caption && in.measure) {
        // Room left for a wrapped caption. With content 60 wide, a 16 pixel glyph, no arrow,
        // spacing 4 and margin -1, it is 60 - 16 - 4 = 40, less twice the margin taken from the
        // spacing, 8, which gives 32.
        int width = C.width() - (vertical ? 0 : A.width());
        if (in.wordWrap) {
            if (!vertical && hasGlyph) {
                width -= G.width() + (in.spacing == -1 ? 4 : in.spacing);
                const int margin = in.margin != -1 ? in.margin : in.spacing != -1 ? in.spacing : 4;
                width -= 2 * margin;
            } else {
                // Stacked, or without a glyph, a wrapped caption just keeps 8 pixels free in all.
                width -= 8;
            }
        }
        // The limit can fall below zero on a very small button; the measuring function that
        // CurrentLayout passes raises it to 0.
        r.captionWidthLimit = width;
        T = in.measure(width);
    }

    QPoint glyph, caption, arrow;
    if (!vertical) {
        // The added 1 rounds an odd remainder up: a 16 pixel glyph in a height of 19 lies at (19 -
        // 16 + 1) / 2 = 2.
        glyph.setY((C.height() - G.height() + 1) / 2);
        caption.setY((C.height() - T.height() + 1) / 2);
    } else {
        glyph.setX((C.width() - G.width() - A.width() + 1) / 2);
        caption.setX((C.width() - T.width() + 1) / 2);
        // In a stacked layout the arrow stands right of the glyph. Its width was counted in
        // centring the glyph, so it is left out of the sum along the stacking axis below.
        arrow.setX(glyph.x() + G.width());
    }

    int margin = in.margin, spacing = in.spacing;
    // With only a glyph or only a caption there is nothing to keep apart. Zeroing an automatic
    // spacing also leads to the centring branch instead of the split into thirds.
    if (G.width() == 0 || G.height() == 0 || T.width() == 0 || T.height() == 0)
        spacing = 0;
    const int c = vertical ? C.height() : C.width();
    const int g = vertical ? G.height() : G.width();
    const int t = vertical ? T.height() : T.width();
    const int a = vertical ? 0 : A.width();
    // Both automatic: the free room is split in three, before, between and after. With 80 pixels,
    // glyph 16 and caption 34, margin and spacing are both 30 / 3 = 10.
    if (margin == -1 && spacing == -1) {
        margin = (c - g - t - a) / 3;
        spacing = margin;
    } else if (margin == -1) {
        // Only the margin is automatic: the whole group is centred. A lone 16 pixel glyph in 18
        // pixels gets (18 - 16 + 1) / 2 = 1.
        margin = (c - g - spacing - t - a + 1) / 2;
    } else if (spacing == -1) {
        // A fixed margin with automatic spacing centres the caption in what is left beyond the
        // glyph: for 80 pixels, margin 4, glyph 16 and caption 34, the spacing is 26 / 2 = 13.
        spacing = (c - margin - g - a - t) / 2;
    }

    switch (layout) {
    case blGlyphLeft:
        glyph.setX(margin);
        caption.setX(margin + G.width() + spacing);
        arrow.setX(caption.x() + T.width());
        break;
    case blGlyphRight:
        // Built from the right edge inwards, so the arrow is outermost, then the glyph, then the
        // caption.
        arrow.setX(C.width() - margin - A.width());
        glyph.setX(arrow.x() - G.width());
        caption.setX(glyph.x() - spacing - T.width());
        break;
    case blGlyphTop:
        glyph.setY(margin);
        caption.setY(margin + G.height() + spacing);
        break;
    case blGlyphBottom:
        glyph.setY(C.height() - margin - G.height());
        caption.setY(glyph.y() - spacing - T.height());
        break;
    }
    // The arrow is centred on the glyph's height, or on the caption's when there is no glyph.
    // Beside a 16 pixel glyph it starts (16 - 3) / 2 = 6 pixels below the glyph's top.
    if (hasGlyph)
        arrow.setY(glyph.y() + (G.height() - A.height()) / 2);
    else
        arrow.setY(caption.y() + (T.height() - A.height()) / 2);

    r.glyph = glyph;
    r.caption = QRect(caption, T);
    r.arrow = arrow;
    r.margin = margin;
    r.spacing = spacing;
    return r;
}

// --- glyph lists -----------------------------------------------------------------------------

static const QString imageSizeText() { return QStringLiteral("イメージサイズが正しくありません"); }

// Reuses the first free slot before growing, so the indexes held by glyphs keep their meaning. The
// slot stays marked free until the caller has stored an image in it.
int TGlyphList::TakeSlot()
{
    for (size_t i = 0; i < m_used.size(); ++i)
        if (!m_used[i])
            return int(i);
    m_images.emplace_back();
    m_used.push_back(false);
    return int(m_used.size() - 1);
}

// A larger image is cropped from its top-left corner; a smaller one throws before a slot is taken,
// leaving the list unchanged.
int TGlyphList::Add(const QImage& image)
{
    if (image.width() < m_width || image.height() < m_height)
        throw EInvalidOperation(imageSizeText());
    const int slot = TakeSlot();
    m_images[size_t(slot)] = image.copy(0, 0, m_width, m_height).convertToFormat(QImage::Format_ARGB32);
    m_used[size_t(slot)] = true;
    ++m_count;
    return slot;
}

// Turns pixels of the mask colour fully transparent, comparing colour only and ignoring alpha,
// then stores the result through Add.
int TGlyphList::AddMasked(const QImage& image, QRgb maskColour)
{
    if (image.width() < m_width || image.height() < m_height)
        throw EInvalidOperation(imageSizeText());
    QImage masked = image.copy(0, 0, m_width, m_height).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < masked.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (maskColour & 0xFFFFFF))
                line[x] = 0;
    }
    return Add(masked);
}

// Empties the slot without moving the others, as their indexes are still in use. An unused index
// is ignored, so the count drops once per image.
void TGlyphList::Delete(int index)
{
    if (!Used(index))
        return;
    m_used[size_t(index)] = false;
    m_images[size_t(index)] = QImage();
    --m_count;
}

namespace {
// A static inside the function is built at its first use, whatever the start order of other
// globals. The pointer is null before the first Get and again after FreeIfEmpty has dropped the
// cache.
std::unique_ptr<TGlyphCache>& cacheSlot()
{
    static std::unique_ptr<TGlyphCache> cache;
    return cache;
}
} // namespace

// May answer null, unlike Get, which creates the cache.
TGlyphCache* TGlyphCache::Instance() { return cacheSlot().get(); }

TGlyphCache& TGlyphCache::Get()
{
    if (!cacheSlot())
        cacheSlot() = std::make_unique<TGlyphCache>();
    return *cacheSlot();
}

// Each list is its own heap object, so a reference handed out stays good while further lists are
// added; it ends when ReturnList erases the list.
TGlyphList& TGlyphCache::GetList(int width, int height)
{
    for (auto it = m_lists.rbegin(); it != m_lists.rend(); ++it)
        if ((*it)->Width() == width && (*it)->Height() == height)
            return **it;
    m_lists.push_back(std::make_unique<TGlyphList>(width, height));
    return *m_lists.back();
}

// A list that still holds images is kept, since another glyph of the same size may own them. After
// a successful return the caller's pointer is dead.
void TGlyphCache::ReturnList(TGlyphList* list)
{
    if (!list || list->Count() != 0)
        return;
    for (auto it = m_lists.begin(); it != m_lists.end(); ++it)
        if (it->get() == list) {
            m_lists.erase(it);
            return;
        }
}

// Glyphs that live on without images are not harmed by this, because StateImage goes through Get,
// which builds a new cache.
void TGlyphCache::FreeIfEmpty()
{
    if (cacheSlot() && cacheSlot()->Empty())
        cacheSlot().reset();
}

// --- glyph -----------------------------------------------------------------------------------

TButtonColours TButtonColours::From(const QPalette& palette)
{
    // The system's colours, the same for enabled and disabled buttons: a disabled button
    // shows itself by its embossed image and text.
    return {palette.color(QPalette::Active, QPalette::Button).rgb(), palette.color(QPalette::Active, QPalette::Light).rgb(),
            palette.color(QPalette::Active, QPalette::Dark).rgb(),
            palette.color(QPalette::Active, QPalette::ButtonText).rgb()};
}

// The transparent colour used when a picture's corner pixel does not supply one.
static constexpr QRgb olive = 0xFF808000;

// Calling Get here means the cache's static is built before a glyph finishes construction. A glyph
// of static lifetime is therefore destroyed first, while its destructor can still reach the cache.
TButtonGlyph::TButtonGlyph() : m_transparent(olive) { TGlyphCache::Get(); }

TButtonGlyph::~TButtonGlyph()
{
    // The images must go back first, or the cache would not be empty because of this very glyph.
    Invalidate();
    TGlyphCache::FreeIfEmpty();
}

void TButtonGlyph::SetGlyph(const QImage& glyph)
{
    Invalidate();
    if (glyph.isNull() || glyph.width() == 0 || glyph.height() == 0) {
        // Nothing to divide into cells: one image (of nothing).
        m_glyph = QImage();
        m_transparent = olive;
        m_numGlyphs = 1;
    } else {
        const QImage argb = glyph.convertToFormat(QImage::Format_ARGB32);
        // The bottom-left pixel names the transparent colour, but only if it is fully opaque; a
        // see-through corner has no colour to offer.
        const QRgb corner = argb.pixel(0, argb.height() - 1);
        m_transparent = qAlpha(corner) == 255 ? (corner | 0xFF000000) : olive;
        // A picture with transparency is flattened onto the transparent colour, so that its
        // see-through pixels stay see-through on the button.
        QImage flat(argb.size(), QImage::Format_RGB32);
        flat.fill(m_transparent);
        {
            QPainter p(&flat);
            p.drawImage(0, 0, argb);
        }
        m_glyph = flat;
        // Side by side images of square cells: the count follows from the width.
        if (m_glyph.width() % m_glyph.height() == 0) {
            const int n = m_glyph.width() / m_glyph.height();
            // A 64 x 16 picture counts as 4 images; a 96 x 16 one would make 6, which is over the
            // limit of 5, and counts as a single wide image. A width that is not a multiple of the
            // height leaves the count as it was.
            m_numGlyphs = n < 6 ? n : 1;
        }
    }
    Changed();
}

// Zero and negative counts are ignored and larger ones are cut to 5. Call it after SetGlyph, which
// may replace the count with one worked out from the picture's width.
void TButtonGlyph::SetNumGlyphs(int value)
{
    if (value <= 0 || value == m_numGlyphs)
        return;
    Invalidate();
    m_numGlyphs = std::min(value, 5);
    Changed();
}

void TButtonGlyph::SetOldDisabledStyle(bool value)
{
    if (value == m_oldDisabledStyle)
        return;
    m_oldDisabledStyle = value;
    Invalidate();
    if (OnChange)
        OnChange();
}

void TButtonGlyph::Changed()
{
    Invalidate();
    if (OnChange)
        OnChange();
}

// The division drops a remainder: 50 pixels in 3 cells gives cells of 16, and the last 2 columns
// are not drawn.
QSize TButtonGlyph::CellSize() const
{
    if (m_glyph.isNull())
        return QSize(0, 0);
    return QSize(m_glyph.width() / std::max(1, m_numGlyphs), m_glyph.height());
}

// Gives back this glyph's images and resets the indexes to -1, which makes StateImage build them
// again. The list pointer is cleared because ReturnList may have freed the list.
void TButtonGlyph::Invalidate()
{
    if (m_list) {
        for (int& index : m_indexes) {
            if (index >= 0)
                m_list->Delete(index);
            index = -1;
        }
        if (m_list->Count() == 0 && TGlyphCache::Instance())
            TGlyphCache::Instance()->ReturnList(m_list);
        m_list = nullptr;
    }
}

// Null when there is no picture. The colours count only when an image is first made, so a palette
// change must be followed by Invalidate. That call also ends the life of the image pointed to.
const QImage* TButtonGlyph::StateImage(TButtonState97 state, const TButtonColours& colours)
{
    const QSize cell = CellSize();
    if (cell.width() <= 0 || cell.height() <= 0)
        return nullptr;
    int& index = m_indexes[state];
    if (index < 0) {
        const QImage image = MakeStateImage(m_glyph, m_numGlyphs, m_transparent, state, m_oldDisabledStyle, colours);
        // One pixel more each way than the cell, matching the size MakeStateImage returns; Add
        // would crop a larger image and refuse a smaller one.
        if (!m_list)
            m_list = &TGlyphCache::Get().GetList(cell.width() + 1, cell.height() + 1);
        index = m_list->Add(image);
    }
    return &m_list->Image(index);
}

static inline bool sameRgb(QRgb a, QRgb b) { return (a & 0xFFFFFF) == (b & 0xFFFFFF); }

// The result is one pixel wider and higher than a cell, room for the embossed highlight that is
// shifted down and right. See-through pixels come out as 0.
QImage MakeStateImage(const QImage& glyph, int numGlyphs, QRgb transparent, TButtonState97 state, bool oldDisabledStyle,
                      const TButtonColours& colours)
{
    numGlyphs = std::max(1, numGlyphs);
    const int cw = glyph.width() / numGlyphs;
    const int h = glyph.height();
    QImage image(cw + 1, h + 1, QImage::Format_ARGB32);
    const QImage source = glyph.convertToFormat(QImage::Format_RGB32);
    auto copyCell = [&](int cell) {
        // Filling with the transparent colour first makes the spare column and row vanish when
        // that colour is cleared.
        image.fill(transparent | 0xFF000000);
        for (int y = 0; y < h; ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y)) + cell * cw;
            auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < cw; ++x)
                to[x] = from[x] | 0xFF000000;
        }
    };
    auto clearColour = [&](QRgb colour) {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (sameRgb(line[x], colour))
                    line[x] = 0;
        }
    };

    if (state != bsDisabled) {
        // The state's number is also its cell number. A glyph with too few images shows its first
        // one instead, so a single image serves the states other than disabled.
        copyCell(numGlyphs > int(state) ? int(state) : 0);
        clearColour(transparent);
        return image;
    }
    if (numGlyphs >= 2) {
        // The glyph's own disabled image, recoloured: white to highlight, gray to shadow.
        copyCell(1);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Transparency is tested first, so white or gray used as the transparent colour is
                // not recoloured into view.
                if (sameRgb(line[x], transparent))
                    line[x] = 0;
                else if (sameRgb(line[x], 0xFFFFFF))
                    line[x] = colours.highlight | 0xFF000000;
                else if (sameRgb(line[x], 0x808080))
                    line[x] = colours.shadow | 0xFF000000;
            }
        }
        return image;
    }
    // Embossed: the glyph's dark pixels in highlight one pixel down and right, then in shadow.
    image.fill(colours.face | 0xFF000000);
    // Picks the pixels that make up the relief. The old style takes black only; the other takes
    // whatever is not transparent, white or light gray, so a 0x808080 pixel is embossed only
    // there.
    auto dark = [&](QRgb p) {
        if (oldDisabledStyle)
            return sameRgb(p, 0x000000);
        return !sameRgb(p, transparent) && !sameRgb(p, 0xFFFFFF) && !sameRgb(p, 0xC0C0C0);
    };
    // The shadow goes second and covers the highlight where they overlap. A dark pixel at (3, 5)
    // leaves highlight at (4, 6) and shadow at (3, 5).
    for (int pass = 0; pass < 2; ++pass) {
        const int d = pass == 0 ? 1 : 0;
        const QRgb colour = (pass == 0 ? colours.highlight : colours.shadow) | 0xFF000000;
        for (int y = 0; y < h; ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y));
            auto* to = reinterpret_cast<QRgb*>(image.scanLine(y + d));
            for (int x = 0; x < cw; ++x)
                if (dark(from[x]))
                    to[x + d] = colour;
        }
    }
    // The face colour was only the backdrop. Removing it lets the button's own background, such as
    // the checkered one, show through.
    clearColour(colours.face);
    return image;
}

// --- button ----------------------------------------------------------------------------------

namespace {
// At most one button is hot at a time; MouseEnter makes the earlier one leave first.
QPointer<TToolbarButton97> g_hotButton;

// The form a button belongs to: a floating toolbar's buttons belong to the toolbar's form.
QWidget* formOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* bar = qobject_cast<const TToolbar97*>(w))
            return bar->OwnerForm();
    return widget->window();
}

void drawEdgeLines(QPainter& p, const QRect& r, QRgb topLeft, QRgb bottomRight)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The bottom and right lines are drawn last, so the top-right and bottom-left corners take
    // their colour.
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), QColor(topLeft));
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), QColor(topLeft));
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), QColor(bottomRight));
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), QColor(bottomRight));
}

// The arrow's small triangle: 5, 3 and 1 pixels wide at the right of a 9-pixel cell.
void drawTriangle(QPainter& p, int x, int y, QRgb colour)
{
    // The 4 empty columns at the left are the gap between the arrow and whatever stands before it.
    p.fillRect(QRect(x + 4, y, 5, 1), QColor(colour));
    p.fillRect(QRect(x + 5, y + 1, 3, 1), QColor(colour));
    p.fillRect(QRect(x + 6, y + 2, 1, 1), QColor(colour));
}

void drawArrow(QPainter& p, int x, int y, bool enabled, const TButtonColours& c)
{
    if (enabled) {
        drawTriangle(p, x, y, c.text);
    } else {
        // Highlight first, then shadow over it, to match the relief of a disabled glyph.
        drawTriangle(p, x + 1, y + 1, c.highlight);
        drawTriangle(p, x, y, c.shadow);
    }
}
} // namespace

TToolbarButton97* TToolbarButton97::HotButton() { return g_hotButton.data(); }

TToolbarButton97::TToolbarButton97(QWidget* parent) : QWidget(parent)
{
    resize(22, 23);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    m_glyph.OnChange = [this] { update(); };
    // When the application is deactivated the pointer may still rest on the button, with no leave
    // event to end the hot look.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            runGuarded([this] { MouseExit(); });
    });
}

TToolbarButton97::~TToolbarButton97()
{
    // Cleared here because the guard pointer would let go only in the base class destructor, when
    // this class's part is already gone.
    if (g_hotButton == this)
        g_hotButton = nullptr;
}

void TToolbarButton97::SetState(TButtonState97 state)
{
    if (m_state == state)
        return;
    m_state = state;
    update();
}

// A button with group index 0 cannot stay down. In a group that does not allow all up, a down
// button refuses to rise here; it rises when another button of the group goes down, through
// NotifyGroup.
void TToolbarButton97::SetDown(bool value)
{
    if (m_groupIndex == 0)
        value = false;
    if (value == m_down)
        return;
    if (m_down && !m_allowAllUp)
        return;
    m_down = value;
    m_state = value ? bsDown : bsUp;
    update();
    if (value)
        NotifyGroup();
}

// Raises the other down buttons of the same group on the same parent. It writes their fields
// directly, since SetDown(false) would refuse when the group does not allow all up.
void TToolbarButton97::NotifyGroup()
{
    if (!parentWidget())
        return;
    for (QObject* child : parentWidget()->children()) {
        auto* other = qobject_cast<TToolbarButton97*>(child);
        if (!other || other == this || other->m_groupIndex != m_groupIndex)
            continue;
        if (other->m_down) {
            other->m_down = false;
            other->m_state = bsUp;
            other->m_allowAllUp = m_allowAllUp;
            other->update();
        }
    }
}

void TToolbarButton97::SetAllowAllUp(bool value)
{
    m_allowAllUp = value;
    if (m_groupIndex == 0 || !parentWidget())
        return;
    // The setting belongs to the group as a whole, so every member on this parent gets the same
    // value.
    for (QObject* child : parentWidget()->children())
        if (auto* other = qobject_cast<TToolbarButton97*>(child); other && other->m_groupIndex == m_groupIndex)
            other->m_allowAllUp = value;
}

void TToolbarButton97::SetGroupIndex(int value)
{
    m_groupIndex = value;
    // Done by hand, as SetDown would not release the button if all up is not allowed.
    if (value == 0 && m_down) {
        m_down = false;
        m_state = bsUp;
        update();
    }
}

void TToolbarButton97::SetCaption(const QString& caption)
{
    m_caption = caption;
    UpdateShortcut();
    update();
}

// Keeps one shortcut in step with the caption: "&Save" gives Alt+S where the platform uses
// mnemonics, and a caption without one removes the shortcut.
void TToolbarButton97::UpdateShortcut()
{
    const QKeySequence key = QKeySequence::mnemonic(m_caption);
    if (key.isEmpty()) {
        delete m_shortcut;
        m_shortcut = nullptr;
        return;
    }
    if (!m_shortcut) {
        m_shortcut = new QShortcut(this);
        m_shortcut->setContext(Qt::WindowShortcut);
        connect(m_shortcut, &QShortcut::activated, this, [this] {
            runGuarded([this] {
                if (isEnabled() && isVisible())
                    Click();
            });
        });
    }
    m_shortcut->setKey(key);
}

void TToolbarButton97::SetDisplayMode(TButtonDisplayMode mode) { m_displayMode = mode; update(); }
void TToolbarButton97::SetLayout(TButtonLayout layout) { m_layout = layout; update(); }
void TToolbarButton97::SetMargin(int margin) { m_margin = margin; update(); }
void TToolbarButton97::SetSpacing(int spacing) { m_spacing = spacing; update(); }
void TToolbarButton97::SetWordWrap(bool value) { m_wordWrap = value; update(); }
void TToolbarButton97::SetFlat(bool value) { m_flat = value; update(); }
void TToolbarButton97::SetOpaque(bool value)
{
    m_opaque = value;
    // The attribute promises Qt that painting covers every pixel, so the test is the same as for
    // the background fill in paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent, value || !m_flat);
    update();
}
void TToolbarButton97::SetDropdownArrow(bool value) { m_dropdownArrow = value; update(); }
void TToolbarButton97::SetDropdownCombo(bool value) { m_dropdownCombo = value; update(); }
void TToolbarButton97::SetDropdownMenu(QMenu* menu) { m_menu = menu; update(); }

QRect TToolbarButton97::ContentRect() const
{
    // A raised button of 22 x 23 has 18 x 19 left inside its two pixel edges. With a combo arrow,
    // 11 pixels come off the right first, so a width of 33 gives the same 18.
    QRect r = rect();
    if (HasComboArrow())
        r.setWidth(r.width() - 11);
    const int inset = m_flat ? 1 : 2;
    return r.adjusted(inset, inset, -inset, -inset);
}

TButtonLayoutResult TToolbarButton97::CurrentLayout() const
{
    TButtonLayoutInput in;
    in.content = ContentRect().size();
    if (m_displayMode != dmTextOnly)
        in.glyph = m_glyph.CellSize();
    // Only an arrow that shares the body with the glyph and caption is laid out here; the combo
    // arrow has its own strip and is placed by paintEvent.
    in.arrow = m_dropdownArrow && !m_dropdownCombo && m_menu;
    in.caption = m_displayMode != dmGlyphOnly && !m_caption.isEmpty();
    in.layout = m_layout;
    in.margin = m_margin;
    in.spacing = m_spacing;
    in.wordWrap = m_wordWrap;
    const QFontMetrics metrics(font());
    const bool wrap = m_wordWrap;
    const QString caption = m_caption;
    // Measures with the same wrapping flags that paintEvent draws with. The great height means
    // that only the width limits the text.
    in.measure = [metrics, wrap, caption](int width) {
        const int flags = Qt::TextShowMnemonic | (wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
        return metrics.boundingRect(QRect(0, 0, std::max(0, width), 100000), flags, caption).size();
    };
    return LayoutButton(in);
}


void TToolbarButton97::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const TButtonColours c = TButtonColours::From(palette());
    if (m_opaque || !m_flat)
        p.fillRect(rect(), QColor(c.face));

    // The disabled look is worked out for this paint only and m_state is left alone, so enabling
    // the button brings its earlier state back.
    TButtonState97 state = m_state;
    if (!isEnabled())
        state = bsDisabled;
    else if (state == bsDisabled)
        state = m_down && m_groupIndex != 0 ? bsDown : bsUp;
    const bool pressed = state == bsPressed || state == bsDown;
    const bool combo = HasComboArrow();
    // While the menu half of a combo button is pressed, the body keeps its raised look.
    const bool arrowOnly = combo && m_menuPressed;

    QRect body = rect();
    if (combo) {
        body.setWidth(width() - 11);
        // On a button 33 wide the arrow's strip starts at x = 22; its edge covers 22 to 30 and the
        // last 2 columns stay free.
        const QRect arrowEdge(width() - 11, 0, 9, height());
        if (!m_flat || pressed || (m_mouseInControl && state != bsDisabled)) {
            if (m_flat)
                arrowOnly ? drawEdgeLines(p, arrowEdge, c.shadow, c.highlight)
                          : drawEdgeLines(p, arrowEdge, c.highlight, c.shadow);
            else
                drawEdgeLines(p, arrowEdge, arrowOnly ? c.shadow : c.highlight, arrowOnly ? c.highlight : c.shadow);
        }
    }
    const bool bodyPressed = pressed && !arrowOnly;
    if (!m_flat) {
        const QRgb light = QColor(palette().color(QPalette::Midlight)).rgb();
        const QRgb darkest = QColor(palette().color(QPalette::Shadow)).rgb();
        if (bodyPressed) {
            drawEdgeLines(p, body, c.shadow, c.highlight);
            drawEdgeLines(p, body.adjusted(1, 1, -1, -1), darkest, light);
        } else {
            drawEdgeLines(p, body, light, darkest);
            drawEdgeLines(p, body.adjusted(1, 1, -1, -1), c.highlight, c.shadow);
        }
    } else if (bodyPressed || (m_mouseInControl && state != bsDisabled)) {
        if (bodyPressed)
            drawEdgeLines(p, body, c.shadow, c.highlight);
        else
            drawEdgeLines(p, body, c.highlight, c.shadow);
    }

    const int inset = m_flat ? 1 : 2;
    // A button that stays down gets a fine checker of highlight and face, so it differs from one
    // merely being pressed. A flat one loses it while hot.
    if (state == bsDown && (!m_mouseInControl || !m_flat)) {
        QImage checker(8, 8, QImage::Format_RGB32);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                checker.setPixel(x, y, (x % 2) == (y % 2) ? c.highlight : c.face);
        QBrush brush(checker);
        p.setBrushOrigin(0, 0);
        p.fillRect(rect().adjusted(inset, inset, -inset, -inset), brush);
    }

    const QRect content = ContentRect();
    const TButtonLayoutResult layout = CurrentLayout();
    // Pressed contents move one pixel down and right, together with the sunken edge.
    const QPoint offset = content.topLeft() + (bodyPressed ? QPoint(1, 1) : QPoint(0, 0));
    if (m_displayMode != dmTextOnly)
        if (const QImage* image = m_glyph.StateImage(state, c))
            p.drawImage(offset + layout.glyph, *image);
    if (!layout.caption.isEmpty()) {
        const QRect r = layout.caption.translated(offset);
        const int flags = Qt::AlignCenter | Qt::TextShowMnemonic | (m_wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
        p.setFont(font());
        // Relief text: the highlight copy lies one pixel down and right, beneath the shadow copy
        // drawn afterwards.
        if (state == bsDisabled) {
            p.setPen(QColor(c.highlight));
            p.drawText(r.translated(1, 1), flags, m_caption);
            p.setPen(QColor(c.shadow));
        } else {
            p.setPen(QColor(c.text));
        }
        p.drawText(r, flags, m_caption);
    }
    if (m_dropdownArrow && !m_dropdownCombo && m_menu)
        drawArrow(p, offset.x() + layout.arrow.x(), offset.y() + layout.arrow.y(), state != bsDisabled, c);
    // For a width of 33 this is x = 20, and the triangle's 4 pixel indent puts it at 24 to 28, the
    // middle of the strip's edge.
    if (combo)
        drawArrow(p, width() - 13, height() / 2 - 1, state != bsDisabled, c);
}

bool TToolbarButton97::ComboArrowAt(const QPoint& pos) const { return pos.x() >= width() - 11; }

// A release over the combo arrow does not count as a click on the body, though the press began
// there.
bool TToolbarButton97::InsideForRelease(const QPoint& pos) const
{
    if (!rect().contains(pos))
        return false;
    return !HasComboArrow() || pos.x() < width() - 11;
}

void TToolbarButton97::MouseEnter()
{
    if (!isEnabled() || m_mouseInControl)
        return;
    if (g_hotButton && g_hotButton != this)
        g_hotButton->MouseExit();
    QWidget* form = formOf(this);
    // No hot look while the application or the button's form is inactive. mouseMoveEvent tries
    // again later, so the button can still light up once the form is active.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive || !form || !form->isActiveWindow())
        return;
    g_hotButton = this;
    m_mouseInControl = true;
    if (m_state == bsUp)
        m_state = bsHot;
    update();
    emit mouseEntered();
}

void TToolbarButton97::MouseExit()
{
    // A held button keeps the mouse until it is released, so callers that mean to end the hold
    // clear m_mouseHeld before calling this.
    if (!m_mouseInControl || m_mouseHeld)
        return;
    m_mouseInControl = false;
    // During Click the pressed look is kept, and Click restores the state itself at its end.
    if (m_state == bsHot || (m_state == bsPressed && !m_inClick))
        m_state = m_down ? bsDown : bsUp;
    if (g_hotButton == this)
        g_hotButton = nullptr;
    update();
    emit mouseExited();
}

void TToolbarButton97::enterEvent(QEnterEvent*)
{
    runGuarded([this] { MouseEnter(); });
}

void TToolbarButton97::leaveEvent(QEvent*)
{
    runGuarded([this] { MouseExit(); });
}

void TToolbarButton97::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::EnabledChange:
        if (!isEnabled()) {
            // Must come before MouseExit, which does nothing while the button is held.
            m_mouseHeld = false;
            MouseExit();
        }
        update();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        // The stored images contain colours of the old palette and have to be made anew.
        m_glyph.Invalidate();
        update();
        break;
    case QEvent::ActivationChange:
        if (!formOf(this) || !formOf(this)->isActiveWindow())
            MouseExit();
        break;
    case QEvent::FontChange:
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void TToolbarButton97::mousePressEvent(QMouseEvent* event)
{
    // An accepted event does not travel on to the toolbar, which would take it as its own.
    event->accept();
    if (m_menuRunning)
        return;
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    runGuarded([&] {
        MouseEnter();
        // Without the combo style the whole button opens the menu; with it only the arrow strip
        // does, and the body clicks.
        m_menuPressed = m_menu && (!m_dropdownCombo || ComboArrowAt(event->position().toPoint()));
        if (!m_down)
            SetState(bsPressed);
        else if (m_allowAllUp)
            update();
        // A menu opens on the press itself, while a plain click waits for the release, which
        // m_mouseHeld announces.
        if (m_menuPressed)
            Click();
        else
            m_mouseHeld = true;
    });
}

void TToolbarButton97::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    runGuarded([&] {
        if (!m_mouseHeld) {
            if (rect().contains(event->position().toPoint()))
                MouseEnter();
            return;
        }
        const bool inside = InsideForRelease(event->position().toPoint());
        // Dragging off a held button raises it and dragging back presses it again; one that was
        // already down stays down.
        SetState(m_down ? bsDown : inside ? bsPressed : bsUp);
    });
}

void TToolbarButton97::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Ignores a release that belongs to the press that opened the menu. The flag is used up here,
    // so the next click works normally.
    if (m_menuRunning || m_swallowRelease) {
        m_swallowRelease = false;
        return;
    }
    runGuarded([&] {
        if (event->button() == Qt::RightButton) {
            MouseExit();
            return;
        }
        if (event->button() != Qt::LeftButton || !m_mouseHeld)
            return;
        // Cleared first, because both Click and MouseExit rely on the hold being over.
        m_mouseHeld = false;
        if (InsideForRelease(event->position().toPoint())) {
            // The new down state is set before the click, so a handler of the signal already sees
            // it.
            if (m_groupIndex != 0)
                SetDown(!m_down);
            Click();
        } else {
            SetState(m_down && m_groupIndex != 0 ? bsDown : bsUp);
            // A release on the combo arrow is still within the button, so the hot look stays.
            if (!rect().contains(event->position().toPoint()))
                MouseExit();
        }
    });
}

void TToolbarButton97::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (m_menuRunning)
        return;
    if (m_down && event->button() == Qt::LeftButton)
        runGuarded([&] { emit doubleClicked(); });
}

void TToolbarButton97::Click()
{
    // Click handlers and the menu's nested event loop may delete the button, so no member is
    // touched afterwards until this pointer has been checked.
    QPointer<TToolbarButton97> self(this);
    m_inClick = true;
    // A click by shortcut arrives with the button up. It is painted pressed at once, since a plain
    // update would wait until the handler returns.
    if (m_state == bsUp || m_state == bsHot) {
        m_state = bsPressed;
        repaint();
    }
    MouseExit();
    if (!m_menu || (m_dropdownCombo && !m_menuPressed))
        emit clicked();
    else
        RunMenu();
    if (!self)
        return;  // freed by its own click or while its menu ran
    m_inClick = false;
    m_menuPressed = false;
    if (m_state == bsPressed)
        m_state = m_down ? bsDown : bsUp;
    update();
    // Mouse events during the menu or handler may have made the button hot again; this clears it.
    MouseExit();
}

void TToolbarButton97::RunMenu()
{
    QPointer<TToolbarButton97> self(this);
    // The menu too may be deleted while it runs, so its direction is restored only if it still
    // exists.
    QPointer<QMenu> menu = m_menu;
    // Where the menu opens: below the button, or beside it in a dock at the left or right.
    TDockPosition side = dpTop;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* bar = qobject_cast<TToolbar97*>(w)) {
            // A floating toolbar has no dock, so its menus open below the button.
            if (bar->DockedTo())
                side = bar->DockedTo()->Position();
            break;
        }
    const Qt::LayoutDirection direction = menu->layoutDirection();
    // Set for the run of the menu only, so that the positions worked out below mean its left edge.
    menu->setLayoutDirection(Qt::LeftToRight);
    QPoint at = mapToGlobal(QPoint(0, height()));
    // At a right dock the menu is shifted by its own width: a button at x = 1000 with a menu 150
    // wide opens it at 850, left of the button.
    if (side == dpLeft)
        at = mapToGlobal(QPoint(width(), 0));
    else if (side == dpRight)
        at = mapToGlobal(QPoint(0, 0)) - QPoint(menu->sizeHint().width(), 0);
    // The press that closes the menu is not given back to the button.
    menu->setAttribute(Qt::WA_NoMouseReplay, true);
    // A widget still grabbing the mouse would keep its events from the menu.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    m_menuRunning = true;
    // Blocks in its own event loop until the menu closes; meanwhile m_menuRunning makes the mouse
    // handlers ignore presses and releases.
    menu->exec(at);
    if (menu)
        menu->setLayoutDirection(direction);
    if (!self)
        return;
    m_menuRunning = false;
    // With the left button still held as the menu closes, the release is yet to come and must not
    // be taken for a click.
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        m_swallowRelease = true;
}

// --- separator -------------------------------------------------------------------------------

static QString sepPlacementText() { return QStringLiteral("TToolbarSep97 can only be placed on a TToolbar97"); }

// Refuses null as well as other widgets, since the cast gives null for both.
static TToolbar97* checkedToolbar(QWidget* parent)
{
    auto* bar = qobject_cast<TToolbar97*>(parent);
    if (!bar)
        throw EInvalidOperation(sepPlacementText());
    return bar;
}

// The check runs before the base class is built, so a wrong parent throws without leaving a
// half-made widget.
TToolbarSep97::TToolbarSep97(TToolbar97* toolbar) : QWidget(checkedToolbar(toolbar))
{
    resize(6, 6);
}

void TToolbarSep97::SetParent(QWidget* parent)
{
    // The old toolbar has to be read before the move, as it must close the gap left behind. The
    // check of the new parent also comes before the move, so a refusal changes nothing.
    TToolbar97* old = qobject_cast<TToolbar97*>(parentWidget());
    TToolbar97* bar = checkedToolbar(parent);
    setParent(bar);
    if (old && old != bar)
        old->ArrangeControls();
    bar->ArrangeControls();
}

void TToolbarSep97::SetBlank(bool value) { m_blank = value; update(); }

void TToolbarSep97::SetSizeHorz(int value)
{
    m_sizeHorz = value;
    if (auto* bar = qobject_cast<TToolbar97*>(parentWidget()))
        bar->ArrangeControls();
}

void TToolbarSep97::SetSizeVert(int value)
{
    m_sizeVert = value;
    if (auto* bar = qobject_cast<TToolbar97*>(parentWidget()))
        bar->ArrangeControls();
}

bool TToolbarSep97::Vertical() const
{
    auto* bar = qobject_cast<TToolbar97*>(parentWidget());
    return bar && bar->IsVertical();
}

void TToolbarSep97::paintEvent(QPaintEvent*)
{
    if (m_blank)
        return;
    QPainter p(this);
    const TButtonColours c = TButtonColours::From(palette());
    // The line runs across the toolbar's direction. At a height of 6, shadow lies at y = 2 and
    // highlight at y = 3, which looks like a groove.
    if (Vertical()) {
        const int mid = height() / 2;
        p.fillRect(QRect(0, mid - 1, width(), 1), QColor(c.shadow));
        p.fillRect(QRect(0, mid, width(), 1), QColor(c.highlight));
    } else {
        const int mid = width() / 2;
        p.fillRect(QRect(mid - 1, 0, 1, height()), QColor(c.shadow));
        p.fillRect(QRect(mid, 0, 1, height()), QColor(c.highlight));
    }
}

// A press on a separator belongs to the toolbar, which may be dragged by it.
void TToolbarSep97::mousePressEvent(QMouseEvent* event) { event->ignore(); }
// Qt passes an ignored event on to the parent, so a double click here counts as one on the
// toolbar.
void TToolbarSep97::mouseDoubleClickEvent(QMouseEvent* event) { event->ignore(); }
