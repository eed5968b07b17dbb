// Fullscreen and back on the headless desktop (one 1920 x 1080 monitor at
// 32 bits): the mode chosen for the game, the sizes kept and given back, the
// two failures, other programs' windows, and the display-settings command.
#include "app/display_mode.h"
#include "app/display_settings_cmd.h"
#include "core/engine_options.h"
#include "core/system_info.h"
#include "graphics/back_buffer.h"
#include "script/project_settings.h"
#include "tests/support/decoded_args.h"
#include "tests/support/error_capture.h"
#include "tests/unit/app/window_test_fixture.h"

#include <algorithm>
#include <vector>

namespace display_mode_test {

// Each test gets captured errors, reset display-mode state, a 32-bit desktop, fullscreen allowed
// to change the display mode, and scale mode 1. TearDown resets the state again and puts
// gFullscreenChangesMode back, because tests change it.
struct DisplayModeTest : WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        CaptureErrors();
        ResetDisplayModeState();
        gDesktopBitsPerPixel = 32;
        gFullscreenChangesMode = 1;
        gScaleMode = 1;
    }
    void TearDown() override
    {
        ResetDisplayModeState();
        gFullscreenChangesMode = 1;
        ResetErrorState();
        WindowFixture::TearDown();
    }

    // Window 0 in a window with the game size as client and picture size.
    void MakeWindow0(int w, int h)
    {
        ASSERT_EQ(MakeWindow(0, w, h), 1);
        PlatWindowShow(0, PLAT_SHOW_NORMAL);
        Pump();
        // The client and picture sizes are set to the game size before the back buffer is
        // allocated for them.
        gClientSize = {w, h};
        gBackBufferSize = {w, h};
        ASSERT_EQ(ReallocBackBuffer(w, h), 0);
        OnMove(gWindows[0]);  // the monitor it stands on
    }

    static std::vector<std::string> CallLog()
    {
        std::vector<std::string> log;
        PlatHeadlessCallLog(&log);
        return log;
    }

    // Returns a copy of window i's headless state.
    static HeadlessWindow Window(int i)
    {
        HeadlessWindow w;
        PlatHeadlessGetWindow(i, &w);
        return w;
    }
};

TEST_F(DisplayModeTest, TheModeIsTheSmallestOfTheScreensAspectThatHoldsTheGame)
{
    struct Case {
        const char *what;
        std::vector<PlatDisplayMode> modes;
        int changesMode;
        int gameW, gameH;
        DisplaySize want;
    } cases[] = {
        {"the game's own size",
         {{1920, 1080, 32, 60}, {1600, 900, 32, 60}, {1280, 720, 32, 60}, {1280, 720, 16, 60}},
         1,
         1280,
         720,
         {1280, 720}},
        {"the next larger 16:9 mode",
         {{1920, 1080, 32, 60}, {1600, 900, 32, 60}, {1280, 1024, 32, 60}},
         1,
         1280,
         720,
         {1600, 900}},
        {"not at another depth", {{1280, 720, 16, 60}, {1600, 900, 16, 60}}, 1, 1280, 720, {1920, 1080}},
        {"none: the desktop", {{800, 600, 32, 60}, {1024, 768, 32, 60}}, 1, 1280, 720, {1920, 1080}},
        {"the desktop kept", {{1280, 720, 32, 60}}, 0, 1280, 720, {1920, 1080}},
    };
    for (const Case &c : cases) {
        // A mode qualifies only at the desktop's 32 bits and 16:9 aspect, and it has to hold the
        // game. For 1280 x 720, 1280 x 1024 fails the aspect, so 1600 x 900 is picked. With no
        // qualifying mode, or with mode changes off, the screen size of 1920 x 1080 is used.
        PlatHeadlessSetDisplayModes(c.modes.data(), (int)c.modes.size());
        gFullscreenChangesMode = (uint8_t)c.changesMode;
        // The screen size is set again each round so that no case depends on an earlier one.
        gScreenSize = {1920, 1080};
        DisplaySize got = ChooseFullscreenClientSize(0, c.gameW, c.gameH);
        EXPECT_EQ(got.w, c.want.w) << c.what;
        EXPECT_EQ(got.h, c.want.h) << c.what;
    }
}

