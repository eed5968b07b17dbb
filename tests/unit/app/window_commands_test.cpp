// The window commands on the headless backend, over a real layer tree: sub
// windows made and changed, the stacking order, the values refused, shapes
// from layers, root layers, and what the window query answers.
#include "app/display_mode.h"
#include "app/window_commands.h"
#include "core/shared_settings.h"
#include "script/machine/variables.h"
#include "tests/support/decoded_args.h"
#include "tests/support/test_variables.h"
#include "tests/unit/graphics/layer_scene_fixture.h"

#include <string>
#include <vector>

namespace window_commands_test {

// The screen is fixed at 1920x1080 so the size clamps give known numbers. Window 0 is shown at
// 320x240 and its messages pumped before any command runs. gMenuContext is a zeroed buffer freed
// again in TearDown.
struct WindowCommandsTest : LayerScene {
    void SetUp() override
    {
        LayerScene::SetUp();
        ResetDisplayModeState();
        gScreenSize = {1920, 1080};
        gFullscreen = 0;
        gWindowMaximized = 0;
        MakeWindow0(320, 240);
        PlatWindowShow(0, PLAT_SHOW_NORMAL);
        PumpMessages();
        gMenuContext = (char *)calloc(kContextPathSize, 1);
    }
    void TearDown() override
    {
        // The region bitmap and the drag region are reset so a shape built in one test does not
        // reach the next.
        FreeRegionBitmap();
        free(gMenuContext);
        gMenuContext = nullptr;
        FreeVariables();
        gDragRegion = {0, nullptr, nullptr};
        LayerScene::TearDown();
    }

    static HeadlessWindow Window(int i)
    {
        // The struct starts zeroed, and the getter's return is not checked.
        HeadlessWindow w{};
        PlatHeadlessGetWindow(i, &w);
        return w;
    }
    static std::vector<int> Stacking()
    {
        // The order lists the frontmost window first: a window made topmost appears at index 0.
        std::vector<int> order;
        PlatHeadlessStackingOrder(&order);
        return order;
    }
};

TEST_F(WindowCommandsTest, ASubWindowWithOnlyATitleIs128SquareAtTheOrigin)
{
    // Slot 0 picks the window and slot 1 gives its title; with nothing else, window 2 is made
    // 128x128 at 0,0 and shown.
    ArgsBuilder().Int(0, 2).Text(1, "sub");
    ASSERT_EQ(WindowFromArgs(), 0);
    ASSERT_EQ(gWindowStates[2], WINDOW_STATE_CREATED);
    WindowRecord *rec = gWindows[2];
    EXPECT_EQ(rec->width, 128);
    EXPECT_EQ(rec->height, 128);
    EXPECT_EQ(rec->x, 0);
    EXPECT_EQ(rec->y, 0);
    EXPECT_STREQ(rec->title, "sub");
    HeadlessWindow w = Window(2);
    EXPECT_EQ(w.exists, 1);
    EXPECT_EQ(w.shown, 1);
    EXPECT_EQ(w.clientW, 128);
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.title, "sub");

    // Sending the same window again updates the existing window; an empty title is stored as a
    // single space.
    ArgsBuilder().Int(0, 2).Text(1, "");
    ASSERT_EQ(WindowFromArgs(), 0);
    EXPECT_STREQ(gWindows[2]->title, " ") << "an empty title is a space";
    EXPECT_EQ(Window(2).title, " ");
}

