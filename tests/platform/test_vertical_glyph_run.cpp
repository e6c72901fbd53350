// Vertical shaping: upright full-width characters in their vertical forms, half-width ones
// turned, positions along the line for every text position.

#include "platform/VerticalGlyphRun.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>
#include <QImage>
#include <QPainter>

namespace {
QRawFont gothic(int pixels)
{
    QFont font(QStringLiteral("IPAGothic"));
    font.setPixelSize(pixels);
    return QRawFont::fromFont(font);
}

QRect inkBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage drawn(const VerticalGlyphRun& run, QSize size, qreal centre, qreal top)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    run.draw(p, centre, top);
    return image;
}
} // namespace

// Characters of every vertical orientation: the orientation Unicode gives them, and how a line
// of IPAGothic sets them: upright (in a vertical form where the font has one) or turned.
TEST(VerticalGlyphRun, CharactersTakeTheirVerticalOrientation)
{
    using O = VerticalOrientation;
    const QRawFont font = gothic(20);
    ASSERT_TRUE(font.isValid());
    const VerticalShaper shaper(font);
    const struct {
        char32_t c;
        O orientation;
        bool upright;  // in a vertical line of IPAGothic
    } cases[] = {
        // Upright: ideographs, kana, full-width letters and the symbols of the code page.
        {U'日', O::Upright, true}, {U'あ', O::Upright, true}, {U'ア', O::Upright, true}, {U'Ａ', O::Upright, true},
        {U'①', O::Upright, true}, {U'△', O::Upright, true}, {U'Ⅰ', O::Upright, true}, {U'℃', O::Upright, true},
        {U'×', O::Upright, true}, {U'※', O::Upright, true}, {U'○', O::Upright, true}, {U'☆', O::Upright, true},
        {U'〒', O::Upright, true}, {U'÷', O::Upright, true}, {U'±', O::Upright, true}, {U'§', O::Upright, true},
        {U'∴', O::Upright, true}, {U'♪', O::Upright, true}, {U'■', O::Upright, true}, {U'‰', O::Upright, true},
        {U'†', O::Upright, true}, {U'㈱', O::Upright, true}, {U'♂', O::Upright, true}, {U'々', O::Upright, true},
        {U'\U00020B9F', O::Upright, true},
        // Upright in a vertical form: small kana, the comma and full stop, full-width punctuation.
        {U'、', O::TransformedUpright, true}, {U'。', O::TransformedUpright, true},
        {U'ぁ', O::TransformedUpright, true}, {U'ァ', O::TransformedUpright, true},
        {U'゛', O::TransformedUpright, true}, {U'！', O::TransformedUpright, true},
        {U'㌔', O::TransformedUpright, true},
        // A vertical form where the font has one (brackets, the long vowel mark, the wave dash),
        // else turned: IPAGothic has none for the full-width colon and semicolon.
        {U'「', O::TransformedRotated, true}, {U'」', O::TransformedRotated, true},
        {U'（', O::TransformedRotated, true}, {U'ー', O::TransformedRotated, true},
        {U'〜', O::TransformedRotated, true}, {U'～', O::TransformedRotated, true},
        {U'【', O::TransformedRotated, true}, {U'＿', O::TransformedRotated, true},
        {U'：', O::TransformedRotated, false}, {U'；', O::TransformedRotated, false},
        // Turned by Unicode, but full-width characters of the code page: upright, as a vertical
        // face sets them (Greek and Cyrillic, arrows, mathematical signs).
        {U'→', O::Rotated, true}, {U'α', O::Rotated, true}, {U'Д', O::Rotated, true}, {U'＝', O::Rotated, true},
        {U'＜', O::Rotated, true}, {U'∈', O::Rotated, true}, {U'⇒', O::Rotated, true}, {U'Ω', O::Rotated, true},
        // IPAGothic's vertical forms of the arrow and the equals sign are the glyphs turned.
        // Dashes and dots that run along the line: in their vertical forms, or turned where the
        // font has none (the full-width hyphen-minus).
        {U'‐', O::Rotated, true}, {U'―', O::Rotated, true}, {U'…', O::Rotated, true}, {U'－', O::Rotated, false},
        // Turned: Latin letters, digits, half-width katakana and the space.
        {U'a', O::Rotated, false}, {U'1', O::Rotated, false}, {U'ｱ', O::Rotated, false}, {U' ', O::Rotated, false},
    };
    for (const auto& c : cases) {
        const std::string name = QString::fromUcs4(&c.c, 1).toStdString();
        EXPECT_EQ(VerticalOrientationOf(c.c), c.orientation) << name;
        EXPECT_EQ(shaper.standsUpright(c.c), c.upright) << name;
        // The line sets it so: one glyph, upright or turned; an upright one in another glyph than
        // the horizontal one exactly when the font has a vertical form for it.
        const VerticalGlyphRun run(shaper, QString::fromUcs4(&c.c, 1));
        ASSERT_EQ(run.glyphs().size(), 1u) << name;
        EXPECT_EQ(run.glyphs()[0].upright, c.upright) << name;
        const quint32 horizontal = font.glyphIndexesForString(QString::fromUcs4(&c.c, 1)).value(0);
        EXPECT_EQ(run.glyphs()[0].index != horizontal, c.upright && shaper.hasVerticalForm(c.c)) << name;
    }
    // Code points beyond the table's ranges, and unassigned ones in the upright blocks.
    EXPECT_EQ(VerticalOrientationOf(0x10FFFF), O::Rotated);
    EXPECT_EQ(VerticalOrientationOf(0x3FFFD), O::Upright);
    EXPECT_EQ(VerticalOrientationOf(0), O::Rotated);
}

