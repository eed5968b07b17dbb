// Flash: the commands over the host window (an overlay of window 0) and
// the control host, absent as on this system or a scripted one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/display_state.h"
#include "core/error_codes.h"
#include "core/frame_state.h"
#include "core/window_records.h"
#include "media/movie/flash.h"
#include "platform/headless/headless.h"
#include "platform/overlay.h"
#include "tests/support/decoded_args.h"
#include "tests/support/error_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_variables.h"

namespace flash_test {

// A scripted control host: what the commands asked of it.
struct FakeHost {
    // What the fake host reports: the frame count given by create, and the playing flag and
    // current frame returned by the queries.
    std::vector<std::string> calls;
    int32_t frames = 120;
    int playing = 1;
    int32_t frame = 17;
};
// A global, because the host callbacks are plain functions with no user pointer.
FakeHost gFake;

int FakeCreate(int overlay, const char *path, int32_t *frames)
{
    // The log records "1" when an overlay index of 0 or more is passed. Every control created gets
    // handle 5, which is why "release 5" appears in ScriptedHostSeesTheCommands.
    gFake.calls.push_back("create " + std::to_string(overlay >= 0) + " " + path);
    *frames = gFake.frames;
    return 5;
}
void FakeRelease(int control) { gFake.calls.push_back("release " + std::to_string(control)); }
int FakePlaying(int) { return gFake.playing; }
int32_t FakeFrame(int) { return gFake.frame; }
int FakeVariable(int, const char *name, std::string *value)
{
    // Answers "12" for any name, yet the engine's variable query still stores 0, as the scripted
    // test checks.
    gFake.calls.push_back(std::string("variable ") + name);
    *value = "12";
    return 0;
}
const FlashHostOps kFakeOps = {FakeCreate, FakeRelease, FakePlaying, FakeFrame, FakeVariable};

// A headless window of 1700 x 1300, with a game record of 800 x 600, a back buffer of 1600 x 1200
// and a client offset of 50. No control host is set, and variable 1000 is an integer while 1001 is
// text.
class FlashTest : public ::testing::Test {
protected:
    WorkFolder dir_;
    WindowRecord rec_ = {};

    void SetUp() override
    {
        CaptureErrors();
        PlatHeadlessReset();
        PlatWindowDesc d{0, "w", 1700, 1300, 0, 0, 0};
        ASSERT_EQ(PlatWindowCreate(&d), 0);
        rec_.width = 800;
        rec_.height = 600;
        rec_.hwnd = 1;
        gWindows[0] = &rec_;
        gBackBufferSize = {1600, 1200};
        gClientSize = {1700, 1300};
        gClientOffset = {50, 50};
        gQuitRequested = 0;
        gFake = FakeHost{};
        FlashSetHost(nullptr);
        ResetFlashState();
        DeclareTestVariables({VAR_INT, VAR_TEXT});
        // Written in the working folder as "intro.swf". Open passes "Intro.SWF", and the name kept
        // is "intro.swf".
        std::ofstream("intro.swf", std::ios::binary) << "FWS";
    }
    void TearDown() override
    {
        ResetFlashState();
        FlashSetHost(nullptr);
        gWindows[0] = nullptr;
        PlatHeadlessReset();
        FreeVariables();
        gQuitRequested = 0;
        ResetErrorState();
    }
    static int64_t Query(int id, uint32_t var = 1000)
    {
        // Setting the query's argument to 1 selects it, and the answer goes into element 0 of the
        // given variable. The helper always reads the answer back from variable 1000.
        ArgsBuilder().Int(id, 1).Ref(9, var, 0);
        EXPECT_EQ(FlashVariableFromArgs(), 0);
        return gVariables[1000]->intElements[0];
    }
    static void Open(int play, int number = 0)
    {
        // The movie name, the play flag, a size of 400 x 300 in arguments 4 and 5, and a number in
        // argument 6 that query 7 returns later.
        ArgsBuilder().Text(0, "Intro.SWF").Int(1, play).Int(4, 400).Int(5, 300).Int(6, number);
        ASSERT_EQ(FlashOpenFromArgs(), 0);
    }
};

TEST_F(FlashTest, OpenWithoutPlayOnlyRecords)
{
    Open(0);
    // When play is 0, the name and size are only stored: no overlay is made and the window stays
    // closed.
    EXPECT_EQ(PlatOverlayLiveCount(), 0);
    EXPECT_EQ(gFlashWindow.open, 0);
    EXPECT_EQ(std::string(gFlashWindow.movieName), "intro.swf");
    EXPECT_EQ(Query(4), 400);
    EXPECT_TRUE(gCapturedErrors.boxes.empty());
}

TEST_F(FlashTest, WithoutAHostTheBoxShowsOncePerRunAndTheWindowStays)
{
    Open(1, 9);
    ASSERT_EQ(gCapturedErrors.boxes.size(), 1u);
    EXPECT_EQ(gCapturedErrors.boxes[0],
              "ATL.DLL\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82"
              "\xB5\x82\xBD\x81"
              "B");
    EXPECT_EQ(Query(8), 0);  // frame count
    EXPECT_EQ(Query(7), 9);  // the kept number
    EXPECT_EQ(Query(0), 0);
    // The host window: 800x600 at the picture offset, showing nothing.
    int window = -1;
    PlatRect r{};
    // Without a host, the overlay takes the game record's 800 x 600 at the client offset of (50,
    // 50), and nothing is ever drawn into it.
    ASSERT_EQ(PlatOverlayGetRect(gFlashWindow.hostWindow, &window, &r), 0);
    EXPECT_EQ(window, 0);
    EXPECT_EQ(r.x, 50);
    EXPECT_EQ(r.y, 50);
    EXPECT_EQ(r.w, 800);
    EXPECT_EQ(r.h, 600);
    EXPECT_EQ(PlatOverlayDrawnCount(0), 0);
    ArgsBuilder();
    ASSERT_EQ(FlashCloseFromArgs(), 0);
    EXPECT_EQ(PlatOverlayLiveCount(), 0);
    // The second open in the same run adds no box, although the first one has been closed.
    Open(1);
    EXPECT_EQ(gCapturedErrors.boxes.size(), 1u);  // once per run
}

TEST_F(FlashTest, ClosedQueriesReadZeroAndATextVariableIsAnError)
{
    // Seeding the variable with 5 shows that each closed query really writes 0, rather than
    // leaving the old value in place.
    gVariables[1000]->intElements[0] = 5;
    for (int id : {6, 7, 8})
        EXPECT_EQ(Query(id), 0) << id;
    EXPECT_TRUE(gCapturedErrors.codes.empty());
    // Storing the result in text variable 1001 raises kErrAssignType and requests a quit.
    ArgsBuilder().Int(8, 1).Ref(9, 1001, 0);
    FlashVariableFromArgs();
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{kErrAssignType});
    EXPECT_NE(gQuitRequested.load(), 0);
}

