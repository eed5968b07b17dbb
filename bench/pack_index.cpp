// The pack index: building it for 200,000 entries (the limit), and looking
// names up in it (a halving search within the hash's bucket, the pack's name
// asked whether it still opens the kept file, then one positioned read of
// the stored name), beside the bare system calls of a hit: the stat and the
// positioned read. The build is timed twice: in a fresh process (this
// program run again as a child, so that nothing of an earlier build is left
// in the heap), and warm, again and again in this one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/bytes.h"
#include "base/hash.h"
#include "core/errors.h"
#include "resources/file_sources.h"
#include "resources/pack_format.h"
#include "resources/pack_index.h"

namespace {

const int kEntries = 200000;

std::string EntryName(int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "cg\\ev%03d\\frame%06d.png", i % 500, i);
    return name;
}

void Quiet(int, int, const char *) {}
void QuietBox(const char *, const char *) {}
void QuietDialog(const char *, const char *, int) {}

// One pack of kEntries empty stored entries, written once.
struct PackFolder {
    std::string dir;
    PackFolder()
    {
        gErrorDialogBackend.runDialog = QuietDialog;
        gErrorDialogBackend.messageBox = QuietBox;
        gErrorDialogBackend.recordError = Quiet;
        char tmpl[] = "/tmp/kotave-bench-XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        dir = tmpl;
        std::vector<uint8_t> pack(kPackHeaderSize, 0);
        std::memcpy(pack.data(), kPackMagic, 4);
        StoreU32LE(pack.data() + 4, kPackVersionCurrent);
        StoreU32LE(pack.data() + 8, kEntries);
        uint32_t dirSize = 0;
        for (int i = 0; i < kEntries; i++) {
            std::string n = EntryName(i);
            uint8_t fixed[4];
            StoreU32LE(fixed, MurmurHash2(n.data(), n.size(), 0));
            pack.insert(pack.end(), fixed, fixed + 4);
            pack.push_back(EncodePackNameLength((uint8_t)n.size()));
            for (char c : n)
                pack.push_back(EncodePackNameByte((uint8_t)c));
            uint8_t rest[22] = {};
            StoreU32LE(rest + 18, MurmurHash2(nullptr, 0, 0));
            pack.insert(pack.end(), rest, rest + 22);
            dirSize += kPackEntryFixedSize + (uint32_t)n.size();
        }
        StoreU32LE(pack.data() + 12, dirSize);
        // Every entry's data offset points at the end of the directory.
        size_t at = kPackHeaderSize;
        for (int i = 0; i < kEntries; i++) {
            uint32_t len = (uint32_t)EntryName(i).size();
            StoreU64LE(pack.data() + at + 5 + len + 10, pack.size());
            at += kPackEntryFixedSize + len;
        }
        std::string path = dir + "/data.kpf";
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(pack.data(), 1, pack.size(), f);
        std::fclose(f);
        std::snprintf(gPackFolder, sizeof gPackFolder, "%s", dir.c_str());
    }
    ~PackFolder()
    {
        FreePackIndex();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

PackFolder &Folder()
{
    static PackFolder folder;
    return folder;
}

void BM_BuildPackIndex(benchmark::State &state)
{
    Folder();
    for (auto _ : state) {
        FreePackIndex();
        if (BuildPackIndex() != 0)
            state.SkipWithError("index build failed");
        benchmark::DoNotOptimize(gPackIndex.hashes);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_BuildPackIndex)->Unit(benchmark::kMillisecond);

void BM_FindInPackIndex(benchmark::State &state)
{
    Folder();
    if (gPackIndex.entryTotal != kEntries) {
        FreePackIndex();
        BuildPackIndex();
    }
    std::vector<std::string> names;
    for (int i = 0; i < 1024; i++)
        names.push_back(state.range(0) ? EntryName((i * 7919) % kEntries) : "missing\\" + std::to_string(i));
    size_t k = 0;
    for (auto _ : state) {
        FileSourceRecord rec = {};
        int r = FindInPackIndex(&rec, names[k++ & 1023].c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_FindInPackIndex)->Arg(1)->Arg(0)->ArgNames({"present"});

// The peer of a hit: its two system calls, bare (the pack's name looked at,
// to notice a pack changed since the build, and one positioned read of a
// stored name).
void BM_HitSystemCallsBare(benchmark::State &state)
{
    std::string path = Folder().dir + "/data.kpf";
    if (gPackIndex.entryTotal != kEntries) {
        FreePackIndex();
        BuildPackIndex();
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("open");
        return;
    }
    uint8_t bytes[257];
    struct stat st;
    size_t k = 0;
    for (auto _ : state) {
        uint32_t position = gPackIndex.positions[((k++ & 1023) * 7919) % kEntries];
        int a = stat(path.c_str(), &st);
        ssize_t b = pread(fd, bytes, sizeof bytes, position);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    close(fd);
}
BENCHMARK(BM_HitSystemCallsBare);

// The child's part: one build in this fresh process, its milliseconds on
// standard output.
int ChildBuild(const char *folder)
{
    gErrorDialogBackend.runDialog = QuietDialog;
    gErrorDialogBackend.messageBox = QuietBox;
    gErrorDialogBackend.recordError = Quiet;
    std::snprintf(gPackFolder, sizeof gPackFolder, "%s", folder);
    auto t0 = std::chrono::steady_clock::now();
    int r = BuildPackIndex();
    auto t1 = std::chrono::steady_clock::now();
    if (r != 0 || gPackIndex.entryTotal != kEntries)
        return 1;
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(t1 - t0).count());
    return 0;
}

// One fresh build per iteration: runs this program as a child on the pack
// folder and reads back the time of its build.
void BM_BuildPackIndexFreshProcess(benchmark::State &state)
{
    const std::string &dir = Folder().dir;
    std::vector<double> times;
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) {
            state.SkipWithError("pipe");
            break;
        }
        pid_t child = fork();
        if (child == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl("/proc/self/exe", "bench_pack_index", "--child-build", dir.c_str(), (char *)nullptr);
            _exit(127);
        }
        close(out[1]);
        char text[64] = {};
        ssize_t n = read(out[0], text, sizeof text - 1);
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (child < 0 || n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child build failed");
            break;
        }
        double ms = std::atof(text);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        state.counters["median_ms"] = times[times.size() / 2];
        state.counters["min_ms"] = times.front();
    }
}
BENCHMARK(BM_BuildPackIndexFreshProcess)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--child-build") == 0)
        return ChildBuild(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
