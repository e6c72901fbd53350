/*
 * Gets the user to an open document at program start, and lets templates be chosen, registered,
 * overwritten and deleted. The start check refuses to go on without a usable printer, then the
 * start dialog passes the chosen way to the control interface and stays until that reports a
 * current sheet. Both template dialogs build on one base, which keeps the list rows in step with
 * the found files and owns the sheet loaded for the preview. The viewer only borrows a card of
 * that sheet, so it is always cleared before the sheet is freed or handed over.
 */
#include "app/StartDialogs.h"

#include "app/CardDataViewer.h"
#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/SheetObject.h"
#include "platform/Application.h"
#include "platform/UserPrompts.h"
#include "printing/PrinterControl.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// --- pictures --------------------------------------------------------------------------------

// A sheet of paper with a folded corner, as the start dialog and the lists show designs.
void paintPage(QPainter& p, const QRectF& r, const QColor& paper)
{
    // The fold takes 30 percent of the width: a page 24 wide loses a corner of 7.2 by 7.2.
    const qreal fold = r.width() * 0.3;
    QPainterPath page;
    page.moveTo(r.topLeft());
    page.lineTo(r.right() - fold, r.top());
    page.lineTo(r.right(), r.top() + fold);
    page.lineTo(r.bottomRight());
    page.lineTo(r.bottomLeft());
    page.closeSubpath();
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(paper);
    p.drawPath(page);
    // The path is left open: filling closes it by itself, while the pen draws just the two inner
    // edges. The slanted edge is already there from the page outline.
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    p.setBrush(paper.darker(125));
    p.drawPath(corner);
}

// The pixmap's content is undefined until it is filled, so the transparent fill must come before
// any drawing. The half-pixel coordinates put a pen of width 1 on whole pixels, which keeps
// upright and level edges sharp despite antialiasing.
QPixmap newDesignPicture()
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintPage(p, QRectF(8.5, 3.5, 24, 32), Qt::white);
    // A spark for "new".
    p.setPen(QPen(QColor(230, 170, 0), 2));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(4, 12), QPointF(12, 4));
    p.drawLine(QPointF(8, 2), QPointF(8, 14));
    return pixmap;
}

QPixmap templatePicture()
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintPage(p, QRectF(3.5, 2.5, 22, 28), QColor(220, 235, 255));
    // Painted second so that the white page covers part of the blue one behind it.
    paintPage(p, QRectF(13.5, 9.5, 22, 28), Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 110, 200));
    p.drawRect(QRectF(16, 17, 12, 4));
    p.setBrush(QColor(200, 60, 60));
    p.drawRect(QRectF(16, 24, 16, 2));
    p.drawRect(QRectF(16, 29, 14, 2));
    return pixmap;
}

QPixmap openPicture()
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(QRectF(3.5, 10.5, 32, 22));
    p.drawRect(QRectF(3.5, 7.5, 12, 4));
    // The slanted front is drawn last, over the folder's back and tab.
    QPainterPath front;
    front.moveTo(3.5, 32.5);
    front.lineTo(9.5, 16.5);
    front.lineTo(38.5, 16.5);
    front.lineTo(35.5, 32.5);
    front.closeSubpath();
    p.setBrush(QColor(255, 225, 120));
    p.drawPath(front);
    return pixmap;
}

// The icon of a template in the lists: a card with a title bar.
QIcon templateIcon()
{
    QIcon icon;
    // One pixmap for each icon size that PressIconButton sets. Coordinates are given for 32 pixels
    // and scaled, so at size 16 the card is 27 * 0.5 = 13.5 wide.
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        const qreal s = size / 32.0;
        p.setPen(QColor(60, 60, 60));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2 * s, 6 * s, 27 * s, 19 * s));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 110, 200));
        p.drawRect(QRectF(5 * s, 9 * s, 14 * s, 4 * s));
        p.setBrush(QColor(150, 150, 150));
        p.drawRect(QRectF(5 * s, 16 * s, 20 * s, 2 * s));
        p.drawRect(QRectF(5 * s, 20 * s, 16 * s, 2 * s));
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The view buttons' pictures: four big squares, or rows of small squares with lines.
QIcon viewIcon(bool large)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 60, 140));
    if (large) {
        for (int y : {1, 9})
            for (int x : {1, 9})
                p.drawRect(x, y, 6, 6);
    } else {
        // Each row is a 3 pixel square with a line beside it; y + 1 centres the line on the
        // square.
        for (int y : {2, 7, 12}) {
            p.drawRect(1, y, 3, 3);
            p.drawRect(6, y + 1, 8, 1);
        }
    }
    return QIcon(pixmap);
}

