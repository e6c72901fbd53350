/*
 * Arranges toolbars in rows on a form's docks and moves them between docks and small floating
 * windows. ArrangeDockRows does the arithmetic for the toolbars in a dock, LayoutBarControls for
 * the controls in a toolbar. ArrangeControls runs the second, then lets the dock arrange its rows
 * or the floating window take its size. A drag keeps its state in m_drag and moves just an outline
 * until EndDrag hands the chosen place to SetDockedTo. The dock's bar list, m_dock and the
 * toolbar's parent widget describe one placement and have to change together.
 */
#include "components/Toolbar97.h"

#include "platform/Application.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QToolTip>

#include <climits>

// --- dock rows -------------------------------------------------------------------------------

int ArrangeDockRows(std::vector<TDockRowItem>& items, int clientLength, std::vector<int>* rowStarts)
{
    // The result is the sum of the row thicknesses. rowStarts gets the start of each row plus the
    // end of the last, so two rows of 26 pixels give 0, 26, 52. Without items it stays empty,
    // which EndDrag reads as a dock with no rows.
    if (rowStarts)
        rowStarts->clear();
    if (items.empty())
        return 0;
    // Sorting indices leaves items in the caller's order, so ArrangeToolbars can match results to
    // its bars by index. The sort is stable: toolbars with equal row and pos keep the order they
    // were passed in.
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (items[a].row != items[b].row)
            return items[a].row < items[b].row;
        return items[a].pos < items[b].pos;
    });
    // Close empty rows: rows are renumbered 0, 1, 2... in their order.
    int row = -1, last = INT_MIN;
    // Rows 2, 5, 5 become 0, 1, 1, so callers may leave gaps in the numbers when they insert or
    // remove a toolbar.
    for (size_t i : order) {
        if (items[i].row != last) {
            last = items[i].row;
            ++row;
        }
        items[i].row = row;
    }
    int rows = row + 1;
    int across = 0;
    // The row count may grow inside the loop: a split adds a row just after the current one, which
    // is then visited in turn and can be split again.
    for (int r = 0; r < rows; ++r) {
        std::vector<size_t> members;
        for (size_t i : order)
            if (items[i].row == r)
                members.push_back(i);
        // The toolbars that do not fit the row behind those before them go to a new row of
        // their own, just after it; a row keeps at least its first toolbar.
        int needed = 0;
        bool first = true;
        for (size_t k = 0; k < members.size(); ++k) {
            const size_t i = members[k];
            if (!items[i].shown)
                continue;
            // With clientLength 100 and lengths 60, 50, 30 the second would end at 110, so it and
            // the third go to row r + 1, where their 80 fit. Later rows are shifted first to free
            // that number; shifting afterwards would carry the new row along. Without the test of
            // first, a toolbar longer than the dock would be moved to a new row again and again.
            if (!first && needed + items[i].length > clientLength) {
                for (TDockRowItem& item : items)
                    if (item.row > r)
                        ++item.row;
                for (size_t m = k; m < members.size(); ++m)
                    items[members[m]].row = r + 1;
                members.resize(k);
                ++rows;
                break;
            }
            needed += items[i].length;
            first = false;
        }
        // A row of hidden toolbars only is kept, 0 pixels thick.
        int thickness = 0;
        for (size_t i : members)
            if (items[i].shown)
                thickness = std::max({thickness, 8 + 2 * TToolbar97::DockedFrame, items[i].thickness});
        // In order, never overlapping; a wanted position before the row's start (a new
        // toolbar's -1, a double-click's -8) is the start.
        int end = 0;
        for (size_t i : members) {
            if (!items[i].shown)
                continue;
            // Wanted positions -8, 30 and 40 with lengths 50, 20 and 20 give 0, 50 and 70: a
            // toolbar gets its place unless the one before reaches past it.
            items[i].along = std::max(std::max(items[i].pos, 0), end);
            end = items[i].along + items[i].length;
        }
        // A row that sticks out is pushed back toward the start as far as it goes.
        if (end > clientLength) {
            // Going backward from the far end, a toolbar moves just enough to end where its
            // successor starts. In a length of 100, toolbars 40 long at 0 and 80 end at 120, so
            // the second goes to 60 and the first stays at 0.
            int limit = clientLength;
            for (auto it = members.rbegin(); it != members.rend(); ++it) {
                if (!items[*it].shown)
                    continue;
                items[*it].along = std::min(items[*it].along, limit - items[*it].length);
                limit = items[*it].along;
            }
            // A toolbar longer than the dock comes out of the backward pass with a negative
            // position: length 120 in 100 gives -20. The forward pass puts it back at 0, so that
            // its far end sticks out and not its start.
            end = 0;
            for (size_t i : members) {
                if (!items[i].shown)
                    continue;
                items[i].along = std::max(items[i].along, end);
                end = items[i].along + items[i].length;
            }
        }
        for (size_t i : members)
            items[i].across = across;
        if (rowStarts)
            rowStarts->push_back(across);
        across += thickness;
    }
    if (rowStarts)
        rowStarts->push_back(across);
    return across;
}

// --- toolbar contents ------------------------------------------------------------------------

TBarLayout LayoutBarControls(const std::vector<TBarControl>& controls, bool vertical, int widthLimit)
{
    TBarLayout out;
    out.rects.resize(controls.size());
    out.shown.assign(controls.size(), true);
    // One cell serves the whole bar: the largest width and height among the controls that are not
    // separators, at least 8 by 8, so a bar without controls keeps some thickness.
    QSize cell(8, 8);
    for (const TBarControl& c : controls)
        if (!c.separator)
            cell = cell.expandedTo(c.size);

    // A vertical bar is a single column, so widthLimit plays no part. Separators span the column,
    // narrower controls are centred in it.
    if (vertical) {
        int y = 0;
        for (size_t i = 0; i < controls.size(); ++i) {
            const TBarControl& c = controls[i];
            if (c.separator) {
                out.rects[i] = QRect(0, y, cell.width(), c.size.height());
            } else {
                out.rects[i] = QRect((cell.width() - c.size.width()) / 2, y, c.size.width(), c.size.height());
            }
            y += out.rects[i].height();
        }
        out.size = QSize(cell.width(), y);
        return out;
    }

    // Horizontal, wrapping before a control that would pass the limit.
    std::vector<std::vector<size_t>> lines(1);
    int x = 0;
    for (size_t i = 0; i < controls.size(); ++i) {
        const int w = controls[i].size.width();
        // A negative limit means no wrapping, and x > 0 lets a control wider than the limit have a
        // line of its own instead of opening an empty one before it. Widths 23, 23, 6 (a
        // separator) and 23 under a limit of 50: the separator would end at 52, so it is dropped
        // and the last control starts the second line.
        if (widthLimit >= 0 && x > 0 && x + w > widthLimit) {
            if (controls[i].separator) {
                // A separator at a break is replaced by the line between the lines.
                out.shown[i] = false;
                lines.emplace_back();
                x = 0;
                continue;
            }
            lines.emplace_back();
            x = 0;
        }
        // Catches a further separator right after one dropped at a break. A separator at the start
        // of the first line stays.
        if (controls[i].separator && x == 0 && lines.size() > 1) {
            out.shown[i] = false;
            continue;
        }
        lines.back().push_back(i);
        x += w;
    }
    // A separator left at the end of a wrapped line goes too.
    for (size_t l = 0; l + 1 < lines.size(); ++l)
        while (!lines[l].empty() && controls[lines[l].back()].separator) {
            out.shown[lines[l].back()] = false;
            lines[l].pop_back();
        }
    // A separator dropped at a break has already opened the next line. If nothing followed it,
    // that line is empty and would add a gap and a cell's height.
    while (lines.size() > 1 && lines.back().empty())
        lines.pop_back();

    int y = 0, width = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        if (l > 0) {
            // The upper end of the gap, in the same coordinates as the rectangles; the toolbar's
            // paintEvent draws the dividing line from it.
            out.breaks.push_back(y);
            y += WrapGap;
        }
        int lx = 0;
        for (size_t i : lines[l]) {
            const TBarControl& c = controls[i];
            if (c.separator)
                out.rects[i] = QRect(lx, y, c.size.width(), cell.height());
            else
                out.rects[i] = QRect(lx, y + (cell.height() - c.size.height()) / 2, c.size.width(), c.size.height());
            lx += c.size.width();
        }
        width = std::max(width, lx);
        y += cell.height();
    }
    out.size = QSize(width, y);
    for (size_t i = 0; i < controls.size(); ++i)
        if (!out.shown[i])
            out.rects[i] = QRect();
    return out;
}

