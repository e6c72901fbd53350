#pragma once
// Reading Windows metafiles: the placeable header, and the records turned into the drawing
// calls both metafile kinds share. Object slots of the Windows metafile are given to the
// sink as object indices slot + 1; regions stay with the reader.

#include "platform/MetafileSink.h"

#include <QByteArray>
#include <QRect>

struct WmfPlaceable {
    QRect box;              // bounding box in logical units (left, top, right - left, bottom - top)
    int unitsPerInch = 0;
};

namespace WmfReader {

constexpr quint32 PlaceableKey = 0x9AC6CDD7;
constexpr int PlaceableSize = 22;
constexpr int HeaderSize = 18;

// Reads the placeable header at the start of data; false when there is none.
bool readPlaceable(const char* data, qint64 size, WmfPlaceable& placeable);

// Checks the metafile header of records (without placeable header) and gives the declared
// size in bytes and the number of object slots.
bool readHeader(const char* data, qint64 size, qint64& declaredBytes, int& objects);

// Turns the records of a metafile (data starts at its metafile header, no placeable
// header) into calls on the sink. Playing stops at the end record, at a record whose size
// is below 3 words or reaches past the data, and at the end of the data.
void play(const QByteArray& records, MetafileSink& sink);

} // namespace WmfReader
