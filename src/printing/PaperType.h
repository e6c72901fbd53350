#pragma once
// Paper types: a named paper of a named printer with its size and the card slots laid out on
// it; their stored record; the table of standard sheets; and the paper manager that maps the
// paper-type classes to the ids stored in design files.

#include "base/Coordinate.h"
#include "base/FloatGeometry.h"
#include "platform/ByteStream.h"
#include "platform/Cp932.h"
#include "platform/Exception.h"

#include <QPoint>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

class Canvas;
class I_GraphicsCanvas;

// The longest side a paper may have, in hundredths of a millimetre (10 m): stored sizes
// beyond it are refused, so that sums of a few lengths of one paper stay within 32 bits.
constexpr qint32 MaxPaperLength = 1000000;

// Raised by the paper manager and by the slot geometry.
VREL_DECLARE_EXCEPTION(EPaperDefException, Exception)

// Where a card slot lies on the paper, in hundredths of a millimetre: its rectangle, an inset
// applied on both sides horizontally and vertically, and four margins.
struct TLabelGeometry {
    qint32 x = 0;
    qint32 y = 0;
    qint32 width = 0;
    qint32 height = 0;
    qint32 insetX = 0;
    qint32 insetY = 0;
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;

    friend bool operator==(const TLabelGeometry&, const TLabelGeometry&) = default;
};

class TPaperType {
public:
    TPaperType() = default;
    virtual ~TPaperType() = default;
    TPaperType(const TPaperType&) = delete;
    TPaperType& operator=(const TPaperType&) = delete;

    // The number of card slots on one paper.
    virtual int GetLabelCount() const = 0;
    // A new, empty object of the same class.
    virtual std::unique_ptr<TPaperType> Create() const = 0;

    // Outlines of the slots on a canvas: origin in pixels, scale in pixels per 1/100 mm.
    virtual void DrawLabelFrames(Canvas& canvas, QPoint origin, bool landscape, TFloatPoint scale) const;
    // Copies names, size and flag; subclasses copy their own part (the other must be of the
    // same class then).
    virtual void Assign(const TPaperType& other);
    // The slot's rectangle, turned for landscape and mirrored as asked.
    virtual void GetLabelGeometry(int index, bool landscape, TLabelGeometry& geometry, bool mirrored) const = 0;
    // The whole record: id word, names, size and the subclass's part.
    virtual void WriteToStream(ByteStream& stream) const;
    // The record after its id word.
    virtual void ReadFromStream(ByteStream& stream);
    // Same names and size (subclasses also compare their own part).
    virtual bool Equals(const TPaperType& other) const;
    // The number added to the card index of a slot when cards are numbered for printing.
    virtual int GetSlotOrdinalOffset(int index) const = 0;
    // Crop marks around the slots (none here), added to a page recording; origin in mm.
    virtual void AddCropMarks(I_GraphicsCanvas& recorder, bool landscape, TFloatPoint origin, bool mirrored) const;
    // One print frame per slot, added to a page recording; origin in mm.
    virtual void AddPrintFrames(I_GraphicsCanvas& recorder, bool landscape, TFloatPoint origin, bool mirrored) const;

    std::unique_ptr<TPaperType> Clone() const;

    // The printer's paper form name.
    Cp932String PaperName;
    // The device name of the printer the paper type was chosen for.
    Cp932String Group;
    // Paper width (x) and height (y), portrait.
    TCoordPoint Size;
    // Kept in bit 0x10 of the stored id word.
    bool Flag = false;

protected:
    // The slot rectangle turned for landscape, then mirrored across the paper.
    void TurnGeometry(TLabelGeometry& geometry, bool landscape, bool mirrored) const;
};

// One card per paper, laid out on the printable rectangle.
class TOnePaperType : public TPaperType {
public:
    int GetLabelCount() const override { return 1; }
    std::unique_ptr<TPaperType> Create() const override;

    void DrawLabelFrames(Canvas& canvas, QPoint origin, bool landscape, TFloatPoint scale) const override;
    void Assign(const TPaperType& other) override;
    void GetLabelGeometry(int index, bool landscape, TLabelGeometry& geometry, bool mirrored) const override;
    void WriteToStream(ByteStream& stream) const override;
    void ReadFromStream(ByteStream& stream) override;
    bool Equals(const TPaperType& other) const override;
    int GetSlotOrdinalOffset(int) const override { return 0; }
    void AddCropMarks(I_GraphicsCanvas& recorder, bool landscape, TFloatPoint origin, bool mirrored) const override;
    void AddPrintFrames(I_GraphicsCanvas& recorder, bool landscape, TFloatPoint origin, bool mirrored) const override;

    // The printable rectangle turned for landscape (with the paper width) and then mirrored
    // (across the paper height when landscape, else its width).
    TCoordRect GetTurnedPrintableRect(bool landscape, bool mirrored) const;

    // Where the card lies on the paper (left-top, right-bottom), portrait.
    TCoordRect PrintableRect;
};

// A paper-type class as the paper manager registers it.
struct TPaperTypeClass {
    std::type_index type;
    std::unique_ptr<TPaperType> (*create)();

    template <class T>
    static TPaperTypeClass of()
    {
        return {typeid(T), [] { return std::unique_ptr<TPaperType>(new T); }};
    }
};

// One standard sheet size.
struct TDefaultPaper {
    Cp932String name;
    TCoordPoint size;
};

class TPaperManager {
public:
    TPaperManager();

    // Registers the classes (absent entries stay empty); entry i gets stream id i. A second
    // call raises EPaperDefException "Initialize".
    void Initialize(const std::vector<std::optional<TPaperTypeClass>>& classes, const std::vector<int>& values);
    bool IsInitialized() const { return m_initialized; }

    // The stream id of the object's class; an unregistered class raises EPaperDefException
    // "PaperTypeToNumber".
    int PaperTypeToNumber(const TPaperType& paperType) const;
    // The class registered under id, or nothing.
    std::optional<TPaperTypeClass> NumberToPaperType(int id) const;
    // The value registered with the class under id (0 when none).
    int NumberToValue(int id) const;

    // The nine standard sheets in table order.
    const std::vector<TDefaultPaper>& DefaultPapers() const { return m_defaultPapers; }

private:
    std::vector<TDefaultPaper> m_defaultPapers;
    std::vector<std::optional<TPaperTypeClass>> m_classes;
    std::vector<int> m_values;
    bool m_initialized = false;
};

TPaperManager& PaperManager();

// Registers the program's paper-type classes: ids 0 and 1 empty, TOnePaperType as id 2.
// Does nothing when the registry is filled already.
void RegisterPaperTypeClasses();

// Reads a whole paper-type record and answers a new object of the registered class. An id
// with no class registered raises the data-file error.
std::unique_ptr<TPaperType> ReadPaperType(ByteStream& stream);

// The position index of a label on a sheet of columns x rows labels for a sequence number:
// the low byte of mode turns the layout (0 as is, 1 turned; else Exception "NOT YET"), the
// high byte orders it (0 row by row, 1 column by column, else 0).
int MapLabelIndex(int columns, int rows, int sequence, int mode);
