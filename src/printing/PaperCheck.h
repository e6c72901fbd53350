#pragma once
// Checks that a design's printer and paper are there and fit: selects the stored printer and
// paper on the current printer, compares the paper size with the printer's page and the
// card's printable rectangle with the area the printer can print.

#include "base/Coordinate.h"

#include <QString>

class PrinterDevice;
class TPaperType;
class TPrinterControl;

// The page of a printer in hundredths of a millimetre, as the printer describes its paper
// (orientation applied): the same at every resolution.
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

// Two paper sizes (hundredths of a millimetre) are the same paper when width and height
// each differ by at most this: drivers round a paper's size their own way, and no two
// standard papers are this close.
constexpr qint32 PaperSizeTolerance = 100;
bool SamePaperSize(qint32 width, qint32 height, qint32 otherWidth, qint32 otherHeight);

// Selects the paper type's printer and paper on the current printer and checks size and
// margins; the first failing step answers its code. The size may differ from the printer's
// page by the tolerance above, as it lies or turned a quarter (the printer is then turned).
// The current printer, its paper and its orientation may change. Failures while applying the
// printer record are raised.
int MatchPrinterAndPaper(const TPaperType& paperType, const TCoordRect& printable, TPrinterControl& control);

// The message for codes 1 to 5 (name: the paper name, for code 2 the printer name); empty
// for any other code.
QString PaperCheckMessage(int code, const QString& name);
