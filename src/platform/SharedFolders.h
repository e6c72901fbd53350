#pragma once
// Folders this machine shares with others: those exported over NFS (/etc/exports) and the
// users' Samba shares (/var/lib/samba/usershares). Both are read again when they change.

#include <QByteArray>
#include <QString>

namespace SharedFolders {

bool isShared(const QByteArray& path);
// Where the shares are read from; tests point these at files of their own. Empty texts
// return to the system's.
void setSources(const QString& exportsFile, const QString& usershareFolder);

} // namespace SharedFolders
