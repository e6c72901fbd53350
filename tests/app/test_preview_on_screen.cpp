// The print preview in a real X window, driven with the real mouse: the wheel and the middle
// button scroll the page, a left click zooms in and the pointer follows the clicked point.
// The preview runs in a second copy of this test program (the host below) on the virtual
// screen; the host reports the box's state into a file that the driving test reads.

#include "VirtualScreen.h"

#include "base/GraphicsOpe.h"
#include "base/GraphicsRecorder.h"
#include "controls/MySpin.h"
#include "platform/Canvas.h"
#include "platform/PrintSystem.h"
#include "platform/UserPrompts.h"
#include "printing/PreView.h"
#include "printing/PreviewSetting.h"
#include "printing/PrintCommander.h"
#include "printing/PrinterControl.h"
#include "printing/PrintingDlg.h"
#include "printing/PrintingInfo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

const char* const HostVariable = "VREL_PREVIEW_HOST";

class BlackBox : public TRectGraphicsElement {
public:
    using TRectGraphicsElement::TRectGraphicsElement;
    void drawOn(I_GraphicsContext& context) override
    {
        const TRect r = context.toDeviceRect(box);
        if (QPainter* p = context.getCanvas().painter())
            p->fillRect(QRect(r.left, r.top, r.width(), r.height()), Qt::black);
    }
};

class OnePage : public TSimplePrintDocument {
public:
    explicit OnePage(TPrintingInfo& info) : TSimplePrintDocument(info, TFloatPoint{210, 297}, 1) {}
    std::shared_ptr<I_GraphicsRecorder> GetPageDrawing(int) override
    {
        auto recorder = std::make_shared<TGraphicsRecorder>();
        recorder->addElement(std::make_unique<BlackBox>(TFloatRect{100, 140, 110, 150}));
        return recorder;
    }
};

struct HostState {
    int dpi = 0;
    int h = 0, v = 0;     // scroll positions
    QPoint centre;        // the box's viewport centre on the screen
    QPoint panelOrigin;   // the panel's left-top on the screen
    bool valid = false;
};

HostState readState(const QString& path)
{
    HostState s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return s;
    const QList<QByteArray> v = f.readAll().trimmed().split(' ');
    if (v.size() != 7)
        return s;
    s.dpi = v[0].toInt();
    s.h = v[1].toInt();
    s.v = v[2].toInt();
    s.centre = QPoint(v[3].toInt(), v[4].toInt());
    s.panelOrigin = QPoint(v[5].toInt(), v[6].toInt());
    s.valid = true;
    return s;
}

QPoint pointer(const xtest::VirtualScreen& x)
{
    const QList<QByteArray> lines = x.xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}).split('\n');
    QPoint p;
    for (const QByteArray& line : lines) {
        if (line.startsWith("X="))
            p.setX(line.mid(2).toInt());
        else if (line.startsWith("Y="))
            p.setY(line.mid(2).toInt());
    }
    return p;
}

} // namespace

