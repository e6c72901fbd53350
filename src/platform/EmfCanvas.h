#pragma once
// Canvases that record what is drawn on them as an enhanced or a Windows metafile.

#include "platform/Canvas.h"
#include "platform/EmfPaintDevice.h"
#include "platform/Metafile.h"
#include "platform/WmfPaintDevice.h"

#include <QPainter>
#include <memory>

class EmfCanvas : public Canvas {
public:
    // A recording of the given size in pixels (96 per inch).
    explicit EmfCanvas(QSize pixels);
    ~EmfCanvas() override;

    // Ends the recording and answers the metafile; the canvas draws nothing afterwards.
    Metafile finish();

private:
    std::unique_ptr<EmfPaintDevice> m_device;
    std::unique_ptr<QPainter> m_ownPainter;
};

class WmfCanvas : public Canvas {
public:
    // A recording of the given size in pixels (96 per inch).
    explicit WmfCanvas(QSize pixels);
    ~WmfCanvas() override;

    // Ends the recording and answers the metafile (with its placeable header); the canvas
    // draws nothing afterwards.
    Metafile finish();

private:
    std::unique_ptr<WmfPaintDevice> m_device;
    std::unique_ptr<QPainter> m_ownPainter;
};
