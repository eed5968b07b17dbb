// Menu bars: a window's bar and the fullscreen menu strip, a borderless bar
// that stands over window 0's picture. Both show a model the engine built,
// a list of PlatMenuItem (dialogs.h: a submenu item is followed by its items
// one level deeper); the backend keeps its own copy, so the engine may free
// or rebuild its menus at once.
//
// A chosen item of a window's bar posts PLAT_MSG_COMMAND with the item's id
// to that window; a chosen item of the strip reaches the strip's procedure
// as PLAT_MSG_COMMAND with window -1, at once (PlatMenuStripMessage) or
// posted to PLAT_MENU_STRIP_WINDOW, whose messages the dispatch hands to it.
#pragma once
#include <cstdint>

#include "platform/dialogs.h"
#include "platform/events.h"

// The height of a one-line menu bar in pixels.
enum { PLAT_MENU_BAR_HEIGHT = 19 };
// The window number that posts to the strip's procedure.
enum { PLAT_MENU_STRIP_WINDOW = -2 };

// Shows items as the window's bar (count 0: an empty bar); null items
// remove the bar. 0 or PLAT_ERR_*.
int PlatWindowSetMenuBar(int window, const PlatMenuItem *items, int count);

// The strip: made once, hidden, owned by `owner`; proc receives its
// messages. 0 or PLAT_ERR_* (PLAT_ERR_UNSUPPORTED: the backend has none).
int PlatMenuStripCreate(int owner, int width, int height, PlatWindowProc proc, void *user);
int PlatMenuStripSetMenu(const PlatMenuItem *items, int count);
int PlatMenuStripShow(int on);
int PlatMenuStripShown(void);
void PlatMenuStripDestroy(void);
// For backends: a chosen item of the strip (or a system command) goes to its
// procedure; a PLAT_PROC_DEFAULT answer does nothing more.
int64_t PlatMenuStripMessage(uint32_t message, uint64_t wParam, int64_t lParam);