// The host: shows the preview at 50 dpi on the screen and writes the box's state every 50 ms.
TEST(PreviewOnScreenHost, Run)
{
    const QString out = qEnvironmentVariable(HostVariable);
    if (out.isEmpty())
        GTEST_SKIP() << "runs only as the host of PreviewOnScreen";
    ScriptedPrintSystem system;
    PrinterCapabilities caps;
    PaperInfo a4;
    a4.id = 9;
    a4.name = Cp932String::fromAscii("A4");
    a4.keyword = QStringLiteral("A4");
    a4.width = 21000;
    a4.height = 29700;
    caps.papers = {a4};
    PrinterInfo office;
    office.name = QStringLiteral("Office");
    office.driver = QStringLiteral("Laser 1");
    office.port = QStringLiteral("socket://Office");
    system.addPrinter(office, caps);
    system.setDefault(QStringLiteral("Office"));
    ScriptedUserPrompts prompts;
    TPrinterControl control;
    TPrintingInfo info;
    info.SideMode = TPrintingInfo::SideFrontOnly;
    auto doc = std::make_shared<OnePage>(info);
    TPrintingDlgInterface printing;
    // The placement and resolution of the last run, else a window of 800 x 600 at 50 dpi.
    TEnvPreviewerExt stored;
    stored.Maximized = false;
    stored.Left = 0;
    stored.Top = 0;
    stored.Right = 800;
    stored.Bottom = 600;
    stored.PreviewDPI = 50;
    QFile place(out + QStringLiteral(".place"));
    if (place.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> v = place.readAll().trimmed().split(' ');
        ASSERT_EQ(v.size(), 6);
        stored.Maximized = v[0].toInt() != 0;
        stored.Left = v[1].toInt();
        stored.Top = v[2].toInt();
        stored.Right = v[3].toInt();
        stored.Bottom = v[4].toInt();
        stored.PreviewDPI = v[5].toInt();
        place.close();
    }
    InstallPreviewerSettings(&stored);
    ShowPreview(doc, printing, control, nullptr, [&](TPreViewer& form) {
        form.setWindowTitle(QStringLiteral("preview-host"));
        auto* timer = new QTimer(&form);
        QObject::connect(timer, &QTimer::timeout, &form, [&form, out] {
            TPaperPreviewBox* box = form.Box(0);
            const QPoint centre = box->viewport()->mapToGlobal(box->viewport()->rect().center());
            const QPoint origin = box->Panel()->mapToGlobal(QPoint(0, 0));
            QFile f(out + QStringLiteral(".tmp"));
            if (!f.open(QIODevice::WriteOnly))
                return;
            f.write(QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                        .arg(box->Resolution())
                        .arg(box->horizontalScrollBar()->value())
                        .arg(box->verticalScrollBar()->value())
                        .arg(centre.x())
                        .arg(centre.y())
                        .arg(origin.x())
                        .arg(origin.y())
                        .toLatin1());
            f.close();
            QFile::remove(out);
            QFile::rename(out + QStringLiteral(".tmp"), out);
        });
        timer->start(50);
    });
    InstallPreviewerSettings(nullptr);
    ASSERT_TRUE(place.open(QIODevice::WriteOnly));
    place.write(QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                    .arg(stored.Maximized ? 1 : 0)
                    .arg(stored.Left)
                    .arg(stored.Top)
                    .arg(stored.Right)
                    .arg(stored.Bottom)
                    .arg(stored.PreviewDPI)
                    .toLatin1());
}

