#pragma once
// The drawing objects of the benchmarks' busy cards: plain filled boxes and photos drawn
// through their picture, registered with the group kind under ids 0, 1 and 2.

#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/DrawObject.h"
#include "Hyper/Illust.h"
#include "platform/Canvas.h"

namespace benchsupport {

// A filled box.
class BenchBox : public TDrawRectShape {
public:
    qint32 colour = 0x3060C0;
    static const TDrawObjClass& ClassInfo()
    {
        static const TDrawObjClass info{"BenchBox", []() -> std::unique_ptr<TDrawObject> { return std::make_unique<BenchBox>(); }};
        return info;
    }
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }
    void PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext*) override
    {
        TFloatRect box = Rect().GetMillimeters();
        OffsetFloatRect(box, placement.left, placement.top);
        canvas.addElement(std::make_unique<TColorElement>(box, quint32(colour)));
    }
};

// A photo drawn through its picture.
class BenchPhoto : public TDrawRectShape {
public:
    std::shared_ptr<I_Illust> picture;
    static const TDrawObjClass& ClassInfo()
    {
        static const TDrawObjClass info{"BenchPhoto", []() -> std::unique_ptr<TDrawObject> { return std::make_unique<BenchPhoto>(); }};
        return info;
    }
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }
    void PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext*) override
    {
        TFloatRect box = Rect().GetMillimeters();
        OffsetFloatRect(box, placement.left, placement.top);
        if (picture)
            canvas.addElement(std::make_unique<TRefGraphicElement>(box, 0, picture));
    }
};

// The program's identity and the three kinds, once the application exists.
inline void RegisterBenchObjects()
{
    SetProgramIdentity();
    DrawObjManager().Initialize({&TDrawGroup::ClassInfo(), &BenchBox::ClassInfo(), &BenchPhoto::ClassInfo()},
                                {QStringLiteral("グループ"), QStringLiteral("箱"), QStringLiteral("写真")});
}

} // namespace benchsupport
