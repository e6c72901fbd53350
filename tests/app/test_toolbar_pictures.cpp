// The pictures on the main window's buttons: every button shows a picture of its own with its
// hint, the picture's transparent colour gives the state images their see-through parts, and
// the object bar's captions stand whole below their pictures at the usual font and a larger one.

#include "ProgramTestSupport.h"
#include "app/ToolbarPictures.h"
#include "app/VTMainForm.h"
#include "components/Toolbar97.h"
#include "components/ToolbarButton97.h"

#include <QApplication>
#include <QFont>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Searches all levels below the window, so buttons within nested bars are found too. The window
// owns them; the pointers hold only while it lives.
std::vector<TToolbarButton97*> buttonsOf(TVTMainForm& window)
{
    const QList<TToolbarButton97*> found = window.findChildren<TToolbarButton97*>();
    return std::vector<TToolbarButton97*>(found.begin(), found.end());
}

// Brought to one format first, so that two images compare by colour and not by how they are
// stored. At four bytes a pixel the rows have no padding to upset the comparison, and the array is
// a copy that outlives the converted image.
QByteArray bytesOf(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    return QByteArray(reinterpret_cast<const char*>(rgb.constBits()), rgb.sizeInBytes());
}

} // namespace

TEST(ToolbarPictures, EveryButtonHasAPictureOfItsOwnWithItsHint)
{
    TVTMainForm window;
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();

    const std::vector<TToolbarButton97*> buttons = buttonsOf(window);
    // Equal counts alone do not pair buttons with pictures; together with the null check and the
    // check for repeats below they do.
    ASSERT_EQ(buttons.size(), size_t(ToolbarPictureNames().size())) << "a button without a picture, or a picture without a button";
    QSet<QByteArray> seen;
    const TButtonColours colours = TButtonColours::From(QPalette());
    for (TToolbarButton97* button : buttons) {
        const QString name = button->objectName();
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(button->toolTip().isEmpty());
        const QImage picture = ToolbarPicture(name);
        ASSERT_FALSE(picture.isNull());
        ASSERT_EQ(picture.size(), QSize(16, 16));
        EXPECT_EQ(bytesOf(button->Glyph().Glyph()), bytesOf(picture)) << "the button shows its own picture";
        // Compares exact pixels: it catches the same picture used twice, not two that merely look
        // alike.
        EXPECT_FALSE(seen.contains(bytesOf(picture))) << "two buttons share one picture";
        seen.insert(bytesOf(picture));

        // The bottom-left pixel names the transparent colour; what is drawn in other colours
        // shows, the rest lets the button's face through in every state.
        EXPECT_EQ(button->Glyph().TransparentColour(), ToolbarPictureTransparent);
        int drawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                drawn += picture.pixel(x, y) != ToolbarPictureTransparent;
        EXPECT_GE(drawn, 20) << "too little is drawn to be recognised";
        // At most 240 of the 256 pixels may be drawn.
        EXPECT_LE(drawn, 16 * 16 - 16) << "the picture leaves no face showing";
        const QImage* up = button->Glyph().StateImage(bsUp, colours);
        ASSERT_NE(up, nullptr);
        // The normal state is checked pixel by pixel: see-through exactly where the picture has
        // the transparent colour, and nowhere else.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(qAlpha(up->pixel(x, y)) == 0, picture.pixel(x, y) == ToolbarPictureTransparent)
                    << "at " << x << "," << y;
        const QImage* disabled = button->Glyph().StateImage(bsDisabled, colours);
        ASSERT_NE(disabled, nullptr);
        // Only rough bounds for the disabled state: each pixel counts as either clear or embossed,
        // and both kinds have to occur.
        int embossed = 0, clear = 0;
        for (int y = 0; y < disabled->height(); ++y)
            for (int x = 0; x < disabled->width(); ++x)
                (qAlpha(disabled->pixel(x, y)) == 0 ? clear : embossed)++;
        EXPECT_GT(embossed, 0) << "the disabled image is empty";
        EXPECT_GT(clear, 16) << "the disabled image is a filled square";
    }
}

TEST(ToolbarPictures, ObjectBarCaptionsStandWholeBelowTheirPictures)
{
    // Both sizes are worked out from this font, so the scales do not multiply from one pass to the
    // next.
    const QFont usual = QApplication::font();
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        QFont font = usual;
        font.setPointSizeF(usual.pointSizeF() * scale);
        QApplication::setFont(font);
        {
            // Made after the font is set, so that the bars are laid out with it, and destroyed at
            // the end of the block, before the font changes again.
            TVTMainForm window;
            window.resize(800, 600);
            window.show();
            QApplication::processEvents();
            TToolbar97* bar = window.Toolbar("ObjectToolbar");
            ASSERT_NE(bar, nullptr);
            // The taller buttons keep every tool within the window.
            const QRect barOnWindow(bar->mapTo(&window, QPoint(0, 0)), bar->size());
            EXPECT_TRUE(window.rect().contains(barOnWindow))
                << barOnWindow.y() << "+" << barOnWindow.height() << " in " << window.height();
            for (const char* name :
                 {"EditBtn", "CharBtn", "LineBtn", "RectangleBtn", "EllipseBtn", "IllustBtn", "OleBtn", "ToolbarButton971"}) {
                SCOPED_TRACE(name);
                TToolbarButton97* button = window.Button(name);
                ASSERT_NE(button, nullptr);
                ASSERT_FALSE(button->Caption().isEmpty());
                const TButtonLayoutResult layout = button->CurrentLayout();
                // The layout's positions count from the content's corner, not the button's, hence
                // a rectangle at 0,0 with the content's size.
                const QRect content(QPoint(0, 0), button->ContentRect().size());
                const QRect glyph(layout.glyph, QSize(16, 16));
                EXPECT_TRUE(content.contains(glyph));
                EXPECT_TRUE(content.contains(layout.caption))
                    << "caption " << layout.caption.x() << "," << layout.caption.y() << " " << layout.caption.width()
                    << "x" << layout.caption.height() << " in " << content.width() << "x" << content.height();
                // QRect's bottom is the last row inside: a picture at y 2 ends at 17, and the
                // caption may start at 18.
                EXPECT_GE(layout.caption.top(), glyph.bottom() + 1) << "the caption runs into the picture";
                const QFontMetrics metrics(button->font());
                // Measured with the button's own font; a narrower caption box would cut the text
                // off.
                EXPECT_GE(layout.caption.width(), metrics.horizontalAdvance(button->Caption()));
                // A button's geometry is in its parent's coordinates, so the bar is taken from 0,0
                // here. A button pushed past the bar's end by the larger font fails.
                EXPECT_TRUE(QRect(QPoint(0, 0), bar->size()).contains(button->geometry()));
            }
        }
        QApplication::setFont(usual);
    }
}
