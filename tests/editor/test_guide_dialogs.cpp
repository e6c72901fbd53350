// The grid dialog, the guide list dialog and the one-guide dialog, each run modally and driven
// from inside its own loop, on a card of 86 x 54 mm inset by 3 and 2 mm.

#include "controls/CoordEditor.h"
#include "controls/MyCtrls.h"
#include "document/SheetObject.h"
#include "editor/GuideDialogs.h"
#include "platform/UserPrompts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The card size and the corner of its finished area, in hundredths of a millimetre. Horizontally
// the area runs from 300 to 8600 - 300 = 8300, which the dialogs show as 0 to 80 mm.
const QSize Extent(8600, 5400);
const QPoint Origin(300, 200);

std::vector<qint32> values(const TGuideLineList& list)
{
    std::vector<qint32> v;
    for (const TCoordValue& g : list)
        v.push_back(g.GetValue());
    return v;
}

QStringList texts(const std::vector<TGuideEntry>& entries)
{
    QStringList t;
    for (const TGuideEntry& e : entries)
        t << e.text;
    return t;
}

// Types text into a length editor and applies it, as leaving the field does.
bool type(TInterfacedCoordEditor& editor, const QString& text)
{
    // setText does not apply the value by itself; ApplyText reads it and returns whether it could
    // be used. A value that is clamped still counts as applied.
    editor.Editor().Edit()->setText(text);
    return editor.Editor().ApplyText();
}

class GuideDialogTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The x guides are deliberately out of order. The dialog sorts what it shows, so a test
        // can tell from the order whether the sheet's list was rewritten.
        sheet = std::make_unique<TSheetObject>();
        sheet->XGuides() = {TCoordValue(1550), TCoordValue(800), TCoordValue(8300)};
        sheet->YGuides() = {TCoordValue(2000)};
    }
    // The hooks are static and outlive a test, and their lambdas may hold references to its
    // locals. Clearing them keeps a later dialog from calling into variables that are gone.
    void TearDown() override
    {
        TGridSetDlg::OnShown = nullptr;
        TGuideSetDlg::OnShown = nullptr;
        TGuideLineDlg::OnShown = nullptr;
    }

    // The hook must be set before the modal call, which does not return until the script clicks a
    // closing button. The result is true for OK even when nothing was changed, and false for
    // Cancel.
    bool runGuides(std::function<void(TGuideSetDlg&)> script)
    {
        TGuideSetDlg::OnShown = std::move(script);
        return ExecuteGuideSetDlg(*sheet, Extent, Origin);
    }

    // GoogleTest builds a new fixture for each test, so the recorded messages start empty.
    ScriptedUserPrompts prompts;
    std::unique_ptr<TSheetObject> sheet;
};

// --- grid ------------------------------------------------------------------------------------

TEST_F(GuideDialogTest, GridDialogShowsAndWritesTheSettings)
{
    // In the dialog's choices item 0 means on and item 1 off, so a hidden grid shows as index 1
    // and active snapping as index 0. The pitch of 750 reads 7.5 mm.
    sheet->GridShown = false;
    sheet->SnapToGrid = true;
    sheet->GridStyle = 1;
    sheet->GridPitch = TCoordValue(750);

    // Unchanged: nothing is written, and the form looks the same the next time.
    QImage first, second;
    // Two passes over the same sheet must paint identical forms. The hook is set anew in each pass
    // because it captures the image to fill.
    for (QImage* image : {&first, &second}) {
        TGridSetDlg::OnShown = [image](TGridSetDlg& d) {
            EXPECT_EQ(d.DispGridSelect()->ItemIndex(), 1);
            EXPECT_EQ(d.AdjustGridSelect()->ItemIndex(), 0);
            EXPECT_EQ(d.GridStyleSelect()->ItemIndex(), 1);
            EXPECT_EQ(d.PitchEditor().Editor().Edit()->text(), QStringLiteral("7.5"));
            EXPECT_FALSE(d.AdjustGuideSelect()->isVisible());
            *image = d.grab().toImage();
            d.OkButton()->click();
        };
        TGridSetDlg dialog;
        EXPECT_FALSE(dialog.Execute(*sheet)) << "OK without a change";
    }
    // Two null images would compare equal, so one is checked for content before the comparison.
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(first, second);
    EXPECT_FALSE(sheet->IsModified());

    // A pitch below 1 mm becomes 1 mm and is shown so.
    TGridSetDlg::OnShown = [](TGridSetDlg& d) {
        // 0.5 mm is 50 units and is raised to the minimum of 100. The text is accepted, and the
        // field is rewritten to show the value in force.
        EXPECT_TRUE(type(d.PitchEditor(), QStringLiteral("0.5")));
        EXPECT_EQ(d.Pitch(), 100);
        EXPECT_EQ(d.PitchEditor().Editor().Edit()->text(), QStringLiteral("1"));
        d.DispGridSelect()->Buttons()[0]->click();
        d.GridStyleSelect()->Buttons()[0]->click();
        d.OkButton()->click();
    };
    TGridSetDlg dialog;
    EXPECT_TRUE(dialog.Execute(*sheet));
    EXPECT_EQ(sheet->GridPitch.GetValue(), 100);
    EXPECT_TRUE(sheet->GridShown);
    EXPECT_TRUE(sheet->SnapToGrid);
    EXPECT_EQ(sheet->GridStyle, 0);
    EXPECT_TRUE(sheet->IsModified());

    // Cancel after changes writes nothing.
    sheet->ResetModified();
    TGridSetDlg::OnShown = [](TGridSetDlg& d) {
        d.AdjustGridSelect()->Buttons()[1]->click();
        type(d.PitchEditor(), QStringLiteral("20"));
        d.CancelButton()->click();
    };
    TGridSetDlg cancelled;
    EXPECT_FALSE(cancelled.Execute(*sheet));
    EXPECT_TRUE(sheet->SnapToGrid);
    EXPECT_EQ(sheet->GridPitch.GetValue(), 100);
    EXPECT_FALSE(sheet->IsModified());
}

