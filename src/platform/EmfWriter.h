/*
 * Turns drawing calls into the bytes of an enhanced metafile, collected in one buffer that
 * finish() hands over. A caller constructs the writer with the frame, sets up the mapping, passes
 * it as a MetafileSink to whatever issues the calls, and takes the bytes last;
 * Metafile::fromWindowsBits does this with WmfReader::play. Pens, brushes, fonts and palettes are
 * created under an index and later referred to by it.
 */
#pragma once
// Writing enhanced metafiles: every drawing call becomes its record. Used to convert
// Windows metafile records to an enhanced metafile and to record what the program draws.

#include "platform/MetafileSink.h"

#include <QByteArray>
#include <QRect>
#include <QSet>

class EmfWriter : public MetafileSink {
public:
    // The reference device: 96 pixels per inch (1920 by 1440 pixels on 508 by 381 mm).
    static QSize referencePixels() { return QSize(1920, 1440); }
    // Both sizes must describe one density, since fromWindowsBits scales with them: 2540
    // hundredths of a millimetre give 2540 * 1920 / 50800 = 96 pixels.
    static QSize referenceMillimetres() { return QSize(508, 381); }

    // frame: the picture's frame in hundredths of a millimetre (left, top, right, bottom
    // given as QRect(QPoint(l, t), QPoint(r, b))).
    explicit EmfWriter(const QRect& frame);

    // Writes the points of the poly records in 16 bits when they fit.
    void setCompactPoints(bool compact) { m_compact = compact; }

    // An object index not used yet (1 and up).
    uint32_t newObjectIndex() { return m_nextObject++; }

    // Ends the metafile and answers its bytes. The writer is finished afterwards.
    QByteArray finish();

    // A comment record, which players skip.
    void comment(const QByteArray& data);
    // Any record, given by its type and the bytes after its size field.
    void record(uint32_t type, const QByteArray& body);

    // Goes before the extents: Windows ignores window and viewport extents unless the mode is
    // isotropic or anisotropic.
    void setMapMode(int mode) override;
    void setWindowOrg(int x, int y) override;
    void setWindowExt(int cx, int cy) override;
    void setViewportOrg(int x, int y) override;
    void setViewportExt(int cx, int cy) override;
    void scaleWindowExt(int xNum, int xDenom, int yNum, int yDenom) override;
    void scaleViewportExt(int xNum, int xDenom, int yNum, int yDenom) override;
    void setWorldTransform(const QTransform& t) override;
    void modifyWorldTransform(const QTransform& t, int mode) override;
    void saveDC() override;
    // A negative count goes back from the newest saveDC: -1 is the last saved state, -2 the one
    // before it.
    void restoreDC(int relative) override;

    void setBkMode(int mode) override;
    void setBkColor(uint32_t color) override;
    void setTextColor(uint32_t color) override;
    void setTextAlign(uint32_t align) override;
    void setPolyFillMode(int mode) override;
    void setRop2(int rop) override;
    void setStretchBltMode(int mode) override;
    void setArcDirection(int direction) override;
    void setMiterLimit(float limit) override;
    void setTextJustification(int breakExtra, int breakCount) override;

    void createPen(uint32_t index, const MetafilePen& pen) override;
    void createBrush(uint32_t index, const MetafileBrush& brush) override;
    void createFont(uint32_t index, const MetafileFont& font) override;
    // Takes a created index or a stock object, which is a number with the Stock flag set, as in
    // the starting value of m_brush.
    void selectObject(uint32_t index) override;
    void deleteObject(uint32_t index) override;
    void createPalette(uint32_t index, const std::vector<uint32_t>& entries) override;
    void selectPalette(uint32_t index) override;
    void setPaletteEntries(uint32_t index, uint32_t start, const std::vector<uint32_t>& entries) override;
    void resizePalette(uint32_t index, uint32_t entries) override;

