// The settings dialog and its directory selection dialog: what OK and Cancel store, and a
// folder without a path refused.

#include "app/EnvironDlg.h"
#include "app/VTMainForm.h"
#include "app/VrelEnviron.h"
#include "base/ProgramIdentity.h"
#include "components/DrpComEx.h"
#include "components/ShView.h"
#include "platform/Registry.h"
#include "printing/PaperType.h"
#include "platform/SystemFolders.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Drives the settings dialog and its folder picker with simulated clicks, then compares the three
// places a setting can live: the controls on screen, the TVrelEnviron object and the registry
// file. The fixture points ProgramFolder at a fresh folder and loads the settings from an emptied
// registry, so the defaults are known. Paths reach the registry as soon as OK is clicked, while
// the FEPControl switch changes in memory and is written by a later Save or when the main window
// closes. A modal dialog blocks whoever opens it, so its actions are queued on a zero timer
// beforehand.
const QStringList ValueNames = {QStringLiteral("MyCard"), QStringLiteral("Template"), QStringLiteral("Design"),
                                QStringLiteral("Illust"), QStringLiteral("Pattern"),  QStringLiteral("Title"),
                                QStringLiteral("MyIllust")};

// An unreadable or missing file gives the same empty array as an empty one, so comparing two
// results shows only a change in content.
QByteArray registryBytes()
{
    QFile file(Registry::filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The full path with its leading backslash is used even on a Registry that already has DataPaths
// open, as in the first test.
QString settingsKey()
{
    return QStringLiteral("\\") + TVrelEnviron::BaseKey() + QStringLiteral("\\Settings");
}

class EnvironDlgTest : public ::testing::Test {
protected:
    // The order matters: the file goes first, then the registry is reread, and only then are the
    // settings loaded, so nothing stored by an earlier test gets into m_environ.
    void SetUp() override
    {
        m_savedProgramFolder = ProgramFolder;
        m_program = testsupport::freshDir(QStringLiteral("environ-program"));
        // ProgramFolder carries a trailing slash and m_program does not, which is why the
        // expectations below add the slash themselves.
        ProgramFolder = m_program + QLatin1Char('/');
        QFile::remove(Registry::filePath());
        Registry::reloadFromFile();
        m_environ.Load();
    }
    void TearDown() override { ProgramFolder = m_savedProgramFolder; }

    QString m_savedProgramFolder;
    QString m_program;
    TVrelEnviron m_environ;
};

// Runs action on the directory dialog once it is the modal window.
void onDirSelectDlg(const std::function<void(TDirSelectDlg&)>& action)
{
    // The timer fires once an event loop runs, which here is the modal loop of the dialog opened
    // by the next click. Call this before that click. The function object is copied, but whatever
    // it captured by reference must live until the dialog has closed.
    QTimer::singleShot(0, [action] {
        auto* dialog = dynamic_cast<TDirSelectDlg*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "the directory dialog is not the modal window";
            // Closing the unexpected window lets the click that opened it return; otherwise the
            // test would hang in the modal loop.
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        action(*dialog);
    });
}

} // namespace

TEST_F(EnvironDlgTest, OkStoresThePathsAtOnceAndTheSwitchWithTheNextSave)
{
    // The switch has to start on, or clearing it below would change nothing and the later checks
    // would prove nothing.
    ASSERT_TRUE(m_environ.FEPControl);
    TEnvironDlg dialog(m_environ);
    dialog.show();
    // The index is shared: position i in ValueNames must be the registry name of the path in edit
    // i.
    for (int i = 0; i < TEnvironDlg::PathCount; ++i) {
        SCOPED_TRACE(i);
        // Unset paths show the program folder's default.
        EXPECT_EQ(dialog.PathEdit(i)->text(), m_program + QLatin1Char('/') + ValueNames[i]);
        dialog.PathEdit(i)->setText(QStringLiteral("/data/%1").arg(i));
    }
    EXPECT_TRUE(dialog.FepControlCheck()->isChecked());
    dialog.FepControlCheck()->setChecked(false);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Rereads the file so that the path checks look at what was stored, not at a copy held in
    // memory.
    Registry::reloadFromFile();
    Registry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\") + TVrelEnviron::BaseKey() + QStringLiteral("\\DataPaths"), false));
    for (int i = 0; i < TEnvironDlg::PathCount; ++i)
        EXPECT_EQ(registry.ReadString(ValueNames[i]), QStringLiteral("/data/%1").arg(i));
    EXPECT_FALSE(m_environ.FEPControl);
    // Either a missing key or a missing value will do here: the object already has the switch off,
    // but nothing of it is stored yet.
    EXPECT_FALSE(registry.OpenKey(settingsKey(), false) && registry.ValueExists(QStringLiteral("FEPControl")));

    m_environ.Save();
    Registry saved;
    ASSERT_TRUE(saved.OpenKey(settingsKey(), false));
    // Comparing with an optional that holds false also fails when the value is absent, so "off"
    // and "not stored" stay apart.
    EXPECT_EQ(saved.boolValue(QStringLiteral("FEPControl")), std::optional<bool>(false));
}

TEST_F(EnvironDlgTest, CancelStoresNothing)
{
    m_environ.GetPathSettings()->SetPath(TVrelPathSettings::Illust, QStringLiteral("/mine/Illust"));
    // Taken after SetPath, so that the comparison covers only what the dialog does.
    const QByteArray before = registryBytes();
    TEnvironDlg dialog(m_environ);
    dialog.show();
    EXPECT_EQ(dialog.PathEdit(TVrelPathSettings::Illust)->text(), QStringLiteral("/mine/Illust"));
    dialog.PathEdit(TVrelPathSettings::Illust)->setText(QStringLiteral("/elsewhere"));
    dialog.FepControlCheck()->setChecked(false);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("CancelBtn")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(registryBytes(), before);
    EXPECT_TRUE(m_environ.FEPControl);
    EXPECT_EQ(m_environ.GetPathSettings()->GetPath(TVrelPathSettings::Illust), QStringLiteral("/mine/Illust"));
}

TEST_F(EnvironDlgTest, ReferenceButtonPutsTheChosenFolderIntoItsEdit)
{
    const QString start = testsupport::freshDir(QStringLiteral("environ-start"));
    const QString chosen = testsupport::freshDir(QStringLiteral("environ-chosen"));
    TEnvironDlg dialog(m_environ);
    dialog.show();
    QLineEdit* edit = dialog.PathEdit(TVrelPathSettings::Title);
    edit->setText(start);

    // OK takes the folder chosen in the tree, which opened at the edit's folder.
    QString panel, opened;
    onDirSelectDlg([&](TDirSelectDlg& select) {
        panel = select.findChild<QLabel*>(QStringLiteral("CaptionPanel"))->text();
        // Read before the selection is changed on the next line, as it has to show where the tree
        // opened.
        opened = select.SelectedPath();
        select.FolderView()->SetSelectedPath(chosen);
        QTest::mouseClick(select.findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    });
    // This click returns only after the picker has closed, so the captured texts are filled in by
    // the time they are checked.
    QTest::mouseClick(dialog.PathButton(TVrelPathSettings::Title), Qt::LeftButton);
    EXPECT_EQ(panel, QStringLiteral("タイトル・データパスの選択"));
    EXPECT_EQ(opened, start);
    EXPECT_EQ(edit->text(), chosen);

    // Cancel leaves the edit.
    onDirSelectDlg([&](TDirSelectDlg& select) {
        // Selects a folder other than the one in the edit, so that a Cancel which still took the
        // selection would be noticed.
        select.FolderView()->SetSelectedPath(start);
        QTest::mouseClick(select.findChild<QPushButton*>(QStringLiteral("CancelBtn")), Qt::LeftButton);
    });
    QTest::mouseClick(dialog.PathButton(TVrelPathSettings::Title), Qt::LeftButton);
    EXPECT_EQ(edit->text(), chosen);
}

TEST_F(EnvironDlgTest, DirectoryDialogOpensAtThePathOrTheProgramFolder)
{
    const QString folder = testsupport::freshDir(QStringLiteral("environ-open"));
    struct Case {
        const char* name;
        QString path;
        QString opened;
    };
    // A missing folder falls back to the program folder, not to its nearest existing parent:
    // "gone" lies in a folder that exists, yet m_program is expected.
    const Case cases[] = {
        {"an existing folder", folder, folder},
        {"a trailing slash", folder + QLatin1Char('/'), folder},
        {"a missing folder", folder + QStringLiteral("/gone"), m_program},
        {"a file", Registry::filePath(), m_program},
        {"nothing", QString(), m_program},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDirSelectDlg dialog;
        dialog.Prepare(QStringLiteral("データ・パス"), c.path);
        EXPECT_EQ(dialog.SelectedPath(), c.opened);
        // Prepare appends the words for "selection of" to the name it is given, so データ・パス becomes
        // データ・パスの選択.
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("CaptionPanel"))->text(),
                  QStringLiteral("データ・パスの選択"));
    }
}