TEST_F(DisplayModeTest, FullscreenAndBackGivesTheWindowedSizesBack)
{
    MakeWindow0(1280, 720);
    HeadlessWindow before = Window(0);

    // Answers 1 when it changed the state, and 0 when fullscreen is already on, without any
    // platform call.
    EXPECT_EQ(SetFullscreenMode(1), 1);
    Pump();
    EXPECT_EQ(gFullscreen, 1);
    EXPECT_EQ(gClientSize.w, 1280);
    EXPECT_EQ(gClientSize.h, 720);
    HeadlessWindow full = Window(0);
    EXPECT_EQ(full.fullscreen, PLAT_FULLSCREEN_EXCLUSIVE);
    EXPECT_EQ(full.clientW, 1280);
    EXPECT_EQ(full.clientH, 720);
    EXPECT_TRUE(full.flags & PLAT_WINDOW_BORDERLESS);
    PlatDisplayMode mode;
    ASSERT_EQ(PlatDisplayModeCurrent(0, &mode), 0);
    EXPECT_EQ(mode.width, 1280);
    std::vector<std::string> log = CallLog();
    EXPECT_EQ(SetFullscreenMode(1), 0) << "already fullscreen";
    EXPECT_EQ(CallLog(), log) << "nothing was done again";

    // Leaving fullscreen restores the window's place, its client size, its border and the desktop
    // mode, then clears the saved sizes.
    EXPECT_EQ(SetFullscreenMode(0), 1);
    Pump();
    EXPECT_EQ(gFullscreen, 0);
    HeadlessWindow after = Window(0);
    EXPECT_EQ(after.fullscreen, 0);
    EXPECT_EQ(after.clientW, before.clientW);
    EXPECT_EQ(after.clientH, before.clientH);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_FALSE(after.flags & PLAT_WINDOW_BORDERLESS);
    EXPECT_EQ(gClientSize.w, 1280);
    EXPECT_EQ(gBackBufferSize.w, 1280);
    EXPECT_EQ(gBackBufferSize.h, 720);
    ASSERT_NE(gBackBuffer, nullptr);
    ASSERT_EQ(PlatDisplayModeCurrent(0, &mode), 0);
    EXPECT_EQ(mode.width, 1920) << "the desktop's mode is back";
    EXPECT_EQ(mode.height, 1080);
    EXPECT_EQ(gSavedWindowedSizes.client.w, 0);
}

TEST_F(DisplayModeTest, KeepingTheDesktopFitsThePictureByTheScaleMode)
{
    struct Case {
        int gameW, gameH, scale;
        DisplaySize picture;
    } cases[] = {
        {1280, 720, 1, {1920, 1080}},  // 16:9 fit
        {1024, 768, 1, {1440, 1080}},  // 4:3 fit
        {2560, 1440, 0, {960, 540}},   // unscaled and larger than the screen: half the screen
    };
    for (const Case &c : cases) {
        MakeWindow0(c.gameW, c.gameH);
        // With the desktop kept, the client takes the whole 1920 x 1080 screen and the picture is
        // fitted. 1280 x 720 scales by 1.5 to 1920 x 1080, and 1024 x 768 scales by 1080 / 768 to
        // 1440 x 1080.
        gFullscreenChangesMode = 0;
        gScaleMode = (uint8_t)c.scale;
        EXPECT_EQ(SetFullscreenMode(1), 1);
        EXPECT_EQ(Window(0).fullscreen, PLAT_FULLSCREEN_DESKTOP);
        EXPECT_EQ(gClientSize.w, 1920);
        EXPECT_EQ(gBackBufferSize.w, c.picture.w) << c.gameW;
        EXPECT_EQ(gBackBufferSize.h, c.picture.h) << c.gameW;
        EXPECT_EQ(SetFullscreenMode(0), 1);
        Pump();
        // Window records are rebuilt so that the next case starts from a fresh window.
        DestroyWindowRecords();
        ASSERT_EQ(CreateWindowRecords(), 0);
    }
}

