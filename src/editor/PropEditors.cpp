/*
 * Builds the controls of the property editors for position, rounding, line, fill, end points,
 * arrows, pictures, embedded objects, characters, text and margins, and keeps them in step with
 * the bound property object. Constructors create the widgets once; LoadControls then fills them,
 * handing length fields pointers to the property's own coordinate values. A user's change runs a
 * guarded handler that does nothing while no property is bound, writes the property, corrects
 * dependent values and calls Changed. The picture and text editors also look up a sibling editor
 * when bound and drop that link in Unbind. Loading blocks signals or sets a flag so that it does
 * not count as an edit.
 */
#include "editor/PropEditors.h"

#include "Hyper/Illust.h"
#include "controls/CoordEditor.h"
#include "controls/CtrlColor.h"
#include "controls/FontSelector.h"
#include "controls/Fonts.h"
#include "controls/MyColCmb.h"
#include "controls/MyCtrls.h"
#include "controls/MyRich.h"
#include "controls/MySpin.h"
#include "document/CardObject.h"
#include "editor/CharObject.h"
#include "editor/IllustObject.h"
#include "editor/OleObject.h"
#include "editor/PopupRichEdit.h"
#include "editor/ShapeProperties.h"
#include "platform/Application.h"
#include "platform/Canvas.h"
#include "platform/UserPrompts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include <cmath>

namespace {

// A radio group at least as large as it is drawn for the standard font, and as large as its
// buttons need with the font at hand.
void keepRoomForButtons(TMyRadioGroup* group, QSize drawn)
{
    // expandedTo takes the larger value of each dimension separately: a hint of 260×40 with a
    // drawn size of 240×48 gives 260×48.
    group->setMinimumSize(group->minimumSizeHint().expandedTo(drawn));
}

// Sample entries of the style and pattern lists: selected entries in the highlight colours,
// the others in the window colours.
class SampleDelegate : public QStyledItemDelegate {
public:
    using Draw = std::function<void(QPainter&, const QRect&, int row, const QColor& ink)>;
    SampleDelegate(QObject* parent, Draw draw) : QStyledItemDelegate(parent), m_draw(std::move(draw)) {}

    // Draws the whole entry itself and does not call the base class, so the item's text and
    // standard decoration play no part. What is drawn depends on the row number alone.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        // The painter serves the other entries of the list too, and the draw functions leave their
        // own pen and brush in it; save and restore keep these from reaching the next entry.
        painter->save();
        painter->fillRect(option.rect, selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
        m_draw(*painter, option.rect, index.row(),
               selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text));
        painter->restore();
    }
    // The fixed heights of the style and pattern lists count on 18 pixels a row: 5 * 18 + 6 for
    // five line styles, 4 * 18 + 6 for four visible patterns. A change here has to be made there
    // as well.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(80, 18); }

private:
    Draw m_draw;
};

QString noneText() { return QStringLiteral("  なし"); }

// The items stay without text because SampleDelegate paints them by row number. The count must not
// exceed the rows the list's draw function knows, as it indexes a fixed table with the row.
void fillSampleList(QListWidget* list, int count)
{
    for (int i = 0; i < count; ++i)
        list->addItem(QString());
}

// Selects a row without telling the list's listeners.
void selectRow(QListWidget* list, int row)
{
    // A row past the end clears the selection instead of picking a wrong entry: row 5 in a list of
    // five rows becomes -1. A row of -1, as PatternRow gives for an unknown style, passes through
    // with the same effect.
    const QSignalBlocker block(list);
    list->setCurrentRow(row < list->count() ? row : -1);
}

// Checks a button (or check box) without telling its listeners.
void setChecked(QAbstractButton* button, bool on)
{
    const QSignalBlocker block(button);
    button->setChecked(on);
}

// The combos' changed signal is what the editors store a colour on, so it is blocked here; a
// colour set while loading must not be taken for the user's choice.
void setColor(TMyColorComboBox* combo, quint32 color)
{
    const QSignalBlocker block(combo);
    combo->SetColor(color);
}

// The picture of the picture editor, fitted into the box with its proportions.
class TIllustBox : public QWidget {
public:
    using QWidget::QWidget;
    // Shared with the bound property. showLabels sets it and Unbind clears it, so the box does not
    // hold on to a picture after the edit. While it is null just the background is painted.
    std::shared_ptr<I_Illust> Illust;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        runGuarded([&] {
            WidgetCanvas canvas(this, event->region());
            QPainter* painter = canvas.painter();
            painter->fillRect(rect(), palette().color(QPalette::Base));
            if (!Illust || Illust->GetWidth() <= 0 || Illust->GetHeight() <= 0)
                return;
            // The smaller ratio makes the picture fit in both directions, and the rest is split
            // evenly on both sides. A 200×100 picture in the 96×96 box gets scale 0.48, so it is
            // drawn 96×48 at x 0, y 24. The lower bound of 1 keeps a very flat or narrow picture
            // from shrinking to nothing.
            const double scale = std::min(double(width()) / Illust->GetWidth(), double(height()) / Illust->GetHeight());
            const int w = std::max(1, int(Illust->GetWidth() * scale));
            const int h = std::max(1, int(Illust->GetHeight() * scale));
            const int x = (width() - w) / 2;
            const int y = (height() - h) / 2;
            const TRect box{x, y, x + w, y + h};
            Illust->Draw(canvas, box, TRect{0, 0, width(), height()}, 0, nullptr);
        });
    }
};

} // namespace

// --- frame --------------------------------------------------------------------------------------

TPropEditorFrame::TPropEditorFrame(const TPropertyClass& cls, QWidget* parent)
    : TPropEditor(cls), m_frame(new QWidget(parent)), m_frameGuard(m_frame)
{
    // The layout has to be a QGridLayout: addLength and the derived constructors cast
    // m_frame->layout() to one without a check.
    auto* grid = new QGridLayout(m_frame);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
}

// The frame may already have gone with its parent widget. The guard then reads null and the delete
// does nothing; deleting through m_frame would free it twice.
TPropEditorFrame::~TPropEditorFrame()
{
    // The controls go with the editor whose handlers they call.
    delete m_frameGuard.data();
}

// The length fields point straight at values inside the property object, so they are detached
// before that object can go away. The bound property pointer is not cleared here, and
// TOlePropEditor::Unbind still uses it after calling this method.
void TPropEditorFrame::Unbind()
{
    for (auto& field : m_lengths)
        field->SetValue(nullptr);
}

// The column counts pairs of label and field: column 0 uses grid columns 0 and 1, column 1 uses 2
// and 3. m_lengths owns the field; the returned pointer stays good when the vector grows, because
// the vector moves the unique_ptr and not the field itself.
TCoordEditor* TPropEditorFrame::addLength(const QString& label, int row, int column, int options)
{
    auto* grid = static_cast<QGridLayout*>(m_frame->layout());
    auto* text = new QLabel(label, m_frame);
    grid->addWidget(text, row, column * 2, Qt::AlignRight | Qt::AlignVCenter);
    auto* panel = new QFrame(m_frame);
    panel->setFixedSize(118, 24);
    grid->addWidget(panel, row, column * 2 + 1);
    m_lengths.push_back(std::make_unique<TCoordEditor>(panel, options));
    // The field's colour is set as enabling and disabling set it, so that it looks the same
    // before and after its first disabling.
    SetControlColor(m_lengths.back()->Edit(), clWindow);
    return m_lengths.back().get();
}

void TPropEditorFrame::bindCheck(QCheckBox* box, std::function<void(bool checked)> store,
                                 std::function<void(bool checked)> after)
{
    // Qt emits clicked for the user's clicks but not for setChecked, so loading a box does not
    // store anything. Using m_frame as the context object ends the connection together with the
    // frame.
    QObject::connect(box, &QCheckBox::clicked, m_frame, [this, box, store, after](bool checked) {
        runGuarded([&] {
            if (!BoundProperty())
                return;
            // The order matters: Changed reports a property that already holds the new value, and
            // the optional last step may then change another editor, which sends its own report.
            store(checked);
            Changed(box);
            if (after)
                after(checked);
        });
    });
}

// --- position and size -------------------------------------------------------------------------

TRectPropEditor::TRectPropEditor(QWidget* parent) : TPropEditorFrame(TRectProperty::ClassInfo(), parent)
{
    // The four edges accept negative values, the width and the height do not.
    const int neg = TCoordEditor::AllowNegative;
    m_fields[Left] = addLength(QStringLiteral("左"), 0, 0, neg);
    m_fields[Top] = addLength(QStringLiteral("上"), 0, 1, neg);
    m_fields[Right] = addLength(QStringLiteral("右"), 1, 0, neg);
    m_fields[Bottom] = addLength(QStringLiteral("下"), 1, 1, neg);
    m_fields[Width] = addLength(QStringLiteral("幅"), 2, 0, 0);
    m_fields[Height] = addLength(QStringLiteral("高さ"), 2, 1, 0);
    static_cast<QGridLayout*>(m_frame->layout())->setRowStretch(3, 1);
    // The loop index is turned back into a Field, so the six enumerators have to run from 0 to 5
    // without gaps.
    for (int i = 0; i < 6; ++i)
        m_fields[i]->OnChange = [this, i](TCoordEditor&) { runGuarded([&] { fieldChanged(Field(i)); }); };
}

TRectPropEditor::~TRectPropEditor() = default;

// Null while nothing is bound, which callers test. The cast holds because the editor was
// constructed for the class TRectProperty.
TRectProperty* TRectPropEditor::Property() const { return static_cast<TRectProperty*>(BoundProperty()); }

