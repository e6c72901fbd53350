// Thumbnails made off the GUI thread: each equals the picture drawn at that size, a file that
// is no picture gives a null image, and results of an earlier request or of a maker that is gone
// never arrive.

#include "app/ThumbnailMaker.h"
#include "Hyper/Illust.h"
#include "platform/Canvas.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <map>

namespace {

// Gives a 120 x 80 picture in one colour with its top-left quarter (60 x 40) black, so that a
// check of two pixels tells both the scale and which picture it is. The painter is ended before
// the save because the image must not be read while it is still painted on.
QString writePicture(const QString& dir, const QString& name, QColor colour, const char* format)
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(0, 0, 60, 40, Qt::black);
    painter.end();
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(image.save(path, format));
    return path;
}

// Waits in the event loop rather than sleeping, so that results handed to the GUI thread can
// arrive meanwhile. After 20 seconds it gives up without failing; the caller's own checks then
// show what is missing.
void waitIdle(const TThumbnailMaker& maker)
{
    QElapsedTimer timer;
    timer.start();
    while (maker.IsBusy() && timer.elapsed() < 20000)
        QTest::qWait(5);
}

TEST(ThumbnailMakerTest, DeliversOnlyTheLatestRequest)
{
    const QString dir = testsupport::freshDir(QStringLiteral("thumbs"));
    std::vector<TThumbnailMaker::Task> first, second;
    // Slots 0 to 11 overlap the second request's 0 to 2: a stale result would show either as an
    // extra slot or as an old path in a shared one.
    for (int i = 0; i < 12; ++i)
        first.push_back({i, writePicture(dir, QStringLiteral("old%1.bmp").arg(i), QColor(200, 10 * i, 0), "BMP"), QSize(60, 40)});
    // 30 x 20 and 90 x 60 keep the picture's 3:2 shape, so the black quarter ends exactly at 15 x
    // 10 and 45 x 30.
    second.push_back({0, writePicture(dir, QStringLiteral("new0.bmp"), QColor(0, 0, 200), "BMP"), QSize(30, 20)});
    second.push_back({1, writePicture(dir, QStringLiteral("new1.bmp"), QColor(0, 200, 0), "BMP"), QSize(90, 60)});
    const QString junk = dir + QStringLiteral("/junk.bmp");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The two letters a BMP starts with, but no header after them: the file can be read, yet not
    // decoded.
    file.write("BM but nothing more");
    file.close();
    second.push_back({2, junk, QSize(40, 40)});

    TThumbnailMaker maker;
    std::map<int, std::pair<QString, QImage>> received;
    maker.SetOnReady([&](int slot, const QString& path, const QImage& image) { received[slot] = {path, image}; });
    maker.Request(first);
    // Follows the first request with no return to the event loop between them, so nothing of the
    // first may be delivered any more.
    maker.Request(second);
    waitIdle(maker);
    // Leaves a late result of the first request time to arrive before the slots are counted.
    QTest::qWait(50);

    // The undecodable file counts too: it is reported with a null image, not left out.
    ASSERT_EQ(received.size(), 3u);
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        const TThumbnailMaker::Task& task = second[size_t(slot)];
        EXPECT_EQ(received[slot].first, task.path);
        EXPECT_EQ(received[slot].second, TThumbnailMaker::MakeThumbnail(task.path, task.size));
        EXPECT_EQ(received[slot].second.size(), task.size);
        // The black quarter is drawn scaled with the picture.
        EXPECT_EQ(received[slot].second.pixelColor(2, 2), QColor(Qt::black));
        EXPECT_NE(received[slot].second.pixelColor(task.size.width() - 2, task.size.height() - 2), QColor(Qt::black));
    }
    EXPECT_TRUE(received[2].second.isNull());

    // Asked again, the thumbnails come from the cache at once; a changed file is made anew.
    received.clear();
    // The counter is static and has counted the decodes above, so only its change from here means
    // anything.
    const int decodes = TThumbnailMaker::DecodeCount();
    maker.Request(second);
    // Nothing waits between the request and this check, so the callbacks have to run inside
    // Request itself, the null result for the undecodable file included.
    EXPECT_EQ(received.size(), 3u);
    EXPECT_FALSE(maker.IsBusy());
    EXPECT_EQ(TThumbnailMaker::DecodeCount(), decodes);
    const QString changed = writePicture(dir, QStringLiteral("new0.bmp"), QColor(250, 250, 0), "BMP");
    {
        // A modification time of its own, a minute on.
        QFile file(changed);
        // ReadWrite keeps the contents, where WriteOnly would empty the file; setFileTime needs
        // the file open.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The new BMP is as long as the old one and may be written within the same clock tick, so
        // the time is moved to make the change plain.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    }
    received.clear();
    maker.Request({second[0]});
    waitIdle(maker);
    ASSERT_EQ(received.size(), 1u);
    // Pixel 25,15 of 30 x 20 stands for 100,60 of the picture, outside the black quarter.
    EXPECT_EQ(received[0].second.pixelColor(25, 15), QColor(250, 250, 0));
}

