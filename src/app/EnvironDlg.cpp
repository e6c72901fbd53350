/*
 * Edits the data folders and the input-method flag of a TEnviron through two modal dialogs.
 * TEnvironDlg copies the settings into its controls when constructed and writes them back only on
 * OK, so edits and picked folders stay provisional until then. Each reference button runs a
 * TDirSelectDlg on the text of its edit. In that dialog the tree drives a read-only edit, and the
 * text of this edit is both what OK checks and what the caller receives.
 */
#include "app/EnvironDlg.h"

#include "app/VrelEnviron.h"
#include "base/Environ.h"
#include "base/FormScaling.h"
#include "base/ProgramIdentity.h"
#include "components/DrpComEx.h"
#include "components/ShView.h"
#include "platform/Application.h"
#include "platform/ShellNamespace.h"
#include "platform/UserPrompts.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Texts and object names of one folder row. The position in PathRows is also the index passed to
// GetPath, SetPath and Caption, so reordering the rows would attach labels to the wrong folders.
struct PathRow {
    const char* editName;
    const char* buttonName;
    const char* label;
};

// In path order: data, template, design, picture, pattern, title and user picture folders.
const std::array<PathRow, TEnvironDlg::PathCount> PathRows = {{
    {"UserDataPathEdit", "UserDataPathBtn", "データパス(&D)"},
    {"TemplateDataPathEdit", "TemplateDataPathBtn", "テンプレートパス(&T)"},
    {"BackGroundDataPathEdit", "BackGroundDataPathBtn", "デザイン・データパス(&S)"},
    {"IllustDataPathEdit", "IllustDataPathBtn", "イラスト・データパス(&I)"},
    {"PatternDataPathEdit", "PatternDataPathBtn", "パターン・データパス(&P)"},
    {"TitleDataPathEdit", "TitleDataPathBtn", "タイトルイラストパス(&R)"},
    {"UserIllustDataPathEdit", "UserIllustDataPathBtn", "ユーザーイラストパス(&U)"},
}};

// ProgramFolder takes precedence when it is set; otherwise the directory of the executable is
// used.
QString programFolder()
{
    return ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramFolder;
}

// Brings paths to one spelling so that they can be compared as strings: on Windows
// "C:\Data\..\Cards\" becomes "C:/Cards". Letter case is kept, so the comparison in Prepare is
// case-sensitive.
QString cleanFolder(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

} // namespace

// --- directory selection ---------------------------------------------------------------------

TDirSelectDlg::TDirSelectDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DirSelectDlg"));
    setWindowTitle(QStringLiteral("ディレクトリ選択"));
    setFixedSize(330, 400);
    ScaleFormToTextsOnShow(this);
    m_captionPanel = new QLabel(this);
    m_captionPanel->setObjectName(QStringLiteral("CaptionPanel"));
    m_captionPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_captionPanel->setGeometry(8, 8, 314, 24);
    m_tree = new TFolderView(this);
    m_tree->setObjectName(QStringLiteral("FolderView"));
    m_tree->setGeometry(8, 38, 314, 282);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("DirEdit"));
    m_edit->setReadOnly(true);
    m_edit->setGeometry(8, 326, 314, 24);
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("OKBtn"));
    m_okButton->setDefault(true);
    m_okButton->setGeometry(160, 362, 76, 28);
    m_cancelButton = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    m_cancelButton->setObjectName(QStringLiteral("CancelBtn"));
    m_cancelButton->setGeometry(246, 362, 76, 28);
    // Keeps the edit in step with the tree on each selection change.
    m_tree->setFolderViewChange([this] { runGuarded([this] { treeChanged(); }); });
    connect(m_okButton, &QPushButton::clicked, this, [this] { runGuarded([this] { OKBtnClick(); }); });
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Copies the path of the current tree node into the edit; without a current node the edit is
// cleared.
void TDirSelectDlg::treeChanged()
{
    // Folders without a place on disk (コンピュータ, the trash) leave the edit empty.
    const QTreeWidgetItem* node = m_tree->currentItem();
    m_edit->setText(node ? ShellNamespace::path(m_tree->AbsoluteList(node)) : QString());
}

void TDirSelectDlg::Prepare(const QString& caption, const QString& path)
{
    m_captionPanel->setText(caption + QStringLiteral("の選択"));
    // Tries to select a folder and answers whether the tree really arrived there. Existence on
    // disk is not enough: the path of the node that is current afterwards must equal the requested
    // one, made absolute first because the input may be relative.
    const auto shows = [this](const QString& folder) {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return false;
        m_tree->SetSelectedPath(cleanFolder(folder));
        const QTreeWidgetItem* node = m_tree->currentItem();
        return node && cleanFolder(ShellNamespace::path(m_tree->AbsoluteList(node))) == cleanFolder(QFileInfo(folder).absoluteFilePath());
    };
    // The result of the fallback is not checked; if it fails too, the dialog opens on whatever
    // node is current.
    if (!shows(path))
        shows(programFolder());
    // Fills the edit explicitly, so its text matches the current node even when selecting caused
    // no change notification.
    treeChanged();
}

