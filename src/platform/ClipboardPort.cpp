/*
 * Offers the program's data to the clipboard in several formats, converts text and images for it,
 * and hides the system clipboard behind a replaceable port. OfferedMimeData fixes its format list
 * at construction but renders each format only when asked, keeping the bytes; flush() renders the
 * remaining ones and lets the source go. ClipboardPort::instance() picks the installed port or
 * else the system one. Both kinds of port report new contents through noteChange(), which stores
 * the format list and then emits the signal.
 */
#include "platform/ClipboardPort.h"

#include "platform/Bitmap.h"
#include "platform/Cp932.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>

// ---------------------------------------------------------------------------------------------
// Offered data

OfferedMimeData::OfferedMimeData(std::shared_ptr<ClipboardSource> source) : m_source(std::move(source))
{
    // Taken once, so the list can still be answered after flush() has dropped the source. A null
    // source offers nothing.
    if (m_source)
        m_formats = m_source->offeredFormats();
}

OfferedMimeData::~OfferedMimeData() = default;

QStringList OfferedMimeData::formats() const
{
    return m_formats;
}

bool OfferedMimeData::hasFormat(const QString& mimeType) const
{
    return m_formats.contains(mimeType, Qt::CaseInsensitive);
}

QByteArray OfferedMimeData::render(const QString& mimeType) const
{
    // The cache key is case-sensitive, so retrieveData() passes the spelling from m_formats, not
    // the caller's.
    const auto it = m_rendered.constFind(mimeType);
    if (it != m_rendered.constEnd())
        return *it;
    QByteArray bytes;
    if (m_source) {
        // Another program may ask at any time from inside the event loop: a failed rendering
        // answers no data for that format and is tried again on the next request.
        try {
            bytes = m_source->renderFormat(mimeType);
        } catch (...) {
            return {};
        }
        // Reached only when rendering did not throw, so an empty result is kept too and not
        // rendered again.
        m_rendered.insert(mimeType, bytes);
    }
    return bytes;
}

QVariant OfferedMimeData::retrieveData(const QString& mimeType, QMetaType) const
{
    for (const QString& format : m_formats)
        if (format.compare(mimeType, Qt::CaseInsensitive) == 0) {
            const QByteArray bytes = render(format);
            // Empty bytes become an invalid QVariant, which means no data to the one asking.
            return bytes.isEmpty() ? QVariant() : QVariant(bytes);
        }
    return {};
}

// Renders what has not been asked for yet, then releases the source. Later requests are served
// from m_rendered. A second call finds no source and returns.
void OfferedMimeData::flush()
{
    if (!m_source)
        return;
    for (const QString& format : m_formats)
        render(format);
    m_source.reset();
}

// ---------------------------------------------------------------------------------------------
// Formats

namespace ClipboardFormats {

// Both parts are lowered and every character outside the allowed set becomes a hyphen: "AB 1" and
// "Shape/List" give "application/x-ab-1-shape-list". Names that differ only in case or in replaced
// characters give the same type.
QString privateMimeType(const QString& programCode, const QString& formatName)
{
    auto clean = [](const QString& text) {
        QString out;
        for (QChar c : text.toLower()) {
            const char16_t u = c.unicode();
            const bool allowed = (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                                 QStringLiteral("!#$&^_.+-").contains(c);
            out += allowed ? c : QLatin1Char('-');
        }
        return out;
    };
    return QStringLiteral("application/x-") + clean(programCode) + QLatin1Char('-') + clean(formatName);
}

QByteArray textToUtf8(const QByteArray& cp932)
{
    return Cp932::decode(cp932).toUtf8();
}

// The prefix test accepts plain text with any parameter, such as "text/plain;charset=utf-16".
bool offersText(const QStringList& formats)
{
    for (const QString& f : formats)
        if (f.compare(textUtf8(), Qt::CaseInsensitive) == 0 || f.compare(text(), Qt::CaseInsensitive) == 0 ||
            f.startsWith(QStringLiteral("text/plain;"), Qt::CaseInsensitive))
            return true;
    return false;
}

// The UTF-8 format wins wherever it stands in the list. Nothing is returned only when no text is
// offered; text that is present but empty gives an empty string.
std::optional<QString> readText(const QMimeData& data)
{
    const QStringList formats = data.formats();
    for (const QString& f : formats)
        if (f.compare(textUtf8(), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(data.data(f));
    if (!offersText(formats))
        return std::nullopt;
    // Plain text of any other charset: Qt's decoding.
    return data.text();
}

namespace {
QByteArray writeImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Bytes already written by a failed encoding are dropped, so callers see either a whole image
    // or an empty array.
    if (!writer.write(image))
        return {};
    return bytes;
}
} // namespace

QByteArray imageToPng(const QImage& image)
{
    return writeImage(image, "png");
}

QByteArray imageToBmp(const QImage& image)
{
    return writeImage(image, "bmp");
}

bool isReadableImageType(const QString& mimeType)
{
    // The list of image types is asked for once and kept for later calls.
    static const QList<QByteArray> types = QImageReader::supportedMimeTypes();
    const QByteArray wanted = mimeType.toLatin1().toLower();
    return std::any_of(types.begin(), types.end(), [&](const QByteArray& t) { return t.toLower() == wanted; });
}

std::optional<QImage> decodeImage(const QByteArray& bytes, const QString& mimeType)
{
    if (bytes.isEmpty())
        return std::nullopt;
    const QList<QByteArray> kinds = QImageReader::imageFormatsForMimeType(mimeType.toLatin1().toLower());
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, kinds.isEmpty() ? QByteArray() : kinds.first());
    // The content decides the format, so an image labelled with another image type can still be
    // read.
    reader.setDecideFormatFromContent(true);
    // The declared size is checked before anything is decoded.
    const QSize size = reader.size();
    // An invalid size means the reader cannot tell it in advance; such an image is checked after
    // decoding instead.
    if (size.isValid() && !Bitmap::sizeAllowed(size.width(), size.height()))
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull() || !Bitmap::sizeAllowed(image.width(), image.height()))
        return std::nullopt;
    return image;
}

} // namespace ClipboardFormats

