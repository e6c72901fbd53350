#pragma once
// The printers: the list of installed printers, the default printer, the current printer with
// its device settings, papers and trays, the stored printer that documents carry, and
// notifications when printers change. One object, PrinterControl(), owns it all.

#include "platform/ByteStream.h"
#include "platform/Cp932.h"
#include "platform/DeviceSettings.h"
#include "platform/Exception.h"
#include "platform/PrintSystem.h"
#include "printing/PrinterAccess.h"

#include <QObject>
#include <QPoint>
#include <memory>
#include <optional>
#include <vector>

class I_PrinterListener {
public:
    virtual ~I_PrinterListener() = default;
    virtual void PrinterListChanged() = 0;
    virtual void CurrentPrinterChanged() = 0;
    virtual void DefaultPrinterChanged() = 0;
};

class TPrinterListenerAdapter : public I_PrinterListener {
public:
    void PrinterListChanged() override {}
    void CurrentPrinterChanged() override {}
    void DefaultPrinterChanged() override {}
};

// A printer with its device settings, as documents store it.
class TPrinterRecord {
public:
    TPrinterRecord() = default;
    TPrinterRecord(Cp932String device, Cp932String driver, Cp932String port);

    Cp932String DeviceName;
    Cp932String DriverName;
    Cp932String PortName;

    // The device-settings bytes (empty when there are none).
    const QByteArray& DevMode() const { return m_devMode; }
    qint32 DevModeSize() const { return qint32(m_devMode.size()); }
    void SetDevMode(const QByteArray& bytes) { m_devMode = bytes; }
    // The settings as a value; nothing when the block is absent or damaged.
    std::optional<DeviceSettings> Settings() const { return DeviceSettings::fromBytes(m_devMode); }
    void SetSettings(const DeviceSettings& settings) { m_devMode = settings.toBytes(); }

    // Loads the driver's current settings of the printer.
    void LoadDriverSettings();

    // The settings block of the stored record: int32 byte count, then the bytes. A count that
    // is negative or reaches past the data is the data-file error.
    void ReadDevModeFromStream(ByteStream& stream);
    void WriteDevModeToStream(ByteStream& stream) const;

    // The supported-fields set: element i for the i-th settings flag in ascending order from
    // 0x1 to 0x40000000, leaving out 0x20, 0x40 and 0x80 (element 0 the orientation, element
    // 6 the paper source).
    static uint32_t FieldsToSet(uint32_t fields);
    uint32_t GetFields() const;

    // Orientation, when the driver supports it; else "Orientation not supported".
    bool GetLandscape() const;
    void SetLandscape(bool landscape);

    StoredPrinter ToStored() const;
    static TPrinterRecord FromStored(const StoredPrinter& stored);

    std::unique_ptr<TPrinterRecord> Clone() const { return std::make_unique<TPrinterRecord>(*this); }

private:
    DeviceSettings settingsOrThrow() const;
    QByteArray m_devMode;
};

// The papers of a printer: ids, sizes (x, y in tenths of a millimetre) and names.
class TPrinterPapers {
public:
    explicit TPrinterPapers(const PrinterCapabilities& caps);
    int Count() const { return int(m_ids.size()); }
    int16_t Id(int i) const { return m_ids.at(size_t(i)); }
    QPoint Size(int i) const { return m_sizes.at(size_t(i)); }
    const Cp932String& Name(int i) const { return m_names.at(size_t(i)); }
    int IndexOfId(int16_t id) const;
    // Printable margins in hundredths of a millimetre (left, top, right, bottom).
    QMargins Margins(int i) const { return m_margins.at(size_t(i)); }

private:
    std::vector<int16_t> m_ids;
    std::vector<QPoint> m_sizes;
    std::vector<Cp932String> m_names;
    std::vector<QMargins> m_margins;
};

// The paper sources of a printer.
class TPrinterBins {
public:
    explicit TPrinterBins(const PrinterCapabilities& caps);
    int Count() const { return int(m_ids.size()); }
    int16_t Id(int i) const { return m_ids.at(size_t(i)); }
    const Cp932String& Name(int i) const { return m_names.at(size_t(i)); }
    int IndexOfId(int16_t id) const;

private:
    std::vector<int16_t> m_ids;
    std::vector<Cp932String> m_names;
};

