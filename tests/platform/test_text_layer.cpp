// The text layer with the IPA fonts: which family draws a stored face name, font sizes and
// measuring, where the ink goes on each kind of placement, and vertical forms.

#include "platform/Canvas.h"
#include "platform/Cp932.h"
#include "platform/FaceNames.h"
#include "platform/TextLayer.h"

#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <thread>

namespace {

QByteArray sjis(const QString& s)
{
    return Cp932::encode(s);
}

// Bounding box and centre of the pixels darker than mid grey.
struct Ink {
    QRect box;
    QPointF centre;
    int count = 0;
};

Ink inkOf(const QImage& image)
{
    Ink ink;
    double sx = 0, sy = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                ink.box = ink.box.united(QRect(x, y, 1, 1));
                sx += x;
                sy += y;
                ++ink.count;
            }
    if (ink.count)
        ink.centre = QPointF(sx / ink.count, sy / ink.count);
    return ink;
}

QImage drawn(const QString& face, int height, int escapement, QPoint at, const QByteArray& text,
             const DeviceRect* clip = nullptr, QSize size = QSize(300, 300))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    ImageCanvas canvas(image);
    TextFontRequest r;
    r.face = face;
    r.height = height;
    r.escapement = escapement;
    const TextFont font(r);
    DrawText(canvas, font, at.x(), at.y(), text, clip, 0);
    return image;
}

TEST(TextLayer, FaceNamesMapToInstalledFamilies)
{
    const std::vector<std::pair<QString, QString>> rows = {
        {"ＭＳ ゴシック", "IPAGothic"},   {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"ＭＳ 明朝", "IPAMincho"},
        {"ＭＳ Ｐ明朝", "IPAPMincho"},     {"@ＭＳ 明朝", "IPAMincho"},      {"IPAMincho", "IPAMincho"},
        {"DejaVu Sans", "DejaVu Sans"},   {"No Such Face", "IPAGothic"},   {"", "IPAGothic"},
        // The Windows Latin faces by their metric-compatible faces, names compared without case.
        {"Arial", "Liberation Sans"},     {"@Arial", "Liberation Sans"},   {"times new roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"}, {"Calibri", "Carlito"},        {"Cambria", "Caladea"},
        // The symbol faces by a face with the characters of their pictures.
        {"Wingdings", "Symbola"},          {"Webdings", "Symbola"},         {"Wingdings 3", "Symbola"},
        // Other names by fontconfig's match: a known Windows face by its style, a Japanese name
        // by a Japanese face.
        {"Century", "DejaVu Serif"},       {"Verdana", "DejaVu Sans"},      {"Consolas", "DejaVu Sans Mono"},
        {"HG丸ｺﾞｼｯｸM-PRO", "IPAGothic"},  {"Symbol", "DejaVu Serif"},
    };
    for (const auto& [face, family] : rows)
        EXPECT_EQ(FamilyForFace(face), family) << face.toStdString();
    EXPECT_TRUE(FaceHasVertical(QStringLiteral("ＭＳ Ｐ明朝")));
    EXPECT_TRUE(FaceHasVertical(QStringLiteral("IPAGothic")));
    EXPECT_FALSE(FaceHasVertical(QStringLiteral("DejaVu Sans")));
    EXPECT_FALSE(FaceHasVertical(QStringLiteral("@Arial")));
    // Japanese in a Latin face: the Mincho for the serif faces, the Gothic for the others.
    EXPECT_EQ(JapaneseFallbackFamily(QStringLiteral("Times New Roman")), QStringLiteral("IPAMincho"));
    EXPECT_EQ(JapaneseFallbackFamily(QStringLiteral("@Cambria")), QStringLiteral("IPAMincho"));
    EXPECT_EQ(JapaneseFallbackFamily(QStringLiteral("Arial")), QStringLiteral("IPAGothic"));
    EXPECT_EQ(JapaneseFallbackFamily(QStringLiteral("No Such Face")), QStringLiteral("IPAGothic"));
}

