// The back buffer: the picture shown in window 0's client area (the display
// state of core/display_state.h), sized by the scale mode.
#pragma once
#include <cstdint>

// Replaces the back buffer with one for a w x h picture. The old buffer is
// freed either way. 0, or -1 after a reported failure (bad size: message box
// and kErrOutOfMemory; no memory: kErrFileNoMemory), gBackBuffer then null.
int ReallocBackBuffer(int32_t width, int32_t height);

// Picture size for the game size inside the client size by the scale mode;
// the back buffer is reallocated when the size changed. 0, or -1 after a
// reported failure.
int ResizeScreenBuffer(int32_t gameWidth, int32_t gameHeight, int32_t clientWidth, int32_t clientHeight);
