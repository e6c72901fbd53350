// Copies of the program's own objects as pictures for other programs: the enhanced metafile
// of a copy, pasted back, draws what the objects drew, at the size they were copied at.

#include "EditorKinds.h"
#include "PictureKinds.h"
#include "base/GraphicsOpe.h"
#include "editor/CharObject.h"
#include "editor/IllustObject.h"
#include "editor/LineObject.h"
#include "editor/ShapeObjects.h"
#include "platform/Canvas.h"
#include "platform/ClipboardPort.h"
#include "platform/Metafile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <QImage>
#include <QPainter>
#include <QMimeData>

namespace {

std::unique_ptr<TDrawCharacter> text(TCoordRect rect, bool vertical, const QStringList& lines)
{
    auto object = std::make_unique<TDrawCharacter>();
    object->Rect() = rect;
    TCharProperty& c = object->CharProperty();
    c.FontName = Cp932String::fromUnicode(QStringLiteral("ＭＳ ゴシック"));
    c.FontSize = 14;
    c.Vertical = vertical;
    for (const QString& l : lines)
        object->Lines().push_back(Cp932String::fromUnicode(l));
    return object;
}

// One object of each kind the program records (1/100 mm).
std::vector<std::unique_ptr<TDrawObject>> card()
{
    std::vector<std::unique_ptr<TDrawObject>> objects;
    auto gradient = std::make_unique<TDrawRectangle>();
    gradient->Rect() = TCoordRect(1000, 1000, 4000, 2500);
    gradient->FillProperty().Kind = 1;
    gradient->FillProperty().Style = fsSolid;
    gradient->FillProperty().Color = 0x0000FF;
    gradient->FillProperty().EndColor = 0xFF0000;
    gradient->FillProperty().GradPattern = 1;
    objects.push_back(std::move(gradient));

    auto ellipse = std::make_unique<TDrawEllipse>();
    ellipse->Rect() = TCoordRect(4500, 1000, 7000, 2500);
    ellipse->FillProperty().Style = fsSolid;
    ellipse->FillProperty().Color = 0x00C000;
    objects.push_back(std::move(ellipse));

    auto arrow = std::make_unique<TDrawLine>();
    arrow->StEdProperty().StartPoint = TCoordPoint(1000, 5000);
    arrow->StEdProperty().EndPoint = TCoordPoint(7000, 3000);
    arrow->ArrowProperty().ArrowType = 2;
    arrow->LineProperty().Width = TCoordValue(50);
    objects.push_back(std::move(arrow));

    objects.push_back(text(TCoordRect(1000, 2800, 5000, 4000), false, {QStringLiteral("名刺 Card")}));
    objects.push_back(text(TCoordRect(7500, 1000, 8500, 5000), true, {QStringLiteral("株式会社")}));

    auto picture = std::make_unique<TDrawIllust>();
    picture->Rect() = TCoordRect(5000, 3500, 7000, 4500);
    picture->IllustProperty().SetIllust(pictures::illust(pictures::bmp(pictures::sample(40, 20))));
    objects.push_back(std::move(picture));
    return objects;
}

// The objects drawn as the copy draws them, on white, over their union box.
QImage drawn(const std::vector<std::unique_ptr<TDrawObject>>& objects, const TCoordSystem& system, TRect& box)
{
    bool first = true;
    for (const auto& o : objects) {
        const TRect r = o->GetBoundingBox(system);
        box = first ? r : TRect{qMin(box.left, r.left), qMin(box.top, r.top), qMax(box.right, r.right), qMax(box.bottom, r.bottom)};
        first = false;
    }
    QImage image(box.width(), box.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    ImageCanvas canvas(image);
    TCanvasWrapper wrapper(canvas, QPoint(-box.left, -box.top), system.GetResolution());
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        TDrawingContext context;
        (*it)->PrintOn(wrapper, TFloatRect{}, &context);
    }
    return image;
}

// The share of pixels of a that no pixel of b within one pixel of the same place is close to
// (each channel within half the range): edges drawn a pixel apart or without smoothing count
// as the same, a shape missing, moved or of another size does not.
double unmatchedShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 1;
    const auto close = [](QRgb p, QRgb q) {
        return std::abs(qRed(p) - qRed(q)) <= 128 && std::abs(qGreen(p) - qGreen(q)) <= 128 && std::abs(qBlue(p) - qBlue(q)) <= 128;
    };
    qint64 unmatched = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = b.rect().contains(x + dx, y + dy) && close(a.pixel(x, y), b.pixel(x + dx, y + dy));
            unmatched += !found;
        }
    return double(unmatched) / (double(a.width()) * a.height());
}