TEST_F(EnvironDlgTest, FolderWithoutAPathIsRefusedAndTheDialogStays)
{
    ScriptedUserPrompts prompts;
    TDirSelectDlg dialog;
    dialog.Prepare(QStringLiteral("データ・パス"), m_program);
    dialog.show();
    // The computer node is in the tree but stands for no directory, which gives a selection with
    // an empty path.
    const auto computer = SpecialFolders::location(SpecialFolders::Computer);
    ASSERT_TRUE(computer.has_value());
    QTreeWidgetItem* node = dialog.FolderView()->FindNode(*computer);
    ASSERT_NE(node, nullptr);
    dialog.FolderView()->setCurrentItem(node);
    EXPECT_TRUE(dialog.SelectedPath().isEmpty());
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("有効なドライブまたはディレクトリを選んでください。")});
    EXPECT_TRUE(dialog.isVisible());
    // Zero is also the value of QDialog::Rejected, so the visibility check above is what shows
    // that the dialog stayed open.
    EXPECT_EQ(dialog.result(), 0);

    dialog.FolderView()->SetSelectedPath(m_program);
    EXPECT_EQ(dialog.SelectedPath(), m_program);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Still one message: the second OK, with a real folder selected, raised none.
    EXPECT_EQ(prompts.texts().size(), 1);
}

