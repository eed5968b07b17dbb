// Overlays over headless windows: what the presentation shows (the
// presented picture and the frame dump) against the surface the engine drew.
#include "platform/headless/headless.h"
#include "platform/overlay.h"
#include "platform/report.h"
#include "platform/window.h"
#include "tests/support/picture_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace overlay_test {

// The grey fill as a BGRA word: all three colour bytes are 0x40, which the surface check at the
// end of the first test relies on.
const uint32_t kGrey = 0xFF404040u;

// Each test starts from a reset headless platform, with frame dumps sent to a fresh temporary
// folder and window 0 (8 by 6) filled grey.
struct OverlayTest : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        PlatHeadlessReset();
        // mkdtemp replaces the six X's in place, so tmpl holds the created folder's name
        // afterwards.
        char tmpl[] = "/tmp/kotave-overlay-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        PlatFramesSetDir(dir.c_str());
        // 8 by 6 matches the y * 8 + x indexing and the 48-pixel dump checked later.
        PlatWindowDesc d{0, "t", 8, 6, 0, 0, 0};
        ASSERT_EQ(PlatWindowCreate(&d), 0);
        ASSERT_EQ(PlatWindowFillRect(0, nullptr, kGrey), 0);
    }
    void TearDown() override
    {
        // Dumps are turned off before their folder is removed.
        PlatFramesSetDir(nullptr);
        PlatHeadlessReset();
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << dir;
    }
    // The presented picture as one BGRA word per pixel (B in the low byte).
    static std::vector<uint32_t> Presented()
    {
        HeadlessWindow w;
        EXPECT_EQ(PlatHeadlessGetWindow(0, &w), 0);
        // Bytes B, G, R, A are packed low byte first, so FF,00,00,FF becomes 0xFF0000FF.
        std::vector<uint32_t> out((size_t)w.presentedW * w.presentedH);
        for (size_t i = 0; i < out.size(); i++)
            out[i] = (uint32_t)w.presented[i * 4] | (uint32_t)w.presented[i * 4 + 1] << 8 |
                (uint32_t)w.presented[i * 4 + 2] << 16 | (uint32_t)w.presented[i * 4 + 3] << 24;
        return out;
    }
};

