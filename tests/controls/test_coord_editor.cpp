// The length editor: typed lengths in millimetres, inches and points, the spin steps, binding
// and enabling, on a real panel with the focus moving away.

#include "base/Coordinate.h"
#include "controls/CoordEditor.h"
#include "controls/CtrlColor.h"
#include "controls/MySpin.h"
#include "platform/UserPrompts.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace {

// Answers like the scripted prompts, but takes the focus away as a real modal box does.
class FocusStealingPrompts : public ScriptedUserPrompts {
public:
    // The widget that is given the focus when a box opens. While it is null the class answers just
    // like its base.
    QWidget* thief = nullptr;
    int messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon, int def) override
    {
        // The focus moves before the base answers, so the editor meets a focus change while its
        // own message is still being handled.
        if (thief)
            thief->setFocus();
        return ScriptedUserPrompts::messageBox(text, caption, buttons, icon, def);
    }
};

// Members are destroyed in reverse order, so the editor goes first, while the value it is bound to
// and the panel it sits on still exist. The window, declared first, goes last and deletes the
// panel and the line edit as its children.
struct Form {
    QWidget window;
    QFrame* panel = new QFrame(&window);
    QLineEdit* next = new QLineEdit(&window);
    // Lengths are stored in hundredths of a millimetre, so 1000 shows as "10". Tests of refused
    // input rely on this start value.
    TCoordValue value{1000};
    std::unique_ptr<TCoordEditor> editor;
    int changes = 0;

    explicit Form(int options = 0)
    {
        panel->setGeometry(0, 0, 120, 24);
        next->move(0, 40);
        editor = std::make_unique<TCoordEditor>(panel, options);
        editor->SetValue(&value);
        // Connected after the first binding, so changes counts just what a test does later.
        editor->OnChange = [this](TCoordEditor&) { ++changes; };
        window.show();
        // Focus changes need a window that is really on screen. EXPECT is used because the ASSERT
        // macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Types text into the field and leaves it.
    void type(const QString& text)
    {
        // The field must hold the focus first, since it is the loss of focus to the other field
        // that commits the text.
        editor->Edit()->setFocus();
        editor->Edit()->setText(text);
        next->setFocus();
    }
};

} // namespace

