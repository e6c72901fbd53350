/*
 * Builds the main window of a card design program and ties its menus, toolbars, status bar and
 * colour grid to the card editor and the list of open designs. The constructor makes the named
 * actions and buttons first, because later steps find them by object name. A click then runs
 * through bind and runGuarded to a method of the form or to one of the two editor extensions, and
 * UpdateControls reads the editor's selection, zoom and locks back into the controls. Small
 * adapter classes hold a reference to the form and pass requests from dialogs, dropped files and
 * application messages to it. The destructor takes those links apart before the editor and the
 * designs go.
 */
#include "app/VTMainForm.h"

#include "app/AboutBox.h"
#include "app/AppEvents.h"
#include "app/BackDialog.h"
#include "app/EnvironDlg.h"
#include "app/FirstRun.h"
#include "app/IllustDlg.h"
#include "app/OpenSheetList.h"
#include "app/StartDialogs.h"
#include "app/ToolbarPictures.h"
#include "base/ProgramIdentity.h"
#include "components/Toolbar97.h"
#include "components/ToolbarButton97.h"
#include "controls/ColorDialogRun.h"
#include "controls/FontSelector.h"
#include "controls/Fonts.h"
#include "controls/MyColGrd.h"
#include "document/CardObject.h"
#include "document/EditingSheetAccess.h"
#include "document/OleTransfer.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "editor/CardEdCharExt.h"
#include "editor/CardEdDrawModes.h"
#include "editor/CardEdOperator.h"
#include "editor/CardEditor.h"
#include "editor/CharDrawing.h"
#include "editor/CharObject.h"
#include "editor/IllustObject.h"
#include "editor/ObjectKinds.h"
#include "editor/OleObject.h"
#include "editor/PropEditDlg.h"
#include "editor/PropEditors.h"
#include "editor/ShapeTools.h"
#include "platform/Application.h"
#include "platform/ClipboardPort.h"
#include "platform/UserPrompts.h"
#include "printing/DefaultPaperSetting.h"
#include "printing/PaperCheck.h"
#include "printing/PaperSelectDlg.h"
#include "printing/PaperType.h"
#include "printing/PreviewSetting.h"
#include "printing/PrintingInfo.h"
#include "printing/PrinterControl.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// The settings dialog and the About box.
class TVrelSystemState : public TSystemState {
public:
    void EditEnvironment() override
    {
        // Without a main control, or with one that has no settings yet, the command does nothing.
        if (TMainControl* control = GetControl())
            if (TEnviron* environ = control->Environ())
                ShowEnvironDlg(*environ, control);
    }
    void ShowAbout() override { ShowAboutBox(); }
};

// The open designs of the main window: the print form keeps its preview settings in the
// window's settings object, and the printer and paper check after opening can be switched off.
class TMainOpenSheetList : public TVrelOpenSheetList {
public:
    explicit TMainOpenSheetList(TVTMainForm& form) : m_form(form) {}

    void CheckSheetPrinterAndPaper() override
    {
        // This override is also reached from TVTMainForm::CheckPrinterAndPaper, so with
        // CheckOnOpen off the start and template dialogs skip the check too, not just an ordinary
        // open.
        if (m_form.CheckOnOpen)
            TVrelOpenSheetList::CheckSheetPrinterAndPaper();
    }

private:
    TVTMainForm& m_form;
};

// What the start and template dialogs ask of the window.
class TMainStartControl : public I_StartControl {
public:
    // One of these is made on the stack for a single run of a dialog. It owns nothing but a
    // reference to the form, so a dialog must not keep it after its Execute or Show function
    // returns.
    explicit TMainStartControl(TVTMainForm& form) : m_form(form) {}

    TSheetObject* GetCurrentSheet() override { return m_form.GetCurrentSheet(); }
    void CreateSheet() override { m_form.CreateSheet(); }
    void ExecuteOpenDialog() override { m_form.ExecuteOpenDialog(); }
    bool QuerySaveAll() override { return m_form.QuerySaveAll(); }
    void CloseAll() override { m_form.CloseAll(true); }
    void AddSheet(std::unique_ptr<TSheetObject> sheet) override { m_form.AddSheet(std::move(sheet)); }
    void CheckSheetPrinterAndPaper() override { m_form.CheckPrinterAndPaper(); }
    QString GetTemplateFolder() override
    {
        // Environ() returns the general settings type, and the path settings belong to
        // TVrelEnviron. With no settings, or settings of another class, the result is an empty
        // string and the caller must cope with that.
        if (auto* environ = dynamic_cast<TVrelEnviron*>(m_form.Environ()))
            return environ->GetPathSettings()->GetPath(TVrelPathSettings::Template);
        return QString();
    }

private:
    TVTMainForm& m_form;
};

// Started without files the start dialog runs; the paper check's message brings the paper
// dialog back for the current design.
class TVrelWindowProcedure : public TWindowProcedure {
public:
    explicit TVrelWindowProcedure(TVTMainForm& form) : m_form(form) {}

    bool StartWithoutFiles() override
    {
        // The local control lives exactly as long as the dialog call, and the dialog's result is
        // handed on unchanged as the answer of the start procedure.
        TMainStartControl control(m_form);
        return ExecuteStartDlg(control, PrinterControl());
    }

    bool HandleMessage(AppMessageEvent& message) override
    {
        // Just the paper check message is dealt with here; other identifiers go on to the base
        // class, whose answer is returned.
        if (message.Id != AppMessage::PaperCheck)
            return TWindowProcedure::HandleMessage(message);
        // The number carried in WParam goes to ReselectPaper along with the sheet access. If no
        // design is current the dialog is left out, but the message still counts as handled.
        if (m_form.GetCurrentSheet())
            ReselectPaper(m_form.Access(), int(message.WParam), PrinterControl(), &m_form);
        return true;
    }

private:
    TVTMainForm& m_form;
};

// A file dropped on the card: a picture, else an embedded object made from it, else a message.
class TVrelAppMessage : public TAppMessage {
public:
    explicit TVrelAppMessage(TVTMainForm& form) : m_form(form) {}

    void InsertFileAt(const QString& name, const QPoint& point) override
    {
        // Both attempts place their object through the editor, so without a card there is nowhere
        // to put it and the drop is ignored without a message.
        TCardEditor& editor = m_form.View();
        if (!editor.GetCard())
            return;
        // An Exception from loading or placing is the signal to try the next form; the return
        // after PlaceObject keeps a placed picture from being inserted again as an embedded
        // object. A picture that failed to load is freed by its unique_ptr. Exceptions of other
        // types are not caught here and leave the method.
        try {
            auto illust = std::make_unique<TDrawIllust>();
            illust->IllustProperty().LoadFromFile(name);
            // Without settings the picture keeps its proportions; otherwise the user's KeepAspect
            // setting decides.
            illust->IllustProperty().KeepAspect = !m_form.Environ() || m_form.Environ()->KeepAspect;
            editor.PlaceObject(std::move(illust), point);
            return;
        } catch (const Exception&) {
        }
        // The embedded-object attempt reports nothing of its own: the one message below says it.
        try {
            editor.PlaceObject(TDrawOleObject::CreateFromFile(name), point);
            return;
        } catch (const Exception&) {
        }
        UserPrompts::instance().messageBox(name + QStringLiteral("はイラストでもOLEでもありません"),
                                           UserPrompts::caption(), UserPrompts::Ok, UserPrompts::Error);
    }

private:
    TVTMainForm& m_form;
};

// The sheets' printing settings leave the printer alone when a sheet becomes current: the
// program prints on the printer chosen in the print form.
class TVrelPrintingInfo : public TPrintingInfo {
public:
    void ApplyPrinter() override {}
};

