// The script interpreter against Lua 5.4 on the same loops: an arithmetic
// loop (s = s + (i * 3) % 7) and a text-building loop, both on global
// variables. Each iteration runs ours and then Lua's loop, so that both meet
// the same load, and keeps the ratio of the pair; prints each best rate and
// the median of the per-pair ratios.
// Beside them, a frame's pass over 2,000 waiting tasks (no peer: the aim is
// a fixed share of a frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_game.h"
#include "core/frame_state.h"
#include "script/machine/variables.h"

#ifdef KOTAVE_HAVE_LUA
#include <lua.hpp>
#endif

namespace {

constexpr int64_t kArithLoops = 2000000;
constexpr int64_t kTextOuter = 20000;  // x 100 appends of "ab"
enum : uint16_t { V_S = 1000, V_T = 1001 };

int LoadGame()
{
    GameBuilder g;
    g.highestVariable = 1100;
    g.Define(V_S, 1);
    g.Define(V_T, 3);
    g.Define(48, 1, {16});
    ScriptBuilder &s = g.AddScript("bench.kts");
    ExprBuilder lhs;
    lhs.Var(V_S);
    s.Label("ARITH");
    s.Loop(ExprBuilder().Int(kArithLoops));
    s.Assign(lhs, 0, ExprBuilder().Var(V_S).Open(48).Int(0).Close().Int(3).Op('*').Int(7).Op('%').Op('+'));
    s.EndLoop();
    s.Command(104, {s.Arg(0, ExprBuilder().Int(1000000))});
    s.Label("TEXT");
    s.Loop(ExprBuilder().Int(kTextOuter));
    s.Assign(ExprBuilder().Var(V_T), 0, ExprBuilder().Text(""), ASM_TEXT);
    s.Loop(ExprBuilder().Int(100));
    s.Assign(ExprBuilder().Var(V_T), 0, ExprBuilder().Var(V_T).Text("ab").Op('+'), ASM_TEXT);
    s.EndLoop();
    s.EndLoop();
    s.Command(104, {s.Arg(0, ExprBuilder().Int(1000000))});
    s.Label("SYSTEM_START");
    s.Command(104, {s.Arg(0, ExprBuilder().Int(1000000))});

    return LoadBenchGame(g);
}

// Points SYSTEM at a label and runs one pass: the whole loop runs in it.
void RunLabel(const char *label)
{
    ObjectNode *n = FindObjectByPath(gTaskRoot, "SYSTEM", LookupObject);
    TaskObject *t = (TaskObject *)n->payload;
    int32_t l = FindLabelByName(label, (uint32_t)std::strlen(label));
    MoveTaskTo(t, gLabels[l]->scriptNumber, gLabels[l]->pc, 0, 0);
    t->waitFrames = 0;
    gScriptCycle++;
    RunScriptTasks(gTaskRoot);
}

double sRate[2][2];                 // [arith, text][ours, lua]: best items per second
std::vector<double> sPairRatio[2];  // ours over Lua's, per pair

double Rate(double items, std::chrono::steady_clock::time_point t0, std::chrono::steady_clock::time_point t1)
{
    return items / std::chrono::duration<double>(t1 - t0).count();
}

void Note(int which, int who, double rate)
{
    if (rate > sRate[which][who])
        sRate[which][who] = rate;
}

// One pass of our loop: the arithmetic loop starts from s = 0.
double RunOurs(int which)
{
    double items = which == 0 ? (double)kArithLoops : (double)kTextOuter * 100;
    if (which == 0)
        SetNumberVarElement(V_S, 0, 0);
    auto t0 = std::chrono::steady_clock::now();
    RunLabel(which == 0 ? "ARITH" : "TEXT");
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(GetIntVarElement(V_S, 0));
    double rate = Rate(items, t0, t1);
    Note(which, 0, rate);
    return rate;
}

#ifdef KOTAVE_HAVE_LUA
lua_State *sLua;

const std::string &LuaCode(int which)
{
    static const std::string arith =
        "s = 0 for i = 1, " + std::to_string(kArithLoops) + " do s = s + (i * 3) % 7 end";
    static const std::string text =
        "for j = 1, " + std::to_string(kTextOuter) + " do t = \"\" for k = 1, 100 do t = t .. \"ab\" end end";
    return which == 0 ? arith : text;
}

// One pass of Lua's loop; 0 after an error.
double RunLua(int which)
{
    if (!sLua) {
        sLua = luaL_newstate();
        luaL_openlibs(sLua);
    }
    double items = which == 0 ? (double)kArithLoops : (double)kTextOuter * 100;
    auto t0 = std::chrono::steady_clock::now();
    if (luaL_dostring(sLua, LuaCode(which).c_str()) != 0)
        return 0;
    auto t1 = std::chrono::steady_clock::now();
    double rate = Rate(items, t0, t1);
    Note(which, 1, rate);
    return rate;
}
#endif

void BM_Loop(benchmark::State &state, int which)
{
    double items = which == 0 ? (double)kArithLoops : (double)kTextOuter * 100;
    for (auto _ : state) {
        double ours = RunOurs(which);
#ifdef KOTAVE_HAVE_LUA
        double lua = RunLua(which);
        if (lua <= 0) {
            state.SkipWithError(lua_tostring(sLua, -1));
            break;
        }
        sPairRatio[which].push_back(ours / lua);
#else
        (void)ours;
#endif
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)items);
    if (gBenchErrors)
        state.SkipWithError("script error");
}

void BM_ArithmeticPairs(benchmark::State &state) { BM_Loop(state, 0); }
void BM_TextPairs(benchmark::State &state) { BM_Loop(state, 1); }
// 2,000 tasks under the root, each waiting for frames: a pass visits every
// task, counts its wait down and runs none of them.
constexpr int kWaitingTasks = 2000;

int AddWaitingTasks()
{
    for (int i = 0; i < kWaitingTasks; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "W%d", i);
        ObjectNode *n = CreateObjectByPath(gTaskRoot, name, 0, i % 50);
        TaskObject *t = n ? CreateTaskObject(n) : nullptr;
        if (!t)
            return -1;
        t->waitFrames = INT32_MAX;
    }
    return 0;
}

void BM_WaitingTasksFrame(benchmark::State &state)
{
    static int added = AddWaitingTasks();
    if (added != 0) {
        state.SkipWithError("tasks not made");
        return;
    }
    for (auto _ : state) {
        gScriptCycle++;
        RunScriptTasks(gTaskRoot);
    }
    state.SetItemsProcessed(state.iterations() * kWaitingTasks);
}

BENCHMARK(BM_ArithmeticPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TextPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WaitingTasksFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    if (LoadGame() != 0) {
        std::fprintf(stderr, "the benchmark game did not load\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const char *names[2] = {"arithmetic loop", "text building"};
    for (int w = 0; w < 2; w++) {
        std::printf("%-16s kotave %8.2f M/s", names[w], sRate[w][0] / 1e6);
        std::vector<double> &r = sPairRatio[w];
        if (!r.empty()) {
            std::sort(r.begin(), r.end());
            std::printf("   lua %8.2f M/s   kotave/lua median of %zu pairs %.2f (%.2f..%.2f)",
                        sRate[w][1] / 1e6, r.size(), r[r.size() / 2], r.front(), r.back());
        }
        std::printf("\n");
    }
    return 0;
}
