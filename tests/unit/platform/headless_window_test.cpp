// Headless windows: creation, show states, the client surface and the frame
// pictures read back through libpng.
#include "platform/backend.h"
#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/overlay.h"
#include "platform/report.h"
#include "platform/window.h"
#include "tests/support/picture_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace headless_window_test {

struct HeadlessWindowTest : ::testing::Test {
    // A per-test temporary folder that receives the frame pictures.
    std::string dir;
    void SetUp() override
    {
        PlatHeadlessReset();
        PlatReportReset();
        char tmpl[] = "/tmp/kotave-hlwin-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Presents save PNG files into this folder.
        PlatFramesSetDir(dir.c_str());
    }
    void TearDown() override
    {
        // Clears the folder setting before the directory is removed.
        PlatFramesSetDir(nullptr);
        PlatHeadlessReset();
        // The path comes from mkdtemp and holds no quote, so single quotes are enough to protect
        // it in the shell command.
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << dir;
    }
    static void Create(int index, int w, int h, uint32_t flags = 0, const char *title = "t")
    {
        // Placed at 10,20, which a CENTERED flag overrides.
        PlatWindowDesc d{index, title, w, h, 10, 20, flags};
        ASSERT_EQ(PlatWindowCreate(&d), 0);
    }
    // Drops the messages the desktop sent so far.
    static std::vector<PlatMessage> Drain()
    {
        // Returned in queue order so a test can inspect the messages or ignore them.
        std::vector<PlatMessage> out;
        PlatMessage m;
        while (PlatPeekMessage(&m, 1))
            out.push_back(m);
        return out;
    }
};

// A picture whose every pixel differs, with padding at the end of each row.
struct TestPicture {
    int w, h, stride;
    std::vector<uint8_t> bytes;
    TestPicture(int w_, int h_, uint8_t alpha)
        : w(w_), h(h_), stride(w_ * 4 + 8), bytes((size_t)stride * h_, 0xEE)
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint8_t *p = &bytes[(size_t)y * stride + (size_t)x * 4];
                // For the sizes used here, up to 9 wide and 7 high, no channel wraps. The largest
                // values are 241, 242 and 125.
                p[0] = (uint8_t)(x * 30 + 1);
                p[1] = (uint8_t)(y * 40 + 2);
                p[2] = (uint8_t)(x * 7 + y * 11 + 3);
                p[3] = alpha;
            }
    }
    // Points into bytes without copying, so the TestPicture must outlive the PlatPicture.
    PlatPicture Pic() const { return PlatPicture{bytes.data(), w, h, stride}; }
};

// KOTAVE_FRAMES=dir:1,60,540 keeps only the frames named; a list that is
// not numbers is refused, and a colon without one stays in the name.
TEST(FramesSetting, AListAfterTheFolderNamesTheFramesKept)
{
    struct Case {
        const char *value;
        int result;
        const char *dir;
        std::vector<uint32_t> frames;
    } cases[] = {{"out", 0, "out", {}},         {"out:540,1,60", 0, "out", {1, 60, 540}},
                 {"a:b/out", 0, "a:b/out", {}}, {"a:b/out:7", 0, "a:b/out", {7}},
                 {"out:", 0, "out:", {}},       {":5", -1, "", {5}},
                 {"out:1,,2", -1, "", {}},      {"out:99999999999", -1, "", {}}};
    for (const Case &c : cases) {
        std::string dir;
        std::vector<uint32_t> frames;
        int r = PlatParseFramesSetting(c.value, &dir, &frames);
        EXPECT_EQ(r, c.result) << c.value;
        // The folder and frames are compared only on success.
        if (r == 0) {
            EXPECT_EQ(dir, c.dir) << c.value;
            EXPECT_EQ(frames, c.frames) << c.value;
        }
    }
}

