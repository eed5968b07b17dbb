// Small files that claim huge work: GIF frames far larger or far more than
// the picture can show, and a progressive JPEG whose scans repeat without
// end.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/unit/graphics/image_test_support.h"

namespace image_bombs_test {

constexpr int kSide = 8192;
constexpr uint64_t kScreenBytes = (uint64_t)kSide * kSide * 4;

// GIF bytes, little-endian fields.
struct GifBytes {
    std::vector<uint8_t> b;
    void U8(int v) { b.push_back((uint8_t)v); }
    void U16(int v)
    {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
};

// The image data of one frame: with `filled`, codes whose strings of index 0
// grow by one each (the shortest stream that covers pixels), else a single
// pixel. Root code size 2.
void FrameData(GifBytes *g, uint64_t pixels, bool filled)
{
    g->U8(2);
    KtGifCodeSink bits;
    int width = 3;
    bits.Put(4, width);  // clear
    bits.Put(0, width);
    uint64_t covered = 1;
    int next = 6, limit = 8;
    uint64_t length = 1;
    while (filled && covered < pixels) {
        // Each new code is the previous string and one more 0; once the
        // table is full, its last string again and again.
        int code = next < 4096 ? next : 4095;
        if (next < 4096)
            length++;
        bits.Put(code, width);
        covered += length;
        if (next < 4096) {
            next++;
            if (next == limit && width < 12) {
                width++;
                limit <<= 1;
            }
        }
    }
    bits.Put(5, width);  // end
    std::vector<uint8_t> blocks = bits.Blocks();
    g->b.insert(g->b.end(), blocks.begin(), blocks.end());
}

std::vector<uint8_t> Gif(int screenW, int screenH, int frames, int frameW, int frameH, bool filled)
{
    GifBytes g;
    for (char c : std::string("GIF89a"))
        g.U8(c);
    g.U16(screenW);
    g.U16(screenH);
    g.U8(0x80);  // a global table of 2 entries
    g.U8(0);
    g.U8(0);
    for (int i = 0; i < 6; i++)
        g.U8(i == 3 || i == 4 || i == 5 ? 0xFF : 0);
    for (int f = 0; f < frames; f++) {
        g.U8(0x2C);
        g.U16(0);
        g.U16(0);
        g.U16(frameW);
        g.U16(frameH);
        g.U8(0);
        FrameData(&g, (uint64_t)frameW * frameH, filled);
    }
    g.U8(0x3B);
    return g.b;
}

// Bytes held for the picture: its pixels and every frame record.
uint64_t HeldBytes(const DecodedImage &image)
{
    uint64_t held = image.pixels ? (uint64_t)image.width * image.height * 4 : 0;
    for (int i = 0; image.gifFrames && i < kGifFrameTableSize; i++) {
        const GifFrameRecord *f = image.gifFrames[i];
        if (f)
            held += sizeof(GifFrameRecord) + (uint64_t)f->width * (uint64_t)f->height;
    }
    return held;
}

class ImageBombTest : public ImageDecodeTest {};

TEST_F(ImageBombTest, GifFramesAreClippedToTheScreenAndHeldWithinABudget)
{
    struct Case {
        const char *what;
        int screenW, screenH, frames, frameW, frameH;
        bool filled;
    } kCases[] = {
        {"7,000 frames of 8192 x 8192", kSide, kSide, 7000, kSide, kSide, false},
        {"7,000 frames of 8192 x 8192 on a small screen", 640, 480, 7000, kSide, kSide, false},
        {"three filled frames of 8192 x 8192", kSide, kSide, 3, kSide, kSide, true},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = Gif(c.screenW, c.screenH, c.frames, c.frameW, c.frameH, c.filled);
        ASSERT_LT(file.size(), 200u * 1024);
        gDecodeEvents = DecodeEvents{};
        int r = Decode(FileTypeCode::Gif, file);
        // Either a picture or a numbered error; never more memory than two
        // of the largest pictures take.
        EXPECT_LE(HeldBytes(image), 2 * kScreenBytes);
        if (r == 0) {
            EXPECT_EQ(image.width, c.screenW);
            EXPECT_TRUE(Codes().empty());
        } else {
            std::vector<int> codes = Codes();
            EXPECT_TRUE(std::find(codes.begin(), codes.end(), 104030) != codes.end() ||
                        std::find(codes.begin(), codes.end(), 100091) != codes.end());
        }
        if (c.filled) {
            // Legitimate large frames still make a picture: frame 0 drawn.
            ASSERT_EQ(r, 0);
            EXPECT_EQ(Pixel(0, 0), 0xFF000000u);
            EXPECT_EQ(Pixel(kSide - 1, kSide - 1), 0xFF000000u);
        }
        ReleaseDecodedPixels(&image);
        FreeGifFrameTable(image.gifFrames);
        image.gifFrames = nullptr;
    }
}

TEST_F(ImageBombTest, GifFrameOutsideTheScreenKeepsOnlyItsVisiblePart)
{
    KtGifDesc d;
    d.width = 20;
    d.height = 10;
    d.globalPalette = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0};
    KtGifFrame f;
    f.left = 15;
    f.top = 6;
    f.width = 30;  // 5 x 4 of it lie inside the screen
    f.height = 12;
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++)
            f.indices.push_back((uint8_t)(x < 5 && y < 4 ? 1 + (x + y) % 3 : 0));
    d.frames.push_back(f);
    ASSERT_EQ(Decode(FileTypeCode::Gif, KtWriteGif(d)), 0);
    ASSERT_NE(image.gifFrames, nullptr);
    const GifFrameRecord *rec = image.gifFrames[0];
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->left, 15);
    EXPECT_EQ(rec->top, 6);
    EXPECT_EQ(rec->width, 5);
    EXPECT_EQ(rec->height, 4);
    const uint32_t colours[] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_EQ(Pixel(15 + x, 6 + y), colours[1 + (x + y) % 3]) << x << "," << y;
}

// A progressive file whose last scan is written again and again: libjpeg
// takes every repeat as a refinement, so the decode would go on scan after
// scan. It is stopped and reported.
TEST_F(ImageBombTest, ProgressiveJpegOfEndlessScansIsStopped)
{
    std::vector<uint8_t> jpeg = KtWriteJpeg(512, 512, 3, KtPattern(512, 512, false), 80, true);
    std::vector<uint8_t> endless = KtRepeatJpegLastScan(jpeg, 1500);
    ASSERT_FALSE(endless.empty());

    ASSERT_EQ(Decode(FileTypeCode::Jpeg, jpeg), 0);  // the file itself is fine
    EXPECT_NE(Decode(FileTypeCode::Jpeg, endless), 0);
    EXPECT_EQ(Codes(), std::vector<int>{100210});
}

}  // namespace image_bombs_test
