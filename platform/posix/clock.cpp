#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/time.h>
#include <thread>

// The virtual clock starts here so that tests see the same values every run.
static const uint32_t kVirtualStart = 1000000u;

static std::once_flag sClockOnce;
static std::atomic<int> sVirtual{0};
static std::atomic<uint32_t> sVirtualNow{kVirtualStart};
static std::chrono::steady_clock::time_point sStart;

static void InitClock(void)
{
    sStart = std::chrono::steady_clock::now();
    const char *mode = getenv("KOTAVE_CLOCK");
    if (mode && strcmp(mode, "virtual") == 0)
        sVirtual = 1;
}

uint32_t PlatClockMs(void)
{
    std::call_once(sClockOnce, InitClock);
    if (sVirtual)
        return sVirtualNow.load();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sStart)
                  .count();
    // Wraps at 2^32 like the multimedia clock; never starts at 0 so that a
    // zero wake time stays distinguishable.
    return (uint32_t)(ms + kVirtualStart);
}

void PlatSleepMs(uint32_t ms)
{
    std::call_once(sClockOnce, InitClock);
    if (sVirtual) {
        sVirtualNow.fetch_add(ms);
        if (ms == 0)
            std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void PlatLocalTimeNow(PlatLocalTime *out)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t t = tv.tv_sec;
    struct tm tmv;
    localtime_r(&t, &tmv);
    out->year = tmv.tm_year + 1900;
    out->month = tmv.tm_mon + 1;
    out->day = tmv.tm_mday;
    out->hour = tmv.tm_hour;
    out->minute = tmv.tm_min;
    out->second = tmv.tm_sec;
    out->millisecond = (int)(tv.tv_usec / 1000);
    out->weekday = tmv.tm_wday;
}

int64_t PlatUnixSeconds(void) { return (int64_t)time(nullptr); }

int PlatClockIsVirtual(void)
{
    std::call_once(sClockOnce, InitClock);
    return sVirtual.load();
}

void PlatClockSetVirtual(int on)
{
    std::call_once(sClockOnce, InitClock);
    sVirtual = on ? 1 : 0;
}

void PlatClockAdvance(uint32_t ms) { sVirtualNow.fetch_add(ms); }

void PlatClockSetVirtualNow(uint32_t ms) { sVirtualNow.store(ms); }
