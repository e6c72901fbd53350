// The rich edit writing horizontally and vertically.

#include "controls/MyRich.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>

namespace {
// Checks the vertical writing of the rich edit by reading its columns, caret and drawn pixels, and
// its editing by sending real key, mouse and input method events. Horizontal and vertical views
// work on one document, so text, cursor and undo steps must carry over when the style changes. The
// tests share one set of measures: 20-pixel characters, a 200 by 120 window and a margin of 4,
// which puts character n of a column at 4+20n and five in a column. Changing the font or window
// size here upsets the positions written out in the tests.
struct Editor {
    TMyRichEdit edit;
    Editor()
    {
        QFont font(QStringLiteral("IPAGothic"));
        font.setPixelSize(20);
        edit.setFont(font);
        edit.horizontalView()->setFont(font);
        edit.resize(200, 120);
        edit.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&edit));
    }
};

// Counts pixels darker than grey level 100 in a strip from centre minus halfWidth up to, but not
// including, centre plus halfWidth, over the full height. Parts outside the image are skipped, so
// a column that is out of view counts 0.
int inkInColumn(const QImage& image, qreal centre, qreal halfWidth)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = int(centre - halfWidth); x < int(centre + halfWidth); ++x)
            if (x >= 0 && x < image.width() && qGray(image.pixel(x, y)) < 100)
                ++ink;
    return ink;
}
} // namespace

TEST(MyRichEdit, VerticalColumnsRunRightToLeft)
{
    Editor e;
    e.edit.setPlainText(QStringLiteral("日本\nab"));
    e.edit.SetEditStyle(TEditStyle::esVertical);
    TVerticalTextView* view = e.edit.verticalView();
    // Stops here if the line break did not make a second column, since the checks below ask for
    // column and block 1.
    ASSERT_EQ(view->columnCount(), 2);
    EXPECT_GT(view->columnCentre(0), view->columnCentre(1)) << "the first column is at the right";
    EXPECT_GT(view->columnCentre(0), 150);
    const auto& second = view->blockRun(1).glyphs();
    ASSERT_EQ(second.size(), 2u);
    // Latin letters are laid on their side in a column, while the kanji of the first paragraph
    // stand upright.
    EXPECT_FALSE(second[0].upright);
    EXPECT_TRUE(view->blockRun(0).glyphs()[0].upright);

    const QImage image = view->grab().toImage();
    const qreal half = view->columnWidth() / 2;
    EXPECT_GT(inkInColumn(image, view->columnCentre(0), half), 20);
    EXPECT_GT(inkInColumn(image, view->columnCentre(1), half), 10);
    // No text reaches column 3, but its centre can still be worked out, and that strip has to stay
    // blank.
    EXPECT_EQ(inkInColumn(image, view->columnCentre(3), half), 0);
}

// With a Latin-only face the columns still show Japanese: different characters draw
// differently (a missing glyph would draw the same empty box for each).
TEST(MyRichEdit, VerticalTextShowsJapaneseWhateverTheFace)
{
    Editor e;
    QFont latin(QStringLiteral("DejaVu Sans"));
    latin.setPixelSize(20);
    e.edit.setFont(latin);
    e.edit.SetEditStyle(TEditStyle::esVertical);
    TVerticalTextView* view = e.edit.verticalView();
    // The view keeps a font of its own, so setting it on the edit alone is not relied on.
    view->setFont(latin);
    std::vector<QImage> shots;
    for (const char16_t* text : {u"日", u"本"}) {
        e.edit.setPlainText(QString::fromUtf16(text));
        // Lets pending layout and repaint work finish before the picture is taken.
        QApplication::processEvents();
        shots.push_back(view->grab().toImage());
    }
    const qreal half = view->columnWidth() / 2;
    EXPECT_GT(inkInColumn(shots[0], view->columnCentre(0), half), 20);
    // The ink check rules out an empty column; this one rules out a shared placeholder shape.
    EXPECT_NE(shots[0], shots[1]);
}

TEST(MyRichEdit, LongParagraphsWrapIntoColumns)
{
    Editor e;
    e.edit.SetEditStyle(TEditStyle::esVertical);
    e.edit.setPlainText(QString(20, QChar(0x3042)));
    TVerticalTextView* view = e.edit.verticalView();
    // 120 pixels less the margins hold five 20-pixel characters.
    ASSERT_EQ(view->columnCount(), 4);
    // The end of a column is exclusive, so last minus first is its length. Twenty characters at
    // five each fill the four columns exactly.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->column(i).last - view->column(i).first, 5) << i;
}

