/*
 * Keeps a picture in a drawing object, stores it as a flag word with an optional picture record,
 * trades it with the clipboard and draws it stretched into the object's box. The object forwards
 * its clipboard calls to the property, which holds the picture by shared pointer so that several
 * objects can show the same one. Saving and loading must append to the shared list at the same
 * points, or stored indexes would name other pictures. Streams, files and clipboard data all hand
 * their picture over through SetIllust, which derives Transparent from it.
 */
#include "editor/IllustObject.h"

#include "document/CardObject.h"
#include "document/OleTransfer.h"
#include "editor/CardEditor.h"

namespace {
// These bits are part of the stored record, so their values are fixed. A picture with both options
// and its data following gives 4 + 8 = 12, the same one shared gives 14, and no picture with
// KeepAspect gives 9.
enum : int { NoPicture = 1, SharedPicture = 2, TransparentBit = 4, KeepAspectBit = 8 };
}

// ---------------------------------------------------------------------------------------
// Property

const TPropertyClass& TIllustProperty::ClassInfo()
{
    using namespace PropertyFields;
    static const TPropertyClass info{
        "TIllustProperty",
        false,
        {Other("Illust"), Ordinal<TIllustProperty, &TIllustProperty::Transparent>("Transparent", TFieldKind::Boolean),
         Ordinal<TIllustProperty, &TIllustProperty::KeepAspect>("KeepAspect", TFieldKind::Boolean)},
        []() -> std::unique_ptr<TObjProperty> { return std::make_unique<TIllustProperty>(); }};
    return info;
}

void TIllustProperty::Assign(const TObjProperty& source)
{
    // The check must come first, because static_cast does not test what the source really is.
    CheckAssignSource(source);
    const auto& other = static_cast<const TIllustProperty&>(source);
    // Copies the pointer, not the picture. Going through SetIllust would replace the source's
    // Transparent with the picture's default.
    Illust = other.Illust;
    Transparent = other.Transparent;
    KeepAspect = other.KeepAspect;
}

// The picture itself stays held; when it is shared, the other objects showing it lose the cache as
// well.
void TIllustProperty::Release()
{
    if (Illust)
        Illust->ReleaseCache();
}

void TIllustProperty::SaveToStream(ByteStream& stream, TSharedItemList* shared) const
{
    const int flags = (Transparent ? TransparentBit : 0) | (KeepAspect ? KeepAspectBit : 0);
    if (!Illust) {
        WriteWord(stream, flags | NoPicture);
        return;
    }
    const int index = SharedItems::IndexOf(shared, Illust.get());
    if (index >= 0) {
        WriteWord(stream, flags | SharedPicture);
        SharedItems::WriteIndex(stream, index);
        return;
    }
    WriteWord(stream, flags);
    Illust->SaveToStream(stream);
    // Appended once its own record is written, so that the next object showing it writes an index
    // instead.
    SharedItems::Append(shared, Illust);
}

void TIllustProperty::LoadFromStream(ByteStream& stream, TSharedItemList* shared)
{
    const int flags = ReadWord(stream);
    // The no-picture bit is tested first, and nothing more is read then. Flags 6 (2 + 4) read an
    // index and end with Transparent true and KeepAspect false.
    if (flags & NoPicture) {
        SetIllust(nullptr);
    } else if (flags & SharedPicture) {
        SetIllust(SharedItems::ReadItem<I_Illust>(stream, shared));
    } else {
        // Read into a new picture, so that an exception halfway leaves the current one in place.
        std::shared_ptr<I_Illust> illust = NewIllust();
        illust->LoadFromStream(stream);
        SetIllust(illust);
        SharedItems::Append(shared, illust);
    }
    // Taking the picture set Transparent from the picture; the record has the last word.
    Transparent = flags & TransparentBit;
    KeepAspect = flags & KeepAspectBit;
}

void TIllustProperty::SetIllust(std::shared_ptr<I_Illust> illust)
{
    // Taking the same picture again leaves the present Transparent untouched.
    if (illust == Illust)
        return;
    Illust = std::move(illust);
    // Reads the member, since the parameter has been moved from.
    Transparent = Illust && Illust->CanBeTransparent();
}