// Puts exactly one slash between the parts unless the folder already ends in several: "a" and "a/"
// both give "a/b" for file "b". An empty folder gives the file name alone, not a path from the
// root.
QString joinPath(const QString& folder, const QString& file)
{
    if (folder.isEmpty())
        return file;
    return folder.endsWith(QLatin1Char('/')) ? folder + file : folder + QLatin1Char('/') + file;
}

// The template dialog's choices that last for the run.
struct RememberedChoice {
    int tab = 0;
    bool largeIcons = true;
};

// A single instance for the whole process, created at the first call, so a new dialog finds what
// the previous one stored.
RememberedChoice& remembered()
{
    static RememberedChoice choice;
    return choice;
}

} // namespace

// --- template files ----------------------------------------------------------------------------

std::vector<TTemplateEntry> FindTemplateFiles(const QString& folder, const QString& extension)
{
    std::vector<TTemplateEntry> entries;
    // An empty path would make QDir list the working directory, so it is answered with no entries.
    if (folder.isEmpty())
        return entries;
    QDir dir(folder);
    // Plain files only: no folders, no hidden files; the extension matches in any case.
    const QFileInfoList files =
        dir.entryInfoList(QStringList{QStringLiteral("*") + extension}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files)
        entries.push_back({file.completeBaseName(), file.filePath()});
    return entries;
}

// --- start dialog ------------------------------------------------------------------------------

bool ExecuteStartDlg(I_StartControl& control, TPrinterControl& printers)
{
    // Answers true only if the start dialog was accepted, which needs an open document. False
    // covers a missing printer, a sole printer without paper, and leaving through the end button.
    int count = 0;
    try {
        count = printers.Printers().Count();
    } catch (...) {
        count = 0;  // a print system that cannot answer has no printer to offer
    }
    if (count == 0) {
        UserPrompts::instance().messageBox(QStringLiteral("使用できるプリンタがありません。\r") + ProductTitle
                                               + QStringLiteral("は、プリンタが何も導入されていないとご使用になれません。\r")
                                               + ProductTitle + QStringLiteral("を終了します。"),
                                           UserPrompts::caption(), UserPrompts::Ok, UserPrompts::Information);
        return false;
    }
    // Paper is checked only for a sole printer; with two or more the dialog opens without this
    // check. No current printer, an empty paper list and an exception all count as no paper.
    if (count == 1) {
        bool hasPaper = false;
        try {
            TCurrentPrinter* current = printers.GetCurrentPrinter();
            hasPaper = current && current->Papers().Count() > 0;
        } catch (...) {
            hasPaper = false;
        }
        if (!hasPaper) {
            UserPrompts::instance().messageBox(QStringLiteral("導入されているプリンタには用紙情報がありません。\r") + ProductTitle
                                                   + QStringLiteral("では、用紙情報を持つプリンタが最低１つは必要です。\r")
                                                   + ProductTitle + QStringLiteral("を終了します。"),
                                               UserPrompts::caption(), UserPrompts::Ok, UserPrompts::Information);
            return false;
        }
    }
    TStartDlg dialog(control);
    dialog.setWindowTitle(ProductTitle);
    return dialog.exec() == QDialog::Accepted;
}

