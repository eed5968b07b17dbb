// The menu bar of an engine window, built from its menu set by the menus
// (app/menus.h): the window command and the display-mode changes call these
// with the window's record.
#pragma once

struct WindowRecord;

// Builds the window's menu bar from the menu set named (a full path, code
// page 932; an empty name removes it). Fullscreen, window 0's bar goes to
// the menu strip. 0, or -1 after a reported failure.
int BuildWindowMenuBar(const char *menuSetName, WindowRecord *rec);
// Takes the window's menu bar off the window (and off the menu strip); the
// built set stays for the next build.
void RemoveMenuBar(WindowRecord *rec);
