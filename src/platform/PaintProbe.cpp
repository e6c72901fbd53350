#include "platform/PaintProbe.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QSaveFile>
#include <QWidget>

#include <time.h>

namespace {

// Watches the window's own paint events. The backing store paints the window and all its
// children in one pass from a single event and then copies the result to the native window
// before control goes back to the event loop. A paint event of the window itself therefore
// marks a pass under way, and a call queued from it runs once that pass has been painted and
// flushed: the time is taken there. Children do not need watching: they are painted in the
// same pass as the window around them. (A window that opaque children cover entirely gets no
// paint event of its own and would never be timed; the main windows timed with it show some
// of themselves.)
class PaintProbe : public QObject {
public:
    PaintProbe(QWidget* window, QString path) : QObject(window), m_path(std::move(path)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QMetaObject::invokeMethod(this, [this] { record(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void record()
    {
        const qint64 ns = MonotonicNanoseconds();
        // Written under another name and renamed, so that a reader never sees half a number.
        QSaveFile file(m_path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::number(ns) + '\n');
            file.commit();
        }
        parent()->removeEventFilter(this);
        deleteLater();
    }

    QString m_path;
    bool m_seen = false;
};

} // namespace

qint64 MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void InstallPaintProbe(QWidget* window)
{
    if (!window || !qEnvironmentVariableIsSet("VREL_PAINT_PROBE"))
        return;
    const QString path = qEnvironmentVariable("VREL_PAINT_PROBE");
    if (path.isEmpty())
        return;
    window->installEventFilter(new PaintProbe(window, path));
}