// Finds the sizes the bar can take by laying it out for every limit from its one-line width down
// to its widest control. Limits descend, so a size is stored with the largest limit that gives it:
// three controls 23 wide yield widths 69, 46 and 23 with limits 69, 68 and 45. Without controls
// the list is empty.
std::vector<std::pair<int, QSize>> WrapSizes(const std::vector<TBarControl>& controls)
{
    std::vector<std::pair<int, QSize>> sizes;
    const QSize single = LayoutBarControls(controls, false, -1).size;
    int narrowest = 0;
    for (const TBarControl& c : controls)
        if (!c.separator)
            narrowest = std::max(narrowest, c.size.width());
    for (int limit = single.width(); limit >= std::max(1, narrowest); --limit) {
        const QSize size = LayoutBarControls(controls, false, limit).size;
        if (std::none_of(sizes.begin(), sizes.end(), [&](const auto& s) { return s.second == size; }))
            sizes.emplace_back(limit, size);
    }
    // TFloatParent::ResizeTo picks by position in the list and relies on this order, narrowest
    // first.
    std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) {
        return a.second.width() != b.second.width() ? a.second.width() < b.second.width()
                                                    : a.second.height() < b.second.height();
    });
    return sizes;
}

// --- misuse ----------------------------------------------------------------------------------

namespace {
// Called from the constructors' initialiser lists, so a wrong owner throws before the QWidget base
// is built with it. The owner has to be a top-level window, not just some widget.
QWidget* checkedForm(QWidget* owner, const char* text)
{
    if (!owner || !owner->isWindow())
        throw EInvalidOperation(QString::fromLatin1(text));
    return owner;
}

// A point can lie between or outside the screens, where screenAt gives null; the primary screen
// then stands in, and a fixed rectangle if there is no screen at all.
QRect workAreaFor(const QPoint& p)
{
    QScreen* screen = QGuiApplication::screenAt(p);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The application was left: floating toolbars hide until it comes back.
bool g_appInactive = false;
} // namespace

// --- drag outline ----------------------------------------------------------------------------

// The outline shown on the desktop while a toolbar is dragged: a border of a dithered
// 8 by 8 checker pattern in a frameless window that lets everything through it.
class TDragOutline : public QWidget {
public:
    TDragOutline()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    // The mask cuts the inside out and leaves a frame 3 pixels wide. For a rectangle under 6
    // pixels across, the inner size would be negative; held at 0, it cuts nothing and the outline
    // is solid.
    void Place(const QRect& r)
    {
        setGeometry(r);
        QRegion border(0, 0, r.width(), r.height());
        border -= QRegion(Border, Border, std::max(0, r.width() - 2 * Border), std::max(0, r.height() - 2 * Border));
        setMask(border);
        if (!isVisible())
            show();
        update();
    }
    static constexpr int Border = 3;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage checker(8, 8, QImage::Format_RGB32);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                checker.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000);
        QPainter p(this);
        p.fillRect(rect(), QBrush(checker));
    }
};

// --- dock ------------------------------------------------------------------------------------

TDock97::TDock97(QWidget* owner, TDockPosition position)
    : QWidget(checkedForm(owner, "TDock97 must be owned by a form")), m_position(position)
{
    m_colour = palette().color(QPalette::Button);
    ArrangeToolbars();
}

// Runs before the QWidget base deletes the child toolbars. By then m_bars no longer exists, so
// their destructors must find m_dock null and skip RemoveBar.
TDock97::~TDock97()
{
    // The toolbars go with the dock: they must not reach back into it.
    for (TToolbar97* bar : m_bars)
        bar->m_dock = nullptr;
    m_bars.clear();
}

void TDock97::SetPosition(TDockPosition position)
{
    if (position == m_position)
        return;
    if (!m_bars.empty())
        throw EInvalidOperation(QStringLiteral("Cannot change Position of a TDock97 if it already contains controls"));
    m_position = position;
    // The thickness was fixed on one axis, which may be the wrong one for the new position, so
    // both limits are lifted first. The -1 matches no real thickness and makes ArrangeToolbars
    // emit dockResized even if the number stays the same.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_thickness = -1;
    ArrangeToolbars();
}

void TDock97::SetParent(QWidget* parent)
{
    if (qobject_cast<TToolbar97*>(parent) || qobject_cast<TDock97*>(parent))
        throw EInvalidOperation(
            QStringLiteral("A TDock97 control cannot be placed inside a TToolbar97 or another TDock97"));
    setParent(parent);
}

void TDock97::SetVisible(bool visible)
{
    if (!visible)
        throw EInvalidOperation(QStringLiteral("Cannot hide a TDock97"));
    setVisible(true);
}

void TDock97::SetAllowDrag(bool value)
{
    m_allowDrag = value;
    // The grip takes room ahead of the first control, so the controls inside the toolbars shift
    // too, not just the toolbars' sizes.
    for (TToolbar97* bar : m_bars)
        bar->ArrangeControls();
    ArrangeToolbars();
}

void TDock97::SetBoundLines(int lines)
{
    m_boundLines = lines;
    ArrangeToolbars();
    update();
}

void TDock97::SetFixAlign(bool value)
{
    m_fixAlign = value;
    ArrangeToolbars();
}

void TDock97::SetBackground(const QImage& image)
{
    m_background = image;
    // The cache holds a recoloured copy of the old image; a null cache makes PaintBackground build
    // it anew. Docked toolbars paint the same background and need their own update.
    m_backgroundCache = QImage();
    update();
    for (TToolbar97* bar : m_bars)
        bar->update();
}

void TDock97::SetBackgroundTransparent(bool value)
{
    m_transparent = value;
    m_backgroundCache = QImage();
    update();
}

void TDock97::SetColor(const QColor& colour)
{
    m_colour = colour;
    // The cached image has this colour painted into it in place of its key colour.
    m_backgroundCache = QImage();
    update();
}

