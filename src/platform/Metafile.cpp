/*
 * Loads Windows and enhanced metafiles and plays them through a painter. read() finds the length
 * of a picture in a stream and passes its bytes to fromBytes(), which checks the header, sets the
 * kind and works out the size; fromWindowsBits() first converts bare Windows records with
 * EmfWriter and then goes the same way. The bytes are kept as they came, and play() parses them
 * again at each call, mapping the picture's box or frame onto the target rectangle.
 */
#include "platform/Metafile.h"

#include "platform/Canvas.h"
#include "platform/EmfReader.h"
#include "platform/EmfWriter.h"
#include "platform/MetafilePlayer.h"
#include "platform/WmfReader.h"

#include <QtEndian>

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int mulDiv(qint64 a, qint64 b, qint64 c)
{
    if (c == 0)
        return 0;
    const qint64 n = a * b;
    // Half the divisor is added to the magnitude before the division and the sign is put back
    // after it: -5 * 1 / 2 gives (5 + 1) / 2 = 3, then -3.
    const qint64 q = (std::abs(n) + std::abs(c) / 2) / std::abs(c);
    return int(((n < 0) != (c < 0)) ? -q : q);
}

constexpr qint64 kMaxBytes = qint64(1) << 30;


} // namespace

Metafile Metafile::read(ByteStream& stream)
{
    const qint64 start = stream.position();
    const qint64 available = stream.size() - start;
    if (available < 4)
        throw EMetafileError(MetafileTexts::invalid());
    char key[4];
    stream.read(key, 4);
    // The key is only peeked at. Going back keeps the stream at the start if a check below
    // refuses, and lets readBytes take the header together with the records.
    stream.seek(start);

    qint64 length = 0;
    if (qFromLittleEndian<quint32>(key) == WmfReader::PlaceableKey) {
        if (available < WmfReader::PlaceableSize + WmfReader::HeaderSize)
            throw EMetafileError(MetafileTexts::invalid());
        char head[WmfReader::PlaceableSize + WmfReader::HeaderSize];
        stream.read(head, sizeof head);
        stream.seek(start);
        qint64 declared = 0;
        int objects = 0;
        if (!WmfReader::readHeader(head + WmfReader::PlaceableSize, WmfReader::HeaderSize, declared, objects))
            throw EMetafileError(MetafileTexts::invalid());
        length = WmfReader::PlaceableSize + declared;
    } else {
        char head[88];
        if (available < qint64(sizeof head))
            throw EMetafileError(MetafileTexts::invalid());
        stream.read(head, sizeof head);
        stream.seek(start);
        EmfHeader h;
        if (qFromLittleEndian<quint32>(head) != 1 || qFromLittleEndian<quint32>(head + 40) != EmfReader::Signature)
            throw EMetafileError(MetafileTexts::invalid());
        // This length covers the whole metafile, header included, so nothing is added to it as in
        // the placeable case.
        length = qFromLittleEndian<quint32>(head + 48);
        if (length < 88)
            throw EMetafileError(MetafileTexts::invalid());
    }
    // A metafile cut short keeps what is there; its records are played as far as they go.
    length = std::min({length, available, kMaxBytes});
    const QByteArray bytes = stream.readBytes(length);
    try {
        return fromBytes(bytes);
    } catch (const EMetafileError&) {
        stream.seek(start); // a refused picture leaves the stream where it was
        throw;
    }
}

Metafile Metafile::fromBytes(const QByteArray& bytes)
{
    Metafile m;
    const char* data = bytes.constData();
    WmfPlaceable placeable;
    EmfHeader emf;
    if (WmfReader::readPlaceable(data, bytes.size(), placeable)) {
        qint64 declared = 0;
        int objects = 0;
        if (!WmfReader::readHeader(data + WmfReader::PlaceableSize, bytes.size() - WmfReader::PlaceableSize, declared, objects))
            throw EMetafileError(MetafileTexts::invalid());
        // A zero or negative scale falls back to 1440 units per inch; a box 720 wide is then 720 *
        // 2540 / 1440 = 1270 hundredths of a millimetre.
        const int inch = placeable.unitsPerInch > 0 ? placeable.unitsPerInch : 1440;
        m.m_kind = Kind::Wmf;
        m.m_mmWidth = mulDiv(placeable.box.width(), 2540, inch);
        m.m_mmHeight = mulDiv(placeable.box.height(), 2540, inch);
    } else if (EmfReader::readHeader(data, bytes.size(), emf)) {
        // Subtracted in 64 bits because the difference of two int corners far apart can overflow;
        // the limit is checked before narrowing to int.
        const qint64 w = qint64(emf.frame.right()) - emf.frame.left();
        const qint64 h = qint64(emf.frame.bottom()) - emf.frame.top();
        if (std::abs(w) > MaxSide || std::abs(h) > MaxSide)
            throw EMetafileError(MetafileTexts::invalid());
        m.m_kind = Kind::Emf;
        m.m_mmWidth = int(w);
        m.m_mmHeight = int(h);
    } else {
        throw EMetafileError(MetafileTexts::invalid());
    }
    m.m_bytes = bytes;
    m.m_width = mulDiv(m.m_mmWidth, ScreenPixelsPerInch, 2540);
    m.m_height = mulDiv(m.m_mmHeight, ScreenPixelsPerInch, 2540);
    return m;
}

