// The prepared heap: large buffers are used again after a free, without
// being faulted in afresh, and zero-filled requests stay zero-filled. Pointer
// tables: pages taken as written, their blocks reachable for the leak checker.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/memory.h"
#include "platform/process.h"
#include "tests/support/resident_pages.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define POSIX_MEMORY_TEST_LEAK_CHECKER 1
#endif

namespace posix_memory_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__GLIBC__)
constexpr bool kGlibcHeap = false;  // the sanitizers bring allocators of their own
#else
constexpr bool kGlibcHeap = true;
#endif

// Page faults this process has taken so far (minor ones: a fresh page
// mapped in).
long FaultsSoFar()
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Fills size bytes and returns the page faults the filling took.
long FaultsToFill(uint8_t *p, size_t size, uint8_t value)
{
    long before = FaultsSoFar();
    std::memset(p, value, size);
    return FaultsSoFar() - before;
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

    // What the engine relies on: a picture-sized buffer (4 MiB) freed and
    // asked for again comes back without being faulted in afresh, a page at
    // a time (on the machines this matters on, a fresh page costs tens of
    // microseconds, and a 4 MiB buffer is 1,024 of them).
    const size_t size = (size_t)4 << 20;
    const long pages = (long)(size / (size_t)sysconf(_SC_PAGESIZE));
    uint8_t *a = (uint8_t *)std::malloc(size);
    ASSERT_NE(a, nullptr);
    FaultsToFill(a, size, 0x5A);
    std::free(a);
    uint8_t *b = (uint8_t *)std::malloc(size);
    ASSERT_NE(b, nullptr);
    EXPECT_LT(FaultsToFill(b, size, 0x3C), pages / 16) << "a freed buffer's pages were given back";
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

// Puts a fresh heap block in slot `at` of the table and keeps no other
// pointer to it: out of line, so that none stays in the caller's frame for
// the leak checker to find there.
__attribute__((noinline)) void StoreBlockInTable(void **table, size_t at)
{
    table[at] = std::malloc(48);
    ASSERT_NE(table[at], nullptr);
    std::memset(table[at], 0x77, 48);
}

// A sparse table of pointers (a picture's frame table, of which a layer uses
// a slot or two) costs the process only the pages written, reads as zero,
// and, under the sanitizer build, the blocks only it points at are not
// reported lost: the leak checker does not look into the system's pages by
// itself.
TEST(PointerTable, TakesOnlyThePagesWrittenAndKeepsItsBlocksReachable)
{
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const size_t bytes = 16 * page;
    const size_t slots = bytes / sizeof(void *);
    void **table = (void **)PlatAllocPointerTable(bytes);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(ResidentPages(table, bytes), 0u);
    const size_t at = slots / 2 + 3;  // inside the ninth page
    StoreBlockInTable(table, at);
    EXPECT_EQ(ResidentPages(table, bytes), 1u);
#ifdef POSIX_MEMORY_TEST_LEAK_CHECKER
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a block held only by the table was reported lost";
#endif
    size_t nonzero = 0;
    for (size_t i = 0; i < slots; i++)
        nonzero += i != at && table[i] != nullptr;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_EQ(((uint8_t *)table[at])[47], 0x77);
    std::free(table[at]);
    PlatFreePointerTable(table, bytes);
    PlatFreePointerTable(nullptr, bytes);
}

}  // namespace posix_memory_test
