// The SDL2 backend's shared state and the functions its files call on each
// other. Nothing outside platform/sdl/ (and the window tests) includes it.
//
// Threads: SDL wants its window, renderer and event calls on the thread that
// started it (the main thread: the one that ran the backend's init). Every
// backend entry may be called from another thread: SdlOnMain hands the work
// to the main thread and waits until it is done. The main thread does that
// work whenever it collects events (pumpEvents, waitEvents), so a thread that
// calls a window function must not be waited for by a main thread that is
// not collecting events.
#pragma once
#include <SDL2/SDL.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/backend.h"

struct SdlWindow {
    SDL_Window *window;  // nullptr: the window does not exist
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    int textureW, textureH;
    uint32_t id;         // SDL window id
    uint32_t flags;      // PLAT_WINDOW_*
    int knownMinimized;  // show state the engine has been told about
    int knownMaximized;
    int showPending;  // the backend asked SDL for a show state not yet reported
    int focused;
    int acceptDrops;
    int expectShow;       // a system command is being sent: the show it would do
    int defaultRan;       // ... and the default action did it
    PlatRect lastOuter;   // the outer rectangle last seen
    PlatRect beforeMove;  // ... before the last move
    int movedJustNow;     // the window's last event was a move
    SDL_Cursor *cursor;   // the cursor set for this window (nullptr: arrow)
    uint64_t foreign;     // another program's window this one draws into, or 0
    // The menu bar atop the window (main thread): its height (0 without a
    // bar), taken from the top of the window, so the client area is that
    // much shorter; its picture's texture.
    int barHeight;
    SDL_Texture *barTexture;
    uint64_t barTextureLooks;  // SdlBarLooks when the texture was drawn

    // The client surface, guarded by gSdlSurfaceMutex.
    std::vector<uint8_t> shadow;
    int shadowW, shadowH;
    int presentRequested;  // another thread presented: the main thread shows it

    // What windowGetInfo answers, guarded by gSdlInfoMutex.
    PlatWindowInfo info;
    PlatFrameExtents extents;
};

extern SdlWindow gSdlWindows[PLAT_WINDOW_COUNT];
extern std::mutex gSdlSurfaceMutex;
extern std::mutex gSdlInfoMutex;
extern PlatFrameExtents gSdlLastFrameExtents;  // of the last framed window seen
extern int gSdlLastFrameKnown;

// Entries that never wait for the main thread: windowGetInfo,
// windowGetFrameExtents, frameExtentsForStyle, the client surface (blit,
// stretch, fill, surface, invalidate, and present, which another thread
// only requests), wake, keyboardSnapshot, mouseButtons, cursorShow (only
// requested from another thread), joystickCount and joystickRead. All others
// run on the main thread.

// sdl_main_thread.cpp
int SdlMainThreadStart(void);  // the caller becomes the main thread
void SdlMainThreadStop(void);
int SdlIsMainThread(void);
uint32_t SdlWakeEventType(void);
void SdlRunPendingCalls(void);  // main thread
void SdlCallOnMainRaw(void (*run)(void *), void *arg);
void SdlWakeMain(void);  // any thread: the main thread looks at its work

// Runs fn() on the main thread and waits for it.
template <typename F>
void SdlOnMain(F &&fn)
{
    if (SdlIsMainThread()) {
        fn();
        return;
    }
    using Fn = typename std::remove_reference<F>::type;
    SdlCallOnMainRaw([](void *p) { (*static_cast<Fn *>(p))(); }, &fn);
}

// sdl_gl_context.cpp: the card's contexts where EGL gives none
void *SdlGlContextCreate(int es, int major, int minor);
int SdlGlContextMakeCurrent(void *context);  // the calling thread
void SdlGlContextDestroy(void *context);
void SdlGlContextsShutdown(void);  // main thread

// sdl_keymap.cpp
int SdlVkFromScancode(int scancode);
int SdlVkFromKey(int scancode, int keycode);
int SdlGenericVk(int vk);

// sdl_window.cpp (main thread)
int SdlWindowIndexFromId(uint32_t id);
void SdlRefreshInfo(int index);
void SdlReadOuterRect(int index, PlatRect *outer);
int SdlWindowsInit(void);
void SdlWindowsShutdown(void);

// sdl_surface.cpp
int SdlSurfaceResize(int index, int w, int h);  // keeps the top-left part
int SdlPresentNow(int index);                   // main thread
void SdlSurfaceFree(int index);
void SdlRunPendingPresents(void);  // main thread
// Draws the client surface into the renderer and reads the renderer back
// (BGRA, top-down, w * 4 bytes a row): the client area, or the whole window
// with its menu bar. For tests. Main thread or marshalled.
int SdlReadBackClient(int index, std::vector<uint8_t> *pixels, int *w, int *h);
int SdlReadBackWindow(int index, std::vector<uint8_t> *pixels, int *w, int *h);

