// A picture shown inside a window of another program: the preview of a
// screen saver in the settings of the desktop (the window whose number the
// "/p N" switch gives; on X11 also xscreensaver's "-window-id N"). The
// preview is a child window that fills its parent, black, with the picture
// drawn 1:1 at its top-left corner; it ends when the parent goes away.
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
