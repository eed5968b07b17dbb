// What a backend provides: one table of functions that each backend folder
// fills (platform/headless, platform/sdl). The public Plat* functions of
// window.h, events.h, dialogs.h, display.h and input.h check their arguments,
// convert code page 932 text to UTF-8 and call through `gPlatBackend`.
//
// Rules for backends:
// - All text handed to a backend is UTF-8.
// - Window indexes are 0..PLAT_WINDOW_COUNT-1 and already checked.
// - Functions return 0 or a negative number (PLAT_ERR_*) unless noted.
// - Any entry may be nullptr: the platform then answers PLAT_ERR_UNSUPPORTED
//   (or a neutral value for queries).
// - Events go into the engine's queue with PlatPostMessage (events.h), which
//   is thread-safe and calls `wake` so a waiting `waitEvents` returns.
// - The destroy message is sent by the platform before windowDestroy.
// - `windowSurface` gives the client surface as BGRA (top-down) so the
//   platform can save frames; it stays valid until the next call on it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"
#include "platform/events.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/audio.h"

struct PlatBackend {
    const char *name;  // "headless", "sdl"
    int (*init)(void);
    void (*shutdown)(void);

    // windows
    int (*windowCreate)(const PlatWindowDesc *desc);  // title UTF-8
    int (*windowDestroy)(int index);
    int (*windowShow)(int index, int how);
    int (*windowGetInfo)(int index, PlatWindowInfo *out);
    int (*windowSetTitle)(int index, const char *utf8);
    int (*windowSetClientSize)(int index, int w, int h);
    int (*windowSetRect)(int index, const PlatRect *outer);
    int (*windowGetFrameExtents)(int index, PlatFrameExtents *out);
    int (*frameExtentsForStyle)(uint32_t flags, PlatFrameExtents *out);
    int (*windowSetStyle)(int index, uint32_t flags);
    int (*windowSetOpacity)(int index, int opacity);
    int (*windowSetMinMaxClientSize)(int index, int minW, int minH, int maxW, int maxH);
    int (*windowRaise)(int index);
    int (*windowSetFullscreen)(int index, int kind, const PlatDisplayMode *mode);
    int (*windowAcceptDrops)(int index, int on);
    int (*windowSetZOrder)(int index, int place, int other);  // PLAT_Z_*
    int (*windowFlash)(int index, int count, int intervalMs);
    int (*windowSetRegion)(int index, const PlatRect *rects, int count);  // count -1: no shape

    // client surface
    int (*windowBlit)(int index, const PlatPicture *pic, const PlatRect *src, int dstX, int dstY);
    int (*windowStretchBlit)(int index, const PlatPicture *pic, const PlatRect *src, const PlatRect *dst);
    int (*windowFillRect)(int index, const PlatRect *rect, uint32_t bgra);
    int (*windowPresent)(int index, uint32_t frame);
    int (*windowSurface)(int index, PlatPicture *out);
    int (*windowInvalidate)(int index);  // nullptr: the platform posts the paint message

    // events: move what the operating system has into the queue; wait for
    // operating-system events or a wake-up at most timeoutMs
    void (*pumpEvents)(void);
    void (*waitEvents)(uint32_t timeoutMs);
    void (*wake)(void);  // any thread
    // the frame step has counted frame `frame` (PlatFrameBegun)
    void (*frameBegun)(uint64_t frame);

    // dialogs (text UTF-8; answers as in dialogs.h)
    int (*messageBox)(int owner, const char *caption, const char *text, uint32_t type);
    int (*errorDialog)(const PlatErrorDialogDesc *desc);
    int (*inputBox)(int owner, const char *caption, const char *prompt, const char *initial, int maxChars,
                    std::string *answer);
    int (*popupMenu)(int owner, const PlatMenuItem *items, int count, int screenX, int screenY);
    int (*chooseFile)(int owner, int save, const char *title, const char *filter, const char *initial,
                      std::string *path);
    int (*chooseFolder)(int owner, const char *title, const char *initial, std::string *path);

    // display
    int (*monitorCount)(void);
    int (*monitorGet)(int i, PlatMonitor *out);
    int (*displayModeCurrent)(int monitor, PlatDisplayMode *out);
    int (*displayModeCount)(int monitor);
    int (*displayModeGet)(int monitor, int i, PlatDisplayMode *out);
    int (*screenSaverAllow)(int on);
    // other programs' windows
    int (*otherWindowsList)(std::vector<PlatOtherWindow> *out);
    int (*otherWindowPlace)(const PlatOtherWindow *place);

    // input
    int (*keyboardSnapshot)(uint8_t keys[256]);
    uint32_t (*mouseButtons)(void);
    int (*cursorScreenPos)(int *x, int *y);
    int (*cursorWarpScreen)(int x, int y);
    int (*cursorShow)(int on);
    int (*cursorSetSystem)(int index, int shape);
    int (*cursorSetPicture)(int index, const PlatPicture *pic, int hotX, int hotY);
    int (*joystickCount)(void);
    int (*joystickRead)(int i, PlatJoystickState *out);

