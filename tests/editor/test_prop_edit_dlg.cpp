// The object property dialog with two editors of its own: the working copy, the live card,
// OK, Cancel, no-print, locked objects, the reset to the initial attributes, refusing to
// leave a tab, and the errors that stop an edit.

#include "EditorFixture.h"
#include "EditorKinds.h"
#include "editor/PropEditDlg.h"
#include "editor/ShapeProperties.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTimer>

namespace {

// Edits the test fill's colour through a line edit (hexadecimal).
class TestColorEditor : public TPropEditor {
public:
    explicit TestColorEditor(QWidget* host) : TPropEditor(TTestFillProperty::ClassInfo()), edit(new QLineEdit(host))
    {
        QObject::connect(edit, &QLineEdit::textEdited, edit, [this](const QString& text) {
            static_cast<TTestFillProperty*>(BoundProperty())->Color = text.toInt(nullptr, 16);
            Changed(edit);
        });
    }
    bool CanLeave() override { return allowLeave; }
    void Unbind() override { ++unbinds; }

    QLineEdit* edit;
    bool allowLeave = true;
    int unbinds = 0;

protected:
    void LoadControls(TObjProperty& property) override
    {
        edit->setText(QString::number(static_cast<TTestFillProperty&>(property).Color, 16));
    }
};

// Moves the rectangle by whole millimetres.
class TestMoveEditor : public TPropEditor {
public:
    explicit TestMoveEditor(QWidget*) : TPropEditor(TRectProperty::ClassInfo()) {}
    void moveRight(qint32 hundredths)
    {
        static_cast<TRectProperty*>(BoundProperty())->Rect.Offset(hundredths, 0);
        Changed();
    }
    TCoordRect shown;

protected:
    void LoadControls(TObjProperty& property) override { shown = static_cast<TRectProperty&>(property).Rect; }
};

// A line editor: the test rectangle does not publish a line property.
class TestLineEditor : public TPropEditor {
public:
    explicit TestLineEditor(QWidget*) : TPropEditor(TLineProperty::ClassInfo()) {}

protected:
    void LoadControls(TObjProperty&) override {}
};

struct Panels {
    TPropEditorPanel colour{QStringLiteral("塗り"), new QWidget};
    TPropEditorPanel position{QStringLiteral("位置"), new QWidget};
    TestColorEditor* colourEditor = colour.AddEditor<TestColorEditor>(colour.HostPanel.data());
    TestMoveEditor* moveEditor = position.AddEditor<TestMoveEditor>(position.HostPanel.data());
    // The plate's set shares the colour panel and has a colour editor of its own.
    TPropEditorPanel plate{QStringLiteral("板"), new QWidget};
    TestColorEditor* plateEditor = plate.AddEditor<TestColorEditor>(plate.HostPanel.data());
};

class PropEditDlgTest : public EditorFixture {
public:
    void SetUp() override
    {
        EditorFixture::SetUp();
        panels = std::make_unique<Panels>();
        TPropEditorPanelSet rectSet{QStringLiteral("四角形"), {&panels->colour, &panels->position}};
        TPropEditorPanelSet plateSet{QStringLiteral("板"), {&panels->plate, &panels->colour}};
        dialog = std::make_unique<TPropEditDlg>(&editor->GetDrawingContext(),
                                                std::vector<TPropEditorPanelSet>{rectSet, plateSet},
                                                std::vector<const TDrawObjClass*>{&TTestRect::ClassInfo(),
                                                                                   &TTestPlate::ClassInfo()},
                                                nullptr);
    }
    void TearDown() override
    {
        dialog.reset();
        panels.reset();
        EditorFixture::TearDown();
    }

    // Opens the dialog on the object, runs the script inside it, then closes it with Cancel
    // unless the script closed it.
    bool edit(TDrawObject& object, const std::function<void()>& script)
    {
        QTimer::singleShot(0, dialog.get(), [this, script] {
            script();
            if (dialog->isVisible())
                dialog->CancelButton()->click();
        });
        return dialog->Edit(*editor, object);
    }

    QByteArray bytes(const TDrawObject& object) const { return objectBytes(object); }

