// The driver shared by every fuzz entry (see fuzz_entry.h): the plain
// program's main with its mutator, the seed corpus for libFuzzer runs, and
// the helpers the entries share.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include "core/errors.h"
#include "core/frame_state.h"
#include "tests/fuzz/fuzz_entry.h"

namespace {

void QuietRecord(int, int, const char *) {}
void QuietBox(const char *, const char *) {}
void QuietDialog(const char *, const char *, int) {}
void QuietCursor(void) {}

std::string gScratch;

void RemoveScratch(void)
{
    if (gScratch.empty())
        return;
    nftw(
        gScratch.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// The program's name, fuzz_<entry>, from its path: the driver is compiled
// once for every entry, so it cannot be told the entry's name.
const char *ProgramName(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int WriteSeeds(const char *dir)
{
    FuzzSeeds seeds;
    gFuzzEntry.makeSeeds(&seeds);
    for (size_t i = 0; i < seeds.size(); i++) {
        std::string path = std::string(dir) + "/seed" + std::to_string(i);
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f)
            return -1;
        size_t n = seeds[i].empty() ? 0 : std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
        if (std::fclose(f) != 0 || n != seeds[i].size())
            return -1;
    }
    return 0;
}

}  // namespace

void FuzzResetReports(void)
{
    gErrorDialogBackend.recordError = QuietRecord;
    gErrorDialogBackend.messageBox = QuietBox;
    gErrorDialogBackend.runDialog = QuietDialog;
    gErrorDialogBackend.forceCursorVisible = QuietCursor;
    gErrorDialogBackend.sayError = nullptr;
    gErrorDialogBackend.sayMessage = nullptr;
    gErrorDialogShown = 0;
    gQuitRequested = 0;
}

const char *FuzzScratchFolder(void)
{
    if (gScratch.empty()) {
        // Entries that write files (the save writer flushes each one to the
        // disk) run on the shared-memory tmpfs where there is one: a flush
        // there costs nothing, on a disk it held an entry to a dozen inputs
        // a second.
        const char *tmp = getenv("TMPDIR");
        std::string templ = "/dev/shm/kotave-fuzz-XXXXXX";
        if (!mkdtemp(&templ[0])) {
            templ = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/kotave-fuzz-XXXXXX";
            if (!mkdtemp(&templ[0]))
                std::abort();
        }
        gScratch = templ;
        atexit(RemoveScratch);
    }
    return gScratch.c_str();
}

#ifdef KOTAVE_LIBFUZZER

// Seeds the corpus folder named by KOTAVE_FUZZ_SEEDS when it holds no file.
extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    const char *dir = getenv("KOTAVE_FUZZ_SEEDS");
    if (!dir || !dir[0])
        return 0;
    DIR *d = opendir(dir);
    if (!d)
        return 0;
    bool empty = true;
    while (struct dirent *e = readdir(d))
        empty = empty && e->d_name[0] == '.';
    closedir(d);
    if (empty && WriteSeeds(dir) != 0)
        std::fprintf(stderr, "%s: the seeds could not be written to %s\n", ProgramName((*argv)[0]), dir);
    return 0;
}

#else

namespace {

uint64_t gRandom = 0x9E3779B97F4A7C15ull;

uint32_t Next()
{
    gRandom ^= gRandom << 13;
    gRandom ^= gRandom >> 7;
    gRandom ^= gRandom << 17;
    return (uint32_t)(gRandom >> 11);
}

// One to six edits of the kinds that break parsers: bits, bytes, hostile
// words where sizes and counts live, cuts, insertions, removals, repeated
// runs (a chunk or a segment written again) and splices with another seed.
std::vector<uint8_t> Mutate(const std::vector<uint8_t> &in, const FuzzSeeds &seeds)
{
    static const uint32_t kWords[] = {0,          1,          0x7F,   0xFF, 0x100,      0x7FFF,
                                      0xFFFF,     0x10000,    8192,   8193, 0x7FFFFFFF, 0x80000000,
                                      0xFFFFFFFF, 0xFFFFFFFE, 200000, 4095};
    std::vector<uint8_t> b = in;
    int edits = 1 + (int)(Next() % 6);
    for (int e = 0; e < edits; e++) {
        if (b.empty()) {
            b.push_back((uint8_t)Next());
            continue;
        }
        size_t at = Next() % b.size();
        switch (Next() % 10) {
        case 0: b.resize(at); break;
        case 1: b.insert(b.begin() + (long)at, (uint8_t)Next()); break;
        case 2: b.erase(b.begin() + (long)at); break;
        case 3: b[at] = (Next() & 1) ? 0xFF : 0x00; break;
        case 4: {
            // A word in the first bytes, where headers keep their sizes.
            size_t limit = b.size() < 96 ? b.size() : 96;
            at = Next() % limit;
            uint32_t v = kWords[Next() % (sizeof kWords / sizeof kWords[0])];
            for (int k = 0; k < 4 && at + (size_t)k < b.size(); k++)
                b[at + (size_t)k] = (uint8_t)(v >> (8 * k));
            break;
        }
        case 5: {
            uint32_t v = kWords[Next() % (sizeof kWords / sizeof kWords[0])];
            for (int k = 0; k < 4 && at + (size_t)k < b.size(); k++)
                b[at + (size_t)k] = (uint8_t)(v >> (8 * k));
            break;
        }
        case 6: {
            // A run written again, up to eight times.
            size_t len = 1 + Next() % (b.size() - at < 256 ? b.size() - at : 256);
            std::vector<uint8_t> run(b.begin() + (long)at, b.begin() + (long)(at + len));
            int times = 1 + (int)(Next() % 8);
            for (int t = 0; t < times && b.size() < (1u << 20); t++)
                b.insert(b.begin() + (long)(at + len), run.begin(), run.end());
            break;
        }
        case 7: {
            const std::vector<uint8_t> &other = seeds[Next() % seeds.size()];
            if (!other.empty()) {
                size_t from = Next() % other.size();
                b.resize(at);
                b.insert(b.end(), other.begin() + (long)from, other.end());
            }
            break;
        }
        default: b[at] ^= (uint8_t)(1u << (Next() % 8)); break;
        }
    }
    return b;
}

void RunOne(const std::vector<uint8_t> &b)
{
    // A copy of exactly the input's size, so that a read past its end is
    // caught by the sanitizers.
    uint8_t *data = (uint8_t *)std::malloc(b.empty() ? 1 : b.size());
    if (!data)
        std::abort();
    if (!b.empty())
        std::memcpy(data, b.data(), b.size());
    LLVMFuzzerTestOneInput(data, b.size());
    std::free(data);
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = gFuzzEntry.rounds;
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seed") == 0)
            gRandom = std::strtoull(argv[i + 1], nullptr, 0) | 1;
        if (std::strcmp(argv[i], "--write-corpus") == 0)
            return WriteSeeds(argv[i + 1]) == 0 ? 0 : 1;
    }
    FuzzSeeds seeds;
    gFuzzEntry.makeSeeds(&seeds);
    if (seeds.empty())
        seeds.push_back({});
    for (const auto &s : seeds)
        RunOne(s);
    for (int r = 0; r < runs; r++)
        RunOne(Mutate(seeds[Next() % seeds.size()], seeds));
    std::printf("%s: %zu seeds and %d mutated inputs, no finding\n", ProgramName(argv[0]), seeds.size(),
                runs);
    return 0;
}

#endif
