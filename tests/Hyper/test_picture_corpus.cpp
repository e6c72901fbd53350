// Runs every file of a folder of pictures through detection, the picture factory, drawing and
// saving: raster pictures and Windows and enhanced metafiles alike. The folder is the one the
// environment variable VREL_PICTURE_CORPUS names (searched recursively); without it, a corpus
// the test writes itself: every picture format and every metafile record kind the tests make
// fixtures of, and damaged files. Each file must either load or be refused with one of the
// program's own exceptions; anything else (a crash, a foreign exception, a sanitizer or leak
// report) fails the run. In the written corpus, files named bad-* must be refused and all
// others must load. One line per file is printed:
//   <file name> TAB loaded <width> <height>
//   <file name> TAB refused <message>
// Every picture is also written as the program draws it on white, transparency applied
// (raster pictures at their own size, metafiles with their longer side 1024 pixels), as
// <file name>.png into VREL_PICTURE_OUT, or into a temporary folder when that is unset.

#include <gtest/gtest.h>

#include "../platform/test_metafile_support.h"
#include "Hyper/HyperBitmap.h"
#include "Hyper/HyperMetafile.h"
#include "Hyper/JpegReduced.h"
#include "Hyper/PictureFactory.h"
#include "PictureFixtures.h"
#include "platform/EmfPaintDevice.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <thread>

namespace {

void checkSaved(const QString& name, THyperGraphic& picture, const QByteArray& bytes)
{
    MemoryStream saved;
    picture.SaveToStream(saved);
    if (dynamic_cast<THyperMetafile*>(&picture)) {
        // A metafile keeps exactly the bytes it took, which may stop short of the file's end.
        EXPECT_TRUE(bytes.startsWith(saved.data())) << name.toStdString() << ": saving gives the bytes it took";
        EXPECT_FALSE(saved.data().isEmpty()) << name.toStdString();
    } else if (picture.GetImageType() != ImageTypeBMP) {
        EXPECT_EQ(saved.data(), bytes) << name.toStdString();
    } else {
        // BMP is rewritten and must load again.
        THyperBitmap again;
        MemoryStream in(saved.data());
        again.LoadFromStream(in);
        EXPECT_EQ(again.GetWidth(), picture.GetWidth()) << name.toStdString();
        EXPECT_EQ(again.GetHeight(), picture.GetHeight()) << name.toStdString();
    }
}

// --- the written corpus -------------------------------------------------------------------

using fixtures::put16;
using fixtures::put32;
using mftest::WmfBuilder;

// A BMP file: header of 12 or 40 bytes, colour table, and the bits as given.
QByteArray bmpFile(int headerSize, int width, int height, int bitCount, quint32 compression, const QByteArray& colors,
                   const QByteArray& bits, const QByteArray& masks = {})
{
    QByteArray body;
    if (headerSize == 12) {
        put32(body, 12);
        put16(body, width);
        put16(body, height);
        put16(body, 1);
        put16(body, bitCount);
    } else {
        put32(body, 40);
        put32(body, quint32(width));
        put32(body, quint32(height));
        put16(body, 1);
        put16(body, bitCount);
        put32(body, compression);
        put32(body, quint32(bits.size()));
        put32(body, 2835);
        put32(body, 2835);
        put32(body, 0);
        put32(body, 0);
    }
    body += masks + colors;
    const quint32 offset = quint32(14 + body.size());
    body += bits;
    QByteArray file("BM");
    put32(file, quint32(14 + body.size()));
    put32(file, 0);
    put32(file, offset);
    return file + body;
}

// A colour table of n entries (4 bytes each, or 3 for the small header).
QByteArray colorTable(int n, int bytesEach = 4)
{
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        out += char(i * 37 % 256);
        out += char(i * 91 % 256);
        out += char(255 - i * 53 % 256);
        if (bytesEach == 4)
            out += char(0);
    }
    return out;
}

