// The engine's message queue, the window procedures and the default actions.
#include "platform/events.h"

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/menu_bar.h"
#include "platform/sync.h"
#include "platform/text.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The queue, its signal and the per-window paint flags are guarded by sQueueMutex; a paint flag is
// 1 while that window has a paint waiting, and each path that takes a paint out of the queue
// clears it.
static std::mutex sQueueMutex;
static std::condition_variable sQueueSignal;
static std::deque<PlatMessage> sQueue;
static int sPaintPending[PLAT_WINDOW_COUNT];

struct ProcSlot {
    PlatWindowProc proc;
    void *user;
};
static ProcSlot sProcs[PLAT_WINDOW_COUNT];

static std::mutex sDropMutex;
// Drop handles map to their paths under sDropMutex; numbering starts at 1 and only grows, so 0 is
// never a handle and a finished one is not handed out again.
static std::map<uint64_t, std::vector<std::string>> sDrops;
static uint64_t sNextDrop = 1;

static int ValidWindow(int window) { return window >= 0 && window < PLAT_WINDOW_COUNT; }

// How many modal questions keep each window's input off.
static std::atomic<int> sInputOff[PLAT_WINDOW_COUNT];

static bool IsInput(uint32_t message)
{
    switch (message) {
    case PLAT_MSG_NCLBUTTONDOWN:
    case PLAT_MSG_NCLBUTTONUP:
    case PLAT_MSG_NCLBUTTONDBLCLK:
    case PLAT_MSG_KEYDOWN:
    case PLAT_MSG_KEYUP:
    case PLAT_MSG_CHAR:
    case PLAT_MSG_SYSKEYDOWN:
    case PLAT_MSG_SYSKEYUP: return true;
    // Mouse messages from move through wheel, buttons and double-clicks included, form one
    // contiguous range.
    default: return message >= PLAT_MSG_MOUSEMOVE && message <= PLAT_MSG_MOUSEWHEEL;
    }
}

void PlatWindowInputOff(int window, int off)
{
    // A counter rather than a flag, so nested off calls need as many on calls; input is dropped
    // only while it is above 0.
    if (ValidWindow(window))
        sInputOff[window] += off ? 1 : -1;
}

int PlatSetWindowProc(int index, PlatWindowProc proc, void *user)
{
    if (!ValidWindow(index))
        return PLAT_ERR_NO_WINDOW;
    sProcs[index].proc = proc;
    sProcs[index].user = user;
    return 0;
}

// The caller holds sQueueMutex; the time stamp is taken at posting, not at delivery.
static int PostLocked(int window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    PlatMessage m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = PlatClockMs();
    sQueue.push_back(m);
    return 0;
}

// Moves the window's pending paint to the end of the queue. Queue lock held.
static void MovePaintToEnd(int window)
{
    // Only the first match is moved, which is enough because the paint flag allows one pending
    // paint per window; its time is restamped as if posted now.
    for (auto it = sQueue.begin(); it != sQueue.end(); ++it) {
        if (it->window == window && it->message == PLAT_MSG_PAINT) {
            PlatMessage m = *it;
            sQueue.erase(it);
            m.time = PlatClockMs();
            sQueue.push_back(m);
            return;
        }
    }
}

// Wakes both kinds of waiter: threads in PlatQueueWait and a backend blocked in its own event
// wait.
static void Wake(void)
{
    sQueueSignal.notify_all();
    if (gPlatBackend && gPlatBackend->wake)
        gPlatBackend->wake();
}

int PlatPostMessage(int window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    // Window -1 is accepted only for quit and the menu strip only for commands, so a paint
    // reaching sPaintPending below always has a valid index.
    if (!ValidWindow(window) && !(window == -1 && message == PLAT_MSG_QUIT) &&
        !(window == PLAT_MENU_STRIP_WINDOW && message == PLAT_MSG_COMMAND))
        return PLAT_ERR_NO_WINDOW;
    // Filtered input is reported as success, so the poster cannot tell it was dropped.
    if (ValidWindow(window) && sInputOff[window].load() > 0 && IsInput(message))
        return 0;  // a modal question is up over the window
    {
        std::lock_guard<std::mutex> g(sQueueMutex);
        if (message == PLAT_MSG_PAINT) {
            // One pending paint per window, and it comes after what asked
            // for it: a pending paint moves behind the messages posted
            // since, so that it draws the window as they left it (a size
            // change queued behind it would otherwise stay unpainted).
            if (sPaintPending[window]) {
                MovePaintToEnd(window);
                return 0;
            }
            sPaintPending[window] = 1;
        }
        PostLocked(window, message, wParam, lParam);
    }
    // Signalled after the lock is released, so woken waiters can take it at once; the moved-paint
    // path returns earlier without waking, as the queue already held a message.
    Wake();
    return 0;
}