QString TDirSelectDlg::SelectedPath() const
{
    return m_edit->text();
}

void TDirSelectDlg::OKBtnClick()
{
    // Leaving without accept() keeps exec() running, so the user can pick another folder.
    if (m_edit->text().isEmpty()) {
        UserPrompts::instance().messageBox(QStringLiteral("有効なドライブまたはディレクトリを選んでください。"),
                                           UserPrompts::caption(), UserPrompts::Ok, UserPrompts::NoIcon);
        return;
    }
    accept();
}

// path is both the starting folder and the result; on cancel it keeps the caller's value.
bool TDirSelectDlg::Execute(const QString& caption, QString& path)
{
    Prepare(caption, path);
    if (exec() != QDialog::Accepted)
        return false;
    path = SelectedPath();
    return true;
}

// --- settings --------------------------------------------------------------------------------

TEnvironDlg::TEnvironDlg(TEnviron& environ, QWidget* parent) : QDialog(parent), m_environ(environ)
{
    setObjectName(QStringLiteral("EnvironDlg"));
    setWindowTitle(QStringLiteral("環境設定"));
    setFixedSize(480, 396);
    ScaleFormToTextsOnShow(this);
    for (int i = 0; i < PathCount; ++i) {
        const PathRow& row = PathRows[size_t(i)];
        // Rows are 46 pixels apart: the last one (i = 6) starts at 286 and its edit ends at 328,
        // just above the check box at 330. Another row would need the lower controls and the fixed
        // height moved.
        const int top = 10 + i * 46;
        auto* label = new QLabel(QString::fromUtf8(row.label), this);
        label->setGeometry(12, top, 300, 18);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(row.editName));
        edit->setGeometry(12, top + 18, 376, 24);
        // Makes the & shortcut of the label move the focus to the edit.
        label->setBuddy(edit);
        auto* button = new QPushButton(QStringLiteral("参照..."), this);
        button->setObjectName(QLatin1String(row.buttonName));
        button->setProperty("Tag", i);
        button->setGeometry(394, top + 17, 74, 26);
        // The index is captured by value, since the loop variable is gone by the time the button
        // is clicked.
        connect(button, &QPushButton::clicked, this, [this, i] { runGuarded([this, i] { RefButtonClick(i); }); });
        m_edits[size_t(i)] = edit;
        m_buttons[size_t(i)] = button;
    }
    m_fepCheck = new QCheckBox(QStringLiteral("かな漢字変換を自動的にオンオフする(&F)"), this);
    m_fepCheck->setObjectName(QStringLiteral("FepControlCheck"));
    m_fepCheck->setGeometry(12, 330, 360, 22);
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("OKBtn"));
    m_okButton->setDefault(true);
    m_okButton->setGeometry(310, 360, 76, 28);
    m_cancelButton = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    m_cancelButton->setObjectName(QStringLiteral("CancelBtn"));
    m_cancelButton->setGeometry(394, 360, 76, 28);
    connect(m_okButton, &QPushButton::clicked, this, [this] {
        // The dialog closes only when runGuarded answers true for the write-back; otherwise it
        // stays open with the entered texts.
        if (runGuarded([this] { OKBtnClick(); }))
            accept();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    runGuarded([this] { LoadSettings(); });
}

// Without a path settings object the edits are left blank, while the flag is still loaded.
void TEnvironDlg::LoadSettings()
{
    TEnvPathSettings* paths = m_environ.GetPathSettings();
    for (int i = 0; i < PathCount; ++i)
        m_edits[size_t(i)]->setText(paths ? paths->GetPath(i) : QString());
    m_fepCheck->setChecked(m_environ.FEPControl);
}

void TEnvironDlg::RefButtonClick(int index)
{
    if (index < 0 || index >= PathCount)
        return;
    // Works on a copy that goes back into the edit only after OK. It starts from the text now in
    // the edit, which may differ from the stored path.
    QString path = m_edits[size_t(index)]->text();
    TDirSelectDlg dialog(this);
    if (dialog.Execute(TVrelPathSettings::Caption(index), path))
        m_edits[size_t(index)]->setText(path);
}

// Paths are passed on exactly as typed, with no check here that the folders exist. Without a path
// settings object only the flag is stored.
void TEnvironDlg::OKBtnClick()
{
    if (TEnvPathSettings* paths = m_environ.GetPathSettings())
        for (int i = 0; i < PathCount; ++i)
            paths->SetPath(i, m_edits[size_t(i)]->text());
    m_environ.FEPControl = m_fepCheck->isChecked();
}

// The dialog keeps a reference to environ, which is sure to outlive it here because exec() returns
// before the function ends.
bool ShowEnvironDlg(TEnviron& environ, QWidget* parent)
{
    TEnvironDlg dialog(environ, parent);
    return dialog.exec() == QDialog::Accepted;
}
