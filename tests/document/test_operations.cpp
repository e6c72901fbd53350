// Undo and redo: every operation's do, undo and redo on a card, the history's cursor, merged
// nudges, arranging, and a randomised walk through a long history.

#include "DocumentTestObjects.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

class OperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureTestRegistry();
        card.AddListener(&listener);
    }
    void TearDown() override { card.RemoveListener(&listener); }

    // Puts objects on the card without an undo step; object i has the box i*1000 .. i*1000+500.
    std::vector<TDrawObject*> seed(int count)
    {
        std::vector<TDrawObject*> objects;
        for (int i = 0; i < count; ++i) {
            auto object = MakeObject(i * 1000, i * 100, i * 1000 + 500, i * 100 + 500);
            object->Fill().Color = i;
            objects.push_back(object.get());
            card.InsertObject(card.ObjectCount(), std::move(object));
            objects.back()->SetCard(&card);
            listener.names.push_back(objects.back());
        }
        listener.log.clear();
        return objects;
    }
    std::vector<TDrawObject*> order() const
    {
        std::vector<TDrawObject*> result;
        for (const auto& object : card.Objects())
            result.push_back(object.get());
        return result;
    }
    TPerformer& history() { return card.GetPerformer(); }

    ScriptedUserPrompts prompts;
    TFakeSheet sheet;
    TCardObject card{&sheet};
    TRecordingListener listener;
};

} // namespace

TEST_F(OperationTest, AdditionPutsObjectsInFrontAndUndoTakesExactlyThem)
{
    auto existing = seed(1);
    auto a = MakeObject(0, 0, 10, 10);
    auto b = MakeObject(0, 0, 20, 20);
    TDrawObject* pa = a.get();
    TDrawObject* pb = b.get();
    listener.names = {pa, pb};
    std::vector<std::unique_ptr<TDrawObject>> list;
    list.push_back(std::move(a));
    list.push_back(std::move(b));
    const QByteArray before = CardBytes(card);

    card.AddObjects(std::move(list));
    EXPECT_EQ(order(), (std::vector<TDrawObject*>{pa, pb, existing[0]}));
    EXPECT_EQ(pa->GetCard(), &card);
    EXPECT_EQ(listener.log, (QStringList{"Changed 0", "Changed 1", "Clear", "Add 1", "Add 0"}));

    listener.log.clear();
    history().Undo();
    EXPECT_EQ(CardBytes(card), before);
    EXPECT_EQ(pa->GetCard(), nullptr);
    EXPECT_EQ(static_cast<TTestRect*>(pa)->removings, 1);
    EXPECT_EQ(listener.log.last(), QStringLiteral("Clear"));

    history().Redo();
    EXPECT_EQ(order(), (std::vector<TDrawObject*>{pa, pb, existing[0]}));
}

TEST_F(OperationTest, PerformAfterUndosDropsTheRedoTailAndItsObjects)
{
    seed(1);
    const int live = TTestRect::Live();
    card.AddObject(MakeObject(0, 0, 1, 1));
    card.AddObject(MakeObject(0, 0, 2, 2));
    EXPECT_EQ(TTestRect::Live(), live + 2);
    history().Undo();
    history().Undo();
    EXPECT_EQ(history().GetRedoCount(), 2);
    EXPECT_EQ(TTestRect::Live(), live + 2);   // held by the undone additions

    card.MoveObjects({card.GetObject(0)}, 10, 0, false);
    EXPECT_EQ(TTestRect::Live(), live);
    EXPECT_FALSE(history().CanRedo());
    EXPECT_EQ(history().GetPosition(), 1);
    EXPECT_TRUE(card.IsModified());

    history().Clear();
    EXPECT_FALSE(history().CanUndo());
    EXPECT_FALSE(card.IsModified());
    history().Perform(nullptr);
    EXPECT_EQ(history().GetCount(), 0);
}

