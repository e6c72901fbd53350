// Text layout with the IPA fonts: line breaks that do not depend on the target's resolution,
// ink within the object's box, and a printed page that matches a direct render.

#include "EditorKinds.h"
#include "editor/CharDrawing.h"
#include "editor/CharObject.h"
#include "base/CanvasStack.h"
#include "base/GraphicsOpe.h"
#include "platform/Canvas.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>

namespace {

// Draws through the canvas and notes each character's line (its across-line device offset).
struct LineRecorder : CanvasCharOutput {
    using CanvasCharOutput::CanvasCharOutput;
    void textRun(const std::vector<PlacedCharacter>& run, const TRect& clip) override
    {
        for (const PlacedCharacter& c : run)
            if (!c.bytes.trimmed().isEmpty())
                placed.push_back({c.at.x(), c.at.y(), c.bytes});
        CanvasCharOutput::textRun(run, clip);
    }
    struct Placed {
        int x, y;
        QByteArray text;
    };
    std::vector<Placed> placed;
};

TCharDrawing sample(bool vertical)
{
    TCharDrawing d;
    d.FontName = QStringLiteral("ＭＳ 明朝");
    d.CharHeight = 4.2f;
    d.CharInterval = 0.3f;
    d.LineInterval = 1;
    d.WrapMode = true;
    d.Vertical = vertical;
    d.Lines.push_back(Cp932String::fromUnicode(
        QStringLiteral("吾輩は猫である。名前はまだ無い、どこで生れたかとんと見当がつかぬ。Card Designer 2.0, made for labels.")));
    d.Lines.push_back(Cp932String::fromUnicode(QStringLiteral("（株）サンプル　ー＝|－")));
    return d;
}

// The lines, each as the text drawn on it, when drawn at dpi on a 40 × 30 mm frame.
std::vector<QByteArray> linesAt(int dpi, bool vertical, QImage* image = nullptr)
{
    const int w = int(40 / 25.3999 * dpi), h = int(30 / 25.3999 * dpi);
    QImage local(w, h, QImage::Format_RGB32);
    QImage& target = image ? *image : local;
    target = QImage(w, h, QImage::Format_RGB32);
    target.fill(Qt::white);
    ImageCanvas canvas(target, dpi, dpi);
    PlatformCharMeasurer measurer;
    LineRecorder out(canvas);
    TCharDrawing d = sample(vertical);
    const TRect box{0, 0, w, h};
    d.Draw(float(dpi), float(dpi), canvas, box, box, measurer, out);
    // A line is a run of characters at the same across-line offset: the device x of
    // vertical lines, the device y of horizontal ones.
    std::vector<QByteArray> lines;
    int last = INT_MIN;
    for (const LineRecorder::Placed& p : out.placed) {
        const int across = vertical ? p.x : p.y;
        if (lines.empty() || across != last)
            lines.emplace_back();
        lines.back() += p.text;
        last = across;
    }
    return lines;
}

TEST(CharDrawingFonts, LineBreaksDoNotDependOnResolution)
{
    for (bool vertical : {false, true}) {
        const std::vector<QByteArray> at96 = linesAt(96, vertical);
        ASSERT_GE(at96.size(), 3u) << vertical;
        EXPECT_EQ(linesAt(300, vertical), at96) << vertical;
        EXPECT_EQ(linesAt(600, vertical), at96) << vertical;
        // No line starts with a comma or a full stop.
        for (const QByteArray& line : at96) {
            EXPECT_FALSE(line.startsWith("\x81\x42") || line.startsWith("\x81\x41") || line.startsWith(","))
                << line.toStdString();
        }
    }
}

// A text object in Arial wraps its lines where Arial's widths put the ends: the published
// widths of Arial (Helvetica's, in thousandths of the em) give the breaks the layout must make,
// and IPAGothic, which drew every face it did not have, breaks the same text elsewhere.
TEST(CharDrawingFonts, ArialTextBreaksWhereArialsWidthsEndTheLines)
{
    EnsureObjectKinds();
    const QString text = QStringLiteral("Will Tim swim with Wilma in a mill lit by twilight");
    const std::map<QChar, int> arial = {
        {' ', 278}, {'W', 944}, {'T', 611}, {'a', 556}, {'b', 556}, {'g', 556}, {'h', 556}, {'i', 222},
        {'l', 222}, {'m', 833}, {'n', 556}, {'s', 500}, {'t', 278}, {'w', 722}, {'y', 500},
    };
    constexpr int Dpi = 150;
    const int w = 266, h = 180;  // 45 by 30 mm
    const float frameWidth = float(w) * 25.3999f / Dpi;
    const float em = 10 * 25.3999f / 72;
    // The lines a greedy fill with these widths gives, spaces left out (they draw nothing); each
    // break has room to spare either way, so that rounding cannot move it.
    const auto expectedLines = [&](const std::function<int(QChar)>& widthOf) {
        std::vector<QByteArray> lines(1);
        float used = 0;
        for (const QChar c : text) {
            const float width = float(widthOf(c)) * em / 1000;
            if (used > 0 && used + width > frameWidth) {
                EXPECT_GT(frameWidth - used, 0.3f);
                EXPECT_GT(used + width - frameWidth, 0.3f);
                lines.emplace_back();
                used = 0;
            }
            used += width;
            if (c != u' ')
                lines.back() += char(c.unicode());
        }
        return lines;
    };
    const std::vector<QByteArray> byArial = expectedLines([&](QChar c) { return arial.at(c); });
    const std::vector<QByteArray> byGothic = expectedLines([](QChar) { return 500; });
    ASSERT_NE(byArial, byGothic);

    for (const char* face : {"Arial", "ＭＳ ゴシック"}) {
        TDrawCharacter object;
        object.Rect() = TCoordRect(0, 0, 4500, 3000);
        object.CharProperty().FontName = Cp932String::fromUnicode(QString::fromUtf8(face));
        object.CharProperty().WrapMode = true;
        object.Lines() = {Cp932String::fromUnicode(text)};
        const std::unique_ptr<TCharDrawing> drawing = object.MakeCharDrawing(object.Lines());
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        ImageCanvas canvas(image, Dpi, Dpi);
        PlatformCharMeasurer measurer;
        LineRecorder out(canvas);
        const TRect box{0, 0, w, h};
        drawing->Draw(Dpi, Dpi, canvas, box, box, measurer, out);
        std::vector<QByteArray> lines;
        int last = INT_MIN;
        for (const LineRecorder::Placed& p : out.placed) {
            if (lines.empty() || p.y != last)
                lines.emplace_back();
            lines.back() += p.text;
            last = p.y;
        }
        EXPECT_EQ(lines, QString::fromUtf8(face) == u"Arial" ? byArial : byGothic) << face;
    }
}

QRect inkBox(const QImage& image, int* count = nullptr)
{
    QRect box;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                box = box.united(QRect(x, y, 1, 1));
                ++n;
            }
    if (count)
        *count = n;
    return box;
}

