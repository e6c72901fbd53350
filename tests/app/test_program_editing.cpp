// The program itself in a virtual X server, driven with the real mouse and keyboard: a
// rectangle is dragged 5 mm and saved, and a rectangle copied in one running program is pasted
// into another and saved there.

#include "../document/DocumentTestObjects.h"
#include "VirtualScreen.h"
#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "editor/ObjectKinds.h"
#include "editor/ShapeObjects.h"
#include "platform/ByteStream.h"
#include "printing/PaperType.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Longer than the double-click time: a click is delivered, and the next press is no second click.
constexpr int PastDoubleClickMs = 800;

using testsupport::readFile;

qint32 int32At(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return qint32(quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
}

QByteArray propertyBytes(const TObjProperty& property)
{
    MemoryStream stream;
    property.SaveToStream(stream, nullptr);
    return stream.data();
}

QRgb rgbOf(quint32 colorRef) { return qRgb(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF); }

class ProgramEditing : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = xtest::missingTools();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " not installed";
        SetProgramIdentity();
        RegisterPaperTypeClasses();
        UseDrawObjRegistry(DrawObjectKinds(), DrawObjectKindNames());
        SheetManager().SetSheetClass<TVrelSheetObject>();
        dir = testsupport::freshDir(QStringLiteral("program-editing"));
    }
    void TearDown() override { SheetManager().SetSheetClass<TSheetObject>(); }

    // A rectangle of the program's own kind: a blue fill, a thin black line, square corners.
    static std::unique_ptr<TDrawRectangle> rectangle(const TCoordRect& rect)
    {
        auto object = std::make_unique<TDrawRectangle>();
        object->Rect() = rect;
        object->LineProperty().Width = TCoordValue(10);
        object->LineProperty().Style = lsSolid;
        object->LineProperty().Color = 0;
        object->FillProperty().Kind = 0;
        object->FillProperty().Style = fsSolid;
        object->FillProperty().Color = qint32(FillColour);
        return object;
    }

    // A design on the PDF printer's A4, so that opening it passes the paper check, with the
    // objects on its first card; the card's size in 1/100 mm.
    QString writeDesign(const QString& name, std::vector<std::unique_ptr<TDrawObject>> objects, QSize* cardSize)
    {
        TSheetObject sheet;
        sheet.NewType(xtest::pdfPrinterA4(), {});
        TCardObject& card = *sheet.FrontCards()[0];
        for (auto& object : objects)
            card.InsertObject(card.ObjectCount(), std::move(object));
        const TLabelGeometry g = card.GetGeometry();
        *cardSize = QSize(g.width, g.height);
        const QString path = dir + QLatin1Char('/') + name;
        EXPECT_TRUE(sheet.SaveAs(path));
        return path;
    }

    // The program on the design: its window found, put in place and its card on the screen
    // with the pixel at mustShow (card units) painted in the fill colour. The card's plane on
    // the screen.
    std::optional<QRect> openProgram(xtest::VirtualScreen& x, const QString& path, const QRect& place,
                                     std::optional<QPoint> mustShow, QSize cardSize)
    {
        if (!x.launch(QStringLiteral(VREL_EXECUTABLE), {path})) {
            ADD_FAILURE() << "the program did not start";
            return std::nullopt;
        }
        const quint64 window = x.waitForWindow(QStringLiteral(" - ") + QFileInfo(path).completeBaseName(), 30000);
        if (window == 0) {
            ADD_FAILURE() << "no window named " << path.toStdString();
            return std::nullopt;
        }
        EXPECT_TRUE(x.placeWindow(window, place, 15000));
        std::optional<QRect> plane;
        const bool shown = x.waitForScreen(
            [&](const QImage& screen) {
                plane = xtest::findPlane(screen, place);
                if (!plane || !mustShow)
                    return plane.has_value();
                return screen.pixel(toScreen(*plane, cardSize, *mustShow)) == rgbOf(FillColour);
            },
            30000);
        if (!shown) {
            ADD_FAILURE() << "the card of " << path.toStdString() << " is not on the screen";
            const QByteArray keep = qgetenv("VREL_SCREENSHOT_DIR");
            if (!keep.isEmpty())
                x.screen().save(QString::fromLocal8Bit(keep) + QStringLiteral("/vrel-editing-failed.png"));
            return std::nullopt;
        }
        return plane;
    }

    static QPoint toScreen(const QRect& plane, QSize cardSize, QPoint card)
    {
        const TCoordSystem system(cardSize.width(), cardSize.height(), plane.width(), plane.height());
        return plane.topLeft() + system.LogicalToDevice(card);
    }

    // Clicks the object at its centre and waits until its grab handles show: the click has
    // been taken as one, and a press from now on is no second click.
    static bool select(const xtest::VirtualScreen& x, const QRect& plane, QSize cardSize, const TCoordRect& rect)
    {
        const QPoint centre = toScreen(plane, cardSize,
                                       QPoint((rect.GetLeft().GetValue() + rect.GetRight().GetValue()) / 2,
                                              (rect.GetTop().GetValue() + rect.GetBottom().GetValue()) / 2));
        // The top-left handle covers the pixels just outside the object's corner.
        const QPoint handle = toScreen(plane, cardSize, QPoint(rect.GetLeft().GetValue(), rect.GetTop().GetValue())) - QPoint(2, 2);
        x.click(centre);
        return x.waitForScreen([&](const QImage& screen) { return screen.pixel(handle) == qRgb(0, 0, 0); }, 15000);
    }

    static constexpr quint32 FillColour = 0xC06030;
    QString dir;
};

