// The kinds' property pages in the property dialog: position and size rules, line styles,
// fills, end points, arrows, the text object's pages, the picture page with its proportions
// and the embedded-object page.

#include "EditorFixture.h"
#include "EditorKinds.h"
#include "OleKinds.h"
#include "PictureKinds.h"
#include "controls/CoordEditor.h"
#include "controls/FontSelector.h"
#include "controls/Fonts.h"
#include "controls/MyColCmb.h"
#include "controls/MyCtrls.h"
#include "controls/MyRich.h"
#include "controls/MySpin.h"
#include "editor/CharObject.h"
#include "editor/IllustObject.h"
#include "editor/LineObject.h"
#include "editor/ObjKindForms.h"
#include "editor/OleObject.h"
#include "editor/PropEditors.h"
#include "editor/ShapeObjects.h"
#include "editor/ShapeTools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace {

// Hands out the queued pictures.
class ScriptedSelector : public I_IllustSelector {
public:
    // Takes pictures from the front, in the order they were queued. An empty queue gives null, and
    // the bool keeps the value the caller passed in.
    std::shared_ptr<I_Illust> SelectIllust(bool&) override
    {
        if (queue.empty())
            return nullptr;
        auto next = queue.front();
        queue.erase(queue.begin());
        return next;
    }
    std::vector<std::shared_ptr<I_Illust>> queue;
};

// Runs one reusable property dialog against objects on a real card. A test places an object, then
// calls edit() with a script that works the controls while the dialog is open, and afterwards
// compares the object, the undo state or the recorded prompts. Scripts reach a page's controls
// through find(), and look at the uncommitted state through the controller's working copy.
// Coordinates are in hundredths of a millimetre, while the fields take millimetres.
class KindPagesTest : public EditorFixture {
public:
    void SetUp() override
    {
        EditorFixture::SetUp();
        EnsureObjectKinds();
        RegisterShapeModifiers();
        // A card of 170 x 100 mm.
        sheet.geometry = TLabelGeometry{0, 0, 17000, 10000, 0, 0, 0, 0, 0, 0};
        // The geometry was changed behind the editor's back, so the card is taken off and shown
        // again before anything relies on its new size.
        editor->ShowCard(nullptr);
        editor->ShowCard(card.get());
        settle();
        dialog = std::make_unique<TPropEditDlg>(&editor->GetDrawingContext(), nullptr);
        selector = std::make_shared<ScriptedSelector>();
        // The plugin registry outlives the test, so whatever is set here has to be taken out again
        // in TearDown.
        DrawIllustPlugins().SetSelector(selector);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: first the global selector, then the dialog, which was built on
        // the editor's drawing context and so has to go before the fixture takes the editor down.
        DrawIllustPlugins().SetSelector(nullptr);
        dialog.reset();
        EditorFixture::TearDown();
    }

    // Gives the object to the card and returns a plain pointer to it, which must not be deleted by
    // the caller. The pointer is read before the move, since the unique_ptr is empty afterwards.
    // Clearing the performer leaves the undo list empty, so tests can tell by CanUndo() whether
    // the dialog recorded a step.
    template <class T>
    T* place(std::unique_ptr<T> object)
    {
        T* raw = object.get();
        card->AddObject(std::move(object));
        card->GetPerformer().Clear();
        editor->ClearSelection();
        return raw;
    }
    TDrawRectangle* rectangle(qint32 l, qint32 t, qint32 r, qint32 b)
    {
        auto object = std::make_unique<TDrawRectangle>();
        object->Rect() = TCoordRect(l, t, r, b);
        return place(std::move(object));
    }

    // Opens the dialog on the object and runs the script in it; Cancel unless the script
    // closed the dialog.
    bool edit(TDrawObject& object, const std::function<void()>& script)
    {
        // Edit() blocks until the dialog closes, so the script is queued beforehand and runs from
        // the dialog's own event loop. It may capture the caller's locals by reference because
        // edit() does not return before the script is done. A script that ends without pressing OK
        // leaves the dialog visible, and Cancel is then clicked for it; otherwise the test would
        // hang.
        QTimer::singleShot(0, dialog.get(), [this, script] {
            script();
            if (dialog->isVisible())
                dialog->CancelButton()->click();
        });
        // True when the script pressed OK, false after Cancel.
        return dialog->Edit(*editor, object);
    }

    // Reads the titles as they stand, padding spaces included.
    QStringList tabs() const
    {
        QStringList out;
        for (int i = 0; i < dialog->TabControl()->count(); ++i)
            out << dialog->TabControl()->tabText(i);
        return out;
    }

    // Looks an editor up by its type. It throws when the current object's pages have no such
    // editor, so scripts can use the reference unchecked. The local variable hides the fixture's
    // editor of the same name.
    template <class E>
    E& find() const
    {
        E* editor = dialog->Controller().FindEditor<E>();
        if (!editor)
            throw Exception(QStringLiteral("no such editor"));
        return *editor;
    }

    // Places a text object with exactly one line; the text is converted from UTF-8 to code page
    // 932, the form in which the object stores it. The point size is left at the object's default,
    // so tests that depend on a size set it themselves.
    TDrawCharacter* character(const TCoordRect& rect, const char* text, const char* font = "IPAGothic",
                              bool vertical = false)
    {
        auto object = std::make_unique<TDrawCharacter>();
        object->Rect() = rect;
        object->Lines() = {Cp932String::fromUnicode(QString::fromUtf8(text))};
        object->CharProperty().FontName = Cp932String::fromUnicode(QString::fromUtf8(font));
        object->CharProperty().Vertical = vertical;
        return place(std::move(object));
    }

    // Picks a face in the font list as a click in its drop-down does.
    static void chooseFont(TCharPropEditor& page, const QString& name)
    {
        const int index = page.FontList()->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        page.FontList()->setCurrentIndex(index);
        // Qt sends activated() only for a choice made by the user, not for setCurrentIndex(), so
        // it is emitted by hand.
        emit page.FontList()->activated(index);
    }

    // Setting the text from code does not count as finished typing for a line edit, so ApplyText()
    // is called to make the field take the value over, with its corrections.
    static void type(TCoordEditor& field, const QString& text)
    {
        field.Edit()->setText(text);
        field.ApplyText();
    }

    std::unique_ptr<TPropEditDlg> dialog;
    std::shared_ptr<ScriptedSelector> selector;
};

