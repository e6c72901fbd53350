#pragma once
// The text object: a framed block of text on a card. A rectangle shape (fill, border, rounded
// corners) with four margins, a character property (font and layout) and the text lines,
// printed as the rectangle followed by the text laid out by TCharDrawing. Its text is typed in
// place in the pop-up editor, both when the object is created by a drag and when it is clicked
// again.

#include "editor/CharDrawing.h"
#include "editor/RectShapeTools.h"
#include "editor/ShapeObjects.h"

namespace CharObjectTexts {
inline QString emptyText() { return QStringLiteral("文字列が空です\rこのオブジェクトを消去しますか？"); }
// The line count of a stored text is a 16-bit number.
inline QString tooManyLines() { return QStringLiteral("文字列の行数が多すぎるため保存できません"); }
}

// Font and layout of a text. Record (no reserved word): int32 flags (bits 0-1 CharShift,
// 2-3 Rotation, 4 FixedFrame, 5 Vertical, 6 Bold, 7 Italic, 8 Underline, 9 WrapMode,
// 10 ForceRatio, 12-13 CharVShift), int32 FontColor, string FontName, word FontSize, then
// CharWidth, CharHeight, CharInterval and LineInterval as length records.
class TCharProperty : public TObjProperty {
public:
    TCharProperty();

    bool FixedFrame = false;
    bool Vertical = false;
    quint8 CharShift = csLeft;
    quint8 CharVShift = csTop;
    Cp932String FontName;
    qint32 FontColor = 0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    quint8 Rotation = 0;       // quarter turns
    int FontSize = 10;         // points; 0: CharWidth and CharHeight give the size
    bool WrapMode = false;
    bool ForceRatio = false;
    TCoordValue CharWidth;     // 1/100 mm
    TCoordValue CharHeight;
    TCoordValue CharInterval;  // extra space between characters
    TCoordValue LineInterval;  // extra space between lines

    static const TPropertyClass& ClassInfo();
    const TPropertyClass& GetClass() const override { return ClassInfo(); }
    void Assign(const TObjProperty& source) override;
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared) override;
    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const override;

    quint32 GetFlags() const;
    void SetFlags(quint32 flags);
};

// The lines of a text, one entry per paragraph. Not an attribute: default attributes never
// give text to a new object. Record: word 0, word line count, the lines as strings.
class TStrListProperty : public TObjProperty {
public:
    std::vector<Cp932String> Lines;

    static const TPropertyClass& ClassInfo();
    const TPropertyClass& GetClass() const override { return ClassInfo(); }
    void Assign(const TObjProperty& source) override;
    // Clears the list first; the list is unchanged when the record is damaged.
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared) override;
    // More lines than a word can count refuse the save with EObjPropertyException.
    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const override;
};

// Margins between the frame and the text. Record: word 0, left, top, right and bottom as
// length records.
class TMarginProperty : public TObjProperty {
public:
    TCoordValue Margins[4];  // left, top, right, bottom in 1/100 mm

    static const TPropertyClass& ClassInfo();
    const TPropertyClass& GetClass() const override { return ClassInfo(); }
    void Assign(const TObjProperty& source) override;
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared) override;
    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const override;

    // 0 left, 1 top, 2 right, 3 bottom; other indexes raise EObjPropertyException
    // "TMarginProperty.GetMargin".
    TCoordValue& GetMargin(int index);
};

class TFontColorUndoInfo : public TColorMemento {
public:
    qint32 FontColor = 0;
};

// Flag, Rect, Line, Fill, Round, Margin, Char; no border by default.
class TDrawCharacter_Template : public TDrawRectangle_Template {
public:
    TMarginProperty& MarginProperty() const { return static_cast<TMarginProperty&>(GetProperty(m_margin)); }
    TCharProperty& CharProperty() const { return static_cast<TCharProperty&>(GetProperty(m_char)); }

    // A layout of the given lines in the object's font and layout settings.
    std::unique_ptr<TCharDrawing> MakeCharDrawing(const std::vector<Cp932String>& lines) const;
    // The lines the object prints.
    virtual const std::vector<Cp932String>& PrintedLines() const = 0;

    // The rectangle, then the text inside the frame less the margins.
    void PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext* context) override;
    // which 0: the text colour (the "none" colour changes nothing); any other: the fill.
    std::unique_ptr<TColorMemento> ChangeColor(quint32 colour, int which) override;
    void RestoreColor(const TColorMemento& memento, int which) override;

protected:
    TDrawCharacter_Template();

private:
    int m_margin;
    int m_char;
};

class TDrawCharacter : public TDrawCharacter_Template {
public:
    TDrawCharacter();
    static const TDrawObjClass& ClassInfo();
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }

    TStrListProperty& StrListProperty() const { return static_cast<TStrListProperty&>(GetProperty(m_lines)); }
    std::vector<Cp932String>& Lines() const { return StrListProperty().Lines; }
    const std::vector<Cp932String>& PrintedLines() const override { return Lines(); }

    // The text flavour of the clipboard carries the lines.
    void GetDataFlavors(std::vector<TDataFlavor*>& flavors) const override;
    void SetFlavorObject(TDataFlavor& flavor, std::unique_ptr<TFlavorData> data) override;
    std::unique_ptr<TFlavorData> GetFlavorObject(TDataFlavor& flavor) const override;

    bool CanEditInPlace() const override { return true; }
    // Opens the pop-up editor over the object; the edited lines become one undo step.
    void EditInPlace(TCardEditor& editor) override;

private:
    int m_lines;
};

// True when no line holds a character.
bool AllLinesEmpty(const std::vector<Cp932String>& lines);

// Drags out a text object and opens the pop-up editor over it; the object joins the card only
// when text was typed.
class TDrawCharacterCreator : public TDrawRectShapeCreator {
protected:
    void CreateObject() override;
};