// The Windows Latin faces measure with the widths they were designed with (those of the
// published metrics of Arial, Helvetica's, and of Times New Roman, Times's, in thousandths of
// the em), bold with the bold face's; a character the face lacks takes the Japanese face's.
TEST(TextLayer, WindowsFacesMeasureWithTheirOwnWidths)
{
    struct Row {
        const char* name;
        TextFontRequest request;
        QString text;
        std::vector<int> advances;  // at an em of 100: the published widths, rounded
    };
    const std::vector<Row> rows = {
        {"Arial", {"Arial", -100}, "Wima ", {94, 22, 83, 56, 28}},
        {"Arial Bold: the bold face's own widths", {"Arial", -100, 0, 700}, "Wima", {94, 28, 89, 56}},
        {"Times New Roman", {"Times New Roman", -100}, "Wima ", {94, 28, 78, 44, 25}},
        {"Courier New: fixed pitch", {"Courier New", -100}, "Wi.m", {60, 60, 60, 60}},
        {"IPAGothic for comparison: half an em each", {"IPAGothic", -100}, "Wima", {50, 50, 50, 50}},
        {"Japanese in Arial: the Japanese face's em", {"Arial", -100}, "A漢あ", {67, 100, 100}},
        {"vertical Arial measures as the horizontal", {"@Arial", -100}, "Wi漢", {94, 22, 100}},
    };
    for (const Row& r : rows) {
        const TextFont font(r.request);
        std::vector<int> each;
        font.advances(sjis(r.text), each);
        EXPECT_EQ(each, r.advances) << r.name;
    }
    // Arial's cell is its own (ascent 1854 and descent 434 of 2048), not the Japanese face's.
    const TextFont arial({"Arial", -100});
    EXPECT_EQ(arial.ascent(), 91);
    EXPECT_EQ(arial.cellHeight(), 112);

    // Bold and italic Arial: Latin in the faces of those styles, Japanese from the Japanese
    // face made bold and slanted, as it has no such faces.
    const auto inkWith = [](int weight, bool italic, const QString& text) {
        QImage image(300, 140, QImage::Format_RGB32);
        image.fill(Qt::white);
        ImageCanvas canvas(image);
        TextFontRequest r{"Arial", -80, 0, weight};
        r.italic = italic;
        DrawText(canvas, TextFont(r), 20, 10, sjis(text), nullptr, 0);
        return inkOf(image);
    };
    EXPECT_GT(inkWith(700, false, "漢").count, inkWith(400, false, "漢").count * 11 / 10);
    EXPECT_GT(inkWith(400, true, "漢").box.right(), inkWith(400, false, "漢").box.right());
    EXPECT_GT(inkWith(700, false, "H").count, inkWith(400, false, "H").count * 11 / 10);
}

TEST(TextLayer, MeasuresCharacterBySumOfWholeAdvances)
{
    struct Row {
        const char* name;
        TextFontRequest request;
        QString text;
        int width;
    };
    // IPAGothic: full-width characters one em, half-width ones half an em.
    const std::vector<Row> rows = {
        {"em height", {"IPAGothic", -100}, "漢字", 200},
        {"mixed", {"IPAGothic", -100}, "漢A字B", 300},
        {"odd em rounds each character", {"IPAGothic", -15}, "AAAA", 32},  // 7.5 -> 8, four times
        {"stored Windows face", {"ＭＳ ゴシック", -100}, "漢", 100},
        {"width scales against half the em", {"IPAGothic", -100, 100}, "漢A", 300},
        {"vertical face measures like the horizontal one", {"@IPAGothic", -100}, "漢A", 150},
        {"saturates", {"IPAGothic", -20000}, "漢字漢", TextExtentLimit},
    };
    for (const Row& r : rows) {
        const TextFont font(r.request);
        const QByteArray bytes = sjis(r.text);
        EXPECT_EQ(font.extent(bytes).width(), r.width) << r.name;
        std::vector<int> each;
        font.advances(bytes, each);
        EXPECT_EQ(size_t(Cp932::charCount(bytes)), each.size()) << r.name;
    }
    // A positive height is the cell: the em is smaller than it.
    const TextFont cell({"IPAGothic", 100});
    EXPECT_NEAR(cell.cellHeight(), 100, 1);
    EXPECT_LT(cell.emPixels(), 100);
    EXPECT_GT(cell.emPixels(), 80);
    // A lead byte at the end is a character of its own.
    std::vector<int> each;
    cell.advances(QByteArray("A\x82"), each);
    EXPECT_EQ(each.size(), 2u);
}

