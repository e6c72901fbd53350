// Font lists, font groups and the font name and size boxes, with the pinned test fonts (the
// IPA fonts and DejaVu).

#include "controls/CtrlColor.h"
#include "controls/FontSelector.h"
#include "controls/Fonts.h"
#include "controls/WinPaintBox.h"
#include "platform/FaceNames.h"
#include "platform/UserPrompts.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTest>

namespace {

// Checks which faces the font lists hold and which installed family draws each, then drives real
// Qt boxes and menus to see when a choice counts as a change. The box tests follow one path: text
// is put in a box or picked from its list, the focus leaves, the value is accepted or put back,
// and the callbacks are counted. Starting values are set before the change callbacks are attached
// or are shown not to fire them, so the counts cover just the user's step. Message boxes go to a
// scripted prompt object, which has to exist before the box under test commits anything.
QMenu* submenu(QMenu* menu, const QString& title)
{
    for (QAction* a : menu->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}

// A null menu gives an empty list, so the result of submenu() can be passed straight in. An empty
// result therefore does not tell a missing submenu from one without entries.
QStringList captions(QMenu* menu)
{
    QStringList list;
    if (menu)
        for (QAction* a : menu->actions())
            list << a->text();
    return list;
}

// A size box in a window with somewhere else for the focus to go.
struct SizeForm {
    // The window comes first because members are built in the order they are declared, and the two
    // boxes take its address as their parent. As their parent it also deletes them.
    QWidget window;
    QComboBox* combo = new QComboBox(&window);
    QLineEdit* next = new QLineEdit(&window);
    SizeForm()
    {
        // Both children start at the window's top left corner. Without the move the line edit
        // would lie over the combo box and could take the click that pickFromList aims at the
        // arrow.
        next->move(0, 40);
        window.show();
        // This has to be an EXPECT, as the ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Setting the text alone commits nothing here; the loss of focus at the end is what makes the
    // box check it. No key events are sent, so the text may be anything, including the empty
    // string.
    void typeAndLeave(const QString& text)
    {
        // The box must hold the focus first, or moving it to the other field would give the box no
        // focus-out event to commit on.
        combo->setFocus();
        combo->setEditText(text);
        next->setFocus();
    }
    // Opens the box's list with a click on its arrow, moves to the entry with the text and
    // takes it with Enter.
    bool pickFromList(const QString& text)
    {
        // Five pixels in from the right edge is on the arrow. In an editable box a click further
        // left would land in the text field and not open the list.
        QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(combo->width() - 5, combo->height() / 2));
        QAbstractItemView* list = combo->view();
        // The wait runs the event loop until the list shows. Failure is returned and not asserted,
        // so the caller can stop its own test.
        if (!QTest::qWaitFor([&] { return list->isVisible(); }, 5000))
            return false;
        // findText gives -1 for a text not in the list, which makes an invalid index, so a missing
        // size fails here instead of another entry being taken.
        const QModelIndex entry = combo->model()->index(combo->findText(text), 0);
        if (!entry.isValid())
            return false;
        list->setCurrentIndex(entry);
        QTest::keyClick(list, Qt::Key_Return);
        // Waiting for the list to close also lets events queued by the pick run, so the caller
        // sees the state after the commit.
        return QTest::qWaitFor([&] { return !list->isVisible(); }, 5000);
    }
};

} // namespace

TEST(Fonts, ScreenFontsAndGroups)
{
    const TFonts& fonts = ScreenFonts();
    // Each face goes with the character set it must be listed under. A name starting with @ is the
    // vertical form of a face and is an entry of its own.
    const struct { const char16_t* name; int charSet; } expected[] = {
        {u"IPAGothic", ShiftJisCharSet}, {u"IPAMincho", ShiftJisCharSet}, {u"@IPAGothic", ShiftJisCharSet},
        {u"ＭＳ 明朝", ShiftJisCharSet}, {u"ＭＳ Ｐゴシック", ShiftJisCharSet}, {u"@ＭＳ ゴシック", ShiftJisCharSet},
        {u"DejaVu Sans", DefaultCharSet}, {u"DejaVu Serif", DefaultCharSet},
        // The Windows faces drawn by other families, under the names the user knows.
        {u"Arial", DefaultCharSet}, {u"Times New Roman", DefaultCharSet}, {u"Courier New", DefaultCharSet},
        {u"Calibri", DefaultCharSet}, {u"Cambria", DefaultCharSet}, {u"Wingdings", SymbolCharSet},
        {u"Webdings", SymbolCharSet},
    };
    for (const auto& e : expected) {
        const QString name = QString::fromUtf16(e.name);
        const int i = fonts.IndexOf(name);
        // IndexOf answers a missing face with a negative number, which must not reach GetProperty,
        // so the test stops here.
        ASSERT_GE(i, 0) << name.toStdString();
        EXPECT_EQ(fonts.GetProperty(i).GetCharSet(), e.charSet) << name.toStdString();
    }
    // The listed name and the family that draws it are separate: the entry keeps the Windows name
    // while Family() names an installed font.
    EXPECT_EQ(fonts.GetProperty(fonts.IndexOf(QStringLiteral("ＭＳ 明朝"))).Family(), QStringLiteral("IPAMincho"));
    // Vertical entries exist for the Japanese faces; a Latin face has none, whether it is
    // installed itself or drawn by another family, as with @Arial below.
    EXPECT_LT(fonts.IndexOf(QStringLiteral("@DejaVu Sans")), 0);
    EXPECT_EQ(fonts.GetProperty(fonts.IndexOf(QStringLiteral("Arial"))).Family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(fonts.GetProperty(fonts.IndexOf(QStringLiteral("Wingdings 2"))).Family(), QStringLiteral("Symbola"));
    EXPECT_LT(fonts.IndexOf(QStringLiteral("@Arial")), 0);

    QStringList japanese, other, printer, all;
    GetFontGroups(japanese, fgJapanese);
    GetFontGroups(other, fgOther);
    GetFontGroups(printer, fgPrinter);
    // The group flags combine with OR, so one call can collect several groups.
    GetFontGroups(all, fgJapanese | fgOther | fgPrinter);
    EXPECT_TRUE(japanese.contains(QStringLiteral("IPAPMincho")));
    EXPECT_TRUE(japanese.contains(QStringLiteral("ＭＳ ゴシック")));
    EXPECT_FALSE(japanese.contains(QStringLiteral("DejaVu Sans")));
    EXPECT_TRUE(other.contains(QStringLiteral("DejaVu Sans")));
    EXPECT_TRUE(other.contains(QStringLiteral("Times New Roman")));
    EXPECT_FALSE(japanese.contains(QStringLiteral("Arial")));
    EXPECT_FALSE(other.contains(QStringLiteral("IPAGothic")));
    EXPECT_TRUE(printer.isEmpty());
    // With the printer group empty, the combined list must be exactly the other two together. A
    // face in both groups, or one dropped on merging, would upset the sum.
    EXPECT_EQ(all.size(), japanese.size() + other.size());
    for (const QString& name : all)
        EXPECT_FALSE(name.startsWith(QLatin1Char('@'))) << name.toStdString();
}

// A desktop whose language names the IPA families in Japanese (IPAゴシック, IPA明朝): the font
// lists still hold the Windows Japanese faces under their own names, and every face is drawn by
// a family the font database lists. Run in a program of its own, started with the language of
// the font names set, as the font database takes the names once.
const char* const JapaneseNamesHost = "VREL_FONTS_JAPANESE_NAMES_HOST";

TEST(FontsJapaneseNamesHost, Run)
{
    // In an ordinary run of the whole program the variable is not set and this test steps aside,
    // as the family names are then not the Japanese ones it needs.
    if (!qEnvironmentVariableIsSet(JapaneseNamesHost))
        GTEST_SKIP() << "runs only as the host of Fonts.FamiliesNamedInTheDesktopsLanguage";
    const QStringList families = QFontDatabase::families();
    // These two checks prove that the language setting took effect. Without them the rest could
    // pass on a system that still lists the English names, and the case would go untested.
    ASSERT_TRUE(families.contains(QStringLiteral("IPAゴシック"))) << "the family names are not the Japanese ones";
    ASSERT_FALSE(families.contains(QStringLiteral("IPAGothic")));

    // A list of its own is built here from the families this process sees.
    const TFonts fonts(TFonts::Device::Screen);
    for (const char* face : {"ＭＳ ゴシック", "@ＭＳ ゴシック", "ＭＳ 明朝", "@ＭＳ 明朝", "ＭＳ Ｐゴシック", "ＭＳ Ｐ明朝",
                             "IPAゴシック", "Arial", "Wingdings"})
        EXPECT_GE(fonts.IndexOf(QString::fromUtf8(face)), 0) << face;
    EXPECT_EQ(fonts.GetProperty(fonts.IndexOf(QStringLiteral("ＭＳ 明朝"))).Family(), QStringLiteral("IPA明朝"));
    EXPECT_EQ(fonts.GetCharSet(fonts.IndexOf(QStringLiteral("ＭＳ ゴシック"))), ShiftJisCharSet);

    // Both the English and the Japanese name of a family must lead to the listed one: IPAGothic
    // and IPAゴシック give the same result. An empty face name falls back to the Gothic family.
    const struct {
        const char* face;
        const char* family;
    } drawnBy[] = {
        {"ＭＳ ゴシック", "IPAゴシック"}, {"@ＭＳ 明朝", "IPA明朝"},   {"ＭＳ Ｐゴシック", "IPA Pゴシック"},
        {"IPAGothic", "IPAゴシック"},     {"IPAゴシック", "IPAゴシック"}, {"", "IPAゴシック"},
        {"Arial", "Liberation Sans"},     {"Wingdings", "Symbola"},
    };
    for (const auto& d : drawnBy) {
        EXPECT_EQ(FamilyForFace(QString::fromUtf8(d.face)), QString::fromUtf8(d.family)) << d.face;
        // Matching the expected text is not enough; the family must also be one the font database
        // lists under that very spelling.
        EXPECT_TRUE(families.contains(FamilyForFace(QString::fromUtf8(d.face)))) << d.face;
    }
    // The fallback follows the style of the Latin face: Times New Roman gets the Mincho family and
    // Arial the Gothic one.
    EXPECT_EQ(JapaneseFallbackFamily(QStringLiteral("Times New Roman")), QStringLiteral("IPA明朝"));
    EXPECT_EQ(JapaneseFallbackFamily(QStringLiteral("Arial")), QStringLiteral("IPAゴシック"));
    // Lookups by the English name still succeed although the database lists just the Japanese one,
    // and InstalledFamilyName turns the first into the second.
    EXPECT_TRUE(IsInstalledFamily(QStringLiteral("IPAGothic")));
    EXPECT_EQ(InstalledFamilyName(QStringLiteral("IPAMincho")), QStringLiteral("IPA明朝"));
    EXPECT_TRUE(FaceHasVertical(QStringLiteral("ＭＳ ゴシック")));
}

// Starts this same test program again with one test selected and judges it by its exit and its
// output, because the language of the font names has to be set before the process loads its fonts.
TEST(Fonts, FamiliesNamedInTheDesktopsLanguage)
{
    QProcess host;
    // The child gets the full environment of this process plus two variables, so that its library
    // paths and display settings stay as they are here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(JapaneseNamesHost), QStringLiteral("1"));
    // Fontconfig reads this variable to choose the language in which it reports family names.
    environment.insert(QStringLiteral("FC_LANG"), QStringLiteral("ja"));
    host.setProcessEnvironment(environment);
    // With both channels merged, one read gives the test results and any Qt warnings in order for
    // the failure message.
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=FontsJapaneseNamesHost.Run")});
    // The limit is two minutes. If it runs out, the test ends and the QProcess destructor kills
    // the child.
    ASSERT_TRUE(host.waitForFinished(120000));
    const QByteArray output = host.readAll();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << output.toStdString();
    // The exit code is also 0 when the child skips its test or the filter matches none. Both would
    // report 0 tests passed, so the count of one shows that the checks really ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(Fonts, EachFaceCarriesItsLogicalFontAndMetrics)
{
    const TFonts& fonts = ScreenFonts();
    const struct {
        const char16_t* name;
        int charSet;
        bool fixed;
    } cases[] = {
        {u"IPAGothic", ShiftJisCharSet, true},   {u"IPAPGothic", ShiftJisCharSet, false},
        {u"@IPAMincho", ShiftJisCharSet, true},  {u"ＭＳ Ｐ明朝", ShiftJisCharSet, false},
        {u"DejaVu Sans Mono", DefaultCharSet, true}, {u"DejaVu Serif", DefaultCharSet, false},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        const int i = fonts.IndexOf(name);
        ASSERT_GE(i, 0);
        const TFontProperty& property = fonts.GetProperty(i);
        const TLogFont& lf = property.LogFont();
        const TTextMetric& tm = property.TextMetric();
        // The logical font carries the name from the list, with its @ or its Windows spelling, and
        // not the name of the family that draws it.
        EXPECT_EQ(lf.FaceName, name);
        EXPECT_EQ(lf.CharSet, c.charSet);
        EXPECT_EQ(tm.CharSet, c.charSet);
        EXPECT_EQ(property.FontType(), TrueTypeFontType);
        EXPECT_EQ(lf.Weight, 400);
        EXPECT_EQ(tm.Weight, 400);
        EXPECT_FALSE(lf.Italic || tm.Italic);
        EXPECT_EQ(lf.PitchAndFamily, c.fixed ? LogFontFixedPitch : LogFontVariablePitch);
        // This bit is set for variable pitch and clear for fixed pitch, so a fixed face must give
        // 0.
        EXPECT_EQ(tm.PitchAndFamily & TextMetricVariablePitch, c.fixed ? 0 : TextMetricVariablePitch);
        EXPECT_EQ(tm.PitchAndFamily & (TextMetricVector | TextMetricTrueType), TextMetricVector | TextMetricTrueType);

        // Measured at the reference em size: the cell is the em plus the internal leading.
        EXPECT_GT(tm.Ascent, 0);
        EXPECT_GT(tm.Descent, 0);
        EXPECT_EQ(tm.Height, tm.Ascent + tm.Descent);
        // FontReferencePixelSize is the em size alone. Ascent and descent together may be larger,
        // and the surplus must be exactly what InternalLeading reports.
        EXPECT_EQ(tm.Height, FontReferencePixelSize + tm.InternalLeading);
        EXPECT_EQ(lf.Height, tm.Height);
        EXPECT_EQ(lf.Width, tm.AveCharWidth);
        EXPECT_GE(tm.MaxCharWidth, tm.AveCharWidth);
        // The pitch flags are checked against real glyph widths. The font is made from Family(),
        // as a listed name such as ＭＳ Ｐ明朝 need not be an installed family.
        QFont font(property.Family());
        font.setPixelSize(FontReferencePixelSize);
        const QFontMetrics metrics(font);
        // In a fixed font i and W advance equally; in a proportional one i is narrower. Comparing
        // the two needs no pixel values.
        if (c.fixed)
            EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));
        else
            EXPECT_LT(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));
    }