// Uncompressed rows of a pattern, bottom row first, each padded to four bytes.
QByteArray rows(int width, int height, int bitCount)
{
    const int stride = ((width * bitCount + 31) / 32) * 4;
    QByteArray out(qsizetype(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int value = (x / 3 + y / 2) * 7 + x;
            uchar* row = reinterpret_cast<uchar*>(out.data()) + qsizetype(y) * stride;
            switch (bitCount) {
            case 1: row[x / 8] |= uchar((value & 1) << (7 - x % 8)); break;
            case 4: row[x / 2] |= uchar((value & 15) << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = uchar(value); break;
            case 16: row[2 * x] = uchar(value); row[2 * x + 1] = uchar(value >> 3); break;
            default:
                for (int b = 0; b < bitCount / 8; ++b)
                    row[x * (bitCount / 8) + b] = uchar(value * (b + 3));
            }
        }
    return out;
}

// Run-length encoded rows: a run of each value, an absolute stretch, end of line, end of bits.
QByteArray rle(int width, int height, bool four)
{
    QByteArray out;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        for (; x + 4 <= width / 2; x += 4) {
            out += char(4);
            out += char(four ? ((x + y) % 16) * 17 : (x + y) % 256);
        }
        const int rest = width - x;
        if (rest >= 3) {
            // Absolute mode: 0, count, the values, padded to a word.
            out += char(0);
            out += char(rest);
            QByteArray values;
            for (int i = 0; i < (four ? (rest + 1) / 2 : rest); ++i)
                values += char(four ? 0x12 : (i * 5) % 256);
            if (values.size() % 2)
                values += char(0);
            out += values;
        } else if (rest > 0) {
            out += char(rest);
            out += char(3);
        }
        out += char(0);
        out += char(0);
    }
    out += char(0);
    out += char(1);
    return out;
}

QByteArray gif(int width, int height, bool interlaced, int transparent, bool gif89, int frames, bool localColors)
{
    fixtures::GifLayout layout;
    layout.screenWidth = width;
    layout.screenHeight = height;
    layout.gif89 = gif89;
    layout.globalColors = fixtures::randomColors(16, 7);
    for (int i = 0; i < frames; ++i) {
        fixtures::GifFrameLayout frame;
        frame.left = i * 2;
        frame.top = i;
        frame.width = width - i * 2;
        frame.height = height - i;
        frame.interlaced = interlaced;
        frame.transparentIndex = transparent;
        frame.delay = 10;
        frame.pixels = fixtures::randomPixels(frame.width * frame.height, 16, unsigned(11 + i));
        if (localColors && i > 0)
            frame.localColors = fixtures::randomColors(16, unsigned(20 + i));
        layout.frames.push_back(frame);
    }
    return fixtures::writeGif(layout);
}

QByteArray iconFile(const std::vector<int>& sizes)
{
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, int(sizes.size()));
    std::vector<QByteArray> images;
    for (const int n : sizes) {
        QByteArray image;
        put32(image, 40);
        put32(image, quint32(n));
        put32(image, quint32(2 * n));
        put16(image, 1);
        put16(image, 8);
        for (int i = 0; i < 4; ++i)
            put32(image, 0);
        put32(image, 256);
        put32(image, 0);
        image += colorTable(256);
        image += rows(n, n, 8);
        image += QByteArray(((n + 31) / 32) * 4 * n, char(0x0F));
        images.push_back(image);
    }
    qint64 offset = 6 + 16 * qint64(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        out += char(sizes[i] & 0xFF);
        out += char(sizes[i] & 0xFF);
        out += char(0);
        out += char(0);
        put16(out, 1);
        put16(out, 8);
        put32(out, quint32(images[i].size()));
        put32(out, quint32(offset));
        offset += images[i].size();
    }
    for (const QByteArray& image : images)
        out += image;
    return out;
}

