/*
 * Exercises the general helper functions, mostly against tables of expected results: Shift-JIS
 * counting, paths, rectangles, printer figures, file copying, shortcuts, the wait cursor, the
 * developer switch, bitmap blocks, form placement, fonts and panels. Several tests change state
 * that outlives them, such as the printer source, the override cursor, the registry key with its
 * cached answer and the process's file-size limit, and they put it back before they end. File
 * tests build their inputs in a folder from freshDir and compare whole contents; failure tests
 * compare the exact exception message.
 */
#include <gtest/gtest.h>

#include "base/BasicForm.h"
#include "base/Helpers.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::bytes;
using testsupport::freshDir;

namespace {

// Returns a marker text when f raises nothing, so a missing exception shows up as a plain
// mismatch. Exceptions not derived from Exception pass through to the test.
QString exceptionText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.message();
    }
    return QStringLiteral("(nothing raised)");
}

// The i * 7 part repeats every 256 bytes, so on its own it would make all 8192-byte blocks look
// alike. The i / 251 part shifts them apart: byte 0 is 0 but byte 8192 is 32, so a repeated or
// swapped block is noticed. A shorter pattern is a prefix of a longer one.
QByteArray patternBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7 + i / 251) & 0xFF);
    return b;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and the
// calling test carries on.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

// The marker keeps an unreadable or missing file apart from an empty one, which matters for the
// zero-byte copy.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// If stat fails, the zeroed structure gives time 0, which fails both date checks in the copy test.
// The result keeps nanoseconds.
struct timespec mtimeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

} // namespace

TEST(Helpers, ShiftJisTables)
{
    struct LeadCase {
        int byte;
        bool lead;
    };
    // The rows sit on both sides of each edge of the two lead-byte ranges, 0x81 to 0x9F and 0xE0
    // to 0xFC.
    const LeadCase leads[] = {{0x00, false}, {0x41, false}, {0x80, false}, {0x81, true}, {0x9F, true},
                              {0xA0, false}, {0xB1, false}, {0xDF, false}, {0xE0, true}, {0xFC, true},
                              {0xFD, false}, {0xFF, false}};
    for (const LeadCase& c : leads)
        EXPECT_EQ(IsLeadByte(uchar(c.byte)), c.lead) << std::hex << c.byte;

    struct CountCase {
        QByteArray text;
        int count;
    };
    // Counting goes left to right, and a lead byte takes the next byte with it whatever that is.
    // In the last row FC 40 is one character, then 80 and FD are one each, which makes 3.
    const CountCase counts[] = {
        {QByteArray(), 0},
        {bytes({0x82, 0xA0, 0x82, 0xA2, 'A'}), 3},   // two double-byte characters and a letter
        {bytes({'A', 0x82, 0xA0}), 2},
        {bytes({0xB1, 0xB2}), 2},                     // half-width katakana are single bytes
        {bytes({'A', 0x81}), 2},                      // a lead byte at the end counts as one
        {bytes({0x81}), 1},
        {bytes({0x81, 0x81, 0x81}), 2},               // the trail byte may look like a lead byte
        {bytes({0xFC, 0x40, 0x80, 0xFD}), 3},
    };
    for (const CountCase& c : counts)
        EXPECT_EQ(CharCount(c.text), c.count) << c.text.toHex().constData();
    EXPECT_EQ(CharCount(Cp932String(bytes({0x82, 0xA0, 'x'}))), 2);
}

