/*
 * Checks how an editing unit holds the current sheet and card and tells its listeners about them.
 * Setting a sheet makes that sheet's printer current and then notifies, while setting the same
 * sheet or card again does neither. Changing the paper type detaches both, rebuilds the sheet and
 * attaches them again, so that listeners do not hold on to a removed card. The helper classes
 * record calls in logs and counters that the tests compare. The printing factory is global, so the
 * fixture swaps it for each test and puts it back afterwards.
 */
#include "document/EditingUnit.h"

#include "base/ProgramIdentity.h"
#include "document/Operation.h"
#include "platform/UserPrompts.h"
#include "ThreeSlotPaper.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace {

class Unit : public TEditingUnit {
public:
    void EditingStateChanged() override {}
    void ShowCardEditor() override {}
};

// Notes every call in one shared log.
class LoggingListener : public I_EditingUnitListener {
public:
    // The log is held by reference and is written to even while the unit is being destroyed, so it
    // must outlive both listener and unit.
    LoggingListener(QString name, QStringList& log) : name(std::move(name)), log(log) {}
    void UnitDestroying() override { log << name + QStringLiteral(":gone"); }
    void SheetChanged(TSheetObject* sheet) override { log << name + (sheet ? QStringLiteral(":sheet") : QStringLiteral(":no sheet")); }
    void CardChanged(TCardObject* card) override { log << name + (card ? QStringLiteral(":card") : QStringLiteral(":no card")); }
    QString name;
    QStringList& log;
};

// Printing settings that count how often their printer is made current.
int g_applied = 0;
// Stands in for the real settings so that no printer is touched; the fixture installs it before
// any sheet is created.
class CountingInfo : public TPrintingInfo {
public:
    void ApplyPrinter() override { ++g_applied; }
};

// An object that notes the cards it is pushed into.
class AdjustProbe : public TDrawObject {
public:
    explicit AdjustProbe(std::vector<TCardObject*>& log) : log(log) {}
    const TDrawObjClass& GetClass() const override
    {
        // Static because GetClass returns a reference. The null factory means that probes can only
        // be made directly, not through their class.
        static const TDrawObjClass probe{"AdjustProbe", nullptr};
        return probe;
    }
    void AdjustInCard(TCardObject* card) override { log.push_back(card); }
    std::vector<TCardObject*>& log;
};

class SheetCounter : public TSheetAdapter {
public:
    void SheetChanged(TSheetObject*) override { ++told; }
    int told = 0;
};

class EditingUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramIdentity();
        // The manager is shared by the whole process, so the former factory is kept for TearDown.
        previous = PrInfoManager().GetFactory();
        PrInfoManager().SetInfoClass<CountingInfo>();
        g_applied = 0;
    }
    void TearDown() override { PrInfoManager().SetFactory(previous); }
    TPrInfoManager::Factory previous = nullptr;
};

} // namespace

TEST_F(EditingUnitTest, ListenersHearOnlyRealChanges)
{
    QStringList log;
    LoggingListener first(QStringLiteral("a"), log), second(QStringLiteral("b"), log);
    TSheetObject sheet;
    sheet.NewType(std::make_unique<TOnePaperType>(), {});
    {
        // The inner block destroys the unit while the listeners and the log are still alive, so
        // the farewell calls can be checked afterwards.
        Unit unit;
        unit.AddListener(&first);
        unit.AddListener(&second);

        unit.SetSheet(&sheet);
        unit.SetSheet(&sheet); // the same sheet again: nobody is told, the printer is left alone
        EXPECT_EQ(g_applied, 1);
        unit.SetCard(sheet.FrontCards()[0].get());
        unit.SetCard(sheet.FrontCards()[0].get());
        unit.SetCard(nullptr);
        unit.SetSheet(nullptr);
        // Still 1: neither changing the card nor letting go of the sheet applies a printer.
        EXPECT_EQ(g_applied, 1);
        EXPECT_EQ(log, (QStringList{"a:sheet", "b:sheet", "a:card", "b:card", "a:no card", "b:no card", "a:no sheet",
                                    "b:no sheet"}));

        unit.RemoveListener(&first);
        try {
            unit.RemoveListener(&first);
            FAIL() << "removed twice";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("TInterfaceList.Remove"));
        }
        log.clear();
        // Added again, the first listener now stands behind the second, which is why "b:gone"
        // precedes "a:gone" below.
        unit.AddListener(&first);
    }
    EXPECT_EQ(log, (QStringList{"b:gone", "a:gone"}));
}

