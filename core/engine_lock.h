// The engine lock: the one recursive lock that guards state shared between
// the thread that runs the frame step, the main thread's window procedures,
// the workers and the sound thread. The process entry makes it before
// start-up and destroys it after shutdown; outside a run (tests) it is null
// and taking it does nothing.
//
// Code takes it only through EngineLockGuard, for a scope:
//
//   {
//       EngineLockGuard lock;
//       ... gDroppedFiles ...
//   }
#pragma once

struct PlatLock;

extern PlatLock *gEngineLock;

// Holds gEngineLock from its construction to the end of its scope. The lock
// is recursive: a guard inside another guard's scope is fine.
class EngineLockGuard {
public:
    EngineLockGuard();
    ~EngineLockGuard();
    EngineLockGuard(const EngineLockGuard &) = delete;
    EngineLockGuard &operator=(const EngineLockGuard &) = delete;

private:
    PlatLock *lock_;  // the lock taken (null: none), so the same one is left
};

// 1 when the calling thread holds gEngineLock through a guard, or when there
// is no lock (outside a run); for KT_ASSERT in functions that need it held.
int EngineLockHeld(void);
