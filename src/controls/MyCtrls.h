#pragma once
// Radio choices without automatic exclusion, so that "nothing chosen" (-1) stays reachable.
//
// TMyGroupBox holds TMyRadioButtons, each carrying an order number; the box's ItemIndex is the
// order number of the checked button. TMyRadioGroup builds its own buttons from a list of
// items and lays them out in columns; with a caption it serves as the plain radio group.

#include <QGroupBox>
#include <QKeyEvent>
#include <QRadioButton>

class TMyGroupBox;
class TMyRadioGroup;

class TMyRadioButton : public QRadioButton {
    Q_OBJECT
public:
    TMyRadioButton(int order, const QString& text, QWidget* parent = nullptr);
    int Order() const { return m_order; }

protected:
    // A click checks, never unchecks.
    void nextCheckState() override;

private:
    int m_order;
};

class TMyGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TMyGroupBox(QWidget* parent = nullptr);

    int ItemIndex() const { return m_itemIndex; }
    // Checks the buttons whose order is i and unchecks the others; -1 when none matched.
    void SetItemIndex(int index);

signals:
    // A button was clicked.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    friend class TMyRadioButton;
    void buttonClicked(TMyRadioButton* button);

    int m_itemIndex = -1;
};

// A button of a TMyRadioGroup: its keys go to the group first, and it changes the choice only
// while the group allows modification.
class TGroupButton : public QRadioButton {
    Q_OBJECT
public:
    TGroupButton(TMyRadioGroup* group);

protected:
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TMyRadioGroup* m_group;
};

class TMyRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TMyRadioGroup(QWidget* parent = nullptr);

    const QStringList& Items() const { return m_items; }
    void SetItems(const QStringList& items);

    int ItemIndex() const { return m_itemIndex; }
    // Clamped to -1 .. count - 1.
    void SetItemIndex(int index);

    int Columns() const { return m_columns; }
    // Clamped to 1 .. 16.
    void SetColumns(int columns);

    // Shown above the buttons when not empty.
    void SetCaption(const QString& caption);

    const std::vector<TGroupButton*>& Buttons() const { return m_buttons; }

    // Whether the user may change the choice; a group bound to read-only data answers false.
    virtual bool CanModify() const { return true; }

    // Room for every button at its own size hint, in the group's rows and columns.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

signals:
    void clicked();
    // A key pressed on one of the buttons, before the button handles it; accepting the event
    // takes the key away from the button.
    void keyPressed(QKeyEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TGroupButton;
    void buttonClicked(TGroupButton* button);
    void rebuild();
    void arrange();

    QStringList m_items;
    std::vector<TGroupButton*> m_buttons;
    int m_itemIndex = -1;
    int m_columns = 1;
};