TEST(TextLayer, InkStaysInTheCellForEveryEscapement)
{
    const QByteArray text = sjis(QStringLiteral("漢字AgÅ"));
    const TextFont font({"IPAMincho", -40});
    const int w = font.extent(text).width();
    const int h = font.cellHeight();
    const QPoint at(150, 150);
    struct Row {
        int escapement;
        QRect cell;
    };
    const std::vector<Row> rows = {
        {0, QRect(at.x(), at.y(), w, h)},
        {2700, QRect(at.x() - h, at.y(), h, w)},
        {1800, QRect(at.x() - w, at.y() - h, w, h)},
        {900, QRect(at.x(), at.y() - w, h, w)},
    };
    for (const Row& r : rows) {
        for (const QString& face : {QStringLiteral("IPAMincho"), QStringLiteral("@IPAMincho")}) {
            const Ink ink = inkOf(drawn(face, -40, r.escapement, at, text));
            ASSERT_GT(ink.count, 100) << r.escapement;
            EXPECT_TRUE(r.cell.adjusted(-1, -1, 1, 1).contains(ink.box))
                << face.toStdString() << " " << r.escapement << ": ink " << ink.box.x() << "," << ink.box.y() << " "
                << ink.box.width() << "x" << ink.box.height();
        }
    }
    // Clipped to a rectangle: nothing outside it.
    const DeviceRect clip{150, 150, 180, 170};
    const Ink clipped = inkOf(drawn("IPAMincho", -40, 0, at, text, &clip));
    EXPECT_GT(clipped.count, 0);
    EXPECT_TRUE(clip.toQRect().contains(clipped.box));
}

TEST(TextLayer, VerticalFormsStandUprightAndLatinLiesSideways)
{
    // Text running down from (200, 20), as vertical writing places it.
    const QPoint at(200, 20);
    const int em = 80;
    const TextFont font({"@IPAGothic", -em, 0, 400, false, false, 2700});
    const QPointF centre(at.x() - font.cellHeight() / 2.0, at.y() + em / 2.0);
    struct Row {
        QString text;
        std::function<bool(const Ink&)> check;
        const char* expectation;
    };
    const std::vector<Row> rows = {
        {"、", [&](const Ink& i) { return i.centre.x() > centre.x() && i.centre.y() < centre.y(); }, "top right"},
        {"。", [&](const Ink& i) { return i.centre.x() > centre.x() && i.centre.y() < centre.y(); }, "top right"},
        {"ー", [](const Ink& i) { return i.box.height() > 2 * i.box.width(); }, "a vertical bar"},
        {"（", [](const Ink& i) { return i.box.width() > 2 * i.box.height(); }, "an arc across the line"},
        // The hyphen vertical writing puts in place of "－" runs along the line.
        {"‐", [](const Ink& i) { return i.box.height() > 2 * i.box.width(); }, "a vertical stroke"},
    };
    for (const Row& r : rows) {
        const Ink ink = inkOf(drawn("@IPAGothic", -em, 2700, at, sjis(r.text)));
        ASSERT_GT(ink.count, 0) << r.text.toStdString();
        EXPECT_TRUE(r.check(ink)) << r.text.toStdString() << " should be " << r.expectation << ": box " << ink.box.x()
                                  << "," << ink.box.y() << " " << ink.box.width() << "x" << ink.box.height();
        // The horizontal glyph standing upright in the same cell does not look like that.
        const Ink upright = inkOf(drawn("IPAGothic", -em, 0, QPoint(at.x() - font.cellHeight(), at.y()), sjis(r.text)));
        EXPECT_FALSE(r.check(upright)) << r.text.toStdString();
    }
    // One-byte characters lie along the line exactly as the horizontal face draws them.
    EXPECT_EQ(drawn("@IPAGothic", -em, 2700, at, "AB"), drawn("IPAGothic", -em, 2700, at, "AB"));
}

