#include "platform/SystemFolders.h"

#include <QStandardPaths>

namespace {

QString sendToPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/vrel/SendTo");
}

} // namespace

namespace SpecialFolders {

std::optional<ItemIdList> location(int folder)
{
    switch (folder) {
    case Desktop:
        return ItemIdList();
    case Documents: {
        // The documents folder is named only while it is there.
        const auto list = ShellNamespace::parse(QStringLiteral("::documents"));
        if (list && ShellNamespace::bind(*list))
            return list;
        return std::nullopt;
    }
    case Computer:
        return ShellNamespace::parse(QStringLiteral("::computer"));
    case Trash:
        return ShellNamespace::parse(QStringLiteral("::trash"));
    case Profile:
        return ShellNamespace::parse(QStringLiteral("::home"));
    case SendTo:
        return ShellNamespace::parse(sendToPath());
    case DesktopDirectory:
        return ShellNamespace::parse(ShellNamespace::desktopPath());
    default:
        return std::nullopt;
    }
}

QString path(int folder)
{
    // The trash is a virtual folder: its entries have paths, it has none of its own.
    if (folder == Trash)
        return {};
    const auto list = location(folder);
    return list ? ShellNamespace::path(*list) : QString();
}

} // namespace SpecialFolders
