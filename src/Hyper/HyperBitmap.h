#pragma once
// Raster pictures (BMP, icon, JPEG, GIF, TIFF). A THyperBitmap decodes its picture once into
// a Bitmap shared by all its copies (THyperImage), keeps the file's own bytes for every format
// but BMP so that saving writes them back unchanged and the decoded bitmap can be dropped and
// rebuilt, and draws through a display cache per transparent colour (TImageCache) holding the
// transparency mask and a ready-to-draw image.
//
// Drawing: transparent pictures are drawn as images with alpha (zero where the mask is set),
// which gives the same result as mask-and-image blits on screen and also works on printers and
// PDF pages. On pixel surfaces a picture drawn smaller than it is gets an image of the size
// drawn, sampled from the nearest pixels, so a large picture is never converted whole to be
// shown small; a large picture drawn at half its width or less is sampled from a copy of it at
// half its width, made once. Printers and PDF pages get pictures reduced by area averaging
// when the target is smaller than the picture (one reduction per resolution, drawn at every
// rectangle it covers), and their pixels unchanged otherwise; photos may be compressed as
// photos there, transparent pictures and pictures of few colours are sent lossless.

#include "Hyper/HyperGraphic.h"

#include <QImage>
#include <memory>
#include <vector>

VREL_DECLARE_EXCEPTION(EHyperBitmapException, Exception)
// Errors of the JPEG decoder, with its own message.
VREL_DECLARE_EXCEPTION(EJPEG, Exception)

class TImageCache;

// The decoded image shared by copies of a picture.
class THyperImage {
public:
    // Reads a raster picture from the stream's current position to its end.
    static std::shared_ptr<THyperImage> FromStream(ByteStream& stream);
    // A BMP-type image made from a bitmap (no kept bytes).
    static std::shared_ptr<THyperImage> FromBitmap(const Bitmap& bitmap);
    ~THyperImage();
    THyperImage(const THyperImage&) = delete;
    THyperImage& operator=(const THyperImage&) = delete;

    // The registered cache for the key (a transparent colour, or kColorNone for an opaque
    // picture), made and registered when there is none.
    std::shared_ptr<TImageCache> GetCache(ColorRef key);
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    void GetTransparency(ColorRef& color, bool& flag) const;
    void SaveToStream(ByteStream& stream) const;
    quint8 GetImageType() const { return m_type; }
    // The decoded bitmap (decoded again from the kept bytes when it was dropped).
    Bitmap AssignTo() { return EnsureDecoded(); }

    const Bitmap& EnsureDecoded();
    bool IsDecoded() const { return m_decoded.has_value(); }
    // The picture at half its width (nearest columns, every row), in the decoded storage, to
    // sample from when it is drawn at half its width or less: a screen row then reads half the
    // memory of its source row. Made on first use for pictures of 8, 24 or 32 bits whose pixels
    // take several megabytes; null for others and when memory cannot be had. At most half the
    // decoded picture's memory; it goes when no cache is left.
    const QImage* HalfWidthImage();
    bool HasHalfWidthImage() const { return !m_halfWidth.isNull(); }
    // How many times the picture has been decoded.
    int DecodeCount() const { return m_decodeCount; }
    int CacheCount() const { return int(m_caches.size()); }

private:
    friend class TImageCache;
    THyperImage() = default;
    void CacheRemoved(TImageCache* cache);
    void decode();

    quint8 m_type = ImageTypeUnknown;
    QByteArray m_kept;                 // the file's bytes; empty for BMP
    std::optional<Bitmap> m_decoded;
    QImage m_halfWidth;                // see HalfWidthImage
    std::vector<TImageCache*> m_caches; // not owned; each cache unregisters itself
    int m_width = 0;
    int m_height = 0;
    ColorRef m_transparentColor = kColorNone;
    bool m_transparent = false;
    int m_decodeCount = 0;
};

class TImageCache : public std::enable_shared_from_this<TImageCache> {
public:
    ~TImageCache();
    TImageCache(const TImageCache&) = delete;
    TImageCache& operator=(const TImageCache&) = delete;

    // Draws the picture stretched into R; only the part V (and the painter's clip) is painted.
    void Draw(QPainter& painter, const QRect& R, const QRect& V);
    // 1 bit, colour index 1 (white) where the picture is transparent.
    const Bitmap& GetMask();
    ColorRef Key() const { return m_key; }
    // The sizes of the ready-to-draw images held, most recent first: for the screen and
    // other canvases, and reduced for printers.
    QList<QSize> DisplaySizes() const { return sizesOf(m_displays); }
    QList<QSize> PrintSizes() const { return sizesOf(m_prints); }
    bool HasMask() const { return m_mask.has_value(); }

private:
    friend class THyperImage;
    TImageCache(THyperImage* image, ColorRef key) : m_image(image), m_key(key) {}
    THyperImage& image();
    // The picture as 32-bit colours with alpha 0 at transparent pixels (opaque for
    // kColorNone), at its own size or, when drawn smaller, at the size drawn (nearest pixels),
    // so that drawing a large picture small never converts it whole.
    const QImage& DisplayImage(const QSize& drawn);
    void drawPrinter(QPainter& painter, const QRect& R);
    // The image that the picture drawn at size is sampled from: its half-width copy for large
    // pictures drawn at half their width or less (but not so narrow that every sample reads a
    // cache line of its own), else the decoded picture.
    const QImage& SamplingSource(const QSize& size);
    // The pixels part (in the image of that size) of the picture as DisplayImage(size) would
    // have them; the last part made is kept.
    const QImage& PartImage(const QSize& size, const QRect& part);
    // Writes the pixels of area (in the image of that size) as PartImage has them, opaque, to
    // the 32-bit rows at bits, where the image's point origin falls on the rows' (0, 0).
    // Answers false when the picture has no pixels.
    bool SamplePixels(const QSize& size, const QRegion& area, uchar* bits, qsizetype stride, QPoint origin);
    // Makes the pixels of the picture's transparent colour clear and every other pixel opaque.
    void ClearKeyColour(QImage& image) const;
    // The picture reduced for a printer of that resolution to at least size (one reduction
    // serves every rectangle it covers); null when memory cannot be had.
    QImage ReducedForPrinter(const QSize& dpi, const QSize& size);
    QImage MakeReduced(const QSize& size);
    // Whether the picture must reach a printer or PDF page pixel for pixel: transparent
    // pictures and pictures of few colours; photos may be compressed as photos.
    bool NeedsExactPixels();