// sdl_events.cpp (main thread)
void SdlEventsInit(void);
void SdlEventsShutdown(void);
void SdlHandleEvent(const SDL_Event *ev);
uint32_t SdlEventWindow(const SDL_Event &ev);  // the window's SDL id, 0 for none
// A window event that closes an open menu: focus lost, closed, hidden or
// minimised.
bool SdlWindowEventEndsMenu(const SDL_Event &ev);
// Keeps the buttons' state (SdlInputButtons) through a button event that a
// modal loop takes for itself, so that no button stays down.
void SdlNoteMouseButton(const SDL_Event *ev);

// sdl_input.cpp
void SdlInputInit(void);
void SdlInputShutdown(void);
void SdlInputKey(int vk, int down);  // main thread, from the key events
void SdlInputMouseButton(uint32_t bit, int down);
void SdlInputReleaseAll(void);
uint32_t SdlInputButtons(void);
void SdlJoystickAdded(int deviceIndex);
void SdlJoystickRemoved(SDL_JoystickID id);
void SdlCursorEnterWindow(int index);
void SdlCursorWindowGone(int index);
void SdlRunPendingCursor(void);  // main thread

// Entries of the table, one group per file.
int SdlWindowCreate(const PlatWindowDesc *desc);
int SdlWindowDestroy(int index);
int SdlWindowShow(int index, int how);
int SdlWindowGetInfo(int index, PlatWindowInfo *out);
int SdlWindowSetTitle(int index, const char *utf8);
int SdlWindowSetClientSize(int index, int w, int h);
int SdlWindowSetRect(int index, const PlatRect *outer);
int SdlWindowGetFrameExtents(int index, PlatFrameExtents *out);
int SdlFrameExtentsForStyle(uint32_t flags, PlatFrameExtents *out);
int SdlWindowSetStyle(int index, uint32_t flags);
int SdlWindowSetOpacity(int index, int opacity);
int SdlWindowSetMinMaxClientSize(int index, int minW, int minH, int maxW, int maxH);
int SdlWindowRaise(int index);
int SdlWindowSetFullscreen(int index, int kind, const PlatDisplayMode *mode);
int SdlWindowAcceptDrops(int index, int on);
int SdlWindowFlash(int index, int count, int intervalMs);
// sdl_x11.cpp: through Xlib; unsupported under Wayland.
int SdlWindowSetZOrder(int index, int place, int other);
int SdlWindowSetRegion(int index, const PlatRect *rects, int count);
int SdlOtherWindowsList(std::vector<PlatOtherWindow> *out);
int SdlOtherWindowPlace(const PlatOtherWindow *place);
// Another program's window lent to the engine (PlatWindowDrawInto): the
// entry, and what window creation asks for an index (0: none). Main thread.
int SdlWindowDrawInto(int index, uint64_t foreign);
int SdlWindowX11Id(int index, uint64_t *xid);
uint64_t SdlDrawnInto(int index);
SDL_Window *SdlOpenForeignWindow(uint64_t foreign);

int SdlWindowBlit(int index, const PlatPicture *pic, const PlatRect *src, int dstX, int dstY);
int SdlWindowStretchBlit(int index, const PlatPicture *pic, const PlatRect *src, const PlatRect *dst);
int SdlWindowFillRect(int index, const PlatRect *rect, uint32_t bgra);
int SdlWindowPresent(int index, uint32_t frame);
int SdlWindowSurface(int index, PlatPicture *out);
int SdlWindowInvalidate(int index);

void SdlPumpEvents(void);
void SdlWaitEvents(uint32_t timeoutMs);
void SdlWake(void);

// sdl_dialogs.cpp: the box being shown (main thread; nullptr when none),
// for the window tests, and the release of the widgets' fonts.
struct UiMessageBox;
struct UiInputDialog;
struct UiPopupMenu;
SDL_Window *SdlBoxWindow(void);
const UiMessageBox *SdlShownBox(void);
const UiInputDialog *SdlShownInputDialog(void);
void SdlDialogsShutdown(void);
// The popup menu open over a window's client surface (main thread; nullptr
// when none) and the window it is in: the presentation draws it over a copy
// of the surface, so that frames presented meanwhile still show it. The menu
// bar's loop shows its menus through the setter.
const UiPopupMenu *SdlShownPopup(int *window);
void SdlSetShownPopup(const UiPopupMenu *menu, int window);
// A key as the widgets know it (UI_KEY_*, 0 for none), the letter in *ch.
int SdlUiKeyOf(const SDL_Keysym &k, uint32_t *ch);