TEST_F(HeadlessWindowTest, OnlyTheFramesNamedAreSaved)
{
    // The list after the folder keeps only frames 2 and 4.
    PlatFramesSetDir((dir + ":2,4").c_str());
    Create(1, 4, 3);
    for (uint32_t f = 1; f <= 5; f++) {
        ASSERT_EQ(PlatWindowFillBlack(1), 0);
        ASSERT_EQ(PlatWindowPresent(1, f), 0);
    }
    for (uint32_t f = 1; f <= 5; f++) {
        char name[32];
        // Files are named w<index>-<frame>.png, with the frame zero-padded to at least six digits.
        std::snprintf(name, sizeof name, "/w1-%06u.png", (unsigned)f);
        // Checks both that the named frames exist and that the others do not.
        EXPECT_EQ(access((dir + name).c_str(), F_OK) == 0, f == 2 || f == 4) << f;
    }
}

TEST_F(HeadlessWindowTest, PresentedFrameIsSavedAsPngEqualToTheBlit)
{
    Create(1, 9, 7);
    TestPicture pic(5, 4, 0x40);  // alpha is not kept: a screen has none
    PlatPicture p = pic.Pic();
    ASSERT_EQ(PlatWindowFillBlack(1), 0);
    // A null source means the whole 5 by 4 picture, placed at 3,2.
    ASSERT_EQ(PlatWindowBlit(1, &p, nullptr, 3, 2), 0);
    ASSERT_EQ(PlatWindowPresent(1, 42), 0);

    int w = 0, h = 0;
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadPngBgra(dir + "/w1-000042.png", &w, &h, &got), 0);
    ASSERT_EQ(w, 9);
    ASSERT_EQ(h, 7);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *g = &got[((size_t)y * w + x) * 4];
            // Pixels nothing was drawn on stay black and opaque.
            uint8_t want[4] = {0, 0, 0, 0xFF};
            // The picture covers columns 3 to 7 and rows 2 to 5.
            if (x >= 3 && x < 8 && y >= 2 && y < 6) {
                const uint8_t *s = &pic.bytes[(size_t)(y - 2) * pic.stride + (size_t)(x - 3) * 4];
                want[0] = s[0];
                want[1] = s[1];
                want[2] = s[2];
            }
            for (int c = 0; c < 4; c++)
                ASSERT_EQ(g[c], want[c]) << x << "," << y << " channel " << c;
        }

    HeadlessWindow hw;
    ASSERT_EQ(PlatHeadlessGetWindow(1, &hw), 0);
    EXPECT_EQ(hw.presentCount, 1);
    // Holds the frame number passed to the last present.
    EXPECT_EQ(hw.presentedFrame, 42u);
    // The presented buffer matches the PNG's pixels byte for byte.
    EXPECT_EQ(hw.presented, got);
    // The fill and the blit are logged in call order. The 5-wide picture fits, since 3+5 = 8 is
    // within 9.
    ASSERT_EQ(hw.blitLog.size(), 2u);
    EXPECT_EQ(hw.blitLog[0].kind, HEADLESS_FILL);
    EXPECT_EQ(hw.blitLog[1].kind, HEADLESS_BLIT);
    EXPECT_EQ(hw.blitLog[1].dst.x, 3);
    EXPECT_EQ(hw.blitLog[1].dst.w, 5);
}

