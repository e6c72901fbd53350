/*
 * Keeps, prints and edits a block of text on a card. The property classes turn font settings,
 * lines and margins into stream records and back, and loading replaces old values only once the
 * whole record has been read. For printing, the template copies its settings and lines into a
 * TCharDrawing, which goes to the canvas inside a display element after the rectangle. Editing and
 * creating both start the pop-up editor with a callback and do their real work there, so the
 * callbacks check that the editor still shows the same card before they use it.
 */
#include "editor/CharObject.h"

#include "document/CardObject.h"
#include "document/OleTransfer.h"
#include "editor/CardEditor.h"
#include "editor/PopupRichEdit.h"
#include "platform/UserPrompts.h"

#include <QPointer>

namespace {

// Its instances serve as the factories in the property class tables below; returning the base
// pointer gives them all one function type.
template <class P>
std::unique_ptr<TObjProperty> makeProperty()
{
    return std::make_unique<P>();
}

// Flag bits of the character record.
enum : quint32 {
    // These positions are part of the stored record, so moving one would misread existing data.
    // Bit 11 has no name here: SetFlags ignores it and GetFlags leaves it 0.
    ShiftMask = 0x3,
    RotationShift = 2,
    FixedFrameBit = 1u << 4,
    VerticalBit = 1u << 5,
    BoldBit = 1u << 6,
    ItalicBit = 1u << 7,
    UnderlineBit = 1u << 8,
    WrapModeBit = 1u << 9,
    ForceRatioBit = 1u << 10,
    VShiftShift = 12,
};

// Only the placement's left and top are used; the size comes from rect. A box from 10 to 30 mm
// placed at left 5 runs from 15 to 35.
TFloatRect placedBox(const TCoordRect& rect, const TFloatRect& placement)
{
    TFloatRect box = rect.GetMillimeters();
    OffsetFloatRect(box, placement.left, placement.top);
    return box;
}

// The object's device box on the screen.
QRect screenBox(TCardEditor& editor, const TDrawObject& object)
{
    // The bounding box is relative to the editor, so the global position of the editor's origin is
    // added to get screen coordinates.
    return object.GetBoundingBox(editor.CoordSystem()).toQRect().translated(editor.mapToGlobal(QPoint(0, 0)));
}

} // namespace

bool AllLinesEmpty(const std::vector<Cp932String>& lines)
{
    // An empty list gives true as well, so a text without lines is treated like one with only
    // blank lines.
    return std::all_of(lines.begin(), lines.end(), [](const Cp932String& line) { return line.isEmpty(); });
}

// ---------------------------------------------------------------------------------------
// Character property

TCharProperty::TCharProperty() : FontName(Cp932String::fromUnicode(QStringLiteral("ＭＳ ゴシック"))) {}

const TPropertyClass& TCharProperty::ClassInfo()
{
    using namespace PropertyFields;
    using P = TCharProperty;
    // Built on the first call and shared by all instances after that. The makeProperty entry lets
    // a new property be created from the table alone.
    static const TPropertyClass info{"TCharProperty",
                                     true,
                                     {Ordinal<P, &P::FixedFrame>("FixedFrame", TFieldKind::Boolean),
                                      Ordinal<P, &P::Vertical>("Vertical", TFieldKind::Boolean),
                                      Ordinal<P, &P::CharShift>("CharShift", TFieldKind::Enumeration),
                                      Ordinal<P, &P::CharVShift>("CharVShift", TFieldKind::Enumeration),
                                      String<P, &P::FontName>("FontName"),
                                      Ordinal<P, &P::FontColor>("FontColor", TFieldKind::Integer),
                                      Ordinal<P, &P::Bold>("Bold", TFieldKind::Boolean),
                                      Ordinal<P, &P::Italic>("Italic", TFieldKind::Boolean),
                                      Ordinal<P, &P::Underline>("Underline", TFieldKind::Boolean),
                                      Ordinal<P, &P::Rotation>("Rotation", TFieldKind::Integer),
                                      Ordinal<P, &P::FontSize>("FontSize", TFieldKind::Integer),
                                      Ordinal<P, &P::WrapMode>("WrapMode", TFieldKind::Boolean),
                                      Ordinal<P, &P::ForceRatio>("ForceRatio", TFieldKind::Boolean),
                                      Other("CharWidth"),
                                      Other("CharHeight"),
                                      Other("CharInterval"),
                                      Other("LineInterval")},
                                     makeProperty<P>};
    return info;
}

