// SDL events into the engine's window messages.
//
// SDL reports most window changes after they have happened, where Windows
// asks the window procedure first. Such messages are sent on the event that
// follows the change, and what the procedure refuses is undone:
// - minimise and maximise by the window manager: the system command
//   (SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE) is sent when SDL reports the new
//   state; when the procedure swallows it the window is restored;
// - resizing with the frame: the sizing message is sent with the new outer
//   rectangle (the edge guessed from what moved) and a rectangle the
//   procedure changes is applied at once; the min/max message comes with it;
// - the close box: SDL only reports it; the system command SC_CLOSE is
//   posted and the window closes when the procedure lets the default run.
#include "platform/sdl/sdl_internal.h"

#include "platform/text.h"

#include <atomic>
#include <condition_variable>

namespace {

std::atomic<int> sMainWaiting;
std::mutex sWaitMutex;
std::condition_variable sWaitCond;
uint64_t sWakeCount;
int sPumping;
int sAppActive;

int sDropActive;
int sDropWindow;
std::vector<std::string> sDropPaths;

const int kMaxEventsPerPump = 4096;

int FocusedWindow(void)
{
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++)
        if (gSdlWindows[i].window && gSdlWindows[i].focused)
            return i;
    return -1;
}

// The window an input event belongs to: its own, else the focused one.
int TargetWindow(uint32_t windowId)
{
    int index = SdlWindowIndexFromId(windowId);
    if (index < 0)
        index = FocusedWindow();
    return index;
}

uint32_t MouseKeyFlags(void)
{
    uint32_t b = SdlInputButtons();
    uint32_t mk = 0;
    if (b & PLAT_MOUSE_LEFT)
        mk |= PLAT_MK_LBUTTON;
    if (b & PLAT_MOUSE_RIGHT)
        mk |= PLAT_MK_RBUTTON;
    if (b & PLAT_MOUSE_MIDDLE)
        mk |= PLAT_MK_MBUTTON;
    SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT)
        mk |= PLAT_MK_SHIFT;
    if (mod & KMOD_CTRL)
        mk |= PLAT_MK_CONTROL;
    return mk;
}

// Sends a system command for a change the window manager has already made.
// 1 when the procedure let the default action run.
int SendSystemCommand(int index, uint32_t command, int show)
{
    SdlWindow &w = gSdlWindows[index];
    w.expectShow = show;
    w.defaultRan = 0;
    PlatSendMessage(index, PLAT_MSG_SYSCOMMAND, command, 0);
    int ran = w.defaultRan;
    w.expectShow = -1;
    w.defaultRan = 0;
    return ran;
}

// The procedure refused a minimise or maximise that has already happened:
// the window is restored, and the state SDL reports next is taken as it is.
void Undo(int index)
{
    SdlWindow &w = gSdlWindows[index];
    if (!w.window)
        return;
    SDL_RestoreWindow(w.window);
    w.showPending = 1;
}

// Compares the show state SDL reports with what the engine was told. While
// a show state the backend asked for is on its way nothing is compared; the
// window manager's answer (`answer` set) is taken as it is.
void SyncShowState(int index, int answer)
{
    SdlWindow &w = gSdlWindows[index];
    if (!w.window)
        return;
    uint32_t f = SDL_GetWindowFlags(w.window);
    int minimized = (f & SDL_WINDOW_MINIMIZED) ? 1 : 0;
    int maximized = (f & SDL_WINDOW_MAXIMIZED) ? 1 : 0;
    if (w.showPending) {
        if (!answer)
            return;
        w.showPending = 0;
        w.knownMinimized = minimized;
        if (!minimized)
            w.knownMaximized = maximized;
        return;
    }
    if (minimized && !w.knownMinimized) {
        if (SendSystemCommand(index, PLAT_SC_MINIMIZE, PLAT_SHOW_MINIMIZE))
            w.knownMinimized = 1;
        else
            Undo(index);
    } else if (!minimized && w.knownMinimized) {
        w.knownMinimized = 0;
        SendSystemCommand(index, PLAT_SC_RESTORE, PLAT_SHOW_RESTORE);
    }
    if (!w.window || minimized)
        return;
    if (maximized && !w.knownMaximized) {
        if (SendSystemCommand(index, PLAT_SC_MAXIMIZE, PLAT_SHOW_MAXIMIZE))
            w.knownMaximized = 1;
        else
            Undo(index);
    } else if (!maximized && w.knownMaximized) {
        w.knownMaximized = 0;
        SendSystemCommand(index, PLAT_SC_RESTORE, PLAT_SHOW_RESTORE);
    }
}

