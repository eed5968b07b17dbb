#include "base/hash.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace hash_test {

// A second, independent MurmurHash2 written in another style: the input is
// taken as a string, whole words are built with memcpy-free shifts from the
// back of each block, and the tail is folded in a loop.
uint32_t ReferenceMurmur2(const std::string &s, uint32_t seed)
{
    const uint64_t kMask = 0xFFFFFFFFull;
    const uint64_t m = 0x5bd1e995ull;
    uint64_t h = (seed ^ (uint64_t)s.size()) & kMask;
    size_t blocks = s.size() / 4;
    for (size_t b = 0; b < blocks; b++) {
        uint64_t k = 0;
        for (int i = 3; i >= 0; i--)
            k = (k << 8) | (unsigned char)s[b * 4 + i];
        k = (k * m) & kMask;
        k ^= k >> 24;
        k = (k * m) & kMask;
        h = (h * m) & kMask;
        h ^= k;
    }
    size_t rest = s.size() % 4;
    if (rest) {
        for (size_t i = 0; i < rest; i++)
            h ^= (uint64_t)(unsigned char)s[blocks * 4 + i] << (8 * i);
        h = (h * m) & kMask;
    }
    h ^= h >> 13;
    h = (h * m) & kMask;
    h ^= h >> 15;
    return (uint32_t)h;
}

uint32_t Murmur(const std::string &s, uint32_t seed = 0) { return MurmurHash2(s.data(), s.size(), seed); }

uint32_t Crc(const std::string &s) { return Crc32(s.data(), s.size()); }

TEST(MurmurHash2, EmptyWithSeedZeroIsZero)
{
    EXPECT_EQ(MurmurHash2("", 0, 0), 0u);
    EXPECT_EQ(MurmurHash2(nullptr, 0, 0), 0u);
}

// Values computed by a third implementation outside the project (a short
// Python transcription of the published algorithm).
TEST(MurmurHash2, KnownAnswersSeedZero)
{
    EXPECT_EQ(Murmur("a"), 0x92685f5eu);
    EXPECT_EQ(Murmur("ab"), 0x1aa14063u);
    EXPECT_EQ(Murmur("abc"), 0x13577c9bu);
    EXPECT_EQ(Murmur("abcd"), 0x26873021u);
    EXPECT_EQ(Murmur("hello"), 0xe56129cbu);
    EXPECT_EQ(Murmur("hello, world"), 0x4b4c9d80u);
    EXPECT_EQ(Murmur("The quick brown fox jumps over the lazy dog"), 0x212729d0u);
    EXPECT_EQ(Murmur("w0"), 0x583c7a6du);
    EXPECT_EQ(Murmur("ktbin\\ktc.kbn"), 0xf3378309u);
    EXPECT_EQ(Murmur("\x95\x5c\x8e\xa6"), 0x299a3834u);  // "表示" in CP932
}

TEST(MurmurHash2, KnownAnswersOtherSeed)
{
    EXPECT_EQ(Murmur("", 1), 0x5bd15e36u);
    EXPECT_EQ(Murmur("", 0x9747b28c), 0x106e08d9u);
    EXPECT_EQ(Murmur("abc", 0x9747b28c), 0x1c94221bu);
    EXPECT_EQ(Murmur("hello, world", 0x9747b28c), 0x32e6f3a9u);
}

TEST(MurmurHash2, MatchesReferenceForEveryLengthAndTail)
{
    std::string s;
    for (int len = 0; len < 70; len++) {
        ASSERT_EQ(Murmur(s), ReferenceMurmur2(s, 0)) << "length " << len;
        ASSERT_EQ(Murmur(s, 0xDEADBEEF), ReferenceMurmur2(s, 0xDEADBEEF)) << "length " << len;
        s.push_back((char)(0x80 + len * 37));  // high bytes exercise unsigned handling
    }
}

TEST(MurmurHash2, ReadsOnlyTheGivenLength)
{
    const char buf[] = "abcdXYZ";
    EXPECT_EQ(MurmurHash2(buf, 4, 0), Murmur("abcd"));
    // Unaligned start.
    EXPECT_EQ(MurmurHash2(buf + 1, 3, 0), Murmur("bcd"));
}

TEST(Crc32, CheckValue)
{
    EXPECT_EQ(Crc("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc("123456789"), 3421780262u);
}

TEST(Crc32, KnownAnswers)
{
    EXPECT_EQ(Crc(""), 0u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    EXPECT_EQ(Crc("a"), 0xe8b7be43u);
    EXPECT_EQ(Crc("abc"), 0x352441c2u);
    EXPECT_EQ(Crc("The quick brown fox jumps over the lazy dog"), 0x414fa339u);
    EXPECT_EQ(Crc(std::string(1, '\0')), 0xd202ef8du);
}

TEST(Crc32, StreamingEqualsOneShot)
{
    std::string text = "The quick brown fox jumps over the lazy dog";
    for (size_t cut = 0; cut <= text.size(); cut++) {
        uint32_t c = Crc32Update(0, text.data(), cut);
        c = Crc32Update(c, text.data() + cut, text.size() - cut);
        ASSERT_EQ(c, Crc(text)) << cut;
    }
    EXPECT_EQ(Crc32Update(0, "123456789", 9), 0xCBF43926u);
}

// The sixteen-bytes-a-step loop against the plain bit-by-bit definition, over
// every length and start offset around its step of sixteen.
TEST(Crc32, MatchesTheBitwiseDefinitionAtEveryLengthAndOffset)
{
    uint8_t buf[80];  // several steps of 16 and every tail
    for (size_t i = 0; i < sizeof buf; i++)
        buf[i] = (uint8_t)(i * 37 + 11);
    for (size_t offset = 0; offset < 16; offset++) {
        for (size_t len = 0; len + offset <= sizeof buf; len++) {
            uint32_t c = 0xFFFFFFFFu;
            for (size_t i = 0; i < len; i++) {
                c ^= buf[offset + i];
                for (int k = 0; k < 8; k++)
                    c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
            }
            ASSERT_EQ(Crc32(buf + offset, len), ~c) << offset << " " << len;
        }
    }
}

// Long texts, folded with the carry-less multiply (where the processor has
// it) and through the tables alone, against zlib's crc32: every length up to
// several 64-byte steps with every 16-byte remainder and tail, at every start
// offset, and streamed in two pieces cut anywhere.
TEST(Crc32, LongTextsMatchZlibFoldedOrByTables)
{
    std::vector<uint8_t> buf(16 + 700);
    std::mt19937 gen(5);
    for (uint8_t &b : buf)
        b = (uint8_t)gen();
    for (int folding = 1; folding >= 0; folding--) {
        Crc32UseFolding(folding);
        for (size_t offset = 0; offset < 16; offset++) {
            for (size_t len = 0; len <= 700; len++) {
                uint32_t peer = (uint32_t)crc32(0, buf.data() + offset, (uInt)len);
                ASSERT_EQ(Crc32(buf.data() + offset, len), peer) << folding << " " << offset << " " << len;
            }
        }
        const uint8_t *text = buf.data() + 3;
        uint32_t whole = (uint32_t)crc32(0, text, 700);
        for (size_t cut = 0; cut <= 700; cut += 7) {
            uint32_t c = Crc32Update(Crc32(text, cut), text + cut, 700 - cut);
            ASSERT_EQ(c, whole) << folding << " cut " << cut;
        }
    }
    Crc32UseFolding(1);
}

}  // namespace hash_test
