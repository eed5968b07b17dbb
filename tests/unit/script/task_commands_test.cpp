// The task commands and the task state text: priorities of new and existing
// tasks, ending tasks, the facts a task gives, and the state text written
// and read back.
#include "script/commands/task_commands.h"
#include "script/task_state.h"
#include "tests/unit/script/runner_fixture.h"

namespace task_commands_test {

// Fixture for the task commands. It adds a text for each error code these tests expect, and
// helpers that build the name and label arguments and find a task by its path.
class TaskCommandsTest : public RunnerTest {
protected:
    static GameBuilder TaskGame(const std::function<void(ScriptBuilder &)> &body,
                                const std::function<void(ScriptBuilder &)> &extra = nullptr)
    {
        GameBuilder g = Game(body, extra);
        // Each code gets a text with two %s slots, so a raised error can be formatted.
        for (int code : {900000, 101140, 101293, 101400, 101420, 102130})
            g.errorTexts.push_back({(uint32_t)code, "error %s %s"});
        return g;
    }

    // The task name is argument 0 and is always passed as text.
    static AsmArg Name(ScriptBuilder &s, const std::string &name)
    {
        return s.Arg(0, ExprBuilder().Text(name), ASM_TEXT);
    }
    static AsmArg Label(ScriptBuilder &s, const std::string &label)
    {
        return s.Arg(34, ExprBuilder().Text(label), ASM_TEXT);
    }
    // Returns null when no task by that path exists under gTaskRoot; later tests use this to check
    // that a task has ended.
    static ObjectNode *Task(const char *name) { return FindObjectByPath(gTaskRoot, name, LookupObject); }
};

TEST_F(TaskCommandsTest, PrioritiesOfNewAndExistingTasks)
{
    GameBuilder g = TaskGame(
        [](ScriptBuilder &s) {
            s.Command(95, {Name(s, "plain"), Label(s, "WORKER")});
            s.Command(95, {Name(s, "ranked"), Label(s, "WORKER"), s.Arg(3, I(7))});
            // The fourth Arg value picks how an existing task's priority changes. Mode 2
            // subtracts, and 7 - 50 = -43 is raised to 1.
            s.Command(95, {Name(s, "ranked"), s.Arg(3, I(50), ASM_INT, 2)});  // 7 - 50 is held at 1
            s.Command(95, {Name(s, "scaled"), Label(s, "WORKER"), s.Arg(3, I(4))});
            // Mode 3 multiplies: 4 * 3 = 12. The divide by 0 at 174 then leaves the 12 in place.
            s.Command(95, {Name(s, "scaled"), s.Arg(3, I(3), ASM_INT, 3)});
            s.Command(95, {Name(s, "scaled"), s.Arg(3, I(0), ASM_INT, 4)});  // divisor 0: unchanged
            s.Command(95, {Name(s, "now"), Label(s, "WORKER"), s.Arg(3, I(9)), s.Arg(37, I(1))});
            s.Command(95, {Name(s, "locals"), Label(s, "WORKER"), s.Arg(4, I(5)), s.Arg(14, I(2))});
        },
        [](ScriptBuilder &s) {
            s.Label("WORKER");
            Halt(s);
        });
    ASSERT_EQ(LoadGame(g), 0);
    gDispatchBudget = 20;
    Pass();
    EXPECT_TRUE(gScriptErrors.empty()) << ::testing::PrintToString(Codes());
    ASSERT_TRUE(Task("plain") && Task("ranked") && Task("scaled") && Task("now") && Task("locals"));
    // A task started without a priority gets sortKey -1.
    EXPECT_EQ(Task("plain")->sortKey, -1);
    EXPECT_EQ(Task("ranked")->sortKey, 1);
    EXPECT_EQ(Task("scaled")->sortKey, 12);
    EXPECT_EQ(Task("now")->sortKey, -1);  // run now takes no priority of its own
    // The run-now priority of 9 lands in gTaskScanKey, not in the task's own sortKey.
    EXPECT_EQ(gTaskScanKey, 9);
    TaskObject *locals = (TaskObject *)Task("locals")->payload;
    // Argument 4 fills integer local 1 and argument 14 fills float local 1. The new task's pc
    // still sits at the WORKER label.
    EXPECT_EQ(locals->intLocals[1], 5);
    EXPECT_EQ(locals->floatLocals[1], 2.0);
    int32_t worker = FindLabelByName("WORKER", 6);
    EXPECT_EQ(locals->pc, gLabels[worker]->pc);
    EXPECT_EQ(TaskStartPriority(0, 0, 2, 10), 1);
    // Only the low 32 bits of the second value count, so (1 << 32) + 5 acts as 5 and the result is
    // 1 + 5 = 6.
    EXPECT_EQ(TaskStartPriority(1, ((int64_t)1 << 32) + 5, 1, 1), 6);  // the low 32 bits
}

TEST_F(TaskCommandsTest, StartingOrEndingWhatDoesNotExist)
{
    struct Case {
        const char *what;
        std::function<void(ScriptBuilder &)> command;
        int code;
    };
    // Each case must raise exactly its one code. V_A staying 0 shows that the error ends the turn
    // before the Set.
    const Case cases[] = {
        {"start without a label", [](ScriptBuilder &s) { s.Command(95, {Name(s, "ghost")}); }, 101400},
        {"start a group path",
         [](ScriptBuilder &s) {
             // A name ending in '/' is a group path, and starting a task there is refused with
             // 101293.
             s.Command(95, {Name(s, "g/"), Label(s, "W")});
         },
         101293},
        {"end a missing task", [](ScriptBuilder &s) { s.Command(96, {Name(s, "ghost")}); }, 101400},
        {"end SYSTEM by name", [](ScriptBuilder &s) { s.Command(96, {Name(s, "SYSTEM")}); }, 101420},
        {"SYSTEM ends itself", [](ScriptBuilder &s) { s.Command(96); }, 101420},
    };
    for (const Case &c : cases) {
        GameBuilder g = TaskGame([&](ScriptBuilder &s) {
            c.command(s);
            Set(s, V_A, I(1));
        });
        ASSERT_EQ(LoadGame(g), 0);
        Pass();
        EXPECT_EQ(Codes(), std::vector<int>{c.code}) << c.what;
        EXPECT_EQ(Int(V_A), 0) << c.what;
        // Each case runs on a fresh fixture. TEST_F calls SetUp and TearDown only once around the
        // whole test, so the loop calls them by hand.
        TearDown();
        SetUp();
    }
}

TEST_F(TaskCommandsTest, EndingAnotherTaskGoesOnEndingYourselfStops)
{
    GameBuilder g = TaskGame(
        [](ScriptBuilder &s) {
            s.Command(95, {Name(s, "other"), Label(s, "OTHER"), s.Arg(3, I(200))});
            s.Command(95, {Name(s, "self"), Label(s, "SELF"), s.Arg(3, I(300))});
            // Ending another task lets SYSTEM go on, so V_A becomes 1.
            s.Command(96, {Name(s, "other")});
            Set(s, V_A, I(1));
        },
        [](ScriptBuilder &s) {
            s.Label("OTHER");
            Halt(s);
            s.Label("SELF");
            // Ending itself stops the task at once, so the Set of V_B at 247 never runs.
            s.Command(96, {Name(s, "self")});
            Set(s, V_B, I(1));
            Halt(s);
        });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();  // SYSTEM starts both and ends "other"
    Pass();  // "self" ends itself by name
    EXPECT_TRUE(gScriptErrors.empty()) << ::testing::PrintToString(Codes());
    EXPECT_EQ(Int(V_A), 1);
    EXPECT_EQ(Int(V_B), 0);
    EXPECT_EQ(Task("other"), nullptr);
    EXPECT_EQ(Task("self"), nullptr);
}

// A pass takes tasks by place, from the last to the first. When a turn
// starts, ends or moves tasks, the next place counts in the list as it is
// now: a task moved or started ahead of the running one shifts which task
// the remaining places hold (a task that ran is waiting when its place
// comes again).
TEST_F(TaskCommandsTest, APassTakesTasksByPlaceWhenATurnChangesThem)
{
    // Each task runs V_A = V_A * 10 + id, so places 4, 3, 2 and 1 running in turn give 4321.
    struct Case {
        const char *what;
        std::function<void(ScriptBuilder &)> action;  // run by C, after it counts itself
        int64_t order;                                // the ids in the order they ran
        bool dEnded;
    };
    // Traces with A..D in places 0..3. A start with priority 0 makes the list X,A,B,C,D, so place
    // 1 holds A and place 0 holds X, giving 4319. Moving D to the front gives D,A,B,C: place 1 is
    // A, and D in place 0 has already run, giving 431. Ending D gives A,B,C, and places 1 and 0
    // still give 21.
    const Case cases[] = {
        {"nothing changes", [](ScriptBuilder &) {}, 4321, false},
        {"a task starts before every place",
         [](ScriptBuilder &s) {
             s.Command(95, {Name(s, "X"), Label(s, "X"), s.Arg(3, I(0))});
         },
         4319, false},
        {"a task starts after every place",
         [](ScriptBuilder &s) {
             s.Command(95, {Name(s, "X"), Label(s, "X"), s.Arg(3, I(50))});
         },
         4321, false},
        {"a task that ran moves to the front",
         [](ScriptBuilder &s) {
             s.Command(95, {Name(s, "D"), s.Arg(3, I(0))});
         },
         431, false},
        {"a task that ran ends", [](ScriptBuilder &s) { s.Command(96, {Name(s, "D")}); }, 4321, true},
    };
    for (const Case &c : cases) {
        auto counted = [](ScriptBuilder &s, const char *label, int id,
                          const std::function<void(ScriptBuilder &)> &action) {
            s.Label(label);
            s.Assign(V(V_A), 0, Bin(Bin(V(V_A), I(10), '*'), I(id), '+'));
            if (action)
                action(s);
            Halt(s);
        };
        GameBuilder g = TaskGame([](ScriptBuilder &) {},
                                 [&](ScriptBuilder &s) {
                                     counted(s, "T1", 1, nullptr);
                                     counted(s, "T2", 2, nullptr);
                                     counted(s, "T3", 3, c.action);
                                     counted(s, "T4", 4, nullptr);
                                     counted(s, "X", 9, nullptr);
                                 });
        ASSERT_EQ(LoadGame(g), 0);
        Pass();  // SYSTEM goes to its wait
        const char *names[] = {"A", "B", "C", "D"};
        const char *labels[] = {"T1", "T2", "T3", "T4"};
        for (int i = 0; i < 4; i++)
            ASSERT_NE(AddTask(names[i], i + 1, labels[i]), nullptr) << c.what;
        Pass();
        EXPECT_TRUE(gScriptErrors.empty()) << c.what << ::testing::PrintToString(Codes());
        EXPECT_EQ(Int(V_A), c.order) << c.what;
        EXPECT_EQ(Task("D") == nullptr, c.dEnded) << c.what;
        TearDown();
        SetUp();
    }
}

TEST_F(TaskCommandsTest, InfoOfATaskAndOfAMissingOne)
{
    GameBuilder g = TaskGame([](ScriptBuilder &s) {
        s.Assign(ExprBuilder().Open(V_T).Int(1).Close(), 0, ExprBuilder().Text("x"), ASM_TEXT);
        Set(s, V_B, I(5));
        // With no name the command asks about the running task. Argument 2 asks whether it exists,
        // giving 1; for the missing "ghost" at 330 the target is cleared from 5 to 0.
        s.Command(97, {s.Arg(1, V(V_A)), s.Arg(2, I(1))});                    // exists
        s.Command(97, {Name(s, "ghost"), s.Arg(1, V(V_B)), s.Arg(2, I(1))});  // cleared
        s.Command(97, {s.Arg(1, V(V_C)), s.Arg(8, I(1))});                    // this line
        s.Command(97, {s.Arg(1, V(V_T)), s.Arg(6, I(1))});                    // script name
        // For a missing task the text target is cleared too, so "x" becomes "".
        s.Command(97, {Name(s, "ghost"), s.Arg(1, ExprBuilder().Open(V_T).Int(1).Close()), s.Arg(6, I(1))});
        // Putting the exists value into a text variable raises 101140, the only error of this run.
        s.Command(97, {s.Arg(1, V(V_T)), s.Arg(2, I(1))});  // 101140
    });
    g.Scripts()[0].line = 40;
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_EQ(Int(V_A), 1);
    EXPECT_EQ(Int(V_B), 0);
    EXPECT_GT(Int(V_C), 0);
    EXPECT_EQ(Text(V_T), "main.kts");
    EXPECT_EQ(Text(V_T, 1), "");
    EXPECT_EQ(Codes(), std::vector<int>{101140});
}

// ---- the state text ----------------------------------------------------------------------

class TaskStateTest : public RunnerTest {
protected:
    // The second script, Other.kts, gives scriptNumber 1 a name to encode. from_ and to_ are
    // created after the game loads and are freed in TearDown.
    void SetUp() override
    {
        RunnerTest::SetUp();
        GameBuilder g = Game([](ScriptBuilder &) {});
        g.errorTexts.push_back({900000, "bad state"});
        g.errorTexts.push_back({102130, "%s %s"});
        ScriptBuilder &other = g.AddScript("Other.kts");
        other.Label("OTHER_START");
        Halt(other);
        ASSERT_EQ(LoadGame(g), 0);
        from_ = NewTask();
        to_ = NewTask();
    }
    void TearDown() override
    {
        FreeTaskObject(from_);
        FreeTaskObject(to_);
        RunnerTest::TearDown();
    }
    static TaskObject *NewTask() { return CreateTaskObject(nullptr); }