TEST(CoordEditor, DisplayForm)
{
    const std::pair<qint64, const char*> cases[] = {
        {1250, "12.5"}, {300, "3"}, {0, "0"}, {1000, "10"}, {123, "1.23"}, {5, "0.05"}, {-50, "-0.5"}, {-1200, "-12"},
        {2147483647, "21474836.47"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(TCoordEditor::FormatLength(value), QString::fromLatin1(text)) << value;
}

TEST(CoordEditor, TypedLengths)
{
    // stored is in hundredths of a millimetre. A null message means that no box may appear.
    struct Case { const char* typed; int options; qint32 stored; const char* shown; const char* message; };
    // An inch is 25.4 mm, so 1in stores 2540, and 2p gives 2 * 2540 / 72 = 70.56, stored as 71. A
    // negative length without AllowNegative becomes 0 silently, while a blank before the unit is
    // refused even for inches. 30000000 mm would need 3000000000, beyond the 32-bit limit of
    // 2147483647.
    const Case cases[] = {
        {"1in", 0, 2540, "25.4", nullptr},
        {"72pt", 0, 2540, "25.4", nullptr},
        {"1INCH", 0, 2540, "25.4", nullptr},
        {"2p", 0, 71, "0.71", nullptr},
        {"12.5", 0, 1250, "12.5", nullptr},
        {"3", 0, 300, "3", nullptr},
        {"0", 0, 0, "0", nullptr},
        {"-5", 0, 0, "0", nullptr},
        {"-5", TCoordEditor::AllowNegative, -500, "-5", nullptr},
        {"0.125", 0, 12, "0.12", nullptr},   // ties to even
        {"10mm", 0, 1000, "10", "単位が違っています"},
        {"10 mm", 0, 1000, "10", "単位が違っています"},
        {"10 in", 0, 1000, "10", "単位が違っています"},
        {"abc", 0, 1000, "10", "書式が違います"},
        {"1.2.3", 0, 1000, "10", "書式が違います"},
        {"-", 0, 1000, "10", "書式が違います"},
        {"30000000", 0, 1000, "10", "数値が大きすぎます"},
        {"-30000000", TCoordEditor::AllowNegative, 1000, "10", "数値が大きすぎます"},
    };
    for (const Case& c : cases) {
        ScriptedUserPrompts prompts;
        Form form(c.options);
        form.type(QString::fromUtf8(c.typed));
        EXPECT_EQ(form.value.GetValue(), c.stored) << c.typed;
        EXPECT_EQ(form.editor->Edit()->text(), QString::fromLatin1(c.shown)) << c.typed;
        // Refused input leaves 1000 and must not notify. The test can tell the two apart by value
        // because no accepted case stores 1000.
        EXPECT_EQ(form.changes, c.stored != 1000 ? 1 : 0) << c.typed;
        if (c.message) {
            // ASSERT ends the test here if the log is empty, before its first entry is read.
            ASSERT_EQ(prompts.log().size(), 1u) << c.typed;
            EXPECT_EQ(prompts.log()[0].text, QString::fromUtf8(c.message));
            EXPECT_EQ(prompts.log()[0].icon, UserPrompts::Error);
            EXPECT_TRUE(form.editor->Edit()->hasFocus()) << "the field takes the focus back";
        } else {
            EXPECT_TRUE(prompts.log().empty()) << c.typed;
        }
    }
}

TEST(CoordEditor, OneMessagePerCommitWhenTheBoxTakesTheFocus)
{
    FocusStealingPrompts prompts;
    Form form;
    // Set only now, because the field to receive the focus does not exist until the form is built.
    prompts.thief = form.next;
    form.type(QStringLiteral("abc"));
    EXPECT_EQ(prompts.log().size(), 1u);
    EXPECT_EQ(form.value.GetValue(), 1000);
}

TEST(CoordEditor, SpinSteps)
{
    struct Case { qint32 start; int button; bool up; int options; qint32 expected; };
    // Button 0 steps by 10 (0.1 mm) and button 1 by 100 (1 mm), each to the next multiple in its
    // direction: 123 goes up to 130 or to 200. From 2147483600 the next multiple of 100 would
    // overflow, so the result stops at 2147483647.
    const Case cases[] = {
        {123, 0, true, 0, 130}, {123, 1, true, 0, 200}, {130, 0, false, 0, 120}, {200, 1, false, 0, 100},
        {130, 0, true, 0, 140}, {0, 0, false, 0, 0}, {5, 1, false, 0, 0},
        // Below zero the steps keep to whole multiples: no value is skipped.
        {-15, 0, true, TCoordEditor::AllowNegative, -10}, {-15, 0, false, TCoordEditor::AllowNegative, -20},
        {-10, 0, false, TCoordEditor::AllowNegative, -20}, {-150, 1, true, TCoordEditor::AllowNegative, -100},
        {-150, 1, false, TCoordEditor::AllowNegative, -200}, {0, 0, false, TCoordEditor::AllowNegative, -10},
        {2147483600, 1, true, 0, 2147483647},
    };
    for (const Case& c : cases) {
        Form form(c.options);
        form.value.SetValue(c.start);
        // The value was changed behind the editor's back, so it is bound again before the step.
        form.editor->SetValue(&form.value);
        form.editor->Spin(c.button, c.up);
        EXPECT_EQ(form.value.GetValue(), c.expected) << c.start << " button " << c.button << (c.up ? " up" : " down");
        // A step notifies even when the length cannot move, as in the case that starts at 0 and
        // steps down without negatives.
        EXPECT_EQ(form.changes, 1);
        // The field holds at most 10 characters.
        EXPECT_EQ(form.editor->Edit()->text(), TCoordEditor::FormatLength(c.expected).left(10));
    }
}

TEST(CoordEditor, SpinButtonsClickedAndOffset)
{
    Form form;
    form.value.SetValue(1300);
    // The field shows the stored length minus the offset: 1300 - 1000 = 300, shown as "3".
    form.editor->SetOffset(1000);
    EXPECT_EQ(form.editor->Edit()->text(), QStringLiteral("3"));
    TMySpinButton* tenth = form.editor->SpinButton(0);
    QTest::mouseClick(tenth->UpButton(), Qt::LeftButton);
    EXPECT_EQ(form.value.GetValue(), 1310);
    EXPECT_EQ(form.editor->Edit()->text(), QStringLiteral("3.1"));
    // Without negatives the stored length stops at 0 (the field then shows minus the offset).
    form.value.SetValue(0);
    form.editor->SetOffset(-500);
    // The lower limit applies to the stored length, not to the shown one: the field shows 5, yet
    // the step down does nothing.
    form.editor->Spin(1, false);
    EXPECT_EQ(form.value.GetValue(), 0);
    EXPECT_EQ(form.editor->Edit()->text(), QStringLiteral("5"));
    // Typing runs the offset the other way: 700 + (-500) = 200 is stored.
    form.type(QStringLiteral("7"));
    EXPECT_EQ(form.value.GetValue(), 200);
    EXPECT_EQ(form.editor->Edit()->text(), QStringLiteral("7"));
}

TEST(CoordEditor, BindingAndEnabling)
{
    Form form;
    TCoordEditor& e = *form.editor;
    // From left to right come the whole-millimetre buttons, the tenth buttons and the unit label,
    // which ends at the panel's last pixel column.
    EXPECT_LT(e.SpinButton(1)->geometry().right(), e.SpinButton(0)->geometry().left());
    EXPECT_EQ(e.SpinButton(0)->width(), 11);
    EXPECT_EQ(e.Label()->geometry().right(), form.panel->width() - 1);

    e.SetValue(nullptr);
    EXPECT_EQ(e.Edit()->text(), QString());
    EXPECT_FALSE(e.Edit()->isEnabled());
    EXPECT_FALSE(e.SpinButton(0)->isEnabled());
    EXPECT_TRUE(e.Label()->isHidden());

    // Binding again makes the editor usable again.
    e.SetValue(&form.value);
    EXPECT_TRUE(e.Edit()->isEnabled());
    EXPECT_TRUE(e.SpinButton(1)->isEnabled());
    EXPECT_FALSE(e.Label()->isHidden());
    EXPECT_EQ(e.Label()->text(), QStringLiteral("mm"));

    e.SetEnabled(false);
    EXPECT_FALSE(e.Edit()->isEnabled());
    EXPECT_EQ(ControlColor(e.Edit()), clBtnFace);
    // Binding while disabled keeps the editor disabled.
    e.SetValue(nullptr);
    e.SetValue(&form.value);
    EXPECT_FALSE(e.Edit()->isEnabled());
    // The enabled state is kept apart from the binding: the field is usable only with both a bound
    // value and the editor enabled.
    e.SetEnabled(true);
    EXPECT_TRUE(e.Edit()->isEnabled());
    EXPECT_EQ(ControlColor(e.Edit()), clWindow);
}

TEST(CoordEditor, EnterMovesOnAndInterfaceNotifies)
{
    QWidget window;
    auto* panel = new QFrame(&window);
    panel->setGeometry(0, 0, 120, 24);
    auto* next = new QLineEdit(&window);
    next->move(0, 40);
    auto editor = std::make_shared<TInterfacedCoordEditor>(panel, 0);
    TCoordValue value(0);
    editor->SetValue(&value);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int calls = 0;
    // The lambda captures the shared pointer by reference, so the editor does not hold itself
    // alive through its own handler.
    editor->setOnChange([&](I_CtrlInterf& sender) {
        ++calls;
        EXPECT_TRUE(editor->isSame(sender));
    });
    QLineEdit* edit = editor->Editor().Edit();
    edit->setFocus();
    // Selecting the old "0" lets the typed 7 replace it instead of joining it.
    edit->selectAll();
    QTest::keyClicks(edit, "7");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(value.GetValue(), 700);
    // Enter also makes the field lose the focus, but both together must count as one change.
    EXPECT_EQ(calls, 1);
    editor->setVisible(false);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(editor->getVisible());
}