    // sound (platform/audio.h): audioOpen starts the device and tells the
    // mixer (PlatAudioDeviceStarted); 0 or PLAT_AUDIO_ERR_*. audioClose stops
    // it and hands the mixer back (PlatAudioDeviceStopped).
    int (*audioOpen)(void);
    void (*audioClose)(void);
    // the sound devices (capture 0: output, 1: input), for the system report
    int (*audioDeviceCount)(int capture);
    int (*audioDeviceGet)(int capture, int i, PlatAudioDeviceInfo *out);

    // a screen saver's preview in another program's window (platform/preview.h)
    int (*previewCreate)(uint64_t parent);
    int (*previewDraw)(const PlatPicture *pic);
    int (*previewWait)(void);
    void (*previewDestroy)(void);
    // a full run drawn into another program's window: the windows made
    // later under `index` are that window (platform/preview.h)
    int (*windowDrawInto)(int index, uint64_t foreign);
    // the X11 window of an engine window, which the desktop's dialogs take
    // as their parent; PLAT_ERR_UNSUPPORTED when it has none (headless,
    // Wayland)
    int (*windowX11Id)(int index, uint64_t *xid);

    // menu bars (platform/menu_bar.h; item texts UTF-8, copied by the
    // backend): a window's bar (null items remove it) and the menu strip
    int (*windowSetMenuBar)(int index, const PlatMenuItem *items, int count);
    int (*menuStripCreate)(int owner, int width, int height);
    int (*menuStripSetMenu)(const PlatMenuItem *items, int count);
    int (*menuStripShow)(int on);
    void (*menuStripDestroy)(void);

    // the tray icon (platform/tray.h; tip UTF-8, icon 16 x 16 or null)
    int (*trayIconSet)(int owner, uint32_t iconId, uint32_t callbackMessage, const PlatPicture *icon,
                       const char *tip, int add);
    int (*trayIconRemove)(void);
    int (*traySetMenu)(const PlatMenuItem *items, int count);

    // the clipboard's plain text (platform/clipboard.h; UTF-8): get gives 1
    // with the text, 0 when the clipboard holds none
    int (*clipboardSetText)(const char *utf8);
    int (*clipboardGetText)(std::string *utf8);

    // the edit field over a window and the modal text dialog
    // (platform/text_entry.h; texts UTF-8)
    int (*editFieldCreate)(int owner, const char *text, const PlatRect *rect, int maxChars);
    int (*editFieldDestroy)(void);
    int (*editFieldSetText)(const char *text);
    int (*editFieldGetText)(std::string *text);
    int (*editFieldFocus)(int on);
    int (*textDialog)(int owner, const char *caption, const char *initial, int maxChars, std::string *answer);

    // an OpenGL context on a hidden window of the backend's own, for the
    // card's library where EGL gives none (platform/gpu.h, GpuContextHost):
    // es 1 asks for OpenGL ES major.minor, 0 for desktop OpenGL core; the
    // context is made current on no thread; makeCurrent(nullptr) lets the
    // calling thread's go
    void *(*glContextCreate)(int es, int major, int minor);
    int (*glContextMakeCurrent)(void *context);
    void (*glContextDestroy)(void *context);
};

extern const PlatBackend *gPlatBackend;  // nullptr until PlatInit

// gPlatBackend, starting the platform (PlatInit) on first use.
const PlatBackend *PlatCurrentBackend(void);

// Chooses the backend: KOTAVE_PLATFORM=headless|sdl; without it sdl when
// DISPLAY or WAYLAND_DISPLAY is set, else headless. Checks the KOTAVE_*
// settings first (platform/settings.h). When sdl is chosen (by default or by
// name) and fails to start (no libkotave_sdl.so, a display that does not
// answer), or the platform is unknown, it says why on standard error and
// returns negative (the headless backend stands in, so that nothing finds
// none): the caller ends the run.
int PlatInit(void);
int PlatInitWith(const PlatBackend *backend);  // tests
// Destroys remaining windows, shuts the backend down and writes the report
// (KOTAVE_REPORT). Safe to call twice.
void PlatShutdown(void);
const char *PlatBackendName(void);

// Provided by the backend folders.
const PlatBackend *PlatHeadlessBackend(void);