// A slash is added only between two non-empty parts and only when the folder does not already end
// in one, so an empty name leaves "/data" without a trailing slash.
TEST(Helpers, JoinPathTable)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {
        {"/data/MyCard/", "a.vtd", "/data/MyCard/a.vtd"},
        {"/data/MyCard", "a.vtd", "/data/MyCard/a.vtd"},
        {"", "a.vtd", "a.vtd"},
        {"/data", "", "/data"},
        {"", "", ""},
        {"/", "etc", "/etc"},
        {"rel", "sub/x", "rel/sub/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinPath(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)), QString::fromUtf8(c.joined))
            << c.folder << " + " << c.name;
}

TEST(Helpers, RectanglesAndListsAndDots)
{
    // The corners may come in any order; the result holds the smaller x and y first, then the
    // larger ones.
    EXPECT_EQ(RectFromPoints(QPoint(10, -5), QPoint(-3, 20)), (TRect{-3, -5, 10, 20}));
    EXPECT_EQ(RectFromPoints(QPoint(1, 2), QPoint(1, 2)), (TRect{1, 2, 1, 2}));
    TRect r{0, 0, 10, 10};
    UniteRect(r, TRect{5, -5, 8, 20});
    EXPECT_EQ(r, (TRect{0, -5, 10, 20}));
    // The second rectangle has no height but must still widen r to -1 and 11, so a union that
    // skipped empty rectangles would fail here.
    UniteRect(r, TRect{-1, 0, 11, 0});
    EXPECT_EQ(r, (TRect{-1, -5, 11, 20}));

    EXPECT_TRUE(AllStringsEmpty({}));
    EXPECT_TRUE(AllStringsEmpty({QString(), QString()}));
    EXPECT_FALSE(AllStringsEmpty({QString(), QStringLiteral(" ")}));

    // 25.4 mm to the inch here, rounded to nearest with ties to even.
    EXPECT_EQ(MMToDots(300, 25.4L), 300);
    // Dots are resolution * mm / 25.4, here 600 * 1.27 / 25.4 = 30.
    EXPECT_EQ(MMToDots(600, 1.27L), 30);
    EXPECT_EQ(MMToDots(360, 10.0L), 142);    // 141.73
    EXPECT_EQ(MMToDots(360, -10.0L), -142);
    EXPECT_EQ(MMToDots(1, 12.7L), 0);        // exactly half a dot: ties to even
    EXPECT_EQ(MMToDots(0, 100.0L), 0);
}

TEST(Helpers, PrinterMetricsThroughTheInstalledSource)
{
    // The source is shared by the whole process. It is cleared first to test the case without one,
    // and cleared again at the end because the lambda below refers to a local variable.
    SetPrinterFiguresSource({});
    TPrinterMetrics none = GetPrinterMetrics();
    EXPECT_EQ(none.resolution, 0);
    EXPECT_EQ(none.offsetX, 0.0);
    EXPECT_EQ(none.offsetY, 0.0);

    // The two resolutions differ on purpose. The offset is in dots and each axis uses its own: 120
    // * 25.4 / 600 and 60 * 25.4 / 300 both give 5.08 mm, while the reported resolution is the
    // second figure, 300.
    std::optional<PrinterFigures> figures = PrinterFigures{600, 300, QPoint(120, 60)};
    // Capturing by reference lets the later changes to figures reach the next GetPrinterMetrics
    // call without installing the source again.
    SetPrinterFiguresSource([&] { return figures; });
    TPrinterMetrics m = GetPrinterMetrics();
    EXPECT_EQ(m.resolution, 300);
    EXPECT_DOUBLE_EQ(m.offsetX, 5.08);
    EXPECT_DOUBLE_EQ(m.offsetY, 5.08);

    figures->printingOffset.reset();   // the printer cannot tell its offset
    m = GetPrinterMetrics();
    EXPECT_EQ(m.resolution, 300);
    EXPECT_EQ(m.offsetX, 0.0);
    figures = PrinterFigures{0, 0, QPoint(5, 5)};   // no division by a zero resolution
    m = GetPrinterMetrics();
    EXPECT_EQ(m.offsetX, 0.0);
    figures.reset();
    EXPECT_EQ(GetPrinterMetrics().resolution, 0);
    SetPrinterFiguresSource({});
}

TEST(Helpers, CopyFileDataSizesAndDates)
{
    const QString dir = freshDir(QStringLiteral("copy-sizes"));
    // The sizes cover the empty file, both sides of 8192, an exact double of it and a length that
    // is no multiple.
    for (int size : {0, 1, 8191, 8192, 8193, 16384, 20000}) {
        for (bool keepDate : {false, true}) {
            SCOPED_TRACE(testing::Message() << size << (keepDate ? " keep date" : ""));
            const QString source = dir + QStringLiteral("/src-%1.bin").arg(size);
            const QString target = dir + QStringLiteral("/ターゲット-%1.bin").arg(size);
            writeFile(source, patternBytes(size));
            // An old date on the source, and a longer file in the target's place.
            const struct timespec old[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
            // This has to follow writeFile, since writing would set a new modification time.
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), old, 0), 0);
            writeFile(target, patternBytes(size + 5000));

            CopyFileData(source, target, keepDate);
            // The old target began with the same bytes and was 5000 longer, so a tail left behind
            // shows only as extra length.
            EXPECT_EQ(readFile(target), patternBytes(size));
            const struct timespec t = mtimeOf(target);
            if (keepDate) {
                EXPECT_EQ(t.tv_sec, 1000000000);
                EXPECT_EQ(t.tv_nsec, 123456789);
            } else {
                EXPECT_GT(t.tv_sec, 1000000000);
            }
        }
    }
}

