#pragma once
// The shell namespace the folder views browse: a tree of items under a virtual root (the
// desktop), each item named by an item identifier list.
//
// An item identifier list is a run of items, each beginning with its own 16-bit little-endian
// byte count (the count included), ended by a 16-bit zero. An absolute list starts at the
// desktop; a relative list names items under a folder. The empty list (just the terminator)
// is the desktop itself.
//
// The payload of every item:
//   u8  kind    0 entry of a folder on disk, 1 virtual folder, 2 volume, 3 entry of the trash
//   u8  flags   1 folder, 2 symbolic link, 4 hidden
//   u64 size    in bytes (0 for folders and virtual items)
//   i64 mtime   last modification, nanoseconds since 1970 UTC
//   the name's bytes exactly as on disk (a virtual folder's ASCII key, a volume's mount point)
// Names are never re-encoded, so every name a Linux file system holds survives a round trip.
//
// The root holds ホーム (the home folder), ドキュメント (the documents folder), コンピュータ
// (the mounted volumes), ごみ箱 (the user's trash with those of the other volumes) and the
// entries of the desktop folder; its path is the desktop folder's. Absolute paths parse
// through コンピュータ and the volume that holds them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class QIcon;

class ItemIdList {
public:
    // The empty list: the desktop.
    ItemIdList();
    // A list from untrusted bytes: every count must lie within the bytes and be at least 2,
    // and the bytes must end with the terminator. Bytes after the terminator are ignored.
    static std::optional<ItemIdList> fromBytes(const QByteArray& bytes);
    // A one-item list holding the payload (at most 65533 bytes).
    static std::optional<ItemIdList> fromPayload(const QByteArray& payload);

    // The bytes, terminator included.
    const QByteArray& bytes() const { return m_bytes; }
    // The sum of the item counts plus 2.
    int size() const { return int(m_bytes.size()); }
    int count() const;
    bool isEmpty() const { return m_bytes.size() <= 2; }

    // Item i as a one-item list; the empty list when i is out of range.
    ItemIdList item(int i) const;
    ItemIdList first() const { return item(0); }
    ItemIdList last() const { return item(count() - 1); }
    // The payload of item i (without its count); empty when out of range.
    QByteArray payload(int i) const;
    // The first count − n items; nothing when count − n is below 0.
    std::optional<ItemIdList> ancestor(int n) const;
    // The items from index `from` to the end.
    ItemIdList tail(int from) const;

    ItemIdList operator+(const ItemIdList& other) const;
    bool operator==(const ItemIdList& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const ItemIdList& other) const { return m_bytes != other.m_bytes; }

private:
    explicit ItemIdList(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    // Byte offset of item i, or -1.
    int offsetOf(int i) const;

    QByteArray m_bytes;
};

// One item's payload, read from and written to the bytes of a one-item list.
struct ShellItem {
    enum Kind : quint8 { Entry = 0, VirtualFolder = 1, Volume = 2, TrashedEntry = 3 };
    enum Flag : quint8 { IsFolder = 1, IsLink = 2, IsHidden = 4 };

    quint8 kind = Entry;
    quint8 flags = 0;
    quint64 size = 0;
    qint64 mtimeNs = 0;
    QByteArray name;

    bool isFolder() const { return flags & IsFolder; }
    bool isLink() const { return flags & IsLink; }

    ItemIdList toList() const;
    // The first item of the list; nothing for the empty list or a damaged payload.
    static std::optional<ShellItem> fromList(const ItemIdList& list);
};

// Names in the locale's collation, case ignored, runs of digits by their value.
int CompareShellNames(const QString& a, const QString& b);

// Attribute bits of items, numbered as the folder views have always asked for them.
namespace ShellAttr {
enum : quint32 {
    CanCopy = 0x1,
    CanMove = 0x2,
    CanLink = 0x4,
    CanRename = 0x10,
    CanDelete = 0x20,
    HasPropSheet = 0x40,
    Link = 0x00010000,
    Share = 0x00020000,  // a folder this machine shares with others
    ReadOnly = 0x00040000,
    Hidden = 0x00080000,
    FileSysAncestor = 0x10000000,
    Folder = 0x20000000,
    FileSystem = 0x40000000,
    HasSubfolder = 0x80000000,
};
}

// What enumeration lists.
namespace ShellEnum {
enum : quint32 { Folders = 0x20, NonFolders = 0x40, IncludeHidden = 0x80 };
}

// Kinds of display names.
namespace ShellName {
enum : quint32 { Normal = 0, InFolder = 1, ForParsing = 0x8000 };
}

// A folder of the namespace, bound from an absolute list. Items passed to its operations are
// relative lists under it (usually of one item).
class ShellFolder {
public:
    enum class Place { Root, Computer, Directory, Trash };

