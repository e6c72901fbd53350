#pragma once
// The drawing calls a metafile is made of, in the form both metafile kinds share. The EMF
// reader and the WMF reader turn records into these calls; the player draws them and the
// EMF writer records them. Coordinates are logical units of the metafile unless said
// otherwise; colours are 0x00BBGGRR; object indices are those of the EMF object table
// (1 and up), or 0x80000000 | n for stock object n.

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTransform>
#include <cstdint>
#include <vector>

namespace MetafileConst {
// Mapping modes.
enum : int { MmText = 1, MmLoMetric, MmHiMetric, MmLoEnglish, MmHiEnglish, MmTwips, MmIsotropic, MmAnisotropic };
// Background modes.
enum : int { BkTransparent = 1, BkOpaque = 2 };
// Polygon fill modes.
enum : int { Alternate = 1, Winding = 2 };
// Pen styles and flags.
enum : uint32_t {
    PsSolid = 0, PsDash, PsDot, PsDashDot, PsDashDotDot, PsNull, PsInsideFrame, PsUserStyle, PsAlternate,
    PsStyleMask = 0x0F, PsEndcapSquare = 0x100, PsEndcapFlat = 0x200, PsEndcapMask = 0xF00,
    PsJoinBevel = 0x1000, PsJoinMiter = 0x2000, PsJoinMask = 0xF000, PsGeometric = 0x10000
};
// Brush styles and hatches.
enum : uint32_t { BsSolid = 0, BsNull = 1, BsHatched = 2, BsPattern = 3, BsDibPattern = 5, BsDibPatternPt = 6 };
enum : uint32_t { HsHorizontal = 0, HsVertical, HsFDiagonal, HsBDiagonal, HsCross, HsDiagCross };
// Stock objects.
constexpr uint32_t Stock = 0x80000000u;
enum : uint32_t {
    WhiteBrush = 0, LtGrayBrush, GrayBrush, DkGrayBrush, BlackBrush, NullBrush, WhitePen, BlackPen, NullPen,
    OemFixedFont = 10, AnsiFixedFont, AnsiVarFont, SystemFont, DeviceDefaultFont, DefaultPalette,
    SystemFixedFont, DefaultGuiFont, DcBrush, DcPen
};
// Text alignment.
enum : uint32_t { TaUpdateCp = 1, TaRight = 2, TaCenter = 6, TaHorzMask = 6, TaBottom = 8, TaBaseline = 24, TaVertMask = 24 };
// Colours that name an entry of the selected palette carry this flag in their high byte.
constexpr uint32_t PaletteIndexFlag = 0x01000000u;
// The most entries one palette holds, and the most all the palettes alive at once in one play
// hold together: a resize record of 16 bytes asks for 65,536 entries, and a damaged picture of
// thousands of them would ask for gigabytes. A palette made or grown past the total is refused.
constexpr size_t PaletteEntriesMax = 65536;
constexpr size_t PaletteEntriesInAll = size_t(16) * PaletteEntriesMax;

// The entries the palettes of one play hold, kept within PaletteEntriesInAll.
class PaletteEntryBudget {
public:
    // Whether a palette may go from one size to another; if so, the new size is counted.
    bool resize(size_t from, size_t to)
    {
        if (m_held - from + to > PaletteEntriesInAll)
            return false;
        m_held = m_held - from + to;
        return true;
    }
    // A palette of that many entries is gone.
    void release(size_t entries) { m_held -= entries; }

private:
    size_t m_held = 0;
};
// The twenty colours of the default palette.
inline constexpr uint32_t DefaultPaletteColours[20] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6,
    0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};
// Gradient fill modes.
enum : uint32_t { GradientRectH = 0, GradientRectV = 1, GradientTriangle = 2 };
// Character sets with their own decoding.
enum : uint8_t { AnsiCharset = 0, DefaultCharset = 1, SymbolCharset = 2, ShiftJisCharset = 128 };
// Text output options.
enum : uint32_t { EtoOpaque = 2, EtoClipped = 4, EtoPdy = 0x2000 };
// Region combination modes.
enum : int { RgnAnd = 1, RgnOr, RgnXor, RgnDiff, RgnCopy };
// Raster operations of bit-block transfers.
enum : uint32_t {
    SrcCopy = 0x00CC0020, SrcPaint = 0x00EE0086, SrcAnd = 0x008800C6, SrcInvert = 0x00660046,
    SrcErase = 0x00440328, NotSrcCopy = 0x00330008, NotSrcErase = 0x001100A6, MergeCopy = 0x00C000CA,
    MergePaint = 0x00BB0226, PatCopy = 0x00F00021, PatPaint = 0x00FB0A09, PatInvert = 0x005A0049,
    DstInvert = 0x00550009, Blackness = 0x00000042, Whiteness = 0x00FF0062
};
// Pen mixes (raster operation 2).
enum : int { R2Black = 1, R2NotMergePen, R2MaskNotPen, R2NotCopyPen, R2MaskPenNot, R2Not, R2XorPen, R2NotMaskPen,
             R2MaskPen, R2NotXorPen, R2Nop, R2MergeNotPen, R2CopyPen, R2MergePenNot, R2MergePen, R2White };
