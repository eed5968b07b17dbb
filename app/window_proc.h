// The window procedure shared by the four engine windows: window events for
// the scripts, mouse buttons into the input table, closing by close mode,
// the caption pause, the aspect-keeping sizing and maximising of window 0,
// the monitor it stands on, dropped files, and painting.
//
// A handler returns PLAT_PROC_DEFAULT to let the platform carry out the
// default action, or PLAT_PROC_HANDLED with the result set.
#pragma once
#include <cstdint>

#include "core/display_state.h"
#include "core/window_events.h"

struct PlatMessage;
struct PlatMinMaxInfo;
struct PlatRect;
struct WindowRecord;

enum { kSizeResetCommand = 30001 };  // the system-menu item that resets the window size
enum { kTrayIconId = 123 };

struct MaximizeState {
    int32_t savedFrameExtraW, savedFrameExtraH;
    uint8_t frameStyleChanged;
    uint8_t restorePending;
    DisplaySize savedClientSize;
    DisplaySize savedBackBufferSize;
};
extern MaximizeState gMaximizeState;
extern int32_t gMonitorDeviceIndex;

// Other modules' parts of the window handling; each null until its module
// sets it, and then a step that does nothing.
struct WindowProcHooks {
    // Presents the window's whole picture at once. Without it the client area
    // is painted black.
    void (*redrawWindow)(WindowRecord *rec);
    // True when window 0 is neither fullscreen nor maximised (presentation).
    int (*isWindowedPresent)(void);
    void (*repositionFlash)(double sx, double sy);
    void (*repositionMovie)(double sx, double sy);
    void (*resetEmoteTransforms)(void);
    void (*removeTrayIcon)(void);
    void (*deleteRegionBitmap)(void);
    void (*destroyMenuSet0)(void);
    void (*onMciNotify)(uint64_t wParam);
    void (*onMovieGraphEvent)(void);
    // Touch: non-zero for a gesture that counts as a tap.
    int (*decodeGesture)(uint64_t wParam, int64_t lParam);
};
extern WindowProcHooks gWindowProcHooks;

// The platform window procedure of every engine window (user: the record).
int EngineWindowProc(const PlatMessage *msg, int64_t *result, void *user);
int HandleWindowMessage(WindowRecord *rec, const PlatMessage *msg, int64_t *result);

void RedrawWindowNow(WindowRecord *rec);

// What the frame adds to the client size, for the window's current style or
// for given style flags. 0, or -1 when it cannot be had (extras then 0).
int GetWindowFrameSize(int window, int32_t *extraW, int32_t *extraH);
int ComputeFrameSizeForStyle(uint32_t flags, int32_t *extraW, int32_t *extraH);

// Handlers (exposed for the window command and tests).
int OnSysCommand(WindowRecord *rec, uint64_t wParam);  // 1 pass, 0 swallow
void OnSize(WindowRecord *rec);
void OnSizing(WindowRecord *rec, uint64_t edge, PlatRect *rect);
void OnGetMinMaxInfo(WindowRecord *rec, PlatMinMaxInfo *info);
void OnWindowPosChanged(WindowRecord *rec);
void OnMove(WindowRecord *rec);
void OnActivate(WindowRecord *rec, uint64_t wParam);
void OnDropFiles(uint64_t drop);
void OnLeftButtonDown(WindowRecord *rec, int64_t lParam);
int OnTitleDoubleClick(WindowRecord *rec);
int OnTrayNotify(WindowRecord *rec, uint64_t iconId, int64_t mouseMessage);
void OnCloseWindow(WindowRecord *rec);
void OnDestroyWindow(WindowRecord *rec);
void RepositionFlashWindow(double sx, double sy);
void RepositionMovieWindow(double sx, double sy);
// Window 0's smallest and largest tracking client sizes handed to the
// platform, so that a desktop which sizes first and tells afterwards keeps
// to them.
void ApplyWindowTrackingLimits(WindowRecord *rec);

// The frame loop's way to end the run: window 0 gets close mode 2 and a
// close message (without a window 0, the quit message is posted).
void CloseMainWindowForQuit(void);

// Start-of-run values (tests).
void ResetWindowProcState(void);
