// Save records and save files beside the bare work they wrap: a 1280 x 720
// layer record saved and loaded beside zlib level 9 on the same snapshot, a
// 1,000,000-element int64 record beside Snappy on the same payload, and one
// slot of a 50 MB save file replaced (a whole new file written, flushed and
// renamed over the old) beside copying the file, with and without a flush.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <snappy-c.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "base/bytes.h"
#include "bench/bench_game.h"
#include "core/engine_options.h"
#include "graphics/layer_object.h"
#include "graphics/layer_save_record.h"
#include "platform/fs.h"
#include "resources/compression.h"
#include "script/save/save_file.h"
#include "script/save/save_records.h"
#include "script/save/save_stream.h"
#include "script/machine/variables.h"
#include "tools/ktsave/save_image.h"

namespace {

enum : uint16_t { V_BIG = 1000 };
constexpr int kWidth = 1280, kHeight = 720;
constexpr int64_t kElements = 1000000;

ObjectNode *sLayer;
std::string sFolder;
std::vector<uint8_t> sSnapshot, sPayload;

// Returns 0 when every step succeeds; any earlier failure gives -1, and the last step passes on
// WriteFileBytes's result, which main treats as failure when non-zero.
int Setup()
{
    GameBuilder g;
    g.highestVariable = 1100;
    g.Define(V_BIG, 1, {(uint32_t)kElements});
    ScriptBuilder &s = g.AddScript("bench.kts");
    s.Label("SYSTEM_START");
    s.Command(104, {s.Arg(0, ExprBuilder().Int(1000000))});
    if (LoadBenchGame(g) != 0)
        return -1;
    // The companion folder is set before the zlib and Snappy libraries are loaded.
    std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s/companions", KOTAVE_BENCH_BUILD_DIR);
    if (LoadZlibDll() != 0 || LoadSnappyDll() != 0)
        return -1;
    // A picture with soft gradients and some grain, and numbers that grow.
    std::mt19937 rng(5);
    gLayerRoot = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
    sLayer = CreateObjectByPath(gLayerRoot, "pic", 0, 1);
    LayerObject *l = AttachNewLayerObject(sLayer);
    uint8_t *px = AllocPixelBuffer(nullptr, "pic", kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            // Four bytes per pixel, row after row. Channel 0 wraps through the uint8_t cast: at x
            // = 1279 it is 255 plus 0 to 3, so 258 becomes 2.
            uint8_t *p = px + ((size_t)y * kWidth + x) * 4;
            p[0] = (uint8_t)(x / 5 + (rng() & 3));
            p[1] = (uint8_t)(y / 3);
            p[2] = (uint8_t)((x + y) / 8);
            p[3] = 255;
        }
    AttachCgPixels(l, px, kWidth, kHeight);
    for (int64_t k = 0; k < kElements; k++)
        SetNumberVarElement(V_BIG, k, k * 3 + (int64_t)(rng() % 16));
    InstallLayerRecordHooks();
    // The buffer is sized by LayerSnapshotSize before WriteLayerSnapshot fills it. Its size is
    // also the byte count for the layer save and the zlib runs.
    sSnapshot.resize(LayerSnapshotSize(sLayer));
    WriteLayerSnapshot(sLayer, sSnapshot.data());

    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/kotave-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return -1;
    sFolder = tmpl;
    // The engine gets the folder with a trailing separator and backslashes, e.g. "/tmp/x" becomes
    // "\tmp\x\". The benchmark's own paths keep forward slashes.
    std::string engineFolder = sFolder + "/";
    for (char &c : engineFolder)
        c = c == '/' ? '\\' : c;
    std::snprintf(gSaveFolder, sizeof gSaveFolder, "%s", engineFolder.c_str());
    // 50 records of about 1 MB each that do not compress.
    std::vector<SaveImageRecord> records;
    // 131,072 int64 values are 1,048,576 bytes, so the 50 records come to about 50 MiB.
    std::vector<int64_t> values(131072);
    for (uint32_t slot = 1; slot <= 50; slot++) {
        for (int64_t &v : values)
            v = (int64_t)(((uint64_t)rng() << 32) | rng());
        records.push_back(VariableRecord(slot, V_BIG, SavedInts({(uint32_t)values.size()}, values)));
    }
    return WriteFileBytes((sFolder + "/big.sd").c_str(), BuildSaveImage(records));
}

// Saves one record into a fresh stream; returns its body length.
int64_t SaveRecord(int isLayer)
{
    // Every call reuses stream 0 from length 0, so each record overwrites the last. LoadRecord and
    // Payload depend on this stream.
    SaveStream *s = &gSaveStreams[0];
    s->length = 0;
    uint64_t body = GetSaveRecordSize(isLayer, V_BIG, 0, 1, sLayer);
    ReserveSaveStream(s, SaveRecordRoom(isLayer, body));
    return WriteCompressedVarRecord(s, isLayer, V_BIG, 0, 1, sLayer, body);
}

void BM_LayerRecordSave(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveRecord(1));
    state.SetBytesProcessed(state.iterations() * (int64_t)sSnapshot.size());
}