    const ItemIdList& absolute() const { return m_absolute; }
    // The folder's file-system path (native bytes); empty for コンピュータ.
    const QByteArray& nativePath() const { return m_path; }
    QString path() const;
    Place place() const { return m_place; }

    // The items of the folder (the root's virtual folders first, then by their names'
    // bytes); nothing when the folder cannot be read. Symbolic links count as non-folders and, when they lead to a folder, as
    // folders too.
    std::optional<QList<ItemIdList>> enumerate(quint32 flags) const;
    // Binds a folder below this one.
    std::optional<ShellFolder> bind(const ItemIdList& relative) const;
    // Name order: virtual folders in their fixed order, volumes, then folders before other
    // entries, names in the collation of the locale with numbers by value, ties by bytes.
    // Only items with byte-equal names compare 0. Longer lists follow their prefixes.
    int compare(const ItemIdList& a, const ItemIdList& b) const;
    // The attributes of an item that the mask asks for; nothing for an item that is not there.
    std::optional<quint32> attributes(const ItemIdList& item, quint32 mask) const;
    std::optional<QString> displayName(const ItemIdList& item, quint32 kind) const;
    // The item's file-system path (native bytes); empty when it has none.
    QByteArray itemNativePath(const ItemIdList& item) const;
    // Renames an entry of this folder; answers the renamed item. Refused: virtual items and
    // volumes, "", ".", "..", names holding "/" or NUL, names over 260 characters or 255
    // bytes, and a name that already exists.
    std::optional<ItemIdList> setName(const ItemIdList& item, const QString& newName) const;
    // Parses a name into a relative list: in the root an absolute path or a virtual folder's
    // "::key"; in a folder on disk a relative path. Every step must exist. Names over 260
    // characters are refused.
    std::optional<ItemIdList> parse(const QString& name) const;

private:
    friend class ShellNamespace;
    ShellFolder(Place place, ItemIdList absolute, QByteArray path)
        : m_place(place), m_absolute(std::move(absolute)), m_path(std::move(path))
    {
    }

    Place m_place;
    ItemIdList m_absolute;
    QByteArray m_path;
};

class ShellNamespace {
public:
    // The longest name or path the namespace accepts, in characters.
    static constexpr int MaxPathChars = 260;

    static ShellFolder desktop();
    // The folder that an absolute list names; nothing for a file or a list that names nothing.
    static std::optional<ShellFolder> bind(const ItemIdList& absolute);
    // An absolute path (or "::key") into an absolute list.
    static std::optional<ItemIdList> parse(const QString& path);
    // The file-system path of an absolute list; empty when it has none.
    static QString path(const ItemIdList& absolute);
    static QByteArray nativePath(const ItemIdList& absolute);
    // The name of the last item in its folder (the desktop's name for the empty list).
    static QString displayName(const ItemIdList& absolute, quint32 kind);
    // The type text of an item ("ファイル フォルダ", the file type's description), at most
    // 80 characters.
    static QString typeName(const ItemIdList& absolute);
    static QIcon icon(const ItemIdList& absolute);

    // The desktop folder's path.
    static QString desktopPath();
    // Mount points of the volumes, "/" always among them.
    static QList<QByteArray> volumes();
    // The folder of the user's trash that holds the trashed entries.
    static QByteArray trashFiles();
    // The info file that goes with an entry of the trash.
    static QByteArray trashInfo(const QByteArray& nameInTrash);
    // Where an entry of the trash was before it was trashed (its info file's path, checked);
    // nothing when that is not known.
    static std::optional<QByteArray> trashedOrigin(const QByteArray& nameInTrash);
};