// Dark pixels: the ink of text and outlines.
qint64 inkIn(const QImage& image, const QRect& area)
{
    qint64 ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += qGray(image.pixel(x, y)) < 100;
    return ink;
}

class MetafileCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureObjectKinds();
        EnsureObjectFlavors();
    }

    // A picture of the copy, read back as a paste reads it and put where the objects were,
    // drawn.
    static QImage pastedBack(const QMimeData& foreign, const TCoordSystem& system, const TRect& box)
    {
        auto result = OleTransferManager().ReadDataObject(foreign);
        if (!result || result->objects.size() != 1 || !dynamic_cast<TDrawIllust*>(result->objects.front().get()))
            return {};
        auto& picture = static_cast<TDrawIllust&>(*result->objects.front());
        const QPoint tl = system.DeviceToLogical(QPoint(box.left, box.top));
        const QPoint br = system.DeviceToLogical(QPoint(box.right, box.bottom));
        picture.Rect() = TCoordRect(tl.x(), tl.y(), br.x(), br.y());
        TRect drawnBox{};
        return drawn(result->objects, system, drawnBox);
    }
};

// Shapes, a gradient, an arrow, a picture and text across and down come back as they were
// drawn; the text too, whose glyphs are placed one by one.
TEST_F(MetafileCopyTest, PastedBackTheCopyDrawsEveryKind)
{
    const TCoordSystem system(2540, 2540, 96, 96);
    TRect box{};
    const QImage original = drawn(card(), system, box);
    std::unique_ptr<QMimeData> copy(OleTransferManager().MakeSendData(card(), system));
    QMimeData foreign;
    foreign.setData(ClipboardFormats::emf(), copy->data(ClipboardFormats::emf()));
    const QImage pasted = pastedBack(foreign, system, box);
    ASSERT_EQ(pasted.size(), original.size());
    EXPECT_LT(unmatchedShare(original, pasted), 0.002);
    EXPECT_LT(unmatchedShare(pasted, original), 0.002);

    // The texts by themselves, where a few missing glyphs would hide in the share above.
    for (const TCoordRect& r : {TCoordRect(1000, 2800, 5000, 4000), TCoordRect(7500, 1000, 8500, 5000)}) {
        const QPoint tl = system.LogicalToDevice(QPoint(r.GetLeft().GetValue(), r.GetTop().GetValue()));
        const QPoint br = system.LogicalToDevice(QPoint(r.GetRight().GetValue(), r.GetBottom().GetValue()));
        const QRect area = QRect(tl, br - QPoint(1, 1)).translated(-box.left, -box.top).intersected(original.rect());
        const qint64 ink = inkIn(original, area);
        ASSERT_GT(ink, 50);
        EXPECT_NEAR(double(inkIn(pasted, area)), double(ink), ink * 0.6);
    }
}

// The picture has the objects' own size whatever the zoom of the view they were copied from.
TEST_F(MetafileCopyTest, TheCopyHasTheObjectsSizeAtEveryZoom)
{
    std::optional<QByteArray> first;
    for (const int zoom : {25, 100, 150, 400}) {
        SCOPED_TRACE(zoom);
        const TCoordSystem system(10000, 10000, 378 * zoom / 100, 378 * zoom / 100);
        std::unique_ptr<QMimeData> copy(OleTransferManager().MakeSendData(card(), system));
        const Metafile picture = Metafile::fromBytes(copy->data(ClipboardFormats::emf()));
        // The objects span 1000..8500 across and 1000..5000 down, the arrow's head a little
        // more; a pixel at 96 per inch is 26 hundredths of a millimetre.
        EXPECT_NEAR(picture.mmWidth(), 7500, 160);
        EXPECT_NEAR(picture.mmHeight(), 4000, 160);
        if (!first)
            first = picture.bytes();
        EXPECT_EQ(picture.bytes().size(), first->size());
    }
}

