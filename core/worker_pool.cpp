#include "core/worker_pool.h"

#include <chrono>
#include <thread>

#include "base/kt_assert.h"
#include "platform/sync.h"

WorkerPool gWorkerPool;
WorkerJobHandler gWorkerJobHandlers[WORKER_JOB_TYPE_LIMIT];
std::atomic<uint32_t> gWorkerWaiting{0};

int SetWorkerPoolCounts(int processorCount, int multiThreadedDrawing)
{
    if (processorCount < 1)
        processorCount = 1;
    if (processorCount > 127)
        processorCount = 127;
    gWorkerPool.processorCount = (int8_t)processorCount;
    gWorkerPool.minCount = 1;
    gWorkerPool.maxCount = multiThreadedDrawing == 0 ? 1 : WORKER_MAX;
    int n = processorCount;
    if (n < gWorkerPool.minCount)
        n = gWorkerPool.minCount;
    if (n > gWorkerPool.maxCount)
        n = gWorkerPool.maxCount;
    if (!gWorkerPool.running)
        gWorkerPool.count = (int8_t)n;
    return n;
}

int RegisterWorkerJobHandler(int jobType, WorkerJobHandler handler)
{
    if (jobType < 0 || jobType >= WORKER_JOB_TYPE_LIMIT)
        return -1;
    gWorkerJobHandlers[jobType] = handler;
    return 0;
}

static void RunJob(WorkerJob *job)
{
    int type = job->jobType;
    if (type < 0 || type >= WORKER_JOB_TYPE_LIMIT)
        return;
    WorkerJobHandler handler = gWorkerJobHandlers[type];
    if (handler)
        handler(job);
}

// ---- Waiting ------------------------------------------------------------------------

// How long a side watches the other's count before it sleeps on an event. A
// worker that has just finished keeps watching long enough to catch the next
// batch of the same frame; the producer watches for about the length of a
// large band.
static const int64_t kWorkerWatchNs = 250000;
static const int64_t kProducerWatchNs = 1000000;
// For the first part of the watch the thread only pauses; after it, it also
// gives its processor to any other thread that is ready there.
static const int64_t kBusyWatchNs = 5000;