// Windows metafile records of every kind the metafile tests write, in one placeable file.
QByteArray wmfOfEveryRecord()
{
    const auto words = [](std::initializer_list<int> list) {
        QByteArray out;
        for (int w : list)
            out += WmfBuilder::u16(w);
        return out;
    };
    WmfBuilder b;
    b.rec(0x0103, {8});                         // SETMAPMODE anisotropic
    b.rec(0x020B, {0, 0});                      // SETWINDOWORG (y, x)
    b.rec(0x020C, {400, 400});                  // SETWINDOWEXT
    b.rec(0x0102, {1});                         // SETBKMODE transparent
    b.rec(0x0201, {0x00FF, 0x0000});            // SETBKCOLOR
    b.rec(0x0209, {0x0000, 0x0080});            // SETTEXTCOLOR
    b.rec(0x0106, {2});                         // SETPOLYFILLMODE winding
    b.rec(0x0107, {3});                         // SETSTRETCHBLTMODE
    b.rec(0x012E, {0});                         // SETTEXTALIGN
    b.rec(0x0105, {1});                         // SETRELABS
    b.rec(0x0108, {2});                         // SETTEXTCHAREXTRA
    b.raw(0x02FA, words({0, 3, 0, 0x00FF, 0x0000}));            // CREATEPENINDIRECT: solid, 3 wide, red
    b.raw(0x02FC, words({0, 0xFF00, 0x0000, 0}));               // CREATEBRUSHINDIRECT: solid green
    b.raw(0x02FC, words({2, 0x0000, 0x00FF, 3}));               // hatched brush
    QByteArray font = words({-40, 0, 0, 0, 700}) + QByteArray("\x00\x01\x00\x80\x00\x00\x00\x22", 8) + QByteArray("Arial\0", 6);
    b.raw(0x02FB, font);                        // CREATEFONTINDIRECT
    b.rec(0x012D, {0});                         // SELECTOBJECT pen
    b.rec(0x012D, {1});                         // brush
    b.rec(0x012D, {3});                         // font
    b.rec(0x001E, {});                          // SAVEDC
    b.rec(0x041B, {60, 60, 10, 10});            // RECTANGLE (bottom, right, top, left)
    b.rec(0x0418, {120, 160, 70, 110});         // ELLIPSE
    b.rec(0x061C, {20, 20, 180, 390, 130, 200}); // ROUNDRECT
    b.rec(0x0104, {7});                         // SETROP2 XOR
    b.rec(0x0214, {200, 10});                   // MOVETO (y, x)
    b.rec(0x0213, {390, 390});                  // LINETO
    b.rec(0x0104, {13});                        // SETROP2 copy
    b.rec(0x012D, {2});                         // hatched brush
    b.rec(0x0324, {4, 250, 10, 390, 10, 390, 120, 250, 150});   // POLYGON
    b.rec(0x0325, {3, 10, 200, 60, 250, 10, 300});               // POLYLINE
    b.rec(0x0538, {2, 3, 3, 300, 300, 350, 300, 320, 350, 360, 300, 390, 300, 380, 350}); // POLYPOLYGON
    b.rec(0x0817, {260, 390, 200, 300, 300, 200, 390, 300});    // ARC
    b.rec(0x081A, {300, 220, 250, 300, 350, 200, 260, 250});    // PIE
    b.rec(0x0830, {330, 120, 300, 160, 390, 100, 300, 100});    // CHORD
    b.rec(0x041F, {0, 0x00FF, 5, 5});           // SETPIXEL
    b.rec(0x0416, {395, 395, 5, 5});            // INTERSECTCLIPRECT
    b.rec(0x0415, {30, 30, 20, 20});            // EXCLUDECLIPRECT
    b.raw(0x0521, WmfBuilder::u16(5) + QByteArray("Hello\0", 6) + words({340, 20})); // TEXTOUT
    QByteArray ext = words({330, 20, 0}) + WmfBuilder::u16(4) + QByteArray("Text") + words({20, 20, 20, 20});
    b.raw(0x0A32, ext);                         // EXTTEXTOUT with advances
    b.rec(0x061D, {20, 20, 5, 370, 0x0021, 0x00F0}); // PATBLT (rop PATCOPY)
    // STRETCHDIB of a 4 x 4 24-bit DIB.
    QByteArray dib;
    put32(dib, 40);
    put32(dib, 4);
    put32(dib, 4);
    put16(dib, 1);
    put16(dib, 24);
    for (int i = 0; i < 6; ++i)
        put32(dib, 0);
    dib += rows(4, 4, 24);
    b.raw(0x0F43, words({0x0020, 0x00CC, 0, 4, 4, 0, 0, 40, 40, 250, 330}) + dib);
    b.rec(0x0127, {-1});                        // RESTOREDC
    b.rec(0x01F0, {2});                         // DELETEOBJECT
    return b.placeable(400, 400, 8);
}