// Blits that reach past the picture or the client area are clipped on both
// sides together; compared with a per-pixel reference.
TEST_F(HeadlessWindowTest, BlitClipsAgainstPictureAndClientArea)
{
    struct Case {
        PlatRect src;
        int dx, dy;
    } cases[] = {
        {{0, 0, 6, 5}, -2, -3},  // off the top left
        {{0, 0, 6, 5}, 5, 4},    // off the bottom right
        {{-2, -1, 6, 5}, 0, 0},  // source starts outside the picture
        {{3, 2, 10, 10}, 1, 1},  // source longer than the picture
        {{0, 0, 6, 5}, 20, 0},   // wholly outside
        {{1, 1, 0, 3}, 0, 0},    // empty
    };
    TestPicture pic(6, 5, 0xFF);
    PlatPicture p = pic.Pic();
    for (const Case &c : cases) {
        // Each case starts from a fresh black 7 by 6 window.
        PlatHeadlessReset();
        Create(0, 7, 6);
        ASSERT_EQ(PlatWindowBlit(0, &p, &c.src, c.dx, c.dy), 0);
        HeadlessWindow hw;
        ASSERT_EQ(PlatHeadlessGetWindow(0, &hw), 0);
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 7; x++) {
                // Works out the source pixel that would land at x,y before clipping.
                int sx = c.src.x + (x - c.dx), sy = c.src.y + (y - c.dy);
                // The pixel is inside only if it is within the destination span of the source rect
                // and also within the picture. Example: with the source starting at -2,-1, point
                // 0,0 maps to -2,-1 and stays black, while 2,1 maps to 0,0.
                bool inside = x >= c.dx && x < c.dx + c.src.w && y >= c.dy && y < c.dy + c.src.h && sx >= 0 &&
                    sx < 6 && sy >= 0 && sy < 5;
                const uint8_t *g = &hw.surface[((size_t)y * 7 + x) * 4];
                for (int ch = 0; ch < 3; ch++) {
                    uint8_t want = inside ? pic.bytes[(size_t)sy * pic.stride + (size_t)sx * 4 + ch] : 0;
                    ASSERT_EQ(g[ch], want)
                        << "case src " << c.src.x << "," << c.src.y << " at " << x << "," << y;
                }
                // Every pixel is opaque, whether blitted or not.
                ASSERT_EQ(g[3], 0xFF);
            }
    }
}

// The window as the operations below should leave it, drawn pixel by pixel:
// BGRA bytes, every alpha 255, black where nothing was drawn.
struct SurfaceModel {
    int w, h;
    std::vector<uint8_t> bytes;
    // Starts black and opaque, as a new window surface does.
    SurfaceModel(int w_, int h_) : w(w_), h(h_), bytes((size_t)w_ * h_ * 4, 0)
    {
        for (size_t i = 3; i < bytes.size(); i += 4)
            bytes[i] = 0xFF;
    }
    void Put(int x, int y, const uint8_t *bgr)
    {
        // Writes outside the surface are dropped, in the same way the blits clip.
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        uint8_t *p = &bytes[((size_t)y * w + x) * 4];
        p[0] = bgr[0];
        p[1] = bgr[1];
        p[2] = bgr[2];
    }
    // Finds a picture pixel, honouring its stride.
    static const uint8_t *At(const TestPicture &t, int x, int y)
    {
        return &t.bytes[(size_t)y * t.stride + (size_t)x * 4];
    }
};

