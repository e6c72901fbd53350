// The scaffolding window opens a design and shows its first card on the drawing surface, zoomed
// to fit, exactly as the card paints itself; the program run on a design from its command
// line in a real X window shows the same pixels.

#include "app/ScaffoldWindow.h"
#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "platform/Canvas.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Tests that save small designs into a fresh folder, open them and compare the pixels shown with a
// reference from paintDirectly. The fixture sets the sheet class held by the sheet manager before
// each test and puts it back afterwards, since that setting outlives a test. Tests inside this
// process grab the view's own pixels. The last test starts the executable on a virtual X server,
// reads the screen from the server's dump file, lets findPlane locate the card by its frame and
// compares that cut-out with the same painter.
class ScaffoldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramIdentity();
        RegisterPaperTypeClasses();
        // The class is shared by the whole process and has to be set before a window opens a
        // design.
        SheetManager().SetSheetClass<TVrelSheetObject>();
        dir = testsupport::freshDir(QStringLiteral("scaffold"));
    }
    void TearDown() override { SheetManager().SetSheetClass<TSheetObject>(); }

    // A business card of 91 x 55 mm on a one-card paper: a coloured background within the
    // printable area, a dotted grid and the printable outline.
    QString makeDesign(const QString& name)
    {
        TSheetObject sheet;
        auto paper = std::make_unique<TOnePaperType>();
        // Coordinates are hundredths of a millimetre, so 9100 x 5500 is 91 x 55 mm. The printable
        // rectangle leaves 3 mm at the left and right (9100 - 8800 = 300) and 2.5 mm at the top
        // and bottom.
        paper->Size = TCoordPoint(9100, 5500);
        paper->PrintableRect = TCoordRect(300, 250, 8800, 5250);
        // The paper moves into the sheet here, so its size and rectangle must be set before this
        // call.
        sheet.NewType(std::move(paper), {});
        sheet.GridShown = true;
        sheet.GridStyle = 1;
        sheet.GridPitch = TCoordValue(500);
        // The outer two colour bytes differ, so red and blue swapped while reading a screen dump
        // would show up in the comparison.
        sheet.FrontCards()[0]->GetBackImage().SetColor(0x00C09060);
        const QString path = dir + QLatin1Char('/') + name;
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed save is
        // only recorded and the path is returned all the same.
        EXPECT_TRUE(sheet.SaveAs(path));
        return path;
    }

    QString dir;
};

// The card painted straight onto an image of the plane's size.
QImage paintDirectly(TCardObject& card, QSize size)
{
    // QImage equality also compares the format, so everything compared with this image has to be
    // RGB32 too.
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined pixels; without the fill, any spot the card leaves unpainted
    // would differ from run to run.
    image.fill(Qt::white);
    ImageCanvas canvas(image);
    const TLabelGeometry g = card.GetGeometry();
    const TCoordSystem system(g.width, g.height, size.width(), size.height());
    TDrawingContext context;
    const QRect all(QPoint(0, 0), size);
    TCardView::PaintCard(card, system, canvas, context, all, all);
    return image;
}

// Runs several rounds of events, because handling one, such as a resize, can post others for
// layout and painting.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

TEST_F(ScaffoldTest, ShowsTheFirstCardZoomedToFit)
{
    const QString path = makeDesign(QStringLiteral("card.vtd"));
    TScaffoldWindow window;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(window.OpenDesign(path));
    settle();

    TCardView& view = window.View();
    const QSize client = view.ScrollBox()->size();
    // Zoomed to fit: the card's width or height fills the view less the margins.
    EXPECT_TRUE(view.width() == client.width() - 20 || view.height() == client.height() - 20);
    // The check above is satisfied by one fitting side; these two make sure the other side does
    // not overflow. In a 780 x 560 client, for example, the width decides: 760 pixels wide gives
    // about 760 * 5500 / 9100 = 459 high, below the limit of 540.
    EXPECT_LE(view.width(), client.width() - 20);
    EXPECT_LE(view.height(), client.height() - 20);
    EXPECT_EQ(view.CoordSystem(), TCoordSystem(9100, 5500, view.width(), view.height()));

    const QImage direct = paintDirectly(*window.Sheet()->FrontCards()[0], view.size());
    EXPECT_EQ(view.grab().toImage().convertToFormat(QImage::Format_RGB32), direct);

    // A larger window refits the card and shows it anew.
    window.resize(1000, 700);
    // The resize reaches the view through events, so its size must not be read before they have
    // run.
    settle();
    EXPECT_EQ(view.grab().toImage().convertToFormat(QImage::Format_RGB32),
              paintDirectly(*window.Sheet()->FrontCards()[0], view.size()));
}

