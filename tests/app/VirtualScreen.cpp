/*
 * Runs programs on a private Xvfb server and reads back what they draw. A successful start leaves
 * the server process and its display number in the object, next to the folder of its screen file;
 * environment() turns the number into DISPLAY for launched programs, for xdotool and for the test
 * binary run again as a child. Input goes out through short xdotool processes, and the picture
 * comes back by decoding the screen file. Waiting is polled with qWaitFor, so the test's own event
 * loop keeps running. Nothing can be sent to the screen before start has succeeded, as the display
 * number is -1 until then.
 */
#include "VirtualScreen.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace xtest {

namespace {

// How long a program is given to take one event of the real mouse or keyboard.
constexpr int EventPauseMs = 150;

// Display numbers from VREL_TEST_DISPLAYS ("61-64" or "61,62"); empty when it is not set.
std::vector<int> allowedDisplays()
{
    // "61,70-71" gives 61, 70 and 71. A part that is not a number, or a range with an end missing
    // such as "61-", is skipped, and a reversed range such as "64-61" adds nothing.
    std::vector<int> out;
    const QString text = QString::fromLocal8Bit(qgetenv("VREL_TEST_DISPLAYS")).trimmed();
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(QLatin1Char('-'));
        bool ok1 = false, ok2 = false;
        const int first = ends.value(0).trimmed().toInt(&ok1);
        const int last = ends.size() > 1 ? ends.value(1).trimmed().toInt(&ok2) : first;
        // A single number needs only ok1, as ok2 stays false without a second end. A range is cut
        // after 100 numbers: "1-500" gives 1 to 100.
        if (ok1 && (ends.size() == 1 || ok2))
            for (int n = first; n <= last && n - first < 100; ++n)
                out.push_back(n);
    }
    return out;
}

} // namespace

