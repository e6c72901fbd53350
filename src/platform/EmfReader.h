#pragma once
// Reading enhanced metafiles: the header, and the records turned into drawing calls. Every
// record is checked against its size and the end of the data before any field is used.

#include "platform/MetafileSink.h"

#include <QByteArray>
#include <QRect>
#include <QSize>

struct EmfHeader {
    QRect bounds;           // device units, inclusive edges as stored
    QRect frame;            // hundredths of a millimetre, inclusive edges as stored
    quint32 bytes = 0;      // size of the whole metafile
    quint32 records = 0;
    quint32 handles = 0;
    QSize device;           // reference device in pixels
    QSize millimetres;      // reference device in millimetres
};

namespace EmfReader {

constexpr quint32 Signature = 0x464D4520; // " EMF"

// Reads the header record at the start of data; false when it is not an EMF header.
bool readHeader(const char* data, qint64 size, EmfHeader& header);

// Turns every record after the header into calls on the sink. Playing stops at the end
// record, at a record whose size is below 8 or reaches past the data, and at the end of data.
void play(const QByteArray& data, MetafileSink& sink);

} // namespace EmfReader
