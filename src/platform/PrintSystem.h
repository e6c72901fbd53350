#pragma once
// The print system: the installed printers with their papers, trays and resolutions, their
// default device settings, and print jobs. The real system is the CUPS server (through
// libcups) plus a built-in printer that writes PDF files and is always there, so that the
// program can print on a machine without a print queue. Tests install the scripted system,
// which logs every call and renders every page into an image.
//
// Lengths are hundredths of a millimetre unless named otherwise.

#include "platform/DeviceSettings.h"
#include "platform/Exception.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

VREL_DECLARE_EXCEPTION(EPrintSystemError, Exception)

// One printer of the list.
struct PrinterInfo {
    QString name;        // the queue name, used as the device name
    QString driver;      // make and model
    QString comment;     // the printer's description
    QString port;        // the device URI without user name and password
    bool isDefault = false;
    bool builtIn = false;  // the built-in PDF-file printer
    // Attribute flags in the numbering of the original program's printer attributes
    // (0x4 default, 0x40 local, 0x10 network).
    uint32_t attributes = 0;

    friend bool operator==(const PrinterInfo&, const PrinterInfo&) = default;
};

struct PaperInfo {
    int16_t id = 0;        // paper id (standard sizes keep the original program's numbers)
    Cp932String name;      // display name, at most 63 bytes
    QString keyword;       // the print server's name
    int width = 0;         // hundredths of a millimetre, portrait
    int height = 0;
    int left = 0, top = 0, right = 0, bottom = 0;  // unprintable margins
};

struct BinInfo {
    int16_t id = 0;        // paper source id
    Cp932String name;      // display name, at most 23 bytes
    QString keyword;       // the print server's name
};

struct PrinterCapabilities {
    QList<PaperInfo> papers;
    QList<BinInfo> bins;
    int dpiX = 600;
    int dpiY = 600;
    bool copies = true;       // the printer (server) makes copies itself
    bool collate = true;
    bool orientation = true;
    int defaultPaper = 0;     // index into papers
    int defaultBin = 0;       // index into bins
    QString trayOption;       // the job option that selects a tray (empty: found when sent)
};

// A setting the printer's description offers beyond paper, tray and orientation: a choice
// of one of several values, or a switch.
struct PrinterOption {
    enum Kind { PickOne, Boolean };
    QString keyword;          // the option's name in a job
    QString text;             // what the user reads
    Kind kind = PickOne;
    QStringList choices;      // the values in a job; a switch has its "off" value first
    QStringList choiceTexts;  // what the user reads, one per choice
    QString defaultChoice;
    bool resolution = false;  // the choices are resolutions ("600dpi", "300x600dpi")

    friend bool operator==(const PrinterOption&, const PrinterOption&) = default;
};

// Two choices that cannot be set together; an empty choice stands for any choice but an
// "off" one (None, False, Off).
struct OptionConstraint {
    QString option1, choice1, option2, choice2;
    friend bool operator==(const OptionConstraint&, const OptionConstraint&) = default;
};

struct PrinterOptions {
    QList<PrinterOption> options;
    QList<OptionConstraint> constraints;

    const PrinterOption* find(const QString& keyword) const;
    // The first constraint the choices (option → choice; options not named take their
    // defaults) break, as the two options' keywords; nothing when all may stand together.
    std::optional<std::pair<QString, QString>> conflict(const QHash<QString, QString>& choices) const;
    // A resolution choice in dots per inch; false when the text is none.
    static bool parseResolution(const QString& text, int& x, int& y);
};

// What a job is sent with.
struct PrintJobRequest {
    QString printer;
    QString title;
    QString pdfFile;          // the printed pages
    DeviceSettings settings;  // paper and tray
    int copies = 1;
    bool collate = false;
    QString outputFile;       // built-in PDF printer: where to write; empty → documents folder
    QString trayOption;       // the printer's option for the tray (empty: asked when sent)
};

