// Playing the records clip art is made of: state records of Windows metafiles, pen mixes,
// fonts and character sets, text spacing, clipped recordings, gradients, masked and
// parallelogram transfers, several texts in one record, palettes, damaged headers.

#include <gtest/gtest.h>

#include "platform/EmfPaintDevice.h"
#include "platform/EmfReader.h"
#include "platform/MetafileCharset.h"
#include "platform/MetafileDib.h"
#include "platform/MetafilePlayer.h"
#include "platform/WmfReader.h"
#include "support/TestSupport.h"
#include "test_metafile_support.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QRawFont>
#include <QtEndian>
#include <cstring>

using namespace MetafileConst;
using namespace mftest;

namespace {

// 32-bit little-endian values, as EMF records store them.
QByteArray le(std::initializer_list<qint64> values)
{
    QByteArray b;
    for (qint64 v : values) {
        char c[4];
        qToLittleEndian<quint32>(quint32(v), c);
        b.append(c, 4);
    }
    return b;
}

QByteArray f32(float v)
{
    char c[4];
    std::memcpy(c, &v, 4);
    return QByteArray(c, 4);
}

QByteArray identityXform() { return f32(1) + f32(0) + f32(0) + f32(1) + f32(0) + f32(0); }

// A Windows metafile logical font record's parameters.
QByteArray wmfFont(const QByteArray& face, int height, uint8_t charset = 0, uint8_t pitchAndFamily = 0)
{
    QByteArray f;
    for (int v : {height, 0, 0, 0, 400})
        f += WmfBuilder::u16(v);
    f += QByteArray(3, '\0') + char(charset) + QByteArray(3, '\0') + char(pitchAndFamily);
    return f + face + QByteArray(32 - face.size(), '\0');
}

// TEXTOUT parameters: count, string, y, x.
QByteArray wmfText(const QByteArray& text, int x, int y)
{
    QByteArray t = WmfBuilder::u16(int(text.size())) + text;
    if (t.size() % 2)
        t.append('\0');
    return t + WmfBuilder::u16(y) + WmfBuilder::u16(x);
}

// The rightmost column of the image with ink in it, or -1.
int rightmostInk(const QImage& img)
{
    for (int x = img.width() - 1; x >= 0; --x)
        if (inked(img, QRect(x, 0, 1, img.height())) > 0)
            return x;
    return -1;
}

// A monochrome DIB header, its two-colour table (black, white) and bits, one row.
MetafileDib::Encoded monoRow(int width, uint8_t bits)
{
    MetafileDib::Encoded d;
    d.info = le({40, width, 1}) + WmfBuilder::u16(1) + WmfBuilder::u16(1) + le({0, 4, 0, 0, 2, 0}) + le({0x000000, 0xFFFFFF});
    d.bits = QByteArray(4, '\0');
    d.bits[0] = char(bits);
    return d;
}

// A monochrome bitmap whose left columns are set (the mask's foreground), rows of 32-bit words.
MetafileDib::Encoded monoLeftColumns(int width, int height, int set)
{
    const int stride = (width + 31) / 32 * 4;
    MetafileDib::Encoded d;
    d.info = le({40, width, height}) + WmfBuilder::u16(1) + WmfBuilder::u16(1) + le({0, stride * height, 0, 0, 2, 0})
        + le({0x000000, 0xFFFFFF});
    d.bits = QByteArray(stride * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < set; ++x)
            d.bits[y * stride + x / 8] = char(d.bits[y * stride + x / 8] | (0x80 >> (x % 8)));
    return d;
}

// The body of a masked transfer record without stretching: destination, operations, source
// bitmap, mask bitmap and its offset.
QByteArray maskBltBody(QRect dest, uint32_t rop4, const MetafileDib::Encoded& src, const MetafileDib::Encoded& mask, int xMask)
{
    const qint64 offInfo = 128, offBits = offInfo + src.info.size(), offMaskInfo = offBits + src.bits.size();
    const qint64 offMaskBits = offMaskInfo + mask.info.size();
    return le({0, 0, 0, 0, dest.x(), dest.y(), dest.width(), dest.height(), rop4, 0, 0}) + identityXform()
        + le({0, 0, offInfo, src.info.size(), offBits, src.bits.size(), xMask, 0, 0, offMaskInfo, mask.info.size(), offMaskBits,
              mask.bits.size()})
        + src.info + src.bits + mask.info + mask.bits;
}

// The body of a parallelogram transfer of a whole bitmap onto the points a, b, c.
QByteArray plgBltBody(QPoint a, QPoint b, QPoint c, const MetafileDib::Encoded& src, QSize size, const MetafileDib::Encoded* mask)
{
    const qint64 offInfo = 140, offBits = offInfo + src.info.size(), offMaskInfo = offBits + src.bits.size();
    QByteArray body = le({0, 0, 0, 0, a.x(), a.y(), b.x(), b.y(), c.x(), c.y(), 0, 0, size.width(), size.height()}) + identityXform()
        + le({0, 0, offInfo, src.info.size(), offBits, src.bits.size(), 0, 0, 0});
    body += mask ? le({offMaskInfo, mask->info.size(), offMaskInfo + mask->info.size(), mask->bits.size()}) : le({0, 0, 0, 0});
    body += src.info + src.bits;
    if (mask)
        body += mask->info + mask->bits;
    return body;
}

QImage checker2x2()
{
    QImage img(2, 2, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(0, 255, 0));
    img.setPixel(0, 1, qRgb(0, 0, 255));
    img.setPixel(1, 1, qRgb(255, 255, 0));
    return img;
}

// Plays a metafile onto a PDF page of one inch at 96 dots per inch and answers the page.
QImage renderPdf(const Metafile& m, const QString& name)
{
    const QString dir = testsupport::freshDir(name);
    {
        QPdfWriter pdf(dir + "/page.pdf");
        pdf.setPageSize(QPageSize(QSizeF(25.4, 25.4), QPageSize::Millimeter));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(96);
        QPainter p(&pdf);
        m.play(p, QRectF(0, 0, 96, 96));
    }
    if (QProcess::execute(QStringLiteral("pdftoppm"), {"-r", "96", "-png", "-singlefile", dir + "/page.pdf", dir + "/page"}) != 0)
        return QImage();
    return QImage(dir + "/page.png").convertToFormat(QImage::Format_RGB32);
}

bool near(const QImage& img, int x, int y, uint32_t rgb, int tolerance = 24)
{
    const QColor c = QColor::fromRgb(img.pixel(x, y));
    return std::abs(c.red() - int(rgb >> 16)) <= tolerance && std::abs(c.green() - int((rgb >> 8) & 0xFF)) <= tolerance
        && std::abs(c.blue() - int(rgb & 0xFF)) <= tolerance;
}

} // namespace

