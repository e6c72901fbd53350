/*
 * Builds context menus for shell items and carries out the chosen verb: open, clipboard, copy,
 * move, link, trash, restore or run. A menu object made by forItems() decides through enabled()
 * what is offered, and invoke() asks it again before acting. Most verbs then go to the current
 * back end, held in one process-wide pointer: the system one works on the real desktop and file
 * system, the scripted one logs each call first and can refuse it. Restoring and final deletion
 * from the trash bypass the back end and use the file helpers directly. The last part packs items
 * into drag data.
 */
#include "platform/ShellVerbs.h"

#include "platform/ClipboardPort.h"
#include "platform/TrashCan.h"
#include "platform/UserPrompts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// Back ends

namespace {

// Not owned. Null stands for the system back end, which instance() then supplies.
ShellVerbBackend* g_backend = nullptr;

constexpr char GnomeCopiedFiles[] = "x-special/gnome-copied-files";
// The clipboard is outside data: a block naming more files than this is not taken.
constexpr int MaxClipboardFiles = 100000;

// The system calls below need the file system's bytes, so every path goes through here first.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Uses lstat, so a link whose target is gone still counts as existing and its name as taken. Any
// lstat failure, not only a missing entry, reads as absent.
bool exists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// The root folder already ends in a slash: "/" and "a" give "/a", while "/home" and "a" give
// "/home/a".
QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A folder cannot be copied or moved into itself or below itself.
bool isInside(const QString& folder, const QString& source)
{
    // Canonical paths resolve links and "..", so a folder reached by a detour is still recognised.
    // A path that does not exist yields an empty string, and the answer is then false.
    const QString f = QFileInfo(folder).canonicalFilePath();
    const QString s = QFileInfo(source).canonicalFilePath();
    // The added slash keeps siblings apart: with source "/a/b", the folder "/a/b/c" is inside but
    // "/a/bc" is not.
    return !f.isEmpty() && !s.isEmpty() && (f == s || f.startsWith(s + QLatin1Char('/')));
}

// Copies the bytes of one regular file to a name that must be free. Permission bits are handed to
// open(), so the process umask still applies; owner and times are not carried over.
bool copyFile(const QByteArray& from, const QByteArray& to, mode_t mode)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL makes the open fail when the name is taken. Nothing is overwritten, and the unlink
    // further down can only hit a file this call created.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            // An interrupted read leaves ok true and the loop tries again; any other error makes
            // it false, which ends the loop.
            ok = errno == EINTR;
            continue;
        }
        // write() may take fewer bytes than asked. With n = 65536 and a first write of 4096, the
        // next one starts at buffer + 4096 with 61440 bytes left.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0)
                ok = errno == EINTR;
            else
                done += w;
        }
    }
    ::close(in);
    // Some file systems report a failed write only on close, so its result counts. moveByCopy()
    // deletes the original on the strength of this answer.
    if (::close(out) != 0)
        ok = false;
    if (!ok)
        ::unlink(to.constData());
    return ok;
}

