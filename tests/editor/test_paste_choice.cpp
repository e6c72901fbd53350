// Paste Special in the card editor, through the real choice dialog: each form the clipboard
// offers pastes as what the dialog says it becomes, placed on the card as one undo step;
// cancelling changes nothing; a form that gives an object the editor cannot place is refused.

#include "KindsEditorFixture.h"
#include "PictureKinds.h"
#include "document/PasteChoiceDialog.h"
#include "editor/IllustObject.h"
#include "editor/LineObject.h"
#include "platform/ClipboardPort.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {

// An object that takes text but has no box: the editor cannot place it.
class TTestTextMark : public TDrawObject {
public:
    // One static record serves both GetClass and the registration in SetUp, so the class the
    // flavor is tied to and the class the pasted object reports are the same record.
    static const TDrawObjClass& ClassInfo()
    {
        static const TDrawObjClass info{"TTestTextMark",
                                        []() -> std::unique_ptr<TDrawObject> { return std::make_unique<TTestTextMark>(); }};
        return info;
    }
    const TDrawObjClass& GetClass() const override { return ClassInfo(); }
    // Takes whatever data comes and drops it without an error, so a failing paste cannot be blamed
    // on the data.
    void SetFlavorObject(TDataFlavor&, std::unique_ptr<TFlavorData>) override {}
};

// A clipboard form of the tests' own, read as a TTestTextMark.
class TTestMarkFlavor : public TDataFlavor {
public:
    TTestMarkFlavor()
        : TDataFlavor(QStringLiteral("Test Mark"), QStringLiteral("テスト マーク"), QStringLiteral("マークとして貼り付けます"))
    {
    }
    // Must stay the same string that the refusal test puts on the clipboard; otherwise this form
    // is not matched to that data.
    QStringList MimeTypes() const override { return {QStringLiteral("application/x-vrel-test-mark")}; }
    // The clipboard bytes are not read: an empty string list stands for the mark, whatever was
    // stored under the type.
    std::unique_ptr<TFlavorData> LoadFromDataObject(const QMimeData&) override { return std::make_unique<TStringListData>(); }
    QByteArray SaveToStgMedium(const TFlavorData*, const QString&) override { return {}; }
};

TTestMarkFlavor& TestMarkFlavor()
{
    // Static because the registration in SetUp happens once per process while fixtures come and
    // go; the flavor has to outlast the test that registered it.
    static TTestMarkFlavor flavor;
    return flavor;
}

// What the person does in the dialog: the row to choose, or -1 to cancel.
struct DialogRun {
    // The row texts in list order, read before any button is clicked, so a cancelled run fills it
    // too.
    QStringList listed;
    // Stays false when no Paste Special dialog came up; the tests assert it first, so an empty
    // list is not mistaken for a dialog without forms.
    bool shown = false;
};

class PasteSpecialTest : public KindsEditorFixture {
public:
    void SetUp() override
    {
        KindsEditorFixture::SetUp();
        // SetUp runs before every test in the fixture, but the flavors are registered with a
        // manager that outlives it, so the flag lets only the first run register them.
        static bool bound = false;
        if (!bound) {
            EnsureObjectFlavors();
            OleTransferManager().AddFlavor(TestMarkFlavor(), TTestTextMark::ClassInfo());
            bound = true;
        }
    }

    // Runs Paste Special; the dialog, once it shows, gets the row chosen and OK, or Cancel.
    DialogRun pasteSpecialChoosing(int row)
    {
        DialogRun run;
        // PasteSpecial does not return while its modal dialog is open, so the answer has to come
        // from a timer that fires inside the dialog's own event loop.
        QTimer poll;
        poll.setInterval(5);
        // Captures locals by reference. The timer is a local declared after run, so it is
        // destroyed first, even when PasteSpecial throws, and no timeout can reach a dead run.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Null until the dialog is the active modal widget; the tick then does nothing and the
            // next one, 5 ms later, looks again.
            auto* dialog = dynamic_cast<TPasteSpecialDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before any click, so that a further tick cannot answer the same dialog
            // twice.
            poll.stop();
            run.shown = true;
            auto* list = dialog->findChild<QListWidget*>();
            for (int i = 0; list && i < list->count(); ++i)
                run.listed << list->item(i)->text();
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            if (row < 0) {
                buttons->button(QDialogButtonBox::Cancel)->click();
                return;
            }
            list->setCurrentRow(row);
            buttons->button(QDialogButtonBox::Ok)->click();
        });
        poll.start();
        // Returns once the timer has closed the dialog. An exception goes straight to the caller
        // and skips settle, which is why the refusal test calls settle itself.
        commands->PasteSpecial();
        settle();
        return run;
    }

    // A solid red rectangle.
    TDrawRectangle* redRectangle(qint32 l, qint32 t, qint32 r, qint32 b)
    {
        TDrawRectangle* raw = rectangle(l, t, r, b);
        raw->FillProperty().Style = fsSolid;
        // Red is the low byte of the colour value, so 0x0000FF is red, not blue.
        raw->FillProperty().Color = 0x0000FF;
        return raw;
    }

    FakeClipboardPort clipboard;
};

} // namespace

