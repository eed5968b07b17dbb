// PNG decoding through the PNG companion library.
#include "graphics/pictures/image_png.h"

#include "image_test_support.h"

namespace image_png_test {

// Every PNG test runs through the shared decode fixture and needs the PNG companion module loaded
// first.
class PngDecodeTest : public ImageDecodeTest {
protected:
    void SetUp() override
    {
        ImageDecodeTest::SetUp();
        // The assertion stops the test as soon as the module handle is null, so a missing library
        // shows up as that and not as a run of failed decodes.
        ASSERT_NE(gPngDll.module, nullptr) << "the PNG companion did not load from " << gCompanionFolder;
    }
};

TEST_F(PngDecodeTest, ColourTypesDecodeExactly)
{
    struct Case {
        const char *what;
        int colorType;
        int bitDepth;
        bool interlaced;
        int hasAlpha;
    };
    // The colour type numbers are those of the PNG standard: 6 is truecolour with alpha, 2 is
    // truecolour and 0 is greyscale. Only the colour type 6 cases expect the alpha flag.
    const Case cases[] = {
        {"RGBA", 6, 8, false, 1},          {"RGB", 2, 8, false, 0},  {"RGBA 16 bits", 6, 16, false, 1},
        {"RGB interlaced", 2, 8, true, 0}, {"grey", 0, 8, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KtPngDesc desc;
        desc.width = 21;
        desc.height = 13;
        desc.colorType = c.colorType;
        desc.bitDepth = c.bitDepth;
        desc.interlaced = c.interlaced;
        // Alpha is asked for only when the colour type is 6, the one type whose file stores it.
        desc.pixels = KtPattern(21, 13, c.colorType == 6);
        std::vector<uint32_t> expected = desc.pixels;
        // The expectation keeps only what the file can hold. Grey keeps the green byte in all
        // three channels with full alpha, so 0x12345678 becomes 0xFF565656; RGB only forces the
        // alpha byte to 0xFF.
        for (uint32_t &v : expected) {
            if (c.colorType == 0) {
                uint32_t g = (v >> 8) & 0xFF;
                v = 0xFF000000u | (g << 16) | (g << 8) | g;
            } else if (c.colorType == 2) {
                v |= 0xFF000000u;
            }
        }
        ASSERT_EQ(Decode(FileTypeCode::Png, KtWritePng(desc)), 0);
        EXPECT_EQ(image.width, 21);
        EXPECT_EQ(image.height, 13);
        EXPECT_EQ(image.hasAlpha, c.hasAlpha);
        EXPECT_EQ(Pixels(), Keyed(expected));
    }
}

TEST_F(PngDecodeTest, PaletteWithTransparencyEntriesHasAlpha)
{
    KtPngDesc desc;
    desc.width = 4;
    desc.height = 1;
    desc.colorType = 3;
    // Entries are 0xAARRGGBB. Entry 1 has alpha 0 and entry 2 has alpha 0x80, which is why the
    // picture is flagged as having alpha.
    desc.palette = {0xFF102030u, 0x00405060u, 0x80708090u};
    desc.indices = {0, 1, 2, 0};
    ASSERT_EQ(Decode(FileTypeCode::Png, KtWritePng(desc)), 0);
    EXPECT_EQ(image.hasAlpha, 1);
    // The fully transparent entry comes back as kColourKey, while the half transparent one keeps
    // its value.
    EXPECT_EQ(Pixels(), (std::vector<uint32_t>{0xFF102030u, kColourKey, 0x80708090u, 0xFF102030u}));
}

TEST_F(PngDecodeTest, RefusalsGiveTheirCodes)
{
    KtPngDesc desc;
    desc.width = 16;
    desc.height = 16;
    desc.pixels = KtPattern(16, 16, true);
    // This valid 16 x 16 file is the source of the cut and damaged cases.
    std::vector<uint8_t> good = KtWritePng(desc);
    KtPngDesc wide;
    // One column over 8192 is refused with its own code, 100091, and not with the general 100200.
    wide.width = 8193;
    wide.height = 1;
    wide.colorType = 2;
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        int code;
    };
    std::vector<uint8_t> badSignature = good;
    // Byte 1 lies inside the eight-byte PNG signature.
    badSignature[1] = 'Q';
    std::vector<uint8_t> damagedData = good;
    // Bytes from offset 60 up to 20 before the end are XORed with 0x5A. This leaves the signature
    // and header intact, so the damage falls past them.
    for (size_t i = 60; i < damagedData.size() - 20; i++)
        damagedData[i] ^= 0x5A;
    const Case cases[] = {
        {"no signature", badSignature, 100200},
        {"empty", {}, 100200},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20), 100200},
        {"image data cut", std::vector<uint8_t>(good.begin(), good.begin() + (long)good.size() / 2), 100200},
        {"image data damaged", damagedData, 100200},
        {"width 8193", KtWritePng(wide), 100091},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The events are reset for each case, so Codes() holds only that case's code.
        gDecodeEvents = DecodeEvents{};
        EXPECT_EQ(Decode(FileTypeCode::Png, c.file, "pic.png"), -1);
        EXPECT_EQ(Codes(), std::vector<int>{c.code});
        EXPECT_EQ(image.pixels, nullptr);
    }
}

TEST_F(PngDecodeTest, MissingLibraryFailsWithoutACall)
{
    KtPngDesc desc;
    desc.width = 2;
    desc.height = 2;
    desc.pixels = KtPattern(2, 2, true);
    // With the companions unloaded, the decode must fail with 100200 without reaching the library.
    FreeCompanionLibraries();
    EXPECT_EQ(Decode(FileTypeCode::Png, KtWritePng(desc)), -1);
    EXPECT_EQ(Codes(), std::vector<int>{100200});
    // All three companions are loaded again, zlib first, so the same file decodes and later tests
    // find them in place.
    LoadZlibDll();
    LoadPngDll();
    LoadSnappyDll();
    EXPECT_EQ(Decode(FileTypeCode::Png, KtWritePng(desc)), 0);
}

}  // namespace image_png_test
