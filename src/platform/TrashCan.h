#pragma once
// The desktop's trash: the user's own under the data folder, and one at the top of every
// other volume, so that deleting never copies a file across file systems.
//
// A trash is a folder holding files/ (the trashed entries) and info/ (one <name>.trashinfo
// per entry, saying where it was and when it was trashed). A volume's trash is
// <top>/.Trash/<uid> when the administrator made <top>/.Trash (a real folder with the
// sticky bit), else <top>/.Trash-<uid>. Info files of a volume's trash give the old place
// relative to the volume's top.
//
// An entry is named towards the shell by its name in files/ for the user's own trash, and by
// the absolute path <trash>/files/<name> for a volume's; such a path is taken only when
// <trash> is one of the trashes there are now.

#include <QByteArray>
#include <QList>

#include <optional>

namespace TrashCan {

struct Can {
    QByteArray dir;  // holds files/ and info/
    QByteArray top;  // the volume's top; empty for the user's own trash
};

// The user's own trash folder ($XDG_DATA_HOME/Trash).
QByteArray homeDir();
// The trashes that exist: the user's own first, then each volume's.
QList<Can> all();
// The volume top that holds a path: the deepest mount point above it, by the mount table or
// by the file systems on the way up.
QByteArray topOf(const QByteArray& path);
// The trash that takes an entry at `path`, made when missing; nothing when the entry's
// volume has no usable trash.
std::optional<Can> forPath(const QByteArray& path);
// Moves an entry into its trash under a free name, its info file written first. False, with
// nothing moved, when there is no trash for it or the move fails.
bool moveToTrash(const QByteArray& path);

// An entry named as above: its trash and its name in files/; nothing for a name that is
// neither a plain name nor a path into a trash there is now.
struct Entry {
    Can can;
    QByteArray name;
    QByteArray filePath() const { return can.dir + "/files/" + name; }
    QByteArray infoPath() const { return can.dir + "/info/" + name + ".trashinfo"; }
};
std::optional<Entry> locate(const QByteArray& nameInTrash);
// How an entry of a trash is named towards the shell.
QByteArray shellName(const Can& can, const QByteArray& nameInFiles);
// Where an entry was before it was trashed, from its info file; nothing when not known.
std::optional<QByteArray> origin(const Entry& entry);

} // namespace TrashCan