// The window hints give a title bar without a close button, so the end button is the visible way
// out. The control is kept by reference and must outlive the dialog.
TStartDlg::TStartDlg(I_StartControl& control, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_control(control)
{
    setObjectName(QStringLiteral("StartDlg"));
    auto* layout = new QHBoxLayout(this);
    auto* choices = new QGridLayout;
    choices->setHorizontalSpacing(12);
    choices->setVerticalSpacing(10);
    // Builds one row of picture and radio button, both children of the dialog, and returns the
    // button so that OKBtnClick can later ask for its state.
    const auto addChoice = [&](int row, const char* name, const char* caption, const QPixmap& picture) {
        auto* icon = new QLabel(this);
        icon->setPixmap(picture);
        icon->setFixedSize(picture.size());
        auto* button = new QRadioButton(QString::fromUtf8(caption), this);
        button->setObjectName(QString::fromLatin1(name));
        choices->addWidget(icon, row, 0);
        choices->addWidget(button, row, 1);
        return button;
    };
    m_new = addChoice(0, "NewButton", "新規に作成する(&N)", newDesignPicture());
    m_template = addChoice(1, "TemplateButton", "テンプレートから作成する(&T)", templatePicture());
    m_open = addChoice(2, "OpenButton", "既存ファイルを開く(&O)", openPicture());
    // Radio buttons with the same parent exclude each other, so from here on one of the three is
    // checked and OK has a choice to act on.
    m_new->setChecked(true);
    layout->addLayout(choices, 1);

    auto* buttons = new QVBoxLayout;
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("OKBtn"));
    m_ok->setDefault(true);
    m_end = new QPushButton(QStringLiteral("終了(&X)"), this);
    m_end->setObjectName(QStringLiteral("EndBtn"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_end);
    buttons->addStretch(1);
    layout->addSpacing(16);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_ok, &QPushButton::clicked, this, [this] { runGuarded([this] { OKBtnClick(); }); });
    connect(m_end, &QPushButton::clicked, this, &QDialog::reject);
    m_new->setFocus();
}