TEST(VerticalGlyphRun, PositionsAndVerticalForms)
{
    const QRawFont font = gothic(20);
    ASSERT_TRUE(font.isValid());
    const VerticalGlyphRun run(font, QStringLiteral("日本ab。"));
    ASSERT_EQ(run.positions().size(), 6u);
    ASSERT_EQ(run.glyphs().size(), 5u);
    EXPECT_TRUE(run.glyphs()[0].upright);
    EXPECT_FALSE(run.glyphs()[2].upright);
    EXPECT_FALSE(run.glyphs()[3].upright);
    EXPECT_TRUE(run.glyphs()[4].upright);
    // Full-width characters take a full em down the line; Latin letters their width.
    EXPECT_NEAR(run.positions()[1], 20, 0.5);
    EXPECT_NEAR(run.positions()[2], 40, 0.5);
    EXPECT_LT(run.positions()[3] - run.positions()[2], 15);
    for (size_t i = 1; i < run.positions().size(); ++i)
        EXPECT_GE(run.positions()[i], run.positions()[i - 1]);
    EXPECT_DOUBLE_EQ(run.positions().back(), run.length());

    // The ideographic full stop takes its vertical form: another glyph than set horizontally.
    const QList<quint32> horizontal = font.glyphIndexesForString(QStringLiteral("。"));
    ASSERT_EQ(horizontal.size(), 1);
    EXPECT_NE(run.glyphs()[4].index, horizontal[0]);
}

TEST(VerticalGlyphRun, DrawingStaysInTheColumn)
{
    const QRawFont font = gothic(20);
    // Upright: the ink of "日本" is a tall narrow box around the centre line.
    const QRect upright = inkBox(drawn(VerticalGlyphRun(font, QStringLiteral("日本")), {60, 60}, 30, 5));
    EXPECT_GT(upright.height(), upright.width());
    EXPECT_NEAR(upright.center().x(), 30, 3);
    EXPECT_NEAR(upright.top(), 5, 4);
    // Turned: "abcdef" runs down the line, so its ink is taller than wide, around the centre.
    const QRect turned = inkBox(drawn(VerticalGlyphRun(font, QStringLiteral("abcdef")), {60, 100}, 30, 5));
    EXPECT_GT(turned.height(), 2 * turned.width());
    EXPECT_NEAR(turned.center().x(), 30, 4);
    EXPECT_GE(turned.top(), 4);
}