// Which edge a user resize moved, from the old and new outer rectangles.
int GuessSizingEdge(const PlatRect &before, const PlatRect &after)
{
    int dw = after.w != before.w, dh = after.h != before.h;
    int left = after.x != before.x, top = after.y != before.y;
    if (dw && dh) {
        if (top)
            return left ? PLAT_WMSZ_TOPLEFT : PLAT_WMSZ_TOPRIGHT;
        return left ? PLAT_WMSZ_BOTTOMLEFT : PLAT_WMSZ_BOTTOMRIGHT;
    }
    if (dw)
        return left ? PLAT_WMSZ_LEFT : PLAT_WMSZ_RIGHT;
    return top ? PLAT_WMSZ_TOP : PLAT_WMSZ_BOTTOM;
}

// Sends the min/max message and applies the tracking sizes the procedure
// gives as the window's client limits.
void SendMinMaxInfo(int index)
{
    SdlWindow &w = gSdlWindows[index];
    PlatFrameExtents ext;
    SdlWindowGetFrameExtents(index, &ext);
    int fw = ext.left + ext.right, fh = ext.top + ext.bottom;
    SDL_Rect screen = {0, 0, 0, 0};
    int display = SDL_GetWindowDisplayIndex(w.window);
    SDL_GetDisplayBounds(display < 0 ? 0 : display, &screen);
    PlatMinMaxInfo mm;
    mm.maxSize = PlatPoint{screen.w + fw, screen.h + fh};
    mm.maxPosition = PlatPoint{-ext.left, -ext.top};
    mm.minTrackSize = PlatPoint{fw + 1, fh + 1};
    mm.maxTrackSize = PlatPoint{screen.w + fw, screen.h + fh};
    PlatMinMaxInfo given = mm;
    PlatSendMessage(index, PLAT_MSG_GETMINMAXINFO, 0, (int64_t)(intptr_t)&given);
    if (!w.window)
        return;
    if (given.minTrackSize.x != mm.minTrackSize.x || given.minTrackSize.y != mm.minTrackSize.y ||
        given.maxTrackSize.x != mm.maxTrackSize.x || given.maxTrackSize.y != mm.maxTrackSize.y)
        SdlWindowSetMinMaxClientSize(index, given.minTrackSize.x - fw, given.minTrackSize.y - fh,
                                     given.maxTrackSize.x - fw, given.maxTrackSize.y - fh);
}

// SDL reports a resize only when the size differs from the one it last set
// itself, so this is a change by the user or the window manager.
void OnResized(int index)
{
    SdlWindow &w = gSdlWindows[index];
    if (w.knownMaximized || w.knownMinimized)
        return;
    uint32_t f = SDL_GetWindowFlags(w.window);
    if (f & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MAXIMIZED))
        return;
    SendMinMaxInfo(index);
    if (!w.window)
        return;
    SdlRefreshInfo(index);
    PlatRect after;
    SdlReadOuterRect(index, &after);
    PlatRect adjusted = after;
    // A drag of the left or top edge moves the window first.
    PlatRect before = w.movedJustNow ? w.beforeMove : w.lastOuter;
    PlatSendMessage(index, PLAT_MSG_SIZING, (uint64_t)GuessSizingEdge(before, after),
                    (int64_t)(intptr_t)&adjusted);
    if (!w.window)
        return;
    if (adjusted.x != after.x || adjusted.y != after.y || adjusted.w != after.w || adjusted.h != after.h)
        SdlWindowSetRect(index, &adjusted);
}

void PostSize(int index)
{
    SdlWindow &w = gSdlWindows[index];
    PlatWindowInfo info;
    SdlWindowGetInfo(index, &info);
    uint64_t kind = w.knownMinimized ? PLAT_SIZE_MINIMIZED
        : w.knownMaximized           ? PLAT_SIZE_MAXIMIZED
                                     : PLAT_SIZE_RESTORED;
    int cw = w.knownMinimized ? 0 : info.clientWidth, ch = w.knownMinimized ? 0 : info.clientHeight;
    PlatPostMessage(index, PLAT_MSG_SIZE, kind, PlatMakeLParam(cw, ch));
}

