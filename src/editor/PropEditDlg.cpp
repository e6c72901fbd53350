/*
 * Lets the user change one drawing object's properties in a modal, tabbed dialog with a preview.
 * The controller binds the property editors to a working copy of the object and keeps a second
 * copy as backup, while the live object on the card follows each change as it is made. When the
 * dialog closes, the live object is first put back from the backup; after OK the changed
 * properties are then handed to the card in one call. The dialog builds the widgets, and its Edit
 * runs BeginEdit, exec and EndEdit in that order. Panels are chosen by the object's class and may
 * be shared between classes.
 */
#include "editor/PropEditDlg.h"

#include "base/GraphicsOpe.h"
#include "document/CardObject.h"
#include "editor/CardEditor.h"
#include "editor/ObjKindForms.h"
#include "platform/Application.h"
#include "platform/Canvas.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

// --- property editor ----------------------------------------------------------------------------

void TPropEditor::Changed(QObject*)
{
    // Set before the callback runs, so a handler asking IsModified already sees the change. In the
    // dialog OnChange leads to the controller's editorChanged.
    m_modified = 1;
    if (OnChange)
        OnChange(*this);
}

// Everything is stored before LoadControls, so a loader can already use the card, the controller
// and the card measures. The controller's geometry, given to BeginEdit, goes before the card's
// own; a card is asked for its geometry only when it has a sheet, and otherwise the default
// geometry applies.
void TPropEditor::Bind(TObjProperty* property, TCardObject* card, TPropEditDlgCtrl* controller)
{
    m_bound = property;
    m_card = card;
    m_controller = controller;
    TLabelGeometry geometry;
    if (controller)
        geometry = controller->CardGeometry();
    else if (card && card->GetSheet())
        geometry = card->GetGeometry();
    m_cardWidth = geometry.width;
    m_cardHeight = geometry.height;
    m_originX = geometry.insetX;
    m_originY = geometry.insetY;
    m_modified = 0;
    if (property)
        LoadControls(*property);
}

// The class record does not tell its kind directly, so a throwaway property is created and its
// dynamic type tested. A class without a create function counts as not being geometry.
bool IsGeometryPropertyClass(const TPropertyClass& cls)
{
    if (!cls.create)
        return false;
    const std::unique_ptr<TObjProperty> sample = cls.create();
    return dynamic_cast<const TGeometryProperty*>(sample.get()) != nullptr;
}

// --- controller ---------------------------------------------------------------------------------