// Opens the dialog once for each kind of object and compares the window title and the tab titles.
// The order of the tabs matters beyond this test: other tests select pages by index, such as 2 for
// the rectangle's position page, 1 for the picture's and 3 for the text lines.
TEST_F(KindPagesTest, TabsOfEachKind)
{
    auto illust = std::make_unique<TDrawIllust>();
    illust->Rect() = TCoordRect(0, 0, 1000, 1000);
    TDrawIllust* picture = place(std::move(illust));
    auto line = std::make_unique<TDrawLine>();
    TDrawLine* drawn = place(std::move(line));
    TDrawCharacter* text = character(TCoordRect(0, 0, 3000, 1000), "A");
    struct Case {
        TDrawObject* object;
        QString title;
        QStringList tabs;
    };
    const Case cases[] = {
        {rectangle(0, 0, 1000, 1000), QStringLiteral("四角形設定"),
         {QStringLiteral("塗り込み／枠線 "), QStringLiteral("     丸み      "), QStringLiteral(" 位置／サイズ  ")}},
        {picture, QStringLiteral("画像設定"), {QStringLiteral("   画像設定    "), QStringLiteral(" 位置／サイズ  ")}},
        {drawn, QStringLiteral("線設定"), {QStringLiteral("  線種／矢印   "), QStringLiteral("  始点／終点   ")}},
        {text, QStringLiteral("文字設定"),
         {QStringLiteral("   文字設定    "), QStringLiteral(" 文字余白／丸み"), QStringLiteral("塗り込み／枠線 "),
          QStringLiteral("  文字再編集   "), QStringLiteral(" 位置／サイズ  ")}},
    };
    for (const Case& c : cases) {
        QString title;
        QStringList shown;
        // Title and tabs are copied while the dialog is open, because the same dialog is filled
        // afresh for the next object.
        edit(*c.object, [&] {
            title = dialog->windowTitle();
            shown = tabs();
        });
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(shown, c.tabs);
    }
}

// Typed positions and sizes are corrected to the card, and the corrected values have to appear
// both in the fields and in the object. Changing the left edge moves the rectangle and keeps its
// width; changing the width or the right edge leaves the left edge where it is.
TEST_F(KindPagesTest, PositionAndSizeStayOnTheCard)
{
    // Left 150 would put the right edge at 19000, so the rectangle stops at 17000 and its left
    // edge at 17000 - 4000 = 13000. Width 200 and right 200 both end at the card's edge. Right 5
    // lies left of the left edge at 10 mm, so the right edge stops at 1000 and the width becomes
    // 0.
    struct Case {
        TRectPropEditor::Field field;
        const char* typed;
        qint32 left, right;
    };
    // A 40 mm wide rectangle at 10 mm on a 170 mm card.
    const Case cases[] = {
        {TRectPropEditor::Left, "150", 13000, 17000},
        {TRectPropEditor::Width, "200", 1000, 17000},
        {TRectPropEditor::Right, "200", 1000, 17000},
        {TRectPropEditor::Right, "5", 1000, 1000},
        {TRectPropEditor::Left, "20", 2000, 6000},
    };
    for (const Case& c : cases) {
        TDrawRectangle* rect = rectangle(1000, 2000, 5000, 4000);
        QString left, right, width;
        EXPECT_TRUE(edit(*rect, [&] {
            dialog->TabControl()->setCurrentIndex(2);
            auto& editorOf = find<TRectPropEditor>();
            type(editorOf.FieldEditor(c.field), QString::fromLatin1(c.typed));
            // Read after typing but before OK: the three fields have to agree with one another at
            // once, not just after the dialog is opened again.
            left = editorOf.FieldEditor(TRectPropEditor::Left).Edit()->text();
            right = editorOf.FieldEditor(TRectPropEditor::Right).Edit()->text();
            width = editorOf.FieldEditor(TRectPropEditor::Width).Edit()->text();
            dialog->OkButton()->click();
        }));
        EXPECT_EQ(rect->Rect().GetLeft().GetValue(), c.left) << c.typed;
        EXPECT_EQ(rect->Rect().GetRight().GetValue(), c.right) << c.typed;
        EXPECT_EQ(left, TCoordEditor::FormatLength(c.left));
        EXPECT_EQ(right, TCoordEditor::FormatLength(c.right));
        EXPECT_EQ(width, TCoordEditor::FormatLength(c.right - c.left));
        editor->Undo();
        EXPECT_EQ(rect->Rect().GetLeft().GetValue(), 1000);
    }
}

// The rectangle's line style list has a sixth row for "none", which a plain line does not get. The
// list's row numbers are the style values themselves, so lsClear and lsSolid serve as row indexes
// here.
TEST_F(KindPagesTest, NoneLineStyleOnlyOnTheRectangleForm)
{
    TDrawRectangle* rect = rectangle(1000, 1000, 3000, 3000);
    int rectRows = 0;
    bool widthOffForNone = false, solidAgain = false;
    EXPECT_TRUE(edit(*rect, [&] {
        auto& line = find<TLinePropEditor>();
        rectRows = line.StyleList()->count();
        line.StyleList()->setCurrentRow(lsClear);
        // A line that is not drawn has no width to edit.
        widthOffForNone = !line.WidthEditor().GetEnabled();
        // A colour chosen while "none" is selected brings a solid line back.
        line.ColorCombo()->SetColor(0x0000FF);
        solidAgain = line.StyleList()->currentRow() == lsSolid && line.WidthEditor().GetEnabled();
        dialog->OkButton()->click();
    }));
    EXPECT_EQ(rectRows, 6);
    EXPECT_TRUE(widthOffForNone);
    EXPECT_TRUE(solidAgain);
    EXPECT_EQ(rect->LineProperty().Style, lsSolid);
    EXPECT_EQ(rect->LineProperty().Color, 0x0000FF);

    TDrawLine* line = place(std::make_unique<TDrawLine>());
    int lineRows = 0;
    // No OK in this script: the line's dialog is opened just to count the rows and is cancelled.
    edit(*line, [&] { lineRows = find<TLinePropEditor>().StyleList()->count(); });
    EXPECT_EQ(lineRows, 5);
}

// Going to the gradient page and back does not restore the earlier pattern. The fill starts as
// fsHorizontal, row 1 of the list, and ends as fsSolid, row 0, even though the user only looked at
// the gradient.
TEST_F(KindPagesTest, GradientButtonResetsThePatternToSolid)
{
    TDrawRectangle* rect = rectangle(1000, 1000, 3000, 3000);
    rect->FillProperty().Style = fsHorizontal;
    rect->FillProperty().Color = 0x00FF00;
    int rowBefore = -1, rowAfter = -1, page = -1;
    EXPECT_TRUE(edit(*rect, [&] {
        auto& fill = find<TFillPropEditor>();
        rowBefore = fill.PatternList()->currentRow();
        fill.GradientButton()->click();
        page = fill.Pages()->currentIndex();
        // The gradient's start colour is taken over from the plain colour, so switching does not
        // lose it.
        EXPECT_EQ(fill.StartColor()->Color(), 0x00FF00u);
        fill.PlainButton()->click();
        rowAfter = fill.PatternList()->currentRow();
        dialog->OkButton()->click();
    }));
    EXPECT_EQ(rowBefore, 1);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(rowAfter, 0);
    // Kind has to be back at 0 as well; the pattern alone would not show that the gradient was
    // given up.
    EXPECT_EQ(rect->FillProperty().Kind, 0);
    EXPECT_EQ(rect->FillProperty().Style, fsSolid);
}