// Copies a file, a link (as a link, never what it leads to) or a folder tree to a new name.
bool copyTree(const QByteArray& from, const QByteArray& to)
{
    struct stat st;
    // An occupied destination is refused here, so trees are never merged, and the recursion below
    // always fills a folder it has just made.
    if (::lstat(from.constData(), &st) != 0 || exists(to))
        return false;
    if (S_ISLNK(st.st_mode)) {
        // One byte more than the reported length: if readlink fills the whole buffer, the target
        // has grown since lstat and may be cut off, so the copy is refused. For a target of 5
        // bytes the buffer has 6, and n = 5 passes while n = 6 fails.
        QByteArray target(int(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size())
            return false;
        target.truncate(int(n));
        return ::symlink(target.constData(), to.constData()) == 0;
    }
    if (S_ISREG(st.st_mode))
        return copyFile(from, to, st.st_mode);
    // Pipes, sockets and device files fail here. The owner's rwx bits are added because entries
    // must be created inside: a source folder of mode 0555 asks for 0755, and the copy keeps that
    // wider mode.
    if (!S_ISDIR(st.st_mode) || ::mkdir(to.constData(), (st.st_mode & 07777) | S_IRWXU) != 0)
        return false;
    bool ok = true;
    const QDir dir(QFile::decodeName(from));
    // Hidden and System are both needed for a complete copy: without System, QDir leaves out
    // dangling links and special files, the copy would still report success, and a move would then
    // delete them with the original. A failed entry makes the result false but the others are
    // still copied.
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        ok = copyTree(from + '/' + QFile::encodeName(name), to + '/' + QFile::encodeName(name)) && ok;
    return ok;
}

// Removes a file, a link or a whole folder tree (links are removed, never followed).
bool removeTree(const QString& path)
{
    const QFileInfo info(path);
    // isDir() follows links, hence the extra test: a link to a folder must go to QFile::remove,
    // which takes away the link alone.
    return info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
}

// A move onto another file system: copy, then remove the original only when the whole copy
// arrived. A copy that failed half-way is taken away again, so a retry finds the place free.
bool moveByCopy(const QByteArray& from, const QByteArray& to)
{
    // Must come before the copy. copyTree() also fails on an occupied destination, and the
    // clean-up after a failure would then delete what was already there.
    if (exists(to))
        return false;
    if (!copyTree(from, to)) {
        removeTree(QFile::decodeName(to));
        return false;
    }
    // A false result here means the copy is complete but the original could not be removed
    // entirely; the copy stays.
    return removeTree(QFile::decodeName(from));
}

// One line of a menu's text form: two spaces per level, "-" for a separator, brackets round a
// disabled entry. A disabled "X" at depth 1 becomes "  [X]".
QString menuLine(const QAction* action, int depth)
{
    const QString indent(depth * 2, QLatin1Char(' '));
    if (action->isSeparator())
        return indent + QLatin1Char('-');
    return indent + (action->isEnabled() ? action->text() : QLatin1Char('[') + action->text() + QLatin1Char(']'));
}

// Depth first: a submenu's lines follow directly after the entry that opens it, one level deeper.
void listMenu(const QMenu& menu, int depth, QStringList& lines)
{
    for (const QAction* action : menu.actions()) {
        lines.append(menuLine(action, depth));
        if (action->menu())
            listMenu(*action->menu(), depth + 1, lines);
    }
}

} // namespace

// The system back end is created on first use and lives until the program ends, so the reference
// stays valid; an installed one must be uninstalled before it is destroyed.
ShellVerbBackend& ShellVerbBackend::instance()
{
    static SystemShellVerbs system;
    return g_backend ? *g_backend : system;
}

// Passing nullptr returns to the system back end.
void ShellVerbBackend::setInstance(ShellVerbBackend* backend)
{
    g_backend = backend;
}

bool SystemShellVerbs::open(const QString& path)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return true;
    // Without a desktop session to ask: the type's default application as the desktop's
    // association files name it.
    static const QMimeDatabase mimes;
    // The first application in the list is the one used; an empty list means nothing can open the
    // file.
    const QList<DesktopEntry> apps = MimeApps::applicationsFor(mimes.mimeTypeForFile(path).name());
    if (apps.isEmpty())
        return false;
    const auto commands = apps.first().commandLines({path});
    if (!commands)
        return false;
    bool ok = true;
    // An application may need several command lines. run() stands before "&& ok" so that a failed
    // start does not keep the later ones from being tried.
    for (const QStringList& command : *commands)
        ok = run(command, apps.first().workingDirectory()) && ok;
    return ok;
}

namespace {

// The files put on the clipboard: a URI list, and the same with the word that tells the
// desktop's file managers a cut from a copy.
class FileListSource : public ClipboardSource {
public:
    FileListSource(const QStringList& paths, bool cut)
    {
        m_special = cut ? "cut" : "copy";
        for (const QString& path : paths) {
            const QByteArray url = QUrl::fromLocalFile(path).toEncoded();
            m_uris += url + "\r\n";
            m_special += '\n' + url;
        }
    }
    QStringList offeredFormats() const override
    {
        return {QStringLiteral("text/uri-list"), QString::fromLatin1(GnomeCopiedFiles)};
    }
    QByteArray renderFormat(const QString& mimeType) override
    {
        // Any type other than the URI list gets the form with the leading word; only the two
        // offered types are expected here.
        return mimeType == QLatin1String("text/uri-list") ? m_uris : m_special;
    }

private:
    QByteArray m_uris;
    QByteArray m_special;
};

} // namespace

bool SystemShellVerbs::putOnClipboard(const QStringList& paths, bool cut)
{
    ClipboardPort::instance().setData(new OfferedMimeData(std::make_shared<FileListSource>(paths, cut)));
    return true;
}