// A window whose size or state changed is painted anew, its background
// first, as a window class with the horizontal and vertical redraw styles
// is: the procedure may leave the background alone, or let the default
// paint it black (the class brush), so that no old frame stays beside the
// new picture.
void PostRepaint(int index)
{
    PlatPostMessage(index, PLAT_MSG_ERASEBKGND, 0, 0);
    PlatPostMessage(index, PLAT_MSG_PAINT, 0, 0);
}

void OnWindowEvent(const SDL_WindowEvent *we)
{
    int index = SdlWindowIndexFromId(we->windowID);
    if (index < 0)
        return;
    SdlWindow &w = gSdlWindows[index];
    int answer = we->event == SDL_WINDOWEVENT_MINIMIZED || we->event == SDL_WINDOWEVENT_MAXIMIZED ||
        we->event == SDL_WINDOWEVENT_RESTORED;
    if (we->event != SDL_WINDOWEVENT_CLOSE)
        SyncShowState(index, answer);
    if (!w.window)
        return;
    int moved = 0;
    switch (we->event) {
    case SDL_WINDOWEVENT_SHOWN:
        SdlRefreshInfo(index);
        PlatPostMessage(index, PLAT_MSG_PAINT, 0, 0);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        // The window system lost the picture: the last one is put back at
        // once, and the procedure is asked to paint a fresh one.
        SdlPresentNow(index);
        PlatPostMessage(index, PLAT_MSG_PAINT, 0, 0);
        break;
    case SDL_WINDOWEVENT_HIDDEN: SdlRefreshInfo(index); break;
    case SDL_WINDOWEVENT_MOVED:
        SdlRefreshInfo(index);
        w.beforeMove = w.lastOuter;
        moved = 1;
        SdlReadOuterRect(index, &w.lastOuter);
        PlatPostMessage(index, PLAT_MSG_WINDOWPOSCHANGED, 0, 0);
        PlatPostMessage(index, PLAT_MSG_MOVE, 0, PlatMakeLParam(we->data1, we->data2));
        break;
    case SDL_WINDOWEVENT_RESIZED: OnResized(index); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // The client area is what the menu bar leaves.
        int ch = we->data2 > w.barHeight ? we->data2 - w.barHeight : 0;
        SdlSurfaceResize(index, we->data1, ch);
        SdlBarResized(index, we->data1);
        SdlRefreshInfo(index);
        SdlReadOuterRect(index, &w.lastOuter);
        PlatPostMessage(index, PLAT_MSG_WINDOWPOSCHANGED, 0, 0);
        PlatPostMessage(index, PLAT_MSG_SIZE, w.knownMaximized ? PLAT_SIZE_MAXIMIZED : PLAT_SIZE_RESTORED,
                        PlatMakeLParam(we->data1, ch));
        PostRepaint(index);
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        SdlRefreshInfo(index);
        PostSize(index);
        // The size may have changed before the state was reported: the
        // background is erased again now that the procedure knows the state.
        if (we->event != SDL_WINDOWEVENT_MINIMIZED)
            PostRepaint(index);
        break;
    case SDL_WINDOWEVENT_ENTER: SdlCursorEnterWindow(index); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        w.focused = 1;
        SdlRefreshInfo(index);
        PlatPostMessage(index, PLAT_MSG_ACTIVATE, PLAT_WA_ACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        w.focused = 0;
        SdlRefreshInfo(index);
        PlatPostMessage(index, PLAT_MSG_ACTIVATE, PLAT_WA_INACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE: PlatPostMessage(index, PLAT_MSG_SYSCOMMAND, PLAT_SC_CLOSE, 0); break;
    default: break;
    }
    w.movedJustNow = moved;
}

// Windows key-message flags: repeat count, extended key, context (Alt
// held), previous state and transition. The scan code is not known.
int64_t KeyFlags(const SDL_KeyboardEvent *ke, int down, int alt)
{
    uint32_t f = 1;
    switch (ke->keysym.scancode) {
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_DIVIDE:
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_NUMLOCKCLEAR: f |= 1u << 24; break;
    default: break;
    }
    if (alt)
        f |= 1u << 29;
    if (!down)
        f |= (1u << 30) | (1u << 31);
    else if (ke->repeat)
        f |= 1u << 30;
    return (int64_t)f;
}

void OnKey(const SDL_KeyboardEvent *ke, int down)
{
    int vk = SdlVkFromKey(ke->keysym.scancode, ke->keysym.sym);
    if (vk == 0)
        return;
    SdlInputKey(vk, down);
    int index = TargetWindow(ke->windowID);
    if (index < 0 || SdlEditFieldKey(index, ke, down))
        return;
    int generic = SdlGenericVk(vk);
    int alt = (ke->keysym.mod & KMOD_ALT) != 0 || generic == 0x12;
    int system = (alt && !(ke->keysym.mod & KMOD_CTRL)) || generic == 0x79;  // F10
    uint32_t msg = down ? (system ? PLAT_MSG_SYSKEYDOWN : PLAT_MSG_KEYDOWN)
                        : (system ? PLAT_MSG_SYSKEYUP : PLAT_MSG_KEYUP);
    PlatPostMessage(index, msg, (uint64_t)generic, KeyFlags(ke, down, alt));
    // The control characters a keyboard translation gives.
    if (down && !system && (generic == 0x08 || generic == 0x09 || generic == 0x0D || generic == 0x1B))
        PlatPostMessage(index, PLAT_MSG_CHAR, (uint64_t)generic, 1);
}

// Typed text as code page 932 bytes, one character message per byte.
void OnText(const SDL_TextInputEvent *te)
{
    int index = TargetWindow(te->windowID);
    if (index < 0 || SdlEditFieldText(index, te->text))
        return;
    std::string cp932;
    PlatUtf8ToCp932(te->text, &cp932);
    for (unsigned char c : cp932)
        PlatPostMessage(index, PLAT_MSG_CHAR, c, 1);
}

uint32_t ButtonBit(uint8_t button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return PLAT_MOUSE_LEFT;
    case SDL_BUTTON_RIGHT: return PLAT_MOUSE_RIGHT;
    case SDL_BUTTON_MIDDLE: return PLAT_MOUSE_MIDDLE;
    default: return 0;
    }
}

}  // namespace

