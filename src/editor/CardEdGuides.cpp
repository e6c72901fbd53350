/*
 * Snaps coordinates to a sheet's grid and guides, and lets guides be created, moved, edited and
 * deleted with the mouse. The manager keeps a list of ruler markers parallel to each list of
 * guides. A press on a ruler or marker starts the guide editor as the card editor's mouse
 * operation; later moves and the release, received by the panel or marker, are routed to it. Its
 * MouseUp adds the guide or drops it, and Cancel puts a taken one back. The snapper works apart
 * from this and only reads the sheet. Guides are stored in card units, mouse positions in editor
 * pixels.
 */
#include "editor/CardEdGuides.h"

#include "editor/GuideDialogs.h"
#include "platform/Application.h"
#include "platform/Canvas.h"

#include <QMouseEvent>

namespace {

using Wide = __int128;

// Division rounded down (den > 0).
qint64 floorDiv(Wide num, Wide den)
{
    // Integer division cuts towards zero, so a negative quotient with a remainder is one too high:
    // -7 / 2 gives -3 and is lowered to -4.
    Wide q = num / den;
    if (num % den != 0 && num < 0)
        --q;
    return qint64(q);
}

// num / den to the nearest integer, halves to even (den > 0).
qint64 roundHalfEven(Wide num, Wide den)
{
    // 5 / 2 floors to 2 with exactly half left over, and since 2 is even it stays; 7 / 2 floors to
    // 3, which is odd, and becomes 4. For -5 / 2 the floor is -3, which rises to -2.
    qint64 q = floorDiv(num, den);
    const Wide twice = 2 * (num - Wide(q) * den);
    if (twice > den || (twice == den && (q & 1)))
        ++q;
    return q;
}

// num / den to the nearest integer, halves upward (den > 0).
qint64 roundHalfUp(Wide num, Wide den) { return floorDiv(2 * num + den, 2 * den); }

// Values beyond 32 bits stop at the nearest limit instead of wrapping to the other sign.
qint32 toInt32(qint64 v) { return qint32(std::clamp<qint64>(v, INT32_MIN, INT32_MAX)); }

qint64 distance(qint64 a, qint64 b) { return a > b ? a - b : b - a; }

// The snapping geometry of one axis: card extent E, origin o, editor extent C in pixels.
struct AxisGeometry {
    qint64 extent = 0;
    qint64 origin = 0;
    qint64 client = 0;
    // To be checked before either conversion, since each divides by one of these two values.
    bool valid() const { return extent > 0 && client > 0; }
    // With extent 9100 and client 364, pixel 100 becomes card position 2500, and toDevice takes
    // 2500 back to 100. The product is formed in 128 bits so that it cannot overflow before the
    // division.
    qint64 toCard(qint64 device) const { return roundHalfEven(Wide(extent) * device, client); }
    qint64 toDevice(qint64 card) const { return roundHalfEven(Wide(card) * client, extent); }
};

AxisGeometry axisGeometry(const TCardEditor& editor, int axis)
{
    const QSize doc = editor.GetDocumentSize();
    const QPoint origin = editor.GetOrigin();
    if (axis == GuideAxis::X)
        return {doc.width(), origin.x(), editor.width()};
    return {doc.height(), origin.y(), editor.height()};
}

int clampInt(qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); }

} // namespace

// --- snapper ---------------------------------------------------------------------------------

