/*
 * Drives the program's settings through save, load and failure, and checks both the objects and
 * the raw registry values behind them. Window placement, FEPControl and the paper extension are
 * written by Save and read by Load, while data paths go to the registry as soon as they are set.
 * The fixture clears the program's registry branch around every test, so each one starts without
 * stored values. Extensions have to be added before Load or Save for their values to take part.
 */
#include "app/VrelEnviron.h"
#include "base/ProgramIdentity.h"
#include "printing/DefaultPaperSetting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Both keys are spelled out here instead of being asked from the environment, so moving the stored
// settings to another place makes these tests fail.
const QString Settings = QStringLiteral("\\Software\\Korvane Brisel\\VistrelⅡ\\1.0\\Settings");
const QString DataPaths = QStringLiteral("\\Software\\Korvane Brisel\\VistrelⅡ\\1.0\\DataPaths");

class EnvironTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Values left by an aborted run would otherwise pass for stored settings, so the branch
        // goes before anything is read.
        Registry registry;
        registry.DeleteKey(QStringLiteral("\\Software\\Korvane Brisel"));
        SetProgramIdentity();
    }
    void TearDown() override
    {
        Registry registry;
        registry.DeleteKey(QStringLiteral("\\Software\\Korvane Brisel"));
    }

    // Gives an environment with the paper extension already attached. The environment owns the
    // extension, so callers fetch it with FindExtension instead of keeping a pointer of their own.
    static std::unique_ptr<TVrelEnviron> makeEnviron()
    {
        auto environ = std::make_unique<TVrelEnviron>();
        environ->AddExtension(std::make_unique<TEnvPaperExt>());
        return environ;
    }
};

// An extension whose registry access always fails.
class FailingExtension : public TEnvironExtension {
    VREL_CLASS(FailingExtension, TEnvironExtension)
public:
    void LoadFromRegistry(Registry&) override { throw Exception(QStringLiteral("load")); }
    void SaveToRegistry(Registry&) override { throw Exception(QStringLiteral("save")); }
};

} // namespace

TEST_F(EnvironTest, SavedSettingsLieUnderTheirKeysAndLoadBack)
{
    auto saved = makeEnviron();
    TEnvWindowSetting& main = *saved->GetMainSetting();
    // The values set here differ from the defaults (maximized, 0, 0, 600, 400, FEPControl on), so
    // a load that fell back to defaults could not pass for a round trip.
    main.Maximized = false;
    main.Left = 10;
    main.Top = 20;
    main.Right = 410;
    main.Bottom = 320;
    saved->FEPControl = false;
    saved->FindExtension<TEnvPaperExt>()->DefaultPaperGroup = QStringLiteral("カードプリンタ");
    saved->FindExtension<TEnvPaperExt>()->DefaultPaperName = QStringLiteral("はがき");
    saved->Save();

    // Reads the values without going through the environment, which pins their names and types; a
    // matching mistake in Save and Load would not show in a round trip alone.
    Registry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(Settings));
    const struct {
        const char* name;
        Registry::ValueType type;
    } values[] = {
        {"MainWinMaximized", Registry::ValueType::Integer}, {"MainWinLeft", Registry::ValueType::Integer},
        {"MainWinTop", Registry::ValueType::Integer},       {"MainWinRight", Registry::ValueType::Integer},
        {"MainWinBottom", Registry::ValueType::Integer},    {"FEPControl", Registry::ValueType::Integer},
        {"DefaultPaperGroup", Registry::ValueType::String}, {"DefaultPaperName", Registry::ValueType::String},
    };
    // The two booleans are stored as integers as well, hence the Integer type for MainWinMaximized
    // and FEPControl.
    for (const auto& v : values)
        EXPECT_EQ(registry.GetDataType(QString::fromLatin1(v.name)), v.type) << v.name;
    EXPECT_FALSE(registry.ReadBool(QStringLiteral("MainWinMaximized")));
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("MainWinRight")), 410);
    EXPECT_EQ(registry.ReadString(QStringLiteral("DefaultPaperName")), QStringLiteral("はがき"));

    // A new object, so what it holds after Load came from the registry and not from the
    // assignments above.
    auto loaded = makeEnviron();
    loaded->Load();
    const TEnvWindowSetting& back = *loaded->GetMainSetting();
    EXPECT_FALSE(back.Maximized);
    // The extra parentheses keep the commas in the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ((std::array{back.Left, back.Top, back.Right, back.Bottom}), (std::array{10, 20, 410, 320}));
    EXPECT_FALSE(loaded->FEPControl);
    EXPECT_EQ(loaded->FindExtension<TEnvPaperExt>()->DefaultPaperGroup, QStringLiteral("カードプリンタ"));
    EXPECT_EQ(loaded->FindExtension<TEnvPaperExt>()->DefaultPaperName, QStringLiteral("はがき"));
}

