// The printer control: the list, the current printer with its papers and trays, selecting
// stored printer records, stored settings blocks, and the listeners told of printer changes,
// on the scripted print system and against the private CUPS server.

#include "base/Helpers.h"
#include "base/StreamPrimitives.h"
#include "support/TestSupport.h"
#include "platform/ByteStream.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "printing/PrinterControl.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QProcess>
#include <QTest>
#include <functional>

namespace {

struct RecordingListener : TPrinterListenerAdapter {
    QStringList calls;
    void PrinterListChanged() override { calls << QStringLiteral("list"); }
    void CurrentPrinterChanged() override { calls << QStringLiteral("current"); }
    void DefaultPrinterChanged() override { calls << QStringLiteral("default"); }
};

PrinterInfo info(const QString& name, const QString& driver, const QString& port)
{
    PrinterInfo p;
    p.name = name;
    p.driver = driver;
    p.port = port;
    p.attributes = 0x40;
    return p;
}

PrinterCapabilities caps()
{
    PrinterCapabilities c;
    PaperInfo a4;
    a4.id = 9;
    a4.name = Cp932String::fromAscii("A4");
    a4.keyword = QStringLiteral("A4");
    a4.width = 21000;
    a4.height = 29700;
    PaperInfo card = a4;
    card.id = 257;
    card.name = Cp932String::fromUnicode(QStringLiteral("名刺"));
    card.keyword = QStringLiteral("Card");
    card.width = 9100;
    card.height = 5500;
    c.papers = {a4, card};
    BinInfo upper;
    upper.id = 1;
    upper.keyword = QStringLiteral("Upper");
    BinInfo lower;
    lower.id = 2;
    lower.keyword = QStringLiteral("Lower");
    c.bins = {upper, lower};
    c.defaultPaper = 1;
    c.dpiX = c.dpiY = 300;
    return c;
}

struct ScriptedPrinters {
    ScriptedPrinters()
    {
        system.addPrinter(info(QStringLiteral("Office"), QStringLiteral("Laser 1"), QStringLiteral("socket://a")), caps());
        system.addPrinter(info(QStringLiteral("Label"), QStringLiteral("QZ LABEL/CARD PRINTER"), QStringLiteral("usb://l")),
                          caps());
        system.setDefault(QStringLiteral("Label"));
    }
    ScriptedPrintSystem system;
};

} // namespace

TEST(PrinterControl, CurrentPrinterIsTheDefaultWithItsPapersTraysAndSettings)
{
    ScriptedPrinters printers;
    TPrinterControl control;
    TCurrentPrinter* current = control.GetCurrentPrinter();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(control.SelectedIndex(), 1);
    EXPECT_EQ(current->Record().DeviceName.toUnicode(), QStringLiteral("Label"));
    EXPECT_EQ(current->Record().DriverName.toUnicode(), QStringLiteral("QZ LABEL/CARD PRINTER"));
    EXPECT_EQ(current->Record().PortName.toUnicode(), QStringLiteral("usb://l"));
    ASSERT_EQ(current->Papers().Count(), 2);
    EXPECT_EQ(current->Papers().Size(1), QPoint(910, 550));
    EXPECT_EQ(current->Papers().Name(1).toUnicode(), QStringLiteral("名刺"));
    EXPECT_EQ(current->GetSelectedPaper(), 1);
    EXPECT_EQ(current->GetSelectedBin(), 0);
    current->SelectPaper(0);
    current->SelectBin(1);
    EXPECT_EQ(current->GetSelectedPaper(), 0);
    EXPECT_EQ(current->GetSelectedBin(), 1);
    EXPECT_EQ(current->SelectedPaperSize(), QPoint(2100, 2970));
    // The printer object follows the current printer's settings.
    EXPECT_EQ(PrinterDevice::global().printerName(), QStringLiteral("Label"));
    EXPECT_EQ(PrinterDevice::global().settings().paperKeyword, QStringLiteral("A4"));
    EXPECT_EQ(PrinterDevice::global().settings().sourceKeyword, QStringLiteral("Lower"));
    EXPECT_FALSE(current->GetLandscape());
    current->SetLandscape(true);
    EXPECT_TRUE(current->GetLandscape());
    EXPECT_TRUE(PrinterDevice::global().landscape());

    // The default printer as the printing settings take it.
    const auto stored = control.defaultPrinter();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->device.toUnicode(), QStringLiteral("Label"));
    EXPECT_TRUE(DeviceSettings::fromBytes(stored->settings).has_value());
}

