// A screen saver inside windows of another program. The preview shows a
// picture in the settings of the desktop (the window whose number the "/p N"
// switch gives; on X11 also xscreensaver's "-window-id N"): a child window
// that fills its parent, black, with the picture drawn 1:1 at its top-left
// corner; it ends when the parent goes away. A full run under xscreensaver
// ("-root") draws the game's window 0 into the window xscreensaver gives.
#pragma once
#include <cstdint>

#include "platform/window.h"

enum {
    PLAT_PREVIEW_PAINT = 1,      // the preview is to be drawn (again)
    PLAT_PREVIEW_DESTROYED = 2,  // the parent or the preview is gone: the preview has ended
};

// Makes the preview in the window `parent`. 0, or PLAT_ERR when there is no
// such window or the backend has none of another program's windows.
int PlatPreviewCreate(uint64_t parent);
// Draws the picture (nullptr: none) at the top-left corner, black around.
int PlatPreviewDraw(const PlatPicture *pic);
// Waits for what comes next: PLAT_PREVIEW_PAINT or PLAT_PREVIEW_DESTROYED.
int PlatPreviewWait(void);
// Ends the preview (the window, when it still stands).
void PlatPreviewDestroy(void);

// The window a screen-saver host gives a full run to draw in: xscreensaver
// names it in $XSCREENSAVER_WINDOW (decimal, or 0x hexadecimal) for the
// programs it starts. 0 with *id, or PLAT_ERR when the variable is not set
// or names no window.
int PlatScreensaverHostWindow(uint64_t *id);
// Makes every later window of index `index` the window `foreign` of another
// program: the client surface is drawn into it, scaled to its size, and the
// window keeps the place, size, style and show state its owner gives it (the
// calls that would change them do nothing); destroying the engine's window
// leaves it standing. 0, PLAT_ERR when there is no such window, or
// PLAT_ERR_UNSUPPORTED where the desktop lends no windows (Wayland).
int PlatWindowDrawInto(int index, uint64_t foreign);
