#pragma once
// An embedded object made here: its storage (a compound file) and its "BDOC" record.

#include "../document/CompoundFileBuilder.h"
#include "platform/Canvas.h"
#include "platform/EmfCanvas.h"

// An embedded object's storage whose presentation is a 40 x 40 metafile with a red square in
// its middle (its extent 20 x 10 mm).
inline QByteArray oleStorage()
{
    EmfCanvas canvas(QSize(40, 40));
    canvas.setBrush(CanvasBrush{0x0000FF, BrushStyle::Solid, QImage()});
    canvas.fillRect({10, 10, 30, 30});
    const QByteArray emf = canvas.finish().bytes();
    const std::vector<cfb::Stream> streams{
        {QString(QChar(1)) + QStringLiteral("CompObj"), cfb::compObj("Test Object", "Test.Object")},
        {QStringLiteral("\x02OlePres000"), cfb::presentation(14, 1, 2000, 1000, emf)}};
    return cfb::build(streams, QByteArray(16, '\x07')).bytes;
}

inline QByteArray oleRecord()
{
    QByteArray out(12, '\0');
    out.replace(0, 4, "BDOC");
    cfb::put32(out, 4, 1);
    const QByteArray s = oleStorage();
    cfb::put32(out, 8, quint32(s.size()));
    return out + s;
}

