// The engine lock and its scoped guard.
#include "core/engine_lock.h"

#include "platform/sync.h"

PlatLock *gEngineLock;

// The calling thread's guards alive now (the lock is recursive).
static thread_local int tGuardDepth;

EngineLockGuard::EngineLockGuard() : lock_(gEngineLock)
{
    if (lock_) {
        PlatLockEnter(lock_);
        tGuardDepth++;
    }
}

EngineLockGuard::~EngineLockGuard()
{
    if (lock_) {
        tGuardDepth--;
        PlatLockLeave(lock_);
    }
}

int EngineLockHeld(void) { return !gEngineLock || tGuardDepth > 0 ? 1 : 0; }
