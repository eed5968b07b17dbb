// The SDL2 backend's table, and its start and end.
#include "platform/sdl/sdl_internal.h"

#include "platform/ui/edit_field.h"
#include "platform/ui/input_dialog.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/message_box.h"
#include "platform/ui/popup_menu.h"

#include <cstdlib>
#include <cstring>

// sStarted makes repeated SdlInit and SdlShutdown calls do nothing. sInitError keeps the reason
// the last SdlInit failed, and KotaveSdlInitError reads it.
static int sStarted;
static std::string sInitError;

// An X server can drop a new connection while it sets it up (seen with
// Xvfb): the video start is tried a few times before the display counts as
// unreachable.
static int StartVideo(void)
{
    // The attempts follow one another with no pause. The text that SdlInit reports is whatever
    // SDL_GetError holds after the last one.
    const int kAttempts = 10;
    for (int i = 0; i < kAttempts; i++)
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return 0;
    return PLAT_ERR;
}

// Names the display that was set and did not answer, so that a player does
// not look for a missing setting when the server is what is missing.
static std::string NoDisplayReason(const char *display, const char *wayland, const char *sdlSays)
{
    std::string why;
    // Example: DISPLAY=:0 with SDL saying "x" gives "the display DISPLAY=:0 does not answer (x)".
    // With WAYLAND_DISPLAY=wayland-0 set too, the two parts are joined by " and ".
    if (display && *display)
        why = std::string("the display DISPLAY=") + display + " does not answer";
    if (wayland && *wayland)
        why += std::string(why.empty() ? "" : " and ") + "the display WAYLAND_DISPLAY=" + wayland +
            " does not answer";
    if (why.empty())
        why = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    if (sdlSays && *sdlSays)
        why += std::string(" (") + sdlSays + ")";
    return why;
}

static int SdlInit(void)
{
    // A second call after a success does nothing; only SdlShutdown clears the started state.
    if (sStarted)
        return 0;
    // The engine decides what closing the last window means; Windows gives
    // the activating click to the window as well.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Both hints are set before the video subsystem starts, so they are in place before any window
    // is made.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    const char *display = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
    const char *wanted = getenv("SDL_VIDEODRIVER");
    // With no display variable and no SDL_VIDEODRIVER, the start is refused at once, before SDL
    // tries any driver.
    if (!(display && *display) && !(wayland && *wayland) && !(wanted && *wanted)) {
        sInitError = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return PLAT_ERR;
    }
    if (StartVideo() < 0) {
        sInitError = NoDisplayReason(display, wayland, SDL_GetError());
        return PLAT_ERR;
    }
    // Without a display SDL falls back to drivers that show nothing: a
    // window nobody sees is no window, unless SDL_VIDEODRIVER asks for one.
    const char *driver = SDL_GetCurrentVideoDriver();
    // A driver that shows nothing is accepted only when SDL_VIDEODRIVER names exactly that driver,
    // for example SDL_VIDEODRIVER=dummy. Otherwise the subsystem is shut again and the failure
    // reads like an absent display.
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0) &&
        !(wanted && strcmp(wanted, driver) == 0)) {
        sInitError = NoDisplayReason(display, wayland,
                                     (std::string("SDL found only its ") + driver + " driver").c_str());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return PLAT_ERR;
    }
    // Cleared once a real display is found, so if the main thread then fails to start, the reason
    // stays empty.
    sInitError.clear();
    // The main thread must run before the windows, events and input parts start. sStarted is set
    // only after all of them, so a failed start leaves the backend marked as not started.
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
    // Windows, menu bars, input, events, dialogs and GL contexts are torn down in this order on
    // the SDL main thread, before that thread is stopped.
    SdlOnMain([] {
        SdlWindowsShutdown();
        SdlMenuBarsShutdown();
        SdlInputShutdown();
        SdlEventsShutdown();
        SdlDialogsShutdown();
        SdlGlContextsShutdown();
    });
    SdlMainThreadStop();
    // Sound is closed after the main thread ends; SdlAudioClose does nothing when no device is
    // open. SDL_Quit then releases any subsystem still running.
    SdlAudioClose();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    sStarted = 0;
}