TEST_F(WindowCommandsTest, TopmostThenTopLeavesItOnTopNoLongerTopmost)
{
    ArgsBuilder().Int(0, 1).Text(1, "a");
    ASSERT_EQ(WindowFromArgs(), 0);
    // Slot 6 sets the z-order: 2 sends the window to the bottom, 1 makes it topmost, 0 brings it
    // to the top without topmost, and 3 puts it behind window 0.
    ArgsBuilder().Int(0, 1).Int(6, 2);  // to the bottom first
    ASSERT_EQ(WindowFromArgs(), 0);
    EXPECT_EQ(Stacking(), (std::vector<int>{0, 1}));
    ArgsBuilder().Int(0, 1).Int(6, 1);
    ASSERT_EQ(WindowFromArgs(), 0);
    EXPECT_TRUE(Window(1).flags & PLAT_WINDOW_TOPMOST);
    EXPECT_EQ(Stacking(), (std::vector<int>{1, 0}));
    ArgsBuilder().Int(0, 1).Int(6, 0);
    ASSERT_EQ(WindowFromArgs(), 0);
    EXPECT_FALSE(Window(1).flags & PLAT_WINDOW_TOPMOST);
    EXPECT_EQ(Stacking(), (std::vector<int>{1, 0}));
    ArgsBuilder().Int(0, 1).Int(6, 3);  // behind window 0
    ASSERT_EQ(WindowFromArgs(), 0);
    EXPECT_EQ(Stacking(), (std::vector<int>{0, 1}));
}

TEST_F(WindowCommandsTest, ValuesTheCommandsDoNotTakeAreFatalBeforeAnythingChanges)
{
    // slot only picks which command the case calls: 105 is WindowFromArgs, 106 is
    // HideWindowFromArgs, and anything else is WindowInfoFromArgs.
    struct Case {
        const char *what;
        int slot;
        std::vector<std::pair<int, int64_t>> args;
        int code;
    } cases[] = {
        {"window number 4", 105, {{0, 4}, {1, 0}}, 101310},
        {"window number -1", 107, {{0, -1}, {2, 1}}, 101310},
        {"z-order 3 on window 0", 105, {{0, 0}, {6, 3}}, 101310},
        {"close mode 5 on window 0", 105, {{0, 0}, {18, 5}}, 101310},
        {"game width 0", 105, {{0, 0}, {7, 0}}, 101310},
        {"game height 8193", 105, {{0, 0}, {8, 8193}}, 101310},
        {"a sub-window without a title", 105, {{0, 3}, {2, 128}}, 101320},
        {"hiding window 0", 106, {{0, 0}}, 101330},
        {"hiding window 5", 106, {{0, 5}}, 101310},
    };
    // Events and the quit request are cleared for each case, so each case must raise exactly its
    // own single code.
    for (const Case &c : cases) {
        gSceneEvents = SceneEvents{};
        gQuitRequested = 0;
        ArgsBuilder a;
        for (const auto &arg : c.args)
            a.Int(arg.first, arg.second);
        int8_t rc = c.slot == 105 ? WindowFromArgs()
            : c.slot == 106       ? HideWindowFromArgs()
                                  : WindowInfoFromArgs();
        EXPECT_EQ(rc, -1) << c.what;
        EXPECT_EQ(gSceneEvents.codes, std::vector<int>{c.code}) << c.what;
        // A refused call changes nothing: window 0 keeps its width and close mode, and window 3 is
        // never created.
        EXPECT_EQ(gWindows[0]->width, 320) << c.what;
        EXPECT_EQ(gWindows[0]->closeMode, CLOSE_MODE_CONFIRM) << c.what;
        EXPECT_EQ(gWindowStates[3], WINDOW_STATE_NONE) << c.what;
    }
    EXPECT_EQ(Window(0).shown, 1) << "window 0 was not hidden";
}