    struct SizedImage {
        QSize size;
        QImage image;
        QSize dpi;  // printer images: the resolution they were made for
    };
    // The image of that size in the list, made by make when missing; the last few sizes are
    // kept, most recent first.
    template <class Make>
    static const QImage& sized(std::vector<SizedImage>& list, const QSize& size, Make make);
    static QList<QSize> sizesOf(const std::vector<SizedImage>& list)
    {
        QList<QSize> sizes;
        for (const SizedImage& s : list)
            sizes.append(s.size);
        return sizes;
    }

    THyperImage* m_image;
    ColorRef m_key;
    std::optional<Bitmap> m_mask;
    std::vector<SizedImage> m_displays;  // screen images by size
    std::vector<SizedImage> m_prints;    // reduced printer images, one per resolution
    std::optional<bool> m_exactPixels;
    struct Part {
        QSize size;  // of the whole image it is part of
        QRect rect;  // in that image
        QImage image;
    };
    Part m_part;  // the last part sampled
};

class THyperBitmap : public THyperGraphic {
public:
    THyperBitmap() = default;
    ~THyperBitmap() override;

    void LoadFromStream(ByteStream& stream) override;
    void SaveToStream(ByteStream& stream) const override;
    // Another THyperBitmap shares its image; any other graphic is drawn into a new bitmap.
    void Assign(const Graphic& source) override;
    // A new image (type BMP) made from the bitmap, with its transparent colour.
    void AssignBitmap(const Bitmap& bitmap);
    bool AssignTo(Graphic& destination) const override;
    // The decoded picture.
    Bitmap ToBitmap() const;

    bool GetEmpty() const override { return !m_image; }
    int GetWidth() const override { return m_image ? m_image->GetWidth() : 0; }
    int GetHeight() const override { return m_image ? m_image->GetHeight() : 0; }
    quint8 GetImageType() const override;

    // The shared halftone palette.
    QList<QRgb> GetPalette() const;
    void SetPalette(const QList<QRgb>& palette);

    void SetTransparent(bool value) override;
    ColorRef GetTransparentColor() const override { return m_transparentColor; }
    void SetTransparentColor(ColorRef color);

    void ReleaseCache() override
    {
        m_cache.reset();
        m_otherCache.reset();
    }
    void DrawClipped(QPainter& painter, const QRect& R, const QRect& V) override;
    using THyperGraphic::DrawClipped;
    Bitmap CreateBitmap() override;

    const std::shared_ptr<THyperImage>& Image() const { return m_image; }
    const std::shared_ptr<TImageCache>& Cache() const { return m_cache; }

private:
    void EnsureCache();
    // After a change of transparency: the cache in use becomes the other one and, when there
    // was one, the cache for the new key is taken at once.
    void switchCache();
    void takeImage(std::shared_ptr<THyperImage> image);

    std::shared_ptr<THyperImage> m_image;
    std::shared_ptr<TImageCache> m_cache;
    // The cache of the key used before the last change: a picture drawn now transparent, now
    // opaque (as by two objects sharing it) switches between the two without decoding again.
    std::shared_ptr<TImageCache> m_otherCache;
    bool m_colorSet = false;
    ColorRef m_transparentColor = kColorNone;
};

// Decoders of the single formats, each from the whole file in memory.
Bitmap DecodeJpeg(const QByteArray& bytes);
Bitmap DecodeTiff(const QByteArray& bytes);
// An icon file: the 32 by 32 entry (the one with most colours), else the largest; drawn over
// white. A damaged icon gives an empty bitmap.
Bitmap DecodeIcon(const QByteArray& bytes);
// A BMP file read from the stream's current position.
Bitmap DecodeBmp(ByteStream& stream);
// Writes a bitmap as a BMP file (1, 4, 8 and 24 bits as they are, others as 24 bits).
void SaveBitmapAsBmp(const Bitmap& bitmap, ByteStream& stream);

// Converts a TIFF file in memory into a packed device-independent bitmap (header, colour
// table, bits). On failure answers false with the TIFF reader's message in error.
bool TiffMemoryToDIB(const uchar* data, qint64 size, QByteArray& dib, QString& error);

// Reduces an image to width x height by area averaging: every target pixel is the mean of the
// source area it covers, each source pixel weighted by the part of it inside that area.
// Answers a null image for an empty source or target or when memory cannot be had.
QImage AreaAverageReduce(const QImage& source, int width, int height);

// Draws bitmap stretched into R pixel by pixel, only inside W; pixels whose alpha is 0 are
// left alone. Used when an image cannot be stretched in one piece. Draws nothing for an empty
// R and for sizes that neither reduce nor enlarge in both directions.
void PixelFallback(QPainter& painter, const QImage& bitmap, const QRect& R, const QRect& W);
