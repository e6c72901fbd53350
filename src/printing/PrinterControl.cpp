#include "printing/PrinterControl.h"

#include "base/Helpers.h"
#include "base/StreamPrimitives.h"
#include "platform/PrinterDevice.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

namespace {

QString qs(const Cp932String& s) { return s.toUnicode(); }

} // namespace

// ---------------------------------------------------------------------------------------

TPrinterRecord::TPrinterRecord(Cp932String device, Cp932String driver, Cp932String port)
    : DeviceName(std::move(device)), DriverName(std::move(driver)), PortName(std::move(port))
{
}

void TPrinterRecord::LoadDriverSettings()
{
    try {
        SetSettings(PrintSystem::instance().defaultSettings(qs(DeviceName)));
    } catch (const EPrintSystemError&) {
        throw Exception(QStringLiteral("プリンタ情報を取得できません"));
    }
}

void TPrinterRecord::ReadDevModeFromStream(ByteStream& stream)
{
    const qint32 size = ReadInteger(stream);
    if (size < 0 || size > stream.remaining())
        throw EDataFileException(DataTexts::invalidData());
    m_devMode = stream.readBytes(size);
}

void TPrinterRecord::WriteDevModeToStream(ByteStream& stream) const
{
    WriteInteger(stream, DevModeSize());
    stream.write(m_devMode);
}

uint32_t TPrinterRecord::FieldsToSet(uint32_t fields)
{
    uint32_t set = 0;
    int element = 0;
    for (uint32_t flag = 0x1; flag != 0 && flag <= 0x40000000u; flag <<= 1) {
        if (flag == 0x20 || flag == 0x40 || flag == 0x80)
            continue;
        if (fields & flag)
            set |= 1u << element;
        ++element;
    }
    return set;
}

uint32_t TPrinterRecord::GetFields() const
{
    const auto s = Settings();
    return s ? FieldsToSet(s->fields) : 0;
}

DeviceSettings TPrinterRecord::settingsOrThrow() const
{
    const auto s = Settings();
    if (!s || !s->has(DeviceSettings::Orientation))
        throw Exception(QStringLiteral("Orientation not supported"));
    return *s;
}

bool TPrinterRecord::GetLandscape() const { return settingsOrThrow().orientation != DeviceSettings::Portrait; }

void TPrinterRecord::SetLandscape(bool landscape)
{
    DeviceSettings s = settingsOrThrow();
    s.orientation = landscape ? DeviceSettings::Landscape : DeviceSettings::Portrait;
    SetSettings(s);
}

StoredPrinter TPrinterRecord::ToStored() const { return StoredPrinter{DeviceName, DriverName, PortName, m_devMode}; }

TPrinterRecord TPrinterRecord::FromStored(const StoredPrinter& stored)
{
    TPrinterRecord r(stored.device, stored.driver, stored.port);
    r.m_devMode = stored.settings;
    return r;
}

// ---------------------------------------------------------------------------------------

TPrinterPapers::TPrinterPapers(const PrinterCapabilities& caps)
{
    for (const PaperInfo& p : caps.papers) {
        m_ids.push_back(p.id);
        m_sizes.emplace_back(p.width / 10, p.height / 10);
        m_names.push_back(p.name);
        m_margins.emplace_back(p.left, p.top, p.right, p.bottom);
    }
}

int TPrinterPapers::IndexOfId(int16_t id) const
{
    const auto it = std::find(m_ids.begin(), m_ids.end(), id);
    return it == m_ids.end() ? -1 : int(it - m_ids.begin());
}

TPrinterBins::TPrinterBins(const PrinterCapabilities& caps)
{
    for (const BinInfo& b : caps.bins) {
        m_ids.push_back(b.id);
        m_names.push_back(b.name);
    }
}

int TPrinterBins::IndexOfId(int16_t id) const
{
    const auto it = std::find(m_ids.begin(), m_ids.end(), id);
    return it == m_ids.end() ? -1 : int(it - m_ids.begin());
}

// ---------------------------------------------------------------------------------------

TCurrentPrinter::TCurrentPrinter(std::unique_ptr<TPrinterRecord> record) : m_record(std::move(record)) {}

