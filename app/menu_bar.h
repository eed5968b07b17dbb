// The menu bar of an engine window, built from its menu set. The menus fill
// these in when they start; until then a window has no menu bar, so there is
// nothing to build or remove.
#pragma once

struct WindowRecord;

// Builds the window's menu bar from the menu set named (code page 932; an
// empty name removes it). Fullscreen, window 0's bar goes to the menu strip.
// 0, or -1 after a reported failure.
extern int (*BuildMenuBar)(const char *menuSetName, WindowRecord *rec);
// Takes the window's menu bar off the window (and off the menu strip).
extern void (*RemoveMenuBar)(WindowRecord *rec);
