// The version dialog: its frame, its memory figures and its default button.

#include "app/AboutBox.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(AboutBoxTest, ShowsTotalMemoryAndLoad)
{
    struct Case {
        quint64 totalKb;
        quint64 availableKb;
        const char* phys;
        const char* load;
    };
    // In the first case 6,037,736 of 16,318,204 KB are in use, a hair above 37 %, so truncating
    // and rounding agree. The other two are the ends of the scale, nothing used and nothing free.
    const Case cases[] = {
        {16318204, 10280468, "16,318,204 KB", "37 %"},
        {67108864, 67108864, "67,108,864 KB", "0 %"},
        {512, 0, "512 KB", "100 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phys);
        MemoryStatus status;
        // The status holds bytes while the label shows KB, hence the factor.
        status.totalPhys = c.totalKb * 1024;
        status.availablePhys = c.availableKb * 1024;
        status.memoryLoad = SystemInfo::memoryLoad(status.totalPhys, status.availablePhys);
        // The status handed in makes the labels independent of the machine the test runs on.
        TAboutBox box(nullptr, status);
        EXPECT_EQ(box.PhysMem()->text(), QString::fromUtf8(c.phys));
        EXPECT_EQ(box.FreeRes()->text(), QString::fromUtf8(c.load));
    }
}

TEST(AboutBoxTest, FrameCaptionPictureAndDefaultButton)
{
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.size(), QSize(356, 280));
    EXPECT_EQ(box.Image1()->size(), QSize(340, 198));
    EXPECT_EQ(box.Image1()->pixmap().size(), QSize(340, 198));
    EXPECT_TRUE(box.rect().contains(box.Image1()->geometry()));
    EXPECT_TRUE(box.rect().contains(box.OKButton()->geometry()));
    // The machine's own figures are shown.
    EXPECT_TRUE(box.PhysMem()->text().endsWith(QStringLiteral(" KB")));
    // The numbers differ from machine to machine, so only the units are compared.
    EXPECT_TRUE(box.FreeRes()->text().endsWith(QStringLiteral(" %")));
    // Enter closes it through the default button.
    EXPECT_TRUE(box.OKButton()->isDefault());
    // The key goes to the dialog and not to the button, so the dialog has to find its default
    // button itself.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

} // namespace