void TStartDlg::keyPressEvent(QKeyEvent* event)
{
    // QDialog would take Escape as a rejection, which ExecuteStartDlg answers with false just like
    // the end button. The key is therefore consumed here; with a modifier it takes the usual way.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TStartDlg::OKBtnClick()
{
    // The outcome of the chosen action is not looked at here; the current sheet alone decides. If
    // the template dialog is cancelled and no sheet is open, the start dialog remains for another
    // choice.
    if (m_new->isChecked())
        m_control.CreateSheet();
    else if (m_template->isChecked())
        ExecuteTemplateDlg(m_control);
    else if (m_open->isChecked())
        m_control.ExecuteOpenDialog();
    // The dialog stays until a document is open.
    if (m_control.GetCurrentSheet())
        accept();
}

// --- the template dialogs' shared part -----------------------------------------------------------

TTemplateDlgBase::TTemplateDlgBase(const QString& folder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_folder(folder)
{
    // These shared widgets are created without a layout; each derived constructor places them in
    // its own.
    m_largeIcon = new QToolButton(this);
    m_largeIcon->setObjectName(QStringLiteral("LargeIcon"));
    m_largeIcon->setToolTip(QStringLiteral("大きいアイコン"));
    m_largeIcon->setIcon(viewIcon(true));
    m_largeIcon->setCheckable(true);
    m_largeIcon->setAutoRaise(true);
    m_smallIcon = new QToolButton(this);
    m_smallIcon->setObjectName(QStringLiteral("SmallIcon"));
    m_smallIcon->setToolTip(QStringLiteral("小さいアイコン"));
    m_smallIcon->setIcon(viewIcon(false));
    m_smallIcon->setCheckable(true);
    m_smallIcon->setAutoRaise(true);
    // The signal is clicked, not toggled: setChecked does not emit it, so PressIconButton can
    // release the other button without being called again.
    connect(m_largeIcon, &QToolButton::clicked, this, [this] { PressIconButton(true); });
    connect(m_smallIcon, &QToolButton::clicked, this, [this] { PressIconButton(false); });

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ListView"));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setWrapping(true);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setMinimumSize(260, 200);

    m_previewChk = new QCheckBox(QStringLiteral("プレビュー(&P)"), this);
    m_previewChk->setObjectName(QStringLiteral("PreviewChk"));
    m_previewChk->setChecked(true);
    connect(m_previewChk, &QCheckBox::toggled, this, [this] { runGuarded([this] { UpdatePreview(); }); });

    m_basePanel = new QWidget(this);
    m_basePanel->setObjectName(QStringLiteral("BasePanel"));
    m_basePanel->setFixedSize(180, 173);
    // A child of the panel, so Qt deletes it only in the widget destructor, after this class's own
    // members are gone.
    m_viewer = new TCardDataViewer(m_basePanel);
}

TTemplateDlgBase::~TTemplateDlgBase()
{
    // The viewer shows a card of the loaded sheet: it lets go of it before the sheet goes.
    m_list->disconnect(this);
    // Without this the viewer, which lives longer than m_sheet, would be left with a pointer to a
    // destroyed card.
    m_viewer->SetCardData(nullptr, {});
    m_sheet.reset();
}

// An empty string means that nothing is selected or that the row has no entry; callers treat both
// as no selection.
QString TTemplateDlgBase::SelectedPath() const
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return QString();
    const int index = EntryIndex(selected.front());
    return index >= 0 ? m_entries[size_t(index)].path : QString();
}

// The row number is also the index into m_entries. FillList builds both in the same order and
// DeleteBtnClick removes from both; any other change to the list must do the same. A null item or
// a row without an entry gives -1.
int TTemplateDlgBase::EntryIndex(QListWidgetItem* item) const
{
    if (!item)
        return -1;
    const int row = m_list->row(item);
    return row >= 0 && size_t(row) < m_entries.size() ? row : -1;
}

void TTemplateDlgBase::FillList(const QString& extension)
{
    m_list->clear();
    m_entries = FindTemplateFiles(m_folder, extension);
    // Drawn once, at the first fill, and shared by all later lists.
    static const QIcon icon = templateIcon();
    for (const TTemplateEntry& entry : m_entries)
        m_list->addItem(new QListWidgetItem(icon, entry.caption));
}

// The order matters: the viewer drops its card first, then the sheet owning that card is
// destroyed.
void TTemplateDlgBase::FreeSheet()
{
    m_viewer->SetCardData(nullptr, {});
    m_sheet.reset();
}

// The previous sheet is gone even if the new file cannot be opened, so a null answer also means
// that nothing is loaded. The returned pointer stays owned by m_sheet.
TSheetObject* TTemplateDlgBase::LoadSheet(const QString& path)
{
    FreeSheet();
    m_sheet = TSheetObject::OpenFile(path);
    // A template opens as a new document: saving it asks for a name.
    if (m_sheet)
        m_sheet->SetFileName(QString());
    return m_sheet.get();
}

void TTemplateDlgBase::UpdatePreview()
{
    // Needs the check box, a loaded sheet and at least one front card, tested in that order so
    // that front() is not called on an empty list. Otherwise the viewer is emptied; the sheet
    // itself stays loaded when only the preview is switched off.
    TCardObject* card = m_previewChk->isChecked() && m_sheet && !m_sheet->FrontCards().empty()
                            ? m_sheet->FrontCards().front().get()
                            : nullptr;
    if (card)
        m_viewer->SetCardData(card, card->GetGeometry());
    else
        m_viewer->SetCardData(nullptr, {});
}

// Sets the view as well as the buttons, so the show handlers call it directly after checking a
// button in code, which sends no click.
void TTemplateDlgBase::PressIconButton(bool large)
{
    QToolButton* pressed = large ? m_largeIcon : m_smallIcon;
    QToolButton* other = large ? m_smallIcon : m_largeIcon;
    if (pressed->isChecked())
        other->setChecked(false);
    m_list->setViewMode(large ? QListView::IconMode : QListView::ListMode);
    m_list->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
    // Large icons sit in cells of 84 by 64 with wrapped captions. The empty size turns the grid
    // off for small icons, which then rely on the spacing of 2.
    m_list->setGridSize(large ? QSize(84, 64) : QSize());
    m_list->setSpacing(large ? 0 : 2);
    m_list->setMovement(QListView::Static);
    m_list->setWrapping(true);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWordWrap(large);
}

// --- template dialog -----------------------------------------------------------------------------

const std::array<TTemplateDlg::Tab, 5> TTemplateDlg::Tabs = {{
    {" 名刺／縦 ", ".VT1"},
    {" 名刺／横 ", ".VT2"},
    {"    はがき    ", ".VT3"},
    {"    カード     ", ".VT4"},
    {"ユーザー登録", ".VTD"},
}};

int TTemplateDlg::RememberedTab() { return remembered().tab; }
bool TTemplateDlg::RememberedLargeIcons() { return remembered().largeIcons; }
void TTemplateDlg::ResetRemembered() { remembered() = RememberedChoice{}; }

TTemplateDlg::TTemplateDlg(const QString& folder, QWidget* parent) : TTemplateDlgBase(folder, parent)
{
    setObjectName(QStringLiteral("TemplateDlg"));
    setWindowTitle(QStringLiteral("デザイン・テンプレート"));

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("TabControl"));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    for (const Tab& tab : Tabs)
        m_tabs->addTab(QString::fromUtf8(tab.caption));

    auto* name = new QLabel(QStringLiteral("ファイル名："), this);
    m_selectFName = new QLabel(this);
    m_selectFName->setObjectName(QStringLiteral("SelectFName"));
    m_selectFName->setMinimumWidth(120);

    // The tab's page: icon buttons and the list on the left, the name and preview on the right.
    auto* page = new QFrame(this);
    page->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* pageLayout = new QGridLayout(page);
    auto* iconRow = new QHBoxLayout;
    iconRow->setSpacing(0);
    iconRow->addWidget(m_largeIcon);
    iconRow->addWidget(m_smallIcon);
    iconRow->addStretch(1);
    pageLayout->addLayout(iconRow, 0, 0);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(name);
    nameRow->addWidget(m_selectFName, 1);
    pageLayout->addLayout(nameRow, 0, 1);
    pageLayout->addWidget(m_list, 1, 0, 2, 1);
    pageLayout->addWidget(m_basePanel, 1, 1);
    pageLayout->addWidget(m_previewChk, 2, 1);
    pageLayout->setColumnStretch(0, 1);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("OKBtn"));
    m_ok->setDefault(true);
    // Enabled only by SelectionChange, once the selected file has been loaded.
    m_ok->setEnabled(false);
    m_cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    m_cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(m_tabs);
    layout->addWidget(page, 1);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    resize(520, 340);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connected after the tabs were added: adding the first one makes it current and emits this
    // signal, which would fill the list while the dialog is still being built.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { runGuarded([this] { Refill(); }); });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { runGuarded([this] { SelectionChange(); }); });
    // A double click counts as OK only if the selected template was loaded, since that is when OK
    // is enabled.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
        if (!m_list->selectedItems().isEmpty() && m_ok->isEnabled())
            accept();
    });
}