// Filled field by field, so that the table's order does not matter here.
static PlatBackend MakeTable(void)
{
    // Zero-initialised, so any member not assigned below stays null.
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
    b.windowSetZOrder = SdlWindowSetZOrder;
    b.windowFlash = SdlWindowFlash;
    b.windowSetRegion = SdlWindowSetRegion;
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
    b.monitorCount = SdlMonitorCount;
    b.monitorGet = SdlMonitorGet;
    b.displayModeCurrent = SdlDisplayModeCurrent;
    b.displayModeCount = SdlDisplayModeCount;
    b.displayModeGet = SdlDisplayModeGet;
    b.screenSaverAllow = SdlScreenSaverAllow;
    b.otherWindowsList = SdlOtherWindowsList;
    b.otherWindowPlace = SdlOtherWindowPlace;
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
    b.audioDeviceCount = SdlAudioDeviceCount;
    b.audioDeviceGet = SdlAudioDeviceGet;
    b.previewCreate = SdlPreviewCreate;
    b.previewDraw = SdlPreviewDraw;
    b.previewWait = SdlPreviewWait;
    b.previewDestroy = SdlPreviewDestroy;
    b.windowDrawInto = SdlWindowDrawInto;
    b.windowX11Id = SdlWindowX11Id;
    b.windowSetMenuBar = SdlWindowSetMenuBar;
    b.menuStripCreate = SdlMenuStripCreate;
    b.menuStripSetMenu = SdlMenuStripSetMenu;
    b.menuStripShow = SdlMenuStripShow;
    b.menuStripDestroy = SdlMenuStripDestroy;
    b.clipboardSetText = SdlClipboardSetText;
    b.clipboardGetText = SdlClipboardGetText;
    b.editFieldCreate = SdlEditFieldCreate;
    b.editFieldDestroy = SdlEditFieldDestroy;
    b.editFieldSetText = SdlEditFieldSetText;
    b.editFieldGetText = SdlEditFieldGetText;
    b.editFieldFocus = SdlEditFieldFocus;
    b.textDialog = SdlTextDialog;
    b.glContextCreate = SdlGlContextCreate;
    b.glContextMakeCurrent = SdlGlContextMakeCurrent;
    b.glContextDestroy = SdlGlContextDestroy;
    return b;
}

// Exported by name so the program can ask why a start failed. The pointer is into sInitError,
// changes with the next SdlInit, and is empty after a successful start or before any.
extern "C" __attribute__((visibility("default"))) const char *KotaveSdlInitError(void)
{
    return sInitError.c_str();
}

// The platform calls this library makes into the program, forwarded through
// the host table the program hands over when it opens the library. The
// forwarders are this library's own (hidden): a program linked with the
// library keeps its own definitions of these names.
static PlatSdlHost sHost;
#define KOTAVE_SDL_FORWARDER __attribute__((visibility("hidden")))

extern "C" __attribute__((visibility("default"))) const PlatBackend *KotaveSdlOpen(const PlatSdlHost *host)
{
    // The table is built once, on the first call, whether or not a host is given, and every caller
    // gets the same pointer.
    static const PlatBackend table = MakeTable();
    if (!host)
        return nullptr;
    // The host table is copied, so the caller's struct need not outlive this call; a later open
    // replaces it. A null host stores nothing and gets nullptr.
    sHost = *host;
    return &table;
}

// Every forwarder below calls straight through the stored host table, so KotaveSdlOpen must first
// have been given a host before any of them runs.
KOTAVE_SDL_FORWARDER int PlatPostMessage(int window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    return sHost.postMessage(window, message, wParam, lParam);
}

