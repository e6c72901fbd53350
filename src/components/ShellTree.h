#pragma once
// The shell namespace as a tree (desktop, volumes, folders, optionally files), filled as nodes
// open, kept current by folder watches and volume changes, with in-place rename, the items'
// verbs as context menu, default keys, and drag and drop with other programs.

#include "components/PTCustomViews.h"
#include "controls/FolderViewPort.h"
#include "platform/DragBridge.h"
#include "platform/ShellLocator.h"
#include "platform/ShellNamespace.h"

#include <memory>
#include <optional>

class DropTargetBinding;
class TChangeHandlerThread;
class TickTimer;
class TPTCustomShellList;

enum TPTShellTreeOption : quint32 {
    ptstoAutoFill = 1 << 0,
    ptstoVirtualFolders = 1 << 1,
    ptstoDesignInteractive = 1 << 2,
    ptstoDefaultKeyHandling = 1 << 3,
    ptstoContextMenus = 1 << 4,
    ptstoDynamicRefresh = 1 << 5,
    ptstoIncludeNonFolders = 1 << 6,
    ptstoOleDrag = 1 << 7,
    ptstoOleDrop = 1 << 8,
    ptstoShowHidden = 1 << 9,
};

class TPTCustomShellTree : public TPTCustomTreeView, private DropTarget {
    Q_OBJECT
public:
    static constexpr quint32 DefaultOptions = 955;
    // Delay of a keyboard selection reaching a linked list, and of a refresh after the last
    // change notification (focused, unfocused).
    static constexpr int SelectionDelayMs = 500;
    static constexpr int RefreshDelayFocusedMs = 400;
    static constexpr int RefreshDelayUnfocusedMs = 2000;

    explicit TPTCustomShellTree(QWidget* parent = nullptr);
    ~TPTCustomShellTree() override;

    TPTShellLocator& BaseFolder() { return m_base; }
    TPTShellLocator& CurrentFolder() { return m_current; }
    quint32 Options() const { return m_options; }
    void SetOptions(quint32 options);
    TPTCustomShellList* ShellList() const { return m_list; }
    void SetShellList(TPTCustomShellList* list);

    void Rebuild();
    void RefreshTree();
    // Selects the node of an absolute list, adding nodes on the way.
    void SelectPidl(const ItemIdList& absolute);
    void SetSelectedPath(const QString& path);
    QString GetSelectedPath() const;
    void SelectParentFolder(int levels);
    // Runs a named verb on a node's item and refreshes. 1 for the root or a node without an
    // item (nothing run), 0 when it ran, -1 when the item lacks the verb or it failed.
    int InvokeVerb(QTreeWidgetItem* node, const QString& verb);

    // A node's absolute list and folder.
    ItemIdList AbsoluteList(const QTreeWidgetItem* node) const;
    std::optional<ShellFolder> NodeFolder(const QTreeWidgetItem* node) const;
    std::optional<ShellFolder> ParentFolder(const QTreeWidgetItem* node) const;
    static bool IsShellNode(const QTreeWidgetItem* node);
    QTreeWidgetItem* RootNode() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }

    // Events.
    std::function<void(const ShellFolder& parent, const ItemIdList& item, quint32 attributes, bool& allow)> OnAddItem;
    std::function<void(QTreeWidgetItem*)> OnInsertItem;
    std::function<void()> OnFillStart;
    std::function<void()> OnFillComplete;
    std::function<void()> OnChange;
    // Scrolls as the wheel asks when no handler took it (handled = true) and no other shell
    // tree or list lies under the pointer; such a one gets the turn instead.
    std::function<void(QWheelEvent& event, bool& handled)> OnMouseWheel;
    void HandleWheel(QWheelEvent* event);

    void DoNodeContextMenu(QTreeWidgetItem* node, QPoint globalPos) override;

    // For tests: the watches in use and whether a refresh is waiting.
    TChangeHandlerThread* ChangeThread() const { return m_thread.get(); }
    int RefreshCount() const { return m_refreshCount; }
    bool RefreshWaiting() const;

protected:
    bool event(QEvent* event) override;
    void customEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void customDrawItem(TPTCustomDraw& cd, QTreeWidgetItem* node) override;

private:
    // DropTarget
    Qt::DropAction dragEnter(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                             Qt::DropActions possible) override;
    Qt::DropAction dragOver(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                            Qt::DropActions possible) override;
    void dragLeave() override;
    Qt::DropAction drop(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                        Qt::DropActions possible) override;
    Qt::DropAction dropAnswer(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                              Qt::DropActions possible, QTreeWidgetItem*& node);

    void fillNode(const ShellFolder& folder, QTreeWidgetItem* node);
    QTreeWidgetItem* addShellItem(const ShellFolder& folder, const ItemIdList& item, QTreeWidgetItem* parent);
    void sortChildren(QTreeWidgetItem* node);
    void ensureFilled(QTreeWidgetItem* node);
    void currentChanged(QTreeWidgetItem* node);
    void deliverSelection();
    void syncNode(QTreeWidgetItem* node, QTreeWidgetItem*& remembered);
    void watchFolders();
    void deviceChanged(int code);
    void timerFired();
    void itemEdited(QTreeWidgetItem* node);
    void setText(QTreeWidgetItem* node, const QString& text);
    bool busy() const { return m_busy || state() == QAbstractItemView::EditingState; }
    void runWanted();
    quint32 enumFlags() const;
    void startDrag(QTreeWidgetItem* node);

    TPTShellLocator m_base;
    TPTShellLocator m_current;
    QPointer<TPTCustomShellList> m_list;
    quint32 m_options = DefaultOptions;
    std::unique_ptr<TickTimer> m_timer;
    int m_timerTag = 0;
    std::unique_ptr<TChangeHandlerThread> m_thread;
    std::unique_ptr<DropTargetBinding> m_dropBinding;
    int m_fillLock = 0;
    bool m_immediate = false;
    bool m_ignoreNext = false;
    bool m_busy = false;
    bool m_refreshWanted = false;
    bool m_settingText = false;
    int m_refreshCount = 0;
    QTreeWidgetItem* m_dropHighlight = nullptr;
    QTreeWidgetItem* m_hoverNode = nullptr;
    long long m_hoverStart = 0;
    QPoint m_pressPos;
    QTreeWidgetItem* m_pressNode = nullptr;
    int m_wheelRemainder = 0;
};

// The component form of the tree; the directory dialog's adapter reaches it as a folder view.
class TPTShellTree : public TPTCustomShellTree, public IFolderViewPort {
    Q_OBJECT
public:
    explicit TPTShellTree(QWidget* parent = nullptr) : TPTCustomShellTree(parent)
    {
        OnChange = [this] {
            if (m_change)
                m_change();
        };
    }

    QString folderViewPath() const override { return GetSelectedPath(); }
    void setFolderViewPath(const QString& path) override { SetSelectedPath(path); }
    ChangeCallback folderViewChange() const override { return m_change; }
    void setFolderViewChange(ChangeCallback callback) override { m_change = std::move(callback); }

private:
    ChangeCallback m_change;
};
