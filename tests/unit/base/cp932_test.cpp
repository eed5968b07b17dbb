#include "base/cp932.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace cp932_test {

// "表" = 0x95 0x5C (trail byte is "\"), "ソ" = 0x83 0x5C, "ア" = 0x83 0x41
// (trail byte is "A"), "ａ" = 0x82 0x81, "ｱ" = 0xB1 (half-width katakana, one byte).
#define HYO "\x95\x5c"
#define SO "\x83\x5c"
#define KATA_A "\x83\x41"

TEST(Cp932, LeadByteTable)
{
    for (int b = 0; b < 256; b++) {
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(gLeadByteTable[b] != 0, lead) << b;
        EXPECT_EQ(IsCp932LeadByte((uint8_t)b), lead) << b;
    }
    EXPECT_EQ(gLeadByteTable[0x80], 0);
    EXPECT_EQ(gLeadByteTable[0xA0], 0);
    EXPECT_EQ(gLeadByteTable[0xDF], 0);
    EXPECT_EQ(gLeadByteTable[0xFD], 0);
}

TEST(Cp932, CharLengthAndNext)
{
    EXPECT_EQ(Cp932CharLength(""), 0);
    EXPECT_EQ(Cp932CharLength("a"), 1);
    EXPECT_EQ(Cp932CharLength("\xb1"), 1);
    EXPECT_EQ(Cp932CharLength(HYO), 2);
    EXPECT_EQ(Cp932CharLength("\x95"), 1);  // lone lead byte before the terminator
    EXPECT_EQ(Cp932CharLength(nullptr), 0);
    const char *s = "a" HYO "b";
    EXPECT_EQ(Cp932Next(s), s + 1);
    EXPECT_EQ(Cp932Next(s + 1), s + 3);
    EXPECT_EQ(Cp932Next(s + 4), s + 4);  // at the terminator
}

TEST(Cp932, CharCount)
{
    EXPECT_EQ(Cp932CharCount(""), 0u);
    EXPECT_EQ(Cp932CharCount("abc"), 3u);
    EXPECT_EQ(Cp932CharCount(HYO SO "x\xb1"), 4u);
    EXPECT_EQ(Cp932CharCount("a\x95"), 2u);
}

TEST(Cp932, SkipChars)
{
    const char *s = "a" HYO "b";
    EXPECT_EQ(Cp932SkipChars(s, 0), s);
    EXPECT_EQ(Cp932SkipChars(s, 1), s + 1);
    EXPECT_EQ(Cp932SkipChars(s, 2), s + 3);
    EXPECT_EQ(Cp932SkipChars(s, 3), s + 4);
    EXPECT_EQ(Cp932SkipChars(s, 99), s + 4);
}

TEST(Cp932, FindLastSeparatorSkipsTrailBytes)
{
    const char *p = "dir\\" HYO;
    EXPECT_EQ(Cp932FindLastSeparator(p), p + 3);
    const char *q = HYO SO;
    EXPECT_EQ(Cp932FindLastSeparator(q), nullptr);
    const char *r = "a/b\\c/" SO;
    EXPECT_EQ(Cp932FindLastSeparator(r), r + 5);
    EXPECT_EQ(Cp932FindLastSeparator(""), nullptr);
}

TEST(Cp932, FindCharSkipsTrailBytes)
{
    const char *p = HYO "\\x\\";
    EXPECT_EQ(Cp932FindChar(p, '\\'), p + 2);
    EXPECT_EQ(Cp932FindLastChar(p, '\\'), p + 4);
    EXPECT_EQ(Cp932FindChar(HYO, '\\'), nullptr);
    EXPECT_EQ(Cp932FindLastChar(KATA_A, 'A'), nullptr);
    EXPECT_EQ(Cp932FindChar("abc", 'z'), nullptr);
}

TEST(Cp932, ReplaceNeverTouchesTrailBytes)
{
    char s[] = "a\\" HYO "\\" SO "/";
    ReplaceCharCp932(s, '\\', '/');
    EXPECT_STREQ(s, "a/" HYO "/" SO "/");
    char t[] = "a/" HYO "/b";
    ReplaceCharCp932(t, '/', '\\');
    EXPECT_STREQ(t, "a\\" HYO "\\b");
}

TEST(Cp932, LowercaseNeverFoldsTrailBytes)
{
    char s[] = "ABC" KATA_A "XYZ[@";
    LowercaseAscii(s);
    EXPECT_STREQ(s, "abc" KATA_A "xyz[@");
}

TEST(Cp932, UppercaseNeverFoldsTrailBytes)
{
    // 0x83 0x61 is "a" as a trail byte ("ヂ"); full-width "ａ" (0x82 0x81) stays.
    char s[] = "abc\x83\x61z\x82\x81`{";
    UpperCaseCp932(s);
    EXPECT_STREQ(s, "ABC\x83\x61Z\x82\x81`{");
}