void BM_ZlibLevel9(benchmark::State &state)
{
    // compressBound gives the worst-case output size. n is reset each pass because compress2
    // replaces it with the compressed length.
    std::vector<uint8_t> out(compressBound(sSnapshot.size()));
    for (auto _ : state) {
        uLongf n = out.size();
        compress2(out.data(), &n, sSnapshot.data(), sSnapshot.size(), 9);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)sSnapshot.size());
}

// Loads the record SaveRecord made: decompressed and restored.
void LoadRecord(benchmark::State &state, int isLayer)
{
    // The record is made once, outside the timing. Its header holds the stored length at byte 4
    // and the plain length at byte 8, little-endian, and the compressed body starts at byte 12.
    SaveRecord(isLayer);
    const SaveStream &s = gSaveStreams[0];
    uint32_t stored = LoadU32LE(s.buffer + 4), plain = LoadU32LE(s.buffer + 8);
    std::vector<uint8_t> out(plain);
    for (auto _ : state) {
        UncompressSaveRecord(s.buffer + 12, stored, out.data(), plain, isLayer);
        if (isLayer) {
            RestoreLayerSnapshot(sLayer, "pic", out.data(), out.size());
            // The layer is looked up again by path after each restore, so sLayer points at the
            // node the restore left for later passes.
            sLayer = FindObjectByPath(gLayerRoot, "pic", LookupAny);
        } else {
            RestoreVariableData(V_BIG, 1, out.data(), out.size(), 0, "", 54);
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)plain);
}

void BM_LayerRecordLoad(benchmark::State &state) { LoadRecord(state, 1); }

void BM_ZlibUncompress(benchmark::State &state)
{
    std::vector<uint8_t> packed(compressBound(sSnapshot.size()));
    uLongf n = packed.size();
    // Compression happens once before the loop, and n keeps the packed length, so only uncompress
    // is timed.
    compress2(packed.data(), &n, sSnapshot.data(), sSnapshot.size(), 9);
    std::vector<uint8_t> out(sSnapshot.size());
    for (auto _ : state) {
        uLongf m = out.size();
        uncompress(out.data(), &m, packed.data(), n);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)sSnapshot.size());
}

void BM_IntRecordSave(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveRecord(0));
    // 1,000,000 elements of 8 bytes: 8,000,000 bytes counted per pass, the same count the Snappy
    // runs use.
    state.SetBytesProcessed(state.iterations() * kElements * 8);
}