// The SDL backend (platform/sdl) is a library of its own, "libkotave_sdl.so"
// beside the program, opened only when SDL is chosen: a headless run never
// loads SDL and the libraries it needs. The few calls the backend makes into
// the program's platform code reach it through this table.
struct UiMessageBox;
struct UiButtonSpec;
struct UiCanvas;
struct UiPopupMenu;
struct UiInputDialog;
struct UiEditField;
struct UiRect;
struct UiMenuBar;
struct PlatSdlHost {
    int (*postMessage)(int window, uint32_t message, uint64_t wParam, int64_t lParam);
    int64_t (*sendMessage)(int window, uint32_t message, uint64_t wParam, int64_t lParam);
    int (*postQuit)(int exitCode);
    int (*pendingMessageCount)(void);
    int (*terminationSignalled)(void);
    uint64_t (*dropCreate)(const char *const *utf8Paths, int count);
    int (*utf8ToCp932)(const char *utf8, std::string *cp932);
    // The engine's own message box (platform/ui), which the backend shows.
    int (*uiBoxLayout)(UiMessageBox *box, const char *text, int icon,
                       const std::vector<UiButtonSpec> &buttons, int defaultButton, int maxWidth,
                       int maxHeight);
    int (*uiBoxKey)(UiMessageBox *box, int key, uint32_t ch, bool alt);
    int (*uiBoxMouse)(UiMessageBox *box, int kind, int x, int y, int wheel);
    void (*uiBoxPaint)(const UiMessageBox *box, UiCanvas *canvas);
    void (*uiTextShutdown)(void);
    // The popup menu and the input dialog (platform/ui), shown in the
    // backend's windows.
    int (*uiPopupOpen)(UiPopupMenu *menu, const PlatMenuItem *items, int count, int x, int y, int areaW,
                       int areaH);
    int (*uiPopupKey)(UiPopupMenu *menu, int key, uint32_t ch, uint32_t *id);
    int (*uiPopupMouse)(UiPopupMenu *menu, int kind, int x, int y, uint32_t *id);
    void (*uiPopupPaint)(const UiPopupMenu *menu, UiCanvas *canvas);
    int (*uiInputLayout)(UiInputDialog *dialog, const char *prompt, const char *initial, int maxChars);
    int (*uiInputKey)(UiInputDialog *dialog, int key);
    void (*uiInputText)(UiInputDialog *dialog, const char *utf8);
    void (*uiInputCompose)(UiInputDialog *dialog, const char *utf8);
    int (*uiInputMouse)(UiInputDialog *dialog, int kind, int x, int y);
    void (*uiInputWheel)(UiInputDialog *dialog, int notches);
    void (*uiInputPaint)(const UiInputDialog *dialog, UiCanvas *canvas);
    // The text dialog and the edit field over a window (platform/ui).
    int (*uiTextDialogLayout)(UiInputDialog *dialog, const char *initial, int maxChars);
    int (*uiEditOpen)(UiEditField *field, const char *initial, int maxChars, UiRect rect);
    int (*uiEditInsert)(UiEditField *field, const char *utf8);
    int (*uiEditKey)(UiEditField *field, int key);
    void (*uiEditCompose)(UiEditField *field, const char *utf8);
    void (*uiEditPaint)(const UiEditField *field, UiCanvas *canvas, bool focused);
    // The menu bar (platform/ui), drawn atop a window or over its picture.
    int (*uiBarLayout)(UiMenuBar *bar, const PlatMenuItem *items, int count, int width, int height);
    int (*uiBarHit)(const UiMenuBar *bar, int x, int y);
    bool (*uiBarTitleEnabled)(const UiMenuBar *bar, int title);
    void (*uiBarSubmenu)(const UiMenuBar *bar, int title, std::vector<PlatMenuItem> *out);
    void (*uiBarPaint)(const UiMenuBar *bar, UiCanvas *canvas);
    // The mixer (platform/audio/mixer.h), which the sound device pulls.
    void (*audioMix)(int16_t *out, uint32_t frames);
    void (*audioDeviceStarted)(uint32_t chunkFrames, void (*advance)(void), void (*stop)(void));
    void (*audioDeviceStopped)(void);
    // The overlays (platform/overlay.h), which the presentation draws.
    int (*overlayDrawnCount)(int window);
    int (*overlayComposite)(int window, uint8_t *bgra, int width, int height, int stride);
};
// The library's one entry, "KotaveSdlOpen": takes the host table, gives the
// backend table.
typedef const PlatBackend *(*PlatSdlOpenFn)(const PlatSdlHost *host);
extern "C" const PlatBackend *KotaveSdlOpen(const PlatSdlHost *host);
// Opens the library once (the one beside the program, unless the program was
// linked with it); nullptr when it cannot be loaded (PlatInit then falls back
// to headless).
const PlatBackend *PlatSdlBackend(void);
// Why the SDL backend could not start ("" when it did or was not tried): the
// library's own reason, or why the library could not be loaded.
const char *PlatSdlInitError(void);
// The library's second entry, "KotaveSdlInitError": its own reason.
typedef const char *(*PlatSdlInitErrorFn)(void);
extern "C" const char *KotaveSdlInitError(void);
