/*
 * Keeps the open designs in slots sorted by title, one of them at most current, and moves the
 * controller's editing unit along whenever the current one changes. Creating and opening both end
 * in AddSheet, which makes the new sheet current; the command then drops the other slots, so the
 * question about modified designs has to come before it. The listener adapter sits on the current
 * sheet alone and moves with it. Saving runs from the direct save through the file dialog, and a
 * false result means nothing was saved. The derived list adds the paper and print dialogs, which
 * reach the editing unit through an access object that lives as long as the controller is
 * attached.
 */
#include "app/OpenSheetList.h"

#include "app/AppEvents.h"
#include "base/Environ.h"
#include "base/Helpers.h"
#include "base/ProgramIdentity.h"
#include "document/EditingSheetAccess.h"
#include "editor/CardEditor.h"
#include "platform/Exception.h"
#include "platform/UserPrompts.h"
#include "printing/PaperCheck.h"
#include "printing/PaperSelectDlg.h"
#include "printing/PrintDlg.h"
#include "printing/PrinterControl.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

void showMessage(const QString& text)
{
    UserPrompts::instance().messageBox(text, UserPrompts::caption(), UserPrompts::Ok, UserPrompts::NoIcon);
}

// The same file: the same name, or two names of one existing file (links, "..", letter case
// on file systems that ignore it).
bool samePath(const QString& a, const QString& b)
{
    // An unsaved design has an empty name, so two untitled designs never count as the same file.
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    const QString canonical = QFileInfo(a).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist; without the first test two
    // different missing files would compare equal.
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

} // namespace

// Brings the controls up to date when the current sheet changes its name or saved state.
class TOpenSheetList::SheetAdapter : public TSheetAdapter {
public:
    explicit SheetAdapter(TOpenSheetList& list) : m_list(list) {}
    void SheetChanged(TSheetObject*) override { m_list.UpdateControls(); }

private:
    TOpenSheetList& m_list;
};

TOpenSheetList::TOpenSheetList() : m_adapter(std::make_unique<SheetAdapter>(*this)) {}

TOpenSheetList::~TOpenSheetList()
{
    // The adapter leaves the sheet while both still exist; clearing the slots afterwards frees the
    // sheets.
    if (m_current)
        m_current->RemoveListener(m_adapter.get());
    m_current = nullptr;
    m_slots.clear();
}

void TOpenSheetList::SetControl(TMainControl* control)
{
    // Detached from a controller: its editing unit lets go of the sheets first.
    if (TMainControl* old = GetControl(); old && !control && m_current) {
        old->EditingUnit().SetSheet(nullptr);
        old->EditingUnit().SetCard(nullptr);
    }
    TMainExtension::SetControl(control);
}

void TOpenSheetList::UpdateControls() const
{
    if (TMainControl* control = GetControl())
        control->UpdateControls();
}

// Answers -1 for a sheet of no slot, which SetCurrentSheet uses as its membership test.
int TOpenSheetList::IndexOfSheet(const TSheetObject* sheet) const
{
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i]->Sheet.get() == sheet)
            return int(i);
    return -1;
}

// An index out of range is ignored. Deleting the current sheet leaves none current and picks no
// successor. The editing unit is not told, so a caller that deletes the current sheet must first
// make the unit let go, as CloseAll does.
void TOpenSheetList::DeleteSlot(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    if (m_slots[size_t(index)]->Sheet.get() == m_current) {
        m_current->RemoveListener(m_adapter.get());
        m_current = nullptr;
    }
    m_slots.erase(m_slots.begin() + index);
}

// Titles that differ only in letter case compare as equal; the stable sort in AddSheet then keeps
// them in the order they were added.
int TOpenSheetList::CompareSheetSlots(const TSheetSlot& a, const TSheetSlot& b)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(a.Sheet->GetTitle(), b.Sheet->GetTitle());
}

void TOpenSheetList::AddSheet(std::unique_ptr<TSheetObject> sheet)
{
    if (!sheet)
        return;
    // The pointer is taken before the move empties the argument. It also outlasts the sort, which
    // moves slots to other indexes but leaves the sheets where they are.
    TSheetObject* added = sheet.get();
    m_slots.push_back(std::make_unique<TSheetSlot>(std::move(sheet)));
    std::stable_sort(m_slots.begin(), m_slots.end(),
                     [](const auto& a, const auto& b) { return CompareSheetSlots(*a, *b) < 0; });
    SetCurrentSheet(added);
}