TEST(Helpers, CopyFileDataFailures)
{
    const QString dir = freshDir(QStringLiteral("copy-failures"));
    const QString source = dir + QStringLiteral("/source.bin");
    writeFile(source, patternBytes(30000));

    // A source that does not open.
    const QString missing = dir + QStringLiteral("/missing.bin");
    const QString target = dir + QStringLiteral("/target.bin");
    EXPECT_EQ(exceptionText([&] { CopyFileData(missing, target, false); }), missing + QStringLiteral("がオープンできません"));
    EXPECT_THROW(CopyFileData(missing, target, false), EFOpenError);
    // A folder given as the source counts as one that does not open.
    EXPECT_THROW(CopyFileData(dir, target, false), EFOpenError);
    // The failures above must come before the target is created, or an empty file would be left
    // here.
    EXPECT_FALSE(QFileInfo::exists(target));

    // A target that cannot be made.
    const QString noFolder = dir + QStringLiteral("/no/such/folder/t.bin");
    EXPECT_EQ(exceptionText([&] { CopyFileData(source, noFolder, false); }), noFolder + QStringLiteral("が作成できません"));
    EXPECT_THROW(CopyFileData(source, noFolder, false), EFCreateError);

    // The source itself, under its own name, through a symbolic link or a hard link: refused,
    // and the source keeps its bytes.
    const QString symlink = dir + QStringLiteral("/symlink.bin");
    const QString hardlink = dir + QStringLiteral("/hardlink.bin");
    ASSERT_TRUE(QFile::link(source, symlink));
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(hardlink).constData()), 0);
    // Comparing path text would miss the last three names, which all reach the same file. Opening
    // any of them for truncation would destroy the source before it was read.
    for (const QString& same : {source, dir + QStringLiteral("/./source.bin"), symlink, hardlink}) {
        SCOPED_TRACE(same.toStdString());
        EXPECT_EQ(exceptionText([&] { CopyFileData(source, same, true); }), same + QStringLiteral("が作成できません"));
        EXPECT_EQ(readFile(source), patternBytes(30000));
    }

    // A read that fails half way: the partial target is deleted.
    const QString broken = QStringLiteral("/proc/self/mem");   // opens, but reading offset 0 fails
    if (QFileInfo::exists(broken)) {
        writeFile(target, "old");
        // The read failure is reported with the target's name and the creation message. The file
        // that held "old" is not restored; it is gone as well.
        EXPECT_EQ(exceptionText([&] { CopyFileData(broken, target, false); }), target + QStringLiteral("が作成できません"));
        EXPECT_FALSE(QFileInfo::exists(target));
    }

    // A write that falls short (the file-size limit stops it at 10000 bytes): deleted too.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write reports an error instead, and that is the path under test.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 10000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString shortWrite;
    // The limit holds for every file the process writes, so the exception is caught here and the
    // checks wait until limit and signal handler are restored. If nothing is raised, shortWrite
    // stays empty and the comparison fails.
    try {
        CopyFileData(source, target, false);
    } catch (const EFCreateError& e) {
        shortWrite = e.message();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(shortWrite, target + QStringLiteral("が作成できません"));
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(Helpers, ShortcutsAndFolders)
{
    const QString dir = freshDir(QStringLiteral("shortcuts"));
    const QString file = dir + QStringLiteral("/デザイン.vtd");
    writeFile(file, "x");
    ASSERT_TRUE(QFile::link(file, dir + QStringLiteral("/one.lnk")));
    // A chain of two links, with the extension in capitals: it must resolve to the final file, not
    // to one.lnk.
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/one.lnk"), dir + QStringLiteral("/two.LNK")));
    ASSERT_TRUE(QFile::link(dir, dir + QStringLiteral("/folder.Lnk")));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/gone.vtd"), dir + QStringLiteral("/dangling.lnk")));
    writeFile(dir + QStringLiteral("/plain.lnk"), "not a link");

    // Names that are not ".lnk" come back as given, whether or not they exist.
    for (const QString& name : {file, dir + QStringLiteral("/nothing.txt"), QStringLiteral("relative.lnkx"), QString()})
        EXPECT_EQ(ResolveShortcut(name), name);

    // Resolved names are canonical, so the expected one must be too, in case the test folder is
    // itself reached through a link.
    const QString canonicalFile = QFileInfo(file).canonicalFilePath();
    EXPECT_EQ(ResolveShortcut(dir + QStringLiteral("/one.lnk")), canonicalFile);
    EXPECT_EQ(ResolveShortcut(dir + QStringLiteral("/two.LNK")), canonicalFile);
    EXPECT_EQ(ResolveShortcut(dir + QStringLiteral("/folder.Lnk")), QFileInfo(dir).canonicalFilePath());
    // A regular file named .lnk, a link whose target is gone and a name that does not exist all
    // give the same error.
    for (const char* bad : {"/plain.lnk", "/dangling.lnk", "/missing.lnk"})
        EXPECT_EQ(exceptionText([&] { ResolveShortcut(dir + QLatin1String(bad)); }), QStringLiteral("Resolve Error")) << bad;

    EXPECT_TRUE(IsDirectory(dir));
    EXPECT_TRUE(IsDirectory(dir + QStringLiteral("/folder.Lnk")));
    EXPECT_FALSE(IsDirectory(file));
    EXPECT_FALSE(IsDirectory(dir + QStringLiteral("/missing")));
    EXPECT_FALSE(IsDirectory(QString()));
}

TEST(Helpers, NestedWaitCursor)
{
    // Starts from an empty cursor stack; a cursor left by another test would make the later null
    // check meaningless.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    BeginWaitCursor();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    BeginWaitCursor();
    EndWaitCursor();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);   // still busy after the inner End
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(WaitCursorDepth(), 1);
    EndWaitCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // An End too many neither goes negative nor takes away somebody else's cursor.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    EndWaitCursor();
    EXPECT_EQ(WaitCursorDepth(), 0);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // Removes this test's own cross cursor, so the next test finds the stack empty again.
    QGuiApplication::restoreOverrideCursor();
}

