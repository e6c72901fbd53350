// Typing text objects in place: the pop-up editor opened by the text tool and by a click on a
// selected text object, what its closing commits, its event filter, and input-method input
// sent to the focus object as the platform's input contexts send it.

#include "EditorFixture.h"
#include "EditorKinds.h"
#include "editor/CardEdDrawModes.h"
#include "editor/CharObject.h"
#include "editor/PopupRichEdit.h"
#include "editor/ShapeTools.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// The controller's part: every event of the application through the hooked filter.
class TestHost : public QObject, public I_InPlaceEditHost {
public:
    explicit TestHost(QWidget* form) : m_form(form) { SetInPlaceEditHost(this); }
    ~TestHost() override
    {
        ResetAppMessage();
        SetInPlaceEditHost(nullptr);
    }
    QWidget* MainForm() const override { return m_form; }
    void HookAppMessage(std::function<bool(QObject*, QEvent*)> filter) override
    {
        if (!m_filter)
            qApp->installEventFilter(this);
        m_filter = std::move(filter);
        ++hooks;
    }
    void ResetAppMessage() override
    {
        if (m_filter)
            qApp->removeEventFilter(this);
        m_filter = nullptr;
    }
    bool FepControl() const override { return true; }
    void UpdateControls() override { ++updates; }
    bool hooked() const { return bool(m_filter); }

    int hooks = 0;
    int updates = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto filter = m_filter;
        return filter && filter(watched, event);
    }

private:
    QWidget* m_form;
    std::function<bool(QObject*, QEvent*)> m_filter;
};

Cp932String sjis(const char* utf8) { return Cp932String::fromUnicode(QString::fromUtf8(utf8)); }

} // namespace

class PopupEditTest : public EditorFixture {
public:
    void SetUp() override
    {
        EditorFixture::SetUp();
        EnsureObjectKinds();
        RegisterShapeModifiers();
        hostWidget = std::make_unique<TestHost>(host.get());
        auto owned = std::make_unique<TCardEdDrawModes>(
            &selectButton, std::vector<TMouseOperatorClass>{TMouseOperatorClassOf<TDrawCharacterCreator>},
            std::vector<QObject*>{&textButton}, std::vector<QAction*>{}, nullptr);
        modes = owned.get();
        editor->SetDrawModes(std::move(owned));
        settle();
    }

    void TearDown() override
    {
        if (TPopupRichEdit* popup = TPopupRichEdit::Existing())
            if (popup->IsEditing())
                popup->close();
        hostWidget.reset();
        EditorFixture::TearDown();
        delete TPopupRichEdit::Existing();
        EnsureTestRegistry();
    }

    TDrawCharacter* text(qint32 l, qint32 t, qint32 r, qint32 b, std::vector<Cp932String> lines, bool locked = false)
    {
        auto object = std::make_unique<TDrawCharacter>();
        object->Rect() = TCoordRect(l, t, r, b);
        object->Lines() = std::move(lines);
        object->FlagProperty().Locked = locked;
        TDrawCharacter* raw = object.get();
        card->AddObject(std::move(object));
        card->GetPerformer().Clear();
        editor->ClearSelection();
        settle();
        return raw;
    }

    void drag(QPoint from, QPoint to)
    {
        press(from);
        moveTo(from + QPoint(1, 1));
        moveTo(to);
        release(to);
        settle();
    }

    // A click on a selected object opens the editor over it.
    TPopupRichEdit& openOn(TDrawObject* object)
    {
        editor->ClearSelection();
        editor->AddSelection(object);
        click(centre(object));
        TPopupRichEdit* popup = TPopupRichEdit::Existing();
        EXPECT_TRUE(popup && popup->IsEditing());
        (void)QTest::qWaitFor([&] { return popup->isActiveWindow(); }, 2000);
        return *popup;
    }

    QWidget* editView(TPopupRichEdit& popup) const
    {
        TMyRichEdit& edit = popup.RichEdit();
        return edit.EditStyle() == TEditStyle::esVertical ? static_cast<QWidget*>(edit.verticalView())
                                                           : static_cast<QWidget*>(edit.horizontalView());
    }

