#include "app/ThumbnailMaker.h"

#include "Hyper/Illust.h"
#include "controls/MyImgBtn.h"
#include "Hyper/JpegReduced.h"
#include "platform/Application.h"
#include "platform/Canvas.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CacheKey {
    QString path;
    qint64 fileSize;
    qint64 modified;
    QSize size;
    bool fit;
    friend bool operator==(const CacheKey&, const CacheKey&) = default;
};

size_t qHash(const CacheKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.path, key.fileSize, key.modified, key.size.width(), key.size.height(), key.fit);
}

// The file as it is now: one stat, without the time zone work of QFileInfo's times. Asked
// for every box of a page on the GUI thread, so it has to be cheap.
std::optional<CacheKey> keyOf(const QString& path, const QSize& size, bool fit)
{
    if (path.isEmpty())
        return std::nullopt;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    const QString absolute = QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QFileInfo(path).absoluteFilePath();
    const qint64 modified = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return CacheKey{absolute, qint64(st.st_size), modified, size, fit};
}

QMutex cacheMutex;
QHash<CacheKey, QImage>& cache()
{
    static QHash<CacheKey, QImage> images;
    return images;
}

std::atomic<int> decodeCount{0};

// The width and height a JPEG's frame header gives, or nothing when the markers before it
// do not lead to one.
std::optional<QSize> jpegFrameSize(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF)
            return std::nullopt;
        const uchar marker = p[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
            i += 2;
            continue;
        }
        const int length = (p[i + 2] << 8) | p[i + 3];
        if (length < 2)
            return std::nullopt;
        // Start of frame: every SOFn but the huffman (C4), arithmetic (CC) and JPG (C8) markers.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (i + 9 > n || length < 7)
                return std::nullopt;
            const int height = (p[i + 5] << 8) | p[i + 6];
            const int width = (p[i + 7] << 8) | p[i + 8];
            if (width <= 0 || height <= 0)
                return std::nullopt;
            return QSize(width, height);
        }
        if (marker == 0xDA || marker == 0xD9)  // scan data or the end before any frame
            return std::nullopt;
        i += 2 + length;
    }
    return std::nullopt;
}

// A JPEG file is decoded only at the smallest size the decoder offers that covers the
// thumbnail, then each thumbnail pixel takes the pixel nearest under its centre, as pictures
// are drawn smaller. Nothing when the file is not a JPEG.
std::optional<QImage> jpegThumbnail(const QString& path, QSize size, bool fit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.peek(3) != QByteArray("\xFF\xD8\xFF", 3))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (fit) {
        // The thumbnail's own size needs the picture's proportions first; a header that does
        // not give them leaves the file to the full decoder and its errors.
        const std::optional<QSize> frame = jpegFrameSize(bytes);
        if (!frame)
            return std::nullopt;
        size = TMyImageButton::FitThumbnail(frame->width(), frame->height(), size.height(), size.width());
        if (size.isEmpty())
            return std::nullopt;
    }
    const QImage decoded = DecodeJpegReduced(bytes, size).toRgb32();
    if (decoded.isNull())
        return QImage();
    QImage image(size, QImage::Format_RGB32);
    const qint64 sw = decoded.width(), sh = decoded.height();
    for (int y = 0; y < size.height(); ++y) {
        const int sy = int(std::min<qint64>((2 * qint64(y) + 1) * sh / (2 * size.height()), sh - 1));
        const QRgb* in = reinterpret_cast<const QRgb*>(decoded.constScanLine(sy));
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            out[x] = in[std::min<qint64>((2 * qint64(x) + 1) * sw / (2 * size.width()), sw - 1)];
    }
    return image;
}

// The thumbnail workers: a pool of their own, half the machine's threads at most, whose
// threads run below the GUI thread's priority so that decoding never crowds out the dialog
// that waits for the thumbnails.
QThreadPool& workerPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

// Ordinary threads on Linux share one scheduling priority: a worker asks for a higher nice
// value of its own, once per thread.
void lowerThisThread()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    constexpr int WorkerNice = 10;
    const int now = getpriority(PRIO_PROCESS, 0);
    if (now < WorkerNice)
        setpriority(PRIO_PROCESS, id_t(gettid()), WorkerNice);
}

} // namespace

// What the workers share with the maker: the generation of the latest request and the object
// results are posted to, cleared when the maker goes.
struct TThumbnailMaker::Shared {
    struct Result {
        quint64 generation;
        int slot;
        QString path;
        QImage image;
    };
    QMutex mutex;
    TThumbnailMaker* receiver = nullptr;
    std::atomic<quint64> generation{0};
    // Results made but not yet handed over, and whether a delivery call is on its way: the
    // workers queue one call for all that gather before it runs.
    std::vector<Result> ready;
    bool deliveryPosted = false;
    // The tasks of the latest request not yet taken, and how many workers take from them.
    std::deque<Task> queue;
    quint64 queueGeneration = 0;
    int workers = 0;

    // Takes tasks until none is left (any thread but the GUI thread).
    static void work(const std::shared_ptr<Shared>& shared);
    // Starts a worker when tasks wait and fewer workers than the pool has threads take them;
    // the caller holds the mutex.
    bool needsWorker() const { return !queue.empty() && workers < workerPool().maxThreadCount(); }
};

namespace {

// Posted at the priority of Qt's own repaint requests and after them: the workers start once
// the page that asked for the thumbnails has been painted, so the paint does not share the
// processors with the decoding it has just asked for.
class StartWorkersEvent : public QEvent {
public:
    static QEvent::Type kind()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    StartWorkersEvent() : QEvent(kind()) {}
};

} // namespace

