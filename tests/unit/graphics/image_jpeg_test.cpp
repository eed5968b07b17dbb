// JPEG decoder: the same pixels as libjpeg's own decode of the file, grey
// files, the size limit, CMYK and damaged files.
#include "graphics/image_jpeg.h"

#include <cstdio>

#include <jpeglib.h>

#include "image_test_support.h"

namespace {

// libjpeg's own decode with its default output, as 0xAARRGGBB.
std::vector<uint32_t> ReferenceDecode(const std::vector<uint8_t> &file, int *width, int *height)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    *width = (int)cinfo.output_width;
    *height = (int)cinfo.output_height;
    int n = cinfo.output_components;
    std::vector<uint8_t> row((size_t)*width * n);
    std::vector<uint32_t> out;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        for (int x = 0; x < *width; x++) {
            const uint8_t *s = row.data() + (size_t)x * n;
            uint32_t red = s[0], green = n == 3 ? s[1] : s[0], blue = n == 3 ? s[2] : s[0];
            out.push_back(0xFF000000u | (red << 16) | (green << 8) | blue);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

class JpegDecodeTest : public ImageDecodeTest {};

struct JpegCase {
    const char *what;
    int width;
    int height;
    int components;
    bool progressive;
};

TEST_F(JpegDecodeTest, PixelsEqualLibjpegsOwnDecode)
{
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
        std::vector<uint32_t> expected = ReferenceDecode(file, &w, &h);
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
    std::vector<uint8_t> file = KtWriteJpeg(8193, 10, 3, {}, 50);
    EXPECT_EQ(Decode(FileTypeCode::Jpeg, file, "wide.jpg"), -1);
    EXPECT_EQ(Codes(), (std::vector<int>{100091, 100210}));
    EXPECT_EQ(image.pixels, nullptr);
}

TEST_F(JpegDecodeTest, CmykFileGives100210)
{
    std::vector<uint8_t> file = KtWriteJpeg(16, 16, 4, KtPattern(16, 16, true), 90);
    EXPECT_EQ(Decode(FileTypeCode::Jpeg, file), -1);
    EXPECT_EQ(Codes(), std::vector<int>{100210});
}

TEST_F(JpegDecodeTest, DamagedFilesGive100210)
{
    std::vector<uint8_t> good = KtWriteJpeg(32, 32, 3, KtPattern(32, 32, false), 90);
    std::vector<std::vector<uint8_t>> damaged;
    damaged.push_back({});
    damaged.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 2));
    damaged.push_back(std::vector<uint8_t>(good.begin(), good.begin() + (long)good.size() / 2));
    damaged.push_back(std::vector<uint8_t>(good.begin(), good.end() - 2));  // no end marker
    std::vector<uint8_t> notJpeg(100, 0x42);
    damaged.push_back(notJpeg);
    for (size_t i = 0; i < damaged.size(); i++) {
        SCOPED_TRACE(i);
        gDecodeEvents = DecodeEvents{};
        EXPECT_EQ(Decode(FileTypeCode::Jpeg, damaged[i]), -1);
        EXPECT_EQ(Codes(), std::vector<int>{100210});
        EXPECT_EQ(image.pixels, nullptr);
    }
}

}  // namespace