KOTAVE_SDL_FORWARDER int64_t PlatSendMessage(int window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    return sHost.sendMessage(window, message, wParam, lParam);
}

KOTAVE_SDL_FORWARDER int PlatPostQuit(int exitCode) { return sHost.postQuit(exitCode); }

KOTAVE_SDL_FORWARDER int PlatPendingMessageCount(void) { return sHost.pendingMessageCount(); }

KOTAVE_SDL_FORWARDER int PlatTerminationSignalled(void) { return sHost.terminationSignalled(); }

KOTAVE_SDL_FORWARDER uint64_t PlatDropCreate(const char *const *utf8Paths, int count)
{
    return sHost.dropCreate(utf8Paths, count);
}

// The conversion is done by the program's function, which the host table carries.
KOTAVE_SDL_FORWARDER int PlatUtf8ToCp932(const char *utf8, std::string *cp932)
{
    return sHost.utf8ToCp932(utf8, cp932);
}

// For message boxes, popup menus, input and text dialogs, edit fields and menu bars, all layout,
// key, mouse and painting work is done by the program's functions, reached through the host.
KOTAVE_SDL_FORWARDER int UiBoxLayout(UiMessageBox *box, const char *text, int icon,
                                     const std::vector<UiButtonSpec> &buttons, int defaultButton,
                                     int maxWidth, int maxHeight)
{
    return sHost.uiBoxLayout(box, text, icon, buttons, defaultButton, maxWidth, maxHeight);
}

KOTAVE_SDL_FORWARDER int UiBoxKey(UiMessageBox *box, int key, uint32_t ch, bool alt)
{
    return sHost.uiBoxKey(box, key, ch, alt);
}

KOTAVE_SDL_FORWARDER int UiBoxMouse(UiMessageBox *box, int kind, int x, int y, int wheel)
{
    return sHost.uiBoxMouse(box, kind, x, y, wheel);
}

KOTAVE_SDL_FORWARDER void UiBoxPaint(const UiMessageBox *box, UiCanvas *canvas)
{
    sHost.uiBoxPaint(box, canvas);
}

KOTAVE_SDL_FORWARDER void UiTextShutdown(void) { sHost.uiTextShutdown(); }

KOTAVE_SDL_FORWARDER int UiPopupOpen(UiPopupMenu *menu, const PlatMenuItem *items, int count, int x, int y,
                                     int areaW, int areaH)
{
    return sHost.uiPopupOpen(menu, items, count, x, y, areaW, areaH);
}

KOTAVE_SDL_FORWARDER int UiPopupKey(UiPopupMenu *menu, int key, uint32_t ch, uint32_t *id)
{
    return sHost.uiPopupKey(menu, key, ch, id);
}

KOTAVE_SDL_FORWARDER int UiPopupMouse(UiPopupMenu *menu, int kind, int x, int y, uint32_t *id)
{
    return sHost.uiPopupMouse(menu, kind, x, y, id);
}

KOTAVE_SDL_FORWARDER void UiPopupPaint(const UiPopupMenu *menu, UiCanvas *canvas)
{
    sHost.uiPopupPaint(menu, canvas);
}

KOTAVE_SDL_FORWARDER int UiInputLayout(UiInputDialog *dialog, const char *prompt, const char *initial,
                                       int maxChars)
{
    return sHost.uiInputLayout(dialog, prompt, initial, maxChars);
}

KOTAVE_SDL_FORWARDER int UiInputKey(UiInputDialog *dialog, int key) { return sHost.uiInputKey(dialog, key); }

KOTAVE_SDL_FORWARDER void UiInputText(UiInputDialog *dialog, const char *utf8)
{
    sHost.uiInputText(dialog, utf8);
}

KOTAVE_SDL_FORWARDER void UiInputCompose(UiInputDialog *dialog, const char *utf8)
{
    sHost.uiInputCompose(dialog, utf8);
}

KOTAVE_SDL_FORWARDER int UiInputMouse(UiInputDialog *dialog, int kind, int x, int y)
{
    return sHost.uiInputMouse(dialog, kind, x, y);
}

