/*
 * Free functions that mostly stand alone, joined by a little state kept between calls. The font
 * list and the developer answer are worked out on first use and then reused. Printer metrics come
 * from an installed source that is asked again on each call, and the wait cursor depth ties Begin
 * and End calls together. File copying works on POSIX descriptors, with small wrappers that deal
 * with interrupted and partial transfers. Bitmap loading measures the header itself before Qt's
 * BMP reader gets the data.
 */
#include "base/Helpers.h"

#include "base/Coordinate.h"
#include "platform/Registry.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

bool IsShiftDown()
{
    // Asks the window system for the present key state; keyboardModifiers() would only reflect the
    // events Qt has already processed.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

TRect RectFromPoints(const QPoint& p, const QPoint& q)
{
    return {std::min(p.x(), q.x()), std::min(p.y(), q.y()), std::max(p.x(), q.x()), std::max(p.y(), q.y())};
}

void UniteRect(TRect& rect, const TRect& other)
{
    // An empty rect is not treated specially: (0, 0, 0, 0) united with (10, 10, 20, 20) gives (0,
    // 0, 20, 20), so start from a real rectangle.
    rect.left = std::min(rect.left, other.left);
    rect.top = std::min(rect.top, other.top);
    rect.right = std::max(rect.right, other.right);
    rect.bottom = std::max(rect.bottom, other.bottom);
}

const QStringList& GetScreenFontNames()
{
    static const QStringList names = [] {
        QStringList result;
        for (const QString& family : QFontDatabase::families())
            if (!family.startsWith(QLatin1Char('@')))
                result << family;
        return result;
    }();
    return names;
}

bool IsLeadByte(uchar byte)
{
    return Cp932::isLeadByte(byte);
}

int CharCount(const QByteArray& text)
{
    int count = 0;
    // Bytes 82 A0 41 count as 2: the lead byte moves i to 2, the plain byte to 3. The trail byte
    // is skipped unseen, because it may itself look like a lead byte or an ASCII character.
    for (qsizetype i = 0; i < text.size(); ++count) {
        if (IsLeadByte(uchar(text.at(i))))
            i += 2;   // a lead byte at the very end steps past the end and ends the count
        else
            ++i;
    }
    return count;
}

int MMToDots(int resolution, long double millimeters)
{
    // For example, 10 mm at 300 dots per inch is 3000 / 25.4 = 118.11, which gives 118 dots.
    return RoundToInt32(resolution * millimeters / 25.4L);
}

// ---------------------------------------------------------------------------------------------
// Printer metrics

namespace {
// A local static is constructed on first use, so a source can be installed even while other files'
// globals are still being initialised.
PrinterFiguresSource& printerFiguresSource()
{
    static PrinterFiguresSource source;
    return source;
}
} // namespace

void SetPrinterFiguresSource(PrinterFiguresSource source)
{
    printerFiguresSource() = std::move(source);
}

TPrinterMetrics GetPrinterMetrics()
{
    TPrinterMetrics metrics;
    const PrinterFiguresSource& source = printerFiguresSource();
    if (!source)
        return metrics;
    const std::optional<PrinterFigures> figures = source();
    if (!figures)
        return metrics;
    metrics.resolution = std::min(figures->dpiX, figures->dpiY);
    // The resolution is already set, so a printer without an offset still reports it. Each axis is
    // converted with its own density, not the smaller one: 120 pixels at 600 per inch are 5.08 mm.
    // The tests on dpiX and dpiY keep the divisions from meeting zero.
    if (figures->printingOffset && figures->dpiX > 0 && figures->dpiY > 0) {
        metrics.offsetX = figures->printingOffset->x() * 25.4 / figures->dpiX;
        metrics.offsetY = figures->printingOffset->y() * 25.4 / figures->dpiY;
    }
    return metrics;
}

// ---------------------------------------------------------------------------------------------
// Paths and files

QString JoinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    if (name.isEmpty())
        return folder;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Closes early and returns the result of close, which the destructor would drop. Setting fd to
    // -1 keeps the destructor from closing the same number twice.
    int release()
    {
        const int r = ::close(fd);
        fd = -1;
        return r;
    }
};

// A write may take only part of the data, so the loop goes on from where it stopped. With n 0 it
// succeeds without writing, as the copy of an empty file needs.
bool writeAll(int fd, const char* data, ssize_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;   // an error, or a short write that makes no progress
        data += w;
        n -= w;
    }
    return true;
}

// Returns fewer than n bytes only at the end of the file, and -1 on an error. CopyFileData relies
// on this to recognise its last block.
ssize_t readFull(int fd, char* data, ssize_t n)
{
    ssize_t total = 0;
    while (total < n) {
        const ssize_t r = ::read(fd, data + total, size_t(n - total));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        total += r;
    }
    return total;
}

} // namespace

