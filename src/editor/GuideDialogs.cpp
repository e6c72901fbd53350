/*
 * Runs three modal dialogs: the grid settings of a sheet, the list of its guides, and the position
 * of a single guide. Each binds a coordinate editor to a working value of its own, and a change
 * handler corrects that value to its limits and notes that something changed. Text still being
 * typed is applied before OK closes a dialog, and text that is refused keeps it open. The grid and
 * list dialogs write to the sheet only after they are accepted; the single-guide dialog hands its
 * answer and position back to the caller. Positions are kept as absolute hundredths of a
 * millimetre, and the origin is taken off only for display.
 */
#include "editor/GuideDialogs.h"

#include "controls/CoordEditor.h"
#include "controls/CtrlInterf.h"
#include "controls/MyCtrls.h"
#include "document/SheetObject.h"
#include "platform/Application.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The least grid pitch: one millimetre.
constexpr qint32 MinPitch = 100;

// The bounds are 64-bit so that callers can subtract an origin from an extent without overflow.
// With low 500 and high 300 the answer is 500 whatever the value. The result is either low or at
// most value, so narrowing loses nothing while those two fit 32 bits.
qint32 clampInto(qint64 value, qint64 low, qint64 high)
{
    // A card whose inset exceeds half its size leaves no range; the low end wins then.
    return qint32(std::max(low, std::min(value, high)));
}

QWidget* editorPanel(QWidget* parent, const char* name)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    // A bare QWidget has no size hint, so without a minimum the layout could squeeze the panel to
    // nothing.
    panel->setMinimumSize(110, 24);
    return panel;
}

QPushButton* button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // In a QDialog a focused auto-default button takes the Enter key. Turning this off leaves
    // Enter to the button that is made the default.
    b->setAutoDefault(false);
    return b;
}

// Call it just before exec(): the zero timer then fires from the dialog's own event loop. The
// dialog is the timer's context, so the call is dropped if the dialog is destroyed first, and the
// hook is copied so that it does not depend on the caller's object.
template <class Dialog>
void callWhenShown(Dialog* dialog, const std::function<void(Dialog&)>& hook)
{
    if (hook)
        QTimer::singleShot(0, dialog, [dialog, hook] { runGuarded([&] { hook(*dialog); }); });
}

} // namespace

// --- grid ------------------------------------------------------------------------------------

TGridSetDlg::TGridSetDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GridSetDlg"));
    setWindowTitle(QStringLiteral("グリッドの設定"));
    auto* layout = new QVBoxLayout(this);
    const auto group = [this, layout](const QString& title, const char* name, const QStringList& items) {
        auto* g = new TMyRadioGroup(this);
        g->setObjectName(QString::fromLatin1(name));
        g->setTitle(title);
        g->SetItems(items);
        g->SetColumns(2);
        layout->addWidget(g);
        return g;
    };
    // The order of the items matters here and in the next group: index 0 means yes, and Execute
    // and enableRules test for it.
    m_display = group(QStringLiteral("グリッドを表示(&D)"), "DispGridSelect", {QStringLiteral("表示する"), QStringLiteral("表示しない")});
    m_adjust = group(QStringLiteral("グリッドに吸着(&E)"), "AdjustGridSelect", {QStringLiteral("吸着する"), QStringLiteral("吸着しない")});
    // Snapping to guides is set in the guide list dialog; this group stays hidden.
    m_adjustGuide = group(QStringLiteral("ガイドバーに吸着(&B)"), "AdjustGuideSelect",
                          {QStringLiteral("吸着する"), QStringLiteral("吸着しない")});
    m_adjustGuide->hide();
    // The item index is stored as the sheet's GridStyle as it is, so reordering these items would
    // change the meaning of saved values.
    m_style = group(QStringLiteral("ｸﾞﾘｯﾄﾞｽﾀｲﾙ(&S)"), "GridStyleSelect", {QStringLiteral("点"), QStringLiteral("点線")});

    m_pitchBox = new QGroupBox(QStringLiteral("グリッド間隔(&P)"), this);
    auto* pitchLayout = new QHBoxLayout(m_pitchBox);
    QWidget* panel = editorPanel(m_pitchBox, "GridSizeEdit");
    pitchLayout->addWidget(panel);
    pitchLayout->addStretch();
    layout->addWidget(m_pitchBox);
    m_pitchEditor = std::make_unique<TInterfacedCoordEditor>(panel, 0);

    m_ok = button(QStringLiteral("OK"), "OKBtn", this);
    m_ok->setDefault(true);
    m_cancel = button(QStringLiteral("ｷｬﾝｾﾙ"), "CancelBtn", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    // A disabled pitch editor is not asked to apply its text, so an unused pitch cannot hold the
    // dialog open.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        runGuarded([this] {
            // Text still being typed counts as entered.
            if (!m_pitchEditor->getEnabled() || m_pitchEditor->Editor().ApplyText())
                accept();
        });
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_displaySelection = std::make_shared<TRadioGroupSelection>(m_display);
    m_adjustSelection = std::make_shared<TRadioGroupSelection>(m_adjust);
    m_styleSelection = std::make_shared<TRadioGroupSelection>(m_style);
    SetChangeHandlers({m_displaySelection, m_adjustSelection, m_styleSelection},
                      [this](I_CtrlInterf&) { changed(false); });
    m_pitchEditor->setOnChange([this](I_CtrlInterf&) { changed(true); });
}

