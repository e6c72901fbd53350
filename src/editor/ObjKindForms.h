#pragma once
// The kinds' forms: each builds the property panels of one object kind (host panel, caption,
// editors) when it is first asked for one. TKindForms owns the forms of one property dialog
// and lists the panel sets of the kinds the program has.

#include "editor/PropEditDlg.h"

#include <memory>
#include <vector>

class TRectPropEditor;
class TFillPropEditor;
class TLinePropEditor;
class TRoundPropEditor;
class TStEdPropEditor;
class TArrowPropEditor;
class TCharPropEditor;
class TStrListPropEditor;
class TMarginPropEditor;
class TIllustPropEditor;
class TOlePropEditor;

// A form: owns its panels; a host panel not yet taken by a dialog goes with the form.
class TDObj_Form {
public:
    TDObj_Form() = default;
    virtual ~TDObj_Form();
    TDObj_Form(const TDObj_Form&) = delete;
    TDObj_Form& operator=(const TDObj_Form&) = delete;

protected:
    // A panel with its host panel; the host lays its editors' frames out top to bottom.
    TPropEditorPanel* addPanel(const QString& caption);
    template <class E, class... Args>
    E* addEditor(TPropEditorPanel* panel, Args&&... args)
    {
        E* editor = panel->AddEditor<E>(panel->HostPanel.data(), std::forward<Args>(args)...);
        placeFrame(panel, editor->Frame());
        return editor;
    }

private:
    void placeFrame(TPropEditorPanel* panel, QWidget* frame);
    std::vector<std::unique_ptr<TPropEditorPanel>> m_panels;
};

// Rectangles and ellipses: position and size, fill and line, rounding.
class TDObj_RectangleForm : public TDObj_Form {
public:
    TDObj_RectangleForm();
    TPropEditorPanel* PositionPanel() const { return m_position; }
    TPropEditorPanel* FillLinePanel() const { return m_fillLine; }
    TPropEditorPanel* RoundPanel() const { return m_round; }

private:
    TPropEditorPanel* m_position;
    TPropEditorPanel* m_fillLine;
    TPropEditorPanel* m_round;
};

// Lines: end points, style and arrows.
class TDObj_LineForm : public TDObj_Form {
public:
    TDObj_LineForm();
    TPropEditorPanel* EndPointsPanel() const { return m_endPoints; }
    TPropEditorPanel* StyleArrowPanel() const { return m_styleArrow; }

private:
    TPropEditorPanel* m_endPoints;
    TPropEditorPanel* m_styleArrow;
};

// Text objects: font and layout, margins with rounding, the text itself.
class TDObj_CharacterForm : public TDObj_Form {
public:
    TDObj_CharacterForm();
    TPropEditorPanel* SettingsPanel() const { return m_settings; }
    TPropEditorPanel* TextPanel() const { return m_text; }
    TPropEditorPanel* MarginPanel() const { return m_margin; }

private:
    TPropEditorPanel* m_settings;
    TPropEditorPanel* m_text;
    TPropEditorPanel* m_margin;
};

class TDObj_IllustForm : public TDObj_Form {
public:
    TDObj_IllustForm();
    TPropEditorPanel* IllustPanel() const { return m_illust; }

private:
    TPropEditorPanel* m_illust;
};

class TDObj_OleForm : public TDObj_Form {
public:
    TDObj_OleForm();
    TPropEditorPanel* OlePanel() const { return m_ole; }

private:
    TPropEditorPanel* m_ole;
};

class TKindForms {
public:
    TKindForms();
    ~TKindForms();

    // The panel accessors; each form is made on first use.
    TPropEditorPanel* GetRectanglePositionPanel();
    TPropEditorPanel* GetRectangleFillLinePanel();
    TPropEditorPanel* GetRectangleRoundPanel();
    TPropEditorPanel* GetLineEndPointsPanel();
    TPropEditorPanel* GetLineStyleArrowPanel();
    TPropEditorPanel* GetCharacterSettingsPanel();
    TPropEditorPanel* GetCharacterTextPanel();
    TPropEditorPanel* GetCharacterMarginPanel();
    TPropEditorPanel* GetIllustPanel();
    TPropEditorPanel* GetOlePanel();

    // The panel sets of the kinds, each under its class and the registry's display name, in
    // the dialog's order.
    void BuildPanelSets(std::vector<TPropEditorPanelSet>& sets, std::vector<const TDrawObjClass*>& classes);

private:
    TDObj_RectangleForm& rectangleForm();
    TDObj_LineForm& lineForm();
    TDObj_CharacterForm& characterForm();

    std::unique_ptr<TDObj_RectangleForm> m_rectangle;
    std::unique_ptr<TDObj_LineForm> m_line;
    std::unique_ptr<TDObj_CharacterForm> m_character;
    std::unique_ptr<TDObj_IllustForm> m_illust;
    std::unique_ptr<TDObj_OleForm> m_ole;
};
