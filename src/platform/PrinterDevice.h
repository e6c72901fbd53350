#pragma once
// The program's printer object: the printer jobs go to, its device settings, and the
// document being printed. Pages are painted with a QPainter whose origin is the printable
// area of the page, in device pixels at the printer's resolution (as on a printer device
// context). endDoc hands the document to the print system; abort drops it.

#include "platform/DeviceSettings.h"
#include "platform/PrintSystem.h"

#include <QPoint>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>

class QPainter;

class PrinterDevice {
public:
    PrinterDevice();
    ~PrinterDevice();
    PrinterDevice(const PrinterDevice&) = delete;
    PrinterDevice& operator=(const PrinterDevice&) = delete;

    // The program's one printer object.
    static PrinterDevice& global();

    // Switches to a printer with the given settings (the driver's own when none are given).
    // Raises EPrintSystemError while a document is open or when the printer is unknown.
    void setPrinter(const QString& name, const std::optional<DeviceSettings>& settings = std::nullopt);
    const QString& printerName() const { return m_name; }
    const DeviceSettings& settings() const { return m_settings; }
    void setSettings(const DeviceSettings& settings) { m_settings = settings; }
    const PrinterCapabilities& capabilities() const { return m_caps; }

    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    int numCopies() const { return m_copies; }
    void setNumCopies(int copies) { m_copies = copies < 1 ? 1 : copies; }
    bool collate() const { return m_collate; }
    void setCollate(bool collate) { m_collate = collate; }
    bool landscape() const { return m_settings.landscape(); }
    void setLandscape(bool landscape);
    // The printer makes copies itself.
    bool canCopy() const { return m_caps.copies; }
    // The built-in PDF printer writes here (empty: a file named after the title in the
    // documents folder, under a name no file has yet).
    void setOutputFile(const QString& path) { m_outputFile = path; }
    const QString& outputFile() const { return m_outputFile; }
    // The file the last document went to (built-in PDF printer), else empty.
    const QString& lastOutputFile() const { return m_lastOutputFile; }
    // The printer jobs go to: the one set, else the default printer (which becomes the set
    // one). Raises EPrintSystemError when there is no printer.
    const QString& currentPrinterName();

    void beginDoc();
    void newPage();
    // Ends and submits the document; answers the job id. A refused submission raises
    // EPrintSystemError and leaves no document open.
    int endDoc();
    // Drops an open document; with none open, withdraws the last job submitted.
    void abort();
    bool printing() const { return m_target != nullptr; }
    int pageNumber() const { return m_page; }
    int lastJobId() const { return m_lastJob; }

    // Raises EPrintSystemError when no document is open.
    QPainter& painter();

    // The resolution the settings choose, else the printer's own.
    int dpiX() const;
    int dpiY() const;
    // The page as the settings select it.
    PageGeometry geometry() const;
    // The printable area's offset from the sheet's corner, in device pixels.
    QPoint printingOffset() const { return geometry().printable.topLeft(); }
    QSize pageSize() const { return geometry().printable.size(); }
    QSize physicalSize() const { return geometry().physical; }

private:
    void ensurePrinter();

    QString m_name;
    DeviceSettings m_settings;
    PrinterCapabilities m_caps;
    QString m_title;
    QString m_outputFile;
    QString m_lastOutputFile;
    int m_copies = 1;
    bool m_collate = false;
    std::unique_ptr<PrintTarget> m_target;
    int m_page = 0;
    int m_lastJob = 0;
    QString m_lastJobPrinter;
};
