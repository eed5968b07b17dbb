// The window commands: create a sub-window and change any window (slot
// 105), hide a sub-window (106), ask a window's properties (107), and the
// window operations they use.
#pragma once
#include <cstdint>

#include "platform/window.h"

struct LayerObject;

int8_t CmdWindow(void);
int8_t CmdHideWindow(void);
int8_t CmdWindowInfo(void);
// The same on arguments already decoded (tests).
int8_t WindowFromArgs(void);
int8_t HideWindowFromArgs(void);
int8_t WindowInfoFromArgs(void);
void RegisterWindowCommands(void);

// Moves the window (outer position) without sizing or activating it.
void MoveWindowTo(int window, int x, int y);
// The style flags (PLAT_WINDOW_*); setting them lets the frame follow
// without moving, sizing, reordering or activating the window.
uint32_t GetWindowStyle(int window);
void SetWindowStyle(int window, uint32_t flags);
// Restacks the window without activating it (PLAT_Z_*; `other` for
// PLAT_Z_BEHIND).
void SetWindowZOrder(int window, int place, int other);
// Flashes the task bar button `count` times, `intervalMs` apart (0: the
// system's rate). 0, or -1 when the desktop cannot.
int FlashWindowTaskbar(int window, int intervalMs, int count);

// A shape is at most this many rectangles, one per run of pixels that are
// not black in a row; a picture that needs as many has none.
enum { kRegionRectMax = 2000 };
struct WindowRegion {
    int count;
    PlatRect rects[kRegionRectMax];
};
// The runs of pixels that are not black (B, G and R all 0 is black), row by
// row from the top. 0, or -1 when they are kRegionRectMax or more.
int BuildRegionFromPixels(const PlatPicture *pic, WindowRegion *out);
// Shapes the window by the layer's pixels. 0, or -1 when the layer has no
// pixels, its shape has too many runs or the window cannot be shaped.
int SetWindowRegionFromLayer(int window, const LayerObject *layer);
// Frees the copy the last shape was made from (window 0 is destroyed).
void FreeRegionBitmap(void);
