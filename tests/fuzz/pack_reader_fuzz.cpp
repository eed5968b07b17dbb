// The pack reader: the input is one pack file. The index is built from it,
// a few names are looked up, and every entry the index holds is read.
// Nothing may read outside the file or a buffer, whatever the bytes. Seeds:
// valid packs made by the pack builder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "resources/file_sources.h"
#include "resources/pack_file.h"
#include "resources/pack_format.h"
#include "resources/pack_index.h"
#include "resources/pack_reader.h"
#include "tests/fuzz/fuzz_entry.h"
#include "tools/pack_builder.h"

namespace {

// Scratch folder path; while it is empty, Setup has not run yet.
std::string gFolder;

void Setup()
{
    // Runs once per process: the scratch folder and the pack folder global stay the same for every
    // input.
    if (!gFolder.empty())
        return;
    gFolder = FuzzScratchFolder();
    // Points the pack folder global at the folder where RunOne writes data.kpf.
    std::snprintf(gPackFolder, sizeof gPackFolder, "%s", gFolder.c_str());
}

// Used both as lookup names and as the seed entries' names; "empty" is given zero bytes in every
// seed.
const char *const kNames[] = {"a.txt", "cg\\bg01.png", "ktbin\\ktcfg.kbn", "se\\se01.ogg", "empty"};

void RunOne(const uint8_t *data, size_t size)
{
    // The same file is overwritten for each input.
    std::string path = gFolder + "/data.kpf";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    // An empty input leaves a zero-length file.
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    // Drops the previous input's index before a new one is built.
    FreePackIndex();
    if (BuildPackIndex() == 0) {
        for (const char *name : kNames) {
            FileSourceRecord rec = {};
            // Reads only when the lookup returns 2; the caller frees the data of each successful
            // read.
            if (FindInPackIndex(&rec, name) == 2 && ReadPackEntry(&rec, name) == 0) {
                std::free(rec.data);
            }
        }
        // Every entry of the index, found by its position.
        for (int i = 0; i < gPackIndex.entryTotal && i < 64; i++) {
            // At most 64 entries are opened, whatever entryTotal claims.
            PackFile pack;
            if (OpenPackFile(&pack, gPackIndex.packPaths[gPackIndex.packNumbers[i]]) < 0)
                continue;
            uint8_t lengthByte = 0;
            int ok =
                SeekPackFile(&pack, gPackIndex.positions[i]) == 0 && ReadPackByte(&pack, &lengthByte) == 0;
            ClosePackFile(&pack);
            if (!ok)
                continue;
            uint8_t table[256];
            BuildPackLengthTable(table);
            FileSourceRecord rec = {};
            rec.kind = FileSourceKind::PackedFile;
            rec.packNumber = (int32_t)gPackIndex.packNumbers[i];
            // Skips the length byte, the table's value for it and one more byte: at position 100
            // with a table value of 9, this gives 100 + 1 + 9 + 1 = 111.
            rec.packPosition = (uint64_t)gPackIndex.positions[i] + 1 + table[lengthByte] + 1;
            if (ReadPackEntry(&rec, "entry") == 0) {
                std::free(rec.data);
            }
        }
    }
    // Freed here as well, so no index is left over between inputs.
    FreePackIndex();
}

// The fixed generator seed makes the seeds the same on every run. Compression alternates between
// entries and between variants, and variants 2 and 3 set trailers.
void MakeSeeds(FuzzSeeds *seeds)
{
    std::mt19937 rng(1234);
    for (int variant = 0; variant < 4; variant++) {
        std::vector<PackBuildEntry> entries;
        for (int i = 0; i < 5; i++) {
            PackBuildEntry e;
            e.name = kNames[i];
            // The fifth entry is always empty; the others hold 0 to 2999 bytes.
            size_t n = i == 4 ? 0 : (size_t)(rng() % 3000);
            for (size_t k = 0; k < n; k++)
                e.data.push_back((uint8_t)(k % 7 == 0 ? rng() : 'a' + k % 5));
            e.compression = (uint8_t)((variant + i) % 2);
            e.trailer = variant >= 2;
            e.typeCode = (uint8_t)i;
            entries.push_back(e);
        }
        std::vector<uint8_t> bytes;
        BuildPackBytes(entries, PackBuildOptions{}, &bytes, nullptr);
        seeds->push_back(bytes);
    }
}

}  // namespace

const FuzzEntry gFuzzEntry = {1500, MakeSeeds};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup();
    FuzzResetReports();
    RunOne(data, size);
    return 0;
}
