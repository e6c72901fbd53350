#pragma once
// The shell's namespace in two views: TFolderView, a tree of folders rooted at the desktop and
// filled as nodes open, and TFileView, a detail list of the items of one folder. Linked, the
// tree's selection fills the list and a folder double-clicked in the list is selected in the
// tree. Both rename items in place and can hand right clicks to a TContextMenuEx and left
// presses to a TDropSourceEx.

#include "controls/FolderViewPort.h"
#include "platform/ShellNamespace.h"

#include <QPointer>
#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <optional>

class TContextMenuEx;
class TDropSourceEx;
class TFileView;

class TFolderView : public QTreeWidget, public IFolderViewPort {
    Q_OBJECT
public:
    explicit TFolderView(QWidget* parent = nullptr);
    ~TFolderView() override;

    // Selects the folder at a path (at most 260 characters), opening the tree down to it. A
    // path that does not parse, or is longer, changes nothing.
    void SetSelectedPath(const QString& path);
    // Empty when nothing is selected; the desktop folder's path for the root.
    QString GetSelectedPath() const;

    // Scrolls the node into view, sideways as well, so its name shows.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    TFileView* FileView() const { return m_fileView; }
    void SetFileView(TFileView* view);
    TContextMenuEx* ContextMenu() const { return m_contextMenu; }
    void SetContextMenu(TContextMenuEx* menu) { m_contextMenu = menu; }
    TDropSourceEx* DropSource() const { return m_dropSource; }
    void SetDropSource(TDropSourceEx* source) { m_dropSource = source; }

    // Called for each node as it is deleted, after its item went.
    std::function<void(QTreeWidgetItem*)> OnDeleting;

    // The node's absolute list: its ancestors' items and its own.
    ItemIdList AbsoluteList(const QTreeWidgetItem* node) const;
    // The node of an absolute list, opening the nodes on the way; nullptr when an item of the
    // list is not found.
    QTreeWidgetItem* FindNode(const ItemIdList& absolute);

    // From a linked list: selects the child of the current node that is `item`; renames the
    // child that was `oldItem`.
    void SelectChild(const ItemIdList& item);
    void RenameChild(const ItemIdList& oldItem, const ItemIdList& newItem);
    // Selects the previously selected node again (a folder that could not be read).
    void SelectPrevious();

    // The folder directory adapter's view of the tree.
    QString folderViewPath() const override { return GetSelectedPath(); }
    void setFolderViewPath(const QString& path) override { SetSelectedPath(path); }
    ChangeCallback folderViewChange() const override { return m_change; }
    void setFolderViewChange(ChangeCallback callback) override { m_change = std::move(callback); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TFileView;
    static ItemIdList itemOf(const QTreeWidgetItem* node);
    void setItemOf(QTreeWidgetItem* node, const ItemIdList& item);
    std::optional<ShellFolder> folderOf(const QTreeWidgetItem* node) const;
    void fillRoot();
    void fillChildren(QTreeWidgetItem* node);
    void ensureFilled(QTreeWidgetItem* node);
    void selectionChanged(QTreeWidgetItem* current);
    void reportSelection();
    void renamed(QTreeWidgetItem* node, int column);
    void setNodeText(QTreeWidgetItem* node, const QString& text);
    void deleteAllNodes();
    QTreeWidgetItem* childMatching(QTreeWidgetItem* parent, const ItemIdList& item);

    QPointer<TFileView> m_fileView;
    QPointer<TContextMenuEx> m_contextMenu;
    QPointer<TDropSourceEx> m_dropSource;
    QTreeWidgetItem* m_current = nullptr;
    QTreeWidgetItem* m_previous = nullptr;
    bool m_filling = false;
    // Set while the program changes a node; only the user's edits rename items.
    bool m_settingText = false;
    ChangeCallback m_change;
};

class TFileView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TFileView(QWidget* parent = nullptr);
    ~TFileView() override;

    // Whether double-clicking a file opens it.
    bool FileExecute = true;

    // The extensions listed, each with its dot (".BMP"); empty lists every item. Folders are
    // always listed.
    const QStringList& Mask() const { return m_mask; }
    void SetMask(const QStringList& mask);

    TFolderView* FolderView() const { return m_folderView; }
    TContextMenuEx* ContextMenu() const { return m_contextMenu; }
    void SetContextMenu(TContextMenuEx* menu) { m_contextMenu = menu; }
    TDropSourceEx* DropSource() const { return m_dropSource; }
    void SetDropSource(TDropSourceEx* source) { m_dropSource = source; }

    // Shows a folder (an absolute list); a list that binds to no folder shows the desktop.
    void SetFolder(const ItemIdList& absolute);
    const ItemIdList& Folder() const { return m_absolute; }
    void Fill();

    // The item a row shows, as a list relative to the folder.
    static ItemIdList ItemOf(const QTreeWidgetItem* row);
    // Reverses a column's direction and sorts by it.
    void ColumnClick(int column);
    // Opens a row: a folder is selected in a linked tree, a file opened with FileExecute.
    void OpenRow(QTreeWidgetItem* row);
    void OpenItem(const ItemIdList& item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TFolderView;
    void sortBy(int column);
    void renamed(QTreeWidgetItem* row, int column);
    void setRowText(QTreeWidgetItem* row, const QString& text);
    // The selected items joined into one list, the last selected row first, and their count.
    ItemIdList selectedItems(int& count) const;
    bool listed(const ItemIdList& item, quint32 attributes) const;

    QStringList m_mask;
    ItemIdList m_absolute;
    std::optional<ShellFolder> m_folder;
    QPointer<TFolderView> m_folderView;
    QPointer<TContextMenuEx> m_contextMenu;
    QPointer<TDropSourceEx> m_dropSource;
    int m_direction[4] = {1, 1, 1, 1};
    bool m_settingText = false;
};
