#include "core/worker_pool.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "core/frame_state.h"
#include "platform/clock.h"

namespace worker_pool_test {

// A band job: every row of [first, end) of a shared image gets the batch
// number; the worker's index is recorded too.
enum { kJobFillRows = 900, kRows = 64 };
std::atomic<int> gRowStamp[kRows];
std::atomic<int> gRunsByWorker[WORKER_MAX];

void FillRowsJob(WorkerJob *job)
{
    int first = (int)job->params[0].i, end = (int)job->params[1].i, stamp = (int)job->params[2].i;
    int *seen = (int *)job->params[3].p;
    for (int r = first; r < end; r++)
        gRowStamp[r].store(stamp, std::memory_order_relaxed);
    seen[job->workerIndex] = stamp;  // plain write: ordered by the done event
    gRunsByWorker[job->workerIndex]++;
}

class WorkerPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StopWorkerThreads();
        RegisterWorkerJobHandler(kJobFillRows, FillRowsJob);
        for (auto &r : gRowStamp)
            r = -1;
        for (auto &r : gRunsByWorker)
            r = 0;
    }
    void TearDown() override
    {
        StopWorkerThreads();
        RegisterWorkerJobHandler(kJobFillRows, nullptr);
        gQuitRequested = 0;
    }

    // Posts one band batch of h rows over every worker the pool offers.
    int PostBands(int h, int stamp, int *seen)
    {
        int n = WorkerBatchCapacity();
        for (int i = 0; i < n; i++) {
            WorkerJob &job = gWorkerPool.jobs[i];
            job.jobType = kJobFillRows;
            job.params[0].i = WorkerBandRow(h, i, n);
            job.params[1].i = WorkerBandRow(h, i + 1, n);
            job.params[2].i = stamp;
            job.params[3].p = seen;
        }
        return RunWorkerBatch(n);
    }
};

TEST(WorkerBands, SplitRowsIntoContiguousBands)
{
    struct Case {
        int h, n;
        std::vector<int> sizes;
    } cases[] = {
        {10, 3, {3, 3, 4}}, {10, 1, {10}},        {10, 4, {2, 3, 2, 3}},          {3, 4, {0, 1, 1, 1}},
        {1, 2, {0, 1}},     {0, 4, {0, 0, 0, 0}}, {720, 4, {180, 180, 180, 180}},
    };
    for (const Case &c : cases) {
        int next = 0;
        for (int i = 0; i < c.n; i++) {
            EXPECT_EQ(WorkerBandRow(c.h, i, c.n), next);
            int size = WorkerBandRow(c.h, i + 1, c.n) - WorkerBandRow(c.h, i, c.n);
            EXPECT_EQ(size, c.sizes[i]) << c.h << " rows, band " << i << " of " << c.n;
            next += size;
        }
        EXPECT_EQ(next, c.h);
    }
    // Large images do not overflow the product.
    EXPECT_EQ(WorkerBandRow(1 << 30, 3, 4), 3 << 28);
}

TEST(WorkerCounts, OnePerProcessorWithinOneToFour)
{
    struct Case {
        int processors, multiThreaded, want;
    } cases[] = {{1, 4, 1}, {3, 4, 3}, {8, 4, 4}, {8, 1, 4}, {8, 0, 1}, {0, 4, 1}, {2, 0, 1}};
    for (const Case &c : cases) {
        StopWorkerThreads();
        EXPECT_EQ(SetWorkerPoolCounts(c.processors, c.multiThreaded), c.want);
        EXPECT_EQ(gWorkerPool.count, c.want);
        EXPECT_EQ(gWorkerPool.minCount, 1);
    }
}

TEST_F(WorkerPoolTest, EveryWorkerRunsItsBandOnEveryBatch)
{
    SetWorkerPoolCounts(3, 4);
    ASSERT_EQ(StartWorkerThreads(), 0);
    ASSERT_EQ(WorkerBatchCapacity(), 3);
    int seen[WORKER_MAX] = {0, 0, 0, 0};
    // Many back-to-back batches: a stale done signal taken for a new job
    // would show as a band or worker left at an older stamp.
    for (int stamp = 1; stamp <= 3000; stamp++) {
        ASSERT_EQ(PostBands(10, stamp, seen), 0);
        for (int r = 0; r < 10; r++)
            ASSERT_EQ(gRowStamp[r].load(), stamp) << "row " << r;
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(seen[i], stamp) << "worker " << i;
    }
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(gRunsByWorker[i].load(), 3000);
}

TEST_F(WorkerPoolTest, BatchesPostedWhileWorkersStartComplete)
{
    // Worker 0 starts the others: a batch posted right after the start
    // meets none, some or all of them, and a stop may come before worker 0
    // has started the rest. Every batch still completes, every band once.
    int seen[WORKER_MAX] = {};
    for (int round = 1; round <= 100; round++) {
        SetWorkerPoolCounts(4, 4);
        ASSERT_EQ(StartWorkerThreads(), 0);
        ASSERT_EQ(WorkerBatchCapacity(), 4);
        for (int k = 0; k < round % 3; k++) {
            int stamp = round * 10 + k;
            ASSERT_EQ(PostBands(kRows, stamp, seen), 0);
            for (int r = 0; r < kRows; r++)
                ASSERT_EQ(gRowStamp[r].load(), stamp) << "round " << round << " row " << r;
            for (int i = 0; i < 4; i++)
                ASSERT_EQ(seen[i], stamp) << "round " << round << " band " << i;
        }
        ASSERT_EQ(StopWorkerThreads(), 0);
        ASSERT_EQ(gWorkerPool.running, 0);
    }
}

