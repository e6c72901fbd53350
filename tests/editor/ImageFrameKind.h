#pragma once
// A picture-like kind for the editor's tests: a frame with a natural size that may ask to keep
// its proportions, and that takes a picture handed over from the clipboard.

#include "document/OleTransfer.h"
#include "editor/ShapeObjects.h"
#include "platform/Graphic.h"

class TTestImageFrame : public TDrawImage {
public:
    static const TDrawObjClass& ClassInfo()
    {
        static const TDrawObjClass info{"TTestImageFrame",
                                        []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TTestImageFrame>(); }};
        return info;
    }
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }

    bool KeepAspect() const override { return keep; }
    void GetImageSize(int& width, int& height) const override
    {
        width = imageWidth;
        height = imageHeight;
    }
    void PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext*) override
    {
        TFloatRect box = Rect().GetMillimeters();
        OffsetFloatRect(box, placement.left, placement.top);
        canvas.addElement(std::make_unique<TRectangleElement>(box, 0.0f, 0.0f, TLineProperty(), TFillProperty(),
                                                              canvas.isRecording()));
    }
    // A picture read from the clipboard becomes the frame's content and gives its size.
    void SetFlavorObject(TDataFlavor& flavor, std::unique_ptr<TFlavorData> data) override
    {
        auto* graphic = dynamic_cast<TGraphicData*>(data.get());
        if (!graphic || !graphic->graphic) {
            TDrawImage::SetFlavorObject(flavor, std::move(data));
            return;
        }
        picture = std::move(graphic->graphic);
        imageWidth = picture->GetWidth();
        imageHeight = picture->GetHeight();
        takenFrom = &flavor;
    }
    void Assign(const TDrawObject& source, bool attributesOnly) override
    {
        TDrawImage::Assign(source, attributesOnly);
        if (const auto* other = dynamic_cast<const TTestImageFrame*>(&source); other && !attributesOnly) {
            keep = other->keep;
            imageWidth = other->imageWidth;
            imageHeight = other->imageHeight;
        }
    }

    bool keep = true;
    int imageWidth = 0;
    int imageHeight = 0;
    std::unique_ptr<Graphic> picture;
    TDataFlavor* takenFrom = nullptr;
};