void SdlNoteMouseButton(const SDL_Event *ev)
{
    if (ev->type != SDL_MOUSEBUTTONDOWN && ev->type != SDL_MOUSEBUTTONUP)
        return;
    uint32_t bit = ButtonBit(ev->button.button);
    if (bit)
        SdlInputMouseButton(bit, ev->type == SDL_MOUSEBUTTONDOWN);
}

namespace {

// A press is WM_xBUTTONDOWN; the second press of a double-click is followed
// by WM_xBUTTONDBLCLK, so a procedure that handles only presses sees both.
void OnMouseButton(const SDL_Event *ev, int down)
{
    const SDL_MouseButtonEvent *be = &ev->button;
    uint32_t bit = ButtonBit(be->button);
    if (!bit)
        return;
    SdlInputMouseButton(bit, down);
    int index = TargetWindow(be->windowID);
    if (index < 0 || SdlBarMouse(index, ev))
        return;
    // Below a menu bar, in the client area's coordinates.
    SDL_MouseButtonEvent client = *be;
    client.y -= gSdlWindows[index].barHeight;
    if (SdlEditFieldMouse(index, &client, down))
        return;
    uint32_t base = bit == PLAT_MOUSE_LEFT ? PLAT_MSG_LBUTTONDOWN
        : bit == PLAT_MOUSE_RIGHT          ? PLAT_MSG_RBUTTONDOWN
                                           : PLAT_MSG_MBUTTONDOWN;
    int64_t pos = PlatMakeLParam(be->x, be->y - gSdlWindows[index].barHeight);
    PlatPostMessage(index, down ? base : base + 1, MouseKeyFlags(), pos);
    if (down && be->clicks == 2)
        PlatPostMessage(index, base + 2, MouseKeyFlags(), pos);
}

void OnMouseMotion(const SDL_Event *ev)
{
    const SDL_MouseMotionEvent *me = &ev->motion;
    int index = TargetWindow(me->windowID);
    if (index < 0 || SdlBarMouse(index, ev))
        return;
    PlatPostMessage(index, PLAT_MSG_MOUSEMOVE, MouseKeyFlags(),
                    PlatMakeLParam(me->x, me->y - gSdlWindows[index].barHeight));
}

void OnMouseWheel(const SDL_MouseWheelEvent *we)
{
    int index = TargetWindow(we->windowID);
    if (index < 0 || we->y == 0)
        return;
    int delta = we->y * 120;
    if (we->direction == SDL_MOUSEWHEEL_FLIPPED)
        delta = -delta;
    if (delta > 32767)
        delta = 32767;
    if (delta < -32768)
        delta = -32768;
    int sx = 0, sy = 0;
    SDL_GetGlobalMouseState(&sx, &sy);
    uint64_t wParam = ((uint64_t)(uint16_t)(int16_t)delta << 16) | MouseKeyFlags();
    PlatPostMessage(index, PLAT_MSG_MOUSEWHEEL, wParam, PlatMakeLParam(sx, sy));
}

void OnDrop(const SDL_DropEvent *de)
{
    switch (de->type) {
    case SDL_DROPBEGIN:
        sDropActive = 1;
        sDropWindow = TargetWindow(de->windowID);
        sDropPaths.clear();
        break;
    case SDL_DROPFILE:
        if (!sDropActive) {
            sDropActive = 1;
            sDropWindow = TargetWindow(de->windowID);
            sDropPaths.clear();
        }
        if (de->file)
            sDropPaths.push_back(de->file);
        break;
    case SDL_DROPCOMPLETE: {
        int index = sDropActive ? sDropWindow : TargetWindow(de->windowID);
        sDropActive = 0;
        if (index >= 0 && gSdlWindows[index].acceptDrops && !sDropPaths.empty()) {
            std::vector<const char *> names;
            for (const std::string &p : sDropPaths)
                names.push_back(p.c_str());
            uint64_t drop = PlatDropCreate(names.data(), (int)names.size());
            PlatPostMessage(index, PLAT_MSG_DROPFILES, drop, 0);
        }
        sDropPaths.clear();
        break;
    }
    default: break;
    }
    if (de->file)
        SDL_free(de->file);
}

// Ctrl+C, a terminate signal or the session ending: window 0 is closed as
// its close message would close it; without windows the loop is told to end.
void OnQuit(void)
{
    if (gSdlWindows[0].window)
        PlatPostMessage(0, PLAT_MSG_CLOSE, 0, 0);
    else
        PlatPostQuit(0);
}

// A monitor came or went: every window hears of it with the primary
// display's depth and size.
void OnDisplayChange(void)
{
    SDL_DisplayMode m;
    if (SDL_GetCurrentDisplayMode(0, &m) < 0)
        return;
    int bytes = SDL_BYTESPERPIXEL(m.format);
    uint64_t bits = (uint64_t)(bytes >= 3 ? bytes * 8 : (int)SDL_BITSPERPIXEL(m.format));
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++)
        if (gSdlWindows[i].window)
            PlatPostMessage(i, PLAT_MSG_DISPLAYCHANGE, bits, PlatMakeLParam(m.w, m.h));
}