class TCurrentPrinter {
public:
    explicit TCurrentPrinter(std::unique_ptr<TPrinterRecord> record);

    TPrinterRecord& Record() { return *m_record; }
    const TPrinterRecord& Record() const { return *m_record; }
    const PrinterCapabilities& Capabilities();
    TPrinterPapers& Papers();
    TPrinterBins& Bins();

    // The list index of the selected paper (source), -1 when none matches.
    int GetSelectedPaper();
    void SelectPaper(int index);
    int GetSelectedBin();
    void SelectBin(int index);
    bool GetLandscape() const { return m_record->GetLandscape(); }
    void SetLandscape(bool landscape);
    // The selected paper's size in tenths of a millimetre, portrait; (0, 0) when none.
    QPoint SelectedPaperSize();

private:
    void applyToDevice();

    std::unique_ptr<TPrinterRecord> m_record;
    std::optional<PrinterCapabilities> m_caps;
    std::unique_ptr<TPrinterPapers> m_papers;
    std::unique_ptr<TPrinterBins> m_bins;
};

// The installed printers, as the print system lists them.
class TPrinterList {
public:
    void Refresh();
    int Count() const { return int(m_printers.size()); }
    const PrinterInfo& At(int index) const { return m_printers.at(index); }
    Cp932String Name(int index) const { return Cp932String::fromUnicode(At(index).name); }
    Cp932String DriverName(int index) const { return Cp932String::fromUnicode(At(index).driver); }
    Cp932String PortName(int index) const { return Cp932String::fromUnicode(At(index).port); }
    uint32_t Attributes(int index) const { return At(index).attributes; }
    // The attributes as a set: flags 0x1 .. 0x1000 to elements 0 .. 12 (element 2 default).
    uint32_t AttributeSet(int index) const { return Attributes(index) & 0x1FFF; }
    // By device, driver (empty matches any) and port; -1 when absent.
    int IndexOf(const Cp932String& device, const Cp932String& driver, const Cp932String& port) const;
    // The default printer's index; raises "通常使うプリンタが見つかりません。" when none.
    int DefaultIndex() const;
    int DefaultIndexOrNone() const;

    const QList<PrinterInfo>& Printers() const { return m_printers; }

private:
    QList<PrinterInfo> m_printers;
};

class TPrinterControl : public QObject, public PrinterAccess {
public:
    TPrinterControl();
    ~TPrinterControl() override;

    TPrinterList& Printers()
    {
        ensureList();
        return m_list;
    }
    int SelectedIndex() const { return m_selected; }
    void SelectPrinter(int index);
    // The current printer, built on first use; nullptr while no printer is installed.
    TCurrentPrinter* GetCurrentPrinter();
    // Makes a stored printer current (see the messages in the implementation).
    void SelectPrinterRecord(const TPrinterRecord& record);
    // The default printer with the driver's current settings; nothing when none.
    std::unique_ptr<TPrinterRecord> DefaultPrinterRecord();

    void AddListener(I_PrinterListener* listener);
    void RemoveListener(I_PrinterListener* listener);

    // Asks the print system for the printers again, and tells the listeners what changed;
    // errors are swallowed.
    void CheckPrinterChanges();
    // Has the print system watch for printer changes (it looks every interval from a thread
    // of its own, and at once whenever the program is activated); a change reaches
    // CheckPrinterChanges through the event loop.
    void StartWatching(int intervalMs = 3000);
    void StopWatching();

    // PrinterAccess
    std::optional<StoredPrinter> defaultPrinter() override;
    std::optional<StoredPrinter> currentPrinter() override;
    void selectPrinterRecord(const StoredPrinter& printer) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkChanges();
    void ensureList();

    TPrinterList m_list;
    bool m_listLoaded = false;
    int m_selected = -1;
    std::unique_ptr<TCurrentPrinter> m_current;
    std::vector<I_PrinterListener*> m_listeners;
    std::unique_ptr<PrinterWatch> m_watch;
    bool m_watching = false;
};

// The program's printer control; created on first use and installed as the printer access
// and as the source of the printer's resolution and printing offset.
TPrinterControl& PrinterControl();

// Makes the control's current printer the source of the printer figures of the helpers
// (resolution and printing offset); the control must outlive the installation.
void InstallPrinterFigures(TPrinterControl& control);
