#pragma once
// The settings dialog "環境設定": the seven data folders and the input-method switch of the
// settings object, each folder picked in the directory selection dialog "ディレクトリ選択",
// a folder tree of the shell in a small form.

#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TEnviron;
class TFolderView;

class TDirSelectDlg : public QDialog {
public:
    explicit TDirSelectDlg(QWidget* parent = nullptr);

    // Opens the tree at path (at the program folder when path cannot be shown), runs the dialog
    // and, on OK, answers true with the chosen folder in path.
    bool Execute(const QString& caption, QString& path);

    // The caption panel shows caption + "の選択"; the tree opens at path, or at the program
    // folder when that fails.
    void Prepare(const QString& caption, const QString& path);
    // OK: an empty edit (a folder without a path, such as コンピュータ) is refused with a message
    // and the dialog stays open.
    void OKBtnClick();

    QString SelectedPath() const;
    TFolderView* FolderView() const { return m_tree; }

private:
    void treeChanged();

    QLabel* m_captionPanel;
    TFolderView* m_tree;
    QLineEdit* m_edit;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
};

class TEnvironDlg : public QDialog {
public:
    static constexpr int PathCount = 7;

    explicit TEnvironDlg(TEnviron& environ, QWidget* parent = nullptr);

    // Every edit gets its stored path, the check box the input-method flag.
    void LoadSettings();
    // Writes every edit as its data path at once and the check box into the flag (kept with
    // the settings' next save).
    void OKBtnClick();
    // The reference button of a path: the directory dialog on the edit's folder.
    void RefButtonClick(int index);

    QLineEdit* PathEdit(int index) const { return m_edits[size_t(index)]; }
    QPushButton* PathButton(int index) const { return m_buttons[size_t(index)]; }
    QCheckBox* FepControlCheck() const { return m_fepCheck; }

private:
    TEnviron& m_environ;
    std::array<QLineEdit*, PathCount> m_edits{};
    std::array<QPushButton*, PathCount> m_buttons{};
    QCheckBox* m_fepCheck;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
};

// Runs the settings dialog on the settings object; true when it ended with OK.
bool ShowEnvironDlg(TEnviron& environ, QWidget* parent = nullptr);
