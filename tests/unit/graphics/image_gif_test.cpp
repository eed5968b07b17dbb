// GIF reader: placement of frames, transparency, interlace, LZW code widths
// and clear codes, extension chains of any length, and refusals.
#include "graphics/pictures/image_gif.h"

#include "image_test_support.h"
#include "tests/support/resident_pages.h"

namespace image_gif_test {

std::vector<uint8_t> Palette(int entries)
{
    // Entry i is (3i + 1, 200 - i, 7i), each cut to a byte. Entry 2, for example, is (7, 198, 14).
    std::vector<uint8_t> p;
    for (int i = 0; i < entries; i++) {
        p.push_back((uint8_t)(i * 3 + 1));
        p.push_back((uint8_t)(200 - i));
        p.push_back((uint8_t)(i * 7));
    }
    return p;
}

uint32_t PaletteColour(const std::vector<uint8_t> &p, int i)
{
    // The palette's RGB triple becomes opaque ARGB, so entry 2 is 0xFF07C60E.
    return 0xFF000000u | ((uint32_t)p[i * 3] << 16) | ((uint32_t)p[i * 3 + 1] << 8) | p[i * 3 + 2];
}

KtGifFrame Frame(int left, int top, int width, int height, int colours, int salt = 0)
{
    // Index (x, y) is (5x + 3y + salt) % colours. With 4 colours and salt 0, (1, 1) gives 8 % 4 =
    // 0.
    KtGifFrame f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            f.indices.push_back((uint8_t)((x * 5 + y * 3 + salt) % colours));
    return f;
}

class GifDecodeTest : public ImageDecodeTest {
protected:
    // Every screen pixel is checked. Pixels outside the frame, or at its transparent index, must
    // hold the colour key; all others hold the palette colour. The ASSERT returns from this helper
    // at the first mismatch.
    void ExpectFrameDrawn(const KtGifDesc &desc, const KtGifFrame &f, const std::vector<uint8_t> &palette)
    {
        for (int y = 0; y < desc.height; y++) {
            for (int x = 0; x < desc.width; x++) {
                bool inside = x >= f.left && x < f.left + f.width && y >= f.top && y < f.top + f.height;
                uint32_t want = kColourKey;
                if (inside) {
                    int i = f.indices[(size_t)(y - f.top) * f.width + (x - f.left)];
                    want = (f.transparentIndex == i) ? kColourKey : PaletteColour(palette, i);
                }
                ASSERT_EQ(Pixel(x, y), want) << "at " << x << "," << y;
            }
        }
    }
};

TEST_F(GifDecodeTest, FrameIsPlacedAtItsOffsetAndNothingElseIsWritten)
{
    KtGifDesc desc;
    desc.width = 64;
    desc.height = 48;
    desc.globalPalette = Palette(16);
    desc.frames.push_back(Frame(10, 20, 17, 9, 16));
    ASSERT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(desc)), 0);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);
    EXPECT_EQ(image.hasAlpha, 0);
    ExpectFrameDrawn(desc, desc.frames[0], desc.globalPalette);
    // Entries after the last frame stay null. Without a loop extension, each record's loopCount is
    // 1.
    ASSERT_NE(image.gifFrames, nullptr);
    ASSERT_NE(image.gifFrames[0], nullptr);
    EXPECT_EQ(image.gifFrames[0]->left, 10);
    EXPECT_EQ(image.gifFrames[0]->top, 20);
    EXPECT_EQ(image.gifFrames[0]->loopCount, 1);
    EXPECT_EQ(image.gifFrames[1], nullptr);
}

