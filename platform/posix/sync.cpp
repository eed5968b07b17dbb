/*
 * Builds the platform's threads, locks and events on the C++ standard library. A thread handle
 * wraps std::thread and is freed by PlatThreadJoin. A lock is a recursive mutex, so its owner may
 * enter again and must leave once for each entry. An event pairs a flag with a mutex and a
 * condition variable: Set raises the flag and wakes waiters. Wait returns once the flag is up and
 * lowers it again for auto-reset events.
 */
#include "platform/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "platform/posix/thread_record.h"

struct PlatLock {
    std::recursive_mutex mutex;
};

struct PlatEvent {
    std::mutex mutex;
    std::condition_variable cond;
    bool manualReset;
    bool set;
};

PlatThread *PlatThreadStart(PlatThreadFn fn, void *arg)
{
    PlatThread *t = new (std::nothrow) PlatThread;
    if (!t)
        return nullptr;
    // std::thread throws when the system cannot start a thread; the throw becomes a null return.
    try {
        t->thread = std::thread(fn, arg);
    } catch (...) {
        delete t;
        return nullptr;
    }
    return t;
}

int PlatThreadJoin(PlatThread *t)
{
    if (!t)
        return -1;
    if (t->thread.joinable())
        t->thread.join();
    delete t;
    return 0;
}

int PlatProcessorCount(void)
{
    unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when the count is unknown, so at least 1 is reported.
    return n ? (int)n : 1;
}

PlatLock *PlatLockCreate(void) { return new (std::nothrow) PlatLock; }
void PlatLockDestroy(PlatLock *l) { delete l; }
void PlatLockEnter(PlatLock *l) { l->mutex.lock(); }
int PlatLockTryEnter(PlatLock *l) { return l->mutex.try_lock() ? 1 : 0; }
void PlatLockLeave(PlatLock *l) { l->mutex.unlock(); }

PlatEvent *PlatEventCreate(int manualReset, int initiallySet)
{
    PlatEvent *e = new (std::nothrow) PlatEvent;
    if (!e)
        return nullptr;
    e->manualReset = manualReset != 0;
    e->set = initiallySet != 0;
    return e;
}

void PlatEventDestroy(PlatEvent *e) { delete e; }

void PlatEventSet(PlatEvent *e)
{
    {
        std::lock_guard<std::mutex> g(e->mutex);
        e->set = true;
    }
    // A manual-reset event wakes every waiter because its flag stays up; an auto-reset event wakes
    // one, since the first waiter lowers the flag.
    if (e->manualReset)
        e->cond.notify_all();
    else
        e->cond.notify_one();
}

void PlatEventReset(PlatEvent *e)
{
    std::lock_guard<std::mutex> g(e->mutex);
    e->set = false;
}

int PlatEventWait(PlatEvent *e, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> g(e->mutex);
    if (timeoutMs == PLAT_WAIT_INFINITE) {
        e->cond.wait(g, [e] { return e->set; });
    } else if (!e->cond.wait_for(g, std::chrono::milliseconds(timeoutMs), [e] { return e->set; })) {
        return PLAT_WAIT_TIMEOUT;
    }
    if (!e->manualReset)
        e->set = false;
    return PLAT_WAIT_SIGNALED;
}
