// What the directory adapter needs of a folder tree: its selected path, a way to select a
// path, and one change callback that fires when the user (or the program) changes the
// selection. The folder view of the components library implements it; the adapter sits in
// this library and so cannot see that class.
#pragma once

#include <QString>

#include <functional>

class IFolderViewPort
{
public:
    virtual ~IFolderViewPort() = default;

    // The path of the selected folder; empty when nothing is selected.
    virtual QString folderViewPath() const = 0;
    // Selects the folder at a path, opening the tree down to it.
    virtual void setFolderViewPath(const QString& path) = 0;

    using ChangeCallback = std::function<void()>;
    virtual ChangeCallback folderViewChange() const = 0;
    // An empty callback detaches; the adapter detaches around its own writes.
    virtual void setFolderViewChange(ChangeCallback callback) = 0;
};
