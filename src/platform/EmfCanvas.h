#pragma once
// A canvas that records what is drawn on it as an enhanced metafile.

#include "platform/Canvas.h"
#include "platform/EmfPaintDevice.h"
#include "platform/Metafile.h"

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
