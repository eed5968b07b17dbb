// The script interpreter against Lua 5.4 on the same loops: an arithmetic
// loop (s = s + (i * 3) % 7) and a text-building loop, both on global
// variables. Prints each rate and our rate over Lua's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "resources/descramble.h"
#include "resources/file_sources.h"
#include "script/command_table.h"
#include "script/data_set.h"
#include "script/message_text.h"
#include "script/object_records.h"
#include "script/runner.h"
#include "script/script_files.h"
#include "script/variables.h"
#include "tools/pack_builder.h"

// The assembler's builder, compiled in (the benchmark does not write packs).
#include "tools/ktasm/catalog.cpp"
#include "tools/ktasm/kbn_builder.cpp"
#include "tools/ktasm/own_hash.cpp"

int WritePackFile(const char *, const std::vector<PackBuildEntry> &, const PackBuildOptions &,
                  std::vector<PackEntryLayout> *)
{
    return -1;
}

int WriteFileBytes(const char *, const std::vector<uint8_t> &) { return -1; }

#ifdef KOTAVE_HAVE_LUA
#include <lua.hpp>
#endif

namespace {

constexpr int64_t kArithLoops = 2000000;
constexpr int64_t kTextOuter = 20000;  // x 100 appends of "ab"
enum : uint16_t { V_S = 1000, V_T = 1001 };

std::vector<std::string> sNames;
std::vector<std::vector<uint8_t>> sData;
std::vector<MemoryListEntry> sEntries;
std::vector<MemoryListEntry *> sPointers;
int sErrors;

void CountError(int, int, const char *) { sErrors++; }
void NoDialog(const char *, const char *, int) {}
void NoBox(const char *, const char *) {}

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

    std::map<std::string, std::vector<uint8_t>> files;
    std::string error;
    if (g.BuildFiles(&files, &error) != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    for (auto &f : files) {
        sNames.push_back(f.first);
        sData.push_back(f.second);
    }
    sEntries.resize(sNames.size());
    for (size_t i = 0; i < sNames.size(); i++) {
        sEntries[i].name = sNames[i].data();
        sEntries[i].length = (uint32_t)sData[i].size();
        sEntries[i].data = sData[i].data();
        sPointers.push_back(&sEntries[i]);
    }
    gCompilerFiles.count = (int32_t)sPointers.size();
    gCompilerFiles.entries = sPointers.data();

    gErrorDialogBackend.runDialog = NoDialog;
    gErrorDialogBackend.messageBox = NoBox;
    gErrorDialogBackend.recordError = CountError;
    InitDescrambleTables();
    gTaskRoot = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
    ObjectNode *sys = CreateObjectByPath(gTaskRoot, "SYSTEM", 0, 100);
    TaskObject *t = CreateTaskObject(sys);
    t->isSystemTask = 1;
    RegisterScriptCommands();
    CreateMessageTextState();
    return LoadScriptDataSet();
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

double sRate[2][2];  // [arith, text][ours, lua]: best items per second

void Note(int which, int who, double items, double seconds)
{
    double rate = items / seconds;
    if (rate > sRate[which][who])
        sRate[which][who] = rate;
}

void BM_InterpreterArith(benchmark::State &state)
{
    for (auto _ : state) {
        SetNumberVarElement(V_S, 0, 0);
        auto t0 = std::chrono::steady_clock::now();
        RunLabel("ARITH");
        auto t1 = std::chrono::steady_clock::now();
        Note(0, 0, (double)kArithLoops, std::chrono::duration<double>(t1 - t0).count());
        benchmark::DoNotOptimize(GetIntVarElement(V_S, 0));
    }
    state.SetItemsProcessed(state.iterations() * kArithLoops);
    if (sErrors)
        state.SkipWithError("script error");
}

void BM_InterpreterText(benchmark::State &state)
{
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        RunLabel("TEXT");
        auto t1 = std::chrono::steady_clock::now();
        Note(1, 0, (double)kTextOuter * 100, std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetItemsProcessed(state.iterations() * kTextOuter * 100);
    if (sErrors)
        state.SkipWithError("script error");
}

BENCHMARK(BM_InterpreterArith)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InterpreterText)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KOTAVE_HAVE_LUA
lua_State *sLua;

void RunLua(benchmark::State &state, const char *code, int which, double items)
{
    if (!sLua) {
        sLua = luaL_newstate();
        luaL_openlibs(sLua);
    }
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (luaL_dostring(sLua, code) != 0) {
            state.SkipWithError(lua_tostring(sLua, -1));
            return;
        }
        auto t1 = std::chrono::steady_clock::now();
        Note(which, 1, items, std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)items);
}

void BM_LuaArith(benchmark::State &state)
{
    static const std::string code =
        "s = 0 for i = 1, " + std::to_string(kArithLoops) + " do s = s + (i * 3) % 7 end";
    RunLua(state, code.c_str(), 0, (double)kArithLoops);
}

void BM_LuaText(benchmark::State &state)
{
    static const std::string code =
        "for j = 1, " + std::to_string(kTextOuter) + " do t = \"\" for k = 1, 100 do t = t .. \"ab\" end end";
    RunLua(state, code.c_str(), 1, (double)kTextOuter * 100);
}

BENCHMARK(BM_LuaArith)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LuaText)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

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
        if (sRate[w][1] > 0)
            std::printf("   lua %8.2f M/s   kotave/lua %.2f", sRate[w][1] / 1e6, sRate[w][0] / sRate[w][1]);
        std::printf("\n");
    }
    return 0;
}
