// Cursor visibility requests and their execution.
#include "core/cursor.h"

#include "core/window_records.h"
#include "platform/input.h"

CursorState gCursorState = {1, CURSOR_CHANGE_NONE};
CursorAutoHide gCursorAutoHide = {1, 2500};

void ForceCursorVisible(void)
{
    // An already visible cursor gets no second show request, and window 0's hide timer is left as
    // it is.
    if (gCursorState.shown != 0)
        return;
    // Window 0's record may not exist yet, so its timer is stopped only when the record is there.
    if (gWindows[0])
        gWindows[0]->cursorHideRunning = 0;
    gCursorState.pendingChange = CURSOR_CHANGE_SHOW;
    gCursorState.shown = 1;
}

void ApplyCursorVisibility(void)
{
    if (gCursorState.pendingChange == CURSOR_CHANGE_SHOW)
        PlatCursorShow(1);
    else if (gCursorState.pendingChange == CURSOR_CHANGE_HIDE)
        PlatCursorShow(0);
    // Clearing the request after acting carries out each request once; for NONE nothing is called.
    gCursorState.pendingChange = CURSOR_CHANGE_NONE;
}

void ResetCursorState(void)
{
    gCursorState = {1, CURSOR_CHANGE_NONE};
    gCursorAutoHide = {1, 2500};
}