// All or nothing: one URL that is not local, not absolute or no longer there makes the whole
// clipboard unusable for pasting. Paths keep their clipboard order.
std::optional<ShellVerbBackend::ClipboardFiles> SystemShellVerbs::clipboardFiles()
{
    const QMimeData* data = ClipboardPort::instance().data();
    if (!data)
        return std::nullopt;
    ClipboardFiles files;
    QList<QUrl> urls;
    // This format is asked first because it alone tells a cut from a copy; the plain URL list is
    // only read when it is empty.
    const QByteArray special = data->data(QString::fromLatin1(GnomeCopiedFiles));
    if (!special.isEmpty()) {
        const QList<QByteArray> lines = special.split('\n');
        files.cut = lines.first().trimmed() == "cut";
        for (qsizetype i = 1; i < lines.size() && i <= MaxClipboardFiles; ++i)
            if (!lines[i].trimmed().isEmpty())
                urls.append(QUrl::fromEncoded(lines[i].trimmed()));
    } else if (data->hasUrls()) {
        urls = data->urls().mid(0, MaxClipboardFiles);
    }
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            return std::nullopt;
        const QString path = QDir::cleanPath(url.toLocalFile());
        // The lstat-based test accepts a dangling link, which can still be copied or moved as a
        // link.
        if (!QFileInfo(path).isAbsolute() || !exists(native(path)))
            return std::nullopt;
        files.paths.append(path);
    }
    if (files.paths.isEmpty())
        return std::nullopt;
    return files;
}

bool SystemShellVerbs::copyInto(const QStringList& sources, const QString& folder)
{
    // An empty list counts as failure. After that each source is tried on its own, and one failure
    // makes the result false without stopping the rest.
    bool ok = !sources.isEmpty();
    for (const QString& source : sources) {
        const QString name = QFileInfo(source).fileName();
        // The name is empty for "/" or a path ending in a slash; joining it would point at the
        // target folder itself.
        if (name.isEmpty() || isInside(folder, source)) {
            ok = false;
            continue;
        }
        // A name already present in the folder fails in copyTree(), so copying "/a/x" into "/a"
        // reports false and leaves the file alone.
        ok = copyTree(native(source), native(joined(folder, name))) && ok;
    }
    return ok;
}

// Same rules as copyInto(): every source is tried and an existing name is never replaced. Sources
// moved before a failure stay moved.
bool SystemShellVerbs::moveInto(const QStringList& sources, const QString& folder)
{
    bool ok = !sources.isEmpty();
    for (const QString& source : sources) {
        const QString name = QFileInfo(source).fileName();
        if (name.isEmpty() || isInside(folder, source)) {
            ok = false;
            continue;
        }
        const QByteArray from = native(source), to = native(joined(folder, name));
        // RENAME_NOREPLACE lets the kernel test and rename in one step, so a file appearing at the
        // last moment is not overwritten.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            continue;
        // A taken name is final. Other errors go on to the copying move, which checks the
        // destination again itself.
        if (errno == EEXIST) {
            ok = false;
            continue;
        }
        // Another file system (or one without that rename).
        ok = moveByCopy(from, to) && ok;
    }
    return ok;
}

bool SystemShellVerbs::makeLink(const QString& target, const QString& folder)
{
    const QString name = QFileInfo(target).fileName();
    if (name.isEmpty())
        return false;
    QString link = joined(folder, name + QStringLiteral(" - ショートカット"));
    // The first link has no number, the next ones run from (2) to (999), after which it gives up.
    // For "a.txt" the second is "a.txt - ショートカット (2)".
    for (int n = 2; exists(native(link)); ++n) {
        if (n > 999)
            return false;
        // arg() applies to the literal alone, before the name is joined to it, so a "%1" inside a
        // file name stays as it is.
        link = joined(folder, name + QStringLiteral(" - ショートカット (%1)").arg(n));
    }
    return ::symlink(native(target).constData(), native(link).constData()) == 0;
}

bool SystemShellVerbs::moveToTrash(const QString& path)
{
    return TrashCan::moveToTrash(native(path));
}

// The first word is the program, the rest its arguments, passed without a shell. The process is
// detached: true means it started, not that it succeeded.
bool SystemShellVerbs::run(const QStringList& command, const QString& workingDirectory)
{
    if (command.isEmpty())
        return false;
    return QProcess::startDetached(command.first(), command.mid(1), workingDirectory);
}