// Puts the old sheet away, then brings the new one up; nullptr leaves no sheet current. The old
// sheet's slot remembers which editor was shown and which front card was being edited, so that
// coming back restores both.
void TOpenSheetList::SetCurrentSheet(TSheetObject* sheet)
{
    TMainControl* control = GetControl();
    // A sheet of no slot is refused before anything changes.
    if (sheet && IndexOfSheet(sheet) < 0)
        throw Exception(QStringLiteral("TMainControl.SetCurrentSheet"));
    if (m_current) {
        m_current->ReleaseCaches();
        const int index = IndexOfSheet(m_current);
        if (index < 0)
            throw Exception(QStringLiteral("TMainControl.SetCurrentSheet"));
        TSheetSlot& slot = GetSlot(index);
        if (control) {
            slot.CardEditorShown = control->GetActiveEditorKind() == 1;
            // Stays -1 when the unit's card is not among the front cards, for example a back card.
            slot.CardIndex = -1;
            const TCardObjList& fronts = m_current->FrontCards();
            for (size_t i = 0; i < fronts.size(); ++i)
                if (fronts[i].get() == control->EditingUnit().GetCard())
                    slot.CardIndex = int(i);
        }
        m_current->SetActive(false);
        m_current->RemoveListener(m_adapter.get());
    }
    m_current = sheet;
    // Without a controller there is no view to restore, so only the active flag and the listener
    // move.
    if (!control) {
        if (m_current) {
            m_current->SetActive(true);
            m_current->AddListener(m_adapter.get());
        }
        return;
    }
    TMyEditingUnit& unit = control->EditingUnit();
    if (m_current) {
        unit.GetDrawingContext().Number = 0;
        m_current->SetActive(true);
        m_current->AddListener(m_adapter.get());
        const TSheetSlot& slot = GetSlot(IndexOfSheet(m_current));
        const TCardObjList& fronts = m_current->FrontCards();
        // A sheet left on a back card comes back on its first front card.
        const int card = slot.CardIndex >= 0 && slot.CardIndex < int(fronts.size()) ? slot.CardIndex : 0;
        unit.SetSheet(m_current);
        unit.SetCard(fronts.empty() ? nullptr : fronts[size_t(card)].get());
        unit.SetCardEditorVisible(slot.CardEditorShown);
        unit.SetSheetEditorVisible(!slot.CardEditorShown);
    } else {
        unit.SetSheetEditorVisible(false);
        unit.SetCardEditorVisible(false);
        unit.SetSheet(nullptr);
        unit.SetCard(nullptr);
    }
    control->UpdateControls();
}

// Drops the other sheets without asking, which is why NewSheet and OpenSheet call QuerySaveAll
// first. With no current sheet every slot goes.
void TOpenSheetList::KeepOnlyCurrent()
{
    // Runs from the end, since erasing a slot shifts the ones after it.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (GetSheet(i) != m_current)
            DeleteSlot(i);
}

bool TOpenSheetList::CloseAll(bool withoutAsking)
{
    if (!withoutAsking && !QuerySaveAll())
        return false;
    // The unit lets go of the sheet and card before the slots are deleted; otherwise it would
    // point at freed objects.
    if (TMainControl* control = GetControl()) {
        TMyEditingUnit& unit = control->EditingUnit();
        unit.SetSheetEditorVisible(false);
        unit.SetCardEditorVisible(false);
        unit.SetSheet(nullptr);
        unit.SetCard(nullptr);
    }
    if (m_current) {
        m_current->SetActive(false);
        m_current->RemoveListener(m_adapter.get());
        m_current = nullptr;
    }
    for (int i = GetCount() - 1; i >= 0; --i)
        DeleteSlot(i);
    UpdateControls();
    return true;
}

// True means the caller may go on, not that everything was saved: a design answered with No stays
// modified. Switching sheets and saving do not reorder the slots, so the index stays good
// throughout the loop.
bool TOpenSheetList::QuerySaveAll()
{
    // Counts the modified designs still to be dealt with and so picks the buttons. With three
    // modified, the first two questions offer the "all" answers; the last, with 1 remaining,
    // offers plain Yes, No and Cancel.
    int remaining = 0;
    for (const auto& slot : m_slots)
        if (slot->Sheet->IsModified())
            ++remaining;
    bool yesToAll = false;
    for (int i = 0; i < GetCount(); ++i) {
        TSheetObject* sheet = GetSheet(i);
        if (!sheet->IsModified())
            continue;
        if (yesToAll) {
            if (saveOne(i)) {
                --remaining;
                continue;
            }
            // A failed save ends the silent run, and the same design is then asked about below.
            yesToAll = false;
        }
        for (;;) {
            // Shows the design that the question is about.
            if (sheet != m_current)
                SetCurrentSheet(sheet);
            const int answer = UserPrompts::instance().messageBox(
                ModifiedText(sheet->GetTitle()), UserPrompts::caption(),
                remaining < 2 ? UserPrompts::YesNoCancel : UserPrompts::YesNoCancelAll, UserPrompts::Question);
            if (answer == UserPrompts::IdYes || answer == UserPrompts::IdYesToAll) {
                // A save that did not happen (its dialog cancelled) asks again.
                if (!saveOne(i))
                    continue;
                yesToAll = answer == UserPrompts::IdYesToAll;
                break;
            }
            if (answer == UserPrompts::IdNo)
                break;
            // The remaining modified designs are left unsaved and the caller goes on.
            if (answer == UserPrompts::IdNoToAll)
                return true;
            // Cancel, or any answer not handled above, stops the caller's command. Designs saved
            // earlier in the loop stay saved.
            return false;
        }
        --remaining;
    }
    return true;
}