void TCharProperty::Assign(const TObjProperty& source)
{
    // The static_cast below checks nothing itself, so the source's class has to be settled first.
    CheckAssignSource(source);
    const auto& other = static_cast<const TCharProperty&>(source);
    FixedFrame = other.FixedFrame;
    Vertical = other.Vertical;
    CharShift = other.CharShift;
    CharVShift = other.CharVShift;
    FontName = other.FontName;
    FontColor = other.FontColor;
    Bold = other.Bold;
    Italic = other.Italic;
    Underline = other.Underline;
    Rotation = other.Rotation;
    FontSize = other.FontSize;
    WrapMode = other.WrapMode;
    ForceRatio = other.ForceRatio;
    CharWidth = other.CharWidth;
    CharHeight = other.CharHeight;
    CharInterval = other.CharInterval;
    LineInterval = other.LineInterval;
}

quint32 TCharProperty::GetFlags() const
{
    // The masks keep an oversized value from spilling into neighbouring bits: Rotation 5 is stored
    // as 1. With CharShift 1, Rotation 2, CharVShift 2 and Bold, the result is 1 + 8 + 8192 + 64 =
    // 8265.
    quint32 flags = (quint32(CharShift) & ShiftMask) | ((quint32(Rotation) & 3) << RotationShift) |
                    ((quint32(CharVShift) & 3) << VShiftShift);
    if (FixedFrame)
        flags |= FixedFrameBit;
    if (Vertical)
        flags |= VerticalBit;
    if (Bold)
        flags |= BoldBit;
    if (Italic)
        flags |= ItalicBit;
    if (Underline)
        flags |= UnderlineBit;
    if (WrapMode)
        flags |= WrapModeBit;
    if (ForceRatio)
        flags |= ForceRatioBit;
    return flags;
}

void TCharProperty::SetFlags(quint32 flags)
{
    // Reverses GetFlags: 8265 gives CharShift 8265 & 3 = 1, Rotation (8265 >> 2) & 3 = 2,
    // CharVShift 8265 >> 12 = 2, and bit 6 sets Bold.
    CharShift = quint8(flags & ShiftMask);
    Rotation = quint8((flags >> RotationShift) & 3);
    CharVShift = quint8((flags >> VShiftShift) & 3);
    FixedFrame = (flags & FixedFrameBit) != 0;
    Vertical = (flags & VerticalBit) != 0;
    Bold = (flags & BoldBit) != 0;
    Italic = (flags & ItalicBit) != 0;
    Underline = (flags & UnderlineBit) != 0;
    WrapMode = (flags & WrapModeBit) != 0;
    ForceRatio = (flags & ForceRatioBit) != 0;
}

void TCharProperty::LoadFromStream(ByteStream& stream, TSharedItemList*)
{
    // Everything is read before anything changes, so a damaged record leaves the property as
    // it was.
    const quint32 flags = quint32(ReadInteger(stream));
    const qint32 color = ReadInteger(stream);
    Cp932String name = ReadString(stream);
    const int size = ReadWord(stream);
    TCoordValue lengths[4];
    for (TCoordValue& length : lengths)
        length.LoadFromStream(stream);
    SetFlags(flags);
    FontColor = color;
    FontName = std::move(name);
    FontSize = size;
    CharWidth = lengths[0];
    CharHeight = lengths[1];
    CharInterval = lengths[2];
    LineInterval = lengths[3];
}

void TCharProperty::SaveToStream(ByteStream& stream, TSharedItemList*) const
{
    // The fields carry no tags, so their order here must match the reads in LoadFromStream
    // exactly; a change to one needs the same change in the other.
    WriteInteger(stream, qint32(GetFlags()));
    WriteInteger(stream, FontColor);
    WriteString(stream, FontName);
    // The field is a word, so only the low 16 bits of the size are kept.
    WriteWord(stream, FontSize & 0xFFFF);
    CharWidth.SaveToStream(stream);
    CharHeight.SaveToStream(stream);
    CharInterval.SaveToStream(stream);
    LineInterval.SaveToStream(stream);
}

// ---------------------------------------------------------------------------------------
// Lines

