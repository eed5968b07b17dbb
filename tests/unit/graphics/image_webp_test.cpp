// WebP decoding through the WebP companion library, and its encoder.
#include "graphics/pictures/image_webp.h"

#include <webp/decode.h>

#include "image_test_support.h"

namespace image_webp_test {

// The message box text expected when a file is refused without an error code.
const char kFileCheck[] = "File Check Error.";

class WebpDecodeTest : public ImageDecodeTest {
protected:
    void SetUp() override
    {
        ImageDecodeTest::SetUp();
        // Every test needs the library, so a failed load fails at setup and names the folder
        // searched.
        ASSERT_TRUE(gWebpDll.loaded) << "the WebP companion did not load from " << gCompanionFolder;
    }
};

TEST_F(WebpDecodeTest, LosslessFileDecodesExactly)
{
    std::vector<uint32_t> pattern = KtPattern(23, 17, true);
    ASSERT_EQ(Decode(FileTypeCode::Webp, KtWriteWebp(23, 17, pattern, true)), 0);
    EXPECT_EQ(image.width, 23);
    EXPECT_EQ(image.height, 17);
    EXPECT_EQ(image.hasAlpha, 1);
    // Lossless encoding keeps every pixel, so the result equals the pattern once alpha-0 pixels
    // carry the colour key.
    EXPECT_EQ(Pixels(), Keyed(pattern));
}

TEST_F(WebpDecodeTest, LossyFileEqualsLibwebpsOwnDecode)
{
    std::vector<uint8_t> file = KtWriteWebp(30, 20, KtPattern(30, 20, false), false, 70);
    int w = 0, h = 0;
    // Lossy encoding changes pixels, so the expected result is libwebp's own BGRA decode of the
    // same file, keyed the same way; it is freed with WebPFree.
    uint8_t *ref = WebPDecodeBGRA(file.data(), file.size(), &w, &h);
    ASSERT_NE(ref, nullptr);
    std::vector<uint32_t> expected((size_t)w * h);
    std::memcpy(expected.data(), ref, expected.size() * 4);
    WebPFree(ref);
    ASSERT_EQ(Decode(FileTypeCode::Webp, file), 0);
    EXPECT_EQ(Pixels(), Keyed(expected));
}

TEST_F(WebpDecodeTest, RefusalsShowTheirMessagesOrCodes)
{
    std::vector<uint8_t> good = KtWriteWebp(8, 8, KtPattern(8, 8, true), true);
    std::vector<uint8_t> noRiff = good;
    // Byte 0 is the start of the RIFF tag and byte 9 lies in the WEBP tag at bytes 8..11 of the
    // header.
    noRiff[0] = 'X';
    std::vector<uint8_t> noWebp = good;
    noWebp[9] = 'Z';
    std::vector<uint8_t> cut(good.begin(), good.begin() + (long)good.size() / 2);
    // One column wider than 8192.
    std::vector<uint8_t> wide = KtWriteWebp(8193, 1, std::vector<uint32_t>(8193, 0xFF00FF00u), true);
    struct Case {
        const char *what;
        const std::vector<uint8_t> *file;
        int code;
    };
    std::vector<uint8_t> tiny = {'R', 'I', 'F', 'F'};
    const Case cases[] = {
        {"no RIFF", &noRiff, 0}, {"no WEBP", &noWebp, 0},       {"too short", &tiny, 0},
        {"cut", &cut, 0},        {"width 8193", &wide, 100091},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case, so each case's codes and boxes stand alone.
        gDecodeEvents = DecodeEvents{};
        EXPECT_EQ(Decode(FileTypeCode::Webp, *c.file, "pic.webp"), -1);
        EXPECT_EQ(image.pixels, nullptr);
        // A nonzero code means exactly that one error code is expected; zero means no code and a
        // single file-check message box.
        if (c.code) {
            EXPECT_EQ(Codes(), std::vector<int>{c.code});
        } else {
            EXPECT_TRUE(Codes().empty());
            EXPECT_EQ(Boxes(), std::vector<std::string>{kFileCheck});
        }
    }
}

TEST_F(WebpDecodeTest, MissingLibraryShowsItsMessage)
{
    std::vector<uint8_t> file = KtWriteWebp(4, 4, KtPattern(4, 4, true), true);
    // With the library unloaded, decoding fails with the unsupported message shown under a
    // caption; it is loaded again so later tests pass SetUp.
    FreeWebpDll();
    EXPECT_EQ(Decode(FileTypeCode::Webp, file), -1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kWebpUnsupportedText});
    EXPECT_EQ(gDecodeEvents.boxHadCaption, std::vector<int>{1});
    LoadWebpDll();
    ASSERT_TRUE(gWebpDll.loaded);
}

TEST_F(WebpDecodeTest, CompanionDecodeNeverWritesPastItsRoom)
{
    std::vector<uint8_t> file = KtWriteWebp(10, 6, KtPattern(10, 6, true), true);
    // 240 bytes for 10x6 pixels, then 64 guard bytes of 0xEE that no call, refused or not, may
    // touch.
    std::vector<uint8_t> room(10 * 4 * 6 + 64, 0xEE);
    EXPECT_NE(gWebpDll.Decode(file.data(), room.data(), (uint32_t)file.size(), 10, 5), 0);  // too few rows
    EXPECT_NE(gWebpDll.Decode(file.data(), room.data(), (uint32_t)file.size(), 9, 6), 0);   // other width
    EXPECT_EQ(gWebpDll.Decode(file.data(), room.data(), (uint32_t)file.size(), 10, 6), 0);
    for (size_t i = 240; i < room.size(); i++)
        ASSERT_EQ(room[i], 0xEE) << i;
}

TEST_F(WebpDecodeTest, CompanionEncoderRoundTrips)
{
    std::vector<uint32_t> pattern = KtPattern(12, 9, true);
    for (uint32_t &v : pattern)
        v |= 0x01000000u;  // no clear pixels: lossless keeps every byte
    std::vector<uint8_t> out(64 * 1024);
    int32_t n =
        gWebpDll.Encode((const uint8_t *)pattern.data(), out.data(), 12, 9, 6, -1, (uint32_t)out.size());
    ASSERT_GT(n, 0);
    // n is the encoded length; trimming makes Decode's exact-size copy hold just the file.
    out.resize((size_t)n);
    ASSERT_EQ(Decode(FileTypeCode::Webp, out), 0);
    EXPECT_EQ(Pixels(), pattern);
    std::vector<uint8_t> small(8);
    // Eight bytes cannot hold the file, so Encode returns 0.
    EXPECT_EQ(gWebpDll.Encode((const uint8_t *)pattern.data(), small.data(), 12, 9, 6, 80, 8), 0);
}

}  // namespace image_webp_test
