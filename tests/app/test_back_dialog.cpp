// The background dialog: thumbnails of the design folder's pattern files, left clicks for the
// front and right clicks for the back of two-sided designs, colours from swatches and the colour
// dialog, and OK as an undoable change of the first cards.

#include "app/BackDialog.h"
#include "base/ProgramIdentity.h"
#include "controls/ColorDialogRun.h"
#include "controls/WinPaintBox.h"
#include "document/Operation.h"
#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"
#include "platform/CustomColorFile.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The first three belong to a.DY$, b.DY$ and c.DY$ in the order the dialog lists them, the fourth
// to p.DT$. None is white, because a white box stands for a file that could not be read.
const QColor patternColours[] = {QColor(200, 30, 30), QColor(30, 160, 30), QColor(30, 30, 200), QColor(200, 200, 0)};

// Gives each test a fresh folder of designs and a sheet to open the dialog on, with helpers that
// wait for the thumbnails and click like a user.
class BackDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramIdentity();
        RegisterPaperTypeClasses();
        // The sheet class belongs to the shared manager and outlives the test. TearDown puts
        // TSheetObject back, or later tests in the same program would run with this class.
        SheetManager().SetSheetClass<TVrelSheetObject>();
        folder = testsupport::freshDir(QStringLiteral("designs"));
        // Landscape designs in three colours, one portrait design, one file that is no picture.
        writePattern(QStringLiteral("a.DY$"), QSize(90, 54), patternColours[0]);
        writePattern(QStringLiteral("b.DY$"), QSize(90, 54), patternColours[1]);
        writePattern(QStringLiteral("c.DY$"), QSize(90, 54), patternColours[2]);
        writePattern(QStringLiteral("p.DT$"), QSize(54, 90), patternColours[3]);
        // The name sorts after the three real pictures, so this file lands in landscape box 3.
        QFile junk(folder + QStringLiteral("/d.DY$"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture at all");
        junk.close();
        SetCustomColorFolder(testsupport::freshDir(QStringLiteral("colours")));
    }
    void TearDown() override { SheetManager().SetSheetClass<TSheetObject>(); }

    void writePattern(const QString& name, QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        // The format is named because the endings DY$ and DT$ tell QImage nothing about it.
        ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name, "BMP"));
    }

    std::unique_ptr<TSheetObject> makeSheet(bool twoSided)
    {
        auto sheet = std::make_unique<TSheetObject>();
        auto paper = std::make_unique<TOnePaperType>();
        paper->Size = TCoordPoint(9100, 5500);
        // The printable part leaves 300 units free at the left and right and 250 at the top and
        // bottom.
        paper->PrintableRect = TCoordRect(300, 250, 8800, 5250);
        TSheetOptions options;
        options.BackSide = twoSided;
        sheet->NewType(std::move(paper), options);
        sheet->BackSide = twoSided;
        // Building the sheet must not count as a change, since the tests read IsModified to see
        // what the dialog did.
        sheet->ResetModified();
        return sheet;
    }

    // Waits until the dialog's thumbnails are all made and shown.
    static void waitIdle(TBackDialog& dialog)
    {
        QElapsedTimer timer;
        timer.start();
        // The time limit turns a thumbnail that never comes into a failed expectation instead of a
        // test that hangs.
        while (dialog.ThumbnailsPending() && timer.elapsed() < 20000)
            QTest::qWait(5);
        QApplication::processEvents();
    }

    static void click(QWidget* widget, Qt::MouseButton button)
    {
        // The click goes to the window at the widget's place, so Qt finds the target as it does
        // for a real mouse, and a hidden widget is not hit. The window must have been shown
        // before, as it has no handle until then.
        QTest::mouseClick(widget->window()->windowHandle(), button, {}, widget->mapTo(widget->window(), QPoint(5, 5)));
    }

    static QColor previewCentre(TBackDialog& dialog, bool back)
    {
        const QImage image = (back ? dialog.WrongPreview() : dialog.RightPreview())->grab().toImage();
        // The centre of the card's rectangle lies clear of the border drawn around it.
        return image.pixelColor(dialog.PreviewBox(back).center());
    }

    QString folder;
    // Errors would otherwise open message boxes.
    ScriptedUserPrompts prompts;
};

