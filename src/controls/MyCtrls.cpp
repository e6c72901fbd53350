/*
 * Two kinds of radio group whose choice is kept as a number, with -1 for none. A click passes from
 * the button to its owner, which updates the checks and its index and then emits clicked, so
 * listeners read the new choice. Because automatic exclusion is off, the owners uncheck the old
 * button themselves. In TMyRadioGroup the items, the buttons and the index must stay in step:
 * SetItems adjusts the index, rebuild matches the buttons to the items, and arrange places them.
 */
#include "controls/MyCtrls.h"

#include "platform/Application.h"

#include <QChildEvent>
#include <QPainter>

namespace {
// The frame of both group kinds, drawn without a caption line: a light frame shifted one pixel
// down and right under a dark one.
void paintGroupFrame(QWidget* w)
{
    QPainter p(w);
    const QPalette& pal = w->palette();
    p.setPen(pal.color(QPalette::Light));
    p.drawRect(1, 1, w->width() - 2, w->height() - 2);
    p.setPen(pal.color(QPalette::Dark));
    // Drawn second so that dark wins where the frames cross. With a one-pixel pen and a width of
    // 100, the light frame spans columns 1 to 99 and the dark one 0 to 98.
    p.drawRect(0, 0, w->width() - 2, w->height() - 2);
}
} // namespace

TMyRadioButton::TMyRadioButton(int order, const QString& text, QWidget* parent)
    : QRadioButton(text, parent), m_order(order)
{
    // Qt refuses to uncheck the checked button of an auto-exclusive set, which would make -1
    // unreachable.
    setAutoExclusive(false);
    connect(this, &QAbstractButton::clicked, this, [this] {
        runGuarded([this] {
            if (auto* box = qobject_cast<TMyGroupBox*>(parentWidget()))
                box->buttonClicked(this);
        });
    });
}

void TMyRadioButton::nextCheckState()
{
    setChecked(true);
}

TMyGroupBox::TMyGroupBox(QWidget* parent) : QGroupBox(parent) {}

void TMyGroupBox::SetItemIndex(int index)
{
    if (index == m_itemIndex)
        return;
    bool matched = false;
    for (auto* button : findChildren<TMyRadioButton*>(Qt::FindDirectChildrenOnly)) {
        // Orders need not be unique or consecutive. With orders 10 and 20, asking for 15 unchecks
        // both and stores -1.
        const bool mine = button->Order() == index;
        button->setChecked(mine);
        matched |= mine;
    }
    m_itemIndex = matched ? index : -1;
}

void TMyGroupBox::buttonClicked(TMyRadioButton* button)
{
    SetItemIndex(button->Order());
    emit clicked();
}

void TMyGroupBox::childEvent(QChildEvent* event)
{
    QGroupBox::childEvent(event);
    // This serves finished buttons moved into the box. For one constructed with the box as its
    // parent, the cast fails because only its base part exists yet; its own constructor makes the
    // setting.
    if (event->added())
        if (auto* button = qobject_cast<TMyRadioButton*>(event->child()))
            button->setAutoExclusive(false);
}

void TMyGroupBox::paintEvent(QPaintEvent*)
{
    paintGroupFrame(this);
}

TGroupButton::TGroupButton(TMyRadioGroup* group) : QRadioButton(group), m_group(group)
{
    setAutoExclusive(false);
    connect(this, &QAbstractButton::clicked, group, [this, group] {
        runGuarded([&] {
            // Qt emits clicked even when nextCheckState left the button alone, so permission is
            // asked again here.
            if (group->CanModify())
                group->buttonClicked(this);
        });
    });
}

void TGroupButton::nextCheckState()
{
    if (m_group->CanModify())
        setChecked(true);
}

void TGroupButton::keyPressEvent(QKeyEvent* event)
{
    bool taken = false;
    runGuarded([&] {
        // Key events arrive accepted; clearing the flag first means that an accepted event
        // afterwards was taken by a keyPressed handler.
        event->ignore();
        emit m_group->keyPressed(event);
        taken = event->isAccepted();
        // Space and Backspace would change the choice.
        if (!taken && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Backspace) && !m_group->CanModify())
            taken = true;
    });
    if (taken) {
        event->accept();
        return;
    }
    QRadioButton::keyPressEvent(event);
}

TMyRadioGroup::TMyRadioGroup(QWidget* parent) : QGroupBox(parent) {}

void TMyRadioGroup::SetItems(const QStringList& items)
{
    m_items = items;
    // Must precede rebuild, which checks buttons by this index. Going from five items to three
    // turns index 4 into 2, and an empty list gives -1.
    if (m_itemIndex >= m_items.size())
        m_itemIndex = int(m_items.size()) - 1;
    rebuild();
}