TCardEdGuideSnapper::Result TCardEdGuideSnapper::SnapCoordinate(int axis, int v) const
{
    // Without an editor or a usable geometry the caller gets card 0 and its own pixel back, not
    // snapped.
    Result result{0, v, false};
    if (!m_editor)
        return result;
    const AxisGeometry g = axisGeometry(*m_editor, axis);
    if (!g.valid())
        return result;
    const qint64 c = g.toCard(v);
    // Stored before the sheet is looked at, so that a coordinate that catches nothing still comes
    // back converted to card units.
    result.card = toInt32(c);
    TSheetObject* sheet = m_editor->GetSheet();
    if (!sheet)
        return result;
    const TGuideLineList& guides = axis == GuideAxis::X ? sheet->XGuides() : sheet->YGuides();
    // The grid takes precedence and has no catching distance: while it is on, every coordinate
    // snaps. Guides then merely compete with the grid lines.
    if (sheet->SnapToGrid) {
        // A pitch from a damaged file may be zero or negative: snapping then uses 1 mm and the
        // stored value is left as it is.
        qint64 pitch = sheet->GridPitch.GetValue();
        if (pitch <= 0)
            pitch = 100;
        // The nearest grid line counted from the origin; half a pitch rounds away from it.
        const qint64 d = c - g.origin;
        qint64 n = (d < 0 ? -d : d) + pitch / 2;
        n -= n % pitch;
        if (d < 0)
            n = -n;
        qint64 best = std::clamp<qint64>(g.origin + n, 0, g.extent);
        // The grid need not meet the card's edges or the far inset line, so these compete too.
        // With extent 9100, origin 300 and pitch 700, c = 8990 has its grid line at 8700, but 8800
        // is nearer and 9100 nearer still, so 9100 wins. On a tie the earlier choice stays.
        for (const qint64 candidate : {qint64(0), g.extent - g.origin, g.extent})
            if (distance(candidate, c) < distance(best, c))
                best = candidate;
        if (sheet->SnapToGuides)
            for (const TCoordValue& guide : guides)
                if (distance(guide.GetValue(), c) < distance(best, c))
                    best = guide.GetValue();
        result.card = toInt32(best);
        result.device = clampInt(g.toDevice(best));
        result.snapped = true;
        return result;
    }
    if (sheet->SnapToGuides && !guides.empty()) {
        const TCoordValue* nearest = nullptr;
        qint64 nearestDevice = 0;
        for (const TCoordValue& guide : guides) {
            // Without the grid, distances are compared in pixels, so a guide's reach on the screen
            // is the same at every zoom.
            const qint64 device = g.toDevice(guide.GetValue());
            if (!nearest || distance(device, v) < distance(nearestDevice, v)) {
                nearest = &guide;
                nearestDevice = device;
            }
        }
        // A guide 19 pixels away is caught, one 20 pixels away is not.
        if (distance(nearestDevice, v) < 20) {
            // The guide's own value is returned rather than a value converted back from pixels, so
            // rounding cannot shift the object off the guide.
            result.card = nearest->GetValue();
            result.device = clampInt(nearestDevice);
            result.snapped = true;
        }
    }
    return result;
}

void TCardEdGuideSnapper::SnapPoint(const QPoint& device, bool noSnap, QPoint& card, QPoint& snappedDevice) const
{
    // Holding off snapping still needs the conversion to card units, which the editor's coordinate
    // system does here. With no editor the point passes through unchanged.
    if (noSnap || !m_editor) {
        card = m_editor ? m_editor->CoordSystem().DeviceToLogical(device) : device;
        snappedDevice = device;
        return;
    }
    const Result x = SnapCoordinate(GuideAxis::X, device.x());
    const Result y = SnapCoordinate(GuideAxis::Y, device.y());
    card = QPoint(x.card, y.card);
    snappedDevice = QPoint(x.device, y.device);
}

QPoint TCardEdGuideSnapper::SnapRect(const TCoordRect& start, const TRect& moved) const
{
    // The result is an offset from the start rectangle in card units, not a position. Each axis is
    // worked out separately, and one offset serves both of its edges, so the rectangle keeps its
    // size.
    if (!m_editor)
        return QPoint(0, 0);
    TSheetObject* sheet = m_editor->GetSheet();
    const auto axisOffset = [&](int axis, int device1, int device2, qint64 start1, qint64 start2) -> qint64 {
        const AxisGeometry g = axisGeometry(*m_editor, axis);
        if (!g.valid())
            return 0;
        // The unsnapped card positions of both edges are kept to measure how far snapping would
        // pull each of them.
        const qint64 e1 = g.toCard(device1), e2 = g.toCard(device2);
        Result s1 = SnapCoordinate(axis, device1);
        Result s2 = SnapCoordinate(axis, device2);
        if (s1.snapped != s2.snapped && sheet && sheet->SnapToGuides && !sheet->SnapToGrid) {
            // One edge caught a guide: the other goes to the nearest edge or inset line.
            Result& other = s1.snapped ? s2 : s1;
            const qint64 c = s1.snapped ? e2 : e1;
            qint64 best = 0;
            for (const qint64 candidate : {qint64(0), g.origin, g.extent - g.origin, g.extent})
                if (distance(candidate, c) < distance(best, c))
                    best = candidate;
            // Only the card value is replaced, since the choice below reads nothing else but the
            // snapped flags.
            other.card = toInt32(best);
            other.snapped = true;
        }
        // The edge that is pulled less decides, and on a tie the second one. For a start of 1000
        // to 2000 moved to 1190 and 2190, with snaps at 1200 and 2195, the pulls are 10 and 5, so
        // the offset is 2195 - 2000 = 195.
        if (s1.snapped && s2.snapped)
            return distance(e1, s1.card) >= distance(e2, s2.card) ? s2.card - start2 : s1.card - start1;
        if (s2.snapped)
            return s2.card - start2;
        if (s1.snapped)
            return s1.card - start1;
        // Nothing was caught, so the move follows the mouse, measured at the first edge.
        return e1 - start1;
    };
    const qint64 dx = axisOffset(GuideAxis::X, moved.left, moved.right, start.GetLeft().GetValue(), start.GetRight().GetValue());
    const qint64 dy = axisOffset(GuideAxis::Y, moved.top, moved.bottom, start.GetTop().GetValue(), start.GetBottom().GetValue());
    return QPoint(toInt32(dx), toInt32(dy));
}