TEST_F(WorkerPoolTest, UnknownKindIsAcknowledgedAndDoesNothing)
{
    SetWorkerPoolCounts(2, 4);
    ASSERT_EQ(StartWorkerThreads(), 0);
    for (int type : {0, 555, 1023, -7, 5000}) {
        gWorkerPool.jobs[0].jobType = type;
        gWorkerPool.jobs[1].jobType = type;
        EXPECT_EQ(RunWorkerBatch(2), 0);
    }
    EXPECT_EQ(gRunsByWorker[0].load() + gRunsByWorker[1].load(), 0);
    EXPECT_EQ(RegisterWorkerJobHandler(-1, FillRowsJob), -1);
    EXPECT_EQ(RegisterWorkerJobHandler(WORKER_JOB_TYPE_LIMIT, FillRowsJob), -1);
}

TEST_F(WorkerPoolTest, BatchAfterEngineStopRequestStillCompletes)
{
    SetWorkerPoolCounts(4, 4);
    ASSERT_EQ(StartWorkerThreads(), 0);
    int seen[WORKER_MAX] = {0, 0, 0, 0};
    // A stop request that a later non-fatal report clears must not end the
    // workers: every batch before, during and after it completes.
    ASSERT_EQ(PostBands(kRows, 1, seen), 0);
    gQuitRequested = 1;
    ASSERT_EQ(PostBands(kRows, 2, seen), 0);
    gQuitRequested = 0;
    ASSERT_EQ(PostBands(kRows, 3, seen), 0);
    for (int r = 0; r < kRows; r++)
        EXPECT_EQ(gRowStamp[r].load(), 3);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(gRunsByWorker[i].load(), 3);
}

TEST_F(WorkerPoolTest, BatchesAfterLongAndShortGapsComplete)
{
    // Workers shorten their watch after batches that come a frame apart and
    // lengthen it after batches that follow at once: a batch must complete
    // whether it finds them watching, about to sleep or asleep.
    SetWorkerPoolCounts(4, 4);
    ASSERT_EQ(StartWorkerThreads(), 0);
    int seen[WORKER_MAX] = {};
    const int kGapsUs[] = {3000, 3000, 3000, 0, 0, 5, 40, 0, 2000, 0, 300, 0, 0, 1000, 10, 3000, 0};
    int stamp = 0;
    for (int round = 0; round < 3; round++) {
        for (int gap : kGapsUs) {
            if (gap)
                std::this_thread::sleep_for(std::chrono::microseconds(gap));
            stamp++;
            ASSERT_EQ(PostBands(kRows, stamp, seen), 0);
            for (int r = 0; r < kRows; r++)
                ASSERT_EQ(gRowStamp[r].load(), stamp) << "row " << r;
            for (int i = 0; i < 4; i++)
                ASSERT_EQ(seen[i], stamp) << "band " << i;
        }
    }
}

TEST_F(WorkerPoolTest, IdleWorkersReportWaiting)
{
    SetWorkerPoolCounts(2, 4);
    ASSERT_EQ(StartWorkerThreads(), 0);
    int seen[WORKER_MAX] = {};
    ASSERT_EQ(PostBands(8, 1, seen), 0);
    // After the batch every worker goes back to its start wait.
    for (int i = 0; i < 5000 && gWorkerWaiting.load() != 1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(gWorkerWaiting.load(), 1u);
}

TEST_F(WorkerPoolTest, WithoutThreadsJobsRunOnTheProducer)
{
    ASSERT_EQ(WorkerBatchCapacity(), 1);
    int seen[WORKER_MAX] = {};
    ASSERT_EQ(PostBands(kRows, 7, seen), 0);
    for (int r = 0; r < kRows; r++)
        EXPECT_EQ(gRowStamp[r].load(), 7);
    EXPECT_EQ(RunWorkerBatch(2), -1);
    EXPECT_EQ(RunWorkerBatch(0), -1);
}

TEST_F(WorkerPoolTest, ShutdownEndsCleanlyInEveryState)
{
    int seen[WORKER_MAX] = {};
    // Never started; stopped twice.
    EXPECT_EQ(StopWorkerThreads(), 0);
    EXPECT_EQ(StopWorkerThreads(), 0);
    // Started and idle.
    SetWorkerPoolCounts(4, 4);
    ASSERT_EQ(StartWorkerThreads(), 0);
    EXPECT_EQ(StopWorkerThreads(), 0);
    EXPECT_EQ(gWorkerPool.running, 0);
    // Started, with the engine's stop request set; after batches.
    ASSERT_EQ(StartWorkerThreads(), 0);
    gQuitRequested = 1;
    ASSERT_EQ(PostBands(kRows, 1, seen), 0);
    ASSERT_EQ(PostBands(kRows, 2, seen), 0);
    EXPECT_EQ(StopWorkerThreads(), 0);
    gQuitRequested = 0;
    // Started twice is one start; right after the start, before any worker
    // has reached its wait.
    ASSERT_EQ(StartWorkerThreads(), 0);
    ASSERT_EQ(StartWorkerThreads(), 0);
    EXPECT_EQ(StopWorkerThreads(), 0);
    // After shutdown a producer still gets its job done, on its own thread.
    ASSERT_EQ(PostBands(kRows, 3, seen), 0);
    EXPECT_EQ(gRowStamp[kRows - 1].load(), 3);
    // One worker when multi-threaded drawing is off.
    SetWorkerPoolCounts(8, 0);
    ASSERT_EQ(StartWorkerThreads(), 0);
    EXPECT_EQ(WorkerBatchCapacity(), 1);
    ASSERT_EQ(PostBands(kRows, 4, seen), 0);
    EXPECT_EQ(gRowStamp[0].load(), 4);
    EXPECT_EQ(StopWorkerThreads(), 0);
}

}  // namespace worker_pool_test