// Kinds of the arc calls.
enum class ArcKind { Arc, ArcTo, Chord, Pie };
// Point types of PolyDraw.
enum : uint8_t { PtCloseFigure = 1, PtLineTo = 2, PtBezierTo = 4, PtMoveTo = 6 };
}

struct MetafilePen {
    uint32_t style = 0;
    int width = 0;              // logical units; 0 = one device pixel
    uint32_t color = 0;
    std::vector<uint32_t> dashes; // user style entries
};

struct MetafileBrush {
    uint32_t style = MetafileConst::BsSolid;
    uint32_t color = 0;
    uint32_t hatch = 0;
    QImage pattern;             // pattern brushes
};

struct MetafileFont {
    int height = 0, width = 0, escapement = 0, orientation = 0, weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    uint8_t charset = 1, outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
    QString face;

    // The eight style bytes of a stored logical font, from italic to pitch and family.
    void readStyleBytes(const char* bytes)
    {
        italic = bytes[0] != 0;
        underline = bytes[1] != 0;
        strikeOut = bytes[2] != 0;
        charset = uint8_t(bytes[3]);
        outPrecision = uint8_t(bytes[4]);
        clipPrecision = uint8_t(bytes[5]);
        quality = uint8_t(bytes[6]);
        pitchAndFamily = uint8_t(bytes[7]);
    }
};

// A region given as rectangles, either in logical units or in device units of the
// metafile's reference device. A region without data (none) stands for no region at all,
// which is not the same as a region that covers nothing.
struct MetafileRegion {
    std::vector<QRect> rects; // x, y, width, height: the right and bottom edges are outside
    bool device = false;
    bool none = false;
};

// A corner of a gradient fill: a point in logical units and a colour of 16 bits a channel.
struct MetafileVertex {
    QPoint point;
    uint16_t red = 0, green = 0, blue = 0;
};

struct MetafileText {
    QPoint reference;
    bool ansi = false;
    QByteArray ansiText;        // ANSI text, decoded by the selected font's character set
    QString wideText;
    std::vector<int> dx;        // advances per byte (ANSI) or per UTF-16 unit; pairs with EtoPdy
    uint32_t options = 0;
    QRect rect;                 // x, y, width, height: the right and bottom edges are outside
    bool hasRect = false;
};

// A bit-block transfer: the destination in logical units, the source in pixels of the
// image (top-down), the raster operation. A null image means a pattern-only operation.
struct MetafileBlt {
    QRect dest;                 // x, y, width, height (width and height may be negative)
    QRectF source;              // x, y, width, height in the image
    uint32_t rop = MetafileConst::SrcCopy;
    QImage image;               // may carry alpha (blended over what is there)
    qreal opacity = 1;          // constant alpha of a blend
};

// Every call does nothing unless a sink overrides it.
class MetafileSink {
public:
    virtual ~MetafileSink() = default;

    virtual void setMapMode(int mode) {}
    virtual void setWindowOrg(int x, int y) {}
    virtual void setWindowExt(int cx, int cy) {}
    virtual void setViewportOrg(int x, int y) {}
    virtual void setViewportExt(int cx, int cy) {}
    virtual void scaleWindowExt(int xNum, int xDenom, int yNum, int yDenom) {}
    virtual void scaleViewportExt(int xNum, int xDenom, int yNum, int yDenom) {}
    virtual void setWorldTransform(const QTransform& t) {}
    virtual void modifyWorldTransform(const QTransform& t, int mode) {}
    virtual void saveDC() {}
    virtual void restoreDC(int relative) {}

    virtual void setBkMode(int mode) {}
    virtual void setBkColor(uint32_t color) {}
    virtual void setTextColor(uint32_t color) {}
    virtual void setTextAlign(uint32_t align) {}
    virtual void setPolyFillMode(int mode) {}
    virtual void setRop2(int rop) {}
    virtual void setStretchBltMode(int mode) {}
    virtual void setArcDirection(int direction) {}
    virtual void setMiterLimit(float limit) {}
    // Extra space in logical units after every character, and extra space shared among the
    // break characters, for text drawn without advances of its own.
    virtual void setTextCharExtra(int extra) {}
    virtual void setTextJustification(int breakExtra, int breakCount) {}