TEST_F(GuideDialogTest, GridDialogEnableRules)
{
    TGridSetDlg::OnShown = [](TGridSetDlg& d) {
        // The pitch matters while the grid is either shown or snapped to, so it is disabled only
        // with both off. The style matters only while the grid is shown.
        const struct {
            int display, adjust;
            bool pitch, style;
        } cases[] = {{0, 0, true, true}, {0, 1, true, true}, {1, 0, true, false}, {1, 1, false, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "display " << c.display << " adjust " << c.adjust);
            d.DispGridSelect()->Buttons()[size_t(c.display)]->click();
            d.AdjustGridSelect()->Buttons()[size_t(c.adjust)]->click();
            EXPECT_EQ(d.PitchEditor().getEnabled(), c.pitch);
            EXPECT_EQ(d.GridStyleSelect()->isEnabled(), c.style);
        }
        // A click on the item already chosen counts as a change too.
        d.DispGridSelect()->Buttons()[1]->click();
        d.OkButton()->click();
    };
    TGridSetDlg dialog;
    EXPECT_TRUE(dialog.Execute(*sheet));
    EXPECT_FALSE(sheet->GridShown);
    EXPECT_FALSE(sheet->SnapToGrid);
}

// --- guide list ------------------------------------------------------------------------------

TEST_F(GuideDialogTest, GuidesAreShownFromTheOriginAndKeptExactly)
{
    QImage first, second;
    for (QImage* image : {&first, &second}) {
        EXPECT_TRUE(runGuides([image](TGuideSetDlg& d) {
            EXPECT_EQ(d.ShownTab(), 0);
            // The origin is subtracted and the entries are sorted: 800 - 300 = 500 reads 5.00, and
            // 1550 - 300 = 1250 reads 12.50. The y guide counts from 200, so 2000 reads 18.00. The
            // edit field drops trailing zeros and shows 5.
            EXPECT_EQ(texts(d.Entries(0)), (QStringList{"5.00", "12.50", "80.00"}));
            EXPECT_EQ(texts(d.Entries(1)), QStringList{"18.00"});
            EXPECT_EQ(d.ValueList()->count(), 3);
            EXPECT_EQ(d.ValueList()->currentRow(), 0);
            EXPECT_EQ(d.Editor().Editor().Edit()->text(), QStringLiteral("5"));
            EXPECT_TRUE(d.DeleteButton()->isEnabled());
            *image = d.grab().toImage();
            d.OkButton()->click();
        }));
    }
    EXPECT_EQ(first, second);
    // Still in the original unsorted order, which shows that OK did not write the dialog's sorted
    // list back.
    EXPECT_EQ(values(sheet->XGuides()), (std::vector<qint32>{1550, 800, 8300})) << "unchanged lists stay as they were";
    EXPECT_FALSE(sheet->IsModified());

    // One guide edited: every other one keeps its exact place, 12.5 mm included.
    EXPECT_TRUE(runGuides([](TGuideSetDlg& d) {
        // The selected first entry is the guide at 800. It becomes 2025 + 300 = 2325 and sorts
        // behind 1550. After a real edit the sheet receives the list in sorted order.
        EXPECT_TRUE(type(d.Editor(), QStringLiteral("20.25")));
        EXPECT_EQ(texts(d.Entries(0)), (QStringList{"12.50", "20.25", "80.00"}));
        EXPECT_EQ(d.ValueList()->currentRow(), 1) << "the edited entry moves to its sorted place";
        d.OkButton()->click();
    }));
    EXPECT_EQ(values(sheet->XGuides()), (std::vector<qint32>{1550, 2325, 8300}));
    EXPECT_EQ(values(sheet->YGuides()), std::vector<qint32>{2000});
    EXPECT_TRUE(sheet->IsModified());
}

