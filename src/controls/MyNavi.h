#pragma once
// A row of up to ten buttons (first, prior, next, last and six more) that reports which one
// was clicked; the print preview moves between pages with it.

#include <QFrame>
#include <QStringList>

#include <array>

class QAbstractButton;

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
// A set of buttons: bit n stands for button n.
using TButtonSet = unsigned;
inline constexpr TButtonSet AllNavigateButtons = 0x3FF;
constexpr TButtonSet NavigateSet(std::initializer_list<TNavigateBtn> buttons)
{
    TButtonSet set = 0;
    for (TNavigateBtn b : buttons)
        set |= 1u << b;
    return set;
}

class TMyNavigator : public QFrame {
    Q_OBJECT
public:
    static constexpr int MinButtonWidth = 20;
    static constexpr int MinButtonHeight = 18;

    explicit TMyNavigator(QWidget* parent = nullptr);

    TButtonSet VisibleButtons() const { return m_visible; }
    void SetVisibleButtons(TButtonSet set);
    TButtonSet EnabledButtons() const { return m_enabled; }
    void SetEnabledButtons(TButtonSet set);
    const QStringList& Hints() const { return m_hints; }
    void SetHints(const QStringList& hints);
    // A navigator placed by a layout keeps the width it is given and spreads the spare pixels.
    bool Aligned() const { return m_aligned; }
    void SetAligned(bool on);

    // Buttons are made when the navigator is first polished, only those shown; a hidden one
    // is made when asked for here.
    QAbstractButton* Button(TNavigateBtn which) const;
    TNavigateBtn FocusedButton() const { return m_focused; }

signals:
    void clicked(TNavigateBtn button);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange();
    void build();
    QAbstractButton* button(int which);
    QString hint(int which) const;  // the button's tool tip: its hint, if it has one
    void setFocusedButton(TNavigateBtn which);

    std::array<QAbstractButton*, 10> m_buttons{};
    QRect m_hiddenPlace;  // where hidden buttons wait: past the right edge
    bool m_built = false;
    TButtonSet m_visible = AllNavigateButtons;
    TButtonSet m_enabled = AllNavigateButtons;
    QStringList m_hints;
    TNavigateBtn m_focused = nbFirst;
    bool m_aligned = false;
    bool m_arranging = false;
};