TEST(PreviewOnScreen, WheelGrabScrollAndZoomFollowTheRealMouse)
{
    const QString missing = xtest::missingTools();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    xtest::VirtualScreen x;
    QString error;
    ASSERT_TRUE(x.start(QSize(1024, 768), &error)) << error.toStdString();
    const QString state = testsupport::freshDir(QStringLiteral("preview-host")) + QStringLiteral("/state");
    qputenv(HostVariable, state.toLocal8Bit());
    qputenv("VREL_TEST_QPA", "xcb");
    QProcess* host = x.launch(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=PreviewOnScreenHost.Run")});
    qunsetenv(HostVariable);
    qunsetenv("VREL_TEST_QPA");
    ASSERT_NE(host, nullptr);
    const quint64 window = x.waitForWindow(QStringLiteral("preview-host"), 45000);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(x.placeWindow(window, QRect(0, 0, 800, 600), 10000));
    const auto settled = [&](const std::function<bool(const HostState&)>& test) {
        HostState s;
        (void)QTest::qWaitFor([&] {
            s = readState(state);
            return s.valid && test(s);
        }, 10000);
        return s;
    };
    const HostState start = settled([](const HostState& s) { return s.dpi == 50; });
    ASSERT_EQ(start.dpi, 50);
    // A4 at 50 dpi is 585 pixels high: taller than the box, so it scrolls.
    EXPECT_EQ(start.v, 0);

    // The wheel: one notch down scrolls one increment down, one notch up back.
    const QPoint onPage = start.panelOrigin + QPoint(100, 100);
    x.mouseMove(onPage);
    x.xdotool({QStringLiteral("click"), QStringLiteral("5")});
    const HostState wheeled = settled([](const HostState& s) { return s.v > 0; });
    EXPECT_GT(wheeled.v, 0);
    x.xdotool({QStringLiteral("click"), QStringLiteral("4")});
    const HostState back = settled([](const HostState& s) { return s.v == 0; });
    EXPECT_EQ(back.v, 0);

    // The middle button grabs the page: dragging up by 60 pixels scrolls down.
    x.mouseMove(onPage + QPoint(0, 80));
    x.xdotool({QStringLiteral("mousedown"), QStringLiteral("2")});
    x.mouseMove(onPage + QPoint(0, 50));
    x.mouseMove(onPage + QPoint(0, 20));
    x.xdotool({QStringLiteral("mouseup"), QStringLiteral("2")});
    const HostState grabbed = settled([](const HostState& s) { return s.v > 0; });
    EXPECT_GT(grabbed.v, 0);
    EXPECT_EQ(grabbed.dpi, 50);

    // A left click zooms in at the clicked page point; the box scrolls it to its middle and
    // the pointer follows it there.
    const HostState before = readState(state);
    const QPoint clickedOnPanel(200, 300);
    x.click(before.panelOrigin + clickedOnPanel);
    const HostState zoomed = settled([](const HostState& s) { return s.dpi == 100; });
    ASSERT_EQ(zoomed.dpi, 100);
    const QPoint expected = zoomed.panelOrigin + clickedOnPanel * 2;
    const QPoint at = pointer(x);
    EXPECT_LE((at - expected).manhattanLength(), 2) << at.x() << "," << at.y();
    EXPECT_LE((expected - zoomed.centre).manhattanLength(), 2)
        << expected.x() << "," << expected.y() << " centre " << zoomed.centre.x() << "," << zoomed.centre.y() << " scroll " << zoomed.h << "," << zoomed.v;

    // The right button halves the resolution again.
    x.xdotool({QStringLiteral("click"), QStringLiteral("3")});
    EXPECT_EQ(settled([](const HostState& s) { return s.dpi == 50; }).dpi, 50);
    // Zoomed in again and moved, the window closes; opened again it comes back where it was
    // and at the resolution it had.
    x.click(readState(state).panelOrigin + QPoint(100, 100));
    ASSERT_EQ(settled([](const HostState& s) { return s.dpi == 100; }).dpi, 100);
    const QRect moved(40, 30, 720, 520);
    ASSERT_TRUE(x.placeWindow(window, moved, 10000));
    x.key(QStringLiteral("Escape"));
    EXPECT_TRUE(host->state() == QProcess::NotRunning || host->waitForFinished(20000)) << "the host did not end";
    EXPECT_EQ(host->exitCode(), 0);

    QFile::remove(state);
    qputenv(HostVariable, state.toLocal8Bit());
    qputenv("VREL_TEST_QPA", "xcb");
    QProcess* again = x.launch(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=PreviewOnScreenHost.Run")});
    qunsetenv(HostVariable);
    qunsetenv("VREL_TEST_QPA");
    ASSERT_NE(again, nullptr);
    const quint64 second = x.waitForWindow(QStringLiteral("preview-host"), 45000);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(settled([](const HostState& s) { return s.dpi == 100; }).dpi, 100);
    EXPECT_EQ(x.windowGeometry(second), moved);
    x.key(QStringLiteral("Escape"));
    EXPECT_TRUE(again->state() == QProcess::NotRunning || again->waitForFinished(20000)) << "the host did not end";
    EXPECT_EQ(again->exitCode(), 0);
}
