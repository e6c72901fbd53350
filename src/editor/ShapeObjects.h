#pragma once
// Rectangles (square or rounded corners), ellipses and the base of the picture-like kinds,
// with the graphics elements through which they paint and print.

#include "base/GraphicsOpe.h"
#include "editor/ShapeProperties.h"

// A rounded rectangle in millimetres with its own copies of the line and fill it draws with.
// The stroke stays inside Box.
class TRectangleElement : public TGraphicsElement {
public:
    TRectangleElement(const TFloatRect& box, float roundX, float roundY, const TLineProperty& line,
                      const TFillProperty& fill, bool recording);
    void drawOn(I_GraphicsContext& context) override;
    void getDrawingBox(TFloatRect& box) const override { box = Box; }

    TFloatRect Box;
    float RoundX;
    float RoundY;
    TLineProperty Line;
    TFillProperty Fill;
    bool Recording;
};

class TEllipseElement : public TGraphicsElement {
public:
    TEllipseElement(const TFloatRect& box, const TLineProperty& line, const TFillProperty& fill, bool recording);
    void drawOn(I_GraphicsContext& context) override;
    void getDrawingBox(TFloatRect& box) const override { box = Box; }

    TFloatRect Box;
    TLineProperty Line;
    TFillProperty Fill;
    bool Recording;
};

// Flag, Rect, Line, Fill, Round. Also the base of the text kind. Takes no defaults itself.
class TDrawRectangle_Template : public TDrawRectShape {
public:
    TLineProperty& LineProperty() const { return static_cast<TLineProperty&>(GetProperty(m_line)); }
    TFillProperty& FillProperty() const { return static_cast<TFillProperty&>(GetProperty(m_fill)); }
    TRoundProperty& RoundProperty() const { return static_cast<TRoundProperty&>(GetProperty(m_round)); }

    void PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext* context) override;
    // which 0: the fill, which 1: the line.
    std::unique_ptr<TColorMemento> ChangeColor(quint32 colour, int which) override;
    void RestoreColor(const TColorMemento& memento, int which) override;

protected:
    TDrawRectangle_Template();

private:
    int m_line;
    int m_fill;
    int m_round;
};

class TDrawRectangle : public TDrawRectangle_Template {
public:
    TDrawRectangle();
    static const TDrawObjClass& ClassInfo();
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }
};

// Flag, Rect, Line, Fill.
class TDrawEllipse : public TDrawRectShape {
public:
    TDrawEllipse();
    static const TDrawObjClass& ClassInfo();
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }

    TLineProperty& LineProperty() const { return static_cast<TLineProperty&>(GetProperty(m_line)); }
    TFillProperty& FillProperty() const { return static_cast<TFillProperty&>(GetProperty(m_fill)); }

    void PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext* context) override;
    std::unique_ptr<TColorMemento> ChangeColor(quint32 colour, int which) override;
    void RestoreColor(const TColorMemento& memento, int which) override;

private:
    int m_line;
    int m_fill;
};

// The base of the picture-like kinds: a box that shows something with natural proportions.
class TDrawImage : public TDrawRectShape {
public:
    // True when the object asks to be resized proportionally.
    virtual bool KeepAspect() const = 0;
    // The natural size of the content in any unit; only the ratio is used.
    virtual void GetImageSize(int& width, int& height) const = 0;
    bool GetAspectSize(int& width, int& height) const override;

protected:
    TDrawImage() = default;
};

// Edge mask of a grab handle: which edges of the box it moves.
enum TEdgeMask { emLeft = 1, emTop = 2, emRight = 4, emBottom = 8 };

// Resizes rect so that it keeps the proportions imageWidth : imageHeight while the edges of
// the mask follow the mouse (1/100 mm); edges outside the mask stay where they are.
void ProportionalResize(TCoordRect& rect, int edges, const QPoint& mouse, int imageWidth, int imageHeight);
