// Display state of the main window: fullscreen and maximised flags, the scale
// mode, the monitor that holds window 0, the client area, and the picture
// (back buffer) shown inside it, which graphics/back_buffer.h allocates.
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

// Start-of-run values (also used by tests); frees the back buffer.
void ResetDisplayState(void);
