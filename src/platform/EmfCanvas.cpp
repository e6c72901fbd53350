/*
 * Connects a Canvas to a painter that records into a metafile device. finish() must end the
 * painter before it asks the device for the bytes, because ending it writes the closing records.
 */
#include "platform/EmfCanvas.h"

EmfCanvas::EmfCanvas(QSize pixels)
    : Canvas(nullptr, pixels, 96, 96)
    , m_device(std::make_unique<EmfPaintDevice>(pixels))
    , m_ownPainter(std::make_unique<QPainter>(m_device.get()))
{
    setPainter(m_ownPainter.get());
}

EmfCanvas::~EmfCanvas()
{
    // Members are destroyed before the Canvas base, so the base must let go of the painter first.
    // After finish() the painter is already inactive and is not ended again.
    setPainter(nullptr);
    if (m_ownPainter->isActive())
        m_ownPainter->end();
}

Metafile EmfCanvas::finish()
{
    setPainter(nullptr);
    if (m_ownPainter->isActive())
        m_ownPainter->end();
    return Metafile::fromBytes(m_device->finish());
}

WmfCanvas::WmfCanvas(QSize pixels)
    : Canvas(nullptr, pixels, 96, 96)
    , m_device(std::make_unique<WmfPaintDevice>(pixels))
    , m_ownPainter(std::make_unique<QPainter>(m_device.get()))
{
    setPainter(m_ownPainter.get());
}

WmfCanvas::~WmfCanvas()
{
    setPainter(nullptr);
    if (m_ownPainter->isActive())
        m_ownPainter->end();
}

Metafile WmfCanvas::finish()
{
    setPainter(nullptr);
    if (m_ownPainter->isActive())
        m_ownPainter->end();
    return Metafile::fromBytes(m_device->finish());
}
