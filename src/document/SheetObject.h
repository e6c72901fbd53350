#pragma once
// A sheet is one design document: a paper type with its card slots, options, a grid, two
// lists of guide lines, the front cards and, for a two-sided design, the back cards. Its file
// is the design file:
//
//   signature "J&X-DT" (6 bytes), word version 400,
//   paper-type record, int32 flags, grid pitch (value record), x guides, y guides,
//   extension block (empty), word card count n, n front cards, n back cards (flag bit 3 only)
//
//   guide list: word 0, word count, per guide word 0 and a value record (8 bytes each)
//
// The file is read into memory and parsed from there; it is written to a temporary file that
// replaces the old one only when everything was written, so a failed save loses nothing.

#include "base/BaseContainers.h"
#include "base/Coordinate.h"
#include "document/CardObject.h"
#include "printing/PaperType.h"
#include "printing/PrintingInfo.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TSheetObject;
class I_GraphicsCanvas;

VREL_DECLARE_EXCEPTION(ESheetObjectException, Exception)

namespace SheetTexts {
inline QString cannotRead() { return QStringLiteral("を読み出せません"); }
inline QString versionMismatch() { return QStringLiteral("データのバージョンが違います"); }
inline QString damaged() { return QStringLiteral("データが壊れています"); }
inline QString foreignFile() { return QStringLiteral("不正なデータファイルです"); }
inline QString saveFailed() { return QStringLiteral("セーブできませんでした"); }
inline QString untitled() { return QStringLiteral("無題"); }
inline QString addInSuffix() { return QStringLiteral("(アドイン印刷用)"); }
inline QString oldFormatQuestion(const QString& fileName)
{
    return fileName + QStringLiteral(" は旧形式のデータファイルです\r新形式で上書きして良いのですね？");
}
}

// Told when a sheet's file name or saved state changes.
class I_SheetObjectListener {
public:
    virtual ~I_SheetObjectListener() = default;
    virtual void SheetChanged(TSheetObject* sheet) = 0;
};

class TSheetAdapter : public I_SheetObjectListener {
public:
    void SheetChanged(TSheetObject*) override {}
};

// Guide positions in 1/100 mm.
using TGuideLineList = std::vector<TCoordValue>;

// The layout options a paper type is installed with.
struct TSheetOptions {
    int Rotation = 0;          // non-zero: the slot layout is turned by 90 degrees
    bool SeparateCards = false; // one card design per slot
    bool BackSide = false;
    bool Mirrored = false;      // back cards laid out mirrored
};

class TSheetObject : public I_CardSheet, public I_SheetLayout {
public:
    enum StateBit { StateOldFormat = 1, StateAddInPrinting = 2 };

    TSheetObject();
    ~TSheetObject() override;
    TSheetObject(const TSheetObject&) = delete;
    TSheetObject& operator=(const TSheetObject&) = delete;

    // --- class-level operations, on the class the sheet manager holds ----------------------
    // Reads a design file; nothing (and one error box) when it cannot be read.
    static std::unique_ptr<TSheetObject> OpenFile(const QString& fileName);
    // True for a design file of this or an older version; files of another kind are asked of
    // CanOpenOldFormat. A file that cannot be opened raises the open error.
    static bool CanOpenFile(const QString& fileName);
    // Hooks for files of other kinds: none can be read here.
    virtual bool CanOpenOldFormat(const QString& fileName) const;
    virtual void ImportOldFormat(TSheetObject& sheet, const QString& fileName) const;

    // Extensions that other parts of the program hang onto the sheet.
    TExtensionList& Extensions() { return m_extensions; }