TEST(Cp932, NormalizeName)
{
    char s[] = "CG/Bg" HYO "/A.PNG";
    NormalizeNameCp932(s);
    EXPECT_STREQ(s, "cg\\bg" HYO "\\a.png");
}

TEST(Cp932, CompareNoCase)
{
    EXPECT_EQ(CompareNoCaseCp932("Hello", "hELLO"), 0);
    EXPECT_LT(CompareNoCaseCp932("abc", "abd"), 0);
    EXPECT_GT(CompareNoCaseCp932("abd", "ABC"), 0);
    EXPECT_LT(CompareNoCaseCp932("ab", "abc"), 0);
    EXPECT_GT(CompareNoCaseCp932("abc", "ab"), 0);
    EXPECT_EQ(CompareNoCaseCp932("", ""), 0);
    // A trail byte "A" (ア) is not folded to "a" (0x83 0x61 ヂ): they differ.
    EXPECT_NE(CompareNoCaseCp932(KATA_A, "\x83\x61"), 0);
    EXPECT_EQ(CompareNoCaseCp932("X" KATA_A "y", "x" KATA_A "Y"), 0);
    // Bytes compare unsigned: a lead byte sorts after ASCII.
    EXPECT_GT(CompareNoCaseCp932(HYO, "z"), 0);
    // A truncated double-byte character sorts before the whole one.
    EXPECT_LT(CompareNoCaseCp932("\x95", HYO), 0);
    EXPECT_GT(CompareNoCaseCp932(HYO, "\x95"), 0);
    EXPECT_EQ(CompareNoCaseCp932(nullptr, ""), 0);
}

TEST(Cp932, EndsWithNoCase)
{
    EXPECT_TRUE(EndsWithNoCase("BG.PNG", ".png"));
    EXPECT_TRUE(EndsWithNoCase(".png", ".PNG"));
    EXPECT_FALSE(EndsWithNoCase("png", ".png"));
    EXPECT_FALSE(EndsWithNoCase("a.jpg", ".png"));
    // The suffix "\" would start on the trail byte of 表.
    EXPECT_FALSE(EndsWithNoCase(HYO, "\\"));
    EXPECT_TRUE(EndsWithNoCase("a" HYO, HYO));
}

TEST(Cp932, EndsInsideDbcs)
{
    const char *s = "a" HYO "b";
    EXPECT_FALSE(EndsInsideDbcs(s, 0));
    EXPECT_FALSE(EndsInsideDbcs(s, 1));
    EXPECT_TRUE(EndsInsideDbcs(s, 2));
    EXPECT_FALSE(EndsInsideDbcs(s, 3));
    EXPECT_FALSE(EndsInsideDbcs(s, 4));
    EXPECT_FALSE(EndsInsideDbcs(s, 100));  // stops at the terminator
    // Two lead-range bytes in a row: the second is the trail of the first.
    EXPECT_FALSE(EndsInsideDbcs("\x81\x81", 2));
    EXPECT_TRUE(EndsInsideDbcs("\x81\x81\x81", 3));
}

TEST(Cp932, PrefixLength)
{
    const char *s = "a" HYO "b";
    EXPECT_EQ(Cp932PrefixLength(s, 0), 0u);
    EXPECT_EQ(Cp932PrefixLength(s, 1), 1u);
    EXPECT_EQ(Cp932PrefixLength(s, 2), 1u);
    EXPECT_EQ(Cp932PrefixLength(s, 3), 3u);
    EXPECT_EQ(Cp932PrefixLength(s, 99), 4u);
}

TEST(Cp932, BoundedCopyNeverSplits)
{
    char buf[8];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(BoundedCopyCp932(buf, 3, "a" HYO), 1u);
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(buf[2], 'Z');  // nothing written past the terminator
    EXPECT_EQ(BoundedCopyCp932(buf, 4, "a" HYO), 3u);
    EXPECT_STREQ(buf, "a" HYO);
    EXPECT_EQ(BoundedCopyCp932(buf, 8, "abc"), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(BoundedCopyCp932(buf, 4, "abcdef"), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(BoundedCopyCp932(buf, 1, "abc"), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(BoundedCopyCp932(buf, 8, nullptr), 0u);
    EXPECT_STREQ(buf, "");
    buf[0] = 'Q';
    EXPECT_EQ(BoundedCopyCp932(buf, 0, "abc"), 0u);
    EXPECT_EQ(buf[0], 'Q');
    // Exactly filling the buffer with double-byte characters.
    EXPECT_EQ(BoundedCopyCp932(buf, 7, HYO SO HYO SO), 6u);
    EXPECT_STREQ(buf, HYO SO HYO);
}

TEST(Cp932, BoundedCopyKeepsLoneLeadAtEndOfSource)
{
    char buf[8];
    EXPECT_EQ(BoundedCopyCp932(buf, 8, "ab\x95"), 3u);
    EXPECT_STREQ(buf, "ab\x95");
}

}  // namespace cp932_test

#undef HYO
#undef SO
#undef KATA_A
