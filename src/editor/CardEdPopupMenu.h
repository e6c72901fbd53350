#pragma once
// The card editor's right-click menu: fixed entries for the object's properties, the default
// attributes, the clipboard, grouping, locking, layer order, alignment and centring on the
// card. Each entry carries its tag as its action's data; before the menu shows, each entry is
// enabled through the editor's commands, and a chosen entry runs its command.

#include "editor/CardEditor.h"

#include <QObject>

class QAction;
class QMenu;

class TCardEdPopupMenu : public QObject, public TCardEdModule {
    Q_OBJECT
public:
    // The entries' tags.
    enum {
        EditItem, SetDefaultItem, CutItem, CopyItem, PasteItem, GroupItem, UnGroupItem, LockItem, UnlockItem,
        UpItem, DownItem, ArrangeItem, CenterItem, AlignLeftItem, AlignRightItem, AlignTopItem, AlignBottomItem,
        DistributeHorzItem, DistributeVertItem, AlignVertCentersItem, AlignHorzCentersItem, CenterVertItem,
        CenterHorzItem, CenterBothItem, ItemCount
    };

    TCardEdPopupMenu();
    ~TCardEdPopupMenu() override;

    QMenu* GetMenu() const { return m_menu.get(); }
    // The entry with the tag, searched depth first; null when there is none.
    QAction* FindItem(int tag) const;
    // Shows the menu at a screen point; it stays open while the event loop runs.
    void Popup(const QPoint& globalPoint);
    // Enables every top-level entry by IsEnabled, and, recursively, the entries of an
    // enabled submenu; those of a disabled submenu are left as they are.
    void UpdateItems();

    virtual bool IsEnabled(TCardEditor& editor, const QAction& item) const;
    virtual void Execute(TCardEditor& editor, const QAction& item);

protected:
    // Adds the entries to the menu.
    virtual void Build();

private:
    void updateItems(QMenu& menu);
    void itemTriggered(QAction* item);

    std::unique_ptr<QMenu> m_menu;
};
