#include "printing/PrintingInfo.h"

#include "base/StreamPrimitives.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::hex;

namespace {

// Printers as a test wants them: a default printer (or none), a log of selections, and an
// optional refusal.
class ScriptedPrinters : public PrinterAccess {
public:
    ScriptedPrinters() { install(this); }
    // Leaves no printer access installed instead of putting an earlier one back, so two of these
    // must not overlap. The first test gives each its own scope for that reason.
    ~ScriptedPrinters() override { install(nullptr); }

    std::optional<StoredPrinter> defaultPrinter() override { return defaultOne; }
    std::optional<StoredPrinter> currentPrinter() override { return current; }
    void selectPrinterRecord(const StoredPrinter& printer) override
    {
        // Logged before the refusal is checked, so a refused selection still counts as an attempt,
        // while current changes only on success.
        selected.push_back(printer);
        if (!refusal.isEmpty())
            throw Exception(refusal);
        current = printer;
    }

    std::optional<StoredPrinter> defaultOne;
    std::optional<StoredPrinter> current;
    std::vector<StoredPrinter> selected;
    QString refusal;
};

StoredPrinter cardPrinter()
{
    return {Cp932String::fromAscii("Card"), Cp932String::fromAscii("drv"), Cp932String::fromAscii("usb:1"),
            hex("01 02 03 00 ff")};
}

QByteArray recordOf(const TPrintingInfo& info)
{
    MemoryStream stream;
    info.WriteToStream(stream);
    return stream.data();
}

class Layout : public I_SheetLayout {
public:
    Layout(int slotCount, bool separate, bool back) : m_slots(slotCount), m_separate(separate), m_back(back) {}
    const TPaperType& GetLayoutPaperType() const override { return m_paper; }
    bool HasSeparateCards() const override { return m_separate; }
    bool HasBackSide() const override { return m_back; }

private:
    class Slots : public TOnePaperType {
    public:
        explicit Slots(int n) : n(n) {}
        int GetLabelCount() const override { return n; }
        int n;
    };
    int m_slots;
    bool m_separate;
    bool m_back;
    // Built from m_slots, so it must stay declared after it: members are initialized in
    // declaration order, and the other way round the paper would get an indeterminate slot count.
    Slots m_paper{m_slots};
};

} // namespace

TEST(PrintingInfoTest, DefaultsTakeTheDefaultPrinter)
{
    {
        ScriptedPrinters printers;
        printers.defaultOne = cardPrinter();
        TPrintingInfo info;
        ASSERT_TRUE(info.Printer);
        EXPECT_EQ(*info.Printer, cardPrinter());
        EXPECT_EQ(info.Count, 1);
        EXPECT_EQ(info.Repeat, 1);
        EXPECT_EQ(info.Copies, 1);
        EXPECT_TRUE(info.AllFrontsFirst);
        EXPECT_TRUE(info.ConfirmSideChange);
        EXPECT_FALSE(info.GetBitmapPrinting());
    }
    {
        ScriptedPrinters printers; // no printer installed
        TPrintingInfo info;
        EXPECT_FALSE(info.Printer);
    }
}

