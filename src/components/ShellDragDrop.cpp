/*
 * Works out what a drop may do and carries it out, fills and runs send-to entries, and converts
 * key presses to and from 16-bit shortcut values. A drop passes through DropFilesInto, which turns
 * the URLs into paths, narrows the actions to what the items allow, picks one by the keys held and
 * leaves the file work to the shell verb backend. SendToEntry takes a name as SendToEntries lists
 * it. The shortcut functions share one layout, a key code under three modifier bits, and one name
 * table serves both writing and parsing text.
 */
#include "components/ShellDragDrop.h"

#include "platform/DesktopEntry.h"
#include "platform/ShellVerbs.h"
#include "platform/SystemFolders.h"
#include "platform/UserPrompts.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A drop from outside naming more files than this is not taken.
constexpr int MaxDroppedFiles = 100000;

// Little-endian whatever the host; the uchar casts keep bytes above 127 from sign-extending. The
// caller must have checked that at + 3 lies inside the block.
quint32 readU32(const QByteArray& b, qsizetype at)
{
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16
        | quint32(uchar(b[at + 3])) << 24;
}

std::optional<ItemIdList> listAt(const QByteArray& block, quint32 offset)
{
    // Compared in 64 bits, so an offset above 2^31 stays positive and is refused. The slice then
    // runs to the block's end, not to the next offset, leaving fromBytes to find where the list
    // stops.
    if (qint64(offset) >= block.size())
        return std::nullopt;
    return ItemIdList::fromBytes(block.mid(offset));
}

// The source is taken with lstat, so a link counts where it lies itself; the folder is followed to
// its target. A failed call gives false, which makes ChooseDropAction prefer copying.
bool sameDevice(const QString& a, const QString& b)
{
    struct stat sa, sb;
    return ::lstat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev;
}

} // namespace

// The block holds a count, the parent's offset, then one offset per item, so count + 2 words must
// fit: 3 items need at least 20 bytes. The sum is made in 64 bits so a huge count cannot wrap.
std::optional<IdListArray> ParseIdListArray(const QByteArray& block)
{
    if (block.size() < 8)
        return std::nullopt;
    const quint32 count = readU32(block, 0);
    // The offsets alone must fit in the block before any is read.
    if (quint64(count) + 2 > quint64(block.size()) / 4)
        return std::nullopt;
    IdListArray result;
    const auto parent = listAt(block, readU32(block, 4));
    if (!parent)
        return std::nullopt;
    result.parent = *parent;
    for (quint32 i = 0; i < count; ++i) {
        const auto item = listAt(block, readU32(block, 8 + 4 * qsizetype(i)));
        // One unreadable or empty item rejects the whole array, so callers never work with part of
        // it. The parent list, by contrast, may be empty.
        if (!item || item->isEmpty())
            return std::nullopt;
        result.items.append(*item);
    }
    return result;
}

// All or nothing: a single remote URL, missing file or root directory refuses the whole drop.
std::optional<QStringList> DroppedFiles(const QMimeData& data)
{
    if (!data.hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty() || urls.size() > MaxDroppedFiles)
        return std::nullopt;
    QStringList files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            return std::nullopt;
        // Cleaning drops a trailing slash: "/a/docs/" becomes "/a/docs", whose fileName is "docs"
        // rather than empty. It also lets lstat see a link itself, so links with no target are
        // accepted.
        const QString path = QDir::cleanPath(url.toLocalFile());
        struct stat st;
        if (!QFileInfo(path).isAbsolute() || path == QLatin1String("/")
            || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return std::nullopt;
        files.append(path);
    }
    return files;
}