// The picture tool asks in the picture selection dialog.
class TVrelIllustSelector : public I_IllustSelector {
public:
    explicit TVrelIllustSelector(TVTMainForm& form) : m_form(form) {}

    std::shared_ptr<I_Illust> SelectIllust(bool& keepAspect) override
    {
        // The dialog may change keepAspect through the reference. Without settings there is no
        // dialog: the result is null and keepAspect stays as the caller set it.
        if (TEnviron* environ = m_form.Environ())
            return ExecuteIllustDlg(*environ, keepAspect, &m_form);
        return nullptr;
    }

private:
    TVTMainForm& m_form;
};

// Menu item names with the zoom value that Magnify hands to the editor. Positive values are
// percentages, so Mag150Item gives 150; 0 fits the narrower side, -1 fits the width and -2 the
// height. The table drives the menu, the bindings and the tick marks, and its order must match the
// captions in createMenus.
const std::pair<const char*, int> MagnifyItems[] = {{"Mag100Item", 100}, {"Mag150Item", 150}, {"Mag200Item", 200},
                                                    {"Mag250Item", 250}, {"Mag300Item", 300}, {"Mag0Item", 0},
                                                    {"Mag1Item", -1},    {"Mag2Item", -2}};

// The buttons that clearTextFormatButtons switches off. It uses the result of Button without a
// test, so a name listed here must belong to a button made in createToolbars.
const char* const TextFormatButtons[] = {"CharLeftBtn",  "CharCenterBtn", "CharRightBtn",  "CharIntervalBtn",
                                         "CharTopBtn",   "CharMiddleBtn", "CharBottomBtn", "BoldBtn",
                                         "ItalicBtn",    "UnderlineBtn",  "FixedFrameBtn", "FreeFrameBtn"};

// Gives null for a null object, for an object without this property and for a property of another
// type, so callers need just one test on the result.
TCharProperty* charProperty(TDrawObject* object)
{
    return object ? dynamic_cast<TCharProperty*>(object->GetPropertyObject(QStringLiteral("TCharProperty"))) : nullptr;
}

} // namespace

// Objects are edited in the object property dialog, locked ones not at all.
class TVrelpropertyEditor : public I_DrawObjPropertyEditor {
public:
    explicit TVrelpropertyEditor(TVTMainForm& form) : m_form(form) {}
    // The dialog has the form as its Qt parent as well. Whichever side deletes it first, the
    // QPointer turns null or the child leaves its parent, so it is not deleted twice.
    ~TVrelpropertyEditor() override { delete m_dialog; }

    bool EditProperty(TDrawObject& object) override
    {
        // The lock is tested before the dialog is made or opened. The false result tells the
        // caller that nothing was edited.
        if (object.IsLocked()) {
            UserPrompts::instance().messageBox(QStringLiteral("ロックされています"), UserPrompts::caption(),
                                               UserPrompts::Ok, UserPrompts::NoIcon);
            return false;
        }
        // Made on first use and kept for the window's life; it opens over the window.
        if (!m_dialog)
            m_dialog = new TPropEditDlg(&m_form.GetDrawingContext(), &m_form);
        return m_dialog->Edit(m_form.View(), object);
    }

private:
    TVTMainForm& m_form;
    QPointer<TPropEditDlg> m_dialog;
};

// --- construction --------------------------------------------------------------------------------