// Choosing no colour moves the pattern list to its row 7, and choosing a colour afterwards moves
// it to solid. The pattern from before, fsCross, is not remembered.
TEST_F(KindPagesTest, PlainColourNoneAndBack)
{
    TDrawRectangle* rect = rectangle(1000, 1000, 3000, 3000);
    rect->FillProperty().Style = fsCross;
    std::vector<int> rows;
    edit(*rect, [&] {
        auto& fill = find<TFillPropEditor>();
        fill.PlainColor()->SetColor(NoneColor);
        rows.push_back(fill.PatternList()->currentRow());
        fill.PlainColor()->SetColor(0x123456);
        rows.push_back(fill.PatternList()->currentRow());
        dialog->OkButton()->click();
    });
    EXPECT_EQ(rows, (std::vector<int>{7, 0}));
    EXPECT_EQ(rect->FillProperty().Color, 0x123456);
    EXPECT_EQ(rect->FillProperty().Style, fsSolid);
}

// Covers both pages of the line's dialog in one edit: the arrow details that depend on the arrow
// type, and end points that are held on the card.
TEST_F(KindPagesTest, EndPointsAndArrows)
{
    auto made = std::make_unique<TDrawLine>();
    made->StEdProperty().StartPoint.SetPoint(1000, 1000);
    made->StEdProperty().EndPoint.SetPoint(3000, 2000);
    TDrawLine* line = place(std::move(made));
    bool detailsOffForNone = false, detailsOnForBoth = false;
    EXPECT_TRUE(edit(*line, [&] {
        auto& arrows = find<TArrowPropEditor>();
        // Read before anything is clicked: a new line has no arrow, so size and angle have nothing
        // to act on.
        detailsOffForNone = !arrows.SizeEditor().GetEnabled() && !arrows.AngleEdit()->isEnabled();
        // The button's index is the value stored as ArrowType, which is why 3 is expected after
        // OK.
        arrows.TypeGroup()->Buttons()[3]->click();
        detailsOnForBoth = arrows.SizeEditor().GetEnabled() && arrows.AngleEdit()->isEnabled();
        dialog->TabControl()->setCurrentIndex(1);
        auto& ends = find<TStEdPropEditor>();
        // Fields 2 and 3 are the X and Y of the end point. 200 mm would be 20000 but is cut to the
        // card's 17000, and 150 mm is cut from 15000 to 10000.
        type(ends.FieldEditor(2), QStringLiteral("200"));  // past the card's 170 mm
        type(ends.FieldEditor(3), QStringLiteral("150"));  // past its 100 mm
        dialog->OkButton()->click();
    }));
    EXPECT_TRUE(detailsOffForNone);
    EXPECT_TRUE(detailsOnForBoth);
    EXPECT_EQ(line->ArrowProperty().ArrowType, 3);
    EXPECT_EQ(line->StEdProperty().EndPoint.GetX().GetValue(), 17000);
    EXPECT_EQ(line->StEdProperty().EndPoint.GetY().GetValue(), 10000);
}

// With KeepAspect set, typing one size changes the other as well. The top left corner stays in
// place unless the corrected rectangle would leave the card.
TEST_F(KindPagesTest, KeepAspectCorrectsTypedSizes)
{
    // Width 60 gives 6000 and, at 2:1, a height of 3000, so the bottom goes to 4000. Height 10
    // gives 1000 and a width of 2000, so the right edge goes to 3000. In the last case the height
    // of 3000 would reach from 8000 to 11000, so the rectangle moves up by 1000 to start at 7000.
    struct Case {
        TRectPropEditor::Field field;
        const char* typed;
        TCoordRect start;
        TCoordRect expected;
    };
    // A 200 x 100 pixel picture.
    const Case cases[] = {
        {TRectPropEditor::Width, "60", TCoordRect(1000, 1000, 5000, 3000), TCoordRect(1000, 1000, 7000, 4000)},
        {TRectPropEditor::Height, "10", TCoordRect(1000, 1000, 5000, 3000), TCoordRect(1000, 1000, 3000, 2000)},
        // Too tall for the card below: moved up to end at the card's bottom.
        {TRectPropEditor::Width, "60", TCoordRect(1000, 8000, 5000, 9000), TCoordRect(1000, 7000, 7000, 10000)},
    };
    const std::shared_ptr<I_Illust> picture = pictures::illust(pictures::bmp(pictures::sample(200, 100)));
    for (const Case& c : cases) {
        auto made = std::make_unique<TDrawIllust>();
        made->Rect() = c.start;
        made->IllustProperty().SetIllust(picture);
        made->IllustProperty().KeepAspect = true;
        TDrawIllust* object = place(std::move(made));
        EXPECT_TRUE(edit(*object, [&] {
            dialog->TabControl()->setCurrentIndex(1);
            type(find<TRectPropEditor>().FieldEditor(c.field), QString::fromLatin1(c.typed));
            dialog->OkButton()->click();
        }));
        // IsEqual() gives only true or false, so the four edges are written out for a failure.
        EXPECT_TRUE(object->Rect().IsEqual(c.expected))
            << c.typed << ": " << object->Rect().GetLeft().GetValue() << "," << object->Rect().GetTop().GetValue()
            << "," << object->Rect().GetRight().GetValue() << "," << object->Rect().GetBottom().GetValue();
    }
}