// The application gained or lost the focus as a whole.
void CheckAppActive(void)
{
    int active = FocusedWindow() >= 0;
    if (active == sAppActive)
        return;
    sAppActive = active;
    if (!active)
        SdlInputReleaseAll();
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++)
        if (gSdlWindows[i].window)
            PlatPostMessage(i, PLAT_MSG_ACTIVATEAPP, (uint64_t)active, 0);
}

}  // namespace

uint32_t SdlEventWindow(const SDL_Event &ev)
{
    switch (ev.type) {
    case SDL_WINDOWEVENT: return ev.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return ev.key.windowID;
    case SDL_TEXTINPUT: return ev.text.windowID;
    case SDL_TEXTEDITING: return ev.edit.windowID;
    case SDL_MOUSEMOTION: return ev.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return ev.button.windowID;
    case SDL_MOUSEWHEEL: return ev.wheel.windowID;
    default: return 0;
    }
}

bool SdlWindowEventEndsMenu(const SDL_Event &ev)
{
    uint8_t e = ev.window.event;
    return ev.type == SDL_WINDOWEVENT &&
        (e == SDL_WINDOWEVENT_FOCUS_LOST || e == SDL_WINDOWEVENT_CLOSE || e == SDL_WINDOWEVENT_HIDDEN ||
         e == SDL_WINDOWEVENT_MINIMIZED);
}

