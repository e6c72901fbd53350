#pragma once
// A metafile as a graphic: the picture kind that holds a Windows or enhanced metafile,
// as the clipboard and the picture factory hand it around.

#include "platform/Graphic.h"
#include "platform/Metafile.h"

class MetafileGraphic : public Graphic {
public:
    MetafileGraphic() = default;
    explicit MetafileGraphic(Metafile metafile) : m_metafile(std::move(metafile)) {}

    const Metafile& metafile() const { return m_metafile; }
    void setMetafile(Metafile metafile);

    void Draw(QPainter& painter, const QRect& rect) override;
    bool GetEmpty() const override { return m_metafile.isNull(); }
    int GetWidth() const override { return m_metafile.width(); }
    int GetHeight() const override { return m_metafile.height(); }
    bool isEnhanced() const { return m_metafile.isEnhanced(); }

    // Reads one metafile (placeable WMF or EMF) from the stream's position.
    void LoadFromStream(ByteStream& stream) override;
    // Writes the metafile's bytes.
    void SaveToStream(ByteStream& stream) const override;
    void Assign(const Graphic& source) override;
    bool AssignTo(Graphic& destination) const override;

private:
    Metafile m_metafile;
};