// The pages of one document while it is printed: a painter whose origin is the printable
// area of the page, in device pixels at the printer's resolution.
class PrintTarget {
public:
    virtual ~PrintTarget() = default;
    virtual QPainter& painter() = 0;
    virtual void newPage() = 0;
    // Ends the document and hands it to the printer; answers the job id (0 when the printer
    // has none). Raises EPrintSystemError when the printer refuses it.
    virtual int finish() = 0;
    // Drops the document (and withdraws a job already handed over).
    virtual void abort() = 0;
    // The file a finished document was written to (a printer that writes files), else empty.
    virtual QString writtenFile() const { return QString(); }
};

// The page a target draws on, in device pixels, and the same page in the paper's own
// lengths, which do not depend on the resolution.
struct PageGeometry {
    int dpiX = 600, dpiY = 600;
    QSize physical;        // the whole sheet
    QRect printable;       // the printable area within it
    QString paperKeyword;
    QSizeF paperMm;        // the sheet in millimetres, as printed (orientation applied)
    // The sheet and its printable area in hundredths of a millimetre, as printed, exactly as
    // the printer describes the paper.
    QSize paperHmm;
    QRect printableHmm;
};

// Watches the printers for changes while it lives.
class PrinterWatch {
public:
    virtual ~PrinterWatch() = default;
    // Looks at the printers again soon, without waiting for the next regular look.
    virtual void lookNow() {}
};

class PrintSystem {
public:
    virtual ~PrintSystem() = default;

    // The answers below are asked of the system once and remembered until refresh(): asking
    // a print server for its queues and reading a printer description take a request each.
    // Every printer, the built-in one included. Exactly one is the default.
    QList<PrinterInfo> printers();
    // Papers, trays and resolution; raises EPrintSystemError for an unknown printer.
    PrinterCapabilities capabilities(const QString& printer);
    // The driver's current settings of a printer.
    DeviceSettings defaultSettings(const QString& printer);
    // The further options the printer's description offers (none for the built-in printer).
    PrinterOptions options(const QString& printer);
    // Forgets what was asked, so that the next question goes to the system again.
    void refresh();
    // Starts asking for the printers ahead of their first use, on a thread of its own where
    // the system can be asked from any thread (else nothing happens): printers() then takes
    // that answer, waiting for it if need be.
    void prefetchPrinters();

    // Watches for printers added, removed or changed (the default too) from a thread of its
    // own, looking every intervalMs; `changed` is called on that thread whenever a look
    // differs from the one before (the first look is compared with `known` when given).
    // Nothing when the system cannot be watched.
    virtual std::unique_ptr<PrinterWatch> watchPrinters(std::function<void()> changed, int intervalMs,
                                                        const std::optional<QList<PrinterInfo>>& known);
    // Starts a document on a printer.
    virtual std::unique_ptr<PrintTarget> openDocument(const PrintJobRequest& job, const PageGeometry& page) = 0;
    // Withdraws a job handed over earlier; false when it could not be withdrawn.
    virtual bool cancelJob(const QString& printer, int jobId) = 0;

    // The system in use: the installed one, or the CUPS system.
    static PrintSystem& instance();
    // Installs a system (not owned); nullptr returns to the CUPS system.
    static void setInstance(PrintSystem* system);

    // Paper names as stored: cut to 63 bytes (papers) or 23 bytes (trays) of code page 932.
    static Cp932String paperName(const QString& text);
    static Cp932String binName(const QString& text);
    // The device URI without a user name and password.
    static QString portFromUri(const QString& uri);
    // The original program's number of a standard paper (PWG or PPD name), 0 when none.
    static int16_t standardPaperId(const QString& keyword);
    // The original program's number of a tray keyword, 0 when none.
    static int16_t standardBinId(const QString& keyword);
    // Device settings that select the given paper and tray of these capabilities.
    static DeviceSettings settingsFor(const PrinterInfo& printer, const PrinterCapabilities& caps,
                                      int paperIndex, int binIndex);

protected:
    // The questions as they go to the system.
    virtual QList<PrinterInfo> queryPrinters() = 0;
    virtual PrinterCapabilities queryCapabilities(const QString& printer) = 0;
    // The settings that select the printer's default paper and tray.
    virtual DeviceSettings queryDefaultSettings(const QString& printer);
    virtual PrinterOptions queryOptions(const QString& printer);
    // Whether queryPrinters() may run on another thread than the program's.
    virtual bool queriesPrintersOnAnyThread() const { return false; }

private:
    std::optional<QList<PrinterInfo>> m_printers;
    std::future<QList<PrinterInfo>> m_prefetched;
    QHash<QString, PrinterOptions> m_options;
    QHash<QString, PrinterCapabilities> m_capabilities;
    QHash<QString, DeviceSettings> m_settings;
};

