#pragma once
// Small value types of the drawing layer: colour values, device rectangles and the pen, brush
// and font descriptions a Canvas carries.
//
// Colours are 32-bit values 0x00BBGGRR (red in the low byte). Values with the top bit set
// (0x800000nn) name a system colour nn, resolved through the application palette.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QtGlobal>

using ColorRef = quint32;

// Makes a colour value from its channels.
constexpr ColorRef makeColorRef(int red, int green, int blue)
{
    return ColorRef(red & 0xFF) | (ColorRef(green & 0xFF) << 8) | (ColorRef(blue & 0xFF) << 16);
}
constexpr int colorRefRed(ColorRef c) { return int(c & 0xFF); }
constexpr int colorRefGreen(ColorRef c) { return int((c >> 8) & 0xFF); }
constexpr int colorRefBlue(ColorRef c) { return int((c >> 16) & 0xFF); }

// The colour a value stands for (system colours from the application palette). Opaque.
QColor colorRefToQColor(ColorRef color);
// The colour value of an RGB colour (alpha ignored).
ColorRef qColorToColorRef(const QColor& color);

// A device rectangle counted the way the drawing calls count it: left and top inside, right
// and bottom just outside (a rectangle from 0 to 10 covers 10 pixels).
struct DeviceRect {
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;

    qint32 width() const { return right - left; }
    qint32 height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    QRect toQRect() const { return QRect(left, top, right - left, bottom - top); }
    static DeviceRect fromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
    DeviceRect translated(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    // The common part; an empty rectangle (all zero) when they do not meet.
    DeviceRect intersected(const DeviceRect& other) const;

    friend bool operator==(const DeviceRect&, const DeviceRect&) = default;
};

// Pen styles, in the order of the class library's pen styles.
enum class PenStyle { Solid, Dash, Dot, DashDot, DashDotDot, Clear, InsideFrame };

// How pen and brush pixels mix with the pixels already there (P pen, D destination).
enum class PenMode {
    Black,        // 0
    White,        // 1
    Nop,          // D
    Not,          // ~D
    Copy,         // P
    NotCopy,      // ~P
    MergePenNot,  // P | ~D
    MaskPenNot,   // P & ~D
    MergeNotPen,  // ~P | D
    MaskNotPen,   // ~P & D
    Merge,        // P | D
    NotMerge,     // ~(P | D)
    Mask,         // P & D
    NotMask,      // ~(P & D)
    Xor,          // P ^ D
    NotXor        // ~(P ^ D)
};

// Brush styles, in the order of the class library's brush styles. A brush with a pattern
// image paints the image tiled from the device origin, whatever its style says.
enum class BrushStyle { Solid, Clear, Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };

// Raster-operation codes of image transfers (copy mode).
namespace RasterOp {
constexpr quint32 SrcCopy = 0x00CC0020;
constexpr quint32 SrcPaint = 0x00EE0086;
constexpr quint32 SrcAnd = 0x008800C6;
constexpr quint32 SrcInvert = 0x00660046;
constexpr quint32 SrcErase = 0x00440328;
constexpr quint32 NotSrcCopy = 0x00330008;
constexpr quint32 NotSrcErase = 0x001100A6;
constexpr quint32 MergePaint = 0x00BB0226;
constexpr quint32 DstInvert = 0x00550009;
constexpr quint32 Blackness = 0x00000042;
constexpr quint32 Whiteness = 0x00FF0062;
constexpr quint32 PatCopy = 0x00F00021;
constexpr quint32 PatInvert = 0x005A0049;
}

struct CanvasPen {
    ColorRef color = 0;             // black
    int width = 1;                  // device pixels; 0 and 1 both draw one pixel wide
    PenStyle style = PenStyle::Solid;
    PenMode mode = PenMode::Copy;
    friend bool operator==(const CanvasPen&, const CanvasPen&) = default;
};

struct CanvasBrush {
    ColorRef color = 0xFFFFFF;      // white
    BrushStyle style = BrushStyle::Solid;
    QImage pattern;                 // when not null, the brush paints this image tiled
    friend bool operator==(const CanvasBrush& a, const CanvasBrush& b)
    {
        return a.color == b.color && a.style == b.style && a.pattern == b.pattern;
    }
};

struct CanvasFont {
    QString name = QStringLiteral("IPAGothic");  // face name
    int height = -12;               // pixels; negative: character height, positive: cell height
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    ColorRef color = 0;             // text colour
    int charset = 1;                // character-set code (1 = the default set)
    int escapement = 0;             // angle of the text line in tenths of a degree, counter-clockwise
    friend bool operator==(const CanvasFont&, const CanvasFont&) = default;
};

// Region-type results of clip selections and region operations.
namespace RegionType {
constexpr int Error = 0;
constexpr int NullRegion = 1;
constexpr int SimpleRegion = 2;
constexpr int ComplexRegion = 3;
}
