/*
 * Offers shell context menus, single verbs and drags for items of a ShellFolder. Popup fills a
 * menu with the items' verbs, adds the Send To entries, waits for a choice and then invokes the
 * verb or passes the items to the chosen entry. An entry that is not an application goes through
 * runVerb as a paste into it, the same path RunVerb uses without showing a menu. DoDrag shares
 * Popup's argument checks and item splitting.
 */
#include "components/DrpComEx.h"
#include "components/ShellDragDrop.h"

#include "platform/Application.h"
#include "platform/Cp932.h"
#include "platform/DragBridge.h"
#include "platform/ShellVerbs.h"
#include "platform/SystemFolders.h"
#include "platform/UserPrompts.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>

namespace {

constexpr int MaxItems = 1024;

bool usable(QWidget* window, const ShellFolder* folder, int count, const ItemIdList& items)
{
    return window && folder && !items.isEmpty() && count >= 1 && count <= MaxItems;
}

// The verb each mode runs, as a command offset.
constexpr int ModeVerbs[] = {ShellVerb::CreateLink, ShellVerb::Delete, -1, ShellVerb::Copy, ShellVerb::Paste};

} // namespace

QList<ItemIdList> splitItems(const ItemIdList& items, int count)
{
    QList<ItemIdList> result;
    // A count larger than the list is cut to what the list holds, so the result may be shorter
    // than the caller asked for.
    const int n = std::min(count, items.count());
    for (int i = 0; i < n; ++i)
        result.append(items.item(i));
    return result;
}

TContextMenuEx::TContextMenuEx(QObject* owner) : QObject(owner) {}

// Finds an enabled entry by the accelerator text at a 1-based byte position in its code-page-932
// form. Double-byte characters take two positions, so "(&N)" at 5 follows two of them. The result
// is also 1-based and counts separators and disabled entries, so it can index menu.actions() after
// subtracting 1; -1 means not found.
int TContextMenuEx::FindMenuItem(const QMenu& menu, const QByteArray& accelerator, int position)
{
    const QList<QAction*> actions = menu.actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const QAction* action = actions[i];
        if (action->isSeparator() || !action->isEnabled())
            continue;
        // Menu texts are read as at most 255 bytes.
        const QByteArray text = Cp932::encode(action->text()).left(255);
        if (text.mid(position - 1, accelerator.size()) == accelerator)
            return int(i) + 1;
    }
    return -1;
}

void TContextMenuEx::reportFailure(QWidget*)
{
    UserPrompts::instance().messageBox(QStringLiteral(" InvokeCommand failed! "),
                                       QStringLiteral(" TContextMenuEx component version 2.04"), UserPrompts::Ok,
                                       UserPrompts::Information);
}