TEST_F(BackDialogTest, ThumbnailsShowThePatternFilesAndRepaintsDecodeNothing)
{
    // The dialog works on a plain pointer to the sheet. Declared first, the sheet is destroyed
    // after the dialog.
    auto sheet = makeSheet(false);
    TBackDialog dialog(sheet.get(), folder);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    waitIdle(dialog);

    // The junk file is listed too: files are chosen by name, and whether one is a picture shows
    // only when it is decoded.
    EXPECT_EQ(dialog.Files(0), (std::vector<QString>{QStringLiteral("a.DY$"), QStringLiteral("b.DY$"),
                                                     QStringLiteral("c.DY$"), QStringLiteral("d.DY$")}));
    EXPECT_EQ(dialog.Files(1), std::vector<QString>{QStringLiteral("p.DT$")});
    EXPECT_TRUE(dialog.HScrollbar()->isVisible());
    EXPECT_FALSE(dialog.VScrollbar()->isVisible());
    // Four files fit into the nine landscape boxes, so there is nothing to scroll.
    EXPECT_EQ(dialog.HScrollbar()->maximum(), 0);

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TWinPaintBox* box = dialog.LandscapeBox(i);
        // The expected picture comes from the thumbnail maker itself at the box's size, so this
        // compares only what the box shows. The colour check after it makes sure that the maker's
        // picture is right as well.
        const QImage expected = TThumbnailMaker::MakeThumbnail(folder + QLatin1Char('/') + dialog.Files(0)[size_t(i)], box->size());
        // Images of different formats do not compare equal, so the grabbed one is converted first.
        EXPECT_EQ(box->grab().toImage().convertToFormat(QImage::Format_RGB32), expected);
        EXPECT_EQ(expected.pixelColor(expected.rect().center()), patternColours[i]);
    }
    // The file that is no picture shows a white box; boxes beyond the files show nothing.
    const QImage junk = dialog.LandscapeBox(3)->grab().toImage();
    EXPECT_EQ(junk.pixelColor(junk.rect().center()), QColor(Qt::white));
    const QImage beyond = dialog.LandscapeBox(4)->grab().toImage();
    EXPECT_NE(beyond.pixelColor(beyond.rect().center()), QColor(Qt::white));

    // Repainting, and opening the dialog again, read no file.
    TThumbnailMaker::WaitForWorkers();
    // The count is read after the workers are done, or a late decode would be charged to the
    // repaints. It is shared by all dialogs, so a file read by the second dialog would show up in
    // it.
    const int decodes = TThumbnailMaker::DecodeCount();
    for (int i = 0; i < 5; ++i)
        dialog.LandscapeBox(i)->repaint();
    TBackDialog again(sheet.get(), folder);
    again.show();
    waitIdle(again);
    EXPECT_EQ(TThumbnailMaker::DecodeCount(), decodes);
}