TEST(CharDrawingFonts, InkStaysInTheBoxForEveryRotation)
{
    for (bool vertical : {false, true}) {
        for (int rotation = 0; rotation < 4; ++rotation) {
            QImage image(400, 400, QImage::Format_RGB32);
            image.fill(Qt::white);
            ImageCanvas canvas(image, 150, 150);
            TCharDrawing d = sample(vertical);
            d.Rotation = rotation;
            d.CharShift = rotation % 2 ? csInterval : csCenter;
            d.CharVShift = csMiddle;
            const TRect box{50, 60, 350, 300};
            d.Draw(150, 150, canvas, box, box);
            int count = 0;
            const QRect ink = inkBox(image, &count);
            EXPECT_GT(count, 500) << vertical << " " << rotation;
            EXPECT_TRUE(box.toQRect().contains(ink)) << vertical << " " << rotation;
        }
    }
}

TEST(CharDrawingFonts, PrintedPageMatchesDirectRender)
{
    constexpr int Dpi = 150;
    const int w = int(40 / 25.3999 * Dpi), h = int(30 / 25.3999 * Dpi);
    QImage direct(w, h, QImage::Format_RGB32);
    direct.fill(Qt::white);
    {
        ImageCanvas canvas(direct, Dpi, Dpi);
        TCharDrawing d = sample(true);
        d.Draw(Dpi, Dpi, canvas, {0, 0, w, h}, {0, 0, w, h});
    }
    const QString dir = testsupport::freshDir(QStringLiteral("char-drawing-pdf"));
    {
        QPdfWriter pdf(dir + "/page.pdf");
        pdf.setPageSize(QPageSize(QSizeF(w * 25.4 / Dpi, h * 25.4 / Dpi), QPageSize::Millimeter));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(Dpi);
        QPainter painter(&pdf);
        PainterCanvas canvas(painter, QSize(w, h), Dpi, Dpi);
        TCharDrawing d = sample(true);
        d.Draw(Dpi, Dpi, canvas, {0, 0, w, h}, {0, 0, w, h});
    }
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"),
                                {"-r", QString::number(Dpi), "-png", "-singlefile", dir + "/page.pdf", dir + "/page"}),
              0);
    const QImage printed = QImage(dir + "/page.png").convertToFormat(QImage::Format_RGB32);
    ASSERT_LE(std::abs(printed.width() - w), 1);
    ASSERT_LE(std::abs(printed.height() - h), 1);
    int directCount = 0, printedCount = 0;
    const QRect a = inkBox(direct, &directCount);
    const QRect b = inkBox(printed, &printedCount);
    ASSERT_GT(directCount, 500);
    EXPECT_LE(std::abs(a.left() - b.left()), 2);
    EXPECT_LE(std::abs(a.top() - b.top()), 2);
    EXPECT_LE(std::abs(a.right() - b.right()), 2);
    EXPECT_LE(std::abs(a.bottom() - b.bottom()), 2);
    EXPECT_NEAR(printedCount, directCount, directCount / 8);
    // Most inked pixels of one are inked or next to ink in the other.
    int matched = 0;
    for (int y = 1; y + 1 < std::min(direct.height(), printed.height()); ++y)
        for (int x = 1; x + 1 < std::min(direct.width(), printed.width()); ++x) {
            if (qGray(direct.pixel(x, y)) >= 128)
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = qGray(printed.pixel(x + dx, y + dy)) < 160;
            matched += near;
        }
    EXPECT_GT(matched, directCount * 9 / 10);
}