TEST_F(PasteSpecialTest, EachOfferedFormPastesAsWhatItBecomes)
{
    TDrawRectangle* a = redRectangle(1000, 1000, 3000, 2000);
    auto owned = std::make_unique<TDrawLine>();
    owned->StEdProperty().StartPoint = TCoordPoint(1000, 2500);
    owned->StEdProperty().EndPoint = TCoordPoint(4000, 3000);
    owned->ArrowProperty().ArrowType = 2;
    // Taken before the move below, which leaves owned empty; the card then owns the line.
    TDrawLine* b = owned.get();
    card->AddObject(std::move(owned));
    // Drops the steps made by the setup, so the undo count in the loop covers the paste alone.
    card->GetPerformer().Clear();
    editor->ClearSelection();
    editor->AddSelection(a);
    editor->AddSelection(b);
    commands->Copy();
    ASSERT_TRUE(commands->CanPaste());
    // Both boxes united in device pixels. The objects span 1000 to 4000 across and 1000 to 3000
    // down, so the proportions are near 3 : 2.
    QRect copiedBox = a->GetBoundingBox(editor->CoordSystem()).toQRect() | b->GetBoundingBox(editor->CoordSystem()).toQRect();
    const QStringList forms{ProductName + QStringLiteral("形式"), QStringLiteral("拡張ﾒﾀﾌｧｲﾙ(EMF)"), QStringLiteral("DIB"),
                            QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟ"), QStringLiteral("ﾒﾀﾌｧｲﾙ(WMF)")};
    TOleTransferManager& m = OleTransferManager();
    // Runs parallel to forms, so a row number picks the same form in both. Row 0 is null because
    // it gives objects, not a picture, and takes the other branch.
    TDataFlavor* const flavours[] = {nullptr, &m.EnhMetafileFlavor(), &m.DIBFlavor(), &m.BitmapFlavor(), &m.MetafilePictFlavor()};

    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(forms[row].toStdString());
        const DialogRun run = pasteSpecialChoosing(row);
        ASSERT_TRUE(run.shown);
        EXPECT_EQ(run.listed, forms);
        EXPECT_TRUE(prompts.log().empty()) << prompts.texts().join('|').toStdString();
        EXPECT_EQ(card->GetPerformer().GetCount(), 1) << "one undo step";
        const std::vector<TDrawObject*> selected = items(editor->GetSelection());
        if (row == 0) {
            // The objects themselves, with every property, keeping their places to each other.
            ASSERT_EQ(card->ObjectCount(), 4);
            // Index 0 is the object added last. The line was added after the rectangle, and the
            // pasted pair keeps that order: line at 0, rectangle at 1.
            auto* line = dynamic_cast<TDrawLine*>(card->GetObject(0));
            auto* rect = dynamic_cast<TDrawRectangle*>(card->GetObject(1));
            ASSERT_NE(line, nullptr);
            ASSERT_NE(rect, nullptr);
            EXPECT_NE(rect, a);
            // The paste may shift the objects, but by one common offset: if the rectangle's left
            // came out at 1200, dx is 200 and the line must start at 1200.
            const qint32 dx = rect->Rect().GetLeft().GetValue() - 1000, dy = rect->Rect().GetTop().GetValue() - 1000;
            EXPECT_EQ(line->StEdProperty().StartPoint.GetX().GetValue(), 1000 + dx);
            EXPECT_EQ(line->StEdProperty().EndPoint.GetY().GetValue(), 3000 + dy);
            // The saved bytes include the position, so both copies go back by the offset before
            // they are compared with the originals.
            rect->MoveBy(-dx, -dy);
            line->MoveBy(-dx, -dy);
            EXPECT_EQ(objectBytes(*rect), objectBytes(*a));
            EXPECT_EQ(objectBytes(*line), objectBytes(*b));
            EXPECT_EQ(selected.size(), 2u);
        } else {
            // One picture object holding the copy's picture, placed with the picture's proportions.
            ASSERT_EQ(card->ObjectCount(), 3);
            auto* frame = dynamic_cast<TDrawIllust*>(card->GetObject(0));
            ASSERT_NE(frame, nullptr);
            const std::shared_ptr<I_Illust>& picture = frame->IllustProperty().Illust;
            ASSERT_NE(picture, nullptr);
            // Row 1 is the enhanced and row 4 the Windows metafile; rows 2 and 3, DIB and bitmap,
            // both have to end as a BMP picture.
            const bool enhanced = flavours[row] == &m.EnhMetafileFlavor(), windows = flavours[row] == &m.MetafilePictFlavor();
            const bool metafile = enhanced || windows;
            EXPECT_EQ(picture->GetImageType(), enhanced ? ImageTypeEMF : windows ? ImageTypeWMF : ImageTypeBMP);
            EXPECT_EQ(frame->IllustProperty().Transparent, metafile) << "a metafile is drawn transparently";
            int imageWidth = 0, imageHeight = 0;
            frame->GetImageSize(imageWidth, imageHeight);
            ASSERT_GT(imageWidth, 0);
            ASSERT_GT(imageHeight, 0);
            EXPECT_NEAR(double(imageWidth) / imageHeight, double(copiedBox.width()) / copiedBox.height(), 0.05);
            // Only a bitmap is held to the copied size in pixels; for a metafile the proportions
            // checked above are enough.
            if (!metafile) {
                EXPECT_NEAR(imageWidth, copiedBox.width(), 2);
                EXPECT_NEAR(imageHeight, copiedBox.height(), 2);
            }
            const TCoordRect& r = frame->Rect();
            const double w = r.GetRight().GetValue() - r.GetLeft().GetValue(), h = r.GetBottom().GetValue() - r.GetTop().GetValue();
            EXPECT_NEAR(w / h, double(imageWidth) / imageHeight, 0.01);
            EXPECT_EQ(selected, std::vector<TDrawObject*>{frame});
        }
        editor->Undo();
        settle();
        EXPECT_EQ(card->ObjectCount(), 2);
        // Undo has taken the paste back to two objects; clearing the performer lets the next row
        // again expect exactly one step.
        card->GetPerformer().Clear();
    }
}

