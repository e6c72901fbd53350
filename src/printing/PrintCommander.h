#pragma once
// The printing engine: turns a print document (page recordings) into print jobs on the
// current printer. It picks how pages are rendered (straight, through band bitmaps, or
// mirrored), runs the pages in the order the printing settings ask for, makes the copies,
// prompts at every change of side in manual two-sided printing, reports progress and stops
// when the user cancels.

#include "base/FloatGeometry.h"
#include "base/GraphicsRecorder.h"
#include "platform/Exception.h"

#include <QImage>
#include <QString>
#include <functional>
#include <memory>

class TPrintingInfo;
class PrinterDevice;
class TPrinterControl;
class TPrintCommander;

// Raised to leave a job when the user cancels or declines a change of side.
VREL_DECLARE_EXCEPTION(EAbortPrint, Exception)

// What the engine prints.
class I_PrintDocument {
public:
    virtual ~I_PrintDocument() = default;
    virtual TPrintingInfo& GetPrintingInfo() = 0;
    // Width and height of the paper in millimetres.
    virtual TFloatPoint GetPaperSize() = 0;
    virtual int GetPageCount() = 0;
    virtual int GetPageIndex() = 0;
    virtual void SetPageIndex(int index) = 0;  // 0-based
    // The recording of one side (0 front, 1 back) of the selected page.
    virtual std::shared_ptr<I_GraphicsRecorder> GetPageDrawing(int side) = 0;
};

// A document answering the first five operations from its fields.
class TSimplePrintDocument : public I_PrintDocument {
public:
    TSimplePrintDocument(TPrintingInfo& info, TFloatPoint paperSize, int pageCount)
        : m_info(&info), m_paperSize(paperSize), m_pageCount(pageCount) {}

    TPrintingInfo& GetPrintingInfo() override { return *m_info; }
    TFloatPoint GetPaperSize() override { return m_paperSize; }
    int GetPageCount() override { return m_pageCount; }
    int GetPageIndex() override { return m_pageIndex; }
    void SetPageIndex(int index) override { m_pageIndex = index; }

protected:
    TPrintingInfo* m_info;
    TFloatPoint m_paperSize;
    int m_pageCount;
    int m_pageIndex = 0;
};

class TPrintingStrategy {
public:
    // Reads the printer's resolution (the smaller of x and y) and printing offset; the
    // strategy's origin is the given adjustment less that offset.
    TPrintingStrategy(TPrintCommander& commander, TFloatPoint origin);
    virtual ~TPrintingStrategy() = default;
    virtual void PrintPage(I_GraphicsRecorder& recording, int pageIndex, bool first) = 0;

    int Resolution() const { return m_dpi; }
    TFloatPoint Origin() const { return m_origin; }

protected:
    TPrintCommander& m_commander;
    int m_dpi;
    TFloatPoint m_origin;
};

class TNormalPrintingStrategy : public TPrintingStrategy {
public:
    using TPrintingStrategy::TPrintingStrategy;
    void PrintPage(I_GraphicsRecorder& recording, int pageIndex, bool first) override;
};

// Renders the page band by band into a 24-bit bitmap of about a million bytes and sends
// each band to the printer.
class TBitmapPrintingStrategy : public TPrintingStrategy {
public:
    TBitmapPrintingStrategy(TPrintCommander& commander, TFloatPoint origin);
    void PrintPage(I_GraphicsRecorder& recording, int pageIndex, bool first) override;
    // Renders the band whose top row (page pixels) is given into the band bitmap.
    virtual void RenderBand(I_GraphicsRecorder& recording, int top);

    int PageHeight() const { return m_pageHeight; }
    int BandHeight() const { return m_bandHeight; }
    const QImage& Band() const { return m_band; }

    // The band sizes for a paper (tenths of a millimetre) at a resolution: page height in
    // pixels, band width and band height (at least one row).
    struct BandLayout {
        int pageHeight;
        int bandWidth;
        int bandHeight;
    };
    static BandLayout Layout(int widthTenthsMm, int heightTenthsMm, int dpi);
    // The smallest rectangle of a band that holds every pixel that is not white; empty for a
    // blank band.
    static QRect InkBox(const QImage& band);

protected:
    void renderInto(I_GraphicsRecorder& recording, int top, TFloatPoint offset);
    void sendBand(int top);

