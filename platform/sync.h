// Threads, the recursive lock and the auto/manual reset events the engine's
// threads meet through. Cross-thread flags are std::atomic values.
#pragma once
#include <cstdint>

struct PlatThread;
struct PlatLock;
struct PlatEvent;

typedef void (*PlatThreadFn)(void *arg);

PlatThread *PlatThreadStart(PlatThreadFn fn, void *arg);  // nullptr on failure
int PlatThreadJoin(PlatThread *t);                        // frees t
int PlatProcessorCount(void);                             // at least 1

// A recursive lock: the thread that holds it may enter it again.
PlatLock *PlatLockCreate(void);
void PlatLockDestroy(PlatLock *l);
void PlatLockEnter(PlatLock *l);
int PlatLockTryEnter(PlatLock *l);  // 1 when taken
void PlatLockLeave(PlatLock *l);

// An event: an auto-reset event wakes one waiter and resets itself; a
// manual-reset event stays set until reset.
enum { PLAT_WAIT_SIGNALED = 0, PLAT_WAIT_TIMEOUT = 1 };
const uint32_t PLAT_WAIT_INFINITE = 0xFFFFFFFFu;
PlatEvent *PlatEventCreate(int manualReset, int initiallySet);
void PlatEventDestroy(PlatEvent *e);
void PlatEventSet(PlatEvent *e);
void PlatEventReset(PlatEvent *e);
int PlatEventWait(PlatEvent *e, uint32_t timeoutMs);  // real milliseconds
