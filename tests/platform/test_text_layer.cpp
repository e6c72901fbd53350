// The text layer with the IPA fonts: which family draws a stored face name, font sizes and
// measuring, where the ink goes on each kind of placement, and vertical forms.

#include "platform/Canvas.h"
#include "platform/Cp932.h"
#include "platform/FaceNames.h"
#include "platform/TextLayer.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>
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
    };
    for (const auto& [face, family] : rows)
        EXPECT_EQ(FamilyForFace(face), family) << face.toStdString();
    EXPECT_TRUE(FaceHasVertical(QStringLiteral("ＭＳ Ｐ明朝")));
    EXPECT_TRUE(FaceHasVertical(QStringLiteral("IPAGothic")));
    EXPECT_FALSE(FaceHasVertical(QStringLiteral("DejaVu Sans")));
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