// ---------------------------------------------------------------------------------------------
// Ports

namespace {
ClipboardPort* g_installed = nullptr;
}

ClipboardPort::~ClipboardPort() = default;

// The system port is made on the first call that finds no installed port. Its constructor uses the
// application's clipboard, so the QGuiApplication must exist by then.
ClipboardPort& ClipboardPort::instance()
{
    if (g_installed)
        return *g_installed;
    static SystemClipboardPort* system = new SystemClipboardPort(); // lives with the application
    return *system;
}

// The caller keeps ownership of the port; null goes back to the system port.
void ClipboardPort::setInstance(ClipboardPort* port)
{
    g_installed = port;
}

void ClipboardPort::noteChange(const QStringList& formats)
{
    // Stored before the signal, so a receiver that looks at the offered formats sees the new list.
    m_offered = formats;
    emit changed();
}

SystemClipboardPort::SystemClipboardPort()
{
    if (auto* app = QCoreApplication::instance())
        setParent(app);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        // Asking another program for its formats is left to the event loop, once per change.
        if (!m_refreshPending) {
            // Three changes before the event loop runs again queue one refresh, not three.
            m_refreshPending = true;
            QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
        }
    });
    // Gives the port a format list from the start, without waiting for a first change.
    refresh();
}

void SystemClipboardPort::refresh()
{
    // Cleared before the clipboard is read, so a change arriving during the read queues another
    // refresh.
    m_refreshPending = false;
    const QMimeData* current = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    noteChange(current ? current->formats() : QStringList());
}

void SystemClipboardPort::setData(OfferedMimeData* data)
{
    // Read before the hand-over, because the clipboard then owns the object.
    const QStringList formats = data ? data->formats() : QStringList();
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    // Makes the new formats known at once rather than at the next queued refresh.
    noteChange(formats);
}

const QMimeData* SystemClipboardPort::data()
{
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

bool SystemClipboardPort::isCurrent(const QMimeData* ours)
{
    // The clipboard hands back the very object it was given while it is still ours; another
    // program's data comes as a different object.
    return ours && QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard) == ours;
}

namespace {
// The cast gives null for an empty clipboard or another program's data, so clear() and flush()
// touch only what this program offered. The constness is removed because flush() changes the
// object.
OfferedMimeData* ourClipboardData()
{
    return const_cast<OfferedMimeData*>(
        qobject_cast<const OfferedMimeData*>(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)));
}
} // namespace

void SystemClipboardPort::clear()
{
    if (ourClipboardData())
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

void SystemClipboardPort::flush()
{
    if (OfferedMimeData* ours = ourClipboardData())
        ours->flush();
}

// Installs itself and remembers the port it replaced, which the destructor puts back. Nested fakes
// must therefore go in reverse order of their making.
FakeClipboardPort::FakeClipboardPort() : m_previous(g_installed)
{
    g_installed = this;
}

FakeClipboardPort::~FakeClipboardPort()
{
    g_installed = m_previous;
}

void FakeClipboardPort::setData(OfferedMimeData* data)
{
    m_data.reset(data);
    noteChange(data ? data->formats() : QStringList());
}

// Takes any QMimeData, so it can stand for another program's data, which clear() and flush() then
// leave alone.
void FakeClipboardPort::setForeignData(QMimeData* data)
{
    m_data.reset(data);
    noteChange(data ? data->formats() : QStringList());
}

void FakeClipboardPort::clear()
{
    // Foreign data stays, and no change is announced.
    if (!qobject_cast<OfferedMimeData*>(m_data.get()))
        return;
    m_data.reset();
    noteChange({});
}

void FakeClipboardPort::flush()
{
    // Counts each call, even one that finds nothing of ours to render.
    ++m_flushes;
    if (auto* ours = qobject_cast<OfferedMimeData*>(m_data.get()))
        ours->flush();
}