TEST(Helpers, DeveloperModeProbeIsCached)
{
    // The Registry object lives only inside the lambda, so it is destroyed before the switch is
    // probed. Passing true to OpenKey creates the key, which has been deleted beforehand.
    auto setSwitch = [](const std::function<void(Registry&)>& write) {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey(DeveloperSwitchKey, true));
        write(reg);
    };
    Registry().DeleteKey(DeveloperSwitchKey);
    ResetDeveloperModeCache();
    EXPECT_FALSE(IsDeveloperMode());   // no key

    setSwitch([](Registry& r) { r.WriteString(DeveloperSwitchValueName, DeveloperSwitchCode); });
    EXPECT_FALSE(IsDeveloperMode());   // the first answer is kept
    ResetDeveloperModeCache();
    EXPECT_TRUE(IsDeveloperMode());
    Registry().DeleteKey(DeveloperSwitchKey);
    EXPECT_TRUE(IsDeveloperMode());    // kept again

    struct Case {
        std::function<void(Registry&)> write;
        bool developer;
    };
    // The code must be stored as a string under the right value name. The code is compared with
    // regard to case, the name without. An integer in its place means no rather than an exception.
    const Case cases[] = {
        {[](Registry& r) { r.WriteString(QStringLiteral("other"), DeveloperSwitchCode); }, false},
        {[](Registry& r) { r.WriteString(DeveloperSwitchValueName, DeveloperSwitchCode.toUpper()); }, false},
        {[](Registry& r) { r.WriteString(DeveloperSwitchValueName, QString()); }, false},
        {[](Registry& r) { r.WriteInteger(DeveloperSwitchValueName, 1); }, false},
        {[](Registry& r) { r.WriteString(DeveloperSwitchValueName.toLower(), DeveloperSwitchCode); }, true},
    };
    for (const Case& c : cases) {
        // Deleting the key drops the previous case's value, and the cache must be reset after the
        // write, or the first answer would be returned for every case.
        Registry().DeleteKey(DeveloperSwitchKey);
        setSwitch(c.write);
        ResetDeveloperModeCache();
        EXPECT_EQ(IsDeveloperMode(), c.developer);
    }
    EXPECT_EQ(DeveloperSwitchValueName.size(), 38);
    Registry().DeleteKey(DeveloperSwitchKey);
    ResetDeveloperModeCache();
}

