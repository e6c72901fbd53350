#pragma once
// The common base of every picture the program draws: something with a size that can be
// drawn stretched into a rectangle, read from and written to a byte stream, and copied from
// another picture. Subclasses (raster and vector pictures) supply the behaviour.

#include "platform/Bitmap.h"
#include "platform/ByteStream.h"
#include "platform/Exception.h"

#include <QPainter>
#include <QRect>
#include <functional>

class Canvas;
struct DeviceRect;

// A picture could not be copied from the given source.
VREL_DECLARE_EXCEPTION(EConvertError, Exception)

class Graphic {
public:
    virtual ~Graphic();

    // Draws the whole picture stretched into rect (painter coordinates).
    virtual void Draw(QPainter& painter, const QRect& rect) = 0;
    // Draws on a canvas (rect relative to its origin): through the canvas's painter when it
    // has one; a canvas that only records gets the picture as one image transfer.
    void Draw(Canvas& canvas, const DeviceRect& rect);

    virtual bool GetEmpty() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;

    virtual bool GetTransparent() const { return m_transparent; }
    virtual void SetTransparent(bool value);

    // Reads the picture from the stream's current position.
    virtual void LoadFromStream(ByteStream& stream) = 0;
    virtual void SaveToStream(ByteStream& stream) const = 0;

    // Copies source into this picture. The base refuses with EConvertError; subclasses accept
    // the sources they understand and hand the rest to AssignTo of the source, then here.
    virtual void Assign(const Graphic& source);
    // Copies this picture into destination; answers false when it cannot.
    virtual bool AssignTo(Graphic& destination) const;

    // Set when the picture needs a palette different from the one last realised.
    bool PaletteModified = false;

    // Called after every change of the picture.
    std::function<void()> OnChange;

protected:
    void Changed();
    bool m_transparent = false;
};