// Choosing a picture reshapes the frame to the picture's proportions around the same centre and
// with the same area; clearing the check box brings the earlier rectangle back. Both steps happen
// in the working copy, so it is read in between, before OK passes the final state to the object.
TEST_F(KindPagesTest, ChosenPictureFitsItsProportionsAndUncheckingPutsTheRectangleBack)
{
    struct Case {
        std::shared_ptr<I_Illust> picture;
        bool fitted;
    };
    const Case cases[] = {
        {pictures::illust(pictures::bmp(pictures::sample(200, 100))), true},
        // A picture without extent has no proportions: the rectangle stays.
        {NewIllust(), false},
    };
    for (const Case& c : cases) {
        auto made = std::make_unique<TDrawIllust>();
        made->Rect() = TCoordRect(1000, 1000, 5000, 5000);
        TDrawIllust* object = place(std::move(made));
        // The select button gets this picture from the scripted selector instead of opening a file
        // dialog.
        selector->queue = {c.picture};
        TCoordRect fitted, unchecked;
        QString sizeLabel;
        edit(*object, [&] {
            auto& page = find<TIllustPropEditor>();
            // A failed ASSERT leaves only the script, not the test; the dialog is then cancelled
            // and the expectations below still run.
            ASSERT_TRUE(page.KeepAspectCheck()->isChecked());
            page.SelectButton()->click();
            sizeLabel = page.SizeLabel()->text();
            fitted = static_cast<TDrawIllust*>(dialog->Controller().WorkingCopy())->Rect();
            page.KeepAspectCheck()->click();
            unchecked = static_cast<TDrawIllust*>(dialog->Controller().WorkingCopy())->Rect();
            dialog->OkButton()->click();
        });
        // Compares pointers: the object has to hold the very picture that was chosen.
        EXPECT_EQ(object->IllustProperty().Illust, c.picture);
        EXPECT_FALSE(object->IllustProperty().KeepAspect);
        const qint32 w = fitted.GetRight().GetValue() - fitted.GetLeft().GetValue();
        const qint32 h = fitted.GetBottom().GetValue() - fitted.GetTop().GetValue();
        if (c.fitted) {
            EXPECT_EQ(sizeLabel, QStringLiteral("200×100ﾋﾟｸｾﾙ"));
            // The 4000 x 4000 frame becomes about 5657 x 2828: 4000 times the square root of 2,
            // and half of that. Edges are whole units, so ratio, area and centre are compared with
            // a tolerance.
            EXPECT_NEAR(double(w) / h, 2.0, 0.001);
            EXPECT_NEAR(double(w) * h, 4000.0 * 4000.0, 4000.0 * 4);  // the area is kept
            EXPECT_NEAR((fitted.GetLeft().GetValue() + fitted.GetRight().GetValue()) / 2.0, 3000, 1);
            EXPECT_NEAR((fitted.GetTop().GetValue() + fitted.GetBottom().GetValue()) / 2.0, 3000, 1);
        } else {
            EXPECT_TRUE(fitted.IsEqual(TCoordRect(1000, 1000, 5000, 5000)));
        }
        EXPECT_TRUE(unchecked.IsEqual(TCoordRect(1000, 1000, 5000, 5000)));
        EXPECT_TRUE(object->Rect().IsEqual(TCoordRect(1000, 1000, 5000, 5000)));
    }
}

// Saves the same picture twice to one path. The first save creates the file without a question;
// the second finds it there and has to ask, and the answer "No" must leave the file alone.
TEST_F(KindPagesTest, SavingThePictureAsksBeforeOverwriting)
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("out.bmp"));
    QString givenFilter;
    // The save dialog is a global function object. The replacement refers to locals of this test,
    // so the real one has to be put back before they go out of scope.
    const TIllustSaveDialog realDialog = IllustSaveDialog();
    IllustSaveDialog() = [&](const QString& ext, const QString&, const QString& filter) -> std::optional<QString> {
        givenFilter = filter + QStringLiteral(" ") + ext;
        return target;
    };
    auto made = std::make_unique<TDrawIllust>();
    made->Rect() = TCoordRect(1000, 1000, 5000, 5000);
    made->IllustProperty().SetIllust(pictures::illust(pictures::bmp(pictures::sample(20, 10))));
    TDrawIllust* object = place(std::move(made));
    // One answer is queued for two saves; that the log below holds a single question shows that
    // the first save did not ask.
    prompts.queueAnswer(UserPrompts::IdNo);
    edit(*object, [&] {
        auto& page = find<TIllustPropEditor>();
        page.SaveButton()->click();  // a new file
        EXPECT_GT(QFileInfo(target).size(), 0);
        // Emptied but not deleted, the file still exists for the second save, and a size of 0 at
        // the end proves that it was not written again.
        QFile::resize(target, 0);
        page.SaveButton()->click();  // exists: "No" keeps it
    });
    IllustSaveDialog() = realDialog;
    EXPECT_EQ(givenFilter, QStringLiteral("BMPﾌｧｲﾙ (*.bmp);;すべてのﾌｧｲﾙ (*.*) bmp"));
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("既存のファイルに上書きして良いのですね？")});
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

// Loads an embedded object from a stored record and checks the size label, then has a reinsertion
// refused. After the refusal the message has been shown, the page's button and the host window can
// be used, and the object still holds its old item.
TEST_F(KindPagesTest, OlePageLabelsAndRefusedReinsertLeavesWindowsEnabled)
{
    auto made = std::make_unique<TDrawOleObject>();
    made->Rect() = TCoordRect(1000, 1000, 5000, 3000);
    auto item = std::make_shared<TOleClientItemObject>();
    MemoryStream stream(oleRecord());
    item->LoadFromStream(stream);
    made->OleProperty().SetOleItem(item);
    TDrawOleObject* object = place(std::move(made));
    QString size;
    bool enabledAfter = false, hostEnabled = false;
    edit(*object, [&] {
        auto& page = find<TOlePropEditor>();
        size = page.SizeLabel()->text();
        page.ReinsertButton()->click();
        // Read right after the click returns, while the dialog is still open: a window left
        // disabled at this point would lock the user out.
        enabledAfter = page.ReinsertButton()->isEnabled();
        hostEnabled = host->isEnabled();
    });
    EXPECT_EQ(size, QStringLiteral("20.00×10.00mm"));
    // Extents are in hundredths of a millimetre and shown with two decimals, so 5000 x 3000 reads
    // 50.00 x 30.00.
    EXPECT_EQ(TOlePropEditor::FormatExtent(5000, 3000), QStringLiteral("50.00×30.00mm"));
    // An ASSERT, because the next line reads the first log entry and would be out of range on an
    // empty log.
    ASSERT_EQ(prompts.log().size(), 1u);
    EXPECT_EQ(prompts.log()[0].text, OleTexts::cannotCreate());
    EXPECT_TRUE(enabledAfter);
    EXPECT_TRUE(hostEnabled);
    EXPECT_EQ(object->OleProperty().OleItem(), item) << "the refused insertion changes nothing";
}