TEST_F(OperationTest, NudgesOfTheSameSelectionMergeIntoOneStep)
{
    auto objects = seed(3);
    const TDrawObjList selection{objects[0], objects[1]};
    for (int i = 0; i < 3; ++i)
        card.MoveObjects(selection, 10, -5, true);
    EXPECT_EQ(history().GetPosition(), 1);
    EXPECT_TRUE(objects[1]->GetCoordBox().IsEqual(TCoordRect(1030, 85, 1530, 585)));
    auto* move = dynamic_cast<TMoveOperation*>(history().GetOperation(0));
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->OffsetX(), 30);
    EXPECT_EQ(move->OffsetY(), -15);

    history().Undo();
    EXPECT_TRUE(objects[1]->GetCoordBox().IsEqual(TCoordRect(1000, 100, 1500, 600)));
    // After an undo, a nudge starts a step of its own.
    card.MoveObjects(selection, 10, 0, true);
    card.MoveObjects(selection, 10, 0, true);
    EXPECT_EQ(history().GetPosition(), 1);
    EXPECT_EQ(history().GetCount(), 1);

    // Another selection, a move that may not be extended, or a locked member: new steps.
    card.MoveObjects({objects[0]}, 1, 0, true);
    EXPECT_EQ(history().GetPosition(), 2);
    card.MoveObjects({objects[0]}, 1, 0, false);
    card.MoveObjects({objects[0]}, 1, 0, true);
    EXPECT_EQ(history().GetPosition(), 4);
    objects[2]->FlagProperty().Locked = true;
    card.MoveObjects({objects[0], objects[2]}, 1, 0, true);
    card.MoveObjects({objects[0], objects[2]}, 1, 0, true);
    EXPECT_EQ(history().GetPosition(), 6);
    EXPECT_TRUE(objects[2]->GetCoordBox().IsEqual(TCoordRect(2000, 200, 2500, 700)));

    history().Undo();
    auto* undone = dynamic_cast<TMoveOperation*>(history().GetOperation(-1));
    ASSERT_NE(undone, nullptr);
    try {
        undone->ExtendMove(1, 1);
        FAIL();
    } catch (const EOperateException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TMoveOperation.ExtendMove&"));
    }
}

TEST_F(OperationTest, BringToFrontAndSendToBack)
{
    auto o = seed(6);
    card.UpObjects({o[5], o[3]});
    EXPECT_EQ(order(), (std::vector<TDrawObject*>{o[3], o[5], o[0], o[1], o[2], o[4]}));
    history().Undo();
    EXPECT_EQ(order(), o);

    card.DownObjects({o[2], o[1]});
    EXPECT_EQ(order(), (std::vector<TDrawObject*>{o[0], o[3], o[4], o[5], o[1], o[2]}));
    history().Undo();
    EXPECT_EQ(order(), o);
    history().Redo();
    EXPECT_EQ(order(), (std::vector<TDrawObject*>{o[0], o[3], o[4], o[5], o[1], o[2]}));

    // An object named twice moves once; an object off the card is refused.
    history().Undo();
    card.UpObjects({o[4], o[4]});
    EXPECT_EQ(order(), (std::vector<TDrawObject*>{o[4], o[0], o[1], o[2], o[3], o[5]}));
    TTestRect stray;
    EXPECT_THROW(card.DeleteObjects({&stray}), EOperateException);
    EXPECT_THROW(card.UnGroupObject(nullptr), EOperateException);
    EXPECT_EQ(history().GetPosition(), 1);
}

TEST_F(OperationTest, GroupingAndUngroupingMoveOwnershipBackAndForth)
{
    auto o = seed(4);
    const QByteArray before = CardBytes(card);
    card.GroupObjects({o[3], o[1]});
    ASSERT_EQ(card.ObjectCount(), 3);
    auto* group = dynamic_cast<TDrawGroup*>(card.GetObject(1));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Members().View(), (TDrawObjList{o[1], o[3]}));
    EXPECT_EQ(group->GetCard(), &card);
    EXPECT_FALSE(group->IsLocked());
    EXPECT_TRUE(prompts.log().empty());

    history().Undo();
    EXPECT_EQ(order(), o);
    EXPECT_EQ(CardBytes(card), before);
    history().Redo();
    EXPECT_EQ(card.GetObject(1), group);
    const QByteArray grouped = CardBytes(card);

    // Ungrouping: the card takes the members at the group's index, the operation the group.
    card.UnGroupObject(group);
    EXPECT_EQ(order(), (std::vector<TDrawObject*>{o[0], o[1], o[3], o[2]}));
    EXPECT_EQ(group->MemberCount(), 0);
    history().Undo();
    EXPECT_EQ(CardBytes(card), grouped);
    EXPECT_EQ(group->MemberCount(), 2);
    history().Redo();
    EXPECT_EQ(order(), (std::vector<TDrawObject*>{o[0], o[1], o[3], o[2]}));
    // Destroying the card with this history frees the emptied group through the operation.
}

