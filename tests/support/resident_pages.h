// How much of a buffer the system holds for the process: for tests of
// buffers that must take memory only as they are written.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// Pages of [p, p + bytes) that are resident.
inline size_t ResidentPages(const void *p, size_t bytes)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    uintptr_t first = (uintptr_t)p / page * page;
    size_t n = ((uintptr_t)p + bytes - first + page - 1) / page;
    std::vector<unsigned char> in(n);
    EXPECT_EQ(mincore((void *)first, n * page, in.data()), 0);
    size_t resident = 0;
    for (unsigned char c : in)
        resident += c & 1;
    return resident;
}
