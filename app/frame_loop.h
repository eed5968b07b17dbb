// The heartbeat of the engine: the main loop, the frame step, frame pacing,
// the quit request and the optional logic thread. The state they share with
// the rest of the engine lives in core/frame_state.h.
#pragma once
#include <csignal>
#include <cstdint>

#include "core/frame_state.h"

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
    // pacing: the E-mote clock, given the frame's work so far and its period
    void (*advanceEmoteClock)(uint32_t elapsedMs, uint32_t periodMs);
    void (*pollInput)(void);  // main loop: keyboard and mouse of the windows
};
extern FrameStepHooks gFrameHooks;

int StepFrame(void);
int PaceFrame(void);
// Sets the quit request and asks window 0 to close (close mode 2), once per
// run; without window 0 the quit message is posted at once.
void RequestQuit(void);
// Async-signal-safe: the system asks the program to end (a termination
// signal). The main loop then quits as RequestQuit does, without the close
// confirmation.
void RequestSystemClose(void);
extern volatile sig_atomic_t gSystemCloseRequested;
int RunMainLoop(void);
int StartLogicThread(void);
void JoinLogicThread(void);
void RunFrameLoop(void);

// Frame-gate of the logic thread: the logic thread holds it except while it
// sleeps in the pacing; the main thread holds it while it dispatches messages.
void FrameGateEnter(void);
void FrameGateLeave(void);
int FrameGateTryEnter(void);

// Resets the frame loop state (tests and start-up).
void ResetFrameLoopState(void);
