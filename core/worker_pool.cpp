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
// worker that has just finished watches at most long enough to catch the next
// batch of the same frame, and only as long as the recent gaps between its
// finish and the next batch say is worth it (NextWorkerWatch); the producer
// watches for about the length of a large band.
static const int64_t kWorkerWatchNs = 250000;
static const int64_t kWorkerMinWatchNs = 2000;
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

// Watches for done() for at most limitNs. 1 when it came true, else 0.
template <typename Done>
static int Watch(Done done, int64_t limitNs)
{
    int64_t begin = 0;
    for (uint32_t round = 0;; round++) {
        for (int k = 0; k < 32; k++) {
            if (done())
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

// The next watch of a worker from its last one and the gap between its last
// finish and the post of the batch that followed. A gap the longest watch
// would have caught belongs to a run of batches (one frame's): the watch
// grows to twice it. A longer gap (the next frame, or nothing to do) halves
// the watch, so a pool whose batches come one a frame soon sleeps at once
// instead of burning a watch on every frame.
static int64_t NextWorkerWatch(int64_t watchNs, int64_t gapNs)
{
    if (gapNs < kWorkerWatchNs) {
        int64_t want = 2 * (gapNs > 0 ? gapNs : 0) + kWorkerMinWatchNs;
        if (want > kWorkerWatchNs)
            want = kWorkerWatchNs;
        return want > watchNs ? want : watchNs;
    }
    watchNs /= 2;
    return watchNs < kWorkerMinWatchNs ? kWorkerMinWatchNs : watchNs;
}

// Worker i: returns once a batch after `seen` was posted or the pool stops,
// watching for at most watchNs before it sleeps.
static void WaitForBatch(int i, uint32_t seen, int64_t watchNs)
{
    WorkerSlot *s = &gWorkerPool.slot[i];
    SetWaitingFlag(1);
    auto posted = [seen] {
        return gWorkerPool.posted.load(std::memory_order_acquire) != seen ||
            gWorkerPool.stopping.load(std::memory_order_relaxed);
    };
    if (!Watch(posted, watchNs)) {
        for (;;) {
            // Announce the sleep, then look once more: the producer posts
            // first and looks at the announcement second, so one of the two
            // sees the other.
            s->sleeping.store(1);
            if (gWorkerPool.posted.load() != seen || gWorkerPool.stopping.load())
                break;
            PlatEventWait(gWorkerPool.startEvent[i], PLAT_WAIT_INFINITE);
        }
        s->sleeping.store(0);
    }
    SetWaitingFlag(0);
}

// The next unclaimed record of batch `batch`, or -1 when every record is
// taken or the batch is over.
static int ClaimJob(uint32_t batch)
{
    uint64_t c = gWorkerPool.claim.load(std::memory_order_acquire);
    for (;;) {
        uint32_t next = (uint32_t)(c & 0xFFFF), jobs = (uint32_t)((c >> 16) & 0xFFFF);
        if ((uint32_t)(c >> 32) != batch || next >= jobs)
            return -1;
        if (gWorkerPool.claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel))
            return (int)next;
    }
}

// Runs records of batch `batch` until none is left to claim.
static void RunClaimedJobs(uint32_t batch)
{
    for (int k; (k = ClaimJob(batch)) >= 0;) {
        RunJob(&gWorkerPool.jobs[k]);
        // Publish the finish first, then look whether the producer sleeps
        // (the mirror of the worker's sleep above).
        if (gWorkerPool.unfinished.fetch_sub(1) == 1 && gWorkerPool.producerSleeping.load())
            PlatEventSet(gWorkerPool.doneEvent);
    }
}

// The producer: returns once every job of the batch has finished.
static void WaitForBatchDone(void)
{
    std::atomic<int32_t> *left = &gWorkerPool.unfinished;
    if (Watch([left] { return left->load(std::memory_order_acquire) == 0; }, kProducerWatchNs))
        return;
    for (;;) {
        gWorkerPool.producerSleeping.store(1);
        if (left->load() == 0)
            break;
        PlatEventWait(gWorkerPool.doneEvent, PLAT_WAIT_INFINITE);
    }
    gWorkerPool.producerSleeping.store(0);
}

void WorkerThreadProc(void *arg)
{
    WorkerJob *job = (WorkerJob *)arg;
    int i = job->workerIndex;
    // Worker 0 starts the others, so that the thread that starts the pool
    // pays for one thread, not for all of them. A worker that cannot be
    // started leaves its jobs to the threads that run: jobs are claimed by
    // whoever is there, the producer among them.
    if (i == 0) {
        for (int k = 1; k < gWorkerPool.count; k++)
            gWorkerPool.thread[k] = PlatThreadStart(WorkerThreadProc, &gWorkerPool.jobs[k]);
    }
    // The posted count when the pool started. A worker that comes later may
    // find batches already posted: it claims what is left of the last one.
    uint32_t seen = 0;
    // The first batches of a run find the longest watch; the gaps then set it.
    int64_t watchNs = kWorkerWatchNs, finishedNs = -1;
    for (;;) {
        WaitForBatch(i, seen, watchNs);
        if (gWorkerPool.stopping.load())
            return;
        seen = gWorkerPool.posted.load(std::memory_order_acquire);
        // The post time may be a later batch's when batches came quickly:
        // the gap then only looks longer than it was.
        if (finishedNs >= 0)
            watchNs =
                NextWorkerWatch(watchNs, gWorkerPool.postedNs.load(std::memory_order_relaxed) - finishedNs);
        RunClaimedJobs(seen);
        finishedNs = NowNs();
    }
}

// Wakes and joins the workers and frees the events. Worker 0 is joined
// first: once it has ended, the others it started are known.
static void ReleaseWorkers(void)
{
    gWorkerPool.stopping.store(1);
    for (int i = 0; i < WORKER_MAX; i++) {
        if (gWorkerPool.startEvent[i])
            PlatEventSet(gWorkerPool.startEvent[i]);
    }
    for (int i = 0; i < WORKER_MAX; i++) {
        if (gWorkerPool.thread[i])
            PlatThreadJoin(gWorkerPool.thread[i]);
        gWorkerPool.thread[i] = nullptr;
    }
    for (int i = 0; i < WORKER_MAX; i++) {
        if (gWorkerPool.startEvent[i])
            PlatEventDestroy(gWorkerPool.startEvent[i]);
        gWorkerPool.startEvent[i] = nullptr;
    }
    if (gWorkerPool.doneEvent)
        PlatEventDestroy(gWorkerPool.doneEvent);
    gWorkerPool.doneEvent = nullptr;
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
    gWorkerPool.doneEvent = PlatEventCreate(0, 0);
    if (!gWorkerPool.doneEvent) {
        ReleaseWorkers();
        return -1;
    }
    for (int i = 0; i < n; i++) {
        gWorkerPool.startEvent[i] = PlatEventCreate(0, 0);
        if (!gWorkerPool.startEvent[i]) {
            ReleaseWorkers();
            return -1;
        }
        gWorkerPool.slot[i].sleeping.store(0);
        gWorkerPool.jobs[i].workerIndex = i;
        gWorkerPool.thread[i] = nullptr;
    }
    gWorkerPool.posted.store(0);
    gWorkerPool.postedNs.store(0);
    gWorkerPool.claim.store(0);
    gWorkerPool.unfinished.store(0);
    gWorkerPool.producerSleeping.store(0);
    // Worker 0 starts the rest (WorkerThreadProc).
    gWorkerPool.thread[0] = PlatThreadStart(WorkerThreadProc, &gWorkerPool.jobs[0]);
    if (!gWorkerPool.thread[0]) {
        ReleaseWorkers();
        return -1;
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
    // One batch at a time: every job of the one before has finished.
    KT_ASSERT(gWorkerPool.unfinished.load() == 0);
    uint32_t batch = gWorkerPool.posted.load(std::memory_order_relaxed) + 1;
    gWorkerPool.unfinished.store(workers);
    gWorkerPool.claim.store((uint64_t)batch << 32 | (uint64_t)workers << 16);
    gWorkerPool.postedNs.store(NowNs(), std::memory_order_relaxed);
    gWorkerPool.posted.store(batch);
    // This thread takes a share itself: enough workers for the other jobs
    // are woken, counting those still watching (they need no event).
    for (int i = 0, helpers = 0; i < gWorkerPool.count && helpers < workers - 1; i++, helpers++) {
        if (gWorkerPool.slot[i].sleeping.load())
            PlatEventSet(gWorkerPool.startEvent[i]);
    }
    RunClaimedJobs(batch);
    WaitForBatchDone();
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
    ReleaseWorkers();
    return 0;
}
