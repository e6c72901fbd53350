#pragma once
// The shell's own behaviour for items shown in the folder views: TContextMenuEx pops up the
// verbs of some items of a folder, with a Send To submenu listing the entries of the user's
// Send To folder, and runs the one chosen; TDropSourceEx drags items out to any program that
// takes files. Both take the window, the items' folder and the items as one joined item
// identifier list with its item count.

#include "platform/ShellNamespace.h"

#include <QObject>
#include <QStringList>

class QWidget;
class QMenu;

class TContextMenuEx : public QObject {
    Q_OBJECT
public:
    explicit TContextMenuEx(QObject* owner = nullptr);

    // Kept for the forms that set it; the menu does not read it.
    QStringList CMFileName;

    // Modes of RunVerb.
    enum Mode { CreateLinkMode = 0, DeleteMode = 1, PropertiesMode = 2, CopyMode = 3, PasteMode = 4 };

    // Shows the menu of the first `count` items of `items` at a screen point and runs the
    // choice. Nothing happens without a window, a folder or items, or for a count outside
    // 1..1024.
    void Popup(QWidget* window, const ShellFolder* folder, const QPoint& screenPoint, int count,
               const ItemIdList& items);
    // Runs one fixed verb on one item, when the item allows it.
    void RunVerb(QWidget* window, const ShellFolder* folder, int mode, const ItemIdList& item);

    // The 1-based position of the first enabled entry of the menu whose text, in code page
    // 932, holds `accelerator` at the 1-based byte position given; -1 when none does.
    static int FindMenuItem(const QMenu& menu, const QByteArray& accelerator, int position);

    // The most Send To entries listed, and the id of the first.
    static constexpr int MaxSendTo = 100;
    static constexpr int FirstSendToId = 1525;

private:
    void runVerb(QWidget* window, const ShellFolder* folder, int mode, const ItemIdList& item,
                 const QStringList* pasteSource);
    static void reportFailure(QWidget* window);
};

class TDropSourceEx : public QObject {
    Q_OBJECT
public:
    explicit TDropSourceEx(QObject* owner = nullptr);

    // Kept for the forms that set it; the drag does not read it.
    QStringList DSFileName;

    // Drags the first `count` items (copy, move or link, as the target chooses) until they are
    // dropped or the drag is cancelled (Escape). Nothing happens without a window, a folder or
    // items, or for a count outside 1..1024.
    void DoDrag(QWidget* window, const ShellFolder* folder, int count, const ItemIdList& items);
};

// The first `count` items of a joined list, one-item lists each (fewer when the list ends).
QList<ItemIdList> splitItems(const ItemIdList& items, int count);