TEST(PrintingInfoTest, RecordLayoutAndRoundTrip)
{
    ScriptedPrinters printers;
    printers.defaultOne = cardPrinter();
    TPrintingInfo info;
    info.FramePrinting = true;
    info.SetMirrorPrinting(true);
    info.CropMarks = true;
    info.SideMode = 2;
    info.AllFrontsFirst = false;
    info.ReverseOrder = true;
    info.CollatedCopies = true;
    info.StartNumber = 7;
    info.Count = 3;
    info.Repeat = 2;
    info.Copies = 4;
    info.TopAdjustment.SetValue(-150);
    info.LeftAdjustment.SetValue(250);

    // Integers are little-endian, and each string or byte block follows its four-byte length. The
    // fourth row holds StartNumber 7, Count 3, Repeat 2 and Copies 4. In the fifth, each
    // adjustment is two zero bytes and a signed 32-bit value: 6a ff ff ff is -150 and fa 00 00 00
    // is 250. The printer's settings bytes come last.
    const QByteArray expected = hex("b7 06 00 00"                      // flags
                                    "04 00 00 00 43 61 72 64"          // device
                                    "03 00 00 00 64 72 76"             // driver
                                    "05 00 00 00 75 73 62 3a 31"       // port
                                    "07 00 00 00 03 00 00 00 02 00 00 00 04 00 00 00"
                                    "00 00 6a ff ff ff 00 00 fa 00 00 00"
                                    "05 00 00 00 01 02 03 00 ff");
    const QByteArray bytes = recordOf(info);
    EXPECT_EQ(bytes.toHex(' '), expected.toHex(' '));

    // Read into settings without a printer: the record is made from the stored names and
    // bytes, without asking the driver.
    printers.defaultOne.reset();
    TPrintingInfo read;
    ASSERT_FALSE(read.Printer);
    MemoryStream in(bytes);
    read.ReadFromStream(in);
    // The reader must stop exactly at the end of the record, neither leaving bytes behind nor
    // asking for more.
    EXPECT_EQ(in.position(), bytes.size());
    ASSERT_TRUE(read.Printer);
    EXPECT_EQ(*read.Printer, cardPrinter());
    // Writing the settings out again compares every stored field at once, including those not
    // checked by name.
    EXPECT_EQ(recordOf(read), bytes);

    TPrintingInfo copy;
    copy.Assign(read);
    EXPECT_EQ(recordOf(copy), bytes);
    // Assigning settings without a printer drops the printer.
    TPrintingInfo empty;
    // The source has no printer because the default was reset before it was constructed.
    copy.Assign(empty);
    EXPECT_FALSE(copy.Printer);
}

TEST(PrintingInfoTest, MirrorAndBitmapStayConsistent)
{
    ScriptedPrinters printers;
    TPrintingInfo info;
    info.SetMirrorPrinting(true);
    EXPECT_TRUE(info.GetBitmapPrinting());
    // The rule works both ways: mirroring switches bitmap printing on, and switching bitmap
    // printing off takes mirroring with it.
    info.SetBitmapPrinting(false);
    EXPECT_FALSE(info.GetMirrorPrinting());

    // A stored record with the mirror bit and without the bitmap bit.
    MemoryStream stream;
    TPrintingInfo plain;
    plain.WriteToStream(stream);
    QByteArray bytes = stream.data();
    // Replaces the whole lowest flag byte, so only the mirror bit is left in it. The setters
    // cannot produce this state, so reading has to restore the rule itself.
    bytes[0] = char(0x04);
    MemoryStream in(bytes);
    TPrintingInfo read;
    read.ReadFromStream(in);
    EXPECT_TRUE(read.GetMirrorPrinting());
    EXPECT_TRUE(read.GetBitmapPrinting());
}

TEST(PrintingInfoTest, DamagedRecordLeavesTheSettingsAlone)
{
    ScriptedPrinters printers;
    printers.defaultOne = cardPrinter();
    TPrintingInfo source;
    source.Count = 9;
    const QByteArray good = recordOf(source);

    QByteArray huge = good;
    // The record ends with a four-byte count and five settings bytes, so the count starts nine
    // bytes from the end. The new value is 0x40000000, about a thousand million bytes, with only
    // five present.
    huge.replace(good.size() - 9, 4, hex("00 00 00 40")); // settings byte count far too large
    QByteArray negative = good;
    negative.replace(good.size() - 9, 4, hex("ff ff ff ff"));
    std::vector<QByteArray> bad = {huge, negative};
    // The record is 65 bytes long. The cuts leave nothing, the flags alone, one byte of the port's
    // length, everything before Copies, and all but the last settings byte.
    for (qsizetype n : {qsizetype(0), qsizetype(4), qsizetype(20), qsizetype(40), good.size() - 1})
        bad.push_back(good.left(n));
    for (const QByteArray& bytes : bad) {
        TPrintingInfo info;
        // The constructor took the default printer. Clearing it, and using a Count other than the
        // stored 9, makes a partly applied record visible: Count comes before the damaged settings
        // length, so a reader that assigned fields as it went would already have changed it.
        info.Printer.reset();
        info.Count = 5;
        MemoryStream in(bytes);
        EXPECT_THROW(info.ReadFromStream(in), Exception);
        EXPECT_EQ(info.Count, 5);
        EXPECT_FALSE(info.Printer);
    }
}