TGridSetDlg::~TGridSetDlg()
{
    // The editor lets go of its panel while the panel still exists.
    m_pitchEditor.reset();
}

// Shared by the radio groups and the pitch editor; only an edit of the pitch is checked against
// the minimum. A pitch of 40 becomes 100 and is set in the editor again so that the display
// follows the corrected value.
void TGridSetDlg::changed(bool fromPitch)
{
    if (fromPitch && m_pitch.GetValue() < MinPitch) {
        m_pitch.SetValue(MinPitch);
        m_pitchEditor->SetValue(&m_pitch);
    }
    m_changed = true;
    enableRules();
}

// The pitch matters when the grid is either shown or snapped to, the style only when it is shown.
// Runs after each change and once when Execute has loaded the sheet.
void TGridSetDlg::enableRules()
{
    const bool shown = m_displaySelection->getIndex() == 0;
    const bool snapped = m_adjustSelection->getIndex() == 0;
    m_pitchEditor->setEnabled(shown || snapped);
    m_styleSelection->setEnabled(shown);
}

// Answers true only when the dialog was accepted after a change. On Cancel, or OK without a
// change, the sheet keeps its values and is not marked as modified.
bool TGridSetDlg::Execute(TSheetObject& sheet)
{
    m_displaySelection->setIndex(sheet.GridShown ? 0 : 1);
    m_adjustSelection->setIndex(sheet.SnapToGrid ? 0 : 1);
    m_styleSelection->setIndex(sheet.GridStyle);
    m_pitch = sheet.GridPitch;
    m_pitchEditor->SetValue(&m_pitch);
    enableRules();
    // Cleared after the controls are loaded, so that a change handler set off by the loading does
    // not count as an edit.
    m_changed = false;
    callWhenShown(this, OnShown);
    if (exec() != QDialog::Accepted || !m_changed)
        return false;
    sheet.GridShown = m_displaySelection->getIndex() == 0;
    sheet.SnapToGrid = m_adjustSelection->getIndex() == 0;
    // A negative index means that no style is selected; the sheet then keeps the style it had.
    if (m_styleSelection->getIndex() >= 0)
        sheet.GridStyle = m_styleSelection->getIndex();
    sheet.GridPitch = m_pitch;
    // The grid is part of the design file: a change is something to save.
    sheet.SetModified();
    return true;
}

// --- guide list ------------------------------------------------------------------------------