    std::unique_ptr<Panels> panels;
    std::unique_ptr<TPropEditDlg> dialog;
};

TEST_F(PropEditDlgTest, OkWithoutChangePerformsNothing)
{
    TTestRect* rect = add(1000, 1000, 3000, 2000);
    const QByteArray before = bytes(*rect);
    bool sawTitle = false;
    EXPECT_TRUE(edit(*rect, [&] {
        sawTitle = dialog->windowTitle() == QStringLiteral("四角形設定");
        dialog->OkButton()->click();
    }));
    EXPECT_TRUE(sawTitle);
    EXPECT_FALSE(editor->CanUndo());
    EXPECT_EQ(bytes(*rect), before);
}

TEST_F(PropEditDlgTest, EditsShowLiveAndOkIsOneUndoStep)
{
    TTestRect* rect = add(1000, 1000, 3000, 2000, 0x102030);
    const QByteArray before = bytes(*rect);
    qint32 liveDuring = 0;
    EXPECT_TRUE(edit(*rect, [&] {
        QTest::keyClicks(panels->colourEditor->edit, QStringLiteral("0"));  // 102030 -> 1020300
        liveDuring = rect->Fill().Color;
        panels->moveEditor->moveRight(500);
        dialog->OkButton()->click();
    }));
    EXPECT_EQ(liveDuring, 0x1020300) << "the card shows the edit while the dialog is open";
    EXPECT_EQ(rect->Fill().Color, 0x1020300);
    EXPECT_EQ(rect->Rect().GetLeft().GetValue(), 1500);
    ASSERT_TRUE(editor->CanUndo());
    editor->Undo();
    EXPECT_EQ(bytes(*rect), before);
    EXPECT_FALSE(editor->CanUndo()) << "both property changes form one step";
}

TEST_F(PropEditDlgTest, NoPrintAloneIsOneOperationOfTheFlag)
{
    TTestRect* rect = add(1000, 1000, 3000, 2000);
    const QByteArray before = bytes(*rect);
    EXPECT_TRUE(edit(*rect, [&] {
        EXPECT_FALSE(dialog->NoPrintCheck()->isChecked());
        dialog->NoPrintCheck()->click();
        dialog->OkButton()->click();
    }));
    EXPECT_TRUE(rect->IsNoPrint());
    QByteArray expected = before;
    // class id, reserved word, then the flag word: bit 1 is NoPrint.
    expected[4] = char(expected[4] | 2);
    EXPECT_EQ(bytes(*rect), expected);
    editor->Undo();
    EXPECT_EQ(bytes(*rect), before);
    EXPECT_FALSE(editor->CanUndo());
}

TEST_F(PropEditDlgTest, CancelRestoresRecordAndSurface)
{
    TTestRect* rect = add(1000, 1000, 3000, 2000, 0x3060C0);
    const QByteArray before = bytes(*rect);
    const QImage surfaceBefore = fullRender();
    QImage firstLook;
    EXPECT_FALSE(edit(*rect, [&] {
        firstLook = dialog->grab().toImage();
        QTest::keyClicks(panels->colourEditor->edit, QStringLiteral("F"));
        panels->moveEditor->moveRight(1200);
        dialog->NoPrintCheck()->click();
        settle();
    }));
    settle();
    EXPECT_EQ(bytes(*rect), before);
    EXPECT_FALSE(editor->CanUndo());
    const QImage surfaceAfter = fullRender();
    EXPECT_EQ(surfaceAfter, surfaceBefore) << "differs in " << qPrintable(QString::number(diffBox(surfaceAfter, surfaceBefore).width()));
    // Opened again, the dialog looks as it did the first time.
    QImage secondLook;
    edit(*rect, [&] { secondLook = dialog->grab().toImage(); });
    EXPECT_FALSE(firstLook.isNull());
    EXPECT_EQ(secondLook, firstLook);
}

TEST_F(PropEditDlgTest, LockedObjectHasNoGeometryTab)
{
    struct Case {
        bool locked;
        QStringList tabs;
    };
    const Case cases[] = {{false, {QStringLiteral("塗り"), QStringLiteral("位置")}}, {true, {QStringLiteral("塗り")}}};
    for (const Case& c : cases) {
        TTestRect* rect = add(1000, 1000, 3000, 2000, 0x3060C0, c.locked);
        QStringList tabs;
        bool resetShown = false;
        edit(*rect, [&] {
            for (int i = 0; i < dialog->TabControl()->count(); ++i)
                tabs << dialog->TabControl()->tabText(i);
            resetShown = dialog->SetSysDefBtn()->isVisible();
        });
        EXPECT_EQ(tabs, c.tabs) << "locked " << c.locked;
        EXPECT_TRUE(resetShown) << "the colour is a default attribute";
    }
}

TEST_F(PropEditDlgTest, ResetThenOkGivesNewObjectsTheInitialAttributes)
{
    TDrawObject* defaults = DrawObjManager().GetDefaultObject(TTestRect::ClassInfo());
    TDrawObject* initial = DrawObjManager().GetInitialObject(TTestRect::ClassInfo());
    auto& defaultFill = static_cast<TTestFillProperty&>(*defaults->GetPropertyObject(QStringLiteral("TTestFillProperty")));
    const qint32 initialColour =
        static_cast<TTestFillProperty&>(*initial->GetPropertyObject(QStringLiteral("TTestFillProperty"))).Color;
    const qint32 kept = defaultFill.Color;
    defaultFill.Color = 0x123456;
    TTestRect* rect = add(1000, 1000, 3000, 2000, 0x3060C0);
    EXPECT_TRUE(edit(*rect, [&] {
        dialog->SetSysDefBtn()->click();
        EXPECT_EQ(panels->colourEditor->edit->text(), QString::number(initialColour, 16));
        dialog->OkButton()->click();
    }));
    EXPECT_EQ(rect->Fill().Color, initialColour);
    EXPECT_EQ(TTestRect().Fill().Color, initialColour) << "a new object starts from the initial attributes";
    editor->Undo();
    EXPECT_EQ(rect->Fill().Color, 0x3060C0);
    defaultFill.Color = kept;
}

TEST_F(PropEditDlgTest, CanLeaveFalseKeepsTabAndDialog)
{
    TTestRect* rect = add(1000, 1000, 3000, 2000);
    bool stayedOnTab = false, stayedOpen = false;
    EXPECT_TRUE(edit(*rect, [&] {
        panels->colourEditor->allowLeave = false;
        dialog->TabControl()->setCurrentIndex(1);
        stayedOnTab = dialog->TabControl()->currentIndex() == 0 && panels->colour.HostPanel->isVisible() &&
                      !panels->position.HostPanel->isVisible();
        dialog->OkButton()->click();
        stayedOpen = dialog->isVisible();
        panels->colourEditor->allowLeave = true;
        dialog->TabControl()->setCurrentIndex(1);
        EXPECT_TRUE(panels->position.HostPanel->isVisible());
        dialog->OkButton()->click();
    }));
    EXPECT_TRUE(stayedOnTab);
    EXPECT_TRUE(stayedOpen);
}

TEST_F(PropEditDlgTest, OnlyTheCurrentSetsEditorsCountAndBindClearsTheFlag)
{
    TTestRect* rect = add(1000, 1000, 3000, 2000);
    // A flag left on an editor of another set, and one left from an earlier cancelled edit.
    edit(*rect, [&] { QTest::keyClicks(panels->colourEditor->edit, QStringLiteral("1")); });
    panels->plateEditor->SetModified(true);
    EXPECT_TRUE(edit(*rect, [&] { dialog->OkButton()->click(); }));
    EXPECT_FALSE(editor->CanUndo());
    EXPECT_GE(panels->colourEditor->unbinds, 2);
}

TEST_F(PropEditDlgTest, ErrorsStopTheEdit)
{
    ScriptedUserPrompts quiet;
    // Lists of different lengths.
    try {
        TPropEditDlg bad(nullptr, {}, {&TTestRect::ClassInfo()}, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Programming error"));
    }
    TTestRect* rect = add(1000, 1000, 3000, 2000);
    const auto expectError = [&](TDrawObject& object, TCardObject* card, const QString& text) {
        try {
            dialog->Edit(editor->CoordSystem(), card, card ? card->GetGeometry() : TLabelGeometry{}, object);
            ADD_FAILURE() << "no error for " << qPrintable(text);
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), text);
        }
        EXPECT_FALSE(dialog->isVisible());
    };
    TCardObject other(&sheet);
    expectError(*rect, &other, QStringLiteral("TPropEditDlg.Edit"));
    TDrawGroup group;
    expectError(group, card.get(), QStringLiteral("GetDrawObjPanelSet"));
    // An editor of a property the object does not publish.
    TPropEditorPanel linePanel(QStringLiteral("線"), new QWidget);
    linePanel.AddEditor<TestLineEditor>(nullptr);
    TPropEditDlg lineDialog(nullptr, {TPropEditorPanelSet{QStringLiteral("四角形"), {&linePanel}}},
                            {&TTestRect::ClassInfo()}, nullptr);
    try {
        lineDialog.Edit(*editor, *rect);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Property not Published ???"));
    }
    // The object is as it was and the dialog can still edit it.
    EXPECT_EQ(rect->GetCard(), card.get());
    EXPECT_TRUE(edit(*rect, [&] { dialog->OkButton()->click(); }));
}

} // namespace

namespace {

TEST_F(PropEditDlgTest, TemplateObjectTakesTheWorkingCopy)
{
    // An object on no card: OK copies everything, the no-print check included.
    TTestRect loose;
    loose.Rect() = TCoordRect(0, 0, 1000, 1000);
    loose.Fill().Color = 0x111111;
    QTimer::singleShot(0, dialog.get(), [&] {
        QTest::keyClicks(panels->colourEditor->edit, QStringLiteral("2"));
        dialog->NoPrintCheck()->click();
        dialog->OkButton()->click();
    });
    EXPECT_TRUE(dialog->Edit(editor->CoordSystem(), nullptr, TLabelGeometry{}, loose));
    EXPECT_EQ(loose.Fill().Color, 0x1111112);
    EXPECT_TRUE(loose.IsNoPrint());
    EXPECT_EQ(loose.GetCard(), nullptr);
}

} // namespace
