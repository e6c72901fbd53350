// The rich edit writing horizontally and vertically.

#include "controls/MyRich.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>

namespace {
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
    ASSERT_EQ(view->columnCount(), 2);
    EXPECT_GT(view->columnCentre(0), view->columnCentre(1)) << "the first column is at the right";
    EXPECT_GT(view->columnCentre(0), 150);
    const auto& second = view->blockRun(1).glyphs();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_FALSE(second[0].upright);
    EXPECT_TRUE(view->blockRun(0).glyphs()[0].upright);

    const QImage image = view->grab().toImage();
    const qreal half = view->columnWidth() / 2;
    EXPECT_GT(inkInColumn(image, view->columnCentre(0), half), 20);
    EXPECT_GT(inkInColumn(image, view->columnCentre(1), half), 10);
    EXPECT_EQ(inkInColumn(image, view->columnCentre(3), half), 0);
}

TEST(MyRichEdit, LongParagraphsWrapIntoColumns)
{
    Editor e;
    e.edit.SetEditStyle(TEditStyle::esVertical);
    e.edit.setPlainText(QString(20, QChar(0x3042)));
    TVerticalTextView* view = e.edit.verticalView();
    // 120 pixels less the margins hold five 20-pixel characters.
    ASSERT_EQ(view->columnCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->column(i).last - view->column(i).first, 5) << i;
}

TEST(MyRichEdit, SwitchingKeepsTextCursorAndUndo)
{
    Editor e;
    e.edit.setFocus();
    QTest::keyClicks(e.edit.horizontalView(), "abc");
    QTextCursor c = e.edit.textCursor();
    c.setPosition(1);
    c.setPosition(2, QTextCursor::KeepAnchor);
    e.edit.setTextCursor(c);
    e.edit.SetEditStyle(TEditStyle::esVertical);
    EXPECT_EQ(e.edit.textCursor().anchor(), 1);
    EXPECT_EQ(e.edit.textCursor().position(), 2);
    TVerticalTextView* view = e.edit.verticalView();
    view->setFocus();
    QTest::keyClicks(view, "X");
    EXPECT_EQ(e.edit.toPlainText(), QStringLiteral("aXc"));
    QTest::keyClick(view, Qt::Key_Up);  // back over X
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(e.edit.toPlainText(), QStringLiteral("Xc"));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.edit.toPlainText(), QStringLiteral("aXc"));
    e.edit.SetEditStyle(TEditStyle::esHorizontal);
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
    const QRect before = view->caretRect();

    QInputMethodEvent preedit(QStringLiteral("にほん"), {});
    QCoreApplication::sendEvent(view, &preedit);
    EXPECT_EQ(e.edit.toPlainText(), QStringLiteral("日本"));
    EXPECT_EQ(view->blockRun(0).glyphs().size(), 5u) << "the preedit is shown in the text";
    EXPECT_GT(view->caretRect().top(), before.top());
    EXPECT_FALSE(view->inputMethodQuery(Qt::ImCursorRectangle).toRectF().isEmpty());

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("二"));
    QCoreApplication::sendEvent(view, &commit);
    EXPECT_EQ(e.edit.toPlainText(), QStringLiteral("日二本"));
    EXPECT_TRUE(view->preedit().isEmpty());
    EXPECT_EQ(view->textCursor().position(), 2);
}

TEST(MyRichEdit, MouseAndColumnKeys)
{
    Editor e;
    e.edit.setPlainText(QStringLiteral("あいう\nかきく"));
    e.edit.SetEditStyle(TEditStyle::esVertical);
    TVerticalTextView* view = e.edit.verticalView();
    // A click in the second column, beside the second character.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(int(view->columnCentre(1)), 4 + 20 + 12));
    EXPECT_EQ(view->textCursor().position(), 6);
    QTest::keyClick(view, Qt::Key_Right);  // to the column on the right, same height
    EXPECT_EQ(view->textCursor().position(), 2);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("う"));
}
