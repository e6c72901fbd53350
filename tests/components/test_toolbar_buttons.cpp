#include <gtest/gtest.h>

#include "components/Toolbar97.h"
#include "components/ToolbarButton97.h"

#include <QApplication>
#include <QMenu>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

constexpr QRgb olive = 0xFF808000;

// A glyph of n square cells of the given side, each filled with its own colour, whose
// bottom-left pixel is olive (the transparent colour).
QImage cells(int n, int side, const std::vector<QRgb>& colours)
{
    QImage image(n * side, side, QImage::Format_RGB32);
    for (int i = 0; i < n; ++i)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                image.setPixel(i * side + x, y, colours[size_t(i)]);
    image.setPixel(0, side - 1, olive);
    return image;
}

// The top-left-most pixel of a colour in an image, or (-1, -1).
QPoint firstPixel(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return QPoint(x, y);
    return QPoint(-1, -1);
}

QImage render(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Closes whatever pop-up menu is open once the event loop runs it, after running an action.
void closeMenuSoon(std::function<void()> before = {})
{
    QTimer::singleShot(50, [before] {
        if (before)
            before();
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
}

} // namespace

// --- layout ----------------------------------------------------------------------------------

TEST(ToolbarButtonLayout, PlacesGlyphCaptionAndArrowAsTheFormulasSay)
{
    struct Case {
        const char* name;
        int content, glyph, caption;  // widths (heights: glyph 16, caption 12, content 22)
        int margin, spacing;
        bool arrow;
        TButtonLayout layout;
        int glyphX, captionX, arrowX, margin_;
    };
    const Case cases[] = {
        // Margin and spacing both centred: the room is split in three.
        {"both centred", 60, 16, 20, -1, -1, false, blGlyphLeft, 8, 32, 52, 8},
        // Content wider than the button: the negative margin is rounded toward zero.
        {"negative margin", 20, 16, 30, -1, 4, false, blGlyphLeft, -14, 6, 36, -14},
        // The arrow's 9 pixels count in what is centred; no caption means no spacing.
        {"arrow centred", 60, 16, 0, -1, 4, true, blGlyphLeft, 18, 34, 34, 18},
        {"no arrow", 60, 16, 0, -1, 4, false, blGlyphLeft, 22, 38, 38, 22},
        // Only the spacing centred: the caption is centred in the room after the glyph.
        {"spacing centred", 60, 16, 20, 2, -1, false, blGlyphLeft, 2, 29, 49, 2},
        {"glyph right", 60, 16, 20, 2, 4, false, blGlyphRight, 42, 18, 58, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TButtonLayoutInput in;
        in.content = QSize(c.content, 22);
        in.glyph = QSize(c.glyph, 16);
        in.caption = c.caption > 0;
        in.arrow = c.arrow;
        in.layout = c.layout;
        in.margin = c.margin;
        in.spacing = c.spacing;
        in.measure = [&](int) { return QSize(c.caption, 12); };
        const TButtonLayoutResult r = LayoutButton(in);
        EXPECT_EQ(r.glyph.x(), c.glyphX);
        EXPECT_EQ(r.caption.x(), c.captionX);
        EXPECT_EQ(r.arrow.x(), c.arrowX);
        EXPECT_EQ(r.margin, c.margin_);
        EXPECT_EQ(r.glyph.y(), (22 - 16 + 1) / 2);
        if (c.caption > 0) {
            EXPECT_EQ(r.caption.y(), (22 - 12 + 1) / 2);
        }
        if (c.arrow) {
            EXPECT_EQ(r.arrow.y(), r.glyph.y() + (16 - 3) / 2);
        }
    }
}

TEST(ToolbarButtonLayout, WordWrapWidthAndTextOnlyVerticalLayouts)
{
    // A flat button 78 wide has a content rectangle 76 wide.
    struct Case {
        int margin, spacing, glyph;
        TButtonLayout layout;
        int limit;
    } const cases[] = {
        {0, 4, 24, blGlyphLeft, 48},
        {-1, -1, 24, blGlyphLeft, 40},
        {-1, 4, 24, blGlyphTop, 68},   // vertical: less 8
        {-1, 4, 0, blGlyphLeft, 68},   // no glyph: less 8
    };
    for (const auto& c : cases) {
        TButtonLayoutInput in;
        in.content = QSize(76, 40);
        in.glyph = QSize(c.glyph, c.glyph);
        in.caption = true;
        in.wordWrap = true;
        in.margin = c.margin;
        in.spacing = c.spacing;
        in.layout = c.layout;
        int seen = -1;
        in.measure = [&](int width) {
            seen = width;
            return QSize(30, 12);
        };
        const TButtonLayoutResult r = LayoutButton(in);
        EXPECT_EQ(seen, c.limit) << c.margin << " " << c.spacing << " " << c.layout;
        EXPECT_EQ(r.captionWidthLimit, c.limit);
    }
    // A caption without a glyph stacked vertically is laid out as glyph-left: centred across,
    // placed by the margin along.
    for (TButtonLayout layout : {blGlyphTop, blGlyphBottom}) {
        TButtonLayoutInput in;
        in.content = QSize(60, 30);
        in.caption = true;
        in.layout = layout;
        in.measure = [](int) { return QSize(20, 12); };
        const TButtonLayoutResult r = LayoutButton(in);
        EXPECT_EQ(r.caption.topLeft(), QPoint((60 - 20 + 1) / 2, (30 - 12 + 1) / 2)) << layout;
    }
}

TEST(ToolbarButtonLayout, FlatButtonDrawsItsGlyphAtFourFourAndFiveFiveWhenDown)
{
    QWidget holder;
    auto* button = new TToolbarButton97(&holder);
    button->resize(24, 24);
    button->SetGlyph(cells(1, 16, {0xFF0000FF}));
    EXPECT_EQ(button->Glyph().NumGlyphs(), 1);
    EXPECT_EQ(firstPixel(render(*button), 0xFF0000FF), QPoint(4, 4));
    button->SetGroupIndex(1);
    button->SetDown(true);
    const QImage down = render(*button);
    EXPECT_EQ(firstPixel(down, 0xFF0000FF), QPoint(5, 5));
    // The face of a down button that is not hot is the checker pattern: highlight where row
    // and column are both even or both odd.
    const TButtonColours colours = TButtonColours::From(button->palette());
    EXPECT_EQ(down.pixel(2, 2) & 0xFFFFFF, colours.highlight & 0xFFFFFF);
    EXPECT_EQ(down.pixel(3, 3) & 0xFFFFFF, colours.highlight & 0xFFFFFF);
    EXPECT_EQ(down.pixel(3, 2) & 0xFFFFFF, colours.face & 0xFFFFFF);
    EXPECT_EQ(down.pixel(2, 3) & 0xFFFFFF, colours.face & 0xFFFFFF);
    button->SetDown(false);  // not without AllowAllUp
    EXPECT_TRUE(button->Down());
    button->SetAllowAllUp(true);
    button->SetDown(false);
    EXPECT_EQ(render(*button).pixel(2, 2) & 0xFFFFFF, colours.face & 0xFFFFFF);
}

TEST(ToolbarButtonLayout, ComboArrowAndDropdownArrow)
{
    QWidget holder;
    QMenu menu;
    auto* button = new TToolbarButton97(&holder);
    button->resize(40, 22);
    button->SetCaption(QStringLiteral("ab"));
    const TButtonColours colours = TButtonColours::From(button->palette());
    auto arrowPixels = [&](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += (image.pixel(x, y) & 0xFFFFFF) == (colours.text & 0xFFFFFF) ? 1 : 0;
        return n;
    };
    const int plain = arrowPixels(render(*button));
    // DropdownArrow is on by default, but without a menu no arrow is drawn.
    button->SetDropdownArrow(true);
    EXPECT_EQ(arrowPixels(render(*button)), plain);
    button->SetDropdownMenu(&menu);
    EXPECT_EQ(arrowPixels(render(*button)), plain + 9);  // a triangle of 5, 3 and 1 pixels
    // A combo's arrow sits 13 pixels left of the right edge, at half the height less 1.
    button->SetDropdownCombo(true);
    const QImage combo = render(*button);
    const int y = 22 / 2 - 1;
    for (int x = 40 - 13 + 4; x < 40 - 13 + 9; ++x)
        EXPECT_EQ(combo.pixel(x, y) & 0xFFFFFF, colours.text & 0xFFFFFF) << x;
    EXPECT_EQ(combo.pixel(40 - 13 + 6, y + 2) & 0xFFFFFF, colours.text & 0xFFFFFF);
    EXPECT_EQ(combo.pixel(40 - 13 + 5, y + 2) & 0xFFFFFF, colours.face & 0xFFFFFF);
}

// --- glyphs and state images ------------------------------------------------------------------

TEST(ToolbarButtonGlyph, NumberOfImagesFollowsTheGlyphsShape)
{
    TButtonGlyph glyph;
    struct Case {
        int w, h, before, after;
    } const cases[] = {
        {64, 16, 1, 4}, {96, 16, 3, 1}, {40, 16, 2, 2}, {16, 16, 3, 1}, {80, 16, 1, 5},
        {10, 0, 3, 1},   // nothing to divide: an empty glyph of one image
        {0, 10, 2, 1},
    };
    for (const auto& c : cases) {
        glyph.SetNumGlyphs(c.before);
        QImage image(c.w, c.h, QImage::Format_RGB32);
        if (!image.isNull())
            image.fill(0xFF112233);
        glyph.SetGlyph(image);
        EXPECT_EQ(glyph.NumGlyphs(), c.after) << c.w << "x" << c.h;
    }
    // An empty glyph has no image in any state and nothing divides by its height.
    const TButtonColours colours{0xFFC0C0C0, 0xFFFFFFFF, 0xFF808080, 0xFF000000};
    EXPECT_EQ(glyph.StateImage(bsUp, colours), nullptr);
    EXPECT_EQ(glyph.StateImage(bsDisabled, colours), nullptr);
    glyph.SetNumGlyphs(9);
    EXPECT_EQ(glyph.NumGlyphs(), 5);
    glyph.SetNumGlyphs(0);
    EXPECT_EQ(glyph.NumGlyphs(), 5);
}

TEST(ToolbarButtonGlyph, EachStateShowsItsImage)
{
    const TButtonColours colours{0xFFC0C0C0, 0xFFFFFFFF, 0xFF808080, 0xFF000000};
    const std::vector<QRgb> colour = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF, 0xFFFF00FF};
    // (images in the glyph, state) -> the cell whose colour the state image shows
    struct Case {
        int images;
        TButtonState97 state;
        int cell;
    } const cases[] = {
        {1, bsUp, 0}, {1, bsPressed, 0}, {1, bsDown, 0}, {1, bsHot, 0},
        {2, bsUp, 0}, {2, bsPressed, 0}, {2, bsDown, 0}, {2, bsHot, 0},
        {4, bsPressed, 2}, {4, bsDown, 3}, {4, bsHot, 0}, {4, bsUp, 0},
        {5, bsHot, 4}, {5, bsDown, 3},
    };
    for (const auto& c : cases) {
        const QImage image = MakeStateImage(cells(c.images, 8, colour), c.images, olive, c.state, false, colours);
        ASSERT_EQ(image.size(), QSize(9, 9));
        EXPECT_EQ(image.pixel(3, 3), colour[size_t(c.cell)]) << c.images << " " << int(c.state);
        // One extra column and row, transparent.
        EXPECT_EQ(qAlpha(image.pixel(8, 3)), 0);
        EXPECT_EQ(qAlpha(image.pixel(3, 8)), 0);
        // The transparent colour is see-through.
        if (c.cell == 0) {
            EXPECT_EQ(qAlpha(image.pixel(0, 7)), 0);
        }
    }
}

TEST(ToolbarButtonGlyph, DisabledImages)
{
    const TButtonColours colours{0xFFC0C0C0, 0xFFFFFFFF, 0xFF808080, 0xFF000000};
    // One image: the dark pixels embossed. Black, dark blue count as dark; white and silver
    // do not; the transparent colour does not.
    QImage glyph(6, 6, QImage::Format_RGB32);
    glyph.fill(olive);
    glyph.setPixel(1, 1, 0xFF000000);
    glyph.setPixel(3, 1, 0xFF000080);
    glyph.setPixel(1, 3, 0xFFFFFFFF);
    glyph.setPixel(3, 3, 0xFFC0C0C0);
    const QImage image = MakeStateImage(glyph, 1, olive, bsDisabled, false, colours);
    EXPECT_EQ(image.pixel(1, 1), 0xFF808080u);   // shadow in place
    EXPECT_EQ(image.pixel(3, 1), 0xFF808080u);
    EXPECT_EQ(image.pixel(2, 2), 0xFFFFFFFFu);   // highlight one down and right
    EXPECT_EQ(image.pixel(4, 2), 0xFFFFFFFFu);
    EXPECT_EQ(qAlpha(image.pixel(1, 3)), 0);     // white and silver: not dark, face: masked
    EXPECT_EQ(qAlpha(image.pixel(3, 3)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // The old style embosses only black pixels.
    const QImage old = MakeStateImage(glyph, 1, olive, bsDisabled, true, colours);
    EXPECT_EQ(old.pixel(1, 1), 0xFF808080u);
    EXPECT_EQ(qAlpha(old.pixel(3, 1)), 0);
    // Two or more images: image 1 recoloured, white to highlight and gray to shadow.
    QImage two(12, 6, QImage::Format_RGB32);
    two.fill(olive);
    two.setPixel(6 + 1, 1, 0xFFFFFFFF);
    two.setPixel(6 + 2, 1, 0xFF808080);
    two.setPixel(6 + 3, 1, 0xFF123456);
    const TButtonColours odd{0xFFC0C0C0, 0xFFEEEEEE, 0xFF555555, 0xFF000000};
    const QImage own = MakeStateImage(two, 2, olive, bsDisabled, false, odd);
    EXPECT_EQ(own.pixel(1, 1), 0xFFEEEEEEu);
    EXPECT_EQ(own.pixel(2, 1), 0xFF555555u);
    EXPECT_EQ(own.pixel(3, 1), 0xFF123456u);
    EXPECT_EQ(qAlpha(own.pixel(0, 0)), 0);
}

TEST(ToolbarButtonGlyph, GlyphListsReuseFreedSlotsAndGoWithTheirLastImage)
{
    const TButtonColours colours{0xFFC0C0C0, 0xFFFFFFFF, 0xFF808080, 0xFF000000};
    const std::vector<QRgb> blue = {0xFF0000FF};
    auto a = std::make_unique<TButtonGlyph>();
    auto b = std::make_unique<TButtonGlyph>();
    a->SetGlyph(cells(1, 13, blue));
    b->SetGlyph(cells(1, 13, blue));
    ASSERT_NE(TGlyphCache::Instance(), nullptr);
    const int listsBefore = TGlyphCache::Instance()->ListCount();
    a->StateImage(bsUp, colours);
    a->StateImage(bsHot, colours);
    b->StateImage(bsUp, colours);
    EXPECT_EQ(TGlyphCache::Instance()->ListCount(), listsBefore + 1);  // one list per size
    TGlyphList& list = TGlyphCache::Get().GetList(14, 14);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Capacity(), 3);
    // a gives back slots 0 and 1; b's next image takes slot 0, the lowest free one.
    a->Invalidate();
    EXPECT_EQ(list.Count(), 1);
    EXPECT_FALSE(list.Used(0));
    EXPECT_TRUE(list.Used(2));
    b->StateImage(bsDisabled, colours);
    EXPECT_TRUE(list.Used(0));
    EXPECT_FALSE(list.Used(1));
    EXPECT_EQ(list.Capacity(), 3);
    // The list goes with its last image.
    b->Invalidate();
    EXPECT_EQ(TGlyphCache::Instance()->ListCount(), listsBefore);
    // A too small image is refused with the image list's message.
    TGlyphList small(10, 10);
    try {
        small.AddMasked(QImage(9, 10, QImage::Format_RGB32), olive);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.message(), QStringLiteral("イメージサイズが正しくありません"));
    }
    EXPECT_EQ(small.Count(), 0);
    // A freed glyph frees the cache when it holds no list; the next glyph that needs an
    // image makes a new one.
    a.reset();
    if (listsBefore == 0) {
        EXPECT_EQ(TGlyphCache::Instance(), nullptr);
        EXPECT_NE(b->StateImage(bsUp, colours), nullptr);
        EXPECT_NE(TGlyphCache::Instance(), nullptr);
        b.reset();
        EXPECT_EQ(TGlyphCache::Instance(), nullptr);
        TButtonGlyph again;
        EXPECT_NE(TGlyphCache::Instance(), nullptr);
    }
}

// --- groups, clicks and menus ----------------------------------------------------------------

TEST(ToolbarButtonGroups, ClicksFollowTheGroupRules)
{
    QWidget holder;
    std::vector<TToolbarButton97*> b;
    for (int i = 0; i < 5; ++i) {
        b.push_back(new TToolbarButton97(&holder));
        b.back()->move(i * 30, 0);
    }
    b[0]->SetGroupIndex(1);
    b[1]->SetGroupIndex(1);
    b[2]->SetGroupIndex(1);
    b[3]->SetGroupIndex(2);
    // b[4] has no group.
    QSignalSpy clicks(b[1], &TToolbarButton97::clicked);
    auto downs = [&] {
        std::string s;
        for (auto* x : b)
            s += x->Down() ? '1' : '0';
        return s;
    };
    b[3]->SetDown(true);
    QTest::mouseClick(b[0], Qt::LeftButton);
    EXPECT_EQ(downs(), "10010");
    QTest::mouseClick(b[1], Qt::LeftButton);
    EXPECT_EQ(downs(), "01010");  // the other group is untouched
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseClick(b[1], Qt::LeftButton);  // a down button stays down...
    EXPECT_EQ(downs(), "01010");
    EXPECT_EQ(clicks.count(), 2);             // ...and still clicks
    EXPECT_EQ(b[1]->State(), bsDown);
    QTest::mouseClick(b[4], Qt::LeftButton);  // no group: never down
    b[4]->SetDown(true);
    EXPECT_EQ(downs(), "01010");
    // Released outside: no click, the down button shows down again.
    QTest::mousePress(b[1], Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(b[1], QPoint(60, 5));
    QTest::mouseRelease(b[1], Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(b[1]->State(), bsDown);
    // AllowAllUp is shared by the group: a down button may then come up by itself.
    b[0]->SetAllowAllUp(true);
    EXPECT_TRUE(b[2]->AllowAllUp());
    EXPECT_FALSE(b[3]->AllowAllUp());
    QTest::mouseClick(b[1], Qt::LeftButton);
    EXPECT_EQ(downs(), "00010");
    EXPECT_EQ(b[1]->State(), bsUp);
}

TEST(ToolbarButtonGroups, DownPropertyAndClickedSignalThroughTheMetaObject)
{
    QWidget holder;
    auto* select = new TToolbarButton97(&holder);
    auto* rect = new TToolbarButton97(&holder);
    select->SetGroupIndex(10);
    rect->SetGroupIndex(10);
    const QMetaObject* meta = select->metaObject();
    const int property = meta->indexOfProperty("down");
    ASSERT_GE(property, 0);
    EXPECT_EQ(meta->property(property).typeId(), QMetaType::Bool);
    EXPECT_GE(meta->indexOfSignal("clicked()"), 0);
    // As a mode switcher does it: every button up, then one down.
    for (auto* b : {select, rect})
        b->setProperty("down", false);
    select->setProperty("down", true);
    EXPECT_TRUE(select->property("down").toBool());
    for (auto* b : {select, rect})
        b->setProperty("down", false);
    rect->setProperty("down", true);
    EXPECT_FALSE(select->property("down").toBool());
    EXPECT_TRUE(rect->property("down").toBool());
    int clicked = 0;
    QObject::connect(select, SIGNAL(clicked()), &holder, SLOT(update()));
    QObject::connect(select, &TToolbarButton97::clicked, [&] { ++clicked; });
    QTest::mouseClick(select, Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
    EXPECT_TRUE(select->Down());
}

TEST(ToolbarButtonMenus, ComboOpensItsMenuOnlyFromTheRightmostElevenPixels)
{
    QWidget holder;
    holder.resize(100, 40);
    holder.show();
    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    auto* button = new TToolbarButton97(&holder);
    button->resize(40, 22);
    button->SetDropdownMenu(&menu);
    button->SetDropdownCombo(true);
    int shown = 0;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] { ++shown; });
    QSignalSpy clicks(button, &TToolbarButton97::clicked);
    struct Case {
        int x;
        bool menu;
    } const cases[] = {{39, true}, {29, true}, {28, false}, {2, false}};
    for (const auto& c : cases) {
        shown = 0;
        clicks.clear();
        closeMenuSoon();
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(c.x, 10));
        EXPECT_EQ(shown, c.menu ? 1 : 0) << c.x;
        EXPECT_EQ(clicks.count(), c.menu ? 0 : 1) << c.x;
        EXPECT_EQ(button->State(), bsUp) << c.x;
    }
    // Not a combo: the whole button opens the menu, without a click.
    button->SetDropdownCombo(false);
    shown = 0;
    clicks.clear();
    closeMenuSoon();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 10));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(clicks.count(), 0);
}