TEST_F(WindowCommandsTest, ClientSidesFollowTheGamesAspectAndNeverDivideByZero)
{
    // Slot 9 sets the client width and the height follows the 320:240 game aspect: 640 * 240 / 320
    // = 480.
    ArgsBuilder().Int(0, 0).Int(9, 640);
    ASSERT_EQ(WindowFromArgs(), 0);
    PumpMessages();
    EXPECT_EQ(Window(0).clientW, 640);
    EXPECT_EQ(Window(0).clientH, 480);
    // Slot 10 asks for height 5000, which is held to the screen's 1080; the width then follows as
    // 1080 * 320 / 240 = 1440.
    ArgsBuilder().Int(0, 0).Int(10, 5000);  // held to the screen's height
    ASSERT_EQ(WindowFromArgs(), 0);
    PumpMessages();
    EXPECT_EQ(Window(0).clientH, 1080);
    EXPECT_EQ(Window(0).clientW, 1440);
    gWindows[0]->width = 0;  // no game width: nothing to follow
    ArgsBuilder().Int(0, 0).Int(9, 100).Int(10, 100);
    // With a game width of 0 the command still returns 0.
    EXPECT_EQ(WindowFromArgs(), 0);
}

TEST_F(WindowCommandsTest, ANewGameSizeKeepsTheCornerAndSizesTheClient)
{
    // Slots 4 and 5 place the window's corner at 100,50.
    ArgsBuilder().Int(0, 0).Int(4, 100).Int(5, 50);
    ASSERT_EQ(WindowFromArgs(), 0);
    PumpMessages();
    HeadlessWindow before = Window(0);
    EXPECT_EQ(before.x, 100);
    EXPECT_EQ(before.y, 50);
    // Slots 7 and 8 set the game size; the corner stays put and the client area takes the new
    // size.
    ArgsBuilder().Int(0, 0).Int(7, 400).Int(8, 300);
    ASSERT_EQ(WindowFromArgs(), 0);
    PumpMessages();
    HeadlessWindow after = Window(0);
    EXPECT_EQ(gWindows[0]->width, 400);
    EXPECT_EQ(after.x, 100);
    EXPECT_EQ(after.y, 50);
    EXPECT_EQ(after.clientW, 400);
    EXPECT_EQ(after.clientH, 300);
}

// Shapes go to window 0, whatever window is named.
TEST_F(WindowCommandsTest, ShapesFromLayers)
{
    // "runs" has an opaque pixel at every fourth column, which gives 1000 / 4 = 250 runs a row. In
    // "two", the top four rows are lit at x < 4 and the bottom four at x >= 8, which gives one
    // rectangle per row.
    AddImage("black", 2, 0, 0, 64, 32, [](int, int) { return 0xFF000000u; });
    AddImage("runs", 3, 0, 0, 1000, 8, [](int x, int) { return (x % 4) == 0 ? 0xFF0000FFu : 0u; });
    AddImage("two", 4, 0, 0, 16, 8,
             [](int x, int y) { return (y < 4 && x < 4) || (y >= 4 && x >= 8) ? 0xFFFFFFFFu : 0u; });
    ObjectNode *bare = CreateObjectByPath(gLayerRoot, "W0/bare", 0, 5);
    ASSERT_NE(AttachNewLayerObject(bare), nullptr);

    // Slot 23 names the layer; the shape goes to window 0 although window 1 is named.
    ArgsBuilder().Int(0, 1).Text(1, "s").Text(23, "two");
    ASSERT_EQ(WindowFromArgs(), 0);
    EXPECT_EQ(PlatWindowRegionRects(0), 8) << "one rectangle a row";
    EXPECT_EQ(PlatWindowRegionRects(1), -1) << "window 1 keeps its shape";
    HeadlessWindow w = Window(0);
    ASSERT_EQ(w.region.size(), 8u);
    EXPECT_EQ(w.region[0].x, 0);
    // The top rows' rectangle spans x 0 to 4, and the bottom rows' spans 8 to 16.
    EXPECT_EQ(w.region[0].w, 4);
    EXPECT_EQ(w.region[4].x, 8);
    EXPECT_EQ(w.region[4].w, 8);

    ArgsBuilder().Int(0, 0).Text(23, "black");
    ASSERT_EQ(WindowFromArgs(), 0);
    EXPECT_EQ(PlatWindowRegionRects(0), 0) << "an all-black layer shows nothing";

    ArgsBuilder().Int(0, 0).Text(23, "runs");  // 250 runs in each of 8 rows
    // 8 rows of 250 runs reach 2000, so 1 comes back and the region stays as the black layer left
    // it.
    EXPECT_EQ(WindowFromArgs(), 1);
    EXPECT_EQ(PlatWindowRegionRects(0), 0) << "not applied";

    ArgsBuilder().Int(0, 0).Text(23, "bare");
    EXPECT_EQ(WindowFromArgs(), 1) << "a layer without pixels has no shape";

    ArgsBuilder().Int(0, 0).Text(23, "missing");
    // An unknown layer name is fatal, unlike the two refusals above, which return 1.
    EXPECT_EQ(WindowFromArgs(), -1);
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{101250});
}

