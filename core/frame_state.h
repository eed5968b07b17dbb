// The frame counters, the quit request, pacing and logic-thread state: what
// the frame loop (app/frame_loop.cpp) keeps and every subsystem reads.
//
// gQuitRequested is the one stop request of the engine. Anybody may set it
// (the error reporter assigns the fatal flag to it); the frame loop makes sure
// that a request raised outside the frame step still closes window 0.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> gQuitRequested;
extern std::atomic<uint8_t> gRunning;          // the main loop runs while set
extern std::atomic<uint8_t> gFrameStepHalted;  // quit confirmation box open
extern uint64_t gFrameCount;
extern uint64_t gScriptCycle;
extern std::atomic<uint8_t> gTaskRerun;
extern uint8_t gSkipDraw[3];                     // [0] skip this frame, [1] decision of the last pacing,
                                                 // [2] window 0 has been shown
extern std::atomic<uint32_t> gFramesPerSecond;   // default 60
extern std::atomic<uint32_t> gFrameSkipEnabled;  // bit 0; default 1

struct FrameClock {
    uint32_t frameStart;   // scheduled start of the current frame (ms)
    uint32_t accumulator;  // 16.16 fixed point; the low 16 bits carry the fraction
    uint32_t now;          // "now" of the last pacing (ms)
};
extern FrameClock gFrameClock;

struct PopupMenuRequest {
    int menuSet;  // 0: none
    int x, y;     // screen position
};
extern PopupMenuRequest gPopupMenuRequest;

// Logic thread.
extern uint8_t gLogicThreadMode;                // from the project settings
extern std::atomic<uint8_t> gLogicThreadState;  // 0xFF never started, 0 running, 9 ended
extern std::atomic<uint32_t> gPacingWait;       // 1 while PaceFrame waits
extern std::atomic<uint32_t> gInWindowProc;     // 1 while an engine window procedure runs
                                                // (informative: the hand-over itself
                                                // goes through the frame gate)

// Starts the pacing schedule again at now: a long load does not count as a
// late frame.
void StampLoadTime(void);
