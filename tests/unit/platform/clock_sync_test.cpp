#include "platform/clock.h"
#include "platform/sync.h"

#include <atomic>
#include <gtest/gtest.h>

TEST(Clock, VirtualSleepAdvancesAtOnce)
{
    PlatClockSetVirtual(1);
    uint32_t before = PlatClockMs();
    PlatSleepMs(1000);
    EXPECT_EQ(PlatClockMs(), before + 1000);
    PlatClockSetVirtual(0);
}

TEST(Clock, VirtualClockWrapsLikeTheSystemClock)
{
    PlatClockSetVirtual(1);
    PlatClockSetVirtualNow(0xFFFFFFF0u);
    PlatSleepMs(0x20);
    EXPECT_EQ(PlatClockMs(), 0x10u);
    PlatClockSetVirtual(0);
}

struct EventPair {
    PlatEvent *go;
    PlatEvent *done;
    std::atomic<int> runs{0};
};

static void Worker(void *arg)
{
    EventPair *p = (EventPair *)arg;
    for (int i = 0; i < 3; i++) {
        PlatEventWait(p->go, PLAT_WAIT_INFINITE);
        p->runs++;
        PlatEventSet(p->done);
    }
}

TEST(Sync, AutoResetEventWakesOncePerSet)
{
    EventPair p;
    p.go = PlatEventCreate(0, 0);
    p.done = PlatEventCreate(0, 0);
    PlatThread *t = PlatThreadStart(Worker, &p);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 3; i++) {
        PlatEventSet(p.go);
        ASSERT_EQ(PlatEventWait(p.done, 5000), PLAT_WAIT_SIGNALED);
        EXPECT_EQ(p.runs.load(), i + 1);
    }
    EXPECT_EQ(PlatThreadJoin(t), 0);
    EXPECT_EQ(PlatEventWait(p.done, 0), PLAT_WAIT_TIMEOUT);
    PlatEventDestroy(p.go);
    PlatEventDestroy(p.done);
}

TEST(Sync, ManualResetEventStaysSet)
{
    PlatEvent *e = PlatEventCreate(1, 0);
    EXPECT_EQ(PlatEventWait(e, 0), PLAT_WAIT_TIMEOUT);
    PlatEventSet(e);
    EXPECT_EQ(PlatEventWait(e, 0), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(PlatEventWait(e, 0), PLAT_WAIT_SIGNALED);
    PlatEventReset(e);
    EXPECT_EQ(PlatEventWait(e, 0), PLAT_WAIT_TIMEOUT);
    PlatEventDestroy(e);
}

TEST(Sync, RecursiveLockReenters)
{
    PlatLock *l = PlatLockCreate();
    PlatLockEnter(l);
    EXPECT_EQ(PlatLockTryEnter(l), 1);
    PlatLockLeave(l);
    PlatLockLeave(l);
    PlatLockDestroy(l);
}
