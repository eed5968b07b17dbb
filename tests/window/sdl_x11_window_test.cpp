// What the SDL2 backend does through Xlib on a real X server: a shape from
// a layer as the server keeps it, the stacking order of two windows, and
// the program leaving fullscreen with its window's size back.
#include <gtest/gtest.h>

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/window_commands.h"
#include "graphics/layer_object.h"
#include "platform/backend.h"
#include "platform/sdl/sdl_internal.h"
#include "tests/support/run_engine.h"

namespace {

class SdlX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (PlatInitWith(PlatSdlBackend()) < 0)
            GTEST_SKIP() << "no X server can be reached: " << SDL_GetError();
        PlatClearMessages();
    }
    void TearDown() override
    {
        FreeRegionBitmap();
        PlatShutdown();
    }

    void OpenWindow(int index, int w, int h)
    {
        PlatWindowDesc d{};
        d.index = index;
        d.title = "x11";
        d.clientWidth = w;
        d.clientHeight = h;
        ASSERT_EQ(PlatWindowCreate(&d), 0);
        ASSERT_EQ(PlatWindowShow(index, PLAT_SHOW_NORMAL), 0);
        Settle();
    }

    // Lets the main thread carry out what is queued and the server catch up.
    static void Settle()
    {
        PlatMessage m;
        for (int i = 0; i < 20; i++) {
            while (PlatPeekMessage(&m, 1)) {
            }
            SDL_Delay(5);
        }
    }

    static Window XWindowOf(int index, Display **display)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(gSdlWindows[index].window, &info) || info.subsystem != SDL_SYSWM_X11)
            return 0;
        *display = info.info.x11.display;
        return info.info.x11.window;
    }
};

TEST_F(SdlX11Test, AShapeFromALayerWithTwoWhiteRectanglesIsTwoRectangles)
{
    OpenWindow(0, 64, 48);
    // Two white rectangles on black: the server joins each one's row runs.
    LayerObject layer{};
    std::vector<uint32_t> px((size_t)64 * 48 + 64 + 1, 0xFF000000u);
    for (int y = 4; y < 20; y++)
        for (int x = 2; x < 30; x++)
            px[(size_t)y * 64 + x] = 0xFFFFFFFFu;
    for (int y = 30; y < 44; y++)
        for (int x = 40; x < 60; x++)
            px[(size_t)y * 64 + x] = 0xFFFFFFFFu;
    layer.width = layer.bufferWidth = 64;
    layer.height = layer.bufferHeight = 48;
    layer.pixels = (uint8_t *)px.data();
    ASSERT_EQ(SetWindowRegionFromLayer(0, &layer), 0);
    Settle();
    Display *d = nullptr;
    Window w = XWindowOf(0, &d);
    ASSERT_NE(w, 0u);
    int count = 0, ordering = 0;
    XRectangle *rects = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(rects[0].x, 2);
    EXPECT_EQ(rects[0].y, 4);
    EXPECT_EQ(rects[0].width, 28);
    EXPECT_EQ(rects[0].height, 16);
    EXPECT_EQ(rects[1].x, 40);
    EXPECT_EQ(rects[1].height, 14);
    XFree(rects);
}

TEST_F(SdlX11Test, BottomPutsTheWindowBelowTheOther)
{
    OpenWindow(0, 64, 48);
    OpenWindow(1, 64, 48);
    ASSERT_EQ(PlatWindowSetZOrder(1, PLAT_Z_BOTTOM, 0), 0);
    Settle();
    Display *d = nullptr;
    Window w0 = XWindowOf(0, &d), w1 = XWindowOf(1, &d);
    ASSERT_NE(w0, 0u);
    XSync(d, False);
    // The root's children from the bottom up.
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n));
    int at0 = -1, at1 = -1;
    for (unsigned i = 0; i < n; i++) {
        if (children[i] == w0)
            at0 = (int)i;
        if (children[i] == w1)
            at1 = (int)i;
    }
    if (children)
        XFree(children);
    ASSERT_GE(at0, 0);
    ASSERT_GE(at1, 0);
    EXPECT_LT(at1, at0);
}

// The program itself: fullscreen on the server's only mode and back.
TEST(SdlX11Program, LeavingFullscreenGivesTheWindowItsSize)
{
    const char *display = getenv("DISPLAY");
    if (!display || !display[0])
        GTEST_SKIP() << "no X server: DISPLAY is not set";
    GameFolder game;
    std::string error;
    ASSERT_EQ(MakeGame(&game, "title \"fs\"\nsize 320 240\nshow 1\n",
                       {{"main.kts",
                         "label SYSTEM_START\nwait frames=5\nwindow window=0, fullscreen=1\n"
                         "wait frames=20\nwindow window=0, fullscreen=0\nwait frames=20\nexit\n"}},
                       &error),
              0)
        << error;
    RunOptions o;
    o.env = {{"KOTAVE_PLATFORM", "sdl"}, {"DISPLAY", display}};
    EngineRun run;
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;
    const JsonValue &w0 = run.report["windows"][(size_t)0];
    EXPECT_EQ(w0["width"].number, 320) << run.reportText;
    EXPECT_EQ(w0["height"].number, 240);
}

}  // namespace