// Both failures end in a window with the windowed sizes, the display mode
// untouched, and the same answer from SetFullscreenMode.
TEST_F(DisplayModeTest, AFailedModeChangeGoesBackToTheWindowWithItsSizes)
{
    // "PC環境が 1920 x 1080 解像度でのフルスクリーンに対応していません。"
    const std::string noMode =
        "PC\x8a\xc2\x8b\xab\x82\xaa 1920 x 1080 \x89\xf0\x91\x9c\x93\x78\x82\xc5\x82\xcc"
        "\x83\x74\x83\x8b\x83\x58\x83\x4e\x83\x8a\x81\x5b\x83\x93\x82\xc9\x91\xce\x89\x9e"
        "\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42";
    for (int refused = 0; refused < 2; refused++) {
        SCOPED_TRACE(refused ? "refused" : "no mode");
        CaptureErrors();
        MakeWindow0(1280, 720);
        if (refused) {
            // One round refuses mode changes. The other offers only 800 x 600, which cannot hold
            // 1280 x 720.
            PlatHeadlessRefuseModeChanges(1);
        } else {
            PlatDisplayMode only = {800, 600, 32, 60};
            PlatHeadlessSetDisplayModes(&only, 1);
        }
        // SetFullscreenMode answers 1 in both failures, with the window back at its windowed
        // sizes.
        EXPECT_EQ(SetFullscreenMode(1), 1);
        Pump();
        EXPECT_EQ(gFullscreen, 0);
        EXPECT_EQ(Window(0).fullscreen, 0);
        EXPECT_EQ(Window(0).clientW, 1280);
        EXPECT_EQ(gClientSize.w, 1280);
        EXPECT_EQ(gClientSize.h, 720);
        EXPECT_EQ(gBackBufferSize.w, 1280);
        EXPECT_EQ(gBackBufferSize.h, 720);
        EXPECT_FALSE(Window(0).flags & PLAT_WINDOW_BORDERLESS);
        EXPECT_EQ(gQuitRequested, 0) << "neither failure ends the run";
        if (refused) {
            // A refused change reports code 105210 and no box. Having no mode shows the box and
            // reports no code.
            EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{105210});
            EXPECT_TRUE(gCapturedErrors.boxes.empty());
        } else {
            EXPECT_TRUE(gCapturedErrors.codes.empty());
            EXPECT_EQ(gCapturedErrors.boxes, std::vector<std::string>{noMode});
        }
        PlatHeadlessRefuseModeChanges(0);
        // The headless desktop and the window records are reset for the next round.
        PlatHeadlessReset();
        DestroyWindowRecords();
        ASSERT_EQ(CreateWindowRecords(), 0);
    }
}

TEST_F(DisplayModeTest, OtherWindowsGetTheirPlacesBackExceptTheOnesNotSaved)
{
    // id, shown, hung, desktop, title bytes, place
    const PlatOtherWindow others[] = {
        {11, 1, 0, 0, 6, {1500, 800, 400, 260}},  // ordinary
        {12, 0, 0, 0, 6, {1400, 900, 500, 150}},  // hidden
        {13, 1, 0, 0, 0, {1300, 700, 600, 380}},  // untitled
        {14, 1, 1, 0, 6, {1200, 600, 700, 470}},  // hung
        {15, 1, 0, 1, 7, {0, 0, 1920, 1080}},     // the desktop
        {16, 1, 0, 0, 3, {100, 100, 300, 200}},   // ordinary, inside the new mode
    };
    PlatHeadlessSetOtherWindows(others, 6);
    MakeWindow0(1280, 720);
    EXPECT_EQ(SetFullscreenMode(1), 1);
    // Only 11 and 16 are saved: shown, titled, not hung and not the desktop.
    EXPECT_EQ(SavedWindowPlacementCount(), 2);
    std::vector<PlatOtherWindow> during;
    PlatHeadlessGetOtherWindows(&during);
    // Window 11 spans from 1500 over 400 pixels, so the 1280-wide mode moves it to 1280 - 400 =
    // 880.
    EXPECT_EQ(during[0].outer.x, 1280 - 400) << "the smaller desktop moved it";
    EXPECT_EQ(SetFullscreenMode(0), 1);
    std::vector<PlatOtherWindow> after;
    PlatHeadlessGetOtherWindows(&after);
    ASSERT_EQ(after.size(), 6u);
    for (size_t i = 0; i < after.size(); i++) {
        bool saved = others[i].id == 11 || others[i].id == 16;
        const PlatRect &a = after[i].outer, &o = others[i].outer;
        bool back = a.x == o.x && a.y == o.y && a.w == o.w && a.h == o.h;
        // An unsaved window counts as back only if it already fitted inside 1280 x 720. Window 12
        // ends at 1400 + 500 = 1900, so it is expected to stay moved.
        EXPECT_EQ(back, saved || (o.x + o.w <= 1280 && o.y + o.h <= 720)) << others[i].id;
    }
}