TTemplateDlg::~TTemplateDlg()
{
    // The handlers use members of this class, so they are cut off before those go; the list and
    // tabs themselves are deleted later by the base.
    m_list->disconnect(this);
    m_tabs->disconnect(this);
}

void TTemplateDlg::showEvent(QShowEvent* event)
{
    TTemplateDlgBase::showEvent(event);
    // A dialog can receive several show events. Filling again would drop the user's selection and
    // return to the remembered tab.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    runGuarded([this] {
        // The signal is blocked and Refill called by hand, so the list is filled exactly once: a
        // changed index would otherwise fill it twice, while an unchanged one sends no signal at
        // all.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(std::clamp(remembered().tab, 0, int(Tabs.size()) - 1));
        Refill();
        const bool large = remembered().largeIcons;
        (large ? m_largeIcon : m_smallIcon)->setChecked(true);
        PressIconButton(large);
    });
}

void TTemplateDlg::Refill()
{
    const int tab = m_tabs->currentIndex();
    if (tab < 0)
        return;
    // The tab's position selects the extension: the third tab, index 2, lists the ".VT3" files.
    FillList(QString::fromLatin1(Tabs[size_t(tab)].extension));
    // The new list has no selection, so this frees the sheet of the previous tab, disables OK and
    // clears the name and preview.
    SelectionChange();
}

void TTemplateDlg::SelectionChange()
{
    // Sheet and OK are reset before anything is loaded, so a load that fails or throws cannot
    // leave OK enabled for an old template.
    FreeSheet();
    m_ok->setEnabled(false);
    const QString path = SelectedPath();
    if (!path.isEmpty()) {
        const QString caption = m_list->selectedItems().front()->text();
        if (LoadSheet(path)) {
            m_selectFName->setText(caption);
            m_ok->setEnabled(true);
        } else {
            m_selectFName->clear();
        }
    } else {
        m_selectFName->clear();
    }
    UpdatePreview();
}

// Runs the dialog and passes ownership of the loaded sheet to the caller; null means it was not
// accepted.
std::unique_ptr<TSheetObject> TTemplateDlg::Execute()
{
    const int result = exec();
    std::unique_ptr<TSheetObject> sheet;
    if (result == QDialog::Accepted) {
        // The sheet is about to leave this dialog, so the viewer must not keep a card of it.
        m_viewer->SetCardData(nullptr, {});
        sheet = std::move(m_sheet);
    } else {
        FreeSheet();
    }
    // Tab and icon size are remembered after a cancel too. A tab index of -1 is stored as 0.
    remembered().tab = m_tabs->currentIndex() >= 0 ? m_tabs->currentIndex() : 0;
    remembered().largeIcons = m_largeIcon->isChecked();
    m_list->disconnect(this);
    return sheet;
}

