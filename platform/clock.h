// Time as the engine sees it: a millisecond clock that wraps at 2^32 like the
// system's multimedia clock, sleeping, and the local calendar time.
//
// KOTAVE_CLOCK=virtual (or PlatClockSetVirtual(1)) makes the clock virtual: it
// starts at a fixed value and moves only when somebody sleeps or a test
// advances it, so a game runs at full speed and the same way every time.
//
// A thread that follows the virtual clock (the sound thread) never moves it:
// its sleep waits until virtual time reaches the sleep's end. A sleep of any
// other thread (the one that runs frames) moves time on, and returns once
// every follower's wake-up due by then has run, each at its own time, in
// time order; so what the followers do depends on virtual time alone, and a
// headless run repeats to the sample.
#pragma once
#include <cstdint>

struct PlatLocalTime {
    int year, month, day;  // month 1..12, day 1..31
    int hour, minute, second, millisecond;
    int weekday;  // 0 = Sunday
};

uint32_t PlatClockMs(void);
void PlatSleepMs(uint32_t ms);
void PlatLocalTimeNow(PlatLocalTime *out);
int64_t PlatUnixSeconds(void);

int PlatClockIsVirtual(void);
void PlatClockSetVirtual(int on);    // tests; also read from KOTAVE_CLOCK at first use
void PlatClockAdvance(uint32_t ms);  // virtual clock only
void PlatClockSetVirtualNow(uint32_t ms);
// Tests: PlatLocalTimeNow gives this calendar time from now on (nullptr: the
// system's local time again).
void PlatClockSetLocalTime(const PlatLocalTime *t);
// The calling thread follows the virtual clock (1) or no longer does (0; a
// follower says so before it ends). Nothing changes on the real clock.
void PlatClockFollow(int on);
// The thread t, just started by the caller, follows the virtual clock from
// now on, as if it had called PlatClockFollow(1) before anything else (it
// still calls it itself): whoever moves time on first waits for its first
// sleep, and the caller need not wait for it to run.
struct PlatThread;
void PlatClockFollowThread(PlatThread *t);
