// The mathematics and string commands beside the bare calls they wrap: a
// random draw (std::mt19937), the CRC-32 of a 4,000-byte text (zlib's crc32)
// and the widening of a 4,000-byte text (a plain table loop). Each command is
// measured twice: its run on arguments already decoded (what it adds to the
// bare call), and the whole instruction through the command table (decoding
// the arguments from the compiled instruction included).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <zlib.h>

#include "base/cp932_mbcs.h"
#include "base/hash.h"
#include "bench/bench_game.h"
#include "core/random.h"
#include "script/machine/arg_decoder.h"
#include "script/commands/math_commands.h"
#include "script/commands/string_array_util.h"
#include "script/machine/variables.h"

namespace {

enum : uint16_t { V_R = 1000, V_T = 1001, V_W = 1002 };
constexpr size_t kTextBytes = 4000;  // within one argument text

std::string sText;

int LoadGame()
{
    GameBuilder g;
    g.highestVariable = 1100;
    g.Define(V_R, 1);
    g.Define(V_T, 3);
    g.Define(V_W, 3);
    ScriptBuilder &s = g.AddScript("bench.kts");
    auto I = [](int64_t v) { return ExprBuilder().Int(v); };
    auto V = [](uint16_t n) { return ExprBuilder().Var(n); };
    auto R = [](uint16_t n) { return ExprBuilder().Ref(n); };  // a reference: no value read
    s.Label("RANDOM");
    s.Command(60, {s.Arg(0, R(V_R)), s.Arg(20, I(1)), s.Arg(1, I(1)), s.Arg(2, I(6))});
    s.Label("CRC");
    s.Command(60, {s.Arg(0, R(V_R)), s.Arg(21, I(1)), s.Arg(3, V(V_T), ASM_TEXT)});
    s.Label("WIDEN");
    s.Command(102, {s.Arg(0, R(V_T)), s.Arg(1, R(V_W)), s.Arg(11, I(1))});
    s.Label("SYSTEM_START");
    s.Command(104, {s.Arg(0, I(1000000))});
    if (LoadBenchGame(g) != 0)
        return -1;
    for (size_t i = 0; i < kTextBytes; i++)
        sText.push_back((char)(0x20 + i % 95));
    SetStringVarElement(V_T, 0, sText.c_str());
    return 0;
}

// Runs the one instruction at a label as the runner would.
void RunCommand(benchmark::State &state, const char *label, int slot)
{
    TaskObject *t = PointSystemAt(label);
    gCurrentTask = t;
    gCurrentPc = t->pc;
    CommandHandler h = gCommandTable[slot];
    for (auto _ : state)
        benchmark::DoNotOptimize(h());
    if (gBenchErrors)
        state.SkipWithError("script error");
}

void BM_MathRandomCommand(benchmark::State &state) { RunCommand(state, "RANDOM", 60); }
void BM_MathCrcCommand(benchmark::State &state) { RunCommand(state, "CRC", 60); }
void BM_WidenCommand(benchmark::State &state) { RunCommand(state, "WIDEN", 102); }

// The instruction at a label decoded once, then its run repeated.
template <typename Args>
void RunDecoded(benchmark::State &state, const char *label, int (*decode)(Args *),
                int8_t (*run)(const Args *))
{
    TaskObject *t = PointSystemAt(label);
    gCurrentTask = t;
    gCurrentPc = t->pc;
    Args a;
    if (decode(&a) != 0) {
        state.SkipWithError("decoding failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(run(&a));
    if (gBenchErrors)
        state.SkipWithError("script error");
}

void BM_MathRandomDecoded(benchmark::State &state) { RunDecoded(state, "RANDOM", DecodeMathArgs, RunMath); }
void BM_MathCrcDecoded(benchmark::State &state) { RunDecoded(state, "CRC", DecodeMathArgs, RunMath); }
void BM_WidenDecoded(benchmark::State &state)
{
    RunDecoded(state, "WIDEN", DecodeStringArrayUtilArgs, RunStringArrayUtil);
}

void BM_RandomBetween(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RandomBetween(1, 6));
}

void BM_StdMt19937(benchmark::State &state)
{
    std::mt19937 gen(12345);
    for (auto _ : state)
        benchmark::DoNotOptimize(1 + (int64_t)(gen() % 6));
}

void BM_Crc32Ours(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32(sText.data(), sText.size()));
    state.SetBytesProcessed(state.iterations() * (int64_t)sText.size());
}

void BM_Crc32Zlib(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, (const Bytef *)sText.data(), (uInt)sText.size()));
    state.SetBytesProcessed(state.iterations() * (int64_t)sText.size());
}

void BM_WidenFunction(benchmark::State &state)
{
    std::string out(2 * sText.size() + 1, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(HalfToFullWidthCp932(sText.c_str(), out.data(), out.size()));
}

// The plain loop: every byte of an all-ASCII text through the wide table.
void BM_WidenPlainLoop(benchmark::State &state)
{
    std::string out(2 * sText.size() + 1, 0);
    for (auto _ : state) {
        char *o = out.data();
        for (unsigned char c : sText) {
            uint16_t w = Cp932WideForm(c);
            *o++ = (char)(w >> 8);
            *o++ = (char)w;
        }
        *o = 0;
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_MathRandomDecoded);
BENCHMARK(BM_MathRandomCommand);
BENCHMARK(BM_RandomBetween);
BENCHMARK(BM_StdMt19937);
BENCHMARK(BM_MathCrcDecoded);
BENCHMARK(BM_MathCrcCommand);
BENCHMARK(BM_Crc32Ours);
BENCHMARK(BM_Crc32Zlib);
BENCHMARK(BM_WidenDecoded);
BENCHMARK(BM_WidenCommand);
BENCHMARK(BM_WidenFunction);
BENCHMARK(BM_WidenPlainLoop);

}  // namespace

int main(int argc, char **argv)
{
    if (LoadGame() != 0) {
        std::fprintf(stderr, "the benchmark game did not load\n");
        return 1;
    }
    SeedRandom(12345);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