Qt::DropActions DroppedItemsEffect(const QMimeData& data)
{
    // Starts with every action and only narrows. Data with neither an item array nor files keeps
    // all three, so the result does not tell whether the data can be dropped.
    Qt::DropActions effect = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const auto array = ParseIdListArray(data.data(QString::fromLatin1(ShellData::IdListArrayMime)));
    if (array) {
        const auto folder = ShellNamespace::bind(array->parent);
        if (!folder)
            return effect;
        for (const ItemIdList& item : array->items) {
            // An item whose attributes cannot be read counts as allowing nothing.
            const quint32 a =
                folder->attributes(item, ShellAttr::CanCopy | ShellAttr::CanMove | ShellAttr::CanLink).value_or(0);
            Qt::DropActions allows;
            if (a & ShellAttr::CanCopy)
                allows |= Qt::CopyAction;
            if (a & ShellAttr::CanMove)
                allows |= Qt::MoveAction;
            if (a & ShellAttr::CanLink)
                allows |= Qt::LinkAction;
            // One action is applied to the whole drop, so only what every item allows remains:
            // copy and move with copy and link leaves copy.
            effect &= allows;
        }
        return effect;
    }
    // Files from another program: moving needs a writable folder around each.
    if (const auto files = DroppedFiles(data)) {
        // Moving a file away changes its directory, not the file, so the directory is what must be
        // writable: "/a" for "/a/b.txt".
        for (const QString& file : *files)
            if (::access(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), W_OK) != 0)
                effect &= ~Qt::MoveAction;
    }
    return effect;
}

Qt::DropAction ChooseDropAction(const QString& folder, const QStringList& files, Qt::KeyboardModifiers modifiers,
                                Qt::DropActions allowed)
{
    if (folder.isEmpty() || files.isEmpty())
        return Qt::IgnoreAction;
    const bool ctrl = modifiers & Qt::ControlModifier, shift = modifiers & Qt::ShiftModifier;
    // With no keys held, the first file alone decides between move and copy for the whole drop.
    Qt::DropAction wanted;
    if (ctrl && shift)
        wanted = Qt::LinkAction;
    else if (ctrl)
        wanted = Qt::CopyAction;
    else if (shift)
        wanted = Qt::MoveAction;
    else
        wanted = sameDevice(files.first(), folder) ? Qt::MoveAction : Qt::CopyAction;
    if (allowed & wanted)
        return wanted;
    // With no keys held the drop falls back to what is allowed; a key asks for one action.
    if (!ctrl && !shift) {
        // Copy comes first as it leaves the source in place. If a move was wanted but only copy
        // and link are allowed, the drop copies; with Shift held it would be ignored.
        for (Qt::DropAction a : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction})
            if (allowed & a)
                return a;
    }
    return Qt::IgnoreAction;
}

// Returns the action carried out, or IgnoreAction when there was nothing to do or the backend
// failed. After a failure, replaced targets are already in the trash and some links may have been
// made.
Qt::DropAction DropFilesInto(const QString& folder, const QMimeData& data, Qt::KeyboardModifiers modifiers,
                             Qt::DropActions allowed)
{
    const auto files = DroppedFiles(data);
    if (!files || !QFileInfo(folder).isDir())
        return Qt::IgnoreAction;
    const Qt::DropAction action = ChooseDropAction(folder, *files, modifiers, allowed & DroppedItemsEffect(data));
    if (action == Qt::IgnoreAction)
        return action;
    ShellVerbBackend& backend = ShellVerbBackend::instance();
    QStringList sources;
    for (const QString& file : *files) {
        const QString name = QFileInfo(file).fileName();
        const QString target = QDir(folder).filePath(name);
        // Must come before the test for an existing target, or a file dropped in its own folder
        // would be taken for its own rival and offered for replacement.
        if (QFileInfo(target).absoluteFilePath() == QFileInfo(file).absoluteFilePath())
            continue;  // dropped where it already is
        // exists() follows links and is false for a broken one, hence the isSymLink test. A
        // declined prompt or a failed trashing skips this file alone.
        if (action != Qt::LinkAction && (QFileInfo::exists(target) || QFileInfo(target).isSymLink())) {
            const int answer = UserPrompts::instance().question(
                QStringLiteral("「%1」は既に存在します。置き換えますか？").arg(name), UserPrompts::YesNo);
            if (answer != UserPrompts::IdYes || !backend.moveToTrash(target))
                continue;
        }
        sources.append(file);
    }
    if (sources.isEmpty())
        return Qt::IgnoreAction;
    bool ok = true;
    switch (action) {
    case Qt::MoveAction:
        ok = backend.moveInto(sources, folder);
        break;
    case Qt::LinkAction:
        // The call stands before "&& ok" so the remaining links are still made after one fails.
        for (const QString& s : sources)
            ok = backend.makeLink(s, folder) && ok;
        break;
    default:
        ok = backend.copyInto(sources, folder);
        break;
    }
    return ok ? action : Qt::IgnoreAction;
}

