#pragma once
// Windows metafiles (placeable WMF) and enhanced metafiles (EMF): the bytes of one picture,
// its size, and playing it stretched into a rectangle of any QPainter.

#include "platform/ByteStream.h"
#include "platform/CanvasTypes.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <QPainter>
#include <QRect>

VREL_DECLARE_EXCEPTION(EMetafileError, Exception)

namespace MetafileTexts {
inline QString invalid() { return QStringLiteral("メタファイルが不正です"); }
}

class Metafile {
public:
    enum class Kind { None, Wmf, Emf };

    // The resolution at which the picture's size in pixels is reported.
    static constexpr int ScreenPixelsPerInch = 96;
    // The largest picture side taken, in hundredths of a millimetre (100 metres): a frame
    // beyond it is damage, not a picture.
    static constexpr qint64 MaxSide = 10'000'000;

    Metafile() = default;

    // Reads one placeable WMF or EMF from the stream's position. It takes exactly the bytes
    // the picture's header declares (no more than there are) and leaves the stream after
    // them. Throws EMetafileError when the bytes are not such a metafile.
    static Metafile read(ByteStream& stream);
    static Metafile fromBytes(const QByteArray& bytes);

    // Converts the records of a Windows metafile (no placeable header) into an enhanced
    // metafile whose frame is xExt by yExt hundredths of a millimetre; the records' window
    // is stretched over that frame. Throws EMetafileError for bits that are not a metafile.
    static Metafile fromWindowsBits(const QByteArray& bits, int xExt, int yExt);

    bool isNull() const { return m_kind == Kind::None; }
    bool isEnhanced() const { return m_kind == Kind::Emf; }
    Kind kind() const { return m_kind; }
    const QByteArray& bytes() const { return m_bytes; }

    // Size in screen pixels, and in hundredths of a millimetre.
    int width() const { return m_width; }
    int height() const { return m_height; }
    int mmWidth() const { return m_mmWidth; }
    int mmHeight() const { return m_mmHeight; }

    // Plays the picture stretched into target (in the painter's coordinates). The painter's
    // clip at the time of the call bounds everything the metafile draws, also where the
    // metafile sets clipping of its own. The painter's state is unchanged afterwards.
    void play(QPainter& painter, const QRectF& target) const;
    // Plays onto a canvas into a rectangle of its drawing coordinates, inside the canvas's
    // clip in force. A canvas without a painter is left alone.
    void play(class Canvas& canvas, const DeviceRect& target) const;

private:
    Kind m_kind = Kind::None;
    QByteArray m_bytes;
    int m_width = 0, m_height = 0, m_mmWidth = 0, m_mmHeight = 0;
};