TVTMainForm::TVTMainForm()
{
    // This title is provisional: UpdateControls, at the end of the constructor, replaces it with
    // the product title and the caption of the current design.
    setWindowTitle(QStringLiteral("Vistrel Ver1.0"));
    setObjectName(QStringLiteral("VTMainForm"));
    resize(623, 532);
    // The smallest size the window can be given.
    setMinimumSize(400, 300);

    // 1. The program-wide constants and the folders of the custom-colour file.
    SetProgramIdentity();
    SetCustomColorFolder(GetDefaultDataFolder());

    // Menus and toolbars come before everything that calls Item or Button. Those search by object
    // name and return null for what does not exist yet, so a later call here would leave the
    // drawing tools and commands unconnected. The docks used in the layout below are made here
    // too.
    createMenus();
    createToolbars();

    // 2. Settings, and the window where the user left it.
    m_environ = std::make_unique<TVrelEnviron>();
    // The extensions join the settings object before Load runs, so they are part of it when the
    // settings are read. FindExtension later looks them up by type.
    m_environ->AddExtension(std::make_unique<TEnvPreviewerExt>());
    m_environ->AddExtension(std::make_unique<TEnvPaperExt>());
    m_environ->Load();
    // The installed pointer is not an owner: m_environ keeps the extension. The destructor
    // therefore withdraws it while m_environ is still alive.
    InstallPreviewerSettings(m_environ->FindExtension<TEnvPreviewerExt>());
    if (TEnvWindowSetting* setting = m_environ->GetMainSetting())
        setting->ApplyToForm(*this);

    // 3. The card editor fills the client area; it stays hidden while no design is open.
    m_editor = new TCardEditor(this);
    // From top to bottom the central widget holds the top dock, a middle row, the colour panel and
    // the bottom dock. The middle row holds the left dock, the client panel and the right dock.
    // The docks and the colour panel were created with the form as parent and move under the
    // central widget when the layouts take them.
    QWidget* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    middle->addWidget(m_dockLeft);
    // The editor's panel lies in a client panel that keeps its place while the editor is hidden.
    auto* client = new QWidget(central);
    client->setObjectName(QStringLiteral("ClientPanel"));
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->addWidget(m_editor->RulerPanel());
    // The stretch of 1 gives the client panel the width that the two side docks leave over; the
    // middle row gets the spare height in the same way.
    middle->addWidget(client, 1);
    middle->addWidget(m_dockRight);
    layout->addWidget(m_dockTop);
    layout->addLayout(middle, 1);
    layout->addWidget(m_bottomPanel);
    layout->addWidget(m_dockBottom);
    m_editor->RulerPanel()->hide();
    // The callback captures the form, so the destructor clears it before the editor's panel is
    // deleted.
    m_editor->OnCursorMove = [this](TDrawingEditor* editor) { ShowMousePosition(editor); };

    // 4. The drawing tools: text, line, rectangle, ellipse, picture, embedded object.
    m_editor->SetDrawModes(std::make_unique<TCardEdDrawModes>(
        Button("EditBtn"),
        std::vector<TMouseOperatorClass>{TMouseOperatorClassOf<TDrawCharacterCreator>,
                                         TMouseOperatorClassOf<TDrawLineCreator>,
                                         TMouseOperatorClassOf<TDrawRectangleCreator>,
                                         TMouseOperatorClassOf<TDrawEllipseCreator>,
                                         TMouseOperatorClassOf<TDrawIllustCreator>,
                                         TMouseOperatorClassOf<TDrawOleObjectCreator>},
        std::vector<QObject*>{Button("CharBtn"), Button("LineBtn"), Button("RectangleBtn"), Button("EllipseBtn"),
                              Button("IllustBtn"), Button("OleBtn")},
        std::vector<QAction*>{Item("CharItem"), Item("LineItem"), Item("RectangleItem"), Item("EllipseItem"),
                              Item("IllustItem"), Item("OleItem")},
        Item("EditItem")));

    // 5. The editor shows the editing unit's card.
    m_editor->SetEditingUnit(&EditingUnit());
    // Editor and editing unit know each other: the editor has the unit, and the unit has the
    // editor and its panel. The destructor must undo the three links before the panel goes, or the
    // unit would keep pointers to deleted widgets.
    EditingUnit().Editor = m_editor;
    EditingUnit().SetCardEditorPanel(m_editor->RulerPanel());

    // 6. The font boxes of the text toolbar.
    m_fontName = std::make_unique<TFontNameSelector>(m_fontNameCombo);
    // The boxes work before step 21 creates the text extension, and the destructor sets m_charExt
    // to null again. Both font callbacks test it for that reason.
    m_fontName->OnChange = [this](TFontNameSelector& selector) {
        if (m_charExt)
            m_charExt->SetFontName(Cp932String::fromUnicode(selector.GetFontName()));
    };
    m_fontSize = std::make_unique<TFontSizeSelector>(m_fontSizeCombo);
    // Entering the size box switches direct dispatch on and leaving it switches it off in OnLeave.
    // The two calls are a pair and must stay balanced.
    m_fontSize->OnEnter = [this](TFontSizeSelector&) { SetDirectDispatch(true); };
    m_fontSize->OnSizeChange = [this](TFontSizeSelector& selector) {
        if (m_charExt)
            m_charExt->SetFontSize(selector.FontSize());
    };
    // The focus goes back to the card only while the card editor is visible. Direct dispatch is
    // switched off in either case, also when no design is open.
    m_fontSize->OnLeave = [this](TFontSizeSelector&) {
        if (EditingUnit().GetCardEditorVisible())
            m_editor->SetFocusKeepScroll();
        SetDirectDispatch(false);
    };

    // 7. The guide button sits where the rulers cross.
    auto* guideButton = new TToolbarButton97(m_editor->RulerPanel());
    // The name must be set before SetGlyph, which looks the picture up by it. bindCommands finds
    // the button by the same name, so this step has to come before step 20.
    guideButton->setObjectName(QStringLiteral("RulerGuideBtn"));
    guideButton->setToolTip(QStringLiteral("ガイドバー設定"));
    guideButton->resize(guideButton->sizeHint());
    guideButton->SetGlyph(ToolbarPicture(guideButton->objectName()));
    // Puts the button's lower right corner at (30, 30) of the ruler panel. A button 24 wide and 22
    // high, for example, has its upper left corner at (6, 8).
    guideButton->move(30 - guideButton->width(), 30 - guideButton->height());

    // 8. The application's extensions.
    SetSystemState(std::make_unique<TVrelSystemState>());
    // Access and CheckPrinterAndPaper cast the installed list to TVrelOpenSheetList without a
    // check, so a replacement must derive from that class.
    SetOpenSheetList(std::make_unique<TMainOpenSheetList>(*this));
    SetWindowProcedure(std::make_unique<TVrelWindowProcedure>(*this));

    // 9. The status bar: paper, pointer position, selection.
    const int widths[3] = {200, 150, 50};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_panels[i]->setMinimumWidth(widths[i]);
        // The first two panels keep to their minimum widths of 200 and 150 as far as their text
        // allows; the third has stretch 1 and takes the rest of the bar.
        statusBar()->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    // The middle panel belongs to the mouse position display. updateStatusBar writes the other
    // two: paper on the left, selection on the right.
    GetMousePosition()->SetPanel(m_panels[1]);

    // 11-12. Object kinds and the clipboard flavours that paste them.
    RegisterDrawObjectKinds();

    // 13. Objects are edited in the property dialog.
    m_propertyEditor = std::make_unique<TVrelpropertyEditor>(*this);
    // The manager gets a plain pointer and the form stays the owner. The destructor takes it back,
    // but only if no other editor has been set in the meantime.
    DrawObjManager().SetPropertyEditor(m_propertyEditor.get());
    // The function reads the path from the settings when it is called, so a folder changed in the
    // settings dialog is seen at once. It captures the form and is cleared in the destructor.
    IllustFolderSource() = [this] { return m_environ->GetUserIllustPath(); };

    // 14. The default text font.
    const QString font = DefaultTextFont(QFontDatabase::families());
    // The font goes to both objects the manager holds for the text kind, the default one and the
    // initial one. If one is missing or has no text property, charProperty returns null and it is
    // passed over.
    for (TDrawObject* object : {DrawObjManager().GetDefaultObject(TDrawCharacter::ClassInfo()),
                                DrawObjManager().GetInitialObject(TDrawCharacter::ClassInfo())})
        if (TCharProperty* property = charProperty(object))
            property->FontName = Cp932String::fromUnicode(font);

    // 15-17. Paper types, the picture tool's dialog, the program's sheets and printing settings.
    RegisterPaperTypeClasses();
    // The selector is shared between the form and the picture plug-ins, and it refers to the form.
    // The destructor must take it out of the plug-ins, because a share held there would outlive
    // the window it refers to.
    m_illustSelector = std::make_shared<TVrelIllustSelector>(*this);
    DrawIllustPlugins().SetSelector(m_illustSelector);
    SheetManager().SetSheetClass<TVrelSheetObject>();
    PrInfoManager().SetInfoClass<TVrelPrintingInfo>();

    // 18-19. The property dialog is made on first use; the close query is the controller's.

    // 20. Menu items and buttons.
    bindCommands();
    // Paste follows the clipboard: what another program copies can be pasted at once.
    connect(&ClipboardPort::instance(), &ClipboardPort::changed, this, [this] { runGuarded([this] { updatePasteState(); }); });

    // 21. The text toolbar's commands.
    auto charExt = std::make_unique<TCardEdCharExt>();
    // The plain pointer is taken before the move empties the unique_ptr; from then on the editor
    // owns the extension. m_commands below follows the same pattern. The commands bound in step 20
    // read these members when they run, not when they are bound, so it does no harm that they are
    // filled later.
    m_charExt = charExt.get();
    m_editor->addExtension(std::move(charExt));
    auto commands = std::make_unique<TCardEdOperator>();
    m_commands = commands.get();
    m_editor->addExtension(std::move(commands));
    // One helper serves both directions: the flag decides whether the value is set as the vertical
    // or the horizontal alignment. Passing null for the item means that these buttons have no menu
    // command.
    const auto shift = [this](const char* name, int value, bool vertical) {
        bind(nullptr, name, [this, value, vertical] {
            vertical ? m_charExt->SetCharVShift(value) : m_charExt->SetCharShift(value);
        });
    };
    shift("CharLeftBtn", csLeft, false);
    shift("CharRightBtn", csRight, false);
    shift("CharCenterBtn", csCenter, false);
    shift("CharIntervalBtn", csInterval, false);
    shift("CharTopBtn", csTop, true);
    shift("CharMiddleBtn", csMiddle, true);
    shift("CharBottomBtn", csBottom, true);
    const auto style = [this](const char* name, TCardEdCharExt::TCharStyle value) {
        TToolbarButton97* button = Button(name);
        bind(nullptr, name, [this, button, value] {
            // DoAttr receives the button and the style but no on or off value. The state after the
            // click is therefore copied into the button's Down property before the call.
            button->setProperty("Down", button->Down());
            m_charExt->DoAttr(button, value);
        });
    };
    style("BoldBtn", TCardEdCharExt::StyleBold);
    style("ItalicBtn", TCardEdCharExt::StyleItalic);
    style("UnderlineBtn", TCardEdCharExt::StyleUnderline);
    // The two frame buttons are one setting: both name FrameFixed, this one with true and the free
    // frame button with false.
    bind(nullptr, "FixedFrameBtn", [this] { m_charExt->SetFrame(TCardEdCharExt::FrameFixed, true); });
    bind(nullptr, "FreeFrameBtn", [this] { m_charExt->SetFrame(TCardEdCharExt::FrameFixed, false); });

    // 22. Last: dropped files and the message hook.
    SetAppMessage(std::make_unique<TVrelAppMessage>(*this));
    // The first full refresh needs the editor, the status panels, the font selectors and the named
    // buttons, so it can only come after the steps above.
    UpdateControls();
}