QString missingTools()
{
    QStringList missing;
    // This is the same search along PATH that the constructor and startOn use, so a tool found
    // here is found by them too.
    for (const char* tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    return missing.join(QStringLiteral(", "));
}

// The path is looked up once because each input event starts xdotool anew. It is empty when the
// tool is not installed.
VirtualScreen::VirtualScreen() : m_xdotool(QStandardPaths::findExecutable(QStringLiteral("xdotool"))) {}

VirtualScreen::~VirtualScreen()
{
    // Programs go before the server: a client that loses its X connection ends with an error
    // instead of following the request to terminate.
    for (auto& program : m_programs)
        stop(program.get());
    // This deletes the process objects, so pointers handed out by launch end their life here.
    m_programs.clear();
    if (m_server)
        stop(m_server.get());
}

bool VirtualScreen::start(QSize size, QString* error)
{
    // Each start takes a folder of its own (xvfb-1, xvfb-2), so that two screens in one test run
    // do not share a screen file or a log.
    static int serial = 0;
    m_fbDir = testsupport::freshDir(QStringLiteral("xvfb-%1").arg(++serial));
    const std::vector<int> allowed = allowedDisplays();
    // With -1 no display is named on the command line and the server picks a free one itself.
    if (allowed.empty())
        return startOn(-1, size, error);
    for (int n : allowed) {
        // An X server on display 61 keeps /tmp/.X61-lock, so a number with that file is passed
        // over without a try. If another server takes the number after this look, startOn fails
        // and the loop goes on to the next.
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        if (startOn(n, size, error))
            return true;
    }
    // The reason of the last failed startOn is kept. This text is for the case that no number was
    // tried at all, and it needs a string that came in empty.
    if (error && error->isEmpty())
        *error = QStringLiteral("every display of VREL_TEST_DISPLAYS is taken");
    return false;
}

bool VirtualScreen::startOn(int display, QSize size, QString* error)
{
    QStringList args;
    if (display >= 0)
        args << QStringLiteral(":%1").arg(display);
    // The server writes its display number to standard output once it takes connections.
    args << QStringLiteral("-displayfd") << QStringLiteral("1") << QStringLiteral("-screen") << QStringLiteral("0")
         << QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()) << QStringLiteral("-fbdir") << m_fbDir
         << QStringLiteral("-nolisten") << QStringLiteral("tcp") << QStringLiteral("-nocursor")
         // A program that ends must not reset the server under the next one started on it.
         << QStringLiteral("-noreset");
    // The process stays local until it has given its display number. A failed try thus leaves
    // m_server and m_display as they were, and start can go on with another number.
    auto server = std::make_unique<QProcess>();
    // The log goes to a file so that standard output carries only the display number, and so that
    // a failure can quote it below.
    server->setStandardErrorFile(m_fbDir + QStringLiteral("/xvfb.log"));
    server->start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")), args);
    if (!server->waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("Xvfb did not start: ") + server->errorString();
        return false;
    }
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // The number counts only once its newline is there: it may arrive in pieces, and "6" of "61"
    // would otherwise pass for a display. The loop also ends when the server dies or after 20
    // seconds.
    while (!out.contains('\n') && server->state() == QProcess::Running && timer.elapsed() < 20000) {
        server->waitForReadyRead(200);
        out += server->readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    // An empty answer fails in toInt, which covers both the timeout and a server that ended before
    // it wrote anything.
    if (!ok || server->state() != QProcess::Running) {
        if (error) {
            QFile log(m_fbDir + QStringLiteral("/xvfb.log"));
            *error = QStringLiteral("Xvfb gave no display: ") +
                     (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString());
        }
        // Stopping it by request lets the server remove its lock file. A lock left behind would
        // make start pass over this number from then on.
        stop(server.get());
        return false;
    }
    m_server = std::move(server);
    m_display = number;
    return true;
}

QProcessEnvironment VirtualScreen::environment() const
{
    // The inherited variables are kept and the ones below replaced, so DISPLAY no longer names the
    // user's own screen.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(m_display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No session bus on the private screen (nor the user's own). Without an address, the bus
    // library would start a bus of its own, forking from its thread while others run: under
    // the address sanitizer the forked child can hang before it starts the bus, and the
    // program with it.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/session-bus"));
    return env;
}

QProcess* VirtualScreen::launch(const QString& program, const QStringList& arguments)
{
    return launch(program, arguments, environment());
}

QProcess* VirtualScreen::launch(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    // Forwarded output is not collected in the process object, so reading from the returned
    // pointer gives nothing.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program, arguments);
    if (!process->waitForStarted(10000))
        return nullptr;
    // The screen owns the process, and the caller's pointer stays valid when the vector grows,
    // since only the unique_ptr moves. A program that did not start is not recorded.
    m_programs.push_back(std::move(process));
    return m_programs.back().get();
}

void VirtualScreen::stop(QProcess* program)
{
    // Null and ended programs are accepted, so a test may stop a program itself and the destructor
    // may come to it again.
    if (!program || program->state() == QProcess::NotRunning)
        return;
    // The program has five seconds to end by itself before it is killed, and five more to be gone.
    // When the first wait succeeds, the last one returns at once.
    program->terminate();
    if (!program->waitForFinished(5000))
        program->kill();
    program->waitForFinished(5000);
}

QByteArray VirtualScreen::xdotool(const QStringList& arguments) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(m_xdotool, arguments);
    // A tool that cannot start or takes too long is not reported. The answer is then what it wrote
    // so far, possibly nothing, which waitForWindow reads as no window and windowGeometry as an
    // empty rectangle.
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished(2000);
    }
    return tool.readAllStandardOutput();
}

quint64 VirtualScreen::waitForWindow(const QString& text, int timeoutMs) const
{
    quint64 id = 0;
    (void)QTest::qWaitFor(
        [&] {
            // The search prints one id a line, and the first is taken. No output converts to 0,
            // which means another round. xdotool reads the text as a regular expression, so dots
            // and brackets in a title act as patterns.
            const QByteArray out =
                xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), text});
            id = out.split('\n').value(0).trimmed().toULongLong();
            return id != 0;
        },
        timeoutMs);
    return id;
}