// An enhanced metafile of every drawing call the writer has.
QByteArray emfOfEveryRecord()
{
    // A frame of about 300 by 280 pixels at 96 dpi, the drawing's extent.
    EmfWriter w(QRect(QPoint(0, 0), QPoint(8000, 7500)));
    w.setMapMode(1);
    w.setBkMode(1);
    w.setTextColor(0x000080);
    w.setPolyFillMode(1);
    w.setStretchBltMode(4);
    w.saveDC();
    const uint32_t pen = w.newObjectIndex(), brush = w.newObjectIndex(), hatch = w.newObjectIndex(), font = w.newObjectIndex();
    MetafilePen p;
    p.width = 2;
    p.color = 0x0000FF;
    w.createPen(pen, p);
    MetafileBrush solid;
    solid.color = 0x00FF00;
    w.createBrush(brush, solid);
    MetafileBrush hatched;
    hatched.style = MetafileConst::BsHatched;
    hatched.hatch = 2;
    hatched.color = 0xFF0000;
    w.createBrush(hatch, hatched);
    MetafileFont f;
    f.height = -24;
    f.face = QStringLiteral("DejaVu Sans");
    w.createFont(font, f);
    w.selectObject(pen);
    w.selectObject(brush);
    w.selectObject(font);
    w.rectangle(QRect(QPoint(10, 10), QPoint(60, 60)));
    w.roundRect(QRect(QPoint(70, 10), QPoint(130, 60)), QSize(12, 12));
    w.ellipse(QRect(QPoint(140, 10), QPoint(190, 60)));
    w.arc(MetafileConst::ArcKind::Arc, QRect(QPoint(10, 70), QPoint(60, 120)), QPoint(60, 95), QPoint(10, 95));
    w.arc(MetafileConst::ArcKind::Pie, QRect(QPoint(70, 70), QPoint(120, 120)), QPoint(120, 95), QPoint(95, 70));
    w.arc(MetafileConst::ArcKind::Chord, QRect(QPoint(130, 70), QPoint(180, 120)), QPoint(180, 95), QPoint(130, 95));
    w.angleArc(QPoint(30, 150), 20, 0, 270);
    w.selectObject(hatch);
    w.polygon({{200, 10}, {260, 10}, {230, 60}});
    w.polyPolygon({{{200, 70}, {240, 70}, {220, 110}}, {{250, 70}, {290, 70}, {270, 110}}});
    w.polyline({{10, 180}, {60, 200}, {10, 220}});
    w.polyPolyline({{{70, 180}, {120, 200}}, {{70, 220}, {120, 200}}});
    w.moveTo(QPoint(130, 180));
    w.lineTo(QPoint(180, 220));
    w.polylineTo({{190, 180}, {200, 220}});
    w.polyBezier({{10, 230}, {30, 200}, {50, 260}, {70, 230}});
    w.polyBezierTo({{90, 200}, {110, 260}, {130, 230}});
    w.polyDraw({{140, 230}, {160, 250}, {180, 230}},
               {MetafileConst::PtMoveTo, MetafileConst::PtLineTo, uint8_t(MetafileConst::PtLineTo | MetafileConst::PtCloseFigure)});
    w.setPixel(QPoint(5, 5), 0x0000FF);
    w.setRop2(7);
    w.rectangle(QRect(QPoint(20, 20), QPoint(50, 50)));
    w.setRop2(13);
    w.beginPath();
    w.moveTo(QPoint(200, 130));
    w.lineTo(QPoint(260, 130));
    w.lineTo(QPoint(230, 180));
    w.closeFigure();
    w.endPath();
    w.strokeAndFillPath();
    w.beginPath();
    w.rectangle(QRect(QPoint(270, 130), QPoint(300, 180)));
    w.endPath();
    w.selectClipPath(1);
    w.fillRegion(MetafileRegion{{QRect(270, 130, 40, 60)}, false}, brush);
    w.restoreDC(-1);
    w.intersectClipRect(QRect(QPoint(0, 0), QPoint(300, 280)));
    w.excludeClipRect(QRect(QPoint(0, 0), QPoint(4, 4)));
    w.frameRegion(MetafileRegion{{QRect(210, 200, 30, 30)}, false}, brush, 2, 2);
    w.invertRegion(MetafileRegion{{QRect(250, 200, 20, 20)}, false});
    MetafileText text;
    text.reference = QPoint(10, 250);
    text.ansi = true;
    text.ansiText = "ANSI text";
    w.textOut(text);
    MetafileText wide;
    wide.reference = QPoint(150, 250);
    wide.wideText = QStringLiteral("文字 text");
    wide.dx = std::vector<int>(7, 14);
    w.textOut(wide);
    MetafileBlt blt;
    blt.dest = QRect(260, 230, 40, 40);
    blt.image = fixtures::noiseImage(8, 8, 3).convertToFormat(QImage::Format_RGB32);
    blt.source = QRectF(0, 0, 8, 8);
    w.blt(blt);
    w.comment("corpus");
    return w.finish();
}

