// The embedded-object kind: its record with objects shared through the shared list (one index
// space with the pictures), its view-change notice held only while it holds the object,
// drawing without a white background, and, while the object is open in its program, the
// hatch on the screen (never in print) and the refusals.

#include "KindsEditorFixture.h"
#include "OleKinds.h"
#include "PictureKinds.h"
#include "editor/CardEdDrawModes.h"
#include "editor/IllustObject.h"
#include "editor/OleObject.h"
#include "platform/Canvas.h"
#include "platform/ClipboardPort.h"

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// An item whose program can be open: the platform item never is.
class TOpenableItem : public TOleClientItemObject {
public:
    int GetState() const override { return open ? 3 : TOleClientItemObject::GetState(); }
    void CloseServer() override
    {
        ++closed;
        if (onClose)
            onClose();
        open = false;
    }
    bool open = false;
    int closed = 0;
    std::function<void()> onClose;
};

template <class Item = TOleClientItemObject>
std::shared_ptr<Item> loadedItem()
{
    auto item = std::make_shared<Item>();
    MemoryStream stream(oleRecord());
    item->LoadFromStream(stream);
    return item;
}

QByteArray saved(const TObjProperty& property, TSharedItemList* shared)
{
    MemoryStream stream;
    property.SaveToStream(stream, shared);
    return stream.data();
}

QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.message();
    }
    return QString();
}

// Whether the property still holds a view-change notice on the item (taking it off).
bool holdsNotice(I_OleClientItem& item, const TOleProperty* property)
{
    return errorOf([&] { item.UnRegisterUpdateViewHandler(property); }).isEmpty();
}

TEST(OleProperty, RecordsShareOneIndexSpaceWithPictures)
{
    EnsureObjectKinds();
    EXPECT_EQ(saved(TOleProperty(), nullptr), hex("0d00")) << "no object, Transparent and KeepAspect";

    const std::shared_ptr<I_OleClientItem> item = loadedItem();
    TIllustProperty picture;
    picture.SetIllust(pictures::illust(pictures::bmp(pictures::sample(4, 4))));
    TOleProperty first, second;
    first.SetOleItem(item);
    second.SetOleItem(item);
    second.Transparent = false;
    TSharedItemList shared;
    saved(picture, &shared);
    EXPECT_EQ(saved(first, &shared), hex("0c00") + oleRecord());
    EXPECT_EQ(saved(second, &shared), hex("0a000100")) << "after the picture at index 0";
    EXPECT_EQ(saved(picture, &shared), hex("0a000000"));

    // Read back: the second use takes the item the first one read.
    TSharedItemList read;
    const auto load = [&](TObjProperty& property, const QByteArray& bytes) {
        return errorOf([&] {
            MemoryStream stream(bytes);
            property.LoadFromStream(stream, &read);
            if (stream.position() != stream.size())
                throw Exception(QStringLiteral("bytes left over"));
        });
    };
    TIllustProperty p;
    TOleProperty a, b, wrong;
    EXPECT_EQ(load(p, saved(picture, nullptr)), QString());
    EXPECT_EQ(load(a, hex("0c00") + oleRecord()), QString());
    EXPECT_EQ(load(b, hex("0a000100")), QString());
    ASSERT_NE(a.OleItem(), nullptr);
    EXPECT_EQ(b.OleItem(), a.OleItem());
    EXPECT_TRUE(a.Transparent);
    EXPECT_FALSE(b.Transparent);
    EXPECT_TRUE(b.KeepAspect);
    // The other kind at an index, or an index past the list: the data-file error.
    EXPECT_EQ(load(wrong, hex("0a000000")), DataTexts::invalidData());
    EXPECT_EQ(load(p, hex("0a000100")), DataTexts::invalidData());
    EXPECT_EQ(load(wrong, hex("0a000200")), DataTexts::invalidData());
    EXPECT_EQ(read.GetCount(), 2);

    // Objects: class id 6; saved again it is the same record.
    TDrawOleObject object;
    object.Rect() = TCoordRect(0, 0, 2000, 1000);
    object.OleProperty().SetOleItem(item);
    object.OleProperty().KeepAspect = false;
    const QByteArray bytes = objectBytes(object);
    EXPECT_EQ(bytes.left(4), hex("06000000"));
    EXPECT_EQ(objectBytes(*objectFrom(bytes)), bytes);
}