const PrinterCapabilities& TCurrentPrinter::Capabilities()
{
    if (!m_caps) {
        try {
            m_caps = PrintSystem::instance().capabilities(qs(m_record->DeviceName));
        } catch (const EPrintSystemError&) {
            throw Exception(QStringLiteral("プリンタ情報を取得できません"));
        }
    }
    return *m_caps;
}

TPrinterPapers& TCurrentPrinter::Papers()
{
    if (!m_papers)
        m_papers = std::make_unique<TPrinterPapers>(Capabilities());
    return *m_papers;
}

TPrinterBins& TCurrentPrinter::Bins()
{
    if (!m_bins)
        m_bins = std::make_unique<TPrinterBins>(Capabilities());
    return *m_bins;
}

int TCurrentPrinter::GetSelectedPaper()
{
    const auto s = m_record->Settings();
    return s ? Papers().IndexOfId(s->paperSize) : -1;
}

void TCurrentPrinter::SelectPaper(int index)
{
    auto s = m_record->Settings();
    if (!s || index < 0 || index >= Papers().Count())
        return;
    const PaperInfo& p = Capabilities().papers[index];
    s->fields |= DeviceSettings::PaperSize | DeviceSettings::PaperLength | DeviceSettings::PaperWidth;
    s->paperSize = p.id;
    s->paperWidth = int16_t(std::min(p.width / 10, 32767));
    s->paperLength = int16_t(std::min(p.height / 10, 32767));
    s->paperKeyword = p.keyword;
    m_record->SetSettings(*s);
    applyToDevice();
}

int TCurrentPrinter::GetSelectedBin()
{
    const auto s = m_record->Settings();
    return s ? Bins().IndexOfId(s->defaultSource) : -1;
}

void TCurrentPrinter::SelectBin(int index)
{
    auto s = m_record->Settings();
    if (!s || index < 0 || index >= Bins().Count())
        return;
    s->fields |= DeviceSettings::DefaultSource;
    s->defaultSource = Capabilities().bins[index].id;
    s->sourceKeyword = Capabilities().bins[index].keyword;
    m_record->SetSettings(*s);
    applyToDevice();
}

void TCurrentPrinter::SetLandscape(bool landscape)
{
    m_record->SetLandscape(landscape);
    applyToDevice();
}

QPoint TCurrentPrinter::SelectedPaperSize()
{
    const int index = GetSelectedPaper();
    return index < 0 ? QPoint() : Papers().Size(index);
}

void TCurrentPrinter::applyToDevice()
{
    PrinterDevice& device = PrinterDevice::global();
    if (device.printerName() == qs(m_record->DeviceName) && !device.printing())
        if (const auto s = m_record->Settings())
            device.setSettings(*s);
}

// ---------------------------------------------------------------------------------------

void TPrinterList::Refresh()
{
    try {
        m_printers = PrintSystem::instance().printers();
    } catch (const EPrintSystemError&) {
        throw Exception(QStringLiteral("Could not EnumPrinters"));
    }
}

int TPrinterList::IndexOf(const Cp932String& device, const Cp932String& driver, const Cp932String& port) const
{
    for (int i = 0; i < Count(); ++i) {
        if (Name(i) != device || PortName(i) != port)
            continue;
        if (!driver.isEmpty() && DriverName(i) != driver)
            continue;
        return i;
    }
    return -1;
}

int TPrinterList::DefaultIndexOrNone() const
{
    for (int i = 0; i < Count(); ++i)
        if (m_printers[i].isDefault)
            return i;
    return -1;
}

int TPrinterList::DefaultIndex() const
{
    const int index = DefaultIndexOrNone();
    if (index < 0)
        throw Exception(QStringLiteral("通常使うプリンタが見つかりません。"));
    return index;
}

// ---------------------------------------------------------------------------------------

TPrinterControl::TPrinterControl() = default;

TPrinterControl::~TPrinterControl()
{
    StopWatching();
    if (PrinterAccess::installed() == this)
        PrinterAccess::install(nullptr);
}

void TPrinterControl::ensureList()
{
    if (m_listLoaded)
        return;
    m_list.Refresh();
    m_listLoaded = true;
    m_selected = m_list.DefaultIndexOrNone();
}

