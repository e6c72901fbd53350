#pragma once
// The desktop's verbs on items of the shell namespace: a context menu of fixed verbs that a
// pop-up menu is filled with, running a verb, and the drag data of items.
//
// The menu, by command offset (the id of an entry is the first id given + its offset):
//    0 開く                   opens each item with the desktop's application for its type (the
//                            desktop session's choice, else the first of the associations)
//      プログラムから開く     (files of one type) a submenu of the applications the desktop
//   32..95                   associates with the type; one runs with the files
//      送る(&N)               a submenu holding one disabled placeholder
//   24 切り取り, 25 コピー    puts the items on the clipboard (text/uri-list)
//   26 貼り付け(&P)           copies (or, after 切り取り, moves) the clipboard's files into
//                            the one item, when it is a folder or a link to one
//   16 ショートカットの作成   a symbolic link to each item beside it
//   17 削除                   moves each item to the trash
//   18 名前の変更(&M)         (only when asked for) the control edits the item's name
//   19 元に戻す               (entries of ごみ箱) puts each back where it was; refused
//                            when something of that name is there again
// In ごみ箱, 削除 deletes for good after a question. Deleting elsewhere that cannot trash (a
// volume without a trash) says so and deletes nothing.
// Verbs also go by name: open, link, delete, rename, undelete, cut, copy, paste.
// There are no property sheets.
//
// What the verbs do to the machine goes through a ShellVerbBackend: the system's by default,
// a scripted one in tests that logs every step, refuses what it is told to, and answers the
// menus the program pops up.

#include "platform/DesktopEntry.h"
#include "platform/ShellNamespace.h"

#include <QPoint>
#include <QSet>
#include <QStringList>

#include <deque>
#include <optional>

class QMenu;
class QMimeData;

namespace ShellVerb {
enum : int { Open = 0, CreateLink = 16, Delete = 17, Rename = 18, Restore = 19, Cut = 24, Copy = 25, Paste = 26,
             OpenWithFirst = 32, OpenWithCount = 64 };
}

class ShellVerbBackend {
public:
    struct ClipboardFiles {
        QStringList paths;
        bool cut = false;
    };

    virtual ~ShellVerbBackend() = default;

    virtual bool open(const QString& path) = 0;
    virtual bool putOnClipboard(const QStringList& paths, bool cut) = 0;
    // The local files the clipboard holds; nothing when it holds none.
    virtual std::optional<ClipboardFiles> clipboardFiles() = 0;
    // Copy or move items into a folder. An item whose name the folder already holds is
    // refused (nothing is overwritten), as is a folder copied or moved into itself.
    virtual bool copyInto(const QStringList& sources, const QString& folder) = 0;
    virtual bool moveInto(const QStringList& sources, const QString& folder) = 0;
    virtual bool makeLink(const QString& target, const QString& folder) = 0;
    virtual bool moveToTrash(const QString& path) = 0;
    // Starts a program with its arguments (never through a shell), not waiting for it.
    virtual bool run(const QStringList& command, const QString& workingDirectory) = 0;
    // Shows a pop-up menu at a screen point and answers the id (the action's data) chosen,
    // 0 when none was.
    virtual int trackMenu(QMenu& menu, const QPoint& at) = 0;

    static ShellVerbBackend& instance();
    // Installs a back end (not owned); nullptr returns to the system's.
    static void setInstance(ShellVerbBackend* backend);
};

class SystemShellVerbs : public ShellVerbBackend {
public:
    bool open(const QString& path) override;
    bool putOnClipboard(const QStringList& paths, bool cut) override;
    std::optional<ClipboardFiles> clipboardFiles() override;
    bool copyInto(const QStringList& sources, const QString& folder) override;
    bool moveInto(const QStringList& sources, const QString& folder) override;
    bool makeLink(const QString& target, const QString& folder) override;
    bool moveToTrash(const QString& path) override;
    bool run(const QStringList& command, const QString& workingDirectory) override;
    int trackMenu(QMenu& menu, const QPoint& at) override;
};

