// The picture selection dialog in a real X window, driven with the real mouse: the thumbnails
// of the "イラスト" tab reach the screen, a click in the scroll bar pages on to the next eight
// pictures, and a click on a thumbnail and on OK answers that picture. The dialog runs in a
// second copy of this test program (the host below) on the virtual screen; the host reports
// where its buttons are into a file that the driving test reads.

#include "VirtualScreen.h"

#include "app/IllustDlg.h"
#include "app/VrelEnviron.h"
#include "controls/MyImgBtn.h"
#include "controls/MyScrBar.h"
#include "Hyper/Illust.h"
#include "support/TestSupport.h"

#include "../editor/PictureKinds.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const char* const HostVariable = "VREL_ILLUST_DLG_HOST";
constexpr int Pictures = 20;
constexpr int Buttons = TIllustDlg::IllustButtonCount;

// Picture i: a solid colour of its own, 40 + i pixels wide, so the answer tells which it was.
QColor colourOf(int i) { return QColor(10 * i, 200 - 5 * i, 90); }

struct HostState {
    int position = -1;
    bool pending = true;
    std::vector<QPoint> thumbnails;  // the middle of each button's thumbnail on the screen
    QRect bar;                       // the scroll bar on the screen
    QPoint ok;
    bool valid = false;
};

HostState readState(const QString& path)
{
    HostState s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return s;
    const QList<QByteArray> v = f.readAll().trimmed().split(' ');
    if (v.size() != 2 + 2 * Buttons + 4 + 2)
        return s;
    int k = 0;
    s.position = v[k++].toInt();
    s.pending = v[k++].toInt() != 0;
    for (int i = 0; i < Buttons; ++i, k += 2)
        s.thumbnails.emplace_back(v[k].toInt(), v[k + 1].toInt());
    s.bar = QRect(v[k].toInt(), v[k + 1].toInt(), v[k + 2].toInt(), v[k + 3].toInt());
    k += 4;
    s.ok = QPoint(v[k].toInt(), v[k + 1].toInt());
    s.valid = true;
    return s;
}

// Whether the screen shows pictures first .. first + 7 in the buttons.
bool showsPage(const QImage& screen, const HostState& s, int first)
{
    if (screen.isNull() || !s.valid)
        return false;
    for (int i = 0; i < Buttons; ++i) {
        const QPoint p = s.thumbnails[size_t(i)];
        if (!screen.rect().contains(p) || (screen.pixel(p) & 0xFFFFFF) != (colourOf(first + i).rgb() & 0xFFFFFF))
            return false;
    }
    return true;
}

} // namespace

TEST(IllustDlgOnScreenHost, Run)
{
    const QString out = qEnvironmentVariable(HostVariable);
    if (out.isEmpty())
        GTEST_SKIP() << "runs only as the host of IllustDlgOnScreen";
    const QString folder = out + QStringLiteral(".pictures");
    TVrelEnviron environ;
    environ.GetPathSettings()->SetPath(TVrelPathSettings::Illust, folder);
    environ.GetPathSettings()->SetPath(TVrelPathSettings::MyIllust, out + QStringLiteral(".user"));
    ClearIllustDlgMomento();

    QTimer timer;
    bool tabChosen = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TIllustDlg*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (!tabChosen) {
            dialog->SetTab(2);
            tabChosen = true;
        }
        QString line = QStringLiteral("%1 %2").arg(dialog->IllustScrollbar()->Position()).arg(dialog->ThumbnailsPending() ? 1 : 0);
        for (int i = 0; i < Buttons; ++i) {
            const TMyImageButton* b = dialog->IllustButton(i);
            const QImage& t = b->Thumbnail();
            // Where the button draws its thumbnail: centred across, in the picture area.
            const QPoint middle((b->width() - t.width()) / 2 + t.width() / 2,
                                (b->ThumbnailArea().height() - t.height()) / 2 + 4 + t.height() / 2);
            const QPoint p = b->mapToGlobal(middle);
            line += QStringLiteral(" %1 %2").arg(p.x()).arg(p.y());
        }
        const QWidget* bar = dialog->IllustScrollbar();
        const QPoint at = bar->mapToGlobal(QPoint(0, 0));
        line += QStringLiteral(" %1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(bar->width()).arg(bar->height());
        const QPoint ok = dialog->OKBtn()->mapToGlobal(dialog->OKBtn()->rect().center());
        line += QStringLiteral(" %1 %2\n").arg(ok.x()).arg(ok.y());
        QFile f(out + QStringLiteral(".tmp"));
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(line.toLatin1());
        f.close();
        QFile::remove(out);
        QFile::rename(out + QStringLiteral(".tmp"), out);
    });
    timer.start(50);
    bool keepAspect = true;
    const std::shared_ptr<I_Illust> picture = ExecuteIllustDlg(environ, keepAspect);
    timer.stop();
    QFile picked(out + QStringLiteral(".picked"));
    ASSERT_TRUE(picked.open(QIODevice::WriteOnly));
    picked.write(picture ? QStringLiteral("%1 %2\n").arg(picture->GetWidth()).arg(picture->GetHeight()).toLatin1()
                         : QByteArray("none\n"));
}

