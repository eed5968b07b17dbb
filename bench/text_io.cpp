// The CSV load and the registry read beside their peers in the same
// program: CmdCsvLoad of a 1 MB table of 100,000 cells from a pack beside
// libcsv parsing the same bytes into the same cells, and 10,000 registry
// reads beside the same SELECT issued directly to SQLite.
#include <benchmark/benchmark.h>

#include <csv.h>
#include <cstdlib>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

#include "platform/registry.h"
#include "resources/pack_index.h"
#include "script/commands/text_io_commands.h"
#include "script/data_file.h"
#include "script/machine/variables.h"
#include "tests/support/decoded_args.h"
#include "tests/support/temp_dir.h"
#include "tools/pack_builder.h"

namespace {

// Cell ids start at 100,000, so each cell is "cell" plus six digits, e.g. i = 0 gives
// "cell100000".
constexpr uint32_t kCells = 100000;
// Index of the one string array the benchmarks fill; the variable table is sized kArray + 1 so
// this is its last slot.
constexpr uint32_t kArray = 1000;

// Built once, before any timing: a pack holding table.csv, its index, a variable table with one
// string array of kCells elements, and 100 registry values under the temporary folder.
struct Setup {
    PosixTempDir dir;
    Setup()
    {
        // 10 cells a line, 100,000 cells of 9 or 10 bytes: about 1 MB.
        std::string csv;
        for (uint32_t i = 0; i < kCells; i++) {
            csv += "cell" + std::to_string(100000 + i);
            // A row ends after every tenth cell (i % 10 == 9), giving 10,000 rows of 10 cells.
            csv += (i % 10 == 9) ? "\r\n" : ",";
        }
        PackBuildEntry e;
        e.name = "table.csv";
        e.data.assign(csv.begin(), csv.end());
        WritePackFile((dir.path + "/data.kpf").c_str(), {e}, PackBuildOptions{}, nullptr);
        // The pack folder must point at the temporary folder before BuildPackIndex, or the index
        // would not find data.kpf.
        snprintf(gPackFolder, sizeof gPackFolder, "%s", dir.path.c_str());
        BuildPackIndex();
        // The old table is released first; only the record at kArray is allocated, every other
        // slot stays null.
        FreeVariables();
        gVariableCount = kArray + 1;
        gVariables = (VariableRecord **)std::calloc(gVariableCount, sizeof(VariableRecord *));
        gVariables[kArray] = (VariableRecord *)std::calloc(1, sizeof(VariableRecord));
        gVariables[kArray]->category = 1;
        gVariables[kArray]->dimensionCount = 1;
        gVariables[kArray]->dimensions[0] = kCells;
        AllocStringElements(kArray, "", 0);
        // The config home moves into the temporary folder before the first registry write.
        setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
        for (int i = 0; i < 100; i++)
            PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\bench", ("v" + std::to_string(i)).c_str(),
                              "value");
    }
};

Setup &Shared()
{
    // A function-local static, so the first benchmark to call Shared pays for the setup outside
    // its timed loop and the rest reuse it.
    static Setup s;
    return s;
}

void BM_CsvLoadCommand(benchmark::State &state)
{
    Shared();
    for (auto _ : state) {
        // Argument 0 is the file name and argument 1 a reference to element 0 of the array; the
        // command then loads into that array.
        ArgsBuilder().Text(0, "table.csv").Ref(1, kArray, 0);
        CsvLoadFromArgs();
    }
    // Reading the last cell keeps the loads from being optimized away.
    benchmark::DoNotOptimize(GetStringVarElement(kArray, kCells - 1));
    state.SetBytesProcessed((int64_t)state.iterations() * 1089990);
}
BENCHMARK(BM_CsvLoadCommand)->Unit(benchmark::kMillisecond);

struct PeerCells {
    // Next element to fill; each callback stores one field and advances it, so the 100,000 cells
    // land in elements 0 to 99,999.
    int64_t k;
};

void PeerCell(void *s, size_t len, void *data)
{
    PeerCells *p = (PeerCells *)data;
    StoreStringElement(kArray, p->k++, (const char *)s, len);
}

void BM_CsvLoadLibcsvPeer(benchmark::State &state)
{
    Shared();
    for (auto _ : state) {
        uint8_t *bytes = nullptr;
        uint32_t size = 0;
        // The same bytes the command reads, fetched through the pack and freed each iteration.
        ReadDataSetFile("table.csv", &bytes, &size);
        struct csv_parser parser;
        csv_init(&parser, 0);
        PeerCells cells = {0};
        csv_parse(&parser, bytes, size, PeerCell, nullptr, &cells);
        // csv_fini delivers any field still pending when the input ends.
        csv_fini(&parser, PeerCell, nullptr, &cells);
        csv_free(&parser);
        std::free(bytes);
    }
    benchmark::DoNotOptimize(GetStringVarElement(kArray, kCells - 1));
    state.SetBytesProcessed((int64_t)state.iterations() * 1089990);
}
BENCHMARK(BM_CsvLoadLibcsvPeer)->Unit(benchmark::kMillisecond);

void BM_RegistryRead10000(benchmark::State &state)
{
    Shared();
    std::string data;
    for (auto _ : state)
        for (int i = 0; i < 10000; i++)
            PlatRegistryRead(PLAT_HKEY_CURRENT_USER, "Software\\bench", "v42", &data);
    benchmark::DoNotOptimize(data);
}
BENCHMARK(BM_RegistryRead10000)->Unit(benchmark::kMillisecond);

void BM_RegistrySqlitePeer10000(benchmark::State &state)
{
    Shared();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(PlatRegistryPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *s = nullptr;
    // Prepared once outside the loop, so the peer's timing covers only bind, step and reset.
    sqlite3_prepare_v2(db, "SELECT data FROM vals WHERE root = ?1 AND path = ?2 AND name = ?3", -1, &s,
                       nullptr);
    std::string data;
    for (auto _ : state)
        for (int i = 0; i < 10000; i++) {
            sqlite3_bind_int(s, 1, PLAT_HKEY_CURRENT_USER);
            sqlite3_bind_text(s, 2, "Software\\bench", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 3, "v42", -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW)
                data.assign((const char *)sqlite3_column_text(s, 0), (size_t)sqlite3_column_bytes(s, 0));
            // Reset lets the same statement run again on the next read.
            sqlite3_reset(s);
        }
    sqlite3_finalize(s);
    sqlite3_close(db);
    benchmark::DoNotOptimize(data);
}
BENCHMARK(BM_RegistrySqlitePeer10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