bool TCardEdGuideSnapper::IsSnapping() const
{
    TSheetObject* sheet = m_editor ? m_editor->GetSheet() : nullptr;
    return sheet && (sheet->SnapToGrid || sheet->SnapToGuides);
}

// --- marker ----------------------------------------------------------------------------------

namespace {
// Counts the marker's handlers on the stack, so that it is freed only after the last.
struct HandlerScope {
    // Refers to a counter inside the marker, so the marker must outlive the scope. FreeHandle sees
    // to this by deferring the deletion while the count is above zero.
    int& count;
    explicit HandlerScope(int& c) : count(c) { ++count; }
    ~HandlerScope() { --count; }
};
} // namespace

TGuideHandle::TGuideHandle(TCardEdGuideManager* manager, int axis, qint32 value, QWidget* rulerPanel)
    : QWidget(rulerPanel), m_manager(manager), m_axis(axis), m_value(value)
{
    // The marker is a child of the ruler panel, so Qt deletes it with the panel if the manager has
    // not freed it before; the manager's lists therefore hold QPointers.
    resize(Size, Size);
    setCursor(axis == GuideAxis::X ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

void TGuideHandle::Place()
{
    TCardEditor* editor = m_manager ? m_manager->GetEditor() : nullptr;
    QWidget* panel = parentWidget();
    // Without an editor on show or a document of some size there is no position to compute.
    if (!editor || !panel || editor->isHidden() || editor->GetDocumentSize().isEmpty()) {
        hide();
        return;
    }
    const int device = m_manager->ToDevice(m_axis, m_value);
    // Takes the viewport's size rather than the scroll box's own, so that the area under the
    // scroll bars does not count as visible.
    const QRect box(editor->ScrollBox()->geometry().topLeft(), editor->ScrollBox()->viewport()->size());
    bool visible;
    if (m_axis == GuideAxis::X) {
        const int x = editor->mapTo(panel, QPoint(device, 0)).x();
        // Centred on the guide, with the lower edge on the inner edge of the ruler, where the
        // triangle's tip points at the card.
        move(x - width() / 2, TDrawingEditor::RulerSize - height());
        visible = x >= box.left() && x <= box.right();
    } else {
        const int y = editor->mapTo(panel, QPoint(0, device)).y();
        move(TDrawingEditor::RulerSize - width(), y - height() / 2);
        visible = y >= box.top() && y <= box.bottom();
    }
    // Markers of guides scrolled out of view would lie over the corner or the other ruler.
    setVisible(visible);
}

void TGuideHandle::paintEvent(QPaintEvent* event)
{
    // While its guide is dragged the marker stays, to keep the mouse, but shows nothing.
    if (m_dragging)
        return;
    runGuarded([&] {
        WidgetCanvas canvas(this, event->region());
        canvas.setPen(CanvasPen{0, 0, PenStyle::Solid, PenMode::Copy});
        canvas.setBrush(CanvasBrush{0x0000FF, BrushStyle::Solid, {}});
        const int w = width(), h = height();
        if (m_axis == GuideAxis::X)
            canvas.polygon({QPoint(0, 0), QPoint(w - 1, 0), QPoint(w / 2, h - 1)});
        else
            canvas.polygon({QPoint(0, 0), QPoint(0, h - 1), QPoint(w - 1, h / 2)});
    });
}

void TGuideHandle::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    HandlerScope scope(m_handlers);
    runGuarded([this] {
        // During a drag the cursor mark belongs to the guide editor, so crossing the marker must
        // neither move nor hide it.
        if (m_manager && !m_dragging)
            m_manager->HandleEntered(this);
    });
}

void TGuideHandle::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    HandlerScope scope(m_handlers);
    runGuarded([this] {
        if (m_manager && !m_dragging)
            m_manager->HandleLeft(this);
    });
}