// Two letters a kilometre apart, underlined: one unbroken rule from the first letter to the
// edge of the clip, in the direction of the line, and no ink outside the clip.
TEST(CharDrawingFonts, UnderlineIsOneRuleCutAtTheClip)
{
    const struct {
        int rotation;
        bool vertical;
        bool alongX;  // the line runs across the image
    } rows[] = {{0, false, true}, {2, false, true}, {1, false, false}, {0, true, false}};
    for (const auto& r : rows) {
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        ImageCanvas canvas(image, 96, 96);
        TCharDrawing d;
        d.FontName = QStringLiteral("ＭＳ ゴシック");
        d.CharHeight = 5;
        d.CharInterval = 1e6f;
        d.Underline = true;
        d.Rotation = r.rotation;
        d.Vertical = r.vertical;
        d.Lines.push_back(Cp932String::fromUnicode(QStringLiteral("AB")));
        const TRect frame{20, 20, 180, 180};
        const TRect clip{30, 30, 170, 170};
        d.Draw(96, 96, canvas, clip, frame);
        // The longest run of ink along a row (or a column) of the clip.
        int longest = 0;
        for (int a = clip.top; a < clip.bottom; ++a) {
            int run = 0;
            for (int b = clip.left; b < clip.right; ++b) {
                const QRgb pixel = r.alongX ? image.pixel(b, a) : image.pixel(a, b);
                run = qGray(pixel) < 160 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        EXPECT_EQ(longest, clip.width()) << r.rotation << " " << r.vertical;
        int count = 0;
        const QRect ink = inkBox(image, &count);
        EXPECT_TRUE(clip.toQRect().contains(ink)) << r.rotation << " " << r.vertical;
    }
}

// The display element lays the text out in its frame and clips it to its box; the canvas
// state comes back as it was.
TEST(CharDrawingFonts, ElementDrawsInItsFrameClippedToItsBox)
{
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    ImageCanvas canvas(image, 96, 96);
    auto drawing = std::make_unique<TCharDrawing>();
    drawing->FontName = QStringLiteral("ＭＳ ゴシック");
    drawing->CharHeight = 8;
    drawing->CharShift = csCenter;
    drawing->Lines.push_back(Cp932String::fromUnicode(QStringLiteral("はみ出す長い一行のテキストです")));
    const TFloatRect box{10, 10, 60, 40};
    const TFloatRect frame{12, 12, 58, 38};
    const int depth = CanvasStackDepth();
    const CanvasFont fontBefore = canvas.font();
    TCanvasWrapper wrapper(canvas, QPoint(0, 0), TFloatPoint{96, 96});
    TDrawCharElement element(box, frame, std::move(drawing));
    element.drawOn(wrapper.context());
    EXPECT_EQ(CanvasStackDepth(), depth);
    EXPECT_EQ(canvas.font(), fontBefore);
    int count = 0;
    const QRect ink = inkBox(image, &count);
    const TRect deviceBox = wrapper.context().toDeviceRect(box);
    EXPECT_GT(count, 200);
    EXPECT_TRUE(deviceBox.toQRect().contains(ink));
    // The centred line is wider than the box: the ink reaches both of its sides.
    EXPECT_LE(ink.left(), deviceBox.left + 6);
    EXPECT_GE(ink.right(), deviceBox.right - 7);
}

} // namespace