TEST_F(EnvironTest, MissingOrUnusableValuesGiveTheDefaults)
{
    // The case beyond the right edge depends on the actual screen, so its numbers are computed
    // from this size.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    struct Case {
        const char* what;
        std::function<void(Registry&)> prepare;
        bool maximized;
        std::array<qint32, 4> rect;
        // Two kinds of fallback are told apart. A complete but unusable rectangle is replaced by
        // 0, 0, 600, 400 while the stored Maximized = false survives. A missing rectangle value or
        // a wrong type also turns Maximized back to true. FEPControl is judged separately and
        // keeps its stored false in either case if it is readable.
        bool fep;
    } cases[] = {
        {"nothing stored", [](Registry&) {}, true, {0, 0, 600, 400}, true},
        {"FEPControl missing",
         [](Registry& r) {
             r.WriteBool(QStringLiteral("MainWinMaximized"), false);
             for (auto [n, v] : {std::pair{"Left", 5}, {"Top", 6}, {"Right", 305}, {"Bottom", 206}})
                 r.WriteInteger(QStringLiteral("MainWin") + QString::fromLatin1(n), v);
         },
         false, {5, 6, 305, 206}, true},
        {"rectangle beyond the screen's right edge",
         [screen](Registry& r) {
             r.WriteBool(QStringLiteral("MainWinMaximized"), false);
             r.WriteBool(QStringLiteral("FEPControl"), false);
             // Leaves 19 pixels of the window on the screen, although the rectangle itself is 319
             // wide.
             r.WriteInteger(QStringLiteral("MainWinLeft"), screen.width() - 19);
             r.WriteInteger(QStringLiteral("MainWinTop"), 0);
             r.WriteInteger(QStringLiteral("MainWinRight"), screen.width() + 300);
             r.WriteInteger(QStringLiteral("MainWinBottom"), 300);
         },
         false, {0, 0, 600, 400}, false},
        {"rectangle too narrow",
         [](Registry& r) {
             r.WriteBool(QStringLiteral("MainWinMaximized"), false);
             r.WriteBool(QStringLiteral("FEPControl"), false);
             // From 100 to 119 is a width of 19, which is refused even though the rectangle lies
             // on the screen.
             for (auto [n, v] : {std::pair{"Left", 100}, {"Top", 0}, {"Right", 119}, {"Bottom", 300}})
                 r.WriteInteger(QStringLiteral("MainWin") + QString::fromLatin1(n), v);
         },
         false, {0, 0, 600, 400}, false},
        {"rectangle value missing",
         [](Registry& r) {
             r.WriteBool(QStringLiteral("MainWinMaximized"), false);
             r.WriteBool(QStringLiteral("FEPControl"), false);
             // Top, Right and Bottom stay unset, so the rectangle cannot be put together.
             r.WriteInteger(QStringLiteral("MainWinLeft"), 1);
         },
         true, {0, 0, 600, 400}, false},
        {"value of the wrong type",
         [](Registry& r) {
             r.WriteString(QStringLiteral("MainWinMaximized"), QStringLiteral("no"));
             r.WriteString(QStringLiteral("FEPControl"), QStringLiteral("no"));
         },
         true, {0, 0, 600, 400}, true},
    };
    for (const Case& c : cases) {
        {
            // The inner block ends this Registry object before the environment opens the key for
            // itself.
            Registry registry;
            registry.DeleteKey(QStringLiteral("\\Software\\Korvane Brisel"));
            // Here the key is not even created, so Load meets a missing key and not just an empty
            // one.
            if (std::string(c.what) != "nothing stored") {
                ASSERT_TRUE(registry.OpenKey(Settings, true));
                c.prepare(registry);
            }
        }
        auto environ = makeEnviron();
        // Starts from the opposite of the expected value, so the check passes only if Load assigns
        // FEPControl, even when it has to use the default.
        environ->FEPControl = !c.fep;
        environ->Load();
        const TEnvWindowSetting& main = *environ->GetMainSetting();
        EXPECT_EQ(main.Maximized, c.maximized) << c.what;
        EXPECT_EQ((std::array{main.Left, main.Top, main.Right, main.Bottom}), c.rect) << c.what;
        EXPECT_EQ(environ->FEPControl, c.fep) << c.what;
        EXPECT_TRUE(environ->FindExtension<TEnvPaperExt>()->DefaultPaperName.isEmpty()) << c.what;
    }
}

