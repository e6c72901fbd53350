/*
 * Models the desktop as a tree addressed by item lists, and converts between such lists, native
 * paths and display texts. A list is a run of length-prefixed payloads ended by a zero length, and
 * ShellItem packs kind, flags, size, time and name into one payload. resolve() walks an absolute
 * list down from the desktop to a place and a native path; binding, attributes and path queries
 * rest on it. The parse functions go the other way and look path steps up on disk. Folder contents
 * are read anew on each call, while sizes and times inside a list date from when it was made.
 */
#include "platform/ShellNamespace.h"

#include "platform/SharedFolders.h"
#include "platform/ShellUtils.h"
#include "platform/TrashCan.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QIcon>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Item identifier lists

namespace {

// 1 + 1 + 8 + 8 bytes; the name takes the rest of the payload. toList() and fromList() must agree
// on this layout.
constexpr int PayloadHeader = 18; // kind, flags, size, mtime

// The caller makes sure that at + 1 lies inside the array; nothing is checked here.
quint16 readU16(const QByteArray& b, int at)
{
    return quint16(uchar(b[at]) | (uchar(b[at + 1]) << 8));
}

// Lowest byte first: the value 0x0102 in 2 bytes becomes 02 01.
void appendLe(QByteArray& out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

quint64 readLe(const QByteArray& b, int at, int bytes)
{
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= quint64(uchar(b[at + i])) << (8 * i);
    return v;
}

// The zero length that ends a list. The walks below stop on it and have no other bound, so every
// list must end with it.
const QByteArray terminator(2, '\0');

} // namespace

ItemIdList::ItemIdList() : m_bytes(terminator) {}

// Checks the chain of lengths once, so the other methods can walk it unchecked. For 05 00 61 62 63
// 00 00 the first length 5 leads to offset 5, where the zero length ends a list of 7 bytes. Bytes
// after the terminator are dropped.
std::optional<ItemIdList> ItemIdList::fromBytes(const QByteArray& bytes)
{
    int at = 0;
    while (true) {
        if (at + 2 > bytes.size())
            return std::nullopt;
        const int cb = readU16(bytes, at);
        if (cb == 0)
            return ItemIdList(bytes.left(at + 2));
        // The length counts its own two bytes, so 1 is impossible; an item may not reach past the
        // end of the data either.
        if (cb < 2 || at + cb > bytes.size())
            return std::nullopt;
        at += cb;
    }
}

std::optional<ItemIdList> ItemIdList::fromPayload(const QByteArray& payload)
{
    // The 16-bit length includes itself, which leaves 65533 bytes for the payload.
    if (payload.size() > 0xFFFF - 2)
        return std::nullopt;
    QByteArray b;
    b.reserve(payload.size() + 4);
    appendLe(b, quint64(payload.size() + 2), 2);
    b += payload;
    b += terminator;
    return ItemIdList(std::move(b));
}

// Walks the whole list each time, so the cost grows with its length.
int ItemIdList::count() const
{
    int n = 0;
    for (int at = 0; readU16(m_bytes, at) != 0; at += readU16(m_bytes, at))
        ++n;
    return n;
}

// Answers -1 for a negative index and for one at or past the end; the terminator's own position is
// not an item.
int ItemIdList::offsetOf(int i) const
{
    if (i < 0)
        return -1;
    int at = 0;
    for (int k = 0; k < i; ++k) {
        const int cb = readU16(m_bytes, at);
        if (cb == 0)
            return -1;
        at += cb;
    }
    return readU16(m_bytes, at) == 0 ? -1 : at;
}

ItemIdList ItemIdList::item(int i) const
{
    const int at = offsetOf(i);
    if (at < 0)
        return {};
    // The item is given a terminator of its own, which makes it a complete list of one item.
    return ItemIdList(m_bytes.mid(at, readU16(m_bytes, at)) + terminator);
}

QByteArray ItemIdList::payload(int i) const
{
    const int at = offsetOf(i);
    if (at < 0)
        return {};
    return m_bytes.mid(at + 2, readU16(m_bytes, at) - 2);
}

// Drops the last n items. Dropping all of them gives the empty list, the desktop; asking for more
// than there are gives nothing.
std::optional<ItemIdList> ItemIdList::ancestor(int n) const
{
    const int keep = count() - n;
    if (keep < 0 || n < 0)
        return std::nullopt;
    // offsetOf() answers -1 at the terminator, so for n = 0 the end is computed from the size
    // instead.
    const int end = keep == count() ? size() - 2 : offsetOf(keep);
    return ItemIdList(m_bytes.left(end) + terminator);
}

ItemIdList ItemIdList::tail(int from) const
{
    const int at = offsetOf(std::max(from, 0));
    if (at < 0)
        return {};
    // The copy runs to the end of the bytes and so brings the terminator along.
    return ItemIdList(m_bytes.mid(at));
}

ItemIdList ItemIdList::operator+(const ItemIdList& other) const
{
    // Only the left terminator is removed; left in place, it would end the joined list before the
    // second part.
    return ItemIdList(m_bytes.left(size() - 2) + other.m_bytes);
}

ItemIdList ShellItem::toList() const
{
    QByteArray p;
    p.reserve(PayloadHeader + name.size());
    p.append(char(kind));
    p.append(char(flags));
    appendLe(p, size, 8);
    appendLe(p, quint64(mtimeNs), 8);
    p += name;
    // Names are at most a few hundred bytes; a payload too long for one item cannot occur.
    return ItemIdList::fromPayload(p).value_or(ItemIdList());
}

// Reads the first item only; callers pass a single item or mean the first step of a longer list.
std::optional<ShellItem> ShellItem::fromList(const ItemIdList& list)
{
    if (list.isEmpty())
        return std::nullopt;
    const QByteArray p = list.payload(0);
    if (p.size() < PayloadHeader)
        return std::nullopt;
    ShellItem item;
    item.kind = quint8(p[0]);
    item.flags = quint8(p[1]);
    item.size = readLe(p, 2, 8);
    item.mtimeNs = qint64(readLe(p, 10, 8));
    item.name = p.mid(PayloadHeader);
    // The kind may come from outside and later indexes the rank table in compareItems(), so values
    // past the last known kind are refused.
    if (item.kind > TrashedEntry)
        return std::nullopt;
    return item;
}

// ---------------------------------------------------------------------------------------------
// The places lists name

namespace {

// These keys are stored in item lists, and their positions are used as indexes by virtualName(),
// virtualPath(), virtualItem() and resolve(), where 2 means the computer. Reordering them means
// changing all of those, and it also changes the sort order.
const char* const VirtualKeys[] = {"home", "documents", "computer", "trash"};
constexpr int VirtualCount = 4;
constexpr int TrashIndex = 3;

int virtualIndex(const QByteArray& key)
{
    for (int i = 0; i < VirtualCount; ++i)
        if (key == VirtualKeys[i])
            return i;
    return -1;
}

QString virtualName(int index)
{
    switch (index) {
    case 0: return QStringLiteral("ホーム");
    case 1: return QStringLiteral("ドキュメント");
    case TrashIndex: return QStringLiteral("ごみ箱");
    default: return QStringLiteral("コンピュータ");
    }
}

QByteArray homePath()
{
    return QFile::encodeName(QDir::homePath());
}

QByteArray documentsPath()
{
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// The user's trash: the entries in files/, what they were in info/<name>.trashinfo.
QByteArray trashFilesPath()
{
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                             + QStringLiteral("/Trash/files"));
}

QByteArray virtualPath(int index)
{
    switch (index) {
    case 0: return homePath();
    case 1: return documentsPath();
    case TrashIndex: return trashFilesPath();
    // The computer has no folder on disk, so its path is empty.
    default: return {};
    }
}

QByteArray joinPath(const QByteArray& dir, const QByteArray& name)
{
    // Keeps the root from giving a double slash: "/" and "a" make "/a".
    if (dir.endsWith('/'))
        return dir + name;
    return dir + '/' + name;
}

// A name that may stand for one step of a path.
bool isPlainName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/')
        && !name.contains('\0');
}

qint64 mtimeOf(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// stat() follows links, so a link to a folder counts as a folder here.
bool isDirectory(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry `name` of the folder at `dir`, as it is on disk now.
std::optional<ShellItem> entryOf(const QByteArray& dir, const QByteArray& name)
{
    // Refusing "..", "." and names with a slash means the joined path cannot name anything but a
    // direct entry of the folder.
    if (!isPlainName(name))
        return std::nullopt;
    const QByteArray path = joinPath(dir, name);
    struct stat st;
    // lstat() describes a link itself, so its time and size are the link's own and a broken link
    // is still an entry.
    if (::lstat(path.constData(), &st) != 0)
        return std::nullopt;
    ShellItem item;
    item.kind = ShellItem::Entry;
    item.name = name;
    item.mtimeNs = mtimeOf(st);
    bool folder = S_ISDIR(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
        item.flags |= ShellItem::IsLink;
        struct stat target;
        // A second look, through the link, decides whether it leads to a folder. A broken link
        // fails here and counts as a file.
        folder = ::stat(path.constData(), &target) == 0 && S_ISDIR(target.st_mode);
    }
    if (folder)
        item.flags |= ShellItem::IsFolder;
    else
        item.size = quint64(std::max<off_t>(st.st_size, 0));
    if (name.startsWith('.'))
        item.flags |= ShellItem::IsHidden;
    return item;
}

std::optional<ItemIdList> listOf(const std::optional<ShellItem>& item)
{
    if (!item)
        return std::nullopt;
    return item->toList();
}

// Stops at the first folder found. Hidden folders count, and a folder that cannot be opened
// answers false.
bool hasSubfolder(const QByteArray& dir)
{
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        // The entry type from readdir() spares a stat call for plain entries. Links, and file
        // systems that report no type, need the call below, which follows links.
        if (e->d_type == DT_DIR) {
            found = true;
        } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            found = ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (found)
            break;
    }
    ::closedir(d);
    return found;
}

// Where a walk has arrived. The path is the desktop folder's for Root and empty for Computer.
struct Resolved {
    ShellFolder::Place place = ShellFolder::Place::Root;
    QByteArray path;
};

// Walks an absolute list from the desktop. Lists from outside (drops, stored settings) are
// not trusted: every step must be an item that can stand where it is.
std::optional<Resolved> resolve(const ItemIdList& absolute)
{
    // The place reached so far decides which kinds of item may come next. For the items "home" and
    // then "a", Root accepts the virtual folder and moves to Directory with the home path;
    // Directory then accepts the entry and appends "/a". An empty list stays at Root with the
    // desktop folder's path.
    Resolved r;
    r.path = QFile::encodeName(ShellNamespace::desktopPath());
    const int n = absolute.count();
    for (int i = 0; i < n; ++i) {
        const auto item = ShellItem::fromList(absolute.item(i));
        if (!item)
            return std::nullopt;
        switch (r.place) {
        case ShellFolder::Place::Root:
            if (item->kind == ShellItem::VirtualFolder) {
                const int v = virtualIndex(item->name);
                if (v < 0)
                    return std::nullopt;
                // Home and documents are ordinary directories from here on; only the computer and
                // the trash have rules of their own for the next step.
                r.place = v == 2 ? ShellFolder::Place::Computer
                                 : (v == TrashIndex ? ShellFolder::Place::Trash : ShellFolder::Place::Directory);
                r.path = virtualPath(v);
            } else if (item->kind == ShellItem::Entry && isPlainName(item->name)) {
                r.place = ShellFolder::Place::Directory;
                r.path = joinPath(r.path, item->name);
            } else {
                return std::nullopt;
            }
            break;
        case ShellFolder::Place::Trash: {
            // The user's own trash or a volume's.
            const auto entry = item->kind == ShellItem::TrashedEntry ? TrashCan::locate(item->name) : std::nullopt;
            if (!entry)
                return std::nullopt;
            r.place = ShellFolder::Place::Directory;
            // A trashed folder's contents are ordinary entries, so the walk goes on as in any
            // directory.
            r.path = entry->filePath();
            break;
        }
        case ShellFolder::Place::Computer:
            if (item->kind != ShellItem::Volume || !item->name.startsWith('/'))
                return std::nullopt;
            r.place = ShellFolder::Place::Directory;
            // A volume item holds its mount point as a full path, which replaces the path instead
            // of being joined to it.
            r.path = item->name;
            break;
        case ShellFolder::Place::Directory:
            if (item->kind != ShellItem::Entry || !isPlainName(item->name))
                return std::nullopt;
            r.path = joinPath(r.path, item->name);
            break;
        }
    }
    return r;
}

// The index must be a valid position in VirtualKeys; it is not checked.
ShellItem virtualItem(int index)
{
    ShellItem item;
    item.kind = ShellItem::VirtualFolder;
    item.flags = ShellItem::IsFolder;
    item.name = VirtualKeys[index];
    return item;
}

ShellItem volumeItem(const QByteArray& mountPoint)
{
    ShellItem item;
    item.kind = ShellItem::Volume;
    item.flags = ShellItem::IsFolder;
    item.name = mountPoint;
    struct stat st;
    // A mount point that cannot be examined still gives an item, just without a time.
    if (::stat(mountPoint.constData(), &st) == 0)
        item.mtimeNs = mtimeOf(st);
    return item;
}

// A link to a folder is both a folder and a link, so either the Folders or the NonFolders flag is
// enough to list it. Hidden items need IncludeHidden besides.
bool listedBy(const ShellItem& item, quint32 flags)
{
    if ((item.flags & ShellItem::IsHidden) && !(flags & ShellEnum::IncludeHidden))
        return false;
    if (item.isFolder() && (flags & ShellEnum::Folders))
        return true;
    // Links are files of their own, like shortcut files, whatever they lead to.
    return (!item.isFolder() || item.isLink()) && (flags & ShellEnum::NonFolders);
}

// Answers nothing when the folder cannot be opened, which callers can tell from an empty list for
// an empty folder.
std::optional<QList<ItemIdList>> enumerateDirectory(const QByteArray& dir, quint32 flags)
{
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return std::nullopt;
    QList<QByteArray> names;
    while (dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(d);
    // readdir() gives names in no fixed order; sorting by bytes makes the result repeatable. The
    // order for display comes from compare().
    std::sort(names.begin(), names.end());
    QList<ItemIdList> result;
    for (const QByteArray& name : names) {
        const auto item = entryOf(dir, name);
        // An entry that vanished since the names were read has no item and is left out.
        if (item && listedBy(*item, flags))
            result.append(item->toList());
    }
    return result;
}

QCollator& nameCollator()
{
    // Built once, at the first comparison, with the default locale of that moment; a later change
    // of the default locale has no effect on it.
    static QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// Only 0 to 9 count, because compareNames() compares digit runs by character code.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Names in the locale's collation, runs of digits by their value ("b9" before "b10"). Not
// every collation back end of Qt compares numbers, so the runs are split here.
int compareNames(const QString& a, const QString& b)
{
    // Takes one run of digits or non-digits from each name per round. For "b9" and "b10" the runs
    // "b" are equal, then "9" has one digit against two in "10", so "b9" comes first.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = isAsciiDigit(a[i]), digitB = isAsciiDigit(b[j]);
        qsizetype ei = i, ej = j;
        while (ei < a.size() && isAsciiDigit(a[ei]) == digitA)
            ++ei;
        while (ej < b.size() && isAsciiDigit(b[ej]) == digitB)
            ++ej;
        if (digitA && digitB) {
            qsizetype si = i, sj = j;
            // Leading zeros are skipped, but the last digit always stays, so "000" compares as "0"
            // and "007" as "7".
            while (si + 1 < ei && a[si] == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b[sj] == QLatin1Char('0'))
                ++sj;
            // Without leading zeros the longer run is the larger number. The runs are never
            // converted to integers, so their length cannot cause an overflow.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (c != 0)
                return c;
        } else {
            const int c = nameCollator().compare(QStringView(a).mid(i, ei - i), QStringView(b).mid(j, ej - j));
            if (c != 0)
                return c;
        }
        i = ei;
        j = ej;
    }
    // All runs so far were equal: 0 when both names are used up, otherwise the one with text left
    // comes later, as "a1" does after "a".
    return (i < a.size()) - (j < b.size());
}

// Comparison results may be any negative or positive number; this reduces them to -1, 0 or 1.
int sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int compareItems(const ShellItem& a, const ShellItem& b)
{
    if (a.kind != b.kind) {
        // Virtual folders, then volumes, then entries.
        static const int rank[] = {2, 0, 1, 2};
        return rank[a.kind] < rank[b.kind] ? -1 : 1;
    }
    if (a.kind == ShellItem::VirtualFolder) {
        const int ia = virtualIndex(a.name), ib = virtualIndex(b.name);
        if (ia != ib)
            return (ia < 0 ? 3 : ia) < (ib < 0 ? 3 : ib) ? -1 : 1;
    }
    // Folders come before files; a link to a folder sorts with the folders.
    if ((a.kind == ShellItem::Entry || a.kind == ShellItem::TrashedEntry) && a.isFolder() != b.isFolder())
        return a.isFolder() ? -1 : 1;
    const int c = sign(compareNames(QFile::decodeName(a.name), QFile::decodeName(b.name)));
    if (c != 0)
        return c;
    // The comparison above treats names such as "a07" and "a7" as equal. The raw bytes, and then
    // the length, put such names in a fixed order, so 0 is left for identical names. Size and time
    // play no part.
    const int bytes = std::memcmp(a.name.constData(), b.name.constData(),
                                  size_t(std::min(a.name.size(), b.name.size())));
    if (bytes != 0)
        return sign(bytes);
    return a.name.size() < b.name.size() ? -1 : (a.name.size() > b.name.size() ? 1 : 0);
}

} // namespace

int CompareShellNames(const QString& a, const QString& b)
{
    // There is no tie-break by bytes here, so "a07" and "a7" give 0.
    return sign(compareNames(a, b));
}

// ---------------------------------------------------------------------------------------------
// Folders

QString ShellFolder::path() const
{
    return QFile::decodeName(m_path);
}

std::optional<QList<ItemIdList>> ShellFolder::enumerate(quint32 flags) const
{
    switch (m_place) {
    case Place::Root: {
        QList<ItemIdList> result;
        if (flags & ShellEnum::Folders)
            for (int i = 0; i < VirtualCount; ++i)
                result.append(virtualItem(i).toList());
        // The virtual folders come first and are listed even when the desktop folder itself cannot
        // be read.
        if (auto entries = enumerateDirectory(m_path, flags))
            result += *entries;
        return result;
    }
    case Place::Computer: {
        QList<ItemIdList> result;
        if (flags & ShellEnum::Folders)
            for (const QByteArray& mount : ShellNamespace::volumes())
                result.append(volumeItem(mount).toList());
        return result;
    }
    case Place::Trash: {
        // A trash never used has no folder yet: it is empty.
        // Entries of the user's own trash and of every volume's.
        QList<ItemIdList> result;
        // The cans are listed one after another, and a can whose folder cannot be read adds
        // nothing.
        for (const TrashCan::Can& can : TrashCan::all()) {
            const QByteArray files = can.dir + "/files";
            // Hidden entries are always asked for and lose the hidden flag below, so a trashed dot
            // file shows up whatever the caller's flags.
            for (const ItemIdList& entry :
                 enumerateDirectory(files, flags | ShellEnum::IncludeHidden).value_or(QList<ItemIdList>())) {
                auto item = ShellItem::fromList(entry);
                item->kind = ShellItem::TrashedEntry;
                item->flags &= ~ShellItem::IsHidden;
                // Replaces the plain file name by the one TrashCan::locate() takes, which
                // resolve() and parse() rely on to find the entry again.
                item->name = TrashCan::shellName(can, item->name);
                result.append(item->toList());
            }
        }
        return result;
    }
    case Place::Directory:
        return enumerateDirectory(m_path, flags);
    }
    return std::nullopt;
}

std::optional<ShellFolder> ShellFolder::bind(const ItemIdList& relative) const
{
    // The joined list is resolved again from the desktop, so a folder that has gone since this
    // object was made is noticed.
    return ShellNamespace::bind(m_absolute + relative);
}

int ShellFolder::compare(const ItemIdList& a, const ItemIdList& b) const
{
    // An empty list names the folder itself and sorts before anything in it.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? -1 : 1);
    const auto ia = ShellItem::fromList(a);
    const auto ib = ShellItem::fromList(b);
    if (!ia || !ib) {
        // Damaged items have no name to sort by; their bytes still give a stable order.
        return a.bytes() < b.bytes() ? -1 : (a.bytes() == b.bytes() ? 0 : 1);
    }
    const int c = compareItems(*ia, *ib);
    // Lists of one item are settled here; longer ones go on only when their first items are equal.
    if (c != 0 || (a.count() == 1 && b.count() == 1))
        return c;
    const ItemIdList restA = a.tail(1), restB = b.tail(1);
    // At most one rest can be empty at this point, and it belongs to the folder above the other
    // item, which sorts first.
    if (restA.isEmpty() || restB.isEmpty())
        return restA.isEmpty() ? -1 : 1;
    // The first items compared equal, so the folder named by a's first item serves for both rests.
    const auto sub = bind(a.first());
    return sub ? sub->compare(restA, restB) : (restA.bytes() < restB.bytes() ? -1 : 1);
}

QByteArray ShellFolder::itemNativePath(const ItemIdList& item) const
{
    const auto r = resolve(m_absolute + item);
    // The computer and the trash have no single folder on disk to answer with, so they give an
    // empty path.
    if (!r || r->place != Place::Directory)
        return {};
    return r->path;
}

std::optional<quint32> ShellFolder::attributes(const ItemIdList& item, quint32 mask) const
{
    // A deeper item is handed down one folder at a time until the last folder sees a list of one
    // item.
    if (item.count() > 1) {
        const auto sub = bind(item.first());
        return sub ? sub->attributes(item.tail(1), mask) : std::nullopt;
    }
    const auto it = ShellItem::fromList(item);
    if (!it)
        return std::nullopt;
    const auto r = resolve(m_absolute + item);
    if (!r)
        return std::nullopt;
    quint32 a = 0;
    // These two places are not examined on disk; they are reported as having subfolders without a
    // look.
    if (r->place == Place::Computer || r->place == Place::Trash) {
        a = ShellAttr::Folder | ShellAttr::FileSysAncestor | ShellAttr::HasSubfolder;
        return a & mask;
    }
    struct stat st;
    if (::lstat(r->path.constData(), &st) != 0)
        return std::nullopt;
    bool folder = S_ISDIR(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
        a |= ShellAttr::Link;
        // A link to a folder gets both the Link and the Folder attribute; a broken link gets only
        // Link.
        folder = isDirectory(r->path);
    }
    a |= ShellAttr::FileSystem | ShellAttr::CanLink;
    if (folder)
        a |= ShellAttr::Folder | ShellAttr::FileSysAncestor;
    // Looking for a subfolder means reading the folder, so it is done only when the caller asks.
    // The share lookup and the read-only test below are also tied to the mask.
    if ((mask & ShellAttr::HasSubfolder) && folder && hasSubfolder(r->path))
        a |= ShellAttr::HasSubfolder;
    if ((mask & ShellAttr::Share) && folder && SharedFolders::isShared(r->path))
        a |= ShellAttr::Share;
    if (it->kind == ShellItem::Entry) {
        a |= ShellAttr::CanCopy;
        if (it->name.startsWith('.'))
            a |= ShellAttr::Hidden;
        // Moving, renaming and deleting change the folder that holds the entry.
        const QByteArray parent = r->path.left(r->path.lastIndexOf('/') + 1);
        // The parent path keeps its trailing slash, so for "/b" it is "/" and not an empty text.
        if (::access(parent.constData(), W_OK) == 0)
            a |= ShellAttr::CanMove | ShellAttr::CanRename | ShellAttr::CanDelete;
    } else if (it->kind == ShellItem::TrashedEntry) {
        // What is in the trash is copied out, put back or deleted for good, nothing else.
        a = (a & ~ShellAttr::CanLink) | ShellAttr::CanCopy | ShellAttr::CanDelete;
    }
    if ((mask & ShellAttr::ReadOnly) && ::access(r->path.constData(), W_OK) != 0)
        a |= ShellAttr::ReadOnly;
    // Most bits above are set without looking at the mask, so the ones not asked for are removed
    // here.
    return a & mask;
}

std::optional<QString> ShellFolder::displayName(const ItemIdList& item, quint32 kind) const
{
    if (item.count() > 1) {
        const auto sub = bind(item.first());
        return sub ? sub->displayName(item.tail(1), kind) : std::nullopt;
    }
    const auto it = ShellItem::fromList(item);
    if (!it)
        return std::nullopt;
    const bool parsing = kind & ShellName::ForParsing;
    const bool inFolder = kind & ShellName::InFolder;
    switch (it->kind) {
    case ShellItem::VirtualFolder: {
        const int v = virtualIndex(it->name);
        if (v < 0)
            return std::nullopt;
        if (!parsing)
            return virtualName(v);
        // The computer and the trash have no path, so they answer "::computer" and "::trash",
        // which parse() at the desktop turns back into the same items. Home and documents answer
        // their real paths.
        if (v == 2 || v == TrashIndex)
            return QStringLiteral("::") + QString::fromLatin1(it->name);
        return QFile::decodeName(virtualPath(v));
    }
    case ShellItem::Volume:
        return QFile::decodeName(it->name);
    case ShellItem::TrashedEntry:
        if (!parsing) {
            // Shown by the name it had before it was trashed.
            const auto origin = ShellNamespace::trashedOrigin(it->name);
            // An original path of "/srv/a.txt" shows as "a.txt". When the origin is unknown or
            // ends in a slash, the name in the trash is shown instead.
            if (origin && !origin->endsWith('/'))
                return QFile::decodeName(origin->mid(origin->lastIndexOf('/') + 1));
        }
        [[fallthrough]];
    default:
        // Parsing names are full paths unless InFolder is also set, which gives just the name
        // within this folder.
        if (parsing && !inFolder) {
            const QByteArray p = itemNativePath(item);
            return p.isEmpty() ? std::nullopt : std::optional<QString>(QFile::decodeName(p));
        }
        return QFile::decodeName(it->name);
    }
}

std::optional<ItemIdList> ShellFolder::setName(const ItemIdList& item, const QString& newName) const
{
    if (item.count() != 1 || m_place == Place::Computer)
        return std::nullopt;
    const auto it = ShellItem::fromList(item);
    // Only ordinary entries can be renamed; virtual folders, volumes and trashed entries are
    // refused.
    if (!it || it->kind != ShellItem::Entry || !isPlainName(it->name))
        return std::nullopt;
    if (newName.size() > ShellNamespace::MaxPathChars)
        return std::nullopt;
    const QByteArray newBytes = QFile::encodeName(newName);
    // NAME_MAX counts bytes, not characters: 86 kana at three bytes each in UTF-8 make 258, more
    // than the 255 allowed.
    if (!isPlainName(newBytes) || newBytes.size() > NAME_MAX || newName.contains(QChar(0)))
        return std::nullopt;
    const QByteArray from = joinPath(m_path, it->name);
    const QByteArray to = joinPath(m_path, newBytes);
    // An unchanged name succeeds without a rename; the call below would refuse it because the name
    // is taken, by the item itself.
    if (newBytes == it->name)
        return listOf(entryOf(m_path, newBytes));
    // Never replaces an existing item: the kernel refuses when the name is taken.
    int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without that kind of rename: look first, then rename.
        struct stat st;
        // Only ENOENT proves that the name is free. Any other failure of the look leaves that
        // open, so the rename is refused.
        if (::lstat(to.constData(), &st) == 0 || errno != ENOENT)
            return std::nullopt;
        rc = ::rename(from.constData(), to.constData());
    }
    if (rc != 0)
        return std::nullopt;
    // The entry is read again, so the returned item carries the new name and the flags that follow
    // from it, such as hidden for a leading dot.
    return listOf(entryOf(m_path, newBytes));
}

namespace {

// The steps of a relative native path, each checked on disk below `dir`.
std::optional<ItemIdList> parseSteps(QByteArray dir, const QByteArray& relative)
{
    // Builds the list item by item while dir moves down with it. Empty and "." steps are skipped,
    // so "a//./b" gives two items; a ".." step is refused by entryOf(). A path without real steps
    // gives an empty list, not a failure.
    ItemIdList result;
    for (const QByteArray& step : relative.split('/')) {
        if (step.isEmpty() || step == ".")
            continue;
        // A step below something that is not a folder ends the parse; links to folders are
        // followed.
        if (!isDirectory(dir))
            return std::nullopt;
        const auto item = entryOf(dir, step);
        if (!item)
            return std::nullopt;
        result = result + item->toList();
        dir = joinPath(dir, step);
    }
    return result;
}

// An absolute native path under コンピュータ: the volume holding it, then its steps.
std::optional<ItemIdList> parseOnVolume(const QByteArray& path)
{
    // The longest mount point that holds the path wins. With "/" and "/mnt/a" mounted, "/mnt/a/b"
    // belongs to "/mnt/a", but "/mnt/ab" belongs to "/", because the character after the prefix
    // must be a slash. The equality test comes first, so that character is known to exist.
    QByteArray best;
    for (const QByteArray& mount : ShellNamespace::volumes()) {
        const bool holds = path == mount || mount == "/"
            || (path.startsWith(mount) && path.at(mount.size()) == '/');
        if (holds && mount.size() > best.size())
            best = mount;
    }
    if (best.isEmpty())
        return std::nullopt;
    // The rest may begin with a slash, as "/b" does; parseSteps() skips the empty step this makes.
    const auto steps = parseSteps(best, path.mid(best.size()));
    if (!steps)
        return std::nullopt;
    return volumeItem(best).toList() + *steps;
}

} // namespace

std::optional<ItemIdList> ShellFolder::parse(const QString& name) const
{
    if (name.isEmpty() || name.size() > ShellNamespace::MaxPathChars || name.contains(QChar(0)))
        return std::nullopt;
    switch (m_place) {
    case Place::Root:
        if (name.startsWith(QLatin1String("::"))) {
            const int v = virtualIndex(name.mid(2).toLatin1());
            if (v < 0 || name.mid(2) != QLatin1String(VirtualKeys[v]))
                return std::nullopt;
            return virtualItem(v).toList();
        }
        if (!name.startsWith(QLatin1Char('/')))
            return std::nullopt;
        // cleanPath() removes ".." steps from the text first, since parseSteps() would refuse
        // them. An absolute path comes back below the computer item even when it lies in the home
        // folder, so the same folder can have two different lists.
        if (const auto onVolume = parseOnVolume(QFile::encodeName(QDir::cleanPath(name))))
            return virtualItem(2).toList() + *onVolume;
        return std::nullopt;
    case Place::Trash: {
        // An entry of the trash by the name it has there (a path for a volume's trash).
        const QByteArray native = QFile::encodeName(name);
        const auto entry = TrashCan::locate(native);
        if (!entry || !entryOf(entry->can.dir + "/files", entry->name))
            return std::nullopt;
        ShellItem item = *entryOf(entry->can.dir + "/files", entry->name);
        // Keeps the name the caller gave, which TrashCan::locate() has just accepted, so the
        // finished item resolves to the same entry.
        item.name = native;
        item.kind = ShellItem::TrashedEntry;
        item.flags &= ~ShellItem::IsHidden;
        return item.toList();
    }
    case Place::Computer:
        if (!name.startsWith(QLatin1Char('/')))
            return std::nullopt;
        return parseOnVolume(QFile::encodeName(QDir::cleanPath(name)));
    case Place::Directory: {
        if (name.startsWith(QLatin1Char('/')))
            return std::nullopt;
        const QByteArray relative = QFile::encodeName(name);
        // A relative name may not climb out of this folder.
        if (relative.split('/').contains(".."))
            return std::nullopt;
        auto steps = parseSteps(m_path, relative);
        // A name such as "." has no real step; its empty list would name this folder itself and
        // not an item in it, so it is refused.
        if (!steps || steps->isEmpty())
            return std::nullopt;
        return steps;
    }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The namespace

QByteArray ShellNamespace::trashFiles()
{
    return trashFilesPath();
}

QByteArray ShellNamespace::trashInfo(const QByteArray& nameInTrash)
{
    const auto entry = TrashCan::locate(nameInTrash);
    // An empty path means that the trash has no such entry.
    return entry ? entry->infoPath() : QByteArray();
}

std::optional<QByteArray> ShellNamespace::trashedOrigin(const QByteArray& nameInTrash)
{
    const auto entry = TrashCan::locate(nameInTrash);
    return entry ? TrashCan::origin(*entry) : std::nullopt;
}

QString ShellNamespace::desktopPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QList<QByteArray> ShellNamespace::volumes()
{
    QList<QByteArray> result;
    // Mount points that are not folders, such as single files mounted over others, are left out
    // because a volume must be something to open. The root is taken without a check.
    for (const QByteArray& mount : MountTable::instance().mountPoints())
        if (mount == "/" || isDirectory(mount))
            result.append(mount);
    return result;
}

ShellFolder ShellNamespace::desktop()
{
    // The empty list is the start of every absolute list, and its path is the folder whose entries
    // are shown after the virtual ones.
    return ShellFolder(ShellFolder::Place::Root, ItemIdList(), QFile::encodeName(desktopPath()));
}

std::optional<ShellFolder> ShellNamespace::bind(const ItemIdList& absolute)
{
    const auto r = resolve(absolute);
    if (!r)
        return std::nullopt;
    // resolve() checks that the steps fit together but not that a directory is still there, so
    // that is tested here. The desktop binds even when its folder is missing.
    if (r->place == ShellFolder::Place::Directory && !isDirectory(r->path))
        return std::nullopt;
    return ShellFolder(r->place, absolute, r->path);
}

std::optional<ItemIdList> ShellNamespace::parse(const QString& path)
{
    return desktop().parse(path);
}

QByteArray ShellNamespace::nativePath(const ItemIdList& absolute)
{
    const auto r = resolve(absolute);
    // Unlike itemNativePath(), this gives the desktop its folder's path. The path is not tested
    // for existence.
    if (!r || r->place == ShellFolder::Place::Computer || r->place == ShellFolder::Place::Trash)
        return {};
    return r->path;
}

QString ShellNamespace::path(const ItemIdList& absolute)
{
    return QFile::decodeName(nativePath(absolute));
}

QString ShellNamespace::displayName(const ItemIdList& absolute, quint32 kind)
{
    if (absolute.isEmpty())
        return (kind & ShellName::ForParsing) ? desktopPath() : QStringLiteral("デスクトップ");
    // The list is not empty here, so ancestor(1) always has a value.
    const auto parent = bind(*absolute.ancestor(1));
    if (!parent)
        return {};
    // The parent names the item, because the right text depends on the place that holds it; a
    // failure becomes an empty text.
    return parent->displayName(absolute.last(), kind).value_or(QString());
}

QString ShellNamespace::typeName(const ItemIdList& absolute)
{
    const auto item = ShellItem::fromList(absolute.last());
    if (absolute.isEmpty() || !item || item->kind == ShellItem::VirtualFolder)
        return QStringLiteral("システム フォルダ");
    if (item->kind == ShellItem::Volume)
        return QStringLiteral("ローカル ディスク");
    const QByteArray p = nativePath(absolute);
    if (p.isEmpty())
        return {};
    // Folders are settled before the MIME lookup, so links to folders get this text too.
    if (isDirectory(p))
        return QStringLiteral("ファイル フォルダ");
    // Kept for the life of the program, so the MIME data need not be set up again for each file.
    static const QMimeDatabase mimes;
    return mimes.mimeTypeForFile(QFile::decodeName(p)).comment().left(80);
}

QIcon ShellNamespace::icon(const ItemIdList& absolute)
{
    const QFileIconProvider provider;
    if (absolute.isEmpty())
        return provider.icon(QAbstractFileIconProvider::Desktop);
    const auto item = ShellItem::fromList(absolute.last());
    if (!item)
        return {};
    // Home, documents and the trash share the plain folder icon; only the computer has one of its
    // own.
    if (item->kind == ShellItem::VirtualFolder)
        return provider.icon(item->name == "computer" ? QAbstractFileIconProvider::Computer
                                                      : QAbstractFileIconProvider::Folder);
    if (item->kind == ShellItem::Volume)
        return provider.icon(QAbstractFileIconProvider::Drive);
    return provider.icon(QFileInfo(path(absolute)));
}
