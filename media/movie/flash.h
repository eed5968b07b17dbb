// Flash content: one Flash movie in a host window over window 0, driven by
// the Flash commands (slots 22-24). The host window is an overlay of window
// 0 (platform/overlay.h) that shows nothing of its own; the control that
// would play the movie comes from a Flash host. No SWF player exists for
// this system, so no host is ever found: every control fails the way a
// missing control host fails (a box once per run, a frame count of 0, the
// window kept until it is closed). Tests install a host of their own
// (FlashSetHost) to check what the commands ask of it.
#pragma once
#include <cstdint>
#include <string>

// A control host: plays the movie at `path` (code page 932, from the working
// folder) in the host window `overlay`.
struct FlashHostOps {
    int (*create)(int overlay, const char *path, int32_t *frames);  // a control >= 0, or negative
    void (*release)(int control);
    int (*isPlaying)(int control);                                          // 1 or 0
    int32_t (*currentFrame)(int control);                                   // 0-based
    int (*getVariable)(int control, const char *name, std::string *value);  // 0 when found
};

// Frame thread and window procedures.
struct FlashWindowState {
    int hostWindow;  // the host window's overlay, -1 without one
    uint8_t open;
    int32_t frameCount;           // what the control gave at its creation
    int32_t number;               // a number the script keeps with the movie
    int32_t x, y, width, height;  // in window 0's game coordinates
    char movieName[261];
};
extern FlashWindowState gFlashWindow;

struct FlashHost {
    const FlashHostOps *ops;  // the control host, nullptr when none exists
    int32_t controlCount;     // live controls
    int control;              // the newest control, -1 without one
    uint8_t lookedFor;        // the host has been looked for this run
};
extern FlashHost gFlashHost;

enum { SLOT_FLASH_OPEN = 22, SLOT_FLASH_CLOSE = 23, SLOT_FLASH_VARIABLE = 24 };

int8_t CmdFlashOpen(void);
int8_t CmdFlashClose(void);
int8_t CmdFlashVariable(void);
// The same on arguments decoded already (tests fill them).
int8_t FlashOpenFromArgs(void);
int8_t FlashCloseFromArgs(void);
int8_t FlashVariableFromArgs(void);
void RegisterFlashCommands(void);

// The control's side: frame count (0 on any failure), release, queries.
int32_t CreateFlashControl(int hostWindow, const char *path);
void ReleaseFlashControl(void);
int IsFlashPlaying(void);
int32_t GetFlashCurrentFrame(void);
int64_t GetFlashVariable(const char *name);

// Window 0 changed size (a hook of its window procedure).
void RepositionFlashHostWindow(double sx, double sy);
// Shutdown: the control and the host window go.
void ReleaseFlashWindow(void);
// Tests: the host the next search finds (nullptr: none, as on this system),
// and the state of a fresh start.
void FlashSetHost(const FlashHostOps *ops);
void ResetFlashState(void);