TEST(VerticalGlyphRun, EmptyTextAndInvalidFont)
{
    const VerticalGlyphRun empty(gothic(12), QString());
    EXPECT_EQ(empty.length(), 0);
    EXPECT_EQ(empty.positions().size(), 1u);
    const VerticalGlyphRun none(QRawFont(), QStringLiteral("abc"));
    EXPECT_TRUE(none.glyphs().empty());
    EXPECT_EQ(none.positions().size(), 4u);
}

// Each font is shaped from its own glyphs: fonts of several families taken in turn, fixed-pitch
// and proportional, give the glyph numbers and advances of the font itself.
TEST(VerticalGlyphRun, ShapesWithTheFontsOwnGlyphs)
{
    const QString families[] = {QStringLiteral("IPAMincho"), QStringLiteral("IPAPGothic"),
                                QStringLiteral("IPAPMincho"), QStringLiteral("IPAMincho")};
    const QString text = QStringLiteral("日Wide");
    for (const QString& family : families) {
        const std::string name = family.toStdString();
        QFont qfont(family);
        qfont.setPixelSize(40);
        const QRawFont font = QRawFont::fromFont(qfont);
        ASSERT_TRUE(font.isValid()) << name;
        const VerticalShaper shaper(font);
        const VerticalGlyphRun run(shaper, text);
        const QList<quint32> indexes = font.glyphIndexesForString(text);
        const QList<QPointF> advances = font.advancesForGlyphIndexes(indexes, QRawFont::UseDesignMetrics);
        ASSERT_EQ(run.glyphs().size(), size_t(indexes.size())) << name;
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            const auto& g = run.glyphs()[size_t(i)];
            EXPECT_EQ(g.index, indexes[i]) << name << " glyph " << i;
            // Turned glyphs run down the line by their horizontal advance.
            if (!g.upright) {
                EXPECT_NEAR(g.advance, advances[i].x(), 0.05) << name << " glyph " << i;
            }
        }
    }
}

// Glyphs too large for the painter's glyph images, or stretched far out of shape, are filled as
// their outlines: the ink covers the outline's box as the painter's transform maps it, from a
// slight stretch (drawn the usual way) to a sliver a thousand times wider than high.
TEST(VerticalGlyphRun, GlyphsAnyStretchDrawWhereTheirOutlinesGo)
{
    const QRawFont font = gothic(20);
    const quint32 glyph = font.glyphIndexesForString(QStringLiteral("日")).value(0);
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes({glyph});
    run.setPositions({QPointF(0, 0)});
    const QRectF outline = font.pathForGlyph(glyph).boundingRect();
    for (const qreal stretch : {2.0, 60.0, 100.0, 1000.0}) {
        const qreal across = stretch > 100 ? 0.05 : 1;
        QImage image(qRound(outline.width() * stretch) + 40, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QTransform t;
        t.translate(10 - outline.left() * stretch, 50);
        t.scale(stretch, across);
        {
            QPainter p(&image);
            p.setPen(Qt::black);
            p.setTransform(t);
            DrawGlyphRun(p, QPointF(0, 0), run);
        }
        const QRect ink = inkBox(image);
        const QRectF expected = t.mapRect(outline);
        ASSERT_FALSE(ink.isEmpty()) << stretch;
        EXPECT_NEAR(ink.left(), expected.left(), 2 + stretch / 10) << stretch;
        EXPECT_NEAR(ink.right() + 1, expected.right(), 2 + stretch / 10) << stretch;
        EXPECT_NEAR(ink.top(), expected.top(), 2) << stretch;
    }
    // A font far larger than any glyph image: one corner of the glyph on a small picture.
    const QRawFont huge = gothic(20000);
    QGlyphRun big;
    big.setRawFont(huge);
    big.setGlyphIndexes({glyph});
    big.setPositions({QPointF(0, 0)});
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRectF box = huge.pathForGlyph(glyph).boundingRect();
    {
        QPainter p(&image);
        p.setPen(Qt::black);
        p.translate(50 - box.left(), 50 - box.top());
        DrawGlyphRun(p, QPointF(0, 0), big);
    }
    const QRect ink = inkBox(image);
    EXPECT_EQ(ink.topLeft(), QPoint(50, 50));
}
