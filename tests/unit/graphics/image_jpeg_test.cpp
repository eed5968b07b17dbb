// JPEG decoder: the same pixels as libjpeg's own decode of the file, grey
// files, the size limit, CMYK and damaged files.
#include "graphics/pictures/image_jpeg.h"

#include <cstdio>

#include <jpeglib.h>

#include "image_test_support.h"
#include "tests/support/jpeg_reference.h"

namespace image_jpeg_test {

// Adds nothing to ImageDecodeTest. Each test here uses its Decode, Pixels and Codes helpers and
// reads the decoded result from its image field.
class JpegDecodeTest : public ImageDecodeTest {};

// One file shape to encode and compare. A components value of 3 writes a colour file and 1 writes
// a grey one; progressive chooses the progressive form of the encoding.
struct JpegCase {
    const char *what;
    int width;
    int height;
    int components;
    bool progressive;
};

TEST_F(JpegDecodeTest, PixelsEqualLibjpegsOwnDecode)
{
    // The odd widths 37, 41 and 19 sit beside 64, a multiple of 4, so that both kinds of row width
    // are compared.
    const JpegCase cases[] = {
        {"colour", 37, 23, 3, false},
        {"colour, width a multiple of 4", 64, 16, 3, false},
        {"progressive", 41, 30, 3, true},
        {"grey", 19, 11, 1, false},
    };
    for (const JpegCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = KtWriteJpeg(c.width, c.height, c.components,
                                                KtPattern(c.width, c.height, false), 85, c.progressive);
        int w = 0, h = 0;
        // The expected pixels come from libjpeg decoding the very same bytes, so the exact
        // comparison holds even though quality 85 is lossy.
        std::vector<uint32_t> expected = ReferenceJpegDecode(file, &w, &h);
        ASSERT_EQ(Decode(FileTypeCode::Jpeg, file), 0);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.hasAlpha, 0);
        EXPECT_EQ(Pixels(), expected);
        EXPECT_TRUE(Codes().empty());
    }
}

TEST_F(JpegDecodeTest, GreyFileGivesGreyOpaquePixels)
{
    // The encoder may choose any grey level for these 64 pixels. The loop asks only that each
    // pixel comes back with an alpha byte of 0xFF and equal red, green and blue bytes.
    std::vector<uint8_t> file = KtWriteJpeg(8, 8, 1, std::vector<uint32_t>(64, 0x00007700u), 95);
    ASSERT_EQ(Decode(FileTypeCode::Jpeg, file), 0);
    for (uint32_t v : Pixels()) {
        EXPECT_EQ(v >> 24, 0xFFu);
        EXPECT_EQ(v & 0xFF, (v >> 8) & 0xFF);
        EXPECT_EQ(v & 0xFF, (v >> 16) & 0xFF);
    }
}

TEST_F(JpegDecodeTest, WidthAboveTheLimitGives100091Then100210)
{
    // A width of 8193 is above the limit. The empty pixel list is enough, because the decoder must
    // refuse the file from its header with code 100091 and then 100210, and allocate no pixels.
    std::vector<uint8_t> file = KtWriteJpeg(8193, 10, 3, {}, 50);
    EXPECT_EQ(Decode(FileTypeCode::Jpeg, file, "wide.jpg"), -1);
    EXPECT_EQ(Codes(), (std::vector<int>{100091, 100210}));
    EXPECT_EQ(image.pixels, nullptr);
}

TEST_F(JpegDecodeTest, CmykFileGives100210)
{
    // Four components give a CMYK file. The decoder refuses it with 100210 and does not convert
    // it.
    std::vector<uint8_t> file = KtWriteJpeg(16, 16, 4, KtPattern(16, 16, true), 90);
    EXPECT_EQ(Decode(FileTypeCode::Jpeg, file), -1);
    EXPECT_EQ(Codes(), std::vector<int>{100210});
}

TEST_F(JpegDecodeTest, DamagedFilesGive100210)
{
    std::vector<uint8_t> good = KtWriteJpeg(32, 32, 3, KtPattern(32, 32, false), 90);
    std::vector<std::vector<uint8_t>> damaged;
    // The damaged inputs are an empty file, the first 2 bytes, the first half, the file without
    // its last 2 bytes (its end marker), and 100 bytes of 0x42 that have no JPEG start at all.
    damaged.push_back({});
    damaged.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 2));
    damaged.push_back(std::vector<uint8_t>(good.begin(), good.begin() + (long)good.size() / 2));
    damaged.push_back(std::vector<uint8_t>(good.begin(), good.end() - 2));  // no end marker
    std::vector<uint8_t> notJpeg(100, 0x42);
    damaged.push_back(notJpeg);
    for (size_t i = 0; i < damaged.size(); i++) {
        SCOPED_TRACE(i);
        // The events are cleared for each input, so Codes shows only what this input produced.
        gDecodeEvents = DecodeEvents{};
        EXPECT_EQ(Decode(FileTypeCode::Jpeg, damaged[i]), -1);
        EXPECT_EQ(Codes(), std::vector<int>{100210});
        EXPECT_EQ(image.pixels, nullptr);
    }
}

}  // namespace image_jpeg_test
