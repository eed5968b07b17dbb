// Engine windows as SDL windows: creation, show states, title, geometry and
// style. Each window has a renderer and a streaming texture that the client
// surface (sdl_surface.cpp) is copied into when it is presented.
//
// SDL positions a window by its client area; the engine speaks of the outer
// rectangle. The frame extents are known only once the window manager has
// framed the window (after the first show); before that they read as zero,
// or as those of the last framed window seen. A menu bar (sdl_menu_bar.cpp)
// takes the top of SDL's window: the engine's client area is the rest.
#include "platform/sdl/sdl_internal.h"

#include <cstring>

SdlWindow gSdlWindows[PLAT_WINDOW_COUNT];
std::mutex gSdlSurfaceMutex;
std::mutex gSdlInfoMutex;
PlatFrameExtents gSdlLastFrameExtents;
int gSdlLastFrameKnown;

static const int kNoLimit = 16384;

int SdlWindowIndexFromId(uint32_t id)
{
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++)
        if (gSdlWindows[i].window && gSdlWindows[i].id == id)
            return i;
    return -1;
}

static void ReadExtents(int index, PlatFrameExtents *out)
{
    SdlWindow &w = gSdlWindows[index];
    *out = PlatFrameExtents{};
    if (!w.window || (w.flags & PLAT_WINDOW_BORDERLESS))
        return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(w.window, &top, &left, &bottom, &right) < 0)
        return;
    out->left = left;
    out->top = top;
    out->right = right;
    out->bottom = bottom;
    if (left || top || right || bottom) {
        gSdlLastFrameExtents = *out;
        gSdlLastFrameKnown = 1;
    }
}

void SdlReadOuterRect(int index, PlatRect *outer)
{
    std::lock_guard<std::mutex> g(gSdlInfoMutex);
    *outer = gSdlWindows[index].info.outer;
}

void SdlRefreshInfo(int index)
{
    SdlWindow &w = gSdlWindows[index];
    PlatWindowInfo info{};
    PlatFrameExtents ext{};
    if (w.window) {
        uint32_t f = SDL_GetWindowFlags(w.window);
        int x = 0, y = 0, cw = 0, ch = 0;
        SDL_GetWindowPosition(w.window, &x, &y);
        SDL_GetWindowSize(w.window, &cw, &ch);
        ReadExtents(index, &ext);
        // A menu bar is the top of the window: the client area lies below
        // it, and the frame, as the engine counts it, takes the bar in.
        int bar = w.barHeight < ch ? w.barHeight : ch;
        ch -= bar;
        y += bar;
        ext.top += bar;
        info.exists = 1;
        info.shown = w.info.shown;
        info.minimized = w.knownMinimized;
        info.maximized = w.knownMaximized;
        info.active = w.focused;
        info.fullscreen = (f & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) ? 1 : 0;
        info.clientWidth = cw;
        info.clientHeight = ch;
        info.client = PlatRect{x, y, cw, ch};
        info.outer =
            PlatRect{x - ext.left, y - ext.top, cw + ext.left + ext.right, ch + ext.top + ext.bottom};
        info.flags = w.flags;
    }
    std::lock_guard<std::mutex> g(gSdlInfoMutex);
    w.info = info;
    w.extents = ext;
}

static void SetShown(int index, int shown)
{
    std::lock_guard<std::mutex> g(gSdlInfoMutex);
    gSdlWindows[index].info.shown = shown;
}

int SdlWindowsInit(void)
{
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++) {
        SdlWindow &w = gSdlWindows[i];
        w.window = nullptr;
        w.renderer = nullptr;
        w.texture = nullptr;
        w.cursor = nullptr;
        w.foreign = 0;
        w.barHeight = 0;
        w.barTexture = nullptr;
        w.expectShow = -1;
        {
            std::lock_guard<std::mutex> g(gSdlSurfaceMutex);
            w.shadow.clear();
            w.shadowW = w.shadowH = 0;
            w.presentRequested = 0;
        }
        std::lock_guard<std::mutex> g(gSdlInfoMutex);
        w.info = PlatWindowInfo{};
        w.extents = PlatFrameExtents{};
    }
    gSdlLastFrameKnown = 0;
    gSdlLastFrameExtents = PlatFrameExtents{};
    return 0;
}

static void DestroyMain(int index)
{
    SdlWindow &w = gSdlWindows[index];
    if (!w.window)
        return;
    SdlCursorWindowGone(index);
    SdlEditFieldWindowGone(index);
    SdlBarWindowGone(index);
    if (w.barTexture)
        SDL_DestroyTexture(w.barTexture);
    if (w.texture)
        SDL_DestroyTexture(w.texture);
    if (w.renderer)
        SDL_DestroyRenderer(w.renderer);
    SDL_DestroyWindow(w.window);
    w.window = nullptr;
    w.renderer = nullptr;
    w.texture = nullptr;
    w.barTexture = nullptr;
    w.barHeight = 0;
    w.textureW = w.textureH = 0;
    w.id = 0;
    w.foreign = 0;
    SdlSurfaceFree(index);
    SdlRefreshInfo(index);
}

