// The cost of handing a batch to the worker pool: a round trip of empty jobs
// to 1 to 4 workers, back to back (the workers still watching for the next
// batch) and after a pause long enough for them to sleep; and a round trip in
// which every job waits until all of the batch's jobs have started, so that
// each runs on a thread of its own (the producer takes one, the workers the
// rest), which times the workers' wake-up itself; and the processor time a
// 60 fps player's pool costs when its frames have little to do. Timed by the wall clock. The peer is a bare std::thread start and join per batch, the cost
// the pool exists to avoid.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <sys/resource.h>

#include "bench/bench_support.h"
#include "core/worker_pool.h"

namespace {

const int kJobEmpty = 991, kJobMeet = 992;

std::atomic<int> gArrived{0};
int gMeetCount = 0;

void EmptyJob(WorkerJob *job) { (void)job; }

void MeetJob(WorkerJob *job)
{
    (void)job;
    gArrived.fetch_add(1);
    while (gArrived.load() < gMeetCount)
        std::this_thread::yield();
}

void Post(int type, int n)
{
    gArrived.store(0);
    gMeetCount = n;
    for (int i = 0; i < n; i++)
        gWorkerPool.jobs[i].jobType = type;
    RunWorkerBatch(n);
}

void PostEmpty(int n) { Post(kJobEmpty, n); }

void BM_RoundTrip(benchmark::State &state)
{
    int n = (int)state.range(0);
    UsePool(n);
    for (auto _ : state)
        PostEmpty(n);
}

// Each batch after the workers have gone to sleep: the wake-up path.
void BM_RoundTripAfterSleep(benchmark::State &state)
{
    int n = (int)state.range(0);
    UsePool(n);
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        state.ResumeTiming();
        PostEmpty(n);
    }
}

void BM_RoundTripEveryThread(benchmark::State &state)
{
    int n = (int)state.range(0);
    UsePool(n);
    for (auto _ : state)
        Post(kJobMeet, n);
}

// The processor time of the whole process, all threads.
double ProcessCpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A static scene played at 60 frames a second: each frame hands the pool the
// few small batches of a frame step (a band each), back to back, then waits
// for the next frame. The figure is the processor time of the whole process
// per second of wall time, in percent of one core: what the pool burns while
// it has nothing to do. Batches per frame: state.range(0).
void BM_Idle60Fps(benchmark::State &state)
{
    int batches = (int)state.range(0);
    UsePool(WORKER_MAX);
    const auto frame = std::chrono::microseconds(16667);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        double cpuBegin = ProcessCpuSeconds();
        auto next = begin;
        for (int f = 0; f < 30; f++) {
            for (int b = 0; b < batches; b++)
                PostEmpty(WORKER_MAX);
            next += frame;
            std::this_thread::sleep_until(next);
        }
        cpu += ProcessCpuSeconds() - cpuBegin;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["cpu_pct_of_one_core"] = wall > 0 ? 100.0 * cpu / wall : 0;
}

void BM_ThreadStartJoin(benchmark::State &state)
{
    int n = (int)state.range(0);
    for (auto _ : state) {
        std::thread t[WORKER_MAX];
        for (int i = 0; i < n; i++)
            t[i] = std::thread([] {});
        for (int i = 0; i < n; i++)
            t[i].join();
    }
}

}  // namespace

BENCHMARK(BM_RoundTrip)->DenseRange(1, WORKER_MAX)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripAfterSleep)->DenseRange(2, WORKER_MAX)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripEveryThread)->DenseRange(2, WORKER_MAX)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Idle60Fps)->Arg(1)->Arg(4)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreadStartJoin)->DenseRange(1, WORKER_MAX)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    RegisterWorkerJobHandler(kJobEmpty, EmptyJob);
    RegisterWorkerJobHandler(kJobMeet, MeetJob);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    UsePool(1);
    return 0;
}
