#pragma once
// The items of one shell folder as a detail list: name, size, type and time columns, sorting
// by a column with the header's mark, opening and navigating, in-place rename, the items'
// verbs as context menu, default keys, drag and drop, and a refresh when the folder changes
// on disk. It may be linked to a shell tree, which then drives its folder.

#include "components/PTCustomViews.h"
#include "platform/DragBridge.h"
#include "platform/ShellLocator.h"
#include "platform/ShellNamespace.h"

#include <QAbstractTableModel>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

class DropTargetBinding;
class TChangeHandlerThread;
class TickTimer;
class TPTCustomShellTree;

namespace ShellListOption {
enum : quint16 {
    AutoFill = 1 << 0,
    VirtualItems = 1 << 1,
    DesignInteractive = 1 << 2,
    DefaultKeys = 1 << 3,
    ContextMenus = 1 << 4,
    NoNavigation = 1 << 5,
    DynamicRefresh = 1 << 7,
    TreeShowsFolders = 1 << 8,
    OleDrag = 1 << 9,
    OleDrop = 1 << 10,
    ShowHidden = 1 << 12,
};
}

// The rows of the list: one item of the folder each, its texts read when first shown.
class ShellListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        ItemIdList item;
        ShellItem info;
        QString name;
        mutable std::optional<QString> type;
        mutable std::optional<QString> modified;
        mutable std::optional<QIcon> icon;
    };

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    void reset(std::optional<ShellFolder> folder, std::vector<Row> rows);
    void append(std::vector<Row> rows);
    void removeRowsAt(QList<int> rows);
    // Sorts by a column (0 name, 1 size, 2 type, 3 modified).
    void sortRows(int column, bool descending);
    const Row& row(int i) const { return m_rows[size_t(i)]; }
    void replaceItem(int i, const ItemIdList& item);
    const std::optional<ShellFolder>& folder() const { return m_folder; }

    // Called for an edited name; answers whether the item took it.
    std::function<bool(int row, const QString& text)> OnRename;
    static Row makeRow(const ShellFolder& folder, const ItemIdList& item);
    QString typeText(const Row& row) const;

private:
    std::optional<ShellFolder> m_folder;
    std::vector<Row> m_rows;
};

class TPTCustomShellList : public TPTCustomListView, private DropTarget {
    Q_OBJECT
public:
    static constexpr quint16 DefaultOptions = 7835;
    static constexpr int RefreshDelayFocusedMs = 400;
    static constexpr int RefreshDelayUnfocusedMs = 2000;

    explicit TPTCustomShellList(QWidget* parent = nullptr);
    ~TPTCustomShellList() override;

    quint16 Options() const { return m_options; }
    void SetOptions(quint16 options);
    TPTShellLocator& Folder() { return m_locator; }
    // Shows a folder (from the linked tree or the program).
    void ShowFolder(const ItemIdList& absolute);
    TPTCustomShellTree* Tree() const;
    // Set by the tree when it links or unlinks the list.
    void SetTree(TPTCustomShellTree* tree);

    // Masks of the files listed, separated by ";" ("*.BMP;*.DIB"); folders are always listed.
    void SetMask(const QString& mask);
    void Fill();
    void Refresh();
    // Sort value: column + 1, negative for descending, 0 unsorted.
    int Sort() const { return m_sort; }
    void SetSort(int value);
    void ColumnClick(int column);

    void OpenSelection();
    void OpenItem(int row);
    void NavigateTo(const ItemIdList& absolute);
    void GoUp(int levels);

    ShellListModel& Model() { return m_model; }
    ItemIdList AbsoluteList(int row) const;
    QList<int> SelectedRows() const;

    // "0KB", "1KB", "5,242,880KB": kilobytes rounded up.
    static QString SizeText(quint64 bytes);

    // Scrolls as the wheel asks when no handler took it (handled = true) and no other shell
    // tree or list lies under the pointer; such a one gets the turn instead.
    std::function<void(QWheelEvent& event, bool& handled)> OnMouseWheel;
    void HandleWheel(QWheelEvent* event);

    std::function<void()> OnFolderChanged;
    std::function<void()> OnFillStart;
    std::function<void()> OnFillComplete;

    void DoItemContextMenu(const QModelIndex& item, QPoint globalPos) override;

    TChangeHandlerThread* ChangeThread() const { return m_thread.get(); }
    int RefreshCount() const { return m_refreshCount; }

protected:
    void customEvent(QEvent* event) override;
    bool viewKey(QKeyEvent* event) override;
    bool viewMousePress(QMouseEvent* event, const QPoint& point) override;
    bool viewMouseMove(QMouseEvent* event, const QPoint& point) override;
    bool viewDoubleClick(QMouseEvent* event, const QPoint& point) override;
    void viewWheel(QWheelEvent* event) override;
    void viewStyleChanged() override;
    void customDrawItem(TPTCustomDraw& cd, const QModelIndex& index) override;

private:
    Qt::DropAction dragEnter(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                             Qt::DropActions possible) override;
    Qt::DropAction dragOver(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                            Qt::DropActions possible) override;
    void dragLeave() override;
    Qt::DropAction drop(const QMimeData& data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                        Qt::DropActions possible) override;
    // The folder a drop at the point goes into (empty: none) and the row to highlight.
    QString dropFolder(const QPoint& point, int& highlight) const;

    void folderChanged();
    bool passes(const ShellListModel::Row& row) const;
    void buildMasks();
    void setupColumns();
    void keepWidths();
    void watchFolder();
    void resort();
    void deviceChanged(int code);
    void timerFired();
    bool rename(int row, const QString& text);
    bool busy() const { return m_dragging || Editing(); }
    void runWanted();
    void verbOnSelection(const QString& verb);
    void startDrag();

    ShellListModel m_model;
    TPTShellLocator m_locator;
    QPointer<TPTCustomShellTree> m_tree;
    quint16 m_options = DefaultOptions;
    std::unique_ptr<TickTimer> m_timer;
    std::unique_ptr<TChangeHandlerThread> m_thread;
    std::unique_ptr<DropTargetBinding> m_dropBinding;
    std::unique_ptr<DropTargetBinding> m_iconDropBinding;
    QStringList m_masks;
    std::optional<QSet<QString>> m_maskNames;
    int m_sort = 1;
    bool m_widthsWorthKeeping = false;
    bool m_inFolderChange = false;
    bool m_dragging = false;
    bool m_refreshWanted = false;
    bool m_ignoreNext = false;
    int m_refreshCount = 0;
    int m_dropHighlight = -1;
    QPoint m_pressPos;
    bool m_pressOnItem = false;
};

class TPTShellList : public TPTCustomShellList {
    Q_OBJECT
public:
    using TPTCustomShellList::TPTCustomShellList;
};