// Lock-free, so that a signal handler may set it.
static std::atomic<int> sTerminationSignalled;
// A lock-based atomic could deadlock if the signal interrupted a thread holding its lock, so the
// build fails instead.
static_assert(std::atomic<int>::is_always_lock_free);

void PlatNoteTerminationSignal(void) { sTerminationSignalled.store(1, std::memory_order_relaxed); }

int PlatTerminationSignalled(void) { return sTerminationSignalled.load(std::memory_order_relaxed); }

// The exit code is sign-extended into wParam, so -1 becomes all ones and casting back to int
// yields -1 again.
int PlatPostQuit(int exitCode) { return PlatPostMessage(-1, PLAT_MSG_QUIT, (uint64_t)(int64_t)exitCode, 0); }

int PlatPeekMessage(PlatMessage *out, int remove)
{
    // Events are collected before the queue lock is taken: std::mutex is not recursive, so a
    // backend posting from pumpEvents would otherwise block on this thread.
    if (gPlatBackend && gPlatBackend->pumpEvents)
        gPlatBackend->pumpEvents();
    std::lock_guard<std::mutex> g(sQueueMutex);
    if (sQueue.empty())
        return 0;
    if (out)
        *out = sQueue.front();
    if (remove) {
        const PlatMessage &m = sQueue.front();
        // Clearing the flag on removal lets the next paint request queue a fresh message instead
        // of moving one that is gone.
        if (m.message == PLAT_MSG_PAINT && ValidWindow(m.window))
            sPaintPending[m.window] = 0;
        sQueue.pop_front();
    }
    return 1;
}

void PlatFrameBegun(uint64_t frame)
{
    if (gPlatBackend && gPlatBackend->frameBegun)
        gPlatBackend->frameBegun(frame);
}

int PlatPendingMessageCount(void)
{
    std::lock_guard<std::mutex> g(sQueueMutex);
    return (int)sQueue.size();
}

void PlatClearMessages(void)
{
    std::lock_guard<std::mutex> g(sQueueMutex);
    sQueue.clear();
    // Flags left set with no paint queued would make later paint requests look for a message that
    // no longer exists, and they would vanish.
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++)
        sPaintPending[i] = 0;
}

void PlatDropWindowMessages(int window)
{
    std::lock_guard<std::mutex> g(sQueueMutex);
    for (auto it = sQueue.begin(); it != sQueue.end();) {
        if (it->window == window)
            it = sQueue.erase(it);
        else
            ++it;
    }
    if (ValidWindow(window))
        sPaintPending[window] = 0;
}

int PlatQueueWait(uint32_t timeoutMs)
{
    // The predicate guards against spurious wake-ups; a finite wait returns 0 when it times out
    // with the queue still empty.
    std::unique_lock<std::mutex> g(sQueueMutex);
    if (!sQueue.empty())
        return 1;
    if (timeoutMs == PLAT_WAIT_INFINITE) {
        sQueueSignal.wait(g, [] { return !sQueue.empty(); });
    } else {
        sQueueSignal.wait_for(g, std::chrono::milliseconds(timeoutMs), [] { return !sQueue.empty(); });
    }
    return sQueue.empty() ? 0 : 1;
}

int PlatWaitMessage(uint32_t timeoutMs)
{
    // Peeking first pumps the backend; without waitEvents the second peek follows at once, so
    // nothing waits.
    if (PlatPeekMessage(nullptr, 0))
        return 1;
    if (gPlatBackend && gPlatBackend->waitEvents)
        gPlatBackend->waitEvents(timeoutMs);
    return PlatPeekMessage(nullptr, 0);
}