TEST_F(OperationTest, GroupLockFollowsTheMembersOrTheAnswer)
{
    auto o = seed(4);
    o[0]->FlagProperty().Locked = true;
    o[1]->FlagProperty().Locked = true;
    card.GroupObjects({o[0], o[1]});
    EXPECT_TRUE(card.GetObject(0)->IsLocked());
    EXPECT_TRUE(prompts.log().empty());

    struct Case {
        int answer;
        bool locked;
    };
    for (const Case& c : {Case{UserPrompts::IdYes, true}, Case{UserPrompts::IdNo, false}}) {
        prompts.clearLog();
        prompts.queueAnswer(c.answer);
        card.GroupObjects({card.GetObject(0), card.GetObject(1)});
        ASSERT_EQ(prompts.log().size(), 1u);
        EXPECT_EQ(prompts.log()[0].text,
                  QStringLiteral("ロック状態のものとそうでないものがあります\rグループ化後もロック状態にしますか？"));
        EXPECT_EQ(prompts.log()[0].buttons, UserPrompts::YesNo);
        EXPECT_EQ(card.GetObject(0)->IsLocked(), c.locked);
        history().Undo();
    }
}

TEST_F(OperationTest, DeletionKeepsObjectsForUndo)
{
    auto o = seed(4);
    card.DeleteObjects({o[2], o[0]});
    EXPECT_EQ(order(), (std::vector<TDrawObject*>{o[1], o[3]}));
    EXPECT_EQ(o[0]->GetCard(), nullptr);
    EXPECT_EQ(static_cast<TTestRect*>(o[2])->removings, 1);
    EXPECT_EQ(listener.log.last(), QStringLiteral("Clear"));
    listener.log.clear();
    history().Undo();
    EXPECT_EQ(order(), o);
    EXPECT_EQ(o[0]->GetCard(), &card);
    EXPECT_EQ(listener.log.mid(listener.log.indexOf("Clear")), (QStringList{"Clear", "Add 0", "Add 2"}));
    history().Redo();
    EXPECT_EQ(order(), (std::vector<TDrawObject*>{o[1], o[3]}));
}

TEST_F(OperationTest, OneFieldChangesLockingAndTheirErrors)
{
    auto o = seed(3);
    auto plate = MakeObject<TTestPlate>(0, 0, 5, 5);
    TDrawObject* p = plate.get();
    card.AddObject(std::move(plate));
    history().Clear();

    card.LockObjects({o[0], o[2]});
    EXPECT_TRUE(o[0]->IsLocked());
    EXPECT_FALSE(o[1]->IsLocked());
    card.UnlockObjects({o[0]});
    EXPECT_FALSE(o[0]->IsLocked());
    history().Undo();
    EXPECT_TRUE(o[0]->IsLocked());
    history().Undo();
    EXPECT_FALSE(o[2]->IsLocked());

    // Every field kind, on objects with and without the property.
    TTestFillProperty values;
    values.Color = 0x010203;
    values.Style = 7;
    values.Ratio = 0.25f;
    values.Name = Cp932String::fromAscii("new");
    card.ChangeOneProperty({o[1], p}, values, {"Style", "Ratio", "Name"});
    auto* r1 = static_cast<TTestRect*>(o[1]);
    EXPECT_EQ(r1->Fill().Style, 7);
    EXPECT_EQ(r1->Fill().Ratio, 0.25f);
    EXPECT_EQ(r1->Fill().Name, Cp932String::fromAscii("new"));
    EXPECT_EQ(r1->Fill().Color, 1);   // not named: unchanged
    history().Undo();
    EXPECT_EQ(r1->Fill().Style, 0);
    EXPECT_TRUE(r1->Fill().Name.isEmpty());

    const int position = history().GetPosition();
    try {
        card.ChangeOneProperty({o[1]}, values, {"Pattern"});
        FAIL();
    } catch (const EOperateException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TChangeOneProperty.Doit"));
    }
    EXPECT_THROW(card.ChangeOneProperty({o[1]}, values, {"Colour"}), EObjPropertyException);
    EXPECT_EQ(history().GetPosition(), position);
    EXPECT_FALSE(history().CanRedo());
}