// 0 means that nothing was chosen, so menu ids must not be 0. An entry without data also gives 0.
int SystemShellVerbs::trackMenu(QMenu& menu, const QPoint& at)
{
    const QAction* chosen = menu.exec(at);
    return chosen ? chosen->data().toInt() : 0;
}

// Remembers the back end it displaces, so scripted ones can be nested; they must be destroyed in
// reverse order, or a pointer to a dead one is put back.
ScriptedShellVerbs::ScriptedShellVerbs()
{
    m_previous = g_backend;
    setInstance(this);
}

ScriptedShellVerbs::~ScriptedShellVerbs()
{
    setInstance(m_previous);
}

// Logs the verb and its arguments joined by spaces, such as "copyInto /a/x /b", also when it is
// refused. The callers chain the real operation with &&, so a refused verb is logged but touches
// nothing.
bool ScriptedShellVerbs::step(const QString& name, const QStringList& arguments)
{
    m_log.append((QStringList{name} + arguments).join(QLatin1Char(' ')));
    return !m_refused.contains(name);
}

// Only logs and answers; unlike the verbs below, it does not go on to the system version, so no
// application starts.
bool ScriptedShellVerbs::open(const QString& path)
{
    return step(QStringLiteral("open"), {path});
}

bool ScriptedShellVerbs::putOnClipboard(const QStringList& paths, bool cut)
{
    return step(cut ? QStringLiteral("cut") : QStringLiteral("copy"), paths)
        && SystemShellVerbs::putOnClipboard(paths, cut);
}

bool ScriptedShellVerbs::copyInto(const QStringList& sources, const QString& folder)
{
    return step(QStringLiteral("copyInto"), sources + QStringList{folder}) && SystemShellVerbs::copyInto(sources, folder);
}

bool ScriptedShellVerbs::moveInto(const QStringList& sources, const QString& folder)
{
    return step(QStringLiteral("moveInto"), sources + QStringList{folder}) && SystemShellVerbs::moveInto(sources, folder);
}

bool ScriptedShellVerbs::makeLink(const QString& target, const QString& folder)
{
    return step(QStringLiteral("makeLink"), {target, folder}) && SystemShellVerbs::makeLink(target, folder);
}

bool ScriptedShellVerbs::moveToTrash(const QString& path)
{
    return step(QStringLiteral("trash"), {path}) && SystemShellVerbs::moveToTrash(path);
}

bool ScriptedShellVerbs::run(const QStringList& command, const QString& workingDirectory)
{
    return step(QStringLiteral("run"), command) && SystemShellVerbs::run(command, workingDirectory);
}