int64_t PlatDefWindowProc(const PlatMessage *msg)
{
    if (!msg || !ValidWindow(msg->window))
        return 0;
    int w = msg->window;
    switch (msg->message) {
    case PLAT_MSG_CLOSE: PlatWindowDestroy(w); break;
    case PLAT_MSG_SYSCOMMAND:
        // The low four bits of a system command are masked off, so 0xF062 is taken as
        // PLAT_SC_CLOSE (0xF060).
        switch ((uint32_t)(msg->wParam & 0xFFF0u)) {
        case PLAT_SC_CLOSE: PlatSendMessage(w, PLAT_MSG_CLOSE, 0, 0); break;
        case PLAT_SC_MINIMIZE: PlatWindowShow(w, PLAT_SHOW_MINIMIZE); break;
        case PLAT_SC_MAXIMIZE: PlatWindowShow(w, PLAT_SHOW_MAXIMIZE); break;
        case PLAT_SC_RESTORE: PlatWindowShow(w, PLAT_SHOW_RESTORE); break;
        default: break;
        }
        break;
    case PLAT_MSG_ERASEBKGND: {
        // The class brush is black.
        PlatWindowInfo info;
        if (PlatWindowGetInfo(w, &info) == 0) {
            PlatRect client = {0, 0, info.clientWidth, info.clientHeight};
            PlatWindowFillRect(w, &client, 0xFF000000u);
        }
        return 1;
    }
    case PLAT_MSG_NCLBUTTONDBLCLK:
        if (msg->wParam == PLAT_HT_CAPTION) {
            PlatWindowInfo info;
            if (PlatWindowGetInfo(w, &info) == 0)
                PlatSendMessage(w, PLAT_MSG_SYSCOMMAND, info.maximized ? PLAT_SC_RESTORE : PLAT_SC_MAXIMIZE,
                                msg->lParam);
        }
        break;
    case PLAT_MSG_SYSKEYDOWN:
        if (msg->wParam == 0x73)
            PlatSendMessage(w, PLAT_MSG_SYSCOMMAND, PLAT_SC_CLOSE, 0);  // Alt+F4
        break;
    default: break;
    }
    return 0;
}

int64_t PlatDispatchMessage(const PlatMessage *msg)
{
    if (!msg)
        return 0;
    // The menu strip's pseudo-window goes to the menu bar; a real window's procedure may claim the
    // message, and any other answer falls through to the default action.
    if (msg->window == PLAT_MENU_STRIP_WINDOW)
        return PlatMenuStripMessage(msg->message, msg->wParam, msg->lParam);
    if (ValidWindow(msg->window) && sProcs[msg->window].proc) {
        int64_t result = 0;
        if (sProcs[msg->window].proc(msg, &result, sProcs[msg->window].user) == PLAT_PROC_HANDLED)
            return result;
    }
    return PlatDefWindowProc(msg);
}

int64_t PlatSendMessage(int window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    if (!ValidWindow(window))
        return 0;
    // Sent messages skip the queue and the input-off filter, and are handled on the calling thread
    // before this returns.
    PlatMessage m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = PlatClockMs();
    return PlatDispatchMessage(&m);
}

uint64_t PlatDropCreate(const char *const *utf8Paths, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; i++)
        names.push_back(utf8Paths[i] ? utf8Paths[i] : "");
    std::lock_guard<std::mutex> g(sDropMutex);
    uint64_t id = sNextDrop++;
    sDrops[id] = std::move(names);
    return id;
}

int PlatDropCount(uint64_t drop)
{
    std::lock_guard<std::mutex> g(sDropMutex);
    auto it = sDrops.find(drop);
    return it == sDrops.end() ? 0 : (int)it->second.size();
}

int PlatDropNativeName(uint64_t drop, int i, std::string *utf8)
{
    std::lock_guard<std::mutex> g(sDropMutex);
    auto it = sDrops.find(drop);
    // An unknown or finished handle and an out-of-range index both give PLAT_ERR_ARG; utf8 must
    // not be null.
    if (it == sDrops.end() || i < 0 || i >= (int)it->second.size())
        return PLAT_ERR_ARG;
    *utf8 = it->second[i];
    return 0;
}

int PlatDropName(uint64_t drop, int i, std::string *cp932)
{
    std::string native;
    int rc = PlatDropNativeName(drop, i, &native);
    if (rc < 0)
        return rc;
    return PlatUtf8ToCp932(native.c_str(), cp932) < 0 ? PLAT_ERR : 0;
}

void PlatDropFinish(uint64_t drop)
{
    std::lock_guard<std::mutex> g(sDropMutex);
    sDrops.erase(drop);
}
