/*
 * Builds the property panels from which a property dialog is put together. A form's constructor
 * makes each panel around a plain host widget and then adds the editors, whose frames stack in the
 * order of the calls. TKindForms makes a form when one of its panels is first asked for and keeps
 * it, so kinds that name the same accessor share one panel. BuildPanelSets ties the object classes
 * to their panels and, by calling the accessors, brings all the forms into being.
 */
#include "editor/ObjKindForms.h"

#include "editor/CharObject.h"
#include "editor/IllustObject.h"
#include "editor/LineObject.h"
#include "editor/OleObject.h"
#include "editor/PropEditors.h"
#include "editor/ShapeObjects.h"

#include <QVBoxLayout>

// --- forms --------------------------------------------------------------------------------------

TDObj_Form::~TDObj_Form()
{
    // Host panels that no dialog took are still the form's.
    for (auto& panel : m_panels)
        if (panel->HostPanel && !panel->HostPanel->parent())
            delete panel->HostPanel.data();
}

// The host is made without a parent, which is how the destructor later tells a host nobody took
// from one a dialog owns. The returned pointer stays good while more panels are added, since the
// vector moves only the owning pointers.
TPropEditorPanel* TDObj_Form::addPanel(const QString& caption)
{
    auto* host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    // The stretch remains the last item and takes up the spare height, which keeps the frames
    // packed at the top.
    layout->addStretch(1);
    m_panels.push_back(std::make_unique<TPropEditorPanel>(caption, host));
    return m_panels.back().get();
}

// Inserts the frame just before the layout's last item, the stretch. With only the stretch present
// the count is 1 and the frame goes to index 0; the next one finds a count of 2 and goes to index
// 1, below the first. The cast is unchecked and relies on the layout addPanel installed.
void TDObj_Form::placeFrame(TPropEditorPanel* panel, QWidget* frame)
{
    auto* layout = static_cast<QVBoxLayout*>(panel->HostPanel->layout());
    layout->insertWidget(layout->count() - 1, frame);
}

TDObj_RectangleForm::TDObj_RectangleForm()
{
    m_position = addPanel(QStringLiteral(" 位置／サイズ  "));
    addEditor<TRectPropEditor>(m_position);
    m_fillLine = addPanel(QStringLiteral("塗り込み／枠線 "));
    addEditor<TFillPropEditor>(m_fillLine);
    addEditor<TLinePropEditor>(m_fillLine, true);
    m_round = addPanel(QStringLiteral("     丸み      "));
    addEditor<TRoundPropEditor>(m_round);
}

TDObj_LineForm::TDObj_LineForm()
{
    m_endPoints = addPanel(QStringLiteral("  始点／終点   "));
    addEditor<TStEdPropEditor>(m_endPoints);
    m_styleArrow = addPanel(QStringLiteral("  線種／矢印   "));
    addEditor<TLinePropEditor>(m_styleArrow, false);
    addEditor<TArrowPropEditor>(m_styleArrow);
}

TDObj_CharacterForm::TDObj_CharacterForm()
{
    m_settings = addPanel(QStringLiteral("   文字設定    "));
    addEditor<TCharPropEditor>(m_settings);
    // The stretch may be taken out only after the editor is in. A frame added to this panel
    // afterwards would be inserted before the last item, now the text itself, and so land above
    // it.
    m_text = addPanel(QStringLiteral("  文字再編集   "));
    addEditor<TStrListPropEditor>(m_text);
    // The text takes the whole page: no space is left below it.
    delete m_text->HostPanel->layout()->takeAt(m_text->HostPanel->layout()->count() - 1);
    // The rounding editor here is a separate instance from the one on the rectangle form, whose
    // round panel the text kind does not use.
    m_margin = addPanel(QStringLiteral(" 文字余白／丸み"));
    addEditor<TMarginPropEditor>(m_margin);
    addEditor<TRoundPropEditor>(m_margin);
}

TDObj_IllustForm::TDObj_IllustForm()
{
    m_illust = addPanel(QStringLiteral("   画像設定    "));
    addEditor<TIllustPropEditor>(m_illust);
}

TDObj_OleForm::TDObj_OleForm()
{
    m_ole = addPanel(QStringLiteral("   OLE設定     "));
    addEditor<TOlePropEditor>(m_ole);
}

// --- the forms of one dialog --------------------------------------------------------------------

