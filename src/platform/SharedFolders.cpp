/*
 * Answers whether a folder is shared by looking its path up in a set of paths gathered from the
 * NFS exports file and the Samba usershare folder. isShared() takes the lock, compares a stamp of
 * both sources with the one kept from the last read, and rebuilds the set when they differ.
 * setSources() changes the sources under the same lock and clears the stamp, so the next question
 * reads the new ones.
 */
#include "platform/SharedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <sys/stat.h>

namespace SharedFolders {

namespace {

// Share lists larger than this are not read.
constexpr qint64 MaxFileSize = 1 << 20;
constexpr int MaxUsershares = 1000;

struct State {
    QString exports = QStringLiteral("/etc/exports");
    QString usershares = QStringLiteral("/var/lib/samba/usershares");
    QByteArray stamp;  // modification times of the sources when last read
    QSet<QByteArray> shared;
    QMutex lock;
};

State& state()
{
    static State s;
    return s;
}

// A source that cannot be examined gets "-", so creating or removing it changes the stamp just as
// an edit does.
QByteArray stampOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return "-";
    return QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + '.'
        + QByteArray::number(qint64(st.st_size));
}

QByteArray clean(const QByteArray& path)
{
    return QFile::encodeName(QDir::cleanPath(QFile::decodeName(path)));
}

// A missing, unreadable or oversized file gives an empty array, which splits into one empty line
// and so adds no share.
QByteArray readSmall(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxFileSize)
        return {};
    return f.readAll();
}

// An exports line: the path first (quoted when it holds blanks, octal escapes like \040),
// then the clients.
QByteArray exportedPath(QByteArray line)
{
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#'))
        return {};
    QByteArray path;
    if (line.startsWith('"')) {
        const qsizetype end = line.indexOf('"', 1);
        if (end < 0)
            return {};
        path = line.mid(1, end - 1);
    } else {
        qsizetype end = 0;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        path = line.left(end);
    }
    QByteArray out;
    for (qsizetype i = 0; i < path.size(); ++i) {
        // The backslash and three digits must all fit. A first digit of at most 3 keeps the value
        // in one byte: "\040" is 32, a blank, and "\377" is 255. A zero value stays as text, so no
        // NUL gets into the path.
        if (path[i] == '\\' && i + 3 < path.size() && path[i + 1] >= '0' && path[i + 1] <= '3') {
            bool ok = false;
            const int value = path.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value > 0) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += path[i];
    }
    return out.startsWith('/') ? clean(out) : QByteArray();
}

void reread(State& s)
{
    s.shared.clear();
    for (const QByteArray& line : readSmall(s.exports).split('\n'))
        if (const QByteArray path = exportedPath(line); !path.isEmpty())
            s.shared.insert(path);
    const QStringList files = QDir(s.usershares).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (qsizetype i = 0; i < files.size() && i < MaxUsershares; ++i) {
        for (const QByteArray& line : readSmall(s.usershares + QLatin1Char('/') + files[i]).split('\n')) {
            if (line.startsWith("path=")) {
                const QByteArray path = line.mid(5).trimmed();
                if (path.startsWith('/'))
                    s.shared.insert(clean(path));
            }
        }
    }
}

} // namespace

bool isShared(const QByteArray& path)
{
    State& s = state();
    QMutexLocker locker(&s.lock);
    const QByteArray stamp = stampOf(s.exports) + '/' + stampOf(s.usershares);
    if (stamp != s.stamp) {
        // The stamp was taken before the files are read, so a source that changes during the
        // reading gives another stamp at the next call.
        s.stamp = stamp;
        reread(s);
    }
    // Both sides pass through clean(), so "/srv/a/" finds "/srv/a". The cleaning works on the text
    // alone and follows no links.
    return !s.shared.isEmpty() && s.shared.contains(clean(path));
}

void setSources(const QString& exportsFile, const QString& usershareFolder)
{
    State& s = state();
    QMutexLocker locker(&s.lock);
    s.exports = exportsFile.isEmpty() ? QStringLiteral("/etc/exports") : exportsFile;
    s.usershares = usershareFolder.isEmpty() ? QStringLiteral("/var/lib/samba/usershares") : usershareFolder;
    s.stamp.clear();
}

} // namespace SharedFolders
