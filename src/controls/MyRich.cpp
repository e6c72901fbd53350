#include "controls/MyRich.h"

#include "platform/Application.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

// Vertical view -----------------------------------------------------------------------------------

TVerticalTextView::TVerticalTextView(QTextDocument* document, QWidget* parent)
    : QWidget(parent), m_document(document), m_cursor(document)
{
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    connect(document, &QTextDocument::contentsChanged, this, [this] {
        relayout();
        update();
    });
    relayout();
}

void TVerticalTextView::setTextCursor(const QTextCursor& cursor)
{
    m_cursor = cursor;
    m_preedit.clear();
    relayout();
    ensureCaretVisible();
    update();
}

void TVerticalTextView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
        update();
    }
}

void TVerticalTextView::resizeEvent(QResizeEvent*)
{
    // The columns break anew at the new height, and the scroll that brought the caret into the
    // old width may now push columns off the new one.
    relayout();
    ensureCaretVisible();
}

void TVerticalTextView::relayout()
{
    if (!m_rawFont.isValid() || m_rawFontOf != font()) {
        // The face the font gives for Japanese: a Latin-only face, as the desktop's default
        // may be, would draw every kana and kanji as an empty box.
        m_rawFont = QRawFont::fromFont(font(), QFontDatabase::Japanese);
        m_rawFontOf = font();
        m_shaper = std::make_unique<VerticalShaper>(m_rawFont);
        m_blocks.clear();
    }
    m_columnWidth = std::ceil(m_rawFont.ascent() + m_rawFont.descent()) + 4;
    const qreal lineLength = std::max<qreal>(1, height() - 2 * Margin);
    // Blocks whose shown text did not change keep their shaping.
    QHash<QString, VerticalGlyphRun> shaped;
    for (BlockLayout& old : m_blocks)
        shaped.insert(old.text, std::move(old.run));
    m_blocks.clear();
    m_columns.clear();
    const QTextBlock cursorBlock = m_cursor.block();
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        BlockLayout layout;
        layout.position = block.position();
        QString text = block.text();
        layout.length = int(text.size());
        if (!m_preedit.isEmpty() && block == cursorBlock) {
            layout.preeditAt = m_cursor.positionInBlock();
            text.insert(layout.preeditAt, m_preedit);
        }
        const auto reuse = shaped.find(text);
        layout.run = reuse != shaped.end() ? std::move(*reuse) : VerticalGlyphRun(*m_shaper, text);
        if (reuse != shaped.end())
            shaped.erase(reuse);
        layout.text = text;
        const std::vector<qreal>& pos = layout.run.positions();
        const int blockIndex = int(m_blocks.size());
        const int n = int(text.size());
        int start = 0;
        // Break into columns where the next character would run past the column's end.
        for (int i = 0; i < n; ++i) {
            if (i > start && pos[size_t(i) + 1] - pos[size_t(start)] > lineLength) {
                m_columns.push_back({blockIndex, start, i, 0, 0});
                start = i;
            }
        }
        m_columns.push_back({blockIndex, start, n, 0, 0});
        m_blocks.push_back(std::move(layout));
    }
    // Glyph ranges of the columns (glyphs come in text order).
    for (Column& c : m_columns) {
        const auto& glyphs = m_blocks[size_t(c.block)].run.glyphs();
        size_t g = 0;
        while (g < glyphs.size() && glyphs[g].cluster < c.first)
            ++g;
        c.firstGlyph = g;
        while (g < glyphs.size() && glyphs[g].cluster < c.last)
            ++g;
        c.lastGlyph = g;
    }
}

qreal TVerticalTextView::columnCentre(int index) const
{
    return width() - Margin - m_columnWidth * (index + 0.5) + m_scroll;
}

int TVerticalTextView::displayIndex(const BlockLayout& block, int documentPosition) const
{
    const int inBlock = std::clamp(documentPosition - block.position, 0, block.length);
    if (block.preeditAt >= 0 && inBlock >= block.preeditAt)
        return inBlock + int(m_preedit.size());
    return inBlock;
}