TEST_F(ProgramEditing, ClickDragFiveMillimetresAndSaveInTheRealWindow)
{
    const TCoordRect placed(3000, 3000, 9000, 7000);
    std::vector<std::unique_ptr<TDrawObject>> objects;
    objects.push_back(rectangle(placed));
    QSize cardSize;
    const QString path = writeDesign(QStringLiteral("moved.vtd"), std::move(objects), &cardSize);
    const QByteArray original = readFile(path);
    // Where the rectangle's edges lie in the file: the only record of that rectangle.
    MemoryStream rectRecord;
    placed.SaveToStream(rectRecord);
    const int rectAt = original.indexOf(rectRecord.data());
    ASSERT_GE(rectAt, 0);
    ASSERT_EQ(original.indexOf(rectRecord.data(), rectAt + 1), -1);

    xtest::VirtualScreen x;
    QString error;
    ASSERT_TRUE(x.start(QSize(1024, 768), &error)) << error.toStdString();
    const QPoint centreOnCard((placed.GetLeft().GetValue() + placed.GetRight().GetValue()) / 2,
                              (placed.GetTop().GetValue() + placed.GetBottom().GetValue()) / 2);
    const std::optional<QRect> plane = openProgram(x, path, QRect(0, 0, 800, 600), centreOnCard, cardSize);
    ASSERT_TRUE(plane.has_value());

    const QPoint centre = toScreen(*plane, cardSize, centreOnCard);
    const int step = int(std::lround(500.0 * plane->width() / cardSize.width()));
    ASSERT_GE(step, 5);
    ASSERT_TRUE(select(x, *plane, cardSize, placed)) << "not selected";
    x.mouseMove(centre);
    x.mouseDown();
    for (int k = 1; k <= 6; ++k)
        x.mouseMove(centre + QPoint(step * k / 6, 0));
    x.mouseMove(centre + QPoint(step, 0));
    x.mouseUp();
    // The moved rectangle shows at its new place before the design is saved.
    EXPECT_TRUE(x.waitForScreen(
        [&](const QImage& screen) {
            return screen.pixel(toScreen(*plane, cardSize, QPoint(placed.GetRight().GetValue() + 250, centreOnCard.y()))) ==
                   rgbOf(FillColour);
        },
        15000));
    x.key(QStringLiteral("ctrl+s"));
    QByteArray saved;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (saved = readFile(path)) != original; }, 20000)) << "not saved";

    ASSERT_EQ(saved.size(), original.size());
    // Left and right edges are the value fields of the rectangle record's two points.
    const int leftAt = rectAt + 2 + 2 + 2, rightAt = rectAt + 2 + 14 + 2 + 2;
    const qint32 dx = int32At(saved, leftAt) - placed.GetLeft().GetValue();
    EXPECT_NEAR(dx, 500, cardSize.width() / plane->width() + 1) << "5 mm within a pixel";
    EXPECT_EQ(int32At(saved, rightAt), placed.GetRight().GetValue() + dx);
    for (int i = 0; i < saved.size(); ++i) {
        if ((i < leftAt || i >= leftAt + 4) && (i < rightAt || i >= rightAt + 4)) {
            EXPECT_EQ(saved[i], original[i]) << "byte " << i;
        }
    }
}