    // A vertical face and its horizontal face are the same font under two names.
    const TFontProperty& horizontal = fonts.GetProperty(fonts.IndexOf(QStringLiteral("IPAMincho")));
    const TFontProperty& vertical = fonts.GetProperty(fonts.IndexOf(QStringLiteral("@IPAMincho")));
    EXPECT_EQ(vertical.TextMetric().Ascent, horizontal.TextMetric().Ascent);
    EXPECT_EQ(vertical.TextMetric().AveCharWidth, horizontal.TextMetric().AveCharWidth);
    EXPECT_EQ(vertical.Family(), horizontal.Family());
}

TEST(FontSelector, MenuChoosesNamesAndReChoosingFiresNothing)
{
    TFontSelector selector;
    TWinPaintBox box;
    box.resize(150, 22);
    auto view = std::make_shared<TFontNameSelectionPaintBox>(&box, true, &selector);
    selector.SetNameSelection(view);
    int changes = 0;
    // Attached before the first SetFontName, so the zero count below proves that setting the name
    // from code updates the view without reporting a change.
    selector.OnNameChange = [&](TFontSelector&) { ++changes; };

    selector.SetFontName(QStringLiteral("IPAGothic"));
    EXPECT_EQ(view->ShownName(), QStringLiteral("IPAGothic"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(selector.SizeList(), PresetFontSizes());

    // Builds the menu and ticks the entry for the name it is given, so it has to run before the
    // menu is looked at.
    view->PreparePopup(view->ShownName());
    QMenu* menu = view->Menu();
    EXPECT_EQ(captions(menu), (QStringList{QStringLiteral("日本語"), QStringLiteral("英語他"), QStringLiteral("プリンタ")}));
    EXPECT_TRUE(captions(submenu(menu, QStringLiteral("プリンタ"))).isEmpty());
    QMenu* japanese = submenu(menu, QStringLiteral("日本語"));
    ASSERT_TRUE(japanese);
    // Compares the tick of every entry with its name, so a second ticked entry fails as surely as
    // a missing one.
    for (QAction* a : japanese->actions())
        EXPECT_EQ(a->isChecked(), a->text() == QStringLiteral("IPAGothic")) << a->text().toStdString();

    // Triggering the action stands for the user's click, without opening the menu, which would
    // block in a modal loop.
    for (QAction* a : japanese->actions())
        if (a->text() == QStringLiteral("IPAGothic"))
            a->trigger();
    EXPECT_EQ(changes, 0) << "choosing the current font";
    for (QAction* a : japanese->actions())
        if (a->text() == QStringLiteral("ＭＳ 明朝"))
            a->trigger();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(selector.FontName(), QStringLiteral("ＭＳ 明朝"));
    EXPECT_EQ(view->ShownName(), QStringLiteral("ＭＳ 明朝"));

    // Rebuilding before the next pop-up keeps one printer group.
    view->PreparePopup(view->ShownName());
    // The menu pointer was taken before the rebuild, so this also relies on the same menu being
    // refilled and not replaced.
    EXPECT_EQ(captions(menu).size(), 3);
    // Grabbing the widget makes it paint itself, which runs the drawing code. The size matches
    // when one widget pixel is one image pixel.
    const QImage image = box.grab().toImage();
    EXPECT_EQ(image.size(), QSize(150, 22));
}

TEST(FontSelector, SizeBoxChecksTypedSizes)
{
    struct Case { int current; const char* typed; const char* warning; int size; const char* shown; };
    // A size of 0 means that none is set. An empty text is then accepted silently, but with 12 set
    // it brings the whole-number warning and 12 returns. The limits are tested from outside by 0
    // and 73 and at the top by 72.
    const Case cases[] = {
        {12, "0", "フォントサイズは１～７２を指定してください", 12, "12"},
        {12, "73", "フォントサイズは１～７２を指定してください", 12, "12"},
        {12, "abc", "整数値を指定してください", 12, "12"},
        {0, "", nullptr, 0, ""},
        {12, "", "整数値を指定してください", 12, "12"},
        {12, "72", nullptr, 72, "72"},
        {10, "12", nullptr, 12, "12"},
        {12, "12", nullptr, 12, "12"},
    };
    for (const Case& c : cases) {
        // Nothing is handed this object; it takes the message boxes by existing. A new one for
        // each case starts with an empty log.
        ScriptedUserPrompts prompts;
        SizeForm form;
        TFontSelector selector;
        auto view = std::make_shared<TFontSizeSelectionCombo>(form.combo, &selector);
        // A new view starts disabled in the button colour, so the test must enable it before the
        // box can take the focus.
        EXPECT_FALSE(form.combo->isEnabled());
        EXPECT_EQ(ControlColor(form.combo), clBtnFace);
        selector.SetSizeSelection(view);
        view->setEnabled(true);
        selector.SetFontName(QStringLiteral("IPAGothic"));
        EXPECT_EQ(form.combo->count(), 16);
        // Set before the callback is attached, so the starting size is not counted as a change.
        selector.SetFontSize(c.current);
        int changes = 0, exits = 0;
        selector.OnSizeChange = [&](TFontSelector&) { ++changes; };
        view->OnExit = [&](QComboBox*) { ++exits; };
        form.typeAndLeave(QString::fromLatin1(c.typed));
        EXPECT_EQ(selector.FontSize(), c.size) << c.typed;
        EXPECT_EQ(form.combo->currentText(), QString::fromLatin1(c.shown)) << c.typed;
        // A change is reported just when the size differs: 10 to 12 counts once, 12 typed over 12
        // not at all, and a refused 73 leaves 12 and counts nothing.
        EXPECT_EQ(changes, c.size != c.current ? 1 : 0) << c.typed;
        // Leaving is reported once even when the text was refused.
        EXPECT_EQ(exits, 1) << c.typed;
        // An ASSERT, because the lines below read the first log entry.
        ASSERT_EQ(prompts.log().size(), c.warning ? 1u : 0u) << c.typed;
        if (c.warning) {
            EXPECT_EQ(prompts.log()[0].text, QString::fromUtf8(c.warning));
            EXPECT_EQ(prompts.log()[0].icon, UserPrompts::Warning);
        }
    }
}

// A size picked from the list is taken at once by both size boxes, and only the picked one; the
// form's handler run after the commit takes the focus elsewhere, as the main window's does.
TEST(FontSelector, SizePickedFromTheListIsTakenAtOnce)
{
    // The boxes start at 28, so picking 28 again changes nothing. The text 8 is also the end of 28
    // and has to be matched as a whole.
    const struct {
        const char* pick;
        int size, changes;
    } cases[] = {{"16", 16, 1}, {"28", 28, 0}, {"8", 8, 1}};
    for (const bool toolbar : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (toolbar ? "toolbar box " : "dialog box ") << c.pick);
            ScriptedUserPrompts prompts;
            SizeForm form;
            int changes = 0, leaves = 0;
            // Hides which of the two classes is under test, so that the checks after the branch
            // are shared.
            std::function<int()> size;
            // Declared outside the branch, like the view below, so that the box's controller lives
            // until the checks are done.
            std::unique_ptr<TFontSizeSelector> sizes;
            TFontSelector selector;
            std::shared_ptr<TFontSizeSelectionCombo> view;
            if (toolbar) {
                sizes = std::make_unique<TFontSizeSelector>(form.combo);
                sizes->SetEnabled(true);
                sizes->SetFontSize(28);
                sizes->OnSizeChange = [&](TFontSizeSelector&) { ++changes; };
                sizes->OnLeave = [&](TFontSizeSelector&) {
                    ++leaves;
                    // Moving the focus from inside the handler can make the box lose it a second
                    // time while the first commit is still running.
                    form.next->setFocus();
                };
                size = [&] { return sizes->FontSize(); };
            } else {
                view = std::make_shared<TFontSizeSelectionCombo>(form.combo, &selector);
                selector.SetSizeSelection(view);
                view->setEnabled(true);
                selector.SetFontName(QStringLiteral("IPAGothic"));
                selector.SetFontSize(28);
                selector.OnSizeChange = [&](TFontSelector&) { ++changes; };
                view->OnExit = [&](QComboBox*) {
                    ++leaves;
                    form.next->setFocus();
                };
                size = [&] { return selector.FontSize(); };
            }
            ASSERT_TRUE(form.pickFromList(QString::fromLatin1(c.pick)));
            EXPECT_EQ(size(), c.size);
            EXPECT_EQ(changes, c.changes);
            // At least one, as the handler's own focus move may bring a further leave. The change
            // count above stays exact.
            EXPECT_GE(leaves, 1);
            EXPECT_TRUE(form.next->hasFocus()) << "the form's handler ran after the pick";
            EXPECT_EQ(form.combo->currentText(), QString::fromLatin1(c.pick));
            EXPECT_TRUE(prompts.log().empty());
        }
    }
}

