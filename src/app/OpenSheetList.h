#pragma once
// The open designs. Each open sheet has a slot (kept sorted by the sheets' titles) that
// remembers which card was current when it was left; one sheet is current and handed to the
// editing unit. Every command that brings in a design keeps only that design afterwards: the
// program edits one design at a time.

#include "app/MainControl.h"
#include "document/SheetObject.h"

#include <memory>
#include <vector>

class TEditingSheetAccess;

class TSheetSlot {
public:
    explicit TSheetSlot(std::unique_ptr<TSheetObject> sheet) : Sheet(std::move(sheet)) {}

    std::unique_ptr<TSheetObject> Sheet;
    // The index, in the front cards, of the card current when the sheet was last left; -1 when
    // a back card was current.
    int CardIndex = 0;
    bool CardEditorShown = true;
};

class TOpenSheetList : public TMainExtension {
public:
    TOpenSheetList();
    ~TOpenSheetList() override;

    void SetControl(TMainControl* control) override;

    int IndexOfSheet(const TSheetObject* sheet) const;
    void DeleteSlot(int index);
    int GetCount() const { return int(m_slots.size()); }
    TSheetSlot& GetSlot(int index) const { return *m_slots.at(size_t(index)); }
    TSheetObject* GetSheet(int index) const { return GetSlot(index).Sheet.get(); }

    // Adds a slot for the sheet, sorts the slots and makes the sheet current.
    void AddSheet(std::unique_ptr<TSheetObject> sheet);
    // By title, ignoring case, in the user's locale.
    static int CompareSheetSlots(const TSheetSlot& a, const TSheetSlot& b);

    TSheetObject* GetCurrentSheet() const { return m_current; }
    // A sheet without a slot raises "TMainControl.SetCurrentSheet".
    void SetCurrentSheet(TSheetObject* sheet);

    // Closes every design; unless told not to, asks about modified ones first. False: cancelled.
    bool CloseAll(bool withoutAsking);
    // Asks about every modified design; false when the user cancelled.
    bool QuerySaveAll();
    bool SaveSheet(TSheetObject* sheet);
    bool SaveCurrent();
    bool SaveCurrentAs();
    virtual bool SaveSheetAs(TSheetObject* sheet);

    void NewSheet();
    virtual void OpenSheet();
    void ExecuteOpenDialog();
    // A shortcut is followed; a folder opens its designs, anything else opens as a design.
    virtual bool OpenPath(const QString& path);
    bool OpenFolder(const QString& folder);
    virtual bool OpenFile(const QString& path);

    // A new design, the paper of the current one and printing take the application's dialogs.
    virtual void CreateSheet() {}
    virtual void SetUpPaper() {}
    virtual void PrintSheet() {}

    // "なし" without a current sheet, the file's name without folder and extension, or "無題".
    QString GetCaptionText() const;

    static QString AlreadyOpenText() { return QStringLiteral(" は既にオープンされています"); }
    static QString ModifiedText(const QString& title)
    {
        return title + QStringLiteral("のデータが変更されています\r保存しますか");
    }
    static QString OpenElsewhereText(const QString& name)
    {
        return name + QStringLiteral("はオープン中のファイルです\r別のファイルの書き込みはできません");
    }
    static QString OverwriteText() { return QStringLiteral("既存のファイルに上書きして良いのですね？"); }
    static QString DesignFilter();

protected:
    void UpdateControls() const;
    // Deletes every slot but the current sheet's.
    void KeepOnlyCurrent();

private:
    class SheetAdapter;
    bool saveOne(int index);
    std::optional<QString> openDialog() const;
    QString userDataPath() const;

    std::vector<std::unique_ptr<TSheetSlot>> m_slots;
    TSheetObject* m_current = nullptr;
    std::unique_ptr<SheetAdapter> m_adapter;
};

// The application's list: the paper dialog for a new design and for the paper command, the
// print dialog, and the printer and paper check after a design was opened.
class TVrelOpenSheetList : public TOpenSheetList {
public:
    TVrelOpenSheetList();
    ~TVrelOpenSheetList() override;

    void SetControl(TMainControl* control) override;

    void CreateSheet() override;
    void SetUpPaper() override;
    void PrintSheet() override;
    bool OpenPath(const QString& path) override;

    // Posts the paper check's message to the window when the current design is of the older
    // format (code 1) or its printer and paper do not fit.
    virtual void CheckSheetPrinterAndPaper();

    // The printing dialogs' view of the current design.
    TEditingSheetAccess& Access() const { return *m_access; }

private:
    std::unique_ptr<TEditingSheetAccess> m_access;
};