TEST(PrinterControl, SelectingAStoredRecordHasThreeOutcomes)
{
    ScriptedPrinters printers;
    TPrinterControl control;
    RecordingListener listener;
    control.AddListener(&listener);
    ASSERT_NE(control.GetCurrentPrinter(), nullptr);

    // 1. The printer with its stored settings becomes current.
    TPrinterRecord stored(Cp932String::fromAscii("Office"), Cp932String::fromAscii("Laser 1"),
                          Cp932String::fromAscii("socket://a"));
    stored.LoadDriverSettings();
    DeviceSettings s = *stored.Settings();
    s.paperSize = 9;
    s.paperKeyword = QStringLiteral("A4");
    stored.SetSettings(s);
    control.SelectPrinterRecord(stored);
    EXPECT_EQ(control.SelectedIndex(), 0);
    EXPECT_EQ(control.GetCurrentPrinter()->Record().DevMode(), stored.DevMode());
    EXPECT_EQ(control.GetCurrentPrinter()->GetSelectedPaper(), 0);
    EXPECT_EQ(PrinterDevice::global().settings(), s);
    EXPECT_EQ(listener.calls, QStringList({QStringLiteral("current")}));

    // 2. A printer that is gone.
    TPrinterRecord gone(Cp932String::fromAscii("Old"), Cp932String::fromAscii("Laser 1"),
                        Cp932String::fromAscii("lpt1:"));
    try {
        control.SelectPrinterRecord(gone);
        FAIL() << "a missing printer was selected";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("プリンタ Old lpt1: が見つかりません"));
    }
    EXPECT_EQ(control.SelectedIndex(), 0);

    // 3. Settings of another driver: the printer is selected with its own settings.
    TPrinterRecord other = stored;
    other.DeviceName = Cp932String::fromAscii("Label");
    other.DriverName = Cp932String::fromAscii("QZ LABEL/CARD PRINTER");
    other.PortName = Cp932String::fromAscii("usb://l");
    DeviceSettings foreign = s;
    foreign.specVersion = 0x0300;
    other.SetSettings(foreign);
    listener.calls.clear();
    try {
        control.SelectPrinterRecord(other);
        FAIL() << "settings of another driver were taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Label usb://l のドライバが以前とは異なります"));
    }
    EXPECT_EQ(control.SelectedIndex(), 1);
    EXPECT_EQ(control.GetCurrentPrinter()->Record().Settings()->specVersion, DeviceSettings::SpecVersion);
    EXPECT_EQ(control.GetCurrentPrinter()->GetSelectedPaper(), 1);
    EXPECT_EQ(listener.calls, QStringList({QStringLiteral("current")}));
    control.RemoveListener(&listener);
}

