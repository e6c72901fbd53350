/*
 * Builds the right-click menu from one static table and links each action to an editor command
 * through the tag stored as the action's data. Just before the menu shows, the actions are walked
 * and enabled by asking the editor's selection and its TCardEdOperator. A chosen action comes back
 * by way of itemTriggered to Execute, which switches on the same tag. Table, enum and both
 * switches therefore have to change together. With no editor attached, entries are disabled and a
 * trigger does nothing.
 */
#include "editor/CardEdPopupMenu.h"

#include "base/ProgramIdentity.h"
#include "editor/CardEdOperator.h"
#include "platform/Application.h"

#include <QKeySequence>
#include <QMenu>

namespace {

// A row holds no tag of its own: its index in the table is the tag, so a row and its enumerator
// must be added or moved together.
struct Entry {
    const char* caption;
    const char* shortcut;  // empty: none
    int parent;            // the tag of the submenu holding the entry; -1: the top level
};

// In tag order. The card-centring submenu's caption is made from the program's word for a
// card when the menu is built.
const Entry Entries[TCardEdPopupMenu::ItemCount] = {
    {"編集", "", -1},
    {"既定値に設定", "", -1},
    {"切り取り", "CTRL+X", -1},
    {"コピー", "CTRL+C", -1},
    {"貼り付け", "CTRL+V", -1},
    {"グループ化", "", -1},
    {"グループ解除 ", "", -1},
    {"ロック", "", -1},
    {"ロック解除", "", -1},
    {"上層移動", "CTRL+F", -1},
    {"下層移動", "CTRL+B", -1},
    {"位置揃え", "", -1},
    {"面中央揃え", "", -1},
    {"左揃え", "", TCardEdPopupMenu::ArrangeItem},
    {"右揃え", "", TCardEdPopupMenu::ArrangeItem},
    {"上揃え", "", TCardEdPopupMenu::ArrangeItem},
    {"下揃え", "", TCardEdPopupMenu::ArrangeItem},
    {"水平等間隔 ", "", TCardEdPopupMenu::ArrangeItem},
    {"垂直等間隔 ", "", TCardEdPopupMenu::ArrangeItem},
    {"上下中央", "", TCardEdPopupMenu::ArrangeItem},
    {"左右中央", "", TCardEdPopupMenu::ArrangeItem},
    {"上下中央", "", TCardEdPopupMenu::CenterItem},
    {"左右中央", "", TCardEdPopupMenu::CenterItem},
    {"上下左右", "", TCardEdPopupMenu::CenterItem},
};

// An action without data would give 0 here, which is EditItem, so code walking a menu checks that
// the data is valid first.
int tagOf(const QAction& item) { return item.data().toInt(); }

} // namespace

TCardEdPopupMenu::TCardEdPopupMenu() : m_menu(std::make_unique<QMenu>())
{
    // Only the top menu is connected; updating recurses into the submenus, so their entries are
    // already current when one of them opens.
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { runGuarded([this] { UpdateItems(); }); });
    Build();
}

TCardEdPopupMenu::~TCardEdPopupMenu() = default;

void TCardEdPopupMenu::Build()
{
    // Indexed by tag and filled as the submenus are made. A submenu needs a lower tag than its
    // entries: ArrangeItem is 11 and CenterItem 12, their entries 13 to 23. An entry placed
    // earlier would find a null parent here.
    std::vector<QMenu*> submenus(ItemCount, nullptr);
    for (int tag = 0; tag < ItemCount; ++tag) {
        const Entry& entry = Entries[tag];
        QMenu* parent = entry.parent < 0 ? m_menu.get() : submenus[size_t(entry.parent)];
        QString caption = QString::fromUtf8(entry.caption);
        if (tag == CenterItem)
            caption.prepend(CardWord);
        QAction* item;
        if (tag == ArrangeItem || tag == CenterItem) {
            QMenu* submenu = parent->addMenu(caption);
            submenus[size_t(tag)] = submenu;
            // The action standing for the submenu in its parent is tagged like any other, so the
            // whole submenu can be found and disabled by its tag.
            item = submenu->menuAction();
        } else {
            item = parent->addAction(caption);
            if (*entry.shortcut) {
                // Shown beside the entry; the keys themselves belong to the window's commands.
                item->setShortcut(QKeySequence::fromString(QString::fromLatin1(entry.shortcut), QKeySequence::PortableText));
                // The narrow context keeps the entry from competing with a window command on the
                // same keys; Qt treats such a clash as ambiguous and runs neither.
                item->setShortcutContext(Qt::WidgetShortcut);
            }
            connect(item, &QAction::triggered, this, [this, item] { runGuarded([&] { itemTriggered(item); }); });
        }
        item->setData(tag);
    }
}

