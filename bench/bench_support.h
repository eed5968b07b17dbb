// Shared by the benchmark programs: the worker pool set to a number of
// workers, pixman's box-blur kernel, and a reporter that keeps each run's median rate ("Mpx/s") for the
// summary a program prints at its end.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "core/worker_pool.h"

#if defined(KOTAVE_HAVE_PIXMAN)
#include <pixman.h>
#endif

// One worker runs on the benchmark's own thread (no pool threads); more
// start that many pool threads.
inline void UsePool(int workers)
{
    if (workers == 1) {
        StopWorkerThreads();
        return;
    }
    if (gWorkerPool.running && gWorkerPool.count == workers)
        return;
    StopWorkerThreads();
    SetWorkerPoolCounts(workers, 1);
    StartWorkerThreads();
}

#if defined(KOTAVE_HAVE_PIXMAN)
// pixman's convolution filter for a box blur of radius r along rows (a
// (2r + 1) x 1 kernel of equal weights) or along columns.
inline void SetPixmanBoxKernel(pixman_image_t *img, int radius, int vertical)
{
    int taps = 2 * radius + 1;
    std::vector<pixman_fixed_t> params((size_t)taps + 2, pixman_fixed_1 / taps);
    params[0] = pixman_int_to_fixed(vertical ? 1 : taps);
    params[1] = pixman_int_to_fixed(vertical ? taps : 1);
    pixman_image_set_filter(img, PIXMAN_FILTER_CONVOLUTION, params.data(), (int)params.size());
}
#endif

// Keeps every run's rate for the summary: the median of repeated runs.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rate;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            auto it = r.counters.find("Mpx/s");
            if (it == r.counters.end())
                continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            rate[r.run_name.function_name] = it->second.value;
        }
    }
};