    void type(TPopupRichEdit& popup, const QString& text)
    {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, editView(popup), Qt::Key_unknown, QString(c), Qt::NoModifier);
        settle();
    }

    void escape(TPopupRichEdit& popup)
    {
        QTest::keyClick(editView(popup), Qt::Key_Escape);
        settle();
    }

    std::unique_ptr<TestHost> hostWidget;
    QPushButton selectButton;
    QPushButton textButton;
    TCardEdDrawModes* modes = nullptr;
};

TEST_F(PopupEditTest, TheTextToolAddsAnObjectOnlyWhenTextWasTyped)
{
    const QRect area(40, 40, 120, 60);
    // Closed without typing: nothing joins the card.
    textButton.click();
    drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
    TPopupRichEdit* popup = TPopupRichEdit::Existing();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->IsEditing());
    EXPECT_TRUE(hostWidget->hooked());
    EXPECT_TRUE(popup->ImeOpen());
    // Over the dragged box, in screen coordinates.
    EXPECT_EQ(popup->geometry().topLeft(), editor->mapToGlobal(area.topLeft()));
    EXPECT_GE(popup->width(), area.width());
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isActiveWindow(); }));
    escape(*popup);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(hostWidget->hooked());
    // The keyboard is back in the main window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(host.get(), 2000));
    EXPECT_EQ(card->ObjectCount(), 0);
    EXPECT_FALSE(card->GetPerformer().CanUndo());

    // Only line breaks: still nothing.
    textButton.click();
    drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
    QTest::keyClick(editView(*popup), Qt::Key_Return);
    escape(*popup);
    EXPECT_EQ(card->ObjectCount(), 0);

    // Typed: one undoable addition with the typed lines.
    textButton.click();
    drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
    type(*popup, QStringLiteral("Ab"));
    QTest::keyClick(editView(*popup), Qt::Key_Return);
    type(*popup, QStringLiteral("漢"));
    escape(*popup);
    ASSERT_EQ(card->ObjectCount(), 1);
    auto* made = dynamic_cast<TDrawCharacter*>(card->GetObject(0));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Lines(), (std::vector<Cp932String>{Cp932String::fromAscii("Ab"), sjis("漢")}));
    EXPECT_EQ(made->Rect().GetLeft().GetValue(), editor->CoordSystem().DeviceToLogical(area.topLeft()).x());
    card->GetPerformer().Undo();
    EXPECT_EQ(card->ObjectCount(), 0);
}

TEST_F(PopupEditTest, EditingAnExistingObject)
{
    TDrawCharacter* object = text(1000, 1000, 5000, 2500, {sjis("元の"), Cp932String(QByteArray("\x87\x40", 2))});
    const QByteArray before = objectBytes(*object);

    // Untouched: Escape changes nothing, the odd bytes included.
    TPopupRichEdit& popup = openOn(object);
    EXPECT_EQ(popup.RichEdit().toPlainText(), QStringLiteral("元の\n①"));
    EXPECT_EQ(popup.RichEdit().EditStyle(), TEditStyle::esHorizontal);
    escape(popup);
    EXPECT_FALSE(popup.IsEditing());
    EXPECT_EQ(objectBytes(*object), before);
    EXPECT_FALSE(card->GetPerformer().CanUndo());

    // Typed: Escape commits one undoable change.
    openOn(object);
    type(popup, QStringLiteral("X"));
    escape(popup);
    EXPECT_EQ(object->Lines().back(), sjis("①X"));
    EXPECT_GE(hostWidget->updates, 1);
    card->GetPerformer().Undo();
    EXPECT_EQ(objectBytes(*object), before);

    // A click elsewhere in the window closes the editor and commits; the click goes no further.
    openOn(object);
    type(popup, QStringLiteral("Y"));
    const QPoint elsewhere(editor->width() - 20, editor->height() - 20);
    press(elsewhere);
    release(elsewhere);
    settle();
    EXPECT_FALSE(popup.IsEditing());
    EXPECT_EQ(object->Lines().back(), sjis("①Y"));
    EXPECT_TRUE(editor->GetSelection().Contains(object));

    // Vertical objects are edited vertically.
    object->CharProperty().Vertical = true;
    openOn(object);
    EXPECT_EQ(popup.RichEdit().EditStyle(), TEditStyle::esVertical);
    escape(popup);
}