QRect TDock97::ClientRect() const
{
    return rect().adjusted(m_boundLines & blLeft ? 1 : 0, m_boundLines & blTop ? 1 : 0,
                           m_boundLines & blRight ? -1 : 0, m_boundLines & blBottom ? -1 : 0);
}

// Adding a toolbar twice has no effect. The order of joining decides between toolbars that ask for
// the same row and position.
void TDock97::AddBar(TToolbar97* bar)
{
    if (std::find(m_bars.begin(), m_bars.end(), bar) == m_bars.end())
        m_bars.push_back(bar);
}

void TDock97::RemoveBar(TToolbar97* bar) { m_bars.erase(std::remove(m_bars.begin(), m_bars.end(), bar), m_bars.end()); }

void TDock97::ArrangeToolbars()
{
    // Setting the dock's fixed size below can trigger resizeEvent, which calls back in here; the
    // flag stops that inner call.
    if (m_arranging)
        return;
    m_arranging = true;
    const bool vertical = IsVertical();
    const QRect client = ClientRect();
    // A hidden toolbar keeps its row but takes no room in it.
    std::vector<TDockRowItem> items;
    bool anyShown = false;
    for (TToolbar97* bar : m_bars) {
        const QSize size = bar->DockedSize(vertical, m_allowDrag);
        TDockRowItem item;
        item.row = bar->m_dockRow;
        item.pos = bar->m_dockPos;
        item.length = vertical ? size.height() : size.width();
        item.thickness = vertical ? size.width() : size.height();
        item.shown = bar->m_visible;
        anyShown = anyShown || item.shown;
        items.push_back(item);
    }
    const int length = vertical ? client.height() : client.width();
    int thickness = ArrangeDockRows(items, length, &m_rowStarts);
    for (size_t i = 0; i < m_bars.size(); ++i) {
        TToolbar97* bar = m_bars[i];
        // The row is written back but the position is not: m_dockPos stays what was asked for, so
        // a toolbar pushed aside in a short dock returns to its place when the dock grows.
        // Toolbars split off into a new row, on the other hand, keep that row.
        bar->m_dockRow = items[i].row;
        if (!items[i].shown)
            continue;
        if (vertical)
            bar->setGeometry(client.left() + items[i].across, client.top() + items[i].along, items[i].thickness,
                             items[i].length);
        else
            bar->setGeometry(client.left() + items[i].along, client.top() + items[i].across, items[i].length,
                             items[i].thickness);
    }
    // With no toolbar shown the bound lines add nothing: the dock shrinks to 0, or to 1 pixel with
    // m_fixAlign.
    if (!anyShown) {
        thickness = m_fixAlign ? 1 : 0;
    } else if (vertical) {
        thickness += (m_boundLines & blLeft ? 1 : 0) + (m_boundLines & blRight ? 1 : 0);
    } else {
        thickness += (m_boundLines & blTop ? 1 : 0) + (m_boundLines & blBottom ? 1 : 0);
    }
    const bool changed = thickness != m_thickness;
    m_thickness = thickness;
    if (vertical)
        setFixedWidth(thickness);
    else
        setFixedHeight(thickness);
    // The flag is cleared before the signal so that a handler of dockResized can have the dock
    // arranged again.
    m_arranging = false;
    if (changed)
        emit dockResized();
}

void TDock97::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    runGuarded([this] { ArrangeToolbars(); });
}

// Toolbars call this as well, passing themselves as the widget painted on, so that the dock's
// image runs on beneath them.
void TDock97::PaintBackground(QPainter& painter, const QWidget* on, const QRect& rect) const
{
    if (m_background.isNull()) {
        painter.fillRect(rect, m_colour);
        return;
    }
    const QImage* tile = &m_background;
    if (m_transparent) {
        auto* self = const_cast<TDock97*>(this);
        if (self->m_backgroundCache.isNull()) {
            QImage copy = m_background.convertToFormat(QImage::Format_RGB32);
            // The bottom left pixel names the transparent colour, compared without its alpha byte.
            // Pixels that match are replaced by the dock's colour, and the copy is kept because
            // the loop visits the whole image.
            const QRgb key = copy.pixel(0, copy.height() - 1) & 0xFFFFFF;
            for (int y = 0; y < copy.height(); ++y)
                for (int x = 0; x < copy.width(); ++x)
                    if ((copy.pixel(x, y) & 0xFFFFFF) == key)
                        copy.setPixel(x, y, m_colour.rgb());
            self->m_backgroundCache = copy;
        }
        tile = &m_backgroundCache;
    }
    // Tiled from the screen's origin so that neighbouring docks and toolbars line up.
    const QPoint origin = on->mapToGlobal(QPoint(0, 0));
    // A brush normally starts at the widget's own corner. Shifting it by the negative global
    // position starts it at the screen's 0, 0 instead, the same point for all widgets painted this
    // way.
    painter.save();
    painter.setBrushOrigin(-origin.x(), -origin.y());
    painter.fillRect(rect, QBrush(*tile));
    painter.restore();
}

void TDock97::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintBackground(p, this, rect());
    const QPalette pal = palette();
    const QColor shadow = pal.color(QPalette::Dark), light = pal.color(QPalette::Light);
    if (m_boundLines & blTop)
        p.fillRect(0, 0, width(), 1, shadow);
    if (m_boundLines & blLeft)
        p.fillRect(0, 0, 1, height(), shadow);
    if (m_boundLines & blBottom)
        p.fillRect(0, height() - 1, width(), 1, light);
    if (m_boundLines & blRight)
        p.fillRect(width() - 1, 0, 1, height(), light);
}

// --- toolbar ---------------------------------------------------------------------------------

int TToolbar97::SmallCaptionHeight()
{
    QFont font = QGuiApplication::font();
    // A font 16 pixels high gives 18, one of 10 gives the minimum of 14.
    return std::max(14, QFontMetrics(font).height() + 2);
}

TToolbar97::TToolbar97(QWidget* owner) : QWidget(checkedForm(owner, "TToolbar97 must be owned by a form"))
{
    // A new toolbar starts inside its own floating window, placed below the frame and the caption.
    // The event filter follows the form being shown, hidden or minimised, which a window of its
    // own has to imitate.
    m_form = owner;
    m_floatParent = new TFloatParent(owner, this);
    setParent(m_floatParent);
    move(FloatFrame, FloatFrame + SmallCaptionHeight());
    m_form->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        runGuarded([&] {
            g_appInactive = state != Qt::ApplicationActive;
            UpdateFloatingVisibility();
        });
    });
}

TToolbar97::~TToolbar97()
{
    // Ending the drag first releases the mouse and keyboard and deletes the outline, without
    // applying the move.
    if (m_drag.active)
        EndDrag(QPoint(), false);
    if (m_dock) {
        TDock97* dock = m_dock;
        dock->RemoveBar(this);
        m_dock = nullptr;
        dock->ArrangeToolbars();
    }
    if (m_floatParent) {
        // Both directions are cut before the window is deleted. Clearing m_bar keeps its
        // destructor from writing to this toolbar, and leaving it as parent keeps it from deleting
        // the toolbar, which is already being destroyed, as one of its children.
        m_floatParent->m_bar = nullptr;
        if (parentWidget() == m_floatParent)
            setParent(nullptr);
        delete m_floatParent;
    }
}

