#pragma once
// Small helpers used all over the program: rectangles, Shift-JIS text, millimetres to printer
// dots, paths and file copies, symbolic links, the wait cursor, the developer switch and
// packed device-independent bitmaps.

#include "base/IntGeometry.h"
#include "platform/Cp932.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The Shift key is down now.
bool IsShiftDown();

// The normalised rectangle spanned by two points.
TRect RectFromPoints(const QPoint& p, const QPoint& q);
// Grows rect to include other, edge by edge.
void UniteRect(TRect& rect, const TRect& other);

// The screen's font families, without the vertical faces whose names begin with "@". Built on
// the first call and kept.
const QStringList& GetScreenFontNames();

// 0x81-0x9F and 0xE0-0xFC.
bool IsLeadByte(uchar byte);
// Characters of a Shift-JIS text: a lead byte and its trail byte are one; a lead byte at the
// very end is one.
int CharCount(const QByteArray& text);
inline int CharCount(const Cp932String& text) { return CharCount(text.bytes()); }

// round(resolution x millimetres / 25.4), ties to even (the inch of printer offsets is 25.4).
int MMToDots(int resolution, long double millimeters);

// What the printer offers to GetPrinterMetrics: its pixels per inch and, when the printer can
// tell, the printing offset (the unprintable margin at the top left) in device pixels.
struct PrinterFigures {
    int dpiX = 0;
    int dpiY = 0;
    std::optional<QPoint> printingOffset;
};
// The printing layer installs the source of the current printer's figures at start-up. Without
// one (or when it answers nothing) there is no printer.
using PrinterFiguresSource = std::function<std::optional<PrinterFigures>()>;
void SetPrinterFiguresSource(PrinterFiguresSource source);

struct TPrinterMetrics {
    int resolution = 0;     // the smaller of the printer's horizontal and vertical pixels per inch
    double offsetX = 0;     // printing offset in millimetres (0 when the printer cannot tell)
    double offsetY = 0;
};
// Resolution 0 and offsets 0 when no printer is known.
TPrinterMetrics GetPrinterMetrics();

// Folder and name joined with one "/": an empty folder gives the name, an empty name the
// folder, and a folder that ends in "/" is joined directly.
QString JoinPath(const QString& folder, const QString& name);

// Copies a file through an 8192-byte buffer. Raises EFOpenError "<source>がオープンできません"
// when the source cannot be opened, and EFCreateError "<target>が作成できません" when the
// target cannot be created, when it is the source itself, or when a read or write fails on
// the way (the partial target is deleted then). With keepDate the target gets the source's
// modification time.
void CopyFileData(const QString& source, const QString& target, bool keepDate);

// Puts the form centred below the point (10 pixels down), kept on the primary screen; when it
// would reach past the bottom it goes above the point instead.
void PlaceFormBelowPoint(QWidget* form, const QPoint& point);

// The busy cursor, nested: the first Begin shows it, the End that matches it takes it away.
void BeginWaitCursor();
void EndWaitCursor();
int WaitCursorDepth();
// The busy cursor for the span of a scope.
class TWaitCursor {
public:
    TWaitCursor() { BeginWaitCursor(); }
    ~TWaitCursor() { EndWaitCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// True when the list is empty or every string in it is empty.
bool AllStringsEmpty(const QStringList& strings);

// A name whose extension is not ".lnk" (any case) comes back unchanged. A ".lnk" that is a
// symbolic link gives the file it finally points to; anything else raises "Resolve Error".
QString ResolveShortcut(const QString& fileName);

// The path exists and is a folder.
bool IsDirectory(const QString& path);

// The developer switch: the string value DeveloperSwitchValueName under the key
// DeveloperSwitchKey of the user's registry equals DeveloperSwitchCode. Read once and kept;
// never raises.
extern const QString DeveloperSwitchKey;
extern const QString DeveloperSwitchValueName;
extern const QString DeveloperSwitchCode;
bool IsDeveloperMode();
// Forgets the kept answer (tests).
void ResetDeveloperModeCache();

// Loads a packed device-independent bitmap (the header, colour table and bits of a BMP file
// without its 14-byte file header) into an image. Raises "Could not get DIB memory" when the
// block is empty, its header does not fit the block, or the bitmap cannot be read.
void DIBToBitmap(QImage& bitmap, const QByteArray& packedDib);
