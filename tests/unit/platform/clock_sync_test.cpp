/*
 * Virtual time is checked here, along with events and locks. Sleeping on the virtual clock moves
 * it forward at once, and it wraps at 32 bits as the system millisecond clock does. A thread that
 * calls PlatClockFollow(1) becomes a follower; while another thread sleeps, each follower wakes at
 * its own due virtual time before that sleep returns. The sync tests show auto-reset events
 * releasing one wait per set, manual-reset events staying set until reset, and locks re-entering
 * on the owning thread.
 */
#include "platform/clock.h"
#include "platform/sync.h"

#include <algorithm>
#include <atomic>
#include <vector>
#include <gtest/gtest.h>

namespace clock_sync_test {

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
    // 0xFFFFFFF0 + 0x20 = 0x1_0000_0010, and only the low 32 bits, 0x10, remain.
    EXPECT_EQ(PlatClockMs(), 0x10u);
    PlatClockSetVirtual(0);
}

// A follower that wakes every `period` ms of virtual time and notes the
// time it sees, until it has done `count` passes.
struct FollowerLog {
    uint32_t period;
    int count;
    PlatEvent *following;        // set once the follower has said so
    std::vector<uint32_t> seen;  // written by the follower only
};

static void FollowPasses(void *arg)
{
    FollowerLog *log = (FollowerLog *)arg;
    PlatClockFollow(1);
    // Signalled only after following has begun, so the test's first sleep already waits on this
    // thread.
    PlatEventSet(log->following);
    for (int i = 0; i < log->count; i++) {
        PlatSleepMs(log->period);
        log->seen.push_back(PlatClockMs());
    }
    PlatClockFollow(0);
}

TEST(Clock, FollowersRunAtTheirOwnTimesWhileTheMoverSleeps)
{
    for (int run = 0; run < 3; run++) {
        PlatClockSetVirtual(1);
        PlatClockSetVirtualNow(5000);
        // Each run starts again at 5,000 with a manual-reset event the follower sets once.
        FollowerLog log{20, 6, PlatEventCreate(1, 0), {}};
        PlatThread *t = PlatThreadStart(FollowPasses, &log);
        ASSERT_NE(t, nullptr);
        PlatEventWait(log.following, PLAT_WAIT_INFINITE);
        // Each sleep of this thread returns after the passes due by its end
        // have run, every one at its own time.
        for (int k = 0; k < 3; k++) {
            PlatSleepMs(50);
            // After sleeps ending at 50, 100 and 150 ms, passes due by then number 2, 5, and 7
            // capped at the 6 requested.
            EXPECT_EQ(log.seen.size(), std::min<size_t>(6, (size_t)(k + 1) * 50 / 20)) << "after sleep " << k;
        }
        PlatSleepMs(30);
        PlatThreadJoin(t);  // it ended after its sixth pass, at 120
        ASSERT_EQ(log.seen.size(), 6u);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(log.seen[(size_t)i], 5000u + 20u * (i + 1)) << i;
        // The three 50 ms sleeps and the 30 ms one add 180 ms to 5,000.
        EXPECT_EQ(PlatClockMs(), 5180u);
        PlatEventDestroy(log.following);
        PlatClockSetVirtual(0);
    }
}

struct EventPair {
    PlatEvent *go;
    PlatEvent *done;
    // Atomic because the worker increments it while the test reads it.
    std::atomic<int> runs{0};
};

// Handles three rounds, one per set of go, then returns so the join can finish.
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
    // Each set of done was used up by one wait, so nothing is left signalled.
    EXPECT_EQ(PlatEventWait(p.done, 0), PLAT_WAIT_TIMEOUT);
    PlatEventDestroy(p.go);
    PlatEventDestroy(p.done);
}

TEST(Sync, ManualResetEventStaysSet)
{
    PlatEvent *e = PlatEventCreate(1, 0);
    // Created manual-reset and not signalled, so a zero-timeout wait times out.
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
    // The owning thread may enter again, and each enter needs its own leave.
    EXPECT_EQ(PlatLockTryEnter(l), 1);
    PlatLockLeave(l);
    PlatLockLeave(l);
    PlatLockDestroy(l);
}

}  // namespace clock_sync_test