static inline void CpuPause(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

static int64_t NowNs(void)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Watches *count for a value other than `value` (untilOther) or equal to it
// (!untilOther) for at most limitNs; a worker also stops watching on
// the pool's stop flag. 1 when the count got there, else 0.
static int WatchCount(const std::atomic<uint32_t> *count, uint32_t value, int untilOther, int64_t limitNs,
                      int stopsOnFlag)
{
    int64_t begin = 0;
    for (uint32_t round = 0;; round++) {
        for (int k = 0; k < 32; k++) {
            uint32_t now = count->load(std::memory_order_acquire);
            if (untilOther ? now != value : now == value)
                return 1;
            if (stopsOnFlag && gWorkerPool.stopping.load(std::memory_order_relaxed))
                return 1;
            CpuPause();
        }
        int64_t t = NowNs();
        if (round == 0)
            begin = t;
        else if (t - begin >= limitNs)
            return 0;
        else if (t - begin >= kBusyWatchNs)
            std::this_thread::yield();
    }
}

static void SetWaitingFlag(uint32_t v)
{
    if (gWorkerWaiting.load(std::memory_order_relaxed) != v)
        gWorkerWaiting.store(v);
}

// Worker i: returns once a batch after `seen` was posted to it or the pool
// stops.
static void WaitForStart(int i, uint32_t seen)
{
    WorkerSlot *s = &gWorkerPool.slot[i];
    SetWaitingFlag(1);
    if (!WatchCount(&s->posted, seen, 1, kWorkerWatchNs, 1)) {
        for (;;) {
            // Announce the sleep, then look once more: the producer posts
            // first and looks at the announcement second, so one of the two
            // sees the other.
            s->workerSleeping.store(1);
            if (s->posted.load() != seen || gWorkerPool.stopping.load())
                break;
            PlatEventWait(gWorkerPool.startEvent[i], PLAT_WAIT_INFINITE);
        }
        s->workerSleeping.store(0);
    }
    SetWaitingFlag(0);
}

// The producer: returns once worker i has finished batch `want`.
static void WaitForFinish(int i, uint32_t want)
{
    WorkerSlot *s = &gWorkerPool.slot[i];
    if (WatchCount(&s->finished, want, 0, kProducerWatchNs, 0))
        return;
    for (;;) {
        s->producerSleeping.store(1);
        if (s->finished.load() == want)
            break;
        PlatEventWait(gWorkerPool.doneEvent[i], PLAT_WAIT_INFINITE);
    }
    s->producerSleeping.store(0);
}

void WorkerThreadProc(void *arg)
{
    WorkerJob *job = (WorkerJob *)arg;
    int i = job->workerIndex;
    WorkerSlot *s = &gWorkerPool.slot[i];
    uint32_t seen = 0;  // the count StartWorkerThreads set before this thread ran
    for (;;) {
        WaitForStart(i, seen);
        seen = s->posted.load(std::memory_order_acquire);
        PlatEventSet(gWorkerPool.ackEvent[i]);
        if (gWorkerPool.stopping.load()) {
            s->finished.store(seen);
            PlatEventSet(gWorkerPool.doneEvent[i]);
            return;
        }
        RunJob(job);
        // Publish the finish first, then look whether the producer sleeps
        // (the mirror of the start above).
        s->finished.store(seen);
        if (s->producerSleeping.load())
            PlatEventSet(gWorkerPool.doneEvent[i]);
    }
}

static void DestroyWorkerEvents(int i)
{
    PlatEvent **events[3] = {&gWorkerPool.startEvent[i], &gWorkerPool.ackEvent[i], &gWorkerPool.doneEvent[i]};
    for (PlatEvent **e : events) {
        if (*e)
            PlatEventDestroy(*e);
        *e = nullptr;
    }
}

// Wakes and joins the first `started` workers and frees every worker's events.
static void ReleaseWorkers(int started)
{
    gWorkerPool.stopping.store(1);
    for (int i = 0; i < started; i++)
        PlatEventSet(gWorkerPool.startEvent[i]);
    for (int i = 0; i < started; i++) {
        PlatThreadJoin(gWorkerPool.thread[i]);
        gWorkerPool.thread[i] = nullptr;
    }
    for (int i = 0; i < WORKER_MAX; i++)
        DestroyWorkerEvents(i);
    gWorkerPool.running = 0;
}

int StartWorkerThreads(void)
{
    if (gWorkerPool.running)
        return 0;
    if (gWorkerPool.count < 1)
        SetWorkerPoolCounts(PlatProcessorCount(), 1);
    int n = gWorkerPool.count;
    gWorkerPool.stopping.store(0);
    for (int i = 0; i < n; i++) {
        gWorkerPool.startEvent[i] = PlatEventCreate(0, 0);
        gWorkerPool.ackEvent[i] = PlatEventCreate(0, 0);
        gWorkerPool.doneEvent[i] = PlatEventCreate(0, 1);
        if (!gWorkerPool.startEvent[i] || !gWorkerPool.ackEvent[i] || !gWorkerPool.doneEvent[i]) {
            ReleaseWorkers(0);
            return -1;
        }
    }
    for (int i = 0; i < n; i++) {
        WorkerSlot *s = &gWorkerPool.slot[i];
        s->posted.store(0);
        s->finished.store(0);
        s->workerSleeping.store(0);
        s->producerSleeping.store(0);
    }
    for (int i = 0; i < n; i++) {
        gWorkerPool.jobs[i].workerIndex = i;
        gWorkerPool.thread[i] = PlatThreadStart(WorkerThreadProc, &gWorkerPool.jobs[i]);
        if (!gWorkerPool.thread[i]) {
            ReleaseWorkers(i);
            return -1;
        }
    }
    gWorkerPool.running = 1;
    return 0;
}

int WorkerBatchCapacity(void) { return gWorkerPool.running ? gWorkerPool.count : 1; }

int RunWorkerBatch(int workers)
{
    if (workers < 1 || workers > WorkerBatchCapacity())
        return -1;
    if (!gWorkerPool.running) {
        for (int i = 0; i < workers; i++) {
            gWorkerPool.jobs[i].workerIndex = i;
            RunJob(&gWorkerPool.jobs[i]);
        }
        return 0;
    }
    // Start every worker before waiting for any: they run side by side.
    uint32_t batch[WORKER_MAX];
    for (int i = 0; i < workers; i++) {
        WorkerSlot *s = &gWorkerPool.slot[i];
        // One batch at a time: the worker has finished every earlier one.
        KT_ASSERT(s->finished.load() == s->posted.load(std::memory_order_relaxed));
        batch[i] = s->posted.load(std::memory_order_relaxed) + 1;
        s->posted.store(batch[i]);
        if (s->workerSleeping.load())
            PlatEventSet(gWorkerPool.startEvent[i]);
    }
    for (int i = 0; i < workers; i++)
        WaitForFinish(i, batch[i]);
    return 0;
}

int32_t WorkerBandRow(int32_t h, int i, int n)
{
    if (n < 1)
        return 0;
    return (int32_t)((int64_t)h * i / n);
}

int StopWorkerThreads(void)
{
    if (!gWorkerPool.running)
        return 0;
    ReleaseWorkers(gWorkerPool.count);
    return 0;
}