void TRectPropEditor::LoadControls(TObjProperty& property)
{
    TCoordRect& rect = static_cast<TRectProperty&>(property).Rect;
    // The property stores edges only. Width and height are worked out into members of the editor,
    // so that their two fields have values to point at like the other four.
    m_width.SetValue(rect.GetRight().GetValue() - rect.GetLeft().GetValue());
    m_height.SetValue(rect.GetBottom().GetValue() - rect.GetTop().GetValue());
    // The rectangle as last accepted; fieldChanged compares against it to tell a change of size
    // from a mere move.
    m_before = rect;
    m_fields[Left]->SetValue(&rect.GetLeft());
    m_fields[Top]->SetValue(&rect.GetTop());
    m_fields[Right]->SetValue(&rect.GetRight());
    m_fields[Bottom]->SetValue(&rect.GetBottom());
    m_fields[Width]->SetValue(&m_width);
    m_fields[Height]->SetValue(&m_height);
    // Only positions take the card's origin as an offset. Width and height are differences of two
    // positions, in which the origin cancels out.
    m_fields[Left]->SetOffset(OriginX());
    m_fields[Right]->SetOffset(OriginX());
    m_fields[Top]->SetOffset(OriginY());
    m_fields[Bottom]->SetOffset(OriginY());
}

// Hands all six values to the fields again, because one edit can change several of them and the
// fields would go on showing the old numbers. A property must be bound.
void TRectPropEditor::showAll()
{
    TCoordRect& rect = Property()->Rect;
    m_fields[Left]->SetValue(&rect.GetLeft());
    m_fields[Top]->SetValue(&rect.GetTop());
    m_fields[Right]->SetValue(&rect.GetRight());
    m_fields[Bottom]->SetValue(&rect.GetBottom());
    m_fields[Width]->SetValue(&m_width);
    m_fields[Height]->SetValue(&m_height);
}

namespace {
// One axis of the position rules: the near edge, the far edge and the size, against the
// card's extent (no limit without a card size).
void applyAxis(int edited, qint32& nearEdge, qint32& farEdge, qint32& size, qint32 extent)
{
    // The argument edited tells which of the three values the user changed: 0 near edge, 1 size, 2
    // far edge. That value leads, and on return farEdge equals nearEdge + size in each case.
    const bool limit = extent > 0;
    switch (edited) {
    case 0:  // near edge moved: the size stays
        // The object is pushed back inside the card with its size unchanged: near edge 900 and
        // size 200 on an extent of 1000 give 800 to 1000. An object larger than the card starts at
        // 0 and reaches over the far side.
        if (limit && nearEdge + size > extent)
            nearEdge = std::max(extent - size, 0);
        farEdge = nearEdge + size;
        break;
    case 1:  // size typed
        // Here the near edge stays and the size gives way: near edge 900 with a typed size of 200
        // on an extent of 1000 leaves a size of 100.
        if (limit && nearEdge + size > extent)
            size = extent - nearEdge;
        farEdge = nearEdge + size;
        break;
    case 2:  // far edge moved
        // The far edge cannot pass the near one; typing 200 with the near edge at 300 gives 300
        // and a size of 0.
        farEdge = std::max(farEdge, nearEdge);
        // The far edge stops at the card's edge. If the near edge already lies beyond the card,
        // the limit is the near edge instead, so that the size becomes 0 and not negative: near
        // edge 1100 on an extent of 1000 gives a far edge of 1100.
        if (limit)
            farEdge = std::min(farEdge, std::max(extent, nearEdge));
        size = farEdge - nearEdge;
        break;
    }
}
} // namespace

// Runs after a field has put the typed number into the rectangle, m_width or m_height. It settles
// the edited axis with applyAxis, lets SizeFilter adjust the result, stores it, refreshes all
// fields and then reports the change. The report comes last so that listeners see a consistent
// rectangle.
void TRectPropEditor::fieldChanged(Field field)
{
    TRectProperty* property = Property();
    if (!property)
        return;
    TCoordRect& rect = property->Rect;
    qint32 l = rect.GetLeft().GetValue(), t = rect.GetTop().GetValue();
    qint32 r = rect.GetRight().GetValue(), b = rect.GetBottom().GetValue();
    qint32 w = m_width.GetValue(), h = m_height.GetValue();
    switch (field) {
    case Left: applyAxis(0, l, r, w, CardWidth()); break;
    case Width: applyAxis(1, l, r, w, CardWidth()); break;
    case Right: applyAxis(2, l, r, w, CardWidth()); break;
    case Top: applyAxis(0, t, b, h, CardHeight()); break;
    case Height: applyAxis(1, t, b, h, CardHeight()); break;
    case Bottom: applyAxis(2, t, b, h, CardHeight()); break;
    }
    TCoordRect proposed(l, t, r, b);
    const qint32 oldWidth = m_before.GetRight().GetValue() - m_before.GetLeft().GetValue();
    const qint32 oldHeight = m_before.GetBottom().GetValue() - m_before.GetTop().GetValue();
    // A move that leaves both sizes alone does not go through the filter, so a picture that keeps
    // its proportions can be moved without being resized.
    const bool sized = w != oldWidth || h != oldHeight;
    // The last argument tells the filter which side the user set: true for the width or the right
    // edge, so that the height has to follow, false when the width has to follow the height.
    if (SizeFilter && sized)
        SizeFilter(m_before, proposed, field == Width || field == Right);
    rect = proposed;
    // Computed again from the stored rectangle, since the filter may have replaced the proposal
    // and w and h may no longer match it.
    m_width.SetValue(rect.GetRight().GetValue() - rect.GetLeft().GetValue());
    m_height.SetValue(rect.GetBottom().GetValue() - rect.GetTop().GetValue());
    m_before = rect;
    showAll();
    Changed(m_fields[field]);
}

// Takes the rectangle as it is: neither the card limits nor SizeFilter are applied. The picture
// editor installs that filter and also calls this method, so its own result is not sent back to it
// for correction. It still counts as an edit and is reported without a sender.
void TRectPropEditor::SetRect(const TCoordRect& rect)
{
    TRectProperty* property = Property();
    if (!property)
        return;
    property->Rect = rect;
    m_width.SetValue(rect.GetRight().GetValue() - rect.GetLeft().GetValue());
    m_height.SetValue(rect.GetBottom().GetValue() - rect.GetTop().GetValue());
    m_before = rect;
    showAll();
    Changed();
}

// --- rounding -----------------------------------------------------------------------------------

TRoundPropEditor::TRoundPropEditor(QWidget* parent) : TPropEditorFrame(TRoundProperty::ClassInfo(), parent)
{
    auto* grid = static_cast<QGridLayout*>(m_frame->layout());
    m_same = new QCheckBox(QStringLiteral("縦・横を同じ値にする"), m_frame);
    grid->addWidget(m_same, 0, 0, 1, 4);
    m_x = addLength(QStringLiteral("横"), 1, 0, 0);
    m_y = addLength(QStringLiteral("縦"), 2, 0, 0);
    m_zero = new QPushButton(QStringLiteral("０に戻す"), m_frame);
    grid->addWidget(m_zero, 3, 1, Qt::AlignLeft);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(3, 1);
    // The box shows the opposite of the stored flag. Ticking it leaves the radii as they are; they
    // become equal at the next change of either field.
    bindCheck(m_same, [this](bool checked) { property().Independent = !checked; });
    // The argument fromX tells which field was edited, and with linked radii its value is copied
    // to the other one: typing 300 across with 100 down makes both 300. Both fields are then
    // refreshed, as the user typed into just one.
    const auto linked = [this](bool fromX) {
        if (!BoundProperty())
            return;
        TRoundProperty& p = property();
        if (!p.Independent) {
            if (fromX)
                p.Radius.GetY().SetValue(p.Radius.GetX().GetValue());
            else
                p.Radius.GetX().SetValue(p.Radius.GetY().GetValue());
            m_x->SetValue(&p.Radius.GetX());
            m_y->SetValue(&p.Radius.GetY());
        }
        Changed(fromX ? m_x : m_y);
    };
    m_x->OnChange = [linked](TCoordEditor&) { runGuarded([&] { linked(true); }); };
    m_y->OnChange = [linked](TCoordEditor&) { runGuarded([&] { linked(false); }); };
    QObject::connect(m_zero, &QPushButton::clicked, m_frame, [this] {
        runGuarded([this] {
            if (!BoundProperty())
                return;
            // Both radii go to 0 whether they are linked or not; the flag for independent radii
            // stays as it is.
            property().Radius.SetPoint(0, 0);
            m_x->SetValue(&property().Radius.GetX());
            m_y->SetValue(&property().Radius.GetY());
            Changed(m_zero);
        });
    });
}

// Dereferences the bound property without a check, so handlers test BoundProperty first. The same
// holds for the property methods of the other editors here.
TRoundProperty& TRoundPropEditor::property() const { return static_cast<TRoundProperty&>(*BoundProperty()); }

void TRoundPropEditor::LoadControls(TObjProperty& bound)
{
    auto& p = static_cast<TRoundProperty&>(bound);
    setChecked(m_same, !p.Independent);
    m_x->SetValue(&p.Radius.GetX());
    m_y->SetValue(&p.Radius.GetY());
}

// --- line ---------------------------------------------------------------------------------------

