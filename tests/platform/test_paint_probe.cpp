// The paint probe: with VREL_PAINT_PROBE naming a file, a window shown writes the monotonic
// time once, after its first paint has finished (its children's included); without the
// variable nothing is written.

#include "platform/PaintProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <time.h>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Notes when its paints end.
class PaintedWidget : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;
    qint64 firstPaintEnd = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::darkCyan);
        if (paints++ == 0)
            firstPaintEnd = monotonicNs();
    }
};

// A window with a child that is painted after the window itself.
struct ProbedWindow {
    PaintedWidget window;
    PaintedWidget* child = new PaintedWidget(&window);
    ProbedWindow()
    {
        window.resize(200, 150);
        child->setGeometry(20, 20, 100, 80);
    }
};

class PaintProbeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { qunsetenv("VREL_PAINT_PROBE"); }

    QTemporaryDir dir;
    const QString probe = dir.filePath(QStringLiteral("probe"));
};

TEST_F(PaintProbeTest, WritesTheTimeOnceAfterTheFirstPaint)
{
    qputenv("VREL_PAINT_PROBE", QFile::encodeName(probe));
    ProbedWindow w;
    InstallPaintProbe(&w.window);
    const qint64 before = monotonicNs();
    w.window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(probe); }, 5000));
    const qint64 after = monotonicNs();

    QFile file(probe);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    ASSERT_TRUE(text.endsWith('\n')) << text.constData();
    bool ok = false;
    const qint64 written = text.trimmed().toLongLong(&ok);
    ASSERT_TRUE(ok) << text.constData();
    EXPECT_EQ(QByteArray::number(written) + '\n', text);
    EXPECT_GT(w.window.paints, 0);
    EXPECT_GT(w.child->paints, 0);
    EXPECT_LE(before, w.window.firstPaintEnd);
    EXPECT_GE(written, w.child->firstPaintEnd);
    EXPECT_LE(written, after);

    // Later paints leave the file alone, and no temporary file stays behind.
    ASSERT_TRUE(QFile::remove(probe));
    const int paints = w.window.paints;
    w.window.repaint();
    ASSERT_GT(w.window.paints, paints);
    QTest::qWait(50);
    EXPECT_FALSE(QFile::exists(probe));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(PaintProbeTest, DoesNothingWithoutTheVariable)
{
    qunsetenv("VREL_PAINT_PROBE");
    ProbedWindow w;
    InstallPaintProbe(&w.window);
    // Only the moment of installing counts: a variable set later changes nothing.
    qputenv("VREL_PAINT_PROBE", QFile::encodeName(probe));
    w.window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.child->paints > 0; }, 5000));
    QTest::qWait(50);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

} // namespace