TEST_F(ScaffoldTest, UnreadableFileIsReportedAndKeepsTheView)
{
    const QString good = makeDesign(QStringLiteral("good.vtd"));
    const QString bad = dir + QStringLiteral("/bad.vtd");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The given length of 16 counts 15 characters and the literal's closing zero. The hex escape
    // ends before the g, which is not a hex digit.
    file.write("J&X-DT\x90\x01garbage", 16);
    // Closing flushes the bytes to disk before the window reads the file.
    file.close();

    ScriptedUserPrompts prompts;
    TScaffoldWindow window;
    window.show();
    // Nothing was open before this attempt, so the failure has to leave the view hidden and log
    // exactly one prompt.
    EXPECT_FALSE(window.OpenDesign(bad));
    EXPECT_EQ(prompts.log().size(), 1u);
    EXPECT_TRUE(window.View().isHidden());
    ASSERT_TRUE(window.OpenDesign(good));
    EXPECT_FALSE(window.OpenDesign(bad));
    // After a failed open, the view's card must still be the one owned by the window's sheet,
    // which catches a change to one without the other.
    EXPECT_EQ(window.View().GetCard(), window.Sheet()->FrontCards()[0].get());
    EXPECT_FALSE(window.View().isHidden());
}

// --- the program in a real X window --------------------------------------------------------

// A screen dump in the X window-dump format that the virtual X server keeps in a file.
QImage readWindowDump(const QString& path)
{
    // Every failure returns a null image, including a file that is missing, short or still being
    // written, so that a caller can simply poll again.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    // Header fields are big-endian 32-bit words; index 4, for instance, reads bytes 16 to 19.
    // Reading past the end gives 0, which the checks on depth and size then reject.
    const auto card32 = [&](int index) -> quint32 {
        const int at = index * 4;
        if (at + 4 > data.size())
            return 0;
        const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
    };
    const quint32 headerSize = card32(0), width = card32(4), height = card32(5), byteOrder = card32(7),
                  bitsPerPixel = card32(11), bytesPerLine = card32(12), colours = card32(19);
    if (bitsPerPixel != 32 || width == 0 || height == 0 || width > 10000 || height > 10000)
        return {};
    // The pixels follow the header and a colour table of 12 bytes per entry: a 160-byte header
    // with 256 colours puts them at 160 + 3072 = 3232. The sum is done in 64 bits so that odd
    // header values cannot wrap it.
    const qint64 start = qint64(headerSize) + qint64(colours) * 12;
    if (start + qint64(bytesPerLine) * height > data.size())
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uchar*>(data.constData() + start + qint64(y) * bytesPerLine);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x) {
            const uchar* p = row + x * 4;
            // Byte order 0 means the least significant byte comes first: the bytes 60 90 C0 00
            // become 0x00C09060. The byte shifted by 24 is made unsigned first, because a value of
            // 128 or more would overflow an int.
            const quint32 v = byteOrder == 0 ? (p[0] | p[1] << 8 | p[2] << 16 | quint32(p[3]) << 24)
                                             : (quint32(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
            // The dump's top byte carries no colour. Setting it to FF makes the pixels equal to
            // qRgb values, which findPlane compares against.
            out[x] = 0xFF000000 | (v & 0xFFFFFF);
        }
    }
    return image;
}

// The plane inside its black frame on the page colour: the frame's first black pixels seen
// from the page area's left and top edges through its middle.
std::optional<QRect> findPlane(const QImage& screen)
{
    const QRgb page = qRgb(255, 255, 220), black = qRgb(0, 0, 0);
    QRect pageBox;
    // Looking at every second pixel is enough to find the page area, but the box may then end one
    // pixel short at the right and bottom, which is why the scans below reach one pixel further.
    for (int y = 0; y < screen.height(); y += 2)
        for (int x = 0; x < screen.width(); x += 2)
            if (screen.pixel(x, y) == page)
                pageBox |= QRect(x, y, 1, 1);
    if (pageBox.isEmpty())
        return std::nullopt;
    const int midY = pageBox.center().y(), midX = pageBox.center().x();
    int left = -1, right = -1, top = -1, bottom = -1;
    // Each scan comes from outside and stops at the first black pixel, so black inside the card is
    // not mistaken for the frame.
    for (int x = pageBox.left(); x <= pageBox.right() + 1 && left < 0; ++x)
        if (screen.pixel(x, midY) == black)
            left = x;
    for (int x = pageBox.right() + 1; x >= pageBox.left() && right < 0; --x)
        if (screen.pixel(x, midY) == black)
            right = x;
    for (int y = pageBox.top(); y <= pageBox.bottom() + 1 && top < 0; ++y)
        if (screen.pixel(midX, y) == black)
            top = y;
    for (int y = pageBox.bottom() + 1; y >= pageBox.top() && bottom < 0; --y)
        if (screen.pixel(midX, y) == black)
            bottom = y;
    // A single black line gives equal edges and is rejected, as is a frame with nothing inside it.
    if (left < 0 || right <= left + 1 || top < 0 || bottom <= top + 1)
        return std::nullopt;
    // Leaves the frame itself out: black at 100 and 500 gives columns 101 to 499, a width of 399.
    return QRect(QPoint(left + 1, top + 1), QPoint(right - 1, bottom - 1));
}

