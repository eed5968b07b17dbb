// The scoped engine-lock guard, against a second thread that tries the lock.
#include "core/engine_lock.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/sync.h"

namespace engine_lock_test {

// The lock is tried from a fresh thread because the owner could enter a recursive lock again.
// taken starts at -1, so a probe thread that never ran stays distinguishable.
struct TryFromAnotherThread {
    std::atomic<int> taken{-1};
    static void Run(void *arg)
    {
        TryFromAnotherThread *t = (TryFromAnotherThread *)arg;
        int got = PlatLockTryEnter(gEngineLock);
        // A successful try is released at once, so the probe leaves the lock as it found it.
        if (got)
            PlatLockLeave(gEngineLock);
        t->taken = got;
    }
    int Try()
    {
        PlatThread *th = PlatThreadStart(Run, this);
        EXPECT_NE(th, nullptr);
        PlatThreadJoin(th);
        return taken;
    }
};

class EngineLockTest : public ::testing::Test {
protected:
    // Each test gets its own lock. TearDown sets the global back to nullptr, which the lock-less
    // test requires.
    void SetUp() override { gEngineLock = PlatLockCreate(); }
    void TearDown() override
    {
        PlatLockDestroy(gEngineLock);
        gEngineLock = nullptr;
    }
};

TEST_F(EngineLockTest, GuardHoldsTheLockForItsScopeAndNests)
{
    TryFromAnotherThread other;
    EXPECT_EQ(EngineLockHeld(), 0);
    {
        EngineLockGuard outer;
        EXPECT_EQ(EngineLockHeld(), 1);
        EXPECT_EQ(other.Try(), 0);
        {
            EngineLockGuard inner;  // recursive
            EXPECT_EQ(EngineLockHeld(), 1);
        }
        // Leaving the inner guard keeps the lock held, because the outer guard still owns it.
        EXPECT_EQ(EngineLockHeld(), 1);
        EXPECT_EQ(other.Try(), 0);
    }
    EXPECT_EQ(EngineLockHeld(), 0);
    EXPECT_EQ(other.Try(), 1);
}

TEST(EngineLockWithoutARun, GuardDoesNothingAndCountsAsHeld)
{
    // This holds only if no earlier test left gEngineLock set.
    ASSERT_EQ(gEngineLock, nullptr);
    EngineLockGuard lock;
    // With no lock, the guard does nothing, and EngineLockHeld still reports 1.
    EXPECT_EQ(EngineLockHeld(), 1);
}

}  // namespace engine_lock_test