    virtual void createPen(uint32_t index, const MetafilePen& pen) {}
    virtual void createBrush(uint32_t index, const MetafileBrush& brush) {}
    virtual void createFont(uint32_t index, const MetafileFont& font) {}
    virtual void selectObject(uint32_t index) {}
    virtual void deleteObject(uint32_t index) {}
    // Logical palettes share the object indices; entries are 0x00BBGGRR.
    virtual void createPalette(uint32_t index, const std::vector<uint32_t>& entries) {}
    virtual void selectPalette(uint32_t index) {}
    virtual void setPaletteEntries(uint32_t index, uint32_t start, const std::vector<uint32_t>& entries) {}
    virtual void resizePalette(uint32_t index, uint32_t entries) {}

    virtual void moveTo(QPoint p) {}
    virtual void lineTo(QPoint p) {}
    virtual void polyline(const std::vector<QPoint>& points) {}
    virtual void polylineTo(const std::vector<QPoint>& points) {}
    virtual void polyBezier(const std::vector<QPoint>& points) {}
    virtual void polyBezierTo(const std::vector<QPoint>& points) {}
    virtual void polyDraw(const std::vector<QPoint>& points, const std::vector<uint8_t>& types) {}
    virtual void polygon(const std::vector<QPoint>& points) {}
    virtual void polyPolygon(const std::vector<std::vector<QPoint>>& polygons) {}
    virtual void polyPolyline(const std::vector<std::vector<QPoint>>& polylines) {}
    // Boxes are left, top, right, bottom given as QRect(QPoint(l, t), QPoint(r, b)).
    virtual void rectangle(const QRect& box) {}
    virtual void roundRect(const QRect& box, QSize corner) {}
    virtual void ellipse(const QRect& box) {}
    virtual void arc(MetafileConst::ArcKind kind, const QRect& box, QPoint start, QPoint end) {}
    virtual void angleArc(QPoint center, uint32_t radius, float startAngle, float sweepAngle) {}
    virtual void setPixel(QPoint p, uint32_t color) {}

    virtual void beginPath() {}
    virtual void endPath() {}
    virtual void closeFigure() {}
    virtual void abortPath() {}
    virtual void fillPath() {}
    virtual void strokePath() {}
    virtual void strokeAndFillPath() {}
    virtual void flattenPath() {}
    virtual void widenPath() {}
    virtual void selectClipPath(int mode) {}

    virtual void intersectClipRect(const QRect& box) {}
    virtual void excludeClipRect(const QRect& box) {}
    virtual void offsetClipRgn(int dx, int dy) {}
    // A region without data (none) with RgnCopy returns to no clip of the metafile's own.
    virtual void selectClipRegion(const MetafileRegion& region, int mode) {}
    virtual void setMetaRgn() {}
    virtual void fillRegion(const MetafileRegion& region, uint32_t brush) {}
    virtual void frameRegion(const MetafileRegion& region, uint32_t brush, int width, int height) {}
    virtual void invertRegion(const MetafileRegion& region) {}
    virtual void paintRegion(const MetafileRegion& region) {}

    virtual void textOut(const MetafileText& text) {}
    virtual void blt(const MetafileBlt& blt) {}
    // The part of a transfer's bitmap of the given size (pixels counted from its top) that it
    // can show; the bitmap is decoded only there, so an empty part draws nothing. All of it
    // unless a sink knows better.
    virtual QRect shownPart(const MetafileBlt& blt, QSize bitmap) const { return QRect(QPoint(0, 0), bitmap); }
    // The part of a pattern brush's bitmap of the given size that can show, from its upper
    // left corner: a pattern is laid from the device's origin in its pixels, so a device
    // smaller than the pattern shows only that much of it. All of it unless a sink knows better.
    virtual QSize shownPattern(QSize pattern) const { return pattern; }
    // Rectangles (pairs of vertex indices: upper left, lower right) or triangles (three
    // indices each) filled with colours blended between their corners.
    virtual void gradientFill(const std::vector<MetafileVertex>& vertices, const std::vector<uint32_t>& indices, uint32_t mode) {}
};

// Decodes the part of a transfer's bitmap (of the given size) that the sink can show into
// blt.image, through decode(part), and counts blt.source from that part. False when nothing
// of it shows or the bitmap is damaged: the transfer draws nothing.
template <typename Decode>
bool decodeShownPart(const MetafileSink& sink, MetafileBlt& blt, QSize bitmap, Decode decode)
{
    const QRect part = sink.shownPart(blt, bitmap);
    if (part.isEmpty())
        return false;
    blt.image = decode(part);
    if (blt.image.isNull())
        return false;
    blt.source.translate(-part.topLeft());
    return true;
}
