#include "platform/MetafileGraphic.h"

void MetafileGraphic::setMetafile(Metafile metafile)
{
    m_metafile = std::move(metafile);
    Changed();
}

void MetafileGraphic::Draw(QPainter& painter, const QRect& rect)
{
    m_metafile.play(painter, QRectF(rect));
}

void MetafileGraphic::LoadFromStream(ByteStream& stream)
{
    setMetafile(Metafile::read(stream));
}

void MetafileGraphic::SaveToStream(ByteStream& stream) const
{
    stream.write(m_metafile.bytes());
}

void MetafileGraphic::Assign(const Graphic& source)
{
    if (auto* other = dynamic_cast<const MetafileGraphic*>(&source)) {
        setMetafile(other->m_metafile);
        return;
    }
    Graphic::Assign(source);
}

bool MetafileGraphic::AssignTo(Graphic& destination) const
{
    if (auto* other = dynamic_cast<MetafileGraphic*>(&destination)) {
        other->setMetafile(m_metafile);
        return true;
    }
    return false;
}
