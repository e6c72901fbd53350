#pragma once
// Card faces: an ordered list of drawing objects (index 0 front-most) over a background.
// TCardData holds the objects and the background; TCardObject is a card face of a sheet,
// with its listeners (the card editor), its undo history, the entry points through which
// every change becomes one undoable operation, and its stream record:
//
//   card face    word 0 (read and skipped), background record, word object count,
//                one drawing-object record per object, index 0 first
//   background   word: kind in bits 0-1 (0 none, 1 colour, 2 picture), bit 15 = printed;
//                kind 1: int32 colour 0x00BBGGRR; kind 2: the picture record

#include "base/Coordinate.h"
#include "base/GraphicsOpe.h"
#include "base/ProgramIdentity.h"
#include "Hyper/Illust.h"
#include "document/DrawObject.h"
#include "printing/PaperType.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TPerformer;
class TObjOperation;

VREL_DECLARE_EXCEPTION(ECardObjectException, Exception)

namespace CardTexts {
inline QString copyFaceQuestion()
{
    return CardWord + QStringLiteral("面を複写します\r複写先の") + CardWord + QStringLiteral("をクリアしてから複写しますか？");
}
inline QString mixedLockQuestion()
{
    return QStringLiteral("ロック状態のものとそうでないものがあります\rグループ化後もロック状態にしますか？");
}
}

// Told about every change of a card (the card editor is one).
class I_CardListener {
public:
    virtual ~I_CardListener() = default;
    virtual void CardChanged() = 0;                     // repaint the whole card
    virtual void ObjectChanged(TDrawObject* object) = 0; // repaint that object's area
    virtual void ClearSelection() = 0;                  // before objects are added or removed
    virtual void AddSelection(TDrawObject* object) = 0; // after an object entered the card
    virtual void UpdateSelection() = 0;                 // handles follow moved or changed objects
    virtual void Refresh() = 0;                         // full refresh
};

// A listener that answers nothing; listeners override what they need.
class TCardAdapter : public I_CardListener {
public:
    void CardChanged() override {}
    void ObjectChanged(TDrawObject*) override {}
    void ClearSelection() override {}
    void AddSelection(TDrawObject*) override {}
    void UpdateSelection() override {}
    void Refresh() override {}
};

// What a card needs to know of the sheet it lies on.
class I_CardSheet {
public:
    virtual ~I_CardSheet() = default;
    // The card's slot on the paper (size, insets, margins) in 1/100 mm.
    virtual TLabelGeometry GetCardObjectGeometry(const TCardObject& card) const = 0;
    virtual bool IsGridShown() const = 0;
    // The stored pitch in 1/100 mm (may be zero or negative in a damaged file).
    virtual qint32 GetGridPitch() const = 0;
    // 0 dots at the intersections, otherwise dotted lines.
    virtual int GetGridStyle() const = 0;
    // True when the paper carries a single card (its printable rectangle is then outlined).
    virtual bool IsSingleCardPaper() const = 0;
    // The paper type's printable rectangle in 1/100 mm.
    virtual TCoordRect GetPrintableRect() const = 0;
    // True when the sheet is turned (the printable outline then exchanges its coordinates).
    virtual bool IsRotated() const = 0;
};

// The picture of a card background: an illustration, shared by the background, its clones
// and the print elements.
using TCardPictureRef = std::shared_ptr<I_Illust>;

// The background of a card face: nothing, a colour or a picture, with a print flag.
class TCardBackImage {
public:
    enum Kind { KindNone = 0, KindColor = 1, KindPicture = 2 };

    TCardBackImage() = default;
    virtual ~TCardBackImage() = default;

    int GetKind() const { return m_kind; }
    bool IsEmpty() const { return m_kind == KindNone; }
    quint32 GetColor() const { return m_color; }
    const TCardPictureRef& GetIllust() const { return m_picture; }
    bool GetPrint() const { return m_print; }
    void SetPrint(bool print) { m_print = print; }

