/*
 * Draws a picture through a canvas's painter or, when it has none, through an off-screen image,
 * and gives subclasses the shared parts of change notice and copying between picture kinds.
 */
#include "platform/Graphic.h"

#include "platform/Canvas.h"

Graphic::~Graphic() = default;

void Graphic::Draw(Canvas& canvas, const DeviceRect& rect)
{
    if (QPainter* painter = canvas.painter()) {
        Draw(*painter, rect.toQRect());
        return;
    }
    if (rect.isEmpty() || !Bitmap::sizeAllowed(rect.width(), rect.height()))
        return;
    QImage image(rect.width(), rect.height(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    image.fill(Qt::transparent);
    {
        // This painter's block ends before drawImage, so nothing is still painting on the image
        // when it is read.
        QPainter painter(&image);
        Draw(painter, image.rect());
    }
    canvas.drawImage(rect, image, image.rect(), RasterOp::SrcCopy);
}

void Graphic::SetTransparent(bool value)
{
    if (value != m_transparent) {
        m_transparent = value;
        Changed();
    }
}

void Graphic::Assign(const Graphic& source)
{
    if (source.AssignTo(*this))
        return;
    throw EConvertError(QStringLiteral("グラフィックを代入できません"));
}

bool Graphic::AssignTo(Graphic&) const
{
    return false;
}

void Graphic::Changed()
{
    if (OnChange)
        OnChange();
}