TEST_F(OperationTest, ColourChangesSkipLockedObjects)
{
    auto o = seed(3);
    o[1]->FlagProperty().Locked = true;
    card.ChangeColor({o[0], o[1], o[2]}, 0xABCDEF, 0);
    EXPECT_EQ(static_cast<TTestRect*>(o[0])->Fill().Color, 0xABCDEF);
    EXPECT_EQ(static_cast<TTestRect*>(o[1])->Fill().Color, 1);
    EXPECT_EQ(listener.log.last(), QStringLiteral("Refresh"));
    history().Undo();
    EXPECT_EQ(static_cast<TTestRect*>(o[0])->Fill().Color, 0);
    EXPECT_EQ(static_cast<TTestRect*>(o[2])->Fill().Color, 2);
    history().Redo();
    EXPECT_EQ(static_cast<TTestRect*>(o[2])->Fill().Color, 0xABCDEF);
}

TEST_F(OperationTest, PropertyExchangeAndBackgroundChange)
{
    auto o = seed(1);
    auto* rect = static_cast<TTestRect*>(o[0]);
    TTestFillProperty fill;
    fill.Color = 0x445566;
    TRectProperty geometry;
    geometry.Rect = TCoordRect(1, 2, 3, 4);
    card.ChangeProperties(rect, {&fill, &geometry});
    EXPECT_EQ(rect->Fill().Color, 0x445566);
    EXPECT_TRUE(rect->Rect().IsEqual(TCoordRect(1, 2, 3, 4)));
    TTestFillProperty* installed = &rect->Fill();
    history().Undo();
    EXPECT_EQ(rect->Fill().Color, 0);
    EXPECT_EQ(installed->releases, 1);   // the replaced property was released
    history().Redo();
    EXPECT_EQ(rect->Fill().Color, 0x445566);
    EXPECT_THROW(card.ChangeProperties(rect, std::vector<const TObjProperty*>{}), EOperateException);

    TCardBackImage blue;
    blue.SetColor(0xFF0000);
    card.ChangeBackImage(&blue);
    EXPECT_EQ(card.GetBackImage().GetColor(), 0xFF0000u);
    EXPECT_EQ(listener.log.mid(listener.log.size() - 2), (QStringList{"Card", "Refresh"}));
    card.ChangeBackImage(nullptr);
    EXPECT_TRUE(card.GetBackImage().IsEmpty());
    history().Undo();
    EXPECT_EQ(card.GetBackImage().GetKind(), TCardBackImage::KindColor);
    history().Undo();
    EXPECT_TRUE(card.GetBackImage().IsEmpty());
}

TEST_F(OperationTest, ArrangingAlignsCentresAndDistributes)
{
    struct Case {
        std::vector<TCoordRect> boxes;
        int mode;
        std::vector<qint32> offsets;
    };
    const std::vector<TCoordRect> three = {{0, 0, 10, 10}, {40, 20, 50, 40}, {90, 5, 100, 15}};
    const std::vector<Case> cases = {
        {three, 0, {0, -40, -90}},
        {three, 1, {90, 50, 0}},
        {three, 2, {0, -20, -5}},
        {three, 3, {30, 0, 25}},
        {three, 6, {15, -10, 10}},
        {three, 7, {45, 5, -45}},
        {three, 4, {0, 5, 0}},       // 40-50 moves to 45-55
        {three, 5, {0, 0, 5}},
        {{{40, 0, 50, 1}, {90, 0, 100, 1}, {0, 0, 10, 1}}, 4, {5, 0, 0}},
        {{{0, 0, 10, 1}, {90, 0, 100, 1}, {40, 0, 50, 1}, {60, 0, 65, 1}}, 4, {0, 0, -8, 3}},
        // One object both starts first and ends last: the last comes from the others.
        {{{0, 0, 100, 1}, {20, 0, 30, 1}, {50, 0, 60, 1}}, 4, {0, 70, 0}},
        // Two objects are not distributed.
        {{{0, 0, 10, 1}, {50, 0, 60, 1}}, 4, {0, 0}},
    };
    for (const Case& c : cases) {
        TCardObject local(&sheet);
        TDrawObjList list;
        for (const TCoordRect& box : c.boxes) {
            auto object = MakeObject(box.GetLeft().GetValue(), box.GetTop().GetValue(), box.GetRight().GetValue(),
                                     box.GetBottom().GetValue());
            list.Add(object.get());
            local.InsertObject(local.ObjectCount(), std::move(object));
        }
        TArrangeObjects probe(&local, list, c.mode);
        EXPECT_EQ(probe.Offsets(), c.offsets) << "mode " << c.mode;

        const QByteArray before = CardBytes(local);
        local.ArrangeObjects(list, c.mode);
        const bool horizontal = c.mode == 0 || c.mode == 1 || c.mode == 4 || c.mode == 7;
        for (int i = 0; i < list.Count(); ++i) {
            const TCoordRect box = list[i]->GetCoordBox();
            EXPECT_EQ(horizontal ? box.GetLeft().GetValue() : box.GetTop().GetValue(),
                      (horizontal ? c.boxes[size_t(i)].GetLeft().GetValue() : c.boxes[size_t(i)].GetTop().GetValue())
                          + c.offsets[size_t(i)]);
        }
        local.GetPerformer().Undo();
        EXPECT_EQ(CardBytes(local), before);
    }
}