TGuideSetDlg::TGuideSetDlg(TSheetObject& sheet, QSize extent, QPoint origin, QWidget* parent)
    : QDialog(parent), m_sheet(sheet), m_extent(extent), m_origin(origin)
{
    setObjectName(QStringLiteral("GuideSetDlg"));
    setWindowTitle(QStringLiteral("ｶﾞｲﾄﾞﾊﾞｰの設定"));
    auto* layout = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("TabControl"));
    m_tabs->addTab(QStringLiteral("水平方向"));
    m_tabs->addTab(QStringLiteral("垂直方向"));
    left->addWidget(m_tabs);
    auto* page = new QWidget(this);
    auto* pageLayout = new QGridLayout(page);
    m_list = new QListWidget(page);
    m_list->setObjectName(QStringLiteral("ValueList"));
    pageLayout->addWidget(m_list, 0, 0, 3, 1);
    QWidget* panel = editorPanel(page, "CoordEditorPanel");
    pageLayout->addWidget(panel, 0, 1);
    m_add = button(QStringLiteral("追加(&A)"), "AddBtn", page);
    m_delete = button(QStringLiteral("削除(&D)"), "DeleteBtn", page);
    pageLayout->addWidget(m_add, 1, 1);
    pageLayout->addWidget(m_delete, 2, 1, Qt::AlignTop);
    left->addWidget(page, 1);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    m_adjustCheck = new QCheckBox(QStringLiteral("ｶﾞｲﾄﾞﾊﾞｰに吸着"), this);
    m_adjustCheck->setObjectName(QStringLiteral("AdjustCheck"));
    m_noDisplayCheck = new QCheckBox(QStringLiteral("ﾊﾞｰを表示しない"), this);
    m_noDisplayCheck->setObjectName(QStringLiteral("NoDisplayCheck"));
    m_deleteAll = button(QStringLiteral("すべて削除"), "DelAllBtn", this);
    m_ok = button(QStringLiteral("OK"), "OKBtn", this);
    m_ok->setDefault(true);
    m_cancel = button(QStringLiteral("ｷｬﾝｾﾙ"), "CancelBtn", this);
    right->addWidget(m_adjustCheck);
    right->addWidget(m_noDisplayCheck);
    right->addWidget(m_deleteAll);
    right->addStretch();
    right->addWidget(m_ok);
    right->addWidget(m_cancel);
    layout->addLayout(right);

    m_editor = std::make_unique<TInterfacedCoordEditor>(panel, 0);
    m_editor->setOnChange([this](I_CtrlInterf&) { valueEdited(); });
    // The filter lets Up and Down in the edit field step through the list, see eventFilter.
    m_editor->Editor().Edit()->installEventFilter(this);

    // The guides go in through insertSorted, so the sheet's lists need not be in order. List 0
    // holds the X guides and list 1 the Y guides, matching the tab indexes.
    for (const TCoordValue& g : sheet.XGuides())
        insertSorted(0, {GuideText(g.GetValue(), origin.x()), g.GetValue()});
    for (const TCoordValue& g : sheet.YGuides())
        insertSorted(1, {GuideText(g.GetValue(), origin.y()), g.GetValue()});

    const auto guarded = [this](void (TGuideSetDlg::*method)()) {
        return [this, method] { runGuarded([this, method] { (this->*method)(); }); };
    };
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) { runGuarded([this, tab] { tabChanged(tab); }); });
    // Reacts to the user's choice of a row. Row changes made by showList and SelectEntry are
    // screened out by m_showing, and row -1 is what an emptied list reports.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        runGuarded([this, row] {
            if (!m_showing && row >= 0)
                SelectEntry(row);
        });
    });
    connect(m_add, &QPushButton::clicked, this, guarded(&TGuideSetDlg::addEntry));
    connect(m_delete, &QPushButton::clicked, this, guarded(&TGuideSetDlg::deleteEntry));
    connect(m_deleteAll, &QPushButton::clicked, this, guarded(&TGuideSetDlg::deleteAll));
    connect(m_ok, &QPushButton::clicked, this, guarded(&TGuideSetDlg::ok));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// reset() clears the pointer before it deletes the editor, so the test of m_editor in eventFilter
// already fails for events that arrive during the teardown.
TGuideSetDlg::~TGuideSetDlg() { m_editor.reset(); }