    void moveTo(QPoint p) override;
    void lineTo(QPoint p) override;
    void polyline(const std::vector<QPoint>& points) override;
    void polylineTo(const std::vector<QPoint>& points) override;
    void polyBezier(const std::vector<QPoint>& points) override;
    // Starts at the current position, so each curve takes 3 points; polyBezier needs one more for
    // its start, 4 for one curve and 7 for two.
    void polyBezierTo(const std::vector<QPoint>& points) override;
    void polyDraw(const std::vector<QPoint>& points, const std::vector<uint8_t>& types) override;
    void polygon(const std::vector<QPoint>& points) override;
    void polyPolygon(const std::vector<std::vector<QPoint>>& polygons) override;
    void polyPolyline(const std::vector<std::vector<QPoint>>& polylines) override;
    void rectangle(const QRect& box) override;
    void roundRect(const QRect& box, QSize corner) override;
    void ellipse(const QRect& box) override;
    // For the arc, start and end need not lie on the ellipse: each only gives a direction from the
    // centre of the box.
    void arc(MetafileConst::ArcKind kind, const QRect& box, QPoint start, QPoint end) override;
    void angleArc(QPoint center, uint32_t radius, float startAngle, float sweepAngle) override;
    void setPixel(QPoint p, uint32_t color) override;

    // Figures drawn until endPath are gathered instead of painted; filling, stroking or
    // selectClipPath then uses up the path.
    void beginPath() override;
    void endPath() override;
    void closeFigure() override;
    void abortPath() override;
    void fillPath() override;
    void strokePath() override;
    void strokeAndFillPath() override;
    void flattenPath() override;
    void widenPath() override;
    void selectClipPath(int mode) override;

    void intersectClipRect(const QRect& box) override;
    void excludeClipRect(const QRect& box) override;
    void offsetClipRgn(int dx, int dy) override;
    void selectClipRegion(const MetafileRegion& region, int mode) override;
    void setMetaRgn() override;
    void fillRegion(const MetafileRegion& region, uint32_t brush) override;
    void frameRegion(const MetafileRegion& region, uint32_t brush, int width, int height) override;
    void invertRegion(const MetafileRegion& region) override;
    void paintRegion(const MetafileRegion& region) override;

    void textOut(const MetafileText& text) override;
    void blt(const MetafileBlt& blt) override;
    // The indices are a flat list whose grouping depends on mode: 6 entries are 3 rectangles or 2
    // triangles.
    void gradientFill(const std::vector<MetafileVertex>& vertices, const std::vector<uint32_t>& indices, uint32_t mode) override;

private:
    class Record;
    void add(const Record& record);
    void simple(uint32_t type);
    void value(uint32_t type, uint32_t v);
    void pair(uint32_t type, int a, int b);
    void box(uint32_t type, const QRect& b);
    // Takes both forms of one record type. 16 bits hold -32768 to 32767, so a single point at x =
    // 40000 calls for type32.
    void poly(uint32_t type32, uint32_t type16, const std::vector<QPoint>& points);
    void polyPoly(uint32_t type32, uint32_t type16, const std::vector<std::vector<QPoint>>& polys);
    void regionRecord(uint32_t type, const MetafileRegion& region, const std::vector<uint32_t>& before,
                      const std::vector<uint32_t>& after);
    void logicalRegionPath(const MetafileRegion& region);
    bool fits16(const std::vector<QPoint>& points) const;

    QByteArray m_data;
    QRect m_frame;
    uint32_t m_records = 0;
    uint32_t m_nextObject = 1;
    // An enhanced metafile counts handle 0, the metafile itself, so a highest index of 3 means 4
    // handles in the header.
    uint32_t m_highestObject = 0;
    uint32_t m_brush = MetafileConst::Stock | MetafileConst::WhiteBrush;
    std::vector<uint32_t> m_savedBrush;
    // selectObject gets a bare index without its kind; this set tells a brush from a pen or font.
    QSet<uint32_t> m_brushes;
    bool m_compact = false;
    bool m_finished = false;
};