    // A new background of the card manager's class assigned from this one.
    std::unique_ptr<TCardBackImage> Clone() const;
    virtual void Assign(const TCardBackImage& source);
    void Clear();
    void SetColor(quint32 color);
    // A picture makes a picture background, null makes an empty one.
    void SetIllust(TCardPictureRef picture);
    // None fills the rectangle with white, a colour with the colour, a picture is drawn
    // into it whole.
    void Paint(Canvas& canvas, const TRect& rect) const;
    void ReleaseCache();
    void SaveToStream(ByteStream& stream) const;
    // A kind of 3 raises EDataFileException "TCardBackImage.LoadFromStream"; a damaged
    // picture raises the picture's error. The background is unchanged when it raises.
    void LoadFromStream(ByteStream& stream);

private:
    int m_kind = KindNone;
    quint32 m_color = 0;
    TCardPictureRef m_picture;
    bool m_print = true;
};

// The objects of a card face (owned) and its background (owned).
class TCardData {
public:
    TCardData();
    virtual ~TCardData();
    TCardData(const TCardData&) = delete;
    TCardData& operator=(const TCardData&) = delete;

    const TOwnedDrawObjList& Objects() const { return m_objects; }
    int ObjectCount() const { return m_objects.Count(); }
    TDrawObject* GetObject(int index) const { return m_objects[index]; }
    int IndexOfObject(const TDrawObject* object) const { return m_objects.IndexOf(object); }

    TCardBackImage& GetBackImage() const { return *m_back; }
    // Copies the given background; null empties it.
    void SetBackImage(const TCardBackImage* background);

    // Release of every object, then the background's cache.
    void ReleaseCaches();

    // Paints the background into the device rectangle; a picture is widened by the bleed
    // offsets (each added to its edge). flag: paint the printed look.
    virtual void PaintBackground(const TCoordSystem& system, Canvas& canvas, bool flag, const TRect& bleed,
                                 const TRect& rect);
    // Paints the objects, the back-most first, through a sink with the device origin. With a
    // clip rectangle (device pixels) only the objects whose repaint area meets it are drawn.
    void PaintObjects(const TCoordSystem& system, Canvas& canvas, TDrawingContext* context, const TRect* clip,
                      const QPoint& origin);
    // The print display list of the card: the background over backBox when it is printed, then
    // every object that is printed, the back-most first.
    void EmitPrintElements(I_GraphicsCanvas& recorder, const TFloatRect& placement, TDrawingContext* context,
                           const TFloatRect& backBox);

    // Low-level list changes used by the undo operations and by reading.
    void InsertObject(int index, std::unique_ptr<TDrawObject> object) { m_objects.Insert(index, std::move(object)); }
    std::unique_ptr<TDrawObject> ExtractObject(const TDrawObject* object) { return m_objects.Extract(object); }
    // Puts a background in place of the card's and answers the one it replaced.
    std::unique_ptr<TCardBackImage> ExchangeBackImage(std::unique_ptr<TCardBackImage> background);

protected:
    TOwnedDrawObjList m_objects;
    std::unique_ptr<TCardBackImage> m_back;
};

class TCardObject : public TCardData {
public:
    explicit TCardObject(I_CardSheet* sheet);
    ~TCardObject() override;

    I_CardSheet* GetSheet() const { return m_sheet; }
    TExtensionList& GetExtensions() { return m_extensions; }
    // The card's slot on its sheet; a card without a sheet raises ECardObjectException.
    TLabelGeometry GetGeometry() const;
    bool IsModified() const;
    TPerformer& GetPerformer() const { return *m_performer; }

    void AddListener(I_CardListener* listener);
    void RemoveListener(I_CardListener* listener);
    void NotifyCardChanged();
    void NotifyObjectChanged(TDrawObject* object);
    void NotifyClearSelection();
    void NotifyAddSelection(TDrawObject* object);
    void NotifyUpdateSelection();
    void NotifyRefresh();