// The payload the int64 record holds, for the bare Snappy runs.
const std::vector<uint8_t> &Payload()
{
    // The payload is filled on first use, by saving the int64 record and decompressing it back.
    // The Snappy runs then work on exactly the bytes the record holds.
    if (sPayload.empty()) {
        SaveRecord(0);
        const SaveStream &s = gSaveStreams[0];
        uint32_t stored = LoadU32LE(s.buffer + 4), plain = LoadU32LE(s.buffer + 8);
        sPayload.resize(plain);
        UncompressSaveRecord(s.buffer + 12, stored, sPayload.data(), plain, 0);
    }
    return sPayload;
}

void BM_SnappyCompress(benchmark::State &state)
{
    const std::vector<uint8_t> &p = Payload();
    std::vector<char> out(snappy_max_compressed_length(p.size()));
    for (auto _ : state) {
        // n is reset each pass because snappy_compress writes the compressed length into it.
        size_t n = out.size();
        snappy_compress((const char *)p.data(), p.size(), out.data(), &n);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * kElements * 8);
}

void BM_IntRecordLoad(benchmark::State &state) { LoadRecord(state, 0); }

void BM_SnappyUncompress(benchmark::State &state)
{
    const std::vector<uint8_t> &p = Payload();
    std::vector<char> packed(snappy_max_compressed_length(p.size()));
    size_t n = packed.size();
    snappy_compress((const char *)p.data(), p.size(), packed.data(), &n);
    std::vector<char> out(p.size());
    for (auto _ : state) {
        size_t m = out.size();
        snappy_uncompress(packed.data(), n, out.data(), &m);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(state.iterations() * kElements * 8);
}

// Slot 25 of the 50 MB file replaced by a small record.
void BM_RewriteOneSlot(benchmark::State &state)
{
    for (auto _ : state) {
        // Freeing the streams and writing the small record into stream 24 stay outside the timing;
        // only WriteSaveFile is timed.
        state.PauseTiming();
        FreeSaveStreams(-1);
        SaveStream *s = &gSaveStreams[24];
        uint64_t body = GetSaveRecordSize(0, V_BIG, 7, 0, nullptr);
        ReserveSaveStream(s, SaveRecordRoom(0, body));
        WriteCompressedVarRecord(s, 0, V_BIG, 7, 0, nullptr, body);
        state.ResumeTiming();
        if (WriteSaveFile("big.sd", 86) != 0)
            state.SkipWithError("rewrite failed");
    }
}

void BM_CopyFile(benchmark::State &state)
{
    // copy.sd is overwritten on every pass; main deletes it at the end.
    std::string from = sFolder + "/big.sd", to = sFolder + "/copy.sd";
    for (auto _ : state)
        PlatCopyFile(from.c_str(), to.c_str(), 0);
}

// The same copy made as safe as the rewrite: flushed to the disk before the
// rename.
void BM_CopyFileFlushed(benchmark::State &state)
{
    std::string from = sFolder + "/big.sd", to = sFolder + "/copy.sd";
    for (auto _ : state) {
        uint8_t *data = nullptr;
        size_t size = 0;
        // Each pass reads the whole 50 MB file into memory and frees it after the replace.
        PlatReadWholeFile(from.c_str(), &data, &size);
        PlatAtomicReplace(to.c_str(), data, size);
        std::free(data);
    }
}

BENCHMARK(BM_LayerRecordSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibLevel9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerRecordLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntRecordSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnappyCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntRecordLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnappyUncompress)->Unit(benchmark::kMillisecond);
// The file benchmarks use wall time, because time spent waiting on the disk is not CPU time.
BENCHMARK(BM_RewriteOneSlot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFileFlushed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    // Setup runs before benchmark::Initialize, so a failed set-up exits with 1 before any
    // benchmark starts.
    if (Setup() != 0) {
        std::fprintf(stderr, "the benchmark could not be set up\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both files are removed first, because rmdir removes only an empty folder.
    for (const char *name : {"/big.sd", "/copy.sd"})
        std::remove((sFolder + name).c_str());
    rmdir(sFolder.c_str());
    return 0;
}