TEST(GuideText, FixedWithTwoDecimalsFromTheOrigin)
{
    // 299 from 300 must keep its minus sign although the whole part is zero. The last two
    // differences, plus and minus 4294967295, do not fit in 32 bits, so the subtraction has to be
    // made in a wider type.
    const struct {
        qint32 value, origin;
        const char* shown;
    } cases[] = {{1550, 300, "12.50"},         {300, 300, "0.00"},     {299, 300, "-0.01"},
                 {-150, 0, "-1.50"},           {8300, 300, "80.00"},   {2025, 0, "20.25"},
                 {INT32_MAX, INT32_MIN, "42949672.95"}, {INT32_MIN, INT32_MAX, "-42949672.95"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " from " << c.origin);
        EXPECT_EQ(TGuideSetDlg::GuideText(c.value, c.origin), QString::fromLatin1(c.shown));
    }
}

TEST_F(GuideDialogTest, EditsAreClampedIntoTheFinishedArea)
{
    EXPECT_TRUE(runGuides([](TGuideSetDlg& d) {
        const struct {
            const char* typed;
            const char* shown;
            qint32 stored;
        } cases[] = {{"100", "80", 8300}, {"-5", "0", 300}, {"80.01", "80", 8300}, {"0.01", "0.01", 301}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            // Each case edits the smallest entry left by the one before. From 800, 1550, 8300 the
            // list becomes 1550, 8300, 8300, then 300, 8300, 8300, then 8300 three times, and
            // finally 301, 8300, 8300. Equal guides are kept, not merged.
            d.SelectEntry(0);
            EXPECT_TRUE(type(d.Editor(), QString::fromLatin1(c.typed)));
            EXPECT_EQ(d.Editor().Editor().Edit()->text(), QString::fromLatin1(c.shown));
            // The row is read again after the edit because sorting may have moved the entry and
            // the selection goes with it.
            const int row = d.ValueList()->currentRow();
            EXPECT_EQ(d.Entries(0)[size_t(row)].value, c.stored);
        }
        d.OkButton()->click();
    }));
    EXPECT_EQ(values(sheet->XGuides()), (std::vector<qint32>{301, 8300, 8300}));
}

TEST_F(GuideDialogTest, TabsKeysAddDeleteAndAll)
{
    EXPECT_TRUE(runGuides([this](TGuideSetDlg& d) {
        // One edit field serves both tabs, so this pointer stays valid when the tab changes.
        QLineEdit* edit = d.Editor().Editor().Edit();
        // Up and Down move through the entries, not past either end.
        QTest::keyClick(edit, Qt::Key_Down);
        EXPECT_EQ(d.ValueList()->currentRow(), 1);
        EXPECT_EQ(edit->text(), QStringLiteral("12.5"));
        QTest::keyClick(edit, Qt::Key_Down);
        QTest::keyClick(edit, Qt::Key_Down);
        // Three presses from row 0 end on row 2: the last one has nowhere to go.
        EXPECT_EQ(d.ValueList()->currentRow(), 2);
        QTest::keyClick(edit, Qt::Key_Up);
        EXPECT_EQ(d.ValueList()->currentRow(), 1);

        // The other tab counts from the other origin.
        d.Tabs()->setCurrentIndex(1);
        EXPECT_EQ(d.ShownTab(), 1);
        EXPECT_EQ(d.ValueList()->count(), 1);
        EXPECT_EQ(edit->text(), QStringLiteral("18"));

        // A value that does not read keeps the form on its tab.
        edit->setText(QStringLiteral("abc"));
        // Leaving the tab applies the pending text first. As that fails, the tab bar is set back
        // to 1, and the exact list below shows that setting it back raises no second message.
        d.Tabs()->setCurrentIndex(0);
        EXPECT_EQ(d.Tabs()->currentIndex(), 1);
        EXPECT_EQ(d.ShownTab(), 1);
        EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("書式が違います")});
        EXPECT_EQ(edit->text(), QStringLiteral("18")) << "the field shows the value again";

        // Delete empties the y list: the editor and Delete are disabled.
        d.DeleteButton()->click();
        EXPECT_EQ(d.ValueList()->count(), 0);
        EXPECT_FALSE(d.Editor().getEnabled());
        EXPECT_FALSE(d.DeleteButton()->isEnabled());
        // Add puts a guide at the origin on top.
        d.AddButton()->click();
        // A new entry carries the text 0, not the two-decimal form of the entries read from the
        // sheet. It is stored at the y origin, 200.
        EXPECT_EQ(texts(d.Entries(1)), QStringList{"0"});
        EXPECT_TRUE(d.Editor().getEnabled());
        EXPECT_EQ(edit->text(), QStringLiteral("0"));

        d.Tabs()->setCurrentIndex(0);
        EXPECT_EQ(d.ShownTab(), 0);
        // Removes the guide at 8300. With no entry left at row 2, the selection falls back to the
        // new last row.
        d.SelectEntry(2);
        d.DeleteButton()->click();
        EXPECT_EQ(d.ValueList()->currentRow(), 1) << "the last entry now";
        d.OkButton()->click();
    }));
    EXPECT_EQ(values(sheet->XGuides()), (std::vector<qint32>{800, 1550}));
    EXPECT_EQ(values(sheet->YGuides()), std::vector<qint32>{200});

    // Delete all, then Cancel: nothing changes; then OK.
    for (bool ok : {false, true}) {
        sheet->ResetModified();
        EXPECT_EQ(runGuides([ok](TGuideSetDlg& d) {
                      d.DeleteAllButton()->click();
                      EXPECT_EQ(d.ValueList()->count(), 0);
                      EXPECT_FALSE(d.DeleteButton()->isEnabled());
                      (ok ? d.OkButton() : d.CancelButton())->click();
                  }),
                  ok);
        EXPECT_EQ(sheet->XGuides().empty(), ok);
        EXPECT_EQ(sheet->YGuides().empty(), ok);
        EXPECT_EQ(sheet->IsModified(), ok);
    }
}