TEST(MyRichEdit, SwitchingKeepsTextCursorAndUndo)
{
    Editor e;
    e.edit.setFocus();
    // Typed as keys and not set as text, so that the document gets an undo step for it.
    QTest::keyClicks(e.edit.horizontalView(), "abc");
    QTextCursor c = e.edit.textCursor();
    c.setPosition(1);
    // Selects the b, with the anchor at 1 and the cursor at 2. Both ends must survive the switch,
    // not just the cursor.
    c.setPosition(2, QTextCursor::KeepAnchor);
    e.edit.setTextCursor(c);
    e.edit.SetEditStyle(TEditStyle::esVertical);
    EXPECT_EQ(e.edit.textCursor().anchor(), 1);
    EXPECT_EQ(e.edit.textCursor().position(), 2);
    TVerticalTextView* view = e.edit.verticalView();
    view->setFocus();
    // The typed letter replaces the selected b, which shows that the vertical view edits with the
    // carried-over selection.
    QTest::keyClicks(view, "X");
    EXPECT_EQ(e.edit.toPlainText(), QStringLiteral("aXc"));
    // In a column, Up goes one character back, from 2 to 1, so the Backspace that follows removes
    // the a and not the X.
    QTest::keyClick(view, Qt::Key_Up);  // back over X
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(e.edit.toPlainText(), QStringLiteral("Xc"));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.edit.toPlainText(), QStringLiteral("aXc"));
    e.edit.SetEditStyle(TEditStyle::esHorizontal);
    // The undo steps belong to the document, so one made in the vertical view can be undone after
    // switching back. Replacing b by X is a single step, and typing abc was another.
    e.edit.document()->undo();
    EXPECT_EQ(e.edit.toPlainText(), QStringLiteral("abc"));
    e.edit.document()->undo();
    EXPECT_EQ(e.edit.toPlainText(), QString());
}

TEST(MyRichEdit, PreeditThenCommitInserts)
{
    Editor e;
    e.edit.setPlainText(QStringLiteral("日本"));
    e.edit.SetEditStyle(TEditStyle::esVertical);
    TVerticalTextView* view = e.edit.verticalView();
    QTextCursor c = view->textCursor();
    c.setPosition(1);
    view->setTextCursor(c);
    // Taken before the preedit arrives, to compare with the caret after it.
    const QRect before = view->caretRect();

    QInputMethodEvent preedit(QStringLiteral("にほん"), {});
    QCoreApplication::sendEvent(view, &preedit);
    EXPECT_EQ(e.edit.toPlainText(), QStringLiteral("日本"));
    // Two characters of the document plus three of the preedit. The document text itself is
    // unchanged, as the check above shows.
    EXPECT_EQ(view->blockRun(0).glyphs().size(), 5u) << "the preedit is shown in the text";
    EXPECT_GT(view->caretRect().top(), before.top());
    EXPECT_FALSE(view->inputMethodQuery(Qt::ImCursorRectangle).toRectF().isEmpty());

    // This event carries no preedit text, so it ends the composition as well as inserting the
    // committed character.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("二"));
    QCoreApplication::sendEvent(view, &commit);
    EXPECT_EQ(e.edit.toPlainText(), QStringLiteral("日二本"));
    EXPECT_TRUE(view->preedit().isEmpty());
    // The caret was at 1 and one character went in.
    EXPECT_EQ(view->textCursor().position(), 2);
}

TEST(MyRichEdit, SelectionIsDrawnHighlighted)
{
    Editor e;
    e.edit.setPlainText(QStringLiteral("日本語"));
    e.edit.SetEditStyle(TEditStyle::esVertical);
    TVerticalTextView* view = e.edit.verticalView();
    QTextCursor c = view->textCursor();
    c.setPosition(1);
    c.setPosition(2, QTextCursor::KeepAnchor);
    view->setTextCursor(c);
    const QImage image = view->grab().toImage();
    const QColor highlight = view->palette().color(QPalette::Highlight);
    const QColor highlightedText = view->palette().color(QPalette::HighlightedText);
    // The strip is narrowed by a pixel on each side, so rounding at the column's edges cannot
    // bring in pixels from beside it.
    const int x0 = int(view->columnCentre(0) - view->columnWidth() / 2) + 1;
    const int x1 = int(view->columnCentre(0) + view->columnWidth() / 2) - 1;
    // Character 1 lies 20 to 40 pixels down the column (below the 4-pixel margin).
    int background = 0, text = 0, outside = 0;
    // Covers the three 20-pixel cells from 4 to 64. The selected one is 24 to 44; 25 to 42 count
    // as inside, and rows 23 to 45 are left out of the outside count to allow for rounding at its
    // borders.
    for (int y = 4; y < 64; ++y)
        for (int x = x0; x < x1; ++x) {
            const QColor px = image.pixelColor(x, y);
            const bool inSelection = y >= 25 && y < 43;
            // Colours are compared exactly, so smoothed glyph edges count as neither background
            // nor text. That is why the limits below are low minimums and not exact areas.
            if (inSelection && px == highlight)
                ++background;
            if (inSelection && px == highlightedText)
                ++text;
            if (!inSelection && (y < 23 || y > 45) && px == highlight)
                ++outside;
        }
    EXPECT_GT(background, 50);
    EXPECT_GT(text, 5);
    EXPECT_EQ(outside, 0);
}

