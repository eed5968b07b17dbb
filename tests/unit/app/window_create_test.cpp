// Window records, window creation and the base layer's picture buffer.
#include "window_test_fixture.h"

#include "app/window_create.h"
#include "graphics/back_buffer.h"
#include "graphics/image_buffer.h"
#include "graphics/layer_object.h"
#include "graphics/window_base_layer.h"
#include "tests/support/alloc_failure.h"
#include "tests/support/resident_pages.h"

namespace window_create_test {

using WindowsTest = WindowFixture;

struct BaseLayerCase {
    int w, h;
    int ok;
    const char *boxText;  // the size message, when refused
};

// Each case checks that the layer object exists and carries its defaults whether or not the size
// is accepted; only the pixel buffer depends on the size. Sizes up to 8192 on each side, including
// 0 x 0, are accepted, while 8193 on either side or a negative side is refused.
TEST_F(WindowsTest, BaseLayerBufferFollowsTheSizeRule)
{
    const BaseLayerCase cases[] = {
        {640, 480, 1, nullptr},
        {8192, 2, 1, nullptr},
        {0, 0, 1, nullptr},
        {8193, 10, 0, "ＣＧサイズが大きすぎます。X=8193, Y=10"},
        {10, 8193, 0, "ＣＧサイズが大きすぎます。X=10, Y=8193"},
        {-1, 5, 0, "ＣＧサイズが大きすぎます。X=-1, Y=5"},
    };
    for (const BaseLayerCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        // SetUp and TearDown run again around every case, so each size starts from fresh window
        // records, an empty report and a cleared quit flag.
        SetUp();
        gWindows[1]->width = c.w;
        gWindows[1]->height = c.h;
        int rc = CreateWindowBaseCg(1, c.w, c.h);
        LayerObject *layer = gWindows[1]->baseLayer;
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->width, c.w);
        EXPECT_EQ(layer->visible, 1);
        EXPECT_EQ(layer->opacity, 256);
        EXPECT_EQ(layer->maskThreshold, 256);
        EXPECT_EQ(layer->saturation2, 128);
        EXPECT_EQ(layer->colorBalance2, 0x808080u);
        if (c.ok) {
            EXPECT_EQ(rc, 0);
            ASSERT_NE(layer->pixels, nullptr);
            // For 640 x 480 the count is 640*4*480 + 640*4 + 4 = 1228800 + 2560 + 4 = 1231364
            // bytes: one spare row and one spare pixel past the picture.
            size_t bytes = PictureBufferBytes(c.w, c.h);
            EXPECT_EQ(bytes, (size_t)c.w * 4 * c.h + (size_t)c.w * 4 + 4);
            // Zeroed through the spare row and pixel.
            size_t nonzero = 0;
            // Every byte through the spare row and pixel is read, so a buffer zeroed only over the
            // w*h picture would fail here.
            for (size_t i = 0; i < bytes; i++)
                nonzero += layer->pixels[i] != 0;
            EXPECT_EQ(nonzero, 0u);
            EXPECT_EQ(gQuitRequested, 0);
        } else {
            // A refused size returns 1, leaves pixels null, shows the size box once, writes a
            // fatal report with code 100010 and requests quit.
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(layer->pixels, nullptr);
            EXPECT_EQ(CountMessageBoxes(c.boxText), 1);
            EXPECT_NE(ReportJson().find("{\"code\": 100010, \"fatal\": true"), std::string::npos);
            EXPECT_EQ(gQuitRequested, 1);
        }
        TearDown();
    }
}

// 8192*4*8192 is 268435456, well past what 32-bit signed size arithmetic can hold once the extra
// row is added in larger cases, so the count is checked in size_t; sizes outside the accepted
// range give 0.
TEST_F(WindowsTest, PictureSizeIsCountedWithoutOverflow)
{
    EXPECT_EQ(PictureBufferBytes(8192, 8192), (size_t)8192 * 4 * 8192 + 8192 * 4 + 4);
    EXPECT_EQ(PictureBufferBytes(8193, 1), 0u);
    EXPECT_EQ(PictureBufferBytes(1, -1), 0u);
}

