#pragma once
// What the shell tree and list share for drag and drop, menus and keys: the reader of the
// "Shell IDList Array" block, the effects dropped items allow, dropping files into a folder,
// the Send To entries, and the default shortcut keys with their text form.

#include "platform/ShellNamespace.h"

#include <QStringList>

class QMenu;

#include <optional>

class QKeyEvent;
class QMimeData;

// The parent folder's absolute list and the items relative to it.
struct IdListArray {
    ItemIdList parent;
    QList<ItemIdList> items;
};
// Reads a block from outside: the count must fit the block's offsets, every offset must lie
// in the block and every list must be well formed within it. Nothing when anything is off.
std::optional<IdListArray> ParseIdListArray(const QByteArray& block);
// The local files a drop carries (text/uri-list); nothing when it carries none or a name
// that is not an existing local file.
std::optional<QStringList> DroppedFiles(const QMimeData& data);
// What every dropped item allows of copy, move and link (all three when the data does not
// say).
Qt::DropActions DroppedItemsEffect(const QMimeData& data);
// The action a drop into the folder takes: Ctrl copies, Shift moves, Ctrl+Shift links, else a
// move within one file system and a copy across; limited to what is allowed.
Qt::DropAction ChooseDropAction(const QString& folder, const QStringList& files, Qt::KeyboardModifiers modifiers,
                                Qt::DropActions allowed);
// Drops files into a folder with the action chosen as above. An item whose name the folder
// holds is replaced only after the user agrees ("「%1」は既に存在します。置き換えますか？"),
// the old one going to the trash first. Answers the action taken (IgnoreAction: nothing).
Qt::DropAction DropFilesInto(const QString& folder, const QMimeData& data, Qt::KeyboardModifiers modifiers,
                             Qt::DropActions allowed);

// The entries of the user's Send To folder: files and links that are not hidden, sorted by
// name. Running one hands it the files: a link to a folder copies them there, an
// application's .desktop file runs it with them as its Exec line says.
QStringList SendToEntries();
bool SendToEntry(const QString& entry, const QStringList& files);
// Puts the entries into the Send To submenu of a shell menu (every submenu it holds), as
// items whose data is the entry's place in the list counted from 1; names are shown as they
// are, an "&" included. Without entries the menu keeps its "(なし)".
void FillSendToMenus(QMenu& menu, const QStringList& entries);

// Default keys, as 16-bit shortcuts: the key code with 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
namespace DefaultKey {
enum : int { SelectAll = 0, Delete = 1, Copy = 2, Cut = 3, Paste = 4, Refresh = 5, Rename = 6, Count = 7 };
}
quint16 DefaultKeyShortcut(int key);
// The default key that a key press is, or -1.
int MatchDefaultKey(const QKeyEvent& event);
QString ShortCutToText(quint16 shortcut);
quint16 TextToShortCut(const QString& text);
quint16 ShortcutOfKeyEvent(const QKeyEvent& event);