bool ExecuteTemplateDlg(I_StartControl& control)
{
    // Asked before the dialog opens; a refusal leaves the open documents as they are.
    if (!control.QuerySaveAll())
        return false;
    std::unique_ptr<TSheetObject> sheet;
    {
        // The inner block destroys the dialog before the documents change; the sheet survives
        // because Execute moved it out.
        TTemplateDlg dialog(control.GetTemplateFolder());
        sheet = dialog.Execute();
    }
    if (!sheet)
        return false;
    // The open documents are closed only once a template is in hand, so cancelling the dialog
    // keeps them. The new sheet has to be added before its printer and paper are checked.
    control.CloseAll();
    control.AddSheet(std::move(sheet));
    control.CheckSheetPrinterAndPaper();
    return true;
}

// --- registration dialog ---------------------------------------------------------------------------

TUserTemplateDlg::TUserTemplateDlg(TSheetObject& sheet, const QString& folder, QWidget* parent)
    : TTemplateDlgBase(folder, parent), m_document(sheet)
{
    // Two sheets are in play: m_document is the design to be registered, held by reference, while
    // the inherited m_sheet is the listed template being previewed.
    setObjectName(QStringLiteral("UserTemplateDlg"));
    setWindowTitle(QStringLiteral("テンプレート登録"));

    auto* name = new QLabel(QStringLiteral("ファイル名："), this);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("FileNameEdit"));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("OKBtn"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    m_cancel->setObjectName(QStringLiteral("CancelBtn"));
    m_delete = new QPushButton(QStringLiteral("削  除"), this);
    m_delete->setObjectName(QStringLiteral("DeleteBtn"));
    m_delete->setEnabled(false);

    auto* layout = new QGridLayout(this);
    auto* iconRow = new QHBoxLayout;
    iconRow->setSpacing(0);
    iconRow->addWidget(m_largeIcon);
    iconRow->addWidget(m_smallIcon);
    iconRow->addStretch(1);
    layout->addLayout(iconRow, 0, 0);
    layout->addWidget(m_list, 1, 0, 2, 1);
    layout->addWidget(m_basePanel, 1, 1);
    layout->addWidget(m_previewChk, 2, 1);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(name);
    nameRow->addWidget(m_nameEdit, 1);
    layout->addLayout(nameRow, 3, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_delete);
    layout->addLayout(buttons, 4, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    resize(500, 330);

    connect(m_ok, &QPushButton::clicked, this, [this] { runGuarded([this] { OKBtnClick(); }); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_delete, &QPushButton::clicked, this, [this] { runGuarded([this] { DeleteBtnClick(); }); });
    // List and name field update each other, so each handler is skipped while its flag is off.
    // SelectionChange turns off the name's flag, NameChange the selection's; without this, one
    // would undo the other's work.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_selectionHooked)
            runGuarded([this] { SelectionChange(); });
    });
    connect(m_nameEdit, &QLineEdit::textChanged, this, [this] {
        if (m_nameHooked)
            runGuarded([this] { NameChange(); });
    });
    // The selection has already put the template's caption into the name field, so a double click
    // goes on to the overwrite question for that file.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
        if (!m_list->selectedItems().isEmpty())
            runGuarded([this] { OKBtnClick(); });
    });
    m_nameEdit->setFocus();
}

TUserTemplateDlg::~TUserTemplateDlg()
{
    m_selectionHooked = false;
    m_nameHooked = false;
    m_list->disconnect(this);
    m_nameEdit->disconnect(this);
}

QString TUserTemplateDlg::DesignExtension() const
{
    return QStringLiteral(".") + DesignFileType;
}

// A separator would turn the name into a path to another folder, so "a/b" and "a\b" are refused,
// as are an empty name and control characters.
bool TUserTemplateDlg::IsUsableName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

void TUserTemplateDlg::showEvent(QShowEvent* event)
{
    TTemplateDlgBase::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    runGuarded([this] {
        // Filling must not reach SelectionChange, which would clear the name field.
        m_selectionHooked = false;
        FillList(DesignExtension());
        m_selectionHooked = true;
        m_largeIcon->setChecked(true);
        PressIconButton(true);
        m_ok->setEnabled(false);
    });
}