void SdlWindowsShutdown(void)
{
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++)
        DestroyMain(i);
}

static uint32_t SdlFlagsFor(uint32_t flags)
{
    uint32_t f = SDL_WINDOW_HIDDEN;
    if (flags & PLAT_WINDOW_RESIZABLE)
        f |= SDL_WINDOW_RESIZABLE;
    if (flags & PLAT_WINDOW_BORDERLESS)
        f |= SDL_WINDOW_BORDERLESS;
    if (flags & PLAT_WINDOW_TOPMOST)
        f |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (flags & PLAT_WINDOW_TOOL)
        f |= SDL_WINDOW_SKIP_TASKBAR;
    return f;
}

static int CreateRenderer(SdlWindow &w)
{
    // Another program chose the visual of a lent window: only the software
    // renderer draws into whatever it is.
    if (!w.foreign)
        w.renderer = SDL_CreateRenderer(w.window, -1, 0);
    if (!w.renderer)
        w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    if (!w.renderer)
        return PLAT_ERR;
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    return 0;
}

static int CreateMain(const PlatWindowDesc *desc)
{
    int index = desc->index;
    DestroyMain(index);
    SdlWindow &w = gSdlWindows[index];
    int cw = desc->clientWidth > 0 ? desc->clientWidth : 1;
    int ch = desc->clientHeight > 0 ? desc->clientHeight : 1;

    PlatFrameExtents ext{};
    SdlFrameExtentsForStyle(desc->flags, &ext);
    int ox = desc->x, oy = desc->y;
    if (desc->flags & PLAT_WINDOW_CENTERED) {
        // Centred on the work area of the primary display; 0, 0 when it
        // cannot be read.
        SDL_Rect work;
        if (SDL_GetDisplayUsableBounds(0, &work) == 0) {
            ox = work.x + work.w / 2 - desc->clientWidth / 2;
            oy = work.y + work.h / 2 - desc->clientHeight / 2;
        } else {
            ox = oy = 0;
        }
    }
    w.foreign = SdlDrawnInto(index);
    if (w.foreign)
        w.window = SdlOpenForeignWindow(w.foreign);
    else
        w.window = SDL_CreateWindow(desc->title ? desc->title : "", ox + ext.left, oy + ext.top, cw, ch,
                                    SdlFlagsFor(desc->flags));
    if (!w.window) {
        w.foreign = 0;
        return PLAT_ERR;
    }
    if (CreateRenderer(w) < 0) {
        SDL_DestroyWindow(w.window);
        w.window = nullptr;
        w.foreign = 0;
        return PLAT_ERR;
    }
    w.id = SDL_GetWindowID(w.window);
    w.flags = desc->flags;
    w.knownMinimized = w.knownMaximized = 0;
    w.showPending = 0;
    w.movedJustNow = 0;
    w.focused = 0;
    w.acceptDrops = 0;
    w.expectShow = -1;
    w.defaultRan = 0;
    w.cursor = nullptr;
    w.barHeight = 0;
    w.barTexture = nullptr;
    SdlSurfaceResize(index, cw, ch);
    SetShown(index, 0);
    SdlRefreshInfo(index);
    SdlReadOuterRect(index, &w.lastOuter);
    return 0;
}

int SdlWindowCreate(const PlatWindowDesc *desc)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] { rc = CreateMain(desc); });
    return rc;
}

int SdlWindowDestroy(int index)
{
    SdlOnMain([&] { DestroyMain(index); });
    return 0;
}