// Each present shows the surface as it stands, however little was drawn
// since the last one: blits, stretches and fills of parts, nothing at all,
// and a size change, one after another, with or without an overlay shown
// (the first present after a size change lends the surface to the presented
// picture unless an overlay is drawn over it).
TEST_F(HeadlessWindowTest, EveryPresentShowsTheWholeSurface)
{
    // a covers the 9 by 7 window exactly. b has alpha 0, and c is the overlay picture.
    TestPicture a(9, 7, 0x40), b(3, 2, 0x00), c(2, 2, 0xFF);
    PlatPicture pa = a.Pic(), pb = b.Pic(), pc = c.Pic();
    // wide fits the 9 by 7 window exactly, since 5+4 and 4+3 reach the edges. After resizing to 8
    // by 6 it is clipped by the model's Put as well.
    PlatRect part = {1, 0, 2, 2}, wide = {5, 4, 4, 3}, band = {0, 3, 9, 1}, corner = {0, 0, 2, 2};
    // 0 blit a, 1 blit part of b, 2 stretch b, 3 fill, 4 nothing, 5 resize.
    const int kSteps[] = {0, 4, 1, 4, 3, 2, 1, 4, 5, 0, 1, 3, 4, 5, 1, 4, 2};
    for (int overlay = 0; overlay < 2; overlay++) {
        SCOPED_TRACE(overlay ? "with an overlay" : "without overlays");
        PlatHeadlessReset();
        Create(0, 9, 7);
        // -1 marks that no overlay was created.
        int id = -1;
        if (overlay) {
            // The overlay covers the top-left corner of the presented picture but never the
            // surface.
            id = PlatOverlayCreate(0, &corner);
            ASSERT_GE(id, 0);
            ASSERT_EQ(PlatOverlaySetPicture(id, &pc), 0);
            ASSERT_EQ(PlatOverlayShow(id, 1), 0);
        }
        SurfaceModel model(9, 7);
        uint32_t frame = 0;
        for (int kind : kSteps) {
            SCOPED_TRACE(testing::Message() << "frame " << frame + 1 << " step " << kind);
            int rc = 0;
            if (kind == 0) {
                rc = PlatWindowBlit(0, &pa, nullptr, 0, 0);
                for (int y = 0; y < a.h; y++)
                    for (int x = 0; x < a.w; x++)
                        model.Put(x, y, SurfaceModel::At(a, x, y));
            } else if (kind == 1) {
                // dx follows the present count: 6, 5 or 4 as frame mod 3 is 0, 1 or 2.
                int dx = 6 - (int)frame % 3, dy = 2;
                rc = PlatWindowBlit(0, &pb, &part, dx, dy);
                for (int y = 0; y < part.h; y++)
                    for (int x = 0; x < part.w; x++)
                        model.Put(dx + x, dy + y, SurfaceModel::At(b, part.x + x, part.y + y));
            } else if (kind == 2) {
                rc = PlatWindowStretchBlit(0, &pb, nullptr, &wide);
                for (int y = 0; y < wide.h; y++)
                    for (int x = 0; x < wide.w; x++)
                        model.Put(wide.x + x, wide.y + y,
                                  SurfaceModel::At(b, x * b.w / wide.w, y * b.h / wide.h));
            } else if (kind == 3) {
                // The colour changes every frame so that each fill differs. Its bytes, from low to
                // high, are blue, green and red.
                uint32_t colour = 0x00123456u + frame;
                rc = PlatWindowFillRect(0, &band, colour);
                const uint8_t bgr[3] = {(uint8_t)colour, (uint8_t)(colour >> 8), (uint8_t)(colour >> 16)};
                for (int x = 0; x < band.w; x++)
                    model.Put(band.x + x, band.y, bgr);
            } else if (kind == 5) {
                // Toggles between 9 by 7 and 8 by 6.
                int w = model.w == 9 ? 8 : 9, h = model.h == 7 ? 6 : 7;
                rc = PlatWindowSetClientSize(0, w, h);
                // After a resize the whole surface is expected black again, with no old pixels
                // kept.
                model = SurfaceModel(w, h);
            }
            ASSERT_EQ(rc, 0);
            ASSERT_EQ(PlatWindowPresent(0, ++frame), 0);
            HeadlessWindow hw;
            ASSERT_EQ(PlatHeadlessGetWindow(0, &hw), 0);
            // The surface itself never contains the overlay.
            ASSERT_EQ(hw.surface, model.bytes);
            // The presented picture is the surface with the overlay drawn on top.
            SurfaceModel shown = model;
            if (overlay)
                for (int y = 0; y < corner.h; y++)
                    for (int x = 0; x < corner.w; x++)
                        shown.Put(x, y, SurfaceModel::At(c, x, y));
            ASSERT_EQ(hw.presented, shown.bytes);
        }
        // The overlay is destroyed before the next pass resets everything.
        if (id >= 0)
            PlatOverlayDestroy(id);
    }
}