QRect VirtualScreen::windowGeometry(quint64 window) const
{
    const QByteArray out =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    int x = 0, y = 0, w = 0, h = 0;
    for (const QByteArray& line : out.split('\n')) {
        // "WIDTH=800" splits into the name WIDTH and the value 800. Names not listed below are
        // ignored, and without any known line the zeros stay.
        const int eq = line.indexOf('=');
        const QByteArray name = line.left(eq), value = line.mid(eq + 1).trimmed();
        if (name == "X")
            x = value.toInt();
        else if (name == "Y")
            y = value.toInt();
        else if (name == "WIDTH")
            w = value.toInt();
        else if (name == "HEIGHT")
            h = value.toInt();
    }
    return QRect(x, y, w, h);
}

bool VirtualScreen::placeWindow(quint64 window, const QRect& geometry, int timeoutMs) const
{
    const QString id = QString::number(window);
    return QTest::qWaitFor(
        [&] {
            // Both commands are repeated each round, so a program that sets its own geometry while
            // starting up is overruled. A window that settles anywhere else, even one pixel off,
            // ends in false at the timeout.
            xdotool({QStringLiteral("windowmove"), id, QString::number(geometry.x()), QString::number(geometry.y())});
            xdotool({QStringLiteral("windowsize"), id, QString::number(geometry.width()),
                     QString::number(geometry.height())});
            QTest::qWait(100);
            return windowGeometry(window) == geometry;
        },
        timeoutMs);
}

// The server was started with screen 0 and -fbdir, and keeps that screen's pixels in this file.
// Each call reads it anew and may catch a program halfway through drawing, which is why tests wait
// with waitForScreen.
QImage VirtualScreen::screen() const { return readWindowDump(m_fbDir + QStringLiteral("/Xvfb_screen0")); }

bool VirtualScreen::waitForScreen(const std::function<bool(const QImage&)>& test, int timeoutMs) const
{
    return QTest::qWaitFor(
        [&] {
            const QImage image = screen();
            // A missing or incomplete file counts as "not yet", so test is never called with a
            // null image.
            return !image.isNull() && test(image);
        },
        timeoutMs);
}

void VirtualScreen::mouseMove(QPoint at) const
{
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(EventPauseMs);
}

void VirtualScreen::click(QPoint at) const
{
    // xdotool clicks where the pointer stands, so the move has to come first.
    mouseMove(at);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(EventPauseMs);
}

void VirtualScreen::mouseDown() const
{
    // The button stays down in the server until mouseUp, and moves between the two make a drag.
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(EventPauseMs);
}

void VirtualScreen::mouseUp() const
{
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(EventPauseMs);
}

void VirtualScreen::key(const QString& keys) const
{
    xdotool({QStringLiteral("key"), keys});
    QTest::qWait(EventPauseMs);
}

// --- reading the screen ----------------------------------------------------------------------

QImage readWindowDump(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    // Header fields are 32-bit words with the high byte first, whatever the byte order of the
    // pixels: 00 00 04 00 is 1024. Past the end of the data the answer is 0, so a cut header fails
    // the checks below instead of being read beyond its end.
    const auto card32 = [&](int index) -> quint32 {
        const int at = index * 4;
        if (at + 4 > data.size())
            return 0;
        const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
    };
    const quint32 headerSize = card32(0), width = card32(4), height = card32(5), byteOrder = card32(7),
                  bitsPerPixel = card32(11), bytesPerLine = card32(12), colours = card32(19);
    // A line may be longer than its pixels need, but not shorter: 1024 pixels take at least 4096
    // bytes.
    if (bitsPerPixel != 32 || width == 0 || height == 0 || width > 10000 || height > 10000 ||
        bytesPerLine < width * 4)
        return {};
    // The pixels follow the header and a colour table of 12 bytes an entry: a header of 160 bytes
    // and 256 colours put them at 160 + 3072 = 3232. The sum is taken in 64 bits so that large
    // header values do not wrap.
    const qint64 start = qint64(headerSize) + qint64(colours) * 12;
    if (start + qint64(bytesPerLine) * height > data.size())
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uchar*>(data.constData() + start + qint64(y) * bytesPerLine);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x) {
            const uchar* p = row + x * 4;
            // With the low byte first, DC FF FF 00 gives 0x00FFFFDC, the page colour (255, 255,
            // 220) that findPlane looks for.
            const quint32 v = byteOrder == 0 ? (p[0] | p[1] << 8 | p[2] << 16 | quint32(p[3]) << 24)
                                             : (quint32(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
            // The unused top byte is set to FF because qRgb does the same, and findPlane compares
            // whole values.
            out[x] = 0xFF000000 | (v & 0xFFFFFF);
        }
    }
    return image;
}