TEST_F(WindowsTest, RecordDefaultsAndBitmapHeader)
{
    for (int n = 0; n < kWindowCount; n++) {
        WindowRecord *rec = gWindows[n];
        EXPECT_EQ(rec->index, (uint32_t)n);
        EXPECT_EQ(rec->hwnd, 0);
        EXPECT_EQ(gWindowStates[n], WINDOW_STATE_NONE);
        rec->width = 640;
        rec->height = 480;
        InitWindowRecord(rec, "title");
        // The header's own size field reads 40, while the struct measured at the end of the test
        // is 44 bytes.
        EXPECT_EQ(rec->bitmapHeader.headerSize, 40u);
        EXPECT_EQ(rec->bitmapHeader.width, 640);
        EXPECT_EQ(rec->bitmapHeader.height, 480);  // positive: bottom-up rows
        EXPECT_EQ(rec->bitmapHeader.bitCount, 32);
        EXPECT_EQ(rec->bitmapHeader.planes, 1);
        EXPECT_EQ(rec->closeMode, CLOSE_MODE_CONFIRM);
        EXPECT_EQ(rec->opacity, 256u);
        // Only window 0 may be maximised by default; every window may be minimised.
        EXPECT_EQ(rec->maximizeAllowed, n == 0 ? 1 : 0);
        EXPECT_EQ(rec->minimizeAllowed, 1);
        EXPECT_EQ(rec->visible, n == 0 ? 0 : 1);  // window 0's comes from the project
        EXPECT_STREQ(rec->title, "title");
    }
    EXPECT_EQ(sizeof(WindowBitmapHeader), 44u);
}

TEST_F(WindowsTest, LongTitlesAreCut)
{
    std::string longTitle(400, 'a');
    InitWindowRecord(gWindows[0], longTitle.c_str());
    // 400 characters are cut to kWindowTitleSize - 1 so the terminator still fits.
    EXPECT_EQ(strlen(gWindows[0]->title), (size_t)kWindowTitleSize - 1);
}

struct StyleCase {
    int window;
    uint8_t resizable, framed, screensaver;
    uint32_t flags;
};

// For window 0 centring is always set, resizable adds RESIZABLE, screensaver mode adds TOPMOST,
// framed 0 gives a borderless tool window and framed 2 a framed tool window. Window 1 gets no
// flags when resizable and framed and only centring when neither, and window 2 in screensaver mode
// gets only TOPMOST.
TEST_F(WindowsTest, WindowStyleFollowsTheFrameOptions)
{
    const uint32_t C = PLAT_WINDOW_CENTERED;
    const StyleCase cases[] = {
        {0, 0, 1, 0, C},
        {0, 1, 1, 0, C | PLAT_WINDOW_RESIZABLE},
        {0, 1, 1, 1, C | PLAT_WINDOW_RESIZABLE | PLAT_WINDOW_TOPMOST},
        {0, 1, 0, 0, C | PLAT_WINDOW_BORDERLESS | PLAT_WINDOW_TOOL},
        {0, 0, 2, 0, C | PLAT_WINDOW_TOOL},
        {1, 1, 1, 0, 0},
        {1, 0, 0, 0, C},
        {2, 0, 1, 1, PLAT_WINDOW_TOPMOST},
    };
    for (const StyleCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << " framed " << (int)c.framed);
        gWindowFrameOptions[0] = c.resizable;
        gWindowFrameOptions[1] = c.framed;
        gScreensaverMode = c.screensaver;
        EXPECT_EQ(EngineWindowStyle(gWindows[c.window]), c.flags);
    }
    // The fixture does not reset the screensaver mode, so it is put back here.
    gScreensaverMode = 0;
}

TEST_F(WindowsTest, CreatedWindowGetsProcedureBaseLayerAndState)
{
    ASSERT_EQ(MakeWindow(0, 800, 600), 1);
    EXPECT_EQ(gWindowStates[0], WINDOW_STATE_CREATED);
    EXPECT_EQ(WindowHandleIndex(gWindows[0]), 0);
    HeadlessWindow hw;
    PlatHeadlessGetWindow(0, &hw);
    EXPECT_EQ(hw.clientW, 800);
    EXPECT_EQ(hw.clientH, 600);
    EXPECT_EQ(hw.shown, 0);
    EXPECT_EQ(hw.acceptDrops, 1);
    // Centred on the 1920 x 1040 work area.
    EXPECT_EQ(hw.x, 560);
    // (1040 - 600) / 2 = 220 and (1920 - 800) / 2 = 560.
    EXPECT_EQ(hw.y, 220);
    ASSERT_NE(gWindows[0]->baseLayer, nullptr);
    EXPECT_NE(gWindows[0]->baseLayer->pixels, nullptr);

    // The engine procedure answers the window's messages.
    PlatPostMessage(0, PLAT_MSG_KEYDOWN, 0x41, 0);
    // Pump dispatches the posted key-down to the window, and lastKey shows the engine procedure
    // received it.
    Pump();
    EXPECT_EQ(gWindowEvents.lastKey, 0x41u);
}

