// Start-up: from exec of the engine to its first presented frame, on the demo
// game run headless with the virtual clock. The demo folder is built once by
// scripts/build-demo.sh; each run starts the engine with KOTAVE_FRAMES set
// and stops it when the first frame file appears (the frame writer creates
// it when the frame is presented), with what the run cost to then: processor
// time, page faults and the fresh memory it had touched. Beside it, the exec
// of a program that does nothing, the floor of any start, the run with the
// card's device made at start-up, and the run with the E-mote player library
// beside the program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string sGame;  // the demo folder

int Run(const std::string &command)
{
    int r = std::system(command.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// The demo folder, built by scripts/build-demo.sh as the demo command builds it.
int BuildDemo()
{
    char tmpl[] = "/tmp/kotave-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return -1;
    sGame = std::string(tmpl) + "/demo";
    std::string build = KOTAVE_BUILD_DIR, source = KOTAVE_SOURCE_DIR;
    return Run("bash '" + source + "/scripts/build-demo.sh' '" + build + "' '" + sGame + "' >/dev/null");
}

// What a run cost the machine up to its first frame: processor time (user
// and system), minor page faults, and the anonymous memory it had touched
// then (its heap, stacks and written data: every page of it fresh from the
// system, which clears it at the first touch).
struct RunCost {
    double cpuMs, systemMs;
    long minorFaults;
    long anonymousKib;
};

// The "Anonymous:" line of a process's memory summary, in KiB; -1 when
// unreadable.
long AnonymousKib(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/smaps_rollup";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Anonymous: %ld kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

// Starts argv in the game folder; with watch >= 0 waits for the first frame
// file in it and stops the process, else waits for the process to end.
// Returns the seconds from the fork, or -1; fills *cost when given.
double TimeRun(const char *program, const std::string &frames, int watch, const char *gpu = nullptr,
               RunCost *cost = nullptr)
{
    auto t0 = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        if (chdir(sGame.c_str()) != 0)
            _exit(126);
        setenv("KOTAVE_PLATFORM", "headless", 1);
        setenv("KOTAVE_CLOCK", "virtual", 1);
        setenv("KOTAVE_FRAMES", frames.c_str(), 1);
        if (gpu)
            setenv("KOTAVE_GPU", gpu, 1);
        execl(program, program, (char *)nullptr);
        _exit(127);
    }
    if (child < 0)
        return -1;
    double seconds = -1;
    if (watch < 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd p = {watch, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            break;
        ssize_t n = read(watch, buffer, sizeof buffer);
        bool seen = false;
        for (ssize_t at = 0; at < n;) {
            inotify_event *e = (inotify_event *)(buffer + at);
            if (e->len && std::strncmp(e->name, "w0-", 3) == 0)
                seen = true;
            at += (ssize_t)sizeof(inotify_event) + e->len;
        }
        if (seen) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            break;
        }
    }
    // Held where it is while its memory is read, then ended.
    kill(child, SIGSTOP);
    long anonymous = AnonymousKib(child);
    kill(child, SIGKILL);
    int status = 0;
    rusage usage = {};
    wait4(child, &status, 0, &usage);
    if (cost) {
        double user = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3;
        double system = usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
        *cost = RunCost{user + system, system, usage.ru_minflt, anonymous};
    }
    return seconds;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Report(benchmark::State &state, std::vector<double> &times, const std::vector<RunCost> &costs = {})
{
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2] * 1e3;
    state.counters["min_ms"] = times.front() * 1e3;
    if (costs.empty())
        return;
    std::vector<double> cpu, system, faults, anonymous;
    for (const RunCost &c : costs) {
        cpu.push_back(c.cpuMs);
        system.push_back(c.systemMs);
        faults.push_back((double)c.minorFaults);
        anonymous.push_back((double)c.anonymousKib);
    }
    // Medians: the processor time of the whole process and the part of it
    // in the kernel, the minor faults, and the anonymous KiB at the frame.
    state.counters["cpu_ms"] = Median(cpu);
    state.counters["sys_ms"] = Median(system);
    state.counters["minflt"] = Median(faults);
    state.counters["anon_kib"] = Median(anonymous);
}

// gpu: the KOTAVE_GPU of the run ("force": the device is made at start-up).
void ExecToFirstFrame(benchmark::State &state, const char *gpu)
{
    std::string frames = sGame + "/frames";
    std::vector<double> times;
    std::vector<RunCost> costs;
    for (auto _ : state) {
        fs::remove_all(frames);
        fs::create_directories(frames);
        int watch = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(watch, frames.c_str(), IN_CREATE);
        RunCost cost;
        double s = TimeRun((sGame + "/kotave").c_str(), frames, watch, gpu, &cost);
        close(watch);
        if (s < 0) {
            state.SkipWithError("no frame was presented");
            break;
        }
        times.push_back(s);
        costs.push_back(cost);
        state.SetIterationTime(s);
    }
    Report(state, times, costs);
}
void BM_ExecToFirstFrame(benchmark::State &state) { ExecToFirstFrame(state, nullptr); }
BENCHMARK(BM_ExecToFirstFrame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The same with the card's device made at start-up (EGL, the driver and
// its shader compiler).
void BM_ExecToFirstFrameWithTheCard(benchmark::State &state) { ExecToFirstFrame(state, "force"); }
BENCHMARK(BM_ExecToFirstFrameWithTheCard)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The same with the E-mote player library beside the program, which the demo
// folder leaves out: with it start-up sends the layers to the card and
// makes the device before the first frame.
void BM_ExecToFirstFrameWithThePlayerLibrary(benchmark::State &state)
{
    fs::path library = fs::path(sGame) / "libktemote.so";
    std::error_code ec;
    fs::copy_file(fs::path(KOTAVE_BUILD_DIR) / "companions" / "libktemote.so", library,
                  fs::copy_options::overwrite_existing, ec);
    if (ec) {
        state.SkipWithError("no player library in the build");
        return;
    }
    ExecToFirstFrame(state, nullptr);
    fs::remove(library, ec);
}
BENCHMARK(BM_ExecToFirstFrameWithThePlayerLibrary)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_ExecOfAnEmptyProgram(benchmark::State &state)
{
    std::vector<double> times;
    for (auto _ : state) {
        double s = TimeRun("/bin/true", sGame + "/frames", -1);
        times.push_back(s);
        state.SetIterationTime(s);
    }
    Report(state, times);
}
BENCHMARK(BM_ExecOfAnEmptyProgram)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (BuildDemo() != 0) {
        std::fprintf(stderr, "the demo folder could not be built\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(fs::path(sGame).parent_path(), ec);
    return 0;
}