TEST_F(EnvironTest, DataPathsAndTheirDefaults)
{
    TVrelEnviron environ;
    TEnvPathSettings& paths = *environ.GetPathSettings();
    // The position in this list is the index for GetPath and SetPath: 0 is MyCard, 3 is Illust and
    // 6 is MyIllust. Reordering it would shift every index below.
    const QStringList names = {"MyCard", "Template", "Design", "Illust", "Pattern", "Title", "MyIllust"};
    ASSERT_EQ(paths.ValueNames(), names);
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(paths.GetPath(i), ProgramFolder + names[i]);

    paths.SetPath(0, QStringLiteral("/data/マイカード"));
    paths.SetPath(6, QStringLiteral("/data/illust"));
    paths.SetPath(3, QString()); // an empty value falls back to the default
    // The two named getters are views of the same list, at indexes 0 and 6.
    EXPECT_EQ(environ.GetUserDataPath(), QStringLiteral("/data/マイカード"));
    EXPECT_EQ(environ.GetUserIllustPath(), QStringLiteral("/data/illust"));
    EXPECT_EQ(paths.GetPath(3), ProgramFolder + QStringLiteral("Illust"));

    // No Save has been called, so finding the values here shows that SetPath writes them itself.
    Registry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(DataPaths));
    EXPECT_EQ(registry.GetDataType(QStringLiteral("MyCard")), Registry::ValueType::String);
    EXPECT_EQ(registry.ReadString(QStringLiteral("MyIllust")), QStringLiteral("/data/illust"));

    // Paths need the owner's key.
    TVrelPathSettings orphan;
    // Caught by hand because EXPECT_THROW would check the type but not the message.
    try {
        orphan.GetPath(0);
        FAIL() << "path without an owner";
    } catch (const EEnvironException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Program Error"));
    }
}

