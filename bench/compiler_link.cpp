// A debug run's transfer of its compiled files: a 50 MiB data set handed
// from the script compiler to the engine through block two. The engine
// makes the block and zeroes it, the compiler opens it by name and writes
// its records, the engine copies the block into memory of its own and walks
// the records into the compiler's file list, and the block goes. Both sides
// move the bytes as the engine and the project's compiler (tools/ktasm) do. Beside it,
// memcpy of the same bytes into memory that is already there.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/compiler_link.h"
#include "platform/memory.h"
#include "platform/shm.h"
#include "resources/compiler_link_format.h"
#include "resources/file_sources.h"

namespace {

const size_t kDataSet = 50u << 20;

void StoreU32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

// The compiler's records for about 50 MiB: scripts and settings of a few
// hundred bytes to a few hundred kilobytes, as a large project compiles to.
const std::vector<uint8_t> &Records(uint32_t *count)
{
    static std::vector<uint8_t> records;
    static uint32_t files;
    if (records.empty()) {
        records.reserve(kDataSet);
        uint32_t seed = 12345;
        while (records.size() < kDataSet - (1u << 20)) {
            seed = seed * 1103515245u + 12345u;
            uint32_t length = 256 + (seed >> 8) % (512u << 10);
            char name[64];
            int n = snprintf(name, sizeof name, "ktbin\\scene%05u.kbn", files);
            size_t at = records.size();
            records.resize(at + 4 + (size_t)n + 1 + 4 + length);
            uint8_t *p = records.data() + at;
            StoreU32(p, (uint32_t)n + 1);
            memcpy(p + 4, name, (size_t)n + 1);
            p += 4 + n + 1;
            StoreU32(p, length);
            memset(p + 4, (int)(files & 0xFF), length);
            files++;
        }
        records.resize(kDataSet, 0);  // the last record's data runs to the end
    }
    *count = files;
    return records;
}

void BM_CompilerBlockTransfer(benchmark::State &state)
{
    uint32_t count = 0;
    const std::vector<uint8_t> &records = Records(&count);
    for (auto _ : state) {
        PlatSharedMemory *two = nullptr;
        if (MakeCompilerBlockTwo((uint32_t)records.size(), &two) != 0) {
            state.SkipWithError("block two cannot be made");
            break;
        }
        PlatSharedMemory *compiler = nullptr;
        if (PlatSharedMemoryOpen(kCompilerBlockTwoName, &compiler) != 0) {
            state.SkipWithError("the compiler cannot open block two");
            break;
        }
        int wrote = PlatSharedMemoryWrite(compiler, 0, records.data(), records.size());
        PlatSharedMemoryClose(compiler);
        if (wrote != 0) {
            state.SkipWithError("the compiler cannot write block two");
            break;
        }
        int rc = CopyCompilerFiles(two, count);
        PlatSharedMemoryClose(two);
        PlatSharedMemoryUnlink(kCompilerBlockTwoName);
        if (rc != 0 || gCompilerFiles.count != (int32_t)count) {
            state.SkipWithError("the records did not walk");
            break;
        }
        benchmark::DoNotOptimize(gCompilerFiles.entries[count - 1]->data);
        ReleaseCompilerFiles();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)records.size());
}
BENCHMARK(BM_CompilerBlockTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyPeer(benchmark::State &state)
{
    uint32_t count = 0;
    const std::vector<uint8_t> &records = Records(&count);
    std::vector<uint8_t> to(records.size(), 1);
    for (auto _ : state) {
        memcpy(to.data(), records.data(), records.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)records.size());
}
BENCHMARK(BM_MemcpyPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy into memory fresh from the system each time, as a debug run
// has it: it is one process's first use of that much memory.
void BM_MemcpyFreshPeer(benchmark::State &state)
{
    uint32_t count = 0;
    const std::vector<uint8_t> &records = Records(&count);
    for (auto _ : state) {
        uint8_t *to = (uint8_t *)PlatAllocLarge(records.size());
        if (!to) {
            state.SkipWithError("no memory");
            break;
        }
        memcpy(to, records.data(), records.size());
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
        PlatFreeLarge(to, records.size());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)records.size());
}
BENCHMARK(BM_MemcpyFreshPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
