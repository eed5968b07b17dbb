/*
 * Runs numbered job types in parallel batches on worker threads, or on the calling thread when
 * none are started. SetWorkerPoolCounts fixes the worker count, StartWorkerThreads makes a start,
 * an acknowledge and a done event and one thread per worker, and RunWorkerBatch wakes the first n
 * workers and waits until each reports done. Each worker runs the job slot of its own index
 * through the handler registered for that slot's type, so the caller fills gWorkerPool.jobs before
 * a batch. The count must be set before starting, because it is not changed while the pool runs.
 */
#include "app/worker_pool.h"

#include "platform/sync.h"

WorkerPool gWorkerPool;
WorkerJobHandler gWorkerJobHandlers[WORKER_JOB_TYPE_LIMIT];
// Each worker stores 1 while it blocks on its start event and 0 once woken; all workers share this
// one flag.
std::atomic<uint32_t> gWorkerWaiting{0};

// Processor counts are held in 1..127 and then in minCount..maxCount: 8 processors without
// multi-threaded drawing give 1, and 0 processors give 1. The value is returned even while
// running, when count is left unchanged.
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

// Job types out of range or without a registered handler are skipped.
static void RunJob(WorkerJob *job)
{
    int type = job->jobType;
    if (type < 0 || type >= WORKER_JOB_TYPE_LIMIT)
        return;
    WorkerJobHandler handler = gWorkerJobHandlers[type];
    if (handler)
        handler(job);
}

// The argument is the worker's own job slot, whose workerIndex also selects its events.
void WorkerThreadProc(void *arg)
{
    WorkerJob *job = (WorkerJob *)arg;
    int i = job->workerIndex;
    for (;;) {
        gWorkerWaiting.store(1);
        PlatEventWait(gWorkerPool.startEvent[i], PLAT_WAIT_INFINITE);
        gWorkerWaiting.store(0);
        // Reset done before acknowledging, so the producer never takes an old
        // done signal (or the initial one) for this job's completion.
        PlatEventReset(gWorkerPool.doneEvent[i]);
        PlatEventSet(gWorkerPool.ackEvent[i]);
        // Checked after acknowledging, so a wake from ReleaseWorkers ends the thread instead of
        // running a job.
        if (gWorkerPool.stopping.load()) {
            PlatEventSet(gWorkerPool.doneEvent[i]);
            return;
        }
        RunJob(job);
        PlatEventSet(gWorkerPool.doneEvent[i]);
    }
}

static void DestroyWorkerEvents(int i)
{
    PlatEvent **events[3] = {&gWorkerPool.startEvent[i], &gWorkerPool.ackEvent[i],
                             &gWorkerPool.doneEvent[i]};
    for (PlatEvent **e : events) {
        if (*e)
            PlatEventDestroy(*e);
        *e = nullptr;
    }
}

// Wakes and joins the first `started` workers and frees every worker's events.
static void ReleaseWorkers(int started)
{
    // The flag is raised before the wakes so that every woken worker returns.
    gWorkerPool.stopping.store(1);
    for (int i = 0; i < started; i++)
        PlatEventSet(gWorkerPool.startEvent[i]);
    for (int i = 0; i < started; i++) {
        PlatThreadJoin(gWorkerPool.thread[i]);
        gWorkerPool.thread[i] = nullptr;
    }
    // Events of all slots are destroyed, because a failed start may have created events for
    // workers that never got a thread.
    for (int i = 0; i < WORKER_MAX; i++)
        DestroyWorkerEvents(i);
    gWorkerPool.running = 0;
}

int StartWorkerThreads(void)
{
    if (gWorkerPool.running)
        return 0;
    // A count below 1 means it was never set: the processor count is used, with multi-threaded
    // drawing allowed.
    if (gWorkerPool.count < 1)
        SetWorkerPoolCounts(PlatProcessorCount(), 1);
    int n = gWorkerPool.count;
    gWorkerPool.stopping.store(0);
    for (int i = 0; i < n; i++) {
        gWorkerPool.startEvent[i] = PlatEventCreate(0, 0);
        gWorkerPool.ackEvent[i] = PlatEventCreate(0, 0);
        gWorkerPool.doneEvent[i] = PlatEventCreate(0, 1);
        if (!gWorkerPool.startEvent[i] || !gWorkerPool.ackEvent[i] || !gWorkerPool.doneEvent[i]) {
            // No thread has started yet, so none is joined; only the events made so far are freed.
            ReleaseWorkers(0);
            return -1;
        }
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

int WorkerBatchCapacity(void)
{
    return gWorkerPool.running ? gWorkerPool.count : 1;
}

int RunWorkerBatch(int workers)
{
    if (workers < 1 || workers > WorkerBatchCapacity())
        return -1;
    // Without threads the jobs run one after another on the calling thread, in slot order.
    if (!gWorkerPool.running) {
        for (int i = 0; i < workers; i++) {
            gWorkerPool.jobs[i].workerIndex = i;
            RunJob(&gWorkerPool.jobs[i]);
        }
        return 0;
    }
    // Waiting for each acknowledgement before the done waits means each worker has reset its done
    // event before it is waited on.
    for (int i = 0; i < workers; i++) {
        PlatEventSet(gWorkerPool.startEvent[i]);
        PlatEventWait(gWorkerPool.ackEvent[i], PLAT_WAIT_INFINITE);
    }
    for (int i = 0; i < workers; i++)
        PlatEventWait(gWorkerPool.doneEvent[i], PLAT_WAIT_INFINITE);
    return 0;
}

// Start row of band i of n over h rows; i = n gives h. For h 100 and n 3: 0, 33, 66, 100. The
// product is taken in 64 bits.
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