void TGuideHandle::mousePressEvent(QMouseEvent* event)
{
    // An event left unaccepted would be passed up to the ruler panel, whose event filter handles
    // presses and drags of its own.
    event->accept();
    HandlerScope scope(m_handlers);
    runGuarded([&] {
        if (m_manager)
            m_manager->HandlePressed(this, event->button(), false, event->modifiers(), event->globalPosition().toPoint());
    });
}

void TGuideHandle::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    HandlerScope scope(m_handlers);
    runGuarded([&] {
        if (m_manager)
            m_manager->HandlePressed(this, event->button(), true, event->modifiers(), event->globalPosition().toPoint());
    });
}

void TGuideHandle::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    HandlerScope scope(m_handlers);
    runGuarded([&] {
        if (m_manager)
            m_manager->HandleMoved(this, event->modifiers(), event->globalPosition().toPoint());
    });
}

void TGuideHandle::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // HandleReleased ends by freeing this very marker. The scope turns that into a deferred
    // deletion, so the object still exists when this function returns.
    HandlerScope scope(m_handlers);
    runGuarded([&] {
        if (m_manager)
            m_manager->HandleReleased(this, event->button(), event->modifiers(), event->globalPosition().toPoint());
    });
}

// --- guide editor ----------------------------------------------------------------------------

TGuideEditor::TGuideEditor(TCardEdGuideManager* manager) : m_manager(manager)
{
    NoRulerMark = true;
    Snap = false;
}

void TGuideEditor::SetTakenGuide(int index, qint32 value)
{
    // An index of -1 means a new guide drawn from a ruler; any other makes Cancel reinsert the
    // guide. To be called before the operation begins.
    m_takenIndex = index;
    m_takenValue = value;
}

void TGuideEditor::track(int x, int y)
{
    // Recomputes position, range test and card value and moves the ruler mark, but draws no ghost.
    // Callers must deal with the old ghost line themselves, since its position is overwritten
    // here.
    const QSize doc = m_editor->GetDocumentSize();
    const QPoint origin = m_editor->GetOrigin();
    const bool isX = Axis == GuideAxis::X;
    const qint64 E = isX ? doc.width() : doc.height();
    const qint64 o = isX ? origin.x() : origin.y();
    const qint64 C = isX ? m_editor->width() : m_editor->height();
    const qint64 v = isX ? x : y;
    m_position = int(v);
    if (E <= 0 || C <= 0) {
        m_inside = false;
        m_value = 0;
        return;
    }
    // o <= v * E / C <= E - o, compared without rounding.
    const Wide scaled = Wide(v) * E;
    // With E = 9100, o = 300 and C = 364, the lower bound is 109200, which pixel 12 meets exactly
    // and pixel 11 misses. The upper bound is 3203200, met by pixel 352 and exceeded by 353.
    m_inside = Wide(o) * C <= scaled && scaled <= Wide(E - o) * C;
    const TCoordSystem& system = m_editor->CoordSystem();
    const qint64 logical = isX ? system.LogicalWidth : system.LogicalHeight;
    const qint64 device = isX ? system.DeviceWidth : system.DeviceHeight;
    // Uses the coordinate system's own ratio, as ToDevice does for the finished guide. A device
    // size of zero gives 0 instead of a division by zero.
    m_value = device > 0 ? toInt32(roundHalfUp(Wide(v) * logical, device)) : 0;
    if (m_inside)
        m_editor->SetCursorMark(isX ? QPoint(m_value, 0) : QPoint(0, m_value),
                                isX ? TDrawingEditor::MarkTop : TDrawingEditor::MarkLeft);
    else
        m_editor->HideCursorMark();
}

bool TGuideEditor::MouseDown(Qt::MouseButton, TShiftState, int x, int y)
{
    // The press is tested against the allowed range as every move is: a guide taken from a
    // marker that lies outside it is not put back by a click.
    m_ghostShown = false;
    track(x, y);
    DrawGhost();
    return true;
}