    int m_pageHeight = 0;
    int m_bandHeight = 0;
    QImage m_band;
};

class TMirrorPrintingStrategy : public TBitmapPrintingStrategy {
public:
    using TBitmapPrintingStrategy::TBitmapPrintingStrategy;
    void RenderBand(I_GraphicsRecorder& recording, int top) override;
};

class TPrintCommander {
public:
    // Counts are 64-bit: copies (up to 99 999 999) times pages times sides exceed 32 bits.
    using ProgressEvent = std::function<void(TPrintCommander& sender, qint64 done, qint64 total)>;

    // Prints on the given printer device; the current printer comes from the printer control.
    explicit TPrintCommander(PrinterDevice* device = nullptr, TPrinterControl* control = nullptr);
    virtual ~TPrintCommander();

    // Answers the number of pages printed, or 0 when the job was cancelled or failed (the
    // failure is shown). A Print started while one runs is ignored and answers 0.
    int Print(const std::shared_ptr<I_PrintDocument>& document);
    // True when the caller may close: nothing is printing, or the user agreed to stop.
    bool QueryCancel();

    ProgressEvent OnPageProgress;
    ProgressEvent OnBandProgress;
    // The design's name: the PDF file printer suggests it as the file's name (the job's title
    // when empty).
    QString DocumentName;

    // The folder the PDF file printer's save dialog starts in: the last one a file was saved
    // in (the documents folder at first).
    static QString PdfFolder();
    static void SetPdfFolder(const QString& folder);

    PrinterDevice& Device() { return *m_device; }
    TPrinterControl& Control() { return *m_control; }
    bool Active() const { return m_active; }
    bool DocumentOpen() const { return m_open; }
    // The current printer's paper as selected (tenths of a millimetre, portrait), or (0, 0).
    QPoint SelectedPaperSize();
    // The printer makes copies itself.
    bool PrinterMakesCopies();

    virtual std::unique_ptr<TPrintingStrategy> CreateStrategy(TFloatPoint origin);
    virtual void SetCopies(int copies);
    virtual void PageProgress(qint64 done, qint64 total);
    virtual void BandProgress(qint64 done, qint64 total);

protected:
    QString CurrentDriverName();
    QString CurrentPortName();
    // Shows a failure of the job (a plain message box).
    void ShowFailure(const QString& message);

private:
    void BeginDocument();
    void EndDocument();
    // On the PDF file printer: asks where the next document goes (raises EAbortPrint when the
    // user cancels); without a user to ask, picks a new file in the last folder and has
    // EndDocument say where it went.
    void ChooseOutputFile();
    void AbortDocument();
    void PrintCollated();
    void PrintUncollated();
    void PrintAllPages(int side);
    void PrintPagesBothSides(const QString& copyLabel);
    void PrintPageCopies(int page, int side);
    void PrintPage(int page, int side);
    void ConfirmSideChange(const QString& label);
    void Progress(const ProgressEvent& event, qint64 done, qint64 total);

    PrinterDevice* m_device;
    TPrinterControl* m_control;
    std::shared_ptr<I_PrintDocument> m_document;
    std::unique_ptr<TPrintingStrategy> m_strategy;
    bool m_firstPage = true;
    qint64 m_totalUnits = 0;
    qint64 m_doneUnits = 0;
    int m_increment = 1;
    bool m_open = false;
    bool m_active = false;
    bool m_running = false;
    int m_documents = 0;          // printer documents begun in this job
    bool m_reportFile = false;    // the next finished document's file is told, not asked
    QString m_callersOutput;      // the device's output file before the job
};

// The application's engine: the label printer's copy count is also written to WIN.INI, where
// its driver looks for it.
class TVrelPrintCommander : public TPrintCommander {
public:
    using TPrintCommander::TPrintCommander;
    void SetCopies(int copies) override;

    // The stand-in for the Windows folder's WIN.INI (in the user's settings folder).
    static QString WinIniPath();
    // Writes key=value into a section of an INI file, keeping everything else; false when the
    // file cannot be read or written.
    static bool WriteProfileInteger(const QString& path, const QString& section, const QString& key, int value);
};

// The driver name of the label printer that takes its copies from WIN.INI.
inline QString LabelPrinterDriver() { return QStringLiteral("QZ LABEL/CARD PRINTER"); }