void TIllustProperty::LoadFromFile(const QString& fileName)
{
    std::shared_ptr<I_Illust> illust = NewIllust();
    illust->LoadFromFile(fileName);
    SetIllust(std::move(illust));
}

void TIllustProperty::GetDataFlavors(std::vector<TDataFlavor*>& flavors) const
{
    if (Illust)
        IllustGetDataFlavors(*Illust, flavors);
}

void TIllustProperty::SetFlavorObject(TDataFlavor& flavor, std::unique_ptr<TFlavorData> data)
{
    // The cast gives null for null data and for another kind of data, so both end in the
    // exception, as does a missing graphic.
    auto* graphic = dynamic_cast<TGraphicData*>(data.get());
    if (!graphic || !graphic->graphic)
        throw EDrawObjectException(DrawObjectTexts::cannotSetFlavorObject());
    std::shared_ptr<I_Illust> illust = NewIllust();
    IllustAcceptGraphic(*illust, flavor, graphic->graphic);
    SetIllust(std::move(illust));
}

std::unique_ptr<TFlavorData> TIllustProperty::GetFlavorObject(TDataFlavor& flavor) const
{
    if (!Illust)
        throw EObjPropertyException(IllustTexts::getFlavorObject());
    bool done = false;
    std::unique_ptr<TFlavorData> data = IllustRenderFlavor(*Illust, flavor, done);
    if (!done || !data)
        throw EDrawObjectException(DrawObjectTexts::cannotGetFlavorObject());
    return data;
}

// ---------------------------------------------------------------------------------------
// Object

TDrawIllust::TDrawIllust() : m_illust(Publish<TIllustProperty>()) { TakeDefaultAttributes(ClassInfo()); }

const TDrawObjClass& TDrawIllust::ClassInfo()
{
    static const TDrawObjClass info{"TDrawIllust", []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TDrawIllust>(); }};
    return info;
}

void TDrawIllust::PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext*)
{
    const TIllustProperty& property = IllustProperty();
    if (!property.Illust)
        return;
    TFloatRect box = Rect().GetMillimeters();
    // Just the corner of the placement counts: it shifts the box, whose size comes from the
    // object's own rectangle.
    OffsetFloatRect(box, placement.left, placement.top);
    canvas.addElement(std::make_unique<TRefGraphicElement>(box, quint8(property.Transparent ? 1 : 0), property.Illust));
}

void TDrawIllust::GetImageSize(int& width, int& height) const
{
    const TIllustProperty& property = IllustProperty();
    width = property.Illust ? property.Illust->GetWidth() : 0;
    height = property.Illust ? property.Illust->GetHeight() : 0;
}

void TDrawIllust::GetDataFlavors(std::vector<TDataFlavor*>& flavors) const { IllustProperty().GetDataFlavors(flavors); }

void TDrawIllust::SetFlavorObject(TDataFlavor& flavor, std::unique_ptr<TFlavorData> data)
{
    IllustProperty().SetFlavorObject(flavor, std::move(data));
}

std::unique_ptr<TFlavorData> TDrawIllust::GetFlavorObject(TDataFlavor& flavor) const
{
    return IllustProperty().GetFlavorObject(flavor);
}

// ---------------------------------------------------------------------------------------
// Plug-ins and creator

TDrawIllustPlugins& DrawIllustPlugins()
{
    static TDrawIllustPlugins plugins;
    return plugins;
}

void TDrawIllustCreator::CreateObject()
{
    TCardObject* card = m_editor->GetCard();
    if (!card || IsTooSmall())
        return;
    I_IllustSelector* selector = DrawIllustPlugins().Selector();
    if (!selector)
        return;
    bool keepAspect = false;
    // Asked before the object is built, so a cancelled choice leaves the card unchanged.
    std::shared_ptr<I_Illust> illust = selector->SelectIllust(keepAspect);
    if (!illust)
        return;
    auto object = std::make_unique<TDrawIllust>();
    object->Rect().SetCorners(m_startCard, m_currentCard);
    // The box must be set before it can be fitted, and the picture's size is read before the
    // pointer is moved away below.
    if (keepAspect)
        object->RectProperty().FitToAspect(illust->GetWidth(), illust->GetHeight());
    object->IllustProperty().KeepAspect = keepAspect;
    object->IllustProperty().SetIllust(std::move(illust));
    card->AddObject(std::move(object));
}