TLinePropEditor::TLinePropEditor(QWidget* parent, bool withNone) : TPropEditorFrame(TLineProperty::ClassInfo(), parent)
{
    auto* grid = static_cast<QGridLayout*>(m_frame->layout());
    grid->addWidget(new QLabel(QStringLiteral("色"), m_frame), 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_color = new TMyColorComboBox(m_frame);
    // A missing line is a style in this editor and not a colour, hence no transparent entry.
    m_color->SetShowTransparent(false);
    m_color->setFixedSize(60, 22);
    grid->addWidget(m_color, 0, 1);
    m_width = addLength(QStringLiteral("太さ"), 1, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("線種"), m_frame), 2, 0, Qt::AlignRight | Qt::AlignTop);
    m_styles = new QListWidget(m_frame);
    m_styles->setObjectName(QStringLiteral("LineStyleList"));
    m_styles->setFixedSize(118, withNone ? 6 * 18 + 6 : 5 * 18 + 6);
    m_styles->setItemDelegate(new SampleDelegate(m_styles, [](QPainter& p, const QRect& r, int row, const QColor& ink) {
        // The row number is the style value itself. The row without a line has to return first, as
        // the pen table below holds just the five drawn styles.
        if (row == lsClear) {
            p.setPen(ink);
            p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, noneText());
            return;
        }
        static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                              Qt::DashDotDotLine};
        p.setPen(QPen(ink, 1, styles[row]));
        const int y = r.center().y();
        p.drawLine(r.left() + 4, y, r.right() - 4, y);
    }));
    fillSampleList(m_styles, withNone ? 6 : 5);
    grid->addWidget(m_styles, 2, 1);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(2, 1);

    QObject::connect(m_color, &TMyColorComboBox::changed, m_frame, [this] {
        runGuarded([this] {
            if (!BoundProperty())
                return;
            TLineProperty& p = property();
            const quint32 chosen = m_color->Color();
            // Choosing the colour that is already set is no edit: the object is not marked
            // modified, and a cleared line stays cleared.
            if (qint32(chosen) == p.Color)
                return;
            p.Color = qint32(chosen);
            // Choosing another colour for an object without a line makes the line appear as solid.
            // The row is selected with signals blocked, because styleChosen would otherwise report
            // the same action a second time.
            if (p.Style == lsClear) {
                p.Style = lsSolid;
                selectRow(m_styles, lsSolid);
                m_width->SetEnabled(true);
            }
            Changed(m_color);
        });
    });
    m_width->OnChange = [this](TCoordEditor&) {
        runGuarded([this] {
            if (!BoundProperty())
                return;
            TLineProperty& p = property();
            // The smallest width is 1, so 0 cannot be used to hide the line; that is what the
            // style is for. The field is given the value again so that it shows the corrected
            // number.
            if (p.Width.GetValue() <= 0) {
                p.Width.SetValue(1);
                m_width->SetValue(&p.Width);
            }
            Changed(m_width);
        });
    };
    QObject::connect(m_styles, &QListWidget::currentRowChanged, m_frame,
                     [this](int row) { runGuarded([&] { styleChosen(row); }); });
}

TLineProperty& TLinePropEditor::property() const { return static_cast<TLineProperty&>(*BoundProperty()); }

void TLinePropEditor::styleChosen(int row)
{
    // The list reports row -1 when it loses its selection, which is no style to store.
    if (!BoundProperty() || row < 0)
        return;
    property().Style = quint8(row);
    // A width can be set for solid lines only. The same rule is applied in LoadControls and when a
    // colour brings a cleared line back.
    m_width->SetEnabled(row == lsSolid);
    Changed(m_styles);
}

void TLinePropEditor::LoadControls(TObjProperty& bound)
{
    auto& p = static_cast<TLineProperty&>(bound);
    setColor(m_color, quint32(p.Color));
    m_width->SetValue(&p.Width);
    // The list and the width field follow StyleForUse() instead of the raw Style. Nothing is
    // written back here, so the stored style stays until the user chooses one.
    selectRow(m_styles, p.StyleForUse());
    m_width->SetEnabled(p.StyleForUse() == lsSolid);
}

// --- fill ---------------------------------------------------------------------------------------

namespace {
// Gives the style for each row of the pattern list. The brush table in the list's draw function is
// indexed by the same row, so the two must keep the same order. fsClear comes last because it has
// no brush there and is drawn as text.
const int kPatternStyles[] = {fsSolid, fsHorizontal, fsVertical, fsFDiagonal, fsBDiagonal, fsCross, fsDiagCross, fsClear};
}

// A row outside the list counts as solid.
int TFillPropEditor::PatternStyle(int row) { return row >= 0 && row < 8 ? kPatternStyles[row] : fsSolid; }

// The reverse of PatternStyle. A style that is not in the table gives -1, and selectRow then
// leaves the list without a selection.
int TFillPropEditor::PatternRow(int style)
{
    for (int row = 0; row < 8; ++row)
        if (kPatternStyles[row] == style)
            return row;
    return -1;
}

