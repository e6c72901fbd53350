#pragma once
// Writes small compound files (512-byte sectors) for the tests: a root storage holding
// streams; streams under 4096 bytes go to the mini stream. Sectors are laid out as
//   allocation table, directory, mini allocation table, mini stream, large streams
// and the layout is handed back so that tests can damage chosen places.

#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <vector>

namespace cfb {

constexpr quint32 End = 0xFFFFFFFE;
constexpr quint32 Free = 0xFFFFFFFF;
constexpr quint32 FatMark = 0xFFFFFFFD;

struct Stream {
    QString name;
    QByteArray data;
};

struct Built {
    QByteArray bytes;
    quint32 directorySector = 0;
    quint32 miniFatSector = End;
    quint32 miniStreamSector = End;
    // Offsets in the file.
    static qint64 sectorOffset(quint32 sector) { return (qint64(sector) + 1) * 512; }
    qint64 fatEntryOffset(quint32 sector) const { return sectorOffset(0) + 4 * qint64(sector); }
    qint64 entryOffset(int entry) const { return sectorOffset(directorySector) + 128 * qint64(entry); }
    qint64 miniFatEntryOffset(quint32 miniSector) const { return sectorOffset(miniFatSector) + 4 * qint64(miniSector); }
    void put32(qint64 offset, quint32 value) { qToLittleEndian<quint32>(value, bytes.data() + offset); }
};

inline void put32(QByteArray& b, qint64 at, quint32 v)
{
    qToLittleEndian<quint32>(v, b.data() + at);
}
inline void put16(QByteArray& b, qint64 at, quint16 v)
{
    qToLittleEndian<quint16>(v, b.data() + at);
}

inline Built build(const std::vector<Stream>& streams, const QByteArray& rootClassId = QByteArray())
{
    const int entries = int(streams.size()) + 1;
    const quint32 dirSectors = quint32((entries + 3) / 4);
    QByteArray mini;
    std::vector<quint32> miniStart(streams.size(), End), bigStart(streams.size(), End);
    std::vector<quint32> miniFat;
    for (size_t i = 0; i < streams.size(); ++i) {
        const QByteArray& d = streams[i].data;
        if (d.isEmpty() || d.size() >= 4096)
            continue;
        const quint32 first = quint32(mini.size() / 64);
        const quint32 count = quint32((d.size() + 63) / 64);
        for (quint32 k = 0; k < count; ++k)
            miniFat.push_back(k + 1 < count ? first + k + 1 : End);
        miniStart[i] = first;
        mini += d;
        mini += QByteArray(qsizetype(count) * 64 - d.size(), '\0');
    }
    const quint32 miniFatSectors = quint32((miniFat.size() * 4 + 511) / 512);
    const quint32 miniSectors = quint32((mini.size() + 511) / 512);

    Built out;
    quint32 next = 1; // sector 0: the allocation table
    out.directorySector = next;
    next += dirSectors;
    if (miniFatSectors) {
        out.miniFatSector = next;
        next += miniFatSectors;
    }
    if (miniSectors) {
        out.miniStreamSector = next;
        next += miniSectors;
    }
    for (size_t i = 0; i < streams.size(); ++i)
        if (streams[i].data.size() >= 4096) {
            bigStart[i] = next;
            next += quint32((streams[i].data.size() + 511) / 512);
        }
    const quint32 total = next;

    std::vector<quint32> fat(128, Free);
    fat[0] = FatMark;
    auto chainRun = [&](quint32 first, quint32 count) {
        for (quint32 k = 0; k < count; ++k)
            fat[first + k] = k + 1 < count ? first + k + 1 : End;
    };
    chainRun(out.directorySector, dirSectors);
    if (miniFatSectors)
        chainRun(out.miniFatSector, miniFatSectors);
    if (miniSectors)
        chainRun(out.miniStreamSector, miniSectors);
    for (size_t i = 0; i < streams.size(); ++i)
        if (bigStart[i] != End)
            chainRun(bigStart[i], quint32((streams[i].data.size() + 511) / 512));

    QByteArray& b = out.bytes;
    b = QByteArray(qsizetype(total + 1) * 512, '\0');
    const char sig[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
    b.replace(0, 8, QByteArray(sig, 8));
    put16(b, 24, 0x3E);
    put16(b, 26, 3);
    put16(b, 28, 0xFFFE);
    put16(b, 30, 9);
    put16(b, 32, 6);
    put32(b, 44, 1);
    put32(b, 48, out.directorySector);
    put32(b, 56, 4096);
    put32(b, 60, miniFatSectors ? out.miniFatSector : End);
    put32(b, 64, miniFatSectors);
    put32(b, 68, End);
    put32(b, 72, 0);
    put32(b, 76, 0);
    for (int i = 1; i < 109; ++i)
        put32(b, 76 + 4 * i, Free);
    for (int i = 0; i < 128; ++i)
        put32(b, Built::sectorOffset(0) + 4 * i, fat[size_t(i)]);

    auto entry = [&](int index, const QString& name, quint8 type, quint32 start, quint32 size, quint32 right,
                     quint32 child, const QByteArray& clsid) {
        const qint64 at = out.entryOffset(index);
        for (int k = 0; k < name.size(); ++k)
            put16(b, at + 2 * k, name[k].unicode());
        put16(b, at + 64, quint16((name.size() + 1) * 2));
        b[at + 66] = char(type);
        b[at + 67] = 1;
        put32(b, at + 68, Free);
        put32(b, at + 72, right);
        put32(b, at + 76, child);
        if (!clsid.isEmpty())
            b.replace(at + 80, 16, clsid.left(16));
        put32(b, at + 116, start);
        put32(b, at + 120, size);
    };
    entry(0, QStringLiteral("Root Entry"), 5, miniSectors ? out.miniStreamSector : End, quint32(mini.size()), Free,
          streams.empty() ? Free : 1, rootClassId);
    for (size_t i = 0; i < streams.size(); ++i) {
        const int index = int(i) + 1;
        const quint32 start = streams[i].data.size() >= 4096 ? bigStart[i] : miniStart[i];
        entry(index, streams[i].name, 2, start, quint32(streams[i].data.size()),
              i + 1 < streams.size() ? quint32(index + 1) : Free, Free, QByteArray());
    }
    for (size_t k = 0; k < miniFat.size(); ++k)
        put32(b, out.miniFatEntryOffset(quint32(k)), miniFat[k]);
    // The remaining mini allocation entries are free.
    for (size_t k = miniFat.size(); k < size_t(miniFatSectors) * 128; ++k)
        put32(b, out.miniFatEntryOffset(quint32(k)), Free);
    if (miniSectors)
        b.replace(Built::sectorOffset(out.miniStreamSector), mini.size(), mini);
    for (size_t i = 0; i < streams.size(); ++i)
        if (bigStart[i] != End)
            b.replace(Built::sectorOffset(bigStart[i]), streams[i].data.size(), streams[i].data);
    return out;
}

// The stream in which an embedded object names its type: a 28-byte header, the user type,
// no clipboard format, the programmatic identifier.
inline QByteArray compObj(const QByteArray& userType, const QByteArray& progId)
{
    QByteArray out(28, '\0');
    auto lengthPrefixed = [](const QByteArray& s) {
        QByteArray b(4, '\0');
        put32(b, 0, quint32(s.size() + 1));
        return b + s + QByteArray(1, '\0');
    };
    out += lengthPrefixed(userType);
    out += QByteArray(4, '\0');
    out += lengthPrefixed(progId);
    return out;
}

// A presentation stream of a standard clipboard format.
inline QByteArray presentation(quint32 format, quint32 aspect, quint32 width, quint32 height, const QByteArray& data)
{
    QByteArray out(40, '\0');
    put32(out, 0, 0xFFFFFFFF);
    put32(out, 4, format);
    put32(out, 8, 4);  // no target device
    put32(out, 12, aspect);
    put32(out, 16, 0xFFFFFFFF);
    put32(out, 20, 0);
    put32(out, 24, 0);
    put32(out, 28, width);
    put32(out, 32, height);
    put32(out, 36, quint32(data.size()));
    return out + data;
}

// A packed bottom-up 24-bit DIB of the given colours (rows top first, 0xRRGGBB).
inline QByteArray dib24(int width, int height, const std::vector<quint32>& topDownPixels)
{
    const int stride = (width * 3 + 3) & ~3;
    QByteArray out(40 + stride * height, '\0');
    put32(out, 0, 40);
    put32(out, 4, quint32(width));
    put32(out, 8, quint32(height));
    put16(out, 12, 1);
    put16(out, 14, 24);
    put32(out, 20, quint32(stride * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const quint32 c = topDownPixels[size_t(y * width + x)];
            const qint64 at = 40 + qint64(height - 1 - y) * stride + 3 * x;
            out[at] = char(c & 0xFF);
            out[at + 1] = char((c >> 8) & 0xFF);
            out[at + 2] = char((c >> 16) & 0xFF);
        }
    return out;
}

} // namespace cfb

namespace cfb {

// The records of a Windows metafile over a 100 x 100 window: a red rectangle from 25 to 75
// (no pen).
inline QByteArray wmfRedSquare()
{
    QByteArray out;
    auto word = [&](quint16 v) {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        out.append(b, 2);
    };
    auto dword = [&](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        out.append(b, 4);
    };
    // header: type, header words, version, size in words, objects, largest record, 0
    word(1), word(9), word(0x0300), dword(9 + 5 + 5 + 7 + 4 + 8 + 4 + 7 + 3), word(2), dword(8), word(0);
    dword(5), word(0x020B), word(0), word(0);               // window origin 0, 0
    dword(5), word(0x020C), word(100), word(100);           // window extent 100 x 100
    dword(7), word(0x02FC), word(0), dword(0x0000FF), word(0); // solid red brush
    dword(4), word(0x012D), word(0);                         // select it
    dword(8), word(0x02FA), word(5), word(0), word(0), dword(0); // null pen (style 5)
    dword(4), word(0x012D), word(1);                         // select it
    dword(7), word(0x041B), word(75), word(75), word(25), word(25); // rectangle
    dword(3), word(0);                                       // end
    return out;
}

// A placeable Windows metafile: the 22-byte header over a box of width x height units at
// unitsPerInch, then the records.
inline QByteArray placeable(const QByteArray& records, quint16 width, quint16 height, quint16 unitsPerInch)
{
    QByteArray h(22, '\0');
    put32(h, 0, 0x9AC6CDD7);
    put16(h, 10, width);
    put16(h, 12, height);
    put16(h, 14, unitsPerInch);
    quint16 sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= qFromLittleEndian<quint16>(h.constData() + 2 * i);
    put16(h, 20, sum);
    return h + records;
}

} // namespace cfb
