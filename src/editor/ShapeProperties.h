#pragma once
// The property objects of the shape kinds: fill, line, corner rounding, the two end points of
// a line and its arrow heads, with their stream records and the colour changes that the
// editor's colour buttons make (undone through a memento).

#include "document/DrawObject.h"
#include "document/ObjProperty.h"

class I_GraphicsContext;

// The colour value that stands for "no colour" when a colour is applied.
inline constexpr quint32 NoneColor = 0x1FFFFFFF;

// Brush styles of a fill, in the order of the platform's brush styles.
enum TFillStyle : quint8 { fsSolid, fsClear, fsHorizontal, fsVertical, fsFDiagonal, fsBDiagonal, fsCross, fsDiagCross };
// Pen styles of a line.
enum TLineStyle : quint8 { lsSolid, lsDash, lsDot, lsDashDot, lsDashDotDot, lsClear };

class TFillColorUndoInfo : public TColorMemento {
public:
    qint32 Color = 0;
    quint8 Kind = 0;
    quint8 Style = 0;
};

class TLineColorUndoInfo : public TColorMemento {
public:
    qint32 Color = 0;
    quint8 Style = 0;
};

// Record: word 0, word Kind, word Style, int32 Color, int32 EndColor, word GradPattern.
class TFillProperty : public TObjProperty {
public:
    quint8 Kind = 0;          // 0 plain brush, 1 gradient
    quint8 Style = fsClear;   // brush style
    qint32 Color = 0xFFFFFF;  // brush colour, start colour of a gradient
    qint32 EndColor = 0;      // end colour of a gradient
    quint8 GradPattern = 0;   // gradient pattern 0-5

    static const TPropertyClass& ClassInfo();
    const TPropertyClass& GetClass() const override { return ClassInfo(); }
    void Assign(const TObjProperty& source) override;
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared) override;
    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const override;

    // Fields as drawing uses them: a value past the table stands for the default.
    bool IsGradient() const { return EnumForUse(Kind, 2, 0) == 1; }
    int StyleForUse() const { return EnumForUse(Style, 8, fsClear); }
    int PatternForUse() const { return EnumForUse(GradPattern, 6, 0); }

    void SetupBrush(I_GraphicsContext& context) const;
    // Applies a colour (NoneColor: no fill) and turns a gradient into a plain fill.
    std::unique_ptr<TFillColorUndoInfo> SetColor(quint32 colour);
    void RestoreColor(const TFillColorUndoInfo& memento);
};

// Record: word 0, Width as a length record, word Style, int32 Color.
class TLineProperty : public TObjProperty {
public:
    qint32 Color = 0;
    quint8 Style = lsSolid;
    TCoordValue Width{1};

    static const TPropertyClass& ClassInfo();
    const TPropertyClass& GetClass() const override { return ClassInfo(); }
    void Assign(const TObjProperty& source) override;
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared) override;
    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const override;

    int StyleForUse() const { return EnumForUse(Style, 6, lsSolid); }
    bool IsPresent() const { return StyleForUse() != lsClear; }

    // Sets the canvas pen for the line (and a clear brush). Dashed lines are one pixel wide;
    // a solid line is at least one pixel wide unless its width is zero, when it is not drawn.
    void SetupPen(I_GraphicsContext& context) const;
    // Applies a colour (NoneColor: no line).
    std::unique_ptr<TLineColorUndoInfo> SetColor(quint32 colour);
    void RestoreColor(const TLineColorUndoInfo& memento);
};

// Record: word Independent (bit 0 kept), Radius as a point record. No leading reserved word.
class TRoundProperty : public TObjProperty {
public:
    TCoordPoint Radius;        // corner ellipse size in 1/100 mm
    bool Independent = false;  // false: the editor keeps x and y equal

    static const TPropertyClass& ClassInfo();
    const TPropertyClass& GetClass() const override { return ClassInfo(); }
    void Assign(const TObjProperty& source) override;
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared) override;
    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const override;
};

// The end points of a line in 1/100 mm. Geometry, so never copied as a default attribute.
// Record: word 0, StartPoint record, EndPoint record.
class TStEdProperty : public TGeometryProperty {
public:
    TCoordPoint StartPoint;
    TCoordPoint EndPoint;

    static const TPropertyClass& ClassInfo();
    const TPropertyClass& GetClass() const override { return ClassInfo(); }
    void Assign(const TObjProperty& source) override;
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared) override;
    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const override;

    // 0 start x, 1 start y, 2 end x, 3 end y; other indexes raise
    // EObjPropertyException "TStEdProperty.GetCoordinates".
    TCoordValue& GetCoordinates(int index);
};

// Arrow heads of a line. Record: word 0, ArrowSize as a length record, word ArrowAngle,
// word ArrowType.
class TArrowProperty : public TObjProperty {
public:
    TCoordValue ArrowSize{100};  // barb length, 1/100 mm
    quint8 ArrowAngle = 30;      // degrees between barb and line
    quint8 ArrowType = 0;        // 0 none, 1 start, 2 end, 3 both

    static const TPropertyClass& ClassInfo();
    const TPropertyClass& GetClass() const override { return ClassInfo(); }
    void Assign(const TObjProperty& source) override;
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared) override;
    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const override;

    bool AtStart() const { return ArrowType == 1 || ArrowType == 3; }
    bool AtEnd() const { return ArrowType == 2 || ArrowType == 3; }
};
