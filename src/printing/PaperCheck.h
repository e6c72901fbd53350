#pragma once
// Checks that a design's printer and paper are there and fit: selects the stored printer and
// paper on the current printer, compares the paper size with the printer's page and the
// card's printable rectangle with the area the printer can print.

#include "base/Coordinate.h"

#include <QString>

class PrinterDevice;
class TPaperType;
class TPrinterControl;

// The page of a printer in hundredths of a millimetre: each value is
// round(device pixels × 25.3999 × 100 / pixels per inch), across for x values, down for y.
struct TPageMetrics {
    qint32 paperWidth = 0;
    qint32 paperHeight = 0;
    qint32 printableWidth = 0;
    qint32 printableHeight = 0;
    qint32 offsetX = 0;
    qint32 offsetY = 0;

    // True when the rectangle (left, top, right, bottom) lies within the printable area;
    // touching its edges is inside.
    bool Contains(const TCoordRect& rect) const;
};

// Device pixels as hundredths of a millimetre at a resolution (0 for no resolution).
qint32 DeviceToHundredths(qint64 pixels, int dpi);

TPageMetrics MeasurePrinterPage(const PrinterDevice& device);
// The page of the program's printer object.
TPageMetrics MeasureCurrentPrinterPage();

// Result codes of the check.
enum TPaperCheckResult : uint8_t {
    PaperCheckOk = 0,
    PaperCheckOldVersion = 1,     // set when a file of the first program version is opened
    PaperCheckNoPrinter = 2,
    PaperCheckNoPaper = 3,
    PaperCheckSizeDiffers = 4,
    PaperCheckMarginsTooSmall = 5,
};

// Selects the paper type's printer and paper on the current printer and checks size and
// margins; the first failing step answers its code. The current printer, its paper and its
// orientation may change. Failures while applying the printer record are raised.
int MatchPrinterAndPaper(const TPaperType& paperType, const TCoordRect& printable, TPrinterControl& control);

// The message for codes 1 to 5 (name: the paper name, for code 2 the printer name); empty
// for any other code.
QString PaperCheckMessage(int code, const QString& name);