TEST(FontSelector, OneWarningPerCommitWhenTheBoxTakesTheFocus)
{
    // Answers like the scripted prompts, but takes the focus away and back as a modal box does.
    struct FocusStealingPrompts : ScriptedUserPrompts {
        QWidget* thief = nullptr;
        QWidget* owner = nullptr;
        int messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon, int def) override
        {
            // The warning appears while the focus is already on the other field. Giving it to the
            // box and taking it away again makes a second focus-out with the bad text perhaps
            // still there, which must not raise a second warning.
            owner->setFocus();
            thief->setFocus();
            return ScriptedUserPrompts::messageBox(text, caption, buttons, icon, def);
        }
    } prompts;
    SizeForm form;
    TFontSizeSelector sizes(form.combo);
    sizes.SetEnabled(true);
    sizes.SetFontSize(12);
    prompts.thief = form.next;
    prompts.owner = form.combo;
    form.typeAndLeave(QStringLiteral("abc"));
    EXPECT_EQ(prompts.log().size(), 1u);
    EXPECT_EQ(form.combo->currentText(), QStringLiteral("12"));
}

TEST(FontSelector, ToolbarBoxes)
{
    ScriptedUserPrompts prompts;
    SizeForm form;
    TFontSizeSelector sizes(form.combo);
    EXPECT_EQ(form.combo->count(), 15);
    EXPECT_EQ(form.combo->itemText(14), QStringLiteral("48"));
    sizes.SetEnabled(true);
    int changes = 0, leaves = 0, enters = 0;
    sizes.OnSizeChange = [&](TFontSizeSelector&) { ++changes; };
    sizes.OnLeave = [&](TFontSizeSelector&) { ++leaves; };
    sizes.OnEnter = [&](TFontSizeSelector&) { ++enters; };
    // 72 is not in the list and still accepted; Enter commits by moving on.
    form.combo->setFocus();
    // Setting the text from code leaves the commit to the Enter key. The focus then moves to the
    // next field, and that one loss of focus gives one change and one leave.
    form.combo->setEditText(QStringLiteral("72"));
    QTest::keyClick(form.combo, Qt::Key_Return);
    EXPECT_TRUE(form.next->hasFocus());
    EXPECT_EQ(sizes.FontSize(), 72);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(enters, 1);
    form.typeAndLeave(QStringLiteral("999"));
    EXPECT_EQ(sizes.FontSize(), 72);
    EXPECT_EQ(form.combo->currentText(), QStringLiteral("72"));
    // One entry in total: 999 was refused with a warning and the earlier 72 was taken without one.
    EXPECT_EQ(prompts.log().size(), 1u);

    QWidget window;
    auto* nameBox = new QComboBox(&window);
    TFontNameSelector names(nameBox);
    EXPECT_GE(nameBox->findText(QStringLiteral("ＭＳ Ｐ明朝")), 0);
    // The name box leaves out the vertical faces, although the font list itself holds them.
    EXPECT_LT(nameBox->findText(QStringLiteral("@IPAGothic")), 0);
    names.SetFontName(QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(names.GetFontName(), QStringLiteral("DejaVu Sans"));
    // A name that is not in the list clears the selection instead of keeping the previous face.
    names.SetFontName(QStringLiteral("No Such Face"));
    EXPECT_EQ(nameBox->currentIndex(), -1);
}