TEST(MyRichEdit, MouseAndColumnKeys)
{
    Editor e;
    e.edit.setPlainText(QStringLiteral("あいう\nかきく"));
    e.edit.SetEditStyle(TEditStyle::esVertical);
    TVerticalTextView* view = e.edit.verticalView();
    // A click in the second column, beside the second character.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(int(view->columnCentre(1)), 4 + 20 + 12));
    // The second paragraph starts at 4, after three characters and the line break. The click at 36
    // is in the cell from 24 to 44 and below its middle at 34, so the caret goes after the
    // character at 5.
    EXPECT_EQ(view->textCursor().position(), 6);
    QTest::keyClick(view, Qt::Key_Right);  // to the column on the right, same height
    // The caret stood after two characters of the left column, and two characters down the right
    // column is position 2.
    EXPECT_EQ(view->textCursor().position(), 2);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("う"));
}

TEST(MyRichEdit, InputMethodIsToldTheCaretCellInVerticalWriting)
{
    Editor e;
    e.edit.setPlainText(QStringLiteral("日本"));
    e.edit.SetEditStyle(TEditStyle::esVertical);
    TVerticalTextView* view = e.edit.verticalView();
    view->setFocus();
    // The application's input method asks the object with the focus for the caret, so the
    // rectangle read below needs an active window and a focused view.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&e.edit));
    ASSERT_TRUE(view->hasFocus());
    QTextCursor c = view->textCursor();
    c.setPosition(1);
    view->setTextCursor(c);

    // "日" then the four-character reading then "本": five 20-pixel cells fill the first column,
    // so the sixth cell opens the second.
    const QString reading = QStringLiteral("にほんご");
    // The caret's cell is 1, for the character before it, plus its place in the reading. Place 2
    // gives cell 3 of the first column; place 4 gives 5, which is the top of the second. A place
    // of 9 is past the end and is treated as 4.
    const struct {
        int cursor;  // the caret's place in the reading; -1: not given (the end)
        int column, cell;
    } cases[] = {{-1, 1, 0}, {0, 0, 1}, {2, 0, 3}, {4, 1, 0}, {9, 1, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.cursor);
        QList<QInputMethodEvent::Attribute> attributes;
        if (k.cursor >= 0)
            attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, k.cursor, 1);
        QInputMethodEvent preedit(reading, attributes);
        QCoreApplication::sendEvent(view, &preedit);
        // The rectangle means nothing if the view did not take the preedit, so the case stops
        // here.
        ASSERT_EQ(view->preedit(), reading);

        const QRectF cell = view->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
        EXPECT_NEAR(cell.center().x(), view->columnCentre(k.column), 1.0);
        EXPECT_NEAR(cell.width(), view->columnWidth(), 1.0);
        EXPECT_NEAR(cell.top(), 4 + 20 * k.cell, 1.0);
        EXPECT_NEAR(cell.height(), 20, 1) << "one character cell, not the column's width";
        // What the platform's input method reads to place its candidate window: the same cell
        // in window coordinates.
        const QRectF told = QGuiApplication::inputMethod()->cursorRectangle();
        // The view's offset inside its window is added, since the two rectangles agree just when
        // that is counted.
        EXPECT_EQ(told, QRectF(cell.translated(view->mapTo(view->window(), QPoint(0, 0)))));
    }

    // Committing leaves the caret after the inserted text, in the document again.
    QInputMethodEvent commit;
    commit.setCommitString(reading);
    QCoreApplication::sendEvent(view, &commit);
    EXPECT_EQ(e.edit.toPlainText(), QStringLiteral("日にほんご本"));
    // One character before the caret and four committed make position 5, so the caret stays at the
    // top of the second column, where it stood at the end of the preedit.
    const QRectF cell = view->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_NEAR(cell.center().x(), view->columnCentre(1), 1.0);
    EXPECT_NEAR(cell.top(), 4, 1.0);
}