    // --- life as the current sheet ---------------------------------------------------------
    virtual void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }

    // --- saving ---------------------------------------------------------------------------
    // Writes the file; on success adopts the name and clears the old-format bit. A failure is
    // shown to the user and answered with false; the previous file is left as it was.
    virtual bool SaveToFile(const QString& fileName);
    // Saves under the sheet's own name (asks first for a file of the older format).
    bool Save();
    bool SaveAs(const QString& fileName);
    // Writes a copy; the sheet keeps its name, state and histories.
    bool SaveAsTemplate(const QString& fileName);
    // The body after the version word.
    virtual void SaveToStream(ByteStream& stream) const;
    virtual void LoadFromStream(ByteStream& stream);
    virtual qint32 GetFlags() const;
    virtual void WriteExtra(ByteStream& stream, qint32 flags) const;
    virtual void ReadExtra(ByteStream& stream, qint32 flags);

    // --- layout ---------------------------------------------------------------------------
    // Installs a paper type and the layout options; the card lists are cut or filled to the
    // slot count.
    void NewType(std::unique_ptr<TPaperType> paperType, const TSheetOptions& options);
    const TPaperType& GetPaperType() const { return *m_paperType; }
    TSheetOptions GetOptions() const;
    int GetSlotCount() const;

    TCardObjList& FrontCards() { return m_front; }
    TCardObjList& BackCards() { return m_back; }
    const TCardObjList& FrontCards() const { return m_front; }
    const TCardObjList& BackCards() const { return m_back; }
    TGuideLineList& XGuides() { return m_xGuides; }
    TGuideLineList& YGuides() { return m_yGuides; }

    // --- state ----------------------------------------------------------------------------
    const QString& GetFileName() const { return m_fileName; }
    void SetFileName(const QString& fileName) { m_fileName = fileName; }
    const QString& GetSourceName() const { return m_sourceName; }
    void SetSourceName(const QString& name) { m_sourceName = name; }
    int GetState() const { return m_state; }
    void SetState(int state) { m_state = state; }
    bool IsOldFormat() const { return m_state & StateOldFormat; }
    QString GetTitle() const;

    bool IsModified() const;
    bool HasCardChanges() const;
    void SetModified() { m_modified = true; }
    void ResetModified();
    void ClearUndoHistory();

    void AddListener(I_SheetObjectListener* listener);
    void RemoveListener(I_SheetObjectListener* listener);
    void NotifyListeners();

    TPrintingInfo& GetPrintingInfo() const { return *m_printingInfo; }
    void ReleaseCaches();
    // Adds the cards of one printed page (page index from 0; the back cards when back is set)
    // to a recording, each numbered from the printing settings; frames adds the card frames.
    virtual void EmitPageElements(I_GraphicsCanvas& recorder, bool frames, int page, bool back);

    // --- options --------------------------------------------------------------------------
    int Rotation = 0;
    bool SeparateCards = false;
    bool BackSide = false;
    bool Mirrored = false;
    bool GridShown = false;
    bool SnapToGrid = false;
    bool SnapToGuides = false;
    bool GuideBarsHidden = false;
    TCoordValue GridPitch{500};
    int GridStyle = 0;

    // --- I_CardSheet ----------------------------------------------------------------------
    // A card of neither list raises ESheetObjectException "TSheetObject.GetCardObjectGeometry".
    TLabelGeometry GetCardObjectGeometry(const TCardObject& card) const override;
    bool IsGridShown() const override { return GridShown; }
    qint32 GetGridPitch() const override { return GridPitch.GetValue(); }
    int GetGridStyle() const override { return GridStyle; }
    bool IsSingleCardPaper() const override;
    TCoordRect GetPrintableRect() const override;
    bool IsRotated() const override { return Rotation != 0; }

    // --- I_SheetLayout --------------------------------------------------------------------
    const TPaperType& GetLayoutPaperType() const override { return *m_paperType; }
    bool HasSeparateCards() const override { return SeparateCards; }
    bool HasBackSide() const override { return BackSide; }

protected:
    void SetPaperType(std::unique_ptr<TPaperType> paperType) { m_paperType = std::move(paperType); }
    TPaperType& PaperType() { return *m_paperType; }

private:
    void writeFile(ByteStream& stream) const;
    // Writes the file through a temporary file; shows the failure and answers false.
    bool writeTo(const QString& fileName) const;
    void setFlags(qint32 flags);

    TExtensionList m_extensions;
    bool m_active = false;
    std::vector<I_SheetObjectListener*> m_listeners;
    QString m_fileName;
    int m_state = 0;
    QString m_sourceName;
    std::unique_ptr<TPaperType> m_paperType;
    TCardObjList m_front;
    TCardObjList m_back;
    TGuideLineList m_xGuides;
    TGuideLineList m_yGuides;
    bool m_modified = false;
    std::unique_ptr<TPrintingInfo> m_printingInfo;
};

// Makes every new and every opened sheet from the installed class.
class TSheetManager {
public:
    using Factory = std::function<std::unique_ptr<TSheetObject>()>;

    std::unique_ptr<TSheetObject> CreateSheet() const { return m_factory(); }
    void SetFactory(Factory factory) { m_factory = std::move(factory); }
    const Factory& GetFactory() const { return m_factory; }

    template <class T>
    void SetSheetClass()
    {
        m_factory = [] { return std::unique_ptr<TSheetObject>(new T); };
    }

private:
    Factory m_factory = [] { return std::make_unique<TSheetObject>(); };
};

TSheetManager& SheetManager();
