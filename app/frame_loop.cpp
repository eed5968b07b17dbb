// The main loop, the frame step, frame pacing, the quit request and the
// logic thread.
//
// Pacing: after a late frame the schedule resumes at now - lag (lag after the
// 250 ms rule), that is, the scheduled start moves on by one period as on
// time: a frame that was less than 250 ms late is caught up by the frames that
// follow (they run without sleeping), a longer stall starts a new schedule at
// now.
//
// Logic thread: the hand-over between the logic thread and the message pump is
// a gate (a lock), not a set of flags tested and then acted upon. The logic
// thread holds the gate for the whole frame step and lets it go only while it
// sleeps in the pacing; the main thread takes messages, dispatches them and
// polls input only while it holds the gate. So no window procedure runs while
// a frame step does, and the frame step never waits for a procedure to end.
#include "app/frame_loop.h"
#include "core/engine_lock.h"

#include <csignal>
#include <cstring>

#include "app/process_entry.h"
#include "app/window_proc.h"
#include "core/window_records.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/overlay.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/window.h"

FrameStepHooks gFrameHooks;
volatile sig_atomic_t gSystemCloseRequested;

namespace {

PlatThread *sLogicThread;
std::atomic<uint8_t> sClosePosted;  // RequestQuit has asked window 0 to close
uint8_t sLogicHoldsGate;            // read by the logic thread only

// Messages dispatched per hold of the gate, so the logic thread waits at most
// that long for it.
const int kMaxDrainPerPass = 64;

// Takes and dispatches waiting messages; returns -1 when the quit message came.
int DrainMessages(void)
{
    PlatMessage msg;
    for (int i = 0; i < kMaxDrainPerPass; i++) {
        if (!PlatPeekMessage(&msg, 1)) {
            return 0;
        }
        if (msg.message == PLAT_MSG_QUIT) {
            gRunning = 0;
            return -1;
        }
        PlatDispatchMessage(&msg);
    }
    return 0;
}

// The main thread's share of a pass in logic-thread mode: everything it does
// with the windows happens while it holds the gate.
void LogicModePass(int poll)
{
    if (!FrameGateTryEnter()) {
        // The logic thread is in its frame step and may be waiting for a
        // window call that only this thread can carry out (a message box,
        // say): let the platform run such calls, but dispatch nothing.
        PlatPeekMessage(nullptr, 0);
        PlatSleepMs(1);
        return;
    }
    if (poll && gFrameHooks.pollInput) {
        gFrameHooks.pollInput();
    }
    DrainMessages();
    FrameGateLeave();
    PlatSleepMs(1);
}

void SetLogicThreadState(uint8_t state)
{
    EngineLockGuard lock;
    gLogicThreadState = state;
}

void LogicThreadProc(void *)
{
    SetLogicThreadState(0);
    FrameGateEnter();
    sLogicHoldsGate = 1;
    RunFrameLoop();
    sLogicHoldsGate = 0;
    FrameGateLeave();
    SetLogicThreadState(9);
}

}  // namespace

// Made once, before any thread can ask for it (a function-local static is
// initialised exactly once even when two threads get here together).
static PlatLock *FrameGate(void)
{
    static PlatLock *gate = PlatLockCreate();
    return gate;
}

void FrameGateEnter(void) { PlatLockEnter(FrameGate()); }

void FrameGateLeave(void) { PlatLockLeave(FrameGate()); }

int FrameGateTryEnter(void) { return PlatLockTryEnter(FrameGate()); }

void ResetFrameLoopState(void)
{
    gQuitRequested = 0;
    gRunning = 1;
    gFrameStepHalted = 0;
    gFrameCount = 0;
    gScriptCycle = 0;
    gTaskRerun = 0;
    memset(gSkipDraw, 0, sizeof gSkipDraw);
    gFramesPerSecond = 60;
    gFrameSkipEnabled = 1;
    gFrameClock = FrameClock{};
    gPopupMenuRequest = PopupMenuRequest{};
    gLogicThreadMode = 0;
    gLogicThreadState = 0xFF;
    gPacingWait = 0;
    gInWindowProc = 1;
    sClosePosted = 0;
    gSystemCloseRequested = 0;
}

void RequestQuit(void)
{
    gQuitRequested = 1;
    if (sClosePosted.exchange(1)) {
        return;
    }
    CloseMainWindowForQuit();
}

void RequestSystemClose(void) { gSystemCloseRequested = 1; }

int PaceFrame(void)
{
    uint32_t fps = gFramesPerSecond;
    if (fps < 1) {
        fps = 1;
    }
    uint32_t step = 65536000u / fps;
    uint32_t now = PlatClockMs();
    gFrameClock.now = now;
    gFrameClock.accumulator = (gFrameClock.accumulator & 0xFFFFu) + step;
    uint32_t period = gFrameClock.accumulator >> 16;
    uint32_t elapsed = now - gFrameClock.frameStart;
    if (gFrameHooks.advanceEmoteClock) {
        gFrameHooks.advanceEmoteClock(elapsed, period);
    }
    gPacingWait = 1;
    int skip = 0;
    int gate = sLogicHoldsGate;
    if (gate) {
        FrameGateLeave();
    }
    if (elapsed < period) {
        PlatSleepMs(period - elapsed);
        gFrameClock.frameStart += period;
        gFrameClock.now = PlatClockMs();
    } else {
        uint32_t lag = elapsed - period;
        if (lag >= 250) {
            lag = 0;
        }
        skip = (lag >= 3 * period) && (gFrameSkipEnabled & 1u) ? 1 : 0;
        gFrameClock.frameStart = now - lag;
        gFrameClock.now = now;
    }
    if (gate) {
        FrameGateEnter();
    }
    gPacingWait = 0;
    return skip;
}