TEST_F(HeadlessWindowTest, StretchBlitRepeatsPixelsNearestNeighbour)
{
    Create(0, 4, 4);
    TestPicture pic(2, 2, 0xFF);
    PlatPicture p = pic.Pic();
    PlatRect dst{0, 0, 4, 4};
    // Each source pixel of the 2 by 2 picture fills a 2 by 2 block. Destination x,y takes source
    // x/2,y/2.
    ASSERT_EQ(PlatWindowStretchBlit(0, &p, nullptr, &dst), 0);
    HeadlessWindow hw;
    ASSERT_EQ(PlatHeadlessGetWindow(0, &hw), 0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            for (int ch = 0; ch < 3; ch++)
                ASSERT_EQ(hw.surface[((size_t)y * 4 + x) * 4 + ch],
                          pic.bytes[(size_t)(y / 2) * pic.stride + (size_t)(x / 2) * 4 + ch]);
}

TEST_F(HeadlessWindowTest, ShowStatesMoveTheWindowAndTellItsProcedure)
{
    // CENTERED ignores the 10,20 position given by the helper.
    Create(0, 800, 600, PLAT_WINDOW_CENTERED);
    PlatWindowInfo info;
    ASSERT_EQ(PlatWindowGetInfo(0, &info), 0);
    EXPECT_EQ(info.shown, 0);
    // Centring uses the client size, not the outer size: 960-400 = 560 across and 520-300 = 220
    // down, in the 1920 by 1040 work area.
    EXPECT_EQ(info.outer.x, 1920 / 2 - 400);  // centred on the work area
    EXPECT_EQ(info.outer.y, 1040 / 2 - 300);
    PlatFrameExtents e;
    ASSERT_EQ(PlatWindowGetFrameExtents(0, &e), 0);
    // The outer width adds the left and right frame extents to the client width.
    EXPECT_EQ(info.outer.w, 800 + e.left + e.right);
    EXPECT_EQ(info.client.x, info.outer.x + e.left);

    ASSERT_EQ(PlatWindowShow(0, PLAT_SHOW_NORMAL), 0);
    std::vector<PlatMessage> got = Drain();
    // Showing posts an activation and then a paint.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, PLAT_MSG_ACTIVATE);
    EXPECT_EQ(PlatLoWord(got[0].wParam), (uint32_t)PLAT_WA_ACTIVE);
    EXPECT_EQ(got[1].message, PLAT_MSG_PAINT);

    ASSERT_EQ(PlatWindowShow(0, PLAT_SHOW_MAXIMIZE), 0);
    ASSERT_EQ(PlatWindowGetInfo(0, &info), 0);
    EXPECT_EQ(info.maximized, 1);
    // Maximised, the outer rect spans the 1920 work area width, and the client height is the work
    // area height minus the frame.
    EXPECT_EQ(info.outer.w, 1920);
    EXPECT_EQ(info.clientHeight, 1040 - e.top - e.bottom);
    got = Drain();
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].message, PLAT_MSG_SIZE);
    EXPECT_EQ(got[0].wParam, (uint64_t)PLAT_SIZE_MAXIMIZED);
    // The low word of the size message's lParam is the new client width.
    EXPECT_EQ((int)PlatLoWord((uint64_t)got[0].lParam), 1920 - e.left - e.right);

    ASSERT_EQ(PlatWindowShow(0, PLAT_SHOW_MINIMIZE), 0);
    EXPECT_EQ(PlatWindowIsMinimized(0), 1);
    got = Drain();
    ASSERT_EQ(got.size(), 2u);
    // Minimising posts an inactive activation and then a minimised size message.
    EXPECT_EQ(got[0].message, PLAT_MSG_ACTIVATE);
    EXPECT_EQ(PlatLoWord(got[0].wParam), (uint32_t)PLAT_WA_INACTIVE);
    EXPECT_EQ(got[1].wParam, (uint64_t)PLAT_SIZE_MINIMIZED);

    // Back from the task bar it is still maximised; a second restore gives
    // the place it had before.
    ASSERT_EQ(PlatWindowShow(0, PLAT_SHOW_RESTORE), 0);
    ASSERT_EQ(PlatWindowGetInfo(0, &info), 0);
    EXPECT_EQ(info.maximized, 1);
    ASSERT_EQ(PlatWindowShow(0, PLAT_SHOW_RESTORE), 0);
    ASSERT_EQ(PlatWindowGetInfo(0, &info), 0);
    EXPECT_EQ(info.maximized, 0);
    EXPECT_EQ(info.clientWidth, 800);
    // The second restore brings back the 800-wide client at its centred place.
    EXPECT_EQ(info.outer.x, 1920 / 2 - 400);
}

