#pragma once
// The special folders the program names by number, as absolute lists of the shell namespace
// and as paths:
//    0  the desktop (the namespace's root; path: the desktop folder)
//    5  ドキュメント (the documents folder)
//    9  Send To ($XDG_DATA_HOME/vrel/SendTo)
//   10  ごみ箱 (the user's trash; no path)
//   16  the desktop folder on disk
//   17  コンピュータ (no path)
//   40  ホーム (the home folder)
// Other numbers, and folders missing on disk, give nothing.

#include "platform/ShellNamespace.h"

#include <optional>

namespace SpecialFolders {

enum : int { Desktop = 0, Documents = 5, SendTo = 9, Trash = 10, DesktopDirectory = 16, Computer = 17, Profile = 40 };

std::optional<ItemIdList> location(int folder);
// Empty when the folder has no path or is missing.
QString path(int folder);

} // namespace SpecialFolders