// The copy also goes out as a Windows metafile, after the bitmap: pasted back from that form
// alone, it draws what the objects drew, at their size.
TEST_F(MetafileCopyTest, TheWindowsMetafileOfACopyReadsBack)
{
    const TCoordSystem system(2540, 2540, 96, 96);
    TRect box{};
    const QImage original = drawn(card(), system, box);
    std::unique_ptr<QMimeData> copy(OleTransferManager().MakeSendData(card(), system));
    const QStringList formats = copy->formats();
    ASSERT_TRUE(formats.contains(ClipboardFormats::wmf()));
    EXPECT_GT(formats.indexOf(ClipboardFormats::wmf()), formats.indexOf(ClipboardFormats::png()));
    const QByteArray wmf = copy->data(ClipboardFormats::wmf());
    const Metafile picture = Metafile::fromBytes(wmf);
    ASSERT_EQ(picture.kind(), Metafile::Kind::Wmf);
    EXPECT_NEAR(picture.mmWidth(), 7500, 160);
    EXPECT_NEAR(picture.mmHeight(), 4000, 160);

    QMimeData foreign;
    foreign.setData(ClipboardFormats::wmf(), wmf);
    const QImage pasted = pastedBack(foreign, system, box);
    ASSERT_EQ(pasted.size(), original.size());
    EXPECT_LT(unmatchedShare(original, pasted), 0.002);
    EXPECT_LT(unmatchedShare(pasted, original), 0.002);
}

// Copies too large for a picture: a thin line, slightly slanted, longer than a picture's
// largest side, and a diagonal gradient (drawn pixel by pixel) tens of metres across. The copy
// records the line as a line and both at a whole fraction of their size that fits the largest
// side and four million pixels, keeping their proportions; the line draws along the picture.
TEST_F(MetafileCopyTest, CopiesTooLargeForAPictureAreRecordedSmaller)
{
    const TCoordSystem system(10000, 10000, 378, 378);
    struct Case {
        const char* what;
        qint32 width, height;
        bool gradient;
        qsizetype largestBytes;
    } cases[] = {
        {"10 m line", 1'000'000, 2'000, false, 4096},
        {"132 m line", 13'200'000, 26'400, false, 4096},
        {"4 km line", 400'000'000, 800'000, false, 4096},
        {"40 m gradient", 4'000'000, 4'000'000, true, 24 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<TDrawObject>> objects;
        if (c.gradient) {
            auto rectangle = std::make_unique<TDrawRectangle>();
            rectangle->Rect() = TCoordRect(0, 0, c.width, c.height);
            rectangle->FillProperty().Kind = 1;
            rectangle->FillProperty().Style = fsSolid;
            rectangle->FillProperty().Color = 0x0000FF;
            rectangle->FillProperty().EndColor = 0xFF0000;
            rectangle->FillProperty().GradPattern = 2;
            objects.push_back(std::move(rectangle));
        } else {
            auto line = std::make_unique<TDrawLine>();
            line->StEdProperty().StartPoint = TCoordPoint(0, 0);
            line->StEdProperty().EndPoint = TCoordPoint(c.width, c.height);
            objects.push_back(std::move(line));
        }
        std::unique_ptr<QMimeData> copy(OleTransferManager().MakeSendData(std::move(objects), system));
        const Metafile picture = Metafile::fromBytes(copy->data(ClipboardFormats::emf()));
        EXPECT_LT(picture.bytes().size(), c.largestBytes);
        EXPECT_LE(picture.mmWidth(), Metafile::MaxSide);
        EXPECT_LE(qint64(picture.width()) * picture.height(), 4'000'000);
        EXPECT_NEAR(double(picture.mmWidth()) / picture.mmHeight(), double(c.width) / c.height, double(c.width) / c.height * 0.05);
        if (c.gradient)
            continue;
        QImage image(400, 8, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            picture.play(p, QRectF(0, 0, 400, 400.0 * picture.mmHeight() / picture.mmWidth()));
        }
        EXPECT_GT(inkIn(image, image.rect()), 380);
    }
}

} // namespace
