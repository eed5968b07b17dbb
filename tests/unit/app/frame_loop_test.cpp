// Frame pacing on the virtual clock, the frame step's order and exits, and
// the main loop's ways to an end (also with the logic thread).
#include <gtest/gtest.h>

#include <vector>

#include "app/frame_loop.h"
#include "app/shutdown.h"
#include "app/window_create.h"
#include "core/engine_lock.h"
#include "core/errors.h"
#include "core/process_state.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "tests/unit/app/window_test_fixture.h"

namespace frame_loop_test {

struct FrameLoopTest : WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        ResetFrameLoopState();
        ResetErrorState();
        gFrameHooks = FrameStepHooks{};
        gFrameClock.frameStart = PlatClockMs();
        if (!gEngineLock) {
            gEngineLock = PlatLockCreate();
        }
    }
    void TearDown() override
    {
        gFrameHooks = FrameStepHooks{};
        ResetFrameLoopState();
        ResetErrorState();
        WindowFixture::TearDown();
    }
};

std::vector<uint32_t> Periods(int frames)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < frames; i++) {
        uint32_t before = PlatClockMs();
        EXPECT_EQ(PaceFrame(), 0);
        out.push_back(PlatClockMs() - before);
    }
    return out;
}

TEST_F(FrameLoopTest, PeriodsCarryTheFractionOfAMillisecond)
{
    std::vector<uint32_t> want = {16, 17, 16, 17, 17, 16, 17, 17, 16};
    EXPECT_EQ(Periods(9), want);

    struct Case {
        uint32_t fps;
        int frames;
        uint32_t total;
    } cases[] = {
        {1, 3, 3000},
        // The step is 65,536,000 / fps rounded down: a second of frames comes
        // to just under 1000 ms.
        {144, 144, 999},
        {60, 60, 999},
        {60, 600, 9999},
        {0, 2, 2000},  // no frame rate: taken as 1 per second, never a division by 0
    };
    for (const Case &c : cases) {
        ResetFrameLoopState();
        gFramesPerSecond = c.fps;
        gFrameClock.frameStart = PlatClockMs();
        uint32_t sum = 0;
        for (uint32_t p : Periods(c.frames)) {
            sum += p;
        }
        EXPECT_EQ(sum, c.total) << c.fps;
    }
}

TEST_F(FrameLoopTest, LateFramesSkipOnlyBetweenThreePeriodsAnd250Ms)
{
    struct Case {
        uint32_t lag;
        uint32_t skipEnabled;
        int want;
    } cases[] = {
        {15, 1, 0},  {47, 1, 0}, {48, 1, 1}, {64, 1, 1},  {249, 1, 1}, {250, 1, 0},
        {300, 1, 0}, {32, 1, 0}, {64, 0, 0}, {249, 0, 0}, {64, 2, 0},  {64, 3, 1},
    };
    for (const Case &c : cases) {
        ResetFrameLoopState();
        gFrameSkipEnabled = c.skipEnabled;
        uint32_t now = PlatClockMs();
        gFrameClock.frameStart = now - 16 - c.lag;  // the first period at 60 fps is 16
        EXPECT_EQ(PaceFrame(), c.want) << "lag " << c.lag << " skip " << c.skipEnabled;
        EXPECT_EQ(PlatClockMs(), now) << "a late frame does not sleep";
        // The schedule resumes one period on (now - lag), or at now after a stall.
        uint32_t lag = c.lag >= 250 ? 0 : c.lag;
        EXPECT_EQ(gFrameClock.frameStart, now - lag) << c.lag;
        EXPECT_EQ(gFrameClock.now, now);
    }
}

TEST_F(FrameLoopTest, LateFrameIsCaughtUpByTheFramesThatFollow)
{
    uint32_t now = PlatClockMs();
    gFrameClock.frameStart = now - 16 - 20;  // 20 ms late
    EXPECT_EQ(PaceFrame(), 0);
    // 17 ms period, 20 ms behind: late again by 3 ms, no sleep.
    EXPECT_EQ(PaceFrame(), 0);
    EXPECT_EQ(PlatClockMs(), now);
    // Now 3 ms behind a 16 ms period: it sleeps the rest.
    EXPECT_EQ(PaceFrame(), 0);
    EXPECT_EQ(PlatClockMs(), now + 16 - 3);
}

int gTaskRuns;
uint64_t gCycles[4];
int RerunOnce()
{
    gCycles[gTaskRuns++] = gScriptCycle;
    if (gTaskRuns == 1) {
        gTaskRerun = 1;
    }
    return 0;
}
int gRenders, gPresents;
int RenderFailsOnWindow2(int w)
{
    gRenders++;
    return w == 2 ? 1 : 0;
}
int Present(int)
{
    gPresents++;
    return 0;
}