// Shows the distance from the origin in millimetres: value 1250 with origin 250 gives "10.00". The
// subtraction is done in 64 bits so that it cannot overflow.
QString TGuideSetDlg::GuideText(qint32 value, qint32 origin)
{
    return QString::asprintf("%.2f", double(qint64(value) - origin) / 100.0);
}

qint32 TGuideSetDlg::origin(int tab) const { return tab == 0 ? m_origin.x() : m_origin.y(); }

qint32 TGuideSetDlg::extent(int tab) const { return tab == 0 ? m_extent.width() : m_extent.height(); }

// Puts the entry before the first larger value and answers its index, which callers use to select
// it again. Duplicates are kept, a new one after its equals: 200 put into 100, 200, 300 lands at
// index 2.
int TGuideSetDlg::insertSorted(int tab, TGuideEntry entry)
{
    std::vector<TGuideEntry>& list = m_lists[tab];
    const auto at = std::find_if(list.begin(), list.end(), [&](const TGuideEntry& e) { return e.value > entry.value; });
    const int index = int(at - list.begin());
    list.insert(at, std::move(entry));
    return index;
}

// Rebuilds the visible list from the entries of the shown tab. The selection is lost in doing so,
// so callers follow with SelectEntry or unbind. The flag is reset by a destructor, so that it is
// cleared on an exception too.
void TGuideSetDlg::showList()
{
    m_showing = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_showing};
    m_list->clear();
    for (const TGuideEntry& e : m_lists[m_shown])
        m_list->addItem(e.text);
}

void TGuideSetDlg::showTab(int tab)
{
    m_shown = tab;
    showList();
    // The two directions have different origins, so the editor's offset is switched before an
    // entry of the new tab is bound.
    m_editor->Editor().SetOffset(origin(tab));
    if (m_lists[tab].empty())
        unbind();
    else
        SelectEntry(0);
}

// The tab bar has already switched when this runs, but m_shown still names the old tab. Pending
// text is therefore applied to the old tab's entry before showTab moves on.
void TGuideSetDlg::tabChanged(int tab)
{
    if (m_revertingTab || tab == m_shown || tab < 0)
        return;
    // A value that does not read keeps the form on its tab (the editor has said why).
    if (m_editor->getEnabled() && !m_editor->Editor().ApplyText()) {
        // Setting the index back emits currentChanged at once; the flag makes that nested call
        // return without doing anything.
        m_revertingTab = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{m_revertingTab};
        m_tabs->setCurrentIndex(m_shown);
        return;
    }
    showTab(tab);
}

// Marks the row and binds its value to the editor. An index outside the shown list is ignored. The
// inner block keeps m_showing set just while the row changes, so the list's signal does not call
// back into this method.
void TGuideSetDlg::SelectEntry(int index)
{
    if (index < 0 || index >= int(m_lists[m_shown].size()))
        return;
    {
        m_showing = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{m_showing};
        m_list->setCurrentRow(index);
    }
    bindEntry(index);
    focusEditorLater();
}

// The editor works on m_work, a copy, and not on the list entry itself; valueEdited carries an
// edit back into the list. The index must be valid, which SelectEntry has checked.
void TGuideSetDlg::bindEntry(int index)
{
    m_work.SetValue(m_lists[m_shown][size_t(index)].value);
    m_editor->setEnabled(true);
    m_editor->SetValue(&m_work);
    m_delete->setEnabled(true);
}

// The state for an empty list. With the editor disabled, tabChanged and ok skip ApplyText, so a
// tab without guides can be left and the dialog closed.
void TGuideSetDlg::unbind()
{
    m_editor->SetValue(nullptr);
    m_editor->setEnabled(false);
    m_delete->setEnabled(false);
}

// Queued so that the focus moves after the current event is done; a click in the list would
// otherwise take it back. By then the editor may be disabled, so its state is checked when the
// call runs, not here.
void TGuideSetDlg::focusEditorLater()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_editor && m_editor->getEnabled())
                if (QWidget* panel = m_editor->Editor().Panel())
                    panel->setFocus();
        },
        Qt::QueuedConnection);
}