// Covers the case where the window goes first, for instance along with its form: the toolbar must
// not delete it again.
TFloatParent::~TFloatParent()
{
    if (m_bar)
        m_bar->m_floatParent = nullptr;
}

void TToolbar97::SetCaption(const QString& caption)
{
    m_caption = caption;
    if (m_floatParent) {
        m_floatParent->setWindowTitle(caption);
        m_floatParent->update();
    }
}

void TToolbar97::SetCloseButton(bool value)
{
    m_closeButton = value;
    if (m_floatParent)
        m_floatParent->update();
}

void TToolbar97::SetDefaultDock(TDock97* dock)
{
    if (dock == m_defaultDock)
        return;
    m_defaultDock = dock;  // cleared by itself when the dock is freed
}

TDock97* TToolbar97::DockedTo() const { return m_dock; }

// Not the opposite of docked: a toolbar placed directly on the form by SetParent is neither docked
// nor floating.
bool TToolbar97::IsFloating() const { return !m_dock && m_floatParent && parentWidget() == m_floatParent; }

bool TToolbar97::IsVertical() const { return m_dock && m_dock->IsVertical(); }

void TToolbar97::SetDockRow(int row)
{
    m_dockRow = row;
    if (m_dock)
        m_dock->ArrangeToolbars();
}

void TToolbar97::SetDockPos(int pos)
{
    m_dockPos = pos;
    if (m_dock)
        m_dock->ArrangeToolbars();
}

void TToolbar97::SetParent(QWidget* parent)
{
    if (auto* dock = qobject_cast<TDock97*>(parent)) {
        SetDockedTo(dock);
        return;
    }
    if (parent != m_form)
        throw EInvalidOperation(QStringLiteral("TToolbar97 can only be placed on a TDock97 or directly on the form"));
    if (m_dock) {
        TDock97* old = m_dock;
        // The signal comes while the toolbar is still in its dock; insertRemoveBar follows once it
        // is out of the list and m_dock is null.
        emit dockChanging();
        old->RemoveBar(this);
        m_dock = nullptr;
        emit old->insertRemoveBar(old, false, this);
        old->ArrangeToolbars();
    }
    // QWidget::setParent hides the widget, so its visibility has to be set again after the move.
    setParent(m_form);
    ArrangeControls();
    setVisible(m_visible);
    if (m_floatParent)
        m_floatParent->hide();
}

void TToolbar97::AddSlaveControl(QWidget* horizontal, QWidget* vertical)
{
    m_slaves.emplace_back(horizontal, vertical);
    ArrangeControls();
}

void TToolbar97::SetVisible(bool visible)
{
    m_visible = visible;
    if (IsFloating()) {
        // When floating, the toolbar itself stays visible inside its window, and it is the window
        // that is shown or hidden according to m_visible.
        setVisible(true);
        UpdateFloatingVisibility();
    } else {
        setVisible(visible);
        if (m_dock)
            m_dock->ArrangeToolbars();
    }
}

bool TToolbar97::IsHiddenFloating() const
{
    return IsFloating() && m_visible && m_floatParent && !m_floatParent->isVisible();
}

void TToolbar97::UpdateFloatingVisibility()
{
    if (!m_floatParent)
        return;
    // isVisible stays true for a minimised window, hence the second test. The window shows when
    // the toolbar floats, is wanted, its form can be seen and the application is active; m_visible
    // is left alone, so it comes back by itself later.
    const bool formShown = m_form->isVisible() && !(m_form->windowState() & Qt::WindowMinimized);
    const bool show = IsFloating() && m_visible && formShown && !g_appInactive;
    if (show && !m_floatParent->isVisible()) {
        m_floatParent->setAttribute(Qt::WA_ShowWithoutActivating);
        m_floatParent->show();
    } else if (!show && m_floatParent->isVisible()) {
        m_floatParent->hide();
    }
}

bool TToolbar97::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_form) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            runGuarded([this] { UpdateFloatingVisibility(); });
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<QWidget*> TToolbar97::OrderedControls() const
{
    std::vector<QWidget*> out;
    // The order of the children is the order on the bar. Qt appends new children at the end and
    // changes the order when one is raised or lowered. Children that are windows, such as dialogs,
    // take no place.
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow())
            continue;
        out.push_back(w);
    }
    return out;
}

std::vector<TBarControl> TToolbar97::ControlItems(bool vertical, std::vector<QWidget*>* controls) const
{
    std::vector<TBarControl> barItems;
    for (QWidget* w : OrderedControls()) {
        // Of a slave pair only the member that suits the orientation takes part.
        bool skip = false, slave = false;
        // Slaves are judged by orientation and not by whether they are hidden, because
        // ArrangeControls hides the unsuitable one. BeginDrag asks for sizes in both orientations,
        // when the member to be measured may be the hidden one.
        for (const auto& [horz, vert] : m_slaves) {
            if (w == horz.data()) {
                slave = true;
                skip = vertical;
            }
            if (w == vert.data()) {
                slave = true;
                skip = !vertical;
            }
        }
        // A control hidden on purpose takes no room; separators are hidden by wrapping only.
        const bool explicitlyHidden =
            !slave && w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide) && !qobject_cast<TToolbarSep97*>(w);
        if (skip || explicitlyHidden)
            continue;
        TBarControl barItem;
        if (auto* sep = qobject_cast<TToolbarSep97*>(w)) {
            barItem.separator = true;
            // The side left at 0 is filled in by LayoutBarControls, which stretches a separator
            // across the bar.
            barItem.size = vertical ? QSize(0, sep->SizeVert()) : QSize(sep->SizeHorz(), 0);
        } else {
            barItem.size = w->size();
        }
        barItems.push_back(barItem);
        if (controls)
            controls->push_back(w);
    }
    return barItems;
}

// Works for either orientation wherever the toolbar is now, so a drag can measure it for docks it
// has not entered. The grip adds to the length, not to the thickness.
QSize TToolbar97::DockedSize(bool vertical, bool grip) const
{
    const QSize content = LayoutBarControls(ControlItems(vertical, nullptr), vertical).size;
    const int g = grip ? GripSize : 0;
    if (vertical)
        return QSize(content.width() + 2 * DockedFrame, content.height() + 2 * DockedFrame + g);
    return QSize(content.width() + 2 * DockedFrame + g, content.height() + 2 * DockedFrame);
}

QSize TToolbar97::FloatingWindowSize(int widthLimit) const
{
    const QSize content = LayoutBarControls(ControlItems(false, nullptr), false, widthLimit).size;
    return QSize(content.width() + 2 * FloatFrame, content.height() + 2 * FloatFrame + SmallCaptionHeight());
}

std::vector<std::pair<int, QSize>> TToolbar97::FloatingWindowSizes() const
{
    // Frame and caption are added to the sizes alone; the limit of a pair stays a width for the
    // controls, ready for SetFloatWidthLimit. Equal additions leave the sorted order intact.
    auto sizes = WrapSizes(ControlItems(false, nullptr));
    for (auto& [limit, size] : sizes)
        size = QSize(size.width() + 2 * FloatFrame, size.height() + 2 * FloatFrame + SmallCaptionHeight());
    return sizes;
}

void TToolbar97::SetFloatWidthLimit(int limit)
{
    m_floatWidthLimit = limit;
    if (IsFloating())
        ArrangeControls();
}