// Records the position and the menu's text, then plays the next queued choice: a path of entry
// texts from the top menu down. No queued choice counts as dismissing the menu.
int ScriptedShellVerbs::trackMenu(QMenu& menu, const QPoint& at)
{
    m_points.append(at);
    QStringList lines;
    listMenu(menu, 0, lines);
    m_menus.append(lines);
    if (m_choices.empty())
        return 0;
    const QStringList path = m_choices.front();
    m_choices.pop_front();
    const QMenu* current = &menu;
    for (qsizetype i = 0; i < path.size() && current; ++i) {
        const QAction* found = nullptr;
        // Texts must match exactly, with any "&" mnemonic, and disabled entries cannot be picked.
        // If two entries share a text, the later one wins.
        for (const QAction* action : current->actions())
            if (!action->isSeparator() && action->isEnabled() && action->text() == path[i])
                found = action;
        if (!found)
            return 0;
        // The last step must be a plain entry; a path ending on a submenu chooses nothing. For an
        // earlier step without a submenu, current becomes null and the loop ends with 0.
        if (i + 1 == path.size())
            return found->menu() ? 0 : found->data().toInt();
        current = found->menu();
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Context menu

std::optional<ShellContextMenu> ShellContextMenu::forItems(const ShellFolder& folder, const QList<ItemIdList>& items)
{
    // No menu exists for an empty selection, so the code below may use the first path and item
    // freely.
    if (items.isEmpty())
        return std::nullopt;
    QStringList paths;
    quint32 common = 0xFFFFFFFF;
    for (const ItemIdList& item : items) {
        const auto attributes = folder.attributes(item, 0xFFFFFFFF);
        if (!attributes)
            return std::nullopt;
        // Starts with all bits set and keeps only what every item has: 0b0111 and 0b0101 leave
        // 0b0101, so one undeletable item disables deletion for all.
        common &= *attributes;
        // Added even when empty, which keeps paths and items in step by index; enabled() looks for
        // the empty ones.
        paths.append(QFile::decodeName(folder.itemNativePath(item)));
    }
    return ShellContextMenu(folder, items, paths, common);
}

std::optional<ShellVerbBackend::ClipboardFiles> ShellContextMenu::pasteFiles() const
{
    // A given paste source replaces the clipboard and is always copied, never moved. A source that
    // is set but empty means there is nothing to paste, not that the clipboard should be asked.
    if (m_pasteSource) {
        if (m_pasteSource->isEmpty())
            return std::nullopt;
        return ShellVerbBackend::ClipboardFiles{*m_pasteSource, false};
    }
    return ShellVerbBackend::instance().clipboardFiles();
}

// The applications offered under "open with", worked out once and cached, so fill(), enabled() and
// invoke() index the same list.
const QList<DesktopEntry>& ShellContextMenu::applications() const
{
    if (m_applications)
        return *m_applications;
    // Filled with an empty list first, so each early return below also caches "none".
    m_applications.emplace();
    static const QMimeDatabase mimes;
    QString type;
    for (const QString& path : m_paths) {
        const QFileInfo info(path);
        if (path.isEmpty() || inTrash() || info.isDir() || !info.exists())
            return *m_applications;
        const QString t = mimes.mimeTypeForFile(info).name();
        // All files must share one type: two text files offer its applications, a text file with
        // an image offers none.
        if (!type.isEmpty() && t != type)
            return *m_applications;
        type = t;
    }
    if (!type.isEmpty())
        *m_applications = MimeApps::applicationsFor(type).mid(0, ShellVerb::OpenWithCount);
    return *m_applications;
}

// The single place that decides whether a verb may run. Unknown offsets are disabled.
bool ShellContextMenu::enabled(int offset) const
{
    if (offset >= ShellVerb::OpenWithFirst && offset < ShellVerb::OpenWithFirst + ShellVerb::OpenWithCount)
        return offset - ShellVerb::OpenWithFirst < applications().size();
    // An item without a file-system path has an empty entry, and one of them switches off every
    // verb that needs paths.
    const bool allPaths = !m_paths.contains(QString());
    switch (offset) {
    case ShellVerb::Open:
        return allPaths;
    case ShellVerb::Cut:
        return allPaths && (m_common & ShellAttr::CanMove);
    case ShellVerb::Copy:
        return allPaths && (m_common & ShellAttr::CanCopy);
    case ShellVerb::Paste:
        // The clipboard is asked last, after the cheaper tests; the size test ensures that the
        // first path is the only one.
        return !inTrash() && m_items.size() == 1 && allPaths && QFileInfo(m_paths.first()).isDir() && pasteFiles().has_value();
    case ShellVerb::CreateLink:
        return allPaths && (m_common & ShellAttr::CanLink);
    case ShellVerb::Delete:
        return allPaths && (m_common & ShellAttr::CanDelete);
    case ShellVerb::Rename:
        return m_items.size() == 1 && (m_common & ShellAttr::CanRename);
    case ShellVerb::Restore:
        return inTrash() && allPaths;
    default:
        return false;
    }
}

void ShellContextMenu::fill(QMenu& menu, int firstId, bool canRename) const
{
    // The action's data is firstId plus the offset, which trackMenu() returns; enabled() and
    // invoke() take the bare offset.
    const auto add = [&](QMenu& into, const QString& text, int offset) {
        QAction* action = into.addAction(text);
        action->setData(firstId + offset);
        action->setEnabled(enabled(offset));
        return action;
    };
    QAction* open = add(menu, QStringLiteral("開く"), ShellVerb::Open);
    menu.setDefaultAction(open);
    if (!applications().isEmpty()) {
        QMenu* with = menu.addMenu(QStringLiteral("プログラムから開く"));
        for (int i = 0; i < applications().size(); ++i) {
            QString name = applications()[i].name();
            // A single "&" would mark a shortcut key in the menu, so "R&D" is passed as "R&&D" to
            // show as written.
            add(*with, name.replace(QLatin1Char('&'), QStringLiteral("&&")), ShellVerb::OpenWithFirst + i);
        }
    }
    menu.addSeparator();
    QMenu* sendTo = menu.addMenu(QStringLiteral("送る(&N)"));
    // A disabled placeholder; it carries no id.
    sendTo->addAction(QStringLiteral("(なし)"))->setEnabled(false);
    menu.addSeparator();
    if (inTrash())
        add(menu, QStringLiteral("元に戻す"), ShellVerb::Restore);
    add(menu, QStringLiteral("切り取り"), ShellVerb::Cut);
    add(menu, QStringLiteral("コピー"), ShellVerb::Copy);
    add(menu, QStringLiteral("貼り付け(&P)"), ShellVerb::Paste);
    menu.addSeparator();
    add(menu, QStringLiteral("ショートカットの作成"), ShellVerb::CreateLink);
    add(menu, QStringLiteral("削除"), ShellVerb::Delete);
    if (canRename)
        add(menu, QStringLiteral("名前の変更(&M)"), ShellVerb::Rename);
}

std::optional<int> ShellContextMenu::verbOffset(const QString& verb)
{
    static const struct {
        const char* name;
        int offset;
    } verbs[] = {{"open", ShellVerb::Open},     {"link", ShellVerb::CreateLink}, {"delete", ShellVerb::Delete},
                 {"rename", ShellVerb::Rename}, {"undelete", ShellVerb::Restore},
                 {"cut", ShellVerb::Cut},       {"copy", ShellVerb::Copy},
                 {"paste", ShellVerb::Paste}};
    // Verb names are matched without regard to case, so "Delete" and "delete" are the same; an
    // unknown name gives nothing.
    for (const auto& v : verbs)
        if (verb.compare(QLatin1String(v.name), Qt::CaseInsensitive) == 0)
            return v.offset;
    return std::nullopt;
}

// Runs a verb by name. Rename is refused because invoke() has no branch for it.
bool ShellContextMenu::invokeVerb(const QString& verb) const
{
    const auto offset = verbOffset(verb);
    // A verb the menu does not offer runs nothing.
    return offset && *offset != ShellVerb::Rename && invoke(*offset);
}

bool ShellContextMenu::invoke(int offset) const
{
    // Checked again because files or the clipboard may have changed since the menu was filled.
    if (!enabled(offset))
        return false;
    ShellVerbBackend& backend = ShellVerbBackend::instance();
    bool ok = true;
    switch (offset) {
    case ShellVerb::Open:
        for (const QString& path : m_paths)
            ok = backend.open(path) && ok;
        return ok;
    case ShellVerb::Cut:
    case ShellVerb::Copy:
        return backend.putOnClipboard(m_paths, offset == ShellVerb::Cut);
    case ShellVerb::Paste: {
        const auto files = pasteFiles();
        // The sources are read a second time after enabled(), so they may be gone by now.
        if (!files)
            return false;
        return files->cut ? backend.moveInto(files->paths, m_paths.first())
                          : backend.copyInto(files->paths, m_paths.first());
    }
    case ShellVerb::CreateLink:
        // Each link is made beside its own item, so items from different folders do not end up
        // together.
        for (const QString& path : m_paths)
            ok = backend.makeLink(path, QFileInfo(path).absolutePath()) && ok;
        return ok;
    case ShellVerb::Delete:
        // Inside the trash, deletion is final, so one question covers the whole selection: it
        // names a single item and gives the number of several. Anything but yes leaves everything
        // in place.
        if (inTrash()) {
            const QString what = m_items.size() == 1 ? QStringLiteral("「%1」").arg(QFileInfo(m_paths.first()).fileName())
                                                     : QStringLiteral("%1 個の項目").arg(m_items.size());
            if (UserPrompts::instance().question(QStringLiteral("%1を完全に削除しますか？").arg(what)) != UserPrompts::IdYes)
                return false;
            for (int i = 0; i < m_items.size(); ++i)
                ok = deleteForGood(m_items[i], m_paths[i]) && ok;
            return ok;
        }
        // Each failure is reported by name and the remaining items are still tried.
        for (const QString& path : m_paths) {
            if (!backend.moveToTrash(path)) {
                UserPrompts::instance().error(
                    QStringLiteral("「%1」をごみ箱に移動できません").arg(QFileInfo(path).fileName()));
                ok = false;
            }
        }
        return ok;
    case ShellVerb::Restore:
        for (const ItemIdList& item : m_items)
            ok = restore(item) && ok;
        return ok;
    default: {
        // Reached for the "open with" entries; enabled() has already checked such an offset
        // against the list's size.
        const DesktopEntry& app = applications()[offset - ShellVerb::OpenWithFirst];
        const auto commands = app.commandLines(m_paths);
        if (!commands) {
            UserPrompts::instance().error(QStringLiteral("「%1」を開くアプリケーションが見つかりません")
                                              .arg(QFileInfo(m_paths.first()).fileName()));
            return false;
        }
        for (const QStringList& command : *commands)
            ok = backend.run(command, app.workingDirectory()) && ok;
        return ok;
    }
    }
}

// Moves a trashed entry back to where it came from, making missing parent folders. The info file
// goes last, once the entry is back, because a failed attempt must leave the entry restorable.
bool ShellContextMenu::restore(const ItemIdList& item) const
{
    const auto it = ShellItem::fromList(item);
    if (!it || it->kind != ShellItem::TrashedEntry)
        return false;
    const auto origin = ShellNamespace::trashedOrigin(it->name);
    if (!origin)
        return false;
    const QByteArray from = m_folder.itemNativePath(item);
    struct stat st;
    // This test exists to explain the refusal to the user; the rename below still refuses by
    // itself if the place is taken in between.
    if (::lstat(origin->constData(), &st) == 0) {
        UserPrompts::instance().error(QStringLiteral("「%1」は元の場所に既にあるため元に戻せません")
                                          .arg(QFile::decodeName(origin->mid(origin->lastIndexOf('/') + 1))));
        return false;
    }
    // For the origin "/home/u/a/b.txt" this creates "/home/u/a" if needed.
    QDir().mkpath(QFile::decodeName(origin->left(origin->lastIndexOf('/'))));
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, origin->constData(), RENAME_NOREPLACE) != 0) {
        // Put back onto another file system.
        if (errno != EXDEV || !moveByCopy(from, *origin))
            return false;
    }
    ::unlink(ShellNamespace::trashInfo(it->name).constData());
    return true;
}