TEST(PrinterControl, ListenersHearOfChangesInOrder)
{
    ScriptedPrinters printers;
    TPrinterControl control;
    RecordingListener listener;
    control.AddListener(&listener);
    ASSERT_NE(control.GetCurrentPrinter(), nullptr);  // Label

    struct Step {
        std::function<void()> change;
        QStringList expected;
        const char* current;
    };
    const Step steps[] = {
        {[] {}, {}, "Label"},
        {[&] { printers.system.addPrinter(info(QStringLiteral("New"), QStringLiteral("D"), QStringLiteral("p")), caps()); },
         {QStringLiteral("list")}, "Label"},
        // The default moves: the current printer stays.
        {[&] { printers.system.setDefault(QStringLiteral("Office")); },
         {QStringLiteral("list"), QStringLiteral("default")}, "Label"},
        // The current printer goes: the default takes its place.
        {[&] { printers.system.removePrinter(QStringLiteral("Label")); },
         {QStringLiteral("list"), QStringLiteral("current")}, "Office"},
        {[&] { printers.system.removePrinter(QStringLiteral("New")); }, {QStringLiteral("list")}, "Office"},
        // The last printer goes: no current and no default printer.
        {[&] { printers.system.removePrinter(QStringLiteral("Office")); },
         {QStringLiteral("list"), QStringLiteral("current"), QStringLiteral("default")}, nullptr},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        listener.calls.clear();
        step.change();
        control.CheckPrinterChanges();
        EXPECT_EQ(listener.calls, step.expected);
        TCurrentPrinter* current = control.GetCurrentPrinter();
        if (step.current) {
            ASSERT_NE(current, nullptr);
            EXPECT_EQ(current->Record().DeviceName.toUnicode(), QString::fromLatin1(step.current));
        } else {
            EXPECT_EQ(current, nullptr);
        }
    }
    control.RemoveListener(&listener);
}

TEST(PrinterControl, ChangesArriveFromTheWatchNotFromPollingOnThisThread)
{
    ScriptedPrinters printers;
    TPrinterControl control;
    RecordingListener listener;
    control.AddListener(&listener);
    ASSERT_NE(control.GetCurrentPrinter(), nullptr);
    ASSERT_EQ(control.Printers().Count(), 2);
    control.StartWatching(20);
    printers.system.clearLog();

    // Time passing and the program being activated ask nothing on this thread: the watch
    // looks (from its own thread, in the real system).
    QTest::qWait(200);
    QEvent activate(QEvent::ApplicationActivate);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &activate);
    EXPECT_EQ(printers.system.log(), QStringList());

    // A change the watch reports reaches the listeners through the event loop, with one
    // question for the new list.
    printers.system.addPrinter(info(QStringLiteral("New"), QStringLiteral("D"), QStringLiteral("p")), caps());
    printers.system.announceChange();
    EXPECT_TRUE(listener.calls.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listener.calls.isEmpty(); }, 2000));
    EXPECT_EQ(listener.calls, QStringList({QStringLiteral("list")}));
    EXPECT_EQ(printers.system.log(), QStringList({QStringLiteral("printers")}));
    EXPECT_EQ(control.Printers().Count(), 3);
    control.StopWatching();
    control.RemoveListener(&listener);
}

TEST(PrintSystemCache, AnswersAreKeptUntilRefreshed)
{
    ScriptedPrinters printers;
    PrintSystem& system = PrintSystem::instance();
    printers.system.clearLog();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(system.printers().size(), 2);
        EXPECT_EQ(system.capabilities(QStringLiteral("Office")).papers.size(), 2);
        EXPECT_EQ(system.defaultSettings(QStringLiteral("Office")).paperKeyword, QStringLiteral("Card"));
    }
    const QStringList once = {QStringLiteral("printers"), QStringLiteral("defaultSettings Office"),
                              QStringLiteral("capabilities Office")};
    QStringList asked = printers.system.log();
    asked.sort();
    QStringList expected = once;
    expected.sort();
    EXPECT_EQ(asked, expected);
    // A printer that cannot be asked is asked again next time.
    EXPECT_THROW(system.capabilities(QStringLiteral("Gone")), EPrintSystemError);
    EXPECT_THROW(system.capabilities(QStringLiteral("Gone")), EPrintSystemError);
    EXPECT_EQ(printers.system.log().count(QStringLiteral("capabilities Gone")), 2);
    printers.system.clearLog();
    system.refresh();
    system.printers();
    EXPECT_EQ(printers.system.log(), QStringList({QStringLiteral("printers")}));
}