// The built-in printer's fixed identity.
namespace BuiltInPdfPrinter {
QString name();                       // "PDFファイル"
QString driver();                     // "PDF FILE WRITER"
PrinterCapabilities capabilities();   // standard papers, no margins, 600 dpi
}

// libcups and the built-in PDF printer.
class CupsPrintSystem : public PrintSystem {
public:
    ~CupsPrintSystem() override;
    std::unique_ptr<PrintTarget> openDocument(const PrintJobRequest& job, const PageGeometry& page) override;
    bool cancelJob(const QString& printer, int jobId) override;
    // A worker thread asks the server for its queues every intervalMs.
    std::unique_ptr<PrinterWatch> watchPrinters(std::function<void()> changed, int intervalMs,
                                                const std::optional<QList<PrinterInfo>>& known) override;

    // Sends a PDF file as a job; answers its id. Raises EPrintSystemError with the server's
    // message when the server refuses it.
    static int submitPdf(const PrintJobRequest& job);

protected:
    QList<PrinterInfo> queryPrinters() override;
    PrinterCapabilities queryCapabilities(const QString& printer) override;
    PrinterOptions queryOptions(const QString& printer) override;
    // The server is asked on a connection of the asking thread's own.
    bool queriesPrintersOnAnyThread() const override { return true; }
};

// A scripted print system for tests: a fixed list of printers, every question that reaches it
// (past the remembered answers) and every job call logged, every page rendered into an image.
// Adding, removing or changing a printer drops the remembered answers.
class ScriptedPrintSystem : public PrintSystem {
public:
    struct Printer {
        PrinterInfo info;
        PrinterCapabilities caps;
        PrinterOptions options;
    };
    struct Job {
        PrintJobRequest request;
        PageGeometry page;
        std::vector<QImage> pages;
        int id = 0;
        bool finished = false;
        bool aborted = false;
    };

    ScriptedPrintSystem();              // installs itself
    ~ScriptedPrintSystem() override;    // restores the previous system

    // A printer with the given papers (w, h, margins) at 600 dpi; the first added is the
    // default unless another is marked.
    void addPrinter(const PrinterInfo& info, const PrinterCapabilities& caps);
    void removePrinter(const QString& name);
    // The options a printer's description offers.
    void setOptions(const QString& name, const PrinterOptions& options);
    void setDefault(const QString& name);
    // The next finish() raises this message (once).
    void failNextSubmission(const QString& message) { m_failNext = message; }
    // Tells every watch that the printers changed, as the system's own watcher would.
    void announceChange();

    const QStringList& log() const { return m_log; }
    void clearLog() { m_log.clear(); }
    // Adds a line of the test's own to the log, so that one log shows everything in order.
    void note(const QString& line) { m_log.append(line); }
    const std::vector<Job>& jobs() const { return m_jobs; }

    std::unique_ptr<PrintTarget> openDocument(const PrintJobRequest& job, const PageGeometry& page) override;
    bool cancelJob(const QString& printer, int jobId) override;
    std::unique_ptr<PrinterWatch> watchPrinters(std::function<void()> changed, int intervalMs,
                                                const std::optional<QList<PrinterInfo>>& known) override;

protected:
    QList<PrinterInfo> queryPrinters() override;
    PrinterCapabilities queryCapabilities(const QString& printer) override;
    DeviceSettings queryDefaultSettings(const QString& printer) override;
    PrinterOptions queryOptions(const QString& printer) override;

private:
    friend class ScriptedTarget;
    friend class ScriptedWatch;
    const Printer* find(const QString& name) const;

    QList<Printer> m_printers;
    QStringList m_log;
    std::vector<Job> m_jobs;
    QString m_failNext;
    int m_nextId = 1;
    PrintSystem* m_previous = nullptr;
    std::vector<std::function<void()>*> m_watches;
};