TEST_F(WindowCommandsTest, RunsUpTo1999MakeAShapeAnd2000DoNot)
{
    // Two rows of 4000 pixels with a 16000-byte stride, which is 4 bytes a pixel.
    std::vector<uint32_t> pixels(4000 * 2, 0);
    WindowRegion region;
    for (int runs : {1999, 2000}) {
        std::fill(pixels.begin(), pixels.end(), 0u);
        // Run i lands in row i / 1000 at column (i % 1000) * 4, so three empty pixels separate
        // each run; 1999 runs need two rows. These pixels have alpha 0 yet still form runs, while
        // the opaque black layer gave no rectangles.
        for (int i = 0; i < runs; i++)
            pixels[(size_t)(i / 1000) * 4000 + (size_t)(i % 1000) * 4] = 0x00000100u;  // green 1, alpha 0
        PlatPicture pic = {(const uint8_t *)pixels.data(), 4000, 2, 16000};
        EXPECT_EQ(BuildRegionFromPixels(&pic, &region), runs < 2000 ? 0 : -1) << runs;
    }
}

TEST_F(WindowCommandsTest, RootLayers)
{
    LayerObject *empty = CreateBlankCg("W1", 1, 1, 2);
    ASSERT_NE(empty, nullptr);
    // The blank picture is forced to 0x0 so that naming W1 as a root hits the size refusal.
    empty->width = empty->height = 0;
    // Slot 21 names a root layer; taking W0 marks it shown by the window and wholly dirty.
    ArgsBuilder().Int(0, 0).Text(21, ":W0");
    EXPECT_EQ(WindowFromArgs(), 0);
    EXPECT_EQ(gWindows[0]->rootLayer, w0Node_);
    EXPECT_EQ(w0_->shownByWindow, 1);
    EXPECT_EQ(w0_->wholeDirty, 1);

    ArgsBuilder().Int(0, 0).Text(21, ":W9");
    EXPECT_EQ(WindowFromArgs(), -1);
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{101250});
    // The failed lookup still leaves W0 no longer shown by the window.
    EXPECT_EQ(w0_->shownByWindow, 0);

    gSceneEvents = SceneEvents{};
    ArgsBuilder().Int(0, 0).Text(21, ":W1");
    EXPECT_EQ(WindowFromArgs(), -1);
    // "サイズが 0x0 のレイヤセットを表示対象に指定することは出来ません。"
    ASSERT_EQ(gSceneEvents.boxes.size(), 1u);
    EXPECT_NE(gSceneEvents.boxes[0].find(" 0x0 "), std::string::npos);
    EXPECT_EQ(gWindows[0]->rootLayer, nullptr);
    // The size refusal shows a box, leaves the window with no root and asks to quit.
    EXPECT_EQ(gQuitRequested, 1);
}

TEST_F(WindowCommandsTest, FullscreenOnASubWindowDoesNothing)
{
    // Slot 13 asks for fullscreen, but on window 1 nothing changes anywhere.
    ArgsBuilder().Int(0, 1).Text(1, "s").Int(13, 1);
    ASSERT_EQ(WindowFromArgs(), 0);
    EXPECT_EQ(gFullscreen, 0);
    EXPECT_EQ(Window(1).fullscreen, 0);
    EXPECT_EQ(Window(0).fullscreen, 0);
}