// The ink of an image cut to its box, as a mask of dark pixels.
QImage inkMask(const QImage& image)
{
    const QRect box = inkOf(image).box;
    QImage mask(box.size().expandedTo(QSize(1, 1)), QImage::Format_Grayscale8);
    mask.fill(255);
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            if (qGray(image.pixel(box.x() + x, box.y() + y)) < 128)
                mask.setPixel(x, y, qRgb(0, 0, 0));
    return mask;
}

// How much two ink masks differ in shape: each is scaled to a 16 × 16 grid of ink density (so
// that half-pixel shifts of the outlines do not count), and the grids' mean difference is
// taken against their mean ink.
double maskDifference(const QImage& a, const QImage& b)
{
    const auto grid = [](const QImage& m) {
        return m.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
    };
    const QImage ga = grid(a), gb = grid(b);
    double difference = 0, ink = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const double p = 1 - qGray(ga.pixel(x, y)) / 255.0, q = 1 - qGray(gb.pixel(x, y)) / 255.0;
            difference += std::abs(p - q);
            ink += std::max(p, q);
        }
    return ink > 0 ? difference / ink : 0;
}

// Characters of every vertical orientation in a vertical line, as drawn on screen and in print:
// each one's ink is the horizontal glyph's standing upright, or the glyph turned a quarter
// clockwise (as one-byte Latin lies along the line), as its orientation and the code page say. A vertical form
// looks like the one or the other: the comma, full stop and small kana stand as they are, moved
// within the cell; brackets and the long vowel mark are drawn turned.
TEST(TextLayer, VerticalLinesSetEachSymbolInItsOrientation)
{
    const QPoint at(200, 20);
    const int em = 80;
    const struct {
        const char* text;
        bool upright;
    } rows[] = {
        // Upright.
        {"①", true},  {"△", true},  {"Ⅰ", true},  {"℃", true},  {"※", true},  {"☆", true},  {"〒", true},
        {"÷", true},  {"±", true},  {"§", true},  {"∴", true},  {"♪", true},  {"‰", true},  {"†", true},
        {"㈱", true}, {"♂", true},  {"×", true},  {"Ａ", true},  {"日", true},  {"あ", true},  {"○", true},
        {"■", true},
        // Upright in a vertical form, or as they are where the font has none.
        {"ぁ", true},  {"！", true},  {"？", true},  {"、", true},  {"。", true},  {"ァ", true},
        // A vertical form that is the character turned, or turned where the font has no form.
        {"「", false}, {"」", false}, {"（", false}, {"）", false}, {"【", false}, {"】", false}, {"ー", false},
        {"：", false}, {"；", false},
        // Full-width in the code page, though Unicode turns them: upright, as a vertical face
        // sets them; the arrow and the equals sign in IPAGothic's vertical forms, which are the
        // glyphs turned.
        {"α", true}, {"Д", true}, {"＜", true}, {"∈", true}, {"→", false}, {"＝", false},
        // Turned: one-byte characters, and dashes and dots that run along the line.
        {"a", false}, {"ｱ", false}, {"7", false}, {"―", false}, {"…", false},
    };
    for (const auto& r : rows) {
        const QByteArray text = sjis(QString::fromUtf8(r.text));
        ASSERT_FALSE(text.contains('?')) << r.text;
        const QImage vertical = inkMask(drawn("@IPAGothic", -em, 2700, at, text));
        const QImage upright = inkMask(drawn("IPAGothic", -em, 0, QPoint(20, 20), text));
        const QImage turned = inkMask(drawn("IPAGothic", -em, 2700, at, text));
        const double asUpright = maskDifference(vertical, upright);
        const double asTurned = maskDifference(vertical, turned);
        // Where the two orientations look alike (a cross, a circle), either will do.
        const bool distinct = maskDifference(upright, turned) > 0.3;
        const double expected = r.upright ? asUpright : asTurned, other = r.upright ? asTurned : asUpright;
        EXPECT_LT(expected, 0.3) << r.text << ": " << asUpright << " upright, " << asTurned << " turned";
        if (distinct) {
            EXPECT_LT(2 * expected, other) << r.text << ": " << asUpright << " upright, " << asTurned << " turned";
        }
    }
    // An upright ① in the vertical line: the figure inside its circle stands taller than wide.
    const QImage circled = drawn("@IPAGothic", -em, 2700, at, sjis(QStringLiteral("①")));
    const QRect ring = inkOf(circled).box;
    const QRect figure = inkOf(circled.copy(ring.adjusted(ring.width() / 4, ring.height() / 4, -ring.width() / 4,
                                                         -ring.height() / 4))).box;
    EXPECT_GT(figure.height(), 2 * figure.width());
}