TEST_F(FrameLoopTest, FrameStepRerunsHaltAndExits)
{
    gTaskRuns = 0;
    gFrameHooks.runTaskTree = RerunOnce;
    EXPECT_EQ(StepFrame(), 0);
    EXPECT_EQ(gTaskRuns, 2);
    EXPECT_EQ(gFrameCount, 1u);
    EXPECT_NE(gCycles[0], gCycles[1]);

    // Halted by the quit confirmation box: counted, nothing else.
    gFrameStepHalted = 1;
    EXPECT_EQ(StepFrame(), 0);
    EXPECT_EQ(gFrameCount, 2u);
    EXPECT_EQ(gTaskRuns, 2);
    gFrameStepHalted = 0;

    // A render failure ends the step before anything is presented.
    gRenders = gPresents = 0;
    gFrameHooks.runTaskTree = nullptr;
    gFrameHooks.renderWindow = RenderFailsOnWindow2;
    gFrameHooks.presentWindow = Present;
    EXPECT_EQ(StepFrame(), 1);
    EXPECT_EQ(gRenders, 3);
    EXPECT_EQ(gPresents, 0);

    // A set quit request ends the step before the tasks run.
    gFrameHooks.renderWindow = nullptr;
    gFrameHooks.runTaskTree = RerunOnce;
    gTaskRuns = 0;
    gQuitRequested = 1;
    EXPECT_EQ(StepFrame(), 1);
    EXPECT_EQ(gTaskRuns, 0);
}

TEST_F(FrameLoopTest, ContextMenuPostsExactlyOneCommandAlsoWhenDismissed)
{
    gPopupMenuRequest = {1, 10, 20};
    EXPECT_EQ(StepFrame(), 0);
    EXPECT_EQ(gPopupMenuRequest.menuSet, 0);
    int commands = 0;
    PlatMessage m;
    while (PlatPeekMessage(&m, 1)) {
        if (m.message == PLAT_MSG_COMMAND) {
            commands++;
            EXPECT_EQ(m.wParam, 0u);
        }
    }
    EXPECT_EQ(commands, 1);
}

int gFatalAtFrame;
int ReportFatalAtFrame()
{
    if ((int)gFrameCount == gFatalAtFrame) {
        ReportErrorNoArgs(555100, 1);
    }
    return 0;
}

TEST_F(FrameLoopTest, FatalErrorDuringFramesEndsTheLoop)
{
    ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    gFatalAtFrame = 3;
    gFrameHooks.runTaskTree = ReportFatalAtFrame;
    EXPECT_EQ(RunMainLoop(), 0);
    EXPECT_EQ(gFrameCount, 3u);
    EXPECT_EQ(gRunning.load(), 0);
    EXPECT_FALSE(PlatWindowExists(0));

    // Shutdown then runs its steps in order, the quit request set again first.
    PlatReleaseLogClear();
    gQuitRequested = 0;
    ShutdownEngine();
    // (Subsystems may log their own releases between the steps.)
    int next = 0;
    for (int i = 0; i < PlatReleaseLogCount() && next < kShutdownStepCount; i++) {
        if (PlatReleaseLogAt(i) == gShutdownSteps[next].name) {
            next++;
        }
    }
    EXPECT_EQ(next, kShutdownStepCount);
    EXPECT_EQ(gQuitRequested.load(), 1);
    ASSERT_EQ(CreateWindowRecords(), 0);
}

TEST_F(FrameLoopTest, QuitRequestRaisedOutsideTheFrameStepStillEndsTheLoop)
{
    // With window 0, as a window procedure's fatal error would leave it.
    ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    gQuitRequested = 1;
    EXPECT_EQ(RunMainLoop(), 0);
    EXPECT_EQ(gFrameCount, 0u);
    EXPECT_FALSE(PlatWindowExists(0));

    // Without any window (start-up set it before window 0 existed).
    ResetFrameLoopState();
    DestroyWindowRecords();
    ASSERT_EQ(CreateWindowRecords(), 0);
    gQuitRequested = 1;
    EXPECT_EQ(RunMainLoop(), 0);

    // From the system (a signal): closed without the confirmation box that
    // the close button of a window in confirm mode asks for.
    ResetFrameLoopState();
    ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    gWindows[0]->closeMode = CLOSE_MODE_CONFIRM;
    int boxes = PlatHeadlessBoxCount();
    RequestSystemClose();
    EXPECT_EQ(RunMainLoop(), 0);
    EXPECT_FALSE(PlatWindowExists(0));
    EXPECT_EQ(PlatHeadlessBoxCount(), boxes);
}

int gStopAtFrame;
int StopAtFrame() { return (int)gFrameCount >= gStopAtFrame ? 1 : 0; }

TEST_F(FrameLoopTest, LogicThreadRunsTheFramesAndHandsOverToThePump)
{
    ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    gLogicThreadMode = 1;
    gStopAtFrame = 200;
    gFrameHooks.runTaskTree = StopAtFrame;
    ASSERT_EQ(StartLogicThread(), 0);
    EXPECT_EQ(RunMainLoop(), 0);
    while (gLogicThreadState.load() != 9) {
        PlatSleepMs(1);
    }
    JoinLogicThread();
    EXPECT_EQ(gFrameCount, 200u);
    EXPECT_FALSE(PlatWindowExists(0));
}

}  // namespace frame_loop_test