TEST_F(EnvironTest, RegistryFailuresNeverReachTheUser)
{
    auto environ = makeEnviron();
    environ->AddExtension(std::make_unique<FailingExtension>());
    // Differs from the default of 0. Reading 30 back at the end shows that the main setting
    // reached the registry although an extension threw during the same Save.
    environ->GetMainSetting()->Left = 30;
    EXPECT_NO_THROW(environ->Save());
    EXPECT_NO_THROW(environ->Load());

    // A registry file that cannot be replaced (a folder stands in its place): saving and
    // storing a path change nothing and raise nothing.
    environ->GetMainSetting()->Maximized = false;
    environ->Save();
    const QString path = Registry::filePath();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Keeps the last good content in memory, to be put back once the blocked attempts are over.
    const QByteArray stored = file.readAll();
    file.close();
    ASSERT_TRUE(QFile::remove(path));
    // The subfolder makes the obstacle a folder that is not empty, so it cannot simply be replaced
    // by a file.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/blocked")));
    environ->GetMainSetting()->Left = 99;
    EXPECT_NO_THROW(environ->Save());
    EXPECT_NO_THROW(environ->GetPathSettings()->SetPath(1, QStringLiteral("/elsewhere")));
    // The folder must go before the file can be opened for writing under the same name.
    ASSERT_TRUE(QDir(path).removeRecursively());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(stored);
    file.close();
    // Takes the values from the restored file again, so the checks below see what was on disk and
    // not what the blocked calls may have left in memory.
    Registry::reloadFromFile();
    auto loaded = makeEnviron();
    loaded->Load();
    // The refused Save had 99 and the refused SetPath had /elsewhere; neither may show, so the
    // path is back at its default.
    EXPECT_EQ(loaded->GetMainSetting()->Left, 30);
    EXPECT_EQ(loaded->GetPathSettings()->GetPath(1), ProgramFolder + QStringLiteral("Template"));
}

TEST_F(EnvironTest, SettingsAndExtensionsBelongToTheirOwner)
{
    // Records each owner it is given and then passes the call on, so it still behaves as a normal
    // window setting. The log is a reference to a vector outside, because the object is destroyed
    // when it is replaced and its record must outlive it.
    struct Watched : TEnvWindowSetting {
        Watched(std::vector<TEnviron*>& log) : TEnvWindowSetting(QStringLiteral("W"), QStringLiteral("W")), log(log) {}
        void SetOwner(TEnviron* owner) override
        {
            log.push_back(owner);
            TEnvWindowSetting::SetOwner(owner);
        }
        std::vector<TEnviron*>& log;
    };
    // Declared before the environment so that it is still there when the environment is destroyed.
    std::vector<TEnviron*> log;
    TVrelEnviron environ;
    environ.SetMainSetting(std::make_unique<Watched>(log));
    environ.SetMainSetting(std::make_unique<TEnvMainSetting>());
    // The first entry comes from being installed, the second from being replaced: the old setting
    // is told it has no owner. Its successor is a plain TEnvMainSetting and logs nothing.
    EXPECT_EQ(log, (std::vector<TEnviron*>{&environ, nullptr}));

    // AddExtension returns the position, 0 for the first one. A second extension of the same class
    // is refused with an exception, and a class that was not added is found as nullptr.
    EXPECT_EQ(environ.AddExtension(std::make_unique<TEnvPaperExt>()), 0);
    EXPECT_EQ(environ.FindExtension<TEnvPaperExt>()->GetOwner(), &environ);
    EXPECT_THROW(environ.AddExtension(std::make_unique<TEnvPaperExt>()), Exception);
    EXPECT_EQ(environ.FindExtension<FailingExtension>(), nullptr);
}

TEST_F(EnvironTest, WindowPlacementReachesTheForm)
{
    TEnvWindowSetting setting(QStringLiteral("WinMax"), QStringLiteral("Win"));
    setting.Maximized = false;
    setting.Left = 40;
    setting.Top = 50;
    setting.Right = 440;
    setting.Bottom = 350;
    QWidget form;
    setting.ApplyToForm(form);
    // Right and Bottom are edges, not sizes: 440 - 40 = 400 and 350 - 50 = 300.
    EXPECT_EQ(form.size(), QSize(400, 300));
    EXPECT_FALSE(form.isMaximized());

    TEnvWindowSetting captured(QStringLiteral("WinMax"), QStringLiteral("Win"));
    captured.CaptureFromForm(form);
    EXPECT_FALSE(captured.Maximized);
    // Compares differences only, so the check does not depend on where the form stands on the
    // screen.
    EXPECT_EQ(captured.Right - captured.Left, 400);
    EXPECT_EQ(captured.Bottom - captured.Top, 300);
}