// Text in a Windows symbol face: each one-byte character is the picture at that byte, drawn
// as the character it stands for in a face that has it; a picture that stands for none is the
// face's empty box, as before; two-byte characters are themselves.
TEST(TextLayer, SymbolFacesDrawTheCharactersTheirPicturesStandFor)
{
    const int em = 40;
    QFont symbola(QStringLiteral("Symbola"));
    symbola.setPixelSize(em);
    symbola.setHintingPreference(QFont::PreferNoHinting);
    const QRawFont raw = QRawFont::fromFont(symbola);
    ASSERT_TRUE(raw.isValid());
    const QByteArray text("J!\xFF", 3);
    const TextFont font({"Wingdings", -em});
    // ☺ (0x4A), the lower left pencil (0x21), the Windows logo (0xFF): none.
    const std::u32string expected = U"\u263A\U0001F589";
    const QList<quint32> glyphs = raw.glyphIndexesForString(QString::fromStdU32String(expected));
    ASSERT_EQ(glyphs.size(), 2);
    EXPECT_NE(glyphs[0], 0u);
    EXPECT_NE(glyphs[1], 0u);
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
    std::vector<int> each;
    font.advances(text, each);
    ASSERT_EQ(each.size(), 3u);
    EXPECT_EQ(each[0], std::lround(advances[0].x()));
    EXPECT_EQ(each[1], std::lround(advances[1].x()));

    // Drawn: the two characters as Symbola draws them, then a box.
    const QImage drawnText = drawn("Wingdings", -em, 0, QPoint(10, 10), text, nullptr, QSize(200, 80));
    QImage reference(drawnText.size(), QImage::Format_RGB32);
    reference.fill(Qt::white);
    {
        QPainter p(&reference);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::black);
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(glyphs);
        run.setPositions({QPointF(10, 10 + font.ascent()), QPointF(10 + each[0], 10 + font.ascent())});
        p.drawGlyphRun(QPointF(0, 0), run);
    }
    const QRect pictures(0, 0, 10 + each[0] + each[1], drawnText.height());
    EXPECT_EQ(drawnText.copy(pictures), reference.copy(pictures));
    const Ink box = inkOf(drawnText.copy(QRect(pictures.right() + 1, 0, each[2], drawnText.height())));
    EXPECT_GT(box.count, 20) << "the picture without a character is a box";
    // The same text in a face that is no symbol face is the letters themselves.
    EXPECT_NE(drawn("IPAGothic", -em, 0, QPoint(10, 10), "J!", nullptr, QSize(200, 80)).copy(pictures),
              reference.copy(pictures));
}

// Characters drawn as one run at offsets of their own land where each drawn alone lands: in
// every direction, slanted, emboldened, scaled, vertical, and from faces a character falls
// back from.
TEST(TextLayer, ARunAtOffsetsDrawsAsItsCharactersOneByOne)
{
    struct Row {
        const char* name;
        QString face;
        int escapement;
        bool bold, italic;
        int width;
    };
    const std::vector<Row> rows = {
        {"upright", QStringLiteral("ＭＳ 明朝"), 0, false, false, 0},
        {"turned", QStringLiteral("ＭＳ 明朝"), 900, false, false, 0},
        {"upside down", QStringLiteral("ＭＳ ゴシック"), 1800, false, false, 0},
        {"bold and italic", QStringLiteral("Arial"), 0, true, true, 0},
        {"narrow", QStringLiteral("ＭＳ ゴシック"), 2700, false, false, 12},
        {"vertical", QStringLiteral("@ＭＳ 明朝"), 2700, false, false, 0},
        {"a Latin face and its Japanese", QStringLiteral("Times New Roman"), 0, false, false, 0},
    };
    const QByteArray chars[] = {sjis(QStringLiteral("名")), QByteArray("A"), sjis(QStringLiteral("あ")), QByteArray("g")};
    const std::vector<int> along = {0, 31, 55, 97};
    for (const Row& row : rows) {
        TextFontRequest r;
        r.face = row.face;
        r.height = -26;
        r.escapement = row.escapement;
        r.weight = row.bold ? 700 : 400;
        r.italic = row.italic;
        r.width = row.width;
        const TextFont font(r);
        const QPointF origin(150, 150);
        const double angle = row.escapement / 10.0 * std::numbers::pi / 180;
        QImage apart(300, 300, QImage::Format_RGB32), together(300, 300, QImage::Format_RGB32);
        apart.fill(Qt::white);
        together.fill(Qt::white);
        {
            QPainter p(&apart);
            p.setRenderHint(QPainter::Antialiasing);
            for (size_t i = 0; i < along.size(); ++i)
                font.draw(p, origin + QPointF(along[i] * std::cos(angle), -along[i] * std::sin(angle)), chars[i]);
        }
        {
            QPainter p(&together);
            p.setRenderHint(QPainter::Antialiasing);
            font.draw(p, origin, chars[0] + chars[1] + chars[2] + chars[3], &along);
        }
        EXPECT_GT(inkOf(together).count, 200) << row.name;
        EXPECT_EQ(apart, together) << row.name;
    }
}

