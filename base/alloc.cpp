#include "base/alloc.h"

#include <atomic>
#include <cstdlib>

#ifdef KOTAVE_ALLOC_SEAM
// Allocations come from every thread (the sound thread, the workers), so
// both counters are atomic; relaxed order is enough, since a test arms the
// seam, runs one operation and disarms it from one thread.
static std::atomic<long> sCalls{0};
static std::atomic<long> sFailAt{0};  // sCalls value that fails; 0: none

int KtAllocShouldFail(void)
{
    long n = sCalls.fetch_add(1, std::memory_order_relaxed) + 1;
    long at = sFailAt.load(std::memory_order_relaxed);
    if (at == 0 || n != at)
        return 0;
    sFailAt.store(0, std::memory_order_relaxed);
    return 1;
}

int KtAllocSeamPresent(void) { return 1; }

void KtAllocFailAt(long n)
{
    sFailAt.store(n > 0 ? sCalls.load(std::memory_order_relaxed) + n : 0, std::memory_order_relaxed);
}

long KtAllocCalls(void) { return sCalls.load(std::memory_order_relaxed); }

int KtAllocFailPending(void) { return sFailAt.load(std::memory_order_relaxed) != 0; }
#else
int KtAllocShouldFail(void) { return 0; }
int KtAllocSeamPresent(void) { return 0; }
void KtAllocFailAt(long) {}
long KtAllocCalls(void) { return 0; }
int KtAllocFailPending(void) { return 0; }
#endif

void *KtMalloc(size_t size) { return KtAllocShouldFail() ? nullptr : std::malloc(size); }

void *KtCalloc(size_t count, size_t size) { return KtAllocShouldFail() ? nullptr : std::calloc(count, size); }

void *KtRealloc(void *block, size_t size)
{
    return KtAllocShouldFail() ? nullptr : std::realloc(block, size);
}
