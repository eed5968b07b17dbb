#include "platform/memory.h"

#include "base/alloc.h"

#include <cstdint>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

// The leak checker comes with the address sanitizer (GCC says so by a macro,
// Clang by a feature).
#if defined(__SANITIZE_ADDRESS__)
#define KT_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KT_LEAK_CHECKER 1
#endif
#endif
#ifdef KT_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

static const size_t kHugePage = (size_t)2 << 20;

// The untouched block before the heap's huge pages (PlatPrepareHeap);
// volatile, or the compiler drops a block that nothing reads.
static void *volatile sHeapHead;

// The length mapped for a request: whole pages; from a megabyte on, whole
// huge pages.
static size_t MappedLength(size_t size)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    if (size >= kHugePage / 2)
        page = kHugePage;
    return (size + page - 1) / page * page;
}

void *PlatAllocLarge(size_t size)
{
    if (KtAllocShouldFail())
        return nullptr;
    size_t length = MappedLength(size ? size : 1);
    if (length < kHugePage) {
        void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    // Reserve one huge page more, keep the aligned part.
    size_t reserve = length + kHugePage;
    uint8_t *raw =
        (uint8_t *)mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    uint8_t *aligned = (uint8_t *)(((uintptr_t)raw + kHugePage - 1) & ~(uintptr_t)(kHugePage - 1));
    if (aligned > raw)
        munmap(raw, (size_t)(aligned - raw));
    uint8_t *end = aligned + length;
    if (end < raw + reserve)
        munmap(end, (size_t)(raw + reserve - end));
#ifdef MADV_HUGEPAGE
    madvise(aligned, length, MADV_HUGEPAGE);
#endif
    return aligned;
}

void PlatFreeLarge(void *p, size_t size)
{
    if (p)
        munmap(p, MappedLength(size ? size : 1));
}

void *PlatAllocPointerTable(size_t size)
{
    void *p = PlatAllocLarge(size);
#ifdef KT_LEAK_CHECKER
    if (p)
        __lsan_register_root_region(p, size);
#endif
    return p;
}

void PlatFreePointerTable(void *p, size_t size)
{
    if (!p)
        return;
#ifdef KT_LEAK_CHECKER
    // Stops the process when (p, size) was never registered: a table freed
    // with another size, or a block that is not such a table.
    __lsan_unregister_root_region(p, size);
#endif
    PlatFreeLarge(p, size);
}

int PlatPrepareHeap(size_t reserve)
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    // glibc's largest setting; the reserve stays below it, so that it is
    // taken from the heap and not mapped apart.
    const size_t kMapAbove = (size_t)32 << 20;
    if (reserve >= kMapAbove)
        reserve = kMapAbove - kHugePage;
    if (!mallopt(M_MMAP_THRESHOLD, (int)kMapAbove) || !mallopt(M_TRIM_THRESHOLD, (int)(2 * kMapAbove)))
        return -1;
    // One heap for every thread: the sound thread's decoders, the workers'
    // scratch and the font list come from these pages too, instead of from
    // an arena of each thread's own, faulted in a small page at a time.
    mallopt(M_ARENA_MAX, 1);
    // Take the reserve from the heap (grown as far as needed), advise its
    // whole huge pages, then give back all but its head (the trim threshold
    // keeps it in the heap).
    void *block = malloc(reserve);
    if (!block)
        return -1;
    uintptr_t carved = (uintptr_t)block;
    uintptr_t first = (carved + kHugePage - 1) & ~(uintptr_t)(kHugePage - 1);
    uintptr_t last = (carved + reserve) & ~(uintptr_t)(kHugePage - 1);
    if (last <= first) {
        free(block);
        return 0;
    }
    madvise((void *)first, last - first, MADV_HUGEPAGE);
    // The stretch before the first huge page would be faulted a page at a
    // time: it stays taken, never touched nor freed, so that what comes next
    // starts on the huge pages. Shrinking in place frees exactly the rest;
    // a fresh small request could instead be met from a free block elsewhere
    // (as when the heap could not grow in place and its growth was mapped
    // apart), leaving the stretch to the next large buffer.
    sHeapHead = realloc(block, first - carved + 16);
    return 0;
#else
    (void)reserve;
    return -1;
#endif
}

int PlatMemoryStatus(uint64_t *totalBytes, uint64_t *availableBytes)
{
    struct sysinfo si;
    uint64_t total = 0, available = 0;
    int rc = sysinfo(&si) == 0 ? 0 : -1;
    if (rc == 0) {
        uint64_t unit = si.mem_unit ? si.mem_unit : 1;
        total = (uint64_t)si.totalram * unit;
        available = ((uint64_t)si.freeram + (uint64_t)si.bufferram) * unit;
    }
    if (totalBytes)
        *totalBytes = total;
    if (availableBytes)
        *availableBytes = available;
    return rc;
}