TEST(TextLayer, StylesAreSynthesised)
{
    const QByteArray text = sjis(QStringLiteral("漢A"));
    const auto inkWith = [&](auto setStyle) {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        ImageCanvas canvas(image);
        TextFontRequest r{"IPAGothic", -40};
        setStyle(r);
        DrawText(canvas, TextFont(r), 10, 10, text, nullptr, 0);
        return inkOf(image);
    };
    const Ink plain = inkWith([](TextFontRequest&) {});
    const Ink bold = inkWith([](TextFontRequest& r) { r.weight = 700; });
    const Ink italic = inkWith([](TextFontRequest& r) { r.italic = true; });
    const Ink underline = inkWith([](TextFontRequest& r) { r.underline = true; });
    EXPECT_GT(bold.count, plain.count * 11 / 10);
    EXPECT_GT(italic.box.right(), plain.box.right());
    EXPECT_GT(underline.box.bottom(), plain.box.bottom());
    EXPECT_LE(underline.box.left(), 11);
    EXPECT_GE(underline.box.right(), 10 + 60 - 2);
}

} // namespace

// Pictures and card text are drawn on worker threads as well as the GUI thread: fonts asked
// for on several threads at once (the shared font cache, the family metrics, the vertical
// face test) measure and draw as they do on one thread.
TEST(TextLayer, FontsOnSeveralThreadsAtOnceMeasureAndDrawAsOnOne)
{
    const std::vector<TextFontRequest> requests = {
        {"IPAGothic", -24}, {"ＭＳ 明朝", -30}, {"@ＭＳ ゴシック", -20}, {"IPAGothic", 40, 12, 700},
        {"Unknown Face", -18}, {"IPAPMincho", -22, 0, 400, true},
    };
    const QByteArray text = sjis(QStringLiteral("漢字かなAbc123"));
    struct Result {
        int width = 0;
        std::vector<int> advances;
        QImage drawn;
        bool operator==(const Result&) const = default;
    };
    const auto measure = [&](const TextFontRequest& request) {
        Result r;
        const std::shared_ptr<const TextFont> font = TextFont::cached(request);
        r.width = font->extent(text).width();
        font->advances(text, r.advances);
        r.drawn = QImage(320, 60, QImage::Format_RGB32);
        r.drawn.fill(Qt::white);
        QPainter painter(&r.drawn);
        font->draw(painter, QPointF(4, 40), text);
        return r;
    };
    std::vector<Result> alone;
    for (const TextFontRequest& request : requests)
        alone.push_back(measure(request));

    constexpr int Threads = 5;
    std::vector<int> differing(Threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round)
                for (size_t k = 0; k < requests.size(); ++k) {
                    const size_t i = (k + size_t(t)) % requests.size();
                    if (!(measure(requests[i]) == alone[i]))
                        ++differing[size_t(t)];
                }
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(differing[size_t(t)], 0) << "thread " << t;
    EXPECT_GT(alone[0].width, 0);
}