// Carries out a show request. While a system command that the backend sends
// on the window manager's behalf is being handled, the window is already in
// the state its default action asks for: that is only noted.
static int ShowMain(int index, int how)
{
    SdlWindow &w = gSdlWindows[index];
    if (!w.window)
        return PLAT_ERR_NO_WINDOW;
    if (w.expectShow >= 0 && w.expectShow == how) {
        w.defaultRan = 1;
        SdlRefreshInfo(index);
        return 0;
    }
    int wasShown;
    {
        std::lock_guard<std::mutex> g(gSdlInfoMutex);
        wasShown = w.info.shown;
    }
    if (w.foreign) {
        // Its owner shows and hides it; the engine's state follows the asking.
        SetShown(index, how != PLAT_SHOW_HIDE);
        SdlRefreshInfo(index);
        return 0;
    }
    switch (how) {
    case PLAT_SHOW_HIDE: SDL_HideWindow(w.window); break;
    case PLAT_SHOW_NORMAL:
        SDL_ShowWindow(w.window);
        SDL_RaiseWindow(w.window);
        break;
    case PLAT_SHOW_NOACTIVATE:
        SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
        SDL_ShowWindow(w.window);
        SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
        break;
    case PLAT_SHOW_MINIMIZE:
        SDL_ShowWindow(w.window);
        SDL_MinimizeWindow(w.window);
        w.knownMinimized = 1;
        w.showPending = 1;
        break;
    case PLAT_SHOW_MAXIMIZE:
        SDL_ShowWindow(w.window);
        SDL_MaximizeWindow(w.window);
        w.knownMinimized = 0;
        w.knownMaximized = 1;
        w.showPending = 1;
        break;
    case PLAT_SHOW_RESTORE:
        SDL_ShowWindow(w.window);
        SDL_RestoreWindow(w.window);
        if (w.knownMinimized)
            w.knownMinimized = 0;
        else
            w.knownMaximized = 0;
        w.showPending = 1;
        break;
    default: return PLAT_ERR_ARG;
    }
    SetShown(index, how != PLAT_SHOW_HIDE);
    SdlRefreshInfo(index);
    if (!wasShown && how != PLAT_SHOW_HIDE)
        SdlReadOuterRect(index, &w.lastOuter);
    return 0;
}

int SdlWindowShow(int index, int how)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] { rc = ShowMain(index, how); });
    return rc;
}

// Answered from the last state seen, on any thread.
int SdlWindowGetInfo(int index, PlatWindowInfo *out)
{
    std::lock_guard<std::mutex> g(gSdlInfoMutex);
    *out = gSdlWindows[index].info;
    return 0;
}

int SdlWindowSetTitle(int index, const char *utf8)
{
    int rc = PLAT_ERR_NO_WINDOW;
    SdlOnMain([&] {
        SdlWindow &w = gSdlWindows[index];
        if (!w.window)
            return;
        if (!w.foreign)
            SDL_SetWindowTitle(w.window, utf8 ? utf8 : "");
        rc = 0;
    });
    return rc;
}

// After a move or resize of the backend's own: the rectangle a later
// change by the user is compared with.
static void NoteGeometry(int index)
{
    SdlWindow &w = gSdlWindows[index];
    SdlRefreshInfo(index);
    SdlReadOuterRect(index, &w.lastOuter);
    w.movedJustNow = 0;
}

static void ResizeClient(int index, int cw, int ch)
{
    SdlWindow &w = gSdlWindows[index];
    if (cw < 1)
        cw = 1;
    if (ch < 1)
        ch = 1;
    if (!w.foreign)
        SDL_SetWindowSize(w.window, cw, ch + w.barHeight);
    SdlSurfaceResize(index, cw, ch);
    SdlBarResized(index, cw);
}

int SdlWindowSetClientSize(int index, int cw, int ch)
{
    int rc = PLAT_ERR_NO_WINDOW;
    SdlOnMain([&] {
        SdlWindow &w = gSdlWindows[index];
        if (!w.window)
            return;
        ResizeClient(index, cw, ch);
        NoteGeometry(index);
        rc = 0;
    });
    return rc;
}

int SdlWindowSetRect(int index, const PlatRect *outer)
{
    int rc = PLAT_ERR_NO_WINDOW;
    SdlOnMain([&] {
        SdlWindow &w = gSdlWindows[index];
        if (!w.window)
            return;
        PlatFrameExtents ext;
        ReadExtents(index, &ext);
        if (!w.foreign)
            SDL_SetWindowPosition(w.window, outer->x + ext.left, outer->y + ext.top);
        ResizeClient(index, outer->w - ext.left - ext.right, outer->h - ext.top - ext.bottom - w.barHeight);
        NoteGeometry(index);
        rc = 0;
    });
    return rc;
}

int SdlWindowGetFrameExtents(int index, PlatFrameExtents *out)
{
    std::lock_guard<std::mutex> g(gSdlInfoMutex);
    *out = gSdlWindows[index].extents;
    return 0;
}

// No window manager tells the frame of a window that does not exist: the
// extents of the last framed window stand in for it (zero before any).
int SdlFrameExtentsForStyle(uint32_t flags, PlatFrameExtents *out)
{
    *out = PlatFrameExtents{};
    if (flags & PLAT_WINDOW_BORDERLESS)
        return 0;
    if (gSdlLastFrameKnown)
        *out = gSdlLastFrameExtents;
    return 0;
}