// A design without a name will need the file dialog, so it is shown first; a named one is saved
// without switching to it.
bool TOpenSheetList::saveOne(int index)
{
    TSheetObject* sheet = GetSheet(index);
    if (sheet->GetFileName().isEmpty() && sheet != m_current)
        SetCurrentSheet(sheet);
    return SaveSheet(sheet);
}

bool TOpenSheetList::SaveSheet(TSheetObject* sheet)
{
    if (!sheet)
        return false;
    if (!sheet->GetFileName().isEmpty())
        return sheet->Save();
    return SaveSheetAs(sheet);
}

bool TOpenSheetList::SaveCurrent() { return m_current && SaveSheet(m_current); }

bool TOpenSheetList::SaveCurrentAs() { return m_current && SaveSheetAs(m_current); }

// Lists the extension in both letter cases, for file dialogs that match case: a type of "abc"
// gives "(*.ABC *.abc)" after the title.
QString TOpenSheetList::DesignFilter()
{
    return ProductTitle + QStringLiteral(" (*.") + DesignFileType.toUpper() + QStringLiteral(" *.") +
           DesignFileType.toLower() + QLatin1Char(')');
}

// Empty when there is no controller or it has no settings object.
QString TOpenSheetList::userDataPath() const
{
    TMainControl* control = GetControl();
    TEnviron* environ = control ? control->Environ() : nullptr;
    return environ ? environ->GetUserDataPath() : QString();
}

// The checks run in order: the design's own name is saved at once with no overwrite question, a
// file open in a slot is refused, and any other existing file needs a Yes. Each refusal returns
// false, which makes QuerySaveAll ask again.
bool TOpenSheetList::SaveSheetAs(TSheetObject* sheet)
{
    if (!sheet)
        return false;
    const std::optional<QString> chosen =
        UserPrompts::instance().fileDialog(UserPrompts::SaveDialog, userDataPath(), DesignFilter(), DesignFileType);
    if (!chosen || chosen->isEmpty())
        return false;
    const QString name = *chosen;
    if (name == sheet->GetFileName())
        return sheet->SaveAs(name);
    for (const auto& slot : m_slots)
        if (samePath(slot->Sheet->GetFileName(), name)) {
            showMessage(OpenElsewhereText(name));
            return false;
        }
    if (QFileInfo::exists(name) &&
        UserPrompts::instance().messageBox(OverwriteText(), UserPrompts::caption(), UserPrompts::YesNo,
                                           UserPrompts::Question) != UserPrompts::IdYes)
        return false;
    return sheet->SaveAs(name);
}

void TOpenSheetList::NewSheet()
{
    if (!QuerySaveAll())
        return;
    // CreateSheet returns nothing, so a grown count is the sign that a design was added. AddSheet
    // has then made it current, and KeepOnlyCurrent removes the earlier ones.
    const int before = GetCount();
    CreateSheet();
    // The paper dialog was cancelled: the design open before stays.
    if (GetCount() == before)
        return;
    KeepOnlyCurrent();
    UpdateControls();
}

std::optional<QString> TOpenSheetList::openDialog() const
{
    return UserPrompts::instance().fileDialog(UserPrompts::OpenDialog, userDataPath(),
                                              DesignFilter() + QStringLiteral(";;すべてのファイル (*)"), DesignFileType);
}

void TOpenSheetList::ExecuteOpenDialog()
{
    if (const std::optional<QString> chosen = openDialog(); chosen && !chosen->isEmpty())
        OpenPath(*chosen);
    UpdateControls();
}