// The dialog object is used again for each edit, so controls changed before a Cancel could show up
// in the next one. The test takes a picture of the pages, changes fill and line, cancels, opens
// the dialog again and expects the same picture and an object with unchanged bytes.
TEST_F(KindPagesTest, PanelLooksTheSameAfterCancel)
{
    TDrawRectangle* rect = rectangle(1000, 1000, 3000, 3000);
    const QByteArray before = objectBytes(*rect);
    QImage first, second;
    edit(*rect, [&] {
        // Pending layout and painting have to finish first, or the two pictures could differ by
        // timing alone.
        settle();
        first = dialog->Notebook()->grab().toImage();
        auto& fill = find<TFillPropEditor>();
        fill.GradientButton()->click();
        find<TLinePropEditor>().StyleList()->setCurrentRow(2);
    });
    edit(*rect, [&] {
        settle();
        second = dialog->Notebook()->grab().toImage();
    });
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(second, first) << "differs in " << diffBox(first, second).x() << "," << diffBox(first, second).y() << " "
                             << diffBox(first, second).width() << "x" << diffBox(first, second).height();
    // Both pictures are kept on disk when they differ, since the box in the message tells only
    // where to look.
    if (second != first) {
        first.save(QStringLiteral("/tmp/a_first.png"));
        second.save(QStringLiteral("/tmp/a_second.png"));
    }
    EXPECT_EQ(objectBytes(*rect), before);
}

} // namespace

namespace {

// While the radii are linked, typing one sets the other and the zero button clears both. Once the
// link is off, X can be typed without changing Y. The check box shows the opposite of Independent,
// so an object with false opens with it checked.
TEST_F(KindPagesTest, LinkedRadiiAndTheZeroButton)
{
    TDrawRectangle* rect = rectangle(1000, 1000, 5000, 5000);
    rect->RoundProperty().Independent = false;
    std::vector<QString> seen;
    EXPECT_TRUE(edit(*rect, [&] {
        dialog->TabControl()->setCurrentIndex(1);
        auto& round = find<TRoundPropEditor>();
        EXPECT_TRUE(round.SameCheck()->isChecked());
        type(round.XEditor(), QStringLiteral("3"));
        seen.push_back(round.YEditor().Edit()->text());
        round.ZeroButton()->click();
        // X and Y go into one string, so a single entry shows that the button cleared both.
        seen.push_back(round.XEditor().Edit()->text() + QStringLiteral("/") + round.YEditor().Edit()->text());
        round.SameCheck()->click();  // independent from now on
        type(round.XEditor(), QStringLiteral("5"));
        seen.push_back(round.YEditor().Edit()->text());
        dialog->OkButton()->click();
    }));
    // The last entry is the Y field after 5 was typed into X: it stays at the 0 the button left,
    // and the object ends with a radius of 500 by 0.
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("3"), QStringLiteral("0/0"), QStringLiteral("0")}));
    EXPECT_TRUE(rect->RoundProperty().Independent);
    EXPECT_EQ(rect->RoundProperty().Radius.GetX().GetValue(), 500);
    EXPECT_EQ(rect->RoundProperty().Radius.GetY().GetValue(), 0);
}

// Records the verbs it is asked to run instead of opening a program.
class RecordingItem : public TOleClientItemObject {
public:
    // Keeps a reference to the caller's log, so the vector has to outlive this item and its
    // copies.
    explicit RecordingItem(std::vector<int>& log) : m_log(log) {}
    // Answers with its own two verbs, whatever the loaded record contains, so the menu's content
    // is known.
    const std::vector<TOleVerb>& GetVerbs() override { return m_verbs; }
    void DoVerb(int index) override { m_log.push_back(index); }
    // Copies the data by writing it to a stream and reading it back. The copy is again a
    // RecordingItem on the same log, so verbs run on a clone are recorded too and do not start a
    // program.
    std::shared_ptr<I_OleClientItem> Clone() override
    {
        auto copy = std::make_shared<RecordingItem>(m_log);
        MemoryStream out;
        SaveToStream(out);
        MemoryStream in(out.data());
        copy->LoadFromStream(in);
        return copy;
    }

private:
    std::vector<int>& m_log;
    std::vector<TOleVerb> m_verbs{{QStringLiteral("編集"), 0, 0}, {QStringLiteral("開く"), 1, 0}};
};

// The first verb run in the dialog replaces the working copy's item by a clone, and later verbs go
// on using that clone. Without it, editing the embedded object would change the original, and
// Cancel could not take that back.
TEST_F(KindPagesTest, FirstVerbGivesTheWorkingCopyItsOwnObject)
{
    std::vector<int> verbs;
    auto item = std::make_shared<RecordingItem>(verbs);
    MemoryStream stream(oleRecord());
    item->LoadFromStream(stream);
    auto made = std::make_unique<TDrawOleObject>();
    made->Rect() = TCoordRect(1000, 1000, 5000, 3000);
    made->OleProperty().SetOleItem(item);
    TDrawOleObject* object = place(std::move(made));
    QStringList menu;
    std::shared_ptr<I_OleClientItem> afterFirst, afterSecond;
    edit(*object, [&] {
        auto& page = find<TOlePropEditor>();
        EXPECT_TRUE(page.EditButton()->isEnabled());
        for (QAction* action : page.VerbMenu()->actions())
            menu << action->text();
        // A reference into the working copy, so each OleItem() call below sees the item held at
        // that moment. It is valid only while the dialog is open.
        auto& working = static_cast<TDrawOleObject*>(dialog->Controller().WorkingCopy())->OleProperty();
        // The second menu entry is run before the first; the log {1, 0} then shows that each
        // action passes its own index.
        page.VerbMenu()->actions().value(1)->trigger();
        afterFirst = working.OleItem();
        page.VerbMenu()->actions().value(0)->trigger();
        afterSecond = working.OleItem();
    });
    EXPECT_EQ(menu, (QStringList{QStringLiteral("編集"), QStringLiteral("開く")}));
    EXPECT_EQ(verbs, (std::vector<int>{1, 0}));
    // The afterFirst pointer still keeps the clone alive here, so comparing addresses is
    // meaningful although the dialog has closed.
    EXPECT_NE(afterFirst, std::shared_ptr<I_OleClientItem>(item)) << "the working copy edits an object of its own";
    EXPECT_EQ(afterSecond, afterFirst) << "copied once per edit";
    EXPECT_EQ(object->OleProperty().OleItem(), std::shared_ptr<I_OleClientItem>(item)) << "Cancel keeps the original";
}

} // namespace