TEST(ThumbnailMakerTest, CancelAndDestructionDropResults)
{
    const QString dir = testsupport::freshDir(QStringLiteral("thumbs-cancel"));
    std::vector<TThumbnailMaker::Task> tasks;
    for (int i = 0; i < 8; ++i)
        tasks.push_back({i, writePicture(dir, QStringLiteral("p%1.bmp").arg(i), QColor(10, 20 * i, 30), "BMP"), QSize(33, 21)});
    // Declared outside both blocks, because the callbacks hold a reference to it.
    int calls = 0;
    {
        TThumbnailMaker maker;
        maker.SetOnReady([&](int, const QString&, const QImage&) { ++calls; });
        maker.Request(tasks);
        maker.Cancel();
        EXPECT_FALSE(maker.IsBusy());
        // Workers first, event loop second: whatever a worker still posted gets its chance to
        // arrive. The other way round, a late result would go unnoticed.
        TThumbnailMaker::WaitForWorkers();
        QTest::qWait(20);
        EXPECT_EQ(calls, 0);
    }
    {
        auto maker = std::make_unique<TThumbnailMaker>();
        maker->SetOnReady([&](int, const QString&, const QImage&) { ++calls; });
        std::vector<TThumbnailMaker::Task> fresh;
        for (int i = 0; i < 8; ++i)
            fresh.push_back({i, tasks[size_t(i)].path, QSize(34, 22)});
        // The size differs from the 33 x 21 above, so that no thumbnail kept from there can answer
        // at once, before the maker is gone.
        maker->Request(fresh);
        maker.reset();
        // Static, so it can be called with the maker already destroyed.
        TThumbnailMaker::WaitForWorkers();
        QTest::qWait(20);
        EXPECT_EQ(calls, 0);
    }
}

// Pages asked for one after another before the GUI thread comes back to its event loop (a key
// held down): only the page that stays is decoded, and only it arrives.
TEST(ThumbnailMakerTest, QuickRequestsDecodeOnlyTheLastPage)
{
    const QString dir = testsupport::freshDir(QStringLiteral("thumbs-quick"));
    std::vector<std::vector<TThumbnailMaker::Task>> pages(6);
    for (int page = 0; page < 6; ++page)
        for (int i = 0; i < 4; ++i)
            pages[size_t(page)].push_back(
                {i, writePicture(dir, QStringLiteral("q%1-%2.bmp").arg(page).arg(i), QColor(40 * page, 30 * i, 99), "BMP"), QSize(41, 27)});
    TThumbnailMaker maker;
    std::map<int, QString> received;
    maker.SetOnReady([&](int slot, const QString& path, const QImage& image) {
        EXPECT_FALSE(image.isNull());
        received[slot] = path;
    });
    // Work left over from earlier tests must end before the counter is read, or its decodes would
    // be counted here.
    TThumbnailMaker::WaitForWorkers();
    const int decodes = TThumbnailMaker::DecodeCount();
    for (const auto& page : pages)
        maker.Request(page);
    EXPECT_TRUE(maker.IsBusy());
    waitIdle(maker);
    TThumbnailMaker::WaitForWorkers();
    QTest::qWait(20);
    // Four decodes for the last page, out of 24 files asked for. The workers were waited for
    // above, so a superseded decode still running would be in the count.
    EXPECT_EQ(TThumbnailMaker::DecodeCount() - decodes, 4);
    ASSERT_EQ(received.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(received[i], pages.back()[size_t(i)].path);
}

// A JPEG photo is decoded at a reduced size; its thumbnail stays close to the whole picture
// drawn at that size. A damaged JPEG gives no thumbnail.
TEST(ThumbnailMakerTest, JpegThumbnailsFromAReducedDecode)
{
    const QString dir = testsupport::freshDir(QStringLiteral("thumbs-jpeg"));
    QImage photo(1600, 1000, QImage::Format_RGB32);
    // Smooth ramps from 0 to 254 in each channel, with no sharp edges, so that a reduced decode
    // and a full one can differ only a little.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 255 / 1600, y * 255 / 1000, (x + y) * 255 / 2600));
    const QString path = dir + QStringLiteral("/photo.jpg");
    ASSERT_TRUE(photo.save(path, "JPG", 92));

    // One size close to the photo's 1.6:1 shape, one wider, one upright, and the smallest
    // possible.
    for (const QSize size : {QSize(100, 62), QSize(173, 98), QSize(119, 165), QSize(1, 1)}) {
        SCOPED_TRACE(size.width());
        const QImage thumbnail = TThumbnailMaker::MakeThumbnail(path, size);
        ASSERT_EQ(thumbnail.size(), size);
        // The reference: the whole photo loaded and drawn on white at the thumbnail's size.
        QImage whole(size, QImage::Format_RGB32);
        whole.fill(Qt::white);
        {
            TIllust illust;
            illust.LoadFromFile(path);
            ImageCanvas canvas(whole);
            const TRect all{0, 0, size.width(), size.height()};
            illust.Draw(canvas, all, all, 0, nullptr);
        }
        int worst = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = thumbnail.pixel(x, y), b = whole.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        // A limit for the worst channel of the worst pixel, not a mean: about 5 percent of the
        // range.
        EXPECT_LE(worst, 12);
    }

    QFile damaged(dir + QStringLiteral("/damaged.jpg"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Begins as a JPEG does and goes on with filler only, so there is no image to decode.
    damaged.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(40, '\x11'));
    damaged.close();
    EXPECT_TRUE(TThumbnailMaker::MakeThumbnail(damaged.fileName(), QSize(50, 50)).isNull());
}

} // namespace
