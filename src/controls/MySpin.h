#pragma once
// The integer spin edit and the up/down button pair.
//
// TMySpinEdit keeps its value as text and clamps it. Its change notification comes on a spin
// step at once, or when the focus leaves after typing; writing Value from the program never
// notifies.

#include <QAbstractSpinBox>
#include <QPixmap>
#include <QPointer>

class QToolButton;

class TMySpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TMySpinEdit(QWidget* parent = nullptr);

    int MinValue() const { return m_minValue; }
    void SetMinValue(int value)
    {
        m_minValue = value;
        updateGeometry();
    }
    int MaxValue() const { return m_maxValue; }
    void SetMaxValue(int value)
    {
        m_maxValue = value;
        updateGeometry();
    }
    int Increment() const { return m_increment; }
    void SetIncrement(int value) { m_increment = value; }
    bool EditorEnabled() const { return m_editorEnabled; }
    void SetEditorEnabled(bool on) { m_editorEnabled = on; }

    // The text as an integer; text that is not one reads as MinValue.
    int Value() const;
    // Shows the clamped value; does not notify.
    void SetValue(int value);

    // MaxValue below MinValue lets every value through.
    int Clamp(qint64 value) const;

    void stepBy(int steps) override;
    // Wide enough for the longest of its bounds and its text, and never below three digits.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The edit field.
    using QAbstractSpinBox::lineEdit;

signals:
    void changed();

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Keys the field refuses (see keyPressEvent); answers true when the key is dropped.
    bool refuseKey(QKeyEvent* event) const;
    void onTextChanged();
    void writeText(const QString& text);

    int m_minValue = 0;
    int m_maxValue = 0;
    int m_increment = 1;
    bool m_editorEnabled = true;
    bool m_typed = false;
    bool m_spun = false;
};

// Two stacked buttons, up over down, repeating while held. A press hands the focus to
// FocusControl (or to the pair itself); Space clicks the focused button and the arrow keys
// focus and click theirs.
class TMySpinButton : public QWidget {
    Q_OBJECT
public:
    explicit TMySpinButton(QWidget* parent = nullptr);

    QWidget* FocusControl() const { return m_focusControl; }
    void SetFocusControl(QWidget* control) { m_focusControl = control; }

    // A glyph holds NumGlyphs pictures side by side: normal, disabled, pressed, down. A null
    // picture puts the built-in arrow back with a count of 1.
    void SetUpGlyph(const QPixmap& glyph);
    void SetDownGlyph(const QPixmap& glyph);
    const QPixmap& UpGlyph() const { return m_glyph[0]; }
    const QPixmap& DownGlyph() const { return m_glyph[1]; }
    // Kept between 1 and 4.
    int UpNumGlyphs() const { return m_numGlyphs[0]; }
    void SetUpNumGlyphs(int count);
    int DownNumGlyphs() const { return m_numGlyphs[1]; }
    void SetDownNumGlyphs(int count);

    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }
    QToolButton* FocusedButton() const { return m_focused; }

signals:
    void upClick();
    void downClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class SpinArrowButton;
    void arrange();
    void setFocusedButton(QToolButton* button);
    // The picture of button 0 (up) or 1 (down) for its state.
    QPixmap glyphFor(int which, bool enabled, bool pressed) const;
    // The focused button shows the focus mark while the pair has the focus.
    bool showsFocusMark(const QToolButton* button) const { return button == m_focused && hasFocus(); }

    QToolButton* m_up;
    QToolButton* m_down;
    QToolButton* m_focused;
    QPointer<QWidget> m_focusControl;
    QPixmap m_glyph[2];
    int m_numGlyphs[2] = {1, 1};
};