TEST_F(EditingUnitTest, ChangingThePaperTypeDropsSurplusCardsAndHistory)
{
    TSheetObject sheet;
    sheet.NewType(std::make_unique<ThreeSlotPaper>(), {.SeparateCards = true, .BackSide = true});
    std::vector<TCardObject*> adjusted;
    // Each card gets one probe. Adding it also leaves an undo step, which the later CanUndo checks
    // need in order to mean anything.
    for (TCardObjList* list : {&sheet.FrontCards(), &sheet.BackCards()})
        for (auto& card : *list)
            card->AddObject(std::make_unique<AdjustProbe>(adjusted));
    // Plain pointers stay usable after the change only because the first card of each side is
    // kept, not replaced.
    TCardObject* firstFront = sheet.FrontCards()[0].get();
    TCardObject* firstBack = sheet.BackCards()[0].get();
    ASSERT_TRUE(firstFront->GetPerformer().CanUndo());

    QStringList log;
    LoggingListener listener(QStringLiteral("e"), log);
    Unit unit;
    unit.AddListener(&listener);
    SheetCounter sheetListener;
    sheet.AddListener(&sheetListener);
    unit.SetSheet(&sheet);
    // The third front card is about to be removed, so the unit has to move on to a remaining one.
    unit.SetCard(sheet.FrontCards()[2].get());
    log.clear();

    unit.ChangePaperType(std::make_unique<TOnePaperType>(), {.SeparateCards = true, .BackSide = true});
    ASSERT_EQ(sheet.FrontCards().size(), 1u);
    ASSERT_EQ(sheet.BackCards().size(), 1u);
    EXPECT_EQ(sheet.FrontCards()[0].get(), firstFront);
    EXPECT_EQ(sheet.BackCards()[0].get(), firstBack);
    // Only the two surviving cards push their objects in; the surplus ones are not adjusted at
    // all.
    EXPECT_EQ(adjusted, (std::vector<TCardObject*>{firstFront, firstBack}));
    EXPECT_EQ(unit.GetCard(), firstFront);
    EXPECT_EQ(unit.GetSheet(), &sheet);
    // The history goes because its steps were recorded for the old paper.
    EXPECT_FALSE(firstFront->GetPerformer().CanUndo());
    EXPECT_FALSE(firstBack->GetPerformer().CanUndo());
    EXPECT_TRUE(sheet.IsModified());
    EXPECT_EQ(sheetListener.told, 1);
    // Listeners hear the sheet and card go before the new ones arrive, so they can let go of
    // pointers to cards that are removed.
    EXPECT_EQ(log, (QStringList{"e:no sheet", "e:no card", "e:sheet", "e:card"}));
    EXPECT_EQ(dynamic_cast<const ThreeSlotPaper*>(&sheet.GetPaperType()), nullptr);
    // The counter was declared after the sheet and is destroyed first, so it has to be taken off
    // the list here.
    sheet.RemoveListener(&sheetListener);

    Unit empty;
    EXPECT_THROW(empty.ChangePaperType(std::make_unique<TOnePaperType>(), {}), EEditingUnitException);
}

TEST_F(EditingUnitTest, ViewsAndTheirVisibility)
{
    Unit unit;
    // Setting is silently ignored without a view, but asking is an error.
    unit.SetSheetEditorVisible(true); // no sheet view: nothing happens
    EXPECT_THROW(unit.GetSheetEditorVisible(), EEditingUnitException);

    class View : public I_SheetEditor {
    public:
        bool IsShown() const override { return shown; }
        void SetShown(bool s) override { shown = s; }
        bool shown = false;
    };
    auto view = std::make_shared<View>();
    unit.SetSheetEditor(view);
    unit.SetSheetEditorVisible(true);
    EXPECT_TRUE(view->shown);
    EXPECT_TRUE(unit.GetSheetEditorVisible());

    // Unlike the sheet view, a missing card panel simply counts as not visible.
    EXPECT_FALSE(unit.GetCardEditorVisible());
    QWidget panel;
    unit.SetCardEditorPanel(&panel);
    unit.SetCardEditorVisible(false);
    EXPECT_FALSE(unit.GetCardEditorVisible());
    unit.SetCardEditorVisible(true);
    EXPECT_TRUE(unit.GetCardEditorVisible());
    // The context is returned by reference, so a value written through one call is seen by the
    // next.
    unit.GetDrawingContext().Number = 5;
    EXPECT_EQ(unit.GetDrawingContext().Number, 5);
}