TEST(OleProperty, HoldsTheViewNoticeOnlyWhileItHoldsTheObject)
{
    EnsureObjectKinds();
    const std::shared_ptr<I_OleClientItem> item = loadedItem();
    const std::shared_ptr<I_OleClientItem> other = loadedItem();
    int changes = 0;
    const TOleProperty* key = nullptr;
    {
        TOleProperty property;
        key = &property;
        property.OnChange = [&] { ++changes; };
        property.SetOleItem(item);
        // The object's view changes (it is loaded again): the property hears of it.
        MemoryStream again(oleRecord());
        item->LoadFromStream(again);
        EXPECT_GT(changes, 0);

        // A copy shares the object and holds its own notice.
        auto copy = std::make_unique<TOleProperty>();
        copy->Assign(property);
        EXPECT_EQ(copy->OleItem(), item);
        const TOleProperty* copyKey = copy.get();
        copy.reset();
        EXPECT_FALSE(holdsNotice(*item, copyKey)) << "the destructor let go of the notice";

        // Another object: the notice moves with it.
        property.SetOleItem(other);
        EXPECT_FALSE(holdsNotice(*item, &property));
        const int before = changes;
        MemoryStream once(oleRecord());
        item->LoadFromStream(once);
        EXPECT_EQ(changes, before);

        // Editing gets its own copy of the object, with the same bytes.
        property.PrepareEditing();
        ASSERT_NE(property.OleItem(), nullptr);
        EXPECT_NE(property.OleItem(), other);
        EXPECT_EQ(property.OleItem()->GetItemObject()->StorageBytes(), oleStorage());
        EXPECT_FALSE(holdsNotice(*other, &property));
        property.SetOleItem(item);
    }
    // The property is gone: nothing of it is left on the object.
    EXPECT_FALSE(holdsNotice(*item, key));

    TOleProperty empty;
    EXPECT_EQ(errorOf([&] { empty.IsOpen(); }), OleObjectTexts::getIsOpen());
    EXPECT_EQ(errorOf([&] { empty.PrepareEditing(); }), OleObjectTexts::prepareEditing());
    // New objects cannot be made here.
    EXPECT_EQ(errorOf([&] { empty.InsertObject(); }), OleTexts::cannotCreate());
    EXPECT_EQ(errorOf([&] { TDrawOleObject::CreateFromFile(QStringLiteral("/nonexistent.doc")); }), OleTexts::cannotCreate());
}

class OleEditorTest : public KindsEditorFixture {
public:
    void SetUp() override
    {
        KindsEditorFixture::SetUp();
        EnsureObjectFlavors();
    }

    QImage paint()
    {
        const TCoordSystem& system = editor->CoordSystem();
        QImage image(editor->size(), QImage::Format_RGB32);
        image.fill(qRgb(255, 255, 0));
        ImageCanvas canvas(image, qRound(system.GetResolution().x), qRound(system.GetResolution().y));
        TDrawingContext context;
        card->PaintObjects(system, canvas, &context, nullptr, QPoint(0, 0));
        return image;
    }

    FakeClipboardPort clipboard;
};