TEST(PrintingInfoTest, AdjustToSheet)
{
    ScriptedPrinters printers;
    struct Case {
        int slotCount;
        bool separate, back;
        // -1 stands for no count from the caller, which leaves the choice to the layout.
        int given;
        int count, sideMode;
    } cases[] = {
        {1, false, false, -1, 1, 0},  // one design on a single-label paper
        {10, false, false, -1, 10, 0}, // one design for every slot
        {10, true, false, -1, 1, 0},  // a design per slot: one sheet
        {10, true, true, -1, 1, 3},   // two-sided: both sides
        {10, false, false, 4, 4, 0},  // a count given by the caller
    };
    for (const Case& c : cases) {
        TPrintingInfo info;
        // Starting values that no case expects, so a Count or Repeat left untouched fails.
        info.Count = 77;
        info.Repeat = 5;
        Layout layout(c.slotCount, c.separate, c.back);
        info.AdjustToSheet(layout, c.given);
        // The case's inputs are printed without separators on a failure: the second row shows as
        // 1000-1.
        EXPECT_EQ(info.Count, c.count) << c.slotCount << c.separate << c.back << c.given;
        EXPECT_EQ(info.Repeat, 1);
        EXPECT_EQ(info.SideMode, c.sideMode);
    }
}

TEST(PrintingInfoTest, ApplyPrinterSelectsTheStoredPrinterAndShowsAFailure)
{
    ScriptedPrinters printers;
    ScriptedUserPrompts prompts;
    TPrintingInfo info;
    info.ApplyPrinter(); // no printer: nothing to select
    EXPECT_TRUE(printers.selected.empty());

    info.Printer = cardPrinter();
    info.ApplyPrinter();
    ASSERT_EQ(printers.selected.size(), 1u);
    EXPECT_EQ(printers.current, cardPrinter());
    EXPECT_TRUE(prompts.log().empty());

    printers.refusal = QStringLiteral("プリンタ Card usb:1 が見つかりません");
    // The exception from the refused selection must not leave ApplyPrinter. Its text reaches the
    // user as a single prompt, and the settings keep their printer for another try.
    info.ApplyPrinter();
    ASSERT_EQ(prompts.texts(), QStringList{printers.refusal});
    EXPECT_EQ(*info.Printer, cardPrinter());
}

namespace {
class OwnPrintingInfo : public TPrintingInfo {
public:
    void ApplyPrinter() override { ++applied; }
    int applied = 0;
};
} // namespace

TEST(PrintingInfoTest, ManagerMakesTheInstalledClass)
{
    ScriptedPrinters printers;
    TPrInfoManager& manager = PrInfoManager();
    // The manager is reached through a shared accessor, so the factory is kept here and put back
    // at the end; otherwise later tests would get the replacement class.
    const TPrInfoManager::Factory before = manager.GetFactory();
    EXPECT_EQ(typeid(*manager.CreateInfo()), typeid(TPrintingInfo));
    manager.SetInfoClass<OwnPrintingInfo>();
    std::unique_ptr<TPrintingInfo> info = manager.CreateInfo();
    // An EXPECT rather than an ASSERT, so a mismatch does not return before the factory is
    // restored.
    EXPECT_EQ(typeid(*info), typeid(OwnPrintingInfo));
    manager.SetFactory(before);
}