int TVerticalTextView::documentPosition(const BlockLayout& block, int index) const
{
    if (block.preeditAt >= 0 && index > block.preeditAt)
        index = std::max(block.preeditAt, index - int(m_preedit.size()));
    return block.position + std::clamp(index, 0, block.length);
}

std::pair<int, qreal> TVerticalTextView::locate(int position) const
{
    int b = 0;
    for (size_t i = 0; i < m_blocks.size(); ++i)
        if (m_blocks[i].position <= position)
            b = int(i);
    return locateDisplay(b, displayIndex(m_blocks[size_t(b)], position));
}

std::pair<int, qreal> TVerticalTextView::locateDisplay(int b, int d) const
{
    const BlockLayout& block = m_blocks[size_t(b)];
    const std::vector<qreal>& pos = block.run.positions();
    int found = -1;
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const Column& col = m_columns[c];
        if (col.block != b)
            continue;
        found = int(c);
        if (d < col.last)
            break;
    }
    if (found < 0)
        return {0, 0};
    const Column& col = m_columns[size_t(found)];
    return {found, pos[size_t(d)] - pos[size_t(col.first)]};
}

std::pair<int, qreal> TVerticalTextView::caretLocation() const
{
    // While a reading is being composed the caret is where the input method puts it in it.
    if (!m_preedit.isEmpty())
        for (size_t b = 0; b < m_blocks.size(); ++b)
            if (m_blocks[b].preeditAt >= 0)
                return locateDisplay(int(b), m_blocks[b].preeditAt + std::clamp(m_preeditCursor, 0, int(m_preedit.size())));
    return locate(m_cursor.position());
}

QRect TVerticalTextView::caretRect() const
{
    if (m_blocks.empty())
        return {};
    const auto [column, along] = caretLocation();
    const qreal left = columnCentre(column) - m_columnWidth / 2;
    return QRect(int(left), int(Margin + along) - 1, int(m_columnWidth), 2);
}

int TVerticalTextView::positionAt(QPoint point) const
{
    if (m_columns.empty())
        return 0;
    const int k = std::clamp(int(std::floor((width() - Margin + m_scroll - point.x()) / m_columnWidth)), 0,
                             int(m_columns.size()) - 1);
    const Column& col = m_columns[size_t(k)];
    const BlockLayout& block = m_blocks[size_t(col.block)];
    const std::vector<qreal>& pos = block.run.positions();
    const qreal along = point.y() - Margin + pos[size_t(col.first)];
    for (int i = col.first; i < col.last; ++i)
        if (along < (pos[size_t(i)] + pos[size_t(i) + 1]) / 2)
            return documentPosition(block, i);
    return documentPosition(block, col.last);
}

void TVerticalTextView::ensureCaretVisible()
{
    if (m_blocks.empty())
        return;
    // Never scrolled further than the last column needs: with room for every column none is
    // pushed off, the first one at the right edge.
    const qreal content = 2 * Margin + m_columnWidth * qreal(m_columns.size());
    m_scroll = std::clamp<qreal>(m_scroll, 0, std::max<qreal>(0, content - width()));
    const int column = caretLocation().first;
    const qreal left = columnCentre(column) - m_columnWidth / 2;
    const qreal right = left + m_columnWidth;
    if (left < 0)
        m_scroll -= left;
    else if (right > width() && m_scroll > 0)
        m_scroll = std::max<qreal>(0, m_scroll - (right - width()));
    // The input method places its candidate window by the caret.
    updateMicroFocus(Qt::ImCursorRectangle);
}

