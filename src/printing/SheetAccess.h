#pragma once
// What the printing dialogs need of the open design and of the program around it: the
// current sheet's paper type, sides and printing settings, a print document of it, which side
// the card editor shows, a new sheet from a paper type, and a change of paper type. The
// document library implements it over the editing unit and the sheet manager.

#include "base/Coordinate.h"

#include <QString>
#include <memory>

class I_PrintDocument;
class I_SheetLayout;
class TPaperType;
class TPrintingInfo;

// Design flags as the paper dialog hands them on: the third byte is 1 for a two-sided design.
constexpr qint32 DesignFlagTwoSided = 0x00010000;

class SheetAccess {
public:
    virtual ~SheetAccess() = default;

    // True while a sheet is open; the operations on the current sheet need one.
    virtual bool hasSheet() const = 0;
    virtual const TPaperType& paperType() const = 0;
    // The card's printable rectangle on the paper (hundredths of a millimetre, portrait).
    virtual TCoordRect printableRect() const = 0;
    virtual bool hasBackSide() const = 0;
    // The sheet turned a quarter (its paper lies landscape).
    virtual bool isLandscape() const = 0;
    virtual TPrintingInfo& printingInfo() = 0;
    virtual const I_SheetLayout& layout() const = 0;
    // A new print document of the current sheet.
    virtual std::shared_ptr<I_PrintDocument> printDocument() = 0;
    // True when the card editor shows a front card (or no card at all).
    virtual bool editorShowsFront() const = 0;
    // The design's name as the user knows it (its file name without folder and extension).
    virtual QString title() const { return QString(); }

    // Makes a new sheet of the installed sheet class on the paper type with the design flags
    // and hands it to the program.
    virtual void newSheet(std::unique_ptr<TPaperType> paperType, qint32 flags) = 0;
    // Puts the paper type under the current sheet with the design flags.
    virtual void changePaperType(std::unique_ptr<TPaperType> paperType, qint32 flags) = 0;
};