// The frame table has room for every frame a file may hold, but a picture of
// a few frames (a layer per spark of a scene) writes only its first page.
TEST_F(GifDecodeTest, TheFrameTableTakesOnlyThePagesItsFramesUse)
{
    KtGifDesc desc;
    desc.width = 24;
    desc.height = 24;
    desc.globalPalette = Palette(4);
    for (int i = 0; i < 3; i++)
        desc.frames.push_back(Frame(i, i, 8, 8, 4, i));
    ASSERT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(desc)), 0);
    ASSERT_NE(image.gifFrames, nullptr);
    for (int i = 0; i < 3; i++)
        ASSERT_NE(image.gifFrames[i], nullptr);
    EXPECT_EQ(image.gifFrames[3], nullptr);
    // The table is sized for kGifFrameTableBytes, but three records touch at most its first page.
    EXPECT_LE(ResidentPages(image.gifFrames, kGifFrameTableBytes), 1u);
}

TEST_F(GifDecodeTest, FrameReachingPastTheScreenIsClipped)
{
    KtGifDesc desc;
    desc.width = 20;
    desc.height = 10;
    desc.globalPalette = Palette(4);
    // The 30 x 30 frame at (15, 6) on a 20 x 10 screen draws only a 5 x 4 corner. The column to
    // its left keeps the key.
    desc.frames.push_back(Frame(15, 6, 30, 30, 4));
    ASSERT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(desc)), 0);
    EXPECT_EQ(Pixel(15, 6), PaletteColour(desc.globalPalette, desc.frames[0].indices[0]));
    EXPECT_EQ(Pixel(14, 6), kColourKey);
}

TEST_F(GifDecodeTest, TransparentIndexGivesClearPixels)
{
    KtGifDesc desc;
    desc.width = 12;
    desc.height = 6;
    desc.globalPalette = Palette(8);
    KtGifFrame f = Frame(0, 0, 12, 6, 8);
    // The transparent index is carried in the graphic control block, so control must be on. Any
    // transparent pixel sets hasAlpha.
    f.control = true;
    f.transparentIndex = 5;
    desc.frames.push_back(f);
    ASSERT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(desc)), 0);
    EXPECT_EQ(image.hasAlpha, 1);
    ExpectFrameDrawn(desc, f, desc.globalPalette);
}

TEST_F(GifDecodeTest, InterlacedRowsLandInTheirPlaces)
{
    KtGifDesc desc;
    desc.width = 7;
    desc.height = 19;
    desc.globalPalette = Palette(32);
    // The odd height of 19 makes the interlace passes end partway through their steps.
    KtGifFrame f = Frame(0, 0, 7, 19, 32);
    f.interlaced = true;
    desc.frames.push_back(f);
    ASSERT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(desc)), 0);
    ExpectFrameDrawn(desc, f, desc.globalPalette);
}

TEST_F(GifDecodeTest, CodeWidthGrowsToTwelveBitsAndClearCodesRestartTheTable)
{
    // Noise over 256 colours fills the 4096-entry table several times.
    KtGifDesc desc;
    desc.width = 160;
    desc.height = 120;
    desc.globalPalette = Palette(256);
    KtGifFrame f;
    f.width = 160;
    f.height = 120;
    uint32_t seed = 12345;
    for (int i = 0; i < 160 * 120; i++) {
        // This is a linear congruential generator; bits 16 to 23 of each state become a palette
        // index.
        seed = seed * 1103515245u + 12345u;
        f.indices.push_back((uint8_t)(seed >> 16));
    }
    desc.frames.push_back(f);
    ASSERT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(desc)), 0);
    ExpectFrameDrawn(desc, f, desc.globalPalette);
}

