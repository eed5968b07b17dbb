#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <sys/time.h>
#include <thread>

#include "platform/posix/thread_record.h"

// The virtual clock starts here so that tests see the same values every run.
static const uint32_t kVirtualStart = 1000000u;

static std::once_flag sClockOnce;
static std::atomic<int> sVirtual{0};
static std::atomic<uint32_t> sVirtualNow{kVirtualStart};
static std::chrono::steady_clock::time_point sStart;

// Threads that follow the virtual clock (the sound thread): their sleeps
// wait for virtual time instead of moving it, and the thread that moves it
// runs them, one wake-up at a time, at the time each is due.
struct Follower {
    std::thread::id id;
    int asleep;  // in PlatSleepMs, waiting for wakeAt
    uint32_t wakeAt;
    uint64_t sleeps;  // sleeps begun: a change means it ran and slept again
};
static std::mutex sFollowMutex;
static std::condition_variable sFollowCv;
static std::list<Follower> sFollowers;
static thread_local int tFollower;

// How long the clock's mover waits for a follower that neither sleeps nor
// ends (real time): past it the follower is left to catch up, so that a
// follower blocked on something the mover holds cannot hang the run.
static const auto kFollowerPatience = std::chrono::seconds(10);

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

static bool Reached(uint32_t now, uint32_t at) { return (int32_t)(now - at) >= 0; }

static Follower *FindFollower(std::thread::id id)
{
    for (Follower &f : sFollowers)
        if (f.id == id)
            return &f;
    return nullptr;
}

// A follower's sleep: until virtual time reaches its end (or the clock stops
// being virtual).
static void FollowerSleep(uint32_t ms)
{
    std::unique_lock<std::mutex> lk(sFollowMutex);
    Follower *f = FindFollower(std::this_thread::get_id());
    f->wakeAt = sVirtualNow.load() + ms;
    f->asleep = 1;
    f->sleeps++;
    sFollowCv.notify_all();
    sFollowCv.wait(lk, [f] { return !sVirtual || Reached(sVirtualNow.load(), f->wakeAt); });
    f->asleep = 0;
    sFollowCv.notify_all();
}

// Waits (with the lock) until every follower sleeps or one has had its
// patience; false when one kept running.
static bool AllFollowersAsleep(std::unique_lock<std::mutex> &lk)
{
    return sFollowCv.wait_for(lk, kFollowerPatience, [] {
        for (const Follower &f : sFollowers)
            if (!f.asleep)
                return false;
        return true;
    });
}

// Moves virtual time on by ms: first every follower's wake-up due by then,
// in time order, each run until it sleeps again.
static void AdvanceVirtual(uint32_t ms)
{
    std::unique_lock<std::mutex> lk(sFollowMutex);
    uint32_t target = sVirtualNow.load() + ms;
    while (!sFollowers.empty() && AllFollowersAsleep(lk)) {
        Follower *next = nullptr;
        for (Follower &f : sFollowers)
            if (Reached(target, f.wakeAt) && (!next || (int32_t)(f.wakeAt - next->wakeAt) < 0))
                next = &f;
        if (!next)
            break;
        if (!Reached(sVirtualNow.load(), next->wakeAt))
            sVirtualNow.store(next->wakeAt);
        std::thread::id id = next->id;
        uint64_t sleeps = next->sleeps;
        sFollowCv.notify_all();
        sFollowCv.wait_for(lk, kFollowerPatience, [id, sleeps] {
            Follower *f = FindFollower(id);
            return !f || (f->sleeps != sleeps && f->asleep);
        });
    }
    if (!Reached(sVirtualNow.load(), target))
        sVirtualNow.store(target);
    sFollowCv.notify_all();
}

void PlatSleepMs(uint32_t ms)
{
    std::call_once(sClockOnce, InitClock);
    if (sVirtual) {
        if (tFollower && ms > 0)
            FollowerSleep(ms);
        else if (!tFollower)
            AdvanceVirtual(ms);
        if (ms == 0)
            std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void PlatClockFollow(int on)
{
    std::lock_guard<std::mutex> g(sFollowMutex);
    std::thread::id id = std::this_thread::get_id();
    if (on && !FindFollower(id)) {
        sFollowers.push_back(Follower{id, 0, 0, 0});
    } else if (!on) {
        sFollowers.remove_if([id](const Follower &f) { return f.id == id; });
    }
    tFollower = on ? 1 : 0;
    sFollowCv.notify_all();
}

void PlatClockFollowThread(PlatThread *t)
{
    if (!t)
        return;
    std::lock_guard<std::mutex> g(sFollowMutex);
    std::thread::id id = t->thread.get_id();
    if (!FindFollower(id))
        sFollowers.push_back(Follower{id, 0, 0, 0});
    sFollowCv.notify_all();
}

static std::mutex sLocalTimeMutex;
static int sLocalTimeFixed;
static PlatLocalTime sLocalTime;

void PlatClockSetLocalTime(const PlatLocalTime *t)
{
    std::lock_guard<std::mutex> g(sLocalTimeMutex);
    sLocalTimeFixed = t ? 1 : 0;
    if (t)
        sLocalTime = *t;
}

void PlatLocalTimeNow(PlatLocalTime *out)
{
    {
        std::lock_guard<std::mutex> g(sLocalTimeMutex);
        if (sLocalTimeFixed) {
            *out = sLocalTime;
            return;
        }
    }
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
    std::lock_guard<std::mutex> g(sFollowMutex);
    sVirtual = on ? 1 : 0;
    sFollowCv.notify_all();
}

void PlatClockAdvance(uint32_t ms) { AdvanceVirtual(ms); }

void PlatClockSetVirtualNow(uint32_t ms)
{
    std::lock_guard<std::mutex> g(sFollowMutex);
    sVirtualNow.store(ms);
    sFollowCv.notify_all();
}