TEST_F(OleEditorTest, DrawnWithoutAWhiteBackgroundAndHatchedOnScreenWhileOpen)
{
    const std::shared_ptr<TOpenableItem> item = loadedItem<TOpenableItem>();
    auto owned = std::make_unique<TDrawOleObject>();
    TDrawOleObject* object = owned.get();
    object->Rect() = TCoordRect(1000, 1000, 5000, 5000);
    object->OleProperty().SetOleItem(item);
    card->AddObject(std::move(owned));
    card->GetPerformer().Clear();
    int w = 0, h = 0;
    object->GetImageSize(w, h);
    EXPECT_EQ(QSize(w, h), QSize(2000, 1000));

    const QRect box = deviceBox(object);
    const QImage closed = paint();
    // The red square in the middle, the rest of the box shows what lies below.
    EXPECT_EQ(closed.pixel(box.center()), qRgb(255, 0, 0));
    EXPECT_EQ(closed.pixel(box.left() + 2, box.top() + 2), qRgb(255, 255, 0));
    object->OleProperty().Transparent = false;
    EXPECT_EQ(paint().pixel(box.left() + 2, box.top() + 2), qRgb(255, 255, 255));
    object->OleProperty().Transparent = true;

    // Open: exactly the pixels with (x + y) mod 4 = 3 inside the box turn black.
    item->open = true;
    const QImage open = paint();
    int blackened = 0;
    for (int y = 0; y < open.height(); ++y)
        for (int x = 0; x < open.width(); ++x) {
            const bool inside = box.contains(x, y);
            if (inside && (x + y) % 4 == 3) {
                ASSERT_EQ(open.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
                ++blackened;
            } else {
                ASSERT_EQ(open.pixel(x, y), closed.pixel(x, y)) << x << "," << y;
            }
        }
    EXPECT_GT(blackened, box.width() * box.height() / 5);

    // Print records the object without the hatch.
    CollectingCanvas recording;
    object->PrintOn(recording, TFloatRect{}, nullptr);
    ASSERT_EQ(recording.elements.size(), 1u);
    EXPECT_NE(dynamic_cast<TRefGraphicElement*>(recording.elements[0].get()), nullptr);

    // The property dialog and copying are refused while it is open.
    prompts.clearLog();
    EXPECT_FALSE(EditProperties(*object));
    EXPECT_EQ(prompts.texts(), QStringList{OleObjectTexts::beingEdited()});
    editor->ClearSelection();
    editor->AddSelection(object);
    prompts.clearLog();
    commands->Copy();
    EXPECT_EQ(prompts.texts(), QStringList{CardEdOperatorTexts::inPlaceCopy()});
    EXPECT_EQ(clipboard.data(), nullptr);

    // Deleting closes the program first, while the object is still on the card.
    bool onCardWhenClosed = false;
    item->onClose = [&] { onCardWhenClosed = object->GetCard() == card.get(); };
    commands->Clear();
    EXPECT_EQ(item->closed, 1);
    EXPECT_TRUE(onCardWhenClosed);
    EXPECT_EQ(card->ObjectCount(), 0);
    item->onClose = nullptr;
    editor->Undo();
    ASSERT_EQ(card->ObjectCount(), 1);

    // Closed again: copying works and the copy pastes as an embedded object with the same
    // storage.
    editor->ClearSelection();
    editor->AddSelection(object);
    commands->Copy();
    ASSERT_NE(clipboard.data(), nullptr);
    TOleTransferManager& m = OleTransferManager();
    std::optional<TTransferResult> pasted = m.ReadFlavor(*clipboard.data(), m.EmbeddedObjectFlavor());
    ASSERT_TRUE(pasted.has_value()) << prompts.texts().join('|').toStdString();
    ASSERT_EQ(pasted->objects.size(), 1u);
    auto* copy = dynamic_cast<TDrawOleObject*>(pasted->objects[0].get());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->OleProperty().OleItem(), nullptr);
    EXPECT_EQ(copy->OleProperty().OleItem()->GetItemObject()->StorageBytes(), oleStorage());
}

TEST_F(OleEditorTest, TheCreatorShowsTheRefusalInAnErrorBox)
{
    struct Modes : TCardEdDrawModes {
        TDrawOleObjectCreator creator;
        TMouseOperator* GetCurrentCreator() override { return &creator; }
    };
    auto owned = std::make_unique<Modes>();
    owned->creator.SetEditor(editor);
    editor->SetDrawModes(std::move(owned));
    prompts.clearLog();
    press(QPoint(60, 40));
    moveTo(QPoint(61, 41));
    moveTo(QPoint(160, 140));
    release(QPoint(160, 140));
    settle();
    ASSERT_EQ(prompts.log().size(), 1u);
    EXPECT_EQ(prompts.log()[0].text, OleTexts::cannotCreate());
    EXPECT_EQ(prompts.log()[0].icon, UserPrompts::Error);
    EXPECT_EQ(card->ObjectCount(), 0);
    EXPECT_EQ(card->GetPerformer().GetCount(), 0);
}

} // namespace