TEST(PrinterRecord, StoredSettingsBlockIsCheckedAgainstTheData)
{
    const auto withCount = [](qint32 count, const QByteArray& data) {
        MemoryStream out;
        WriteInteger(out, count);
        out.write(data);
        return out.data();
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        bool ok;
        qsizetype size;
    };
    const Case cases[] = {
        {"empty block", withCount(0, {}), true, 0},
        {"whole block", withCount(5, "abcde"), true, 5},
        {"negative count", withCount(-1, "abcde"), false, 0},
        {"count past the data", withCount(6, "abcde"), false, 0},
        {"very large count", withCount(0x7fffffff, "abcde"), false, 0},
        {"no count", QByteArray("\x01\x00", 2), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream in(c.bytes);
        TPrinterRecord r;
        if (c.ok) {
            r.ReadDevModeFromStream(in);
            EXPECT_EQ(r.DevModeSize(), c.size);
            MemoryStream out;
            r.WriteDevModeToStream(out);
            EXPECT_EQ(out.data(), c.bytes);
        } else {
            EXPECT_ANY_THROW(r.ReadDevModeFromStream(in));
            EXPECT_EQ(r.DevModeSize(), 0);
        }
    }
    // A block whose header disagrees with its length counts as absent.
    TPrinterRecord r;
    r.SetDevMode(QByteArray(80, '\0'));
    EXPECT_FALSE(r.Settings().has_value());
    EXPECT_EQ(r.GetFields(), 0u);
    try {
        r.GetLandscape();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Orientation not supported"));
    }
}

TEST(PrinterRecord, FieldFlagsMapToSetElements)
{
    const struct { uint32_t fields; uint32_t set; } cases[] = {
        {DeviceSettings::Orientation, 1u << 0},
        {DeviceSettings::Scale, 1u << 4},
        {DeviceSettings::Copies, 1u << 5},
        {DeviceSettings::DefaultSource, 1u << 6},
        {0x20 | 0x40 | 0x80, 0},
        {0x40000000, 1u << 27},
        {DeviceSettings::Orientation | DeviceSettings::DefaultSource, (1u << 0) | (1u << 6)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPrinterRecord::FieldsToSet(c.fields), c.set) << std::hex << c.fields;
}

TEST(PrinterControlOnCups, QueuesAddedAndRemovedWithLpadminReachTheListeners)
{
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER"))
        GTEST_SKIP() << "CUPS_SERVER is not set: the private print server of tests/print-server.sh is not running";
    PrintSystem::setInstance(nullptr);
    TPrinterControl control;
    RecordingListener listener;
    control.AddListener(&listener);
    const int raw = control.Printers().IndexOf(Cp932String::fromAscii("vrel-raw"), Cp932String(),
                                               Cp932String::fromAscii("file:///dev/null"));
    ASSERT_GE(raw, 0);
    EXPECT_EQ(control.Printers().DefaultIndex(), raw);
    const int card = control.Printers().IndexOf(Cp932String::fromAscii("vrel-card"),
                                                Cp932String::fromAscii("QZ LABEL/CARD PRINTER"), Cp932String::fromAscii("file:///dev/null"));
    ASSERT_GE(card, 0);
    control.SelectPrinter(card);
    EXPECT_EQ(listener.calls, QStringList({QStringLiteral("current")}));
    TCurrentPrinter* current = control.GetCurrentPrinter();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->Papers().Count(), 3);
    EXPECT_EQ(current->Bins().Count(), 2);
    EXPECT_EQ(current->GetSelectedPaper(), 0);

    const auto lpadmin = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("lpadmin"), args);
        p.waitForFinished(10000);
        return p.exitCode();
    };
    listener.calls.clear();
    ASSERT_EQ(lpadmin({QStringLiteral("-p"), QStringLiteral("vrel-extra"), QStringLiteral("-E"), QStringLiteral("-v"),
                       QStringLiteral("file:///dev/null")}),
              0);
    control.CheckPrinterChanges();
    EXPECT_EQ(listener.calls, QStringList({QStringLiteral("list")}));

    // Making the new queue current and removing it moves the current printer to the default.
    control.SelectPrinter(control.Printers().IndexOf(Cp932String::fromAscii("vrel-extra"), Cp932String(),
                                                     Cp932String::fromAscii("file:///dev/null")));
    listener.calls.clear();
    ASSERT_EQ(lpadmin({QStringLiteral("-x"), QStringLiteral("vrel-extra")}), 0);
    control.CheckPrinterChanges();
    EXPECT_EQ(listener.calls, QStringList({QStringLiteral("list"), QStringLiteral("current")}));
    ASSERT_NE(control.GetCurrentPrinter(), nullptr);
    EXPECT_EQ(control.GetCurrentPrinter()->Record().DeviceName.toUnicode(), QStringLiteral("vrel-raw"));
    control.RemoveListener(&listener);
}