TKindForms::TKindForms() = default;
// The forms go and take their panels with them, so panel pointers handed out by the accessors must
// not be used after this object.
TKindForms::~TKindForms() = default;

TDObj_RectangleForm& TKindForms::rectangleForm()
{
    if (!m_rectangle)
        m_rectangle = std::make_unique<TDObj_RectangleForm>();
    return *m_rectangle;
}

TDObj_LineForm& TKindForms::lineForm()
{
    if (!m_line)
        m_line = std::make_unique<TDObj_LineForm>();
    return *m_line;
}

TPropEditorPanel* TKindForms::GetRectanglePositionPanel() { return rectangleForm().PositionPanel(); }
TPropEditorPanel* TKindForms::GetRectangleFillLinePanel() { return rectangleForm().FillLinePanel(); }
TPropEditorPanel* TKindForms::GetRectangleRoundPanel() { return rectangleForm().RoundPanel(); }
TPropEditorPanel* TKindForms::GetLineEndPointsPanel() { return lineForm().EndPointsPanel(); }
TPropEditorPanel* TKindForms::GetLineStyleArrowPanel() { return lineForm().StyleArrowPanel(); }

TDObj_CharacterForm& TKindForms::characterForm()
{
    if (!m_character)
        m_character = std::make_unique<TDObj_CharacterForm>();
    return *m_character;
}

TPropEditorPanel* TKindForms::GetCharacterSettingsPanel() { return characterForm().SettingsPanel(); }
TPropEditorPanel* TKindForms::GetCharacterTextPanel() { return characterForm().TextPanel(); }
TPropEditorPanel* TKindForms::GetCharacterMarginPanel() { return characterForm().MarginPanel(); }

TPropEditorPanel* TKindForms::GetIllustPanel()
{
    if (!m_illust)
        m_illust = std::make_unique<TDObj_IllustForm>();
    return m_illust->IllustPanel();
}

TPropEditorPanel* TKindForms::GetOlePanel()
{
    if (!m_ole)
        m_ole = std::make_unique<TDObj_OleForm>();
    return m_ole->OlePanel();
}

// Appends to both vectors in step without clearing them, so the set and the class at one index
// belong together only if both had the same length on entry.
void TKindForms::BuildPanelSets(std::vector<TPropEditorPanelSet>& sets, std::vector<const TDrawObjClass*>& classes)
{
    using Accessor = TPropEditorPanel* (TKindForms::*)();
    struct Row {
        const TDrawObjClass* cls;
        std::vector<Accessor> panels;
    };
    // The rows hold accessors rather than panels, so filling the table creates no form; that
    // happens in the loop below. The character row, for example, makes the character form and, at
    // its third accessor, the rectangle form, which the rectangle row then finds ready.
    const Row rows[] = {
        {&TDrawLine::ClassInfo(), {&TKindForms::GetLineStyleArrowPanel, &TKindForms::GetLineEndPointsPanel}},
        {&TDrawCharacter::ClassInfo(),
         {&TKindForms::GetCharacterSettingsPanel, &TKindForms::GetCharacterMarginPanel,
          &TKindForms::GetRectangleFillLinePanel, &TKindForms::GetCharacterTextPanel,
          &TKindForms::GetRectanglePositionPanel}},
        {&TDrawRectangle::ClassInfo(),
         {&TKindForms::GetRectangleFillLinePanel, &TKindForms::GetRectangleRoundPanel,
          &TKindForms::GetRectanglePositionPanel}},
        {&TDrawEllipse::ClassInfo(), {&TKindForms::GetRectangleFillLinePanel, &TKindForms::GetRectanglePositionPanel}},
        {&TDrawIllust::ClassInfo(), {&TKindForms::GetIllustPanel, &TKindForms::GetRectanglePositionPanel}},
        {&TDrawOleObject::ClassInfo(), {&TKindForms::GetOlePanel, &TKindForms::GetRectanglePositionPanel}},
    };
    for (const Row& row : rows) {
        TPropEditorPanelSet set;
        set.Name = DrawObjManager().GetDisplayName(*row.cls);
        // The same panel can enter several sets: the rectangle form's position panel is in every
        // set but the line's. Whoever takes the host panels must expect to meet one more than
        // once.
        for (Accessor accessor : row.panels)
            set.Panels.push_back((this->*accessor)());
        sets.push_back(std::move(set));
        classes.push_back(row.cls);
    }
}
