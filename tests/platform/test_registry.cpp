/*
 * Exercises Registry, a tree of keys and typed values kept in a text file, through its public
 * methods and by rewriting or blocking that file. A fixture removes the file and reloads before
 * and after each test, so no test sees the keys of another. Some tests write through a Registry
 * object, reload, and read back, which proves that the values went through the file; others write
 * the text by hand and check what is read from it. Registry objects share one store, so a key
 * deleted through one is gone for another that has it open.
 */
#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

// Has no leading backslash, so it is taken from the open key, or from the root when none is open.
// CurrentPath() returns the same form, which lets the tests compare against it directly.
const QString kSettings = QStringLiteral("Software\\Korvane Brisel\\VistrelⅡ\\1.0\\Settings");

// Runs the reset on both sides of a test: before it, in case an earlier run left a file behind,
// and after it, so that nothing stays on disk or in the store.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { resetFile(); }
    void TearDown() override { resetFile(); }

    // Leaves neither file nor folder at the registry path. The folder case matters because
    // AFailedSaveChangesNothing puts a folder there, which QFile::remove would not delete. A path
    // that holds nothing is fine, as the result of the removal is ignored.
    static void resetFile()
    {
        QFileInfo info(Registry::filePath());
        if (info.isDir())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
        // Comes last, so that the store is read again after the file has gone.
        Registry::reloadFromFile();
    }

    // Replaces the whole file with the given bytes, making its parent folder first. It does not
    // reload: the caller decides whether to call reloadFromFile() or to let the next operation
    // notice the change. The text is on disk when this returns, since the QFile closes as it goes
    // out of scope.
    static void writeFile(const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(Registry::filePath()).absolutePath());
        QFile f(Registry::filePath());
        // A failed ASSERT leaves only this helper; the calling test runs on with the file
        // unwritten.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
};

// Turns a raised ERegistryException into its message, so that a test can compare text. When
// nothing is raised it returns a marker no expected message equals, so the comparison fails
// readably. Exceptions of other types pass through.
QString registryError(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ERegistryException& e) {
        return e.message();
    }
    return QStringLiteral("(nothing raised)");
}

} // namespace

TEST_F(RegistryTest, TypedValuesSurviveTheFile)
{
    // Mixes the characters that mean something in the file format: quotes, backslash, line break,
    // comment sign, brackets and equals sign. If one were written without escaping, the line would
    // be read back wrongly or dropped.
    const QString awkward = QStringLiteral("quote \" back \\ tab\t new\nline ; [x] = \"\" ロ");
    // The length is given because the first byte is zero; without it the array would end there and
    // be empty.
    QByteArray binary("\x00\x01\xff\x7f", 4);
    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(QLatin1Char('\\') + kSettings, true));
        reg.WriteString(QStringLiteral("DefaultPaperName"), awkward);
        reg.WriteString(QStringLiteral("Empty"), QString());
        reg.WriteInteger(QStringLiteral("MainWinLeft"), -1);
        reg.WriteInteger(QStringLiteral("PreviewDPI"), 0x7FFFFFFF);
        reg.WriteBool(QStringLiteral("FEPControl"), true);
        reg.WriteBool(QStringLiteral("MainWinMaximized"), false);
        reg.WriteBinaryData(QStringLiteral("DirectoryCols"), binary);
        reg.WriteBinaryData(QStringLiteral("NoBytes"), QByteArray());
        reg.WriteString(QStringLiteral("名前 \"quoted\" name"), QStringLiteral("値"));
        reg.WriteString(QString(), QStringLiteral("default value"));
        // A second write replaces the value and its type.
        reg.WriteInteger(QStringLiteral("Empty"), 5);
        // "Empty" goes from string to integer 5 and back to string, so the type check after the
        // reload shows that the last write decides the type.
        reg.WriteString(QStringLiteral("Empty"), QString());
    }
    Registry::reloadFromFile();

    Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettings.toUpper()));   // names compare without case
    // The key was asked for in upper case, yet the path comes back in the spelling it was created
    // with.
    EXPECT_EQ(reg.CurrentPath(), kSettings);
    EXPECT_EQ(reg.ReadString(QStringLiteral("DefaultPaperName")), awkward);
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Empty")), Registry::ValueType::String);
    // Tells an empty value from a missing one, which ReadString cannot do, since it returns an
    // empty string for both.
    EXPECT_EQ(reg.stringValue(QStringLiteral("Empty")), QString());
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("MainWinLeft")), -1);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("previewdpi")), 0x7FFFFFFF);
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("FEPControl")));
    EXPECT_FALSE(reg.ReadBool(QStringLiteral("MainWinMaximized")));
    // A bool has no type of its own: true is stored as the integer 1.
    EXPECT_EQ(reg.GetDataType(QStringLiteral("FEPControl")), Registry::ValueType::Integer);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("FEPControl")), 1);
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("DirectoryCols")), binary);
    EXPECT_EQ(reg.binaryValue(QStringLiteral("NoBytes")), QByteArray());
    EXPECT_EQ(reg.ReadString(QStringLiteral("名前 \"quoted\" name")), QStringLiteral("値"));
    EXPECT_EQ(reg.ReadString(QString()), QStringLiteral("default value"));

    // The keys above were made on the way.
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\Software\\Korvane Brisel\\VistrelⅡ")));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\software")));
}

