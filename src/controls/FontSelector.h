#pragma once
// Choosing a font name and a font size.
//
// TFontNameSelector and TFontSizeSelector sit over the text toolbar's two combo boxes.
// TFontSelector holds a current name and size for the character property form and shows them
// through two views: a one-line field with a menu of fonts grouped as Japanese, other and
// printer-only, and a size combo box. Sizes typed are checked (an integer from 1 to 72) when
// the box is left or an entry is clicked.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <memory>
#include <vector>

class QComboBox;
class QMenu;
class TFontSelector;
class TWinPaintBox;

// The warnings of the size boxes.
namespace FontSizeTexts {
inline QString notInteger() { return QStringLiteral("整数値を指定してください"); }
inline QString outOfRange() { return QStringLiteral("フォントサイズは１～７２を指定してください"); }
}

// The sizes offered: the toolbar takes the first 15, the selector all 16.
const std::vector<int>& PresetFontSizes();

class I_FontNameSelection {
public:
    virtual ~I_FontNameSelection() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setFontName(const QString& name) = 0;
};

class I_FontSizeSelection {
public:
    virtual ~I_FontSizeSelection() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual void updateSizeList() = 0;
    virtual void setFontSize(int size) = 0;
};

class TFontSelector : public QObject {
    Q_OBJECT
public:
    explicit TFontSelector(QObject* parent = nullptr);
    ~TFontSelector() override;

    const QString& FontName() const { return m_fontName; }
    int FontSize() const { return m_fontSize; }
    const std::vector<int>& SizeList() const { return m_sizes; }
    bool Enabled() const { return m_enabled; }
    bool SizeEnabled() const { return m_sizeEnabled; }

    // Program writes: no events.
    void SetFontName(const QString& name);
    void SetFontSize(int size);
    // The user's choices: the event follows a real change.
    void SelectFontName(const QString& name);
    void SelectFontSize(int size);
    void SetSizeEnabled(bool enabled);

    void SetNameSelection(std::shared_ptr<I_FontNameSelection> view);
    void SetSizeSelection(std::shared_ptr<I_FontSizeSelection> view);

    std::function<void(TFontSelector&)> OnNameChange;
    std::function<void(TFontSelector&)> OnSizeChange;

protected:
    // Fills the size list for the current name; here always the 16 preset sizes.
    virtual void RebuildSizeList();

private:
    bool m_enabled = true;
    bool m_sizeEnabled = true;
    std::shared_ptr<I_FontNameSelection> m_nameView;
    std::shared_ptr<I_FontSizeSelection> m_sizeView;
    QString m_fontName;
    int m_fontSize = 0;
    std::vector<int> m_sizes;
};

// The font menu: "日本語" and "英語他" built once, "プリンタ" built anew before each pop-up.
class TAbstractFontNameSelection : public I_FontNameSelection {
public:
    explicit TAbstractFontNameSelection(TFontSelector* selector);
    ~TAbstractFontNameSelection() override;
    void setEnabled(bool) override {}
    void setFontName(const QString&) override {}

    QMenu* Menu() const { return m_menu.get(); }
    // Rebuilds the printer group and checks the item of the shown name.
    void PreparePopup(const QString& shownName);

private:
    QMenu* addGroup(const QString& title, int groups);

    QPointer<TFontSelector> m_selector;
    std::unique_ptr<QMenu> m_menu;
    QMenu* m_printer = nullptr;
};

// The font name shown in a paint box whose click (or Alt+Down) pops the font menu up.
class TFontNameSelectionPaintBox : public TAbstractFontNameSelection {
public:
    TFontNameSelectionPaintBox(TWinPaintBox* box, bool tabStop, TFontSelector* selector);
    ~TFontNameSelectionPaintBox() override;
    void setEnabled(bool enabled) override;
    void setFontName(const QString& name) override;
    const QString& ShownName() const { return m_name; }
    void Popup();

private:
    void paint(QPainter& p);

    QPointer<TWinPaintBox> m_box;
    bool m_tabStop;
    QString m_name;
};

// The size check shared by both size boxes. Answers the new size to take, or nothing.
struct FontSizeCommit {
    // Shows the warnings and restores the box; one commit shows at most one warning.
    static std::optional<int> check(QComboBox* combo, int currentSize, bool& busy);
};

class TFontSizeSelectionCombo : public QObject, public I_FontSizeSelection {
    Q_OBJECT
public:
    TFontSizeSelectionCombo(QComboBox* combo, TFontSelector* selector);
    ~TFontSizeSelectionCombo() override;
    void setEnabled(bool enabled) override;
    void updateSizeList() override;
    void setFontSize(int size) override;

    // The form's own handlers, called when the box is entered and after every commit.
    std::function<void(QComboBox*)> OnEnter;
    std::function<void(QComboBox*)> OnExit;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commit();
    void listCommit();

    QPointer<QComboBox> m_combo;
    QPointer<TFontSelector> m_selector;
    bool m_busy = false;
};

// The toolbar's font name box: every change the box reports goes to OnChange.
class TFontNameSelector : public QObject {
    Q_OBJECT
public:
    explicit TFontNameSelector(QComboBox* combo);
    void SetFontName(const QString& name);
    QString GetFontName() const;
    void SetEnabled(bool enabled);
    std::function<void(TFontNameSelector&)> OnChange;

private:
    QPointer<QComboBox> m_combo;
};

// The toolbar's font size box.
class TFontSizeSelector : public QObject {
    Q_OBJECT
public:
    explicit TFontSizeSelector(QComboBox* combo);
    ~TFontSizeSelector() override;
    int FontSize() const { return m_size; }
    void SetFontSize(int size);
    void SetEnabled(bool enabled);

    std::function<void(TFontSizeSelector&)> OnEnter;
    std::function<void(TFontSizeSelector&)> OnSizeChange;
    std::function<void(TFontSizeSelector&)> OnLeave;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commit();

    QPointer<QComboBox> m_combo;
    int m_size = 0;
    bool m_busy = false;
};
