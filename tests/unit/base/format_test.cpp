/*
 * Unit tests for FormatTyped, a printf-style formatter that reads an array of FmtArg values with
 * an explicit count, and for FormatText, which builds that array from its arguments. Output must
 * stay under cap with a terminator, and the return is the number of bytes written. A cut must
 * never split a CP932 double-byte character. Missing or mismatched arguments are converted or
 * defaulted, and unknown directives are copied as text. Formats that match their values must agree
 * with snprintf.
 */
#include "base/format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace format_test {

// The buffer is one byte longer than cap and filled with '#', so a write past cap shows at
// out[cap]. The result must equal strlen and stay below cap, which leaves room for the terminator.
// With cap 0 nothing is written, not even a terminator, so the string checks are skipped.
std::string Fmt(const char *fmt, std::vector<FmtArg> args = {}, size_t cap = 4096)
{
    std::vector<char> out(cap + 1, '#');
    int n = FormatTyped(out.data(), cap, fmt, args.empty() ? nullptr : args.data(), (int)args.size());
    EXPECT_EQ(out[cap], '#') << "wrote past cap for " << fmt;
    if (cap == 0)
        return std::string();
    EXPECT_EQ((size_t)n, std::strlen(out.data())) << fmt;
    EXPECT_LT((size_t)n, cap) << fmt;
    return std::string(out.data());
}

struct Row {
    const char *fmt;
    std::vector<FmtArg> args;
    const char *expect;
};

