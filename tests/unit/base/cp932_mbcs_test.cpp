#include "base/cp932_mbcs.h"

#include <gtest/gtest.h>

#include <string>

namespace cp932_mbcs_test {

// "ア" = 0x83 0x41 (trail byte "A"), "ガ" = 0x83 0x4B, "゛" = 0x81 0x4A,
// "ａ" = 0x82 0x81, "Ａ" = 0x82 0x60, "ｱ" = 0xB1, "ﾞ" = 0xDE.

std::string Upper(std::string s)
{
    UpperCaseMbcsCp932(s.data());
    return s;
}
std::string Lower(std::string s)
{
    LowerCaseMbcsCp932(s.data());
    return s;
}
std::string Widen(const std::string &s)
{
    std::string out(2 * s.size() + 1, '\xff');
    int n = HalfToFullWidthCp932(s.c_str(), out.data(), out.size());
    return n < 0 ? "<fail>" : out.substr(0, (size_t)n);
}
std::string Narrow(const std::string &s)
{
    std::string out(s.size() + 1, '\xff');
    int n = FullToHalfWidthCp932(s.c_str(), out.data(), out.size());
    return n < 0 ? "<fail>" : out.substr(0, (size_t)n);
}

TEST(Cp932Mbcs, CaseChangesAsciiAndDoubleByteLettersOnly)
{
    struct Case {
        const char *lower;
        const char *upper;
    };
    const Case cases[] = {
        {"\x82\x81\x82\x82", "\x82\x60\x82\x61"},                                  // ａｂ / ＡＢ
        {"\x82\x9a", "\x82\x79"},                                                  // ｚ / Ｚ
        {"abc", "ABC"},                                                            //
        {"\x83\xbf\x83\xd6", "\x83\x9f\x83\xb6"},                                  // αω / ΑΩ
        {"\x84\x70\x84\x7e\x84\x80\x84\x91", "\x84\x40\x84\x4e\x84\x4f\x84\x60"},  // а н о я / А Н О Я
        {"\x84\x76", "\x84\x46"},                                                  // ё / Ё
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Upper(c.lower), c.upper) << c.lower;
        EXPECT_EQ(Lower(c.upper), c.lower) << c.upper;
    }
    // Unchanged both ways: half-width katakana, kana, kanji, digits, and the
    // trail bytes "A" of "ア" and "a" of "ヂ" (0x83 0x61).
    for (const char *same : {"\xb1\xde", "\x83\x41\x83\x61", "\x88\x9f",
                             "\x82\x4f"
                             "09",
                             "\x81\x40"}) {
        EXPECT_EQ(Upper(same), same);
        EXPECT_EQ(Lower(same), same);
    }
    // A lead byte before the terminator is a single-byte character.
    EXPECT_EQ(Upper("a\x82"), "A\x82");
}

TEST(Cp932Mbcs, WideningRoundTripsEverySingleByteForm)
{
    for (int c = 0; c < 256; c++) {
        uint16_t wide = Cp932WideForm((uint8_t)c);
        bool hasForm = (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF);
        ASSERT_EQ(wide != 0, hasForm) << c;
        if (!hasForm)
            continue;
        EXPECT_EQ(Cp932NarrowForm(wide), c) << c;
        std::string one(1, (char)c);
        std::string w = Widen(one);
        ASSERT_EQ(w.size(), 2u) << c;
        EXPECT_EQ(Narrow(w), one) << c;
    }
}

TEST(Cp932Mbcs, WidthConversionsOfTexts)
{
    struct Case {
        const char *half;
        const char *full;
    };
    const Case cases[] = {
        {"\xb1\xde", "\x83\x41\x81\x4a"},      // ｱﾞ / ア゛, one character at a time
        {"ABC", "\x82\x60\x82\x61\x82\x62"},   // ＡＢＣ
        {" \\~", "\x81\x40\x81\x8f\x81\x50"},  // 　￥￣
        {"a\x88\x9f"
         "b",
         "\x82\x81\x88\x9f\x82\x82"},  // a亜b: the kanji is copied
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Widen(c.half), c.full) << c.half;
        EXPECT_EQ(Narrow(c.full), c.half) << c.half;
    }
    // Voiced kana and "＼" have no single-byte form; a control byte none to widen.
    EXPECT_EQ(Narrow("\x83\x4b\x81\x5f"), "\x83\x4b\x81\x5f");
    EXPECT_EQ(Widen("\t"), "\t");
    // A trailing lone lead byte is copied and never stepped past.
    EXPECT_EQ(Widen("a\x83"), "\x82\x81\x83");
    EXPECT_EQ(Narrow("\x82\x81\x83"), "a\x83");
}

TEST(Cp932Mbcs, WidthConversionsRefuseWhatDoesNotFit)
{
    std::string big(3000, 'x');
    std::string wide = Widen(big);
    ASSERT_EQ(wide.size(), 6000u);
    EXPECT_EQ(Narrow(wide), big);

    char out[5];
    EXPECT_EQ(HalfToFullWidthCp932("ab", out, 5), 4);
    EXPECT_EQ(HalfToFullWidthCp932("abc", out, 5), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(FullToHalfWidthCp932("\x88\x9f\x88\x9f\x88\x9f", out, 5), -1);
    EXPECT_EQ(FullToHalfWidthCp932(nullptr, out, 5), 0);
    EXPECT_EQ(HalfToFullWidthCp932("a", out, 0), -1);
}

}  // namespace cp932_mbcs_test
