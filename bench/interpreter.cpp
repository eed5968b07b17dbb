// The script interpreter against Lua 5.4 (and LuaJIT's interpreter with its
// JIT off, where its library is installed) on the same work, all on global
// variables: an arithmetic loop (s = s + (i * 3) % 7), a text-building loop,
// and four loops shaped like a game's scripts: an array walk with branches,
// calls with parameters and a return value, a message-script-like loop (text
// built with numbers, a random draw by the mathematics command), a loop over
// a cast's arrays (a line built from text arrays and a number, kept in a
// text array, a double score per speaker), and a frame of 50 tasks each
// running a short body. Each iteration runs ours and then
// the peers' loop, so that all meet the same load, and keeps the ratio of
// each pair; prints each best rate and the median of the per-pair ratios,
// and the allocations our loops made.
// Beside them, a frame's pass over 2,000 waiting tasks (no peer: the aim is
// a fixed share of a frame).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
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

// Every allocation of the process is counted, so that a loop of ours that
// allocates per instruction shows (Lua's allocations are counted too, but
// only ours are kept).
static std::atomic<uint64_t> sAllocations;
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void *malloc(size_t n)
{
    sAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size)
{
    sAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t n)
{
    sAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace {

constexpr int64_t kArithLoops = 2000000;
constexpr int64_t kTextOuter = 20000;  // x 100 appends of "ab"
constexpr int64_t kArrayOuter = 400;   // x kArraySize elements
constexpr int64_t kArraySize = 1000;
constexpr int64_t kCalls = 500000;
constexpr int64_t kMessages = 200000;
constexpr int64_t kCastLines = 200000;
constexpr int64_t kCastSize = 8;
constexpr int64_t kTaskCount = 50;
constexpr int64_t kTaskFrames = 4000;  // x 50 task turns
enum : uint16_t {
    V_S = 1000,
    V_T = 1001,
    V_V = 1002,
    V_J = 1003,
    V_R = 1004,
    V_A = 1010,
    V_NAMES = 1020,  // text[8]
    V_WORDS = 1021,  // text[4]
    V_LOGS = 1022,   // text[8]
    V_SCORES = 1023  // double[8]
};
const char *const kCastNames[kCastSize] = {"Aoi", "Ren", "Mika", "Sora", "Yuki", "Hana", "Kai", "Emi"};
const char *const kCastWords[4] = {"morning", "noon", "evening", "night"};
// System values: the loop counter, the call's int parameters and int returns.
enum : uint16_t { SV_LOOP = 48, SV_PARAM = 53, SV_RET = 60 };

enum Family { F_ARITH, F_TEXT, F_ARRAY, F_CALLS, F_MESSAGE, F_CAST, F_TASKS, kFamilies };
const char *const kNames[kFamilies] = {"arithmetic loop", "text building", "array walk", "calls",
                                       "message script",  "cast arrays",   "task frame"};
const double kItems[kFamilies] = {
    (double)kArithLoops, (double)kTextOuter * 100, (double)kArrayOuter *kArraySize, (double)kCalls,
    (double)kMessages,   (double)kCastLines,       (double)kTaskFrames *kTaskCount};
const char *const kLabels[kFamilies] = {"ARITH", "TEXT", "ARRAY", "CALLS", "MESSAGE", "CAST", "TASKS_SETUP"};

ExprBuilder E() { return ExprBuilder(); }
ExprBuilder V(uint16_t v) { return ExprBuilder().Var(v); }
ExprBuilder I(int64_t v) { return ExprBuilder().Int(v); }
ExprBuilder Bin(const ExprBuilder &a, const ExprBuilder &b, char op)
{
    ExprBuilder e;
    e.Append(a.Bytes());
    e.Append(b.Bytes());
    return e.Op(op);
}
ExprBuilder Elem(uint16_t var, const ExprBuilder &index)
{
    ExprBuilder e;
    e.Open(var);
    e.Append(index.Bytes());
    return e.Close();
}
void Set(ScriptBuilder &s, uint16_t v, const ExprBuilder &value) { s.Assign(V(v), 0, value); }
void Stop(ScriptBuilder &s) { s.Command(104, {s.Arg(0, I(1000000))}); }

int LoadGame()
{
    GameBuilder g;
    g.highestVariable = 1100;
    for (uint16_t v : {V_S, V_V, V_J, V_R})
        g.Define(v, 1);
    g.Define(V_T, 3);
    g.Define(V_A, 1, {(uint32_t)kArraySize});
    g.Define(V_NAMES, 3, {(uint32_t)kCastSize});
    g.Define(V_WORDS, 3, {4});
    g.Define(V_LOGS, 3, {(uint32_t)kCastSize});
    g.Define(V_SCORES, 2, {(uint32_t)kCastSize});
    for (uint16_t n : {SV_LOOP, SV_PARAM, SV_RET})
        g.Define(n, 1, {16});
    ScriptBuilder &s = g.AddScript("bench.kts");
    s.Label("ARITH");
    s.Loop(I(kArithLoops));
    Set(s, V_S, E().Var(V_S).Open(SV_LOOP).Int(0).Close().Int(3).Op('*').Int(7).Op('%').Op('+'));
    s.EndLoop();
    Stop(s);

    s.Label("TEXT");
    s.Loop(I(kTextOuter));
    s.Assign(V(V_T), 0, E().Text(""), ASM_TEXT);
    s.Loop(I(100));
    s.Assign(V(V_T), 0, E().Var(V_T).Text("ab").Op('+'), ASM_TEXT);
    s.EndLoop();
    s.EndLoop();
    Stop(s);

    // Each element goes 0 -> 1 -> 2 -> 0 by its remainder, so every branch
    // runs in every pass.
    s.Label("ARRAY");
    s.Loop(I(kArrayOuter));
    s.Loop(I(kArraySize));
    Set(s, V_J, Bin(V(SV_LOOP), I(1), '-'));
    Set(s, V_V, Elem(V_A, V(V_J)));
    s.If(Bin(Bin(V(V_V), I(3), '%'), I(0), '='));
    s.Assign(Elem(V_A, V(V_J)), 0, Bin(V(V_V), I(1), '+'));
    s.ElseIf(Bin(Bin(V(V_V), I(3), '%'), I(1), '='));
    Set(s, V_S, Bin(V(V_S), V(V_V), '+'));
    s.Assign(Elem(V_A, V(V_J)), 0, Bin(V(V_V), I(1), '+'));
    s.Else();
    s.Assign(Elem(V_A, V(V_J)), 0, Bin(V(V_V), I(2), '-'));
    s.EndIf();
    s.EndLoop();
    s.EndLoop();
    Stop(s);

    s.Label("CALLS");
    s.Loop(I(kCalls));
    s.Call("ADD", {AsmValue{ASM_INT, V(SV_LOOP).Bytes()}, AsmValue{ASM_INT, V(V_S).Bytes()}});
    Set(s, V_S, Elem(SV_RET, I(1)));
    s.EndLoop();
    Stop(s);
    s.Label("ADD");
    s.Return({AsmValue{ASM_INT,
                       Bin(Bin(Elem(SV_PARAM, I(1)), Elem(SV_PARAM, I(2)), '+'), I(1000003), '%').Bytes()}});

    // A line of a message script: a text made of words and numbers, a
    // random draw with constant bounds, a branch on it.
    s.Label("MESSAGE");
    s.Loop(I(kMessages));
    s.Assign(V(V_T), 0, E().Text("Day ").Var(SV_LOOP).Raw('s', {}).Op('+').Text(": ").Op('+'), ASM_TEXT);
    s.Assign(V(V_T), 1, E().Text("the bell rings"), ASM_TEXT);
    s.Command(60, {s.Arg(0, E().Ref(V_R)), s.Arg(20, I(1)), s.Arg(1, I(1)), s.Arg(2, I(100))});
    s.If(Bin(V(V_R), I(50), '>'));
    Set(s, V_S, Bin(V(V_S), V(V_R), '+'));
    s.EndIf();
    s.EndLoop();
    Stop(s);

    // A cast's line: the speaker's name and a word of the day from text
    // arrays around the day's number, kept in the speaker's log, and the
    // speaker's score eased towards 3.
    s.Label("CAST");
    s.Loop(I(kCastLines));
    Set(s, V_J, Bin(Bin(V(SV_LOOP), I(1), '-'), I(kCastSize), '%'));
    s.Assign(V(V_T), 0,
             E().Append(Elem(V_NAMES, V(V_J)).Bytes())
                 .Text(": Day ")
                 .Op('+')
                 .Var(SV_LOOP)
                 .Raw('s', {})
                 .Op('+')
                 .Text(", ")
                 .Op('+')
                 .Append(Elem(V_WORDS, Bin(V(SV_LOOP), I(4), '%')).Bytes())
                 .Op('+'),
             ASM_TEXT);
    s.Assign(Elem(V_LOGS, V(V_J)), 0, V(V_T), ASM_TEXT);
    s.Assign(Elem(V_SCORES, V(V_J)), 0,
             Bin(Bin(Elem(V_SCORES, V(V_J)), E().Float(0.5), '*'), E().Float(1.5), '+'), ASM_DOUBLE);
    s.EndLoop();
    Stop(s);

    s.Label("TASKS_SETUP");
    for (int k = 0; k < kTaskCount; k++)
        s.Command(95,
                  {s.Arg(0, E().Text("T" + std::to_string(k)), ASM_TEXT),
                   s.Arg(34, E().Text("TASK_BODY"), ASM_TEXT)});
    Stop(s);
    s.Label("TASK_BODY");
    s.Loop(I(-1));
    s.Assign(V(V_J), 1, I(1));
    Set(s, V_S, Bin(V(V_S), Bin(Bin(V(SV_LOOP), I(3), '*'), I(7), '%'), '+'));
    s.Command(104, {s.Arg(0, I(1))});
    s.EndLoop();

    s.Label("SYSTEM_START");
    Stop(s);
    return LoadBenchGame(g);
}

// Points SYSTEM at a label and runs one pass: the whole loop runs in it.
void RunLabel(const char *label)
{
    PointSystemAt(label);
    gScriptCycle++;
    RunScriptTasks(gTaskRoot);
}

double sRate[kFamilies][3];                    // [family][ours, lua, luajit]: best items per second
std::vector<double> sPairRatio[kFamilies][2];  // ours over each peer's, per pair
uint64_t sOurAllocations[kFamilies];
uint64_t sOurPasses[kFamilies];

double Rate(double items, std::chrono::steady_clock::time_point t0, std::chrono::steady_clock::time_point t1)
{
    return items / std::chrono::duration<double>(t1 - t0).count();
}

void Note(int which, int who, double rate)
{
    if (rate > sRate[which][who])
        sRate[which][who] = rate;
}

// The task frame's tasks stay in the tree: they run only in its passes, and
// are stopped between them so that the other loops' passes do not run them.
void RunTaskFrameTasks(uint8_t run)
{
    for (int k = 0; k < kTaskCount; k++) {
        std::string name = "T" + std::to_string(k);
        ObjectNode *n = FindObjectByPath(gTaskRoot, name.c_str(), LookupObject);
        if (n && n->payload)
            ((TaskObject *)n->payload)->runFlagA = run;
    }
}

// One pass of our loop, from the same variables each time.
double RunOurs(int which)
{
    SetNumberVarElement(V_S, 0, 0);
    if (which == F_ARRAY)
        for (int64_t k = 0; k < kArraySize; k++)
            SetNumberVarElement(V_A, k, k);
    if (which == F_CAST) {
        for (int64_t k = 0; k < kCastSize; k++) {
            SetStringVarElement(V_NAMES, k, kCastNames[k]);
            SetStringVarElement(V_LOGS, k, "");
            SetVarElementFromDouble(V_SCORES, k, 0.0);
        }
        for (int64_t k = 0; k < 4; k++)
            SetStringVarElement(V_WORDS, k, kCastWords[k]);
    }
    static bool sTasksStarted;
    if (which == F_TASKS && !sTasksStarted) {
        RunLabel(kLabels[F_TASKS]);
        sTasksStarted = true;
    }
    if (which == F_TASKS)
        RunTaskFrameTasks(1);
    uint64_t allocations = sAllocations.load();
    auto t0 = std::chrono::steady_clock::now();
    if (which == F_TASKS) {
        for (int64_t f = 0; f < kTaskFrames; f++) {
            gScriptCycle++;
            RunScriptTasks(gTaskRoot);
        }
    } else {
        RunLabel(kLabels[which]);
    }
    auto t1 = std::chrono::steady_clock::now();
    if (which == F_TASKS)
        RunTaskFrameTasks(0);
    sOurAllocations[which] += sAllocations.load() - allocations;
    sOurPasses[which]++;
    benchmark::DoNotOptimize(GetIntVarElement(V_S, 0));
    double rate = Rate(kItems[which], t0, t1);
    Note(which, 0, rate);
    return rate;
}

// The same work for the Lua peers (Lua 5.1 syntax, so that LuaJIT runs it
// too); the setup runs before the clock starts.
std::string PeerSetup(int which)
{
    switch (which) {
    case F_ARRAY: return "s = 0 A = {} for k = 1, " + std::to_string(kArraySize) + " do A[k] = k - 1 end";
    case F_CALLS: return "s = 0 function add(a, b) return (a + b) % 1000003 end";
    case F_MESSAGE: return "s = 0 t = \"\"";
    case F_CAST:
        return "s = 0 t = \"\" names = {\"Aoi\", \"Ren\", \"Mika\", \"Sora\", \"Yuki\", \"Hana\", \"Kai\", "
               "\"Emi\"} words = {\"morning\", \"noon\", \"evening\", \"night\"} logs = {} scores = {} "
               "for k = 1, 8 do logs[k] = \"\" scores[k] = 0.0 end";
    case F_TASKS:
        return "s = 0 j = 0 tasks = {} for k = 1, " + std::to_string(kTaskCount) +
            " do tasks[k] = coroutine.create(function() local i = 0 while true do i = i + 1 j = j + 1 "
            "s = s + (i * 3) % 7 coroutine.yield() end end) end";
    default: return "s = 0";
    }
}

std::string PeerCode(int which)
{
    switch (which) {
    case F_ARITH: return "for i = 1, " + std::to_string(kArithLoops) + " do s = s + (i * 3) % 7 end";
    case F_TEXT:
        return "for j = 1, " + std::to_string(kTextOuter) +
            " do t = \"\" for k = 1, 100 do t = t .. \"ab\" end end";
    case F_ARRAY:
        return "for o = 1, " + std::to_string(kArrayOuter) + " do for i = 1, " + std::to_string(kArraySize) +
            " do j = i v = A[j] if v % 3 == 0 then A[j] = v + 1 elseif v % 3 == 1 then s = s + v A[j] = v + 1 "
            "else A[j] = v - 2 end end end";
    case F_CALLS: return "for i = 1, " + std::to_string(kCalls) + " do s = add(i, s) end";
    case F_CAST:
        return "for i = 1, " + std::to_string(kCastLines) +
            " do j = (i - 1) % 8 t = names[j + 1] .. \": Day \" .. i .. \", \" .. words[i % 4 + 1] "
            "logs[j + 1] = t scores[j + 1] = scores[j + 1] * 0.5 + 1.5 end";
    case F_MESSAGE:
        return "for i = 1, " + std::to_string(kMessages) +
            " do t = \"Day \" .. i .. \": \" t = t .. \"the bell rings\" r = math.random(1, 100) "
            "if r > 50 then s = s + r end end";
    default:
        return "for f = 1, " + std::to_string(kTaskFrames) +
            " do for k = 1, #tasks do coroutine.resume(tasks[k]) end end";
    }
}

// A Lua state of either peer, through the few entry points used here.
struct Peer {
    void *state = nullptr;
    bool ready = false;
    void *(*newState)(void);
    void (*openLibs)(void *);
    int (*loadString)(void *, const char *);
    int (*call)(void *, int, int, int);
    const char *(*toText)(void *, int, size_t *);
    void (*setTop)(void *, int);
    std::string error;

    // 0 after running the code; -1 with the error text.
    int Run(const std::string &code)
    {
        if (loadString(state, code.c_str()) != 0 || call(state, 0, 0, 0) != 0) {
            const char *e = toText(state, -1, nullptr);
            error = e ? e : "lua error";
            setTop(state, 0);
            return -1;
        }
        return 0;
    }
};

Peer sPeers[2];  // Lua 5.4, LuaJIT

#ifdef KOTAVE_HAVE_LUA
void *LuaNewState(void) { return luaL_newstate(); }
void LuaOpenLibs(void *L) { luaL_openlibs((lua_State *)L); }
int LuaLoadString(void *L, const char *s) { return luaL_loadstring((lua_State *)L, s); }
int LuaCall(void *L, int n, int r, int h) { return lua_pcall((lua_State *)L, n, r, h); }
const char *LuaToText(void *L, int i, size_t *n) { return lua_tolstring((lua_State *)L, i, n); }
void LuaSetTop(void *L, int i) { lua_settop((lua_State *)L, i); }
#endif

// LuaJIT is loaded at run time with its own symbols bound first, so that it
// lives beside Lua 5.4's library in one process.
void LoadPeers()
{
#ifdef KOTAVE_HAVE_LUA
    Peer &lua = sPeers[0];
    lua.newState = LuaNewState;
    lua.openLibs = LuaOpenLibs;
    lua.loadString = LuaLoadString;
    lua.call = LuaCall;
    lua.toText = LuaToText;
    lua.setTop = LuaSetTop;
    lua.ready = true;
#endif
    void *lib = dlopen("libluajit-5.1.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!lib)
        return;
    Peer &p = sPeers[1];
    p.newState = (void *(*)(void))dlsym(lib, "luaL_newstate");
    p.openLibs = (void (*)(void *))dlsym(lib, "luaL_openlibs");
    p.loadString = (int (*)(void *, const char *))dlsym(lib, "luaL_loadstring");
    p.call = (int (*)(void *, int, int, int))dlsym(lib, "lua_pcall");
    p.toText = (const char *(*)(void *, int, size_t *))dlsym(lib, "lua_tolstring");
    p.setTop = (void (*)(void *, int))dlsym(lib, "lua_settop");
    p.ready = p.newState && p.openLibs && p.loadString && p.call && p.toText && p.setTop;
}

// One pass of a peer's loop; 0 after an error.
double RunPeer(int who, int which)
{
    Peer &p = sPeers[who];
    if (!p.state) {
        p.state = p.newState();
        p.openLibs(p.state);
        if (who == 1 && p.Run("jit.off()") != 0)
            return 0;
    }
    if (p.Run(PeerSetup(which)) != 0)
        return 0;
    std::string code = PeerCode(which);
    auto t0 = std::chrono::steady_clock::now();
    if (p.Run(code) != 0)
        return 0;
    auto t1 = std::chrono::steady_clock::now();
    double rate = Rate(kItems[which], t0, t1);
    Note(which, 1 + who, rate);
    return rate;
}

void BM_Loop(benchmark::State &state, int which)
{
    for (auto _ : state) {
        double ours = RunOurs(which);
        for (int who = 0; who < 2; who++) {
            if (!sPeers[who].ready)
                continue;
            double peer = RunPeer(who, which);
            if (peer <= 0) {
                state.SkipWithError(sPeers[who].error.c_str());
                return;
            }
            sPairRatio[which][who].push_back(ours / peer);
        }
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)kItems[which]);
    if (gBenchErrors)
        state.SkipWithError("script error");
}

void BM_ArithmeticPairs(benchmark::State &state) { BM_Loop(state, F_ARITH); }
void BM_TextPairs(benchmark::State &state) { BM_Loop(state, F_TEXT); }
void BM_ArrayWalkPairs(benchmark::State &state) { BM_Loop(state, F_ARRAY); }
void BM_CallPairs(benchmark::State &state) { BM_Loop(state, F_CALLS); }
void BM_MessageScriptPairs(benchmark::State &state) { BM_Loop(state, F_MESSAGE); }
void BM_CastArraysPairs(benchmark::State &state) { BM_Loop(state, F_CAST); }
// After the other loops, so that the waiting tasks below are not there yet.
void BM_TaskFramePairs(benchmark::State &state) { BM_Loop(state, F_TASKS); }

// 2,000 tasks under the root, each waiting for frames: a pass visits every
// task, counts its wait down and runs none of them. Last, so that the other
// passes do not visit them.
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
BENCHMARK(BM_ArrayWalkPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CallPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MessageScriptPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CastArraysPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TaskFramePairs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WaitingTasksFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    if (LoadGame() != 0) {
        std::fprintf(stderr, "the benchmark game did not load\n");
        return 1;
    }
    LoadPeers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const char *peerNames[2] = {"lua", "luajit -joff"};
    for (int w = 0; w < kFamilies; w++) {
        if (!sOurPasses[w])
            continue;
        std::printf("%-15s kotave %7.2f M/s, %.3f allocations per item\n", kNames[w], sRate[w][0] / 1e6,
                    (double)sOurAllocations[w] / ((double)sOurPasses[w] * kItems[w]));
        for (int who = 0; who < 2; who++) {
            std::vector<double> &r = sPairRatio[w][who];
            if (r.empty())
                continue;
            std::sort(r.begin(), r.end());
            std::printf("  %-13s %7.2f M/s   kotave/peer median of %zu pairs %.2f (%.2f..%.2f)\n",
                        peerNames[who], sRate[w][1 + who] / 1e6, r.size(), r[r.size() / 2], r.front(),
                        r.back());
        }
    }
    return 0;
}
