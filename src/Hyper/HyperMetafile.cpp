/*
 * Loads, saves, draws and masks metafiles. THyperMetafile forwards the work to a TMetafileImage
 * that its copies share; loading or assigning puts another image in place and leaves the shared
 * one unaltered, so other copies keep theirs. Without an image, saving and drawing do nothing.
 */
#include "Hyper/HyperMetafile.h"

#include "platform/EmfPaintDevice.h"

#include <QGuiApplication>

// ---- TMetafileImage ----

std::shared_ptr<TMetafileImage> TMetafileImage::FromStream(ByteStream& stream)
{
    std::shared_ptr<TMetafileImage> image(new TMetafileImage());
    // The length is known only after loading, so the bytes are read a second time: a start of 100
    // and an end of 350 keep 250 bytes and leave the stream at 350 again.
    const qint64 start = stream.position();
    image->m_metafile.LoadFromStream(stream);
    const qint64 end = stream.position();
    stream.seek(start);
    image->m_kept = stream.readBytes(end - start);
    return image;
}

std::shared_ptr<TMetafileImage> TMetafileImage::FromGraphic(const MetafileGraphic& graphic)
{
    std::shared_ptr<TMetafileImage> image(new TMetafileImage());
    image->m_metafile.Assign(graphic);
    return image;
}

void TMetafileImage::SaveToStream(ByteStream& stream) const
{
    if (m_kept)
        stream.write(*m_kept);
    else
        m_metafile.SaveToStream(stream);
}

void TMetafileImage::Draw(QPainter& painter, const QRect& R, const QRect&) const
{
    struct Restore {
        QPainter& p;
        ~Restore() { p.restore(); }
    };
    painter.save();
    Restore restore{painter};
    // Intersecting keeps the caller's clip in force; replacing it would let the picture paint
    // outside it.
    if (!isRecordingPainter(painter))
        painter.setClipRect(R, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    m_metafile.metafile().play(painter, QRectF(R));
}

// Plays the picture over black and over white and compares: a pixel still black on the one and
// white on the other counts as untouched, while one painted black is black on both and gets 0.
// Working in tiles keeps the two 32-bit images small whatever the picture's size.
Bitmap TMetafileImage::CreateMask() const
{
    struct Busy {
        Busy() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
        ~Busy() { QGuiApplication::restoreOverrideCursor(); }
    } busy;
    // TileW must stay a multiple of 8: each tile then starts on a whole mask byte, and the groups
    // of eight below never read past a tile's row.
    constexpr int TileW = 160, TileH = 200;
    const int width = GetWidth(), height = GetHeight();
    Bitmap mask(width, height, 1);
    mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    QImage onBlack(TileW, TileH, QImage::Format_RGB32), onWhite(TileW, TileH, QImage::Format_RGB32);
    if (onBlack.isNull() || onWhite.isNull())
        throw EOutOfMemory(StreamTexts::outOfMemory());
    const ::Metafile& m = m_metafile.metafile();
    for (int y = 0; y < height; y += TileH) {
        for (int x = 0; x < width; x += TileW) {
            onBlack.fill(Qt::black);
            onWhite.fill(Qt::white);
            for (QImage* img : {&onBlack, &onWhite}) {
                QPainter p(img);
                m.play(p, QRectF(-x, -y, width, height));
            }
            const int columns = std::min(TileW, width - x);
            for (int i = 0; i < TileH && y + i < height; ++i) {
                const QRgb* black = reinterpret_cast<const QRgb*>(onBlack.constScanLine(i));
                const QRgb* white = reinterpret_cast<const QRgb*>(onWhite.constScanLine(i));
                uchar* row = mask.scanLine(y + i);
                // At width 170 the second tile has 10 columns and writes mask bytes 20 and 21; the
                // last 6 bits are row padding.
                for (int g = 0; g < columns; g += 8) {
                    uchar byte = 0;
                    for (int b = 0; b < 8; ++b) {
                        const int c = g + b;
                        if ((black[c] & 0xFFFFFF) == 0 && (white[c] & 0xFFFFFF) == 0xFFFFFF)
                            byte |= uchar(0x80 >> b);
                    }
                    row[(x + g) / 8] = byte;
                }
            }
        }
    }
    return mask;
}

bool TMetafileImage::AssignTo(Graphic& destination) const
{
    return m_metafile.AssignTo(destination);
}

// ---- THyperMetafile ----

THyperMetafile::~THyperMetafile() = default;

void THyperMetafile::LoadFromStream(ByteStream& stream)
{
    m_image = TMetafileImage::FromStream(stream);
    Changed();
}

void THyperMetafile::SaveToStream(ByteStream& stream) const
{
    if (m_image)
        m_image->SaveToStream(stream);
}

void THyperMetafile::Assign(const Graphic& source)
{
    if (auto* other = dynamic_cast<const THyperMetafile*>(&source)) {
        m_image = other->m_image;
    } else if (auto* metafile = dynamic_cast<const MetafileGraphic*>(&source)) {
        m_image = TMetafileImage::FromGraphic(*metafile);
    } else {
        // Raised before Changed, with the present image still in place.
        throw EInvalidCast(HyperMetafileTexts::invalidCast());
    }
    Changed();
}

bool THyperMetafile::AssignTo(Graphic& destination) const
{
    if (m_image && m_image->AssignTo(destination))
        return true;
    return THyperGraphic::AssignTo(destination);
}

quint8 THyperMetafile::GetImageType() const
{
    return m_image && m_image->IsEnhanced() ? ImageTypeEMF : ImageTypeWMF;
}

void THyperMetafile::DrawClipped(QPainter& painter, const QRect& R, const QRect& V)
{
    if (!m_image)
        return;
    // R is filled whole, not just V, before the metafile plays over it.
    if (!GetTransparent())
        painter.fillRect(R, Qt::white);
    m_image->Draw(painter, R, V);
}

Bitmap THyperMetafile::CreateBitmap()
{
    if (!m_image)
        return Bitmap();
    return m_image->CreateMask();
}
