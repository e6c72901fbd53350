/*
 * Chooses and fills a picture object from a stream or from another graphic. CreateFromStream first
 * asks for a format code and lets the matching class read the data. When no code fits, it tries
 * two OLE layouts, whose walkers look for an embedded bitmap or metafile and turn damage into an
 * empty result. Whatever they find is wrapped as an ordinary picture, so callers see just the two
 * picture classes or an exception.
 */
#include "Hyper/PictureFactory.h"

#include "Hyper/HyperBitmap.h"
#include "Hyper/HyperMetafile.h"

#include <QtEndian>

namespace {

// Longest embedded class name accepted, in bytes.
constexpr int kNameBuffer = 1024;

qint32 readInt32(ByteStream& s)
{
    char b[4];
    s.read(b, 4);
    return qFromLittleEndian<qint32>(b);
}

// Forward moves are checked against what is left, so a damaged length raises an error instead of
// placing the stream beyond its end.
void skip(ByteStream& s, qint64 n)
{
    if (n < 0 || n > s.remaining())
        throw EReadError(StreamTexts::readError());
    s.seek(s.position() + n);
}

// A length read from the data that must fit in what is left of the stream.
qint64 checkedLength(ByteStream& s, qint32 length)
{
    if (length < 0 || length > s.remaining())
        throw EReadError(StreamTexts::readError());
    return length;
}

// A bitmap file of at most size bytes at the stream's position.
std::optional<Bitmap> loadBitmap(ByteStream& s, qint64 size)
{
    // Failure is reported as an empty result so that a walker can go on to another record or give
    // up quietly.
    try {
        MemoryStream bytes(s.readBytes(size));
        Bitmap b = DecodeBmp(bytes);
        if (b.isEmpty())
            return std::nullopt;
        return b;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// Route A: a database OLE-object field.
std::optional<HyperGraphicFactory::OleStored> routeA(ByteStream& s)
{
    std::optional<HyperGraphicFactory::OleStored> result;
    try {
        char header[24];
        s.read(header, 24);
        if (qFromLittleEndian<quint16>(header) != 0x1C15)
            return std::nullopt;
        // The second header word is the stream position of the first record.
        s.seek(qFromLittleEndian<quint16>(header + 2));
        for (;;) {
            // A record is the marker, 4 skipped bytes, a length-prefixed name, 8 skipped bytes,
            // then a length-prefixed block of data. Any other marker ends the chain.
            if (readInt32(s) != 0x0501)
                break;
            skip(s, 4);
            const qint64 nameLength = checkedLength(s, readInt32(s));
            if (nameLength > kNameBuffer)
                break; // a name that does not fit its buffer ends the walk
            QByteArray name = s.readBytes(nameLength);
            // The stored length may include a terminator: "PBrush" stored as 7 bytes is cut to 6
            // here, so the comparisons below match.
            const qsizetype nul = name.indexOf('\0');
            if (nul >= 0)
                name.truncate(nul);
            skip(s, 8);
            const qint64 size = checkedLength(s, readInt32(s));
            const qint64 p = s.position();
            if (name == "PBrush") {
                if (std::optional<Bitmap> b = loadBitmap(s, size))
                    result = *b;
            } else if (name == "METAFILEPICT") {
                if (std::optional<Metafile> m = HyperGraphicFactory::ReadMetafilePict(s, size))
                    result = *m;
            }
            if (result)
                break;
            // The next record is found from the stored size, not from where a failed decoder
            // happened to stop.
            s.seek(p + size);
        }
    } catch (const Exception&) {
        // a damaged field ends the walk with what was found
    }
    return result;
}

// Route B: an OLE object stored with its own small header.
std::optional<HyperGraphicFactory::OleStored> routeB(ByteStream& s, quint8 kind)
{
    try {
        const qint64 start = s.position();
        // Kind 1 is a plain bitmap file behind 8 bytes; everything to the end of the stream is
        // offered to the decoder.
        if (kind == 1) {
            s.seek(start + 8);
            if (std::optional<Bitmap> b = loadBitmap(s, s.remaining()))
                return HyperGraphicFactory::OleStored(*b);
            return std::nullopt;
        }
        if (kind != 2)
            return std::nullopt;
        if (quint32(readInt32(s)) != 0x02000001u)
            return std::nullopt;
        // The length must equal the rest of the stream exactly, which keeps unrelated data with
        // the same first bytes from being taken for this layout.
        if (readInt32(s) != s.remaining())
            return std::nullopt;
        skip(s, 250);
        skip(s, checkedLength(s, readInt32(s)));
        skip(s, 8);
        skip(s, checkedLength(s, readInt32(s)));
        skip(s, 8);
        if (readInt32(s) != 13)
            return std::nullopt;
        // The 13 bytes are the 12 letters and the terminating zero, and both sides of the
        // comparison include it.
        const QByteArray name = s.readBytes(13);
        if (name != QByteArray("METAFILEPICT", 13))
            return std::nullopt;
        skip(s, 8);
        const qint64 size = checkedLength(s, readInt32(s));
        if (std::optional<Metafile> m = HyperGraphicFactory::ReadMetafilePict(s, size))
            return HyperGraphicFactory::OleStored(*m);
    } catch (const Exception&) {
    }
    return std::nullopt;
}

} // namespace

std::optional<Metafile> HyperGraphicFactory::ReadMetafilePict(ByteStream& s, qint64 size)
{
    // The 8-byte header counts towards size, so a block of 100 bytes holds 92 bytes of metafile
    // records.
    if (size < 8 || size > s.remaining())
        return std::nullopt;
    try {
        char header[8];
        s.read(header, 8);
        const qint16 mapMode = qFromLittleEndian<qint16>(header);
        const quint16 xExt = qFromLittleEndian<quint16>(header + 2);
        const quint16 yExt = qFromLittleEndian<quint16>(header + 4);
        if (mapMode != 8)
            return std::nullopt;
        return Metafile::fromWindowsBits(s.readBytes(size - 8), xExt, yExt);
    } catch (const Exception&) {
        return std::nullopt;
    }
}

std::optional<HyperGraphicFactory::OleStored> HyperGraphicFactory::ReadOleStored(ByteStream& stream,
                                                                                const std::array<quint8, 4>& b)
{
    // These two bytes are the little-endian form of the word 0x1C15 that routeA checks again.
    if (b[0] == 0x15 && b[1] == 0x1C)
        return routeA(stream);
    if (b[0] == 0x01 && b[1] == 0x00 && b[2] == 0x00)
        return routeB(stream, b[3]);
    return std::nullopt;
}

std::unique_ptr<THyperGraphic> HyperGraphicFactory::CreateFromStream(ByteStream& stream)
{
    std::array<quint8, 4> first{};
    // Detection has to leave the stream at the picture's first byte, because both the class
    // readers and ReadOleStored start from the current position.
    const quint8 code = THyperGraphic::DetectImageFormat(stream, first);
    std::unique_ptr<THyperGraphic> picture;
    if (code == ImageTypeWMF || code == ImageTypeEMF)
        picture = std::make_unique<THyperMetafile>();
    else if (code >= ImageTypeBMP && code <= ImageTypeTIFF)
        picture = std::make_unique<THyperBitmap>();
    if (picture) {
        picture->LoadFromStream(stream);
        return picture;
    }
    if (std::optional<OleStored> stored = ReadOleStored(stream, first)) {
        if (const Bitmap* b = std::get_if<Bitmap>(&*stored)) {
            auto bitmap = std::make_unique<THyperBitmap>();
            bitmap->AssignBitmap(*b);
            return bitmap;
        }
        // The bare metafile is wrapped as a graphic so that the copy below can build the picture
        // from it.
        return CreateFromGraphic(MetafileGraphic(std::get<Metafile>(*stored)));
    }
    throw EHyperGraphicException(PictureFactoryTexts::unsupportedFormat());
}

std::unique_ptr<THyperGraphic> HyperGraphicFactory::CreateFromGraphic(const Graphic& graphic)
{
    // The class is chosen by the graphic's dynamic type, and Assign then fills the new object. A
    // type outside these three is refused before anything is built.
    std::unique_ptr<THyperGraphic> picture;
    if (dynamic_cast<const THyperBitmap*>(&graphic))
        picture = std::make_unique<THyperBitmap>();
    else if (dynamic_cast<const THyperMetafile*>(&graphic) || dynamic_cast<const MetafileGraphic*>(&graphic))
        picture = std::make_unique<THyperMetafile>();
    else
        throw EHyperGraphicException(PictureFactoryTexts::unsupportedGraphic());
    picture->Assign(graphic);
    return picture;
}