bool TGuideEditor::MouseMove(TShiftState, int x, int y)
{
    if (!m_editor)
        return true;
    m_editor->ShowFeedbackNow([&] {
        // Both old values must be saved before track overwrites them, since an XOR line can only
        // be erased by drawing it again at the same place.
        const bool wasShown = m_inside;
        const int before = m_position;
        track(x, y);
        if (wasShown && m_inside) {
            // The line taken away and drawn at its new place in one pass over the surface.
            const auto [fromA, fromB] = ghostLine(before);
            const auto [toA, toB] = ghostLine(m_position);
            m_editor->Surface().moveXorLine(fromA, fromB, toA, toB, GhostColour);
        } else {
            // At least one end of the move is out of range: the old line is erased if there was
            // one, and the new one is drawn only if the pointer is now inside.
            if (wasShown) {
                const auto [a, b] = ghostLine(before);
                m_editor->Surface().xorLine(a, b, GhostColour);
            }
            DrawGhost();
        }
    });
    return true;
}

bool TGuideEditor::MouseUp(Qt::MouseButton, TShiftState, int, int)
{
    // The ghost is erased while m_inside is still true, as DrawGhost does nothing afterwards. The
    // release coordinates are ignored: the guide goes where the last press or move was tracked.
    DrawGhost();
    m_editor->HideCursorMark();
    const bool place = m_inside;
    m_inside = false;
    m_takenIndex = -1;
    // Releasing outside the range adds nothing. For a guide taken from a marker this deletes it,
    // because it left the list when the drag began.
    if (place)
        m_manager->AddGuide(Axis, m_value);
    return false;
}

void TGuideEditor::Cancel()
{
    DrawGhost();
    m_inside = false;
    if (m_editor)
        m_editor->HideCursorMark();
    // The index is cleared before the guide goes back, so a second Cancel cannot insert it twice.
    // A new guide has index -1 and simply vanishes.
    const int index = m_takenIndex;
    m_takenIndex = -1;
    if (index >= 0)
        m_manager->InsertGuide(Axis, index, m_takenValue);
}

std::pair<QPoint, QPoint> TGuideEditor::ghostLine(int position) const
{
    if (Axis == GuideAxis::X)
        return {QPoint(position, 0), QPoint(position, m_editor->height())};
    return {QPoint(0, position), QPoint(m_editor->width(), position)};
}

void TGuideEditor::DrawGhost()
{
    // Drawing is by XOR, so a second call at the same position removes the line. Between events
    // the ghost is on the surface exactly while m_inside is true, and code that changes m_inside
    // or m_position must keep this so.
    if (!m_inside || !m_editor)
        return;
    const auto [a, b] = ghostLine(m_position);
    m_editor->Surface().xorLine(a, b, GhostColour);
}

// --- guide manager ---------------------------------------------------------------------------

TCardEdGuideManager::TCardEdGuideManager() : m_guideEditor(std::make_unique<TGuideEditor>(this)) {}

TCardEdGuideManager::~TCardEdGuideManager()
{
    ClearHandles();
    if (m_rulerPanel)
        m_rulerPanel->removeEventFilter(this);
}

void TCardEdGuideManager::SetEditor(TCardEditor* editor)
{
    if (m_editor) {
        // The gesture ends first, while the old editor, sheet and panel are still attached: a
        // guide put back by Cancel needs them, and the marker made for it is then freed by
        // ClearHandles.
        if (m_editor->GetCurrentOperator() == m_guideEditor.get())
            m_editor->AbortMouseOperation();
        ClearHandles();
        if (m_rulerPanel)
            m_rulerPanel->removeEventFilter(this);
        m_rulerPanel = nullptr;
        m_rulerDrag = m_markerDrag = false;
    }
    TCardEdModule::SetEditor(editor);
    m_guideEditor->SetEditor(editor);
    if (editor) {
        // Only the panel is hooked up here; the markers for existing guides are made by
        // LoadHandles.
        m_rulerPanel = editor->RulerPanel();
        m_rulerPanel->installEventFilter(this);
    }
}

TSheetObject* TCardEdGuideManager::sheet() const { return m_editor ? m_editor->GetSheet() : nullptr; }

TGuideLineList* TCardEdGuideManager::guides(int axis) const
{
    // Points into the sheet itself, so changes made through it are changes to the document. Null
    // when there is no sheet.
    TSheetObject* s = sheet();
    if (!s)
        return nullptr;
    return axis == GuideAxis::X ? &s->XGuides() : &s->YGuides();
}