void TVerticalTextView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    const int selStart = m_cursor.selectionStart();
    const int selEnd = m_cursor.selectionEnd();
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const Column& col = m_columns[c];
        const qreal centre = columnCentre(int(c));
        if (centre + m_columnWidth < 0 || centre - m_columnWidth > width())
            continue;
        const BlockLayout& block = m_blocks[size_t(col.block)];
        const std::vector<qreal>& pos = block.run.positions();
        const qreal top = Margin - pos[size_t(col.first)];
        QRectF selected;
        if (selStart != selEnd) {
            const int a = std::clamp(displayIndex(block, selStart), col.first, col.last);
            const int b = std::clamp(displayIndex(block, selEnd), col.first, col.last);
            if (b > a)
                selected = QRectF(centre - m_columnWidth / 2, top + pos[size_t(a)], m_columnWidth,
                                  pos[size_t(b)] - pos[size_t(a)]);
        }
        if (!selected.isEmpty())
            p.fillRect(selected, palette().color(QPalette::Highlight));
        p.setPen(palette().color(QPalette::Text));
        block.run.draw(p, centre, top, col.firstGlyph, col.lastGlyph);
        if (!selected.isEmpty()) {
            // The selected characters again, in the highlighted text's colour.
            p.save();
            p.setClipRect(selected);
            p.setPen(palette().color(QPalette::HighlightedText));
            block.run.draw(p, centre, top, col.firstGlyph, col.lastGlyph);
            p.restore();
        }
        if (block.preeditAt >= 0) {
            // The text being composed is marked by a line beside it.
            const int a = std::clamp(block.preeditAt, col.first, col.last);
            const int b = std::clamp(block.preeditAt + int(m_preedit.size()), col.first, col.last);
            if (b > a) {
                const qreal x = centre - m_columnWidth / 2 + 1;
                p.drawLine(QPointF(x, top + pos[size_t(a)]), QPointF(x, top + pos[size_t(b)]));
            }
        }
    }
    if (hasFocus())
        p.fillRect(caretRect(), palette().color(QPalette::Text));
}

void TVerticalTextView::moveAcross(int direction, QTextCursor::MoveMode mode)
{
    const auto [column, along] = locate(m_cursor.position());
    const int target = column + direction;
    if (target < 0 || target >= int(m_columns.size()))
        return;
    const QPoint point(int(columnCentre(target)), int(Margin + along));
    m_cursor.setPosition(positionAt(point), mode);
}

void TVerticalTextView::keyPressEvent(QKeyEvent* event)
{
    runGuarded([&] {
        const auto mode = (event->modifiers() & Qt::ShiftModifier) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
        if (event == QKeySequence::Undo)
            m_document->undo(&m_cursor);
        else if (event == QKeySequence::Redo)
            m_document->redo(&m_cursor);
        else if (event == QKeySequence::SelectAll)
            m_cursor.select(QTextCursor::Document);
        else if (event == QKeySequence::Copy || event == QKeySequence::Cut) {
            if (m_cursor.hasSelection()) {
                QGuiApplication::clipboard()->setText(m_cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n'));
                if (event == QKeySequence::Cut)
                    m_cursor.removeSelectedText();
            }
        } else if (event == QKeySequence::Paste)
            m_cursor.insertText(QGuiApplication::clipboard()->text());
        else {
            switch (event->key()) {
            case Qt::Key_Up: m_cursor.movePosition(QTextCursor::PreviousCharacter, mode); break;
            case Qt::Key_Down: m_cursor.movePosition(QTextCursor::NextCharacter, mode); break;
            case Qt::Key_Left: moveAcross(1, mode); break;
            case Qt::Key_Right: moveAcross(-1, mode); break;
            case Qt::Key_Home: m_cursor.movePosition(QTextCursor::StartOfBlock, mode); break;
            case Qt::Key_End: m_cursor.movePosition(QTextCursor::EndOfBlock, mode); break;
            case Qt::Key_Backspace: m_cursor.deletePreviousChar(); break;
            case Qt::Key_Delete: m_cursor.deleteChar(); break;
            case Qt::Key_Return:
            case Qt::Key_Enter: m_cursor.insertBlock(); break;
            default: {
                const QString text = event->text();
                if (text.isEmpty() || !text.at(0).isPrint() || (event->modifiers() & Qt::ControlModifier)) {
                    QWidget::keyPressEvent(event);
                    return;
                }
                m_cursor.insertText(text);
            }
            }
        }
        event->accept();
        ensureCaretVisible();
        update();
    });
}

void TVerticalTextView::mousePressEvent(QMouseEvent* event)
{
    runGuarded([&] {
        if (event->button() != Qt::LeftButton)
            return;
        setFocus(Qt::MouseFocusReason);
        const auto mode = (event->modifiers() & Qt::ShiftModifier) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
        m_cursor.setPosition(positionAt(event->position().toPoint()), mode);
        updateMicroFocus(Qt::ImCursorRectangle);
        update();
    });
}

void TVerticalTextView::mouseMoveEvent(QMouseEvent* event)
{
    runGuarded([&] {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        m_cursor.setPosition(positionAt(event->position().toPoint()), QTextCursor::KeepAnchor);
        update();
    });
}

void TVerticalTextView::inputMethodEvent(QInputMethodEvent* event)
{
    runGuarded([&] {
        if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
            if (event->replacementLength() > 0) {
                m_cursor.setPosition(m_cursor.position() + event->replacementStart());
                m_cursor.setPosition(m_cursor.position() + event->replacementLength(), QTextCursor::KeepAnchor);
            }
            m_cursor.insertText(event->commitString());
        }
        m_preedit = event->preeditString();
        m_preeditCursor = int(m_preedit.size());
        for (const QInputMethodEvent::Attribute& a : event->attributes())
            if (a.type == QInputMethodEvent::Cursor)
                m_preeditCursor = std::clamp(a.start, 0, int(m_preedit.size()));
        relayout();
        ensureCaretVisible();
        update();
        event->accept();
    });
}