namespace {

void le16(QByteArray& b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
// Low byte first, so 0xF800 becomes 00 F8 00 00. The wide parameter takes unsigned 32-bit values
// without a change of sign.
void le32(QByteArray& b, qint64 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
// Builds only the 40-byte header; the caller appends masks or colour table, then the rows. A
// positive height means the bottom row comes first, and clrUsed 0 means the full table for the
// depth, 256 entries at 8 bits.
QByteArray infoHeader(int width, int height, int bitCount, int compression = 0, int clrUsed = 0)
{
    QByteArray b;
    le32(b, 40);
    le32(b, width);
    le32(b, height);
    le16(b, 1);
    le16(b, bitCount);
    le32(b, compression);
    le32(b, 0);
    le32(b, 2835);
    le32(b, 2835);
    le32(b, clrUsed);
    le32(b, 0);
    return b;
}

} // namespace

TEST(Helpers, DIBToBitmap)
{
    // 2 x 2, 24 bits, bottom-up rows padded to 8 bytes: blue, green / red, white.
    QByteArray dib24 = infoHeader(2, 2, 24);
    // Pixels are stored blue, green, red, so 0, 0, 255 is red. Two pixels take 6 bytes, and two
    // zeros pad the row to a multiple of 4.
    dib24 += bytes({0, 0, 255, 255, 255, 255, 0, 0});      // bottom row: red, white
    dib24 += bytes({255, 0, 0, 0, 255, 0, 0, 0});          // top row: blue, green
    QImage image;
    DIBToBitmap(image, dib24);
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(0, 1), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 255, 255));

    // 8 bits with a colour table of two entries: the bits begin after the table.
    QByteArray dib8 = infoHeader(3, 1, 8, 0, 2);
    dib8 += bytes({0, 128, 0, 0, 10, 20, 30, 0});          // entries: dark green, (30, 20, 10)
    // These are indexes into the table, three and one byte of padding. They start at 40 + 2 * 4 =
    // 48; assuming a full table of 256 would look for them far past the end.
    dib8 += bytes({1, 0, 1, 0});
    DIBToBitmap(image, dib8);
    ASSERT_EQ(image.size(), QSize(3, 1));
    EXPECT_EQ(image.pixel(0, 0), qRgb(30, 20, 10));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 128, 0));
    EXPECT_EQ(image.pixel(2, 0), qRgb(30, 20, 10));

    // 16 bits with 5-6-5 masks after the header.
    QByteArray dib16 = infoHeader(1, 1, 16, 3);
    le32(dib16, 0xF800);
    le32(dib16, 0x07E0);
    le32(dib16, 0x001F);
    // The pixel follows the three masks, at 40 + 12 = 52. The word 0xF800 is stored as 00 F8 and
    // padded to 4 bytes.
    dib16 += bytes({0x00, 0xF8, 0, 0});                     // pure red
    DIBToBitmap(image, dib16);
    ASSERT_EQ(image.size(), QSize(1, 1));
    EXPECT_GE(qRed(image.pixel(0, 0)), 248);   // five bits of red, not widened
    EXPECT_EQ(qGreen(image.pixel(0, 0)), 0);

    // Blocks that cannot be a bitmap; the image is left as it was.
    const QImage before = image;
    // Four bytes for each of 0x7FFFFFFF entries overflows 32 bits and wraps to -4, so a size check
    // done in int would accept this 48-byte block.
    QByteArray hugeTable = infoHeader(1, 1, 8, 0, 0x7FFFFFFF);
    hugeTable += QByteArray(8, 0);
    // The blocks are in turn empty, too short for the size field, one byte short of a header,
    // without their colour table, with an impossible table and with a header size far beyond the
    // data.
    const QByteArray unusable[] = {
        QByteArray(),
        bytes({40, 0, 0}),
        infoHeader(2, 2, 24).left(39),
        infoHeader(1, 1, 8),                                // 256 colours promised, none there
        hugeTable,
        bytes({0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}),
    };
    for (const QByteArray& block : unusable) {
        SCOPED_TRACE(block.size());
        EXPECT_EQ(exceptionText([&] { DIBToBitmap(image, block); }), QStringLiteral("Could not get DIB memory"));
        EXPECT_EQ(image, before);
    }
}

