#pragma once
// A paint device that records everything a QPainter draws on it as enhanced-metafile records:
// paths, polygons, images and text, with the painter's pen, brush, font, transform and clip.
// One device pixel is one unit of the metafile's reference device (96 per inch).

#include "platform/EmfWriter.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRegion>
#include <memory>
#include <optional>

class EmfPaintEngine;

class EmfPaintDevice : public QPaintDevice {
public:
    // A picture of the given size in pixels; its frame is that size at 96 pixels per inch.
    explicit EmfPaintDevice(QSize pixels);
    ~EmfPaintDevice() override;

    QPaintEngine* paintEngine() const override;
    QSize size() const { return m_size; }

    // Ends the recording (painters on the device must have ended) and answers the metafile.
    QByteArray finish();

    // The engine type of painters on this device, for code that must know it is recording.
    static constexpr QPaintEngine::Type EngineType = QPaintEngine::User;

    EmfWriter& writer() { return *m_writer; }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize m_size;
    std::unique_ptr<EmfWriter> m_writer;
    std::unique_ptr<EmfPaintEngine> m_engine;
};

// A colour as a metafile's COLORREF, and a painter's composition mode as the metafile's line
// mix (ROP2) and as its raster operation for pictures; the recording devices share them.
uint32_t MetafileColorRef(const QColor& c);
int MetafileRop2Of(QPainter::CompositionMode mode);
uint32_t MetafileRopOf(QPainter::CompositionMode mode);
// A path in device pixels cut to the part near a device of the size (three times its size,
// centred on it): what lies farther out cannot show, and a far-flung path would otherwise
// become a huge polygon.
QPainterPath CutToNearDevice(const QPainterPath& device, QSize size);
// A clip path in device pixels as a region, cut to the part near the device first.
QRegion ClipPathRegion(const QPainterPath& device, QSize size);
// The clip kept in device pixels after the painter sets another with the operation.
void CombineClip(std::optional<QRegion>& clip, const QRegion& region, Qt::ClipOperation op);

// What a recording device of the size in pixels answers for a metric: 96 pixels per inch,
// 32 bits deep, no device pixel ratio.
int MetafileDeviceMetric(QPaintDevice::PaintDeviceMetric metric, QSize size);

// True when the painter records into a metafile rather than drawing pixels.
bool isRecordingPainter(const QPainter& painter);
