// Regions: shapes, set operations and the region-type answers.

#include "platform/Region.h"

#include <gtest/gtest.h>

#include <optional>

// Each case runs through a fresh region and is checked twice: the type that combine returns, then
// the type bounds returns along with the box it fills. The two answers must agree, the empty
// result included, whose box is all zeros.
TEST(Region, CombineModesAnswerTheResultingType)
{
    const Region a = Region::rect({0, 0, 10, 10});
    const Region b = Region::rect({5, 5, 15, 15});
    const Region far = Region::rect({20, 20, 30, 30});
    struct Case {
        const char* name;
        // References to the locals above, so these must outlive the table; "diff of itself" thus
        // passes one and the same object as both operands.
        const Region& first;
        const Region& second;
        Region::CombineMode mode;
        int type;
        DeviceRect bounds;
    };
    // For a and b, And keeps the larger left and top and the smaller right and bottom: 5,5 to
    // 10,10, one rectangle. Diff leaves an L, complex, yet its bounds are still all of a. Copy
    // takes the first operand only, so b's box comes back and a has no effect.
    const Case cases[] = {
        {"and overlapping", a, b, Region::And, RegionType::SimpleRegion, {5, 5, 10, 10}},
        {"and disjoint", a, far, Region::And, RegionType::NullRegion, {0, 0, 0, 0}},
        {"or", a, b, Region::Or, RegionType::ComplexRegion, {0, 0, 15, 15}},
        {"xor", a, b, Region::Xor, RegionType::ComplexRegion, {0, 0, 15, 15}},
        {"diff", a, b, Region::Diff, RegionType::ComplexRegion, {0, 0, 10, 10}},
        {"diff of itself", a, a, Region::Diff, RegionType::NullRegion, {0, 0, 0, 0}},
        {"copy", b, a, Region::Copy, RegionType::SimpleRegion, {5, 5, 15, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Region r;
        EXPECT_EQ(r.combine(c.first, c.second, c.mode), c.type);
        DeviceRect box;
        EXPECT_EQ(r.bounds(box), c.type);
        EXPECT_EQ(box, c.bounds);
    }
    Region r;
    // A mode outside the ones in the table must be answered with Error, not with a region type.
    EXPECT_EQ(r.combine(a, b, Region::CombineMode(9)), RegionType::Error);
}

TEST(Region, ShapesCoverTheirPixels)
{
    const Region rect = Region::rect({10, 0, 0, 5});  // inverted: normalised
    EXPECT_EQ(rect.boundingRect(), (DeviceRect{0, 0, 10, 5}));
    // Right and bottom edges are exclusive: with right at 10, column 9 is the last one inside.
    EXPECT_TRUE(rect.contains(9, 4));
    EXPECT_FALSE(rect.contains(10, 4));

    const Region ellipse = Region::ellipse({0, 0, 20, 10});
    EXPECT_EQ(ellipse.type(), RegionType::ComplexRegion);
    EXPECT_TRUE(ellipse.contains(10, 5));
    EXPECT_FALSE(ellipse.contains(0, 0));
    EXPECT_FALSE(ellipse.contains(19, 9));
    // The curve misses the box's corner pixels but touches all four sides, so the bounds are the
    // full box.
    EXPECT_EQ(ellipse.boundingRect(), (DeviceRect{0, 0, 20, 10}));

    const Region round = Region::roundRect({0, 0, 40, 40}, 20, 20);
    EXPECT_TRUE(round.contains(20, 0));
    EXPECT_TRUE(round.contains(20, 20));
    EXPECT_FALSE(round.contains(0, 0));
    EXPECT_FALSE(round.contains(39, 39));
    // Without corner rounding the shape is a plain rectangle, hence simple.
    EXPECT_EQ(Region::roundRect({0, 0, 40, 40}, 0, 0).type(), RegionType::SimpleRegion);

    const Region triangle = Region::polygon({{0, 0}, {20, 0}, {0, 20}});
    // The slanted side runs along x + y = 20: 2 + 2 lies inside it, 18 + 18 well beyond.
    EXPECT_TRUE(triangle.contains(2, 2));
    EXPECT_FALSE(triangle.contains(18, 18));
    // Two points enclose no area, and the ellipse below has no width: both give an empty region,
    // not an error.
    EXPECT_EQ(Region::polygon({{0, 0}, {5, 5}}).type(), RegionType::NullRegion);
    EXPECT_EQ(Region::ellipse({0, 0, 0, 10}).type(), RegionType::NullRegion);
}

TEST(Region, LargeShapesAndShapesCutToAWindow)
{
    // Shapes too tall for an outline polygon are made row by row; a window keeps only the
    // part inside it. Each case: the shape, and pixels inside and outside it.
    const DeviceRect window{0, 0, 100, 100};
    struct Case {
        const char* name;
        Region region;
        std::vector<QPoint> inside, outside;
        // No value skips the bounds check; an empty DeviceRect demands an empty region.
        std::optional<DeviceRect> bounds;
    };
    // The tall ellipse has half axes 100 and 150,000. At row 1000 it is only about 11 pixels wide
    // to each side of column 100, so 5,1000 is outside, while 100,10 still falls inside. In the
    // small ellipse, 120,120 belongs to the shape and is left out by the window alone.
    const Case cases[] = {
        {"ellipse 300,000 tall", Region::ellipse({0, 0, 200, 300000}),
         {{100, 150000}, {0, 150000}, {199, 150000}, {100, 10}, {100, 299990}},
         {{0, 0}, {199, 299999}, {200, 150000}, {5, 1000}},
         std::nullopt},
        {"round rectangle 300,000 tall", Region::roundRect({0, 0, 200, 300000}, 40, 40),
         {{0, 150000}, {199, 150000}, {20, 0}, {100, 299999}},
         {{0, 0}, {199, 299999}, {200, 150000}},
         DeviceRect{0, 0, 200, 300000}},
        {"ellipse cut to the window", Region::ellipse({-50, -150000, 150, 150000}, &window),
         {{0, 0}, {99, 99}},
         {{100, 50}, {50, 100}, {-1, 0}},
         window},
        {"small ellipse crossing the window", Region::ellipse({50, 50, 150, 150}, &window),
         {{99, 99}, {60, 99}},
         {{50, 50}, {100, 100}, {120, 120}},
         DeviceRect{50, 50, 100, 100}},
        {"round rectangle wholly outside the window", Region::roundRect({200, 200, 300, 300}, 10, 10, &window),
         {},
         {{250, 250}},
         DeviceRect{}},
    };
    for (const Case& c : cases) {
        for (const QPoint& p : c.inside)
            EXPECT_TRUE(c.region.contains(p.x(), p.y())) << c.name << " " << p.x() << "," << p.y();
        for (const QPoint& p : c.outside)
            EXPECT_FALSE(c.region.contains(p.x(), p.y())) << c.name << " " << p.x() << "," << p.y();
        if (c.bounds) {
            EXPECT_EQ(c.region.boundingRect(), *c.bounds) << c.name;
        }
    }
}

TEST(Region, AShapeCutToAWindowIsTheWholeShapeWithinIt)
{
    // A shape drawn in bands (a page printed in strips) is cut to each band: the pieces must
    // be the whole shape's pixels, or seams and steps show where the bands meet.
    const DeviceRect shapes[] = {{3, 5, 120, 77}, {0, 0, 20, 10}, {-7, 11, 64, 250}, {10, 10, 11, 90}};
    // The first two windows meet at row 40 like neighbouring bands, the third is one pixel wide,
    // and the last holds every shape whole. Some pairs don't meet at all, so empty pieces are
    // compared too.
    const DeviceRect windows[] = {{0, 0, 60, 40}, {0, 40, 200, 300}, {50, -20, 51, 300}, {-100, -100, 400, 400}};
    for (const DeviceRect& shape : shapes) {
        const Region wholeEllipse = Region::ellipse(shape);
        const Region wholeRound = Region::roundRect(shape, 30, 18);
        for (const DeviceRect& window : windows) {
            SCOPED_TRACE(testing::Message() << "shape " << shape.left << "," << shape.top << "," << shape.right << ","
                                            << shape.bottom << " window " << window.left << "," << window.top);
            Region expected;
            expected.combine(wholeEllipse, Region::rect(window), Region::And);
            Region cut = Region::ellipse(shape, &window);
            Region difference;
            // Xor keeps the pixels found in just one of the two regions, so an empty result means
            // they match exactly, which equal bounds would not prove.
            EXPECT_EQ(difference.combine(cut, expected, Region::Xor), RegionType::NullRegion) << "ellipse";
            // The target is used again, so this relies on combine replacing what it held.
            expected.combine(wholeRound, Region::rect(window), Region::And);
            cut = Region::roundRect(shape, 30, 18, &window);
            EXPECT_EQ(difference.combine(cut, expected, Region::Xor), RegionType::NullRegion) << "round rectangle";
        }
    }
}

TEST(Region, CopiesAreIndependentValues)
{
    Region a = Region::rect({0, 0, 10, 10});
    Region b = a;
    EXPECT_EQ(b.offset(30, 40), RegionType::SimpleRegion);
    EXPECT_EQ(a.boundingRect(), (DeviceRect{0, 0, 10, 10}));
    EXPECT_EQ(b.boundingRect(), (DeviceRect{30, 40, 40, 50}));
    EXPECT_FALSE(a == b);
    b.offset(-30, -40);
    // Equality goes by the pixels covered: after moving there and back, b matches a again although
    // it is a separate value.
    EXPECT_TRUE(a == b);
}
