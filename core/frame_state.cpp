// The frame loop's shared state, with its start-of-run values.
#include "core/frame_state.h"

#include "platform/clock.h"

// Globals without initializers start at zero as static storage: no event pending, no quit request,
// and frame count 0. gRunning starts at 1, so the main loop runs until something lowers it.
std::atomic<uint8_t> gEventPending;
EventFlag gQuitRequested;
volatile sig_atomic_t gTerminationRequested;
std::atomic<uint8_t> gRunning{1};
std::atomic<uint8_t> gFrameStepHalted;
uint64_t gFrameCount;
uint64_t gScriptCycle;
std::atomic<uint8_t> gTaskRerun;
uint8_t gSkipDraw[3];
std::atomic<uint32_t> gFramesPerSecond{60};
std::atomic<uint32_t> gFrameSkipEnabled{1};
FrameClock gFrameClock;
PopupMenuRequest gPopupMenuRequest;
uint8_t gLogicThreadMode;
std::atomic<uint8_t> gLogicThreadState{0xFF};
std::atomic<uint32_t> gPacingWait;
std::atomic<uint32_t> gInWindowProc{1};

void StampLoadTime(void) { gFrameClock.frameStart = PlatClockMs(); }
