// The worker pool: one worker per processor, at least one and at most four,
// each with one job record and a start event. A producer fills the records
// 0..n-1 of a batch, then runs it with RunWorkerBatch, which returns once
// every job of the batch has run. One batch runs at a time; producers run on
// the thread that runs the frame step or loads.
//
// The jobs of a batch are claimed, not assigned: the producer posts the batch
// and then runs jobs itself, beside the workers that wake up, each thread
// taking the next unclaimed record until none is left. Record k is always
// given to its handler as itself (its workerIndex is k), whichever thread
// runs it, so handlers that split work by record index see the same split.
// The producer then waits only for jobs a worker has already started, never
// for a worker the system has not scheduled yet: on a busy machine a batch
// takes at most about as long as running it on one thread.
//
// The hand-off is cheap when batches follow one another (a frame's layers):
// a worker that has just finished watches the posted count for a short while
// (as long as recent batches took to follow one another, so a pool with
// nothing coming sleeps almost at once) before it sleeps on its start event, and the producer watches the count of
// unfinished jobs for a short while before it sleeps on the done event. An
// event is set only for a side that sleeps (or may be about to); the counts,
// not the events, say whether a batch is there or done, so an event left set
// from an earlier batch only costs one more look.
//
// Job kinds are registered by the subsystems that post them. Workers stop only
// on the pool's own flag, set by StopWorkerThreads, never on the engine's quit
// request.
#pragma once
#include <atomic>
#include <cstdint>

struct PlatThread;
struct PlatEvent;

enum WorkerJobType {
    JobScaleNearest = 11,
    JobScaleBilinearAlt = 21,
    JobScaleBilinearWeighted = 41,
    JobBlendRowsOpacity = 101,
    JobBlendRowsMask = 102,
    JobBlendRowsSrcAlpha = 103,
    JobBlendRowsMaskSrcAlpha = 104,
    JobComposeDrawList = 105,  // a band of the compositor's queued layers
    JobBlurBand = 106,         // a band of rows or columns of one blur pass
    JobCopyPart = 1000,
    JobInflatePart = 1001,
    JobSnappyPart = 1002,
    JobWebpDecodePart = 1003
};

enum {
    WORKER_MAX = 4,
    WORKER_JOB_PARAMS = 23,
    WORKER_JOB_TYPE_LIMIT = 1024  // registrable kinds are 0..1023
};

// One parameter word: wide enough for a pointer or a 64-bit value.
union WorkerJobParam {
    int64_t i;
    uint64_t u;
    double f;
    void *p;
    const void *cp;
};

struct WorkerJob {
    int32_t workerIndex;  // the record's own number 0..n-1, set once at start-up
    int32_t jobType;      // WorkerJobType
    WorkerJobParam params[WORKER_JOB_PARAMS];
};

// A job handler reads its parameters from the record it is given.
typedef void (*WorkerJobHandler)(WorkerJob *job);

// The sleep flag of one worker, on a cache line of its own.
struct alignas(64) WorkerSlot {
    std::atomic<int> sleeping;  // the worker blocks (or is about to) on its start event
};

struct WorkerPool {
    int8_t processorCount;  // as the system reports it (at most 127)
    int8_t minCount;        // 1
    int8_t maxCount;        // 4, or 1 when multi-threaded drawing is off
    int8_t count;           // workers started (0 before StartWorkerThreads)
    WorkerJob jobs[WORKER_MAX];
    PlatEvent *startEvent[WORKER_MAX];
    PlatEvent *doneEvent;  // the producer sleeps on it for the last jobs
    PlatThread *thread[WORKER_MAX];
    WorkerSlot slot[WORKER_MAX];
    alignas(64) std::atomic<uint32_t> posted;  // batches posted since the start
    std::atomic<int64_t> postedNs;             // when the last was posted (steady clock)
    // The batch being claimed: its number (high 32 bits), its job count (bits
    // 16..31) and the next unclaimed record (bits 0..15).
    alignas(64) std::atomic<uint64_t> claim;
    alignas(64) std::atomic<int32_t> unfinished;  // jobs of the batch not yet finished
    std::atomic<int> producerSleeping;
    int8_t running;  // threads exist
    std::atomic<int> stopping;
};

extern WorkerPool gWorkerPool;
extern WorkerJobHandler gWorkerJobHandlers[WORKER_JOB_TYPE_LIMIT];
// 1 while a worker waits for its start event (read by the frame loop in the
// logic-thread mode). One flag for the whole pool.
extern std::atomic<uint32_t> gWorkerWaiting;

// Start-up: the counts from the processor count and the option
// multiThreadedDrawing (0 = one worker). Returns the worker count.
int SetWorkerPoolCounts(int processorCount, int multiThreadedDrawing);

// Registers the handler of one job kind (replacing any earlier one; nullptr
// removes it). Returns 0, or -1 for a kind out of range.
int RegisterWorkerJobHandler(int jobType, WorkerJobHandler handler);

// Creates the events of the workers and the thread of worker 0, which starts
// the others (SetWorkerPoolCounts first; without it the processor count
// decides). A batch may be posted at once: the workers that exist by then
// claim its jobs beside the producer. Returns 0, or -1 when an event or worker
// 0 could not be made: the pool then has no threads and RunWorkerBatch runs
// jobs on the producer's thread. Calling it while running does nothing.
int StartWorkerThreads(void);

// Runs the jobs already written to records 0..workers-1, on the workers and
// on this thread, and returns once each has run. Without threads the jobs
// run here, one after another. Returns 0, or -1 when workers
// is outside 1..count (count 1 when no threads run).
int RunWorkerBatch(int workers);

// The first row of band i when h rows are split over n workers:
// band i is [WorkerBandRow(h, i, n), WorkerBandRow(h, i + 1, n)).
int32_t WorkerBandRow(int32_t h, int i, int n);

// The number of workers a producer can use (1 when no threads run).
int WorkerBatchCapacity(void);

// Shutdown: sets the pool's stop flag, wakes every worker, waits for all of
// them and releases their threads and events. Safe in every state and more
// than once. Returns 0.
int StopWorkerThreads(void);

// The thread body of one worker (arg = its WorkerJob).
void WorkerThreadProc(void *arg);
