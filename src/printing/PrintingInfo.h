#pragma once
// A sheet's printing settings: which sides and in which order, copies and collation, frames,
// crop marks, bitmap and mirror printing, position adjustments, the card numbers printed, and
// the printer with its device settings. The printing-settings manager makes them from the
// class the application installs.

#include "base/Coordinate.h"
#include "platform/ByteStream.h"
#include "printing/PrinterAccess.h"

#include <memory>
#include <optional>

class TPaperType;

// What the printing settings need to know of the sheet they belong to.
class I_SheetLayout {
public:
    virtual ~I_SheetLayout() = default;
    virtual const TPaperType& GetLayoutPaperType() const = 0;
    // One card design per slot (else one design for every slot).
    virtual bool HasSeparateCards() const = 0;
    virtual bool HasBackSide() const = 0;
};

class TPrintingInfo {
public:
    enum SideMode { SideFrontOnly = 1, SideBackOnly = 2, SideBoth = 3 };

    // The defaults, with the default printer (none when no printer is installed).
    TPrintingInfo();
    virtual ~TPrintingInfo() = default;
    TPrintingInfo(const TPrintingInfo&) = delete;
    TPrintingInfo& operator=(const TPrintingInfo&) = delete;

    virtual void ReadFromStream(ByteStream& stream);
    virtual void WriteToStream(ByteStream& stream) const;
    virtual void Assign(const TPrintingInfo& other);
    // Count and repeat for a fresh print of the sheet; both sides for a two-sided sheet.
    // cardCount -1 takes the slot count (one design for all slots) or 1 (a design per slot).
    virtual void AdjustToSheet(const I_SheetLayout& sheet, int cardCount = -1);
    // Makes the stored printer current; a failure is shown to the user and changes nothing.
    virtual void ApplyPrinter();

    bool GetBitmapPrinting() const { return m_bitmapPrinting; }
    // Clearing bitmap printing also clears mirror printing.
    void SetBitmapPrinting(bool value);
    bool GetMirrorPrinting() const { return m_mirrorPrinting; }
    // Mirror printing goes through a bitmap: setting it also sets bitmap printing.
    void SetMirrorPrinting(bool value);

    bool FramePrinting = false;
    bool Flag3 = false;
    bool CropMarks = false;
    // 1 front only, 2 back only, 3 both sides; any other value prints the front only.
    int SideMode = 0;
    // With both sides: every front first, then every back (else page by page).
    bool AllFrontsFirst = true;
    bool ConfirmSideChange = true;
    bool ReverseOrder = false;
    qint32 StartNumber = 0;
    qint32 Count = 1;
    TCoordValue TopAdjustment;
    TCoordValue LeftAdjustment;
    qint32 Repeat = 1;
    std::optional<StoredPrinter> Printer;
    qint32 Copies = 1;
    // Copy by copy (each copy all pages) instead of each page with its copies.
    bool CollatedCopies = false;

private:
    bool m_bitmapPrinting = false;
    bool m_mirrorPrinting = false;
};

// Makes the printing settings of every sheet from the installed class.
class TPrInfoManager {
public:
    using Factory = std::unique_ptr<TPrintingInfo> (*)();

    std::unique_ptr<TPrintingInfo> CreateInfo() const { return m_factory(); }
    void SetFactory(Factory factory) { m_factory = factory; }
    Factory GetFactory() const { return m_factory; }

    template <class T>
    void SetInfoClass()
    {
        m_factory = [] { return std::unique_ptr<TPrintingInfo>(new T); };
    }

private:
    Factory m_factory = [] { return std::make_unique<TPrintingInfo>(); };
};

TPrInfoManager& PrInfoManager();
