// KCG reader: the four compressions with one and with two workers, the
// header checks and failing parts.
#include "graphics/pictures/image_kcg.h"

#include "base/bytes.h"
#include "image_test_support.h"

namespace image_kcg_test {

// These are the exact message-box texts the KCG decoder shows. The tests compare Boxes() against
// them string for string.
const char kFileCheck[] = "File Check Error.";
const char kUncompress1[] = "Uncompress Status Error 1.";
const char kUncompress2[] = "Uncompress Status Error 2.";

class KcgDecodeTest : public ImageDecodeTest {
protected:
    // Compressions 1 to 3 are zlib, Snappy and WebP. Each test in this fixture needs all three
    // libraries loaded, so SetUp stops a test that starts without them.
    void SetUp() override
    {
        ImageDecodeTest::SetUp();
        ASSERT_NE(gZlibDll.module, nullptr);
        ASSERT_NE(gSnappyDll.module, nullptr);
        ASSERT_TRUE(gWebpDll.loaded);
    }
};

TEST_F(KcgDecodeTest, EveryCompressionGivesTheSameBytesWithOneAndTwoWorkers)
{
    const int width = 37, height = 19;
    std::vector<uint32_t> pattern = KtPattern(width, height, true);
    // Compression 0 stores the pixels as they are. Values 1, 2 and 3 are zlib, Snappy and WebP, as
    // the failure cases below label them.
    for (int compression = 0; compression <= 3; compression++) {
        // The writer's last argument divides the picture between part 1 and part 2. A split of 0
        // or the full height puts everything at one edge, and 7 gives two non-empty parts.
        for (int split : {0, 7, height}) {
            std::vector<uint8_t> file = KtWriteKcg(width, height, compression, pattern, split);
            std::vector<uint32_t> results[2];
            for (int workers = 1; workers <= 2; workers++) {
                SCOPED_TRACE(testing::Message() << "compression " << compression << " split " << split
                                                << " workers " << workers);
                // Decoding with one worker and with two workers must give the same pixels.
                UseWorkers(workers);
                gDecodeEvents = DecodeEvents{};
                ASSERT_EQ(Decode(FileTypeCode::Kcg, file), 0);
                EXPECT_EQ(image.width, width);
                EXPECT_EQ(image.height, height);
                EXPECT_EQ(image.hasAlpha, 1);
                EXPECT_TRUE(Boxes().empty());
                results[workers - 1] = Pixels();
            }
            // The results must agree with each other, and both must equal the source pattern after
            // Keyed.
            EXPECT_EQ(results[0], results[1]);
            EXPECT_EQ(results[0], Keyed(pattern)) << "compression " << compression << " split " << split;
        }
    }
}

TEST_F(KcgDecodeTest, UncompressedImageIsTheBytesAfterTheHeader)
{
    std::vector<uint32_t> pattern = KtPattern(5, 3, true);
    std::vector<uint8_t> file = KtWriteKcg(5, 3, 0, pattern, 1);
    // The header is 56 bytes, and an uncompressed 5 by 3 body adds 5 * 3 * 4 = 60 bytes, for 116
    // bytes in all.
    ASSERT_EQ(file.size(), 56u + 5 * 3 * 4);
    ASSERT_EQ(Decode(FileTypeCode::Kcg, file), 0);
    std::vector<uint32_t> raw(15);
    // The 15 pixels are read straight from offset 56. Keyed of these bytes must equal the decoded
    // picture.
    std::memcpy(raw.data(), file.data() + 56, 60);
    EXPECT_EQ(Pixels(), Keyed(raw));
}

TEST_F(KcgDecodeTest, HeaderRefusals)
{
    std::vector<uint8_t> good = KtWriteKcg(8, 4, 1, KtPattern(8, 4, true), 2);
    struct Case {
        const char *what;
        void (*edit)(std::vector<uint8_t> &f);
        // A code of 0 means the case expects no error code, only the message box.
        int code;  // 0: a box only
        const char *box;
    };
    // The header offsets these edits rely on are 4 for the width, 8 for the height, 36 for part
    // 1's packed size and 48 for a size the decoder checks against the picture. Popping the last
    // byte makes part 2 end one byte past the file. Storing 0xFFFFFFF0 at offset 36 makes the
    // packed sizes wrap around 32 bits.
    const Case cases[] = {
        {"magic", [](std::vector<uint8_t> &f) { f[2] = 'X'; }, 0, kFileCheck},
        {"shorter than the header", [](std::vector<uint8_t> &f) { f.resize(40); }, 0, kFileCheck},
        {"width 8193", [](std::vector<uint8_t> &f) { StoreU32LE(f.data() + 4, 8193); }, 100091, nullptr},
        {"height above the limit", [](std::vector<uint8_t> &f) { StoreU32LE(f.data() + 8, 0xFFFFFFFFu); },
         100091, nullptr},
        {"part 2 past the file", [](std::vector<uint8_t> &f) { f.pop_back(); }, 0, kFileCheck},
        {"packed sizes wrap", [](std::vector<uint8_t> &f) { StoreU32LE(f.data() + 36, 0xFFFFFFF0u); }, 0,
         kFileCheck},
        {"parts larger than the picture",
         [](std::vector<uint8_t> &f) { StoreU32LE(f.data() + 48, LoadU32LE(f.data() + 48) + 4); }, 0,
         kFileCheck},
    };
    // Every header case is checked with one worker and with two, because both paths must refuse
    // the file before any pixels exist.
    for (int workers = 1; workers <= 2; workers++) {
        UseWorkers(workers);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", workers " << workers);
            gDecodeEvents = DecodeEvents{};
            std::vector<uint8_t> file = good;
            c.edit(file);
            EXPECT_EQ(Decode(FileTypeCode::Kcg, file, "pic.kcg"), -1);
            EXPECT_EQ(image.pixels, nullptr);
            EXPECT_EQ(Codes(), c.code ? std::vector<int>{c.code} : std::vector<int>{});
            if (c.box)
                EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
            else
                EXPECT_TRUE(Boxes().empty());
        }
    }
}

