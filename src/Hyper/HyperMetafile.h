#pragma once
// Vector pictures: Windows metafiles (placeable WMF) and enhanced metafiles (EMF). A
// THyperMetafile keeps the bytes it was loaded from, so that saving reproduces the file
// exactly, draws the metafile stretched and clipped to its rectangle, and computes its
// transparency mask by rendering it.

#include "Hyper/HyperGraphic.h"
#include "platform/MetafileGraphic.h"

#include <memory>
#include <optional>

// The metafile shared by copies of a picture.
class TMetafileImage {
public:
    // Reads one metafile from the stream's position and keeps exactly the bytes it took.
    static std::shared_ptr<TMetafileImage> FromStream(ByteStream& stream);
    // Holds a copy of a metafile graphic (no kept bytes).
    static std::shared_ptr<TMetafileImage> FromGraphic(const MetafileGraphic& graphic);

    int GetWidth() const { return m_metafile.GetWidth(); }
    int GetHeight() const { return m_metafile.GetHeight(); }
    void SaveToStream(ByteStream& stream) const;
    // Plays the metafile stretched into R. On painters that draw pixels it is clipped to R
    // (inside the painter's own clip); a painter that records into a metafile gets it whole.
    // V is not used.
    void Draw(QPainter& painter, const QRect& R, const QRect& V) const;
    bool IsEnhanced() const { return m_metafile.isEnhanced(); }
    // 1 bit of the metafile's size: colour index 1 (white) where the metafile leaves the
    // background untouched, 0 (black) where it paints.
    Bitmap CreateMask() const;
    // Copies into a metafile graphic; false for any other kind.
    bool AssignTo(Graphic& destination) const;

    const MetafileGraphic& Metafile() const { return m_metafile; }
    bool HasKeptBytes() const { return m_kept.has_value(); }

private:
    TMetafileImage() = default;
    MetafileGraphic m_metafile;
    std::optional<QByteArray> m_kept;
};

class THyperMetafile : public THyperGraphic {
public:
    THyperMetafile() = default;
    ~THyperMetafile() override;

    void LoadFromStream(ByteStream& stream) override;
    void SaveToStream(ByteStream& stream) const override;
    // Another THyperMetafile shares its image; a metafile graphic is copied; any other
    // graphic raises EInvalidCast.
    void Assign(const Graphic& source) override;
    bool AssignTo(Graphic& destination) const override;

    bool GetEmpty() const override { return !m_image; }
    int GetWidth() const override { return m_image ? m_image->GetWidth() : 0; }
    int GetHeight() const override { return m_image ? m_image->GetHeight() : 0; }
    quint8 GetImageType() const override;
    // Metafiles are transparent where they leave the white background.
    ColorRef GetTransparentColor() const override { return 0xFFFFFF; }

    // Opaque pictures first fill R with white.
    void DrawClipped(QPainter& painter, const QRect& R, const QRect& V) override;
    Bitmap CreateBitmap() override;

    const std::shared_ptr<TMetafileImage>& Image() const { return m_image; }

private:
    std::shared_ptr<TMetafileImage> m_image;
};

// The class library's error for a graphic that is not of the kind asked for.
VREL_DECLARE_EXCEPTION(EInvalidCast, Exception)
namespace HyperMetafileTexts {
inline QString invalidCast() { return QStringLiteral("無効なクラス型キャストです"); }
}
