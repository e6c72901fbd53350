#pragma once
// The object property dialog and the pieces its pages are made of.
//
// A property editor edits one property class of a drawing object through some controls; a
// panel is one tab holding several editors on a host panel; a panel set lists the tabs of one
// object class. The dialog never edits the object itself: it edits a working copy, shows every
// change at once on the card and in a preview, and on OK applies the changed property objects
// as one undoable operation; Cancel puts everything back.

#include "base/Coordinate.h"
#include "document/DrawObject.h"
#include "printing/PaperType.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QScrollArea;
class QTabBar;
class TCardEditor;
class TCardObject;
class TPropEditDlgCtrl;
class TKindForms;

VREL_DECLARE_EXCEPTION(EPropEditException, Exception)

namespace PropEditTexts {
inline QString programmingError() { return QStringLiteral("Programming error"); }
inline QString otherCard() { return QStringLiteral("TPropEditDlg.Edit"); }
inline QString noPanelSet() { return QStringLiteral("GetDrawObjPanelSet"); }
inline QString notPublished() { return QStringLiteral("Property not Published ???"); }
}

// Edits one property class. Kinds derive from it, load their controls in LoadControls and
// call Changed whenever the user changed the bound property.
class TPropEditor {
public:
    explicit TPropEditor(const TPropertyClass& propertyClass) : m_propertyClass(&propertyClass) {}
    virtual ~TPropEditor() = default;
    TPropEditor(const TPropEditor&) = delete;
    TPropEditor& operator=(const TPropEditor&) = delete;

    const TPropertyClass& PropertyClass() const { return *m_propertyClass; }

    // Set by the controller: told after every change the user makes.
    std::function<void(TPropEditor&)> OnChange;

    TCardObject* Card() const { return m_card; }
    qint32 CardWidth() const { return m_cardWidth; }
    qint32 CardHeight() const { return m_cardHeight; }
    qint32 OriginX() const { return m_originX; }
    qint32 OriginY() const { return m_originY; }
    bool IsModified() const { return m_modified != 0; }
    void SetModified(bool modified) { m_modified = modified ? 1 : 0; }
    TObjProperty* BoundProperty() const { return m_bound; }
    TPropEditDlgCtrl* Controller() const { return m_controller; }
    void SetController(TPropEditDlgCtrl* controller) { m_controller = controller; }

    // Marks the editor modified and fires OnChange; sender is the control that changed.
    virtual void Changed(QObject* sender = nullptr);

    // Takes the property (and the card's size and origin) and fills the controls from it.
    // Binding clears the modified flag: a flag left from an earlier edit must not count.
    virtual void Bind(TObjProperty* property, TCardObject* card, TPropEditDlgCtrl* controller);
    virtual void Unbind() {}
    // The editor's tab is being shown.
    virtual void TabShown() {}
    // False keeps the user on the tab and keeps OK from closing the dialog.
    virtual bool CanLeave() { return true; }

protected:
    // Fills the controls from a property object of the editor's class.
    virtual void LoadControls(TObjProperty& property) = 0;

private:
    const TPropertyClass* m_propertyClass;
    TCardObject* m_card = nullptr;
    qint32 m_cardWidth = 0;
    qint32 m_cardHeight = 0;
    qint32 m_originX = 0;
    qint32 m_originY = 0;
    quint8 m_modified = 0;
    TObjProperty* m_bound = nullptr;
    TPropEditDlgCtrl* m_controller = nullptr;
};

// One tab: its caption, the host panel that carries the editors' controls, the editors.
class TPropEditorPanel {
public:
    TPropEditorPanel(const QString& caption, QWidget* hostPanel) : Caption(caption), HostPanel(hostPanel) {}

    QString Caption;
    QPointer<QWidget> HostPanel;
    std::vector<std::unique_ptr<TPropEditor>> Editors;

    template <class E, class... Args>
    E* AddEditor(Args&&... args)
    {
        auto editor = std::make_unique<E>(std::forward<Args>(args)...);
        E* raw = editor.get();
        Editors.push_back(std::move(editor));
        return raw;
    }
};

// The tabs of one object class; the panels are owned by the kinds' forms.
class TPropEditorPanelSet {
public:
    QString Name;
    std::vector<TPropEditorPanel*> Panels;
};

// Whether a property class is a geometry property (position, size, end points).
bool IsGeometryPropertyClass(const TPropertyClass& cls);

class TPropEditDlg;

// Runs one edit: the working copy, the tabs, the change handler, the preview, the reset and
// the final operation.
class TPropEditDlgCtrl : public QObject {
    Q_OBJECT
public:
    // sets and classes are parallel lists; different lengths raise "Programming error".
    TPropEditDlgCtrl(TDrawingContext* context, QAbstractButton* resetButton, QCheckBox* noPrintCheck,
                     QWidget* previewPanel, QWidget* notebook, QTabBar* tabControl, TPropEditDlg* dialog,
                     std::vector<TPropEditorPanelSet> sets, std::vector<const TDrawObjClass*> classes);
    ~TPropEditDlgCtrl() override;

    void BeginEdit(const TCoordSystem& system, TCardObject* card, TDrawObject& object, const TLabelGeometry& geometry);
    // Answers true when OK applied the edit.
    bool EndEdit(bool ok);