TPropEditDlgCtrl::TPropEditDlgCtrl(TDrawingContext* context, QAbstractButton* resetButton, QCheckBox* noPrintCheck,
                                   QWidget* previewPanel, QWidget* notebook, QTabBar* tabControl, TPropEditDlg* dialog,
                                   std::vector<TPropEditorPanelSet> sets, std::vector<const TDrawObjClass*> classes)
    : m_context(context), m_classes(std::move(classes)), m_sets(std::move(sets)), m_dialog(dialog), m_tabs(tabControl),
      m_notebook(notebook), m_preview(previewPanel), m_noPrint(noPrintCheck), m_resetButton(resetButton)
{
    // The two lists are parallel: m_sets[i] holds the panels for objects of m_classes[i], and
    // GetDrawObjPanelSet relies on that pairing.
    if (m_sets.size() != m_classes.size())
        throw EPropEditException(PropEditTexts::programmingError());
    // The tab bar emits currentChanged for changes made in code as well as for clicks, which is
    // why tabChanged consults m_switching.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { runGuarded([&] { tabChanged(index); }); });
    connect(m_resetButton, &QAbstractButton::clicked, this, [this] { runGuarded([this] { ResetToInitial(); }); });
    auto* layout = qobject_cast<QGridLayout*>(m_notebook->layout());
    if (!layout) {
        layout = new QGridLayout(m_notebook);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // Panels may be shared by several sets (the rectangle and the ellipse share theirs):
    // each is attached once.
    std::vector<TPropEditorPanel*> attached;
    for (TPropEditorPanelSet& set : m_sets) {
        for (TPropEditorPanel* panel : set.Panels) {
            if (std::find(attached.begin(), attached.end(), panel) != attached.end())
                continue;
            attached.push_back(panel);
            if (panel->HostPanel) {
                panel->HostPanel->setParent(m_notebook);
                panel->HostPanel->hide();
                // All host panels lie in the same grid cell on top of each other; ShowTab makes
                // one of them visible at a time.
                layout->addWidget(panel->HostPanel, 0, 0);
            }
            for (auto& editor : panel->Editors) {
                editor->OnChange = [this](TPropEditor& changed) { editorChanged(changed); };
                editor->SetController(this);
            }
        }
    }
}

TPropEditDlgCtrl::~TPropEditDlgCtrl() = default;

// Compares the address of the class record, so the object's exact class must be registered; a base
// class's set is not taken instead. A class without a set throws, so the reference returned is
// valid.
TPropEditorPanelSet& TPropEditDlgCtrl::GetDrawObjPanelSet(const TDrawObject& object)
{
    for (size_t i = 0; i < m_classes.size(); ++i)
        if (m_classes[i] == &object.GetClass())
            return m_sets[i];
    throw EPropEditException(PropEditTexts::noPanelSet());
}

// Matches the exact dynamic type: an editor derived from the wanted class is not found. The search
// covers the current set alone, and the first match wins.
TPropEditor* TPropEditDlgCtrl::FindEditor(const std::type_info& editorClass) const
{
    for (TPropEditor* editor : currentEditors())
        if (typeid(*editor) == editorClass)
            return editor;
    return nullptr;
}

// Goes through all panels of the current set, including a geometry panel that got no tab because
// the object is Locked. Such editors are therefore bound and unbound like the others.
std::vector<TPropEditor*> TPropEditDlgCtrl::currentEditors() const
{
    std::vector<TPropEditor*> editors;
    if (!m_current)
        return editors;
    for (TPropEditorPanel* panel : m_current->Panels)
        for (auto& editor : panel->Editors)
            editors.push_back(editor.get());
    return editors;
}

// The shown tab is an index into m_tabPanels and not into the set's Panels, as the two can differ.
// With panels geometry, line, fill and a Locked object, tab 0 is the line panel, which is
// Panels[1].
TPropEditorPanel* TPropEditDlgCtrl::CurrentPanel() const
{
    if (m_shownTab < 0 || m_shownTab >= int(m_tabPanels.size()))
        return nullptr;
    return m_tabPanels[size_t(m_shownTab)];
}

// Starts an edit that EndEdit must finish. The object is held by address and changed during the
// edit, so it has to outlive it.
void TPropEditDlgCtrl::BeginEdit(const TCoordSystem& system, TCardObject* card, TDrawObject& object,
                                 const TLabelGeometry& geometry)
{
    // The geometry has to be in place before bindAll, because Bind asks the controller for it.
    m_system = system;
    m_cardSize = TCoordPoint(geometry.width, geometry.height);
    m_geometry = geometry;
    m_reset = 0;
    // An object on no card passes, since it can be edited on its own; one belonging to a different
    // card than the given one is refused before any copy is made.
    if (object.GetCard() && object.GetCard() != card)
        throw EPropEditException(PropEditTexts::otherCard());
    try {
        m_object = &object;
        m_card = card;
        m_working = object.Clone();
        // The working copy gets the object's card too; the backup serves merely as the source from
        // which EndEdit restores the object.
        m_working->SetCard(object.GetCard());
        m_backup = object.Clone();
        m_classId = DrawObjManager().ClassToId(object.GetClass());
        m_current = &GetDrawObjPanelSet(object);
        m_dialog->setWindowTitle(m_current->Name + QStringLiteral("設定"));

        // Removing and adding tabs makes the bar emit currentChanged while m_tabPanels is half
        // built. The flag keeps tabChanged out until the bar and the list agree again, and so
        // ShowTab(0) must be called explicitly afterwards.
        m_switching = true;
        while (m_tabs->count() > 0)
            m_tabs->removeTab(0);
        m_tabPanels.clear();
        m_shownTab = -1;
        m_resetButton->hide();
        bool resetShown = false;
        for (TPropEditorPanel* panel : m_current->Panels) {
            // A Locked object can be neither moved nor resized here.
            if (object.IsLocked() && !panel->Editors.empty() &&
                IsGeometryPropertyClass(panel->Editors.front()->PropertyClass()))
                continue;
            m_tabs->addTab(panel->Caption);
            m_tabPanels.push_back(panel);
            if (!resetShown)
                for (auto& editor : panel->Editors)
                    if (editor->PropertyClass().isAttribute) {
                        resetShown = true;
                        break;
                    }
        }
        // The reset button appears when at least one panel that got a tab has an editor for an
        // attribute property.
        m_resetButton->setVisible(resetShown);
        bindAll();
        if (!m_tabPanels.empty())
            m_tabs->setCurrentIndex(0);
        m_switching = false;
        if (!m_tabPanels.empty())
            ShowTab(0);
        sizePreview();
        m_noPrint->setChecked(m_working->IsNoPrint());
        // Every edit starts with the focus on the tabs, not where the last one left it.
        m_tabs->setFocus();
    } catch (...) {
        // The order matters: unbinding needs m_current to find the editors and must come before
        // the working copy, whose properties they hold, is destroyed. With m_object and m_working
        // empty, later change events and paints do nothing.
        m_switching = false;
        unbindAll();
        m_working.reset();
        m_backup.reset();
        m_current = nullptr;
        m_object = nullptr;
        m_card = nullptr;
        throw;
    }
}

// Looks each property up by its class name in the working copy, so the editors never write to the
// live object directly. A property the object lacks throws; in BeginEdit the handler then unbinds
// the editors already bound.
void TPropEditDlgCtrl::bindAll()
{
    for (TPropEditor* editor : currentEditors()) {
        TObjProperty* property =
            m_working->GetPropertyObject(QString::fromLatin1(editor->PropertyClass().name));
        if (!property)
            throw EPropEditException(PropEditTexts::notPublished());
        editor->Bind(property, m_card, this);
    }
}

void TPropEditDlgCtrl::unbindAll()
{
    // Skipping editors without a property lets this run after a bindAll that stopped halfway.
    for (TPropEditor* editor : currentEditors())
        if (editor->BoundProperty())
            editor->Unbind();
}

// Shows the panel without moving the tab bar; callers see to it that the bar agrees. The editors
// hear TabShown while their panel is still hidden, so what they adjust there is ready when it
// appears.
void TPropEditDlgCtrl::ShowTab(int index)
{
    if (index < 0 || index >= int(m_tabPanels.size()))
        return;
    for (QObject* child : m_notebook->children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->hide();
    TPropEditorPanel* panel = m_tabPanels[size_t(index)];
    m_shownTab = index;
    for (auto& editor : panel->Editors)
        editor->TabShown();
    if (panel->HostPanel)
        panel->HostPanel->show();
}

// One refusing editor is enough to hold the user on the tab. This guards both a tab change and
// closing with OK; with no tab shown nothing stands in the way.
bool TPropEditDlgCtrl::CanLeaveCurrent() const
{
    TPropEditorPanel* panel = CurrentPanel();
    if (!panel)
        return true;
    for (auto& editor : panel->Editors)
        if (!editor->CanLeave())
            return false;
    return true;
}

void TPropEditDlgCtrl::tabChanged(int index)
{
    if (m_switching || index == m_shownTab)
        return;
    // The tab bar has already moved: a refused change is moved back.
    if (!CanLeaveCurrent()) {
        // For example, a refused click on tab 2 from tab 0 arrives with index 2 while m_shownTab
        // is still 0, so the bar is set back to 0. The panel was never switched and needs no
        // repair.
        m_switching = true;
        m_tabs->setCurrentIndex(m_shownTab);
        m_switching = false;
        return;
    }
    ShowTab(index);
}

// Carries one edited property from the working copy to the live object so that the card shows it
// during the dialog. This is provisional: EndEdit undoes it from the backup whether the edit is
// accepted or not.
void TPropEditDlgCtrl::editorChanged(TPropEditor& editor)
{
    // Outside an edit there is nothing to copy to or from, so a late change report is ignored.
    if (!m_object || !m_working)
        return;
    m_object->Changed();
    const QString name = QString::fromLatin1(editor.PropertyClass().name);
    TObjProperty* live = m_object->GetPropertyObject(name);
    TObjProperty* edited = m_working->GetPropertyObject(name);
    if (live && edited)
        live->Assign(*edited);
    m_object->Changed();
    if (TCardObject* card = m_object->GetCard())
        card->NotifyUpdateSelection();
    sizePreview();
    // PaintPreview puts the object's rectangle at the panel's corner wherever it lies on the card,
    // so for geometry the resizing in sizePreview is left to suffice.
    if (!IsGeometryPropertyClass(editor.PropertyClass()) && m_preview)
        m_preview->update();
}

// Gives the preview the size of the object's invalidate rectangle: left 30, top 20, right 130,
// bottom 60 make it 100 by 40. An inverted rectangle gives 0 rather than a negative size.
void TPropEditDlgCtrl::sizePreview()
{
    if (!m_working || !m_preview)
        return;
    const TRect area = m_working->GetInvalidateRect(m_system);
    m_preview->resize(std::max(0, area.right - area.left), std::max(0, area.bottom - area.top));
}

void TPropEditDlgCtrl::PaintPreview(QWidget* panel)
{
    if (!m_working)
        return;
    const TRect area = m_working->GetInvalidateRect(m_system);
    WidgetCanvas canvas(panel, QRegion(panel->rect()));
    // The offset moves the object's top left corner to the panel's origin: with left 30 and top 20
    // it is (-30, -20). It must come from the same rectangle as in sizePreview, or the drawing
    // would not fit the box.
    TCanvasWrapper wrapper(canvas, QPoint(-area.left, -area.top), m_system.GetResolution());
    m_working->PrintOn(wrapper, TFloatRect{}, m_context);
}

// Puts the initial object's values into the working copy and marks the edit as a reset, which
// makes EndEdit update the class's default object too. Cancelling still drops all of it.
void TPropEditDlgCtrl::ResetToInitial()
{
    if (!m_working || !m_current)
        return;
    m_reset = 1;
    // The editors let go of their properties before Assign changes them, and bindAll then reloads
    // the controls from the new values.
    unbindAll();
    if (const TDrawObject* initial = DrawObjManager().GetInitialObject(m_working->GetClass()))
        m_working->Assign(*initial, true);
    bindAll();
    for (TPropEditor* editor : currentEditors()) {
        // Must follow bindAll, since Bind clears the flag; without it EndEdit would pass over the
        // reset properties.
        editor->SetModified(true);
        // The card and the preview show the reset at once, as they show every edit.
        editorChanged(*editor);
    }
}

// Answers true when the edit was accepted, even if nothing was changed, and false when it was
// cancelled or none was running.
bool TPropEditDlgCtrl::EndEdit(bool ok)
{
    if (!m_object || !m_working)
        return false;
    // Runs on each way out, exceptions included, and so after the last use of the copies.
    // m_current stays set, so FindEditor still searches the last set after the edit.
    struct Release {
        TPropEditDlgCtrl* ctrl;
        ~Release()
        {
            ctrl->m_working.reset();
            ctrl->m_backup.reset();
            ctrl->m_object = nullptr;
            ctrl->m_card = nullptr;
        }
    } release{this};

    // The modified flags are read further down, after this call, so Unbind has to leave them as
    // they are.
    unbindAll();
    TDrawObject& object = *m_object;
    object.Changed();
    // Takes back the provisional changes, so ChangeProperties meets the object as it was before
    // the edit, not one that already holds the new values.
    object.Assign(*m_backup, false);

    if (!ok) {
        object.Changed();
        if (TCardObject* card = object.GetCard())
            card->NotifyUpdateSelection();
        return false;
    }

    const bool noPrint = m_noPrint->isChecked();
    if (TCardObject* card = object.GetCard()) {
        // Only the current set's editors count, and each property class once: panels are
        // shared between sets and an editor of another kind may still carry a flag.
        std::vector<const TObjProperty*> changed;
        std::vector<const TPropertyClass*> seen;
        for (TPropEditor* editor : currentEditors()) {
            if (!editor->IsModified())
                continue;
            const TPropertyClass* cls = &editor->PropertyClass();
            // If two panels both offer the same property class and both editors were modified, the
            // first one adds the property and the second is skipped; either way the value comes
            // from the one working copy.
            if (std::find(seen.begin(), seen.end(), cls) != seen.end())
                continue;
            const QString name = QString::fromLatin1(cls->name);
            if (!object.GetPropertyObject(name))
                continue;
            seen.push_back(cls);
            // These pointers lead into the working copy and are good only until Release destroys
            // it on return.
            changed.push_back(m_working->GetPropertyObject(name));
        }
        // The no-print check box has no property editor and so no modified flag. Its state is
        // compared with the working copy instead: a printing object with the box now checked gives
        // true against false, and the flag property joins the list.
        if (noPrint != m_working->IsNoPrint()) {
            m_working->FlagProperty().NoPrint = noPrint;
            changed.push_back(&m_working->FlagProperty());
        }
        if (!changed.empty())
            card->ChangeProperties(&object, changed);
    } else {
        // Without a card there is no one to hand a change list to, so the whole working copy is
        // assigned.
        m_working->FlagProperty().NoPrint = noPrint;
        object.Assign(*m_working, false);
    }
    // After an accepted reset the attribute properties also become the class's defaults. They are
    // read from the working copy, so changes made after pressing the reset button are included;
    // geometry and other non-attribute properties stay out.
    if (m_reset) {
        if (TDrawObject* defaults = DrawObjManager().GetDefaultObject(object.GetClass()))
            for (TPropEditor* editor : currentEditors()) {
                if (!editor->PropertyClass().isAttribute)
                    continue;
                const QString name = QString::fromLatin1(editor->PropertyClass().name);
                TObjProperty* target = defaults->GetPropertyObject(name);
                TObjProperty* source = m_working->GetPropertyObject(name);
                if (target && source)
                    target->Assign(*source);
            }
    }
    return true;
}

// --- dialog -------------------------------------------------------------------------------------

TPropEditDlg::TPropEditDlg(TDrawingContext* context, QWidget* parent) : QDialog(parent)
{
    // The widgets must exist before the controller is made, as it connects to them and attaches
    // the panels to the notebook.
    build();
    m_forms = std::make_unique<TKindForms>();
    std::vector<TPropEditorPanelSet> sets;
    std::vector<const TDrawObjClass*> classes;
    m_forms->BuildPanelSets(sets, classes);
    m_ctrl = std::make_unique<TPropEditDlgCtrl>(context, m_setSysDefBtn, m_noPrintCheck, m_previewBox, m_notebook,
                                                m_tabBar, this, std::move(sets), std::move(classes));
}

// Works with panel sets supplied by the caller; m_forms stays empty here.
TPropEditDlg::TPropEditDlg(TDrawingContext* context, std::vector<TPropEditorPanelSet> sets,
                           std::vector<const TDrawObjClass*> classes, QWidget* parent)
    : QDialog(parent)
{
    build();
    m_ctrl = std::make_unique<TPropEditDlgCtrl>(context, m_setSysDefBtn, m_noPrintCheck, m_previewBox, m_notebook,
                                                m_tabBar, this, std::move(sets), std::move(classes));
}

TPropEditDlg::~TPropEditDlg()
{
    // The controller and the forms refer to the host panels, which go with the dialog's
    // widgets afterwards.
    m_ctrl.reset();
    m_forms.reset();
}

void TPropEditDlg::build()
{
    setWindowTitle(QStringLiteral("オブジェクト設定"));
    setMinimumSize(MinimumWidth, MinimumHeight);
    resize(600, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);

    m_tabPanel = new QWidget(this);
    m_tabPanel->setObjectName(QStringLiteral("TabPanel"));
    // The tab panel has no layout of its own. Its resize events reach eventFilter, which calls
    // arrange to place the frame.
    m_tabPanel->installEventFilter(this);
    layout->addWidget(m_tabPanel, 1);

    m_tabFrame = new QFrame(m_tabPanel);
    static_cast<QFrame*>(m_tabFrame)->setFrameShape(QFrame::StyledPanel);
    m_tabFrame->installEventFilter(this);
    auto* frameLayout = new QVBoxLayout(m_tabFrame);
    frameLayout->setContentsMargins(0, 0, 8, 8);
    frameLayout->setSpacing(4);
    m_tabBar = new QTabBar(m_tabFrame);
    m_tabBar->setObjectName(QStringLiteral("TabControl"));
    m_tabBar->setExpanding(false);
    m_tabBar->setDrawBase(true);
    frameLayout->addWidget(m_tabBar);
    auto* client = new QHBoxLayout;
    client->setContentsMargins(8, 0, 0, 0);
    frameLayout->addLayout(client, 1);
    m_notebook = new QWidget(m_tabFrame);
    m_notebook->setObjectName(QStringLiteral("Notebook"));
    client->addWidget(m_notebook, 0);
    m_previewPanel = new QWidget(m_tabFrame);
    m_previewPanel->setObjectName(QStringLiteral("PreviewPanel"));
    client->addWidget(m_previewPanel, 1);
    auto* previewLayout = new QVBoxLayout(m_previewPanel);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    m_previewScroll = new QScrollArea(m_previewPanel);
    m_previewScroll->setObjectName(QStringLiteral("PreviewScroll"));
    m_previewScroll->setAlignment(Qt::AlignCenter);
    previewLayout->addWidget(m_previewScroll);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    m_previewBox = new QWidget;
    m_previewBox->setObjectName(QStringLiteral("PreviewBox"));
    m_previewBox->setAttribute(Qt::WA_OpaquePaintEvent, false);
    QPalette white = m_previewBox->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_previewBox->setPalette(white);
    // The white background is filled before the paint event arrives, so PaintPreview has just the
    // object to draw.
    m_previewBox->setAutoFillBackground(true);
    m_previewBox->installEventFilter(this);
    m_previewScroll->setWidget(m_previewBox);
    // The box keeps the size sizePreview gives it and is scrolled when too large, instead of being
    // stretched to the view.
    m_previewScroll->setWidgetResizable(false);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 0, 8, 0);
    layout->addLayout(bottom);
    m_noPrintCheck = new QCheckBox(QStringLiteral("印刷しない"), this);
    m_noPrintCheck->setObjectName(QStringLiteral("NoPrintCheck"));
    bottom->addWidget(m_noPrintCheck);
    auto* reset = new QToolButton(this);
    reset->setText(QStringLiteral("設定した既定値の解除"));
    reset->setObjectName(QStringLiteral("SetSysDefBtn"));
    m_setSysDefBtn = reset;
    bottom->addWidget(reset);
    // Kept on the form though nothing uses them.
    m_defaultCheckBox = new QCheckBox(QStringLiteral("既定値に設定"), this);
    m_defaultCheckBox->setObjectName(QStringLiteral("DefaultCheckBox"));
    m_defaultCheckBox->hide();
    auto* increment = new QLabel(QStringLiteral("増分"), this);
    increment->setObjectName(QStringLiteral("Label50"));
    increment->hide();
    bottom->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    m_okButton = ok;
    auto* cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    m_cancelButton = cancel;
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Leaves 8 pixels at the left, top and right and none at the bottom: a panel of 600 by 400 gives a
// frame of 584 by 392 starting at (8, 8). A tiny panel gives 0, not a negative size.
void TPropEditDlg::arrange()
{
    const QRect client = m_tabPanel->contentsRect();
    m_tabFrame->setGeometry(8, 8, std::max(0, client.width() - 16), std::max(0, client.height() - 8));
}

bool TPropEditDlg::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest && layout()) {
        // The form's own smallest size stays the floor; a larger font needs more.
        const QSize need = layout()->minimumSize().expandedTo(QSize(MinimumWidth, MinimumHeight));
        // Setting the size only when it differs avoids needless new layout passes.
        if (need != minimumSize())
            setMinimumSize(need);
    }
    return handled;
}

