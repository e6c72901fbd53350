// The printing dialogs' view of the open design over the editing unit and the sheet manager.

#include "document/CardObject.h"
#include "document/EditingSheetAccess.h"
#include "document/SheetPrintDocument.h"
#include "printing/PrintingInfo.h"

#include <gtest/gtest.h>

namespace {

// The two callbacks do nothing, since these tests look only at answers and not at notifications.
class Unit : public TEditingUnit {
public:
    void EditingStateChanged() override {}
    void ShowCardEditor() override {}
};

// Lengths are in hundredths of a millimetre: a width of 9100 is 91 mm.
std::unique_ptr<TOnePaperType> card(qint32 w, qint32 h, TCoordRect printable)
{
    auto t = std::make_unique<TOnePaperType>();
    t->Group = Cp932String::fromAscii("Office");
    t->PaperName = Cp932String::fromAscii("Card");
    t->Size = TCoordPoint(w, h);
    t->PrintableRect = printable;
    return t;
}

TEST(EditingSheetAccess, AnswersForTheCurrentSheet)
{
    Unit unit;
    TEditingSheetAccess access(unit, {});
    EXPECT_FALSE(access.hasSheet());
    // Without a sheet the question is refused, so callers ask hasSheet() first.
    EXPECT_THROW(access.paperType(), EEditingUnitException);

    TSheetObject sheet;
    TSheetOptions options;
    options.BackSide = true;
    sheet.NewType(card(9100, 5500, TCoordRect(300, 250, 8800, 5250)), options);
    unit.SetSheet(&sheet);
    ASSERT_TRUE(access.hasSheet());
    EXPECT_TRUE(access.hasBackSide());
    EXPECT_TRUE(access.printableRect().IsEqual(TCoordRect(300, 250, 8800, 5250)));
    // The address is compared: changes made through the access object must reach the sheet's own
    // settings.
    EXPECT_EQ(&access.printingInfo(), &sheet.GetPrintingInfo());
    EXPECT_EQ(access.printDocument()->GetPaperSize().x, 91.0f);

    // The side the editor shows.
    unit.SetCard(nullptr);
    EXPECT_TRUE(access.editorShowsFront());
    unit.SetCard(sheet.FrontCards()[0].get());
    EXPECT_TRUE(access.editorShowsFront());
    unit.SetCard(sheet.BackCards()[0].get());
    EXPECT_FALSE(access.editorShowsFront());
    // The sheet was declared after the unit and is destroyed before it, so it is detached here.
    unit.SetSheet(nullptr);
}

TEST(EditingSheetAccess, DesignFlagsChooseTheSides)
{
    struct Case {
        qint32 flags;
        bool backSide;
    };
    // Bits 16 to 23 decide: 0x00FF0000 sets all of them and gives a back side, while 0x0100FFFF
    // sets only bits outside that range and gives none.
    for (const Case& c : std::vector<Case>{{0, false}, {DesignFlagTwoSided, true}, {0x00FF0000, true}, {0x0100FFFF, false}}) {
        // A new sheet of the installed class.
        std::unique_ptr<TSheetObject> made;
        Unit unit;
        // The handler receives ownership of the new sheet; moving it into made keeps it alive for
        // the checks.
        TEditingSheetAccess access(unit, [&](std::unique_ptr<TSheetObject> s) { made = std::move(s); });
        access.newSheet(card(21000, 29700, TCoordRect(500, 500, 20500, 29200)), c.flags);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->BackSide, c.backSide) << c.flags;
        EXPECT_EQ(made->GetPaperType().Size.GetX().GetValue(), 21000);

        // The open sheet changes paper and keeps its other options.
        TSheetObject sheet;
        TSheetOptions options;
        // Starts from the opposite setting, so that the change of paper has to add or remove the
        // back cards in every case.
        options.BackSide = !c.backSide;
        options.Rotation = 1;
        sheet.NewType(card(9100, 5500, TCoordRect(0, 0, 9100, 5500)), options);
        unit.SetSheet(&sheet);
        access.changePaperType(card(14800, 10000, TCoordRect(100, 100, 14700, 9900)), c.flags);
        EXPECT_EQ(sheet.BackSide, c.backSide) << c.flags;
        EXPECT_EQ(sheet.Rotation, 1);
        EXPECT_EQ(sheet.GetPaperType().Size.GetX().GetValue(), 14800);
        EXPECT_EQ(sheet.BackCards().empty(), !c.backSide);
        unit.SetSheet(nullptr);
    }
}

} // namespace