TEST(ToolbarButtonMenus, ButtonFreedWhileItsMenuRunsIsNotTouchedAgain)
{
    QWidget holder;
    holder.resize(100, 40);
    holder.show();
    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    QPointer<TToolbarButton97> button = new TToolbarButton97(&holder);
    button->SetDropdownMenu(&menu);
    closeMenuSoon([&] { delete button.data(); });
    QTest::mousePress(button.data(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(button.isNull());
    EXPECT_EQ(TToolbarButton97::HotButton(), nullptr);
    // The menu lives on and still works.
    EXPECT_EQ(menu.actions().size(), 1);
}

TEST(ToolbarButtonHot, DisabledWhileHotStopsBeingHotAndShowsTheEmbossedImage)
{
    QWidget form;
    form.resize(100, 40);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* button = new TToolbarButton97(&form);
    QImage glyph(16, 16, QImage::Format_RGB32);
    glyph.fill(olive);
    for (int i = 2; i < 14; ++i)
        glyph.setPixel(i, 8, 0xFF000000);
    button->SetGlyph(glyph);
    button->resize(24, 24);
    button->move(40, 10);  // away from where the pointer may be
    QSignalSpy entered(button, &TToolbarButton97::mouseEntered);
    QSignalSpy exited(button, &TToolbarButton97::mouseExited);
    button->show();
    QApplication::processEvents();
    entered.clear();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->IsHot());
    EXPECT_EQ(button->State(), bsHot);
    EXPECT_EQ(TToolbarButton97::HotButton(), button);
    EXPECT_EQ(entered.count(), 1);
    const TButtonColours colours = TButtonColours::From(button->palette());
    // Hot and flat: a raised edge.
    EXPECT_EQ(render(*button).pixel(0, 0) & 0xFFFFFF, colours.highlight & 0xFFFFFF);
    button->setEnabled(false);
    EXPECT_FALSE(button->IsHot());
    EXPECT_EQ(TToolbarButton97::HotButton(), nullptr);
    EXPECT_EQ(exited.count(), 1);
    const QImage image = render(*button);
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, colours.face & 0xFFFFFF);  // no edge
    // The glyph's line at (4 + 2.., 4 + 8): shadow in place, highlight one lower.
    EXPECT_EQ(image.pixel(4 + 5, 4 + 8) & 0xFFFFFF, colours.shadow & 0xFFFFFF);
    EXPECT_EQ(image.pixel(4 + 5, 4 + 9) & 0xFFFFFF, colours.highlight & 0xFFFFFF);
    // Entering a disabled button does nothing.
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_FALSE(button->IsHot());
    // Enabled again and entered, then the pointer leaves: back to up.
    button->setEnabled(true);
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->IsHot());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->IsHot());
    EXPECT_EQ(button->State(), bsUp);
}