void TToolbar97::SetFloatingRect(const QRect& rect)
{
    // PlaceFloating takes just the top left corner from this; the size follows from the controls
    // and the width limit.
    m_floatRect = rect;
    m_hasFloatRect = true;
    if (IsFloating())
        PlaceFloating();
}

void TToolbar97::ArrangeControls()
{
    const bool vertical = IsVertical();
    const bool floating = IsFloating();
    // A pair may lack one of its members, so both are tested.
    for (const auto& [horz, vert] : m_slaves) {
        if (horz)
            horz->setVisible(!vertical);
        if (vert)
            vert->setVisible(vertical);
    }
    std::vector<QWidget*> controls;
    const std::vector<TBarControl> barItems = ControlItems(vertical, &controls);
    // Only a floating toolbar wraps; elsewhere the -1 keeps it on one line. Its controls start at
    // 0, 0 because the frame and caption belong to the floating window, while a docked toolbar
    // leaves room for its own edge and grip.
    const TBarLayout layout = LayoutBarControls(barItems, vertical, floating ? m_floatWidthLimit : -1);
    QPoint origin(0, 0);
    if (m_dock) {
        const int g = m_dock->AllowDrag() ? GripSize : 0;
        origin = vertical ? QPoint(DockedFrame, DockedFrame + g) : QPoint(DockedFrame + g, DockedFrame);
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        // Separators follow the wrapping. ControlItems has already left out other controls hidden
        // on purpose, so one still hidden here has just not been shown yet.
        if (qobject_cast<TToolbarSep97*>(controls[i]))
            controls[i]->setVisible(layout.shown[i]);
        else if (controls[i]->isHidden())
            controls[i]->show();  // added after the toolbar was shown
        if (layout.shown[i])
            controls[i]->setGeometry(layout.rects[i].translated(origin));
    }
    m_breaks = floating ? layout.breaks : std::vector<int>();
    // The toolbar's new size can change its row's thickness and push its neighbours, so the whole
    // dock is arranged.
    if (m_dock) {
        resize(DockedSize(vertical, m_dock->AllowDrag()));
        m_dock->ArrangeToolbars();
    } else {
        resize(layout.size);
        if (floating)
            PlaceFloating();
    }
    update();
}

void TToolbar97::PlaceFloating()
{
    if (!m_floatParent)
        return;
    const QSize size = FloatingWindowSize(m_floatWidthLimit);
    QRect r(m_floatRect.topLeft(), size);
    // A window wholly off the work area is brought back onto it.
    const QRect work = workAreaFor(r.center());
    if (!r.intersects(work)) {
        // In a work area from 0 to 1919, a window 200 wide at 3000 moves to 1720. The inner max
        // keeps clamp's upper bound from falling below its lower one when the window is larger
        // than the work area. A window that is partly on it stays where it is.
        r.moveLeft(std::clamp(r.left(), work.left(), std::max(work.left(), work.right() - r.width() + 1)));
        r.moveTop(std::clamp(r.top(), work.top(), std::max(work.top(), work.bottom() - r.height() + 1)));
    }
    m_floatRect = r;
    m_hasFloatRect = true;
    // The toolbar may still have its coordinates from a dock.
    move(FloatFrame, FloatFrame + SmallCaptionHeight());
    m_floatParent->setGeometry(r);
    m_floatParent->update();
}

void TToolbar97::SetDockedTo(TDock97* dock)
{
    TDock97* old = m_dock;
    if (dock && dock == old) {
        dock->ArrangeToolbars();
        return;
    }
    if (!dock && IsFloating()) {
        // Already in its floating window (a new toolbar starts there, hidden).
        ArrangeControls();
        show();
        PlaceFloating();
        UpdateFloatingVisibility();
        return;
    }
    // A toolbar lying directly on the form has no dock either, so it moves into its floating
    // window without the two signals.
    const bool changing = dock != old;
    if (changing)
        emit dockChanging();
    // The floating rectangle to use: the one remembered, else the bounds the toolbar has now
    // enlarged by the floating frame and caption.
    if (!dock && !m_hasFloatRect) {
        // This has to be read before the toolbar leaves its old parent, while its global position
        // still means something. The size stays 0 because PlaceFloating works it out.
        m_hasFloatRect = true;
        const QRect g = globalRect(this);
        m_floatRect = QRect(g.left() - FloatFrame, g.top() - FloatFrame - SmallCaptionHeight(), 0, 0);
    }
    if (old) {
        old->RemoveBar(this);
        m_dock = nullptr;
        emit old->insertRemoveBar(old, false, this);
    }
    hide();
    if (dock) {
        setParent(dock);
        // m_dock and the dock's list are set before ArrangeControls, which takes the orientation
        // and grip from the one and arranges the rows through the other.
        m_dock = dock;
        dock->AddBar(this);
        if (m_floatParent)
            m_floatParent->hide();
        ArrangeControls();
        setVisible(m_visible);
        dock->ArrangeToolbars();
        emit dock->insertRemoveBar(dock, true, this);
    } else if (m_floatParent) {
        setParent(m_floatParent);
        ArrangeControls();
        show();
        PlaceFloating();
        UpdateFloatingVisibility();
    }
    // The old dock closes the gap after the toolbar has reached its new parent.
    if (old)
        old->ArrangeToolbars();
    if (changing)
        emit dockChanged();
}

bool TToolbar97::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
        // ChildAdded arrives while the child is still being constructed, when its real type cannot
        // be told yet, so the layout waits for a posted event. The flag folds a run of added or
        // removed children into a single arrangement.
        if (!m_arrangePosted) {
            m_arrangePosted = true;
            QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
        }
        break;
    case QEvent::LayoutRequest:
        m_arrangePosted = false;
        runGuarded([this] { ArrangeControls(); });
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

void TToolbar97::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = palette();
    const QColor light = pal.color(QPalette::Light), shadow = pal.color(QPalette::Dark);
    if (m_dock) {
        m_dock->PaintBackground(p, this, rect());
        // A raised one-pixel edge around the toolbar.
        p.fillRect(0, 0, width(), 1, light);
        p.fillRect(0, 0, 1, height(), light);
        p.fillRect(0, height() - 1, width(), 1, shadow);
        p.fillRect(width() - 1, 0, 1, height(), shadow);
        if (m_dock->AllowDrag()) {
            // The grip: two raised bars at the start, each with a highlight pixel at its far end.
            auto bar = [&](int from) {
                if (!IsVertical()) {
                    const QRect r(from, 2, 3, height() - 4);
                    p.fillRect(r.left(), r.top(), 1, r.height(), light);
                    p.fillRect(r.left(), r.top(), r.width(), 1, light);
                    p.fillRect(r.right(), r.top(), 1, r.height(), shadow);
                    p.fillRect(r.left(), r.bottom(), r.width(), 1, shadow);
                    p.fillRect(r.right(), r.top(), 1, 1, light);
                } else {
                    const QRect r(2, from, width() - 4, 3);
                    p.fillRect(r.left(), r.top(), r.width(), 1, light);
                    p.fillRect(r.left(), r.top(), 1, r.height(), light);
                    p.fillRect(r.left(), r.bottom(), r.width(), 1, shadow);
                    p.fillRect(r.right(), r.top(), 1, r.height(), shadow);
                    p.fillRect(r.left(), r.bottom(), 1, 1, light);
                }
            };
            // The bars are 3 pixels thick, so they lie side by side on pixels 4 to 6 and 7 to 9.
            bar(4);
            bar(7);
        }
        return;
    }
    p.fillRect(rect(), pal.color(QPalette::Button));
    // A line (shadow over highlight) between the wrapped lines.
    for (int y : m_breaks) {
        // The breaks need no offset here, since the controls of a floating toolbar start at 0.
        p.fillRect(0, y + WrapGap / 2 - 1, width(), 1, shadow);
        p.fillRect(0, y + WrapGap / 2, width(), 1, light);
    }
}

