#pragma once
// A text editor that writes horizontally or vertically. One document is shown either by a
// plain text editor or, vertically, by TVerticalTextView: columns from right to left,
// full-width characters upright, half-width ones turned. Switching keeps the text, the cursor
// and the undo history.

#include "platform/VerticalGlyphRun.h"

#include <QTextCursor>
#include <QWidget>

class QPlainTextEdit;
class QStackedLayout;
class QTextDocument;

enum class TEditStyle { esHorizontal, esVertical };

class TVerticalTextView : public QWidget {
    Q_OBJECT
public:
    struct Column {
        int block = 0;          // index into the block table
        int first = 0;          // first displayed text position of the block in it
        int last = 0;           // one past the last
        size_t firstGlyph = 0;
        size_t lastGlyph = 0;
    };

    TVerticalTextView(QTextDocument* document, QWidget* parent = nullptr);

    QTextCursor textCursor() const { return m_cursor; }
    void setTextCursor(const QTextCursor& cursor);
    const QString& preedit() const { return m_preedit; }

    // Lays the document out again (done on every change; public for measuring).
    void relayout();
    int columnCount() const { return int(m_columns.size()); }
    const Column& column(int index) const { return m_columns.at(size_t(index)); }
    const VerticalGlyphRun& blockRun(int block) const { return m_blocks.at(size_t(block)).run; }
    // The centre line of a column in widget coordinates.
    qreal columnCentre(int index) const;
    qreal columnWidth() const { return m_columnWidth; }
    QRect caretRect() const;
    // What the input method asks: the caret rectangle places its candidate window.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct BlockLayout {
        int position = 0;      // document position of the block
        int length = 0;        // its text length (without the preedit)
        int preeditAt = -1;    // where the preedit is shown in it, or -1
        QString text;          // the text shown (with the preedit)
        VerticalGlyphRun run;
    };

    // Display position in a block for a document position, and back.
    int displayIndex(const BlockLayout& block, int documentPosition) const;
    int documentPosition(const BlockLayout& block, int displayIndex) const;
    // The column and the distance down it where a document position lies.
    std::pair<int, qreal> locate(int position) const;
    int positionAt(QPoint point) const;
    void ensureCaretVisible();
    void moveAcross(int direction, QTextCursor::MoveMode mode);

    QTextDocument* m_document;
    QTextCursor m_cursor;
    QString m_preedit;
    QRawFont m_rawFont;
    QFont m_rawFontOf;
    std::unique_ptr<VerticalShaper> m_shaper;
    std::vector<BlockLayout> m_blocks;
    std::vector<Column> m_columns;
    qreal m_columnWidth = 0;
    qreal m_scroll = 0;   // columns pushed right when the caret goes past the left edge
    static constexpr int Margin = 4;
};

class TMyRichEdit : public QWidget {
    Q_OBJECT
public:
    explicit TMyRichEdit(QWidget* parent = nullptr);
    ~TMyRichEdit() override;

    TEditStyle EditStyle() const { return m_style; }
    void SetEditStyle(TEditStyle style);

    QTextDocument* document() const { return m_document; }
    QTextCursor textCursor() const;
    void setTextCursor(const QTextCursor& cursor);
    QString toPlainText() const;
    void setPlainText(const QString& text);

    QPlainTextEdit* horizontalView() const { return m_horizontal; }
    TVerticalTextView* verticalView() const { return m_vertical; }

private:
    TEditStyle m_style = TEditStyle::esHorizontal;
    QTextDocument* m_document;
    QPlainTextEdit* m_horizontal;
    TVerticalTextView* m_vertical;
    QStackedLayout* m_stack;
};
