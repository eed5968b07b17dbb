// The prepared heap: large buffers come from the heap (and are used again
// after a free), on the reserved stretch advised for huge pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/memory.h"
#include "platform/process.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
constexpr bool kGlibcHeap = false;  // the sanitizers bring allocators of their own
#else
constexpr bool kGlibcHeap = true;
#endif

// The header line and the VmFlags line of the mapping holding address a
// ("" when none does).
struct Mapping {
    std::string header, flags;
};
Mapping MappingOf(uintptr_t a)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    Mapping m;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t lo = 0, hi = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2) {
            inside = a >= lo && a < hi;
            if (inside)
                m.header = line;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            m.flags = line;
        }
    }
    return m;
}

// The heap is prepared at the start of a program, before it has allocated
// and freed much; a test run after others finds their freed blocks in the
// heap, where a large request may be placed instead of on the reserve. So
// each case runs in a fresh process of this program, started for that test
// alone; this variable tells it which case it is to run.
const char kFreshProcessVariable[] = "KOTAVE_TEST_PREPARED_HEAP_CASE";

// Runs `test` of this program in a fresh process of it, for case `index`;
// its output, and whether the test passed there (not skipped, not filtered
// out).
struct FreshRun {
    std::string output;
    bool passed = false;
};
FreshRun RunInFreshProcess(const char *test, int index)
{
    FreshRun run;
    std::string exe;
    int out[2];
    if (PlatExecutablePath(&exe) != 0 || pipe(out) != 0)
        return run;
    std::string filter = std::string("--gtest_filter=") + test;
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        setenv(kFreshProcessVariable, std::to_string(index).c_str(), 1);
        // The one test runs whole there, and reports nothing of its own.
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        unsetenv("GTEST_OUTPUT");
        execl(exe.c_str(), exe.c_str(), filter.c_str(), "--gtest_color=no", (char *)nullptr);
        _exit(127);
    }
    close(out[1]);
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        run.output.append(buf, (size_t)n);
    close(out[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return run;
    run.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        run.output.find(std::string("[       OK ] ") + test) != std::string::npos;
    return run;
}

struct HeapCase {
    const char *name;
    // A mapping sits right above the heap's end (a library loaded there), so
    // the heap cannot grow in place and the C library maps its growth
    // elsewhere.
    bool walled;
};
const HeapCase kHeapCases[] = {
    {"heap that grows in place", false},
    {"heap walled in by a mapping", true},
};

TEST(PreparedHeap, LargeBuffersComeFromTheHeapAndAreUsedAgain)
{
    if (!kGlibcHeap)
        GTEST_SKIP() << "not the C library's own heap";
    const char *test = "PreparedHeap.LargeBuffersComeFromTheHeapAndAreUsedAgain";
    const char *chosen = getenv(kFreshProcessVariable);
    if (!chosen) {
        for (int i = 0; i < (int)(sizeof kHeapCases / sizeof kHeapCases[0]); i++) {
            FreshRun run = RunInFreshProcess(test, i);
            EXPECT_TRUE(run.passed) << kHeapCases[i].name << "\n" << run.output;
        }
        return;
    }
    const HeapCase &hc = kHeapCases[std::atoi(chosen)];
    SCOPED_TRACE(hc.name);
    if (hc.walled) {
        uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
        uintptr_t end = ((uintptr_t)sbrk(0) + page - 1) & ~(page - 1);
        void *wall =
            mmap((void *)end, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        ASSERT_EQ(wall, (void *)end);
    }
    ASSERT_EQ(PlatPrepareHeap((size_t)12 << 20), 0);

    // A 4 MiB picture-sized buffer lies in the heap (or, walled in, in the
    // growth the C library mapped for it), not in a mapping of its own, on
    // the pages advised as huge ones ("hg"); freed and asked for again, the
    // same memory comes back, written pages and all.
    const size_t size = (size_t)4 << 20;
    uint8_t *a = (uint8_t *)std::malloc(size);
    ASSERT_NE(a, nullptr);
    Mapping m = MappingOf((uintptr_t)a);
    if (!hc.walled) {
        EXPECT_NE(m.header.find("[heap]"), std::string::npos) << m.header;
    }
    std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
    if (thp) {
        EXPECT_NE(m.flags.find(" hg"), std::string::npos) << m.flags;
        EXPECT_NE(MappingOf((uintptr_t)a + size - 1).flags.find(" hg"), std::string::npos);
    }
    std::memset(a, 0x5A, size);
    std::free(a);
    uint8_t *b = (uint8_t *)std::malloc(size);
    EXPECT_EQ(b, a);
    std::free(b);

    // Zero-filled requests stay zero-filled out of the reused memory.
    uint8_t *c = (uint8_t *)std::calloc(1, size);
    ASSERT_NE(c, nullptr);
    size_t nonzero = 0;
    for (size_t i = 0; i < size; i += 4093)
        nonzero += c[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    std::free(c);
}

}  // namespace