TEST_F(OperationTest, SequenceUndoesInReverse)
{
    auto o = seed(2);
    auto sequence = std::make_unique<TOpeSequence>();
    sequence->Add(std::make_unique<TMoveOperation>(&card, TDrawObjList{o[0]}, 100, 0, false));
    sequence->Add(std::make_unique<TDeleteOperation>(&card, TDrawObjList{o[0]}));
    const QByteArray before = CardBytes(card);
    history().Perform(std::move(sequence));
    EXPECT_EQ(card.ObjectCount(), 1);
    history().Undo();
    EXPECT_EQ(CardBytes(card), before);
    history().Redo();
    EXPECT_EQ(card.ObjectCount(), 1);
}

// Random operations, undos and redos: after every step the card's stored bytes equal the
// bytes recorded when the history last stood at that position, and every object on the card
// (group members included) knows its card.
TEST_F(OperationTest, RandomHistoryMatchesSnapshots)
{
    for (unsigned seedValue : {1u, 2u, 3u, 4u}) {
        TCardObject local(&sheet);
        TPerformer& h = local.GetPerformer();
        std::mt19937 rng(seedValue);
        const auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
        const auto chooseObjects = [&]() {
            TDrawObjList list;
            for (const auto& object : local.Objects())
                if (pick(3) == 0)
                    list.Add(object.get());
            if (list.IsEmpty() && local.ObjectCount() > 0)
                list.Add(local.GetObject(pick(local.ObjectCount())));
            return list;
        };
        const std::function<void(const TDrawObject&)> checkCard = [&](const TDrawObject& object) {
            EXPECT_EQ(object.GetCard(), &local);
            if (const auto* group = dynamic_cast<const TDrawGroup*>(&object))
                for (const auto& member : group->Members())
                    checkCard(*member);
        };

        std::vector<QByteArray> snapshots{CardBytes(local)};
        TDrawObjList lastMove;
        for (int step = 0; step < 600; ++step) {
            const int roll = pick(100);
            if (roll < 20 && h.CanUndo()) {
                h.Undo();
            } else if (roll < 35 && h.CanRedo()) {
                h.Redo();
            } else {
                const TDrawObjList list = chooseObjects();
                const int kind = local.ObjectCount() == 0 ? 0 : pick(13);
                switch (kind) {
                case 0: {
                    std::vector<std::unique_ptr<TDrawObject>> objects;
                    for (int i = 0, n = 1 + pick(2); i < n; ++i) {
                        const int x = pick(5000), y = pick(3000);
                        if (pick(4) == 0)
                            objects.push_back(MakeObject<TTestPlate>(x, y, x + 1 + pick(900), y + 1 + pick(900)));
                        else
                            objects.push_back(MakeObject(x, y, x + 1 + pick(900), y + 1 + pick(900)));
                    }
                    local.AddObjects(std::move(objects));
                    break;
                }
                case 1: {
                    // Nudge the previous selection again when it is still on the card, so
                    // that moves merge.
                    bool again = !lastMove.IsEmpty() && pick(3) != 0;
                    for (TDrawObject* object : lastMove)
                        again = again && local.IndexOfObject(object) >= 0;
                    lastMove = again ? lastMove : list;
                    local.MoveObjects(lastMove, pick(200) - 100, pick(200) - 100, pick(4) != 0);
                    break;
                }
                case 2: local.UpObjects(list); break;
                case 3: local.DownObjects(list); break;
                case 4: local.GroupObjects(list); break;
                case 5: {
                    TDrawGroup* group = nullptr;
                    for (const auto& object : local.Objects())
                        if (auto* g = dynamic_cast<TDrawGroup*>(object.get()))
                            group = g;
                    if (group)
                        local.UnGroupObject(group);
                    break;
                }
                case 6: local.DeleteObjects(list); break;
                case 7: local.LockObjects(list); break;
                case 8: local.UnlockObjects(list); break;
                case 9: local.ArrangeObjects(list, pick(8)); break;
                case 10: local.ChangeColor(list, quint32(pick(0x1000000)), 0); break;
                case 11: {
                    TTestFillProperty fill;
                    fill.Color = pick(1000);
                    fill.Style = pick(5);
                    if (auto* target = dynamic_cast<TTestRect*>(list[0]))
                        local.ChangeProperties(target, fill);
                    else
                        local.ChangeOneProperty(list, fill, {"Color", "Style"});
                    break;
                }
                case 12: {
                    TCardBackImage back;
                    if (pick(2) == 0)
                        back.SetColor(quint32(pick(0x1000000)));
                    back.SetPrint(pick(2) == 0);
                    local.ChangeBackImage(&back);
                    break;
                }
                }
                // A new step drops the redo tail; a merged nudge or a change that made no
                // step only renews the snapshot of the current position.
                snapshots.resize(size_t(h.GetCount()) + 1);
                snapshots[size_t(h.GetPosition())] = CardBytes(local);
            }
            ASSERT_EQ(size_t(h.GetCount()) + 1, snapshots.size());
            ASSERT_EQ(CardBytes(local), snapshots[size_t(h.GetPosition())]) << "seed " << seedValue << " step " << step;
            for (const auto& object : local.Objects())
                checkCard(*object);
        }
    }
}