    // The set registered for the object's exact class; none raises "GetDrawObjPanelSet".
    TPropEditorPanelSet& GetDrawObjPanelSet(const TDrawObject& object);
    // The first editor of exactly the given class in the current set, or null.
    TPropEditor* FindEditor(const std::type_info& editorClass) const;
    template <class E>
    E* FindEditor() const
    {
        return static_cast<E*>(FindEditor(typeid(E)));
    }

    TDrawObject* Object() const { return m_object; }
    TDrawObject* WorkingCopy() const { return m_working.get(); }
    TCardObject* Card() const { return m_card; }
    const TLabelGeometry& CardGeometry() const { return m_geometry; }
    TPropEditorPanelSet* CurrentSet() const { return m_current; }
    // The panels shown as tabs, in tab order.
    const std::vector<TPropEditorPanel*>& TabPanels() const { return m_tabPanels; }
    TPropEditorPanel* CurrentPanel() const;
    bool IsReset() const { return m_reset != 0; }

    // Shows the tab's panel (every other child of the notebook hidden).
    void ShowTab(int index);
    // Every editor of the current panel allows leaving it.
    bool CanLeaveCurrent() const;
    // The reset button: the working copy takes the class's initial attributes.
    void ResetToInitial();
    // Paints the working copy into the preview panel.
    void PaintPreview(QWidget* panel);

private:
    void editorChanged(TPropEditor& editor);
    void tabChanged(int index);
    void sizePreview();
    void bindAll();
    void unbindAll();
    // Every editor of the current set.
    std::vector<TPropEditor*> currentEditors() const;

    TDrawingContext* m_context;
    std::vector<const TDrawObjClass*> m_classes;
    std::vector<TPropEditorPanelSet> m_sets;
    TPropEditDlg* m_dialog;
    QPointer<QTabBar> m_tabs;
    QPointer<QWidget> m_notebook;
    QPointer<QWidget> m_preview;
    QPointer<QCheckBox> m_noPrint;
    QPointer<QAbstractButton> m_resetButton;
    TCoordSystem m_system;
    TCoordPoint m_cardSize;
    TLabelGeometry m_geometry;
    TDrawObject* m_object = nullptr;
    int m_classId = -1;
    TPropEditorPanelSet* m_current = nullptr;
    std::vector<TPropEditorPanel*> m_tabPanels;
    int m_shownTab = -1;
    bool m_switching = false;
    TCardObject* m_card = nullptr;
    std::unique_ptr<TDrawObject> m_working;
    std::unique_ptr<TDrawObject> m_backup;
    quint8 m_reset = 0;
};

// The dialog "オブジェクト設定", made once and used for every edit.
class TPropEditDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int MinimumWidth = 510;
    static constexpr int MinimumHeight = 410;

    // The panel sets of the object kinds the program has (see ObjKindForms).
    TPropEditDlg(TDrawingContext* context, QWidget* parent);
    // The given panel sets for the given classes.
    TPropEditDlg(TDrawingContext* context, std::vector<TPropEditorPanelSet> sets,
                 std::vector<const TDrawObjClass*> classes, QWidget* parent);
    ~TPropEditDlg() override;

    // Edits the object of the editor's card; true when OK applied a change set.
    bool Edit(TCardEditor& editor, TDrawObject& object);
    // The same for an object of the given card (or of none, a template object).
    bool Edit(const TCoordSystem& system, TCardObject* card, const TLabelGeometry& geometry, TDrawObject& object);

    TPropEditDlgCtrl& Controller() const { return *m_ctrl; }
    QTabBar* TabControl() const { return m_tabBar; }
    QWidget* Notebook() const { return m_notebook; }
    QWidget* PreviewPanel() const { return m_previewBox; }
    QCheckBox* NoPrintCheck() const { return m_noPrintCheck; }
    QAbstractButton* SetSysDefBtn() const { return m_setSysDefBtn; }
    QAbstractButton* OkButton() const { return m_okButton; }
    QAbstractButton* CancelButton() const { return m_cancelButton; }

    // Closing with OK is refused while an editor of the current tab cannot be left.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The form is never smaller than the shown tab's controls need.
    bool event(QEvent* event) override;

private:
    void build();
    void arrange();

    QWidget* m_tabPanel = nullptr;
    QWidget* m_tabFrame = nullptr;
    QTabBar* m_tabBar = nullptr;
    QWidget* m_notebook = nullptr;
    QWidget* m_previewPanel = nullptr;
    QScrollArea* m_previewScroll = nullptr;
    QWidget* m_previewBox = nullptr;
    QCheckBox* m_noPrintCheck = nullptr;
    QCheckBox* m_defaultCheckBox = nullptr;
    QAbstractButton* m_setSysDefBtn = nullptr;
    QAbstractButton* m_okButton = nullptr;
    QAbstractButton* m_cancelButton = nullptr;
    std::unique_ptr<TKindForms> m_forms;
    std::unique_ptr<TPropEditDlgCtrl> m_ctrl;
};

// The dialog as the registry's property editor for the objects of one card editor.
class TPropEditDlgBinding : public I_DrawObjPropertyEditor {
public:
    TPropEditDlgBinding(TPropEditDlg& dialog, TCardEditor& editor) : m_dialog(&dialog), m_editor(&editor) {}
    bool EditProperty(TDrawObject& object) override;

private:
    QPointer<TPropEditDlg> m_dialog;
    QPointer<TCardEditor> m_editor;
};