TEST_F(GuideDialogTest, CheckBoxesSetTheFlags)
{
    sheet->SnapToGuides = true;
    EXPECT_TRUE(runGuides([](TGuideSetDlg& d) {
        EXPECT_TRUE(d.AdjustCheck()->isChecked());
        EXPECT_FALSE(d.NoDisplayCheck()->isChecked());
        // The two boxes map straight to their flags: checked no-display means hidden bars. A
        // changed flag marks the sheet as modified, yet the x guides keep their unsorted order.
        d.AdjustCheck()->click();
        d.NoDisplayCheck()->click();
        d.OkButton()->click();
    }));
    EXPECT_FALSE(sheet->SnapToGuides);
    EXPECT_TRUE(sheet->GuideBarsHidden);
    EXPECT_TRUE(sheet->IsModified());
    EXPECT_EQ(values(sheet->XGuides()), (std::vector<qint32>{1550, 800, 8300}));
}

// --- one guide -------------------------------------------------------------------------------

TEST_F(GuideDialogTest, OneGuideAnswers)
{
    // The position goes in and comes back through the same variable and is altered only by the
    // answer GuideLineChanged. 20 mm gives 2000 + 300 = 2300, and 90 mm is held at 8600 - 300 =
    // 8300. OK without a change answers like Cancel, and Delete leaves the position for the
    // caller.
    const struct {
        const char* name;
        const char* typed;  // nullptr: nothing typed
        int button;         // 0 OK, 1 Cancel, 2 Delete
        int answer;
        qint32 position;
    } cases[] = {
        {"OK unchanged", nullptr, 0, GuideLineCancelled, 4000},
        {"OK changed", "20", 0, GuideLineChanged, 2300},
        {"OK clamped", "90", 0, GuideLineChanged, 8300},
        {"Cancel changed", "20", 1, GuideLineCancelled, 4000},
        {"Delete", nullptr, 2, GuideLineDeleted, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing the case by reference works because the dialog is modal: the hook runs and
        // ends within this pass of the loop.
        TGuideLineDlg::OnShown = [&c](TGuideLineDlg& d) {
            EXPECT_EQ(d.Editor().Editor().Edit()->text(), QStringLiteral("37"));
            EXPECT_EQ(d.pos(), QPoint(120, 80));
            if (c.typed) {
                EXPECT_TRUE(type(d.Editor(), QString::fromLatin1(c.typed)));
            }
            // The order must match the button numbers given in the table.
            QPushButton* buttons[] = {d.OkButton(), d.CancelButton(), d.DeleteButton()};
            buttons[c.button]->click();
        };
        qint32 position = 4000;
        EXPECT_EQ(ExecuteGuideLineDlg(QPoint(120, 80), position, 8600, 300), c.answer);
        EXPECT_EQ(position, c.position);
    }

    QImage images[2];
    // The hook is replaced here, so this check leaves no reference to the table above in use. Both
    // passes start from 4000 and must paint the same form.
    for (QImage& image : images) {
        TGuideLineDlg::OnShown = [&image](TGuideLineDlg& d) {
            image = d.grab().toImage();
            d.OkButton()->click();
        };
        qint32 position = 4000;
        EXPECT_EQ(ExecuteGuideLineDlg(QPoint(120, 80), position, 8600, 300), GuideLineCancelled);
    }
    EXPECT_FALSE(images[0].isNull());
    EXPECT_EQ(images[0], images[1]);
}

} // namespace
