#include "printing/PrintingInfo.h"

#include "base/StreamPrimitives.h"
#include "platform/Application.h"
#include "printing/PaperType.h"

namespace {

enum : quint32 {
    BitFrame = 1u << 0,
    BitBitmap = 1u << 1,
    BitMirror = 1u << 2,
    BitFlag3 = 1u << 3,
    BitCollated = 1u << 4,
    BitCropMarks = 1u << 5,
    SideShift = 6,
    SideMask = 3u << SideShift,
    BitAllFronts = 1u << 8,
    BitConfirmSide = 1u << 9,
    BitReverse = 1u << 10,
};

} // namespace

TPrintingInfo::TPrintingInfo()
{
    if (PrinterAccess* access = PrinterAccess::installed()) {
        // A printer that cannot be asked leaves the sheet without one, as when none is installed.
        try {
            Printer = access->defaultPrinter();
        } catch (const Exception&) {
            Printer.reset();
        }
    }
}

void TPrintingInfo::SetBitmapPrinting(bool value)
{
    m_bitmapPrinting = value;
    if (!value)
        m_mirrorPrinting = false;
}

void TPrintingInfo::SetMirrorPrinting(bool value)
{
    m_mirrorPrinting = value;
    if (value)
        m_bitmapPrinting = true;
}

void TPrintingInfo::WriteToStream(ByteStream& stream) const
{
    quint32 flags = 0;
    if (FramePrinting)
        flags |= BitFrame;
    if (m_bitmapPrinting)
        flags |= BitBitmap;
    if (m_mirrorPrinting)
        flags |= BitMirror;
    if (Flag3)
        flags |= BitFlag3;
    if (CollatedCopies)
        flags |= BitCollated;
    if (CropMarks)
        flags |= BitCropMarks;
    flags |= (quint32(SideMode) << SideShift) & SideMask;
    if (AllFrontsFirst)
        flags |= BitAllFronts;
    if (ConfirmSideChange)
        flags |= BitConfirmSide;
    if (ReverseOrder)
        flags |= BitReverse;
    WriteInteger(stream, qint32(flags));

    const StoredPrinter none;
    const StoredPrinter& printer = Printer ? *Printer : none;
    WriteString(stream, printer.device);
    WriteString(stream, printer.driver);
    WriteString(stream, printer.port);
    WriteInteger(stream, StartNumber);
    WriteInteger(stream, Count);
    WriteInteger(stream, Repeat);
    WriteInteger(stream, Copies);
    TopAdjustment.SaveToStream(stream);
    LeftAdjustment.SaveToStream(stream);
    WriteInteger(stream, qint32(printer.settings.size()));
    stream.write(printer.settings);
}

void TPrintingInfo::ReadFromStream(ByteStream& stream)
{
    // Everything is read first, so that a damaged record leaves the settings as they were.
    const quint32 flags = quint32(ReadInteger(stream));
    StoredPrinter printer;
    printer.device = ReadString(stream);
    printer.driver = ReadString(stream);
    printer.port = ReadString(stream);
    const qint32 start = ReadInteger(stream);
    const qint32 count = ReadInteger(stream);
    const qint32 repeat = ReadInteger(stream);
    const qint32 copies = ReadInteger(stream);
    TCoordValue top, left;
    top.LoadFromStream(stream);
    left.LoadFromStream(stream);
    const qint32 settingsSize = ReadInteger(stream);
    if (settingsSize < 0 || settingsSize > stream.remaining())
        throw EDataFileException(DataTexts::badStructure());
    printer.settings = stream.readBytes(settingsSize);

    FramePrinting = flags & BitFrame;
    m_bitmapPrinting = (flags & BitBitmap) || (flags & BitMirror);
    m_mirrorPrinting = flags & BitMirror;
    Flag3 = flags & BitFlag3;
    CollatedCopies = flags & BitCollated;
    CropMarks = flags & BitCropMarks;
    SideMode = int((flags & SideMask) >> SideShift);
    AllFrontsFirst = flags & BitAllFronts;
    ConfirmSideChange = flags & BitConfirmSide;
    ReverseOrder = flags & BitReverse;
    StartNumber = start;
    Count = count;
    Repeat = repeat;
    Copies = copies;
    TopAdjustment = top;
    LeftAdjustment = left;
    Printer = std::move(printer);
}

void TPrintingInfo::Assign(const TPrintingInfo& other)
{
    FramePrinting = other.FramePrinting;
    m_bitmapPrinting = other.m_bitmapPrinting;
    m_mirrorPrinting = other.m_mirrorPrinting;
    Flag3 = other.Flag3;
    CropMarks = other.CropMarks;
    SideMode = other.SideMode;
    AllFrontsFirst = other.AllFrontsFirst;
    ConfirmSideChange = other.ConfirmSideChange;
    ReverseOrder = other.ReverseOrder;
    StartNumber = other.StartNumber;
    Count = other.Count;
    TopAdjustment = other.TopAdjustment;
    LeftAdjustment = other.LeftAdjustment;
    Repeat = other.Repeat;
    Printer = other.Printer;
    Copies = other.Copies;
    CollatedCopies = other.CollatedCopies;
}

void TPrintingInfo::AdjustToSheet(const I_SheetLayout& sheet, int cardCount)
{
    if (cardCount == -1)
        cardCount = sheet.HasSeparateCards() ? 1 : sheet.GetLayoutPaperType().GetLabelCount();
    Count = cardCount;
    Repeat = 1;
    if (sheet.HasBackSide())
        SideMode = SideBoth;
}

void TPrintingInfo::ApplyPrinter()
{
    if (!Printer)
        return;
    PrinterAccess* access = PrinterAccess::installed();
    if (!access)
        return;
    const StoredPrinter printer = *Printer;
    runGuarded([&] { access->selectPrinterRecord(printer); });
}

TPrInfoManager& PrInfoManager()
{
    static TPrInfoManager manager;
    return manager;
}
