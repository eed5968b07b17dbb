// Small commands: exit and restart, frame rate, input switches, waits,
// script file facts, and the key-hold assignment.
#include "core/cursor.h"
#include "core/frame_state.h"
#include "core/input_state.h"
#include "core/process_state.h"
#include "script/commands/small_commands.h"
#include "tests/unit/script/runner_fixture.h"

namespace small_commands_test {

// Adds nothing to RunnerTest; each test builds its game with the inherited helpers, loads it and
// drives it pass by pass.
class SmallCommandsTest : public RunnerTest {};

TEST_F(SmallCommandsTest, ExitSetsTheQuitRequestAndTheRestartByte)
{
    struct Case {
        int given;
        int64_t value;
        uint8_t restart;
    };
    // Worked cases: no argument gives restart byte 0; 256 gives 0, 1 gives 1 and 0x1FF gives 0xFF,
    // so only the low eight bits of the given value reach gRestartRequested.
    const Case cases[] = {{0, 0, 0}, {1, 256, 0}, {1, 1, 1}, {1, 0x1FF, 0xFF}};
    for (const Case &c : cases) {
        GameBuilder g = Game([&](ScriptBuilder &s) {
            if (c.given)
                s.Command(13, {s.Arg(0, I(c.value))});
            else
                s.Command(13);
            Set(s, V_A, I(1));
        });
        ASSERT_EQ(LoadGame(g), 0);
        // Cleared before each pass so the expectation sees only what this exit wrote.
        gRestartRequested = 0;
        Pass();
        EXPECT_TRUE(gQuitRequested);
        EXPECT_EQ(gRestartRequested, c.restart) << c.value;
        EXPECT_EQ(Int(V_A), 0);  // the runner stops after the exit
        gRestartRequested = 0;
        // TearDown then SetUp gives the next case a fresh task tree and data set instead of the
        // state left by this one.
        TearDown();
        SetUp();
    }
}

TEST_F(SmallCommandsTest, FrameRateBelowOneIsRefused)
{
    GameBuilder g = Game([](ScriptBuilder &s) {
        // The first call sets 30 with argument 1 given as 0, which the expectations read as frame
        // skip off; the calls with 0, -60 and 4294967296 (2^32, past the uint32 range) must each
        // be refused without any error being reported, leaving 30.
        s.Command(28, {s.Arg(0, I(30)), s.Arg(1, I(0))});
        Set(s, V_A, I(1));
        s.Command(28, {s.Arg(0, I(0))});
        s.Command(28, {s.Arg(0, I(-60))});
        s.Command(28, {s.Arg(0, I(4294967296LL))});
    });
    ASSERT_EQ(LoadGame(g), 0);
    // Rate and skip are process-wide, so they are saved here and put back at the end for the tests
    // that follow.
    uint32_t savedRate = gFramesPerSecond, savedSkip = gFrameSkipEnabled;
    Pass();
    EXPECT_EQ(gFramesPerSecond, 30u);
    EXPECT_EQ(gFrameSkipEnabled, 0u);
    EXPECT_TRUE(gScriptErrors.empty());
    gFramesPerSecond = savedRate;
    gFrameSkipEnabled = savedSkip;
}

TEST_F(SmallCommandsTest, WaitChoosesFramesThenMillisecondsThenNothing)
{
    struct Case {
        int64_t frames, ms;
        uint32_t waitFrames, wakeTime;
        int64_t ranOn;  // the marker after the wait ran in the first pass
    };
    // Worked cases: with frames 2 only waitFrames is set and the 500 ms are ignored; with frames 0
    // the milliseconds set wakeTime instead; with both 0 nothing is set and the assignment after
    // the wait runs in the same pass.
    const Case cases[] = {{2, 500, 2, 0, 0}, {0, 500, 0, 1500, 0}, {0, 0, 0, 0, 1}};
    for (const Case &c : cases) {
        GameBuilder g = Game([&](ScriptBuilder &s) {
            s.Command(104, {s.Arg(0, I(c.frames)), s.Arg(1, I(c.ms))});
            Set(s, V_A, I(1));
        });
        ASSERT_EQ(LoadGame(g), 0);
        gDispatchBudget = 2;
        Pass();
        EXPECT_EQ(SystemTask()->waitFrames, c.waitFrames);
        EXPECT_EQ(SystemTask()->wakeTime, c.wakeTime);
        EXPECT_EQ(Int(V_A), c.ranOn);
        TearDown();
        SetUp();
    }
}

TEST_F(SmallCommandsTest, MouseSwitchHidesTheCursorOnceAndShowsItAgain)
{
    GameBuilder g = Game([](ScriptBuilder &s) {
        // Read against the expectations, argument 2 switches the mouse, 0 the keyboard and 1 the
        // joystick; the waits split the calls into three passes.
        s.Command(49, {s.Arg(2, I(0))});
        s.Command(104, {s.Arg(0, I(1))});
        s.Command(49, {s.Arg(2, I(0))});
        s.Command(104, {s.Arg(0, I(1))});
        s.Command(49, {s.Arg(0, I(0)), s.Arg(1, I(1)), s.Arg(2, I(1))});
    });
    ASSERT_EQ(LoadGame(g), 0);
    gMouseInputEnabled = 1;
    gKeyboardInputEnabled = 1;
    gJoystickInputEnabled = 0;
    gCursorState = {1, CURSOR_CHANGE_NONE};
    Pass();
    EXPECT_EQ(gCursorState.pendingChange, CURSOR_CHANGE_HIDE);
    EXPECT_EQ(gCursorState.shown, 0);
    // Cleared by hand so the second pass shows that a repeated hide raises no new change while the
    // cursor is already hidden.
    gCursorState.pendingChange = CURSOR_CHANGE_NONE;
    Pass();
    EXPECT_EQ(gCursorState.pendingChange, CURSOR_CHANGE_NONE);
    Pass();
    EXPECT_EQ(gCursorState.pendingChange, CURSOR_CHANGE_SHOW);
    EXPECT_EQ(gMouseInputEnabled, 1);
    EXPECT_EQ(gKeyboardInputEnabled, 0);
    EXPECT_EQ(gJoystickInputEnabled, 1);
    // Put back so later tests start with the same input switches and cursor as before.
    gKeyboardInputEnabled = 1;
    gJoystickInputEnabled = 0;
    gCursorState = {1, CURSOR_CHANGE_NONE};
}

TEST_F(SmallCommandsTest, ScriptFileInfoAnswersTheFirstQuestionGiven)
{
    // Adds argument 5, the element of V_ARR that receives the answer, to the question flags given.
    auto ask = [](ScriptBuilder &s, int element, std::vector<AsmArg> args) {
        args.push_back(s.Arg(5, ExprBuilder().Open(V_ARR).Int(element).Close()));
        s.Command(94, args);
    };
    GameBuilder g = Game([&](ScriptBuilder &s) {
        // Expected answers: element 0 gets 2; element 1 gets 77, the listValue of script 2
        // (second.kts); element 2 gets 0 because there is no script 3; flag 3 gives 0; and no flag
        // gives 0, which overwrites the 9 set before the pass.
        ask(s, 0, {s.Arg(1, I(1)), s.Arg(0, I(1))});
        ask(s, 1, {s.Arg(2, I(1)), s.Arg(4, I(2))});
        ask(s, 2, {s.Arg(2, I(1)), s.Arg(4, I(3))});
        ask(s, 3, {s.Arg(3, I(1))});
        ask(s, 4, {});
        // Script 2 names "second.kts"; scripts 0 and 3 give empty text, replacing the "old" set
        // below.
        s.Command(94, {s.Arg(0, I(1)), s.Arg(4, I(2)), s.Arg(5, ExprBuilder().Open(V_T).Int(0).Close())});
        s.Command(94, {s.Arg(0, I(1)), s.Arg(4, I(0)), s.Arg(5, ExprBuilder().Open(V_T).Int(1).Close())});
        s.Command(94, {s.Arg(0, I(1)), s.Arg(4, I(3)), s.Arg(5, ExprBuilder().Open(V_T).Int(2).Close())});
    });
    ScriptBuilder &second = g.AddScript("second.kts");
    second.listValue = 77;
    second.Command(104, {second.Arg(0, I(1))});
    ASSERT_EQ(LoadGame(g), 0);
    // Seeded before the pass so the expectations show the command clearing a destination that has
    // no answer.
    SetStringVarElement(V_T, 1, "old");
    SetStringVarElement(V_T, 2, "old");
    SetNumberVarElement(V_ARR, 4, 9);
    Pass();
    EXPECT_TRUE(gScriptErrors.empty());
    EXPECT_EQ(Int(V_ARR, 0), 2);
    EXPECT_EQ(Int(V_ARR, 1), 77);
    EXPECT_EQ(Int(V_ARR, 2), 0);
    EXPECT_EQ(Int(V_ARR, 3), 0);
    EXPECT_EQ(Int(V_ARR, 4), 0);
    EXPECT_EQ(Text(V_T, 0), "second.kts");
    EXPECT_EQ(Text(V_T, 1), "");
    EXPECT_EQ(Text(V_T, 2), "");
}

TEST_F(SmallCommandsTest, KeyHoldCountFollowsTheKeyState)
{
    struct Case {
        int down;
        int64_t value, expected;
    };
    // With the key up, a positive count becomes 0 while 0 and negatives are kept; with the key
    // down, a positive count is kept while negatives and 0 become 0.
    const Case cases[] = {{0, 5, 0}, {0, -3, -3}, {0, 0, 0}, {1, 7, 7}, {1, -2, 0}, {1, 0, 0}};
    for (const Case &c : cases) {
        // Bit 0x80 in gKeyDown is what marks the key as down here.
        gKeyDown[65] = c.down ? 0x80 : 0;
        // 99 is stored first, so each expectation shows a value the call actually wrote.
        gKeyHoldCounts[65] = 99;
        EXPECT_EQ(SetKeyHoldCount(65, c.value), 0);
        EXPECT_EQ(gKeyHoldCounts[65], c.expected) << c.down << " " << c.value;
    }
    gKeyDown[65] = 0;
    gKeyHoldCounts[65] = 0;
    // Both keys are outside the range the call accepts, so it returns -1.
    EXPECT_EQ(SetKeyHoldCount(1024, 5), -1);
    EXPECT_EQ(SetKeyHoldCount(-1, 5), -1);
}

}  // namespace small_commands_test