// Each state record of a Windows metafile does what its function code says, and nothing else.
TEST(MetafilePlayback, WindowsMetafileStateRecords)
{
    struct Case {
        const char* name;
        std::function<void(WmfBuilder&)> state;
        bool holed;     // the shape is a square with a square hole
        std::function<void(const QImage&)> check;
    };
    auto pixels = [](std::vector<std::tuple<int, int, uint32_t>> expect) {
        return [expect](const QImage& img) {
            for (auto [x, y, rgb] : expect)
                EXPECT_EQ(px(img, x, y), rgb) << "at " << x << "," << y;
        };
    };
    auto hatched = [](bool opaque) {
        return [opaque](const QImage& img) {
            EXPECT_GT(count(img, img.rect(), Blue), 100);
            EXPECT_EQ(count(img, img.rect(), Red) > 100, opaque);
            EXPECT_EQ(count(img, img.rect(), White) > 100, !opaque);
        };
    };
    auto hatch = [](WmfBuilder& b) {
        b.rec(0x02FC, {BsHatched, 0x0000, 0x00FF, HsCross}).rec(0x012D, {2}); // slot 2: blue cross hatch
        b.rec(0x0201, {0x00FF, 0x0000});                                       // red background
    };
    const std::vector<Case> cases = {
        {"relative coordinates change nothing drawn", [](WmfBuilder& b) { b.rec(0x0105, {1}); }, false,
         pixels({{48, 48, Red}, {2, 2, Red}})},
        {"background mode transparent leaves hatch gaps alone", [&](WmfBuilder& b) { hatch(b); b.rec(0x0102, {1}); }, false,
         hatched(false)},
        {"a mapping mode is not a background mode", [&](WmfBuilder& b) { hatch(b); b.rec(0x0103, {1}); }, false, hatched(true)},
        {"pen mix R2_NOT inverts", [](WmfBuilder& b) { b.rec(0x0104, {R2Not}); }, false, pixels({{48, 48, Black}})},
        {"stretch mode changes nothing drawn", [](WmfBuilder& b) { b.rec(0x0107, {4}); }, false, pixels({{48, 48, Red}})},
        {"alternate fill leaves the hole", [](WmfBuilder&) {}, true, pixels({{10, 10, Red}, {48, 48, White}})},
        {"winding fill fills the hole", [](WmfBuilder& b) { b.rec(0x0106, {Winding}); }, true,
         pixels({{10, 10, Red}, {48, 48, Red}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder b;
        b.rec(0x020B, {0, 0}).rec(0x020C, {96, 96});
        b.rec(0x02FC, {BsSolid, 0x00FF, 0x0000, 0}).rec(0x012D, {0}); // slot 0: red brush
        b.rec(0x02FA, {PsNull, 0, 0, 0, 0}).rec(0x012D, {1});         // slot 1: null pen
        c.state(b);
        if (c.holed)
            b.rec(0x0538, {2, 4, 4, 0, 0, 96, 0, 96, 96, 0, 96, 30, 30, 66, 30, 66, 66, 30, 66});
        else
            b.rec(0x041B, {96, 96, 0, 0});
        c.check(render(Metafile::fromBytes(b.placeable())));
    }
}

// A shape drawn in copy mode after a line in another mix is drawn in copy mode.
TEST(MetafilePlayback, EveryShapeTakesTheMixInForce)
{
    const std::vector<std::pair<const char*, std::function<void(EmfWriter&)>>> shapes = {
        {"rectangle", [](EmfWriter& w) { w.rectangle(box(10, 10, 90, 90)); }},
        {"ellipse", [](EmfWriter& w) { w.ellipse(box(10, 10, 90, 90)); }},
        {"polygon", [](EmfWriter& w) { w.polygon({{10, 10}, {90, 10}, {90, 90}, {10, 90}}); }},
    };
    for (const auto& [name, draw] : shapes) {
        SCOPED_TRACE(name);
        const QImage img = render(emf([&](EmfWriter& w) {
            solidBrush(w, CrRed);
            pen(w, CrBlue, 1);
            w.setRop2(R2XorPen);
            w.moveTo({0, 2});
            w.lineTo({96, 2});
            w.setRop2(R2CopyPen);
            draw(w);
        }));
        EXPECT_EQ(px(img, 50, 50), Red);
        if (std::string(name) != "ellipse") {
            EXPECT_EQ(px(img, 50, 10), Blue);
        }
        EXPECT_EQ(px(img, 50, 2), Yellow) << "the line itself is mixed";
    }
}

// Under a mix that reads what is below, the fill and the outline each mix a pixel once:
// the outline's pixels are the pen mixed with the background, not with the fill.
TEST(MetafilePlayback, EachPixelIsMixedOnce)
{
    struct Mix {
        int rop;
        uint32_t inside, border;   // over white: the brush (red) mixed, the pen (blue) mixed
    };
    const Mix mixes[] = {
        {R2XorPen, Cyan, Yellow},
        {R2Not, Black, Black},
        {R2NotXorPen, Red, Blue},
        {R2MergePen, White, White},
    };
    const std::vector<std::pair<const char*, std::function<void(EmfWriter&)>>> shapes = {
        {"rectangle", [](EmfWriter& w) { w.rectangle(box(10, 10, 90, 90)); }},
        {"polygon", [](EmfWriter& w) { w.polygon({{10, 10}, {89, 10}, {89, 89}, {10, 89}}); }},
        {"path", [](EmfWriter& w) {
             w.beginPath();
             w.polygon({{10, 10}, {89, 10}, {89, 89}, {10, 89}});
             w.endPath();
             w.strokeAndFillPath();
         }},
        {"round rectangle", [](EmfWriter& w) { w.roundRect(box(10, 10, 90, 90), QSize(10, 10)); }},
    };
    for (const Mix& m : mixes) {
        for (const auto& [name, draw] : shapes) {
            SCOPED_TRACE(std::string(name) + " under mix " + std::to_string(m.rop));
            const QImage img = render(emf([&](EmfWriter& w) {
                solidBrush(w, CrRed);
                pen(w, CrBlue, 1);
                w.setRop2(m.rop);
                draw(w);
            }));
            EXPECT_EQ(px(img, 50, 50), m.inside);
            EXPECT_EQ(px(img, 50, 10), m.border);
            EXPECT_EQ(px(img, 10, 50), m.border);
            EXPECT_EQ(px(img, 5, 5), White);
        }
    }

    // Hatch lines and their opaque background are one pass as well.
    const QImage hatched = render(emf([](EmfWriter& w) {
        MetafileBrush b;
        b.style = BsHatched;
        b.hatch = HsCross;
        b.color = CrBlue;
        w.createBrush(1, b);
        w.selectObject(1);
        w.selectObject(Stock | NullPen);
        w.setBkColor(CrRed);
        w.setRop2(R2XorPen);
        w.rectangle(box(0, 0, 96, 96));
    }));
    EXPECT_EQ(count(hatched, hatched.rect(), Cyan) + count(hatched, hatched.rect(), Yellow), 96 * 96)
        << "every pixel is white mixed with either the background or the hatch colour";
    EXPECT_GT(count(hatched, hatched.rect(), Yellow), 0);
}

// The Windows faces with metric-compatible free faces draw with those, whatever family the
// font names; a face that is not installed falls back by the style the font asks for, not to
// the Japanese Gothic; the Windows Japanese faces draw with their installed stand-ins.
TEST(MetafilePlayback, FontFallbackFollowsPitchAndFamily)
{
    struct Case {
        const char* face;
        uint8_t pitchAndFamily;
        const char* family;
        uint8_t charset = AnsiCharset;
    };
    const Case cases[] = {
        {"Arial", 0, "Liberation Sans"},
        {"Times New Roman", 0, "Liberation Serif"},
        {"Courier New", 0, "Liberation Mono"},
        {"courier new", 0x31, "Liberation Mono"},          // names compare without case
        {"Calibri", 0x22, "Carlito"},
        {"Cambria", 0x12, "Caladea"},
        {"Not Installed Face", 0x12, "DejaVu Serif"},      // variable pitch, roman
        {"Not Installed Face", 0x22, "DejaVu Sans"},       // variable pitch, swiss
        {"Not Installed Face", 0x31, "DejaVu Sans Mono"},  // fixed pitch, modern
        {"Not Installed Face", 0x01, "DejaVu Sans Mono"},  // fixed pitch
        {"Century", 0, "DejaVu Serif"},                    // a known Windows face: its own style
        {"Arial", 0x12, "Liberation Sans"},                // the face wins over the family it names
        {"IPAMincho", 0x22, "IPAMincho"},                  // an installed face is itself
        {"", 0, "IPAGothic"},                              // no face: the Japanese Gothic
        {"Not Installed Face", 0x11, "IPAGothic", ShiftJisCharset}, // Japanese text keeps Japanese fonts
        {"Times New Roman", 0x11, "Liberation Serif", ShiftJisCharset}, // unless the face is a known Western one
        {"ＭＳ 明朝", 0x11, "IPAMincho", ShiftJisCharset},           // the Windows Japanese faces by their stand-ins
        {"ＭＳ Ｐゴシック", 0x32, "IPAPGothic", ShiftJisCharset},
        {"ＨＧ丸ゴシック", 0x31, "IPAGothic", ShiftJisCharset},      // a Japanese name not installed: a Japanese face
        {"Wingdings", 0x02, "Symbola", SymbolCharset},             // the symbol faces: a face with their characters
        {"Symbol", 0, "DejaVu Serif", SymbolCharset},              // Symbol's Greek and mathematics: a roman face
        {"symbol", 0, "DejaVu Serif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.pitchAndFamily));
        MetafileFont f;
        f.face = QString::fromUtf8(c.face);
        f.charset = c.charset;
        f.pitchAndFamily = c.pitchAndFamily;
        f.height = -20;
        EXPECT_EQ(QFontInfo(MetafilePlayer::fontFamilyOf(f)).family().toStdString(), c.family);
    }
}

// Glyphs of a family drawn one by one at pen positions along a baseline, black on white: text
// as GDI places it when the record gives every advance.
QImage glyphsAt(QSize size, const QString& family, int em, const QString& text, QPointF start,
                const std::vector<int>& advances)
{
    QFont font(family);
    font.setPixelSize(em);
    font.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont raw = QRawFont::fromFont(font);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::black);
    QPointF pen = start;
    const QList<quint32> glyphs = raw.glyphIndexesForString(text);
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes({glyphs[i]});
        run.setPositions({pen});
        p.drawGlyphRun(QPointF(0, 0), run);
        pen.rx() += i < qsizetype(advances.size()) ? advances[size_t(i)] : 0;
    }
    return image;
}

// Of the pixels inked in either image, the share that differ clearly between them.
double inkDifference(const QImage& a, const QImage& b)
{
    int inkedPixels = 0, differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const int ga = qGray(a.pixel(x, y)), gb = qGray(b.pixel(x, y));
            if (ga < 160 || gb < 160) {
                ++inkedPixels;
                differing += std::abs(ga - gb) > 96;
            }
        }
    return inkedPixels ? double(differing) / inkedPixels : 1;
}

// A Windows metafile as formula pictures are made: Times New Roman text placed by the
// advances of ExtTextOut. Each character stands where the advances put it, in the face metric-
// compatible with Times New Roman; the top of the cell is at the reference point, so the
// baseline is Times New Roman's ascent (1825 of 2048 units of the em) below it.
TEST(MetafilePlayback, TimesNewRomanTextStandsWhereItsAdvancesPutIt)
{
    const int W = 320, H = 120, em = 40;
    const QByteArray text = "f(x) = Wy";
    const std::vector<int> dx = {14, 16, 22, 15, 12, 26, 12, 40, 24};
    const QPoint reference(20, 30);
    WmfBuilder b;
    b.rec(0x020B, {0, 0}).rec(0x020C, {H, W});
    b.raw(0x02FB, wmfFont("Times New Roman", -em, AnsiCharset, 0x12)).rec(0x012D, {0});
    b.rec(0x0102, {1});  // transparent background
    QByteArray record = WmfBuilder::u16(reference.y()) + WmfBuilder::u16(reference.x())
                        + WmfBuilder::u16(int(text.size())) + WmfBuilder::u16(0) + text;
    if (record.size() % 2)
        record.append('\0');
    for (int d : dx)
        record += WmfBuilder::u16(d);
    b.raw(0x0A32, record);
    const Metafile wmf = Metafile::fromBytes(b.placeable(W, H));
    QImage played(W, H, QImage::Format_RGB32);
    played.fill(Qt::white);
    {
        QPainter p(&played);
        wmf.play(p, QRectF(0, 0, W, H));
    }
    // GDI's ascent is a whole number of pixels: 1825 / 2048 × 40 = 35.6, 36.
    const QPointF baseline(reference.x(), reference.y() + std::lround(1825.0 * em / 2048));
    const QImage asGdi = glyphsAt(played.size(), "Liberation Serif", em, QString::fromLatin1(text), baseline, dx);
    const QImage inDejaVu = glyphsAt(played.size(), "DejaVu Serif", em, QString::fromLatin1(text), baseline, dx);
    const double againstGdi = inkDifference(played, asGdi);
    EXPECT_LT(againstGdi, 0.12);
    EXPECT_GT(inkDifference(played, inDejaVu), 2 * againstGdi + 0.1) << "drawn in the generic serif";
    // Every character in its own advance: the ink of "W" starts in its cell, 137 pixels on.
    EXPECT_GT(inked(played, QRect(reference.x() + 137, reference.y(), dx[7], em)), 40);
}

// An enhanced metafile of Wingdings text, as word processors write bullets and ticks: each
// picture draws as the character it stands for, in Symbola, where the advances put it; the
// Windows logo, which stands for no character, draws an empty box.
TEST(MetafilePlayback, WingdingsPicturesDrawAsTheCharactersTheyStandFor)
{
    const int em = 32;
    const std::vector<int> dx = {36, 36, 36, 36};
    const QPoint reference(4, 50);
    const auto play = [&](const QString& face, uint8_t charset, const QString& text) {
        return render(emf([&](EmfWriter& w) {
            MetafileFont f;
            f.height = -em;
            f.face = face;
            f.charset = charset;
            w.createFont(3, f);
            w.selectObject(3);
            w.setBkMode(BkTransparent);
            w.setTextAlign(TaBaseline);
            MetafileText t;
            t.wideText = text;
            t.reference = reference;
            t.dx = dx;
            w.textOut(t);
        }), QSize(160, 96));
    };
    // ü (the check mark ✓), J (☺), þ (the ballot box with a check, U+1F5F9), through the
    // private-use range as word processors write them, then the logo.
    const QString pictures = QString(QChar(0xF0FC)) + QChar(0xF04A) + QChar(0xF0FE) + QChar(0xF0FF);
    const QImage played = play(QStringLiteral("Wingdings"), SymbolCharset, pictures);
    const QImage expected = glyphsAt(played.size(), "Symbola", em, QStringLiteral("✓☺\U0001F5F9"),
                                     reference, dx);
    const QRect three(0, 0, reference.x() + 3 * dx[0], played.height());
    EXPECT_LT(inkDifference(played.copy(three), expected.copy(three)), 0.12);
    // The same characters in a face that is no symbol face are letters, far from the pictures;
    // in Wingdings they are the pictures whatever set the font asks for.
    const QImage letters = play(QStringLiteral("Arial"), AnsiCharset, QStringLiteral("üJþ"));
    EXPECT_EQ(play(QStringLiteral("Wingdings"), AnsiCharset, QStringLiteral("üJþ")).copy(three), played.copy(three));
    EXPECT_GT(inkDifference(letters.copy(three), expected.copy(three)), 0.5);
    // The logo: a box in its cell, nothing of the three pictures.
    const QRect logo(reference.x() + 3 * dx[0], 0, dx[3], played.height());
    EXPECT_GT(inked(played, logo), 30);
}

// Japanese in a metafile font of a Latin face, as Japanese word processors write mixed text:
// the Latin face has no kana or kanji, so they are drawn, on the same baseline, from the
// Japanese face that suits the Latin one: the Mincho for a roman face, the Gothic otherwise.
TEST(MetafilePlayback, JapaneseInALatinFaceComesFromTheJapaneseFace)
{
    const auto play = [](const QString& face, uint8_t pitchAndFamily, uint8_t charset) {
        return render(emf([&](EmfWriter& w) {
            MetafileFont f;
            f.height = -40;
            f.face = face;
            f.pitchAndFamily = pitchAndFamily;
            f.charset = charset;
            w.createFont(3, f);
            w.selectObject(3);
            w.setBkMode(BkTransparent);
            w.setTextAlign(TaBaseline);
            MetafileText t;
            t.wideText = QStringLiteral("漢あ");
            t.reference = QPoint(6, 60);
            w.textOut(t);
        }), QSize(100, 96));
    };
    const QImage mincho = play(QStringLiteral("IPAMincho"), 0, ShiftJisCharset);
    const QImage gothic = play(QStringLiteral("IPAGothic"), 0, ShiftJisCharset);
    ASSERT_GT(inked(mincho, mincho.rect()), 100);
    ASSERT_NE(mincho, gothic);
    const struct {
        const char* face;
        uint8_t pitchAndFamily;
        uint8_t charset;
        bool roman;
    } rows[] = {
        {"Times New Roman", 0, AnsiCharset, true},  {"Times New Roman", 0, ShiftJisCharset, true},
        {"Cambria", 0, AnsiCharset, true},          {"Century", 0, AnsiCharset, true},
        {"Not Installed Face", 0x12, AnsiCharset, true},
        {"Arial", 0, AnsiCharset, false},           {"Calibri", 0, AnsiCharset, false},
        {"Courier New", 0, AnsiCharset, false},     {"Not Installed Face", 0x22, AnsiCharset, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(play(QString::fromUtf8(r.face), r.pitchAndFamily, r.charset), r.roman ? mincho : gothic)
            << r.face << " " << int(r.pitchAndFamily) << " " << int(r.charset);
}

TEST(MetafilePlayback, CharacterSetsDecodeTheirBytes)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        uint8_t charset;
        const char* face;
        QString text;
    };
    const Case cases[] = {
        {"Symbol face: Greek", "abgp", SymbolCharset, "Symbol", QStringLiteral("αβγπ")},
        {"Symbol face: math", "\xB1\xD6\xA5\xB9\xC5", SymbolCharset, "Symbol", QStringLiteral("±√∞≠⊕")},
        {"Symbol face: digits stay", "12", SymbolCharset, "symbol", QStringLiteral("12")},
        // Wingdings and Webdings: the characters their pictures stand for, a byte each whatever
        // the set; the Windows logo (Wingdings 0xFF) stands for none and stays in the private-use range.
        {"Wingdings", "JA!\x81\xFF", SymbolCharset, "Wingdings",
         QStringLiteral("☺✌\U0001F589➀") + QChar(0xF0FF)},
        {"Wingdings, default set", "\x81\x40", DefaultCharset, "wingdings", QStringLiteral("➀\U0001F58E")},
        {"Wingdings 2", "!", SymbolCharset, "Wingdings 2", QStringLiteral("\U0001F58A")},
        {"Wingdings 3", "!", SymbolCharset, "Wingdings 3", QStringLiteral("⭠")},
        {"Webdings", "!", SymbolCharset, "Webdings", QStringLiteral("\U0001F577")},
        {"other symbol face: private use", "J\xFF", SymbolCharset, "Marlett", QString(QChar(0xF04A)) + QChar(0xF0FF)},
        {"ANSI: Windows-1252 range", "\x80\x93\x94\x99\x85", AnsiCharset, "Arial", QStringLiteral("€“”™…")},
        {"ANSI: Latin-1 range", "\xE9\xFC", AnsiCharset, "Arial", QStringLiteral("éü")},
        {"Shift-JIS", "\x82\xA0", ShiftJisCharset, "IPAGothic", QStringLiteral("あ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MetafileCharset::decode(c.bytes, c.charset, QString::fromLatin1(c.face)), c.text);
    }
    // 16-bit text of symbol fonts: by byte value or through the private-use range.
    EXPECT_EQ(MetafileCharset::mapWide(QString(QChar(0xF061)) + QChar('b'), SymbolCharset, "Symbol"), QStringLiteral("αβ"));
    EXPECT_EQ(MetafileCharset::mapWide(QStringLiteral("J"), SymbolCharset, "Wingdings"), QStringLiteral("☺"));
    EXPECT_EQ(MetafileCharset::mapWide(QString(QChar(0xF021)) + QChar(0xF0FF), DefaultCharset, "Wingdings"),
              QStringLiteral("\U0001F589") + QChar(0xF0FF));
    EXPECT_EQ(MetafileCharset::mapWide(QStringLiteral("J"), SymbolCharset, "Marlett"), QString(QChar(0xF04A)));
    EXPECT_EQ(MetafileCharset::mapWide(QStringLiteral("ab"), AnsiCharset, "Symbol"), QStringLiteral("ab"));

    // Drawn: Symbol text of a Windows metafile looks like the Greek it stands for, and ANSI
    // text of an enhanced metafile takes the quotes of Windows-1252.
    auto draw = [](uint8_t charset, const QByteArray& ansi, const QString& wide) {
        return render(emf([&](EmfWriter& w) {
            MetafileFont f;
            f.height = -24;
            f.face = QStringLiteral("Symbol");
            f.charset = charset;
            w.createFont(3, f);
            w.selectObject(3);
            w.setBkMode(BkTransparent);
            MetafileText t;
            t.ansi = !ansi.isEmpty();
            t.ansiText = ansi;
            t.wideText = wide;
            t.reference = QPoint(5, 20);
            w.textOut(t);
        }));
    };
    const QImage symbol = draw(SymbolCharset, "abg", {});
    EXPECT_GT(inked(symbol, symbol.rect()), 50);
    EXPECT_EQ(symbol, draw(AnsiCharset, {}, QStringLiteral("αβγ")));
    EXPECT_NE(symbol, draw(AnsiCharset, "abg", {})) << "Symbol bytes are not drawn as Latin letters";
    // Greek letters of proportional widths, as Symbol's own are (about half an em to two
    // thirds), not the full em each of a Japanese face's Greek.
    int left = symbol.width(), right = -1;
    for (int y = 0; y < symbol.height(); ++y)
        for (int x = 0; x < symbol.width(); ++x)
            if (qGray(symbol.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_LT(right - left + 1, 2 * 24) << "three letters in less than two em";
    EXPECT_EQ(draw(AnsiCharset, "\x93x\x94", {}), draw(AnsiCharset, {}, QStringLiteral("“x”")));
}

// Character extra and justification space out text drawn without advances of its own.
TEST(MetafilePlayback, CharacterExtraAndJustification)
{
    auto wmf = [](const QByteArray& text, const std::function<void(WmfBuilder&)>& spacing) {
        WmfBuilder b;
        b.rec(0x020B, {0, 0}).rec(0x020C, {96, 96}).raw(0x02FB, wmfFont("DejaVu Sans", -16)).rec(0x012D, {0});
        b.rec(0x0102, {1});
        spacing(b);
        b.raw(0x0521, wmfText(text, 2, 20));
        return rightmostInk(render(Metafile::fromBytes(b.placeable())));
    };
    const int plain = wmf("AAA", [](WmfBuilder&) {});
    ASSERT_GT(plain, 10);
    EXPECT_NEAR(wmf("AAA", [](WmfBuilder& b) { b.rec(0x0108, {10}); }) - plain, 20, 1) << "two extras before the last A";

    const int spaced = wmf("A A", [](WmfBuilder&) {});
    EXPECT_NEAR(wmf("A A", [](WmfBuilder& b) { b.rec(0x020A, {1, 30}); }) - spaced, 30, 1) << "one break takes all 30";
    EXPECT_NEAR(wmf("A A", [](WmfBuilder& b) { b.rec(0x020A, {2, 30}); }) - spaced, 15, 1) << "two breaks share 30";

    // The enhanced record, and text with advances of its own is left as it is.
    MetafileFont font;
    font.height = -16;
    font.face = QStringLiteral("DejaVu Sans");
    auto enhanced = [&](bool justify, bool withDx) {
        return rightmostInk(render(emf([&](EmfWriter& w) {
            w.createFont(3, font);
            w.selectObject(3);
            w.setBkMode(BkTransparent);
            if (justify)
                w.record(120, le({30, 1}));
            MetafileText t;
            t.wideText = QStringLiteral("A A");
            t.reference = QPoint(2, 10);
            if (withDx)
                t.dx = {12, 12, 12};
            w.textOut(t);
        })));
    };
    EXPECT_NEAR(enhanced(true, false) - enhanced(false, false), 30, 1);
    EXPECT_EQ(enhanced(true, true), enhanced(false, true));
}

// A clipped drawing recorded into a metafile keeps its clip: excluded areas, clips that
// cover nothing, and a player's clip handed on to the recording.
TEST(MetafilePlayback, RecordedClipsSurvive)
{
    const Metafile excluded = emf([](EmfWriter& w) {
        w.excludeClipRect(box(10, 10, 50, 50));
        solidBrush(w, CrRed);
        w.selectObject(Stock | NullPen);
        w.rectangle(box(0, 0, 96, 96));
    });
    EmfPaintDevice device(QSize(96, 96));
    {
        QPainter p(&device);
        excluded.play(p, QRectF(0, 0, 96, 96));
    }
    const QImage replayed = render(Metafile::fromBytes(device.finish()));
    EXPECT_EQ(px(replayed, 5, 5), Red);
    EXPECT_EQ(px(replayed, 30, 30), White);
    EXPECT_EQ(px(replayed, 70, 70), Red);

    EmfPaintDevice nothing(QSize(96, 96));
    {
        QPainter p(&nothing);
        p.setClipRect(QRect(20, 20, 0, 0));
        p.fillRect(QRect(0, 0, 96, 96), Qt::red);
        p.setClipping(false);
        p.fillRect(QRect(0, 80, 96, 16), Qt::blue);
    }
    const QImage none = render(Metafile::fromBytes(nothing.finish()));
    EXPECT_EQ(px(none, 48, 40), White) << "a clip that covers nothing lets nothing through";
    EXPECT_EQ(px(none, 48, 90), Blue) << "clipping switched off";

    EmfPaintDevice intersected(QSize(96, 96));
    {
        QPainter p(&intersected);
        p.setClipRect(QRect(0, 0, 48, 96));
        p.save();
        p.translate(10, 0);
        p.setClipRegion(QRegion(0, 0, 96, 48), Qt::IntersectClip);
        p.fillRect(QRect(-10, 0, 96, 96), Qt::red);
        p.restore();
        p.fillRect(QRect(0, 60, 96, 36), Qt::blue);
    }
    const QImage both = render(Metafile::fromBytes(intersected.finish()));
    EXPECT_EQ(px(both, 20, 20), Red);
    EXPECT_EQ(px(both, 5, 20), White) << "the translated clip";
    EXPECT_EQ(px(both, 60, 20), White);
    EXPECT_EQ(px(both, 20, 50), White);
    EXPECT_EQ(px(both, 20, 70), Blue) << "after restore only the first clip holds";
    EXPECT_EQ(px(both, 60, 70), White);

    // Played back: a region record with data but no rectangles is a clip to nothing; only a
    // record without region data ends the clip.
    auto regionCopy = [](bool withData) {
        return render(emf([&](EmfWriter& w) {
            w.intersectClipRect(box(0, 0, 48, 96));
            const QByteArray data = withData ? le({32, 1, 0, 0, 0, 0, 0, 0}) : QByteArray();
            w.record(75, le({data.size(), RgnCopy}) + data);
            solidBrush(w, CrRed);
            w.selectObject(Stock | NullPen);
            w.rectangle(box(0, 0, 96, 96));
        }));
    };
    EXPECT_EQ(px(regionCopy(true), 20, 20), White);
    EXPECT_EQ(px(regionCopy(false), 70, 20), Red);
}

TEST(MetafilePlayback, GradientFillsOnImagesAndPages)
{
    auto vertex = [](int x, int y, uint32_t rgb) {
        MetafileVertex v;
        v.point = QPoint(x, y);
        v.red = uint16_t(((rgb >> 16) & 0xFF) << 8);
        v.green = uint16_t(((rgb >> 8) & 0xFF) << 8);
        v.blue = uint16_t((rgb & 0xFF) << 8);
        return v;
    };
    const Metafile m = emf([&](EmfWriter& w) {
        w.gradientFill({vertex(0, 0, Red), vertex(96, 40, Blue)}, {0, 1}, GradientRectH);
        w.gradientFill({vertex(0, 48, Green), vertex(96, 48, Green), vertex(0, 96, Blue)}, {0, 1, 2}, GradientTriangle);
        w.gradientFill({vertex(96, 50, Red), vertex(96, 96, Red), vertex(50, 96, Red)}, {0, 1, 2}, GradientTriangle);
    });
    const QImage img = render(m);
    const QImage page = renderPdf(m, QStringLiteral("gradient-pdf"));
    ASSERT_EQ(page.size(), QSize(96, 96));
    for (const QImage& out : {img, page}) {
        EXPECT_TRUE(near(out, 2, 20, Red, 30));
        EXPECT_TRUE(near(out, 93, 20, Blue, 30));
        EXPECT_TRUE(near(out, 48, 20, 0x800080, 30)) << "half way";
        EXPECT_TRUE(near(out, 3, 50, Green, 40));
        EXPECT_TRUE(near(out, 2, 92, Blue, 40));
        EXPECT_TRUE(near(out, 90, 92, Red, 30));
        EXPECT_TRUE(near(out, 60, 72, White, 10)) << "between the triangles";
        EXPECT_TRUE(near(out, 50, 44, White, 10)) << "below the rectangle";
    }
    EXPECT_TRUE(near(img, 30, 60, 0x00AA55, 40)) << "blended between green and blue";
}

// A masked transfer draws the source where the mask is set and keeps the destination
// elsewhere; a transfer onto a parallelogram can mirror its source.
TEST(MetafilePlayback, MaskAndParallelogramTransfers)
{
    QImage red(8, 1, QImage::Format_RGB32);
    red.fill(Qt::red);
    const MetafileDib::Encoded src = MetafileDib::encode(red);
    const MetafileDib::Encoded mask = monoRow(8, 0xF0); // set, set, set, set, clear, ...
    auto maskBlt = [&](uint32_t rop4, int xMask) { return maskBltBody(QRect(10, 10, 8, 1), rop4, src, mask, xMask); };
    auto play = [&](const QByteArray& body, uint32_t type) {
        return render(emf([&](EmfWriter& w) {
            solidBrush(w, CrBlue);
            w.selectObject(Stock | NullPen);
            w.rectangle(box(0, 0, 96, 96));
            w.record(type, body);
        }));
    };
    struct Case {
        const char* name;
        uint32_t rop4;
        int xMask;
        std::vector<uint32_t> row; // pixels 10 to 17 of row 10
    };
    const std::vector<Case> cases = {
        {"copy where set, keep elsewhere", 0xAACC0020, 0, {Red, Red, Red, Red, Blue, Blue, Blue, Blue}},
        {"keep where set, copy elsewhere", 0xCCAA0029, 0, {Blue, Blue, Blue, Blue, Red, Red, Red, Red}},
        {"mask offset", 0xAACC0020, 2, {Red, Red, Blue, Blue, Blue, Blue, Blue, Blue}},
        {"or where set, and elsewhere", 0x88EE0086, 0, {0xFF00FF, 0xFF00FF, 0xFF00FF, 0xFF00FF, Black, Black, Black, Black}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = play(maskBlt(c.rop4, c.xMask), 78);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(px(img, 10 + i, 10), c.row[size_t(i)]) << "pixel " << i;
        EXPECT_EQ(px(img, 9, 10), Blue);
        EXPECT_EQ(px(img, 18, 10), Blue);
    }

    // Parallelogram: upper left to 96,0, upper right to 0,0, lower left to 96,96: mirrored.
    const MetafileDib::Encoded checker = MetafileDib::encode(checker2x2());
    auto plg = [&](bool withMask) {
        const MetafileDib::Encoded m = monoRow(2, 0x80); // the left column only
        return play(plgBltBody({96, 0}, {0, 0}, {96, 96}, checker, QSize(2, 2), withMask ? &m : nullptr), 79);
    };
    const QImage mirrored = plg(false);
    EXPECT_EQ(px(mirrored, 70, 20), Red);
    EXPECT_EQ(px(mirrored, 20, 20), Green);
    EXPECT_EQ(px(mirrored, 70, 70), Blue);
    EXPECT_EQ(px(mirrored, 20, 70), Yellow);
    const QImage maskedPlg = plg(true);
    EXPECT_EQ(px(maskedPlg, 70, 20), Red);
    EXPECT_EQ(px(maskedPlg, 20, 20), Blue) << "the mask's clear bits keep the destination";
}

// Played onto small images at offsets, as a picture's mask is made tile by tile, masked and
// parallelogram transfers and pattern brushes are decoded only as far as a tile shows them,
// and every tile has the whole picture's pixels there. A pattern is laid from the device's
// origin in its pixels, so pattern tiles start where a pattern starts; they are smaller than
// the pattern, which is then cut to the tile.
TEST(MetafilePlayback, MaskedTransfersAndPatternsPlayedInTilesGiveTheWholePicturesPixels)
{
    const QImage source = busyBitmap(64, 48);
    QImage maskImage(64, 48, QImage::Format_RGB32), pattern(24, 24, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            maskImage.setPixel(x, y, (x / 3 + y / 5) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            pattern.setPixel(x, y, qRgb(x * 10, y * 10, (x + y) % 3 * 100));
    const MetafileDib::Encoded src = MetafileDib::encode(source), mask = MetafileDib::encode(maskImage),
                               pat = MetafileDib::encode(pattern);
    const auto patternFill = [&](int rop2) {
        return emf([&](EmfWriter& w) {
            MetafileBrush b;
            b.style = BsDibPatternPt;
            b.pattern = pattern;
            w.createBrush(1, b);
            w.selectObject(1);
            noPen(w);
            w.setRop2(rop2);
            w.rectangle(box(0, 0, 96, 96));
        });
    };
    WmfBuilder wmfPattern;
    wmfPattern.rec(0x020B, {0, 0}).rec(0x020C, {96, 96});
    wmfPattern.raw(0x0142, WmfBuilder::u16(BsDibPatternPt) + WmfBuilder::u16(0) + pat.info + pat.bits).rec(0x012D, {0});
    wmfPattern.raw(0x061D, WmfBuilder::u32(PatCopy) + WmfBuilder::u16(96) + WmfBuilder::u16(96) + WmfBuilder::u16(0)
                               + WmfBuilder::u16(0));
    const auto record = [](uint32_t type, const QByteArray& body) {
        return emf([&](EmfWriter& w) { w.record(type, body); });
    };
    struct Case {
        const char* name;
        Metafile picture;
        int step;  // tiles at multiples of it
        QSize tile;
    };
    // Transfers at their own size: a pixel whose centre falls on the edge between two source
    // pixels, as they do at some other scales, may take either.
    const Case cases[] = {
        {"copy where the mask is set", record(78, maskBltBody(QRect(10, 20, 64, 48), 0xAACC0020, src, mask, 0)), 16, {20, 16}},
        {"copy where clear, the mask half beside", record(78, maskBltBody(QRect(10, 20, 64, 48), 0xCCAA0029, src, mask, 30)), 16, {20, 16}},
        {"parallelogram, mirrored and masked", record(79, plgBltBody({84, 5}, {20, 5}, {84, 53}, src, QSize(64, 48), &mask)), 16, {20, 16}},
        {"pattern brush", patternFill(R2CopyPen), 24, {16, 16}},
        {"pattern brush mixed with what is below", patternFill(R2XorPen), 24, {16, 16}},
        {"Windows pattern brush", Metafile::fromBytes(wmfPattern.placeable()), 24, {16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectTilesLikeWhole(c.picture, c.tile, QPoint(c.step, c.step));
    }
    // The whole pictures themselves: the source where the mask lets it through, white
    // elsewhere; the pattern repeated from the image's corner.
    const QImage maskedCopy = render(cases[0].picture);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(maskedCopy.pixel(10 + x, 20 + y), maskImage.pixel(x, y) == qRgb(0, 0, 0) ? qRgb(255, 255, 255) : source.pixel(x, y))
                << x << "," << y;
    const QImage patterned = render(cases[3].picture);
    for (int y = 0; y < 96; y += 24)
        for (int x = 0; x < 96; x += 24)
            EXPECT_EQ(patterned.copy(x, y, 24, 24), pattern) << x << "," << y;
}

// A reader decodes no more of a pattern brush's bitmap than the sink says can show.
TEST(MetafilePlayback, PatternBrushesAreDecodedOnlyAsFarAsTheyShow)
{
    struct Cut : MetafileSink {
        QSize shownPattern(QSize pattern) const override { return pattern.boundedTo(QSize(5, 3)); }
        void createBrush(uint32_t, const MetafileBrush& brush) override { patterns.push_back(brush.pattern); }
        std::vector<QImage> patterns;
    };
    QImage pattern(24, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
            pattern.setPixel(x, y, qRgb(x * 10, y * 10, 77));
    const MetafileDib::Encoded pat = MetafileDib::encode(pattern);
    const QByteArray enhanced = emf([&](EmfWriter& w) {
        MetafileBrush b;
        b.style = BsDibPatternPt;
        b.pattern = pattern;
        w.createBrush(1, b);
    }).bytes();
    WmfBuilder windows;
    windows.raw(0x0142, WmfBuilder::u16(BsDibPatternPt) + WmfBuilder::u16(0) + pat.info + pat.bits);
    Cut fromEnhanced, fromWindows;
    EmfReader::play(enhanced, fromEnhanced);
    WmfReader::play(windows.bits(), fromWindows);
    for (const Cut* cut : {&fromEnhanced, &fromWindows}) {
        ASSERT_EQ(cut->patterns.size(), 1u);
        EXPECT_EQ(cut->patterns[0], pattern.copy(0, 0, 5, 3));
    }
}

TEST(MetafilePlayback, SeveralTextsInOneRecord)
{
    MetafileFont font;
    font.height = -16;
    font.face = QStringLiteral("DejaVu Sans");
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "16-bit" : "8-bit");
        const QByteArray a = wide ? QByteArray("A\0B\0", 4) : QByteArray("AB\0\0", 4);
        const QImage img = render(emf([&](EmfWriter& w) {
            w.createFont(3, font);
            w.selectObject(3);
            w.setBkMode(BkTransparent);
            // Bounds, graphics mode, scales, two texts: each reference, count, string offset,
            // options, rectangle, advance offset.
            const qint64 strings = 8 + 16 + 16 + 2 * 40;
            QByteArray body = le({0, 0, 0, 0, 1}) + f32(1) + f32(1) + le({2});
            body += le({5, 5, 2, strings, 0, 0, 0, -1, -1, 0});
            body += le({50, 60, 2, strings, 0, 0, 0, -1, -1, 0});
            w.record(wide ? 97 : 96, body + a);
        }));
        EXPECT_GT(inked(img, QRect(0, 0, 40, 30)), 20);
        EXPECT_GT(inked(img, QRect(45, 55, 40, 30)), 20);
        EXPECT_EQ(inked(img, QRect(0, 40, 40, 56)), 0);
    }
}

// Colours naming palette entries take them from the palette selected when drawing.
TEST(MetafilePlayback, PaletteIndexColours)
{
    auto brushed = [](const std::function<void(EmfWriter&)>& palette, uint32_t color) {
        return render(emf([&](EmfWriter& w) {
            palette(w);
            solidBrush(w, color);
            w.selectObject(Stock | NullPen);
            w.rectangle(box(0, 0, 96, 96));
        }));
    };
    const std::vector<uint32_t> entries = {CrRed, CrGreen};
    EXPECT_EQ(px(brushed([&](EmfWriter& w) { w.createPalette(5, entries); w.selectPalette(5); }, PaletteIndexFlag | 1), 48, 48), Green);
    EXPECT_EQ(px(brushed([&](EmfWriter& w) { w.createPalette(5, entries); w.selectPalette(5); }, PaletteIndexFlag | 7), 48, 48), Red)
        << "beyond the palette: its first entry";
    EXPECT_EQ(px(brushed([](EmfWriter&) {}, PaletteIndexFlag | 16), 48, 48), Blue) << "the default palette";
    EXPECT_EQ(px(brushed([&](EmfWriter& w) {
                  w.createPalette(5, entries);
                  w.selectPalette(5);
                  w.setPaletteEntries(5, 1, {CrBlue});
              }, PaletteIndexFlag | 1), 48, 48), Blue);

    // Bitmaps whose colour table holds palette indices: an 8-bit bitmap of two pixels,
    // indices 0 and 1 of its table, which name palette entries 1 and 0.
    const QByteArray palInfo = le({40, 2, 1}) + WmfBuilder::u16(1) + WmfBuilder::u16(8) + le({0, 4, 0, 0, 2, 0})
        + WmfBuilder::u16(1) + WmfBuilder::u16(0);
    const QByteArray palBits("\0\1\0\0", 4);
    auto stretched = [&](const std::function<void(EmfWriter&)>& palette) {
        return render(emf([&](EmfWriter& w) {
            palette(w);
            w.record(81, le({0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 80, palInfo.size(), 80 + palInfo.size(), palBits.size(), 1, SrcCopy, 96, 96})
                             + palInfo + palBits);
        }));
    };
    const QImage selected = stretched([&](EmfWriter& w) { w.createPalette(5, entries); w.selectPalette(5); });
    EXPECT_EQ(px(selected, 20, 48), Green);
    EXPECT_EQ(px(selected, 70, 48), Red);
    const QImage standard = stretched([](EmfWriter&) {});
    EXPECT_EQ(px(standard, 20, 48), 0x800000u) << "entry 1 of the default palette";
    EXPECT_EQ(px(standard, 70, 48), Black);

    // A Windows metafile's palette, also after conversion to an enhanced metafile.
    WmfBuilder b;
    b.rec(0x020B, {0, 0}).rec(0x020C, {96, 96});
    b.raw(0x00F7, WmfBuilder::u16(0x300) + WmfBuilder::u16(2) + WmfBuilder::u32(0x0000FF) + WmfBuilder::u32(0x00FF00)); // slot 0
    b.rec(0x0234, {0});
    b.rec(0x02FC, {BsSolid, 0x0001, 0x0100, 0}).rec(0x012D, {1}); // slot 1: palette entry 1
    b.rec(0x02FA, {PsNull, 0, 0, 0, 0}).rec(0x012D, {2});
    b.rec(0x041B, {48, 96, 0, 0});
    b.raw(0x0037, WmfBuilder::u16(1) + WmfBuilder::u16(1) + WmfBuilder::u32(0xFF0000)); // entry 1 becomes blue
    b.rec(0x041B, {96, 96, 48, 0});
    QByteArray stretchDib = WmfBuilder::u32(SrcCopy) + WmfBuilder::u16(1); // colour table of palette indices
    for (int v : {1, 2, 0, 0, 10, 20, 0, 0}) // source h, w, y, x; destination h, w, y, x
        stretchDib += WmfBuilder::u16(v);
    b.raw(0x0F43, stretchDib + palInfo + palBits);
    for (const Metafile& m : {Metafile::fromBytes(b.placeable()), Metafile::fromWindowsBits(b.bits(), 2540, 2540)}) {
        const QImage img = render(m);
        EXPECT_EQ(px(img, 48, 20), Green);
        EXPECT_EQ(px(img, 48, 70), Blue);
        EXPECT_EQ(px(img, 5, 5), Blue) << "palette index 1 of the bitmap";
        EXPECT_EQ(px(img, 15, 5), Red) << "palette index 0";
    }
}

// A header whose frame does not fit in 32 bits is refused; a font asking for an absurd width
// still draws.
TEST(MetafilePlayback, AbsurdSizesInTheHeaderAndFont)
{
    QByteArray bytes = emf([](EmfWriter&) {}).bytes();
    qToLittleEndian<qint32>(-2147476075, bytes.data() + 24);
    qToLittleEndian<qint32>(16256, bytes.data() + 32);
    EXPECT_THROW(Metafile::fromBytes(bytes), EMetafileError);
    qToLittleEndian<qint32>(-20000, bytes.data() + 24);
    const Metafile wide = Metafile::fromBytes(bytes);
    EXPECT_EQ(wide.mmWidth(), 36256);

    MetafileFont font;
    font.height = -16;
    font.width = std::numeric_limits<int32_t>::max();
    const QImage img = render(emf([&](EmfWriter& w) {
        w.createFont(3, font);
        w.selectObject(3);
        MetafileText t;
        t.wideText = QStringLiteral("A");
        t.reference = QPoint(5, 5);
        w.textOut(t);
    }));
    EXPECT_EQ(img.size(), QSize(96, 96));
}

// The same records on a PDF page, which has no raster operations of its own: palette colours,
// a masked and a parallelogram transfer, several texts in one record.
TEST(MetafilePlayback, TransfersPalettesAndTextsOnAPage)
{
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const MetafileDib::Encoded src = MetafileDib::encode(red), mask = monoLeftColumns(40, 40, 20);
    // Quadrants of eight pixels: pages smooth small bitmaps when they enlarge them.
    const MetafileDib::Encoded checker = MetafileDib::encode(checker2x2().scaled(16, 16));
    MetafileFont font;
    font.height = -16;
    font.face = QStringLiteral("DejaVu Sans");
    const Metafile m = emf([&](EmfWriter& w) {
        w.createPalette(5, {CrGreen});
        w.selectPalette(5);
        solidBrush(w, PaletteIndexFlag | 0);
        w.selectObject(Stock | NullPen);
        w.rectangle(box(0, 0, 96, 96));
        w.record(78, maskBltBody(QRect(8, 8, 40, 40), 0xAACC0020, src, mask, 0));
        w.record(79, plgBltBody({88, 8}, {56, 8}, {88, 40}, checker, QSize(16, 16), nullptr));
        w.createFont(3, font);
        w.selectObject(3);
        w.setBkMode(BkTransparent);
        const qint64 strings = 8 + 16 + 16 + 2 * 40;
        QByteArray body = le({0, 0, 0, 0, 1}) + f32(1) + f32(1) + le({2});
        body += le({5, 60, 2, strings, 0, 0, 0, -1, -1, 0});
        body += le({55, 75, 2, strings, 0, 0, 0, -1, -1, 0});
        w.record(97, body + QByteArray("W\0W\0", 4));
    });
    const QImage img = render(m);
    const QImage page = renderPdf(m, QStringLiteral("transfers-pdf"));
    ASSERT_EQ(page.size(), QSize(96, 96));
    for (const QImage& out : {img, page}) {
        SCOPED_TRACE(&out == &img ? "image" : "page");
        EXPECT_TRUE(near(out, 92, 92, Green)) << "palette colour";
        EXPECT_TRUE(near(out, 18, 28, Red)) << "where the mask is set";
        EXPECT_TRUE(near(out, 38, 28, Green)) << "where it is clear";
        EXPECT_TRUE(near(out, 80, 16, Red)) << "mirrored upper left";
        EXPECT_TRUE(near(out, 64, 32, Yellow)) << "mirrored lower right";
        int ink = 0;
        for (const QRect& r : {QRect(0, 55, 45, 25), QRect(50, 72, 45, 24)}) {
            ink = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    ink += !near(out, x, y, Green, 60);
            EXPECT_GT(ink, 20) << "text at " << r.x() << "," << r.y();
        }
    }
}

// Lines drawn with the XOR mix by a one-pixel pen mix each line on its own, as the device
// draws them one after the other: where two lines cross, or a polyline crosses itself, the
// second mix cancels the first; where one segment of a polyline ends and the next begins the
// pixel is mixed once, each segment leaving out its last pixel. The expected picture is made
// here from those rules: blue XOR white is yellow, twice is white again.
TEST(MetafilePlayback, CrossingXorLinesCancelWhereTheyCross)
{
    using Segment = std::pair<QPoint, QPoint>;
    struct Case {
        const char* what;
        std::function<void(EmfWriter&)> draw;
        std::vector<Segment> segments;
    } cases[] = {
        {"two line records",
         [](EmfWriter& w) {
             w.moveTo({10, 10});
             w.lineTo({80, 80});
             w.moveTo({80, 10});
             w.lineTo({10, 80});
         },
         {{{10, 10}, {80, 80}}, {{80, 10}, {10, 80}}}},
        {"a polyline crossing itself",
         [](EmfWriter& w) { w.polyline({{10, 10}, {80, 80}, {80, 10}, {10, 80}, {10, 30}}); },
         {{{10, 10}, {80, 80}}, {{80, 80}, {80, 10}}, {{80, 10}, {10, 80}}, {{10, 80}, {10, 30}}}},
        {"two polylines in one record",
         [](EmfWriter& w) { w.polyPolyline({{{10, 10}, {80, 80}}, {{80, 10}, {10, 80}, {10, 50}}}); },
         {{{10, 10}, {80, 80}}, {{80, 10}, {10, 80}}, {{10, 80}, {10, 50}}}},
        {"a line over a line",
         [](EmfWriter& w) { w.polyline({{10, 40}, {80, 40}}); w.polyline({{30, 40}, {60, 40}}); },
         {{{10, 40}, {80, 40}}, {{30, 40}, {60, 40}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage expected(96, 96, QImage::Format_RGB32);
        expected.fill(Qt::white);
        // Horizontal, vertical and diagonal steps: the pixel k steps along, the end left out.
        for (const auto& [from, to] : c.segments) {
            const QPoint d = to - from;
            const int steps = std::max(std::abs(d.x()), std::abs(d.y()));
            for (int k = 0; k < steps; ++k) {
                const QPoint p = from + QPoint(d.x() / steps * k, d.y() / steps * k);
                expected.setPixel(p, expected.pixel(p) ^ 0x0000FFu);
            }
        }
        const QImage played = render(emf([&](EmfWriter& w) {
            pen(w, CrBlue, 1);
            w.setRop2(R2XorPen);
            c.draw(w);
        }));
        int differ = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
                differ += px(played, x, y) != px(expected, x, y);
        EXPECT_EQ(differ, 0);
        EXPECT_GE(count(played, played.rect(), Yellow), 40);
    }
}
