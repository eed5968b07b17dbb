// BMP reader: every depth, row padding, and each refusal with its code.
#include "graphics/pictures/image_bmp.h"

#include "image_test_support.h"

namespace image_bmp_test {

struct BmpCase {
    int bits;
    int width;
    int height;
};

// Builds a BMP description of KtPattern pixels and fills `expected` with the ARGB values the
// decoder should give. Depths up to 8 get a palette of 1 << bits entries, and each pixel is stored
// as an index with its palette colour and alpha 0xFF expected. 24-bit expects the value with alpha
// forced to 0xFF, and 32-bit expects it unchanged.
KtBmpDesc PatternBmp(int bits, int width, int height, std::vector<uint32_t> *expected)
{
    KtBmpDesc desc;
    desc.width = width;
    desc.height = height;
    desc.bits = bits;
    std::vector<uint32_t> p = KtPattern(width, height, bits == 32);
    expected->clear();
    if (bits <= 8) {
        int colours = 1 << bits;
        for (int i = 0; i < colours; i++)
            desc.palette.push_back(0x00102030u + (uint32_t)i * 0x00070B0Du);
        for (uint32_t v : p) {
            // Folding in the bits from 9 up spreads the pattern over every index. For example, v =
            // 0x200 gives 0x201, which is index 1 of a 1-bit palette.
            uint32_t index = (v ^ (v >> 9)) % (uint32_t)colours;
            desc.values.push_back(index);
            expected->push_back(desc.palette[index] | 0xFF000000u);
        }
    } else {
        desc.values = p;
        for (uint32_t v : p)
            expected->push_back(bits == 24 ? v | 0xFF000000u : v);
    }
    return desc;
}

class BmpDecodeTest : public ImageDecodeTest {};

TEST_F(BmpDecodeTest, EveryDepthDecodesExactly)
{
    // The widths make rows that need padding to four bytes. 1 bit at 13 wide is 2 bytes padded to
    // 4, 1 bit at 33 is 5 padded to 8, 4 bits at 13 is 7 padded to 8, 8 bits at 13 is 13 padded to
    // 16, and 24 bits at 3 is 9 padded to 12.
    const BmpCase cases[] = {{1, 13, 5}, {1, 33, 2}, {4, 13, 5},  {4, 8, 3},   {8, 13, 5},
                             {8, 4, 4},  {24, 3, 4}, {24, 13, 5}, {32, 13, 5}, {32, 1, 1}};
    for (const BmpCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.width << "x" << c.height);
        std::vector<uint32_t> expected;
        ASSERT_EQ(Decode(FileTypeCode::Bmp, KtWriteBmp(PatternBmp(c.bits, c.width, c.height, &expected))), 0);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // Only 32-bit files report alpha.
        EXPECT_EQ(image.hasAlpha, c.bits == 32 ? 1 : 0);
        EXPECT_EQ(Pixels(), Keyed(expected));
        EXPECT_TRUE(Codes().empty());
    }
}

TEST_F(BmpDecodeTest, TwentyFourBitRowsArePaddedToFourBytes)
{
    std::vector<uint32_t> expected;
    std::vector<uint8_t> file = KtWriteBmp(PatternBmp(24, 3, 2, &expected));
    // The file is the 54-byte headers with no palette, plus two rows of 3 × 3 = 9 pixel bytes,
    // each padded to 12.
    ASSERT_EQ(file.size(), 54u + 2 * 12);
    ASSERT_EQ(Decode(FileTypeCode::Bmp, file), 0);
    EXPECT_EQ(Pixel(0, 0), expected[0]);
    EXPECT_EQ(Pixel(0, 1), expected[3]);  // the bottom row is stored first
    // 24-bit pixels carry no alpha byte, so the decoder sets it to 0xFF.
    EXPECT_EQ(Pixel(2, 1) >> 24, 0xFFu);
}

TEST_F(BmpDecodeTest, ThirtyTwoBitKeepsAlphaAndKeysClearPixels)
{
    KtBmpDesc desc;
    desc.width = 2;
    desc.height = 1;
    desc.bits = 32;
    desc.values = {0x00123456u, 0x01ABCDEFu};
    ASSERT_EQ(Decode(FileTypeCode::Bmp, KtWriteBmp(desc)), 0);
    EXPECT_EQ(image.hasAlpha, 1);
    // A pixel whose alpha is 0 reads back as kColourKey, while an alpha of 1 keeps all its bytes.
    EXPECT_EQ(Pixel(0, 0), kColourKey);
    EXPECT_EQ(Pixel(1, 0), 0x01ABCDEFu);
}

TEST_F(BmpDecodeTest, MissingPaddingOfTheLastRowStillLoads)
{
    std::vector<uint32_t> expected;
    std::vector<uint8_t> file = KtWriteBmp(PatternBmp(24, 3, 2, &expected));
    // This drops exactly the three padding bytes that end the last stored row.
    file.resize(file.size() - 3);
    ASSERT_EQ(Decode(FileTypeCode::Bmp, file), 0);
    EXPECT_EQ(Pixels(), expected);
}