bool ShellContextMenu::deleteForGood(const ItemIdList& item, const QString& path) const
{
    const auto it = ShellItem::fromList(item);
    if (!it || it->kind != ShellItem::TrashedEntry || path.isEmpty())
        return false;
    // The info file is only removed after the whole tree is gone, so an entry that could not be
    // fully deleted keeps it.
    const bool ok = removeTree(path);
    if (ok)
        ::unlink(ShellNamespace::trashInfo(it->name).constData());
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Drag data

namespace ShellData {

// Packs the lists as a count, the offset of the parent, one offset per item, then the bytes of the
// lists in that order. Offsets count from the start of the block.
QByteArray idListArray(const ItemIdList& parent, const QList<ItemIdList>& items)
{
    // Writes the lowest byte first whatever the machine's byte order: 0x0102 becomes 02 01 00 00.
    const auto appendU32 = [](QByteArray& out, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    QByteArray block;
    appendU32(block, quint32(items.size()));
    // The header has one number for the count, one for the parent and one per item. With two items
    // it is 4 * 4 = 16 bytes; a parent of 10 bytes and a first item of 20 give the offsets 16, 26
    // and 46. This holds only while size() matches the length of bytes().
    quint32 offset = quint32(4 * (items.size() + 2));
    appendU32(block, offset);
    offset += quint32(parent.size());
    for (const ItemIdList& item : items) {
        appendU32(block, offset);
        offset += quint32(item.size());
    }
    block += parent.bytes();
    for (const ItemIdList& item : items)
        block += item.bytes();
    return block;
}

// The caller receives a new object and must hand it on or delete it. Items without a path appear
// in the identifier block but not among the URLs, so the two can differ in number.
QMimeData* dataObject(const ShellFolder& folder, const QList<ItemIdList>& items)
{
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(IdListArrayMime), idListArray(folder.absolute(), items));
    QList<QUrl> urls;
    for (const ItemIdList& item : items) {
        const QByteArray path = folder.itemNativePath(item);
        if (!path.isEmpty())
            urls.append(QUrl::fromLocalFile(QFile::decodeName(path)));
    }
    if (!urls.isEmpty())
        data->setUrls(urls);
    return data;
}

} // namespace ShellData