struct CorpusFile {
    const char* name;
    QByteArray bytes;
};

// The written corpus: names tell what is expected (bad-* refused, the rest loaded).
std::vector<CorpusFile> writtenCorpus()
{
    std::vector<CorpusFile> files;
    // BMP: every depth, both header sizes, top-down rows, bit fields and run lengths.
    for (const int bits : {1, 4, 8}) {
        files.push_back({nullptr, bmpFile(40, 21, 13, bits, 0, colorTable(1 << bits), rows(21, 13, bits))});
        files.back().name = bits == 1 ? "bmp-1bit.bmp" : bits == 4 ? "bmp-4bit.bmp" : "bmp-8bit.bmp";
    }
    files.push_back({"bmp-8bit-core.bmp", bmpFile(12, 17, 9, 8, 0, colorTable(256, 3), rows(17, 9, 8))});
    QByteArray masks;
    put32(masks, 0xF800);
    put32(masks, 0x07E0);
    put32(masks, 0x001F);
    files.push_back({"bmp-16bit-bitfields.bmp", bmpFile(40, 19, 11, 16, 3, {}, rows(19, 11, 16), masks)});
    files.push_back({"bmp-24bit.bmp", bmpFile(40, 23, 15, 24, 0, {}, rows(23, 15, 24))});
    files.push_back({"bmp-32bit.bmp", bmpFile(40, 23, 15, 32, 0, {}, rows(23, 15, 32))});
    files.push_back({"bmp-24bit-topdown.bmp", bmpFile(40, 23, -15, 24, 0, {}, rows(23, 15, 24))});
    files.push_back({"bmp-rle8.bmp", bmpFile(40, 20, 10, 8, 1, colorTable(256), rle(20, 10, false))});
    files.push_back({"bmp-rle4.bmp", bmpFile(40, 20, 10, 4, 2, colorTable(16), rle(20, 10, true))});
    // GIF: plain, interlaced, transparent, animated with a local table, the old version.
    files.push_back({"gif-plain.gif", gif(40, 30, false, -1, true, 1, false)});
    files.push_back({"gif-interlaced.gif", gif(33, 27, true, -1, true, 1, false)});
    files.push_back({"gif-transparent.gif", gif(40, 30, false, 3, true, 1, false)});
    files.push_back({"gif-animated.gif", gif(40, 30, false, 5, true, 3, true)});
    files.push_back({"gif-87a.gif", gif(16, 16, false, -1, false, 1, false)});
    // JPEG in its three colour kinds, TIFF in its storage layouts, an icon.
    const QImage noise = fixtures::noiseImage(48, 32, 5);
    files.push_back({"jpeg-rgb.jpg", fixtures::writeJpeg(noise)});
    files.push_back({"jpeg-grey.jpg", fixtures::writeJpeg(noise, 90, fixtures::JpegColours::Grey)});
    files.push_back({"jpeg-cmyk.jpg", fixtures::writeJpeg(noise, 90, fixtures::JpegColours::InvertedCmyk)});
    files.push_back({"tiff-strips.tif", fixtures::writeTiff(noise)});
    fixtures::TiffLayout bottomFirst;
    bottomFirst.bottomRowFirst = true;
    bottomFirst.rowsPerStrip = 5;
    files.push_back({"tiff-bottom-first.tif", fixtures::writeTiff(noise, bottomFirst)});
    fixtures::TiffLayout alpha;
    alpha.alpha = true;
    QImage translucent = noise.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width() / 2; ++x)
            translucent.setPixel(x, y, qRgba(0, 0, 0, 0));
    files.push_back({"tiff-alpha.tif", fixtures::writeTiff(translucent, alpha)});
    files.push_back({"icon.ico", iconFile({16, 32})});
    // Metafiles: every record kind, bare and placeable WMF, EMF.
    const QByteArray wmf = wmfOfEveryRecord();
    files.push_back({"wmf-every-record.wmf", wmf});
    files.push_back({"emf-every-record.emf", emfOfEveryRecord()});
    files.push_back({"emf-empty.emf", mftest::emf([](EmfWriter&) {}).bytes()});
    // Damaged: cut short, absurd sizes, nothing at all.
    files.push_back({"bad-empty.bin", QByteArray()});
    files.push_back({"bad-unknown.bin", QByteArray("not a picture at all")});
    files.push_back({"bad-bmp-cut.bmp", bmpFile(40, 23, 15, 24, 0, {}, rows(23, 15, 24)).left(60)});
    QByteArray hugeBmp = bmpFile(40, 4, 4, 24, 0, {}, rows(4, 4, 24));
    hugeBmp.replace(18, 8, QByteArray::fromHex("ffffff7fffffff7f"));
    files.push_back({"bad-bmp-huge.bmp", hugeBmp});
    files.push_back({"bad-gif-cut.gif", gif(40, 30, false, -1, true, 1, false).left(13)});
    files.push_back({"bad-jpeg-cut.jpg", fixtures::writeJpeg(noise).left(20)});
    files.push_back({"bad-tiff-cut.tif", fixtures::writeTiff(noise).left(8)});
    files.push_back({"bad-wmf-header.wmf", wmf.left(30)});
    return files;
}

