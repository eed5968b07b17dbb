#include "platform/pixel_share.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <unordered_map>

#include "base/alloc.h"
#include "base/kt_assert.h"

struct PlatPixelBlock {
    int fd;
    size_t size;
};

namespace {

// The views alive, by address, with the size of their block. Views are made
// and released by the script thread and freed by whichever thread frees a
// layer, so the table has a lock; the count lets the frees of plain buffers
// (nearly all) pass without it.
std::mutex sViewLock;
std::unordered_map<uintptr_t, size_t> sViews;
std::atomic<size_t> sViewCount;

size_t MappedLength(size_t size)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    return (size + page - 1) / page * page;
}

int WriteAll(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        data += n;
        size -= (size_t)n;
    }
    return 0;
}

}  // namespace

int PlatMakePixelBlock(const void *data, size_t size, PlatPixelBlock **out)
{
    *out = nullptr;
    if (!data || size == 0)
        return -1;
    int fd = memfd_create("kotave-pixels", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (WriteAll(fd, (const uint8_t *)data, size) != 0) {
        close(fd);
        return -1;
    }
    PlatPixelBlock *block = new (std::nothrow) PlatPixelBlock{fd, size};
    if (!block) {
        close(fd);
        return -1;
    }
    *out = block;
    return 0;
}

void PlatFreePixelBlock(PlatPixelBlock *block)
{
    if (!block)
        return;
    close(block->fd);
    delete block;
}

// Registers a mapping of length bytes as a view of size bytes; unmaps it and
// returns null when the table cannot grow.
static uint8_t *AddView(void *p, size_t size)
{
    std::lock_guard<std::mutex> lock(sViewLock);
    try {
        sViews.emplace((uintptr_t)p, size);
    } catch (...) {
        munmap(p, MappedLength(size));
        return nullptr;
    }
    sViewCount.store(sViews.size(), std::memory_order_relaxed);
    return (uint8_t *)p;
}

uint8_t *PlatNewZeroView(size_t size)
{
    if (size == 0 || KtAllocShouldFail())
        return nullptr;
    void *p = mmap(nullptr, MappedLength(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    return AddView(p, size);
}

uint8_t *PlatNewPixelView(PlatPixelBlock *block)
{
    if (!block)
        return nullptr;
    size_t length = MappedLength(block->size);
    // Mapped for reading with the pages filled in at once (a fault per page
    // would cost more than the mapping), then opened for writing: the pages
    // stay the block's until the view writes one. Filling a writable private
    // mapping would copy every page.
    void *p = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, block->fd, 0);
    if (p == MAP_FAILED)
        return nullptr;
    if (mprotect(p, length, PROT_READ | PROT_WRITE) != 0) {
        munmap(p, length);
        return nullptr;
    }
    return AddView(p, block->size);
}

size_t PlatPixelViewSize(const void *buffer)
{
    if (!buffer || sViewCount.load(std::memory_order_relaxed) == 0)
        return 0;
    std::lock_guard<std::mutex> lock(sViewLock);
    auto it = sViews.find((uintptr_t)buffer);
    return it == sViews.end() ? 0 : it->second;
}

int PlatReleasePixelView(void *buffer)
{
    if (!buffer || sViewCount.load(std::memory_order_relaxed) == 0)
        return 0;
    size_t size;
    {
        std::lock_guard<std::mutex> lock(sViewLock);
        auto it = sViews.find((uintptr_t)buffer);
        if (it == sViews.end())
            return 0;
        size = it->second;
        sViews.erase(it);
        sViewCount.store(sViews.size(), std::memory_order_relaxed);
    }
    int r = munmap(buffer, MappedLength(size));
    KT_ASSERT(r == 0);
    (void)r;
    return 1;
}