void CopyFileData(const QString& source, const QString& target, bool keepDate)
{
    const QByteArray sourceName = QFile::encodeName(source);
    const QByteArray targetName = QFile::encodeName(target);
    const QString openFailed = source + QStringLiteral("がオープンできません");
    const QString createFailed = target + QStringLiteral("が作成できません");

    Fd in{::open(sourceName.constData(), O_RDONLY | O_CLOEXEC)};
    // Opening a folder read-only succeeds on POSIX systems, hence the explicit folder test. The
    // figures come from the open descriptor, so they describe the very file being copied.
    struct stat sourceStat {};
    if (in.fd < 0 || ::fstat(in.fd, &sourceStat) != 0 || S_ISDIR(sourceStat.st_mode))
        throw EFOpenError(openFailed);

    // Creating the target anew would empty the source when both name the same file.
    struct stat targetStat {};
    // Device and inode together identify a file, so hard links and symbolic links to the source
    // are caught where comparing names would miss them. A target that does not exist makes stat
    // fail, and the copy goes on.
    if (::stat(targetName.constData(), &targetStat) == 0 && targetStat.st_dev == sourceStat.st_dev &&
        targetStat.st_ino == sourceStat.st_ino)
        throw EFCreateError(createFailed);

    Fd out{::open(targetName.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (out.fd < 0)
        throw EFCreateError(createFailed);

    constexpr ssize_t bufferSize = 8192;
    auto buffer = std::make_unique<char[]>(bufferSize);
    bool ok = true;
    // A 10000-byte file takes blocks of 8192 and 1808. One of exactly 8192 bytes needs a second
    // pass, which reads 0 bytes, writes nothing and ends the loop.
    for (;;) {
        const ssize_t got = readFull(in.fd, buffer.get(), bufferSize);
        if (got < 0 || !writeAll(out.fd, buffer.get(), got)) {
            ok = false;
            break;
        }
        if (got < bufferSize)
            break;
    }
    // Done after the last write, since writing would set a new modification time. UTIME_OMIT
    // leaves the access time alone.
    if (ok && keepDate) {
        // The date is a courtesy: a file system that cannot take it still has a good copy.
        const struct timespec times[2] = {{0, UTIME_OMIT}, sourceStat.st_mtim};
        ::futimens(out.fd, times);
    }
    in.release();
    // Some file systems report a failed write only at close, so this result counts as part of the
    // copy.
    if (out.release() != 0)
        ok = false;
    if (!ok) {
        ::unlink(targetName.constData());
        throw EFCreateError(createFailed);
    }
}

QString ResolveShortcut(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (info.suffix().compare(QLatin1String("lnk"), Qt::CaseInsensitive) != 0)
        return fileName;
    // canonicalFilePath is empty when the link's target does not exist, so a dangling link ends in
    // the same error as an ordinary file named ".lnk".
    const QString resolved = info.isSymLink() ? info.canonicalFilePath() : QString();
    if (resolved.isEmpty())
        throw Exception(QStringLiteral("Resolve Error"));
    return resolved;
}

bool IsDirectory(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool AllStringsEmpty(const QStringList& strings)
{
    return std::all_of(strings.begin(), strings.end(), [](const QString& s) { return s.isEmpty(); });
}

// ---------------------------------------------------------------------------------------------
// Forms and cursor

void PlaceFormBelowPoint(QWidget* form, const QPoint& point)
{
    if (!form)
        return;
    const QSize size = form->frameGeometry().size();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 0, 0);
    const int screenRight = area.x() + area.width();
    const int screenBottom = area.y() + area.height();

    int left = point.x() - size.width() / 2;
    if (left < 0)
        left = 0;
    if (left + size.width() > screenRight)
        left = screenRight - size.width();
    // With a form 100 high, a screen bottom of 768 and a point at y 700, top 710 would end at 810,
    // so the form goes to 590. The test against 0 comes last, so a form too tall for either place
    // starts at the top edge.
    int top = point.y() + 10;
    if (top + size.height() > screenBottom)
        top = point.y() - size.height() - 10;
    if (top < 0)
        top = 0;
    form->move(left, top);
}

namespace {
int g_waitCursorDepth = 0;
}

void BeginWaitCursor()
{
    // Qt stacks override cursors, so only the outermost Begin pushes one, to match the single
    // restore in EndWaitCursor.
    if (g_waitCursorDepth++ == 0)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void EndWaitCursor()
{
    // An unmatched End is ignored. A negative depth would keep the next Begin from seeing 0 and
    // showing the cursor.
    if (g_waitCursorDepth <= 0)
        return;
    if (--g_waitCursorDepth == 0)
        QGuiApplication::restoreOverrideCursor();
}

int WaitCursorDepth()
{
    return g_waitCursorDepth;
}

// ---------------------------------------------------------------------------------------------
// Developer switch

const QString DeveloperSwitchKey = QStringLiteral("\\Software\\(株)J&X");
const QString DeveloperSwitchValueName = QStringLiteral("{3F2A8C41-6D0B-4E7A-9B15-C8E2D4F70A63}");
const QString DeveloperSwitchCode = QStringLiteral("{8B6A50E5-86FE-94f8-1A9C-48E0D0F1E749}");

namespace {
// Empty means not read yet, which is different from a stored false.
std::optional<bool> g_developerMode;
}

bool IsDeveloperMode()
{
    // A missing key or an exception is stored as false too, so a later change in the registry goes
    // unnoticed until ResetDeveloperModeCache is called.
    if (!g_developerMode) {
        bool answer = false;
        try {
            Registry registry;
            if (registry.OpenKeyReadOnly(DeveloperSwitchKey))
                answer = registry.stringValue(DeveloperSwitchValueName) == DeveloperSwitchCode;
        } catch (...) {
            answer = false;
        }
        g_developerMode = answer;
    }
    return *g_developerMode;
}

void ResetDeveloperModeCache()
{
    g_developerMode.reset();
}

// ---------------------------------------------------------------------------------------------
// Packed DIB

namespace {

// The caller must make sure that four bytes exist at this offset. Each byte is widened to unsigned
// before shifting, so a top byte of 0x80 or more cannot run into a sign bit.
quint32 le32(const QByteArray& b, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray& b, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

// The bytes in front of the bits (header, masks, colour table), or -1 when the header does
// not describe a bitmap that fits the block.
qint64 bitsOffset(const QByteArray& dib)
{
    const qint64 size = dib.size();
    if (size < 12)
        return -1;
    const qint64 headerSize = le32(dib, 0);
    if (headerSize == 12) {   // the old core header: 3-byte colour entries
        const int bitCount = le16(dib, 10);
        const qint64 colours = bitCount <= 8 ? (qint64(1) << bitCount) : 0;
        const qint64 offset = 12 + colours * 3;
        return offset <= size ? offset : -1;
    }
    // This must come before the reads below, which reach up to byte 35 of the header.
    if (headerSize < 40 || headerSize > size)
        return -1;
    const int bitCount = le16(dib, 14);
    const quint32 compression = le32(dib, 16);
    const qint64 clrUsed = le32(dib, 32);
    qint64 offset = headerSize;
    if (headerSize == 40 && (compression == 3 || compression == 6))   // masks follow the header
        offset += compression == 3 ? 12 : 16;
    qint64 colours = clrUsed;
    // A count of 0 stands for a full table at 8 bits or fewer: an 8-bit image with a 40-byte
    // header has 256 entries of 4 bytes, so its bits start at 1064.
    if (colours == 0 && bitCount <= 8)
        colours = qint64(1) << bitCount;
    if (colours > size)   // no more entries than the block has bytes
        return -1;
    offset += colours * 4;
    return offset <= size ? offset : -1;
}

} // namespace

void DIBToBitmap(QImage& bitmap, const QByteArray& packedDib)
{
    const QString failed = QStringLiteral("Could not get DIB memory");
    const qint64 offset = bitsOffset(packedDib);
    if (offset < 0 || qint64(packedDib.size()) > qint64(0x7FFFFFFF) - 14)
        throw Exception(failed);

    // Qt's reader expects a whole BMP file, so the 14-byte file header is put in front. Its fields
    // are little-endian: the file size, four zero bytes and the position of the bits, which is 54
    // for a 40-byte header without masks or table.
    QByteArray file;
    file.reserve(packedDib.size() + 14);
    file.append("BM", 2);
    const quint32 fileSize = quint32(packedDib.size() + 14);
    const quint32 bitsAt = quint32(offset + 14);
    const char header[12] = {char(fileSize), char(fileSize >> 8), char(fileSize >> 16), char(fileSize >> 24),
                             0, 0, 0, 0,
                             char(bitsAt), char(bitsAt >> 8), char(bitsAt >> 16), char(bitsAt >> 24)};
    file.append(header, 12);
    file.append(packedDib);

    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw Exception(failed);
    // Assigned only after a successful read, so the caller's image is unchanged when an exception
    // is raised.
    bitmap = std::move(image);
}
