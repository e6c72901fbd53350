#pragma once
// The clipboard as the program uses it: data is offered lazily (each format rendered only when
// another program, or this one, asks for it), the program can ask whether the data it put
// there is still current, clear it, and render everything before it exits so that the data
// outlives it. Changes are noticed and the formats on offer are cached at each change, so
// that asking "can I paste?" never waits for another program.
//
// Formats are MIME types. The program's private formats become custom types named from the
// program's code (privateMimeType). Text travels as UTF-8, pictures as PNG and BMP, and a
// metafile's own bytes as image/x-emf or image/x-wmf.
//
// ClipboardPort::instance() is the system clipboard unless a test installs a FakeClipboardPort.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMimeData>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

// What renders the program's own data on request.
class ClipboardSource {
public:
    virtual ~ClipboardSource() = default;
    // The MIME types offered, in the order offered (the preferred one first).
    virtual QStringList offeredFormats() const = 0;
    // The bytes of one offered format. May throw; the data then answers no bytes for the format.
    virtual QByteArray renderFormat(const QString& mimeType) = 0;
};

// Data offered through the clipboard or a drag. It lists the source's formats in their
// order and renders each on the first request, keeping the result. flush() renders every
// format at once and lets the source go, after which the data stands on its own.
class OfferedMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit OfferedMimeData(std::shared_ptr<ClipboardSource> source);
    ~OfferedMimeData() override;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // The source, until the data is flushed.
    ClipboardSource* source() const { return m_source.get(); }
    void flush();
    bool isFlushed() const { return !m_source; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QByteArray render(const QString& mimeType) const;

    mutable std::shared_ptr<ClipboardSource> m_source;
    QStringList m_formats;
    mutable QHash<QString, QByteArray> m_rendered;
};

namespace ClipboardFormats {
inline QString textUtf8() { return QStringLiteral("text/plain;charset=utf-8"); }
inline QString text() { return QStringLiteral("text/plain"); }
inline QString png() { return QStringLiteral("image/png"); }
inline QString bmp() { return QStringLiteral("image/bmp"); }
inline QString emf() { return QStringLiteral("image/x-emf"); }
inline QString wmf() { return QStringLiteral("image/x-wmf"); }

// The custom MIME type of a private format: "application/x-<code>-<name>", lower case, with
// every character that a MIME type may not hold replaced by "-". ("VREL", "J&X-KB") gives
// "application/x-vrel-j&x-kb".
QString privateMimeType(const QString& programCode, const QString& formatName);

// Text: the program's text is code page 932; other programs get UTF-8.
QByteArray textToUtf8(const QByteArray& cp932);
// The text the data offers (UTF-8 preferred, then any plain text Qt decodes), or nothing.
std::optional<QString> readText(const QMimeData& data);
// True when the data offers plain text.
bool offersText(const QStringList& formats);

// Pictures.
QByteArray imageToPng(const QImage& image);
QByteArray imageToBmp(const QImage& image);
// True for a MIME type of a picture Qt can read.
bool isReadableImageType(const QString& mimeType);
// Decodes the bytes of the given image type. Pictures larger than the bitmap cap, damaged
// data and unknown types give nothing.
std::optional<QImage> decodeImage(const QByteArray& bytes, const QString& mimeType);
} // namespace ClipboardFormats

class ClipboardPort : public QObject {
    Q_OBJECT
public:
    ~ClipboardPort() override;

    // The port in use: the system clipboard unless setInstance installed another.
    static ClipboardPort& instance();
    // Installs a port (not owned); nullptr returns to the system clipboard.
    static void setInstance(ClipboardPort* port);

    // Puts the data on the clipboard; the clipboard owns it from now on.
    virtual void setData(OfferedMimeData* data) = 0;
    // The data on the clipboard now, or nullptr. Valid until the next change.
    virtual const QMimeData* data() = 0;
    // True while the given data of ours is the clipboard's data.
    virtual bool isCurrent(const QMimeData* ours) = 0;
    // Empties the clipboard when it holds our data.
    virtual void clear() = 0;
    // Renders every format of our data on the clipboard now, so it stays available after
    // the program has gone. Nothing when the clipboard holds another program's data.
    virtual void flush() = 0;

    // The formats the clipboard offered at the last change (cached; never asks another
    // program).
    const QStringList& offeredFormats() const { return m_offered; }

signals:
    // The clipboard's data changed (offeredFormats already brought up to date).
    void changed();

protected:
    ClipboardPort() = default;
    void noteChange(const QStringList& formats);

private:
    QStringList m_offered;
};

// The system clipboard through QClipboard.
class SystemClipboardPort : public ClipboardPort {
    Q_OBJECT
public:
    SystemClipboardPort();
    void setData(OfferedMimeData* data) override;
    const QMimeData* data() override;
    bool isCurrent(const QMimeData* ours) override;
    void clear() override;
    void flush() override;

private:
    void refresh();
    bool m_refreshPending = false;
};

// A clipboard of the tests' own: holds one data object, counts flushes, and lets a test put
// data there as another program would.
class FakeClipboardPort : public ClipboardPort {
    Q_OBJECT
public:
    FakeClipboardPort();            // installs itself
    ~FakeClipboardPort() override;  // restores the previous port

    void setData(OfferedMimeData* data) override;
    const QMimeData* data() override { return m_data.get(); }
    bool isCurrent(const QMimeData* ours) override { return ours && ours == m_data.get(); }
    void clear() override;
    void flush() override;

    // Data of another program (owned by the fake from now on).
    void setForeignData(QMimeData* data);
    int flushCount() const { return m_flushes; }

private:
    std::unique_ptr<QMimeData> m_data;
    int m_flushes = 0;
    ClipboardPort* m_previous = nullptr;
};