QAction* TCardEdPopupMenu::FindItem(int tag) const
{
    // A std::function, since the lambda has to call itself by name for the submenus.
    std::function<QAction*(const QMenu&)> search = [&](const QMenu& menu) -> QAction* {
        for (QAction* item : menu.actions()) {
            // Without the validity check an untagged action, such as a separator added by a
            // derived Build, would pass for EditItem.
            if (item->data().isValid() && tagOf(*item) == tag)
                return item;
            if (QMenu* submenu = item->menu())
                if (QAction* found = search(*submenu))
                    return found;
        }
        return nullptr;
    };
    return search(*m_menu);
}

void TCardEdPopupMenu::Popup(const QPoint& globalPoint) { m_menu->popup(globalPoint); }

void TCardEdPopupMenu::UpdateItems() { updateItems(*m_menu); }

void TCardEdPopupMenu::updateItems(QMenu& menu)
{
    for (QAction* item : menu.actions()) {
        if (!item->data().isValid())
            continue;
        item->setEnabled(m_editor && IsEnabled(*m_editor, *item));
        // A disabled submenu cannot be opened, so its entries may keep the state of an earlier
        // showing; FindItem can still return them.
        if (QMenu* submenu = item->menu(); submenu && item->isEnabled())
            updateItems(*submenu);
    }
}

void TCardEdPopupMenu::itemTriggered(QAction* item)
{
    if (m_editor)
        Execute(*m_editor, *item);
}

// Decides in three stages. The first two entries depend on the selection alone and work without a
// TCardEdOperator, submenu entries follow their submenu, and the rest ask the operator. With two
// objects selected, for example, EditItem and SetDefaultItem are both off.
bool TCardEdPopupMenu::IsEnabled(TCardEditor& editor, const QAction& item) const
{
    const TDrawObjList& selection = editor.GetSelection();
    const int tag = tagOf(item);
    switch (tag) {
    case EditItem:
        return selection.Count() == 1 && !dynamic_cast<const TDrawGroup*>(selection.GetItem(0));
    case SetDefaultItem:
        return selection.Count() == 1;
    default:
        break;
    }
    // Tags 13 to 23 are reachable only through ArrangeItem or CenterItem, whose own state already
    // gates them.
    if (tag > CenterItem && tag < ItemCount)
        return true;
    const TCardEdOperator* commands = editor.FindExtension<TCardEdOperator>();
    if (!commands)
        return false;
    switch (tag) {
    case CutItem: return commands->CanCut();
    case CopyItem: return commands->CanCopy();
    case PasteItem: return commands->CanPaste();
    case GroupItem: return commands->CanGroup();
    case UnGroupItem: return commands->CanUnGroup();
    case LockItem: return commands->CanLock();
    case UnlockItem: return commands->CanUnlock();
    case UpItem: return commands->CanUpObject();
    case DownItem: return commands->CanDownObject();
    case ArrangeItem: return commands->CanArrange();
    case CenterItem: return commands->CanCenter();
    default: return false;
    }
}

// Can be called without the menu, so it repeats the checks on the selection count and the operator
// instead of relying on IsEnabled.
void TCardEdPopupMenu::Execute(TCardEditor& editor, const QAction& item)
{
    const int tag = tagOf(item);
    const TDrawObjList& selection = editor.GetSelection();
    if (tag == EditItem) {
        if (selection.Count() == 1)
            EditProperties(*selection.GetItem(0));
        return;
    }
    if (tag == SetDefaultItem) {
        if (selection.Count() != 1)
            return;
        const TDrawObject& object = *selection.GetItem(0);
        // The selected object's attributes are copied into the default object of its class; a
        // class that has none is passed over.
        if (TDrawObject* defaults = DrawObjManager().GetDefaultObject(object.GetClass()))
            defaults->Assign(object, true);
        return;
    }
    TCardEdOperator* commands = editor.FindExtension<TCardEdOperator>();
    if (!commands)
        return;
    switch (tag) {
    case CutItem: commands->Cut(); break;
    case CopyItem: commands->Copy(); break;
    case PasteItem: commands->Paste(); break;
    case GroupItem: commands->Grouping(); break;
    case UnGroupItem: commands->UnGrouping(); break;
    case LockItem: commands->Lock(); break;
    case UnlockItem: commands->Unlock(); break;
    case UpItem: commands->UpObject(); break;
    case DownItem: commands->DownObject(); break;
    case AlignLeftItem: commands->AlignLeft(); break;
    case AlignRightItem: commands->AlignRight(); break;
    case AlignTopItem: commands->AlignTop(); break;
    case AlignBottomItem: commands->AlignBottom(); break;
    case DistributeHorzItem: commands->DistributeHorizontally(); break;
    case DistributeVertItem: commands->DistributeVertically(); break;
    case AlignVertCentersItem: commands->AlignVertCenters(); break;
    case AlignHorzCentersItem: commands->AlignHorzCenters(); break;
    case CenterVertItem: commands->CenterVertically(); break;
    case CenterHorzItem: commands->CenterHorizontally(); break;
    case CenterBothItem: commands->CenterInCard(); break;
    default: break;
    }
}