// --- dragging ----------------------------------------------------------------------------------

void TToolbar97::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // A running drag gets the event first: a second left press cancels it and must not start
    // another.
    if (HandleDragEvent(event))
        return;
    if (event->button() != Qt::LeftButton)
        return;
    if (m_dock && !m_dock->AllowDrag())
        return;
    runGuarded([&] { BeginDrag(event->globalPosition().toPoint(), this); });
}

void TToolbar97::mouseMoveEvent(QMouseEvent* event) { HandleDragEvent(event); }
void TToolbar97::mouseReleaseEvent(QMouseEvent* event) { HandleDragEvent(event); }

void TToolbar97::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (m_drag.active)
        runGuarded([&] { EndDrag(event->globalPosition().toPoint(), false); });
    if (event->button() != Qt::LeftButton || (m_dock && !m_dock->AllowDrag()))
        return;
    runGuarded([this] { DoubleClickToggle(); });
}

void TToolbar97::keyPressEvent(QKeyEvent* event)
{
    if (!HandleDragEvent(event))
        QWidget::keyPressEvent(event);
}

void TToolbar97::keyReleaseEvent(QKeyEvent* event)
{
    if (!HandleDragEvent(event))
        QWidget::keyReleaseEvent(event);
}

void TToolbar97::DoubleClickToggle()
{
    if (m_dock) {
        SetDockedTo(nullptr);
    } else if (m_defaultDock) {
        // The -8 sorts the toolbar ahead of one at 0 in the first row, and ArrangeDockRows then
        // places it at 0. If the row becomes too long, it is the later toolbars that move to a new
        // one.
        m_dockRow = 0;
        m_dockPos = -8;
        SetDockedTo(m_defaultDock);
    }
}

bool TToolbar97::HandleDragEvent(QEvent* event)
{
    // Without a drag the caller goes on with its own handling. During one, key events count as
    // taken even when they do nothing, so they do not reach the form.
    if (!m_drag.active)
        return false;
    bool taken = true;
    runGuarded([&] {
        switch (event->type()) {
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            DragMove(e->globalPosition().toPoint(), e->modifiers());
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton)
                EndDrag(e->globalPosition().toPoint(), true);
            break;
        }
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // A new left press ends the drag without change; other buttons are swallowed.
            if (e->button() == Qt::LeftButton)
                EndDrag(e->globalPosition().toPoint(), false);
            break;
        }
        case QEvent::MouseButtonDblClick:
            EndDrag(QPoint(), false);
            taken = false;  // the double click itself still counts
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // The last pointer position is used again, so the outline changes between docked and
            // floating without the mouse moving. The state comes from the key event's type and not
            // from its modifiers.
            auto* e = static_cast<QKeyEvent*>(event);
            // The Ctrl key itself: held from its press to its release.
            if (e->key() == Qt::Key_Control)
                DragMove(m_drag.last, event->type() == QEvent::KeyPress ? Qt::ControlModifier : Qt::NoModifier);
            break;
        }
        default:
            taken = false;
            break;
        }
    });
    return taken;
}

void TToolbar97::BeginDrag(const QPoint& globalPos, QWidget* grabber)
{
    if (m_drag.active)
        return;
    m_drag = DragState();
    // The outline's size for the floating state and for each dock of the form.
    m_drag.floatSize = FloatingWindowSize(m_floatWidthLimit);
    // The sizes are measured once here, so that moves only look them up.
    for (TDock97* dock : m_form->findChildren<TDock97*>())
        m_drag.dockSizes[dock] = DockedSize(dock->IsVertical(), dock->AllowDrag());
    const QRect current = IsFloating() && m_floatParent ? globalRect(m_floatParent) : globalRect(this);
    // The grab point is kept as a fraction of the size because the outline changes shape on the
    // way. Grabbed 30 pixels into a width of 120 it is 0.25, and an outline 40 wide then has the
    // pointer 10 pixels from its left side.
    m_drag.grab = QPointF(current.width() > 0 ? double(globalPos.x() - current.left()) / current.width() : 0.0,
                          current.height() > 0 ? double(globalPos.y() - current.top()) / current.height() : 0.0);
    m_drag.press = globalPos;
    m_drag.last = globalPos;
    m_drag.active = true;
    m_drag.target = m_dock;
    m_drag.outline = current;
    m_drag.grabber = grabber;
    m_drag.window = new TDragOutline();
    m_drag.window->Place(current);
    QToolTip::hideText();
    // The grab brings mouse and key events to this widget wherever the pointer is. EndDrag has to
    // release both.
    if (grabber) {
        grabber->grabMouse();
        grabber->grabKeyboard();
    }
}

QRect TToolbar97::OutlineFor(TDock97* target, const QPoint& pointer) const
{
    QPoint p = pointer;
    QSize size = m_drag.floatSize;
    if (target) {
        auto it = m_drag.dockSizes.find(target);
        if (it != m_drag.dockSizes.end())
            size = it->second;
    }
    QRect work;
    if (!target) {
        work = workAreaFor(pointer);
        // A floating outline follows the pointer only within the work area, so it cannot be
        // dropped out of reach.
        p.setX(std::clamp(p.x(), work.left(), work.right()));
        p.setY(std::clamp(p.y(), work.top(), work.bottom()));
    }
    QRect r(QPoint(p.x() - int(m_drag.grab.x() * size.width()), p.y() - int(m_drag.grab.y() * size.height())), size);
    if (!target) {
        const int inset = FloatFrame + 4;
        const QRect inner = work.adjusted(inset, inset, -inset, -inset);
        // Right and bottom are corrected first, left and top last: an outline too large for the
        // area keeps its top left corner inside.
        if (r.right() > inner.right())
            r.moveRight(inner.right());
        if (r.bottom() > inner.bottom())
            r.moveBottom(inner.bottom());
        if (r.left() < inner.left())
            r.moveLeft(inner.left());
        if (r.top() < inner.top())
            r.moveTop(inner.top());
    }
    return r;
}

bool TToolbar97::IsTarget(TDock97* dock, const QPoint& pointer) const
{
    if (!dock->AllowDrag() || !dock->isVisible())
        return false;
    QRect r = globalRect(dock);
    if (dock->IsVertical()) {
        // An empty dock can be 0 pixels thick, and an empty rectangle contains and intersects
        // nothing. One pixel makes it possible to drop onto it.
        if (r.width() == 0)
            r.setWidth(1);
    } else if (r.height() == 0) {
        r.setHeight(1);
    }
    // Widened by 32 pixels across x and 20 across y, split in the grab point's proportion.
    const int left = int(32 * m_drag.grab.x()), top = int(20 * m_drag.grab.y());
    // With the grab point at 0.25 of the width, the band reaches 8 pixels to the left of the dock
    // and 24 to the right.
    const QRect band = r.adjusted(-left, -top, 32 - left, 20 - top);
    if (!band.contains(pointer))
        return false;
    if (dock->IsVertical() && (pointer.y() < r.top() || pointer.y() > r.bottom()))
        return false;
    // Being near is not enough: the toolbar in its docked shape has to touch the dock from where
    // the pointer is.
    return OutlineFor(dock, pointer).intersects(r);
}