TEST_F(BackDialogTest, BoxesFollowThePanelSize)
{
    auto sheet = makeSheet(false);
    TBackDialog dialog(sheet.get(), folder);
    // The expected places are derived from the panel's size and the bars' positions instead of
    // fixed numbers, so the test holds for whatever size the panel has.
    const int W = dialog.BasePanel()->width();
    const int H = dialog.BasePanel()->height();
    const int barTop = dialog.HScrollbar()->y();
    const int barLeft = dialog.VScrollbar()->x();
    // With H 300 and the bar at 270 this is 100 - 70 / 3 = 77. The rows then start at 10, 97 and
    // 184, and the last ends at 260, above the bar. Each division drops its remainder on its own,
    // so the terms cannot be merged without shifting the result by a pixel.
    const int lh = H / 3 - (H - barTop + 40) / 3;
    for (int index = 0; index < 9; ++index) {
        // Landscape boxes fill a column of three before the next one starts: index 4 is the middle
        // box of the middle column. The step of W / 3 - 3 is the box width of W / 3 - 13 and a gap
        // of 10.
        const int column = index / 3, row = index % 3;
        EXPECT_EQ(dialog.LandscapeBox(index)->geometry(), QRect(10 + column * (W / 3 - 3), 10 + row * (lh + 10), W / 3 - 13, lh));
        // Above the bar.
        EXPECT_LE(dialog.LandscapeBox(index)->geometry().bottom(), barTop);
    }
    EXPECT_EQ(dialog.HScrollbar()->x(), 10);
    // The bar spans the three boxes and the two gaps of 10 between them.
    EXPECT_EQ(dialog.HScrollbar()->width(), 3 * (W / 3 - 13) + 20);
    // With W 400 and the bar at 370 this is 100 - 90 / 4 = 78. The columns start at 10, 98, 186
    // and 274, and the last ends at 351, left of the bar.
    const int g = W / 4 - (W - barLeft + 60) / 4;
    for (int index = 0; index < 8; ++index) {
        // Portrait boxes come two to a column, so index 5 is the lower box of the third column.
        const int column = index / 2, row = index % 2;
        EXPECT_EQ(dialog.PortraitBox(index)->geometry(), QRect(10 + column * (g + 10), 10 + row * (H / 2 - 5), g, H / 2 - 15));
        EXPECT_LE(dialog.PortraitBox(index)->geometry().right(), barLeft);
    }
    EXPECT_EQ(dialog.VScrollbar()->y(), 10);
    // Two box heights and the one gap between them.
    EXPECT_EQ(dialog.VScrollbar()->height(), 2 * (H / 2 - 15) + 10);
}

TEST_F(BackDialogTest, LeftClicksSetTheFrontAndRightClicksTheBackOfTwoSidedDesigns)
{
    struct Case {
        bool twoSided;
        bool rightSetsBack;
    };
    // The same clicks are made on a two-sided and a one-sided design. Only the first has a back to
    // set, and in the second the right clicks must leave no trace.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.twoSided);
        auto sheet = makeSheet(c.twoSided);
        TBackDialog dialog(sheet.get(), folder);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        waitIdle(dialog);
        EXPECT_EQ(dialog.WrongPanel()->isVisible(), c.twoSided);

        click(dialog.LandscapeBox(1), Qt::LeftButton);
        ASSERT_EQ(dialog.FrontBack().GetKind(), TCardBackImage::KindPicture);
        EXPECT_EQ(dialog.PreviewBox(false).size(), QSize(90, 54));
        EXPECT_EQ(previewCentre(dialog, false), patternColours[1]);
        EXPECT_EQ(dialog.SelectedBox(), 1);

        // Right clicks on a thumbnail, the sample and a swatch.
        click(dialog.LandscapeBox(2), Qt::RightButton);
        // The sample and the swatches are on the colour page, which has to be up before they can
        // be clicked.
        dialog.ColorBtn()->click();
        click(dialog.ColorSample(), Qt::RightButton);
        click(dialog.Swatch(0), Qt::RightButton);
        // The last click decides: the swatch's colour replaces the picture and the sample's colour
        // set just before.
        if (c.rightSetsBack) {
            EXPECT_EQ(dialog.BackBack().GetKind(), TCardBackImage::KindColor);
            EXPECT_EQ(dialog.BackBack().GetColor(), TBackDialog::SwatchColors[0]);
            EXPECT_EQ(dialog.CurrentColor(), TBackDialog::SwatchColors[0]);
        } else {
            // An ignored right click does not even pick the swatch's colour, so the current colour
            // is still white.
            EXPECT_TRUE(dialog.BackBack().IsEmpty());
            EXPECT_EQ(dialog.CurrentColor(), 0xFFFFFFu);
        }
        // The front kept its picture.
        EXPECT_EQ(dialog.FrontBack().GetKind(), TCardBackImage::KindPicture);

        // A portrait pattern gives a portrait preview; a click beyond the files does nothing.
        dialog.DesignBtn()->click();
        dialog.PortraitItem()->click();
        // Switching to portrait patterns asks for thumbnails of its own.
        waitIdle(dialog);
        EXPECT_TRUE(dialog.VScrollbar()->isVisible());
        EXPECT_EQ(dialog.PatternKind(), 1);
        click(dialog.PortraitBox(0), Qt::LeftButton);
        EXPECT_EQ(dialog.PreviewBox(false).size(), QSize(54, 90));
        EXPECT_EQ(previewCentre(dialog, false), patternColours[3]);
        // p.DT$ is the only portrait file, so box 1 is empty. Comparing the picture reference
        // shows that the click there did not set the picture anew.
        const TCardPictureRef picture = dialog.FrontBack().GetIllust();
        click(dialog.PortraitBox(1), Qt::LeftButton);
        EXPECT_EQ(dialog.FrontBack().GetIllust(), picture);
    }
}

