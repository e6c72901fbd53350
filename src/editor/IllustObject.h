#pragma once
// The picture object: an illustration stretched into its box, optionally drawn with the
// picture's transparent colour left out and optionally resized proportionally. One picture
// may be shown by several objects; a file or clipboard block stores it once.
//
// Record of the picture property (little-endian):
//   word flags: bit 0 no picture (nothing follows), bit 1 shared (a word index into the
//               shared list follows), bit 2 Transparent, bit 3 KeepAspect
//   otherwise the illustration's own record

#include "Hyper/Illust.h"
#include "editor/RectShapeTools.h"
#include "editor/ShapeObjects.h"

#include <memory>

namespace IllustTexts {
inline QString getFlavorObject() { return QStringLiteral("getFlavorObject"); }
}

class TIllustProperty : public TObjProperty {
public:
    std::shared_ptr<I_Illust> Illust;
    bool Transparent = false;
    bool KeepAspect = true;

    static const TPropertyClass& ClassInfo();
    const TPropertyClass& GetClass() const override { return ClassInfo(); }
    // Shares the other property's picture and copies both flags.
    void Assign(const TObjProperty& source) override;
    // The picture drops its display cache.
    void Release() override;
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared) override;
    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const override;

    // Takes another picture (or none); Transparent then follows what the picture can do.
    void SetIllust(std::shared_ptr<I_Illust> illust);
    // Loads a picture file and takes it; load errors propagate.
    void LoadFromFile(const QString& fileName);

    void GetDataFlavors(std::vector<TDataFlavor*>& flavors) const;
    void SetFlavorObject(TDataFlavor& flavor, std::unique_ptr<TFlavorData> data);
    // Without a picture raises EObjPropertyException "getFlavorObject".
    std::unique_ptr<TFlavorData> GetFlavorObject(TDataFlavor& flavor) const;
};

// Flag, Rect, IllustProperty.
class TDrawIllust : public TDrawImage {
public:
    TDrawIllust();
    static const TDrawObjClass& ClassInfo();
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }

    TIllustProperty& IllustProperty() const { return static_cast<TIllustProperty&>(GetProperty(m_illust)); }

    void PrintOn(I_GraphicsCanvas& canvas, const TFloatRect& placement, TDrawingContext* context) override;
    bool KeepAspect() const override { return IllustProperty().KeepAspect; }
    // The picture's size in pixels; (0, 0) without one.
    void GetImageSize(int& width, int& height) const override;

    void GetDataFlavors(std::vector<TDataFlavor*>& flavors) const override;
    void SetFlavorObject(TDataFlavor& flavor, std::unique_ptr<TFlavorData> data) override;
    std::unique_ptr<TFlavorData> GetFlavorObject(TDataFlavor& flavor) const override;

private:
    int m_illust;
};

// Lets the user choose a picture. The application supplies it.
class I_IllustSelector {
public:
    virtual ~I_IllustSelector() = default;
    // The picture chosen, or nothing when cancelled; keepAspect says whether the picture's
    // proportions are to be kept.
    virtual std::shared_ptr<I_Illust> SelectIllust(bool& keepAspect) = 0;
};

// The plug-ins of the picture object.
class TDrawIllustPlugins {
public:
    I_IllustSelector* Selector() const { return m_selector.get(); }
    void SetSelector(std::shared_ptr<I_IllustSelector> selector) { m_selector = std::move(selector); }

private:
    std::shared_ptr<I_IllustSelector> m_selector;
};

TDrawIllustPlugins& DrawIllustPlugins();

// Drags out the box, then asks the selector for the picture. When the proportions are to be
// kept the box shrinks to them, centred in the dragged one.
class TDrawIllustCreator : public TDrawRectShapeCreator {
protected:
    void CreateObject() override;
};
