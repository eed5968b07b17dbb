/*
 * Tests for the numeric text routines: integer and double formatting into caller buffers or into
 * strings, the lenient atoi-style and strtod-style readers, and the strict parsers that must
 * consume the whole string. Each test pins exact output bytes, returned lengths, and what happens
 * to the output on failure. Formatting failures clear the buffer, and strict parse failures leave
 * the target untouched. The locale test changes LC_NUMERIC for the whole process and restores it
 * before it returns.
 */
#include "base/numtext.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace numtext_test {

TEST(NumText, Int64ToText)
{
    // The INT64_MIN case below writes a sign and 19 digits, 20 bytes, and returns 20. The buffer
    // therefore has to hold at least 21 bytes with the terminator.
    char buf[kInt64TextCap];
    EXPECT_EQ(Int64ToText(0, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "0");
    EXPECT_EQ(Int64ToText(-42, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "-42");
    // INT64_MIN has no positive int64 counterpart, so this checks that its full magnitude still
    // comes out.
    EXPECT_EQ(Int64ToText(INT64_MIN, buf, sizeof buf), 20);
    EXPECT_STREQ(buf, "-9223372036854775808");
    EXPECT_EQ(Uint64ToText(UINT64_MAX, buf, sizeof buf), 20);
    EXPECT_STREQ(buf, "18446744073709551615");
    // A buffer that is too small gives -1 and an empty string, never a truncated number. 1234 plus
    // its terminator fits exactly in 5 bytes.
    EXPECT_EQ(Int64ToText(12345, buf, 5), -1);  // needs 6 bytes
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(Int64ToText(1234, buf, 5), 4);
    EXPECT_EQ(Int64ToString(INT64_MAX), "9223372036854775807");
}

TEST(NumText, DoubleFixed)
{
    EXPECT_EQ(DoubleToFixedString(1.5), "1.500000");
    // Negative zero keeps its sign.
    EXPECT_EQ(DoubleToFixedString(-0.0), "-0.000000");
    EXPECT_EQ(DoubleToFixedString(2.0 / 3.0, 3), "0.667");
    EXPECT_EQ(DoubleToFixedString(2.5, 0), "2");  // ties to even, as printf
    // Large values stay in fixed notation with every integer digit, with no switch to exponent
    // form.
    EXPECT_EQ(DoubleToFixedString(1e20), "100000000000000000000.000000");
    // Infinities and NaN come out in lower case, and NaN drops its sign.
    EXPECT_EQ(DoubleToFixedString(HUGE_VAL), "inf");
    EXPECT_EQ(DoubleToFixedString(-HUGE_VAL), "-inf");
    EXPECT_EQ(DoubleToFixedString(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(DoubleToFixedString(-std::numeric_limits<double>::quiet_NaN()), "nan");
    // The string form has no fixed cap and must size itself for this worst case.
    EXPECT_EQ(DoubleToFixedString(-1.7976931348623157e308).size(), 317u);  // sign, 309 digits, point, 6
    char small[4];
    // "1.500000" needs 9 bytes with the terminator, so 4 bytes fails and leaves an empty string.
    EXPECT_EQ(DoubleToTextFixed(1.5, 6, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

TEST(NumText, DoubleShortest)
{
    EXPECT_EQ(DoubleToShortestString(0.1), "0.1");
    EXPECT_EQ(DoubleToShortestString(1.0), "1");
    EXPECT_EQ(DoubleToShortestString(1e300), "1e+300");
    EXPECT_EQ(DoubleToShortestString(-2.5), "-2.5");
    // Round trip: the shortest text of each value parses back to exactly the same double. This
    // includes the smallest subnormal and the largest finite value.
    for (double v : {0.1, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -123.456e-7}) {
        double back = 0;
        ASSERT_EQ(ParseDouble(DoubleToShortestString(v).c_str(), &back), 0);
        EXPECT_EQ(back, v);
    }
}

TEST(NumText, IndependentOfCLocale)
{
    // A locale with a decimal comma, when the machine has one; the results must
    // not change either way.
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    std::string saved = old ? old : "C";
    // If neither comma locale is installed, the checks run under the current locale and pass
    // without testing the comma case.
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    EXPECT_EQ(DoubleToFixedString(1.25), "1.250000");
    EXPECT_EQ(StrtodC("1.25"), 1.25);
    std::setlocale(LC_NUMERIC, saved.c_str());
    (void)switched;
}

TEST(NumText, AtoiRules)
{
    // AtoiInt64 is lenient. It skips leading spaces, accepts '+', and stops at the first
    // non-digit. It gives 0 for no digits or for null.
    EXPECT_EQ(AtoiInt64("123"), 123);
    EXPECT_EQ(AtoiInt64("-45xyz"), -45);
    EXPECT_EQ(AtoiInt64("  +7"), 7);
    EXPECT_EQ(AtoiInt64("12.9"), 12);
    EXPECT_EQ(AtoiInt64(""), 0);
    EXPECT_EQ(AtoiInt64("-"), 0);
    EXPECT_EQ(AtoiInt64("abc"), 0);
    EXPECT_EQ(AtoiInt64(nullptr), 0);
    EXPECT_EQ(AtoiInt64("9223372036854775807"), INT64_MAX);
    // Out-of-range values clamp to INT64_MAX or INT64_MIN instead of wrapping, however many digits
    // follow.
    EXPECT_EQ(AtoiInt64("9223372036854775808"), INT64_MAX);
    EXPECT_EQ(AtoiInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(AtoiInt64("-9223372036854775809"), INT64_MIN);
    EXPECT_EQ(AtoiInt64("99999999999999999999999"), INT64_MAX);
}

TEST(NumText, ParseInt64Strict)
{
    int64_t v = 5;
    // ParseInt64 is strict. The whole string must be digits with an optional leading '-'. It
    // returns -1 for anything else and leaves v unchanged on failure.
    EXPECT_EQ(ParseInt64("-123", &v), 0);
    EXPECT_EQ(v, -123);
    EXPECT_EQ(ParseInt64("-9223372036854775808", &v), 0);
    EXPECT_EQ(v, INT64_MIN);
    v = 5;
    EXPECT_EQ(ParseInt64("9223372036854775808", &v), -1);
    EXPECT_EQ(ParseInt64("12a", &v), -1);
    EXPECT_EQ(ParseInt64("", &v), -1);
    EXPECT_EQ(ParseInt64(" 1", &v), -1);
    EXPECT_EQ(ParseInt64("+1", &v), -1);
    EXPECT_EQ(v, 5);
}

TEST(NumText, Hex0x)
{
    int64_t v = 0;
    const char *end = nullptr;
    // Only a lower-case "0x" prefix is accepted. Up to 16 hex digits are taken as a 64-bit
    // pattern, so all F's reads as -1 and 0x8000000000000000 reads as INT64_MIN. end points just
    // past the last digit.
    EXPECT_EQ(ParseHex0x("0x1F", &v, &end), 0);
    EXPECT_EQ(v, 31);
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(ParseHex0x("0xFFFFFFFFFFFFFFFF", &v), 0);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(ParseHex0x("0x8000000000000000", &v), 0);
    EXPECT_EQ(v, INT64_MIN);
    // Trailing non-hex characters are not an error. Parsing stops there, and end shows where.
    EXPECT_EQ(ParseHex0x("0xabZZ", &v, &end), 0);
    EXPECT_EQ(v, 0xab);
    EXPECT_STREQ(end, "ZZ");
    v = 7;
    EXPECT_EQ(ParseHex0x("0x", &v), -1);
    EXPECT_EQ(ParseHex0x("0xG", &v), -1);
    EXPECT_EQ(ParseHex0x("0x10000000000000000", &v), -1);  // 17 digits
    EXPECT_EQ(ParseHex0x("1F", &v), -1);
    EXPECT_EQ(ParseHex0x("0X1F", &v), -1);
    EXPECT_EQ(v, 7);
}

TEST(NumText, StrtodRules)
{
    const char *end;
    const char *s = "  12.5abc";
    // StrtodC skips leading spaces and sets end just after the last character that formed the
    // number.
    EXPECT_EQ(StrtodC(s, &end), 12.5);
    EXPECT_STREQ(end, "abc");
    EXPECT_EQ(StrtodC("-1e3"), -1000.0);
    EXPECT_EQ(StrtodC("+.5"), 0.5);
    EXPECT_EQ(StrtodC("1."), 1.0);
    s = "1e";
    // "1e" has no exponent digits, so only "1" is consumed.
    EXPECT_EQ(StrtodC(s, &end), 1.0);
    EXPECT_EQ(end, s + 1);
    s = "abc";
    // With no number at all, the result is 0 and end stays at the start of the input.
    EXPECT_EQ(StrtodC(s, &end), 0.0);
    EXPECT_EQ(end, s);
    s = "-";
    EXPECT_EQ(StrtodC(s, &end), 0.0);
    EXPECT_EQ(end, s);
    s = ".";
    EXPECT_EQ(StrtodC(s, &end), 0.0);
    EXPECT_EQ(end, s);
    EXPECT_EQ(StrtodC("0x1A"), 26.0);
    // Hex floats are read: 0x1 times 2^4 is 16.
    EXPECT_EQ(StrtodC("0x1p4"), 16.0);
    s = "0xZ";
    EXPECT_EQ(StrtodC(s, &end), 0.0);
    EXPECT_EQ(end, s + 1);  // reads the "0"
    // Overflow gives ±HUGE_VAL and underflow gives 0.
    EXPECT_EQ(StrtodC("1e999"), HUGE_VAL);
    EXPECT_EQ(StrtodC("-1e999"), -HUGE_VAL);
    EXPECT_EQ(StrtodC("1e-999"), 0.0);
    // 1e-6 times 1e-400 is 1e-406, which underflows to 0.
    EXPECT_EQ(StrtodC("0.000001e-400"), 0.0);
    // 1.23456789e313 is past the largest double, so the result is HUGE_VAL.
    EXPECT_EQ(StrtodC("123456789e305"), HUGE_VAL);
    // Infinity spellings are matched without regard to case, in both the short and the long form.
    EXPECT_EQ(StrtodC("INF"), HUGE_VAL);
    EXPECT_EQ(StrtodC("-Infinity"), -HUGE_VAL);
    EXPECT_TRUE(std::isnan(StrtodC("nan")));
    EXPECT_EQ(StrtodC(nullptr), 0.0);
}

TEST(NumText, ParseDoubleStrict)
{
    double v = 3;
    // ParseDouble is strict. Leading or trailing spaces and any trailing text fail with -1, and v
    // keeps its old value.
    EXPECT_EQ(ParseDouble("12.5", &v), 0);
    EXPECT_EQ(v, 12.5);
    EXPECT_EQ(ParseDouble("-0.25", &v), 0);
    EXPECT_EQ(v, -0.25);
    v = 3;
    EXPECT_EQ(ParseDouble("12.5x", &v), -1);
    EXPECT_EQ(ParseDouble(" 1", &v), -1);
    EXPECT_EQ(ParseDouble("", &v), -1);
    EXPECT_EQ(ParseDouble("1 ", &v), -1);
    EXPECT_EQ(v, 3.0);
}

}  // namespace numtext_test
