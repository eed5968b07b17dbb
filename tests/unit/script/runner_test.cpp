// The runner: passes over the task tree, priorities, waits, the clock wrap,
// ended tasks, the program counter check and error locations.
#include <atomic>
#include <thread>

#include "core/input_state.h"
#include "core/window_records.h"
#include "platform/dialogs.h"
#include "platform/headless/headless.h"
#include "tests/unit/script/runner_fixture.h"

namespace runner_test {

class RunnerPassTest : public RunnerTest {
protected:
    // A task body at label name: count one in var and yield for a frame.
    static void Counter(ScriptBuilder &s, const char *name, uint16_t var)
    {
        s.Label(name);
        Add(s, var, 1);
        s.Command(104, {s.Arg(0, I(1))});
        s.Goto(name);
    }
};

TEST_F(RunnerPassTest, WaitFramesThreeSkipsTwoPasses)
{
    GameBuilder g = Game([](ScriptBuilder &) {}, [](ScriptBuilder &s) { Counter(s, "T", V_A); });
    ASSERT_EQ(LoadGame(g), 0);
    TaskObject *t = AddTask("T", 5, "T");
    ASSERT_NE(t, nullptr);
    // With waitFrames at 3 the first two passes skip the task and the third runs it, giving 0, 0,
    // 1, 2, 3.
    t->waitFrames = 3;
    const int64_t expected[] = {0, 0, 1, 2, 3};
    for (int64_t e : expected) {
        Pass();
        EXPECT_EQ(Int(V_A), e);
    }
    EXPECT_EQ(t->lastRunCycle, gScriptCycle);
    EXPECT_TRUE(gScriptErrors.empty());
}

TEST_F(RunnerPassTest, HigherPriorityFirstAndEqualPrioritiesLaterCreatedFirst)
{
    // Each task appends its id as a decimal digit of V_A, so the final number spells the run
    // order.
    auto append = [](ScriptBuilder &s, const char *name, int id) {
        s.Label(name);
        s.Assign(V(V_A), 0, Bin(Bin(V(V_A), I(10), '*'), I(id), '+'));
        s.Command(104, {s.Arg(0, I(1))});
        s.Goto(name);
    };
    GameBuilder g = Game([](ScriptBuilder &) {},
                         [&](ScriptBuilder &s) {
                             append(s, "T1", 1);
                             append(s, "T2", 2);
                             append(s, "T3", 3);
                             append(s, "T4", 4);
                         });
    ASSERT_EQ(LoadGame(g), 0);
    ASSERT_NE(AddTask("A", 5, "T1"), nullptr);
    ASSERT_NE(AddTask("B", 5, "T2"), nullptr);
    ASSERT_NE(AddTask("C", 7, "T3"), nullptr);
    TaskObject *d = AddTask("D", -1, "T4");
    ASSERT_NE(d, nullptr);
    d->runFlagB = 2;  // 1 AND 2 is 0: never runs
    Pass();
    // C at priority 7 runs first, then B before A because B was created later: 0*10+3=3, then 32,
    // then 321.
    EXPECT_EQ(Int(V_A), 321);
    EXPECT_TRUE(gScriptErrors.empty());
}

TEST_F(RunnerPassTest, WakeTimeSurvivesTheClockWrap)
{
    GameBuilder g = Game([](ScriptBuilder &) {},
                         [](ScriptBuilder &s) {
                             s.Label("T");
                             // Argument 1 sets a wake time 0x180 ticks ahead. From 0xFFFFFF00 that
                             // wraps past 2^32 to 0x80.
                             s.Command(104, {s.Arg(1, I(0x180))});
                             Set(s, V_A, I(1));
                             s.Command(104, {s.Arg(0, I(1000))});
                         });
    ASSERT_EQ(LoadGame(g), 0);
    PlatClockSetVirtualNow(0xFFFFFF00u);
    TaskObject *t = AddTask("T", 5, "T");
    ASSERT_NE(t, nullptr);
    Pass();
    EXPECT_EQ(t->wakeTime, 0x80u);
    Pass();  // the wake time lies after the wrap: not yet
    EXPECT_EQ(Int(V_A), 0);
    // The clock now stands at 0, then 0x7F, both still before 0x80, so the task stays asleep until
    // the last step reaches 0x80.
    PlatClockAdvance(0x100);  // now 0
    Pass();
    EXPECT_EQ(Int(V_A), 0);
    PlatClockAdvance(0x7F);
    Pass();
    EXPECT_EQ(Int(V_A), 0);
    PlatClockAdvance(1);
    Pass();
    EXPECT_EQ(Int(V_A), 1);
    // Waking clears the wake time back to 0.
    EXPECT_EQ(t->wakeTime, 0u);
}

TEST_F(RunnerPassTest, ReturnFromTheOutermostLevelEndsTheTask)
{
    GameBuilder g = Game([](ScriptBuilder &) {},
                         [](ScriptBuilder &s) {
                             s.Label("T");
                             Add(s, V_A, 1);
                             s.Return();
                         });
    ASSERT_EQ(LoadGame(g), 0);
    ASSERT_NE(AddTask("T", 5, "T"), nullptr);
    // The root holds the system task and T; after T returns from its outermost level, only the
    // system task is left.
    EXPECT_EQ(gTaskRoot->childCount, 2);
    Pass();
    Pass();
    EXPECT_EQ(Int(V_A), 1);
    EXPECT_EQ(gTaskRoot->childCount, 1);
    EXPECT_TRUE(gScriptErrors.empty());
}

TEST_F(RunnerPassTest, RerunPassSkipsTasksAboveTheScanKey)
{
    GameBuilder g = Game([](ScriptBuilder &) {},
                         [](ScriptBuilder &s) {
                             Counter(s, "HI", V_A);
                             Counter(s, "LO", V_B);
                         });
    ASSERT_EQ(LoadGame(g), 0);
    ASSERT_NE(AddTask("H", 50, "HI"), nullptr);
    ASSERT_NE(AddTask("L", 10, "LO"), nullptr);
    Pass();
    // H at priority 50 lies above the key and is skipped, while L at 10 runs. That gives A=1 and
    // B=2, and the pass resets the key to 0.
    gTaskScanKey = 20;  // as a run-now start at priority 20 leaves it
    Pass();
    EXPECT_EQ(Int(V_A), 1);
    EXPECT_EQ(Int(V_B), 2);
    EXPECT_EQ(gTaskScanKey, 0);
}

TEST_F(RunnerPassTest, ProgramCounterPastTheScriptIsAnError)
{
    GameBuilder g = Game([](ScriptBuilder &) {});
    ASSERT_EQ(LoadGame(g), 0);
    // A pc of 5000 lies past the end of the script; the pass reports kErrPcOutsideScript and asks
    // to quit.
    SystemTask()->pc = 5000;
    Pass();
    EXPECT_EQ(Codes(), std::vector<int>{kErrPcOutsideScript});
    EXPECT_TRUE(gQuitRequested);
}

TEST_F(RunnerPassTest, FatalErrorStopsThePass)
{
    GameBuilder g =
        Game([](ScriptBuilder &s) { s.Emit(17); }, [](ScriptBuilder &s) { Counter(s, "LO", V_B); });
    ASSERT_EQ(LoadGame(g), 0);
    ASSERT_NE(AddTask("L", 10, "LO"), nullptr);
    Pass();
    EXPECT_EQ(Codes(), std::vector<int>{900050});
    EXPECT_EQ(Int(V_B), 0);
}

TEST_F(RunnerPassTest, BadVariableNumberReportsTheScriptAndLine)
{
    GameBuilder g = Game([](ScriptBuilder &s) {
        s.line = 12;
        Set(s, V_A, I(1));
        s.Assign(V(V_B), 0, V(1500));  // line 13: above the variable count
    });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    ASSERT_EQ(Codes(), std::vector<int>{108010});
    // "[対象ファイル]\nmain.kts\n\n[場所]\n13 行目"
    const std::string where = "\x5b\x91\xce\x8f\xdb\x83\x74\x83\x40\x83\x43\x83\x8b\x5d\nmain.kts\n\n"
                              "\x5b\x8f\xea\x8f\x8a\x5d\n13\x20\x8d\x73\x96\xda";
    EXPECT_NE(gScriptErrors[0].text.find(where), std::string::npos) << gScriptErrors[0].text;
}

TEST_F(RunnerPassTest, CornerTestAsksOnceAllFourCornersWereVisited)
{
    // Three distinct corners set gCornerBits to 7. The centre point at 500,500 changes nothing.
    NoteCornerVisit(0, 0, 1920, 1080);
    NoteCornerVisit(0, 1079, 1920, 1080);
    NoteCornerVisit(1919, 0, 1920, 1080);
    NoteCornerVisit(500, 500, 1920, 1080);
    EXPECT_EQ(gCornerBits, 7);
    EXPECT_FALSE(gQuitRequested);
    PlatHeadlessReset();
    PlatHeadlessQueueAnswer(PLAT_IDNO);
    // The fourth corner asks once with a Yes/No box and clears the bits. A No answer leaves the
    // run going.
    NoteCornerVisit(1919, 1079, 1920, 1080);
    EXPECT_EQ(gCornerBits, 0);
    EXPECT_FALSE(gQuitRequested);
    ASSERT_EQ(PlatHeadlessBoxCount(), 1);
    HeadlessBox box;
    PlatHeadlessGetBox(0, &box);
    EXPECT_EQ(box.caption, "[\u30c7\u30d0\u30c3\u30b0\u6a5f\u80fd]");
    EXPECT_EQ(box.type & PLAT_MB_BUTTONS_MASK, (uint32_t)PLAT_MB_YESNO);
    for (int i = 0; i < 4; i++)
        NoteCornerVisit(i & 1 ? 1919 : 0, i & 2 ? 1079 : 0, 1920, 1080);
    EXPECT_TRUE(gQuitRequested);  // no answer queued: Yes
    PlatHeadlessReset();
}

TEST_F(RunnerPassTest, PausedInstructionRunsOnceTheWindowIsActiveAgain)
{
    GameBuilder g = Game([](ScriptBuilder &s) { Set(s, V_A, I(1)); });
    ASSERT_EQ(LoadGame(g), 0);
    WindowRecord window{};
    window.active = 1;
    WindowRecord *saved = gWindows[0];
    gWindows[0] = &window;
    uint8_t savedRun = gRunWhileInactive;
    gRunWhileInactive = 0;
    gRunning = 1;
    // Window 0 is active, so the paused instruction runs in this very pass and the pause flag is
    // cleared.
    gInactivePause = 1;  // the pause step ends the interval: window 0 is active
    Pass();
    EXPECT_EQ(Int(V_A), 1);
    EXPECT_EQ(gInactivePause.load(), 0);
    // A paused run that is ending leaves the task at once.
    window.active = 0;
    gInactivePause = 1;
    gRunning = 0;
    SystemTask()->pc = 0;
    SetNumberVarElement(V_A, 0, 0);
    Pass();
    EXPECT_EQ(Int(V_A), 0);
    gInactivePause = 0;
    gRunning = 0;
    gRunWhileInactive = savedRun;
    gWindows[0] = saved;
}

// A request made by another thread while a task runs an endless loop ends
// the turn: the runner tests the one flag every request raises before each
// instruction. A runner that missed it would run on until the budget, far
// beyond the point where the request was made.
std::atomic<int> sLoopReads;

// Read hook for system value 414. It counts each read and returns 1, so every loop turn adds one
// to V_A.
int64_t CountedRead(uint32_t, int64_t)
{
    sLoopReads++;
    return 1;
}

TEST_F(RunnerPassTest, EndlessLoopEndsOnRequestsFromAnotherThread)
{
    struct Request {
        const char *name;
        void (*raise)(void);
    };
    const Request requests[] = {
        {"quit", [] { gQuitRequested = 1; }},
        {"pause while the run is ending", [] { gInactivePause = 1; }},
    };
    const uint16_t kCounted = 414;
    GameBuilder g = Game([](ScriptBuilder &s) {
        // A loop count of -1 makes the loop endless. Only the budget or a request from another
        // thread ends the pass.
        s.Loop(I(-1));
        Set(s, V_A, Bin(V(V_A), Sys(kCounted, 0), '+'));
        s.EndLoop();
    });
    ASSERT_EQ(LoadGame(g), 0);
    SystemValueEntry savedValue = gSystemValues[kCounted];
    uint8_t savedRun = gRunWhileInactive, savedRunning = gRunning;
    // The read hook replaces the entry saved above, which is put back after the loop over
    // requests.
    RegisterSystemValue(kCounted, {CountedRead, nullptr, nullptr, nullptr});
    gRunWhileInactive = 0;
    gRunning = 0;
    const uint64_t kBudget = 200000000;  // two instructions a pass through the loop
    gDispatchBudget = kBudget;
    for (const Request &r : requests) {
        TaskObject *t = SystemTask();
        t->pc = 0;
        t->loopDepth = 0;
        SetNumberVarElement(V_A, 0, 0);
        sLoopReads = 0;
        // The other thread raises its request only after 1000 reads, so the task is surely inside
        // the loop when it does.
        std::thread other([&r] {
            while (sLoopReads < 1000)
                std::this_thread::yield();
            r.raise();
        });
        Pass();
        other.join();
        // The request came after 1000 turns, so V_A is at least 1000. Each turn costs two
        // instructions, so a runner that ran to the budget would reach kBudget/2.
        EXPECT_GE(Int(V_A), 1000) << r.name;
        EXPECT_LT(Int(V_A), (int64_t)kBudget / 2) << r.name;
        // The turn ended inside the loop, so one loop level is still open.
        EXPECT_EQ(t->loopDepth, 1) << r.name;
        // Both flags are cleared so the next request starts from a quiet state.
        gQuitRequested = 0;
        gInactivePause = 0;
    }
    gSystemValues[kCounted] = savedValue;
    gRunWhileInactive = savedRun;
    gRunning = savedRunning;
}

}  // namespace runner_test