TEST_F(WindowCommandsTest, TheWindowQuery)
{
    // Variables 1000, 1001 and 1002 are declared as int, double and text.
    DeclareTestVariables({VAR_INT, VAR_DOUBLE, VAR_TEXT});
    ArgsBuilder().Int(0, 1).Text(1, "sub").Int(4, 30).Int(5, 40);
    ASSERT_EQ(WindowFromArgs(), 0);
    struct Case {
        int window, id;
        uint32_t var;
        int64_t wantInt;
        double wantDouble;
        const char *wantText;
    } cases[] = {
        {1, 2, 1000, 1, 0, nullptr},    {1, 2, 1001, 0, 1.0, nullptr},  {2, 2, 1000, 0, 0, nullptr},
        {2, 6, 1002, 0, 0, ""},         {1, 6, 1002, 0, 0, "sub"},      {1, 7, 1000, 30, 0, nullptr},
        {1, 8, 1001, 0, 40.0, nullptr}, {1, 10, 1000, 128, 0, nullptr}, {1, 17, 1000, 0, 0, nullptr},
        {0, 12, 1000, 320, 0, nullptr}, {0, 15, 1000, 0, 0, nullptr},
    };
    // Each case first fills the three elements with -7, -7.0 and "old", so any write the query
    // makes is visible. Slot c.id selects what is asked, and the answer goes to the referenced
    // element.
    for (const Case &c : cases) {
        SetNumberVarElement(1000, 0, -7);
        SetVarElementFromDouble(1001, 0, -7.0);
        SetStringVarElement(1002, 0, "old");
        ArgsBuilder().Int(0, c.window).Ref(1, c.var, 0).Int(c.id, 1);
        ASSERT_EQ(WindowInfoFromArgs(), 0) << c.window << " " << c.id;
        if (c.var == 1000)
            EXPECT_EQ(GetIntVarElement(1000, 0), c.wantInt) << c.window << " " << c.id;
        else if (c.var == 1001)
            EXPECT_EQ(GetDoubleVarElement(1001, 0), c.wantDouble) << c.window << " " << c.id;
        else
            EXPECT_STREQ(GetStringVarElement(1002, 0), c.wantText) << c.window << " " << c.id;
    }
    SetNumberVarElement(1000, 0, -7);
    // Asking for the title with an int reference writes nothing and is not an error.
    ArgsBuilder().Int(0, 1).Ref(1, 1000, 0).Int(6, 1);
    ASSERT_EQ(WindowInfoFromArgs(), 0);
    EXPECT_EQ(GetIntVarElement(1000, 0), -7) << "the title goes only into a text";

    // An id whose answer is a number cannot go into a text, so the call is fatal with the
    // type-error code.
    ArgsBuilder().Int(0, 1).Ref(1, 1002, 0).Int(2, 1);
    EXPECT_EQ(WindowInfoFromArgs(), -1);
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{101140});
}

TEST_F(WindowCommandsTest, HidingASubWindow)
{
    ArgsBuilder().Int(0, 2).Text(1, "s");
    ASSERT_EQ(WindowFromArgs(), 0);
    ArgsBuilder().Int(0, 2);
    // Hiding a sub-window is allowed; only hiding window 0 is refused.
    EXPECT_EQ(HideWindowFromArgs(), 0);
    EXPECT_EQ(Window(2).shown, 0);
    // Slot 3 set to 1 shows the hidden window again.
    ArgsBuilder().Int(0, 2).Int(3, 1);  // shown again through its flag
    EXPECT_EQ(WindowFromArgs(), 0);
    EXPECT_EQ(Window(2).shown, 1);
}

}  // namespace window_commands_test
