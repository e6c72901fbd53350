#pragma once
// What the paper types and the printing settings need of the printers: the default printer
// with its device settings, the current printer, and making a stored printer current.
// The printer control implements it and installs itself; tests install a scripted one.

#include "platform/Cp932.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <optional>

// A printer as documents carry it: the device, driver and port names and the driver's
// device-settings block (kept as the bytes the driver gave).
struct StoredPrinter {
    Cp932String device;
    Cp932String driver;
    Cp932String port;
    QByteArray settings;

    friend bool operator==(const StoredPrinter&, const StoredPrinter&) = default;
};

class PrinterAccess {
public:
    virtual ~PrinterAccess() = default;

    // The default printer with the driver's current device settings; nothing when no printer
    // is installed.
    virtual std::optional<StoredPrinter> defaultPrinter() = 0;
    // The current printer with its device settings; nothing when no printer is installed.
    virtual std::optional<StoredPrinter> currentPrinter() = 0;
    // Makes a stored printer the current one with its stored settings. Raises an Exception
    // with the text shown to the user when the printer is gone or its driver has changed.
    virtual void selectPrinterRecord(const StoredPrinter& printer) = 0;

    // The installed access, or nullptr while none is installed (then no printer is known).
    static PrinterAccess* installed();
    // Installs an access (not owned); nullptr removes it.
    static void install(PrinterAccess* access);
};