TEST_F(FlashTest, MissingFileIsAFatalError)
{
    ArgsBuilder().Text(0, "none.swf").Int(1, 1);
    EXPECT_EQ(FlashOpenFromArgs(), -1);
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{kErrFileMissing});
    EXPECT_NE(gQuitRequested.load(), 0);
    EXPECT_EQ(PlatOverlayLiveCount(), 0);
}

TEST_F(FlashTest, ScriptedHostSeesTheCommands)
{
    FlashSetHost(&kFakeOps);
    Open(1, 3);
    EXPECT_TRUE(gCapturedErrors.boxes.empty());
    // Query 8 gives the host's frame count of 120, query 6 its current frame of 17, and query 0
    // its playing flag.
    EXPECT_EQ(Query(8), 120);
    EXPECT_EQ(Query(6), 17);
    EXPECT_EQ(Query(0), 1);
    EXPECT_EQ(Query(1), 0);  // the variable query always gives 0, after its box
    EXPECT_EQ(gCapturedErrors.boxes.size(), 1u);
    EXPECT_EQ(gFlashHost.controlCount, 1);
    // A second open without a close makes a second window and control.
    Open(1);
    EXPECT_EQ(gFlashHost.controlCount, 2);
    EXPECT_EQ(PlatOverlayLiveCount(), 2);
    ArgsBuilder();
    ASSERT_EQ(FlashCloseFromArgs(), 0);
    EXPECT_EQ(gFlashHost.controlCount, 1);
    std::vector<std::string> want = {"create 1 intro.swf", "variable kotavu", "create 1 intro.swf",
                                     "release 5"};
    EXPECT_EQ(gFake.calls, want);
    // After the close, the frame query reads 0.
    EXPECT_EQ(Query(6), 0);
}

TEST_F(FlashTest, ResizeMovesTheHostWindow)
{
    Open(1);
    gClientSize = {1000, 800};
    gBackBufferSize = {800, 600};
    // The client is now 1000 x 800 and the back buffer 800 x 600. The host window is expected at
    // (100, 100) with a size of 400 x 300.
    RepositionFlashHostWindow(1000.0 / 800, 800.0 / 600);
    PlatRect r{};
    ASSERT_EQ(PlatOverlayGetRect(gFlashWindow.hostWindow, nullptr, &r), 0);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 100);
    EXPECT_EQ(r.w, 400);
    EXPECT_EQ(r.h, 300);
    // With no game size in the record, a repositioning at scale 1 leaves the size at 400 x 300.
    rec_.width = rec_.height = 0;  // no game size: the plain values
    RepositionFlashHostWindow(1.0, 1.0);
    ASSERT_EQ(PlatOverlayGetRect(gFlashWindow.hostWindow, nullptr, &r), 0);
    EXPECT_EQ(r.w, 400);
    EXPECT_EQ(r.h, 300);
}

}  // namespace flash_test