namespace {

// The preview has to follow a change at once, while the object on the card keeps its colour until
// OK. Stored colours have red in the lowest byte, so 0x0000FF is compared with qRgb(255, 0, 0) and
// 0xFF0000 with qRgb(0, 0, 255).
TEST_F(KindPagesTest, PreviewShowsTheWorkingCopy)
{
    TDrawRectangle* rect = rectangle(1000, 1000, 5000, 4000);
    rect->FillProperty().Style = fsSolid;
    rect->FillProperty().Color = 0x0000FF;  // red
    QSize size;
    QRgb before = 0, after = 0;
    edit(*rect, [&] {
        settle();
        QWidget* preview = dialog->PreviewPanel();
        size = preview->size();
        // The centre pixel lies inside the fill, away from the outline, so it shows the fill
        // colour alone.
        before = preview->grab().toImage().pixel(preview->rect().center());
        find<TFillPropEditor>().PlainColor()->SetColor(0xFF0000);  // blue
        settle();
        after = preview->grab().toImage().pixel(preview->rect().center());
    });
    // The preview is as large as the area the object covers in the editor at the editor's own
    // scale.
    EXPECT_EQ(size, rect->GetInvalidateRect(editor->CoordSystem()).toQRect().size());
    EXPECT_EQ(before, qRgb(255, 0, 0));
    EXPECT_EQ(after, qRgb(0, 0, 255));
    EXPECT_EQ(rect->FillProperty().Color, 0x0000FF) << "cancelled";
}

// The check box for transparency is shown only when the chosen picture can be transparent, and is
// then already checked. The bitmap cannot be; the GIF made here with transparency can.
TEST_F(KindPagesTest, TransparentChoiceOnlyForPicturesThatCanBe)
{
    struct Case {
        QByteArray file;
        bool offered;
    };
    const Case cases[] = {{pictures::bmp(pictures::sample(20, 10)), false}, {pictures::gif(20, 10, true), true}};
    for (const Case& c : cases) {
        auto made = std::make_unique<TDrawIllust>();
        made->Rect() = TCoordRect(1000, 1000, 5000, 3000);
        TDrawIllust* object = place(std::move(made));
        selector->queue = {pictures::illust(c.file)};
        // Starts out as the opposite of what the bitmap case expects, so a script that never ran
        // would not pass there.
        bool shown = true, transparent = false;
        edit(*object, [&] {
            auto& page = find<TIllustPropEditor>();
            page.SelectButton()->click();
            // Asks whether the box is shown within its frame. A plain isVisible() would also
            // depend on the page and the dialog around it.
            shown = page.TransparentCheck()->isVisibleTo(page.Frame());
            transparent = page.TransparentCheck()->isChecked();
        });
        EXPECT_EQ(shown, c.offered);
        EXPECT_EQ(transparent, c.offered) << "a chosen picture that can be transparent is drawn so";
    }
}

} // namespace

