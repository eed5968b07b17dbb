// Display state of the main window: fullscreen and maximised flags, the scale
// mode, the monitor that holds window 0, the client area, and the picture
// (back buffer) shown inside it.
#pragma once
#include <cstdint>

struct DisplaySize {
    int32_t w, h;
};
struct DisplayPoint {
    int32_t x, y;
};
struct MonitorRect {
    int32_t left, top, width, height;
};

extern uint8_t gFullscreen;       // window 0 is fullscreen
extern uint8_t gWindowMaximized;  // window 0 is maximised
extern uint8_t gScaleMode;        // 0 unscaled, 1 fit (default), 2 cover, 3 stretch
extern DisplaySize gScreenSize;   // the monitor that holds window 0
extern MonitorRect gMonitorRect;
extern DisplaySize gClientSize;      // window 0's client area
extern DisplaySize gBackBufferSize;  // the picture shown in the client area
extern uint8_t *gBackBuffer;         // w * 4 * h + w * 4 + 4 bytes
extern DisplayPoint gClientOffset;   // the picture's place in the client area
extern uint8_t gBlockScreensaver;    // default 1: a running game keeps the screen saver off

// Width over height of a game; 1.0 when either side is 0 or less, so an
// unset game size never divides.
double GameAspect(int32_t width, int32_t height);

// value * num / den in 64-bit signed arithmetic (truncated toward zero);
// `fallback` when den is 0.
int64_t MulDivOr(int64_t value, int64_t num, int64_t den, int64_t fallback);

// Replaces the back buffer with one for a w x h picture. The old buffer is
// freed either way. 0, or -1 after a reported failure (bad size: message box
// and 100010; no memory: 104030), gBackBuffer then null.
int ReallocBackBuffer(int32_t width, int32_t height);

// Picture size for the game size inside the client size by the scale mode;
// the back buffer is reallocated when the size changed. 0, or -1 after a
// reported failure.
int ResizeScreenBuffer(int32_t gameWidth, int32_t gameHeight, int32_t clientWidth, int32_t clientHeight);

// Start-of-run values (also used by tests).
void ResetDisplayState(void);