TEST_F(WindowsTest, SubWindowTooWideFailsCreation)
{
    // A refused base layer makes MakeWindow return 0 and leaves the window state at NONE, after
    // the same size box and quit request as CreateWindowBaseCg alone.
    ASSERT_EQ(MakeWindow(1, 8193, 100), 0);
    EXPECT_EQ(gWindowStates[1], WINDOW_STATE_NONE);
    EXPECT_EQ(CountMessageBoxes("ＣＧサイズが大きすぎます。X=8193, Y=100"), 1);
    EXPECT_EQ(gQuitRequested, 1);
}

// A window's base picture and the back buffer are seldom or never drawn
// into: they cost the process no memory until written, and still read as
// zero, take writes anywhere and are given back by their owners' frees.
TEST_F(WindowsTest, BasePictureAndBackBufferTakeMemoryOnlyAsWritten)
{
    const int w = 1280, h = 720;
    // 1280*4*720 + 1280*4 + 4 = 3691524 bytes, the span checked in both buffers.
    const size_t bytes = PictureBufferBytes(w, h);
    ASSERT_EQ(CreateWindowBaseCg(1, w, h), 0);
    ASSERT_EQ(ReallocBackBuffer(w, h), 0);
    uint8_t *buffers[2] = {gWindows[1]->baseLayer->pixels, gBackBuffer};
    for (uint8_t *p : buffers) {
        ASSERT_NE(p, nullptr);
        // No page is resident before the first write, yet reads at the start, middle and end
        // return zero.
        EXPECT_EQ(ResidentPages(p, bytes), 0u);
        EXPECT_EQ(p[0] | p[bytes / 2] | p[bytes - 1], 0);
        memset(p, 0x5A, (size_t)w * 4);  // the first row
        p[bytes - 1] = 1;                // the spare pixel
        // The first row is 5120 bytes and the spare pixel sits at the end, so the bound of 4 pages
        // allows the row to straddle a page boundary.
        EXPECT_LE(ResidentPages(p, bytes), 4u);
    }
    // Replaced and freed as any picture buffer (a wrong free aborts).
    ASSERT_EQ(CreateWindowBaseCg(1, w, h), 0);
    // Creating the layer again must replace the written buffer with a zeroed one.
    EXPECT_EQ(gWindows[1]->baseLayer->pixels[0], 0);
    ASSERT_EQ(ReallocBackBuffer(w / 2, h / 2), 0);
    // After shrinking to 640 x 360, index 921599 (the old w*h - 1) still reads zero.
    EXPECT_EQ(gBackBuffer[(size_t)w * h - 1], 0);
    FreeWindowBaseCg(gWindows[1]);
    ResetDisplayState();
    // ResetDisplayState frees the back buffer and nulls the pointer.
    EXPECT_EQ(gBackBuffer, nullptr);
    EXPECT_EQ(gQuitRequested, 0);
}

TEST_F(WindowsTest, BasePictureWithoutMemoryIsReported)
{
    // The check treats n == 0 as the run where every allocation succeeds and n == 1 as the failing
    // record; any later failure falls on the picture and expects code 104030.
    WalkAllocationFailures(
        [] {
            PlatReportReset();
            gQuitRequested = 0;
        },
        [] { return CreateWindowBaseCg(1, 1280, 720); },
        [](long n, int rc) {
            if (n == 0) {
                EXPECT_EQ(rc, 0);
                return;
            }
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(gQuitRequested, 1);
            // The record, then the picture.
            const char *code =
                n == 1 ? "{\"code\": 100010, \"fatal\": true" : "{\"code\": 104030, \"fatal\": true";
            EXPECT_NE(ReportJson().find(code), std::string::npos);
        });
}

TEST_F(WindowsTest, RecreatingTheBaseLayerReplacesIt)
{
    ASSERT_EQ(CreateWindowBaseCg(2, 16, 16), 0);
    ASSERT_EQ(CreateWindowBaseCg(2, 32, 8), 0);
    EXPECT_EQ(gWindows[2]->baseLayer->width, 32);
    EXPECT_EQ(gWindows[2]->baseLayer->bufferHeight, 8);
    MarkLayerWhollyDirty(gWindows[2]->baseLayer);
    // The dirty rectangle is inclusive: right is width - 1 = 31 and bottom is height - 1 = 7.
    EXPECT_EQ(gWindows[2]->baseLayer->dirtyRect.right, 31);
    EXPECT_EQ(gWindows[2]->baseLayer->dirtyRect.bottom, 7);
    EXPECT_EQ(gWindows[2]->baseLayer->wholeDirty, 1);
}

}  // namespace window_create_test