const TPropertyClass& TStrListProperty::ClassInfo()
{
    using namespace PropertyFields;
    // The false, where the character and margin properties pass true, marks the lines as no
    // attribute, so that defaults bring no text into a new object.
    static const TPropertyClass info{"TStrListProperty", false, {Other("Lines")}, makeProperty<TStrListProperty>};
    return info;
}

void TStrListProperty::Assign(const TObjProperty& source)
{
    CheckAssignSource(source);
    Lines = static_cast<const TStrListProperty&>(source).Lines;
}

void TStrListProperty::LoadFromStream(ByteStream& stream, TSharedItemList*)
{
    ReadReservedWord(stream);
    // The count is only a claim until the lines are read: with 40 bytes left, a count of 60000
    // reserves 10 entries.
    const int count = ReadWord(stream);
    std::vector<Cp932String> lines;
    // Each line needs at least its length field: a count past the data fails on reading,
    // before much is reserved.
    lines.reserve(size_t(std::min<qint64>(count, (stream.size() - stream.position()) / 4)));
    for (int i = 0; i < count; ++i)
        lines.push_back(ReadString(stream));
    // Reached only when every line was read; a failure in the loop leaves by exception with the
    // old list still in place.
    Lines = std::move(lines);
}

void TStrListProperty::SaveToStream(ByteStream& stream, TSharedItemList*) const
{
    // Tested before the first write, so a refused save puts nothing of this record into the
    // stream. 65535 lines still fit.
    if (Lines.size() > 0xFFFF)
        throw EObjPropertyException(CharObjectTexts::tooManyLines());
    WriteReservedWord(stream);
    WriteWord(stream, int(Lines.size()));
    for (const Cp932String& line : Lines)
        WriteString(stream, line);
}

// ---------------------------------------------------------------------------------------
// Margins

const TPropertyClass& TMarginProperty::ClassInfo()
{
    using namespace PropertyFields;
    static const TPropertyClass info{"TMarginProperty",
                                     true,
                                     {Other("Left"), Other("Top"), Other("Right"), Other("Bottom")},
                                     makeProperty<TMarginProperty>};
    return info;
}

void TMarginProperty::Assign(const TObjProperty& source)
{
    CheckAssignSource(source);
    const auto& other = static_cast<const TMarginProperty&>(source);
    for (int i = 0; i < 4; ++i)
        Margins[i] = other.Margins[i];
}

void TMarginProperty::LoadFromStream(ByteStream& stream, TSharedItemList*)
{
    ReadReservedWord(stream);
    // The four lengths are gathered here first, so a record that breaks off at the third margin
    // does not leave two new margins beside two old ones.
    TCoordValue margins[4];
    for (TCoordValue& margin : margins)
        margin.LoadFromStream(stream);
    for (int i = 0; i < 4; ++i)
        Margins[i] = margins[i];
}

void TMarginProperty::SaveToStream(ByteStream& stream, TSharedItemList*) const
{
    WriteReservedWord(stream);
    for (const TCoordValue& margin : Margins)
        margin.SaveToStream(stream);
}

// Hands out the stored margin itself, so assigning to the result changes the property directly.
TCoordValue& TMarginProperty::GetMargin(int index)
{
    if (index < 0 || index > 3)
        throw EObjPropertyException(QStringLiteral("TMarginProperty.GetMargin"));
    return Margins[index];
}

// ---------------------------------------------------------------------------------------
// Template

TDrawCharacter_Template::TDrawCharacter_Template()
    : m_margin(Publish<TMarginProperty>()), m_char(Publish<TCharProperty>())
{
    // Runs before the derived constructor takes the default attributes, so those may still replace
    // this style.
    LineProperty().Style = lsClear;
}

