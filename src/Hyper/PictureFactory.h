#pragma once
// Building pictures: from a stream's first bytes the factory decides which picture class
// reads it (raster or metafile), and it wraps any graphic as one of them. Pictures another
// program stored through OLE (a paint-program bitmap or a metafile picture inside an OLE
// wrapper) are recognised when nothing else matches and converted.

#include "Hyper/HyperGraphic.h"
#include "platform/Metafile.h"

#include <array>
#include <memory>
#include <optional>
#include <variant>

namespace PictureFactoryTexts {
inline QString unsupportedFormat() { return QStringLiteral("サポートされていない画像形式です"); }
inline QString unsupportedGraphic() { return QStringLiteral("サポートされていないグラフィックタイプです"); }
}

class HyperGraphicFactory {
public:
    // A new picture read from the stream's position to its end.
    static std::unique_ptr<THyperGraphic> CreateFromStream(ByteStream& stream);
    // A new picture that is a copy of the graphic.
    static std::unique_ptr<THyperGraphic> CreateFromGraphic(const Graphic& graphic);

    // The picture stored through OLE at the stream's position, given the first four bytes;
    // nothing when there is none. Never raises.
    using OleStored = std::variant<Bitmap, Metafile>;
    static std::optional<OleStored> ReadOleStored(ByteStream& stream, const std::array<quint8, 4>& first);

    // A metafile picture of size bytes at the stream's position: mapping mode, extents and
    // the records of a Windows metafile, converted to an enhanced metafile. Nothing when the
    // mapping mode is not anisotropic (8) or the data is not a metafile picture.
    static std::optional<Metafile> ReadMetafilePict(ByteStream& stream, qint64 size);
};