// Logs each step as "<step> <argument>..." and refuses the steps named in refuse(). Files are
// really copied, moved, linked and trashed (tests run in temporary folders) and programs
// really run; opening only logs. Menus are answered from a queue of choices, each the texts of the entries leading to
// the one chosen (a submenu's title, then the entry); an empty queue dismisses the menu.
class ScriptedShellVerbs : public SystemShellVerbs {
public:
    ScriptedShellVerbs();            // installs itself
    ~ScriptedShellVerbs() override;  // restores the previous back end

    void refuse(const QString& step) { m_refused.insert(step); }
    void queueChoice(QStringList texts) { m_choices.push_back(std::move(texts)); }
    const QStringList& log() const { return m_log; }
    // The entries of the menus shown: one line per entry, submenu entries indented by two
    // spaces, disabled entries in brackets, separators as "-".
    const QList<QStringList>& menusShown() const { return m_menus; }
    // The screen points the menus were shown at.
    const QList<QPoint>& menuPoints() const { return m_points; }

    bool open(const QString& path) override;
    bool putOnClipboard(const QStringList& paths, bool cut) override;
    bool copyInto(const QStringList& sources, const QString& folder) override;
    bool moveInto(const QStringList& sources, const QString& folder) override;
    bool makeLink(const QString& target, const QString& folder) override;
    bool moveToTrash(const QString& path) override;
    bool run(const QStringList& command, const QString& workingDirectory) override;
    int trackMenu(QMenu& menu, const QPoint& at) override;

private:
    bool step(const QString& name, const QStringList& arguments);

    QSet<QString> m_refused;
    std::deque<QStringList> m_choices;
    QStringList m_log;
    QList<QStringList> m_menus;
    QList<QPoint> m_points;
    ShellVerbBackend* m_previous = nullptr;
};

// The verbs of some items of one folder.
class ShellContextMenu {
public:
    // Nothing when an item is not in the folder.
    static std::optional<ShellContextMenu> forItems(const ShellFolder& folder, const QList<ItemIdList>& items);

    // Appends the verbs to the menu, ids from firstId + offset.
    void fill(QMenu& menu, int firstId, bool canRename = false) const;
    // Runs the verb at an offset; false when it is not offered or failed. Renaming is the
    // control's own work and is not run here.
    bool invoke(int offset) const;
    // The offset of a verb's name (case ignored); nothing for a name the menu does not have.
    static std::optional<int> verbOffset(const QString& verb);
    // Runs a verb by name; a name the menu lacks runs nothing and answers false.
    bool invokeVerb(const QString& verb) const;

    // Files handed to 貼り付け(&P) in place of the clipboard's, always copied.
    void setPasteSource(QStringList paths) { m_pasteSource = std::move(paths); }

private:
    ShellContextMenu(ShellFolder folder, QList<ItemIdList> items, QStringList paths, quint32 common)
        : m_folder(std::move(folder)), m_items(std::move(items)), m_paths(std::move(paths)), m_common(common)
    {
    }
    bool enabled(int offset) const;
    bool inTrash() const { return m_folder.place() == ShellFolder::Place::Trash; }
    bool restore(const ItemIdList& item) const;
    bool deleteForGood(const ItemIdList& item, const QString& path) const;
    std::optional<ShellVerbBackend::ClipboardFiles> pasteFiles() const;
    // The applications that open the items: those of their type when all are files of one.
    const QList<DesktopEntry>& applications() const;

    ShellFolder m_folder;
    QList<ItemIdList> m_items;
    QStringList m_paths;   // file-system path of each item, empty when it has none
    quint32 m_common = 0;  // attributes every item has
    std::optional<QStringList> m_pasteSource;
    mutable std::optional<QList<DesktopEntry>> m_applications;
};

namespace ShellData {
// The MIME type that carries the "Shell IDList Array" block.
inline constexpr char IdListArrayMime[] = "application/x-vrel-shell-idlist-array";

// The "Shell IDList Array" block: a 32-bit item count n, n + 1 32-bit offsets from the block's
// start (the parent folder's absolute list, then each item), then those lists; little-endian.
QByteArray idListArray(const ItemIdList& parent, const QList<ItemIdList>& items);
// Drag data of items of a folder: the block above and text/uri-list of the items with paths.
QMimeData* dataObject(const ShellFolder& folder, const QList<ItemIdList>& items);
} // namespace ShellData