TEST(Helpers, PlaceFormBelowPoint)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->geometry();
    const int w = area.width(), h = area.height();
    QWidget form;
    form.resize(200, 100);
    struct Case {
        QPoint point;
        QPoint placed;
    };
    // The form is centred on the point and 10 below it. At w - 10 it would start at w - 110 and
    // stick out, so it moves to w - 200. At h - 50 it would end at h + 60, so it goes above: h -
    // 50 - 10 - 100 = h - 160.
    const Case cases[] = {
        {{w / 2, h / 2}, {w / 2 - 100, h / 2 + 10}},
        {{50, 20}, {0, 30}},                             // kept off the left edge
        {{w - 10, 20}, {w - 200, 30}},                   // kept inside the right edge
        {{w / 2, h - 50}, {w / 2 - 100, h - 160}},       // above the point near the bottom
    };
    for (const Case& c : cases) {
        PlaceFormBelowPoint(&form, c.point + area.topLeft());
        EXPECT_EQ(form.pos(), c.placed + area.topLeft()) << c.point.x() << "," << c.point.y();
    }
    // A form taller than the screen goes to the top.
    form.resize(200, h + 50);
    // Neither place fits: below runs past the bottom, and above would start at a negative y, so
    // the top edge is held at 0.
    PlaceFormBelowPoint(&form, QPoint(w / 2, h / 2));
    EXPECT_EQ(form.pos().y(), 0);
}

TEST(Helpers, ScreenFontNames)
{
    const QStringList& names = GetScreenFontNames();
    EXPECT_FALSE(names.isEmpty());
    // Needs the IPAGothic font installed on the machine that runs the tests; the failure text
    // lists the fonts found.
    EXPECT_TRUE(names.contains(QStringLiteral("IPAGothic"))) << names.join(QLatin1Char(',')).toStdString();
    for (const QString& n : names)
        EXPECT_FALSE(n.startsWith(QLatin1Char('@'))) << n.toStdString();
    // The same address twice shows that callers share one list.
    EXPECT_EQ(&GetScreenFontNames(), &names);
}

TEST(Helpers, PaintablePanelCallsItsOwnerAfterItsOwnPainting)
{
    TPaintablePanel panel;
    panel.resize(40, 30);
    QPalette pal = panel.palette();
    pal.setColor(QPalette::Window, Qt::blue);
    panel.setPalette(pal);
    int calls = 0;
    panel.setOnPaint([&](TPaintablePanel* sender, QPaintEvent*) {
        ++calls;
        EXPECT_EQ(sender, &panel);
        // The callback runs inside the paint event, where a painter may be opened on the widget.
        // The panel's own painter must have ended by then, as a widget takes one at a time.
        QPainter p(sender);
        p.fillRect(QRect(0, 0, 10, 10), Qt::red);
    });
    // grab() paints the panel at once without showing it, so no event loop is needed.
    const QImage shot = panel.grab().toImage();
    EXPECT_GE(calls, 1);
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::red));     // the owner painted last
    EXPECT_EQ(shot.pixelColor(30, 20), QColor(Qt::blue));  // the panel's own background

    TBasicForm form;
    EXPECT_TRUE(form.isWindow());
}
