/*
 * Unit tests for the 64-bit arithmetic helpers. They cover wrapping and saturating operations,
 * integer division that yields 0 on a zero divisor and wraps INT64_MIN / -1, Try forms that fail
 * without writing their output, and double conversions that truncate toward zero and clamp.
 */
#include "base/arith.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace arith_test {

TEST(Arith, WrappingAddSubMulNeg)
{
    EXPECT_EQ(AddWrap64(INT64_MAX, 1), INT64_MIN);
    EXPECT_EQ(SubWrap64(INT64_MIN, 1), INT64_MAX);
    EXPECT_EQ(MulWrap64(INT64_MAX, 2), -2);
    // The true product 2^63 is one past INT64_MAX, so it wraps back to INT64_MIN.
    EXPECT_EQ(MulWrap64(INT64_MIN, -1), INT64_MIN);
    // 2^32 * 2^32 = 2^64, whose low 64 bits are all zero.
    EXPECT_EQ(MulWrap64(0x100000000ll, 0x100000000ll), 0);
    EXPECT_EQ(NegWrap64(INT64_MIN), INT64_MIN);
    EXPECT_EQ(AddWrap64(2, 3), 5);
    EXPECT_EQ(MulWrap64(-7, 6), -42);
}

TEST(Arith, Saturating)
{
    EXPECT_EQ(AddSat64(INT64_MAX, 1), INT64_MAX);
    EXPECT_EQ(AddSat64(INT64_MIN, -1), INT64_MIN);
    EXPECT_EQ(SubSat64(INT64_MIN, 1), INT64_MIN);
    EXPECT_EQ(SubSat64(INT64_MAX, -1), INT64_MAX);
    // 0 - INT64_MIN is 2^63, which does not fit, so it clamps to INT64_MAX.
    EXPECT_EQ(SubSat64(0, INT64_MIN), INT64_MAX);
    EXPECT_EQ(AddSat64(5, -7), -2);
}

TEST(Arith, DivisionAndRemainder)
{
    EXPECT_EQ(DivWrap64(7, 0), 0);
    EXPECT_EQ(RemWrap64(7, 0), 0);
    // Quotients truncate toward zero and remainders take the dividend's sign: -7 = 2 * -3 - 1, and
    // 7 = -2 * -3 + 1.
    EXPECT_EQ(DivWrap64(-7, 2), -3);
    EXPECT_EQ(RemWrap64(-7, 2), -1);
    EXPECT_EQ(RemWrap64(7, -2), 1);
    EXPECT_EQ(DivWrap64(INT64_MIN, -1), INT64_MIN);
    EXPECT_EQ(RemWrap64(INT64_MIN, -1), 0);
    EXPECT_EQ(DivWrap64(INT64_MIN, 1), INT64_MIN);
    EXPECT_EQ(DivWrap64(9, -1), -9);
    // INT64_MIN = 3 * -3074457345618258602 - 2.
    EXPECT_EQ(RemWrap64(INT64_MIN, 3), -2);
}

TEST(Arith, TryDivLeavesTargetOnZero)
{
    int64_t x = 42;
    EXPECT_FALSE(TryDiv64(10, 0, &x));
    EXPECT_EQ(x, 42);
    EXPECT_FALSE(TryRem64(10, 0, &x));
    EXPECT_EQ(x, 42);
    EXPECT_TRUE(TryDiv64(10, 3, &x));
    EXPECT_EQ(x, 3);
    EXPECT_TRUE(TryRem64(10, 3, &x));
    EXPECT_EQ(x, 1);
    // The overflowing quotient is not a failure; only a zero divisor makes the Try forms return
    // false.
    EXPECT_TRUE(TryDiv64(INT64_MIN, -1, &x));
    EXPECT_EQ(x, INT64_MIN);
}

TEST(Arith, TruncDoubleToInt64)
{
    EXPECT_EQ(TruncDoubleToInt64(12.9), 12);
    EXPECT_EQ(TruncDoubleToInt64(-12.9), -12);
    EXPECT_EQ(TruncDoubleToInt64(-0.5), 0);
    EXPECT_EQ(TruncDoubleToInt64(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(TruncDoubleToInt64(HUGE_VAL), INT64_MAX);
    EXPECT_EQ(TruncDoubleToInt64(-HUGE_VAL), INT64_MIN);
    // 2^63 is exact as a double yet one past INT64_MAX, so it clamps, while -2^63 is INT64_MIN
    // itself.
    EXPECT_EQ(TruncDoubleToInt64(9223372036854775808.0), INT64_MAX);
    EXPECT_EQ(TruncDoubleToInt64(1e300), INT64_MAX);
    EXPECT_EQ(TruncDoubleToInt64(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(TruncDoubleToInt64(-1e300), INT64_MIN);
    // The largest double below 2^63.
    EXPECT_EQ(TruncDoubleToInt64(9223372036854774784.0), 9223372036854774784ll);
}

TEST(Arith, WrapToInt32)
{
    // Only the low 32 bits are kept, so 0xFFFFFFFF reads as -1 and 0x80000000 as INT32_MIN.
    EXPECT_EQ(WrapToInt32(0x1FFFFFFFFll), -1);
    EXPECT_EQ(WrapToInt32(0x80000000ll), INT32_MIN);
    EXPECT_EQ(WrapToInt32(-5), -5);
}

TEST(Arith, DoubleDivision)
{
    EXPECT_EQ(DivDouble(7.5, 0.0), 0.0);
    EXPECT_EQ(DivDouble(7.5, -0.0), 0.0);
    EXPECT_EQ(DivDouble(7.5, 2.5), 3.0);
}

TEST(Arith, RemTruncDouble)
{
    double out = -1;
    // Both operands are truncated to integers first, so 7 % 3 = 1 and -7 % 3 = -1.
    EXPECT_TRUE(TryRemTruncDouble(7.9, 3.0, &out));
    EXPECT_EQ(out, 1.0);
    EXPECT_TRUE(TryRemTruncDouble(-7.9, 3.5, &out));
    EXPECT_EQ(out, -1.0);
    out = 5;
    // Divisors that truncate to 0 (0.5, -0.99) and NaN fail and leave out at 5.
    EXPECT_FALSE(TryRemTruncDouble(7.9, 0.0, &out));
    EXPECT_FALSE(TryRemTruncDouble(7.9, 0.5, &out));
    EXPECT_FALSE(TryRemTruncDouble(7.9, -0.99, &out));
    EXPECT_FALSE(TryRemTruncDouble(7.9, std::numeric_limits<double>::quiet_NaN(), &out));
    EXPECT_EQ(out, 5.0);
    EXPECT_EQ(RemTruncDouble(7.9, 0.5), 7.9);  // unchanged
    EXPECT_EQ(RemTruncDouble(7.9, 3.0), 1.0);
    EXPECT_EQ(RemTruncDouble(-1e300, -1.0), 0.0);  // INT64_MIN % -1
}

}  // namespace arith_test