std::unique_ptr<TCharDrawing> TDrawCharacter_Template::MakeCharDrawing(const std::vector<Cp932String>& lines) const
{
    const TCharProperty& p = CharProperty();
    auto drawing = std::make_unique<TCharDrawing>();
    // A nonzero point size takes precedence: CharWidth and CharHeight are then not consulted, and
    // the width is passed as 0.
    if (p.FontSize != 0) {
        drawing->CharWidth = 0;
        // Points become millimetres at 72 to the inch, so 10 points give about -3.528. The result
        // is negative for a positive size, while the other branch passes the stored height with
        // its own sign.
        drawing->CharHeight = float(-p.FontSize * 25.3999L / 72);
    } else {
        drawing->CharWidth = p.CharWidth.GetMillimeters();
        drawing->CharHeight = p.CharHeight.GetMillimeters();
    }
    drawing->CharInterval = p.CharInterval.GetMillimeters();
    drawing->LineInterval = p.LineInterval.GetMillimeters();
    drawing->FontName = p.FontName.toUnicode();
    drawing->FontColor = ColorRef(p.FontColor);
    drawing->Bold = p.Bold;
    drawing->Italic = p.Italic;
    drawing->Underline = p.Underline;
    drawing->CharShift = p.CharShift;
    drawing->CharVShift = p.CharVShift;
    drawing->Rotation = p.Rotation;
    drawing->Vertical = p.Vertical;
    drawing->WrapMode = p.WrapMode;
    drawing->ForceRatio = p.ForceRatio;
    drawing->FixedFrame = p.FixedFrame;
    // A copy, because the drawing is handed to the display list and must not change or dangle when
    // the object's text is edited later.
    drawing->Lines = lines;
    return drawing;
}

void TDrawCharacter_Template::PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext* context)
{
    // The rectangle has to be printed first so that the text element follows it and is not covered
    // by the fill.
    TDrawRectangle_Template::PrintOn(canvas, placement, context);
    const TFloatRect box = placedBox(Rect(), placement);
    TMarginProperty& margins = MarginProperty();
    // Each margin moves its side inwards: a box from 10 to 60 mm with a left margin of 2 and a
    // right margin of 3 leaves the text 12 to 57.
    const TFloatRect frame{box.left + margins.Margins[0].GetMillimeters(), box.top + margins.Margins[1].GetMillimeters(),
                           box.right - margins.Margins[2].GetMillimeters(),
                           box.bottom - margins.Margins[3].GetMillimeters()};
    // The element takes ownership of the layout and gets both rectangles: the full box as its own
    // extent and the reduced frame for the text. PrintedLines is virtual, so the derived class
    // decides which lines appear.
    canvas.addElement(std::make_unique<TDrawCharElement>(box, frame, MakeCharDrawing(PrintedLines())));
}

std::unique_ptr<TColorMemento> TDrawCharacter_Template::ChangeColor(quint32 colour, int which)
{
    if (which != 0)
        return FillProperty().SetColor(colour);
    // The null result tells the caller that no colour changed and there is nothing to restore.
    if (colour == NoneColor)
        return nullptr;
    // The old colour must be saved before the assignment below, since RestoreColor has no other
    // source for it.
    auto memento = std::make_unique<TFontColorUndoInfo>();
    memento->FontColor = CharProperty().FontColor;
    CharProperty().FontColor = qint32(colour);
    return memento;
}

// Needs the same which that was given to ChangeColor: a memento of the other kind fails the cast
// and is ignored without an error.
void TDrawCharacter_Template::RestoreColor(const TColorMemento& memento, int which)
{
    if (which != 0) {
        if (const auto* fill = dynamic_cast<const TFillColorUndoInfo*>(&memento))
            FillProperty().RestoreColor(*fill);
        return;
    }
    if (const auto* font = dynamic_cast<const TFontColorUndoInfo*>(&memento))
        CharProperty().FontColor = font->FontColor;
}

// ---------------------------------------------------------------------------------------
// Text object

TDrawCharacter::TDrawCharacter() : m_lines(Publish<TStrListProperty>()) { TakeDefaultAttributes(ClassInfo()); }

const TDrawObjClass& TDrawCharacter::ClassInfo()
{
    // The object's constructor calls ClassInfo itself, so no object may be created while info is
    // being initialised; the lambda puts that off until the factory is called.
    static const TDrawObjClass info{"TDrawCharacter", []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TDrawCharacter>(); }};
    return info;
}

void TDrawCharacter::GetDataFlavors(std::vector<TDataFlavor*>& flavors) const
{
    // This is the manager's own flavour object, which the two methods below recognise by its
    // address.
    flavors.push_back(&OleTransferManager().TextFlavor());
}

void TDrawCharacter::SetFlavorObject(TDataFlavor& flavor, std::unique_ptr<TFlavorData> data)
{
    if (&flavor != &OleTransferManager().TextFlavor())
        return TDrawCharacter_Template::SetFlavorObject(flavor, std::move(data));
    // A null or differently typed data object yields null here and raises, before the lines are
    // touched. The data stays owned by the parameter and is freed on return, hence the copy of its
    // lines.
    auto* text = dynamic_cast<TStringListData*>(data.get());
    if (!text)
        throw EDrawObjectException(DrawObjectTexts::cannotSetFlavorObject());
    Lines() = text->lines;
}