// The picture as the program draws it on white, at the given size.
QImage onWhite(THyperGraphic& picture, QSize size)
{
    QImage target(size, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    picture.Draw(painter, QRect(QPoint(0, 0), size));
    return target;
}

QImage drawRaster(THyperBitmap& picture)
{
    // Fitted into a small target, enlarged around one corner, and as transparent; then the
    // picture on white at its own size.
    const int w = picture.GetWidth(), h = picture.GetHeight();
    QImage target(160, 120, QImage::Format_RGB32);
    target.fill(Qt::gray);
    {
        QPainter painter(&target);
        picture.Draw(painter, QRect(0, 0, 160, 120));
        picture.DrawClipped(painter, QRect(-10, -10, std::max(1, w) * 8, std::max(1, h) * 8), QRect(0, 0, 40, 40));
        const bool transparent = picture.GetTransparent();
        picture.SetTransparent(!transparent);
        picture.Draw(painter, QRect(80, 60, 60, 40));
        picture.SetTransparent(transparent);
    }
    return w > 0 && h > 0 ? onWhite(picture, QSize(w, h)) : QImage();
}

QImage drawMetafile(THyperMetafile& picture)
{
    // Transparent into the middle of a grey target, its mask, and a recording of the drawing
    // that must parse again; then the picture on white with its longer side 1024 pixels.
    const int w = std::clamp(picture.GetWidth(), 1, 2000), h = std::clamp(picture.GetHeight(), 1, 2000);
    QImage target(w, h, QImage::Format_RGB32);
    target.fill(Qt::gray);
    {
        QPainter p(&target);
        const bool transparent = picture.GetTransparent();
        picture.SetTransparent(!transparent);
        picture.DrawClipped(p, QRect(w / 4, h / 4, w / 2, h / 2), QRect(w / 4, h / 4, w / 2, h / 2));
        picture.SetTransparent(transparent);
    }
    if (picture.GetWidth() <= 2000 && picture.GetHeight() <= 2000)
        picture.CreateBitmap();
    EmfPaintDevice recording(QSize(w, h));
    {
        QPainter p(&recording);
        picture.Draw(p, QRect(0, 0, w, h));
    }
    Metafile::fromBytes(recording.finish());
    const double longer = std::max(std::max(picture.GetWidth(), picture.GetHeight()), 1);
    const QSize size(std::max(1, int(std::lround(std::max(picture.GetWidth(), 1) * 1024 / longer))),
                     std::max(1, int(std::lround(std::max(picture.GetHeight(), 1) * 1024 / longer))));
    return onWhite(picture, size);
}

} // namespace