std::optional<QRect> findPlane(const QImage& screen, const QRect& area)
{
    // Clipping to the screen keeps the search inside the image. A null image leaves nothing to
    // search and ends in nullopt.
    const QRect within = (area.isEmpty() ? screen.rect() : area) & screen.rect();
    const QRgb page = qRgb(255, 255, 220), black = qRgb(0, 0, 0);
    QRect pageBox;
    // Every second pixel in both directions is enough to find the page and costs a quarter of the
    // reads. The box can fall one pixel short at the right and bottom.
    for (int y = within.top(); y <= within.bottom(); y += 2)
        for (int x = within.left(); x <= within.right(); x += 2)
            if (screen.pixel(x, y) == page)
                pageBox |= QRect(x, y, 1, 1);
    if (pageBox.isEmpty())
        return std::nullopt;
    // The frame's first black pixels seen from the page area's edges through its middle.
    const int midY = pageBox.center().y(), midX = pageBox.center().x();
    int left = -1, right = -1, top = -1, bottom = -1;
    // Each scan comes from outside and stops at the first black pixel, so it meets the frame
    // before anything black drawn on the plane. The + 1 makes up for the column or row the coarse
    // search may have missed.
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
    // No black pixel at all leaves -1, and one line met from both sides leaves no room between;
    // neither is a frame.
    if (left < 0 || right <= left + 1 || top < 0 || bottom <= top + 1)
        return std::nullopt;
    // The frame itself is left out: black at 100 and 300 gives a plane from 101 to 299, 199 pixels
    // wide.
    return QRect(QPoint(left + 1, top + 1), QPoint(right - 1, bottom - 1));
}

VirtualScreen::WindowRun VirtualScreen::runWindowTest(const QString& filter, const char* variable, int timeoutMs) const
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("VREL_TEST_QPA"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    QProcess window;
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::MergedChannels);
    window.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    WindowRun run;
    if (!window.waitForStarted(10000)) {
        run.output = QStringLiteral("the test program did not start");
        return run;
    }
    // Polling lets the event loop collect the child's output meanwhile, so a talkative test does
    // not stall on a full pipe.
    run.finished = QTest::qWaitFor([&] { return window.state() == QProcess::NotRunning; }, timeoutMs);
    if (!run.finished) {
        window.kill();
        window.waitForFinished(5000);
    }
    run.output = QString::fromUtf8(window.readAll());
    if (run.finished)
        run.output += QStringLiteral("\n(ended with %1, exit code %2)")
                          .arg(window.exitStatus() == QProcess::NormalExit ? QStringLiteral("a normal exit")
                                                                          : QStringLiteral("a crash"))
                          .arg(window.exitCode());
    // The exit code alone is not enough: googletest also ends with 0 when the filter matches
    // nothing or the test is skipped. Only a run test gives the line with "1 test."
    run.passed = run.finished && window.exitStatus() == QProcess::NormalExit && window.exitCode() == 0
        && run.output.contains(QLatin1String("[  PASSED  ] 1 test."));
    return run;
}

void runWindowTestOnScreen(const QString& filter, const char* variable)
{
    VirtualScreen x;
    QString error;
    ASSERT_TRUE(x.start(QSize(1024, 768), &error)) << error.toStdString();
    const auto run = x.runWindowTest(filter, variable);
    // This is checked apart from passed, so that a timeout can be told from a failed test.
    EXPECT_TRUE(run.finished) << "the window did not finish\n" << run.output.toStdString();
    EXPECT_TRUE(run.passed) << run.output.toStdString();
}

} // namespace xtest
