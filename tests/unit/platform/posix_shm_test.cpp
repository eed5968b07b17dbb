// Named shared memory: bytes written past a block's mapping are what another
// opening of the block sees through its own, and what is read back; a range
// past the block's end moves nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/shm.h"

namespace posix_shm_test {

struct SharedMemoryTest : ::testing::Test {
    std::string name = "kotave-shm-test-" + std::to_string(getpid());
    void TearDown() override { PlatSharedMemoryUnlink(name.c_str()); }
};

TEST_F(SharedMemoryTest, WritesAndReadsPastTheMappingMeetTheMapping)
{
    PlatSharedMemory *made = nullptr, *opened = nullptr;
    ASSERT_EQ(PlatSharedMemoryCreate(name.c_str(), 3 * 4096 + 10, &made), 0);
    ASSERT_EQ(PlatSharedMemoryOpen(name.c_str(), &opened), 0);
    ASSERT_EQ(PlatSharedMemorySize(opened), 3u * 4096 + 10);
    // Across a page boundary, and up to the last byte.
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (uint8_t)(i * 7 + 1);
    ASSERT_EQ(PlatSharedMemoryWrite(opened, 4000, bytes.data(), bytes.size()), 0);
    ASSERT_EQ(PlatSharedMemoryWrite(opened, 3 * 4096 + 9, "z", 1), 0);
    const uint8_t *seen = (const uint8_t *)PlatSharedMemoryData(made);
    EXPECT_EQ(memcmp(seen + 4000, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(seen[3999], 0);
    EXPECT_EQ(seen[3 * 4096 + 9], 'z');
    std::vector<uint8_t> back(bytes.size());
    ASSERT_EQ(PlatSharedMemoryRead(made, 4000, back.data(), back.size()), 0);
    EXPECT_EQ(back, bytes);

    struct Case {
        size_t offset, size;
    } past[] = {{3 * 4096 + 10, 1}, {3 * 4096 + 9, 2}, {0, 3 * 4096 + 11}, {(size_t)-1, 2}, {1, (size_t)-1}};
    for (const Case &c : past) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.size));
        // As large as the range where it can be: a check that let it pass
        // would move bytes within the buffer, not past it.
        std::vector<uint8_t> scratch(c.size < 65536 ? c.size : 16, 9);
        EXPECT_EQ(PlatSharedMemoryWrite(opened, c.offset, scratch.data(), c.size), PLAT_SHM_ERR_INVALID);
        EXPECT_EQ(PlatSharedMemoryRead(made, c.offset, scratch.data(), c.size), PLAT_SHM_ERR_INVALID);
    }
    EXPECT_EQ(seen[3 * 4096 + 9], 'z');
    PlatSharedMemoryClose(opened);
    PlatSharedMemoryClose(made);
}

}  // namespace posix_shm_test