TDock97* TToolbar97::ChooseTarget(const QPoint& pointer, bool ctrl) const
{
    // Null means floating, so holding Ctrl keeps the toolbar off the docks. Otherwise horizontal
    // docks are tried before vertical ones, which decides where their bands overlap at a corner.
    if (ctrl)
        return nullptr;
    const QList<TDock97*> docks = m_form->findChildren<TDock97*>();
    for (TDock97* dock : docks)
        if (!dock->IsVertical() && IsTarget(dock, pointer))
            return dock;
    if (m_canDockLeftRight)
        for (TDock97* dock : docks)
            if (dock->IsVertical() && IsTarget(dock, pointer))
                return dock;
    return nullptr;
}

void TToolbar97::DragMove(const QPoint& globalPos, Qt::KeyboardModifiers modifiers)
{
    if (!m_drag.active)
        return;
    // Stays set once the pointer has left the press point, so a drag that returns there still
    // counts as a move.
    if (globalPos != m_drag.press)
        m_drag.moved = true;
    m_drag.last = globalPos;
    m_drag.target = ChooseTarget(globalPos, modifiers & Qt::ControlModifier);
    m_drag.outline = OutlineFor(m_drag.target, globalPos);
    if (m_drag.window)
        m_drag.window->Place(m_drag.outline);
}

void TToolbar97::EndDrag(const QPoint& globalPos, bool apply)
{
    if (!m_drag.active)
        return;
    if (m_drag.grabber) {
        m_drag.grabber->releaseKeyboard();
        m_drag.grabber->releaseMouse();
    }
    delete m_drag.window;
    m_drag.window = nullptr;
    // The drag is over before the toolbar is moved, so events and signal handlers during the
    // change find no active drag.
    m_drag.active = false;
    // A press and release without a move leaves the toolbar where it is.
    if (!apply || (!m_drag.moved && globalPos == m_drag.press))
        return;
    TDock97* target = m_drag.target;
    const QRect outline = m_drag.outline;
    if (target) {
        const QRect client = target->ClientRect();
        const QPoint local = target->mapFromGlobal(globalPos) - client.topLeft();
        const int across = target->IsVertical() ? local.x() : local.y();
        const std::vector<int>& starts = target->RowStarts();
        int row = 0;
        bool newRow = false;
        if (starts.empty()) {
            newRow = true;
        } else {
            // The starts include the end of the last row. With 0, 26, 52 a drop at 24 is within 5
            // pixels of 26 and inserts a new row 1, a drop at 10 joins row 0, and one at 60 lies
            // past the end and opens row 2.
            for (size_t i = 0; i < starts.size(); ++i)
                if (std::abs(across - starts[i]) <= 5) {
                    row = int(i);
                    newRow = true;
                    break;
                }
            if (!newRow) {
                if (across < starts.front())
                    row = 0;
                else if (across >= starts.back()) {
                    row = int(starts.size()) - 1;
                    newRow = true;
                } else {
                    for (size_t i = 0; i + 1 < starts.size(); ++i)
                        if (across >= starts[i] && across < starts[i + 1])
                            row = int(i);
                }
            }
        }
        // The rows from the insertion point on make room by moving up one. If this toolbar's old
        // row is left empty, ArrangeDockRows closes the gap.
        if (newRow)
            for (TToolbar97* bar : target->Toolbars())
                if (bar != this && bar->m_dockRow >= row)
                    ++bar->m_dockRow;
        // The row comes from the pointer, but the position along it comes from the outline's
        // corner, so the toolbar lands where the outline showed it.
        const QPoint at = target->mapFromGlobal(outline.topLeft()) - client.topLeft();
        m_dockRow = row;
        m_dockPos = target->IsVertical() ? at.y() : at.x();
        SetDockedTo(target);
        if (target == m_dock)
            target->ArrangeToolbars();
    } else {
        m_floatRect = outline;
        m_hasFloatRect = true;
        SetDockedTo(nullptr);
    }
}

// --- floating window -----------------------------------------------------------------------

TFloatParent::TFloatParent(QWidget* form, TToolbar97* bar)
    : QWidget(form, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), m_bar(bar)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without tracking, moves arrive only with a button down, and the resize cursors would not
    // appear on hovering.
    setMouseTracking(true);
}

QRect TFloatParent::CaptionRect() const
{
    const int f = TToolbar97::FloatFrame;
    // The caption is one pixel shorter than its space; paintEvent draws a separating line in the
    // pixel below.
    return QRect(f, f, width() - 2 * f, TToolbar97::SmallCaptionHeight() - 1);
}

QRect TFloatParent::CloseBoxRect() const
{
    // A null rectangle contains no point, so the mouse handlers need no test of their own for a
    // missing close box.
    if (!m_bar || !m_bar->CloseButton())
        return QRect();
    const QRect caption = CaptionRect();
    // A caption space of 18 gives a caption 17 high and a box of 15, with one pixel free above,
    // below and to the right.
    const int side = caption.height() - 2;
    return QRect(caption.right() - side, caption.top() + 1, side, side);
}

int TFloatParent::EdgeAt(const QPoint& pos) const
{
    const int f = TToolbar97::FloatFrame;
    // The dock's bound-line flags serve as edge bits: a corner has two of them set, the inside
    // gives 0.
    int edge = 0;
    if (pos.x() < f)
        edge |= blLeft;
    else if (pos.x() >= width() - f)
        edge |= blRight;
    if (pos.y() < f)
        edge |= blTop;
    else if (pos.y() >= height() - f)
        edge |= blBottom;
    return edge;
}