// Moves an edited value from m_work into the list. It is first held between the origin and the
// extent less the origin: with extent 20000 and origin 500, an entry of 30000 becomes 19500.
void TGuideSetDlg::valueEdited()
{
    const int index = m_list->currentRow();
    std::vector<TGuideEntry>& list = m_lists[m_shown];
    if (index < 0 || index >= int(list.size()))
        return;
    const qint32 o = origin(m_shown);
    const qint32 value = clampInto(m_work.GetValue(), o, qint64(extent(m_shown)) - o);
    if (value != m_work.GetValue()) {
        m_work.SetValue(value);
        m_editor->SetValue(&m_work);
    }
    // Erased before it is inserted again, so that the index found is the final one. In 100, 300,
    // 500, changing the first to 400 leaves 300, 500 and puts the entry at row 1, which is then
    // selected.
    list.erase(list.begin() + index);
    const int at = insertSorted(m_shown, {GuideText(value, o), value});
    showList();
    SelectEntry(at);
    m_changed = true;
}

void TGuideSetDlg::addEntry()
{
    std::vector<TGuideEntry>& list = m_lists[m_shown];
    // A new guide starts on the origin, the low end of the range that valueEdited allows, and so
    // goes to the front. Its text is the distance from the origin, hence zero.
    list.insert(list.begin(), TGuideEntry{QStringLiteral("0"), origin(m_shown)});
    showList();
    SelectEntry(0);
    // The new guide is kept on OK like any other edit.
    m_changed = true;
}

// Selects the entry that moved up into the gap, or the new last one: deleting index 2 of three
// leaves two, and min(2, 1) selects row 1. Without a current row nothing happens.
void TGuideSetDlg::deleteEntry()
{
    const int index = m_list->currentRow();
    std::vector<TGuideEntry>& list = m_lists[m_shown];
    if (index < 0 || index >= int(list.size()))
        return;
    list.erase(list.begin() + index);
    showList();
    if (list.empty())
        unbind();
    else
        SelectEntry(std::min(index, int(list.size()) - 1));
    m_changed = true;
}

// Empties both directions, not just the shown tab. The sheet keeps its guides until Run writes the
// lists back.
void TGuideSetDlg::deleteAll()
{
    m_lists[0].clear();
    m_lists[1].clear();
    showList();
    unbind();
    m_changed = true;
}

// The text is applied before the current row is read: if that changes the value, valueEdited sorts
// the entry to another row, and the step must count from there. Refused text keeps the selection
// where it is, and a step past either end does nothing.
void TGuideSetDlg::stepSelection(int step)
{
    if (!m_editor->Editor().ApplyText())
        return;
    const int index = m_list->currentRow() + step;
    if (index >= 0 && index < int(m_lists[m_shown].size()))
        SelectEntry(index);
}

