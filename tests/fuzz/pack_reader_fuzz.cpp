// Fuzz target for the pack reader: the input is one pack file. The index is
// built from it, a few names are looked up, and every entry the index holds
// is read. Nothing may read outside the file or a buffer, whatever the bytes.
//
// Without libFuzzer the program makes a corpus of valid packs with the pack
// builder, mutates them (byte flips, truncations, hostile field values) for
// a bounded number of rounds with a fixed seed, and feeds each one in
// ("--runs N"); "--write-corpus DIR" writes the seed packs for a libFuzzer run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/errors.h"
#include "resources/file_sources.h"
#include "resources/pack_format.h"
#include "resources/pack_index.h"
#include "tools/pack_builder.h"

namespace {

std::string gFolder;
int gIndexesBuilt;
int gEntriesRead;

void Quiet(int, int, const char *) {}
void QuietBox(const char *, const char *) {}
void QuietDialog(const char *, const char *, int) {}

void Setup()
{
    if (!gFolder.empty())
        return;
    char tmpl[] = "/tmp/kotave-fuzz-XXXXXX";
    const char *dir = mkdtemp(tmpl);
    if (!dir)
        std::abort();
    gFolder = dir;
    gErrorDialogBackend.runDialog = QuietDialog;
    gErrorDialogBackend.messageBox = QuietBox;
    gErrorDialogBackend.recordError = Quiet;
    std::snprintf(gPackFolder, sizeof gPackFolder, "%s", gFolder.c_str());
}

const char *const kNames[] = {"a.txt", "cg\\bg01.png", "ktbin\\ktcfg.kbn", "se\\se01.ogg", "empty"};

void RunOne(const uint8_t *data, size_t size)
{
    std::string path = gFolder + "/data.kpf";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    FreePackIndex();
    if (BuildPackIndex() == 0) {
        gIndexesBuilt++;
        for (const char *name : kNames) {
            FileSourceRecord rec = {};
            if (FindInPackIndex(&rec, name) == 2 && ReadPackEntry(&rec, name) == 0) {
                gEntriesRead++;
                std::free(rec.data);
            }
        }
        // Every entry of the index, found by its position.
        for (int i = 0; i < gPackIndex.entryTotal && i < 64; i++) {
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
            rec.packPosition = (uint64_t)gPackIndex.positions[i] + 1 + table[lengthByte] + 1;
            if (ReadPackEntry(&rec, "entry") == 0) {
                gEntriesRead++;
                std::free(rec.data);
            }
        }
    }
    FreePackIndex();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup();
    RunOne(data, size);
    return 0;
}

#ifndef KOTAVE_LIBFUZZER

static std::vector<std::vector<uint8_t>> MakeCorpus()
{
    std::vector<std::vector<uint8_t>> corpus;
    std::mt19937 rng(1234);
    for (int variant = 0; variant < 4; variant++) {
        std::vector<PackBuildEntry> entries;
        for (int i = 0; i < 5; i++) {
            PackBuildEntry e;
            e.name = kNames[i];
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
        corpus.push_back(bytes);
    }
    return corpus;
}

static void Mutate(std::vector<uint8_t> *b, std::mt19937 *rng)
{
    int kind = (int)((*rng)() % 6);
    if (b->empty())
        return;
    switch (kind) {
    case 0:  // flip a few bytes
        for (int i = 0; i < 1 + (int)((*rng)() % 8); i++)
            (*b)[(*rng)() % b->size()] ^= (uint8_t)(1 + (*rng)() % 255);
        break;
    case 1:  // truncate
        b->resize((*rng)() % b->size());
        break;
    case 2: {  // a hostile 32-bit value in the header or directory
        size_t limit = b->size() < 400 ? b->size() : 400;
        if (limit < 4)
            break;
        size_t at = (*rng)() % (limit - 3);
        static const uint32_t kValues[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 1024, 200001};
        uint32_t v = kValues[(*rng)() % 7];
        std::memcpy(b->data() + at, &v, 4);
        break;
    }
    case 3: {  // damage a data region or trailer
        size_t at = b->size() / 2 + (*rng)() % (b->size() / 2 + 1);
        if (at < b->size())
            (*b)[at] ^= 0xFF;
        break;
    }
    case 4:  // extend with garbage
        for (int i = 0; i < 16; i++)
            b->push_back((uint8_t)(*rng)());
        break;
    default: {  // a huge 64-bit data offset somewhere in the directory
        if (b->size() < 48)
            break;
        size_t at = 32 + (*rng)() % (b->size() < 300 ? b->size() - 40 : 260);
        uint64_t v = 0xFFFFFFFFFFFFFFF0ull;
        std::memcpy(b->data() + at, &v, 8);
        break;
    }
    }
}

int main(int argc, char **argv)
{
    int runs = 1000;
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--write-corpus") == 0) {
            // Seed packs for a libFuzzer run: one file each.
            std::vector<std::vector<uint8_t>> seeds = MakeCorpus();
            for (size_t k = 0; k < seeds.size(); k++) {
                std::string path = std::string(argv[i + 1]) + "/seed" + std::to_string(k) + ".kpf";
                if (WriteFileBytes(path.c_str(), seeds[k]) < 0)
                    return 1;
            }
            return 0;
        }
    }
    Setup();
    std::vector<std::vector<uint8_t>> corpus = MakeCorpus();
    std::mt19937 rng(42);
    for (const auto &c : corpus)
        LLVMFuzzerTestOneInput(c.data(), c.size());
    for (int r = 0; r < runs; r++) {
        std::vector<uint8_t> b = corpus[rng() % corpus.size()];
        int rounds = 1 + (int)(rng() % 3);
        for (int k = 0; k < rounds; k++)
            Mutate(&b, &rng);
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    std::string path = gFolder + "/data.kpf";
    std::remove(path.c_str());
    rmdir(gFolder.c_str());
    std::printf("fuzz_pack_reader: %d runs (%d indexes built, %d entries read), no finding\n", runs,
                gIndexesBuilt, gEntriesRead);
    return 0;
}
#endif
