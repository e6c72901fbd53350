#pragma once
// The print document of a sheet: what the printing engine and the preview print. It gives the
// sheet's printing settings and paper size, one page, and for each side a recording of that
// side's cards with the paper type's print frames and crop marks added when the settings ask
// for them. Recordings are made when first asked for and kept until the page changes.

#include "printing/PrintCommander.h"

#include <memory>

class TSheetObject;

class TPrintDocument : public TSimplePrintDocument {
public:
    // The sheet (not owned) must outlive the document.
    explicit TPrintDocument(TSheetObject& sheet);

    // Also drops both recordings, even when the index stays the same.
    void SetPageIndex(int index) override;
    // Side 0 front, 1 back; anything else is the front.
    std::shared_ptr<I_GraphicsRecorder> GetPageDrawing(int side) override;

    TSheetObject& Sheet() { return *m_sheet; }

private:
    TSheetObject* m_sheet;
    std::shared_ptr<TGraphicsRecorder> m_recordings[2];
};
