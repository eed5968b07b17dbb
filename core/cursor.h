// The mouse cursor's visibility: the shown byte with a pending show or hide
// that the input step carries out once per frame, and the auto-hide switch.
#pragma once
#include <cstdint>

enum { CURSOR_CHANGE_NONE = 0, CURSOR_CHANGE_SHOW = 1, CURSOR_CHANGE_HIDE = 2 };

struct CursorState {
    uint8_t shown;          // 1 at start
    uint8_t pendingChange;  // CURSOR_CHANGE_*
};
struct CursorAutoHide {
    uint8_t enabled;   // 1 at start
    uint32_t delayMs;  // 2500 at start
};

extern CursorState gCursorState;
extern CursorAutoHide gCursorAutoHide;

// Makes a hidden cursor visible (before a modal box, or when the player
// moves the mouse): stops window 0's hide timer and asks for a show.
void ForceCursorVisible(void);
// Carries out the pending show or hide once.
void ApplyCursorVisibility(void);
void ResetCursorState(void);