TEST_F(RegistryTest, MissingValuesAndWrongTypesReadAsTheRegistryDoes)
{
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(kSettings, true));
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("12"));
    reg.WriteInteger(QStringLiteral("Number"), 12);

    const QString missing = QStringLiteral("Missing");
    EXPECT_EQ(reg.ReadString(missing), QString());   // a missing string reads empty
    EXPECT_EQ(registryError([&] { reg.ReadInteger(missing); }), QStringLiteral("Failed to get data for 'Missing'"));
    EXPECT_EQ(registryError([&] { reg.ReadBool(missing); }), QStringLiteral("Failed to get data for 'Missing'"));
    EXPECT_EQ(registryError([&] { reg.ReadBinaryData(missing); }), QStringLiteral("Failed to get data for 'Missing'"));
    EXPECT_EQ(registryError([&] { reg.ReadInteger(QStringLiteral("Text")); }), QStringLiteral("Invalid data type for 'Text'"));
    EXPECT_EQ(registryError([&] { reg.ReadString(QStringLiteral("Number")); }), QStringLiteral("Invalid data type for 'Number'"));
    EXPECT_EQ(registryError([&] { reg.ReadBinaryData(QStringLiteral("Number")); }), QStringLiteral("Invalid data type for 'Number'"));

    // These reads return no value instead of raising, both for a missing name and for a wrong
    // type. The checks test whether a value is present, not what it is.
    EXPECT_FALSE(reg.stringValue(missing));
    EXPECT_FALSE(reg.integerValue(missing));
    EXPECT_FALSE(reg.boolValue(missing));
    EXPECT_FALSE(reg.binaryValue(missing));
    EXPECT_FALSE(reg.integerValue(QStringLiteral("Text")));
    EXPECT_FALSE(reg.stringValue(QStringLiteral("Number")));
    // Any presence check would pass for false too, so this compares with true: 12 is not zero and
    // reads as true.
    EXPECT_EQ(reg.boolValue(QStringLiteral("Number")), true);

    EXPECT_TRUE(reg.ValueExists(QStringLiteral("text")));
    EXPECT_FALSE(reg.ValueExists(missing));
    EXPECT_EQ(reg.GetDataType(missing), Registry::ValueType::None);
}

TEST_F(RegistryTest, KeysOpenCreateAndDelete)
{
    Registry reg;
    // Without creating, a missing key does not open and the open key stays.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Classes"), true));
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software\\Nothing"), false));
    EXPECT_FALSE(reg.OpenKeyReadOnly(QStringLiteral("\\Software\\Nothing")));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\Classes"));

    // A path without a leading "\" is taken from the open key.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("VistrelⅡ.File\\Shell\\Open\\command"), true));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\Classes\\VistrelⅡ.File\\Shell\\Open\\command"));
    reg.WriteString(QString(), QStringLiteral("\"/opt/vrel/vrel\" \"%1\""));
    reg.CloseKey();
    EXPECT_EQ(reg.CurrentPath(), QString());
    // After CloseKey() a path without a leading backslash starts at the root. This also creates
    // .VTD on the way, which is opened further down.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Classes\\.VTD\\ShellNew"), true));

    // Names holding a control character are refused; "\" only separates.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Bad\nName"), true));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Bad\nName")));
    // Doubled and trailing backslashes make no empty names; they are dropped, as the next check
    // shows.
    EXPECT_TRUE(reg.OpenKey(QStringLiteral("\\\\Software\\\\Classes\\"), false));
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\Classes"));

    // Read-only keys refuse writes and value deletion.
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\Software\\Classes\\VistrelⅡ.File\\Shell\\Open\\command")));
    EXPECT_EQ(registryError([&] { reg.WriteInteger(QStringLiteral("X"), 1); }), QStringLiteral("Failed to set data for 'X'"));
    // Deletion reports a refusal by returning false, where a write raises.
    EXPECT_FALSE(reg.DeleteValue(QString()));
    EXPECT_TRUE(reg.ValueExists(QString()));

    // Deleting a key takes every key below it; a key that is gone refuses writes.
    Registry other;
    // Opened before the deletion, so that this object is left holding a key that no longer exists.
    ASSERT_TRUE(other.OpenKey(QStringLiteral("\\Software\\Classes\\VistrelⅡ.File"), false));
    EXPECT_TRUE(reg.DeleteKey(QStringLiteral("\\SOFTWARE\\classes\\VistrelⅡ.file")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\Classes\\VistrelⅡ.File\\Shell")));
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\Software\\Classes\\.VTD\\ShellNew")));
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("\\Software\\Classes\\VistrelⅡ.File")));
    EXPECT_EQ(registryError([&] { other.WriteString(QStringLiteral("Y"), QStringLiteral("y")); }),
              QStringLiteral("Failed to set data for 'Y'"));
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("\\")));   // the root stays

    // Deleting a value.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Classes\\.VTD"), false));
    reg.WriteString(QString(), QStringLiteral("VistrelⅡ.File"));
    EXPECT_TRUE(reg.DeleteValue(QString()));
    EXPECT_FALSE(reg.DeleteValue(QString()));
    Registry::reloadFromFile();
    EXPECT_FALSE(reg.ValueExists(QString()));
    // The relative name is still found under .VTD, so the open key outlives a reload.
    EXPECT_TRUE(reg.KeyExists(QStringLiteral("ShellNew")));

    // With no key open the root key holds the values.
    reg.CloseKey();
    reg.WriteInteger(QStringLiteral("AtRoot"), 3);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("AtRoot")), 3);
}

