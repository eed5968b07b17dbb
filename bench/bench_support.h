// Shared by the benchmark programs: the worker pool set to a number of
// workers, and a reporter that keeps each run's median rate ("Mpx/s") for the
// summary a program prints at its end.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "core/worker_pool.h"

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
