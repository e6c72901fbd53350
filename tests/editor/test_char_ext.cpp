// The text toolbar's commands on the selected text objects: each one undoable change, none
// when nothing would change, and several objects at once for the font.

#include "EditorFixture.h"
#include "EditorKinds.h"
#include "editor/CardEdCharExt.h"
#include "editor/CharObject.h"
#include "editor/ShapeTools.h"

// The tests here run the toolbar extension's commands on text objects placed on a card, then check
// the objects' properties and the length of the undo history. text() builds an object and clears
// both history and selection, so select() has to come after the last text() call. steps() walks
// the history back and forward again, which lets a test count changes without disturbing the state
// it goes on to check. The extension belongs to the editor, and the fixture keeps only a plain
// pointer to it.
class CharExtTest : public EditorFixture {
public:
    void SetUp() override
    {
        EditorFixture::SetUp();
        EnsureObjectKinds();
        RegisterShapeModifiers();
        auto owned = std::make_unique<TCardEdCharExt>();
        ext = owned.get();
        editor->addExtension(std::move(owned));
    }

    void TearDown() override
    {
        EditorFixture::TearDown();
        EnsureTestRegistry();
    }

    // Gives a box 1500 wide and 1000 high, so lefts of 500 and 2500 leave a gap of 500 between
    // neighbours. The history is cleared after the object is added, so steps() counts only what
    // the test itself does. The card owns the object and the returned pointer is for looking at
    // it.
    TDrawCharacter* text(qint32 left, bool locked = false, bool fixed = false)
    {
        auto object = std::make_unique<TDrawCharacter>();
        object->Rect() = TCoordRect(left, 500, left + 1500, 1500);
        object->FlagProperty().Locked = locked;
        object->CharProperty().FixedFrame = fixed;
        TDrawCharacter* raw = object.get();
        card->AddObject(std::move(object));
        card->GetPerformer().Clear();
        editor->ClearSelection();
        return raw;
    }

    void select(std::initializer_list<TDrawObject*> objects)
    {
        editor->ClearSelection();
        for (TDrawObject* o : objects)
            editor->AddSelection(o);
    }

    // Counts the undoable changes by undoing until none is left, then redoes the same number so
    // that the card ends as it began. The history is not cleared, so counts add up over a test
    // until Clear() is called.
    int steps()
    {
        int n = 0;
        while (card->GetPerformer().CanUndo()) {
            card->GetPerformer().Undo();
            ++n;
        }
        for (int i = 0; i < n; ++i)
            card->GetPerformer().Redo();
        return n;
    }

    TCardEdCharExt* ext = nullptr;
};