TEST(FormatTyped, Table)
{
    // Integers are 64-bit, so %u and %x of -1 show all 64 bits. A precision on an integer turns
    // off 0 padding, and "%.0d" of 0 prints nothing. %c takes the low byte of a number (0x141
    // gives "A") or the first whole character of a string. A negative * width left-justifies, and
    // a negative * precision means none.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the mismatched rows a missing value prints as 0, 0.000000 or nothing, and %n consumes and
    // writes nothing. A string given to %d prints 0, and a double given to %d truncates and
    // clamps, with NaN giving 0. A string given as a * width is consumed but adds no padding.
    // Unknown or unfinished directives, positional %1$d included, are copied as text, and "%y"
    // consumes no value.
    const std::vector<Row> rows = {
        {"plain text", {}, "plain text"},
        {"%%", {}, "%"},
        {"%d", {42}, "42"},
        {"%i", {-42}, "-42"},
        {"%5d|%-5d|%05d", {42, 42, -42}, "   42|42   |-0042"},
        {"%+d % d", {5, 5}, "+5  5"},
        {"%.3d", {7}, "007"},
        {"%.0d", {0}, ""},
        {"%08.3d", {7}, "     007"},
        {"%u", {-1}, "18446744073709551615"},
        {"%u", {4294967295u}, "4294967295"},
        {"%x %X %#x %#X", {255, 255, 255, 255}, "ff FF 0xff 0XFF"},
        {"%#x", {0}, "0"},
        {"%o %#o", {8, 8}, "10 010"},
        {"%x", {-1}, "ffffffffffffffff"},
        {"%I64d", {INT64_MIN}, "-9223372036854775808"},
        {"%I64u", {UINT64_MAX}, "18446744073709551615"},
        {"%lld %ld %hd %hhd %zd %I32d", {1, 2, 3, 4, 5, 6}, "1 2 3 4 5 6"},
        {"%s", {"abc"}, "abc"},
        {"[%5s][%-5s][%.2s]", {"ab", "ab", "abcdef"}, "[   ab][ab   ][ab]"},
        {"%.2s",
         {"\x95\x5c"
          "a"},
         "\x95\x5c"},
        {"%.1s",
         {"\x95\x5c"
          "a"},
         ""},
        {"%s", {(const char *)nullptr}, "(null)"},
        {"%c%c", {'A', "\x95\x5cz"}, "A\x95\x5c"},
        {"%3c", {'x'}, "  x"},
        {"%f", {1.5}, "1.500000"},
        {"%.2f", {3.14159}, "3.14"},
        {"%8.3f|%-8.3f|%08.3f", {-3.14159, 2.5, -2.5}, "  -3.142|2.500   |-002.500"},
        {"%+.1f % .1f", {1.0, 1.0}, "+1.0  1.0"},
        {"%e", {12345.678}, "1.234568e+04"},
        {"%E", {0.0}, "0.000000E+00"},
        {"%g %g %g", {0.0001, 123456789.0, 100.0}, "0.0001 1.23457e+08 100"},
        {"%G", {1e-10}, "1E-10"},
        {"%#.0f %#.0e", {3.0, 3.0}, "3. 3.e+00"},
        {"%f %f %F", {HUGE_VAL, -HUGE_VAL, nan}, "inf -inf NAN"},
        {"%05f", {HUGE_VAL}, "  inf"},
        {"%*d|%-*d|%.*f", {4, 7, 3, 7, 1, 2.25}, "   7|7  |2.2"},
        {"%*d", {-3, 1}, "1  "},
        {"%.*s", {-1, "abc"}, "abc"},
        {"%p", {255}, "0xff"},
        {"%S %C", {"wide", 'w'}, "wide w"},
        {"100%% sure: %d%%", {9}, "100% sure: 9%"},
        {"%5%", {}, "%"},
        {"\x95\x25"
         "d",
         {1},
         "\x95\x25"
         "d"},  // 0x25 "%" as a trail byte is text
        {"\x95\x5c%s", {"\x8e\xa6"}, "\x95\x5c\x8e\xa6"},
        // Mismatches and hostile formats.
        {"%d", {}, "0"},
        {"%f", {}, "0.000000"},
        {"[%s]", {}, "[]"},
        {"[%5s]", {}, "[     ]"},
        {"[%c]", {}, "[]"},
        {"%s%s%s%n%n", {1}, "1"},
        {"%n%d", {8}, "8"},
        {"%s", {-12}, "-12"},
        {"%s", {42u}, "42"},
        {"%s", {2.5}, "2.500000"},
        {"%d", {"text"}, "0"},
        {"%d %x", {-7.9, 255.9}, "-7 ff"},
        {"%d", {nan}, "0"},
        {"%d", {1e300}, "9223372036854775807"},
        {"%f", {3}, "3.000000"},
        {"%f", {"x"}, "0.000000"},
        {"%c", {0}, ""},
        {"%c", {0x141}, "A"},
        {"%*d", {"w", 5}, "5"},
        {"trailing %", {}, "trailing %"},
        {"%I64", {}, "%I64"},
        {"%I64", {5}, "%I64"},
        {"%I", {}, "%I"},
        {"%-", {}, "%-"},
        {"%.", {}, "%."},
        {"%y%d", {3}, "%y3"},
        {"%1$d", {3}, "%1$d"},
        {"%k", {}, "%k"},
        {"%\x95\x5c", {}, "%\x95\x5c"},
        {"%d %d %d", {1, 2}, "1 2 0"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(Fmt(r.fmt, r.args), r.expect) << "format: " << r.fmt;
}

TEST(FormatTyped, NullsAndZeroCap)
{
    char buf[8] = "xxxxxxx";
    // A null format yields an empty string, and a zero cap or a null buffer returns 0 without
    // writing.
    EXPECT_EQ(FormatTyped(buf, sizeof buf, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(FormatTyped(buf, 0, "abc", nullptr, 0), 0);
    EXPECT_EQ(FormatTyped(nullptr, 100, "abc", nullptr, 0), 0);
    FmtArg one(1);
    // Only the array pointer and the count say which values exist, so each %d here prints 0; the
    // return of 2 is the bytes written.
    EXPECT_EQ(FormatTyped(buf, sizeof buf, "%d%d", &one, -5), 2);  // negative count: none
    EXPECT_STREQ(buf, "00");
    EXPECT_EQ(FormatTyped(buf, sizeof buf, "%d", nullptr, 3), 1);  // no array: none
    EXPECT_STREQ(buf, "0");
}

TEST(FormatTyped, CutAtCapNeverSplitsDoubleByte)
{
    // cap 4 keeps 3 bytes: "a" then 表 fits, then nothing.
    EXPECT_EQ(Fmt("a\x95\x5c"
                  "bc",
                  {}, 4),
              "a\x95\x5c");
    // cap 3 keeps 2 bytes at most: "a" and the lead byte would split 表.
    EXPECT_EQ(Fmt("a\x95\x5c"
                  "bc",
                  {}, 3),
              "a");
    EXPECT_EQ(Fmt("%s", {"a\x95\x5c"}, 3), "a");
    // Formatting stops at the first piece that does not fit. The second 表 is dropped, and so is
    // the "!" after it, though one byte of room is left.
    EXPECT_EQ(Fmt("%s!", {"\x95\x5c\x95\x5c"}, 4), "\x95\x5c");
    EXPECT_EQ(Fmt("abcdef", {}, 1), "");
    EXPECT_EQ(Fmt("abcdef", {}, 4), "abc");
    EXPECT_EQ(Fmt("%d", {123456}, 4), "123");
    // Both bytes fit exactly.
    EXPECT_EQ(Fmt("\x95\x5c", {}, 3), "\x95\x5c");
}

TEST(FormatTyped, HugeWidthsAndPrecisions)
{
    // Width is honoured up to the cap. 63 spaces fit under cap 64 and the "1" is cut, while a
    // large enough cap holds all 99999 characters.
    std::string s = Fmt("%99999d", {1}, 64);
    EXPECT_EQ(s, std::string(63, ' '));
    s = Fmt("%99999d", {1}, 200000);
    EXPECT_EQ(s.size(), 99999u);
    EXPECT_EQ(s.back(), '1');
    s = Fmt("%.9999f", {1.0}, 20000);
    ASSERT_EQ(s.size(), 2u + 9999u);
    EXPECT_EQ(s.substr(0, 4), "1.00");
    EXPECT_EQ(s.find_first_not_of('0', 2), std::string::npos);
    s = Fmt("%.9999f", {0.1}, 64);
    EXPECT_EQ(s.substr(0, 12), "0.1000000000");
    EXPECT_EQ(s.size(), 63u);
    s = Fmt("%.2000e", {1.5}, 4096);
    // One digit, the point, 2000 digits and "e+00".
    EXPECT_EQ(s.size(), 1u + 1u + 2000u + 4u);
    EXPECT_EQ(s.substr(s.size() - 4), "e+00");
    EXPECT_EQ(s.substr(0, 3), "1.5");
    s = Fmt("%.9999g", {0.1}, 4096);  // %g drops trailing zeros: exact digits of 0.1
    EXPECT_EQ(s.substr(0, 20), "0.100000000000000005");
    // A width too big for any integer type is still clipped to the cap.
    s = Fmt("%999999999999999999999d", {1}, 32);
    EXPECT_EQ(s.size(), 31u);
    // A width of INT64_MIN cannot be negated, yet it still left-justifies the 1 and is clipped to
    // the cap.
    s = Fmt("%*d", {INT64_MIN, 1}, 32);
    EXPECT_EQ(s, "1" + std::string(30, ' '));
    s = Fmt("%.99999s", {"ab"});
    EXPECT_EQ(s, "ab");
}

// Where the format matches its values, the result equals glibc's snprintf.
TEST(FormatTyped, AgreesWithSnprintfOnMatchingFormats)
{
    const char *intFormats[] = {"%d", "%5d", "%-5d",  "%05d", "%+d", "% d", "%.4d",  "%8.4d",
                                "%x", "%#x", "%#10x", "%X",   "%o",  "%#o", "%-+7d", "%lld"};
    const long long ints[] = {0, 1, -1, 42, -42, 255, 100000, INT64_MAX, INT64_MIN};
    for (const char *f : intFormats) {
        std::string ll = f;
        // The values are long long, so the reference format gets "ll" before its conversion
        // letter. %d receives the signed value and the other conversions the same bits as
        // unsigned.
        if (ll.find("ll") == std::string::npos)
            ll.insert(ll.size() - 1, "ll");
        for (long long v : ints) {
            char ref[256];
            if (f[std::strlen(f) - 1] == 'd')
                std::snprintf(ref, sizeof ref, ll.c_str(), v);
            else
                std::snprintf(ref, sizeof ref, ll.c_str(), (unsigned long long)v);
            EXPECT_EQ(Fmt(f, {v}), ref) << f << " " << v;
        }
    }
    const char *dblFormats[] = {"%f",   "%.0f",   "%.3f", "%10.2f", "%-10.2f", "%010.2f", "%+f",  "%e",
                                "%.0e", "%12.4E", "%g",   "%.3g",   "%10g",    "%G",      "%.10g"};
    // The doubles cover both zeros, tiny and huge magnitudes, and exact halves such as 2.5 and
    // 0.5, where rounding at %.0f decides the digit.
    const double dbls[] = {0.0, -0.0, 1.0, -1.5, 0.1, 2.5, 1e-7, 123456.789, 1e100, -3e-300, 0.5};
    for (const char *f : dblFormats)
        for (double v : dbls) {
            char ref[512];
            std::snprintf(ref, sizeof ref, f, v);
            EXPECT_EQ(Fmt(f, {v}), ref) << f << " " << v;
        }
}

TEST(FormatText, TemplateForm)
{
    char buf[64];
    // 0.25 is exactly halfway, so "0.2" shows the tie going to the even digit; 9 is the length of
    // "x=3 (0.2)".
    EXPECT_EQ(FormatText(buf, sizeof buf, "%s=%d (%.1f)", "x", 3, 0.25), 9);
    EXPECT_STREQ(buf, "x=3 (0.2)");
    FormatText(buf, sizeof buf, "no args %d");
    EXPECT_STREQ(buf, "no args 0");
    FormatText(buf, sizeof buf, "%u %d", (unsigned char)200, (short)-3);
    EXPECT_STREQ(buf, "200 -3");
}

}  // namespace format_test
