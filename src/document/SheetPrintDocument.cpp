#include "document/SheetPrintDocument.h"

#include "base/Helpers.h"
#include "document/SheetObject.h"

namespace {

TFloatPoint paperSizeOf(const TSheetObject& sheet)
{
    const TPaperType& paper = sheet.GetPaperType();
    const float w = paper.Size.GetX().GetMillimeters();
    const float h = paper.Size.GetY().GetMillimeters();
    return sheet.IsRotated() ? TFloatPoint{h, w} : TFloatPoint{w, h};
}

// Shows the hourglass while it lives (nested with other users of the wait cursor).
struct WaitCursor {
    WaitCursor() { BeginWaitCursor(); }
    ~WaitCursor() { EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

TPrintDocument::TPrintDocument(TSheetObject& sheet)
    : TSimplePrintDocument(sheet.GetPrintingInfo(), paperSizeOf(sheet), 1), m_sheet(&sheet)
{
}

void TPrintDocument::SetPageIndex(int index)
{
    m_pageIndex = index;
    m_recordings[0].reset();
    m_recordings[1].reset();
}

std::shared_ptr<I_GraphicsRecorder> TPrintDocument::GetPageDrawing(int side)
{
    const int s = side == 1 ? 1 : 0;
    if (m_recordings[s])
        return m_recordings[s];
    auto recorder = std::make_shared<TGraphicsRecorder>();
    {
        WaitCursor wait;
        m_sheet->EmitPageElements(*recorder, false, m_pageIndex, s == 1);
        const TPrintingInfo& info = *m_info;
        const TPaperType& paper = m_sheet->GetPaperType();
        // Frames and marks lie where the side's cards lie: the back cards, and so their frames
        // and marks, are mirrored left to right only when the sheet lays its backs out mirrored.
        const bool mirrored = s == 1 && m_sheet->Mirrored;
        if (info.FramePrinting)
            paper.AddPrintFrames(*recorder, m_sheet->IsRotated(), TFloatPoint{0, 0}, mirrored);
        if (info.CropMarks)
            paper.AddCropMarks(*recorder, m_sheet->IsRotated(), TFloatPoint{0, 0}, mirrored);
    }
    // Kept only once it is whole, so that a failed recording is made again next time.
    m_recordings[s] = recorder;
    return recorder;
}