TEST_F(HeadlessWindowTest, ClientSizeChangesReachTheSurfaceAndTheReport)
{
    Create(2, 320, 240);
    ASSERT_EQ(PlatWindowSetClientSize(2, 640, 480), 0);
    int w = 0, h = 0;
    ASSERT_EQ(PlatWindowGetClientSize(2, &w, &h), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    HeadlessWindow hw;
    ASSERT_EQ(PlatHeadlessGetWindow(2, &hw), 0);
    // The surface is reallocated at 4 bytes per pixel for the new size.
    EXPECT_EQ(hw.surface.size(), 640u * 480u * 4u);
    std::string json = PlatReportJson();
    // These exact substring searches depend on the report's ", " and ": " separators and on its
    // key order.
    EXPECT_NE(json.find("\"index\": 2, \"title\": \"t\", \"x\": "), std::string::npos) << json;
    EXPECT_NE(json.find("\"width\": 640, \"height\": 480, \"shown\""), std::string::npos) << json;
}

TEST_F(HeadlessWindowTest, FramesFolderComesFromTheEnvironmentAndIsMade)
{
    std::string frames = dir + "/frames";
    // The environment is used once PlatFramesSetDir(nullptr) clears the explicit folder. The
    // frames folder does not exist yet, so the present must create it.
    setenv("KOTAVE_FRAMES", frames.c_str(), 1);
    PlatFramesSetDir(nullptr);
    Create(3, 2, 2);
    // A null rect fills the whole client area.
    ASSERT_EQ(PlatWindowFillRect(3, nullptr, 0x00123456u), 0);
    ASSERT_EQ(PlatWindowPresent(3, 0), 0);
    // A frame number with seven digits keeps all of them. The six-digit padding is a minimum, not
    // a cut.
    ASSERT_EQ(PlatWindowPresent(3, 1234567), 0);
    unsetenv("KOTAVE_FRAMES");
    int w = 0, h = 0;
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadPngBgra(frames + "/w3-000000.png", &w, &h, &got), 0);
    EXPECT_EQ(w, 2);
    // The colour 0x00123456 is stored as B, G, R, A.
    EXPECT_EQ(got[0], 0x56);
    EXPECT_EQ(got[1], 0x34);
    EXPECT_EQ(got[2], 0x12);
    EXPECT_EQ(got[3], 0xFF);
    EXPECT_EQ(ReadPngBgra(frames + "/w3-1234567.png", &w, &h, &got), 0);
}

TEST_F(HeadlessWindowTest, CallsOnMissingWindowsFail)
{
    TestPicture pic(1, 1, 0xFF);
    PlatPicture p = pic.Pic();
    // Window 3 was never created in this test.
    EXPECT_EQ(PlatWindowShow(3, PLAT_SHOW_NORMAL), PLAT_ERR_NO_WINDOW);
    EXPECT_EQ(PlatWindowBlit(3, &p, nullptr, 0, 0), PLAT_ERR_NO_WINDOW);
    EXPECT_EQ(PlatWindowPresent(4, 1), PLAT_ERR_NO_WINDOW);
    EXPECT_EQ(PlatWindowSetTitle(-1, "x"), PLAT_ERR_NO_WINDOW);
    PlatWindowDesc bad{4, "x", 10, 10, 0, 0, 0};
    // Index 4 is refused even at creation, while the indexes used elsewhere run from 0 to 3.
    EXPECT_EQ(PlatWindowCreate(&bad), PLAT_ERR_NO_WINDOW);
}

}  // namespace headless_window_test