void TPrinterControl::SelectPrinter(int index)
{
    ensureList();
    if (index == m_selected && m_current)
        return;
    if (index < 0 || index >= m_list.Count())
        throw Exception(QStringLiteral("プリンタ情報を取得できません"));
    auto record = std::make_unique<TPrinterRecord>(m_list.Name(index), m_list.DriverName(index), m_list.PortName(index));
    record->LoadDriverSettings();
    PrinterDevice::global().setPrinter(m_list.At(index).name, record->Settings());
    m_selected = index;
    m_current = std::make_unique<TCurrentPrinter>(std::move(record));
    for (I_PrinterListener* l : std::vector<I_PrinterListener*>(m_listeners))
        l->CurrentPrinterChanged();
}

TCurrentPrinter* TPrinterControl::GetCurrentPrinter()
{
    ensureList();
    if (!m_current) {
        if (m_selected < 0 || m_selected >= m_list.Count())
            return nullptr;
        auto record = std::make_unique<TPrinterRecord>(m_list.Name(m_selected), m_list.DriverName(m_selected),
                                                       m_list.PortName(m_selected));
        record->LoadDriverSettings();
        PrinterDevice& device = PrinterDevice::global();
        if (!device.printing())
            device.setPrinter(m_list.At(m_selected).name, record->Settings());
        m_current = std::make_unique<TCurrentPrinter>(std::move(record));
    }
    return m_current.get();
}

void TPrinterControl::SelectPrinterRecord(const TPrinterRecord& record)
{
    ensureList();
    const int index = m_list.IndexOf(record.DeviceName, record.DriverName, record.PortName);
    if (index < 0)
        throw Exception(QStringLiteral("プリンタ %1 %2 が見つかりません").arg(qs(record.DeviceName), qs(record.PortName)));
    TPrinterRecord fresh(record.DeviceName, record.DriverName, record.PortName);
    fresh.LoadDriverSettings();
    const auto stored = record.Settings();
    if (!stored) {
        // A stored block that is absent or damaged: the printer with its driver's settings.
        m_current.reset();
        m_selected = -2;
        SelectPrinter(index);
        return;
    }
    if (!stored->sameDriver(*fresh.Settings())) {
        m_current.reset();
        m_selected = -2;
        SelectPrinter(index);
        throw Exception(QStringLiteral("%1 %2 のドライバが以前とは異なります").arg(qs(record.DeviceName), qs(record.PortName)));
    }
    PrinterDevice::global().setPrinter(m_list.At(index).name, *stored);
    m_selected = index;
    m_current = std::make_unique<TCurrentPrinter>(record.Clone());
    for (I_PrinterListener* l : std::vector<I_PrinterListener*>(m_listeners))
        l->CurrentPrinterChanged();
}

std::unique_ptr<TPrinterRecord> TPrinterControl::DefaultPrinterRecord()
{
    ensureList();
    const int index = m_list.DefaultIndexOrNone();
    if (index < 0)
        return nullptr;
    auto record = std::make_unique<TPrinterRecord>(m_list.Name(index), m_list.DriverName(index), m_list.PortName(index));
    record->LoadDriverSettings();
    return record;
}