TEST_F(DisplayModeTest, DisplaySettingsChangeTheGameSizeOnlyWithBothSides)
{
    MakeWindow0(640, 480);
    struct Case {
        // Arguments 2 and 3 set the width and height. The size changes only when both are given
        // and nonzero, which makes 800 x 600 the only case that resizes the window.
        int w, h;  // -1: not given
        DisplaySize want;
    } cases[] = {
        {0, 300, {640, 480}},
        {400, -1, {640, 480}},
        {-1, 300, {640, 480}},
        {800, 600, {800, 600}},
    };
    for (const Case &c : cases) {
        ArgsBuilder a;
        if (c.w >= 0)
            a.Int(2, c.w);
        if (c.h >= 0)
            a.Int(3, c.h);
        EXPECT_EQ(DisplaySettingsFromArgs(), 0);
        Pump();
        EXPECT_EQ(gWindows[0]->width, c.want.w) << c.w << "x" << c.h;
        EXPECT_EQ(gClientSize.w, c.want.w);
        EXPECT_EQ(gBackBufferSize.h, c.want.h);
        EXPECT_EQ(Window(0).clientW, c.want.w);
    }
    // The project's game size follows the last accepted change.
    EXPECT_EQ(ProjectGameWidth(), 800);
    EXPECT_EQ(ProjectGameHeight(), 600);
}

// In fullscreen the picture is fitted again into a new buffer: presenting
// the old one's size over the new buffer reads past it (the sanitizer run).
TEST_F(DisplayModeTest, DisplaySettingsInFullscreenReallocateThePicture)
{
    MakeWindow0(640, 480);
    gFullscreenChangesMode = 0;
    gScaleMode = 0;  // the picture has the game size
    ASSERT_EQ(SetFullscreenMode(1), 1);
    EXPECT_EQ(gBackBufferSize.w, 640);
    ArgsBuilder().Int(2, 1600).Int(3, 1000);
    // The new game size, 1600 x 1000, gets a new back buffer of 1600 * 1000 * 4 = 6,400,000 bytes.
    EXPECT_EQ(DisplaySettingsFromArgs(), 0);
    EXPECT_EQ(gBackBufferSize.w, 1600);
    EXPECT_EQ(gBackBufferSize.h, 1000);
    ASSERT_NE(gBackBuffer, nullptr);
    // The whole picture is written, as presentation reads it.
    std::fill(gBackBuffer, gBackBuffer + (size_t)1600 * 1000 * 4, 0x7F);
}

TEST_F(DisplayModeTest, DisplaySettingsScreenSaverAndTimers)
{
    // Argument 0 = 0 lets the screen saver run, and 1 blocks it.
    ArgsBuilder().Int(0, 0);
    EXPECT_EQ(DisplaySettingsFromArgs(), 0);
    EXPECT_EQ(gBlockScreensaver, 0);
    EXPECT_EQ(PlatHeadlessScreenSaverAllowed(), 1);
    ArgsBuilder().Int(0, 1);
    EXPECT_EQ(DisplaySettingsFromArgs(), 0);
    EXPECT_EQ(PlatHeadlessScreenSaverAllowed(), 0);

    // Every timer starts running, with base time 1000 and no stop stamp.
    for (ScriptTimer &t : gScriptTimers)
        t = {1, 1000, 0};
    ArgsBuilder().Int(6, 0);  // timer 2 stops
    EXPECT_EQ(DisplaySettingsFromArgs(), 0);
    // Moves the virtual clock 500 ms on from the first stop.
    PlatClockSetVirtualNow(PlatClockMs() + 500);
    ArgsBuilder().Int(6, 0);  // stopping again changes nothing
    EXPECT_EQ(DisplaySettingsFromArgs(), 0);
    // Restarting timer 2 adds its 500 ms pause to the base time, 1000 + 500 = 1500, and clears the
    // stamp. Argument 5 = 1 finds timer 1 already running, so its base time stays 1000.
    ArgsBuilder().Int(6, 1).Int(5, 1).Int(7, 5);  // 5 is neither: left alone
    EXPECT_EQ(DisplaySettingsFromArgs(), 0);
    EXPECT_EQ(gScriptTimers[2].running, 1);
    EXPECT_EQ(gScriptTimers[2].baseTime, 1500u);
    EXPECT_EQ(gScriptTimers[2].stopStamp, 0u);
    for (int i : {0, 1, 3})
        EXPECT_EQ(gScriptTimers[i].baseTime, 1000u) << i;
}

}  // namespace display_mode_test
