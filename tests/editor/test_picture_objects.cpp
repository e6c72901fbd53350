// The picture object: its record with pictures shared through the shared list, copies that
// share the picture but not its settings, transparency following the picture, painting, and
// the creator that asks the application for the picture.

#include "EditorFixture.h"
#include "EditorKinds.h"
#include "PictureKinds.h"
#include "base/GraphicsRecorder.h"
#include "document/OleClientItem.h"
#include "document/OleTransfer.h"
#include "editor/CardEdDrawModes.h"
#include "editor/IllustObject.h"
#include "editor/RectShapeTools.h"
#include "platform/Canvas.h"
#include "support/TestSupport.h"

#include <QFile>

namespace {

// fromHex skips characters that are not hex digits, so the strings below may use spaces to group
// fields.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

QByteArray illustRecord(const std::shared_ptr<I_Illust>& illust)
{
    // The picture's bytes alone, without the property's flags; the tests put the flags in front to
    // build a whole expected record.
    MemoryStream stream;
    illust->SaveToStream(stream);
    return stream.data();
}

// Saving also changes the list: a picture not yet in it is written in full and added, so the order
// of calls decides which record is the full one.
QByteArray saved(const TObjProperty& property, TSharedItemList* shared)
{
    MemoryStream stream;
    property.SaveToStream(stream, shared);
    return stream.data();
}

// Reads the record into a new property; answers the error text, empty when it loaded.
QString loadInto(TIllustProperty& property, const QByteArray& bytes, TSharedItemList* shared)
{
    // The end position is checked as well, so a load that succeeds but stops short of the record's
    // end is reported as an error.
    MemoryStream stream(bytes);
    try {
        property.LoadFromStream(stream, shared);
    } catch (const Exception& e) {
        return e.message();
    }
    return stream.position() == stream.size() ? QString() : QStringLiteral("bytes left over");
}

TEST(PictureProperty, RecordsWriteASharedPictureOnce)
{
    EnsureObjectKinds();
    const std::shared_ptr<I_Illust> picture = pictures::illust(pictures::bmp(pictures::sample(20, 10)));
    const QByteArray pictureRecord = illustRecord(picture);

    // No picture: bit 0 with the default KeepAspect.
    EXPECT_EQ(saved(TIllustProperty(), nullptr), hex("0900"));

    // The records start with two flag bytes, low byte first: 1 no picture, 2 shared index follows,
    // 4 Transparent, 8 KeepAspect. An empty property is thus 1 + 8 = 09, and second, once shared,
    // is 2 + 4 = 06.
    TIllustProperty first, second, other;
    first.SetIllust(picture);
    second.SetIllust(picture);
    second.KeepAspect = false;
    // Set after SetIllust, because taking a bitmap sets Transparent to false.
    second.Transparent = true;
    other.SetIllust(pictures::illust(pictures::gif(8, 8, true)));
    TSharedItemList shared;
    EXPECT_EQ(saved(first, &shared), hex("0800") + pictureRecord);
    EXPECT_EQ(saved(second, &shared), hex("06000000")) << "flags | 2, then index 0";
    const QByteArray third = saved(other, &shared);
    EXPECT_EQ(third.left(2), hex("0c00")) << "a transparent GIF sets Transparent";
    // 0e is 2 + 4 + 8, and the index 0100 is 1 with the low byte first: the GIF was the second
    // picture added.
    EXPECT_EQ(saved(other, &shared), hex("0e000100"));
    EXPECT_EQ(saved(first, &shared), hex("0a000000"));
    ASSERT_EQ(shared.GetCount(), 2);

    // Without a list nothing is shared.
    EXPECT_EQ(saved(first, nullptr), hex("0800") + pictureRecord);

    // Read back: the later uses take the same picture, the flags come from each record.
    TSharedItemList read;
    TIllustProperty a, b, c, d;
    EXPECT_EQ(loadInto(a, hex("0800") + pictureRecord, &read), QString());
    EXPECT_EQ(loadInto(b, hex("06000000"), &read), QString());
    // A full record makes a new picture even when its bytes equal an earlier one, so c gets its
    // own object and takes index 1.
    EXPECT_EQ(loadInto(c, hex("0800") + pictureRecord, &read), QString());
    // Flag 2 alone with index 1: the picture is c's, while both settings must come out false.
    EXPECT_EQ(loadInto(d, hex("02000100"), &read), QString());
    ASSERT_NE(a.Illust, nullptr);
    EXPECT_EQ(b.Illust, a.Illust);
    EXPECT_NE(c.Illust, a.Illust);
    EXPECT_EQ(d.Illust, c.Illust);
    EXPECT_EQ(read.GetCount(), 2);
    // The bitmap itself would give false, so the flag has to be applied after the picture is
    // taken, not before.
    EXPECT_TRUE(b.Transparent) << "Transparent is taken from the record after the picture";
    EXPECT_FALSE(b.KeepAspect);
    EXPECT_TRUE(a.KeepAspect);
    EXPECT_FALSE(d.Transparent);
    EXPECT_FALSE(d.KeepAspect);
    EXPECT_EQ(a.Illust->GetWidth(), 20);
    // The picture's own bytes come back unchanged.
    EXPECT_EQ(illustRecord(a.Illust), pictureRecord);

    // A record without a picture clears what the property held.
    EXPECT_EQ(loadInto(a, hex("0d00"), &read), QString());
    EXPECT_EQ(a.Illust, nullptr);
    // 0d is 1 + 4 + 8: the flags are taken from the record even when it holds no picture.
    EXPECT_TRUE(a.Transparent);
}

TEST(PictureProperty, ABadSharedIndexIsADataFileError)
{
    EnsureObjectKinds();
    TSharedItemList shared;
    // The list has a picture at index 0 and an embedded object at index 1; the cases below count
    // on this order.
    shared.Add(pictures::illust(pictures::bmp(pictures::sample(4, 4))));
    shared.Add(NewOleClientItemObject());
    // Each record has flags 0a, which promise a shared index, then the index with its low byte
    // first: 0200 is 2, the first one past a list of two.
    const struct {
        const char* what;
        QByteArray bytes;
        bool withList;
    } cases[] = {
        {"an index past the list", hex("0a000200"), true},
        {"a far index", hex("0a00ffff"), true},
        {"an embedded object where a picture belongs", hex("0a000100"), true},
        {"no list at all", hex("0a000000"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TIllustProperty property;
        EXPECT_EQ(loadInto(property, c.bytes, c.withList ? &shared : nullptr), DataTexts::invalidData());
        // A failed load must leave the list as it was, or the indexes in later records would point
        // at the wrong items.
        EXPECT_EQ(shared.GetCount(), 2);
    }
    // A damaged picture record fails with its own error and adds nothing to the list.
    TIllustProperty property;
    // Flags 08 announce a full picture, so this failure comes from reading the picture and not
    // from looking up an index.
    EXPECT_EQ(loadInto(property, hex("0800 0200 0100 04000000 00000000"), &shared), DataTexts::invalidData());
    // Only some error is required here; its wording is left to the picture's reader.
    EXPECT_FALSE(loadInto(property, hex("0800 0200 0000 04000000 61626364"), &shared).isEmpty());
    EXPECT_EQ(shared.GetCount(), 2);
    // The index that is there reads.
    EXPECT_EQ(loadInto(property, hex("0a000000"), &shared), QString());
}

TEST(PictureProperty, AnIndexPastSixteenBitsRefusesTheSave)
{
    EnsureObjectKinds();
    const std::shared_ptr<I_Illust> last = pictures::illust(pictures::bmp(pictures::sample(4, 4)));
    // Same content as last but a separate object. The list is searched by identity, so this one
    // has to be found at its own index.
    const std::shared_ptr<I_Illust> beyond = pictures::illust(pictures::bmp(pictures::sample(4, 4)));
    TSharedItemList shared;
    // Plain objects fill indexes 0 to 65534, which puts the two pictures on either side of the
    // largest index two bytes can hold.
    for (int i = 0; i < 0xFFFF; ++i)
        shared.Add(std::make_shared<IInterface>());
    shared.Add(last);    // index 65535
    shared.Add(beyond);  // index 65536
    TIllustProperty property;
    property.SetIllust(last);
    EXPECT_EQ(saved(property, &shared), hex("0a00ffff"));
    property.SetIllust(beyond);
    // 65536 cut to 16 bits would be 0, and the record would quietly read back as the first item,
    // so the save has to throw instead.
    try {
        saved(property, &shared);
        FAIL() << "the index was cut to 16 bits";
    } catch (const EObjPropertyException& e) {
        EXPECT_EQ(e.message(), ObjPropertyTexts::tooManySharedItems());
    }
}

TEST(PictureProperty, CopiesShareThePictureNotItsSettings)
{
    EnsureObjectKinds();
    TDrawIllust original;
    original.Rect() = TCoordRect(100, 200, 2100, 1200);
    original.IllustProperty().SetIllust(pictures::illust(pictures::bmp(pictures::sample(20, 10))));
    // Differs from the default, so the clone can only show it by having copied it.
    original.IllustProperty().KeepAspect = false;
    std::unique_ptr<TDrawObject> clone = original.Clone();
    auto& copy = dynamic_cast<TDrawIllust&>(*clone);
    EXPECT_EQ(copy.IllustProperty().Illust, original.IllustProperty().Illust);
    EXPECT_FALSE(copy.KeepAspect());
    EXPECT_TRUE(copy.Rect().IsEqual(original.Rect()));
    // The settings belong to each property and only the picture is shared, so changing the copy
    // must not reach the original.
    copy.IllustProperty().Transparent = true;
    EXPECT_FALSE(original.IllustProperty().Transparent);
    // Saves, loads and saves again; equal bytes show that nothing in the record was lost on the
    // way.
    EXPECT_EQ(objectBytes(*objectFrom(objectBytes(original))), objectBytes(original));
    EXPECT_EQ(objectBytes(original).left(4), hex("05000000")) << "class id 5";

    // Not a default attribute: an attributes-only copy leaves picture and flags alone.
    TDrawIllust plain;
    // The second argument limits Assign to attributes, so plain stays without a picture and serves
    // below as the empty object.
    plain.Assign(original, true);
    EXPECT_EQ(plain.IllustProperty().Illust, nullptr);
    EXPECT_TRUE(plain.KeepAspect());
    // Starts at -1 so that the expected 0 x 0 can only come from GetImageSize writing both values.
    int w = -1, h = -1;
    plain.GetImageSize(w, h);
    EXPECT_EQ(QSize(w, h), QSize(0, 0));
    original.GetImageSize(w, h);
    EXPECT_EQ(QSize(w, h), QSize(20, 10));

    // The clipboard: a bitmap offers DIB and bitmap, a metafile the enhanced metafile; an
    // empty object offers nothing and refuses to give data.
    TOleTransferManager& m = OleTransferManager();
    std::vector<TDataFlavor*> flavors;
    original.GetDataFlavors(flavors);
    // The vectors are compared in order, so DIB has to come before the bitmap.
    EXPECT_EQ(flavors, (std::vector<TDataFlavor*>{&m.DIBFlavor(), &m.BitmapFlavor()}));
    const std::unique_ptr<TFlavorData> data = original.GetFlavorObject(m.DIBFlavor());
    auto* graphic = dynamic_cast<TGraphicData*>(data.get());
    ASSERT_NE(graphic, nullptr);
    ASSERT_NE(graphic->graphic, nullptr);
    EXPECT_EQ(graphic->graphic->GetWidth(), 20);
    flavors.clear();
    plain.GetDataFlavors(flavors);
    EXPECT_TRUE(flavors.empty());
    try {
        // Asking for data must throw and not hand back a null that a caller might pass on to the
        // clipboard.
        plain.GetFlavorObject(m.DIBFlavor());
        FAIL() << "an empty picture object gave data";
    } catch (const EObjPropertyException& e) {
        EXPECT_EQ(e.message(), IllustTexts::getFlavorObject());
    }
    TDrawIllust metafile;
    // A Windows metafile is used on purpose: it too is offered in the enhanced form, and in that
    // form only.
    metafile.IllustProperty().SetIllust(pictures::illust(pictures::wmf()));
    flavors.clear();
    metafile.GetDataFlavors(flavors);
    EXPECT_EQ(flavors, std::vector<TDataFlavor*>{&m.EnhMetafileFlavor()});
    // Data that is no picture is refused.
    EXPECT_THROW(plain.SetFlavorObject(m.DIBFlavor(), std::make_unique<TStringListData>()), EDrawObjectException);
}

TEST(PictureProperty, TransparencyFollowsThePictureTaken)
{
    EnsureObjectKinds();
    const struct {
        const char* what;
        QByteArray file;
        bool transparent;
    } cases[] = {
        {"Windows metafile", pictures::wmf(), true},
        {"enhanced metafile", pictures::emf(), true},
        {"bitmap", pictures::bmp(pictures::sample(8, 8)), false},
        {"JPEG", pictures::jpeg(8, 8), false},
        {"GIF without a transparent colour", pictures::gif(8, 8, false), false},
        {"GIF with a transparent colour", pictures::gif(8, 8, true), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TIllustProperty property;
        // Starts from the opposite value, so the check passes only if SetIllust really writes the
        // setting.
        property.Transparent = !c.transparent;
        const std::shared_ptr<I_Illust> picture = pictures::illust(c.file);
        property.SetIllust(picture);
        EXPECT_EQ(property.Transparent, c.transparent);
        // Taking the same picture again leaves the setting as the user made it.
        property.Transparent = !c.transparent;
        // The same pointer again counts as no change, so a choice made by the user survives.
        property.SetIllust(picture);
        EXPECT_EQ(property.Transparent, !c.transparent);
        // Dropping the picture resets Transparent. The cases with an opaque picture prove it,
        // since theirs was just set to true.
        property.SetIllust(nullptr);
        EXPECT_FALSE(property.Transparent);
    }

    // A file: loaded and taken; a file that is no picture leaves the property as it was.
    const QString dir = testsupport::freshDir(QStringLiteral("picture-files"));
    QFile file(dir + QStringLiteral("/p.wmf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pictures::wmf());
    // Closed before the load, so that the bytes are written out when the property opens the file
    // by name.
    file.close();
    TIllustProperty property;
    property.LoadFromFile(file.fileName());
    ASSERT_NE(property.Illust, nullptr);
    EXPECT_EQ(property.Illust->GetImageType(), 0);
    EXPECT_TRUE(property.Transparent);
    QFile bad(dir + QStringLiteral("/bad.bmp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture at all");
    bad.close();
    // Compared by address afterwards: a failed load must keep the very same picture, so the new
    // one has to be read before the old one is given up.
    const I_Illust* before = property.Illust.get();
    EXPECT_THROW(property.LoadFromFile(bad.fileName()), Exception);
    EXPECT_EQ(property.Illust.get(), before);
}

using PictureEditorTest = EditorFixture;

TEST_F(PictureEditorTest, PaintsThePictureStretchedIntoItsBox)
{
    EnsureObjectKinds();
    auto owned = std::make_unique<TDrawIllust>();
    TDrawIllust* object = owned.get();
    // Without a picture nothing is drawn.
    CollectingCanvas sink(false);
    object->PrintOn(sink, TFloatRect{0, 0, 0, 0}, nullptr);
    EXPECT_TRUE(sink.elements.empty());

    object->Rect() = TCoordRect(1000, 1000, 5000, 3000);
    object->IllustProperty().SetIllust(pictures::illust(pictures::gif(40, 20, true)));
    object->PrintOn(sink, TFloatRect{0, 0, 0, 0}, nullptr);
    ASSERT_EQ(sink.elements.size(), 1u);
    // Drawing boxes are in units of 100 card units: left 1000 gives 10 and bottom 3000 gives 30.
    TFloatRect box;
    sink.elements[0]->getDrawingBox(box);
    EXPECT_FLOAT_EQ(box.left, 10);
    EXPECT_FLOAT_EQ(box.bottom, 30);
    card->AddObject(std::move(owned));
    card->GetPerformer().Clear();
    settle();

    const TCoordSystem& system = editor->CoordSystem();
    // The box in device pixels. The test image has the editor's size and resolution, so these
    // coordinates address its pixels directly.
    const QRect r = object->GetBoundingBox(system).toQRect();
    // Paints the card afresh over yellow, a colour that shows wherever the picture lets the ground
    // through.
    const auto paint = [&] {
        QImage image(editor->size(), QImage::Format_RGB32);
        image.fill(qRgb(255, 255, 0));
        ImageCanvas canvas(image, qRound(system.GetResolution().x), qRound(system.GetResolution().y));
        TDrawingContext context;
        card->PaintObjects(system, canvas, &context, nullptr, QPoint(0, 0));
        return image;
    };
    // Reads a pixel at a fraction of the box: 0.25, 0.2 is point 10, 4 of the 40 x 20 picture.
    // Fractions must stay below 1 to remain inside the box.
    const auto at = [&](const QImage& image, double fx, double fy) {
        return QColor(image.pixel(r.left() + int(fx * r.width()), r.top() + int(fy * r.height())));
    };
    // Transparent: the white frame shows what lies below.
    QImage image = paint();
    EXPECT_GT(at(image, 0.25, 0.2).red(), 200);
    // White has a high red value as well; the low blue value is what rules it out.
    EXPECT_LT(at(image, 0.25, 0.2).blue(), 60);
    EXPECT_GT(at(image, 0.75, 0.8).blue(), 200);
    EXPECT_GT(at(image, 0.5, 0.5).green(), 150);
    // A point on the left edge a third of the way down, which lies in the picture's frame.
    EXPECT_EQ(image.pixel(r.left(), r.top() + r.height() / 3), qRgb(255, 255, 0));
    // Opaque: the frame is white.
    object->IllustProperty().Transparent = false;
    image = paint();
    EXPECT_EQ(image.pixel(r.left(), r.top() + r.height() / 3), qRgb(255, 255, 255));
    // Two pixels outside the box the ground is still yellow, so the opaque picture does not spill
    // over its edge.
    EXPECT_EQ(image.pixel(r.left() - 2, r.top() + r.height() / 3), qRgb(255, 255, 0));
}

// Answers from a script: the picture and the aspect answer, counting the questions.
class ScriptedSelector : public I_IllustSelector {
public:
    // keepAspect is an answer, not a question: the value passed in is overwritten from the script.
    std::shared_ptr<I_Illust> SelectIllust(bool& keepAspect) override
    {
        // Counted before the answer is given, so a cancelled choice counts as a question too.
        ++asked;
        keepAspect = keep;
        return picture;
    }
    // Null plays the user who cancels the choice.
    std::shared_ptr<I_Illust> picture;
    bool keep = true;
    int asked = 0;
};

TEST_F(PictureEditorTest, TheCreatorPlacesTheChosenPicture)
{
    EnsureObjectKinds();
    // Answers the picture creator whatever mode is set, so every drag in the test goes to it. The
    // creator is a member and lives as long as the modes object that the editor takes over.
    struct Modes : TCardEdDrawModes {
        TDrawIllustCreator creator;
        TMouseOperator* GetCurrentCreator() override { return &creator; }
    };
    auto owned = std::make_unique<Modes>();
    owned->creator.SetEditor(editor);
    editor->SetDrawModes(std::move(owned));
    auto selector = std::make_shared<ScriptedSelector>();
    selector->picture = pictures::illust(pictures::bmp(pictures::sample(100, 50)));
    // The selector is kept outside the fixture, so it has to be taken out again at the end of the
    // test.
    DrawIllustPlugins().SetSelector(selector);
    const TCoordSystem& system = editor->CoordSystem();
    // A whole mouse gesture, with a one-pixel step before the jump so that the creator gets more
    // than one move; settle then lets pending work finish.
    const auto drag = [&](QPoint from, QPoint to) {
        press(from);
        moveTo(from + QPoint(1, 1));
        moveTo(to);
        release(to);
        settle();
    };

    // A tall drag keeping the aspect: the box is the picture's 2 : 1, centred in the drag.
    const QPoint from(60, 40), to(160, 240);
    drag(from, to);
    ASSERT_EQ(card->ObjectCount(), 1);
    auto* placed = dynamic_cast<TDrawIllust*>(card->GetObject(0));
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->IllustProperty().Illust, selector->picture);
    EXPECT_TRUE(placed->KeepAspect());
    EXPECT_FALSE(placed->IllustProperty().Transparent);
    // The object's box is in card units, so the drag's corners are converted before they are
    // compared.
    const QPoint a = system.DeviceToLogical(from), b = system.DeviceToLogical(to);
    const TCoordRect& r = placed->Rect();
    EXPECT_EQ(r.GetLeft().GetValue(), a.x());
    EXPECT_EQ(r.GetRight().GetValue(), b.x());
    const qint32 height = r.GetBottom().GetValue() - r.GetTop().GetValue();
    EXPECT_NEAR(height, (b.x() - a.x()) / 2, 1);
    // The gap above the box equals the gap below it, give or take one unit of rounding.
    EXPECT_NEAR(r.GetTop().GetValue() - a.y(), b.y() - r.GetBottom().GetValue(), 1) << "centred";
    EXPECT_EQ(card->GetPerformer().GetCount(), 1);
    EXPECT_EQ(selector->asked, 1);

    // Without keeping the aspect: the dragged box as it is.
    selector->keep = false;
    drag(QPoint(200, 40), QPoint(260, 200));
    ASSERT_EQ(card->ObjectCount(), 2);
    // The newest object is at index 0, so this is the second picture and not the one placed
    // before.
    placed = dynamic_cast<TDrawIllust*>(card->GetObject(0));
    ASSERT_NE(placed, nullptr);
    EXPECT_FALSE(placed->KeepAspect());
    // The bottom reaches the end of the drag. With the aspect kept, the 60-pixel width would have
    // given a height of only 30.
    EXPECT_EQ(placed->Rect().GetBottom().GetValue(), system.DeviceToLogical(QPoint(260, 200)).y());

    // Cancelled: nothing. Too small: the message, and the user is not asked.
    selector->picture.reset();
    drag(QPoint(300, 40), QPoint(380, 120));
    EXPECT_EQ(card->ObjectCount(), 2);
    // The third question was asked and answered with null; it is the answer that stops the
    // placing.
    EXPECT_EQ(selector->asked, 3);
    prompts.clearLog();
    // Only 5 pixels wide. The size is checked before the selector is called, so the count below
    // stays at 3.
    drag(QPoint(300, 40), QPoint(305, 120));
    EXPECT_EQ(prompts.texts(), QStringList{RectShapeTexts::tooSmall()});
    EXPECT_EQ(selector->asked, 3);

    // One undo takes back the second picture, which also shows that the cancelled and the refused
    // drag left no steps of their own.
    editor->Undo();
    EXPECT_EQ(card->ObjectCount(), 1);
    DrawIllustPlugins().SetSelector(nullptr);
}

} // namespace