// The fill has two pages in a stack, and the page index matches the stored Kind: 0 for plain
// colour and pattern, 1 for gradient. The plain colour and the gradient's start colour are two
// controls for the same Color value; the end colour has its own.
TFillPropEditor::TFillPropEditor(QWidget* parent) : TPropEditorFrame(TFillProperty::ClassInfo(), parent)
{
    auto* grid = static_cast<QGridLayout*>(m_frame->layout());
    m_plainButton = new QToolButton(m_frame);
    m_plainButton->setText(QStringLiteral("単色"));
    m_plainButton->setCheckable(true);
    m_plainButton->setAutoExclusive(true);
    m_gradButton = new QToolButton(m_frame);
    m_gradButton->setText(QStringLiteral("グラデーション"));
    m_gradButton->setCheckable(true);
    m_gradButton->setAutoExclusive(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_plainButton);
    buttons->addWidget(m_gradButton);
    buttons->addStretch(1);
    grid->addLayout(buttons, 0, 0, 1, 2);
    m_pages = new QStackedWidget(m_frame);
    grid->addWidget(m_pages, 1, 0, 1, 2);
    grid->setRowStretch(2, 1);

    auto* plain = new QWidget;
    auto* plainGrid = new QGridLayout(plain);
    plainGrid->setContentsMargins(0, 0, 0, 0);
    plainGrid->addWidget(new QLabel(QStringLiteral("色"), plain), 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_plainColor = new TMyColorComboBox(plain);
    m_plainColor->setFixedSize(60, 22);
    plainGrid->addWidget(m_plainColor, 0, 1, Qt::AlignLeft);
    plainGrid->addWidget(new QLabel(QStringLiteral("模様"), plain), 1, 0, Qt::AlignRight | Qt::AlignTop);
    m_patterns = new QListWidget(plain);
    m_patterns->setObjectName(QStringLiteral("FillPatternList"));
    m_patterns->setFixedSize(118, 4 * 18 + 6);
    m_patterns->setItemDelegate(new SampleDelegate(m_patterns, [](QPainter& p, const QRect& r, int row, const QColor& ink) {
        if (kPatternStyles[row] == fsClear) {
            p.setPen(ink);
            p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, noneText());
            return;
        }
        static const Qt::BrushStyle brushes[] = {Qt::SolidPattern, Qt::HorPattern,   Qt::VerPattern,
                                                 Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern,
                                                 Qt::DiagCrossPattern};
        const QRect sample = r.adjusted(4, 3, -4, -3);
        p.setPen(ink);
        p.setBrush(QBrush(ink, brushes[row]));
        p.drawRect(sample.adjusted(0, 0, -1, -1));
    }));
    fillSampleList(m_patterns, 8);
    plainGrid->addWidget(m_patterns, 1, 1, Qt::AlignLeft);
    plainGrid->setRowStretch(2, 1);
    m_pages->addWidget(plain);

    auto* gradient = new QWidget;
    auto* gradGrid = new QGridLayout(gradient);
    gradGrid->setContentsMargins(0, 0, 0, 0);
    gradGrid->addWidget(new QLabel(QStringLiteral("開始色"), gradient), 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_startColor = new TMyColorComboBox(gradient);
    m_startColor->SetShowTransparent(false);
    m_startColor->setFixedSize(60, 22);
    gradGrid->addWidget(m_startColor, 0, 1, Qt::AlignLeft);
    gradGrid->addWidget(new QLabel(QStringLiteral("終了色"), gradient), 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_endColor = new TMyColorComboBox(gradient);
    m_endColor->SetShowTransparent(false);
    m_endColor->setFixedSize(60, 22);
    gradGrid->addWidget(m_endColor, 1, 1, Qt::AlignLeft);
    m_gradGroup = new TMyRadioGroup(gradient);
    m_gradGroup->SetCaption(QStringLiteral("パターン"));
    m_gradGroup->SetItems({QStringLiteral("縦"), QStringLiteral("横"), QStringLiteral("右斜め"), QStringLiteral("左斜め"),
                           QStringLiteral("放射"), QStringLiteral("同心")});
    m_gradGroup->SetColumns(3);
    m_gradGroup->setFixedSize(250, 76);
    gradGrid->addWidget(m_gradGroup, 2, 0, 1, 2, Qt::AlignLeft);
    gradGrid->setRowStretch(3, 1);
    m_pages->addWidget(gradient);

    // Makes a handler that checks the binding, runs the action on the property and then reports
    // the change, so an action can rely on a bound property and must not call Changed itself.
    // Sender and action are captured by value because the handler outlives this constructor.
    const auto guarded = [this](QObject* sender, std::function<void(TFillProperty&)> action) {
        return [this, sender, action] {
            runGuarded([&] {
                if (!BoundProperty())
                    return;
                action(property());
                Changed(sender);
            });
        };
    };
    QObject::connect(m_plainButton, &QToolButton::clicked, m_frame, guarded(m_plainButton, [this](TFillProperty& p) {
                         p.Kind = 0;
                         m_pages->setCurrentIndex(0);
                         showPatternRow();
                     }));
    QObject::connect(m_gradButton, &QToolButton::clicked, m_frame, guarded(m_gradButton, [this](TFillProperty& p) {
                         // The colour may have been changed on the plain page since loading, so
                         // the start colour is taken over from the property at the moment of
                         // switching.
                         setColor(m_startColor, quint32(p.Color));
                         m_pages->setCurrentIndex(1);
                         p.Kind = 1;
                         // A gradient goes with the solid style: a pattern or a cleared fill
                         // chosen earlier is dropped, and it does not come back on return to the
                         // plain page.
                         p.Style = fsSolid;
                         showPatternRow();
                     }));
    QObject::connect(m_plainColor, &TMyColorComboBox::changed, m_frame, guarded(m_plainColor, [this](TFillProperty& p) {
                         const quint32 chosen = m_plainColor->Color();
                         // The transparent entry is stored as a style and not as a colour, so
                         // Color keeps its last real value. A real colour makes a cleared fill
                         // solid again but leaves any other pattern alone.
                         if (chosen == NoneColor) {
                             p.Style = fsClear;
                         } else {
                             p.Color = qint32(chosen);
                             if (p.Style == fsClear)
                                 p.Style = fsSolid;
                         }
                         showPatternRow();
                     }));
    QObject::connect(m_patterns, &QListWidget::currentRowChanged, m_frame, [this](int row) {
        runGuarded([&] {
            if (!BoundProperty() || row < 0)
                return;
            property().Style = quint8(PatternStyle(row));
            Changed(m_patterns);
        });
    });
    QObject::connect(m_startColor, &TMyColorComboBox::changed, m_frame,
                     guarded(m_startColor, [this](TFillProperty& p) { p.Color = qint32(m_startColor->Color()); }));
    QObject::connect(m_endColor, &TMyColorComboBox::changed, m_frame,
                     guarded(m_endColor, [this](TFillProperty& p) { p.EndColor = qint32(m_endColor->Color()); }));
    QObject::connect(m_gradGroup, &TMyRadioGroup::clicked, m_frame, guarded(m_gradGroup, [this](TFillProperty& p) {
                         // The index is stored in a quint8, where -1 would turn into 255, so a
                         // negative index counts as the first pattern.
                         p.GradPattern = quint8(std::max(0, m_gradGroup->ItemIndex()));
                     }));
}

TFillProperty& TFillPropEditor::property() const { return static_cast<TFillProperty&>(*BoundProperty()); }

// Selects without signals, as the list's handler would store the style and report a change of its
// own. A property must be bound.
void TFillPropEditor::showPatternRow() { selectRow(m_patterns, PatternRow(property().StyleForUse())); }

void TFillPropEditor::LoadControls(TObjProperty& bound)
{
    auto& p = static_cast<TFillProperty&>(bound);
    const bool gradient = p.IsGradient();
    // These two need no signal blocker: their handlers listen to clicked, which setChecked does
    // not emit.
    m_plainButton->setChecked(!gradient);
    m_gradButton->setChecked(gradient);
    m_pages->setCurrentIndex(gradient ? 1 : 0);
    setColor(m_plainColor, quint32(p.Color));
    setColor(m_startColor, quint32(p.Color));
    setColor(m_endColor, quint32(p.EndColor));
    {
        const QSignalBlocker block(m_gradGroup);
        m_gradGroup->SetItemIndex(p.PatternForUse());
    }
    selectRow(m_patterns, PatternRow(p.StyleForUse()));
}

// --- end points ---------------------------------------------------------------------------------

TStEdPropEditor::TStEdPropEditor(QWidget* parent) : TPropEditorFrame(TStEdProperty::ClassInfo(), parent)
{
    const int neg = TCoordEditor::AllowNegative;
    m_fields[0] = addLength(QStringLiteral("始点 X"), 0, 0, neg);
    m_fields[1] = addLength(QStringLiteral("始点 Y"), 1, 0, neg);
    m_fields[2] = addLength(QStringLiteral("終点 X"), 2, 0, neg);
    m_fields[3] = addLength(QStringLiteral("終点 Y"), 3, 0, neg);
    static_cast<QGridLayout*>(m_frame->layout())->setRowStretch(4, 1);
    // The index names the coordinate in the labels, the fields and GetCoordinates alike: 0 and 1
    // are X and Y of the start, 2 and 3 of the end. Even numbers are therefore X, which the offset
    // and the limit below rely on.
    for (int i = 0; i < 4; ++i)
        m_fields[i]->OnChange = [this, i](TCoordEditor&) { runGuarded([&] { fieldChanged(i); }); };
}

void TStEdPropEditor::LoadControls(TObjProperty& bound)
{
    auto& p = static_cast<TStEdProperty&>(bound);
    for (int i = 0; i < 4; ++i) {
        m_fields[i]->SetValue(&p.GetCoordinates(i));
        m_fields[i]->SetOffset(i % 2 == 0 ? OriginX() : OriginY());
    }
}

void TStEdPropEditor::fieldChanged(int index)
{
    if (!BoundProperty())
        return;
    auto& p = static_cast<TStEdProperty&>(*BoundProperty());
    TCoordValue& value = p.GetCoordinates(index);
    // Each coordinate has just an upper limit, the card's width or height: 9500 on a card 9100
    // wide becomes 9100. Negative values stay, and a card size of 0 means no limit. The other end
    // point is not moved along.
    const qint32 limit = index % 2 == 0 ? CardWidth() : CardHeight();
    if (limit > 0 && value.GetValue() > limit) {
        value.SetValue(limit);
        m_fields[index]->SetValue(&value);
    }
    Changed(m_fields[index]);
}

// --- arrows -------------------------------------------------------------------------------------

TArrowPropEditor::TArrowPropEditor(QWidget* parent) : TPropEditorFrame(TArrowProperty::ClassInfo(), parent)
{
    auto* grid = static_cast<QGridLayout*>(m_frame->layout());
    m_type = new TMyRadioGroup(m_frame);
    m_type->SetCaption(QStringLiteral("矢印"));
    m_type->SetItems({QStringLiteral("なし"), QStringLiteral("始点"), QStringLiteral("終点"), QStringLiteral("両方")});
    m_type->SetColumns(4);
    keepRoomForButtons(m_type, QSize(240, 48));
    grid->addWidget(m_type, 0, 0, 1, 4, Qt::AlignLeft);
    m_size = addLength(QStringLiteral("大きさ"), 1, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("角度"), m_frame), 2, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_angle = new TMySpinEdit(m_frame);
    m_angle->SetMinValue(1);
    m_angle->SetMaxValue(89);
    m_angle->setFixedWidth(60);
    grid->addWidget(m_angle, 2, 1, Qt::AlignLeft);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(3, 1);
    QObject::connect(m_type, &TMyRadioGroup::clicked, m_frame, [this] {
        runGuarded([this] {
            if (!BoundProperty())
                return;
            property().ArrowType = quint8(std::max(0, m_type->ItemIndex()));
            enableDetails();
            Changed(m_type);
        });
    });
    m_size->OnChange = [this](TCoordEditor&) {
        runGuarded([this] {
            if (BoundProperty())
                Changed(m_size);
        });
    };
    QObject::connect(m_angle, &TMySpinEdit::changed, m_frame, [this] {
        runGuarded([this] {
            if (!BoundProperty())
                return;
            // The value passes through Clamp before it is narrowed to quint8, where a number such
            // as 300 would turn into 44.
            property().ArrowAngle = quint8(m_angle->Clamp(m_angle->Value()));
            Changed(m_angle);
        });
    });
}

TArrowProperty& TArrowPropEditor::property() const { return static_cast<TArrowProperty&>(*BoundProperty()); }

// Size and angle matter only if there is an arrow, so both are disabled for type 0 and also while
// nothing is bound. The angle box gets its background by hand; it is taken from the application's
// palette and not from the box, so that enabling brings the normal colour back.
void TArrowPropEditor::enableDetails()
{
    const bool on = BoundProperty() && property().ArrowType != 0;
    m_size->SetEnabled(on);
    m_angle->setEnabled(on);
    QPalette palette = m_angle->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(on ? QPalette::Base : QPalette::Button));
    m_angle->setPalette(palette);
}

// enableDetails at the end reads the bound property and not the argument. The method therefore
// relies on the property being stored as bound before it is called; other LoadControls methods
// that use property() need the same.
void TArrowPropEditor::LoadControls(TObjProperty& bound)
{
    auto& p = static_cast<TArrowProperty&>(bound);
    {
        const QSignalBlocker block(m_type);
        m_type->SetItemIndex(p.ArrowType);
    }
    m_size->SetValue(&p.ArrowSize);
    {
        const QSignalBlocker block(m_angle);
        m_angle->SetValue(p.ArrowAngle);
    }
    enableDetails();
}

// --- picture ------------------------------------------------------------------------------------

TIllustSaveDialog& IllustSaveDialog()
{
    // Returned by reference, so that a different function can be put in place of this file dialog.
    static TIllustSaveDialog dialog = [](const QString& defaultExt, const QString& folder,
                                         const QString& filter) -> std::optional<QString> {
        QFileDialog dialog(QApplication::activeWindow(), QString(), folder, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // SaveToFile asks about overwriting itself; without this option the user would be asked
        // twice.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDefaultSuffix(defaultExt);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front();
    };
    return dialog;
}

// Empty until someone sets it, and SaveToFile tests for that, since calling an empty std::function
// throws.
std::function<QString()>& IllustFolderSource()
{
    static std::function<QString()> source;
    return source;
}

TIllustPropEditor::TIllustPropEditor(QWidget* parent) : TPropEditorFrame(TIllustProperty::ClassInfo(), parent)
{
    auto* grid = static_cast<QGridLayout*>(m_frame->layout());
    m_picture = new TIllustBox(m_frame);
    m_picture->setFixedSize(96, 96);
    grid->addWidget(m_picture, 0, 0, 3, 1, Qt::AlignTop);
    m_kind = new QLabel(m_frame);
    m_kind->setObjectName(QStringLiteral("KindLabel"));
    m_size = new QLabel(m_frame);
    m_size->setObjectName(QStringLiteral("SizeLabel"));
    grid->addWidget(m_kind, 0, 1);
    grid->addWidget(m_size, 1, 1);
    m_select = new QPushButton(QStringLiteral("画像の選択"), m_frame);
    m_save = new QPushButton(QStringLiteral("ファイルに保存"), m_frame);
    grid->addWidget(m_select, 3, 0);
    grid->addWidget(m_save, 3, 1, Qt::AlignLeft);
    m_transparent = new QCheckBox(QStringLiteral("背景色を透過にする"), m_frame);
    m_keepAspect = new QCheckBox(QStringLiteral("縦横比を保持する"), m_frame);
    grid->addWidget(m_transparent, 4, 0, 1, 2);
    grid->addWidget(m_keepAspect, 5, 0, 1, 2);
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(2, 1);

    QObject::connect(m_select, &QPushButton::clicked, m_frame, [this] { runGuarded([this] { SelectPicture(); }); });
    QObject::connect(m_save, &QPushButton::clicked, m_frame, [this] { runGuarded([this] { SaveToFile(); }); });
    bindCheck(m_transparent, [this](bool checked) { property().Transparent = checked; });
    bindCheck(m_keepAspect, [this](bool checked) { property().KeepAspect = checked; },
              [this](bool checked) {
                  if (checked) {
                      // Ticking fits the rectangle to the picture, and FitAspect remembers the one
                      // it started from. Unticking brings that rectangle back.
                      FitAspect();
                  } else if (m_saved) {
                      // Copied first, because the reset destroys the stored value that is still
                      // needed for SetRect.
                      const TCoordRect saved = *m_saved;
                      m_saved.reset();
                      if (m_rectEditor)
                          m_rectEditor->SetRect(saved);
                  }
              });
}

// The filter holds the address of this editor, so it must not stay behind in the rectangle editor.
// After Unbind the pointer is null and there is nothing left to do.
TIllustPropEditor::~TIllustPropEditor()
{
    if (m_rectEditor)
        m_rectEditor->SizeFilter = nullptr;
}

TIllustProperty& TIllustPropEditor::property() const { return static_cast<TIllustProperty&>(*BoundProperty()); }

// A rectangle remembered from an earlier edit belongs to another object and is dropped first. If
// the current panel set has no rectangle editor, m_rectEditor is null and FitAspect does nothing.
// Otherwise the filter ties later size changes to the picture's proportions until Unbind removes
// it.
void TIllustPropEditor::Bind(TObjProperty* bound, TCardObject* card, TPropEditDlgCtrl* controller)
{
    m_saved.reset();
    TPropEditorFrame::Bind(bound, card, controller);
    m_rectEditor = controller ? controller->FindEditor<TRectPropEditor>() : nullptr;
    if (m_rectEditor)
        m_rectEditor->SizeFilter = [this](const TCoordRect& old, TCoordRect& proposed, bool widthEdited) {
            correctSize(old, proposed, widthEdited);
        };
}

void TIllustPropEditor::Unbind()
{
    TPropEditorFrame::Unbind();
    if (m_rectEditor)
        m_rectEditor->SizeFilter = nullptr;
    m_rectEditor = nullptr;
    // Lets go of the picture, which is shared and would otherwise stay in memory until the next
    // edit.
    static_cast<TIllustBox*>(m_picture)->Illust.reset();
    m_picture->update();
}

void TIllustPropEditor::LoadControls(TObjProperty& bound)
{
    auto& p = static_cast<TIllustProperty&>(bound);
    setChecked(m_transparent, p.Transparent);
    setChecked(m_keepAspect, p.KeepAspect);
    showLabels();
}

void TIllustPropEditor::showLabels()
{
    const std::shared_ptr<I_Illust>& illust = property().Illust;
    static_cast<TIllustBox*>(m_picture)->Illust = illust;
    m_picture->update();
    // The choice is offered only for pictures that can have a transparent background; without a
    // picture it is hidden too.
    m_transparent->setVisible(illust && illust->CanBeTransparent());
    if (!illust) {
        m_kind->clear();
        m_size->clear();
        m_save->setEnabled(false);
        return;
    }
    const quint8 type = illust->GetImageType();
    // The type number comes from the picture and is checked against the name table before it is
    // used as an index; an unknown type shows no name.
    m_kind->setText(type < IllustTypeNames.size() ? IllustTypeNames[type] : QString());
    m_size->setText(QStringLiteral("%1×%2ﾋﾟｸｾﾙ").arg(illust->GetWidth()).arg(illust->GetHeight()));
    m_save->setEnabled(true);
}

// Replaces the picture with one from the selector. A missing selector or no choice ends the action
// without a change. After that the new picture is reported before the rectangle is fitted, since
// FitAspect works with the new picture's proportions and reports its own change through SetRect.
void TIllustPropEditor::SelectPicture()
{
    if (!BoundProperty())
        return;
    I_IllustSelector* selector = DrawIllustPlugins().Selector();
    if (!selector)
        return;
    bool keepAspect = property().KeepAspect;
    std::shared_ptr<I_Illust> chosen = selector->SelectIllust(keepAspect);
    if (!chosen)
        return;
    property().SetIllust(std::move(chosen));
    // Read again because a different picture was just set; the box has to show what the property
    // holds now.
    setChecked(m_transparent, property().Transparent);
    showLabels();
    Changed(m_select);
    if (property().KeepAspect)
        FitAspect();
}

// Gives the rectangle the picture's proportions while keeping its area and centre as far as the
// card allows. A 200×100 picture on a 9000×5000 card, with a rectangle from 1000, 1000 to 2000,
// 3000, has an area of 2000000 to keep. The result is 2000×1000 around the centre 1500, 2000, so
// it runs from 500, 1500 to 2500, 2500.
void TIllustPropEditor::FitAspect()
{
    if (!BoundProperty() || !m_rectEditor || !m_rectEditor->Property())
        return;
    const std::shared_ptr<I_Illust>& illust = property().Illust;
    if (!illust)
        return;
    const double pw = illust->GetWidth();
    const double ph = illust->GetHeight();
    const double cardW = CardWidth();
    const double cardH = CardHeight();
    // A picture without extent has no proportions to keep.
    if (pw <= 0 || ph <= 0 || cardW <= 0 || cardH <= 0)
        return;
    // Later fits start again from the rectangle that was there before the first one. Choosing
    // several pictures in turn therefore does not build up rounding or shrinking, and unticking
    // the box can still restore the original.
    const TCoordRect base = m_saved ? *m_saved : m_rectEditor->Property()->Rect;
    m_saved = base;
    const double l = base.GetLeft().GetValue(), t = base.GetTop().GetValue();
    const double r = base.GetRight().GetValue(), b = base.GetBottom().GetValue();
    const double area = (r - l) * (b - t);
    // fw and fh are the largest size with the picture's proportions that fits the card. The full
    // card width is tried first; the test compares the two ratios by cross multiplication. A
    // 100×200 picture on a 9000×5000 card takes the second way and gets 2500×5000.
    double fw = cardW, fh = cardW * ph / pw;
    if (pw * cardH < ph * cardW) {  // relatively taller than the card
        fh = cardH;
        fw = cardH * pw / ph;
    }
    // Areas grow with the square of the scale, hence the root. The limit of 1 keeps the result
    // within the card, and the lower bound of 0 keeps a negative area, from a rectangle with
    // swapped edges, out of the square root.
    const double scale = std::min(1.0, std::sqrt(std::max(0.0, area) / (fw * fh)));
    const qint32 w = qint32(std::lround(fw * scale));
    const qint32 h = qint32(std::lround(fh * scale));
    qint32 left = qint32(std::lround((l + r) / 2 - w / 2.0));
    qint32 top = qint32(std::lround((t + b) / 2 - h / 2.0));
    // A centre near the card's edge would push the rectangle over it, so it is moved back inside.
    // There is room for this because the scale is at most 1.
    left = std::max<qint32>(0, std::min<qint32>(left, qint32(cardW) - w));
    top = std::max<qint32>(0, std::min<qint32>(top, qint32(cardH) - h));
    m_rectEditor->SetRect(TCoordRect(left, top, left + w, top + h));
}

// The size filter of the rectangle editor. The side the user set stays and the other is computed
// from the picture's proportions. The proposal is written at the very end, so each early return
// leaves the user's rectangle as it was.
void TIllustPropEditor::correctSize(const TCoordRect&, TCoordRect& proposed, bool widthEdited) const
{
    if (!BoundProperty() || !property().KeepAspect || !property().Illust)
        return;
    const qint64 pw = property().Illust->GetWidth();
    const qint64 ph = property().Illust->GetHeight();
    if (pw <= 0 || ph <= 0)
        return;
    qint32 l = proposed.GetLeft().GetValue(), t = proposed.GetTop().GetValue();
    qint32 r = proposed.GetRight().GetValue(), b = proposed.GetBottom().GetValue();
    const qint32 limitW = CardWidth(), limitH = CardHeight();
    if (widthEdited) {
        // A 200×100 picture whose width is set to 1000 gets a height of 500, measured from the
        // unchanged top edge.
        const qint32 h = qint32(std::llround(double(r - l) * ph / pw));
        b = t + h;
        // Too low on the card, the object moves up: with a height of 500 and the top at 4800 on a
        // card 5000 high, it ends up from 4500 to 5000. Without a card height there is no limit.
        if (limitH > 0 && b > limitH) {
            b = limitH;
            t = limitH - h;
            if (t < 0)
                return;  // no room: the user's rectangle stands
        }
    } else {
        // The same rule with the axes exchanged: the width follows the height, the left edge
        // stays, and the object moves left if it would cross the right edge of the card.
        const qint32 w = qint32(std::llround(double(b - t) * pw / ph));
        r = l + w;
        if (limitW > 0 && r > limitW) {
            r = limitW;
            l = limitW - w;
            if (l < 0)
                return;
        }
    }
    proposed = TCoordRect(l, t, r, b);
}

void TIllustPropEditor::SaveToFile()
{
    if (!BoundProperty() || !property().Illust)
        return;
    // An own reference keeps the picture alive while the file dialog and the question are open.
    const std::shared_ptr<I_Illust> illust = property().Illust;
    const quint8 type = illust->GetImageType();
    const QString typeName = type < IllustTypeNames.size() ? IllustTypeNames[type] : QString();
    const QString ext = typeName.toLower();
    // Qt separates filter entries with two semicolons. A type name of JPG would give one entry for
    // *.jpg, followed by the one for all files.
    const QString filter = typeName + QStringLiteral("ﾌｧｲﾙ (*.") + ext + QStringLiteral(");;すべてのﾌｧｲﾙ (*.*)");
    const QString folder = IllustFolderSource() ? IllustFolderSource()() : QString();
    std::optional<QString> path = IllustSaveDialog()(ext, folder, filter);
    if (!path || path->isEmpty())
        return;
    // Any answer but yes ends the action with the existing file untouched.
    if (QFileInfo::exists(*path) &&
        UserPrompts::instance().question(PropEditorTexts::overwriteQuestion(), UserPrompts::YesNo) != UserPrompts::IdYes)
        return;
    // A failed save is shown to the user and goes no further. The property is not touched either
    // way, so saving does not count as an edit.
    try {
        illust->SaveImageToFile(*path);
    } catch (const Exception&) {
        UserPrompts::instance().error(PropEditorTexts::saveFailed());
    }
}

// --- embedded object ----------------------------------------------------------------------------

TOlePropEditor::TOlePropEditor(QWidget* parent) : TPropEditorFrame(TOleProperty::ClassInfo(), parent)
{
    auto* grid = static_cast<QGridLayout*>(m_frame->layout());
    m_kind = new QLabel(m_frame);
    m_kind->setObjectName(QStringLiteral("KindLabel"));
    m_size = new QLabel(m_frame);
    m_size->setObjectName(QStringLiteral("SizeLabel"));
    grid->addWidget(m_kind, 0, 0, 1, 2);
    grid->addWidget(m_size, 1, 0, 1, 2);
    m_edit = new QPushButton(QStringLiteral("OLE編集・操作"), m_frame);
    m_reinsert = new QPushButton(QStringLiteral("OLE再指定"), m_frame);
    grid->addWidget(m_edit, 2, 0);
    grid->addWidget(m_reinsert, 2, 1, Qt::AlignLeft);
    m_transparent = new QCheckBox(QStringLiteral("背景色を透過にする"), m_frame);
    m_keepAspect = new QCheckBox(QStringLiteral("縦横比を保持する"), m_frame);
    grid->addWidget(m_transparent, 3, 0, 1, 2);
    grid->addWidget(m_keepAspect, 4, 0, 1, 2);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(2, 1);
    m_menu = new QMenu(m_frame);

    QObject::connect(m_edit, &QPushButton::clicked, m_frame,
                     [this] { m_menu->popup(m_edit->mapToGlobal(QPoint(0, m_edit->height()))); });
    QObject::connect(m_reinsert, &QPushButton::clicked, m_frame, [this] { runGuarded([this] { Reinsert(); }); });
    bindCheck(m_transparent, [this](bool checked) { property().Transparent = checked; });
    // The flag is just stored; unlike in the picture editor, no rectangle is fitted here.
    bindCheck(m_keepAspect, [this](bool checked) { property().KeepAspect = checked; });
}

TOlePropEditor::~TOlePropEditor() = default;

TOleProperty& TOlePropEditor::property() const { return static_cast<TOleProperty&>(*BoundProperty()); }

QString TOlePropEditor::FormatExtent(qint32 width, qint32 height)
{
    // Extents come in hundredths of a millimetre: 10160 by 2540 is shown as 101.60×25.40mm.
    return QStringLiteral("%1×%2mm").arg(width / 100.0, 0, 'f', 2).arg(height / 100.0, 0, 'f', 2);
}

// Puts viewChanged in place of the property's own OnChange handler and keeps the old one, which
// viewChanged goes on calling and Unbind puts back. This has to follow the base call, as
// property() needs the binding. The cleared flag makes RunVerb prepare the new object again.
void TOlePropEditor::Bind(TObjProperty* bound, TCardObject* card, TPropEditDlgCtrl* controller)
{
    m_prepared = false;
    TPropEditorFrame::Bind(bound, card, controller);
    if (!bound)
        return;
    m_previousOnChange = property().OnChange;
    property().OnChange = [this] { runGuarded([this] { viewChanged(); }); };
}

void TOlePropEditor::Unbind()
{
    TPropEditorFrame::Unbind();
    // The handler installed in Bind holds the address of this editor and must not stay in the
    // property after the edit.
    if (BoundProperty())
        property().OnChange = m_previousOnChange;
    m_previousOnChange = nullptr;
    m_menu->clear();
}

void TOlePropEditor::LoadControls(TObjProperty& bound)
{
    auto& p = static_cast<TOleProperty&>(bound);
    setChecked(m_transparent, p.Transparent);
    setChecked(m_keepAspect, p.KeepAspect);
    // viewChanged may have left the button disabled in an earlier edit, if the object was open at
    // the time.
    m_reinsert->setEnabled(true);
    buildMenu();
    showLabels();
}

// The menu lists the verbs of the current object, so it has to be rebuilt after an insertion. The
// position in the list is what RunVerb passes on as the verb number. Without an object or without
// verbs the button is disabled, as its menu would be empty.
void TOlePropEditor::buildMenu()
{
    m_menu->clear();
    int count = 0;
    if (const std::shared_ptr<I_OleClientItem>& item = property().OleItem()) {
        const std::vector<TOleVerb>& verbs = item->GetVerbs();
        for (size_t i = 0; i < verbs.size(); ++i) {
            QAction* action = m_menu->addAction(verbs[i].name);
            QObject::connect(action, &QAction::triggered, m_frame,
                             [this, i] { runGuarded([&] { RunVerb(int(i)); }); });
        }
        count = int(verbs.size());
    }
    m_edit->setEnabled(count > 0);
}

void TOlePropEditor::showLabels()
{
    const std::shared_ptr<I_OleClientItem>& item = property().OleItem();
    if (!item) {
        m_kind->clear();
        m_size->clear();
        return;
    }
    qint32 width = 0, height = 0;
    item->GetExtent(width, height);
    m_kind->setText(item->GetUserTypeName());
    m_size->setText(FormatExtent(width, height));
}

void TOlePropEditor::RunVerb(int index)
{
    if (!BoundProperty())
        return;
    // The preparation runs once per binding, before the first verb. The object is fetched after it
    // and not before, so that the verb goes to the one the property holds by then.
    if (!m_prepared) {
        property().PrepareEditing();
        m_prepared = true;
    }
    if (const std::shared_ptr<I_OleClientItem>& item = property().OleItem())
        item->DoVerb(index);
}

void TOlePropEditor::Reinsert()
{
    if (!BoundProperty())
        return;
    // The insertion runs with the button and every other window of the program disabled;
    // whatever happens they are all enabled again afterwards.
    QWidget* own = m_frame->window();
    // Only windows that are visible and enabled now are recorded, so one that was disabled before
    // stays disabled afterwards. The guarded pointers allow for a window being deleted while the
    // insertion runs.
    std::vector<QPointer<QWidget>> disabled;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != own && window->isVisible() && window->isEnabled()) {
            window->setEnabled(false);
            disabled.emplace_back(window);
        }
    m_reinsert->setEnabled(false);
    // Enabling happens in a destructor so that it also runs on the return from the catch below and
    // when an exception of another type passes through.
    struct Restore {
        std::vector<QPointer<QWidget>>& windows;
        QPushButton* button;
        ~Restore()
        {
            for (const QPointer<QWidget>& window : windows)
                if (window)
                    window->setEnabled(true);
            button->setEnabled(true);
        }
    };
    bool inserted = false;
    {
        // The inner block ends the disabled state before the menu and labels are rebuilt. The
        // error message in the catch still appears inside it, with the other windows disabled.
        Restore restore{disabled, m_reinsert};
        try {
            inserted = property().InsertObject();
        } catch (const Exception& e) {
            UserPrompts::instance().error(e.message());
            return;
        }
    }
    if (!inserted)
        return;
    buildMenu();
    showLabels();
    Changed(m_reinsert);
}

// Called through the property whenever it reports a change of the embedded object. While the
// object is open it cannot be replaced, so the button is locked until a later call finds it
// closed. The handler that was there before is served first, then the change counts as an edit.
void TOlePropEditor::viewChanged()
{
    if (!BoundProperty())
        return;
    bool open = false;
    if (property().OleItem())
        open = property().IsOpen();
    m_reinsert->setEnabled(!open);
    showLabels();
    if (m_previousOnChange)
        m_previousOnChange();
    Changed();
}

// --- characters ---------------------------------------------------------------------------------

namespace {
QToolButton* toggleButton(QWidget* parent, const QString& text, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setCheckable(true);
    button->setFixedSize(26, 24);
    return button;
}

void setItem(TMyRadioGroup* group, int index)
{
    const QSignalBlocker block(group);
    group->SetItemIndex(index);
}

// A character size from a point size, in 1/100 mm: the height is the em, the width half of it.
qint32 charLength(int points, double fraction)
{
    // One point is 1/72 inch. At 12 points the height is 423 and the half width 212, both rounded
    // to the nearest hundredth of a millimetre.
    return qint32(std::lround(points * 25.3999 / 72.0 * 100.0 * fraction));
}
} // namespace

// Character size can be given in two ways that exclude each other: a point size from the size box,
// or explicit width and height in the length fields. The selector and its view connect the size
// box to the font's sizes, and showFrameMode turns a point size into the two lengths.
TCharPropEditor::TCharPropEditor(QWidget* parent) : TPropEditorFrame(TCharProperty::ClassInfo(), parent)
{
    auto* grid = static_cast<QGridLayout*>(m_frame->layout());
    grid->setVerticalSpacing(3);
    grid->addWidget(new QLabel(QStringLiteral("フォント"), m_frame), 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_fontList = new QComboBox(m_frame);
    m_fontList->setObjectName(QStringLiteral("FontList"));
    m_fontList->addItems(ScreenFonts().Names());
    m_fontList->setFixedWidth(180);
    grid->addWidget(m_fontList, 0, 1, 1, 2, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("サイズ"), m_frame), 0, 3, Qt::AlignRight | Qt::AlignVCenter);
    m_sizeCombo = new QComboBox(m_frame);
    m_sizeCombo->setObjectName(QStringLiteral("FontSizeCombo"));
    m_sizeCombo->setFixedWidth(60);
    grid->addWidget(m_sizeCombo, 0, 4, Qt::AlignLeft);
    m_sizeSelector = new TFontSelector(m_frame);
    m_sizeView = std::make_shared<TFontSizeSelectionCombo>(m_sizeCombo, m_sizeSelector);
    m_sizeSelector->SetSizeSelection(m_sizeView);

    m_charWidth = addLength(QStringLiteral("文字幅"), 1, 0, 0);
    m_charHeight = addLength(QStringLiteral("文字高"), 1, 1, 0);
    m_charInterval = addLength(QStringLiteral("字間"), 2, 0, TCoordEditor::AllowNegative);
    m_lineInterval = addLength(QStringLiteral("行間"), 2, 1, TCoordEditor::AllowNegative);

    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(new QLabel(QStringLiteral("色"), m_frame));
    m_color = new TMyColorComboBox(m_frame);
    m_color->setFixedSize(60, 22);
    row->addWidget(m_color);
    row->addSpacing(8);
    m_vertical = new QCheckBox(QStringLiteral("縦書き"), m_frame);
    row->addWidget(m_vertical);
    row->addSpacing(8);
    // A button group is exclusive by default, and the ids 0 to 3 are the values stored as
    // CharShift. The second group does the same for CharVShift with 0 to 2.
    auto* shifts = new QButtonGroup(m_frame);
    const QString shiftTexts[] = {QStringLiteral("左"), QStringLiteral("中"), QStringLiteral("右"), QStringLiteral("均")};
    const QString shiftTips[] = {QStringLiteral("左揃え"), QStringLiteral("中央揃え"), QStringLiteral("右揃え"),
                                 QStringLiteral("均等割付")};
    for (int i = 0; i < 4; ++i) {
        m_shift[i] = toggleButton(m_frame, shiftTexts[i], shiftTips[i]);
        shifts->addButton(m_shift[i], i);
        row->addWidget(m_shift[i]);
    }
    row->addSpacing(6);
    auto* vshifts = new QButtonGroup(m_frame);
    const QString vshiftTexts[] = {QStringLiteral("上"), QStringLiteral("中"), QStringLiteral("下")};
    const QString vshiftTips[] = {QStringLiteral("上揃え"), QStringLiteral("上下中央揃え"), QStringLiteral("下揃え")};
    for (int i = 0; i < 3; ++i) {
        m_vshift[i] = toggleButton(m_frame, vshiftTexts[i], vshiftTips[i]);
        vshifts->addButton(m_vshift[i], i);
        row->addWidget(m_vshift[i]);
    }
    row->addSpacing(6);
    m_bold = toggleButton(m_frame, QStringLiteral("B"), QStringLiteral("太字"));
    m_italic = toggleButton(m_frame, QStringLiteral("I"), QStringLiteral("斜体"));
    m_underline = toggleButton(m_frame, QStringLiteral("U"), QStringLiteral("下線"));
    for (QToolButton* b : {m_bold, m_italic, m_underline})
        row->addWidget(b);
    row->addStretch(1);
    grid->addLayout(row, 3, 0, 1, 5);

    auto* groups = new QHBoxLayout;
    m_frameMode = new TMyRadioGroup(m_frame);
    m_frameMode->SetCaption(QStringLiteral("枠"));
    m_frameMode->SetItems({QStringLiteral("自由枠"), QStringLiteral("固定枠")});
    m_frameMode->SetColumns(2);
    keepRoomForButtons(m_frameMode, QSize(150, 48));
    groups->addWidget(m_frameMode);
    m_rotation = new TMyRadioGroup(m_frame);
    m_rotation->SetCaption(QStringLiteral("回転"));
    m_rotation->SetItems({QStringLiteral("0度"), QStringLiteral("90度"), QStringLiteral("180度"), QStringLiteral("270度")});
    m_rotation->SetColumns(4);
    keepRoomForButtons(m_rotation, QSize(250, 48));
    groups->addWidget(m_rotation);
    groups->addStretch(1);
    grid->addLayout(groups, 4, 0, 1, 5);
    auto* checks = new QHBoxLayout;
    m_wrap = new QCheckBox(QStringLiteral("折り返し"), m_frame);
    m_ratio = new QCheckBox(QStringLiteral("長平体禁止"), m_frame);
    checks->addWidget(m_wrap);
    checks->addWidget(m_ratio);
    checks->addStretch(1);
    grid->addLayout(checks, 5, 0, 1, 5);
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(5, 1);

    // One guarded handler shape for every control: nothing happens while unbound or loading.
    const auto handler = [this](QObject* sender, std::function<void(TCharProperty&)> action) {
        return [this, sender, action] {
            runGuarded([&] {
                if (!BoundProperty() || m_loading)
                    return;
                action(property());
                Changed(sender);
            });
        };
    };

    // Unlike currentIndexChanged, activated is sent for the user's choice only, even if the same
    // entry is chosen again.
    QObject::connect(m_fontList, &QComboBox::activated, m_frame,
                     [this](int index) { runGuarded([&] { fontChosen(index); }); });
    m_sizeSelector->OnSizeChange = [this](TFontSelector& selector) {
        runGuarded([&] {
            if (!BoundProperty() || m_loading)
                return;
            // The point size is stored first because showFrameMode reads it to work out the
            // character width and height.
            property().FontSize = selector.FontSize();
            showFrameMode();
            Changed(m_sizeCombo);
        });
    };
    // A typed character size is an explicit size: no point size any more.
    for (TCoordEditor* field : {m_charWidth, m_charHeight})
        field->OnChange = [this, field](TCoordEditor&) {
            runGuarded([&] {
                if (!BoundProperty() || m_loading)
                    return;
                // showFrameMode recomputes both lengths whenever the point size is above 0; an old
                // point size left here would overwrite the typed value the next time it runs.
                property().FontSize = 0;
                m_sizeSelector->SetFontSize(0);
                Changed(field->Edit());
            });
        };
    for (TCoordEditor* field : {m_charInterval, m_lineInterval})
        field->OnChange = [this, field](TCoordEditor&) {
            runGuarded([&] {
                if (BoundProperty() && !m_loading)
                    Changed(field->Edit());
            });
        };
    QObject::connect(m_color, &TMyColorComboBox::changed, m_frame,
                     handler(m_color, [this](TCharProperty& p) { p.FontColor = qint32(m_color->Color()); }));
    QObject::connect(m_vertical, &QCheckBox::clicked, m_frame,
                     handler(m_vertical, [this](TCharProperty& p) { p.Vertical = m_vertical->isChecked(); }));
    QObject::connect(shifts, &QButtonGroup::idClicked, m_frame, [this, handler](int id) {
        handler(m_shift[id], [this, id](TCharProperty& p) {
            p.CharShift = quint8(id);
            // The alignment decides whether the character spacing can be set, so the field is
            // updated along with it.
            showCharInterval();
        })();
    });
    QObject::connect(vshifts, &QButtonGroup::idClicked, m_frame, [this, handler](int id) {
        handler(m_vshift[id], [id](TCharProperty& p) { p.CharVShift = quint8(id); })();
    });
    QObject::connect(m_bold, &QToolButton::clicked, m_frame,
                     handler(m_bold, [this](TCharProperty& p) { p.Bold = m_bold->isChecked(); }));
    QObject::connect(m_italic, &QToolButton::clicked, m_frame,
                     handler(m_italic, [this](TCharProperty& p) { p.Italic = m_italic->isChecked(); }));
    QObject::connect(m_underline, &QToolButton::clicked, m_frame,
                     handler(m_underline, [this](TCharProperty& p) { p.Underline = m_underline->isChecked(); }));
    QObject::connect(m_frameMode, &TMyRadioGroup::clicked, m_frame, handler(m_frameMode, [this](TCharProperty& p) {
                         p.FixedFrame = m_frameMode->ItemIndex() == 1;
                         showFrameMode();
                     }));
    QObject::connect(m_rotation, &TMyRadioGroup::clicked, m_frame, handler(m_rotation, [this](TCharProperty& p) {
                         p.Rotation = quint8(std::max(0, m_rotation->ItemIndex()));
                     }));
    QObject::connect(m_wrap, &QCheckBox::clicked, m_frame,
                     handler(m_wrap, [this](TCharProperty& p) { p.WrapMode = m_wrap->isChecked(); }));
    QObject::connect(m_ratio, &QCheckBox::clicked, m_frame,
                     handler(m_ratio, [this](TCharProperty& p) { p.ForceRatio = m_ratio->isChecked(); }));
}

TCharPropEditor::~TCharPropEditor()
{
    // The size box goes with the frame; its view must not outlive the selector's use of it.
    m_sizeSelector->SetSizeSelection(nullptr);
}

TCharProperty& TCharPropEditor::property() const { return static_cast<TCharProperty&>(*BoundProperty()); }

bool TCharPropEditor::Vertical() const { return BoundProperty() && property().Vertical; }

// A vertical font on Windows carries the name of the horizontal one with @ in front. The partner
// of the given name is looked up, so the test works from either side: for "X" it looks for "@X",
// for "@X" it looks for "X". A bare "@" has no partner and answers false.
bool TCharPropEditor::HasVerticalFace(const QString& fontName)
{
    if (fontName.isEmpty())
        return false;
    const QString other = fontName.startsWith(u'@') ? fontName.mid(1) : QStringLiteral("@") + fontName;
    return !other.isEmpty() && ScreenFonts().IndexOf(other) >= 0;
}

// Tells the text editor after the normal report, so that it can follow a changed writing
// direction. This happens on all changes made here, not just on those of the direction.
void TCharPropEditor::Changed(QObject* sender)
{
    TPropEditorFrame::Changed(sender);
    if (OnCharChange)
        OnCharChange(*this);
}

void TCharPropEditor::fontChosen(int index)
{
    if (!BoundProperty() || m_loading || index < 0)
        return;
    TCharProperty& p = property();
    const QString name = m_fontList->itemText(index);
    p.FontName = Cp932String::fromUnicode(name);
    m_sizeSelector->SetFontName(name);
    const bool vertical = HasVerticalFace(name);
    m_vertical->setEnabled(vertical);
    // A font without a vertical partner cannot stay with vertical writing. The user is told and
    // the setting is switched off before Changed runs, so that listeners see the property in its
    // final state.
    if (!vertical && p.Vertical) {
        UserPrompts::instance().information(PropEditorTexts::noVerticalFace(name));
        setChecked(m_vertical, false);
        p.Vertical = false;
    }
    Changed(m_fontList);
}

// A fixed frame locks both size fields and the size box. In a free frame the box shows the stored
// point size, and a size above 0 also rewrites the character lengths in the property. LoadControls
// ends with this method, so binding alone can already recompute those lengths, without marking the
// editor modified.
void TCharPropEditor::showFrameMode()
{
    TCharProperty& p = property();
    const bool fixed = p.FixedFrame;
    m_charWidth->SetEnabled(!fixed);
    m_charHeight->SetEnabled(!fixed);
    if (fixed) {
        m_sizeSelector->SetFontSize(0);
        m_sizeSelector->SetSizeEnabled(false);
    } else {
        m_sizeSelector->SetSizeEnabled(true);
        m_sizeSelector->SetFontSize(p.FontSize);
        if (p.FontSize > 0) {
            p.CharHeight.SetValue(charLength(p.FontSize, 1.0));
            p.CharWidth.SetValue(charLength(p.FontSize, 0.5));
            m_charWidth->SetValue(&p.CharWidth);
            m_charHeight->SetValue(&p.CharHeight);
        }
    }
    showCharInterval();
}

void TCharPropEditor::showCharInterval()
{
    const TCharProperty& p = property();
    // The spacing field is locked in one case: a free frame whose alignment is csInterval.
    m_charInterval->SetEnabled(p.FixedFrame || p.CharShift != csInterval);
}

void TCharPropEditor::LoadControls(TObjProperty& bound)
{
    auto& p = static_cast<TCharProperty&>(bound);
    // Handlers ignore what the controls send while this is set. The small struct clears it on
    // leaving the method, also after an exception, which would otherwise leave the editor deaf to
    // the user.
    m_loading = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_loading};
    const QString name = p.FontName.toUnicode();
    {
        const QSignalBlocker block(m_fontList);
        // A font that is not installed gives index -1, so the box shows no selection, while the
        // property keeps its font name until the user picks another.
        m_fontList->setCurrentIndex(m_fontList->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    }
    m_sizeSelector->SetFontName(name);
    m_vertical->setEnabled(HasVerticalFace(name));
    setChecked(m_vertical, p.Vertical);
    setColor(m_color, quint32(p.FontColor));
    // Qt refuses to uncheck the checked button of an exclusive group, so the calls with false may
    // have no effect. It is the check on the matching button that releases the old one.
    for (int i = 0; i < 4; ++i)
        setChecked(m_shift[i], p.CharShift == i);
    for (int i = 0; i < 3; ++i)
        setChecked(m_vshift[i], p.CharVShift == i);
    setChecked(m_bold, p.Bold);
    setChecked(m_italic, p.Italic);
    setChecked(m_underline, p.Underline);
    setItem(m_frameMode, p.FixedFrame ? 1 : 0);
    setItem(m_rotation, p.Rotation);
    setChecked(m_wrap, p.WrapMode);
    setChecked(m_ratio, p.ForceRatio);
    m_charWidth->SetValue(&p.CharWidth);
    m_charHeight->SetValue(&p.CharHeight);
    m_charInterval->SetValue(&p.CharInterval);
    m_lineInterval->SetValue(&p.LineInterval);
    // Comes after the fields have their values, because it disables some of them and may replace
    // the character lengths.
    showFrameMode();
}

// --- text ---------------------------------------------------------------------------------------

TStrListPropEditor::TStrListPropEditor(QWidget* parent) : TPropEditorFrame(TStrListProperty::ClassInfo(), parent)
{
    auto* grid = static_cast<QGridLayout*>(m_frame->layout());
    m_edit = new TMyRichEdit(m_frame);
    m_edit->setObjectName(QStringLiteral("TextPageEdit"));
    grid->addWidget(m_edit, 0, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    // The edit has one view for horizontal and one for vertical text, and both need the popup
    // menu. Its position is mapped from the view that was clicked. If the plugin gives no menu,
    // nothing opens.
    for (QWidget* view : {static_cast<QWidget*>(m_edit->horizontalView()), static_cast<QWidget*>(m_edit->verticalView())}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(view, &QWidget::customContextMenuRequested, m_frame, [this, view](const QPoint& pos) {
            runGuarded([&] {
                if (QMenu* menu = DrawCharacterPlugins().EditPopupMenu().GetPopupMenu(*m_edit))
                    menu->popup(view->mapToGlobal(pos));
            });
        });
    }
    // Dropped text is checked as any other: it arrives through the document's change.
    QObject::connect(m_edit->document(), &QTextDocument::contentsChanged, m_frame,
                     [this] { runGuarded([this] { textChanged(); }); });
}

// The character editor is of the same form and may be gone already: Unbind lets go of it.
TStrListPropEditor::~TStrListPropEditor() = default;

TStrListProperty& TStrListPropEditor::property() const { return static_cast<TStrListProperty&>(*BoundProperty()); }

void TStrListPropEditor::Bind(TObjProperty* bound, TCardObject* card, TPropEditDlgCtrl* controller)
{
    // The character editor is looked up before the base class binds, because binding fills the
    // controls and LoadControls already asks it for the writing direction. Without such an editor
    // the text stays horizontal.
    m_charEditor = controller ? controller->FindEditor<TCharPropEditor>() : nullptr;
    if (m_charEditor)
        m_charEditor->OnCharChange = [this](TCharPropEditor&) { showDirection(); };
    TPropEditorFrame::Bind(bound, card, controller);
}

void TStrListPropEditor::Unbind()
{
    TPropEditorFrame::Unbind();
    if (m_charEditor)
        m_charEditor->OnCharChange = nullptr;
    // Forgotten here because the character editor may be destroyed first; the destructor therefore
    // has nothing to disconnect.
    m_charEditor = nullptr;
}

void TStrListPropEditor::showDirection()
{
    const bool vertical = m_charEditor && m_charEditor->Vertical();
    m_edit->SetEditStyle(vertical ? TEditStyle::esVertical : TEditStyle::esHorizontal);
}

void TStrListPropEditor::LoadControls(TObjProperty& bound)
{
    auto& p = static_cast<TStrListProperty&>(bound);
    // Setting the text fires the document's contentsChanged. With the flag set, textChanged does
    // not write the lines back or mark the editor modified.
    m_loading = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_loading};
    m_imeOpen = InPlaceEditHost() ? InPlaceEditHost()->FepControl() : false;
    showDirection();
    QStringList text;
    for (const Cp932String& line : p.Lines)
        text << line.toUnicode();
    // Each stored line becomes one block of the document, which is how textChanged reads the lines
    // back.
    m_edit->setPlainText(text.join(u'\n'));
    // Undo must not lead from this object's text back to the state before it was loaded.
    m_edit->document()->clearUndoRedoStacks();
    m_edit->document()->setModified(false);
}

// Removes characters that Storable counts as dropped and answers whether there were any. The whole
// text is tested first, so ordinary typing does not go through it character by character.
bool TStrListPropEditor::dropUnstorable()
{
    int dropped = 0;
    (void)RichEditText::Storable(m_edit->toPlainText(), dropped);
    if (dropped == 0)
        return false;
    // The characters go in the same undo step as the edit that brought them.
    QTextDocument* document = m_edit->document();
    QTextCursor cursor(document);
    cursor.joinPreviousEditBlock();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        // Going backwards keeps the positions still to be checked valid, since a removal shifts
        // only what follows it. The text is a copy taken before the first removal. Only characters
        // inside the block go, so the walk over the blocks is not disturbed.
        for (int i = int(text.size()); i > 0;) {
            int start = i - 1;
            // A surrogate pair is one character in two units and has to be tested and removed as a
            // whole. A block of "a", a pair and "b" has size 4 and is checked as 3 to 4, 1 to 3
            // and 0 to 1.
            if (start > 0 && text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate())
                --start;
            int bad = 0;
            (void)RichEditText::Storable(text.mid(start, i - start), bad);
            if (bad > 0) {
                cursor.setPosition(block.position() + start);
                cursor.setPosition(block.position() + i, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            }
            i = start;
        }
    }
    cursor.endEditBlock();
    return true;
}

// Stores the whole text again after each change, after removing what cannot be stored, so the edit
// and the property show the same characters.
void TStrListPropEditor::textChanged()
{
    if (!BoundProperty() || m_loading || m_cleaning)
        return;
    {
        // Removing characters changes the document and calls this method again. The flag makes
        // those inner calls return at once, and the outer one stores the final text.
        m_cleaning = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{m_cleaning};
        if (dropUnstorable())
            QApplication::beep();
    }
    // A Qt document has at least one block, so an emptied text is stored as one empty line and not
    // as an empty list.
    std::vector<Cp932String> lines;
    for (QTextBlock block = m_edit->document()->begin(); block.isValid(); block = block.next())
        lines.push_back(Cp932String::fromUnicode(block.text()));
    property().Lines = std::move(lines);
    Changed(m_edit);
}

// --- margins ------------------------------------------------------------------------------------

TMarginPropEditor::TMarginPropEditor(QWidget* parent) : TPropEditorFrame(TMarginProperty::ClassInfo(), parent)
{
    // The order left, top, right, bottom has to match the numbering of GetMargin, which
    // LoadControls uses with the same index.
    m_fields[0] = addLength(QStringLiteral("左"), 0, 0, 0);
    m_fields[1] = addLength(QStringLiteral("上"), 0, 1, 0);
    m_fields[2] = addLength(QStringLiteral("右"), 1, 0, 0);
    m_fields[3] = addLength(QStringLiteral("下"), 1, 1, 0);
    auto* grid = static_cast<QGridLayout*>(m_frame->layout());
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(4, 1);
    // The fields work directly on the margins in the property, and nothing depends on them here,
    // so the handler just reports the change.
    for (int i = 0; i < 4; ++i)
        m_fields[i]->OnChange = [this, i](TCoordEditor&) {
            runGuarded([&] {
                if (BoundProperty())
                    Changed(m_fields[i]->Edit());
            });
        };
}

void TMarginPropEditor::LoadControls(TObjProperty& bound)
{
    auto& p = static_cast<TMarginProperty&>(bound);
    for (int i = 0; i < 4; ++i)
        m_fields[i]->SetValue(&p.GetMargin(i));
}