// Up and Down are consumed here, so the edit field does not see them; other events go on to
// QDialog.
bool TGuideSetDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (m_editor && watched == m_editor->Editor().Edit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            runGuarded([this, key] { stepSelection(key == Qt::Key_Up ? -1 : 1); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TGuideSetDlg::ok()
{
    if (m_editor->getEnabled() && !m_editor->Editor().ApplyText())
        return;
    accept();
}

// Fills the controls, shows the dialog and writes to the sheet after OK. Unlike
// TGridSetDlg::Execute it answers true for any OK, even when nothing was changed. Cancel answers
// false and leaves the sheet as it was.
bool TGuideSetDlg::Run()
{
    showTab(0);
    m_adjustCheck->setChecked(m_sheet.SnapToGuides);
    m_noDisplayCheck->setChecked(m_sheet.GuideBarsHidden);
    m_changed = false;
    callWhenShown(this, OnShown);
    if (exec() != QDialog::Accepted)
        return false;
    if (m_changed) {
        // Both lists are built first: the design's lists are replaced only as a whole.
        TGuideLineList lists[2];
        for (int tab = 0; tab < 2; ++tab)
            for (const TGuideEntry& e : m_lists[tab])
                lists[tab].push_back(TCoordValue(e.value));
        m_sheet.XGuides() = std::move(lists[0]);
        m_sheet.YGuides() = std::move(lists[1]);
        m_sheet.SetModified();
    }
    // The check boxes do not set m_changed; each is compared with the sheet, so an OK that alters
    // nothing does not mark the design as modified.
    if (m_adjustCheck->isChecked() != m_sheet.SnapToGuides) {
        m_sheet.SnapToGuides = m_adjustCheck->isChecked();
        m_sheet.SetModified();
    }
    if (m_noDisplayCheck->isChecked() != m_sheet.GuideBarsHidden) {
        m_sheet.GuideBarsHidden = m_noDisplayCheck->isChecked();
        m_sheet.SetModified();
    }
    return true;
}

bool ExecuteGuideSetDlg(TSheetObject& sheet, QSize extent, QPoint origin, QWidget* parent)
{
    TGuideSetDlg form(sheet, extent, origin, parent);
    return form.Run();
}

// --- one guide -------------------------------------------------------------------------------

TGuideLineDlg::TGuideLineDlg(qint32 position, qint32 extent, qint32 origin, QWidget* parent)
    : QDialog(parent), m_position(position), m_extent(extent), m_origin(origin)
{
    setObjectName(QStringLiteral("GuideLineDlg"));
    setWindowTitle(QStringLiteral("ガイドバー設定"));
    auto* layout = new QVBoxLayout(this);
    QWidget* panel = editorPanel(this, "PosEdit");
    layout->addWidget(panel);
    m_ok = button(QStringLiteral("OK"), "OKBtn", this);
    m_ok->setDefault(true);
    m_cancel = button(QStringLiteral("ｷｬﾝｾﾙ"), "CancelBtn", this);
    m_delete = button(QStringLiteral("削除"), "DeleteBtn", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_delete);
    layout->addLayout(buttons);

    m_editor = std::make_unique<TInterfacedCoordEditor>(panel, 0);
    m_editor->Editor().SetOffset(origin);
    m_editor->SetValue(&m_position);
    // Installed after the starting value is set, so showing that value does not count as an edit.
    m_editor->setOnChange([this](I_CtrlInterf&) { edited(); });

    // OK without an edit answers as Cancel does, so the caller sees a change only when there was
    // one.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        runGuarded([this] {
            if (m_editor->Editor().ApplyText())
                done(m_changed ? GuideLineChanged : GuideLineCancelled);
        });
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(GuideLineCancelled); });
    // Deleting does not apply the text first, so an unreadable position cannot prevent it.
    connect(m_delete, &QPushButton::clicked, this, [this] { done(GuideLineDeleted); });
}

TGuideLineDlg::~TGuideLineDlg() { m_editor.reset(); }

// Holds the position to the same range as the list dialog does, from the origin to the extent less
// the origin, and sets the editor again only when the value had to be corrected.
void TGuideLineDlg::edited()
{
    const qint32 value = clampInto(m_position.GetValue(), m_origin, qint64(m_extent) - m_origin);
    if (value != m_position.GetValue()) {
        m_position.SetValue(value);
        m_editor->SetValue(&m_position);
    }
    m_changed = true;
}

int TGuideLineDlg::Run()
{
    callWhenShown(this, OnShown);
    const int result = exec();
    // Closing the window is Cancel.
    return result == GuideLineChanged || result == GuideLineDeleted ? result : GuideLineCancelled;
}

// Writes position only when the answer is GuideLineChanged. For GuideLineDeleted nothing is
// removed here; acting on that answer is left to the caller.
int ExecuteGuideLineDlg(const QPoint& screenPoint, qint32& position, qint32 extent, qint32 origin, QWidget* parent)
{
    TGuideLineDlg form(position, extent, origin, parent);
    form.move(screenPoint);
    const int answer = form.Run();
    if (answer == GuideLineChanged)
        position = form.Position();
    return answer;
}