KOTAVE_SDL_FORWARDER void UiInputWheel(UiInputDialog *dialog, int notches)
{
    sHost.uiInputWheel(dialog, notches);
}

KOTAVE_SDL_FORWARDER void UiInputPaint(const UiInputDialog *dialog, UiCanvas *canvas)
{
    sHost.uiInputPaint(dialog, canvas);
}

KOTAVE_SDL_FORWARDER int UiTextDialogLayout(UiInputDialog *dialog, const char *initial, int maxChars)
{
    return sHost.uiTextDialogLayout(dialog, initial, maxChars);
}

KOTAVE_SDL_FORWARDER int UiEditOpen(UiEditField *field, const char *initial, int maxChars, UiRect rect)
{
    return sHost.uiEditOpen(field, initial, maxChars, rect);
}

KOTAVE_SDL_FORWARDER int UiEditInsert(UiEditField *field, const char *utf8)
{
    return sHost.uiEditInsert(field, utf8);
}

KOTAVE_SDL_FORWARDER int UiEditKey(UiEditField *field, int key) { return sHost.uiEditKey(field, key); }

KOTAVE_SDL_FORWARDER void UiEditCompose(UiEditField *field, const char *utf8)
{
    sHost.uiEditCompose(field, utf8);
}

KOTAVE_SDL_FORWARDER void UiEditPaint(const UiEditField *field, UiCanvas *canvas, bool focused)
{
    sHost.uiEditPaint(field, canvas, focused);
}

KOTAVE_SDL_FORWARDER int UiBarLayout(UiMenuBar *bar, const PlatMenuItem *items, int count, int width,
                                     int height)
{
    return sHost.uiBarLayout(bar, items, count, width, height);
}

KOTAVE_SDL_FORWARDER int UiBarHit(const UiMenuBar *bar, int x, int y) { return sHost.uiBarHit(bar, x, y); }

KOTAVE_SDL_FORWARDER bool UiBarTitleEnabled(const UiMenuBar *bar, int title)
{
    return sHost.uiBarTitleEnabled(bar, title);
}

KOTAVE_SDL_FORWARDER void UiBarSubmenu(const UiMenuBar *bar, int title, std::vector<PlatMenuItem> *out)
{
    sHost.uiBarSubmenu(bar, title, out);
}

KOTAVE_SDL_FORWARDER void UiBarPaint(const UiMenuBar *bar, UiCanvas *canvas)
{
    sHost.uiBarPaint(bar, canvas);
}

// Reached from PullMixer on SDL's audio callback thread. frames counts 16-bit stereo frames, the
// callback's byte length divided by 4, so 4096 bytes give 1024 frames.
KOTAVE_SDL_FORWARDER void PlatAudioMix(int16_t *out, uint32_t frames) { sHost.audioMix(out, frames); }

// SdlAudioOpen passes the chunk size SDL granted, in frames, no advance function, and
// SdlAudioClose as the stop function.
KOTAVE_SDL_FORWARDER void PlatAudioDeviceStarted(uint32_t chunkFrames, void (*advance)(void),
                                                 void (*stop)(void))
{
    sHost.audioDeviceStarted(chunkFrames, advance, stop);
}

// Called by SdlAudioClose once the device is closed and the sound subsystem released.
KOTAVE_SDL_FORWARDER void PlatAudioDeviceStopped(void) { sHost.audioDeviceStopped(); }

// The overlay calls ask the program how much overlay drawing a window has and have it composited
// into that window's BGRA pixels.
KOTAVE_SDL_FORWARDER int PlatOverlayDrawnCount(int window) { return sHost.overlayDrawnCount(window); }

KOTAVE_SDL_FORWARDER int PlatOverlayComposite(int window, uint8_t *bgra, int width, int height, int stride)
{
    return sHost.overlayComposite(window, bgra, width, height, stride);
}