TEST_F(BackDialogTest, KindWithoutFilesShowsEmptyBoxes)
{
    auto sheet = makeSheet(false);
    TBackDialog dialog(sheet.get(), folder);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The folder has no file of this third kind.
    dialog.FrameBtn()->click();
    waitIdle(dialog);
    EXPECT_EQ(dialog.PatternKind(), 2);
    EXPECT_TRUE(dialog.Files(2).empty());
    EXPECT_EQ(dialog.HScrollbar()->maximum(), 0);
    EXPECT_TRUE(dialog.LandscapeBox(0)->isVisible());
    const QImage empty = dialog.LandscapeBox(0)->grab().toImage();
    // White would mean a file that could not be read; a box without a file must look different.
    EXPECT_NE(empty.pixelColor(empty.rect().center()), QColor(Qt::white));
    click(dialog.LandscapeBox(0), Qt::LeftButton);
    EXPECT_TRUE(dialog.FrontBack().IsEmpty());
}

TEST_F(BackDialogTest, ColoursFromSwatchesAndTheColourDialog)
{
    auto sheet = makeSheet(true);
    TBackDialog dialog(sheet.get(), folder);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.ColorBtn()->click();
    EXPECT_TRUE(dialog.ColorSample()->isVisible());
    EXPECT_FALSE(dialog.LandscapeBox(0)->isVisible());

    click(dialog.Swatch(4), Qt::LeftButton);
    // Colours are kept with red in the lowest byte: 0x97FFFF is red 255, green 255 and blue 0x97 =
    // 151, as the preview shows in the next check.
    EXPECT_EQ(dialog.FrontBack().GetColor(), 0x97FFFFu);
    EXPECT_EQ(previewCentre(dialog, false), QColor(255, 255, 151));
    // A black one-pixel border around the colour.
    const QImage preview = dialog.RightPreview()->grab().toImage();
    EXPECT_EQ(preview.pixelColor(dialog.PreviewBox(false).topLeft()), QColor(Qt::black));

    // A cancelled colour dialog changes neither the colour nor the custom colours' file.
    const QString customFile = CustomColorFilePath();
    // The file is removed first, so that finding it afterwards could only mean that the dialog
    // wrote it.
    QFile::remove(customFile);
    // No answer is queued yet, and the scripted prompts then act as a cancelled dialog. Their log
    // keeps the colour the dialog was opened with.
    dialog.PaletteButton()->click();
    EXPECT_EQ(dialog.CurrentColor(), 0x97FFFFu);
    EXPECT_FALSE(QFile::exists(customFile));
    ASSERT_EQ(prompts.log().size(), 1u);
    EXPECT_EQ(prompts.log()[0].color, 0x97FFFFu);

    // OK takes the colour and keeps the custom colours; the sample then sets the back.
    UserPrompts::CustomColors custom{};
    custom[0] = 0x123456;
    prompts.queueColor({0x00336699, custom});
    dialog.PaletteButton()->click();
    EXPECT_EQ(dialog.CurrentColor(), 0x00336699u);
    EXPECT_EQ(CustomColorFile::load(customFile)[0], std::optional<quint32>(0x123456));
    // Choosing a colour changes only the current one. The sides keep theirs until the sample is
    // clicked.
    EXPECT_EQ(dialog.FrontBack().GetColor(), 0x97FFFFu);
    click(dialog.ColorSample(), Qt::RightButton);
    EXPECT_EQ(dialog.BackBack().GetColor(), 0x00336699u);
    // 0x00336699 read from the low byte up is red 0x99, green 0x66 and blue 0x33.
    EXPECT_EQ(previewCentre(dialog, true), QColor(0x99, 0x66, 0x33));

    // "Use no background" clears both sides.
    dialog.UseBackCheck()->click();
    EXPECT_TRUE(dialog.FrontBack().IsEmpty());
    EXPECT_TRUE(dialog.BackBack().IsEmpty());
}