TEST_F(PopupEditTest, AnEmptiedTextDeletesOnlyItsObject)
{
    struct Case {
        const char* what;
        bool locked;         // locked while the editor is open
        int answer;          // 0: no question expected
        bool deleted;
    };
    const Case cases[] = {
        {"Yes deletes it", false, UserPrompts::IdYes, true},
        {"No keeps it empty", false, UserPrompts::IdNo, false},
        {"a locked one keeps empty text unasked", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDrawCharacter* object = text(1000, 1000, 5000, 2500, {Cp932String::fromAscii("abc")});
        TDrawCharacter* other = text(6000, 3000, 8000, 5000, {Cp932String::fromAscii("def")});
        TPopupRichEdit& popup = openOn(object);
        object->FlagProperty().Locked = c.locked;
        // Something else joins the selection meanwhile: it must survive.
        editor->AddSelection(other);
        popup.RichEdit().document()->setPlainText(QString());
        popup.RichEdit().document()->setModified(true);
        prompts.clearLog();
        if (c.answer)
            prompts.queueAnswer(c.answer);
        escape(popup);
        EXPECT_EQ(prompts.texts(), c.answer ? QStringList{CharObjectTexts::emptyText()} : QStringList{});
        EXPECT_EQ(card->IndexOfObject(object) >= 0, !c.deleted);
        EXPECT_GE(card->IndexOfObject(other), 0);
        if (!c.deleted) {
            EXPECT_EQ(object->Lines(), std::vector<Cp932String>{Cp932String()});
        }
        editor->ClearSelection();
        card->GetPerformer().Clear();
        while (card->ObjectCount() > 0)
            (void)card->ExtractObject(card->GetObject(0));
        settle();
    }
}

TEST_F(PopupEditTest, AnObjectThatLeftTheCardTakesNothing)
{
    TDrawCharacter* object = text(1000, 1000, 5000, 2500, {Cp932String::fromAscii("abc")});
    TPopupRichEdit& popup = openOn(object);
    type(popup, QStringLiteral("d"));
    card->DeleteObjects(TDrawObjList{object});
    escape(popup);
    EXPECT_EQ(card->ObjectCount(), 0);
    card->GetPerformer().Undo();
    ASSERT_EQ(card->ObjectCount(), 1);
    EXPECT_EQ(object->Lines(), std::vector<Cp932String>{Cp932String::fromAscii("abc")});
    EXPECT_FALSE(card->GetPerformer().CanUndo());
}

TEST_F(PopupEditTest, KeysGoToTheEditBeforeAnyShortcut)
{
    TDrawCharacter* object = text(1000, 1000, 5000, 2500, {Cp932String::fromAscii("abc")});
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    int fired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), host.get());
    shortcut->setContext(Qt::ApplicationShortcut);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    // Without the editor the shortcut fires.
    QTest::keyClick(editor, Qt::Key_B, Qt::ControlModifier);
    ASSERT_EQ(fired, 1);

    TPopupRichEdit& popup = openOn(object);
    QTest::keyClick(editView(popup), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
    // Tab is swallowed.
    QTest::keyClick(editView(popup), Qt::Key_Tab);
    EXPECT_EQ(popup.RichEdit().toPlainText(), QStringLiteral("abc"));
    EXPECT_TRUE(popup.IsEditing());
    // A key for another window of the main form closes the editor.
    QTest::keyClick(editor, Qt::Key_Shift);
    settle();
    EXPECT_FALSE(popup.IsEditing());
}