TEST_F(PasteSpecialTest, CancelChangesNothing)
{
    TDrawRectangle* a = redRectangle(1000, 1000, 3000, 2000);
    card->GetPerformer().Clear();
    editor->AddSelection(a);
    commands->Copy();
    const QByteArray before = objectBytes(*a);
    const DialogRun run = pasteSpecialChoosing(-1);
    ASSERT_TRUE(run.shown);
    EXPECT_EQ(card->ObjectCount(), 1);
    // A cancelled paste must not leave an empty undo step either.
    EXPECT_EQ(card->GetPerformer().GetCount(), 0);
    EXPECT_EQ(items(editor->GetSelection()), std::vector<TDrawObject*>{a});
    EXPECT_EQ(objectBytes(*a), before);
    EXPECT_TRUE(prompts.log().empty());
    // The clipboard still offers the copy.
    EXPECT_TRUE(commands->CanPaste());
}

TEST_F(PasteSpecialTest, AFormThatGivesNoPlaceableObjectIsRefused)
{
    auto* mark = new QMimeData;
    mark->setData(QStringLiteral("application/x-vrel-test-mark"), QByteArray("ABC"));
    // The mark is the only form in this data, so row 0 of the dialog is the mark.
    clipboard.setForeignData(mark);
    ASSERT_TRUE(commands->CanPaste());
    try {
        pasteSpecialChoosing(0);
        FAIL() << "the pasted object was placed";
    } catch (const ECardEditorException& e) {
        // The text is compared exactly, in this spelling.
        EXPECT_EQ(e.message(), QStringLiteral("PasteSpcial"));
    }
    settle();
    // The refusal must come before anything reaches the card or the undo list.
    EXPECT_EQ(card->ObjectCount(), 0);
    EXPECT_EQ(card->GetPerformer().GetCount(), 0);
}