TEST(IllustDlgOnScreen, ThumbnailsShowPageOnAndAClickedPictureIsAnswered)
{
    const QString missing = xtest::missingTools();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString state = testsupport::freshDir(QStringLiteral("illust-dlg-host")) + QStringLiteral("/state");
    const QString folder = state + QStringLiteral(".pictures");
    // The pictures straight in the "イラスト" folder (a sub-folder would be shown instead).
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(state + QStringLiteral(".user")));
    for (int i = 0; i < Pictures; ++i) {
        QImage image(40 + i, 30, QImage::Format_RGB32);
        image.fill(colourOf(i));
        QFile file(folder + QStringLiteral("/n%1.bmp").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pictures::bmp(image));
    }

    xtest::VirtualScreen x;
    QString error;
    ASSERT_TRUE(x.start(QSize(1024, 768), &error)) << error.toStdString();
    qputenv(HostVariable, state.toLocal8Bit());
    qputenv("VREL_TEST_QPA", "xcb");
    QProcess* host = x.launch(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=IllustDlgOnScreenHost.Run")});
    qunsetenv(HostVariable);
    qunsetenv("VREL_TEST_QPA");
    ASSERT_NE(host, nullptr);
    const quint64 window = x.waitForWindow(QStringLiteral("画像一覧"), 45000);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(x.placeWindow(window, QRect(40, 30, 620, 450), 10000));

    // The first eight pictures' thumbnails on the screen once they are made.
    const auto onScreen = [&](int position, int first) {
        HostState s;
        const bool shown = x.waitForScreen(
            [&](const QImage& screen) {
                s = readState(state);
                return s.valid && !s.pending && s.position == position && showsPage(screen, s, first);
            },
            20000);
        return shown ? s : HostState{};
    };
    // A screen that is not as expected is kept next to the host's state for a look.
    const auto kept = [&](const char* name) {
        const QString file = state + QLatin1Char('-') + QLatin1String(name) + QStringLiteral(".png");
        x.screen().save(file);
        return file.toStdString();
    };
    const HostState first = onScreen(0, 0);
    ASSERT_TRUE(first.valid) << "the first eight thumbnails never showed: " << kept("first");

    // A click in the scroll bar below its thumb pages on by eight.
    x.click(QPoint(first.bar.center().x(), first.bar.bottom() - 24));
    const HostState second = onScreen(8, 8);
    ASSERT_TRUE(second.valid) << "paging on never showed pictures 8 to 15: " << kept("second");

    // The third thumbnail (picture 10) and OK: the dialog answers that picture.
    x.click(second.thumbnails[2]);
    x.click(second.ok);
    // The host may have ended while the clicks were sent; waiting on an ended process fails.
    ASSERT_TRUE(host->state() == QProcess::NotRunning || host->waitForFinished(20000));
    EXPECT_EQ(host->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host->exitCode(), 0);
    QFile picked(state + QStringLiteral(".picked"));
    ASSERT_TRUE(picked.open(QIODevice::ReadOnly));
    EXPECT_EQ(picked.readAll().trimmed(), QByteArray("50 30"));
}