QVariant TVerticalTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: {
        // The cell of the next character: the column's width and one em down from the caret, so
        // that a candidate window placed under it starts right below that cell, not part-way
        // into the character after it.
        const QRect caret = caretRect();
        if (caret.isNull())
            return QRectF();
        const int em = std::clamp(int(std::lround(m_rawFont.pixelSize())), 2, std::max(2, int(m_columnWidth)));
        return QRectF(caret.left(), caret.top() + 1, caret.width(), em);
    }
    case Qt::ImFont: return font();
    case Qt::ImCursorPosition: return m_cursor.positionInBlock();
    case Qt::ImAnchorPosition: return m_cursor.anchor() - m_cursor.block().position();
    case Qt::ImSurroundingText: return m_cursor.block().text();
    case Qt::ImCurrentSelection: return m_cursor.selectedText();
    default: return QWidget::inputMethodQuery(query);
    }
}

// The editor ------------------------------------------------------------------------------------

TMyRichEdit::TMyRichEdit(QWidget* parent) : QWidget(parent), m_document(new QTextDocument(this))
{
    m_document->setDocumentLayout(new QPlainTextDocumentLayout(m_document));
    m_horizontal = new QPlainTextEdit(this);
    m_horizontal->setDocument(m_document);
    m_vertical = new TVerticalTextView(m_document, this);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_horizontal);
    m_stack->addWidget(m_vertical);
    m_stack->setCurrentWidget(m_horizontal);
    setFocusProxy(m_horizontal);
}

TMyRichEdit::~TMyRichEdit()
{
    // The views go before the document they show.
    delete m_stack;
    delete m_horizontal;
    delete m_vertical;
}

void TMyRichEdit::SetEditStyle(TEditStyle style)
{
    if (style == m_style)
        return;
    const QTextCursor cursor = textCursor();
    const bool focused = m_horizontal->hasFocus() || m_vertical->hasFocus();
    m_style = style;
    if (style == TEditStyle::esVertical) {
        m_vertical->setFont(m_horizontal->font());
        m_vertical->setTextCursor(cursor);
        m_stack->setCurrentWidget(m_vertical);
        setFocusProxy(m_vertical);
    } else {
        m_horizontal->setTextCursor(cursor);
        m_stack->setCurrentWidget(m_horizontal);
        setFocusProxy(m_horizontal);
    }
    if (focused)
        setFocus();
}

QTextCursor TMyRichEdit::textCursor() const
{
    return m_style == TEditStyle::esVertical ? m_vertical->textCursor() : m_horizontal->textCursor();
}

void TMyRichEdit::setTextCursor(const QTextCursor& cursor)
{
    if (m_style == TEditStyle::esVertical)
        m_vertical->setTextCursor(cursor);
    else
        m_horizontal->setTextCursor(cursor);
}

QString TMyRichEdit::toPlainText() const
{
    return m_document->toPlainText();
}

void TMyRichEdit::setPlainText(const QString& text)
{
    m_horizontal->setPlainText(text);
}