void TThumbnailMaker::Shared::work(const std::shared_ptr<Shared>& shared)
{
    lowerThisThread();
    Shared& state = *shared;
    for (;;) {
        Task task;
        quint64 generation = 0;
        bool another = false;
        {
            QMutexLocker lock(&state.mutex);
            if (state.queue.empty() || state.queueGeneration != state.generation.load()) {
                state.queue.clear();
                --state.workers;
                return;
            }
            task = std::move(state.queue.front());
            state.queue.pop_front();
            generation = state.queueGeneration;
            // More threads are started from here rather than by the GUI thread, which then
            // never waits for a thread to be made.
            if (state.needsWorker()) {
                ++state.workers;
                another = true;
            }
        }
        if (another)
            workerPool().start([shared] { work(shared); });
        const std::optional<CacheKey> key = keyOf(task.path, task.size, task.fit);
        const QImage image = MakeThumbnail(task.path, task.size, task.fit);
        if (key) {
            QMutexLocker lock(&cacheMutex);
            cache().insert(*key, image);
        }
        QMutexLocker lock(&state.mutex);
        if (!state.receiver || state.generation.load() != generation)
            continue;
        state.ready.push_back({generation, task.slot, task.path, image});
        if (state.deliveryPosted)
            continue;
        state.deliveryPosted = true;
        TThumbnailMaker* receiver = state.receiver;
        QMetaObject::invokeMethod(receiver, [receiver] { receiver->deliverReady(); }, Qt::QueuedConnection);
    }
}

TThumbnailMaker::TThumbnailMaker(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->receiver = this;
}

TThumbnailMaker::~TThumbnailMaker()
{
    Shared& shared = *m_shared;
    QMutexLocker lock(&shared.mutex);
    shared.receiver = nullptr;
    shared.generation.fetch_add(1);
}

void TThumbnailMaker::Cancel()
{
    {
        QMutexLocker lock(&m_shared->mutex);
        ++m_shared->generation;
        m_shared->queue.clear();
    }
    m_pending = 0;
}

bool TThumbnailMaker::IsBusy() const
{
    return m_pending > 0;
}

std::optional<QImage> TThumbnailMaker::Cached(const QString& path, const QSize& size, bool fit)
{
    const std::optional<CacheKey> key = keyOf(path, size, fit);
    if (!key)
        return std::nullopt;
    QMutexLocker lock(&cacheMutex);
    const auto it = cache().constFind(*key);
    if (it == cache().constEnd())
        return std::nullopt;
    return *it;
}

int TThumbnailMaker::DecodeCount()
{
    return decodeCount.load();
}

bool TThumbnailMaker::WaitForWorkers(int msecs)
{
    return workerPool().waitForDone(msecs);
}

QImage TThumbnailMaker::MakeThumbnail(const QString& path, const QSize& area, bool fit)
{
    if (area.isEmpty())
        return {};
    ++decodeCount;
    try {
        if (std::optional<QImage> jpeg = jpegThumbnail(path, area, fit))
            return *jpeg;
        TIllust illust;
        illust.LoadFromFile(path);
        if (!illust.Picture())
            return {};
        const QSize size =
            fit ? TMyImageButton::FitThumbnail(illust.GetWidth(), illust.GetHeight(), area.height(), area.width()) : area;
        if (size.isEmpty())
            return {};
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            ImageCanvas canvas(image);
            const TRect all{0, 0, size.width(), size.height()};
            illust.Draw(canvas, all, all, 0, nullptr);
        }
        return image;
    } catch (const std::exception&) {
        // Not a picture that loads: the caller shows it as such.
        return {};
    }
}

void TThumbnailMaker::Request(const std::vector<Task>& tasks)
{
    const quint64 generation = ++m_shared->generation;
    m_pending = 0;
    std::vector<Task> toMake;
    for (const Task& task : tasks) {
        if (const std::optional<QImage> image = Cached(task.path, task.size, task.fit)) {
            if (m_onReady)
                m_onReady(task.slot, task.path, *image);
        } else {
            toMake.push_back(task);
        }
    }
    // A handler may have asked anew while cached thumbnails were handed over.
    if (m_shared->generation != generation)
        return;
    m_pending = int(toMake.size());
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->queue.assign(toMake.begin(), toMake.end());
        m_shared->queueGeneration = generation;
    }
    if (!toMake.empty())
        QCoreApplication::postEvent(this, new StartWorkersEvent, Qt::LowEventPriority);
}

bool TThumbnailMaker::event(QEvent* event)
{
    if (event->type() != StartWorkersEvent::kind())
        return QObject::event(event);
    // One worker from here; it starts the others the tasks need itself.
    bool start = false;
    {
        QMutexLocker lock(&m_shared->mutex);
        if (m_shared->needsWorker()) {
            ++m_shared->workers;
            start = true;
        }
    }
    if (start) {
        std::shared_ptr<Shared> shared = m_shared;
        workerPool().start([shared] { Shared::work(shared); });
    }
    return true;
}

void TThumbnailMaker::deliverReady()
{
    std::vector<Shared::Result> results;
    {
        QMutexLocker lock(&m_shared->mutex);
        results.swap(m_shared->ready);
        m_shared->deliveryPosted = false;
    }
    for (const Shared::Result& r : results) {
        // A handler may ask anew or cancel: what is left of the batch is then stale.
        if (m_shared->generation != r.generation)
            continue;
        if (m_pending > 0)
            --m_pending;
        if (m_onReady)
            runGuarded([&] { m_onReady(r.slot, r.path, r.image); });
    }
}