void TUserTemplateDlg::SelectionChange()
{
    m_nameHooked = false;
    // The destructor turns the flag on again on every way out, even if loading throws; otherwise
    // typing would stop having an effect.
    struct Rehook {
        bool& hooked;
        ~Rehook() { hooked = true; }
    } rehook{m_nameHooked};
    FreeSheet();
    m_delete->setEnabled(false);
    const QString path = SelectedPath();
    if (!path.isEmpty()) {
        const QString caption = m_list->selectedItems().front()->text();
        if (LoadSheet(path)) {
            // With the name handler active, this text change would free the sheet just loaded and
            // clear the selection.
            m_nameEdit->setText(caption);
            m_delete->setEnabled(true);
        } else {
            m_nameEdit->clear();
        }
    } else {
        m_nameEdit->clear();
    }
    UpdatePreview();
}

void TUserTemplateDlg::NameChange()
{
    m_selectionHooked = false;
    struct Rehook {
        bool& hooked;
        ~Rehook() { hooked = true; }
    } rehook{m_selectionHooked};
    // A typed name no longer stands for the loaded template, so the sheet, its preview and the
    // delete button go, even if the text matches a listed caption.
    FreeSheet();
    m_ok->setEnabled(!m_nameEdit->text().isEmpty());
    m_delete->setEnabled(false);
    m_list->clearSelection();
    // clearSelection leaves the current item as it is, so that is reset separately.
    m_list->setCurrentItem(nullptr);
    UpdatePreview();
}

void TUserTemplateDlg::OKBtnClick()
{
    const QString name = m_nameEdit->text();
    if (!IsUsableName(name)) {
        UserPrompts::instance().error(QStringLiteral("「%1」という名前は使えません").arg(name));
        return;
    }
    // A listed template of that name is overwritten in its own file, whatever the case of its
    // extension; a new one gets the design files' extension.
    QString target = joinPath(m_folder, name + DesignExtension());
    // Captions are compared exactly, including case. For the name "Card" the target starts as the
    // folder's Card file with the design extension, and an entry with the caption "Card" replaces
    // it with its own path.
    for (const TTemplateEntry& entry : m_entries) {
        if (entry.caption == name) {
            target = entry.path;
            break;
        }
    }
    // The disk is asked, not the list, because a file can have appeared since the list was filled.
    // Any answer but yes returns to the dialog with the name kept.
    if (QFileInfo::exists(target)) {
        if (UserPrompts::instance().question(name + QStringLiteral("を上書きしますか？"), UserPrompts::YesCancel)
            != UserPrompts::IdYes)
            return;
    }
    // The dialog closes only after a successful save; on failure the user can try another name.
    if (!m_document.SaveAsTemplate(target))
        return;
    accept();
}

void TUserTemplateDlg::DeleteBtnClick()
{
    const QString name = m_nameEdit->text();
    int index = -1;
    // The entry is found through the name field, which SelectionChange filled with the selected
    // caption when it enabled the delete button.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].caption == name) {
            index = int(i);
            break;
        }
    }
    if (index < 0) {
        UserPrompts::instance().error(QStringLiteral("ファイルが見つかりません"));
        return;
    }
    if (UserPrompts::instance().question(name + QStringLiteral("を削除してよろしいですか？"), UserPrompts::YesNo)
        != UserPrompts::IdYes)
        return;
    // The loaded sheet was read from that file; it goes with it.
    if (!QFile::remove(m_entries[size_t(index)].path)) {
        UserPrompts::instance().error(QStringLiteral("削除エラー"));
        return;
    }
    // Taking the row out can change the selection while m_entries still has the old entry, and
    // rows and entries would not match. Once both have lost index 2, say, the former row 3 is row
    // 2 in each.
    m_selectionHooked = false;
    // takeItem gives up ownership of the item, so it has to be deleted here.
    delete m_list->takeItem(index);
    m_entries.erase(m_entries.begin() + index);
    m_selectionHooked = true;
    // The name handler is active here, so clearing the text runs NameChange, which frees the
    // deleted template's sheet, empties the preview and disables OK and delete.
    m_nameEdit->clear();
}

void ShowUserTemplateDlg(I_StartControl& control)
{
    TSheetObject* sheet = control.GetCurrentSheet();
    // Registration needs a design to save, so without a current sheet no dialog appears.
    if (!sheet)
        return;
    TUserTemplateDlg dialog(*sheet, control.GetTemplateFolder());
    dialog.exec();
}
