#pragma once
// The illustration: the one object through which the rest of the program handles a picture.
// It owns one picture, loads it from files, raw picture streams and graphics, draws it into a
// device rectangle for the graphics layer, and writes and reads it inside the design file as
// a length-prefixed record:
//   type      16 bits  image type code of the picture
//   reserved  16 bits  0
//   size      int32    number of picture bytes that follow
//   data      size bytes, the picture as its own SaveToStream writes it

#include "Hyper/HyperGraphic.h"
#include "base/BaseContainers.h"
#include "base/GraphicsOpe.h"

#include <array>
#include <memory>

// Short names of the image type codes 0 to 6.
extern const std::array<QString, 7> IllustTypeNames;

// Also an IInterface, so that pictures can stand in the shared-item list of a save or load
// next to embedded objects.
class I_Illust : public I_RefGraphic, public IInterface {
public:
    virtual quint8 GetImageType() const = 0;
    virtual bool CanPreview() const = 0;
    virtual bool CanBeTransparent() const = 0;
    virtual QList<QRgb> GetPalette() const = 0;
    virtual qint32 GetWidth() const = 0;
    virtual qint32 GetHeight() const = 0;
    virtual void LoadFromFile(const QString& fileName) = 0;
    virtual THyperGraphic* LoadImageFromStream(ByteStream& stream) = 0;
    virtual void AssignGraphic(const Graphic& graphic) = 0;
    virtual void SaveImageToFile(const QString& fileName) = 0;
    virtual void LoadFromStream(ByteStream& stream) = 0;
    virtual void SaveToStream(ByteStream& stream) = 0;
    virtual ColorRef GetTransparentColor() const = 0;
    virtual void SetTransparentColor(ColorRef color) = 0;
    virtual Bitmap CreateBitmap() = 0;
    // The picture held, or nullptr.
    virtual THyperGraphic* Picture() const = 0;
};

class TIllust : public I_Illust {
public:
    TIllust() = default;
    ~TIllust() override;

    void ReleaseCache() override;
    // flags bit 0 sets the picture's Transparent property; the clip region is not used.
    void Draw(Canvas& canvas, const TRect& rect, const TRect& visible, quint8 flags, const Region* clip) override;
    quint8 GetImageType() const override;
    bool CanPreview() const override { return true; }
    bool CanBeTransparent() const override;
    QList<QRgb> GetPalette() const override;
    qint32 GetWidth() const override { return m_picture ? m_picture->GetWidth() : 0; }
    qint32 GetHeight() const override { return m_picture ? m_picture->GetHeight() : 0; }
    void LoadFromFile(const QString& fileName) override;
    THyperGraphic* LoadImageFromStream(ByteStream& stream) override;
    void AssignGraphic(const Graphic& graphic) override;
    void SaveImageToFile(const QString& fileName) override;
    void LoadFromStream(ByteStream& stream) override;
    void SaveToStream(ByteStream& stream) override;
    ColorRef GetTransparentColor() const override;
    void SetTransparentColor(ColorRef color) override;
    Bitmap CreateBitmap() override;
    THyperGraphic* Picture() const override { return m_picture.get(); }

private:
    std::unique_ptr<THyperGraphic> m_picture;
};

std::shared_ptr<I_Illust> NewIllust();
