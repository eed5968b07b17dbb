// System values of the engine state: reads through scripts, the assignable
// ones, and indexes outside their tables.
#include <cstdio>

#include "core/input_state.h"
#include "core/window_events.h"
#include "platform/clock.h"
#include "tests/unit/script/runner_fixture.h"

namespace system_values_test {

// Every test loads a game built by Game and runs it with Pass. Scripts store what they read in
// V_ARR or V_T, and the test then checks those values against the host's own figures.
class SystemValuesTest : public RunnerTest {};

TEST_F(SystemValuesTest, ReadsThroughAScript)
{
    GameBuilder g = Game([](ScriptBuilder &s) {
        // Stores expression e in element i of V_ARR, so each read below lands in its own slot for
        // the checks after Pass.
        auto put = [&](int i, const ExprBuilder &e) {
            s.Assign(ExprBuilder().Open(V_ARR).Int(i).Close(), 0, e);
        };
        put(0, Sys(0, 0));       // year
        put(1, Sys(0, 16));      // no such field
        put(2, Sys(110, 0));     // the script cycle
        put(3, Sys(126, 0));     // tasks under the root
        put(4, Sys(1, 0));       // the clock
        put(5, Sys(144, 5000));  // key index outside the table
        put(6, Sys(67, 17));     // local outside 1..16
        // The last argument, ASM_TEXT, makes this a text assignment into V_T; this one is expected
        // to read back as "A".
        s.Assign(ExprBuilder().Open(V_T).Int(0).Close(), 0, ExprBuilder().Open(127).Int(65).Close(),
                 ASM_TEXT);
        s.Assign(ExprBuilder().Open(V_T).Int(1).Close(), 0, ExprBuilder().Open(125).Int(0).Close(), ASM_TEXT);
    });
    ASSERT_EQ(LoadGame(g), 0);
    // The year is read from the platform after loading, so the check at 37 compares against the
    // same local clock that the script read.
    PlatLocalTime now;
    PlatLocalTimeNow(&now);
    Pass();
    EXPECT_TRUE(gScriptErrors.empty());
    EXPECT_EQ(Int(V_ARR, 0), now.year);
    // An unknown field, a key index past the table and a local outside 1..16 all read as 0 with no
    // script error, as the empty gScriptErrors at 36 shows.
    EXPECT_EQ(Int(V_ARR, 1), 0);
    EXPECT_EQ(Int(V_ARR, 2), 1);
    EXPECT_EQ(Int(V_ARR, 3), 1);
    // This is an exact match with a clock read taken after the pass, so the value the script
    // stored must equal what PlatClockMs() gives here.
    EXPECT_EQ(Int(V_ARR, 4), (int64_t)PlatClockMs());
    EXPECT_EQ(Int(V_ARR, 5), 0);
    EXPECT_EQ(Int(V_ARR, 6), 0);
    EXPECT_EQ(Text(V_T, 0), "A");
    EXPECT_EQ(Text(V_T, 1), "SYSTEM");
}

TEST_F(SystemValuesTest, AssignableValuesAndRefusedOnes)
{
    GameBuilder g = Game([](ScriptBuilder &s) {
        s.Assign(Sys(410, 1), 0, I(5));
        s.Assign(ExprBuilder().Open(V_ARR).Int(0).Close(), 0, Sys(410, 1));
        s.Assign(Sys(145, 0), 0, I(66));
        s.Assign(Sys(144, 5000), 0, I(3));  // outside the key table: nothing
        s.Assign(Sys(129, 0), 0, ExprBuilder().Text("x"), ASM_TEXT);
        Set(s, V_A, I(1));
    });
    ASSERT_EQ(LoadGame(g), 0);
    // gKeyPressCounts and gWindowEvents are globals, so the count is saved here and both are put
    // back at 66 and 67 for the tests that follow.
    uint64_t saved = gKeyPressCounts[JoystickDirectionKey(1, 0)];
    Pass();
    EXPECT_EQ(Int(V_ARR, 0), 5);
    EXPECT_EQ(gKeyPressCounts[JoystickDirectionKey(1, 0)], 5u);
    EXPECT_EQ(gWindowEvents.lastKey, 66u);
    // The only error comes from the text assignment at 55; the out-of-table write at 54 adds none.
    // That error ends the turn, so the Set at 56 never runs and V_A stays 0.
    EXPECT_EQ(Codes(), std::vector<int>{101150});
    EXPECT_EQ(Int(V_A), 0);
    gKeyPressCounts[JoystickDirectionKey(1, 0)] = saved;
    gWindowEvents.lastKey = 0;
}

TEST_F(SystemValuesTest, CallFrameValuesStayInsideTheirCounts)
{
    GameBuilder g = Game(
        [](ScriptBuilder &s) {
            s.Call("F", {{ASM_INT, I(4).Bytes()}});
            s.Assign(ExprBuilder().Open(V_ARR).Int(0).Close(), 0, Sys(60, 1));
            s.Assign(ExprBuilder().Open(V_ARR).Int(1).Close(), 0, Sys(60, 2));
            s.Assign(ExprBuilder().Open(V_ARR).Int(2).Close(), 0, Sys(60, 3));  // not returned
            s.Assign(ExprBuilder().Open(V_ARR).Int(3).Close(), 0, Sys(60, 900));
        },
        [](ScriptBuilder &s) {
            s.Label("F");
            // The parameter passed as 4 becomes 14, and F returns it as the first value.
            s.Assign(Sys(53, 1), 1, I(10));  // parameter 1 += 10
            s.Assign(Sys(53, 2), 0, I(99));  // above the count: nothing
            s.Return({{ASM_INT, Sys(53, 1).Bytes()}, {ASM_INT, Sys(53, 2).Bytes()}});
        });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_TRUE(gScriptErrors.empty());
    // Slot 1 is 0 because the write at 83 did nothing and the read of parameter 2 gives 0. Slots 3
    // and 900 were never returned, so they also read as 0.
    EXPECT_EQ(Int(V_ARR, 0), 14);
    EXPECT_EQ(Int(V_ARR, 1), 0);
    EXPECT_EQ(Int(V_ARR, 2), 0);
    EXPECT_EQ(Int(V_ARR, 3), 0);
}

TEST_F(SystemValuesTest, MessageTextCanBeAssigned)
{
    GameBuilder g =
        Game([](ScriptBuilder &s) { s.Assign(Sys(122, 0), 0, ExprBuilder().Text("hello"), ASM_TEXT); });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_STREQ(gMessageText->text, "hello");
    // The assignment fills the text but leaves textLength at 0.
    EXPECT_EQ(gMessageText->textLength, 0u);
    EXPECT_TRUE(gScriptErrors.empty());
}

// Total memory is the kernel's own figure (/proc/meminfo says it in KiB);
// the available memory and the load agree with it.
TEST_F(SystemValuesTest, MemoryValuesReadTheSystemsFigures)
{
    GameBuilder g = Game([](ScriptBuilder &s) {
        for (int i = 0; i < 3; i++)
            s.Assign(ExprBuilder().Open(V_ARR).Int(i).Close(), 0, Sys(5 + i, 0));
    });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_TRUE(gScriptErrors.empty());
    long long totalKib = 0;
    FILE *f = fopen("/proc/meminfo", "r");
    ASSERT_NE(f, nullptr);
    // The pattern matches only if MemTotal is the first line of /proc/meminfo.
    ASSERT_EQ(fscanf(f, "MemTotal: %lld kB", &totalKib), 1);
    fclose(f);
    int64_t total = Int(V_ARR, 0), load = Int(V_ARR, 1), available = Int(V_ARR, 2);
    // KiB turned into bytes, for example 16000000 kB gives 16384000000.
    EXPECT_EQ(total, totalKib * 1024);
    EXPECT_GT(available, 0);
    EXPECT_LE(available, total);
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
    // Both reads are a moment apart: the load matches within a point or two.
    EXPECT_NEAR((double)load, (double)(total - available) * 100.0 / (double)total, 2.0);
}

}  // namespace system_values_test