TEST_F(EnvironDlgTest, FileMenuOpensTheDialogAndTheWindowKeepsTheSwitch)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    ProgramFolder = m_program + QLatin1Char('/');
    {
        TVTMainForm window;
        QAction* item = window.Item("EnvItem");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QStringLiteral("環境設定(&K)"));
        QString title;
        // Queued before the trigger below, which does not return until the settings dialog is
        // closed.
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<TEnvironDlg*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "the settings dialog is not the modal window";
                return;
            }
            title = dialog->windowTitle();
            dialog->PathEdit(TVrelPathSettings::MyCard)->setText(QStringLiteral("/mine"));
            dialog->FepControlCheck()->setChecked(false);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
        });
        item->trigger();
        EXPECT_EQ(title, QStringLiteral("環境設定"));
        // A second object reads the new path without a Load call, so the path comes from the store
        // and not from the window's own settings.
        TVrelEnviron other;
        EXPECT_EQ(other.GetPathSettings()->GetPath(TVrelPathSettings::MyCard), QStringLiteral("/mine"));
        Registry registry;
        EXPECT_FALSE(registry.OpenKey(settingsKey(), false) && registry.ValueExists(QStringLiteral("FEPControl")));
        // Closing is the step that writes the switch; just before it the value was still absent
        // from the registry.
        EXPECT_TRUE(window.close());
    }
    // The window's settings are saved as it closes, the switch with them.
    Registry registry;
    ASSERT_TRUE(registry.OpenKey(settingsKey(), false));
    EXPECT_EQ(registry.boolValue(QStringLiteral("FEPControl")), std::optional<bool>(false));
}