TEST_F(GifDecodeTest, LzwDecoderStopsAtTheEndCodeAndRefusesUnknownCodes)
{
    std::vector<uint8_t> indices = {1, 2, 3, 1, 2, 3, 1, 2, 3, 3};
    // With a minimum code size of 2, the clear code is 4 and the end code is 5.
    std::vector<uint8_t> blocks = KtGifLzwBlocks(indices, 2);
    GifLzwState *st = new GifLzwState;
    ASSERT_EQ(GifLzwInit(st, 2), 0);
    GifStream s = {blocks.data(), 0, blocks.size()};
    uint8_t out[32] = {};
    // The decoder keeps its state between calls: the first call stops after 4 indices, and the
    // second stops at the end code after 6 more, despite room for 32.
    EXPECT_EQ(GifLzwDecode(st, &s, out, 4), 4);
    EXPECT_EQ(GifLzwDecode(st, &s, out + 4, 32), 6);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), indices);
    // A root code size of 12 is refused, the same limit that RootCodeSizeAboveElevenFails checks
    // for a whole file.
    EXPECT_EQ(GifLzwInit(st, 12), -1);
    // clear (4), then code 7, which no string has yet: the row ends at once.
    uint8_t bad[] = {1, 0x3C, 0};
    ASSERT_EQ(GifLzwInit(st, 2), 0);
    GifStream b = {bad, 0, sizeof bad};
    EXPECT_EQ(GifLzwDecode(st, &b, out, 8), 0);
    delete st;
}

TEST_F(GifDecodeTest, SeveralFramesAreKeptAndOnlyTheFirstIsDrawn)
{
    KtGifDesc desc;
    desc.width = 30;
    desc.height = 20;
    desc.globalPalette = Palette(16);
    desc.loopCount = 7;
    KtGifFrame first = Frame(0, 0, 30, 20, 16);
    first.control = true;
    first.delay = 12;
    KtGifFrame second = Frame(4, 5, 10, 8, 4, 3);
    second.control = true;
    second.delay = 34;
    second.disposal = 2;
    second.localPalette = Palette(4);
    desc.frames = {first, second};
    ASSERT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(desc)), 0);
    // Only the first frame is drawn into the pixels; the second exists only as its record.
    ExpectFrameDrawn(desc, first, desc.globalPalette);
    GifFrameRecord *r = image.gifFrames[1];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->left, 4);
    EXPECT_EQ(r->top, 5);
    EXPECT_EQ(r->width, 10);
    EXPECT_EQ(r->delay, 34);
    EXPECT_EQ(r->disposal, 2);
    // The file's loop count of 7 is copied into every frame record, this one included.
    EXPECT_EQ(r->loopCount, 7);
    EXPECT_EQ(image.gifFrames[0]->delay, 12);
    // The record keeps the frame's raw 10 x 8 indices and its local palette.
    EXPECT_EQ(std::vector<uint8_t>(GifFrameIndices(r), GifFrameIndices(r) + 80), second.indices);
    EXPECT_EQ(r->palette[3], Palette(4)[3]);
}

TEST_F(GifDecodeTest, LongCommentAndApplicationBlocksLoad)
{
    KtGifDesc desc;
    desc.width = 9;
    desc.height = 4;
    desc.globalPalette = Palette(4);
    // Both blocks exceed the 255-byte limit of a GIF sub-block, so the reader must follow chains
    // of several sub-blocks.
    desc.comment = std::string(700, 'x');
    desc.applicationData.assign(1300, 0x21);
    desc.frames.push_back(Frame(0, 0, 9, 4, 4));
    ASSERT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(desc)), 0);
    ExpectFrameDrawn(desc, desc.frames[0], desc.globalPalette);
    // The application data is not read as a loop count, so the count stays 1.
    EXPECT_EQ(image.gifFrames[0]->loopCount, 1);
}

TEST_F(GifDecodeTest, TableOfTheLayerIsReusedAcrossLoads)
{
    KtGifDesc desc;
    desc.width = 8;
    desc.height = 8;
    desc.globalPalette = Palette(4);
    desc.frames.push_back(Frame(0, 0, 8, 8, 4));
    ASSERT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(desc)), 0);
    GifFrameRecord **table = image.gifFrames;
    desc.frames[0] = Frame(1, 1, 3, 3, 4, 1);
    // Decoding into the same image again reuses its table. Record 0 is replaced, now 3 wide, and
    // the new smaller frame is what gets drawn.
    ASSERT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(desc)), 0);
    EXPECT_EQ(image.gifFrames, table);
    EXPECT_EQ(image.gifFrames[0]->width, 3);
    ExpectFrameDrawn(desc, desc.frames[0], desc.globalPalette);
}