void FillSendToMenus(QMenu& menu, const QStringList& entries)
{
    if (entries.isEmpty())
        return;
    for (QAction* action : menu.actions()) {
        QMenu* sub = action->menu();
        if (!sub)
            continue;
        sub->clear();
        // Entries are numbered from 1, since an action without data reads as 0. The number is a
        // position in this list and must be resolved against the same list.
        for (int i = 0; i < entries.size() && i < 999; ++i) {
            QString name = QFileInfo(entries[i]).completeBaseName();
            // A single "&" would mark a mnemonic in Qt, so it is doubled to be shown.
            sub->addAction(name.replace(QLatin1Char('&'), QStringLiteral("&&")))->setData(i + 1);
        }
    }
}

QStringList SendToEntries()
{
    const QString dir = SpecialFolders::path(SpecialFolders::SendTo);
    if (dir.isEmpty())
        return {};
    QStringList entries;
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        if (!info.isHidden() && !info.isDir())
            entries.append(info.fileName());
    // Real subfolders are left out; SendToEntry accepts a folder only through a link.
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (info.isSymLink() && !info.isHidden())
            entries.append(info.fileName());
    entries.sort();
    return entries;
}

bool SendToEntry(const QString& entry, const QStringList& files)
{
    const QString dir = SpecialFolders::path(SpecialFolders::SendTo);
    // Refusing a slash keeps the entry a plain name directly inside the send-to folder.
    if (dir.isEmpty() || entry.isEmpty() || entry.contains(QLatin1Char('/')) || files.isEmpty())
        return false;
    const QFileInfo info(QDir(dir).filePath(entry));
    if (info.isSymLink() && info.isDir())
        return ShellVerbBackend::instance().copyInto(files, info.canonicalFilePath());
    // An application: run as its entry says, with the files as whole arguments.
    if (entry.endsWith(QLatin1String(".desktop")) && info.isFile()) {
        const auto app = DesktopEntry::read(info.filePath());
        const auto commands = app ? app->commandLines(files) : std::nullopt;
        if (!commands)
            return false;
        bool ok = true;
        // Every command is run even after one fails; the result is true only if all succeeded.
        for (const QStringList& command : *commands)
            ok = ShellVerbBackend::instance().run(command, app->workingDirectory()) && ok;
        return ok;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Keys

namespace {

// The top three bits, leaving 0x1FFF for the key code: Ctrl+A is 0x4000 + 65 = 0x4041.
constexpr quint16 ShiftBit = 0x2000, CtrlBit = 0x4000, AltBit = 0x8000;

QString keyName(int code)
{
    switch (code) {
    case 8: return QStringLiteral("BkSp");
    case 9: return QStringLiteral("Tab");
    case 13: return QStringLiteral("Enter");
    case 27: return QStringLiteral("Esc");
    case 32: return QStringLiteral("Space");
    case 33: return QStringLiteral("PgUp");
    case 34: return QStringLiteral("PgDn");
    case 35: return QStringLiteral("End");
    case 36: return QStringLiteral("Home");
    case 37: return QStringLiteral("Left");
    case 38: return QStringLiteral("Up");
    case 39: return QStringLiteral("Right");
    case 40: return QStringLiteral("Down");
    case 45: return QStringLiteral("Ins");
    case 46: return QStringLiteral("Del");
    default: break;
    }
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
        return QString(QChar(code));
    // These share their names with '0' to '9', so 97 is written "1" and read back as 49.
    if (code >= 96 && code <= 105)
        return QString(QChar('0' + code - 96));
    if (code >= 112 && code <= 135)
        return QStringLiteral("F%1").arg(code - 111);
    // Codes without a name of their own are written as numbers, such as "#186".
    if (code > 0 && code < 256)
        return QStringLiteral("#%1").arg(code);
    return {};
}

} // namespace

QString ShortCutToText(quint16 shortcut)
{
    const QString name = keyName(shortcut & 0x1FFF);
    if (name.isEmpty())
        return {};
    QString prefix;
    if (shortcut & ShiftBit)
        prefix += QStringLiteral("Shift+");
    if (shortcut & CtrlBit)
        prefix += QStringLiteral("Ctrl+");
    if (shortcut & AltBit)
        prefix += QStringLiteral("Alt+");
    return prefix + name;
}

quint16 TextToShortCut(const QString& text)
{
    QString rest = text;
    quint16 bits = 0;
    // Passes repeat until nothing is stripped, so prefixes may come in any order. "Ctrl+Shift+A"
    // loses Ctrl in the first pass and Shift in the second, giving 0x6041.
    for (bool stripped = true; stripped;) {
        stripped = false;
        const struct {
            const char* prefix;
            quint16 bit;
        } prefixes[] = {{"Shift+", ShiftBit}, {"Ctrl+", CtrlBit}, {"^", CtrlBit}, {"Alt+", AltBit}};
        for (const auto& p : prefixes) {
            if (rest.startsWith(QLatin1String(p.prefix), Qt::CaseInsensitive)) {
                rest = rest.mid(qsizetype(std::strlen(p.prefix)));
                bits |= p.bit;
                stripped = true;
            }
        }
    }
    if (rest.isEmpty())
        return 0;
    // Searches the names ShortCutToText writes; the lowest matching code wins. Zero means the text
    // is no shortcut.
    for (int code = 8; code <= 597; ++code) {
        const QString name = keyName(code);
        if (!name.isEmpty() && name.compare(rest, Qt::CaseInsensitive) == 0)
            return quint16(code | bits);
    }
    return 0;
}

quint16 ShortcutOfKeyEvent(const QKeyEvent& event)
{
    const int key = event.key();
    int code = 0;
    switch (key) {
    case Qt::Key_Backspace: code = 8; break;
    case Qt::Key_Tab: code = 9; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: code = 13; break;
    case Qt::Key_Escape: code = 27; break;
    case Qt::Key_Space: code = 32; break;
    case Qt::Key_PageUp: code = 33; break;
    case Qt::Key_PageDown: code = 34; break;
    case Qt::Key_End: code = 35; break;
    case Qt::Key_Home: code = 36; break;
    case Qt::Key_Left: code = 37; break;
    case Qt::Key_Up: code = 38; break;
    case Qt::Key_Right: code = 39; break;
    case Qt::Key_Down: code = 40; break;
    case Qt::Key_Insert: code = 45; break;
    case Qt::Key_Delete: code = 46; break;
    default:
        // Qt's values for digits and capital letters equal their character codes, so they serve
        // unchanged.
        if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
            code = key;
        else if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
            code = 112 + (key - Qt::Key_F1);
        break;
    }
    if (code == 0)
        return 0;
    // Other modifiers are dropped, including Qt's keypad flag, so a keypad digit equals the one in
    // the main row.
    const Qt::KeyboardModifiers m = event.modifiers();
    quint16 bits = 0;
    if (m & Qt::ShiftModifier)
        bits |= ShiftBit;
    if (m & Qt::ControlModifier)
        bits |= CtrlBit;
    if (m & Qt::AltModifier)
        bits |= AltBit;
    return quint16(code | bits);
}

quint16 DefaultKeyShortcut(int key)
{
    // The order must match the DefaultKey values, which index both arrays. Zero in the cache means
    // not yet parsed.
    static const char* const texts[DefaultKey::Count] = {"Ctrl+A", "Del", "Ctrl+C", "Ctrl+X", "Ctrl+V", "F5", "F2"};
    static quint16 shortcuts[DefaultKey::Count] = {};
    if (key < 0 || key >= DefaultKey::Count)
        return 0;
    if (!shortcuts[key])
        shortcuts[key] = TextToShortCut(QLatin1String(texts[key]));
    return shortcuts[key];
}

int MatchDefaultKey(const QKeyEvent& event)
{
    const quint16 shortcut = ShortcutOfKeyEvent(event);
    if (!shortcut)
        return -1;
    // Modifiers must match exactly: Ctrl+Shift+C is 0x6043 and does not match Ctrl+C, 0x4043.
    for (int k = 0; k < DefaultKey::Count; ++k)
        if (DefaultKeyShortcut(k) == shortcut)
            return k;
    // Delete goes with Shift too.
    if (shortcut == (DefaultKeyShortcut(DefaultKey::Delete) | ShiftBit))
        return DefaultKey::Delete;
    return -1;
}
