// Code page 932 <-> UTF-8 / UTF-16 conversion.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"

namespace posix_text_test {

struct RoundTripCase {
    const char *cp932;
    const char *utf8;
};

// Characters whose second byte is 0x5C ("表", "ソ", "能") must come through
// whole, and a lone 0x5C is a backslash, not a yen sign.
static const RoundTripCase kRoundTrips[] = {
    {"", ""},
    {"abc/XYZ 123", "abc/XYZ 123"},
    {"\\", "\\"},
    {"~", "~"},
    {"\x95\x5C", "\xE8\xA1\xA8"},  // 表
    {"\x95\x5C\\a.txt", "\xE8\xA1\xA8\\a.txt"},
    {"\x83\x5C\x83\x74\x83\x67", "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88"},  // ソフト
    {"\x94\x5C\\\x94\x5C", "\xE8\x83\xBD\\\xE8\x83\xBD"},                  // 能\能
    {"\xB1\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2"},                              // half-width ｱｲ
    {"\x82\xA0\x81\x40", "\xE3\x81\x82\xE3\x80\x80"},                      // あ and the wide space
};

TEST(PosixText, RoundTripsThroughUtf8)
{
    for (const RoundTripCase &c : kRoundTrips) {
        SCOPED_TRACE(c.utf8);
        std::string utf8, back;
        EXPECT_EQ(PlatCp932ToUtf8(c.cp932, &utf8), 0);
        EXPECT_EQ(utf8, c.utf8);
        EXPECT_EQ(PlatUtf8ToCp932(utf8.c_str(), &back), 0);
        EXPECT_EQ(back, c.cp932);
    }
}

struct BadCase {
    const char *input;
    const char *expected;
};

TEST(PosixText, BadCp932IsReplacedAndReported)
{
    static const BadCase kCases[] = {
        {"a\x95", "a\xEF\xBF\xBD"},       // lead byte cut off at the end
        {"\x85\x40z", "\xEF\xBF\xBDz"},   // unassigned pair: both bytes replaced once
        {"\x81\x20z", "\xEF\xBF\xBD z"},  // lead byte before a non-trail byte
        {"x\xA0y", "x\xEF\xBF\xBDy"},     // byte with no meaning alone
    };
    for (const BadCase &c : kCases) {
        SCOPED_TRACE(c.expected);
        std::string out;
        EXPECT_EQ(PlatCp932ToUtf8(c.input, &out), -1);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(PosixText, UnmappableOrMalformedUtf8BecomesQuestionMark)
{
    static const BadCase kCases[] = {
        {"a\xF0\x9F\x98\x80"
         "b",
         "a?b"},          // an emoji has no CP932 form
        {"a\xC3", "a?"},  // cut-off sequence
        {"\xFF"
         "x",
         "?x"},  // never valid in UTF-8
        {"\xE8\xA1"
         "z",
         "?z"},                 // "表" missing its last byte
        {"\xEF\xBF\xBD", "?"},  // U+FFFD itself
        {"a\xC2\xA5"
         "b",
         "a?b"},                // the yen sign must not become a "\"
        {"\xE2\x80\xBE", "?"},  // nor the overline a "~"
    };
    for (const BadCase &c : kCases) {
        SCOPED_TRACE(c.expected);
        std::string out;
        EXPECT_EQ(PlatUtf8ToCp932(c.input, &out), -1);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(PosixText, Utf16)
{
    std::u16string out;
    EXPECT_EQ(PlatCp932ToUtf16("A\x95\x5C\\", &out), 0);
    EXPECT_EQ(out, std::u16string(u"A\u8868\\"));
    EXPECT_EQ(PlatCp932ToUtf16("\x95", &out), -1);
    EXPECT_EQ(out, std::u16string(u"\uFFFD"));
}

TEST(PosixText, NullInputIsAnErrorNotACrash)
{
    std::string out = "old";
    EXPECT_EQ(PlatCp932ToUtf8(nullptr, &out), -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(PlatUtf8ToCp932(nullptr, &out), -1);
    EXPECT_EQ(PlatCp932ToUtf8("x", nullptr), -1);
}

// Long text crosses the converter's internal buffer several times; threads
// converting at once must not disturb each other.
TEST(PosixText, LongTextOnSeveralThreads)
{
    std::string cp932, utf8;
    for (int i = 0; i < 3000; i++) {
        cp932 += "\x95\x5C"
                 "a\\";
        utf8 += "\xE8\xA1\xA8"
                "a\\";
    }
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            int good = 1;
            for (int n = 0; n < 50 && good; n++) {
                std::string u, c;
                good = PlatCp932ToUtf8(cp932.c_str(), &u) == 0 && u == utf8 &&
                    PlatUtf8ToCp932(u.c_str(), &c) == 0 && c == cp932;
            }
            ok[t] = good;
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < 4; t++)
        EXPECT_EQ(ok[t], 1) << "thread " << t;
}

}  // namespace posix_text_test