TEST_F(GifDecodeTest, ImagesBeyondTheTableArePassedOver)
{
    KtGifDesc desc;
    desc.width = 2;
    desc.height = 1;
    desc.globalPalette = Palette(4);
    // Three frames more than the table holds still load: the first kGifFrameTableSize are kept,
    // and the last of them matches its frame.
    for (int n = 0; n < kGifFrameTableSize + 3; n++)
        desc.frames.push_back(Frame(0, 0, 2, 1, 4, n));
    ASSERT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(desc)), 0);
    ExpectFrameDrawn(desc, desc.frames[0], desc.globalPalette);
    GifFrameRecord *last = image.gifFrames[kGifFrameTableSize - 1];
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(GifFrameIndices(last)[0], desc.frames[kGifFrameTableSize - 1].indices[0]);
}

TEST_F(GifDecodeTest, SizesAboveTheLimitAreRefused)
{
    KtGifDesc desc;
    desc.width = 40000;
    desc.height = 5;
    desc.globalPalette = Palette(4);
    desc.frames.push_back(Frame(0, 0, 2, 2, 4));
    EXPECT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(desc)), -1);
    // An oversized screen reports two codes: 100091, then the decoder's 100215.
    EXPECT_EQ(Codes(), (std::vector<int>{100091, 100215}));

    gDecodeEvents = DecodeEvents{};
    desc.width = 50;
    // A 9000-wide frame on the 50-wide screen gives the same two codes.
    desc.frames[0].width = 9000;  // the frame record is never made
    desc.frames[0].indices.assign(2 * 2, 0);
    desc.frames[0].height = 1;
    EXPECT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(desc)), -1);
    EXPECT_EQ(Codes(), (std::vector<int>{100091, 100215}));
}

TEST_F(GifDecodeTest, DamagedFilesFailWith100215)
{
    KtGifDesc desc;
    desc.width = 16;
    desc.height = 16;
    desc.globalPalette = Palette(16);
    desc.comment = "hello";
    KtGifFrame f = Frame(0, 0, 16, 16, 16);
    f.control = true;
    desc.frames.push_back(f);
    std::vector<uint8_t> good = KtWriteGif(desc);

    std::vector<uint8_t> unknownLabel = good;
    // 13 bytes of header and screen descriptor plus a 16-colour palette (48 bytes) bring the
    // offset to the comment's '!' byte; the byte after it is the label.
    unknownLabel[13 + 48 + 1] = 0x55;  // the comment's label
    std::vector<uint8_t> badBlock = good;
    badBlock[13 + 48] = 0x99;  // neither "!", "," nor ";"
    const std::vector<uint8_t> *damaged[] = {&unknownLabel, &badBlock};
    for (const std::vector<uint8_t> *d : damaged) {
        gDecodeEvents = DecodeEvents{};
        EXPECT_EQ(Decode(FileTypeCode::Gif, *d), -1);
        EXPECT_EQ(Codes(), std::vector<int>{100215});
    }
    // Cut anywhere: never more than the file is read; without its trailer the
    // file is refused.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        gDecodeEvents = DecodeEvents{};
        std::vector<uint8_t> part(good.begin(), good.begin() + (long)cut);
        EXPECT_EQ(Decode(FileTypeCode::Gif, part), -1) << cut;
        EXPECT_EQ(Codes(), std::vector<int>{100215}) << cut;
    }
}

TEST_F(GifDecodeTest, RootCodeSizeAboveElevenFails)
{
    KtGifDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.globalPalette = Palette(4);
    KtGifFrame f = Frame(0, 0, 4, 4, 4);
    // A minimum code size of 12 in the file is refused with 100215, while 11 is the largest
    // accepted.
    f.minCodeSize = 12;
    desc.frames.push_back(f);
    std::vector<uint8_t> file = KtWriteGif(desc);
    EXPECT_EQ(Decode(FileTypeCode::Gif, file), -1);
    EXPECT_EQ(Codes(), std::vector<int>{100215});
}

}  // namespace image_gif_test