Metafile Metafile::fromWindowsBits(const QByteArray& bits, int xExt, int yExt)
{
    qint64 declared = 0;
    int objects = 0;
    if (!WmfReader::readHeader(bits.constData(), bits.size(), declared, objects))
        throw EMetafileError(MetafileTexts::invalid());
    EmfWriter writer(QRect(QPoint(0, 0), QPoint(xExt, yExt)));
    const QSize px = EmfWriter::referencePixels(), mm = EmfWriter::referenceMillimetres();
    const int w = mulDiv(xExt, px.width(), qint64(mm.width()) * 100);
    const int h = mulDiv(yExt, px.height(), qint64(mm.height()) * 100);
    writer.setMapMode(MetafileConst::MmAnisotropic);
    writer.setWindowOrg(0, 0);
    // Window and viewport start out equal, one unit to a pixel. A Windows metafile usually sets
    // only its own window, so the viewport keeps the picture at its size. At least 1, as a zero
    // extent cannot scale.
    writer.setWindowExt(std::max(1, w), std::max(1, h));
    writer.setViewportOrg(0, 0);
    writer.setViewportExt(std::max(1, w), std::max(1, h));
    WmfReader::play(bits, writer);
    return fromBytes(writer.finish());
}

void Metafile::play(QPainter& painter, const QRectF& target) const
{
    if (m_kind == Kind::None || target.isEmpty() || !painter.isActive())
        return;
    const QTransform base = painter.worldTransform();
    if (m_kind == Kind::Wmf) {
        WmfPlaceable placeable;
        WmfReader::readPlaceable(m_bytes.constData(), m_bytes.size(), placeable);
        qint64 declared = 0;
        int objects = 0;
        // The record reader starts at the standard header, so the placeable header is cut off; its
        // box has already been read for the mapping.
        const QByteArray records = m_bytes.mid(WmfReader::PlaceableSize);
        WmfReader::readHeader(records.constData(), records.size(), declared, objects);
        MetafilePlayer player(painter, base, QSizeF(96 / 25.4, 96 / 25.4), uint32_t(objects) + 1);
        player.startWindowsMetafile(placeable.box, target);
        WmfReader::play(records, player);
        return;
    }
    EmfHeader h;
    if (!EmfReader::readHeader(m_bytes.constData(), m_bytes.size(), h))
        return;
    QSizeF perMm(96 / 25.4, 96 / 25.4);
    if (h.device.width() > 0 && h.device.height() > 0 && h.millimetres.width() > 0 && h.millimetres.height() > 0)
        perMm = QSizeF(qreal(h.device.width()) / h.millimetres.width(), qreal(h.device.height()) / h.millimetres.height());
    // The frame in device units of the reference device is what fills the target.
    QRectF frame(QPointF(h.frame.left() * perMm.width() / 100, h.frame.top() * perMm.height() / 100),
                 QPointF(h.frame.right() * perMm.width() / 100, h.frame.bottom() * perMm.height() / 100));
    // Without a usable frame the bounds serve. They include their last pixel, so 0 to 99 is 100
    // wide and needs the added 1.
    if (frame.width() <= 0 || frame.height() <= 0)
        frame = QRectF(QPointF(h.bounds.left(), h.bounds.top()), QPointF(qreal(h.bounds.right()) + 1, qreal(h.bounds.bottom()) + 1));
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    const qreal sx = target.width() / frame.width(), sy = target.height() / frame.height();
    // Puts the frame's corner on the target's: a frame from 10 to 110 on a target at 50, 200 wide,
    // gives scale 2 and offset 50 - 20 = 30, so 10 lands on 50 and 110 on 250.
    const QTransform device(sx, 0, 0, sy, target.left() - frame.left() * sx, target.top() - frame.top() * sy);
    const uint32_t limit = std::max<uint32_t>(h.handles, 1024);
    // Qt applies the left factor first: reference pixels go to the target, then through the
    // painter's own transform.
    MetafilePlayer player(painter, device * base, perMm, limit);
    EmfReader::play(m_bytes, player);
}

void Metafile::play(Canvas& canvas, const DeviceRect& target) const
{
    // A canvas without a painter gets nothing from this call.
    if (QPainter* painter = canvas.painter())
        play(*painter, QRectF(target.toQRect()));
}
