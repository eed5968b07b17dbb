/*
 * Tests for the inclusive 64-bit rectangle helpers. right and bottom name the last pixel inside,
 * so width is right - left + 1. The two sentinels are pinned to exact values. The bounds-reset
 * sentinel is shown to seed a union accumulator, and the empty marker counts as empty even though
 * its edges are equal. Width, FromSize and Offset are also checked at the int64 limits, where they
 * saturate instead of wrapping.
 */
#include "base/rect64.h"

#include <gtest/gtest.h>

namespace rect64_test {

TEST(Rect64, Constants)
{
    EXPECT_EQ(kRect64EmptyMarker, (Rect64{-1000000000, -1000000000, -1000000000, -1000000000}));
    EXPECT_EQ(kRect64BoundsReset, (Rect64{999999999, 999999999, -1000000000, -1000000000}));
    EXPECT_TRUE(Rect64IsEmpty(kRect64EmptyMarker));
    EXPECT_TRUE(Rect64IsEmptyMarker(kRect64EmptyMarker));
    EXPECT_TRUE(Rect64IsEmpty(kRect64BoundsReset));
}

TEST(Rect64, InclusiveSizes)
{
    // Inclusive edges: right is 10 + 640 - 1 = 649 and bottom is 20 + 480 - 1 = 499.
    Rect64 r = Rect64FromSize(10, 20, 640, 480);
    EXPECT_EQ(r, (Rect64{10, 20, 649, 499}));
    EXPECT_EQ(Rect64Width(r), 640);
    EXPECT_EQ(Rect64Height(r), 480);
    Rect64 one = {5, 5, 5, 5};
    EXPECT_FALSE(Rect64IsEmpty(one));
    EXPECT_EQ(Rect64Width(one), 1);
    // A zero width gives right = left - 1, which is empty, and so is a negative height.
    EXPECT_TRUE(Rect64IsEmpty(Rect64FromSize(0, 0, 0, 10)));
    EXPECT_TRUE(Rect64IsEmpty(Rect64FromSize(0, 0, 10, -3)));
    // A negative size reports width 0, not a negative width.
    EXPECT_EQ(Rect64Width(Rect64FromSize(0, 0, -3, 1)), 0);
    Rect64 huge = {INT64_MIN, 0, INT64_MAX, 0};
    EXPECT_EQ(Rect64Width(huge), INT64_MAX);  // saturates
    EXPECT_EQ(Rect64FromSize(INT64_MAX, 0, 10, 1).right, INT64_MAX);
}

TEST(Rect64, FirstUnionReplacesBoundsReset)
{
    Rect64 r = {3, 4, 50, 60};
    // The reset has left and top near +1e9 and right and bottom near -1e9. Taking the smaller left
    // and top and the larger right and bottom therefore gives the other rect back unchanged.
    EXPECT_EQ(Rect64Union(kRect64BoundsReset, r), r);
    Rect64 acc = kRect64BoundsReset;
    acc = Rect64Union(acc, Rect64{10, 10, 20, 20});
    acc = Rect64Union(acc, Rect64{0, 15, 12, 30});
    // Lefts 10 and 0 give 0, tops 10 and 15 give 10, rights 20 and 12 give 20, and bottoms 20 and
    // 30 give 30.
    EXPECT_EQ(acc, (Rect64{0, 10, 20, 30}));
}

TEST(Rect64, Intersect)
{
    Rect64 a = {0, 0, 99, 99};
    Rect64 b = {50, -10, 150, 40};
    // The larger lefts and tops (50, 0) and the smaller rights and bottoms (99, 40) give the
    // overlap.
    EXPECT_EQ(Rect64Intersect(a, b), (Rect64{50, 0, 99, 40}));
    EXPECT_TRUE(Rect64Intersects(a, b));
    Rect64 c = {100, 0, 120, 10};  // touches a's right edge from outside
    // The overlap would have left 100 and right 99, so it is empty.
    EXPECT_TRUE(Rect64IsEmpty(Rect64Intersect(a, c)));
    EXPECT_FALSE(Rect64Intersects(a, c));
    Rect64 d = {99, 99, 200, 200};  // shares exactly one pixel
    EXPECT_EQ(Rect64Intersect(a, d), (Rect64{99, 99, 99, 99}));
    EXPECT_TRUE(Rect64Intersects(a, d));
    // The empty marker intersects nothing.
    EXPECT_FALSE(Rect64Intersects(a, kRect64EmptyMarker));
}

TEST(Rect64, ContainsAndOffset)
{
    Rect64 outer = {0, 0, 99, 99};
    EXPECT_TRUE(Rect64Contains(outer, outer));
    EXPECT_TRUE(Rect64Contains(outer, Rect64{10, 10, 20, 20}));
    EXPECT_FALSE(Rect64Contains(outer, Rect64{10, 10, 100, 20}));
    // An empty rect is not contained, even though its edges lie inside the outer rect.
    EXPECT_FALSE(Rect64Contains(outer, Rect64{10, 10, 5, 20}));  // empty
    EXPECT_EQ(Rect64Offset(outer, 5, -5), (Rect64{5, -5, 104, 94}));
    Rect64 far = Rect64Offset(outer, INT64_MAX, INT64_MIN);
    // Offsets saturate at the limits: 99 + INT64_MAX stays INT64_MAX, while 99 + INT64_MIN is
    // representable and kept.
    EXPECT_EQ(far, (Rect64{INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN + 99}));
}

}  // namespace rect64_test