int SdlWindowSetStyle(int index, uint32_t flags)
{
    int rc = PLAT_ERR_NO_WINDOW;
    SdlOnMain([&] {
        SdlWindow &w = gSdlWindows[index];
        if (!w.window)
            return;
        if (!w.foreign) {
            SDL_SetWindowBordered(w.window, (flags & PLAT_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
            SDL_SetWindowResizable(w.window, (flags & PLAT_WINDOW_RESIZABLE) ? SDL_TRUE : SDL_FALSE);
            SDL_SetWindowAlwaysOnTop(w.window, (flags & PLAT_WINDOW_TOPMOST) ? SDL_TRUE : SDL_FALSE);
        }
        // The taskbar button is chosen at creation only.
        w.flags = (flags & ~(uint32_t)PLAT_WINDOW_TOOL) | (w.flags & PLAT_WINDOW_TOOL);
        SdlRefreshInfo(index);
        rc = 0;
    });
    return rc;
}

int SdlWindowSetOpacity(int index, int opacity)
{
    int rc = PLAT_ERR_NO_WINDOW;
    SdlOnMain([&] {
        SdlWindow &w = gSdlWindows[index];
        if (!w.window)
            return;
        rc = w.foreign || SDL_SetWindowOpacity(w.window, (float)opacity / 256.0f) < 0 ? PLAT_ERR_UNSUPPORTED
                                                                                      : 0;
    });
    return rc;
}

int SdlWindowSetMinMaxClientSize(int index, int minW, int minH, int maxW, int maxH)
{
    int rc = PLAT_ERR_NO_WINDOW;
    SdlOnMain([&] {
        SdlWindow &w = gSdlWindows[index];
        if (!w.window)
            return;
        int a = minW > 0 ? minW : 1, b = minH > 0 ? minH : 1;
        int c = maxW > 0 ? maxW : kNoLimit, d = maxH > 0 ? maxH : kNoLimit;
        if (c < a)
            c = a;
        if (d < b)
            d = b;
        if (!w.foreign) {
            SDL_SetWindowMinimumSize(w.window, a, b + w.barHeight);
            SDL_SetWindowMaximumSize(w.window, c, d + w.barHeight);
        }
        rc = 0;
    });
    return rc;
}

int SdlWindowRaise(int index)
{
    int rc = PLAT_ERR_NO_WINDOW;
    SdlOnMain([&] {
        SdlWindow &w = gSdlWindows[index];
        if (!w.window)
            return;
        if (!w.foreign)
            SDL_RaiseWindow(w.window);
        rc = 0;
    });
    return rc;
}

static int FullscreenMain(int index, int kind, const PlatDisplayMode *mode)
{
    SdlWindow &w = gSdlWindows[index];
    if (!w.window)
        return PLAT_ERR_NO_WINDOW;
    if (w.foreign)
        return 0;  // its owner sized it for the screen
    int rc;
    if (kind == PLAT_FULLSCREEN_OFF) {
        rc = SDL_SetWindowFullscreen(w.window, 0);
    } else if (kind == PLAT_FULLSCREEN_DESKTOP) {
        rc = SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_DisplayMode want, got;
        SDL_zero(want);
        want.w = mode->width;
        want.h = mode->height;
        want.refresh_rate = mode->refreshHz;
        int display = SDL_GetWindowDisplayIndex(w.window);
        if (display < 0)
            display = 0;
        if (!SDL_GetClosestDisplayMode(display, &want, &got))
            return PLAT_ERR;
        if (SDL_SetWindowDisplayMode(w.window, &got) < 0)
            return PLAT_ERR;
        rc = SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN);
    }
    SdlRefreshInfo(index);
    return rc < 0 ? PLAT_ERR : 0;
}

int SdlWindowSetFullscreen(int index, int kind, const PlatDisplayMode *mode)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] { rc = FullscreenMain(index, kind, mode); });
    return rc;
}

// SDL flashes until the window is focused or briefly: a count of 1 is a
// brief flash, more keep it flashing until the player looks.
int SdlWindowFlash(int index, int count, int)
{
    int rc = PLAT_ERR_NO_WINDOW;
    SdlOnMain([&] {
        SdlWindow &w = gSdlWindows[index];
        if (!w.window)
            return;
        if (w.foreign) {
            rc = PLAT_ERR_UNSUPPORTED;
            return;
        }
        SDL_FlashOperation op = count == 0 ? SDL_FLASH_CANCEL
            : count == 1                   ? SDL_FLASH_BRIEFLY
                                           : SDL_FLASH_UNTIL_FOCUSED;
        rc = SDL_FlashWindow(w.window, op) < 0 ? PLAT_ERR_UNSUPPORTED : 0;
    });
    return rc;
}

int SdlWindowAcceptDrops(int index, int on)
{
    int rc = PLAT_ERR_NO_WINDOW;
    SdlOnMain([&] {
        SdlWindow &w = gSdlWindows[index];
        if (!w.window)
            return;
        w.acceptDrops = on ? 1 : 0;
        rc = 0;
    });
    return rc;
}
