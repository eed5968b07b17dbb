// The frame counters, the quit request, pacing and logic-thread state: what
// the frame loop (app/frame_loop.cpp) keeps and every subsystem reads.
//
// gQuitRequested is the one stop request of the engine. Anybody may set it
// (the error reporter assigns the fatal flag to it); the frame loop makes sure
// that a request raised outside the frame step still closes window 0.
#pragma once
#include <atomic>
#include <csignal>
#include <cstdint>

// What guards each value. Two threads may touch them: the thread that runs
// the frame step (the main thread, or the logic thread in logic-thread mode)
// and the main thread's window procedures. In logic-thread mode the frame
// gate (app/frame_loop.h) keeps those two apart: the logic thread holds it
// for the whole frame step, the main thread only while it dispatches
// messages. A value marked "frame gate" is written by the frame step and
// read by window procedures, which the gate keeps from running side by side;
// an atomic value is touched from anywhere at any time.

// Atomic: raised with every quit request and every start of a pause
// interval, so that the script runner tests one flag before each instruction
// and looks at the requests themselves only while it is raised. Only the
// runner lowers it, and raises it again at once when a request still stands.
extern std::atomic<uint8_t> gEventPending;

// An atomic byte whose non-zero stores also raise gEventPending (after the
// byte itself, so a reader that lowers the flag and then reads the byte
// misses no request). Reads and stores as std::atomic<uint8_t>.
struct EventFlag {
    std::atomic<uint8_t> value{0};

    uint8_t load(std::memory_order order = std::memory_order_seq_cst) const { return value.load(order); }
    void store(uint8_t v)
    {
        value.store(v);
        if (v)
            gEventPending.store(1);
    }
    EventFlag &operator=(uint8_t v)
    {
        store(v);
        return *this;
    }
    operator uint8_t() const { return value.load(); }
};

// Atomic: any thread sets it (the reporter, window procedures, the frame
// step), the main loop and the frame step read it.
extern EventFlag gQuitRequested;
// Set by the handler of the termination signals (SIGTERM, SIGINT, SIGHUP),
// never lowered in a run: work that may last (a save file's copy) looks at it
// and gives up, so that the run ends within moments of the signal.
extern volatile sig_atomic_t gTerminationRequested;
extern std::atomic<uint8_t> gRunning;            // atomic: the main loop runs while set
extern std::atomic<uint8_t> gFrameStepHalted;    // atomic: a window procedure's quit box is open
extern uint64_t gFrameCount;                     // frame gate: counted by the frame step
extern uint64_t gScriptCycle;                    // frame step only
extern std::atomic<uint8_t> gTaskRerun;          // atomic: the task tree runs again this frame
extern uint8_t gSkipDraw[3];                     // frame step only: [0] skip this frame, [1] decision of
                                                 // the last pacing, [2] window 0 has been shown
extern std::atomic<uint32_t> gFramesPerSecond;   // atomic; default 60
extern std::atomic<uint32_t> gFrameSkipEnabled;  // atomic; bit 0; default 1

// Frame step only: the pacing, the input step and scripts.
struct FrameClock {
    uint32_t frameStart;   // scheduled start of the current frame (ms)
    uint32_t accumulator;  // 16.16 fixed point; the low 16 bits carry the fraction
    uint32_t now;          // "now" of the last pacing (ms)
};
extern FrameClock gFrameClock;

// Frame gate: asked for by a window procedure (a click on the tray icon),
// carried out by the frame step.
struct PopupMenuRequest {
    int menuSet;  // 0: none
    int x, y;     // screen position
};
extern PopupMenuRequest gPopupMenuRequest;

// Logic thread.
extern uint8_t gLogicThreadMode;  // set by start-up before any second thread runs
// 0xFF never started, 0 running, 9 ended. Atomic because shutdown polls it
// on the main thread while the logic thread writes it. Both sides also take
// gEngineLock around it, as for the sound thread's state: when shutdown reads
// 9 under the lock, the logic thread has left every section it held the lock
// for, so shutdown may take its state apart.
extern std::atomic<uint8_t> gLogicThreadState;
extern std::atomic<uint32_t> gPacingWait;    // atomic: 1 while PaceFrame waits
extern std::atomic<uint32_t> gInWindowProc;  // atomic: 1 while an engine window procedure runs
                                             // (informative: the hand-over itself goes
                                             // through the frame gate)

// Starts the pacing schedule again at now: a long load does not count as a
// late frame.
void StampLoadTime(void);