void TFloatParent::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Button));
    // A raised edge around the window.
    const QRect r = rect();
    p.fillRect(r.left(), r.top(), r.width(), 1, pal.color(QPalette::Midlight));
    p.fillRect(r.left(), r.top(), 1, r.height(), pal.color(QPalette::Midlight));
    p.fillRect(r.left(), r.bottom(), r.width(), 1, pal.color(QPalette::Shadow));
    p.fillRect(r.right(), r.top(), 1, r.height(), pal.color(QPalette::Shadow));
    p.fillRect(r.left() + 1, r.top() + 1, r.width() - 2, 1, pal.color(QPalette::Light));
    p.fillRect(r.left() + 1, r.top() + 1, 1, r.height() - 2, pal.color(QPalette::Light));
    p.fillRect(r.left() + 1, r.bottom() - 1, r.width() - 2, 1, pal.color(QPalette::Dark));
    p.fillRect(r.right() - 1, r.top() + 1, 1, r.height() - 2, pal.color(QPalette::Dark));
    if (!m_bar)
        return;

    // The caption in the style's title-bar look, with the close box when there is one.
    const QRect caption = CaptionRect();
    QStyleOptionTitleBar option;
    option.initFrom(this);
    option.rect = caption;
    option.text = m_bar->Caption();
    option.titleBarFlags = Qt::Tool | Qt::WindowTitleHint;
    // The window does not accept focus and would otherwise be drawn as inactive.
    option.state |= QStyle::State_Active;
    option.palette.setCurrentColorGroup(QPalette::Active);
    option.subControls = QStyle::SC_TitleBarLabel;
    p.fillRect(caption, pal.color(QPalette::Active, QPalette::Highlight));
    style()->drawComplexControl(QStyle::CC_TitleBar, &option, &p, this);
    p.fillRect(caption.left(), caption.bottom() + 1, caption.width(), 1, pal.color(QPalette::Button));
    const QRect close = CloseBoxRect();
    if (!close.isEmpty()) {
        const bool pushed = ClosePressed();
        p.fillRect(close, pal.color(QPalette::Button));
        const QColor tl = pal.color(pushed ? QPalette::Dark : QPalette::Light);
        const QColor br = pal.color(pushed ? QPalette::Light : QPalette::Shadow);
        p.fillRect(close.left(), close.top(), close.width(), 1, tl);
        p.fillRect(close.left(), close.top(), 1, close.height(), tl);
        p.fillRect(close.left(), close.bottom(), close.width(), 1, br);
        p.fillRect(close.right(), close.top(), 1, close.height(), br);
        // The same shift on all four sides moves the cross by a pixel without changing its size.
        const int d = pushed ? 1 : 0;
        QPen pen(pal.color(QPalette::ButtonText), 2);
        p.setPen(pen);
        const QRect cross = close.adjusted(4 + d, 4 + d, -4 + d, -4 + d);
        p.drawLine(cross.topLeft(), cross.bottomRight());
        p.drawLine(cross.topRight(), cross.bottomLeft());
    }
}

void TFloatParent::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_bar)
        return;
    if (m_bar->HandleDragEvent(event))
        return;
    if (event->button() != Qt::LeftButton)
        return;
    runGuarded([&] {
        // A click on a floating toolbar brings its form forward instead of itself.
        if (QWidget* form = m_bar->OwnerForm(); form && !form->isActiveWindow())
            form->activateWindow();
        const QPoint pos = event->position().toPoint();
        if (CloseBoxRect().contains(pos)) {
            m_closePressed = m_overClose = true;
            update();
            return;
        }
        if (const int edge = EdgeAt(pos)) {
            // The possible sizes and the starting geometry are fixed at the press. ResizeTo
            // measures from them on each move, so the steps do not add up errors.
            m_resizeEdge = edge;
            m_sizes = m_bar->FloatingWindowSizes();
            m_resizeStart = geometry();
            return;
        }
        m_bar->BeginDrag(event->globalPosition().toPoint(), this);
    });
}

void TFloatParent::ResizeTo(const QPoint& globalPos)
{
    if (m_sizes.empty())
        return;
    const QRect start = m_resizeStart;
    const std::pair<int, QSize>* pick = nullptr;
    // The sizes ascend in width, so the last that fits is the widest: with 80, 130 and 180, a
    // wanted 150 gives 130. At a corner the width alone decides. The + 1 is there because QRect's
    // right and bottom are the last pixels inside.
    if (m_resizeEdge & (blLeft | blRight)) {
        const int wanted = (m_resizeEdge & blRight) ? globalPos.x() - start.left() + 1 : start.right() - globalPos.x() + 1;
        for (const auto& s : m_sizes)
            if (s.second.width() <= wanted)
                pick = &s;
        if (!pick)
            pick = &m_sizes.front();
    } else {
        // Going from narrow to wide, the first size low enough is the narrowest that fits the
        // height. If none is low enough, the widest is taken.
        const int wanted = (m_resizeEdge & blBottom) ? globalPos.y() - start.top() + 1 : start.bottom() - globalPos.y() + 1;
        for (const auto& s : m_sizes)
            if (s.second.height() <= wanted) {
                pick = &s;
                break;
            }
        if (!pick)
            pick = &m_sizes.back();
    }
    QRect r(start.topLeft(), pick->second);
    // The edge opposite the dragged one stays in place, although the size jumps between fixed
    // steps.
    if (m_resizeEdge & blLeft)
        r.moveRight(start.right());
    if (m_resizeEdge & blTop)
        r.moveBottom(start.bottom());
    // Only the corner is set; changing the limit lays out the controls again and ends in
    // PlaceFloating, which adds the size.
    m_bar->m_floatRect = QRect(r.topLeft(), QSize());
    m_bar->SetFloatWidthLimit(pick->first);
}

void TFloatParent::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bar || m_bar->HandleDragEvent(event))
        return;
    runGuarded([&] {
        const QPoint pos = event->position().toPoint();
        if (m_closePressed) {
            const bool over = CloseBoxRect().contains(pos);
            if (over != m_overClose) {
                m_overClose = over;
                update();
            }
            return;
        }
        if (m_resizeEdge) {
            ResizeTo(event->globalPosition().toPoint());
            return;
        }
        // The cursor is left alone while a button is down.
        const int edge = event->buttons() ? 0 : EdgeAt(pos);
        if ((edge & (blLeft | blRight)) && !(edge & (blTop | blBottom)))
            setCursor(Qt::SizeHorCursor);
        else if (edge && !(edge & (blLeft | blRight)))
            setCursor(Qt::SizeVerCursor);
        else if (edge)
            setCursor((edge == (blLeft | blTop) || edge == (blRight | blBottom)) ? Qt::SizeFDiagCursor
                                                                                   : Qt::SizeBDiagCursor);
        else
            unsetCursor();
    });
}

void TFloatParent::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_bar || m_bar->HandleDragEvent(event))
        return;
    runGuarded([&] {
        if (m_closePressed) {
            const bool close = CloseBoxRect().contains(event->position().toPoint());
            m_closePressed = m_overClose = false;
            update();
            if (close) {
                // Hiding the toolbar can run other code, so the pointer is checked again before
                // closed is emitted. The press counts only if it is released over the box.
                QPointer<TToolbar97> bar(m_bar);
                bar->SetVisible(false);
                if (bar)
                    emit bar->closed();
            }
            return;
        }
        if (m_resizeEdge) {
            ResizeTo(event->globalPosition().toPoint());
            m_resizeEdge = 0;
            m_sizes.clear();
        }
    });
}

void TFloatParent::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_bar)
        return;
    // The press that led to the double click may have begun a drag; it is dropped without moving
    // the toolbar.
    if (m_bar->m_drag.active)
        runGuarded([&] { m_bar->EndDrag(QPoint(), false); });
    if (event->button() != Qt::LeftButton || CloseBoxRect().contains(event->position().toPoint()))
        return;
    if (!CaptionRect().contains(event->position().toPoint()))
        return;
    QPointer<TToolbar97> bar(m_bar);
    runGuarded([&] { bar->DoubleClickToggle(); });
}

void TFloatParent::keyPressEvent(QKeyEvent* event)
{
    // This window holds the keyboard when the drag began on it, so the Ctrl key arrives here and
    // is passed on.
    if (!m_bar || !m_bar->HandleDragEvent(event))
        QWidget::keyPressEvent(event);
}

void TFloatParent::keyReleaseEvent(QKeyEvent* event)
{
    if (!m_bar || !m_bar->HandleDragEvent(event))
        QWidget::keyReleaseEvent(event);
}