// The order is: first withdraw what other objects hold of this form, then unhook and delete the
// editor's panel, then close the designs. Several links are withdrawn only if they are still the
// ones this form set, so that a successor's are left in place.
TVTMainForm::~TVTMainForm()
{
    SetAppMessage(nullptr);
    if (DrawIllustPlugins().Selector() == m_illustSelector.get())
        DrawIllustPlugins().SetSelector(nullptr);
    if (DrawObjManager().GetPropertyEditor() == m_propertyEditor.get())
        DrawObjManager().SetPropertyEditor(nullptr);
    IllustFolderSource() = nullptr;
    // The comparison needs the settings object, so it is made here in the body, before the members
    // are destroyed.
    if (InstalledPreviewerSettings() == m_environ->FindExtension<TEnvPreviewerExt>())
        InstallPreviewerSettings(nullptr);
    // The editor paints the sheet's card: it goes first, then the unit lets go of the sheet.
    m_charExt = nullptr;
    m_commands = nullptr;
    m_editor->SetEditingUnit(nullptr);
    m_editor->OnCursorMove = nullptr;
    EditingUnit().Editor = nullptr;
    EditingUnit().SetCardEditorPanel(nullptr);
    delete m_editor->RulerPanel();
    // With m_editor null, UpdateControls returns at its first test, so a refresh set off by
    // closing the designs below does not touch the deleted panel.
    m_editor = nullptr;
    CloseAll(true);
}

void TVTMainForm::showEvent(QShowEvent* event)
{
    TMainControl::showEvent(event);
    // The refresh runs through runGuarded like a command, because Qt does not support exceptions
    // that leave an event handler.
    runGuarded([this] { UpdateControls(); });
}

QString TVTMainForm::DefaultTextFont(const QStringList& screenFonts)
{
    // The name must match an installed family exactly, including case. The fallback is returned
    // without looking whether it is installed.
    const QString preferred = QStringLiteral("KBI平成明朝体W3");
    return screenFonts.contains(preferred, Qt::CaseSensitive) ? preferred : QStringLiteral("ＭＳ Ｐ明朝");
}

// --- menus and toolbars ------------------------------------------------------------------------

QAction* TVTMainForm::addItem(QMenu* menu, const char* name, const char* caption, QKeySequence keys)
{
    // The menu owns the action. Because the menu hangs below the menu bar and so below the form,
    // Item can find the action by its name. Callers that give no key leave the item without a
    // shortcut.
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    return action;
}

void TVTMainForm::createMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    const auto menu = [bar](const char* name, const char* caption) {
        QMenu* m = bar->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };

    QMenu* file = menu("FileMenu", "ファイル(&F)");
    addItem(file, "NewItem", "新規作成(&N)");
    addItem(file, "OpenItem", "開く(&O)", QKeySequence(Qt::CTRL | Qt::Key_O));
    addItem(file, "SaveItem", "上書き保存(&S)", QKeySequence(Qt::CTRL | Qt::Key_S));
    addItem(file, "NewSaveItem", "名前を付けて保存(&A)");
    file->addSeparator();
    addItem(file, "TemplSelItem", "ﾃﾞｻﾞｲﾝ･ﾃﾝﾌﾟﾚｰﾄ(&D)");
    addItem(file, "TemplRegItem", "ﾃﾞｻﾞｲﾝ･ﾃﾝﾌﾟﾚｰﾄ登録(&E)");
    file->addSeparator();
    addItem(file, "PaperSetItem", "用紙設定(&T)");
    addItem(file, "PrintItem", "印刷(&P)...", QKeySequence(Qt::CTRL | Qt::Key_P));
    file->addSeparator();
    addItem(file, "EnvItem", "環境設定(&K)");
    file->addSeparator();
    addItem(file, "ExitItem", "終了(&X)", QKeySequence(Qt::ALT | Qt::Key_X));

    QMenu* edit = menu("EditMenu", "編集(&E)");
    addItem(edit, "UndoItem", "元に戻す(&U)...", QKeySequence(Qt::CTRL | Qt::Key_Z));
    addItem(edit, "RedoItem", "やり直し(&R)", QKeySequence(Qt::CTRL | Qt::Key_R));
    edit->addSeparator();
    addItem(edit, "CutItem", "切り取り(&T)...", QKeySequence(Qt::CTRL | Qt::Key_X));
    addItem(edit, "CopyItem", "コピー(&C)...", QKeySequence(Qt::CTRL | Qt::Key_C));
    addItem(edit, "PasteItem", "貼り付け(&P)...", QKeySequence(Qt::CTRL | Qt::Key_V));
    addItem(edit, "PasteSpecialItem", "形式を選択して貼り付け(&O)...");
    addItem(edit, "ClearItem", "クリア(&D)", QKeySequence(Qt::Key_Delete));
    edit->addSeparator();
    addItem(edit, "SelectAllItem", "すべてを選択(&A)", QKeySequence(Qt::CTRL | Qt::Key_A));
    edit->addSeparator();
    addItem(edit, "UpItem", "上層へ移動(&B)", QKeySequence(Qt::CTRL | Qt::Key_F));
    addItem(edit, "DownItem", "下層へ移動(&S)", QKeySequence(Qt::CTRL | Qt::Key_B));
    edit->addSeparator();
    addItem(edit, "GroupItem", "グループ化(&G)");
    addItem(edit, "UnGroupItem", "グループ解除(&K)");

    QMenu* object = menu("ObjectMenu", "オブジェクト(&O)");
    // These items choose the editor's tool. They are not connected in bindCommands: the
    // constructor gives them, with the matching buttons, to the drawing modes, which is why the
    // order of names there must match the tool list.
    for (const auto& [name, caption] : {std::pair{"EditItem", "選択(&S)"}, std::pair{"CharItem", "文字(&T)"},
                                        std::pair{"LineItem", "線(&L)"}, std::pair{"RectangleItem", "四角形(&R)"},
                                        std::pair{"EllipseItem", "楕円(&E)"}, std::pair{"IllustItem", "画像(&I)"},
                                        std::pair{"OleItem", "OLE(&O)"}})
        addItem(object, name, caption)->setCheckable(true);
    object->addSeparator();
    QMenu* arrange = object->addMenu(QStringLiteral("位置揃え(&A)"));
    // The name goes on the submenu's own action, so that UpdateControls can enable or disable the
    // whole submenu through Item. The centring submenu below does the same.
    arrange->menuAction()->setObjectName(QStringLiteral("ArrangeItem"));
    addItem(arrange, "ShiftLeftItem", "左揃え(&L)");
    addItem(arrange, "ShiftRightItem", "右揃え(&R)");
    addItem(arrange, "ShiftTopItem", "上揃え(&U)");
    addItem(arrange, "ShiftBottomItem", "下揃え(&B)");
    arrange->addSeparator();
    addItem(arrange, "HorizontalItem", "水平等間隔(&H)");
    addItem(arrange, "VerticalItem", "垂直等間隔(&V)");
    QMenu* centering = object->addMenu(QStringLiteral("カード面中央揃え(&C)"));
    centering->menuAction()->setObjectName(QStringLiteral("CenteringItem"));
    addItem(centering, "VerCenterItem", "上下中央(&T)");
    addItem(centering, "HorCenterItem", "左右中央(&L)");
    addItem(centering, "verHorCenterItem", "上下左右(&C)");

    QMenu* view = menu("ViewMenu", "表示(&D)");
    const char* const magnifyCaptions[] = {"全体表示(&1)",          "150%(&2)",     "200%(&3)",    "250%(&4)",
                                           "300%(&5)", "狭い方に合わせる(&F)", "幅で調節(&W)", "高さで調節(&H)"};
    // Names and captions are paired by index, eight of each. A new zoom entry needs a caption at
    // the same place, or the loop would read past the end of the captions.
    for (size_t i = 0; i < std::size(MagnifyItems); ++i) {
        QAction* item = addItem(view, MagnifyItems[i].first, magnifyCaptions[i]);
        item->setCheckable(true);
        item->setData(MagnifyItems[i].second);
    }
    view->addSeparator();
    addItem(view, "GridItem", "グリッド(&G)");
    addItem(view, "GuideItem", "ガイドバー(&B)");
    view->addSeparator();
    addItem(view, "BackItem", "用紙柄(&P)");

    QMenu* help = menu("HelpMenu", "ヘルプ(&H)");
    addItem(help, "HelpIndexItem", "機能説明(&G)");
    addItem(help, "HelpTopicItem", "トピックの検索(&F)");
    help->addSeparator();
    addItem(help, "AboutItem", "バージョン情報(&A)...");
}

