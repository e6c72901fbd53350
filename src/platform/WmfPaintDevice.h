#pragma once
// A paint device that records everything a QPainter draws on it as a Windows metafile with a
// placeable header. The old format has no paths, transforms or outline fonts, so what is
// drawn is recorded as the device sees it: fills as polygons, one-pixel outlines as
// polylines, wider outlines and text as the filled outlines of their strokes and glyphs,
// images as stretched bitmaps, and the clip as rectangles. Coordinates are whole units of
// the metafile's 16-bit range: sixteenths of a pixel for a small picture, coarser units for a
// larger one.

#include <QPaintDevice>
#include <QPaintEngine>
#include <memory>

class WmfPaintEngine;

class WmfPaintDevice : public QPaintDevice {
public:
    // A picture of the given size in pixels at 96 pixels per inch.
    explicit WmfPaintDevice(QSize pixels);
    ~WmfPaintDevice() override;

    QPaintEngine* paintEngine() const override;
    QSize size() const { return m_size; }

    // Ends the recording (painters on the device must have ended) and answers the metafile.
    QByteArray finish();

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize m_size;
    std::unique_ptr<WmfPaintEngine> m_engine;
};