TEST_F(ScaffoldTest, ProgramShowsTheDesignNamedOnItsCommandLine)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    const QString path = makeDesign(QStringLiteral("shown.vtd"));
    const QString fbDir = testsupport::freshDir(QStringLiteral("xvfb"));

    // A free display number.
    int display = 0;
    QProcess server;
    for (int n = 91; n < 140 && display == 0; ++n) {
        // A lock file marks a display number that is already taken.
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        // With -fbdir the server keeps its screen in a file in that folder, which readWindowDump
        // polls. The screen is large enough for the later resize to 1000 x 740.
        server.start(xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1024x768x24"), QStringLiteral("-fbdir"), fbDir, QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-nocursor")});
        if (!server.waitForStarted(5000))
            continue;
        // The socket shows that the server can be reached. The state check rules out a server that
        // has quit while another one owns the socket.
        if (QTest::qWaitFor([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); }, 5000) &&
            server.state() == QProcess::Running) {
            display = n;
        } else {
            // A QProcess cannot be started again while it still runs, so it must end before the
            // next number is tried.
            server.kill();
            server.waitForFinished(2000);
        }
    }
    ASSERT_NE(display, 0) << "no virtual X server could be started";

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    // Forces a real X window even if the tests themselves run on another Qt platform.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(VREL_EXECUTABLE), {path});
    ASSERT_TRUE(program.waitForStarted(10000));

    // Wait until the card is on the screen.
    QImage screen;
    std::optional<QRect> plane;
    QImage direct;
    TSheetObject* sheet = nullptr;
    // The reference card is read by this process from the same file, independently of the program.
    std::unique_ptr<TSheetObject> opened = TSheetObject::OpenFile(path);
    ASSERT_NE(opened, nullptr);
    sheet = opened.get();
    const bool shown = QTest::qWaitFor(
        [&] {
            screen = readWindowDump(fbDir + QStringLiteral("/Xvfb_screen0"));
            plane = screen.isNull() ? std::nullopt : findPlane(screen);
            if (!plane)
                return false;
            // Painted at the size found on the screen, as the program chooses the plane's size
            // itself. A half-drawn window simply fails the comparison and is polled again.
            direct = paintDirectly(*sheet->FrontCards()[0], plane->size());
            return screen.copy(*plane) == direct;
        },
        30000);
    // The resize step below overwrites the screen variable, so the first picture is kept for the
    // final checks.
    const QImage firstScreen = screen;
    const QByteArray keep = qgetenv("VREL_SCREENSHOT_DIR");
    if (!keep.isEmpty() && !screen.isNull())
        screen.save(QString::fromLocal8Bit(keep) + QStringLiteral("/vrel-card.png"));

    // A larger window shows the card larger, again exactly as it paints itself.
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    std::optional<QRect> larger;
    bool refitted = false;
    // Inside this block plane is known to hold a value, because shown is true only after a match.
    if (shown && !xdotool.isEmpty()) {
        QProcess resize;
        resize.setProcessEnvironment(env);
        // Here %1 is for xdotool, which replaces it with the first window found by the search; it
        // is not a QString placeholder.
        resize.start(xdotool, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                               QStringLiteral("shown.vtd"), QStringLiteral("windowsize"), QStringLiteral("%1"),
                               QStringLiteral("1000"), QStringLiteral("740")});
        resize.waitForFinished(10000);
        refitted = QTest::qWaitFor(
            [&] {
                screen = readWindowDump(fbDir + QStringLiteral("/Xvfb_screen0"));
                larger = screen.isNull() ? std::nullopt : findPlane(screen);
                // Demanding a wider plane keeps the old picture from passing before the resize has
                // taken effect.
                return larger && larger->width() > plane->width() &&
                       screen.copy(*larger) == paintDirectly(*sheet->FrontCards()[0], larger->size());
            },
            30000);
        if (!keep.isEmpty() && !screen.isNull())
            screen.save(QString::fromLocal8Bit(keep) + QStringLiteral("/vrel-card-larger.png"));
    }

    // Both processes are ended before the final checks, since a failed ASSERT leaves the test at
    // once. The program goes first because it depends on the server.
    program.terminate();
    if (!program.waitForFinished(5000))
        program.kill();
    program.waitForFinished(5000);
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    server.waitForFinished(5000);

    // Has to come before the checks that read plane, which is empty if no frame was found in the
    // last poll.
    ASSERT_TRUE(plane.has_value()) << "no framed plane on the screen";
    EXPECT_TRUE(shown);
    EXPECT_EQ(firstScreen.copy(*plane), direct);
    // Zoomed to fit the 800 x 600 window: a plane of at least half its width.
    EXPECT_GT(plane->width(), 400);
    if (!xdotool.isEmpty()) {
        EXPECT_TRUE(refitted);
    }
}

} // namespace