    void SaveToStream(ByteStream& stream, TSharedItemList* shared) const;
    void LoadFromStream(ByteStream& stream, TSharedItemList* shared);

    // The card face in the editor: rect is the device area of the card (its left-top is the
    // card's origin). flag: the printed look (no grid, no frame, background always painted).
    void PaintBackground(const TCoordSystem& system, Canvas& canvas, bool flag, const TRect& bleed,
                         const TRect& rect) override;
    // Emits the card into one slot of a page: the card clipped to its margins, placed at the
    // slot, and, with frame set, the outline of the slot less its insets.
    void EmitCardElements(I_GraphicsCanvas& recorder, const TLabelGeometry& geometry, TDrawingContext* context,
                          bool frame, const TFloatRect& backBox);

    // Change entry points: each performs one undoable operation.
    void AddObject(std::unique_ptr<TDrawObject> object);
    void AddObjects(std::vector<std::unique_ptr<TDrawObject>> objects);
    void MoveObjects(const TDrawObjList& list, qint32 dx, qint32 dy, bool mayExtend);
    void UpObjects(const TDrawObjList& list);
    void DownObjects(const TDrawObjList& list);
    void GroupObjects(const TDrawObjList& list);
    void UnGroupObject(TDrawGroup* group);
    void DeleteObjects(const TDrawObjList& list);
    void LockObjects(const TDrawObjList& list);
    void UnlockObjects(const TDrawObjList& list);
    // Modes: 0 left, 1 right, 2 top, 3 bottom, 4 distribute horizontally, 5 vertically,
    // 6 centre vertically, 7 centre horizontally.
    void ArrangeObjects(const TDrawObjList& list, int mode);
    void ChangeColor(const TDrawObjList& list, quint32 colour, int which);
    void ChangeProperties(TDrawObject* object, const TObjProperty& property);
    void ChangeProperties(TDrawObject* object, const std::vector<const TObjProperty*>& properties);
    void ChangeOneProperty(const TDrawObjList& list, const TObjProperty& values, const QStringList& fieldNames);
    void ChangeBackImage(const TCardBackImage* background);
    // Copies another face onto this one as one undo step (asks whether to clear first).
    void CopyCardFace(const TCardData& source, const TLabelGeometry* sourceGeometry);

private:
    void perform(std::unique_ptr<TObjOperation> operation);
    void paintGrid(const TCoordSystem& system, Canvas& canvas, const TLabelGeometry& geometry, const QPoint& origin);

    TExtensionList m_extensions;
    I_CardSheet* m_sheet;
    std::vector<I_CardListener*> m_listeners;
    std::unique_ptr<TPerformer> m_performer;
};

// A solid fill of a colour over its box, without outline.
class TColorElement : public TRectGraphicsElement {
public:
    TColorElement(const TFloatRect& box, quint32 color) : TRectGraphicsElement(box), m_color(color) {}
    void drawOn(I_GraphicsContext& context) override;

private:
    quint32 m_color;
};

// A one-pixel solid black outline of its box, without fill.
class TCardFrameGraphicsElement : public TRectGraphicsElement {
public:
    using TRectGraphicsElement::TRectGraphicsElement;
    void drawOn(I_GraphicsContext& context) override;
};

// Makes the cards and backgrounds of sheets; the application may install descendants.
class TCardManager {
public:
    std::function<std::unique_ptr<TCardObject>(I_CardSheet*)> CardClass = [](I_CardSheet* sheet) {
        return std::make_unique<TCardObject>(sheet);
    };
    std::function<std::unique_ptr<TCardBackImage>()> BackImageClass = [] { return std::make_unique<TCardBackImage>(); };
};

TCardManager& CardManager();

// A list of cards that owns them.
using TCardObjList = std::vector<std::unique_ptr<TCardObject>>;
