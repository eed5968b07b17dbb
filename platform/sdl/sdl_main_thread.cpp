// The main thread and the calls other threads hand to it.
//
// A caller on another thread queues its call, wakes the main thread with an
// SDL user event and waits; the main thread runs the queued calls each time
// it collects events.
#include "platform/sdl/sdl_internal.h"

#include <condition_variable>
#include <deque>

namespace {

struct SdlCall {
    void (*run)(void *);
    void *arg;
    int done;
};

std::mutex sCallMutex;
std::condition_variable sCallDone;
std::deque<SdlCall *> sCalls;
SDL_threadID sMainThread;
int sMainThreadSet;
uint32_t sWakeEvent = (uint32_t)-1;

}  // namespace

int SdlMainThreadStart(void)
{
    uint32_t type = SDL_RegisterEvents(1);
    if (type == (uint32_t)-1)
        return PLAT_ERR;
    std::lock_guard<std::mutex> g(sCallMutex);
    sWakeEvent = type;
    sMainThread = SDL_ThreadID();
    sMainThreadSet = 1;
    return 0;
}

void SdlMainThreadStop(void)
{
    std::deque<SdlCall *> left;
    {
        std::lock_guard<std::mutex> g(sCallMutex);
        sMainThreadSet = 0;
        left.swap(sCalls);
    }
    // Calls queued until now still run here, on the main thread.
    for (SdlCall *call : left) {
        call->run(call->arg);
        std::lock_guard<std::mutex> g(sCallMutex);
        call->done = 1;
    }
    sCallDone.notify_all();
}

int SdlIsMainThread(void)
{
    std::lock_guard<std::mutex> g(sCallMutex);
    // Before start and after stop every caller works directly.
    return !sMainThreadSet || SDL_ThreadID() == sMainThread;
}

uint32_t SdlWakeEventType(void) { return sWakeEvent; }

void SdlRunPendingCalls(void)
{
    for (;;) {
        SdlCall *call;
        {
            std::lock_guard<std::mutex> g(sCallMutex);
            if (sCalls.empty())
                return;
            call = sCalls.front();
            sCalls.pop_front();
        }
        call->run(call->arg);
        {
            std::lock_guard<std::mutex> g(sCallMutex);
            call->done = 1;
        }
        sCallDone.notify_all();
    }
}

void SdlCallOnMainRaw(void (*run)(void *), void *arg)
{
    SdlCall call = {run, arg, 0};
    {
        std::lock_guard<std::mutex> g(sCallMutex);
        if (!sMainThreadSet) {
            // The backend stopped meanwhile: nobody would run it.
            call.done = 1;
        } else {
            sCalls.push_back(&call);
        }
    }
    if (call.done) {
        run(arg);
        return;
    }
    SdlWakeMain();
    std::unique_lock<std::mutex> g(sCallMutex);
    sCallDone.wait(g, [&call] { return call.done != 0; });
}

void SdlWakeMain(void)
{
    if (sWakeEvent == (uint32_t)-1)
        return;
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = sWakeEvent;
    SDL_PushEvent(&ev);
}