bool TPropEditDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tabPanel && event->type() == QEvent::Resize)
        arrange();
    if (watched == m_tabFrame && event->type() == QEvent::LayoutRequest && m_tabFrame->layout()) {
        // The tab panel places its frame itself: it asks for what the frame's controls need.
        const QSize need = m_tabFrame->layout()->minimumSize() + QSize(16, 8);
        if (need != m_tabPanel->minimumSize())
            m_tabPanel->setMinimumSize(need);
    }
    if (watched == m_previewBox && event->type() == QEvent::Paint) {
        runGuarded([this] { m_ctrl->PaintPreview(m_previewBox); });
        // The event ends here; the box's own paint handling is not run.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Both OK and Cancel end here. An editor that refuses to be left keeps the dialog open on OK,
// while Cancel closes it regardless.
void TPropEditDlg::done(int result)
{
    if (result == QDialog::Accepted && m_ctrl && !m_ctrl->CanLeaveCurrent())
        return;
    QDialog::done(result);
}

bool TPropEditDlg::Edit(TCardEditor& editor, TDrawObject& object)
{
    TCardObject* card = editor.GetCard();
    const TLabelGeometry geometry = card && card->GetSheet() ? card->GetGeometry() : TLabelGeometry{};
    return Edit(editor.CoordSystem(), card, geometry, object);
}

bool TPropEditDlg::Edit(const TCoordSystem& system, TCardObject* card, const TLabelGeometry& geometry,
                        TDrawObject& object)
{
    // If this throws, the dialog never opens and EndEdit is not needed, since BeginEdit has
    // dropped its state itself.
    m_ctrl->BeginEdit(system, card, object, geometry);
    const int result = exec();
    return m_ctrl->EndEdit(result == QDialog::Accepted);
}

// Without a dialog or a card editor the answer is the same as for a cancelled edit.
bool TPropEditDlgBinding::EditProperty(TDrawObject& object)
{
    if (!m_dialog || !m_editor)
        return false;
    return m_dialog->Edit(*m_editor, object);
}