TToolbarButton97* TVTMainForm::addButton(TToolbar97* bar, const char* name, const char* hint, int group,
                                         bool allowAllUp)
{
    // The bar owns the button, and the order of the calls is the order in which the buttons are
    // created on it. The object name serves as key for the picture and for later lookup by Button,
    // so it has to be set before SetGlyph.
    auto* button = new TToolbarButton97(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(QString::fromUtf8(hint));
    button->SetGlyph(ToolbarPicture(button->objectName()));
    button->SetGroupIndex(group);
    button->SetAllowAllUp(allowAllUp);
    return button;
}

void TVTMainForm::addSeparator(TToolbar97* bar, bool blank)
{
    auto* separator = new TToolbarSep97(bar);
    separator->SetBlank(blank);
}

void TVTMainForm::createToolbars()
{
    // The docks start as children of the form, since the central widget does not exist yet. The
    // constructor puts them into its layout later.
    m_dockTop = new TDock97(this, dpTop);
    m_dockTop->setObjectName(QStringLiteral("Dock97Top"));
    m_dockTop->SetBoundLines(blTop | blBottom | blLeft | blRight);
    m_dockLeft = new TDock97(this, dpLeft);
    m_dockLeft->setObjectName(QStringLiteral("Dock97Left"));
    m_dockRight = new TDock97(this, dpRight);
    m_dockRight->setObjectName(QStringLiteral("Dock97Right"));
    m_dockBottom = new TDock97(this, dpBottom);
    m_dockBottom->setObjectName(QStringLiteral("Dock97Bottom"));

    const auto toolbar = [this](const char* name, const char* caption) {
        auto* bar = new TToolbar97(this);
        bar->setObjectName(QString::fromLatin1(name));
        bar->SetCaption(QString::fromUtf8(caption));
        // The bars have no close button; the view menu has no item that would bring a closed one
        // back.
        bar->SetCloseButton(false);
        return bar;
    };
    TToolbar97* basic = toolbar("BasicToolbar", "基本ﾒﾆｭｰ");
    addButton(basic, "NewBtn", "新規作成");
    addButton(basic, "SaveBtn", "保存");
    addButton(basic, "OpenBtn", "開く");
    addButton(basic, "PrintBtn", "印刷");
    addSeparator(basic);
    addButton(basic, "CopyBtn", "コピー");
    addButton(basic, "CutBtn", "切り取り");
    addButton(basic, "PasteBtn", "貼り付け");
    addButton(basic, "ClearBtn", "クリア");
    addSeparator(basic);
    addButton(basic, "UndoBtn", "元に戻す");
    addButton(basic, "RedoBtn", "やり直し");
    addSeparator(basic);
    // RightBtn stands for the front side and WrongBtn for the back, as their hints say. They share
    // group 1, so pressing one releases the other.
    addButton(basic, "RightBtn", "表", 1);
    addButton(basic, "WrongBtn", "裏", 1);

    TToolbar97* expand = toolbar("ExpandToolbar", "拡張ﾒﾆｭｰ");
    addButton(expand, "IntersectBtn", "交差選択", 2);
    addButton(expand, "IncludedBtn", "囲み選択", 2);
    addSeparator(expand);
    addButton(expand, "GroupBtn", "グループ化");
    addButton(expand, "UngroupBtn", "グループ解除");
    addSeparator(expand);
    // The lock pair may have both buttons up, which UpdateControls needs for one of its lock
    // states. It switches this permission off again when one of the two has to stay down.
    addButton(expand, "LockBtn", "ロック", 4, true);
    addButton(expand, "UnlockBtn", "ロック解除", 4, true);
    addSeparator(expand);
    addButton(expand, "UpBtn", "上層へ移動");
    addButton(expand, "DownBtn", "下層へ移動");

    TToolbar97* text = toolbar("TextToolbar", "文字書式ﾒﾆｭｰ");
    addButton(text, "CharLeftBtn", "左寄せ", 6);
    // Underline, italic and bold have a group of their own, 103, 102 and 101, and may be up, so
    // each toggles by itself. The four horizontal alignments share group 6, the frames group 8 and
    // the vertical alignments group 16, where one choice replaces another.
    addButton(text, "UnderlineBtn", "下線", 103, true);
    addButton(text, "CharRightBtn", "右寄せ", 6);
    addSeparator(text, true);
    addButton(text, "ItalicBtn", "斜体", 102, true);
    addSeparator(text);
    addButton(text, "CharIntervalBtn", "均等", 6);
    addButton(text, "BoldBtn", "太字", 101, true);
    addButton(text, "CharCenterBtn", "中央寄せ", 6);
    addSeparator(text);
    addButton(text, "FixedFrameBtn", "固定枠", 8);
    addButton(text, "FreeFrameBtn", "自由枠", 8);
    addSeparator(text);
    addButton(text, "CharTopBtn", "上揃え", 16);
    addButton(text, "CharMiddleBtn", "中揃え", 16);
    addButton(text, "CharBottomBtn", "下揃え", 16);
    m_fontNameCombo = new QComboBox(text);
    m_fontNameCombo->setObjectName(QStringLiteral("FontNameCombo"));
    m_fontNameCombo->setFixedWidth(145);
    m_fontSizeCombo = new QComboBox(text);
    m_fontSizeCombo->setObjectName(QStringLiteral("FontSizeCombo"));
    m_fontSizeCombo->setFixedWidth(50);
    // The chosen entry of the font name box is noted before the bar changes its dock and set again
    // afterwards, so that moving the bar does not alter what the box shows.
    connect(text, &TToolbar97::dockChanging, this, [this] { m_fontNameIndex = m_fontNameCombo->currentIndex(); });
    connect(text, &TToolbar97::dockChanged, this, [this] { m_fontNameCombo->setCurrentIndex(m_fontNameIndex); });

    // The object bar's buttons show their picture over their caption.
    TToolbar97* objects = toolbar("ObjectToolbar", "ｵﾌﾞｼﾞｪｸﾄﾒﾆｭｰ");
    const auto captioned = [objects, this](const char* name, const char* caption, int group) {
        TToolbarButton97* button = addButton(objects, name, caption, group);
        button->SetCaption(QString::fromUtf8(caption));
        button->SetLayout(blGlyphTop);
        button->SetSpacing(1);
        const QFontMetrics metrics(button->font());
        // Width is the caption's width plus 8, but at least 44; height is the 16 pixel picture, 1
        // for the spacing, the font height and 6 for the edges. A caption 30 wide gives 38 and so
        // 44, and a font height of 15 gives 16 + 1 + 15 + 6 = 38.
        button->resize(std::max(44, metrics.horizontalAdvance(button->Caption()) + 8), 16 + 1 + metrics.height() + 6);
    };
    for (const auto& [name, caption] : {std::pair{"OleBtn", "OLE"}, std::pair{"IllustBtn", "画像"},
                                        std::pair{"LineBtn", "線"}, std::pair{"EllipseBtn", "楕円"},
                                        std::pair{"RectangleBtn", "四角"}, std::pair{"CharBtn", "文字"},
                                        std::pair{"EditBtn", "選択"}})
        captioned(name, caption, 10);
    // Group 0 keeps this button out of the tool group 10: it opens the background dialog and must
    // not release the tool in use. bindCommands gives it the same command as BackItem.
    captioned("ToolbarButton971", "用紙柄", 0);
    addSeparator(objects);

    const auto dock = [](TToolbar97* bar, TDock97* to, int row, int position) {
        bar->SetDefaultDock(to);
        bar->SetDockRow(row);
        bar->SetDockPos(position);
        // The bar is docked last, when its default dock, row and position are already set. The
        // second bar, for example, goes into row 0 of the top dock at position 319, beside the
        // first.
        bar->SetDockedTo(to);
    };
    dock(basic, m_dockTop, 0, 0);
    dock(expand, m_dockTop, 0, 319);
    dock(text, m_dockTop, 1, 0);
    dock(objects, m_dockLeft, 0, 0);

    m_bottomPanel = new QWidget(this);
    m_bottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    m_bottomPanel->setFixedHeight(44);
    m_colorGrid = new TMyColorGrid(m_bottomPanel);
    m_colorGrid->setObjectName(QStringLiteral("ColorGrid"));
    m_colorGrid->setGeometry(1, 1, 546, 42);
    // The grid starts disabled because nothing is selected yet; updateColorGrid enables it when
    // the selection can be coloured.
    m_colorGrid->SetEnabled(false);
    connect(m_colorGrid, &TMyColorGrid::foregroundColorChange, this, [this] { runGuarded([this] { applyGridColor(false); }); });
    connect(m_colorGrid, &TMyColorGrid::backgroundColorChange, this, [this] { runGuarded([this] { applyGridColor(true); }); });
    // The grid reports which of its colours was chosen elsewhere. The foreground reason colours
    // lines, and a different reason is treated as a choice for the fill.
    connect(m_colorGrid, &TMyColorGrid::otherColorSelect, this, [this](TMyReason reason) {
        runGuarded([this, reason] { applyGridColor(reason != TMyReason::rsSelectForeground); });
    });
}

void TVTMainForm::applyGridColor(bool fill)
{
    // The colour signals are connected before step 21 creates the commands, and the destructor
    // clears the pointer again, so the grid may report a colour while there is nothing to run it.
    // In the calls below, 0 as the second argument means the fill and 1 the line.
    if (!m_commands)
        return;
    // The left button colours lines, the right button fills.
    if (fill)
        m_commands->SetSelectionColor(m_colorGrid->BackgroundColor(), 0);
    else
        m_commands->SetSelectionColor(m_colorGrid->ForegroundColor(), 1);
}

// Searches the form's children at every depth and gives null if no action has the name. Names are
// case sensitive, as in verHorCenterItem, and must be unique among the actions, since only one
// match is returned.
QAction* TVTMainForm::Item(const char* name) const
{
    return findChild<QAction*>(QString::fromLatin1(name));
}

TToolbarButton97* TVTMainForm::Button(const char* name) const
{
    return findChild<TToolbarButton97*>(QString::fromLatin1(name));
}

TToolbar97* TVTMainForm::Toolbar(const char* name) const
{
    return findChild<TToolbar97*>(QString::fromLatin1(name));
}

void TVTMainForm::bind(const char* item, const char* button, std::function<void()> command)
{
    // Item and button each get a copy of the same guarded command, so both ways behave alike.
    // Either name may be null. A name that matches nothing is skipped without a message, so a
    // misspelt one shows only as a command that does not react. With the form as context, the
    // connections end when it is destroyed.
    const auto run = [command] { runGuarded(command); };
    if (item)
        if (QAction* action = Item(item))
            connect(action, &QAction::triggered, this, run);
    if (button)
        if (TToolbarButton97* b = Button(button))
            connect(b, &TToolbarButton97::clicked, this, run);
}

void TVTMainForm::bindCommands()
{
    bind("NewItem", "NewBtn", [this] { NewSheet(); });
    bind("OpenItem", "OpenBtn", [this] { OpenSheet(); });
    bind("SaveItem", "SaveBtn", [this] { SaveDesign(); });
    bind("NewSaveItem", nullptr, [this] {
        // As in SaveDesign, an unfinished mouse gesture is dropped first, so that the card is not
        // saved in the middle of it.
        if (m_editor->GetCurrentOperator())
            m_editor->AbortMouseOperation();
        SaveSheetAs();
    });
    bind("TemplSelItem", nullptr, [this] { SelectTemplate(); });
    bind("TemplRegItem", nullptr, [this] { RegisterTemplate(); });
    bind("PaperSetItem", nullptr, [this] { SetUpPaper(); });
    bind("PrintItem", "PrintBtn", [this] { PrintSheet(); });
    bind("EnvItem", nullptr, [this] { EditEnvironment(); });
    // Closing the window instead of ending the program sends this command through the same close
    // handling as the window's own close button.
    bind("ExitItem", nullptr, [this] { close(); });

    bind("UndoItem", "UndoBtn", [this] { m_editor->Undo(); });
    bind("RedoItem", "RedoBtn", [this] { m_editor->Redo(); });
    // The editing commands run only while they can: a shortcut reaches them even when the
    // item's state is a step behind.
    bind("CutItem", "CutBtn", [this] { if (m_commands->CanCut()) m_commands->Cut(); });
    bind("CopyItem", "CopyBtn", [this] { if (m_commands->CanCopy()) m_commands->Copy(); });
    bind("PasteItem", "PasteBtn", [this] { if (m_commands->CanPaste()) m_commands->Paste(); });
    bind("PasteSpecialItem", nullptr, [this] { if (m_commands->CanPaste()) m_commands->PasteSpecial(); });
    bind("ClearItem", "ClearBtn", [this] { if (m_commands->CanClear()) m_commands->Clear(); });
    bind("UpItem", "UpBtn", [this] { if (m_commands->CanUpObject()) m_commands->UpObject(); });
    bind("DownItem", "DownBtn", [this] { if (m_commands->CanDownObject()) m_commands->DownObject(); });
    bind("SelectAllItem", nullptr, [this] { m_editor->SelectAll(); });
    bind("BackItem", "ToolbarButton971", [this] { EditBackground(); });
    bind("GroupItem", "GroupBtn", [this] { if (m_commands->CanGroup()) m_commands->Grouping(); });
    bind("UnGroupItem", "UngroupBtn", [this] { if (m_commands->CanUnGroup()) m_commands->UnGrouping(); });
    // The alignment, spacing and centring commands make no test of their own here. They have no
    // shortcuts, and UpdateControls disables their submenus when too little is selected or a
    // selected object is locked.
    bind("ShiftLeftItem", nullptr, [this] { m_commands->AlignLeft(); });
    bind("ShiftRightItem", nullptr, [this] { m_commands->AlignRight(); });
    bind("ShiftTopItem", nullptr, [this] { m_commands->AlignTop(); });
    bind("ShiftBottomItem", nullptr, [this] { m_commands->AlignBottom(); });
    bind("HorizontalItem", nullptr, [this] { m_commands->DistributeHorizontally(); });
    bind("VerticalItem", nullptr, [this] { m_commands->DistributeVertically(); });
    bind("VerCenterItem", nullptr, [this] { m_commands->CenterVertically(); });
    bind("HorCenterItem", nullptr, [this] { m_commands->CenterHorizontally(); });
    bind("verHorCenterItem", nullptr, [this] { m_commands->CenterInCard(); });
    for (const auto& [name, value] : MagnifyItems) {
        // The value is copied into an ordinary variable because a lambda cannot capture a
        // structured binding before C++20.
        const int zoom = value;
        bind(name, nullptr, [this, zoom] { Magnify(zoom); });
    }
    bind("GridItem", nullptr, [this] { m_editor->EditGrid(); });
    bind("GuideItem", nullptr, [this] { m_editor->EditGuides(); });
    // The guide button was made in step 7, outside createToolbars, and is looked up in the ruler
    // panel. It runs the same command as GuideItem.
    if (auto* guideButton = m_editor->RulerPanel()->findChild<TToolbarButton97*>(QStringLiteral("RulerGuideBtn")))
        connect(guideButton, &TToolbarButton97::clicked, this, [this] { runGuarded([this] { m_editor->EditGuides(); }); });
    bind("HelpIndexItem", nullptr, [this] { ShowHelpContents(); });
    bind("HelpTopicItem", nullptr, [this] { SearchHelp(); });
    bind("AboutItem", nullptr, [this] { ShowAbout(); });

    bind(nullptr, "IntersectBtn", [this] { m_editor->SetTouchSelectMode(); });
    bind(nullptr, "IncludedBtn", [this] { m_editor->SetEncloseSelectMode(); });
    bind(nullptr, "LockBtn", [this] { if (m_commands->CanLock()) m_commands->Lock(); });
    bind(nullptr, "UnlockBtn", [this] { if (m_commands->CanUnlock()) m_commands->Unlock(); });
    bind(nullptr, "RightBtn", [this] { ShowFrontSide(); });
    bind(nullptr, "WrongBtn", [this] { ShowBackSide(); });
}

// --- commands ----------------------------------------------------------------------------------

TEditingSheetAccess& TVTMainForm::Access() const
{
    // The cast is unchecked and relies on the list that the constructor installed.
    return static_cast<TVrelOpenSheetList*>(GetOpenSheetList())->Access();
}

bool TVTMainForm::SaveDesign()
{
    // False means that nothing was saved, either because no design is open or because SaveCurrent
    // reported it.
    if (!GetCurrentSheet())
        return false;
    // A gesture in progress ends before the card is written.
    if (m_editor->GetCurrentOperator())
        m_editor->AbortMouseOperation();
    return GetOpenSheetList()->SaveCurrent();
}

void TVTMainForm::SelectTemplate()
{
    TMainStartControl control(*this);
    ExecuteTemplateDlg(control);
}

void TVTMainForm::RegisterTemplate()
{
    // Registering a template takes the current design as its source, so without one the dialog is
    // not opened. Selecting a template above needs no such test.
    if (!GetCurrentSheet())
        return;
    TMainStartControl control(*this);
    ShowUserTemplateDlg(control);
}

void TVTMainForm::EditBackground()
{
    TSheetObject* sheet = GetCurrentSheet();
    if (!sheet)
        return;
    // The card is repainted only if the dialog reports a change. The controls are refreshed after
    // a cancel as well.
    if (ShowBackDialog(sheet, m_environ->GetPathSettings()->GetPath(TVrelPathSettings::Design)))
        m_editor->InvalidateAll();
    UpdateControls();
}

void TVTMainForm::Magnify(int value)
{
    // The zoom is set only while the active editor is of kind 1. The refresh below is needed in
    // either case, because Qt flips the tick of a checkable item when it is clicked: choosing 150%
    // while 150 is already in use would remove its tick, and UpdateControls puts it back.
    if (GetActiveEditorKind() == 1)
        m_editor->SetZoom(value);
    UpdateControls();
}

void TVTMainForm::CheckPrinterAndPaper()
{
    // The call is virtual and ends in TMainOpenSheetList, so the CheckOnOpen setting applies here
    // too.
    static_cast<TVrelOpenSheetList*>(GetOpenSheetList())->CheckSheetPrinterAndPaper();
}

// --- state of the controls -------------------------------------------------------------------

void TVTMainForm::updateStatusBar(int count)
{
    // The text stays empty when nothing is selected or another kind of editor is active, which
    // also wipes an old message. One object is named by its kind; three give 複数オブジェクト(3)選択中. The
    // count must be that of the editor's present selection, because item 0 is read when it is 1.
    QString text;
    if (GetActiveEditorKind() == 1) {
        if (count == 1)
            text = DrawObjManager().GetDisplayName(m_editor->GetSelection().GetItem(0)->GetClass())
                   + QStringLiteral("オブジェクト選択中");
        else if (count > 1)
            text = QStringLiteral("複数オブジェクト(") + QString::number(count) + QStringLiteral(")選択中");
    }
    m_panels[2]->setText(text);
    const TSheetObject* sheet = GetCurrentSheet();
    m_panels[0]->setText(sheet ? sheet->GetPaperType().PaperName.toUnicode() : QString());
}

void TVTMainForm::clearTextFormatButtons()
{
    // Size 0 is the value used here for "no size to show". The buttons are only disabled, and
    // their down state is left as it was.
    m_fontName->SetEnabled(false);
    m_fontSize->SetEnabled(false);
    m_fontSize->SetFontSize(0);
    for (const char* name : TextFormatButtons)
        Button(name)->setEnabled(false);
}

void TVTMainForm::updateTextFormatButtons()
{
    const TDrawObjList& selection = m_editor->GetSelection();
    const int count = selection.Count();
    // A single object fills the whole toolbar if it is an unlocked text. The class is tested as
    // well as the property, so another object that carries a TCharProperty does not count as text.
    if (count == 1) {
        TDrawObject* object = selection.GetItem(0);
        const TCharProperty* p = dynamic_cast<TDrawCharacter*>(object) ? charProperty(object) : nullptr;
        if (!p || object->IsLocked()) {
            clearTextFormatButtons();
            return;
        }
        m_fontName->SetFontName(p->FontName.toUnicode());
        const char* const horizontal[] = {"CharLeftBtn", "CharCenterBtn", "CharRightBtn", "CharIntervalBtn"};
        // The value is an index into the names above: 0 left, 1 centre, 2 right, 3 even spacing.
        // The bound keeps a value of 4 or more from reading past the table; the buttons then stay
        // as they are.
        if (p->CharShift < 4)
            Button(horizontal[p->CharShift])->SetDown(true);
        const char* const vertical[] = {"CharTopBtn", "CharMiddleBtn", "CharBottomBtn"};
        // Vertical alignment applies to free frames only. For a fixed frame no button is pressed
        // here, and the three are disabled further down.
        if (!p->FixedFrame && p->CharVShift < 3)
            Button(vertical[p->CharVShift])->SetDown(true);
        Button("BoldBtn")->SetDown(p->Bold);
        Button("ItalicBtn")->SetDown(p->Italic);
        Button("UnderlineBtn")->SetDown(p->Underline);
        Button(p->FixedFrame ? "FixedFrameBtn" : "FreeFrameBtn")->SetDown(true);
        // A text in a fixed frame has no size of its own to choose: with a FontSize of 12 the box
        // shows 12 in a free frame, but is disabled and set to 0 in a fixed one.
        m_fontSize->SetEnabled(!p->FixedFrame);
        m_fontSize->SetFontSize(p->FixedFrame ? 0 : p->FontSize);
        m_fontName->SetEnabled(true);
        for (const char* name : {"BoldBtn", "ItalicBtn", "UnderlineBtn", "CharLeftBtn", "CharCenterBtn",
                                 "CharRightBtn", "CharIntervalBtn", "FixedFrameBtn", "FreeFrameBtn"})
            Button(name)->setEnabled(true);
        for (const char* name : vertical)
            Button(name)->setEnabled(!p->FixedFrame);
        return;
    }
    // With no object or several, everything is switched off first. For several, only the two font
    // boxes may come on again, so the style and alignment buttons stay disabled.
    clearTextFormatButtons();
    if (count < 2)
        return;
    // Several objects: the common font of the free-frame texts that can change.
    int texts = 0;
    QString name;
    int size = 0;
    bool sameName = true, sameSize = true;
    for (int i = 0; i < count; ++i) {
        TDrawObject* object = selection.GetItem(i);
        const TCharProperty* p = dynamic_cast<TDrawCharacter*>(object) ? charProperty(object) : nullptr;
        if (!p || object->IsLocked() || p->FixedFrame)
            continue;
        const QString font = p->FontName.toUnicode();
        // The first suitable text supplies the values and the later ones are compared with it. Two
        // texts in the same font with sizes 10 and 12 give that font name and size 0. Skipped
        // objects do not count, so a picture selected with one text shows that text's font.
        if (texts == 0) {
            name = font;
            size = p->FontSize;
        } else {
            sameName = sameName && font == name;
            sameSize = sameSize && p->FontSize == size;
        }
        ++texts;
    }
    if (texts == 0)
        return;
    m_fontName->SetEnabled(true);
    // An empty name or a size of 0 stands for differing values. The boxes stay enabled, so one
    // choice can be made for the texts together.
    m_fontName->SetFontName(sameName ? name : QString());
    m_fontSize->SetEnabled(true);
    m_fontSize->SetFontSize(sameSize ? size : 0);
}

void TVTMainForm::updateColorGrid()
{
    const TDrawObjList& selection = m_editor->GetSelection();
    // An empty selection leaves the grid off. A single locked object or group in the selection is
    // enough to disable it, and the loop stops at the first one found.
    bool enabled = selection.Count() >= 1;
    for (int i = 0; enabled && i < selection.Count(); ++i) {
        const TDrawObject* object = selection.GetItem(i);
        enabled = !object->IsLocked() && !dynamic_cast<const TDrawGroup*>(object);
    }
    m_colorGrid->SetEnabled(enabled);
}

void TVTMainForm::updatePasteState()
{
    // Paste depends on the clipboard and not on the selection, so a clipboard change calls this
    // alone instead of the full refresh.
    const bool on = OleTransferManager().CanPaste();
    if (QAction* item = Item("PasteItem"))
        item->setEnabled(on);
    if (TToolbarButton97* button = Button("PasteBtn"))
        button->setEnabled(on);
}

void TVTMainForm::UpdateControls()
{
    // A refresh may be asked for before the constructor has made the editor and the panels, or
    // after the destructor has let the editor go. Without this test the code below would use null
    // pointers.
    if (!m_editor || !m_panels[0])
        return;
    // The handles follow an object whose text changed its size.
    m_editor->RefreshModifiers();
    const TDrawObjList& selection = m_editor->GetSelection();
    const int n = selection.Count();
    // One locked object is enough to block cutting, clearing, aligning and centring for the whole
    // selection. Copying is allowed regardless of locks.
    bool locked = false;
    for (int i = 0; i < n; ++i)
        locked = locked || selection.GetItem(i)->IsLocked();

    // 1-2. Status bar and caption; messages carry the caption too.
    updateStatusBar(n);
    const QString caption = ProductTitle + QStringLiteral(" - ") + GetCaptionText();
    setWindowTitle(caption);
    UserPrompts::setCaption(caption);

    // 3. What the commands can do now; a button follows its item.
    const auto enable = [this](const char* item, const char* button, bool on) {
        if (QAction* action = Item(item))
            action->setEnabled(on);
        if (button)
            if (TToolbarButton97* b = Button(button))
                b->setEnabled(on);
    };
    const TCardObject* card = EditingUnit().GetCard();
    const bool hasSheet = GetCurrentSheet() != nullptr;
    // These states are quick estimates from the selection count and the locks. The editing
    // commands ask their own Can functions again when they run, so an item may be enabled while
    // its command finds nothing to do.
    enable("UndoItem", "UndoBtn", m_editor->CanUndo());
    enable("RedoItem", "RedoBtn", m_editor->CanRedo());
    enable("CutItem", "CutBtn", n >= 1 && !locked);
    enable("CopyItem", "CopyBtn", n >= 1);
    updatePasteState();
    enable("ClearItem", "ClearBtn", n >= 1 && !locked);
    enable("UpItem", "UpBtn", n >= 1);
    enable("DownItem", "DownBtn", n >= 1);
    enable("SelectAllItem", nullptr, card && card->ObjectCount() > 0);
    enable("GroupItem", "GroupBtn", n >= 2);
    // The count is tested first, so item 0 is read only when there is exactly one object.
    enable("UnGroupItem", "UngroupBtn", n == 1 && dynamic_cast<const TDrawGroup*>(selection.GetItem(0)));
    enable("ArrangeItem", nullptr, n >= 2 && !locked);
    enable("CenteringItem", nullptr, n >= 1 && !locked);
    // The commands of a design need one.
    enable("SaveItem", "SaveBtn", hasSheet);
    enable("NewSaveItem", nullptr, hasSheet);
    enable("PrintItem", "PrintBtn", hasSheet);
    enable("PaperSetItem", nullptr, hasSheet);
    enable("BackItem", "ToolbarButton971", hasSheet);
    enable("TemplRegItem", nullptr, hasSheet);

    // 4. The text toolbar.
    updateTextFormatButtons();

    // 5. The zoom in use is ticked.
    for (const auto& [name, value] : MagnifyItems)
        Item(name)->setChecked(m_editor->GetZoom() == value);

    // 6. Selection mode.
    Button(m_editor->GetSelectionMode() == 1 ? "IncludedBtn" : "IntersectBtn")->SetDown(true);

    // 7. The colour grid.
    updateColorGrid();

    // 8. Lock buttons.
    TToolbarButton97* lock = Button("LockBtn");
    TToolbarButton97* unlock = Button("UnlockBtn");
    // Both buttons are enabled first, and the default case takes that back when the selection has
    // no lock state to show.
    lock->setEnabled(true);
    unlock->setEnabled(true);
    // State 2 shows the lock button down, state 3 the unlock button, and state 1 neither of them.
    switch (m_editor->GetSelectionLockState()) {
    case 1:
        // The permission has to be given before the two buttons are released, because a group that
        // does not allow it keeps one button down.
        lock->SetAllowAllUp(true);
        lock->SetDown(false);
        unlock->SetDown(false);
        break;
    case 2:
        lock->SetAllowAllUp(false);
        lock->SetDown(true);
        break;
    case 3:
        lock->SetAllowAllUp(false);
        unlock->SetDown(true);
        break;
    default:
        lock->setEnabled(false);
        unlock->setEnabled(false);
        break;
    }

    // 9. Side buttons.
    TToolbarButton97* front = Button("RightBtn");
    TToolbarButton97* back = Button("WrongBtn");
    const TSheetObject* sheet = GetCurrentSheet();
    // A choice of side makes sense only for a design that has a back. With no design, or one with
    // a front only, both buttons are released and disabled.
    if (sheet && sheet->HasBackSide()) {
        front->setEnabled(true);
        back->setEnabled(true);
        (IsFrontSideCurrent() ? front : back)->SetDown(true);
    } else {
        front->SetDown(false);
        back->SetDown(false);
        front->setEnabled(false);
        back->setEnabled(false);
    }
}
