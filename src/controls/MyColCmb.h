#pragma once
// A box showing one colour that drops down a small grid of 48 colours (and the transparent and
// other-colour cells) in a pop-up window under itself.

#include <QPointer>
#include <QWidget>

class TMyColorGrid;

class TMyColorComboBox : public QWidget {
    Q_OBJECT
public:
    explicit TMyColorComboBox(QWidget* parent = nullptr);
    ~TMyColorComboBox() override;

    quint32 Color() const { return m_color; }
    // Repaints and always notifies, also for the colour already shown; -1 is taken as white.
    void SetColor(quint32 color);

    bool DropDown() const { return m_popup != nullptr; }
    void SetDropDown(bool open);

    bool ShowTransparent() const { return m_showTransparent; }
    void SetShowTransparent(bool on);
    bool ShowOtherColor() const { return m_showOther; }
    void SetShowOtherColor(bool on);

    // The open drop-down's grid (nullptr when closed).
    TMyColorGrid* DropDownGrid() const { return m_grid; }
    QWidget* DropDownForm() const { return m_popup; }

    // Where the drop-down goes for a box at a screen position: below it, or above it when it
    // would reach the screen's bottom, right-aligned when it would reach the right edge.
    static QRect DropDownGeometry(QPoint boxScreenPos, QSize boxSize, const QRect& screen, bool showOther,
                                  bool showTransparent);

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openDropDown();
    void closeDropDown();
    void pressed();

    quint32 m_color = 0;
    bool m_showTransparent = true;
    bool m_showOther = true;
    bool m_focused = false;
    QPointer<QWidget> m_popup;
    TMyColorGrid* m_grid = nullptr;
};
