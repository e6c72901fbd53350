/*
 * Wraps a single picture and forwards drawing, measuring and colour questions to it, answering
 * with neutral values while none is held. Loading goes through HyperGraphicFactory, which picks
 * the picture class from the data. Saving asks the picture for its own bytes first, then sends
 * them to a file or into a length-prefixed record. Operations that need a picture raise an
 * exception when there is none.
 */
#include "Hyper/Illust.h"

#include "Hyper/HyperBitmap.h"
#include "Hyper/HyperMetafile.h"
#include "Hyper/PictureFactory.h"
#include "base/StreamPrimitives.h"

#include <QSaveFile>

const std::array<QString, 7> IllustTypeNames = {
    QStringLiteral("WMF"), QStringLiteral("EMF"), QStringLiteral("BMP"), QStringLiteral("ICO"),
    QStringLiteral("JPG"), QStringLiteral("GIF"), QStringLiteral("TIF"),
};

namespace {
QString emptyIllust(const char* operation) { return QStringLiteral("TIllust.") + QLatin1String(operation); }
}

TIllust::~TIllust() = default;

std::shared_ptr<I_Illust> NewIllust()
{
    return std::make_shared<TIllust>();
}

void TIllust::ReleaseCache()
{
    if (m_picture)
        m_picture->ReleaseCache();
}

void TIllust::Draw(Canvas& canvas, const TRect& rect, const TRect& visible, quint8 flags, const Region*)
{
    if (!m_picture || !canvas.painter())
        return;
    // The property is set anew for each draw, so a setting left by an earlier draw or by
    // CreateBitmap does not carry over.
    m_picture->SetTransparent((flags & 1) != 0);
    m_picture->DrawClipped(*canvas.painter(), QRect(rect.left, rect.top, rect.width(), rect.height()),
                           QRect(visible.left, visible.top, visible.width(), visible.height()));
}

quint8 TIllust::GetImageType() const
{
    return m_picture ? m_picture->GetImageType() : quint8(ImageTypeUnknown);
}

bool TIllust::CanBeTransparent() const
{
    if (!m_picture)
        return false;
    // A metafile counts as transparent whatever its colours are.
    if (dynamic_cast<const THyperMetafile*>(m_picture.get()))
        return true;
    // A raster picture can be drawn transparent when it has a transparent colour (a GIF's
    // transparent index, or one chosen for it); how it was drawn last does not matter.
    return m_picture->GetTransparentColor() != kColorNone;
}

QList<QRgb> TIllust::GetPalette() const
{
    if (auto* bitmap = dynamic_cast<const THyperBitmap*>(m_picture.get()))
        return bitmap->GetPalette();
    return {};
}

void TIllust::LoadFromFile(const QString& fileName)
{
    FileStream file(fileName, FileStream::Mode::Read);
    LoadImageFromStream(file);
}

// The result stays owned by this object and is valid until the picture is replaced. If the factory
// throws, the assignment is not reached and the old picture remains.
THyperGraphic* TIllust::LoadImageFromStream(ByteStream& stream)
{
    m_picture = HyperGraphicFactory::CreateFromStream(stream);
    return m_picture.get();
}

void TIllust::AssignGraphic(const Graphic& graphic)
{
    m_picture = HyperGraphicFactory::CreateFromGraphic(graphic);
}

void TIllust::SaveImageToFile(const QString& fileName)
{
    if (!m_picture)
        throw EHyperGraphicException(emptyIllust("SaveImageToFile"));
    // Encoding into memory first means a picture that fails to encode leaves the target alone.
    // QSaveFile then replaces an existing file only at commit.
    MemoryStream bytes;
    m_picture->SaveToStream(bytes);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data()) != bytes.size() || !file.commit())
        throw EFCreateError(fileName + QStringLiteral("が作成できません"));
}

void TIllust::LoadFromStream(ByteStream& stream)
{
    // Unlike the other loaders, this drops the old picture first, so a damaged record leaves the
    // illustration empty.
    m_picture.reset();
    ReadWord(stream); // the type word: the format is taken from the bytes
    ReadReservedWord(stream);
    const qint32 size = ReadInteger(stream);
    if (size < 0 || size > stream.remaining())
        throw EDataFileException(DataTexts::invalidData());
    // The picture gets its own stream of exactly size bytes, so its reader cannot run into the
    // next record.
    MemoryStream data(stream.readBytes(size));
    m_picture = HyperGraphicFactory::CreateFromStream(data);
}

void TIllust::SaveToStream(ByteStream& stream)
{
    if (!m_picture)
        throw EHyperGraphicException(emptyIllust("SaveToStream"));
    MemoryStream data;
    m_picture->SaveToStream(data);
    WriteWord(stream, m_picture->GetImageType());
    WriteWord(stream, 0);
    WriteInteger(stream, qint32(data.size()));
    stream.write(data.data());
}

ColorRef TIllust::GetTransparentColor() const
{
    return m_picture ? m_picture->GetTransparentColor() : kColorNone;
}

void TIllust::SetTransparentColor(ColorRef color)
{
    // The cast also yields null when no picture is held, so an empty illustration raises the same
    // exception as a metafile.
    auto* bitmap = dynamic_cast<THyperBitmap*>(m_picture.get());
    if (!bitmap)
        throw EInvalidCast(HyperMetafileTexts::invalidCast());
    bitmap->SetTransparentColor(color);
}

Bitmap TIllust::CreateBitmap()
{
    if (!m_picture)
        throw EHyperGraphicException(emptyIllust("CreateBitmap"));
    m_picture->SetTransparent(true);
    return m_picture->CreateBitmap();
}