// sdl_menu_bar.cpp (main thread): the windows' menu bars and the fullscreen
// strip. A mouse event in a bar (or in the shown strip) is the bar's: 1 when
// it took the event, which then goes nowhere else. A press on a title runs
// the bar's menu loop until a choice or a dismissal.
struct UiCanvas;
int SdlBarMouse(int index, const SDL_Event *ev);
uint64_t SdlBarLooks(int index);                           // changes whenever the bar's picture does
void SdlBarPaint(int index, uint32_t *pixels, int width);  // width x barHeight
int SdlStripOver(int index);                               // shown over this window
void SdlStripPaint(UiCanvas *canvas);
void SdlBarResized(int index, int width);
void SdlBarWindowGone(int index);
void SdlMenuBarsShutdown(void);
int SdlWindowSetMenuBar(int index, const PlatMenuItem *items, int count);
int SdlMenuStripCreate(int owner, int width, int height);
int SdlMenuStripSetMenu(const PlatMenuItem *items, int count);
int SdlMenuStripShow(int on);
void SdlMenuStripDestroy(void);

int SdlMessageBox(int owner, const char *caption, const char *text, uint32_t type);
int SdlErrorDialog(const PlatErrorDialogDesc *desc);
int SdlInputBox(int owner, const char *caption, const char *prompt, const char *initial, int maxChars,
                std::string *answer);
int SdlPopupMenu(int owner, const PlatMenuItem *items, int count, int screenX, int screenY);

int SdlTextDialog(int owner, const char *caption, const char *initial, int maxChars, std::string *answer);

// sdl_text_entry.cpp: the edit field over a window's client surface. The
// presentation draws it over a copy of the surface, as the popup menu; while
// it has the focus, the window's typed text and editing keys are its own.
// Main thread, except the entries.
struct UiEditField;
int SdlEditFieldCreate(int owner, const char *text, const PlatRect *rect, int maxChars);
// The editing key (UI_KEY_*) of a key, for this field and the dialogs' fields;
// 0 for none.
int SdlEditKey(SDL_Keycode sym);
int SdlEditFieldDestroy(void);
int SdlEditFieldSetText(const char *text);
int SdlEditFieldGetText(std::string *text);
int SdlEditFieldFocus(int on);
// The field shown over a window (nullptr when none), its window and whether
// it has the focus.
const UiEditField *SdlShownEditField(int *window, bool *focused);
// Input for window index: 1 when the field took it, and the window's
// procedure must not see it.
int SdlEditFieldKey(int index, const SDL_KeyboardEvent *ke, int down);
int SdlEditFieldText(int index, const char *utf8);
int SdlEditFieldCompose(int index, const char *utf8);
int SdlEditFieldMouse(int index, const SDL_MouseButtonEvent *be, int down);
void SdlEditFieldWindowGone(int index);

// sdl_clipboard.cpp
int SdlClipboardSetText(const char *utf8);
int SdlClipboardGetText(std::string *utf8);

int SdlMonitorCount(void);
int SdlMonitorGet(int i, PlatMonitor *out);
int SdlDisplayModeCurrent(int monitor, PlatDisplayMode *out);
int SdlDisplayModeCount(int monitor);
int SdlDisplayModeGet(int monitor, int i, PlatDisplayMode *out);
int SdlScreenSaverAllow(int on);

int SdlKeyboardSnapshot(uint8_t keys[256]);
uint32_t SdlMouseButtons(void);
int SdlCursorScreenPos(int *x, int *y);
int SdlCursorWarpScreen(int x, int y);
int SdlCursorShow(int on);
int SdlCursorSetSystem(int index, int shape);
int SdlCursorSetPicture(int index, const PlatPicture *pic, int hotX, int hotY);
int SdlJoystickCount(void);
int SdlJoystickRead(int i, PlatJoystickState *out);

// sdl_audio.cpp: may run without the video part (tests use the disk driver).
int SdlAudioOpen(void);
void SdlAudioClose(void);
int SdlAudioDeviceCount(int capture);
int SdlAudioDeviceGet(int capture, int i, PlatAudioDeviceInfo *out);
int SdlPreviewCreate(uint64_t parent);
int SdlPreviewDraw(const PlatPicture *pic);
int SdlPreviewWait(void);
void SdlPreviewDestroy(void);
