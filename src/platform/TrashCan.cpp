/*
 * Moves entries into a trash on their own volume, lists the trashes there are and reads back where
 * an entry came from. moveToTrash() asks forPath() for the trash, which compares the path's volume
 * top with that of the home trash and creates the folders it needs. locate() and shellName()
 * translate between an entry and its name towards the shell, and origin() reads the info file that
 * moveToTrash() wrote. An empty top in a Can marks the user's own trash throughout, and decides
 * whether places are absolute or relative.
 */
#include "platform/TrashCan.h"

#include "platform/ShellUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TrashCan {

namespace {

// One path component that can be appended to a folder without leaving it. A NUL is refused because
// the system calls would take the name as ending there.
bool plainName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

QByteArray parentOf(const QByteArray& path)
{
    // "/a/b" gives "/a"; "/a" gives "/", as does a path with no slash, so walking upwards always
    // ends at the root.
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// A folder of our own: a real folder (no link, unless the user's own trash is led elsewhere
// by one), owned by us.
bool ownFolder(const QByteArray& path, bool followLink = false)
{
    struct stat st;
    const int rc = followLink ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
    return rc == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The shared <top>/.Trash an administrator may make: a real folder with the sticky bit.
bool sharedTrashUsable(const QByteArray& top)
{
    struct stat st;
    const QByteArray path = top + "/.Trash";
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
}

QByteArray joined(const QByteArray& dir, const QByteArray& name)
{
    // Keeps the root from giving a double slash: "/" and ".Trash-1000" make "/.Trash-1000".
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// The volume's trashes in the order they are tried.
QList<QByteArray> volumeTrashes(const QByteArray& top)
{
    const QByteArray uid = QByteArray::number(::getuid());
    QList<QByteArray> result;
    if (sharedTrashUsable(top))
        result.append(joined(top, ".Trash/" + uid));
    result.append(joined(top, ".Trash-" + uid));
    return result;
}

bool makeOwnFolder(const QByteArray& path, bool followLink = false)
{
    // An existing entry is no failure here; ownFolder() then decides whether it is a folder of
    // this user or something else under that name.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return ownFolder(path, followLink);
}

bool prepare(const QByteArray& dir, bool followLink = false)
{
    // The trash folder must come first, since mkdir makes one level only. A link is followed at
    // most for that folder itself, not for files/ or info/.
    return makeOwnFolder(dir, followLink) && makeOwnFolder(dir + "/files") && makeOwnFolder(dir + "/info");
}

// The nearest folder at or above a path that exists.
QByteArray existingAncestor(QByteArray path)
{
    struct stat st;
    while (path.size() > 1 && ::stat(path.constData(), &st) != 0)
        path = parentOf(path);
    return path;
}

} // namespace

QByteArray homeDir()
{
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                             + QStringLiteral("/Trash"));
}

QByteArray topOf(const QByteArray& path)
{
    // By the mount table.
    QByteArray best("/");
    for (const QByteArray& mount : MountTable::instance().mountPoints()) {
        // The slash test keeps "/mnt/usb" from holding "/mnt/usb2/a". The root is tested apart,
        // because it already ends in the slash looked for.
        const bool holds = mount == "/" || path == mount || (path.startsWith(mount) && path.at(mount.size()) == '/');
        if (holds && mount.size() > best.size())
            best = mount;
    }
    // By the file systems: up from the entry's folder while the device stays the same.
    QByteArray dir = existingAncestor(parentOf(path));
    struct stat st;
    if (::stat(dir.constData(), &st) == 0) {
        const dev_t device = st.st_dev;
        // For "/mnt/usb/a/b.txt" the walk starts at "/mnt/usb/a", goes up to "/mnt/usb" and stops
        // there when "/mnt" is on another device.
        while (dir.size() > 1) {
            const QByteArray up = parentOf(dir);
            if (::stat(up.constData(), &st) != 0 || st.st_dev != device)
                break;
            dir = up;
        }
        // The deeper answer wins: the device walk can find a volume the table lacks, while the
        // table can tell mounts that share one device.
        if (dir.size() > best.size())
            best = dir;
    }
    return best;
}

QList<Can> all()
{
    QList<Can> result{{homeDir(), {}}};
    const QByteArray homeTop = topOf(existingAncestor(homeDir()));
    for (const QByteArray& top : MountTable::instance().mountPoints()) {
        // Entries on the home trash's volume go to the home trash, so no volume trash is listed
        // for it.
        if (top == homeTop)
            continue;
        for (const QByteArray& dir : volumeTrashes(top))
            if (ownFolder(dir))
                result.append({dir, top});
    }
    return result;
}

std::optional<Can> forPath(const QByteArray& path)
{
    const QByteArray top = topOf(path);
    if (top == topOf(existingAncestor(homeDir()))) {
        // prepare() makes the trash folder but not the folders above it, which a fresh account may
        // lack. A home trash that cannot be prepared ends the search with no other place tried.
        QDir().mkpath(QFile::decodeName(parentOf(homeDir())));
        if (!prepare(homeDir(), true))
            return std::nullopt;
        return Can{homeDir(), {}};
    }
    if (sharedTrashUsable(top)) {
        const QByteArray dir = volumeTrashes(top).first();
        if (prepare(dir))
            return Can{dir, top};
    }
    // Also reached when the shared trash exists but the user's folder in it cannot be made or
    // used.
    const QByteArray own = joined(top, ".Trash-" + QByteArray::number(::getuid()));
    if (prepare(own))
        return Can{own, top};
    return std::nullopt;
}

bool moveToTrash(const QByteArray& rawPath)
{
    // Cleaning drops a trailing slash, which would otherwise leave the name empty. The root still
    // yields an empty name and is refused below, and lstat lets a dangling link be trashed as an
    // entry itself.
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QFile::decodeName(rawPath)));
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    struct stat st;
    if (!path.startsWith('/') || !plainName(name) || ::lstat(path.constData(), &st) != 0)
        return false;
    const auto can = forPath(path);
    if (!can)
        return false;
    // The place as the info file gives it: relative to the volume's top in a volume's trash.
    QByteArray place = path;
    // With the top "/mnt/usb", "/mnt/usb/a/b" becomes "a/b": the top's 8 characters and the slash
    // after it go. For the root only the one slash goes.
    if (!can->top.isEmpty())
        place = can->top == "/" ? path.mid(1) : path.mid(can->top.size() + 1);
    // Percent encoding turns a line break in a name into %0A, so the path stays on its one line;
    // slashes are kept readable.
    const QByteArray info = "[Trash Info]\nPath=" + place.toPercentEncoding("/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + '\n';
    // The info file is made first and exclusively: it reserves the name in files/.
    for (int n = 1; n < 10000; ++n) {
        // The first try keeps the name, later ones add a number: "a.txt", "a.txt.2", "a.txt.3", up
        // to 9999.
        const Entry entry{*can, n == 1 ? name : name + '.' + QByteArray::number(n)};
        struct stat taken;
        if (::lstat(entry.filePath().constData(), &taken) == 0)
            continue;
        const int fd = ::open(entry.infoPath().constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Another entry holds this info name, so the next number is tried; any other error
            // would meet the next number as well.
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == info.size();
        const bool closed = ::close(fd) == 0;
        // RENAME_NOREPLACE makes the move fail if the name in files/ was taken since the check
        // above, where a plain rename would overwrite it. A rename across file systems fails too.
        if (written && closed
            && ::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, entry.filePath().constData(), RENAME_NOREPLACE) == 0)
            return true;
        ::unlink(entry.infoPath().constData());
        return false;
    }
    return false;
}

std::optional<Entry> locate(const QByteArray& nameInTrash)
{
    if (plainName(nameInTrash))
        return Entry{{homeDir(), {}}, nameInTrash};
    const qsizetype at = nameInTrash.lastIndexOf("/files/");
    if (!nameInTrash.startsWith('/') || at <= 0 || nameInTrash.contains('\0'))
        return std::nullopt;
    const QByteArray dir = nameInTrash.left(at);
    // 7 is the length of "/files/". "/mnt/usb/.Trash-1000/files/a.txt" splits into the trash
    // "/mnt/usb/.Trash-1000" and the name "a.txt"; anything deeper inside a trashed folder leaves
    // a slash in the name and is refused.
    const QByteArray name = nameInTrash.mid(at + 7);
    if (!plainName(name))
        return std::nullopt;
    // The folder must equal a listed volume trash exactly. The home trash is passed over, as its
    // entries go by plain name. Whether the entry itself exists is not checked.
    for (const Can& can : all())
        if (!can.top.isEmpty() && can.dir == dir)
            return Entry{can, name};
    return std::nullopt;
}

QByteArray shellName(const Can& can, const QByteArray& nameInFiles)
{
    return can.top.isEmpty() ? nameInFiles : can.dir + "/files/" + nameInFiles;
}

std::optional<QByteArray> origin(const Entry& entry)
{
    QFile info(QFile::decodeName(entry.infoPath()));
    // A small text file; anything larger is not one of ours.
    if (!info.open(QIODevice::ReadOnly) || info.size() > 65536)
        return std::nullopt;
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (!line.startsWith("Path="))
            continue;
        // Trimming comes before decoding, so blanks written as %20 at the ends of a name survive.
        // The first Path line decides, and later ones are not read.
        QByteArray path = QByteArray::fromPercentEncoding(line.mid(5).trimmed());
        if (path.isEmpty() || path.contains('\0'))
            return std::nullopt;
        if (!path.startsWith('/')) {
            // Relative to the volume's top; the user's own trash holds absolute places only.
            if (entry.can.top.isEmpty())
                return std::nullopt;
            path = joined(entry.can.top, path);
        }
        // Tested by component, so a name such as "a..b" passes, and before cleanPath, which would
        // resolve the ".." and hide it.
        if (path.split('/').contains(".."))
            return std::nullopt;
        return QFile::encodeName(QDir::cleanPath(QFile::decodeName(path)));
    }
    return std::nullopt;
}

} // namespace TrashCan