std::unique_ptr<TFlavorData> TDrawCharacter::GetFlavorObject(TDataFlavor& flavor) const
{
    if (&flavor != &OleTransferManager().TextFlavor())
        return TDrawCharacter_Template::GetFlavorObject(flavor);
    auto text = std::make_unique<TStringListData>();
    // The flavour data gets its own copy, so later edits of the object do not alter it.
    text->lines = Lines();
    return text;
}

void TDrawCharacter::EditInPlace(TCardEditor& editor)
{
    // Becomes null if the editor is destroyed while the pop-up is open.
    QPointer<TCardEditor> guard(&editor);
    // The callback holds card and object as plain pointers that may be stale by then. It therefore
    // compares card with the editor's current card before using it, and looks object up in the
    // card before following it.
    TCardObject* card = editor.GetCard();
    TDrawCharacter* object = this;
    TPopupRichEdit::Instance(editor).StartEdit(
        Lines(), screenBox(editor, *this), CharProperty().Vertical,
        [guard, card, object](TPopupRichEdit& popup, bool modified) {
            if (!modified)
                return;
            // The object may have left the card (or the editor its card) while the text was
            // being typed: then the edit has nowhere to go.
            if (!guard || guard->GetCard() != card || !card || card->IndexOfObject(object) < 0)
                return;
            const std::vector<Cp932String> lines = popup.GetLines();
            // The question comes up only for an unlocked object whose text is now empty. A locked
            // object, or any answer but yes, goes to the else branch and keeps the object with
            // empty lines.
            if (AllLinesEmpty(lines) && !object->IsLocked() &&
                UserPrompts::instance().question(CharObjectTexts::emptyText(), UserPrompts::YesNo) == UserPrompts::IdYes) {
                // Only this object goes: whatever else is selected stays.
                card->DeleteObjects(TDrawObjList{object});
            } else {
                // The new lines go through the card in a temporary property instead of straight
                // into Lines(), so that the change can be undone.
                TStrListProperty edited;
                edited.Lines = lines;
                card->ChangeProperties(object, edited);
            }
            // The object may have been deleted above, so nothing from here on uses it.
            if (I_InPlaceEditHost* host = InPlaceEditHost())
                host->UpdateControls();
        });
}

// ---------------------------------------------------------------------------------------
// Creator

void TDrawCharacterCreator::CreateObject()
{
    TCardEditor* editor = m_editor;
    TCardObject* card = editor->GetCard();
    if (!card || IsTooSmall())
        return;
    // A lambda holding the unique_ptr directly could not be copied, as a std::function requires.
    // The shared pointer around it makes the callback copyable while the object keeps a single
    // owner.
    auto created = std::make_shared<std::unique_ptr<TDrawCharacter>>(std::make_unique<TDrawCharacter>());
    TDrawCharacter& object = **created;
    // Must precede StartEdit, because screenBox places the pop-up from this rectangle.
    object.Rect().SetCorners(m_startCard, m_currentCard);
    QPointer<TCardEditor> guard(editor);
    TPopupRichEdit::Instance(*editor).StartEdit(
        object.Lines(), screenBox(*editor, object), object.CharProperty().Vertical,
        [created, guard, card](TPopupRichEdit& popup, bool modified) {
            // Takes the object out of the shared holder, so a second call would find null and
            // stop. Every early return below destroys the object, which leaves the card untouched.
            std::unique_ptr<TDrawCharacter> object = std::move(*created);
            if (!object || !modified)
                return;
            // Written directly, unlike in EditInPlace: the object is not on the card yet, so there
            // is no earlier state to undo to.
            object->Lines() = popup.GetLines();
            if (AllLinesEmpty(object->Lines()))
                return;
            // The card must still be the one the object was drawn on.
            if (!guard || guard->GetCard() != card)
                return;
            // Ownership passes to the card here, and the local pointer is empty afterwards.
            card->AddObject(std::move(object));
            if (I_InPlaceEditHost* host = InPlaceEditHost())
                host->UpdateControls();
        });
}