    std::string Encode(const TaskObject *t)
    {
        char buf[kTaskStateTextCap];
        int n = EncodeTaskState(buf, sizeof buf, t);
        // A negative length means encoding failed, and it shows as "<fail>" so that any compare
        // against it fails.
        return n < 0 ? "<fail>" : std::string(buf, (size_t)n);
    }
    int Decode(const std::string &text, TaskObject *t)
    {
        // Gives the number of characters taken on success and 0 on failure; the tests below check
        // both.
        return DecodeTaskState(text.data(), text.size(), t);
    }

    TaskObject *from_ = nullptr;
    TaskObject *to_ = nullptr;
};

TEST_F(TaskStateTest, DepthZeroTextAndItsLetters)
{
    from_->scriptNumber = 1;  // "Other.kts"
    from_->pc = 0xA5;
    from_->messageEndValues[0] = 0x01020304;
    std::string text = Encode(from_);
    // The layout is 8 signature bytes, then 6 letters for the three stack depths, then 8 letters
    // each for the message value, pc and name length, and then the name: 38 + 9.
    ASSERT_EQ(text.size(), 38u + 9);
    EXPECT_EQ(text.substr(0, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    EXPECT_EQ(text.substr(8, 6), "aaaaaa");     // three empty stacks
    // Each letter holds one nibble, 'a' + n. So 0x01020304 becomes a b a c a d a e, and 0xA5 ends
    // in k f because 10 is k and 5 is f.
    EXPECT_EQ(text.substr(14, 8), "abacadae");  // the message value 0x01020304
    EXPECT_EQ(text.substr(22, 8), "aaaaaakf");  // 0xA5
    EXPECT_EQ(text.substr(30, 8), "aaaaaaaj");  // name length 9
    EXPECT_EQ(text.substr(38), "Other.kts");
}

TEST_F(TaskStateTest, DeepStacksRoundTripIntoAnotherTask)
{
    from_->scriptNumber = 1;
    from_->pc = 1234567;
    for (int i = 0; i < kTaskStateMaxDepth; i++) {
        BlockFrame *b = GetBlockFrame(from_, i);
        *b = {(uint8_t)(i % 7), (uint32_t)(1000 + i), (uint32_t)(2000 + i)};
        CallFrame *c = GetCallFrame(from_, i);
        c->savedBlockDepth = (uint8_t)i;
        c->savedLoopDepth = (uint8_t)(63 - i);
        c->returnPc = 0x80000000u + (uint32_t)i;
        // returnScript takes turns between 0 and 1, and both name loaded scripts.
        c->returnScript = (uint16_t)(i & 1);
        LoopFrame *l = GetLoopFrame(from_, i);
        *l = {(uint8_t)i, (uint32_t)i, (uint32_t)(i + 5), -(int64_t)i, 100 + (int64_t)i};
    }
    from_->blockDepth = from_->callDepth = from_->loopDepth = kTaskStateMaxDepth;
    std::string text = Encode(from_);
    ASSERT_LE(text.size(), kTaskStateTextCap);
    EXPECT_EQ(Decode(text, to_), (int)text.size());
    EXPECT_TRUE(gScriptErrors.empty());
    EXPECT_EQ(to_->pc, 1234567u);
    EXPECT_EQ(to_->scriptNumber, 1);
    ASSERT_EQ(to_->blockDepth, kTaskStateMaxDepth);
    ASSERT_EQ(to_->callDepth, kTaskStateMaxDepth);
    ASSERT_EQ(to_->loopDepth, kTaskStateMaxDepth);
    for (int i = 0; i < kTaskStateMaxDepth; i++) {
        EXPECT_EQ(to_->blockFrames[i]->savedLoopDepth, from_->blockFrames[i]->savedLoopDepth);
        EXPECT_EQ(to_->blockFrames[i]->endPc, from_->blockFrames[i]->endPc);
        EXPECT_EQ(to_->callFrames[i]->returnPc, from_->callFrames[i]->returnPc);
        EXPECT_EQ(to_->callFrames[i]->returnScript, from_->callFrames[i]->returnScript);
        EXPECT_EQ(to_->callFrames[i]->savedLoopDepth, from_->callFrames[i]->savedLoopDepth);
        EXPECT_EQ(to_->loopFrames[i]->counter, from_->loopFrames[i]->counter);
        EXPECT_EQ(to_->loopFrames[i]->limit, from_->loopFrames[i]->limit);
    }
    // Encoding to_ again gives the same text, so decoding rebuilt every field that encoding reads.
    EXPECT_EQ(Encode(to_), text);
}

TEST_F(TaskStateTest, DamagedTextsLeaveTheTaskAlone)
{
    from_->scriptNumber = 0;
    std::string good = Encode(from_);
    // Keeps everything up to the pc. It then gives a name length of 8 ("aaaaaaai") and an 8-letter
    // name that no script has, which raises 102130 instead of 900000.
    std::string unknown = good.substr(0, 30) + "aaaaaaai" + "nothing!";
    std::string deep = good;
    // 'e' as the high nibble makes the block depth 0x40, which is 64; the case list expects it to
    // be refused.
    deep[8] = 'e';  // block depth 0x40
    std::string letters = good;
    // 'z' lies outside 'a'..'p', so it is no nibble.
    letters[10] = 'z';
    struct Case {
        const char *what;
        std::string text;
        int code;
    };
    const Case cases[] = {
        {"no signature", "x" + good.substr(1), 900000},
        {"depth 64", deep, 900000},
        {"not a letter", letters, 900000},
        {"cut short", good.substr(0, good.size() - 1), 900000},
        {"cut inside the numbers", good.substr(0, 20), 900000},
        {"an unknown script", unknown, 102130},
    };
    // pc 77 is a marker. Each failed decode must leave it, so a failure writes nothing into the
    // task.
    to_->pc = 77;
    for (const Case &c : cases) {
        gScriptErrors.clear();
        EXPECT_EQ(Decode(c.text, to_), 0) << c.what;
        EXPECT_EQ(Codes(), std::vector<int>{c.code}) << c.what;
        EXPECT_EQ(to_->pc, 77u) << c.what;
    }
    // The script name is found whatever its letter case.
    std::string upper = good.substr(0, 38) + "MAIN.KTS";
    gScriptErrors.clear();
    EXPECT_EQ(Decode(upper, to_), (int)upper.size());
    EXPECT_EQ(to_->scriptNumber, 0);
}

TEST_F(TaskStateTest, TheStateTextThroughTheCommands)
{
    // SYSTEM reads the state of a task waiting inside a loop, ends it, and
    // starts another task from the text: the loop goes on where it stood.
    FreeScriptDataSet();
    auto name = [](const char *n) { return ExprBuilder().Text(n); };
    GameBuilder g = Game(
        [&](ScriptBuilder &s) {
            s.Command(
                95, {s.Arg(0, name("first"), ASM_TEXT), s.Arg(34, name("COUNT"), ASM_TEXT), s.Arg(3, I(5))});
            s.Command(104, {s.Arg(0, I(2))});
            // Argument 19 reads the state text of "first" into V_T while it waits inside its loop.
            s.Command(97, {s.Arg(0, name("first"), ASM_TEXT), s.Arg(1, V(V_T)), s.Arg(19, I(1))});
            s.Command(96, {s.Arg(0, name("first"), ASM_TEXT)});
            // Argument 35 passes that text, so "second" takes up the loop where "first" stood. By
            // 505 "first" has counted 1 and "second" 3.
            s.Command(95,
                      {s.Arg(0, name("second"), ASM_TEXT), s.Arg(34, name("COUNT"), ASM_TEXT), s.Arg(3, I(4)),
                       s.Arg(35, V(V_T), ASM_TEXT)});
        },
        [](ScriptBuilder &s) {
            s.Label("COUNT");
            s.Loop(I(4));
            Add(s, V_A, 1);
            s.Command(104, {s.Arg(0, I(1))});
            s.EndLoop();
            Set(s, V_B, I(1));
            Halt(s);
        });
    ASSERT_EQ(LoadGame(g), 0);
    for (int pass = 0; pass < 8; pass++)
        Pass();
    EXPECT_TRUE(gScriptErrors.empty()) << ::testing::PrintToString(Codes());
    EXPECT_EQ(Int(V_A), 4);  // 1 by "first", 3 by "second"
    EXPECT_EQ(Int(V_B), 1);
    EXPECT_NE(FindObjectByPath(gTaskRoot, "second", LookupObject), nullptr);
}

}  // namespace task_commands_test