TEST(PictureCorpus, EveryFileLoadsOrIsRefused)
{
    QString corpus = qEnvironmentVariable("VREL_PICTURE_CORPUS");
    const bool written = corpus.isEmpty();
    if (written) {
        corpus = testsupport::freshDir(QStringLiteral("picture-corpus"));
        for (const CorpusFile& f : writtenCorpus()) {
            QFile out(QDir(corpus).filePath(QString::fromLatin1(f.name)));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << f.name;
            out.write(f.bytes);
        }
    }
    ASSERT_TRUE(QFileInfo(corpus).isDir()) << corpus.toStdString();
    QString outDir = qEnvironmentVariable("VREL_PICTURE_OUT");
    if (outDir.isEmpty())
        outDir = testsupport::freshDir(QStringLiteral("picture-corpus-drawn"));
    QDir().mkpath(outDir);

    QStringList files;
    QDirIterator it(corpus, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();

    int loaded = 0, refused = 0;
    for (const QString& path : files) {
        const QString name = QFileInfo(path).fileName();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << path.toStdString();
            continue;
        }
        const QByteArray bytes = file.readAll();
        const bool shouldLoad = !name.startsWith(QStringLiteral("bad-"));
        QString line;
        try {
            MemoryStream stream(bytes);
            std::array<quint8, 4> first{};
            if (bytes.size() >= 4) {
                try {
                    THyperGraphic::DetectImageFormat(stream, first);
                } catch (const Exception&) {
                    // The factory reports it below, as the user would see it.
                }
                EXPECT_EQ(stream.position(), 0) << name.toStdString();
            }
            std::unique_ptr<THyperGraphic> picture = HyperGraphicFactory::CreateFromStream(stream);
            ASSERT_TRUE(picture) << name.toStdString();
            checkSaved(name, *picture, bytes);
            QImage drawn;
            QSize expected;
            if (auto* metafile = dynamic_cast<THyperMetafile*>(picture.get())) {
                drawn = drawMetafile(*metafile);
                EXPECT_EQ(std::max(drawn.width(), drawn.height()), 1024) << name.toStdString();
            } else if (auto* raster = dynamic_cast<THyperBitmap*>(picture.get())) {
                drawn = drawRaster(*raster);
                EXPECT_EQ(drawn.size(), QSize(raster->GetWidth(), raster->GetHeight())) << name.toStdString();
            } else {
                ADD_FAILURE() << name.toStdString() << ": a picture of an unknown class";
            }
            if (!drawn.isNull()) {
                EXPECT_TRUE(drawn.save(QDir(outDir).filePath(name + QStringLiteral(".png")), "PNG")) << name.toStdString();
            }
            line = QStringLiteral("loaded %1 %2").arg(picture->GetWidth()).arg(picture->GetHeight());
            ++loaded;
            if (written) {
                EXPECT_TRUE(shouldLoad) << name.toStdString() << " was not refused";
            }
        } catch (const Exception& e) {
            line = QStringLiteral("refused ") + e.message();
            ++refused;
            if (written) {
                EXPECT_FALSE(shouldLoad) << name.toStdString() << " was refused: " << e.message().toStdString();
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << path.toStdString() << ": unexpected exception " << e.what();
            line = QStringLiteral("FAILED ") + QString::fromLocal8Bit(e.what());
        }
        std::printf("%s\t%s\n", name.toUtf8().constData(), line.toUtf8().constData());
        std::fflush(stdout);
    }
    std::printf("%d files: %d loaded, %d refused\n", int(files.size()), loaded, refused);
    EXPECT_GT(loaded, 0);
}

// Thumbnails are made on worker threads while the GUI thread draws pictures of its own: every
// file of the written corpus, loaded and drawn on several threads at once (JPEGs also through
// the reduced decoder), gives each thread the pixels, or the refusal, it gives one thread alone.
TEST(PictureCorpus, SeveralThreadsAtOnceGiveWhatOneThreadGives)
{
    struct Outcome {
        QImage drawn;
        QImage reduced;
        QString refusal;
        bool operator==(const Outcome&) const = default;
    };
    const auto outcome = [](const CorpusFile& f) {
        Outcome o;
        try {
            MemoryStream stream(f.bytes);
            std::unique_ptr<THyperGraphic> picture = HyperGraphicFactory::CreateFromStream(stream);
            o.drawn = onWhite(*picture, QSize(120, 90));
            if (QByteArray(f.name).endsWith(".jpg"))
                o.reduced = DecodeJpegReduced(f.bytes, QSize(12, 8)).toRgb32();
        } catch (const Exception& e) {
            o.refusal = e.message();
        } catch (const std::exception& e) {
            o.refusal = QStringLiteral("foreign exception ") + QString::fromLocal8Bit(e.what());
        }
        return o;
    };

    const std::vector<CorpusFile> files = writtenCorpus();
    std::vector<Outcome> alone;
    for (const CorpusFile& f : files)
        alone.push_back(outcome(f));

    constexpr int Threads = 6, Rounds = 3;
    std::vector<std::vector<Outcome>> seen(Threads, std::vector<Outcome>(files.size()));
    std::vector<std::vector<int>> differing(Threads);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back([&, t] {
                // Each thread starts at another file, so different formats run side by side.
                for (int round = 0; round < Rounds; ++round)
                    for (size_t k = 0; k < files.size(); ++k) {
                        const size_t i = (k + size_t(t) * files.size() / Threads) % files.size();
                        Outcome o = outcome(files[i]);
                        if (!(o == alone[i]))
                            differing[size_t(t)].push_back(int(i));
                        seen[size_t(t)][i] = std::move(o);
                    }
            });
        for (std::thread& t : threads)
            t.join();
    }
    int loaded = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const bool bad = QByteArray(files[i].name).startsWith("bad-");
        EXPECT_EQ(alone[i].refusal.isEmpty(), !bad) << files[i].name << ": " << alone[i].refusal.toStdString();
        loaded += !alone[i].drawn.isNull();
    }
    EXPECT_GE(loaded, 20) << "the corpus's pictures were drawn";
    for (int t = 0; t < Threads; ++t)
        for (const int i : differing[size_t(t)])
            ADD_FAILURE() << "thread " << t << ": " << files[size_t(i)].name << " differs from one thread's result ("
                          << seen[size_t(t)][size_t(i)].refusal.toStdString() << ")";
}