void TPrinterControl::AddListener(I_PrinterListener* listener)
{
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void TPrinterControl::RemoveListener(I_PrinterListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void TPrinterControl::CheckPrinterChanges()
{
    try {
        PrintSystem::instance().refresh();
        checkChanges();
    } catch (...) {
        // A print server that cannot be asked now is asked again at the next poll.
    }
}

void TPrinterControl::checkChanges()
{
    if (!m_listLoaded) {
        ensureList();
        return;
    }
    const int oldDefault = m_list.DefaultIndexOrNone();
    const std::optional<PrinterInfo> oldDefaultInfo =
        oldDefault >= 0 ? std::optional<PrinterInfo>(m_list.At(oldDefault)) : std::nullopt;
    const bool hadCurrent = m_current != nullptr;
    Cp932String curDevice, curDriver, curPort;
    if (m_current) {
        curDevice = m_current->Record().DeviceName;
        curDriver = m_current->Record().DriverName;
        curPort = m_current->Record().PortName;
    }
    const QList<PrinterInfo> before = m_list.Printers();
    m_list.Refresh();
    const QList<PrinterInfo>& after = m_list.Printers();
    bool changed = before.size() != after.size();
    for (int i = 0; !changed && i < after.size(); ++i)
        changed = before[i].name != after[i].name || before[i].port != after[i].port
            || before[i].attributes != after[i].attributes;
    if (!changed)
        return;

    bool defaultChanged = false;
    bool currentChanged = false;
    const int newDefault = m_list.DefaultIndexOrNone();
    if (newDefault < 0) {
        m_selected = -1;
        defaultChanged = true;
        currentChanged = true;
    } else {
        const PrinterInfo& d = m_list.At(newDefault);
        defaultChanged = !oldDefaultInfo || oldDefaultInfo->name != d.name || oldDefaultInfo->driver != d.driver
            || oldDefaultInfo->port != d.port;
        if (hadCurrent) {
            const int again = m_list.IndexOf(curDevice, curDriver, curPort);
            if (again >= 0) {
                m_selected = again;
            } else {
                m_selected = newDefault;
                currentChanged = true;
            }
        } else {
            m_selected = newDefault;
            currentChanged = true;
        }
    }
    m_current.reset();
    const std::vector<I_PrinterListener*> listeners = m_listeners;
    for (I_PrinterListener* l : listeners)
        l->PrinterListChanged();
    if (currentChanged)
        for (I_PrinterListener* l : listeners)
            l->CurrentPrinterChanged();
    if (defaultChanged)
        for (I_PrinterListener* l : listeners)
            l->DefaultPrinterChanged();
}

void TPrinterControl::StartWatching(int intervalMs)
{
    if (!QCoreApplication::instance())
        return;
    StopWatching();
    std::optional<QList<PrinterInfo>> known;
    if (m_listLoaded)
        known = m_list.Printers();
    // The watch calls from its own thread: the check runs here, on this object's thread.
    m_watch = PrintSystem::instance().watchPrinters(
        [this] { QMetaObject::invokeMethod(this, [this] { CheckPrinterChanges(); }, Qt::QueuedConnection); },
        intervalMs, known);
    QCoreApplication::instance()->installEventFilter(this);
    m_watching = true;
}

void TPrinterControl::StopWatching()
{
    // Ends the watch's thread before anything it could call goes.
    m_watch.reset();
    if (m_watching && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_watching = false;
}

bool TPrinterControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationActivate && m_watch)
        m_watch->lookNow();
    return false;
}

std::optional<StoredPrinter> TPrinterControl::defaultPrinter()
{
    const auto record = DefaultPrinterRecord();
    if (!record)
        return std::nullopt;
    return record->ToStored();
}

std::optional<StoredPrinter> TPrinterControl::currentPrinter()
{
    TCurrentPrinter* current = GetCurrentPrinter();
    if (!current)
        return std::nullopt;
    return current->Record().ToStored();
}

void TPrinterControl::selectPrinterRecord(const StoredPrinter& printer)
{
    SelectPrinterRecord(TPrinterRecord::FromStored(printer));
}

void InstallPrinterFigures(TPrinterControl& control)
{
    SetPrinterFiguresSource([&control]() -> std::optional<PrinterFigures> {
        try {
            if (!control.GetCurrentPrinter())
                return std::nullopt;
        } catch (const Exception&) {
            return std::nullopt;
        }
        const PrinterDevice& device = PrinterDevice::global();
        PrinterFigures figures;
        figures.dpiX = device.dpiX();
        figures.dpiY = device.dpiY();
        figures.printingOffset = device.printingOffset();
        return figures;
    });
}

TPrinterControl& PrinterControl()
{
    static TPrinterControl control;
    static const bool installed = [] {
        PrinterAccess::install(&control);
        InstallPrinterFigures(control);
        // Printers come and go while the program runs: the print system watches for them
        // off this thread, every few seconds and whenever the program is activated.
        control.StartWatching();
        return true;
    }();
    (void)installed;
    return control;
}