TEST(PrinterControlOnCups, TheWatchSeesQueuesComeAndGo)
{
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER"))
        GTEST_SKIP() << "CUPS_SERVER is not set: the private print server of tests/print-server.sh is not running";
    PrintSystem::setInstance(nullptr);
    PrintSystem::instance().refresh();
    TPrinterControl control;
    RecordingListener listener;
    control.AddListener(&listener);
    const auto watched = [&] {
        return control.Printers().IndexOf(Cp932String::fromAscii("vrel-watched"), Cp932String(),
                                          Cp932String::fromAscii("file:///dev/null"));
    };
    ASSERT_LT(watched(), 0);
    ASSERT_NE(control.GetCurrentPrinter(), nullptr);
    control.StartWatching(100);
    const auto lpadmin = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("lpadmin"), args);
        p.waitForFinished(10000);
        return p.exitCode();
    };
    // Nobody asks for a check: the watch notices the new queue and the removed one.
    ASSERT_EQ(lpadmin({QStringLiteral("-p"), QStringLiteral("vrel-watched"), QStringLiteral("-E"), QStringLiteral("-v"),
                       QStringLiteral("file:///dev/null")}),
              0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listener.calls.isEmpty(); }, 15000));
    EXPECT_EQ(listener.calls, QStringList({QStringLiteral("list")}));
    EXPECT_GE(watched(), 0);
    // A change drops the current printer object; it is made again when next used.
    ASSERT_NE(control.GetCurrentPrinter(), nullptr);
    listener.calls.clear();
    ASSERT_EQ(lpadmin({QStringLiteral("-x"), QStringLiteral("vrel-watched")}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listener.calls.isEmpty(); }, 15000));
    EXPECT_EQ(listener.calls, QStringList({QStringLiteral("list")}));
    EXPECT_LT(watched(), 0);
    control.StopWatching();
    control.RemoveListener(&listener);
}

TEST(PrinterControl, CurrentPrinterGivesTheHelpersItsResolutionAndOffset)
{
    ScriptedPrintSystem system;
    PrinterCapabilities c = caps();
    c.papers[1].left = 51;  // 0.51 mm: 6 px at 300 dpi
    c.papers[1].top = 25;   // 0.25 mm: 3 px
    system.addPrinter(info(QStringLiteral("Card"), QStringLiteral("D"), QStringLiteral("p")), c);
    TPrinterControl control;
    InstallPrinterFigures(control);
    const TPrinterMetrics m = GetPrinterMetrics();
    EXPECT_EQ(m.resolution, 300);
    EXPECT_NEAR(m.offsetX, 6 * 25.4 / 300, 1e-9);
    EXPECT_NEAR(m.offsetY, 3 * 25.4 / 300, 1e-9);
    // No printer at all: no figures.
    system.removePrinter(QStringLiteral("Card"));
    control.CheckPrinterChanges();
    EXPECT_EQ(GetPrinterMetrics().resolution, 0);
    SetPrinterFiguresSource(nullptr);
}