int TCardEdGuideManager::ToDevice(int axis, qint32 value) const
{
    if (!m_editor)
        return 0;
    const TCoordSystem& system = m_editor->CoordSystem();
    return axis == GuideAxis::X ? system.LogicalToDevice(QPoint(value, 0)).x() : system.LogicalToDevice(QPoint(0, value)).y();
}

qint32 TCardEdGuideManager::Extent(int axis) const
{
    if (!m_editor)
        return 0;
    const QSize doc = m_editor->GetDocumentSize();
    return axis == GuideAxis::X ? doc.width() : doc.height();
}

qint32 TCardEdGuideManager::Origin(int axis) const
{
    if (!m_editor)
        return 0;
    const QPoint origin = m_editor->GetOrigin();
    return axis == GuideAxis::X ? origin.x() : origin.y();
}

QRect TCardEdGuideManager::GuideStrip(int axis, qint32 value) const
{
    if (!m_editor)
        return {};
    const int device = ToDevice(axis, value);
    // One pixel wide across the whole editor, so adding or removing a guide repaints no more than
    // its own line.
    return axis == GuideAxis::X ? QRect(device, 0, 1, m_editor->height()) : QRect(0, device, m_editor->width(), 1);
}

void TCardEdGuideManager::invalidateGuide(int axis, qint32 value)
{
    if (m_editor)
        m_editor->InvalidateArea(GuideStrip(axis, value));
}

TGuideHandle* TCardEdGuideManager::makeHandle(int axis, qint32 value)
{
    // The callers store the null as well, because marker k must stay beside guide k in the two
    // lists.
    if (!m_rulerPanel || (m_editor && m_editor->IsClosing()))
        return nullptr;
    auto* handle = new TGuideHandle(this, axis, value, m_rulerPanel);
    handle->Place();
    return handle;
}

void TCardEdGuideManager::AddGuide(int axis, qint32 value)
{
    TGuideLineList* list = guides(axis);
    if (!list)
        return;
    // New guides go to the end of the list, and the marker likewise, so that the indices stay
    // matched.
    list->push_back(TCoordValue(value));
    handles(axis).push_back(makeHandle(axis, value));
    invalidateGuide(axis, value);
    sheet()->SetModified();
}

void TCardEdGuideManager::InsertGuide(int axis, int index, qint32 value)
{
    TGuideLineList* list = guides(axis);
    if (!list)
        return;
    // The index was noted when the guide was taken, and the list may be shorter by now.
    index = std::clamp(index, 0, int(list->size()));
    list->insert(list->begin() + index, TCoordValue(value));
    auto& markers = handles(axis);
    // The marker list can be shorter than the guide list if the markers were not loaded, hence its
    // own limit. The sheet is not marked modified here; RemoveGuide did that when the guide was
    // taken.
    markers.insert(markers.begin() + std::min<size_t>(size_t(index), markers.size()), makeHandle(axis, value));
    invalidateGuide(axis, value);
}

TGuideHandle* TCardEdGuideManager::RemoveGuide(int axis, int index)
{
    TGuideLineList* list = guides(axis);
    if (!list || index < 0 || index >= int(list->size()))
        throw ECardEditorException(QStringLiteral("TCardEdGuideManager.RemoveGuide"));
    // Must come before the erase, which destroys the value that tells which strip to repaint.
    invalidateGuide(axis, (*list)[size_t(index)].GetValue());
    list->erase(list->begin() + index);
    TGuideHandle* handle = nullptr;
    auto& markers = handles(axis);
    if (index < int(markers.size())) {
        // The marker leaves the list but is not freed. The caller gets it back, as a dragged
        // marker has to live on until the mouse button is released.
        handle = markers[size_t(index)];
        markers.erase(markers.begin() + index);
    }
    sheet()->SetModified();
    return handle;
}

void TCardEdGuideManager::FreeHandle(TGuideHandle* handle)
{
    if (!handle)
        return;
    if (handle->m_handlers > 0) {
        // One of its own handlers runs: it goes once that has returned. A marker that is
        // dragged keeps the mouse until then and is not hidden; it draws nothing anyway.
        if (!handle->m_dragging)
            handle->hide();
        // Events that still arrive before the deletion find no manager and do nothing.
        handle->m_manager = nullptr;
        handle->deleteLater();
    } else {
        delete handle;
    }
}

void TCardEdGuideManager::ClearHandles()
{
    for (auto& markers : m_handles) {
        std::vector<QPointer<TGuideHandle>> gone;
        // The lists are emptied before any marker is freed, so nothing called meanwhile finds a
        // dying one. A dragged marker is in neither list and is left to HandleReleased.
        gone.swap(markers);
        for (const QPointer<TGuideHandle>& h : gone)
            FreeHandle(h.data());
    }
}

