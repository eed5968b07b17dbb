// Fullscreen and windowed: window 0 either in a window or covering its
// monitor, by a display mode that fits the game or at the desktop's own
// mode; leaving fullscreen gives back the display mode, the window's frame
// and sizes, and the places of the other programs' windows.
#pragma once
#include <cstdint>

#include "core/display_state.h"
#include "platform/window.h"

struct WindowRecord;

// The client and picture sizes of the window, and its place, while
// fullscreen lasts; zero otherwise.
struct SavedWindowedSizes {
    DisplaySize client;
    DisplaySize picture;
    PlatRect outer;
};
extern SavedWindowedSizes gSavedWindowedSizes;

// 1 when the mode changed, 0 when it already was so. On: gFullscreen = 1,
// then SwitchToFullscreen; off: SwitchToWindowed, then gFullscreen and
// gWindowMaximized = 0.
int SetFullscreenMode(int on);
int SwitchToFullscreen(WindowRecord *rec);  // 0
int SwitchToWindowed(WindowRecord *rec);    // 0

// The client size fullscreen takes on monitor `monitor` of the screen size
// gScreenSize: the screen size when the desktop mode is kept, else the
// smallest mode of the screen's aspect and the desktop depth that holds the
// game, else the screen size.
DisplaySize ChooseFullscreenClientSize(int monitor, int32_t gameWidth, int32_t gameHeight);
// Switches the monitor to the mode of gClientSize. 0, or -1 after the
// failure handling (back to a window; the saved sizes given back).
int ChangeToFullscreenMode(WindowRecord *rec, int monitor);
// The display back to the desktop mode, the window's frame back, the other
// windows' places back.
void RestoreDisplayMode(WindowRecord *rec);

// The monitor nearest to the window's centre: gMonitorRect and gScreenSize
// take its rectangle and size, `name` (when not null, 32 bytes) its device
// name "\\.\DISPLAYn", n counted from 1 in the platform's order. Its number,
// or -1 when the window's rectangle cannot be had (nothing changed).
int GetWindowMonitorInfo(int window, char *name);

void ClearWindowToBlack(WindowRecord *rec);
// Lets the window's frame follow a style change without moving, sizing or
// reordering it.
void RefreshWindowFrame(int window);

// Other programs' top-level windows: their places are saved before the
// display mode changes and given back after it.
enum { kSavedPlacementMax = 1024 };
void SaveWindowPlacements(void);
void RestoreWindowPlacements(void);
int SavedWindowPlacementCount(void);

// Start-of-run values (tests).
void ResetDisplayModeState(void);