// A 2 x 2 picture of four colours, alpha as given.
std::vector<uint8_t> Quad(uint8_t alpha)
{
    // Colours are written 0xRRGGBB and stored as B, G, R bytes in row order: top-left 0x0000FF,
    // top-right green, bottom-left 0xFF0000, bottom-right white.
    const uint32_t c[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
    std::vector<uint8_t> p(16);
    for (int i = 0; i < 4; i++) {
        p[i * 4] = (uint8_t)c[i];
        p[i * 4 + 1] = (uint8_t)(c[i] >> 8);
        p[i * 4 + 2] = (uint8_t)(c[i] >> 16);
        p[i * 4 + 3] = alpha;
    }
    return p;
}

TEST_F(OverlayTest, StretchedOverTheSurfaceInPresentAndDumpOnly)
{
    std::vector<uint8_t> quad = Quad(255);
    // The 8 is the row length in bytes (two 4-byte pixels); the short-stride case below shows 4 is
    // refused for width 2.
    PlatPicture pic{quad.data(), 2, 2, 8};
    // The 4 by 4 rectangle stretches each picture pixel to 2 by 2, covering x 2..5 and y 1..4.
    PlatRect r{2, 1, 4, 4};
    int id = PlatOverlayCreate(0, &r);
    ASSERT_GE(id, 0);
    EXPECT_EQ(PlatOverlayDrawnCount(0), 0);  // no picture yet: draws nothing
    ASSERT_EQ(PlatOverlaySetPicture(id, &pic), 0);
    // If the overlay kept the caller's pointer instead of a copy, the presented colours would come
    // out zero.
    quad.assign(quad.size(), 0);  // the overlay keeps its own copy
    EXPECT_EQ(PlatOverlayDrawnCount(0), 1);
    // Presentation number 7 names the dump file read below, w0-000007.png.
    ASSERT_EQ(PlatWindowPresent(0, 7), 0);

    std::vector<uint32_t> shown = Presented();
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++) {
            uint32_t want = kGrey;
            if (x >= 2 && x < 6 && y >= 1 && y < 5) {
                const uint32_t c[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
                // Window pixel to picture pixel: (x 5, y 2) gives ((2-1)/2)*2 + (5-2)/2 = 1, which
                // is green.
                want = c[((y - 1) / 2) * 2 + (x - 2) / 2];
            }
            EXPECT_EQ(shown[(size_t)y * 8 + x], want) << x << "," << y;
        }
    int w = 0, h = 0;
    std::vector<uint8_t> dump;
    ASSERT_EQ(ReadPngBgra(dir + "/w0-000007.png", &w, &h, &dump), 0);
    ASSERT_EQ(w * h, 48);
    // Only the green byte of each dumped pixel is compared with the presented word.
    for (size_t i = 0; i < shown.size(); i++)
        EXPECT_EQ(dump[i * 4 + 1], (uint8_t)(shown[i] >> 8)) << i;
    // The engine's surface never sees the overlay.
    HeadlessWindow hw;
    ASSERT_EQ(PlatHeadlessGetWindow(0, &hw), 0);
    // Reads the first (blue) byte of each surface pixel: 0x40 from the fill, whereas overlay
    // pixels would have 0x00 or 0xFF there.
    for (size_t i = 0; i < hw.surface.size(); i += 4)
        EXPECT_EQ(hw.surface[i], 0x40) << i / 4;
}

TEST_F(OverlayTest, ClippedHiddenMovedAndBlended)
{
    std::vector<uint8_t> quad = Quad(255);
    PlatPicture pic{quad.data(), 2, 2, 8};
    // Each case creates one overlay, sets its visibility and alpha, presents, and looks at one
    // pixel. At alpha 128 over 0x40, blue is (255*128 + 64*127)/255 ≈ 159.9, giving 0xA0, and the
    // other colours are 64*127/255 ≈ 31.9, giving 0x20.
    struct Case {
        const char *what;
        PlatRect rect;
        int shown;
        uint8_t alpha;
        int x, y;       // a pixel to look at
        uint32_t want;  // its presented colour
    } cases[] = {
        {"reaching past the right and bottom edges", {6, 4, 4, 4}, 1, 255, 7, 5, 0xFF0000FFu},
        {"starting left of and above the client area", {-2, -2, 4, 4}, 1, 255, 0, 0, 0xFFFFFFFFu},
        {"hidden", {0, 0, 8, 6}, 0, 255, 0, 0, kGrey},
        {"half transparent", {0, 0, 8, 6}, 1, 128, 0, 0, 0xFF2020A0u},
        {"clear", {0, 0, 8, 6}, 1, 0, 0, 0, kGrey},
        {"empty rectangle", {3, 3, 0, 0}, 1, 255, 3, 3, kGrey},
    };
    for (const Case &c : cases) {
        // Clears the previous case's overlay so it cannot show through.
        PlatOverlayReset();
        quad = Quad(c.alpha);
        pic.pixels = quad.data();
        int id = PlatOverlayCreate(0, &c.rect);
        ASSERT_GE(id, 0) << c.what;
        ASSERT_EQ(PlatOverlaySetPicture(id, &pic), 0);
        ASSERT_EQ(PlatOverlayShow(id, c.shown), 0);
        ASSERT_EQ(PlatOverlayPresent(0, 1), 0);
        EXPECT_EQ(Presented()[(size_t)c.y * 8 + c.x], c.want) << c.what;
    }
    // A moved overlay shows at its new place on the next presentation.
    PlatOverlayReset();
    quad = Quad(255);
    pic.pixels = quad.data();
    PlatRect r{0, 0, 2, 2};
    int id = PlatOverlayCreate(0, &r);
    ASSERT_EQ(PlatOverlaySetPicture(id, &pic), 0);
    // With a 2 by 2 rectangle the picture is drawn 1:1, so after the move (6,4) shows the blue
    // top-left and (0,0) is grey again.
    r = PlatRect{6, 4, 2, 2};
    ASSERT_EQ(PlatOverlaySetRect(id, &r), 0);
    ASSERT_EQ(PlatOverlayPresent(0, 2), 0);
    EXPECT_EQ(Presented()[0], kGrey);
    EXPECT_EQ(Presented()[4 * 8 + 6], 0xFF0000FFu);
    int window = -1;
    PlatRect got{};
    ASSERT_EQ(PlatOverlayGetRect(id, &window, &got), 0);
    EXPECT_EQ(window, 0);
    EXPECT_EQ(got.x, 6);
}

TEST_F(OverlayTest, RecordsAndBadArguments)
{
    PlatRect r{0, 0, 4, 4};
    PlatRect bad{0, 0, -1, 4};
    EXPECT_EQ(PlatOverlayCreate(4, &r), PLAT_ERR_ARG);
    EXPECT_EQ(PlatOverlayCreate(-1, &r), PLAT_ERR_ARG);
    EXPECT_EQ(PlatOverlayCreate(0, nullptr), PLAT_ERR_ARG);
    EXPECT_EQ(PlatOverlayCreate(0, &bad), PLAT_ERR_ARG);
    std::vector<int> ids;
    // Fills every record, so the next create fails with PLAT_ERR rather than PLAT_ERR_ARG: the
    // arguments are fine, but no record is free.
    for (int i = 0; i < PLAT_OVERLAY_COUNT; i++) {
        ids.push_back(PlatOverlayCreate(1, &r));
        ASSERT_GE(ids.back(), 0);
    }
    EXPECT_EQ(PlatOverlayCreate(1, &r), PLAT_ERR);  // all in use
    EXPECT_EQ(PlatOverlayLiveCount(), PLAT_OVERLAY_COUNT);
    ASSERT_EQ(PlatOverlayDestroy(ids[3]), 0);
    // Once destroyed, an id is refused by every call.
    EXPECT_EQ(PlatOverlayDestroy(ids[3]), PLAT_ERR_ARG);  // destroyed once
    EXPECT_EQ(PlatOverlaySetRect(ids[3], &r), PLAT_ERR_ARG);
    EXPECT_EQ(PlatOverlaySetPicture(ids[3], nullptr), PLAT_ERR_ARG);
    EXPECT_EQ(PlatOverlayShow(PLAT_OVERLAY_COUNT, 1), PLAT_ERR_ARG);
    EXPECT_EQ(PlatOverlaySetRect(ids[0], &bad), PLAT_ERR_ARG);
    uint8_t px[4] = {};
    // Two pixels need 8 bytes per row, so a stride of 4 is too short.
    PlatPicture shortStride{px, 2, 1, 4};
    EXPECT_EQ(PlatOverlaySetPicture(ids[0], &shortStride), PLAT_ERR_ARG);
    EXPECT_EQ(PlatOverlayLiveCount(), PLAT_OVERLAY_COUNT - 1);
    // Destroying one record freed exactly one, so this create succeeds.
    EXPECT_GE(PlatOverlayCreate(1, &r), 0);  // the freed record is used again
}

}  // namespace overlay_test