TEST_F(PopupEditTest, InputMethodComposesInPlace)
{
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        const qint32 down = vertical ? 3000 : 0;
        TDrawCharacter* object = text(1000, 1000 + down, 5000, 2500 + down, {});
        object->CharProperty().Vertical = vertical;
        TPopupRichEdit& popup = openOn(object);
        QObject* focus = QGuiApplication::focusObject();
        ASSERT_EQ(focus, editView(popup));
        const auto caret = [&] {
            QInputMethodQueryEvent query(Qt::ImCursorRectangle);
            QCoreApplication::sendEvent(focus, &query);
            return query.value(Qt::ImCursorRectangle).toRect();
        };
        const QRect start = caret();

        QInputMethodEvent preedit(QStringLiteral("かんじ"), {});
        QCoreApplication::sendEvent(focus, &preedit);
        settle();
        const QString shown = vertical ? popup.RichEdit().verticalView()->preedit()
                                       : popup.RichEdit().horizontalView()->textCursor().block().layout()->preeditAreaText();
        EXPECT_EQ(shown, QStringLiteral("かんじ"));
        EXPECT_EQ(popup.GetLines(), std::vector<Cp932String>{Cp932String()});

        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("漢字"));
        QCoreApplication::sendEvent(focus, &commit);
        settle();
        const QRect after = caret();
        // The caret moved along the line: right, or down in vertical writing.
        if (vertical) {
            EXPECT_GT(after.top(), start.top());
            EXPECT_EQ(after.left(), start.left());
        } else {
            EXPECT_GT(after.left(), start.left());
            EXPECT_EQ(after.top(), start.top());
        }
        EXPECT_EQ(popup.GetLines(), std::vector<Cp932String>{Cp932String(QByteArray("\x8A\xBF\x8E\x9A"))});
        escape(popup);
        EXPECT_EQ(object->Lines(), std::vector<Cp932String>{Cp932String(QByteArray("\x8A\xBF\x8E\x9A"))});
    }
}

TEST_F(PopupEditTest, CharactersTheFileCannotHoldAreDropped)
{
    TDrawCharacter* object = text(1000, 1000, 5000, 2500, {});
    TPopupRichEdit& popup = openOn(object);
    QWidget* view = editView(popup);
    // Typed.
    type(popup, QStringLiteral("a한b"));
    // Committed by the input method.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("c😀漢"));
    QCoreApplication::sendEvent(view, &commit);
    // Pasted, line breaks kept.
    QGuiApplication::clipboard()->setText(QStringLiteral("d\uB098e\nf"));
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    settle();
    EXPECT_EQ(popup.RichEdit().toPlainText(), QStringLiteral("abc漢de\nf"));
    escape(popup);
    EXPECT_EQ(object->Lines(), (std::vector<Cp932String>{sjis("abc漢de"), Cp932String::fromAscii("f")}));
}

TEST_F(PopupEditTest, TheFormGrowsWithItsText)
{
    TDrawCharacter* object = text(1000, 1000, 2000, 1500, {Cp932String::fromAscii("a")});
    TPopupRichEdit& popup = openOn(object);
    const QRect box = deviceBox(object);
    EXPECT_EQ(popup.width(), std::max(box.width(), popup.fontMetrics().horizontalAdvance(QStringLiteral("a")) + 20));
    const int lh = popup.fontMetrics().height();
    EXPECT_EQ(popup.height(), std::max(box.height(), lh + 3 * lh));
    // Growing: never past two thirds of the screen.
    type(popup, QString(400, u'W'));
    const QRect screen = popup.screen()->geometry();
    EXPECT_EQ(popup.width(), screen.width() * 2 / 3);
    EXPECT_LE(popup.geometry().right(), screen.right());
    escape(popup);
}