void TCardEdGuideManager::LoadHandles()
{
    // Starts from empty lists and follows the order of the sheet's guides, which is what makes a
    // marker's index valid for RemoveGuide.
    ClearHandles();
    TSheetObject* s = sheet();
    if (!s)
        return;
    for (const TCoordValue& g : s->XGuides())
        handles(GuideAxis::X).push_back(makeHandle(GuideAxis::X, g.GetValue()));
    for (const TCoordValue& g : s->YGuides())
        handles(GuideAxis::Y).push_back(makeHandle(GuideAxis::Y, g.GetValue()));
}

void TCardEdGuideManager::PlaceHandles()
{
    for (const auto& markers : m_handles)
        for (const QPointer<TGuideHandle>& h : markers)
            if (h)
                h->Place();
}

// --- marker gestures -------------------------------------------------------------------------

void TCardEdGuideManager::HandleEntered(TGuideHandle* handle)
{
    if (!m_editor)
        return;
    if (handle->Axis() == GuideAxis::X)
        m_editor->SetCursorMark(QPoint(handle->Value(), 0), TDrawingEditor::MarkTop);
    else
        m_editor->SetCursorMark(QPoint(0, handle->Value()), TDrawingEditor::MarkLeft);
}

void TCardEdGuideManager::HandleLeft(TGuideHandle*)
{
    if (m_editor)
        m_editor->HideCursorMark();
}

void TCardEdGuideManager::HandlePressed(TGuideHandle* handle, Qt::MouseButton button, bool doubleClick, TShiftState shift,
                                        const QPoint& global)
{
    if (!m_editor)
        return;
    // Tested before the drag below, so that a double click with the left button opens the dialog
    // instead of taking the guide.
    if (button == Qt::RightButton || (button == Qt::LeftButton && doubleClick)) {
        EditHandle(handle, global);
        return;
    }
    if (button != Qt::LeftButton)
        return;
    const int axis = handle->Axis();
    auto& markers = handles(axis);
    const auto at = std::find(markers.begin(), markers.end(), handle);
    if (at == markers.end())
        return;
    if (m_editor->GetCurrentOperator())
        m_editor->AbortMouseOperation();
    const int index = int(at - markers.begin());
    const qint32 value = handle->Value();
    // The returned marker is the one being pressed, and it is kept: Qt sends the moves and the
    // release to the widget that got the press.
    RemoveGuide(axis, index);
    m_markerDrag = true;
    // Set before the repaint is requested, so that the marker already paints as nothing.
    handle->m_dragging = true;
    handle->update();
    m_guideEditor->Axis = axis;
    m_guideEditor->SetTakenGuide(index, value);
    // The marker lies on the ruler panel, so its own coordinates mean nothing to the editor;
    // global ones are converted instead.
    const QPoint p = m_editor->mapFromGlobal(global);
    m_editor->BeginMouseOperation(m_guideEditor.get(), Qt::LeftButton, shift, p.x(), p.y());
}

void TCardEdGuideManager::HandleMoved(TGuideHandle* handle, TShiftState shift, const QPoint& global)
{
    if (!m_editor || !handle->m_dragging)
        return;
    const QPoint p = m_editor->mapFromGlobal(global);
    m_editor->RouteMouseMove(shift, p.x(), p.y());
}

void TCardEdGuideManager::HandleReleased(TGuideHandle* handle, Qt::MouseButton button, TShiftState shift,
                                         const QPoint& global)
{
    // Releasing another button during the drag does not end it.
    if (!handle->m_dragging || button != Qt::LeftButton)
        return;
    m_markerDrag = false;
    handle->m_dragging = false;
    if (m_editor) {
        const QPoint p = m_editor->mapFromGlobal(global);
        // If the guide is placed, AddGuide makes a fresh marker for it, so the old one is freed
        // below whatever the outcome.
        m_editor->RouteMouseUp(button, shift, p.x(), p.y());
    }
    FreeHandle(handle);
}