namespace {

// The height and width fields show the point size in millimetres: the height is points x 25.4 /
// 72, the width half of that. Picking a size stores point size, height and width together; merely
// opening the page and pressing OK stores nothing.
TEST_F(KindPagesTest, TextSizeFieldsFollowThePointSize)
{
    // 12 points are 12 x 25.4 / 72 = 4.233 mm, shown as 4.23, and half of it, 2.117, as 2.12.
    // Halving the rounded height instead would give 2.115, so the width comes from the unrounded
    // value. 24 points give 8.467 and 4.233, stored as 847 and 423.
    struct Case {
        int stored;       // FontSize of the object
        int chosen;       // size picked in the selector, 0 for none
        const char* height;
        const char* width;
        qint32 storedHeight, storedWidth;  // after a size was picked
    };
    const Case cases[] = {
        {12, 0, "4.23", "2.12", 423, 212},
        {10, 0, "3.53", "1.76", 353, 176},
        {10, 24, "8.47", "4.23", 847, 423},
        {72, 8, "2.82", "1.41", 282, 141},
    };
    for (const Case& c : cases) {
        TDrawCharacter* text = character(TCoordRect(1000, 1000, 6000, 3000), "A");
        // Set directly on the object, not through the dialog, so it adds no undo step that
        // CanUndo() would report below.
        text->CharProperty().FontSize = c.stored;
        QString height, width, sizeShown;
        EXPECT_TRUE(edit(*text, [&] {
            auto& page = find<TCharPropEditor>();
            if (c.chosen)
                page.SizeSelector()->SelectFontSize(c.chosen);
            height = page.HeightEditor().Edit()->text();
            width = page.WidthEditor().Edit()->text();
            sizeShown = page.SizeCombo()->currentText();
            dialog->OkButton()->click();
        }));
        EXPECT_EQ(height, QString::fromLatin1(c.height)) << c.stored << " " << c.chosen;
        EXPECT_EQ(width, QString::fromLatin1(c.width)) << c.stored << " " << c.chosen;
        EXPECT_EQ(sizeShown, QString::number(c.chosen ? c.chosen : c.stored));
        EXPECT_EQ(text->CharProperty().FontSize, c.chosen ? c.chosen : c.stored);
        if (c.chosen) {
            EXPECT_EQ(text->CharProperty().CharHeight.GetValue(), c.storedHeight);
            EXPECT_EQ(text->CharProperty().CharWidth.GetValue(), c.storedWidth);
        } else {
            // Showing the sizes is no edit: OK leaves the object as it was.
            EXPECT_FALSE(editor->CanUndo());
        }
    }

    // A typed height is an explicit size: the point size goes.
    TDrawCharacter* text = character(TCoordRect(1000, 1000, 6000, 3000), "A");
    text->CharProperty().FontSize = 12;
    // Starts with a text no field shows, because the expected result is empty and would otherwise
    // also fit a script that never ran.
    QString sizeShown = QStringLiteral("unset");
    EXPECT_TRUE(edit(*text, [&] {
        auto& page = find<TCharPropEditor>();
        type(page.HeightEditor(), QStringLiteral("10"));
        sizeShown = page.SizeCombo()->currentText();
        dialog->OkButton()->click();
    }));
    EXPECT_EQ(sizeShown, QString());
    EXPECT_EQ(text->CharProperty().FontSize, 0);
    EXPECT_EQ(text->CharProperty().CharHeight.GetValue(), 1000);
    // Only the height was typed. The width keeps what 12 points gave, 2.12 mm, and is now stored
    // as an explicit size because FontSize is 0.
    EXPECT_EQ(text->CharProperty().CharWidth.GetValue(), 212);
}

// Follows four states of the text page in one edit: free frame with spread characters, fixed
// frame, free again, and free with characters to the left. Each is captured as a snapshot while
// the dialog is open and compared after it has closed.
TEST_F(KindPagesTest, FixedFrameDisablesTheSizeControls)
{
    TDrawCharacter* text = character(TCoordRect(1000, 1000, 6000, 3000), "A");
    text->CharProperty().FontSize = 12;
    // With csInterval the characters are spread over the frame, which leaves no use for an
    // interval of one's own.
    text->CharProperty().CharShift = csInterval;
    // The enabled state of the four controls that depend on the frame, and the text in the size
    // selector.
    struct State {
        bool width, height, size, interval;
        QString sizeText;
    };
    const auto state = [](TCharPropEditor& page) {
        return State{page.WidthEditor().Edit()->isEnabled(), page.HeightEditor().Edit()->isEnabled(),
                     page.SizeCombo()->isEnabled(), page.CharIntervalEditor().Edit()->isEnabled(),
                     page.SizeCombo()->currentText()};
    };
    State freeSpread{}, fixed{}, freeAgain{}, freeLeft{};
    EXPECT_TRUE(edit(*text, [&] {
        auto& page = find<TCharPropEditor>();
        freeSpread = state(page);
        page.FrameGroup()->Buttons()[1]->click();
        fixed = state(page);
        // Going back to the free frame has to bring back the 12 that the fixed frame cleared from
        // the selector, so the size cannot be kept in the selector's text alone.
        page.FrameGroup()->Buttons()[0]->click();
        freeAgain = state(page);
        page.ShiftButton(csLeft)->click();
        freeLeft = state(page);
        dialog->OkButton()->click();
    }));
    // Free frame: sizes on; the interval is off while the characters are spread.
    EXPECT_TRUE(freeSpread.width && freeSpread.height && freeSpread.size);
    EXPECT_FALSE(freeSpread.interval);
    EXPECT_EQ(freeSpread.sizeText, QStringLiteral("12"));
    // Fixed frame: the selector is cleared, the sizes off, the interval on.
    EXPECT_FALSE(fixed.width || fixed.height || fixed.size);
    EXPECT_TRUE(fixed.interval);
    EXPECT_EQ(fixed.sizeText, QString());
    EXPECT_TRUE(freeAgain.width && freeAgain.height && freeAgain.size);
    EXPECT_FALSE(freeAgain.interval);
    EXPECT_EQ(freeAgain.sizeText, QStringLiteral("12"));
    EXPECT_TRUE(freeLeft.interval);
    // The object ends with the last choices made, a free frame and csLeft; the detour through the
    // fixed frame leaves no mark.
    EXPECT_FALSE(text->CharProperty().FixedFrame);
    EXPECT_EQ(text->CharProperty().CharShift, csLeft);
}

// Vertical writing needs a second face whose name starts with "@". Choosing a font without one,
// while vertical writing is on, reports it, clears the check box, disables it and turns the text
// page's edit box back to horizontal.
TEST_F(KindPagesTest, FontWithoutVerticalFaceClearsVerticalWriting)
{
    // The test depends on the installed fonts: one with a vertical face and one without. It stops
    // here if they are not as needed, since the later failures would be misleading.
    ASSERT_GE(ScreenFonts().IndexOf(QStringLiteral("@IPAGothic")), 0);
    ASSERT_LT(ScreenFonts().IndexOf(QStringLiteral("@DejaVu Sans")), 0);
    TDrawCharacter* text = character(TCoordRect(1000, 1000, 6000, 3000), "縦", "IPAGothic", true);
    // Each flag starts as the opposite of what is expected, so a step that was skipped shows up as
    // a failure.
    bool enabledFirst = false, editVerticalFirst = false, enabledAfter = true, checkedAfter = true;
    bool editVerticalAfter = true, enabledBack = false;
    EXPECT_TRUE(edit(*text, [&] {
        auto& page = find<TCharPropEditor>();
        auto& lines = find<TStrListPropEditor>();
        enabledFirst = page.VerticalCheck()->isEnabled() && page.VerticalCheck()->isChecked();
        editVerticalFirst = lines.RichEdit()->EditStyle() == TEditStyle::esVertical;
        chooseFont(page, QStringLiteral("DejaVu Sans"));
        enabledAfter = page.VerticalCheck()->isEnabled();
        checkedAfter = page.VerticalCheck()->isChecked();
        editVerticalAfter = lines.RichEdit()->EditStyle() == TEditStyle::esVertical;
        // Without vertical writing set, a face without its vertical form says nothing.
        chooseFont(page, QStringLiteral("DejaVu Serif"));
        chooseFont(page, QStringLiteral("IPAMincho"));
        enabledBack = page.VerticalCheck()->isEnabled();
        // The box is enabled again by the new font but not checked again, so this click turns
        // vertical writing on; had it come back checked, the click would have cleared it.
        page.VerticalCheck()->click();
        dialog->OkButton()->click();
    }));
    EXPECT_TRUE(enabledFirst);
    EXPECT_TRUE(editVerticalFirst);
    EXPECT_FALSE(enabledAfter);
    EXPECT_FALSE(checkedAfter);
    EXPECT_FALSE(editVerticalAfter);
    EXPECT_TRUE(enabledBack);
    // Exactly one message, for DejaVu Sans. DejaVu Serif was chosen when vertical writing was
    // already off, so it added none.
    EXPECT_EQ(prompts.texts(),
              QStringList{QStringLiteral("「DejaVu Sans」の縦書き用フォントは存在しないため\n縦書きを解除します")});
    EXPECT_EQ(text->CharProperty().FontName.toUnicode(), QStringLiteral("IPAMincho"));
    EXPECT_TRUE(text->CharProperty().Vertical);

    // The vertical face itself counts as having one (its horizontal form).
    EXPECT_TRUE(TCharPropEditor::HasVerticalFace(QStringLiteral("@IPAGothic")));
    // With no font chosen there is no face to look for.
    EXPECT_FALSE(TCharPropEditor::HasVerticalFace(QString()));
}

// Text typed on the page goes to the working copy at once, and the whole edit reaches the object
// as a single undo step on OK. The test walks through undo, redo and a cancelled second edit to
// show that each leaves exactly the expected lines.
TEST_F(KindPagesTest, TextPageEditsTheLinesAsOneUndoStep)
{
    TDrawCharacter* text = character(TCoordRect(1000, 1000, 6000, 3000), "あいう");
    std::vector<Cp932String> shownWhileEditing;
    EXPECT_TRUE(edit(*text, [&] {
        dialog->TabControl()->setCurrentIndex(3);
        auto& page = find<TStrListPropEditor>();
        EXPECT_EQ(page.RichEdit()->toPlainText(), QStringLiteral("あいう"));
        // Inserting through a cursor changes the document as typing does, so the page's handling
        // of changes runs, including its filter for characters that code page 932 lacks.
        QTextCursor cursor(page.RichEdit()->document());
        cursor.movePosition(QTextCursor::End);
        // Hangul has no place in the stored code page: it is dropped as it arrives.
        cursor.insertText(QStringLiteral("\n2行目한"));
        // Read before OK, to show that the line break has already split the text into two entries
        // in the working copy.
        shownWhileEditing = static_cast<TDrawCharacter*>(dialog->Controller().WorkingCopy())->Lines();
        EXPECT_EQ(page.RichEdit()->toPlainText(), QStringLiteral("あいう\n2行目"));
        dialog->OkButton()->click();
    }));
    const std::vector<Cp932String> expected{Cp932String::fromUnicode(QStringLiteral("あいう")),
                                            Cp932String::fromUnicode(QStringLiteral("2行目"))};
    EXPECT_EQ(shownWhileEditing, expected);
    EXPECT_EQ(text->Lines(), expected);
    editor->Undo();
    EXPECT_EQ(text->Lines(), std::vector<Cp932String>{Cp932String::fromUnicode(QStringLiteral("あいう"))});
    // place() cleared the undo list, so after one undo nothing may be left; a step for each change
    // of the text would show here.
    EXPECT_FALSE(editor->CanUndo()) << "the dialog's edit is one step";
    editor->Redo();
    EXPECT_EQ(text->Lines(), expected);

    // Cancel keeps the old lines.
    EXPECT_FALSE(edit(*text, [&] {
        find<TStrListPropEditor>().RichEdit()->setPlainText(QStringLiteral("捨てる"));
    }));
    EXPECT_EQ(text->Lines(), expected);
}

// Operates one control of the text page per case and checks the one property it should set. A
// fresh object is placed each time, so no case depends on another.
TEST_F(KindPagesTest, EachCharacterControlSetsItsField)
{
    // The act function works the control in the open dialog, and holds tests the property that
    // results. Button indexes are the stored values, as with rotation 3, and a line interval of
    // 1.5 mm is stored as 150. The last case also asks for FontSize 10: a fixed frame clears the
    // size selector but must not clear the stored size.
    struct Case {
        const char* name;
        std::function<void(TCharPropEditor&)> act;
        std::function<bool(const TCharProperty&)> holds;
    };
    const Case cases[] = {
        {"right", [](TCharPropEditor& p) { p.ShiftButton(csRight)->click(); },
         [](const TCharProperty& c) { return c.CharShift == csRight; }},
        {"bottom", [](TCharPropEditor& p) { p.VShiftButton(csBottom)->click(); },
         [](const TCharProperty& c) { return c.CharVShift == csBottom; }},
        {"bold", [](TCharPropEditor& p) { p.BoldButton()->click(); }, [](const TCharProperty& c) { return c.Bold; }},
        {"italic", [](TCharPropEditor& p) { p.ItalicButton()->click(); },
         [](const TCharProperty& c) { return c.Italic; }},
        {"underline", [](TCharPropEditor& p) { p.UnderlineButton()->click(); },
         [](const TCharProperty& c) { return c.Underline; }},
        {"270", [](TCharPropEditor& p) { p.RotationGroup()->Buttons()[3]->click(); },
         [](const TCharProperty& c) { return c.Rotation == 3; }},
        {"wrap", [](TCharPropEditor& p) { p.WrapCheck()->click(); }, [](const TCharProperty& c) { return c.WrapMode; }},
        {"ratio", [](TCharPropEditor& p) { p.RatioCheck()->click(); },
         [](const TCharProperty& c) { return c.ForceRatio; }},
        {"vertical", [](TCharPropEditor& p) { p.VerticalCheck()->click(); },
         [](const TCharProperty& c) { return c.Vertical; }},
        {"colour", [](TCharPropEditor& p) { p.ColorCombo()->SetColor(0x0000FF); },
         [](const TCharProperty& c) { return c.FontColor == 0x0000FF; }},
        {"line interval", [](TCharPropEditor& p) { type(p.LineIntervalEditor(), QStringLiteral("1.5")); },
         [](const TCharProperty& c) { return c.LineInterval.GetValue() == 150; }},
        {"fixed", [](TCharPropEditor& p) { p.FrameGroup()->Buttons()[1]->click(); },
         [](const TCharProperty& c) { return c.FixedFrame && c.FontSize == 10; }},
    };
    for (const Case& c : cases) {
        TDrawCharacter* text = character(TCoordRect(1000, 1000, 6000, 3000), "A");
        TCharProperty before;
        // Copied before the edit, since OK changes the object itself.
        before.Assign(text->CharProperty());
        EXPECT_TRUE(edit(*text, [&] {
            c.act(find<TCharPropEditor>());
            dialog->OkButton()->click();
        })) << c.name;
        EXPECT_TRUE(c.holds(text->CharProperty())) << c.name;
        // The condition has to be false beforehand; otherwise a control that does nothing would
        // pass.
        EXPECT_FALSE(c.holds(before)) << c.name;
        // Formatting must not touch the text, although both belong to the same object and are
        // committed together.
        EXPECT_EQ(text->Lines(), std::vector<Cp932String>{Cp932String::fromAscii("A")}) << c.name;
    }
}

// The same check as for the rectangle's pages, for the two text pages with the most state: after
// changes and a Cancel, opening the dialog again must show the same pictures and leave the
// object's bytes alone.
TEST_F(KindPagesTest, TextPagesLookTheSameAfterCancel)
{
    TDrawCharacter* text = character(TCoordRect(1000, 1000, 6000, 3000), "縦", "IPAGothic", true);
    text->CharProperty().FontSize = 12;
    const QByteArray before = objectBytes(*text);
    // Visits the settings page and the text lines page in turn and lets each settle before the
    // grab, because only the current tab is in the picture.
    const auto grabTabs = [this] {
        std::vector<QImage> shots;
        for (int tab : {0, 3}) {
            dialog->TabControl()->setCurrentIndex(tab);
            settle();
            shots.push_back(dialog->Notebook()->grab().toImage());
        }
        return shots;
    };
    std::vector<QImage> first, second;
    edit(*text, [&] {
        // Taken before any control is touched, so it shows the object as stored.
        first = grabTabs();
        auto& page = find<TCharPropEditor>();
        page.FrameGroup()->Buttons()[1]->click();
        page.BoldButton()->click();
        // Vertical writing is on and this font has no vertical face, so the choice also clears the
        // check box and turns the edit box. That is the state most likely to stay behind after
        // Cancel.
        chooseFont(page, QStringLiteral("DejaVu Sans"));
        find<TStrListPropEditor>().RichEdit()->setPlainText(QStringLiteral("横"));
    });
    edit(*text, [&] { second = grabTabs(); });
    // An ASSERT, because the loop indexes both lists by the size of the first.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_FALSE(first[i].isNull());
        EXPECT_EQ(second[i], first[i]) << "tab " << i << " differs in " << diffBox(first[i], second[i]).x() << ","
                                       << diffBox(first[i], second[i]).y();
    }
    EXPECT_EQ(objectBytes(*text), before);
}

} // namespace