void TContextMenuEx::Popup(QWidget* window, const ShellFolder* folder, const QPoint& screenPoint, int count,
                           const ItemIdList& items)
{
    if (!usable(window, folder, count, items))
        return;
    const QList<ItemIdList> chosen = splitItems(items, count);
    auto verbs = ShellContextMenu::forItems(*folder, chosen);
    if (!verbs)
        return;
    QMenu menu(window);
    // Command ids start at 1, which leaves 0 for no command; invoke therefore gets id - 1.
    verbs->fill(menu, 1);

    // Send To: the entries of the user's Send To folder in place of the placeholder.
    std::optional<ShellFolder> sendToFolder;
    QList<ItemIdList> sendToEntries;
    const int sendToPos = FindMenuItem(menu, "(&N)", 5);
    QMenu* sendTo = sendToPos > 0 ? menu.actions().at(sendToPos - 1)->menu() : nullptr;
    if (sendTo) {
        if (const auto location = SpecialFolders::location(SpecialFolders::SendTo))
            sendToFolder = ShellNamespace::bind(*location);
        const auto entries = sendToFolder ? sendToFolder->enumerate(ShellEnum::NonFolders) : std::nullopt;
        if (entries) {
            // Taken before the entries are added: in a submenu that starts out empty, the first
            // action would otherwise be a real entry and be deleted below.
            const QAction* placeholder = sendTo->actions().value(0);
            for (const ItemIdList& entry : *entries) {
                if (sendToEntries.size() == MaxSendTo)
                    break;
                const QString name = sendToFolder->displayName(entry, ShellName::Normal).value_or(QString());
                // The entry's own text, not an accelerator.
                QString text = name;
                text.replace(QLatin1Char('&'), QStringLiteral("&&"));
                // The id is the base plus the entry's index in sendToEntries, so the action and
                // the list element must be added together. The third entry gets FirstSendToId + 2
                // and is found again at index 2.
                sendTo->addAction(text)->setData(FirstSendToId + int(sendToEntries.size()));
                sendToEntries.append(entry);
            }
            if (placeholder)
                delete placeholder;
        }
    }

    int id = ShellVerbBackend::instance().trackMenu(menu, screenPoint);

    // A Send To entry is remembered as the item chosen; the items go straight to it, so the
    // clipboard keeps what the user put there.
    std::optional<ItemIdList> sendToEntry;
    if (id >= FirstSendToId && id < FirstSendToId + sendToEntries.size()) {
        sendToEntry = sendToEntries.at(id - FirstSendToId);
        // Keeps the verb call below from running for a Send To choice.
        id = 0;
    }
    if (id > 0 && !verbs->invoke(id - 1))
        reportFailure(window);
    if (sendToEntry && sendToFolder) {
        QStringList sources;
        for (const ItemIdList& item : chosen) {
            // Items without a native path are left out, so sources can be shorter than chosen.
            const QByteArray path = folder->itemNativePath(item);
            if (!path.isEmpty())
                sources.append(QFile::decodeName(path));
        }
        // An application's entry runs it with the items; a folder's takes copies of them.
        const QString entryPath = QFile::decodeName(sendToFolder->itemNativePath(*sendToEntry));
        if (entryPath.endsWith(QLatin1String(".desktop"))) {
            if (!SendToEntry(QFileInfo(entryPath).fileName(), sources))
                reportFailure(window);
        } else {
            runVerb(window, &*sendToFolder, PasteMode, *sendToEntry, &sources);
        }
    }
}

void TContextMenuEx::RunVerb(QWidget* window, const ShellFolder* folder, int mode, const ItemIdList& item)
{
    // The null source leaves setPasteSource uncalled; only a Send To choice in Popup supplies its
    // own files.
    runVerb(window, folder, mode, item, nullptr);
}

void TContextMenuEx::runVerb(QWidget* window, const ShellFolder* folder, int mode, const ItemIdList& item,
                             const QStringList* pasteSource)
{
    if (!window || !folder || item.isEmpty() || mode < 0 || mode > PasteMode)
        return;
    const auto attributes = folder->attributes(item.first(), 0x800F0177);
    if (!attributes)
        return;
    static constexpr quint32 Needed[] = {ShellAttr::CanLink, ShellAttr::CanDelete, ShellAttr::HasPropSheet,
                                         ShellAttr::CanCopy};
    // Needed has entries only for the modes below PasteMode, so the comparison also keeps the
    // index in range. Pasting is checked through the menu further down.
    if (mode < PasteMode && !(*attributes & Needed[mode]))
        return;
    auto verbs = ShellContextMenu::forItems(*folder, {item.first()});
    // A mode whose table entry is -1 passes the attribute test but has no verb to run, so it ends
    // here.
    if (!verbs || ModeVerbs[mode] < 0)
        return;
    if (pasteSource)
        verbs->setPasteSource(*pasteSource);
    QMenu menu(window);
    verbs->fill(menu, 1);
    // This menu is never shown. Since FindMenuItem skips disabled entries, a folder whose paste
    // entry is missing or greyed out ends the call without an error message.
    if (mode == PasteMode && FindMenuItem(menu, "(&P)", 9) < 0)
        return;
    if (!verbs->invoke(ModeVerbs[mode]))
        reportFailure(window);
}

TDropSourceEx::TDropSourceEx(QObject* owner) : QObject(owner) {}

void TDropSourceEx::DoDrag(QWidget* window, const ShellFolder* folder, int count, const ItemIdList& items)
{
    // The limits are those of Popup: a count of 0 or 1025 starts no drag and gives no message.
    if (!usable(window, folder, count, items))
        return;
    const QList<ItemIdList> chosen = splitItems(items, count);
    if (chosen.isEmpty())
        return;
    QMimeData* data = ShellData::dataObject(*folder, chosen);
    // The drag ends on the drop (every mouse button released) or on Escape; the target picks
    // copy, move or link, and the views pick up what changed on their next fill.
    DragBridge::instance().runDrag(window, data, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}