void TCardEdGuideManager::EditHandle(TGuideHandle* handle, const QPoint& global)
{
    if (!m_editor)
        return;
    // The marker or the editor may disappear while the dialog is open, so both are tested again
    // afterwards.
    QPointer<TGuideHandle> guard(handle);
    const int axis = handle->Axis();
    qint32 position = handle->Value();
    const int answer = ExecuteGuideLineDlg(global, position, Extent(axis), Origin(axis), m_editor->window());
    if (!guard || !m_editor || (answer != GuideLineChanged && answer != GuideLineDeleted))
        return;
    auto& markers = handles(axis);
    // Searched for only after the dialog, since the index could have changed while it was open.
    const auto at = std::find(markers.begin(), markers.end(), handle);
    if (at == markers.end())
        return;
    RemoveGuide(axis, int(at - markers.begin()));
    // A change is a removal followed by an addition, so the edited guide moves to the end of the
    // list and gets a new marker.
    if (answer == GuideLineChanged)
        AddGuide(axis, position);
    FreeHandle(handle);
}

// --- ruler presses ---------------------------------------------------------------------------

bool TCardEdGuideManager::rulerPress(QMouseEvent* event)
{
    // A return of true means the press is used up, even where no guide starts, as in the corner or
    // beyond the range; false leaves it to the panel.
    if (event->button() != Qt::LeftButton || !m_editor || !m_editor->GetCard() || m_editor->isHidden())
        return false;
    const QPoint p = event->position().toPoint();
    // Presses on the page around the card reach the panel too, passed up by the children that
    // did not take them: only the rulers themselves start a guide.
    if (m_rulerPanel->childAt(p))
        return false;
    constexpr int corner = TDrawingEditor::RulerSize;
    if (p.x() < corner && p.y() < corner)
        return true;
    const QSize doc = m_editor->GetDocumentSize();
    const QPoint o = m_editor->GetOrigin();
    const qint64 w = m_editor->width(), h = m_editor->height();
    if (doc.isEmpty() || w <= 0 || h <= 0)
        return true;
    const QPoint e = m_editor->mapFrom(m_rulerPanel.data(), p);
    const Wide x = Wide(e.x()) * doc.width(), y = Wide(e.y()) * doc.height();
    // The same range test as in TGuideEditor::track, multiplied out so that no rounding shifts the
    // bounds.
    const bool inX = Wide(o.x()) * w <= x && x <= Wide(doc.width() - o.x()) * w;
    const bool inY = Wide(o.y()) * h <= y && y <= Wide(doc.height() - o.y()) * h;
    // One axis in range is enough to start; track then tests the axis chosen below by itself and
    // shows no ghost while that one is outside.
    if (!inX && !inY)
        return true;
    if (m_editor->GetCurrentOperator())
        m_editor->AbortMouseOperation();
    // From here on eventFilter routes the panel's moves and the release to the editor.
    m_rulerDrag = true;
    // Right of the corner the press is on the top ruler and gives a guide at an x position;
    // otherwise it is on the left ruler.
    m_guideEditor->Axis = p.x() >= corner ? GuideAxis::X : GuideAxis::Y;
    m_guideEditor->SetTakenGuide(-1, 0);
    m_editor->BeginMouseOperation(m_guideEditor.get(), Qt::LeftButton, event->modifiers(), e.x(), e.y());
    return true;
}

bool TCardEdGuideManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_rulerPanel || !m_editor)
        return false;
    bool taken = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // A quick second press arrives as a double click and has to start a guide like the first.
    case QEvent::MouseButtonDblClick:
        runGuarded([&] { taken = rulerPress(static_cast<QMouseEvent*>(event)); });
        break;
    case QEvent::MouseMove:
        // Moves without a drag are left to the panel.
        if (m_rulerDrag) {
            taken = true;
            runGuarded([&] {
                auto* mouse = static_cast<QMouseEvent*>(event);
                const QPoint e = m_editor->mapFrom(m_rulerPanel.data(), mouse->position().toPoint());
                m_editor->RouteMouseMove(mouse->modifiers(), e.x(), e.y());
            });
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_rulerDrag && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            taken = true;
            // Cleared before routing, so that a failure while the guide is placed cannot leave the
            // panel in a drag with no button held.
            m_rulerDrag = false;
            runGuarded([&] {
                auto* mouse = static_cast<QMouseEvent*>(event);
                const QPoint e = m_editor->mapFrom(m_rulerPanel.data(), mouse->position().toPoint());
                m_editor->RouteMouseUp(Qt::LeftButton, mouse->modifiers(), e.x(), e.y());
            });
        }
        break;
    default:
        break;
    }
    // True stops Qt from delivering the event to the panel itself.
    return taken;
}
