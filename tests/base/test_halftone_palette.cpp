/*
 * Checks the fixed 215-entry palette: a colour cube in the first 210 entries and five extra
 * colours after it.
 */
#include <gtest/gtest.h>

#include "base/HalftonePalette.h"

#include <set>

TEST(HalftonePalette, Entries)
{
    const auto& p = GetHalftonePalette();
    ASSERT_EQ(p.size(), 215u);
    struct Case {
        int index;
        int r, g, b;
    };
    // A cube index is 35 * red step + 5 * green step + blue step, so 3 * 35 + 2 * 5 + 3 gives red
    // 3 * 51 = 153, green 85 and blue 3 * 64 = 192.
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 0, 0, 64},
        {4, 0, 0, 255},
        {5, 0, 43, 0},
        {34, 0, 255, 255},
        {35, 51, 0, 0},
        {3 * 35 + 2 * 5 + 3, 153, 85, 192},
        {209, 255, 255, 255},
        {210, 128, 0, 0},
        {211, 128, 128, 0},
        {212, 128, 0, 128},
        {213, 192, 192, 192},
        {214, 128, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(p[c.index], qRgb(c.r, c.g, c.b));
    }
    // Every entry is opaque, and the cube holds 210 distinct colours.
    std::set<QRgb> cube;
    for (int i = 0; i < 215; ++i) {
        EXPECT_EQ(qAlpha(p[i]), 255);
        if (i < 210)
            cube.insert(p[i]);
    }
    EXPECT_EQ(cube.size(), 210u);
    EXPECT_EQ(&GetHalftonePalette(), &p);   // built once and shared
}