void TMyRadioGroup::rebuild()
{
    // Buttons are added and removed at the end only, so the remaining ones keep their position and
    // pointer. New ones stay hidden until arrange has given them a place.
    while (m_buttons.size() > size_t(m_items.size())) {
        delete m_buttons.back();
        m_buttons.pop_back();
    }
    while (m_buttons.size() < size_t(m_items.size())) {
        auto* button = new TGroupButton(this);
        button->hide();
        m_buttons.push_back(button);
    }
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setText(m_items.at(qsizetype(i)));
        m_buttons[i]->setChecked(int(i) == m_itemIndex);
    }
    updateGeometry();
    arrange();
}

void TMyRadioGroup::arrange()
{
    if (m_buttons.empty())
        return;
    const int count = int(m_buttons.size());
    // Rounded up: 7 buttons in 3 columns need 3 rows. Cells fill downwards first, so button 4
    // lands in column 1, row 1.
    const int rows = (count + m_columns - 1) / m_columns;
    if (!title().isEmpty()) {
        // Under the caption and inside the frame, as the style draws them.
        const QRect room = contentsRect();
        const int columnWidth = room.width() / m_columns;
        const int rowHeight = room.height() / rows;
        const int top = room.top() + (room.height() % rows) / 2;
        for (int i = 0; i < count; ++i) {
            m_buttons[size_t(i)]->setGeometry(room.left() + (i / rows) * columnWidth, top + (i % rows) * rowHeight,
                                              columnWidth, rowHeight);
            m_buttons[size_t(i)]->show();
        }
        return;
    }
    const int h = height();
    const int columnWidth = (width() - 10) / m_columns;
    const int rowHeight = std::max(0, h - 5) / rows;
    // Half of the height left over by the division goes above the first row. A height of 50 with 4
    // rows gives rows of 11, a remainder of 1 and a top margin of 2.
    const int topMargin = (std::max(0, h - 5) % rows) / 2 + 2;
    for (int i = 0; i < count; ++i) {
        m_buttons[size_t(i)]->setGeometry((i / rows) * columnWidth + 8, (i % rows) * rowHeight + topMargin,
                                          columnWidth, rowHeight);
        m_buttons[size_t(i)]->show();
    }
}

QSize TMyRadioGroup::minimumSizeHint() const
{
    const QSize own = QGroupBox::minimumSizeHint();
    if (m_buttons.empty())
        return own;
    QSize button;
    for (const TGroupButton* b : m_buttons)
        button = button.expandedTo(b->sizeHint());
    const int count = int(m_buttons.size());
    const int rows = (count + m_columns - 1) / m_columns;
    QSize need(m_columns * button.width(), rows * button.height());
    if (title().isEmpty()) {
        // The same 10 and 5 pixels that arrange takes off when there is no caption; the two places
        // must agree.
        need += QSize(10, 5);
    } else {
        const QMargins m = contentsMargins();
        need += QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    return need.expandedTo(own);
}

QSize TMyRadioGroup::sizeHint() const { return minimumSizeHint(); }

void TMyRadioGroup::SetItemIndex(int index)
{
    // The upper bound is -1 when there are no buttons, so the stored index is either -1 or a valid
    // position in m_buttons.
    index = std::clamp(index, -1, int(m_buttons.size()) - 1);
    if (index == m_itemIndex)
        return;
    if (m_itemIndex >= 0)
        m_buttons[size_t(m_itemIndex)]->setChecked(false);
    m_itemIndex = index;
    if (index >= 0)
        m_buttons[size_t(index)]->setChecked(true);
}

void TMyRadioGroup::SetColumns(int columns)
{
    columns = std::clamp(columns, 1, 16);
    if (columns == m_columns)
        return;
    m_columns = columns;
    updateGeometry();
    arrange();
}

void TMyRadioGroup::SetCaption(const QString& caption)
{
    // An empty or filled title selects both the geometry in arrange and the frame in paintEvent,
    // hence the new layout.
    setTitle(caption);
    updateGeometry();
    arrange();
}

void TMyRadioGroup::buttonClicked(TGroupButton* button)
{
    const auto it = std::find(m_buttons.begin(), m_buttons.end(), button);
    if (it == m_buttons.end())
        return;
    SetItemIndex(int(it - m_buttons.begin()));
    emit clicked();
}

void TMyRadioGroup::paintEvent(QPaintEvent* event)
{
    if (!title().isEmpty()) {
        QGroupBox::paintEvent(event);
        return;
    }
    paintGroupFrame(this);
}

void TMyRadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    arrange();
}

void TMyRadioGroup::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    // The font changes the buttons' size hints and, with a caption, the room below it.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        arrange();
    }
}