// What each operation tells the listeners, and which of them stay silent inside a sequence.
TEST_F(OperationTest, ListenersHearEachOperation)
{
    auto o = seed(3);
    struct Case {
        const char* name;
        std::function<void()> run;
        QStringList expected;
    };
    TFlagProperty locked;
    locked.Locked = true;
    const std::vector<Case> cases = {
        {"move", [&] { card.MoveObjects({o[0]}, 10, 0, false); }, {"Changed 0", "Changed 0", "Update", "Refresh"}},
        {"undo move", [&] { history().Undo(); }, {"Changed 0", "Changed 0", "Update", "Refresh"}},
        {"up", [&] { card.UpObjects({o[2]}); }, {"Changed 2"}},
        {"undo up", [&] { history().Undo(); }, {"Changed 2"}},
        {"group", [&] { card.GroupObjects({o[0], o[1]}); }, {"Changed ?", "Clear", "Changed ?", "Add ?"}},
        {"undo group", [&] { history().Undo(); }, {"Clear", "Add 0", "Add 1"}},
        // Before and after: a change that moves or resizes an object repaints where it was too.
        {"lock", [&] { card.LockObjects({o[0]}); }, {"Changed 0", "Changed 0", "Update", "Refresh"}},
        {"colour", [&] { card.ChangeColor({o[0], o[1]}, 5, 0); }, {"Changed 1", "Refresh"}},
        {"arrange",
         [&] { card.ArrangeObjects({o[1], o[2]}, 2); },
         {"Changed 1", "Changed 1", "Changed 2", "Changed 2", "Update", "Refresh"}},
        {"undo arrange",
         [&] { history().Undo(); },
         {"Changed 1", "Changed 1", "Changed 2", "Changed 2", "Update", "Refresh"}},
        {"background", [&] { card.ChangeBackImage(nullptr); }, {"Card", "Refresh"}},
        {"silent sequence",
         [&] {
             auto sequence = std::make_unique<TOpeSequence>();
             sequence->Add(std::make_unique<TChangeOneProperty>(&card, TDrawObjList{o[1]}, locked, QStringList{"Locked"}));
             sequence->Add(std::make_unique<TArrangeObjects>(&card, TDrawObjList{o[1], o[2]}, 3));
             history().Perform(std::move(sequence));
         },
         {}},
        {"undo silent sequence", [&] { history().Undo(); }, {}},
        {"deletion in a sequence",
         [&] {
             auto sequence = std::make_unique<TOpeSequence>();
             sequence->Add(std::make_unique<TDeleteOperation>(&card, TDrawObjList{o[2]}));
             history().Perform(std::move(sequence));
         },
         {"Changed 2", "Clear"}},
    };
    for (const Case& c : cases) {
        listener.log.clear();
        c.run();
        EXPECT_EQ(listener.log, c.expected) << c.name;
    }
}
