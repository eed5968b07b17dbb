// The SDL2 backend's table, and its start and end.
#include "platform/sdl/sdl_internal.h"

#include <cstdlib>
#include <cstring>

static int sStarted;
static std::string sInitError;

// An X server can drop a new connection while it sets it up (seen with
// Xvfb): the video start is tried a few times before the display counts as
// unreachable.
static int StartVideo(void)
{
    const int kAttempts = 10;
    for (int i = 0; i < kAttempts; i++)
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return 0;
    return PLAT_ERR;
}

static int SdlInit(void)
{
    if (sStarted)
        return 0;
    // The engine decides what closing the last window means; Windows gives
    // the activating click to the window as well.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    const char *display = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
    const char *wanted = getenv("SDL_VIDEODRIVER");
    if (!(display && *display) && !(wayland && *wayland) && !(wanted && *wanted)) {
        sInitError = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return PLAT_ERR;
    }
    if (StartVideo() < 0) {
        sInitError = SDL_GetError();
        return PLAT_ERR;
    }
    // Without a display SDL falls back to drivers that show nothing: a
    // window nobody sees is no window, unless SDL_VIDEODRIVER asks for one.
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) &&
        !(wanted && strcmp(wanted, driver) == 0)) {
        sInitError = std::string("no display (DISPLAY and WAYLAND_DISPLAY are not set; SDL found only its ") +
            driver + " driver)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return PLAT_ERR;
    }
    sInitError.clear();
    if (SdlMainThreadStart() < 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return PLAT_ERR;
    }
    SdlWindowsInit();
    SdlEventsInit();
    SdlInputInit();
    sStarted = 1;
    return 0;
}

static void SdlShutdown(void)
{
    if (!sStarted)
        return;
    SdlOnMain([] {
        SdlWindowsShutdown();
        SdlInputShutdown();
        SdlEventsShutdown();
        SdlDialogsShutdown();
    });
    SdlMainThreadStop();
    SdlAudioClose();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    sStarted = 0;
}

// Filled field by field, so that the table's order does not matter here.
static PlatBackend MakeTable(void)
{
    PlatBackend b = {};
    b.name = "sdl";
    b.init = SdlInit;
    b.shutdown = SdlShutdown;
    b.windowCreate = SdlWindowCreate;
    b.windowDestroy = SdlWindowDestroy;
    b.windowShow = SdlWindowShow;
    b.windowGetInfo = SdlWindowGetInfo;
    b.windowSetTitle = SdlWindowSetTitle;
    b.windowSetClientSize = SdlWindowSetClientSize;
    b.windowSetRect = SdlWindowSetRect;
    b.windowGetFrameExtents = SdlWindowGetFrameExtents;
    b.frameExtentsForStyle = SdlFrameExtentsForStyle;
    b.windowSetStyle = SdlWindowSetStyle;
    b.windowSetOpacity = SdlWindowSetOpacity;
    b.windowSetMinMaxClientSize = SdlWindowSetMinMaxClientSize;
    b.windowRaise = SdlWindowRaise;
    b.windowSetFullscreen = SdlWindowSetFullscreen;
    b.windowAcceptDrops = SdlWindowAcceptDrops;
    b.windowBlit = SdlWindowBlit;
    b.windowStretchBlit = SdlWindowStretchBlit;
    b.windowFillRect = SdlWindowFillRect;
    b.windowPresent = SdlWindowPresent;
    b.windowSurface = SdlWindowSurface;
    b.windowInvalidate = SdlWindowInvalidate;
    b.pumpEvents = SdlPumpEvents;
    b.waitEvents = SdlWaitEvents;
    b.wake = SdlWake;
    b.messageBox = SdlMessageBox;
    b.errorDialog = SdlErrorDialog;
    b.inputBox = SdlInputBox;
    b.popupMenu = SdlPopupMenu;
    b.chooseFile = SdlChooseFile;
    b.chooseFolder = SdlChooseFolder;
    b.monitorCount = SdlMonitorCount;
    b.monitorGet = SdlMonitorGet;
    b.displayModeCurrent = SdlDisplayModeCurrent;
    b.displayModeCount = SdlDisplayModeCount;
    b.displayModeGet = SdlDisplayModeGet;
    b.screenSaverAllow = SdlScreenSaverAllow;
    b.keyboardSnapshot = SdlKeyboardSnapshot;
    b.mouseButtons = SdlMouseButtons;
    b.cursorScreenPos = SdlCursorScreenPos;
    b.cursorWarpScreen = SdlCursorWarpScreen;
    b.cursorShow = SdlCursorShow;
    b.cursorSetSystem = SdlCursorSetSystem;
    b.cursorSetPicture = SdlCursorSetPicture;
    b.joystickCount = SdlJoystickCount;
    b.joystickRead = SdlJoystickRead;
    b.audioOpen = SdlAudioOpen;
    b.audioClose = SdlAudioClose;
    return b;
}

const char *PlatSdlInitError(void) { return sInitError.c_str(); }

const PlatBackend *PlatSdlBackend(void)
{
    static const PlatBackend table = MakeTable();
    return &table;
}