TEST_F(ProgramEditing, CopyInOneProgramAndPasteInAnother)
{
    // The copied rectangle carries a property of every kind away from its defaults.
    const TCoordRect placed(4000, 3000, 13000, 9000);
    auto source = rectangle(placed);
    source->LineProperty().Width = TCoordValue(50);
    source->LineProperty().Style = lsDash;
    source->LineProperty().Color = 0x0000FF;
    source->RoundProperty().Radius = TCoordPoint(300, 200);
    source->RoundProperty().Independent = true;
    std::vector<QByteArray> sourceProperties;
    for (int i = 0; i < source->GetPropertyCount(); ++i)
        sourceProperties.push_back(propertyBytes(source->GetProperty(i)));
    std::vector<std::unique_ptr<TDrawObject>> objects;
    objects.push_back(std::move(source));
    QSize cardSize;
    const QString from = writeDesign(QStringLiteral("from.vtd"), std::move(objects), &cardSize);
    const QString to = writeDesign(QStringLiteral("to.vtd"), {}, &cardSize);
    const QByteArray toOriginal = readFile(to);

    xtest::VirtualScreen x;
    QString error;
    ASSERT_TRUE(x.start(QSize(1600, 700), &error)) << error.toStdString();
    const QPoint centreOnCard((placed.GetLeft().GetValue() + placed.GetRight().GetValue()) / 2,
                              (placed.GetTop().GetValue() + placed.GetBottom().GetValue()) / 2);
    const std::optional<QRect> first = openProgram(x, from, QRect(0, 0, 780, 600), centreOnCard, cardSize);
    ASSERT_TRUE(first.has_value());
    const std::optional<QRect> second = openProgram(x, to, QRect(800, 0, 780, 600), std::nullopt, cardSize);
    ASSERT_TRUE(second.has_value());

    // Selected and copied in the first program.
    ASSERT_TRUE(select(x, *first, cardSize, placed)) << "not selected";
    x.key(QStringLiteral("ctrl+c"));
    // Pasted into the second, whose card is clicked where it is empty.
    x.click(second->topLeft() + QPoint(10, 10));
    QTest::qWait(PastDoubleClickMs);
    x.key(QStringLiteral("ctrl+v"));
    // It lands in the middle of the visible card.
    const bool pasted = x.waitForScreen(
        [&](const QImage& screen) { return screen.pixel(second->center()) == rgbOf(FillColour); }, 20000);
    EXPECT_TRUE(pasted) << "nothing pasted";
    x.key(QStringLiteral("ctrl+s"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(to) != toOriginal; }, 20000)) << "not saved";

    std::unique_ptr<TSheetObject> result = TSheetObject::OpenFile(to);
    ASSERT_NE(result, nullptr);
    TCardObject& card = *result->FrontCards()[0];
    ASSERT_EQ(card.ObjectCount(), 1);
    const auto* copy = dynamic_cast<const TDrawRectangle*>(card.GetObject(0));
    ASSERT_NE(copy, nullptr) << card.GetObject(0)->ClassName().toStdString();
    ASSERT_EQ(copy->GetPropertyCount(), int(sourceProperties.size()));
    for (int i = 0; i < copy->GetPropertyCount(); ++i) {
        if (&copy->GetProperty(i) == &copy->RectProperty())
            continue;
        EXPECT_EQ(propertyBytes(copy->GetProperty(i)), sourceProperties[size_t(i)]) << "property " << i;
    }
    // Same size; placed inside the card.
    const TCoordRect box = copy->Rect();
    EXPECT_EQ(box.GetRight().GetValue() - box.GetLeft().GetValue(), placed.GetRight().GetValue() - placed.GetLeft().GetValue());
    EXPECT_EQ(box.GetBottom().GetValue() - box.GetTop().GetValue(), placed.GetBottom().GetValue() - placed.GetTop().GetValue());
    EXPECT_GE(box.GetLeft().GetValue(), 0);
    EXPECT_GE(box.GetTop().GetValue(), 0);
    EXPECT_LE(box.GetRight().GetValue(), cardSize.width());
    EXPECT_LE(box.GetBottom().GetValue(), cardSize.height());
}

} // namespace