TEST_F(BmpDecodeTest, SixteenBitIsAcceptedWithoutPixels)
{
    KtBmpDesc desc;
    desc.width = 4;
    desc.height = 2;
    desc.bits = 16;
    ASSERT_EQ(Decode(FileTypeCode::Bmp, KtWriteBmp(desc)), 0);
    // 16-bit files decode without error, but all 4 × 2 = 8 pixels are kColourKey.
    EXPECT_EQ(Pixels(), std::vector<uint32_t>(8, kColourKey));
}

// Each case applies `edit` to a valid file and gives the single error code expected.
struct BmpRefusal {
    const char *what;
    int code;
    void (*edit)(std::vector<uint8_t> &file);
};

// Writes v little-endian at byte `at`, as the BMP header fields are stored.
void Set32(std::vector<uint8_t> &f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        f[at + i] = (uint8_t)(v >> (8 * i));
}

TEST_F(BmpDecodeTest, RefusalsGiveTheirCodes)
{
    // The offsets are the standard header fields: 10 is the pixel data offset, 18 the width, 22
    // the height, and 30 the compression. The 8-bit 6 × 4 rows are 8 bytes each, 32 in all, so
    // cutting 20 removes pixel data and not just padding.
    const BmpRefusal refusals[] = {
        {"no BM", 100070, [](std::vector<uint8_t> &f) { f[1] = 'X'; }},
        {"empty file", 100070, [](std::vector<uint8_t> &f) { f.clear(); }},
        {"offset 10", 100080, [](std::vector<uint8_t> &f) { Set32(f, 10, 10); }},
        {"headers cut", 100080, [](std::vector<uint8_t> &f) { f.resize(8); }},
        {"rows cut", 100080, [](std::vector<uint8_t> &f) { f.resize(f.size() - 20); }},
        {"offset past the end", 100080, [](std::vector<uint8_t> &f) { Set32(f, 10, 0xFFFFFFF0u); }},
        {"width 8193", 100091, [](std::vector<uint8_t> &f) { Set32(f, 18, 8193); }},
        {"height 8193", 100091, [](std::vector<uint8_t> &f) { Set32(f, 22, 8193); }},
        {"negative width", 100091, [](std::vector<uint8_t> &f) { Set32(f, 18, (uint32_t)-5); }},
        {"top-down", 100092, [](std::vector<uint8_t> &f) { Set32(f, 22, (uint32_t)-4); }},
        {"compressed 8-bit", 100090, [](std::vector<uint8_t> &f) { Set32(f, 30, 1); }},
    };
    for (const BmpRefusal &r : refusals) {
        SCOPED_TRACE(r.what);
        // The events are cleared so that Codes() holds only this decode's code.
        gDecodeEvents = DecodeEvents{};
        std::vector<uint32_t> expected;
        std::vector<uint8_t> file = KtWriteBmp(PatternBmp(8, 6, 4, &expected));
        r.edit(file);
        EXPECT_EQ(Decode(FileTypeCode::Bmp, file, "pic.bmp"), -1);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(Codes(), std::vector<int>{r.code});
        // Each refusal also raises the quit request.
        EXPECT_EQ(gQuitRequested, 1);
    }
}

TEST_F(BmpDecodeTest, CompressionIsRefusedForFourBitsAndIgnoredForTwentyFour)
{
    std::vector<uint32_t> expected;
    KtBmpDesc four = PatternBmp(4, 5, 2, &expected);
    // For 4 bits a non-zero compression is refused, while 24 bits decodes the plain rows.
    four.compression = 2;
    EXPECT_EQ(Decode(FileTypeCode::Bmp, KtWriteBmp(four)), -1);
    EXPECT_EQ(Codes(), std::vector<int>{100090});
    KtBmpDesc deep = PatternBmp(24, 5, 2, &expected);
    deep.compression = 3;
    EXPECT_EQ(Decode(FileTypeCode::Bmp, KtWriteBmp(deep)), 0);
    EXPECT_EQ(Pixels(), expected);
}

TEST_F(BmpDecodeTest, PaletteCountFromTheHeaderIsCapped)
{
    std::vector<uint32_t> expected;
    KtBmpDesc desc = PatternBmp(1, 9, 2, &expected);
    // A count of 0 takes the full 1 << bits entries, and the count is capped at that same number.
    desc.colourCount = 0;  // 0: two entries for one bit
    ASSERT_EQ(Decode(FileTypeCode::Bmp, KtWriteBmp(desc)), 0);
    EXPECT_EQ(Pixels(), expected);
    desc.colourCount = 100000;  // more than the depth holds: two are taken
    ASSERT_EQ(Decode(FileTypeCode::Bmp, KtWriteBmp(desc)), 0);
    EXPECT_EQ(Pixels(), expected);
}

}  // namespace image_bmp_test
