#include "platform/memory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

static const size_t kHugePage = (size_t)2 << 20;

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