TEST_F(CharExtTest, EachCommandIsOneChangeOfTheFirstSelectedObject)
{
    TDrawCharacter* a = text(500);
    TDrawCharacter* b = text(3000);
    struct Case {
        const char* what;
        std::function<void()> command;
        std::function<bool(const TCharProperty&)> applied;
        bool alone = false;  // the font commands act on every selected object
    };
    // Each value differs from the default that a keeps, so the first run is a real change and the
    // check on a can tell whether it was touched.
    const Case cases[] = {
        {"centre", [&] { ext->SetCharShift(csCenter); }, [](const TCharProperty& p) { return p.CharShift == csCenter; }},
        {"even", [&] { ext->SetCharShift(csInterval); }, [](const TCharProperty& p) { return p.CharShift == csInterval; }},
        {"bottom", [&] { ext->SetCharVShift(csBottom); }, [](const TCharProperty& p) { return p.CharVShift == csBottom; }},
        {"fixed frame", [&] { ext->SetFrame(TCardEdCharExt::FrameFixed, true); }, [](const TCharProperty& p) { return p.FixedFrame; }},
        {"vertical", [&] { ext->SetFrame(TCardEdCharExt::FrameVertical, true); }, [](const TCharProperty& p) { return p.Vertical; }},
        {"font", [&] { ext->SetFontName(Cp932String::fromAscii("IPAGothic")); },
         [](const TCharProperty& p) { return p.FontName == Cp932String::fromAscii("IPAGothic"); }, true},
        {"size", [&] { ext->SetFontSize(24); }, [](const TCharProperty& p) { return p.FontSize == 24; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The font commands would change a as well if it were selected, and the check below that a
        // is untouched would fail; b is therefore selected alone for them.
        if (c.alone)
            select({b});
        else
            select({a, b});
        // The first in the selection's order.
        ASSERT_EQ(editor->GetSelection().GetItem(0), b);
        // The whole record is kept, not just the field under test, so the undo below must also
        // restore anything else the command touched.
        const QByteArray before = objectBytes(*b);
        c.command();
        EXPECT_TRUE(c.applied(b->CharProperty()));
        EXPECT_FALSE(c.applied(a->CharProperty()));
        EXPECT_EQ(steps(), 1);
        // The same value again commits nothing.
        c.command();
        EXPECT_EQ(steps(), 1);
        card->GetPerformer().Undo();
        EXPECT_EQ(objectBytes(*b), before);
        // Drops the step that could still be redone, so the next case starts with an empty history
        // and b at its defaults.
        card->GetPerformer().Clear();
    }
}

TEST_F(CharExtTest, StylesFollowTheButtonsDownState)
{
    TDrawCharacter* a = text(500);
    select({a});
    // A bare QObject is enough for a button, because DoAttr takes the state from the property
    // "Down", which setProperty adds dynamically.
    QObject button;
    button.setProperty("Down", true);
    ext->DoAttr(&button, TCardEdCharExt::StyleBold);
    ext->DoAttr(&button, TCardEdCharExt::StyleUnderline);
    EXPECT_TRUE(a->CharProperty().Bold);
    EXPECT_TRUE(a->CharProperty().Underline);
    EXPECT_FALSE(a->CharProperty().Italic);
    // Always committed, even when nothing changes.
    ext->DoAttr(&button, TCardEdCharExt::StyleBold);
    // Bold, underline and the repeated bold make three steps, unlike the other commands, which
    // commit nothing for an unchanged value.
    EXPECT_EQ(steps(), 3);
    button.setProperty("Down", false);
    ext->DoAttr(&button, TCardEdCharExt::StyleBold);
    EXPECT_FALSE(a->CharProperty().Bold);

    QObject plain;
    try {
        ext->DoAttr(&plain, TCardEdCharExt::StyleItalic);
        ADD_FAILURE() << "no error";
    } catch (const ECardEditorException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("DoAttr ... Downプロパティがない"));
    }

    // An object without a character property: nothing happens.
    auto rectangle = std::make_unique<TDrawRectangle>();
    rectangle->Rect() = TCoordRect(6000, 3000, 8000, 5000);
    TDrawRectangle* other = rectangle.get();
    card->AddObject(std::move(rectangle));
    select({other});
    // The style changes above are still in the history, so it must be emptied here for the count
    // of 0 below to mean anything.
    card->GetPerformer().Clear();
    ext->SetCharShift(csRight);
    ext->DoAttr(&button, TCardEdCharExt::StyleItalic);
    EXPECT_EQ(steps(), 0);
}

TEST_F(CharExtTest, FontOfSeveralSkipsLockedAndFixedFrames)
{
    TDrawCharacter* free1 = text(500);
    TDrawCharacter* locked = text(2500, true);
    TDrawCharacter* fixed = text(4500, false, true);
    TDrawCharacter* free2 = text(6500);
    select({free1, locked});
    ext->SetFontSize(12);
    EXPECT_EQ(free1->CharProperty().FontSize, 12);
    // The locked object keeps the default size of 10 and does not stop the change to free1.
    EXPECT_EQ(locked->CharProperty().FontSize, 10);
    EXPECT_EQ(steps(), 1);

    select({free1, fixed, free2});
    ext->SetFontName(Cp932String::fromAscii("IPAMincho"));
    EXPECT_EQ(free1->CharProperty().FontName, Cp932String::fromAscii("IPAMincho"));
    EXPECT_EQ(free2->CharProperty().FontName, Cp932String::fromAscii("IPAMincho"));
    EXPECT_NE(fixed->CharProperty().FontName, Cp932String::fromAscii("IPAMincho"));
    // Only the field named changes: the size of free1 stays.
    EXPECT_EQ(free1->CharProperty().FontSize, 12);
    // One step for the size and one for the name, although the name went to two objects; a single
    // undo therefore takes it back from both.
    EXPECT_EQ(steps(), 2);
    card->GetPerformer().Undo();
    EXPECT_EQ(free2->CharProperty().FontName, TCharProperty().FontName);
}