void SdlEventsInit(void)
{
    sMainWaiting = 0;
    sPumping = 0;
    sAppActive = 0;
    sDropActive = 0;
    sDropPaths.clear();
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_EventState(SDL_DROPBEGIN, SDL_ENABLE);
    SDL_EventState(SDL_DROPCOMPLETE, SDL_ENABLE);
}

void SdlEventsShutdown(void) { sDropPaths.clear(); }

void SdlHandleEvent(const SDL_Event *ev)
{
    switch (ev->type) {
    case SDL_QUIT: OnQuit(); break;
    case SDL_WINDOWEVENT: OnWindowEvent(&ev->window); break;
    case SDL_KEYDOWN: OnKey(&ev->key, 1); break;
    case SDL_KEYUP: OnKey(&ev->key, 0); break;
    case SDL_TEXTINPUT: OnText(&ev->text); break;
    case SDL_TEXTEDITING: {
        int index = TargetWindow(ev->edit.windowID);
        if (index >= 0)
            SdlEditFieldCompose(index, ev->edit.text);
        break;
    }
    case SDL_MOUSEMOTION: OnMouseMotion(ev); break;
    case SDL_MOUSEBUTTONDOWN: OnMouseButton(ev, 1); break;
    case SDL_MOUSEBUTTONUP: OnMouseButton(ev, 0); break;
    case SDL_MOUSEWHEEL: OnMouseWheel(&ev->wheel); break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE: OnDrop(&ev->drop); break;
    case SDL_DISPLAYEVENT: OnDisplayChange(); break;
    case SDL_JOYDEVICEADDED: SdlJoystickAdded(ev->jdevice.which); break;
    case SDL_JOYDEVICEREMOVED: SdlJoystickRemoved(ev->jdevice.which); break;
    default:
        if (ev->type == SdlWakeEventType()) {
            SdlRunPendingCalls();
            SdlRunPendingPresents();
            SdlRunPendingCursor();
        }
        break;
    }
}

// Only the main thread collects SDL's events; elsewhere this does nothing
// (the main thread's loop collects them).
void SdlPumpEvents(void)
{
    if (!SdlIsMainThread() || sPumping)
        return;
    sPumping = 1;
    SdlRunPendingCalls();
    SDL_Event ev;
    for (int n = 0; n < kMaxEventsPerPump && SDL_PollEvent(&ev); n++)
        SdlHandleEvent(&ev);
    SdlRunPendingCalls();
    SdlRunPendingPresents();
    SdlRunPendingCursor();
    CheckAppActive();
    sPumping = 0;
}

void SdlWaitEvents(uint32_t timeoutMs)
{
    if (!SdlIsMainThread()) {
        std::unique_lock<std::mutex> g(sWaitMutex);
        uint64_t seen = sWakeCount;
        auto woken = [seen] { return sWakeCount != seen || PlatPendingMessageCount() > 0; };
        if (timeoutMs == PLAT_WAIT_INFINITE)
            sWaitCond.wait(g, woken);
        else
            sWaitCond.wait_for(g, std::chrono::milliseconds(timeoutMs), woken);
        return;
    }
    if (sPumping)
        return;
    sMainWaiting = 1;
    if (PlatPendingMessageCount() > 0) {
        sMainWaiting = 0;
        return;
    }
    int wait = timeoutMs == PLAT_WAIT_INFINITE ? -1 : (timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : (int)timeoutMs);
    SDL_Event ev;
    int got = SDL_WaitEventTimeout(&ev, wait);
    sMainWaiting = 0;
    if (got) {
        sPumping = 1;
        SdlHandleEvent(&ev);
        sPumping = 0;
    }
    SdlPumpEvents();
}

// Any thread: a message was queued.
void SdlWake(void)
{
    {
        std::lock_guard<std::mutex> g(sWaitMutex);
        sWakeCount++;
    }
    sWaitCond.notify_all();
    if (sMainWaiting)
        SdlWakeMain();
}