// A vertical text of three lines opens with its three columns in view, the first line at the
// right edge, from the first frame on; they stay in view when the pop-up is resized.
TEST_F(PopupEditTest, AVerticalTextOpensWithEveryColumnInView)
{
    // Lines of three, one and two characters: each column's ink is as long as its line.
    TDrawCharacter* object = text(1000, 1000, 2200, 3000, {sjis("縦書き"), sjis("三"), sjis("行目")});
    object->CharProperty().Vertical = true;
    editor->ClearSelection();
    editor->AddSelection(object);
    click(centre(object));
    TPopupRichEdit* popup = TPopupRichEdit::Existing();
    ASSERT_TRUE(popup && popup->IsEditing());
    TVerticalTextView* view = popup->RichEdit().verticalView();
    ASSERT_EQ(popup->RichEdit().EditStyle(), TEditStyle::esVertical);

    // The painted columns: where each band of the column width holds ink, and how far down.
    const auto columns = [&] {
        const QImage image = view->grab().toImage();
        const QColor base = view->palette().color(QPalette::Base);
        const int w = int(view->columnWidth());
        std::vector<int> lengths;  // ink length of each band from the right edge
        for (int right = image.width() - 4; right - w >= 0; right -= w) {
            int top = image.height(), bottom = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = right - w; x < right; ++x)
                    if (qGray(image.pixel(x, y)) < qGray(base.rgb()) - 96) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            lengths.push_back(bottom < 0 ? 0 : bottom - top + 1);
        }
        return lengths;
    };
    const auto expectThreeColumns = [&](const char* when) {
        ASSERT_EQ(view->columnCount(), 3) << when;
        const std::vector<int> bands = columns();
        ASSERT_GE(bands.size(), 3u) << when;
        const int em = int(view->columnWidth()) - 6;
        // Right to left: three characters, one, two; nothing beyond the third.
        EXPECT_NEAR(bands[0], 3 * em, em / 2 + 2) << when;
        EXPECT_NEAR(bands[1], em, em / 2 + 2) << when;
        EXPECT_NEAR(bands[2], 2 * em, em / 2 + 2) << when;
        for (size_t i = 3; i < bands.size(); ++i)
            EXPECT_EQ(bands[i], 0) << when << ": band " << i;
    };
    // The first frame: painted before any event has been handled.
    expectThreeColumns("first frame");
    settle();
    expectThreeColumns("shown");

    // Wider and narrower pop-ups keep the columns at the right edge, in view.
    const QRect shown = popup->geometry();
    popup->setGeometry(QRect(shown.topLeft(), shown.size() + QSize(80, 20)));
    settle();
    expectThreeColumns("wider");
    popup->setGeometry(QRect(shown.topLeft(), QSize(int(3 * view->columnWidth()) + 10, shown.height())));
    settle();
    expectThreeColumns("just wide enough");
    // Too narrow for all: the caret's column (the last, where typing goes on) stays in view.
    popup->setGeometry(QRect(shown.topLeft(), QSize(int(1.5 * view->columnWidth()), shown.height())));
    settle();
    EXPECT_TRUE(view->rect().contains(view->caretRect().center()));
    popup->setGeometry(shown);
    settle();
    expectThreeColumns("back to its size");
    escape(*popup);
}

TEST_F(PopupEditTest, TheContextMenuActsOnTheEdit)
{
    TDrawCharacter* object = text(1000, 1000, 5000, 2500, {Cp932String::fromAscii("abc")});
    TPopupRichEdit& popup = openOn(object);
    QMenu* menu = DrawCharacterPlugins().EditPopupMenu().GetPopupMenu(popup.RichEdit());
    ASSERT_NE(menu, nullptr);
    QStringList captions;
    for (QAction* a : menu->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(captions, (QStringList{QStringLiteral("切り取り"), QStringLiteral("コピー"), QStringLiteral("貼り付け"),
                                     QStringLiteral("削除"), QStringLiteral("-"), QStringLiteral("すべてを選択")}));
    QGuiApplication::clipboard()->clear();
    emit menu->aboutToShow();
    const auto enabled = [&] {
        QString s;
        for (QAction* a : menu->actions())
            s += a->isEnabled() ? u'1' : u'0';
        return s;
    };
    EXPECT_EQ(enabled(), QStringLiteral("000011"));
    menu->actions()[5]->trigger();  // select all
    emit menu->aboutToShow();
    EXPECT_EQ(enabled(), QStringLiteral("110111"));
    menu->actions()[0]->trigger();  // cut
    EXPECT_EQ(popup.RichEdit().toPlainText(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
    emit menu->aboutToShow();
    EXPECT_EQ(enabled(), QStringLiteral("001011"));
    menu->actions()[2]->trigger();  // paste
    menu->actions()[2]->trigger();
    EXPECT_EQ(popup.RichEdit().toPlainText(), QStringLiteral("abcabc"));
    escape(popup);
    EXPECT_EQ(object->Lines(), std::vector<Cp932String>{Cp932String::fromAscii("abcabc")});
}