TEST_F(RegistryTest, ReadsAHandWrittenFileAndSkipsDamagedLines)
{
    // The first lines are well formed and end in CR LF; the later ones end in LF alone, so both
    // endings are read. A refused header leaves no key open, so "Lost" is dropped rather than
    // added to the key before it.
    writeFile("; vrel registry\r\n"
              "[\\Software\\(株)J&X]\r\n"
              "\"Name\"=\"value \\\"q\\\" \\\\ \\x0a end\"\r\n"
              "\"Flag\"=dword:00000001\r\n"
              "\"Neg\"=dword:ffffffff\r\n"
              "\"Bin\"=hex:00,ff,10\r\n"
              "\"Short\"=dword:1\n"              // not eight digits
              "\"BadHex\"=hex:zz\n"
              "\"Open=\"unterminated\n"
              "\"NoEquals\" \"x\"\n"
              "\"Kind\"=qword:0000000000000001\n"
              "\"Trail\"=\"a\"b\n"
              "garbage line\n"
              "[not a key]\n"
              "\"Lost\"=\"belongs to no key\"\n"
              "[\\Other\\Key]\n"
              "@=\"default\"\n"
              "[\\Bad\x01Name]\n"
              "\"Lost2\"=dword:00000002\n");
    Registry::reloadFromFile();

    Registry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\(株)J&X"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Name")), QStringLiteral("value \"q\" \\ \n end"));
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("Flag")));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Neg")), -1);
    EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Bin")), QByteArray("\x00\xff\x10", 3));
    // "Open" and "Open=" are both tried because the damaged line can be split either way: its
    // second quote comes after the equals sign.
    for (const char* skipped : {"Short", "BadHex", "Open", "Open=", "NoEquals", "Kind", "Trail", "Lost", "Lost2"})
        EXPECT_FALSE(reg.ValueExists(QString::fromLatin1(skipped))) << skipped;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Other\\Key"), false));
    EXPECT_EQ(reg.ReadString(QString()), QStringLiteral("default"));

    // A change made to the file behind our back is seen by the next operation.
    writeFile("[\\Software\\(株)J&X]\n\"Name\"=\"changed\"\n");
    // There is no reloadFromFile() before this, so OpenKey itself has to notice that the file
    // changed.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\(株)J&X"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Name")), QStringLiteral("changed"));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Other")));
}

TEST_F(RegistryTest, AFailedSaveChangesNothing)
{
    Registry reg;
    ASSERT_TRUE(reg.OpenKey(kSettings, true));
    reg.WriteInteger(QStringLiteral("Kept"), 1);

    // A folder where the file should be: the save fails.
    resetFile();
    ASSERT_TRUE(QDir().mkpath(Registry::filePath()));
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\New"), true));
    // With no key open the next write goes to the root, which always exists, so its failure can
    // come only from the save.
    reg.CloseKey();
    EXPECT_EQ(registryError([&] { reg.WriteInteger(QStringLiteral("Z"), 1); }), QStringLiteral("Failed to set data for 'Z'"));
    // The refused value and key must not linger in memory either, or readers would see data that
    // the file does not hold.
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Z")));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\New")));
}