TEST_F(KcgDecodeTest, PartThatDoesNotUnpackFailsWithAnyNumberOfWorkers)
{
    struct Case {
        const char *what;
        int compression;
        int part;
        const char *box;
    };
    // Snappy part 2 expects the part-1 text, unlike zlib and WebP, which report the part that
    // failed.
    const Case cases[] = {
        {"zlib part 1", 1, 1, kUncompress1},   {"zlib part 2", 1, 2, kUncompress2},
        {"Snappy part 1", 2, 1, kUncompress1}, {"Snappy part 2", 2, 2, kUncompress1},
        {"WebP part 1", 3, 1, kUncompress1},   {"WebP part 2", 3, 2, kUncompress2},
    };
    for (int workers = 1; workers <= 2; workers++) {
        UseWorkers(workers);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", workers " << workers);
            gDecodeEvents = DecodeEvents{};
            std::vector<uint8_t> file = KtWriteKcg(16, 8, c.compression, KtPattern(16, 8, true), 4);
            // Offsets 36 and 52 hold the packed sizes of part 1 and part 2.
            uint32_t packed1 = LoadU32LE(file.data() + 36);
            uint32_t packed2 = LoadU32LE(file.data() + 52);
            // Part 1 starts right after the 56-byte header, and part 2 follows part 1's packed
            // bytes.
            size_t start = c.part == 1 ? 56 : 56 + packed1;
            size_t length = c.part == 1 ? packed1 : packed2;
            for (size_t i = 0; i < length; i++)
                file[start + i] = (uint8_t)(0xA5 ^ (i * 31));
            EXPECT_EQ(Decode(FileTypeCode::Kcg, file), -1);
            EXPECT_EQ(image.pixels, nullptr);
            EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
            // The single box must have been shown without a caption.
            EXPECT_EQ(gDecodeEvents.boxHadCaption, std::vector<int>{0});
        }
    }
}

TEST_F(KcgDecodeTest, CopiedPartShorterThanItsSizeFails)
{
    std::vector<uint8_t> file = KtWriteKcg(4, 4, 0, KtPattern(4, 4, true), 2);
    // The part-1 size is lowered by 4, so the copied part falls 4 bytes short of the pixels it
    // must supply, and the decoder must notice.
    StoreU32LE(file.data() + 36, LoadU32LE(file.data() + 36) - 4);  // part 1 packed
    for (int workers = 1; workers <= 2; workers++) {
        UseWorkers(workers);
        gDecodeEvents = DecodeEvents{};
        EXPECT_EQ(Decode(FileTypeCode::Kcg, file), -1);
        EXPECT_EQ(Boxes(), std::vector<std::string>{kUncompress1});
    }
}

// A compression nobody defined would leave the picture unwritten (a blank
// transparent picture of the size the header claims): it is refused like a
// bad header, before anything is allocated.
TEST_F(KcgDecodeTest, UnknownCompressionIsRefusedLikeABadHeader)
{
    std::vector<uint8_t> file = KtWriteKcg(6, 2, 0, KtPattern(6, 2, true), 1);
    // Each of these values is outside the range 0 to 3. Offset 16 holds the compression.
    for (uint32_t compression : {4u, 7u, 9u, 0xFFFFFFFFu}) {
        StoreU32LE(file.data() + 16, compression);
        for (int workers = 1; workers <= 2; workers++) {
            SCOPED_TRACE(compression);
            UseWorkers(workers);
            gDecodeEvents = DecodeEvents{};
            EXPECT_EQ(Decode(FileTypeCode::Kcg, file), -1);
            EXPECT_EQ(Boxes(), std::vector<std::string>{"File Check Error."});
            EXPECT_EQ(image.pixels, nullptr);
        }
    }
}

TEST_F(KcgDecodeTest, WebpPartsWithoutTheWebpLibraryShowItsMessage)
{
    std::vector<uint8_t> file = KtWriteKcg(6, 2, 3, KtPattern(6, 2, true), 1);
    // With the WebP library unloaded, the decoder shows kWebpUnsupportedText. Reloading it makes
    // the same file decode, and leaves the library loaded for the SetUp checks of later tests.
    FreeWebpDll();
    EXPECT_EQ(Decode(FileTypeCode::Kcg, file), -1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kWebpUnsupportedText});
    LoadWebpDll();
    EXPECT_EQ(Decode(FileTypeCode::Kcg, file), 0);
}

}  // namespace image_kcg_test