TEST_F(BackDialogTest, OkChangesTheFirstCardsUndoablyAndCancelNothing)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        auto sheet = makeSheet(true);
        // The front starts with a colour set directly on the card and not as an operation. The
        // dialog must open with it, cancelling must leave it, and undoing must bring it back.
        sheet->FrontCards()[0]->GetBackImage().SetColor(0x00AABBCC);
        TBackDialog dialog(sheet.get(), folder);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        waitIdle(dialog);
        EXPECT_EQ(dialog.FrontBack().GetColor(), 0x00AABBCCu);
        click(dialog.LandscapeBox(0), Qt::LeftButton);
        dialog.ColorBtn()->click();
        click(dialog.Swatch(2), Qt::RightButton);
        (ok ? dialog.OKButton() : dialog.CancelButton())->click();
        EXPECT_FALSE(dialog.isVisible());

        TCardObject& front = *sheet->FrontCards()[0];
        TCardObject& back = *sheet->BackCards()[0];
        if (!ok) {
            // The dialog works on backgrounds of its own, so the clicks made before cancelling
            // never reach the cards.
            EXPECT_EQ(front.GetBackImage().GetColor(), 0x00AABBCCu);
            EXPECT_TRUE(back.GetBackImage().IsEmpty());
            EXPECT_FALSE(sheet->IsModified());
            continue;
        }
        EXPECT_EQ(front.GetBackImage().GetKind(), TCardBackImage::KindPicture);
        EXPECT_EQ(back.GetBackImage().GetColor(), TBackDialog::SwatchColors[2]);
        EXPECT_TRUE(sheet->IsModified());
        // Front and back are separate cards with a performer each, so undoing one OK takes a step
        // on both.
        front.GetPerformer().Undo();
        back.GetPerformer().Undo();
        EXPECT_EQ(front.GetBackImage().GetColor(), 0x00AABBCCu);
        EXPECT_EQ(front.GetBackImage().GetKind(), TCardBackImage::KindColor);
        EXPECT_TRUE(back.GetBackImage().IsEmpty());
    }

    // OK without a change adds no undo step.
    auto sheet = makeSheet(true);
    TBackDialog dialog(sheet.get(), folder);
    dialog.OKButton()->click();
    // Neither side was touched, so pressing OK must leave the card without an operation and the
    // sheet unmodified.
    EXPECT_FALSE(sheet->FrontCards()[0]->GetPerformer().CanUndo());
    EXPECT_FALSE(sheet->IsModified());
}

} // namespace