void TOpenSheetList::OpenSheet()
{
    if (!QuerySaveAll())
        return;
    const std::optional<QString> chosen = openDialog();
    if (chosen && !chosen->isEmpty() && OpenPath(*chosen)) {
        KeepOnlyCurrent();
        UpdateControls();
    }
}

bool TOpenSheetList::OpenPath(const QString& path)
{
    QString target = path;
    // The suffix is compared in upper case, so "x.lnk" and "x.LNK" both count as shortcuts. When
    // resolving throws, target still holds the original path.
    if (QFileInfo(target).suffix().toUpper() == QStringLiteral("LNK")) {
        try {
            target = ResolveShortcut(target);
        } catch (const std::exception&) {
            // Tried as a path of its own.
        }
    }
    return IsDirectory(target) ? OpenFolder(target) : OpenFile(target);
}

// Hidden files are included and files are taken in name order. Each successful OpenFile keeps only
// the sheet it opened, so the last file that opens is the one left. True when at least one opened.
bool TOpenSheetList::OpenFolder(const QString& folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.") + DesignFileType},
                                                             QDir::Files | QDir::Hidden, QDir::Name);
    bool opened = false;
    for (const QFileInfo& entry : entries)
        if (OpenFile(entry.filePath()))
            opened = true;
    return opened;
}

// A file already open is reported and the list stays as it was. When loading yields no sheet, the
// previous current sheet remains. Modified designs are not asked about here.
bool TOpenSheetList::OpenFile(const QString& path)
{
    for (const auto& slot : m_slots)
        if (samePath(slot->Sheet->GetFileName(), path)) {
            showMessage(path + AlreadyOpenText());
            return false;
        }
    bool opened = false;
    if (std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(path)) {
        AddSheet(std::move(sheet));
        opened = true;
    }
    KeepOnlyCurrent();
    UpdateControls();
    return opened;
}

QString TOpenSheetList::GetCaptionText() const
{
    if (!m_current)
        return QStringLiteral("なし");
    // Only the last suffix is cut: "a.b.xyz" becomes "a.b".
    if (!m_current->GetFileName().isEmpty())
        return QFileInfo(m_current->GetFileName()).completeBaseName();
    return QStringLiteral("無題");
}

// --- the application's list ----------------------------------------------------------------------

TVrelOpenSheetList::TVrelOpenSheetList() = default;

TVrelOpenSheetList::~TVrelOpenSheetList() = default;

// The access object is tied to one controller's editing unit, so it is rebuilt for each
// controller. Without one it stays null, and the paper and print commands below do nothing.
void TVrelOpenSheetList::SetControl(TMainControl* control)
{
    TOpenSheetList::SetControl(control);
    m_access.reset();
    if (control)
        m_access = std::make_unique<TEditingSheetAccess>(
            control->EditingUnit(), [this](std::unique_ptr<TSheetObject> sheet) { AddSheet(std::move(sheet)); });
}

// The dialog hands a finished sheet back through the callback given in SetControl, so it arrives
// by way of AddSheet. A cancelled dialog adds nothing.
void TVrelOpenSheetList::CreateSheet()
{
    if (m_access)
        SelectPaperForNewSheet(*m_access, PrinterControl(), GetControl());
}

void TVrelOpenSheetList::SetUpPaper()
{
    if (!m_access || !GetCurrentSheet())
        return;
    if (ChangePaper(*m_access, PrinterControl(), GetControl()))
        UpdateControls();
}

void TVrelOpenSheetList::PrintSheet()
{
    if (m_access && GetCurrentSheet())
        ExecutePrintDialog(*m_access, PrinterControl(), GetControl());
}

// The base class's OpenSheet and ExecuteOpenDialog reach this override too, so designs opened
// through them also get the paper check.
bool TVrelOpenSheetList::OpenPath(const QString& path)
{
    if (!TOpenSheetList::OpenPath(path))
        return false;
    CheckSheetPrinterAndPaper();
    return true;
}

// Sends the controller a message carrying the result code when the sheet's paper and the printer
// do not match; a match sends nothing.
void TVrelOpenSheetList::CheckSheetPrinterAndPaper()
{
    TSheetObject* sheet = GetCurrentSheet();
    TMainControl* control = GetControl();
    if (!sheet || !control || !m_access)
        return;
    // A sheet in the old format is reported as such without being compared with the printer.
    int code = PaperCheckOldVersion;
    if (!sheet->IsOldFormat()) {
        code = MatchPrinterAndPaper(sheet->GetPaperType(), m_access->printableRect(), PrinterControl());
        if (code == PaperCheckOk)
            return;
    }
    PostAppMessage(control, AppMessage::PaperCheck, code, 0);
}
