#pragma once
// The drawing-state machine that plays metafile calls onto a QPainter: mapping modes,
// window and viewport, world transform, object table, saved states, paths, clipping,
// pen mixes, background, text alignment, fill and stretch modes.

#include "platform/MetafileSink.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <optional>
#include <unordered_map>

class MetafilePlayer : public MetafileSink {
public:
    // device maps the metafile's device units onto the painter's device pixels;
    // devicePerMm gives the device units per millimetre for the fixed mapping modes.
    MetafilePlayer(QPainter& painter, const QTransform& device, QSizeF devicePerMm, uint32_t objectLimit);
    ~MetafilePlayer() override;

    MetafilePlayer(const MetafilePlayer&) = delete;
    MetafilePlayer& operator=(const MetafilePlayer&) = delete;

    // Brings the mapping into the state a Windows metafile is played in: window and viewport
    // set so that the given logical rectangle fills the device rectangle.
    void startWindowsMetafile(const QRect& window, const QRectF& device);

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
    void setTextCharExtra(int extra) override;
    void setTextJustification(int breakExtra, int breakCount) override;

    void createPen(uint32_t index, const MetafilePen& pen) override;
    void createBrush(uint32_t index, const MetafileBrush& brush) override;
    void createFont(uint32_t index, const MetafileFont& font) override;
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
    void polyBezierTo(const std::vector<QPoint>& points) override;
    void polyDraw(const std::vector<QPoint>& points, const std::vector<uint8_t>& types) override;
    void polygon(const std::vector<QPoint>& points) override;
    void polyPolygon(const std::vector<std::vector<QPoint>>& polygons) override;
    void polyPolyline(const std::vector<std::vector<QPoint>>& polylines) override;
    void rectangle(const QRect& box) override;
    void roundRect(const QRect& box, QSize corner) override;
    void ellipse(const QRect& box) override;
    void arc(MetafileConst::ArcKind kind, const QRect& box, QPoint start, QPoint end) override;
    void angleArc(QPoint center, uint32_t radius, float startAngle, float sweepAngle) override;
    void setPixel(QPoint p, uint32_t color) override;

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
    QRect shownPart(const MetafileBlt& blt, QSize bitmap) const override;
    QSize shownPattern(QSize pattern) const override;
    void gradientFill(const std::vector<MetafileVertex>& vertices, const std::vector<uint32_t>& indices, uint32_t mode) override;

    static QColor colour(uint32_t colorref);

    // The font text of a logical font is drawn with before its size is set: the face, with
    // the style the font's pitch and family (or a known face name) asks for when the face
    // itself is not installed.
    static QFont fontFamilyOf(const MetafileFont& font);

private:
    struct Object {
        enum Type { None, Pen, Brush, Font, Palette } type = None;
        MetafilePen pen;
        MetafileBrush brush;
        MetafileFont font;
        std::vector<uint32_t> palette;
    };
    struct State {
        int mapMode = MetafileConst::MmText;
        QPointF windowOrg{0, 0}, viewportOrg{0, 0};
        QSizeF windowExt{1, 1}, viewportExt{1, 1};
        QTransform world;
        MetafilePen pen;
        MetafileBrush brush;
        MetafileFont font;
        int bkMode = MetafileConst::BkOpaque;
        uint32_t bkColor = 0xFFFFFF, textColor = 0, textAlign = 0;
        int polyFillMode = MetafileConst::Alternate, rop2 = MetafileConst::R2CopyPen, stretchMode = 1;
        int arcDirection = 1;
        float miterLimit = 10;
        int charExtra = 0, breakExtra = 0, breakCount = 0;
        uint32_t palette = 0;               // object index of the selected palette; 0 = the default one
        QPointF position;
        std::optional<QRegion> clip;        // device pixels
        std::optional<QRegion> metaClip;    // device pixels
    };

    void updateTransform();
    qreal lineScale() const;
    QPen currentPen() const;
    QBrush brushOf(const MetafileBrush& b) const;
    void applyClip();
    void setClip(std::optional<QRegion> clip);
    QRegion regionOf(const MetafileRegion& region) const;
    QRect deviceRect(const QRectF& logical) const;
    void prepareMix();
    void setMode(QPainter::CompositionMode mode);
    bool skipForMix() const;
    // Lines of a one-pixel pen under a mix that reads what is below: drawn segment by segment.
    bool segmentBySegment() const;
    void mixedSegments(const QPolygon& line);
    // A colour of the metafile, an entry of the selected palette where it names one.
    QColor rgb(uint32_t colorref) const;
    // Runs the drawing calls of one shape (background, fill, outline). Under a mix that
    // reads what is below, they are painted together first and mixed in once, so that no
    // pixel is mixed twice; deviceBounds() gives what they may cover, asked only then.
    template <typename Bounds, typename Body> void mixOnce(const Bounds& deviceBounds, const Body& body);
    QRect deviceArea() const;
    // The image painted on, when the painter paints pixels of an image; null otherwise.
    const QPaintDevice* imageDevice() const;
    qreal penReach() const;

    // Draws or collects (inside a path bracket) a shape given in logical units.
    void shape(const QPainterPath& logical, bool closed);
    void strokeOnly(const QPainterPath& logical);
    bool oneCall(const QBrush& brush, QPen& pen) const;
    // draw(painter) is called once per pass with the painter's pen and brush set for that pass.
    template <typename Draw> void fillWith(const QBrush& brush, const Draw& draw);
    template <typename Draw> void strokeWith(const Draw& draw);
    QPolygon devicePoints(const std::vector<QPoint>& points) const;
    void fillDevice(const QPainterPath& device, const QBrush& brush);
    void strokeDevice(const QPainterPath& device);
    static QRectF boxBounds(const QRect& box);
    QPainterPath boxPath(const QRect& box, int kind, QSize corner) const;
    void combineClip(const QRegion& region, int mode);
    // A rectangle or an ellipse: on whole device pixels when the mapping allows it.
    void boxShape(const QRect& box, bool ellipse);
    QPainterPath arcPath(MetafileConst::ArcKind kind, const QRect& box, QPoint start, QPoint end, QPointF* arcEnd) const;
    Object* objectAt(uint32_t index);
    // The object at the index made empty (its palette's entries given back), or null past the limit.
    Object* remake(uint32_t index);
    // The object made at the index, if it is of the type.
    const Object* existing(uint32_t index, Object::Type type) const;

    QPainter& m_painter;
    QTransform m_device;
    QSizeF m_devicePerMm;
    uint32_t m_objectLimit;
    bool m_raster = false;
    std::optional<QRegion> m_outer;
    QTransform m_full;
    State m_state;
    std::vector<State> m_saved;
    // By index: records may number their objects anywhere up to the limit, and a table up to
    // the highest would be built again at every play (a mask plays its picture once a tile).
    std::unordered_map<uint32_t, Object> m_objects;
    MetafileConst::PaletteEntryBudget m_paletteBudget; // of the palettes in m_objects
    QPainterPath m_path;    // device pixels
    bool m_inPath = false;
    bool m_wmfWindow = false;
    QPainter* m_target;     // where shapes are painted: the painter, or the layer of mixOnce
};