// A frame the engine leaves undrawn (a window movie plays) still shows what
// moves above the windows: their surfaces are presented again as they stand,
// with the overlays as they are now.
static void PresentOverlaysOnly(void)
{
    for (int w = 0; w < 4; w++) {
        int h = WindowHandleIndex(gWindows[w]);
        if (h >= 0 && PlatOverlayDrawnCount(h) > 0) {
            PlatOverlayPresent(h, (uint32_t)gFrameCount);
        }
    }
}

int StepFrame(void)
{
    gFrameCount++;
    PlatFrameBegun(gFrameCount);
    if (gFrameStepHalted) {
        return 0;
    }
    if (gQuitRequested) {
        return 1;
    }
    if (gFrameHooks.stepLayerMovie) {
        gFrameHooks.stepLayerMovie();
    }
    if (gFrameHooks.updateInput) {
        gFrameHooks.updateInput();
    }
    do {
        gTaskRerun = 0;
        gScriptCycle++;
        if (gFrameHooks.runTaskTree && gFrameHooks.runTaskTree() != 0) {
            gQuitRequested = 1;
        }
        if (gQuitRequested) {
            return 1;
        }
    } while (gTaskRerun);

    int moviePlaying = gFrameHooks.windowMoviePlaying ? gFrameHooks.windowMoviePlaying() : 0;
    int drawDuringMovie = gFrameHooks.drawDuringMovie ? gFrameHooks.drawDuringMovie() : 0;
    int draw = !gSkipDraw[0] && (drawDuringMovie || !moviePlaying);
    if (draw && gFrameHooks.renderWindow) {
        for (int w = 0; w < 4; w++) {
            if (gFrameHooks.renderWindow(w) != 0) {
                return 1;
            }
        }
    }
    if (!gSkipDraw[2]) {
        gSkipDraw[2] = 1;
        if (gWindows[0] && gWindows[0]->visible == 1 && WindowHandleIndex(gWindows[0]) >= 0) {
            PlatWindowShow(WindowHandleIndex(gWindows[0]), PLAT_SHOW_NORMAL);
        }
    }
    gSkipDraw[1] = (uint8_t)PaceFrame();
    if (gFrameHooks.animateEmote) {
        gFrameHooks.animateEmote();
    }
    if (gFrameHooks.updateMenuStrip) {
        gFrameHooks.updateMenuStrip();
    }
    if (draw) {
        if (gFrameHooks.presentWindow) {
            for (int w = 0; w < 4; w++) {
                if (gFrameHooks.presentWindow(w) != 0) {
                    return 1;
                }
            }
        }
        if (gFrameHooks.resetDirtyRects) {
            gFrameHooks.resetDirtyRects();
        }
    } else {
        PresentOverlaysOnly();
    }
    if (gPopupMenuRequest.menuSet > 0) {
        PopupMenuRequest req = gPopupMenuRequest;
        gPopupMenuRequest.menuSet = 0;
        int id = gFrameHooks.runPopupMenu ? gFrameHooks.runPopupMenu(req.menuSet, req.x, req.y) : 0;
        PlatPostMessage(0, PLAT_MSG_COMMAND, (uint64_t)(uint32_t)id, 0);
    }
    gSkipDraw[0] = gSkipDraw[1];
    return (int)(int8_t)gQuitRequested.load();
}

void RunFrameLoop(void)
{
    while (StepFrame() == 0) {
    }
    RequestQuit();
}

int StartLogicThread(void)
{
    if (!gLogicThreadMode || sLogicThread) {
        return 0;
    }
    sLogicThread = PlatThreadStart(LogicThreadProc, nullptr);
    return sLogicThread ? 0 : -1;
}

// Joins the logic thread once it has ended (shutdown has waited for state 9).
void JoinLogicThread(void)
{
    if (sLogicThread) {
        PlatThreadJoin(sLogicThread);
        sLogicThread = nullptr;
    }
}

// Between passes: a second instance asked this one to come to the front, or
// the system asked the program to end. A termination signal is the session
// (or the terminal) ending: nobody is there to answer a "quit?" box, so the
// run is closed as a quit request closes it, without the confirmation that
// the window's own close button asks for.
void ServeOutsideRequests(void)
{
    if (PlatInstancePollActivation() && PlatWindowExists(0)) {
        if (PlatWindowIsMinimized(0)) {
            PlatWindowShow(0, PLAT_SHOW_RESTORE);
        }
        PlatWindowRaise(0);
    }
    if (gSystemCloseRequested) {
        gSystemCloseRequested = 0;
        RequestQuit();
    }
}

int RunMainLoop(void)
{
    int logic = gLogicThreadMode && sLogicThread;
    if (logic) {
        LogicModePass(0);
    } else {
        DrainMessages();
    }
    while (gRunning) {
        ServeOutsideRequests();
        if (gQuitRequested) {
            // A request raised outside the frame step (a window procedure,
            // another thread, start-up) still closes window 0, once; when
            // window 0 is gone and no quit message came, end the loop.
            if (!sClosePosted) {
                RequestQuit();
            } else if (!PlatWindowExists(0) && PlatPendingMessageCount() == 0) {
                PlatPostQuit(0);
            }
            if (!logic) {
                PlatSleepMs(1);
            }
        } else if (!logic) {
            if (gFrameHooks.pollInput) {
                gFrameHooks.pollInput();
            }
            if (StepFrame() != 0) {
                RequestQuit();
            }
        }
        if (logic) {
            LogicModePass(!gQuitRequested);
        } else {
            DrainMessages();
        }
    }
    return 0;
}
