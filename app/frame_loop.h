// The heartbeat of the engine: the main loop, the frame step, frame pacing,
// the quit request and the optional logic thread.
//
// gQuitRequested is the one stop request of the engine. Anybody may set it
// (the error reporter assigns the fatal flag to it); the frame loop makes sure
// that a request raised outside the frame step still closes window 0.
#pragma once
#include <atomic>
#include <csignal>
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
                                                // goes through the frame gate below)

// The calls of the frame step and the main loop into other subsystems. The
// last start-up step fills in the functions of the subsystems that exist
// (InstallFrameHooks in app/startup.cpp); a null entry is a step that does
// nothing and succeeds.
struct FrameStepHooks {
    void (*stepLayerMovie)(void);     // layer movie frame
    void (*updateInput)(void);        // input state of the frame
    int (*runTaskTree)(void);         // script tasks; non-zero: stop
    int (*windowMoviePlaying)(void);  // a window movie blocks drawing
    int (*drawDuringMovie)(void);     // the scripts' draw-during-movie switch
    int (*renderWindow)(int window);  // compositor; non-zero: stop
    void (*animateEmote)(void);       // E-mote players animating -> redraw all
    void (*updateMenuStrip)(void);
    int (*presentWindow)(int window);  // presentation; non-zero: stop
    void (*resetDirtyRects)(void);
    int (*runPopupMenu)(int menuSet, int x, int y);  // returns the chosen command id (0: none)
    void (*advanceEmoteClock)(uint32_t elapsedMs);   // pacing: E-mote clock
    void (*pollInput)(void);                         // main loop: keyboard and mouse of the windows
};
extern FrameStepHooks gFrameHooks;

int StepFrame(void);
int PaceFrame(void);
// Sets the quit request and asks window 0 to close (close mode 2), once per
// run; without window 0 the quit message is posted at once.
void RequestQuit(void);
// Async-signal-safe: the system asks the program to end. The main loop then
// closes window 0 as the user's close command does.
void RequestSystemClose(void);
extern volatile sig_atomic_t gSystemCloseRequested;
int RunMainLoop(void);
int StartLogicThread(void);
void JoinLogicThread(void);
void RunFrameLoop(void);
void StampLoadTime(void);

// Frame-gate of the logic thread: the logic thread holds it except while it
// sleeps in the pacing; the main thread holds it while it dispatches messages.
void FrameGateEnter(void);
void FrameGateLeave(void);
int FrameGateTryEnter(void);

// Resets the frame loop state (tests and start-up).
void ResetFrameLoopState(void);
