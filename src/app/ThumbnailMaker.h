#pragma once
// Thumbnails of picture files, made off the GUI thread.
//
// A dialog hands the files its visible boxes show, in box order, with each box's thumbnail
// size; worker threads load each file into a picture of its own and draw it into an image of
// that size. Results come back to the GUI thread in small batches, one queued call for all that
// are ready by the time it runs, each tagged with its request's generation: a newer request,
// Cancel or the maker's destruction bumps the generation, so stale results are dropped. The
// tasks of a request wait in one queue that a newer request or Cancel empties; the workers,
// a small pool of their own running below the GUI thread's priority, start once the GUI thread
// has painted what it was busy with, and start each other, so the GUI thread never makes a
// thread nor waits for a worker. Thumbnails are kept for the run, keyed by path, file size,
// modification time, thumbnail size and fitting.
//
// A task either fills its size whole, or (fit) takes its size as an area the thumbnail is
// fitted into with the picture's own proportions, as an image button fits it.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TThumbnailMaker : public QObject {
    Q_OBJECT
public:
    struct Task {
        int slot = 0;  // the caller's box index, handed back with the result
        QString path;
        QSize size;
        // The size is an area (maximum width, height): the thumbnail keeps the picture's
        // proportions within it.
        bool fit = false;
    };
    // slot, path and the thumbnail (a null image when the file is not a picture that loads).
    using ReadyHandler = std::function<void(int slot, const QString& path, const QImage& thumbnail)>;

    explicit TThumbnailMaker(QObject* parent = nullptr);
    ~TThumbnailMaker() override;

    void SetOnReady(ReadyHandler handler) { m_onReady = std::move(handler); }

    // Drops what earlier requests have not delivered yet and makes the thumbnails of the tasks.
    // Thumbnails already made are delivered at once, from the cache, before this returns.
    void Request(const std::vector<Task>& tasks);
    // Drops every result not yet delivered.
    void Cancel();
    // True while results of the latest request are still to come.
    bool IsBusy() const;

    // The thumbnail made earlier in this run for the file as it is now, if any.
    static std::optional<QImage> Cached(const QString& path, const QSize& size, bool fit = false);
    // Loads the picture file and draws it over a white image of the size (with fit: of the size
    // the picture's proportions give within the area, as TMyImageButton::FitThumbnail fits it);
    // a null image when the file cannot be read as a picture. Runs on any thread.
    static QImage MakeThumbnail(const QString& path, const QSize& size, bool fit = false);
    // How many files MakeThumbnail has decoded in this run.
    static int DecodeCount();
    // Waits until no worker runs (tests use it; the GUI thread never waits for the workers).
    static bool WaitForWorkers(int msecs = -1);

protected:
    bool event(QEvent* event) override;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    ReadyHandler m_onReady;
    int m_pending = 0;

    // Hands the results gathered so far to the handler (GUI thread).
    void deliverReady();
};
