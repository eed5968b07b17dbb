// The prepared heap: large buffers come from the heap (and are used again
// after a free), on the reserved stretch advised for huge pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/memory.h"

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

TEST(PreparedHeap, LargeBuffersComeFromTheHeapAndAreUsedAgain)
{
    if (!kGlibcHeap)
        GTEST_SKIP() << "not the C library's own heap";
    ASSERT_EQ(PlatPrepareHeap((size_t)12 << 20), 0);

    // A 4 MiB picture-sized buffer lies in the heap, not in a mapping of its
    // own, on the pages advised as huge ones ("hg"); freed and asked for
    // again, the same memory comes back, written pages and all.
    const size_t size = (size_t)4 << 20;
    uint8_t *a = (uint8_t *)std::malloc(size);
    ASSERT_NE(a, nullptr);
    Mapping m = MappingOf((uintptr_t)a);
    EXPECT_NE(m.header.find("[heap]"), std::string::npos) << m.header;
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
