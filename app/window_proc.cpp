// The engine window procedure and its handlers.
#include "app/window_proc.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/frame_loop.h"
#include "app/process_entry.h"
#include "base/alloc.h"
#include "base/cp932.h"
#include "core/cursor.h"
#include "core/display_state.h"
#include "core/engine_lock.h"
#include "core/input_state.h"
#include "core/object_tree.h"
#include "core/shared_settings.h"
#include "core/window_records.h"
#include "graphics/back_buffer.h"
#include "graphics/layer_object.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/events.h"
#include "platform/fs.h"
#include "platform/input.h"
#include "platform/window.h"

// Handles the messages of every engine window. EngineWindowProc receives each message with the
// window's record and sets gInWindowProc while HandleWindowMessage dispatches it. Most handlers
// only record requests in gWindowEvents, gDragRequest or gPopupMenuRequest for later code to act
// on. Window 0 also keeps the game's aspect while sized by hand, moves between maximised and
// restored state through gMaximizeState, and follows monitor changes. Redrawing, movie and Flash
// placement, tray removal and similar work goes through gWindowProcHooks, whose null entries fall
// back to a default or do nothing, and ResetWindowProcState clears all of this state, hooks
// included.
MaximizeState gMaximizeState;
// The monitor window 0 was last seen on; OnMove compares against it to notice a move to another
// monitor.
int32_t gMonitorDeviceIndex = 0;
WindowProcHooks gWindowProcHooks;

// "終了します。よろしいですか？"
static const char kQuitConfirmText[] =
    "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2"
    "\x82\xc5\x82\xb7\x82\xa9\x81\x48";

static const uint64_t kVkMenu = 0x12;
static const uint64_t kVkF10 = 0x79;
static const uint32_t kMciNotifyAlt = 0x4C8;
static const uint32_t kMovieGraphNotify = 0x8001;

// ---- Painting ---------------------------------------------------------------------

void RedrawWindowNow(WindowRecord *rec)
{
    if (!rec)
        return;
    // A registered redraw hook replaces the default black fill entirely.
    if (gWindowProcHooks.redrawWindow) {
        gWindowProcHooks.redrawWindow(rec);
        return;
    }
    // Nothing to draw yet: the client area is black.
    int win = WindowHandleIndex(rec);
    if (win >= 0 && PlatWindowExists(win)) {
        PlatWindowFillBlack(win);
        PlatWindowPresent(win, (uint32_t)gFrameCount);
    }
}

// Decides whether PLAT_MSG_ERASEBKGND is swallowed; the hook, when set, overrides the default of
// windowed and not maximised.
static int IsWindowedPresentNow(void)
{
    if (gWindowProcHooks.isWindowedPresent)
        return gWindowProcHooks.isWindowedPresent();
    return !gFullscreen && !gWindowMaximized;
}

// ---- Frame sizes ------------------------------------------------------------------

int GetWindowFrameSize(int window, int32_t *extraW, int32_t *extraH)
{
    // The outputs are zeroed first, so on failure callers still read zero extents, which OnSize
    // relies on since it ignores the result.
    PlatFrameExtents fe;
    *extraW = 0;
    *extraH = 0;
    if (PlatWindowGetFrameExtents(window, &fe) < 0)
        return -1;
    *extraW = fe.left + fe.right;
    *extraH = fe.top + fe.bottom;
    return 0;
}

// Like GetWindowFrameSize but for a style not applied to any window. Example: extents left 8,
// right 8, top 31, bottom 8 give extraW 16 and extraH 39.
int ComputeFrameSizeForStyle(uint32_t flags, int32_t *extraW, int32_t *extraH)
{
    PlatFrameExtents fe;
    *extraW = 0;
    *extraH = 0;
    if (PlatFrameExtentsForStyle(flags, &fe) < 0)
        return -1;
    *extraW = fe.left + fe.right;
    *extraH = fe.top + fe.bottom;
    return 0;
}

// Sets the outer rectangle only when it differs from the current one, or when the current one
// cannot be read, so the size handlers that call it issue no redundant placement.
static void PlaceWindowRect(int win, int x, int y, int w, int h)
{
    PlatRect now;
    if (PlatWindowGetRect(win, &now) == 0 && now.x == x && now.y == y && now.w == w && now.h == h)
        return;
    PlatRect r = {x, y, w, h};
    PlatWindowSetRect(win, &r);
}

// ---- Mouse buttons and the drag region --------------------------------------------

// The colour under the mouse on the drag layer, B + G * 256 + R * 65536, or
// -1 when the mouse is not over the layer's image.
static int64_t DragPixelAt(const WindowRecord *rec)
{
    const LayerObject *layer = gDragRegion.layer;
    ObjectNode *node = gDragRegion.node;
    int64_t mx = rec->mouseX, my = rec->mouseY;
    // This first test bounds the mouse only by the layer's size; the check against the layer's
    // position in the window comes after the offsets are summed.
    if (!layer || !node || mx < 0 || my < 0 || mx >= layer->width || my >= layer->height)
        return -1;
    int64_t px = 0, py = 0;
    // Sums the x and y of the node and of each ancestor with a payload, stopping at the first node
    // without one. Example: a layer at 10,5 inside a parent at 100,50 sits at 110,55.
    for (ObjectNode *n = node; n && n->payload; n = n->parent) {
        const LayerObject *l = (const LayerObject *)n->payload;
        px += l->x;
        py += l->y;
    }
    // Example: at 110,55 with a 40 by 20 layer, the mouse must lie within 110..149 and 55..74.
    if (mx < px || my < py || mx > px + layer->width - 1 || my > py + layer->height - 1)
        return -1;
    int64_t lx = mx - px, ly = my - py;
    // The image may be missing or smaller than the layer says: read only
    // inside the buffer.
    if (!layer->pixels || layer->bufferWidth <= 0 || layer->bufferHeight <= 0)
        return -1;
    // The row stride is the layer width and the offset is bounded only by the buffer's total pixel
    // count; each pixel is 4 bytes, read as B, G, R.
    int64_t offset = ly * layer->width + lx;
    if (offset >= (int64_t)layer->bufferWidth * layer->bufferHeight)
        return -1;
    const uint8_t *p = layer->pixels + offset * 4;
    return (int64_t)p[0] + (int64_t)p[1] * 256 + (int64_t)p[2] * 65536;
}

void OnLeftButtonDown(WindowRecord *rec, int64_t lParam)
{
    gWindowEvents.lastMouseButton = 1;
    // Bit 0x80 marks the key as held while the other bits of gKeyDown are kept.
    gKeyDown[KEY_MOUSE_LEFT] |= 0x80;
    NoteKeyPressed(KEY_MOUSE_LEFT);
    if (!gDragRegion.enabled)
        return;
    // Both -1 (off the image) and 0 (black) fail this test. The window is stored as index + 1, so
    // 0 means no drag request, and the raw lParam position is kept.
    if (DragPixelAt(rec) > 0) {
        gDragRequest.window = (int32_t)rec->index + 1;
        gDragRequest.position = lParam;
    }
}

static void OnButtonDown(int key)
{
    gWindowEvents.lastMouseButton = (uint32_t)key;
    gKeyDown[key] |= 0x80;
    NoteKeyPressed(key);
}

// ---- Caption -------------------------------------------------------------------------

static void OnCaptionPress(uint64_t hitTest)
{
    // Pressing on the caption starts a pause interval when caption pausing is on.
    if (gCaptionPauseEnabled && hitTest == PLAT_HT_CAPTION)
        BeginPauseInterval();
}

static void OnCaptionRelease(void)
{
    // Releasing ends the interval only when gInactivePause is set as well.
    if (gCaptionPauseEnabled && gInactivePause)
        EndPauseInterval();
}

int OnTitleDoubleClick(WindowRecord *rec)
{
    // Only option 1 consumes the double click; 0 leaves it to default handling. While maximised it
    // is swallowed without a request, otherwise the window's index + 1 is recorded.
    if (gCaptionDoubleClickOption != 1)
        return 0;
    if (gWindowMaximized)
        return 1;
    gWindowEvents.captionDoubleClick = (uint8_t)(rec->index + 1);
    return 1;
}

// ---- Activation and the tray -------------------------------------------------------

void OnActivate(WindowRecord *rec, uint64_t wParam)
{
    // A low word of 0 clears active and any other value sets it; the window is redrawn in both
    // cases.
    rec->active = PlatLoWord(wParam) != 0 ? 1 : 0;
    RedrawWindowNow(rec);
}

int OnTrayNotify(WindowRecord *rec, uint64_t iconId, int64_t mouseMessage)
{
    // Only window 0's own tray icon is handled here; 0 sends other notifications to default
    // handling, while any other mouse message on the icon is swallowed by the final return.
    if (rec->index != 0 || iconId != kTrayIconId)
        return 0;
    uint32_t m = (uint32_t)mouseMessage;
    if (m == PLAT_MSG_LBUTTONDOWN) {
        PlatWindowRaise(0);
        RedrawWindowNow(rec);
        return 1;
    }
    if (m == PLAT_MSG_LBUTTONDBLCLK || m == PLAT_MSG_RBUTTONUP) {
        PlatWindowRaise(0);
        // The whole root layer is marked for drawing again.
        if (rec->rootLayer && rec->rootLayer->payload)
            MarkLayerWhollyDirty((LayerObject *)rec->rootLayer->payload);
        int x = 0, y = 0;
        PlatCursorScreenPos(&x, &y);
        // Asks for popup menu set 2 at the cursor, moved from screen to client position by
        // gClientOffset; for example cursor 500,300 with offset 100,80 gives 400,220.
        gPopupMenuRequest.menuSet = 2;
        gPopupMenuRequest.x = x - gClientOffset.x;
        gPopupMenuRequest.y = y - gClientOffset.y;
        return 1;
    }
    return 1;
}

// ---- System commands --------------------------------------------------------------

static uint32_t CurrentStyle(int win)
{
    // A failed read yields 0, so ToggleSizingFrame then starts from no flags.
    PlatWindowInfo info;
    if (PlatWindowGetInfo(win, &info) < 0)
        return 0;
    return info.flags;
}

// Adds (on = 1) or removes the sizing frame of window 0, remembering the
// frame size before the change so that WM_SIZE can keep the client in place.
static void ToggleSizingFrame(WindowRecord *rec, int on)
{
    int win = WindowHandleIndex(rec);
    // The old frame size must be saved before the style changes, since OnSizeFixed uses the
    // difference to recentre the window.
    GetWindowFrameSize(win, &gMaximizeState.savedFrameExtraW, &gMaximizeState.savedFrameExtraH);
    // Sends the next OnSize down the fixed-size path, which consumes this flag.
    gMaximizeState.frameStyleChanged = 1;
    uint32_t flags = CurrentStyle(win);
    flags = on ? (flags | PLAT_WINDOW_RESIZABLE) : (flags & ~(uint32_t)PLAT_WINDOW_RESIZABLE);
    PlatWindowSetStyle(win, flags);
}

static int OnCloseCommand(WindowRecord *rec)
{
    // Returns 1 to let default handling close the window and 0 to swallow the close. REPORT only
    // records the request; CONFIRM asks first and quits only on yes; WINDOW closes the window
    // alone; any other mode closes and requests quit.
    switch (rec->closeMode) {
    case CLOSE_MODE_REPORT: gWindowEvents.closeRequest = 1; return 0;
    case CLOSE_MODE_CONFIRM: {
        // Frame stepping stays halted and the cursor shown while the question is open, and the
        // halt is lifted before the answer is checked.
        gFrameStepHalted = 1;
        ForceCursorVisible();
        ApplyCursorVisibility();
        int answer = PlatMessageBox((int)rec->index, gWindowTitle, kQuitConfirmText,
                                    PLAT_MB_YESNO | PLAT_MB_ICONQUESTION);
        gFrameStepHalted = 0;
        if (answer != PLAT_IDYES)
            return 0;
        gQuitRequested = 1;
        return 1;
    }
    case CLOSE_MODE_WINDOW: return 1;
    default: gQuitRequested = 1; return 1;
    }
}

int OnSysCommand(WindowRecord *rec, uint64_t wParam)
{
    int n = (int)rec->index;
    // The size-reset command is compared whole, before masking, and always swallowed after asking
    // for a device reset when drawing on the GPU.
    if (wParam == kSizeResetCommand) {
        if (gGpuDrawing)
            gDeviceResetRequested = 1;
        gWindowEvents.lastCommandId = kSizeResetCommand;
        return 0;
    }
    // The low four bits of a system command are masked off before matching.
    switch ((uint32_t)(wParam & 0xFFF0)) {
    case PLAT_SC_MINIMIZE:
        // The request is recorded even when minimising is not allowed, in which case 0 swallows
        // the command.
        gWindowEvents.minimizeRequest = (uint8_t)(n + 1);
        return rec->minimizeAllowed ? 1 : 0;
    // Starting the screensaver is allowed in screensaver mode or when it is not blocked.
    case PLAT_SC_SCREENSAVE: return (gScreensaverMode || !gBlockScreensaver) ? 1 : 0;
    case PLAT_SC_CLOSE: return OnCloseCommand(rec);
    case PLAT_SC_MAXIMIZE:
        gWindowEvents.maximizeRequest = (uint8_t)(n + 1);
        if (!rec->maximizeAllowed)
            return 0;
        // Only window 0 in a window: it gains a sizing frame if it has none, and the client and
        // back buffer sizes are saved for OnWindowPosChanged to put back.
        if (n == 0 && !gFullscreen) {
            if (!gWindowFrameOptions[0])
                ToggleSizingFrame(rec, 1);
            gWindowMaximized = 1;
            gMaximizeState.savedClientSize = gClientSize;
            gMaximizeState.savedBackBufferSize = gBackBufferSize;
            if (gGpuDrawing)
                gDeviceResetRequested = 1;
            // The tracking limits of the window would keep it from filling the
            // screen.
            ApplyWindowTrackingLimits(rec);
        }
        return 1;
    case PLAT_SC_RESTORE:
        // A restore from minimised is left alone; otherwise the sizing frame is removed unless the
        // options keep one, and restorePending makes the next position change bring back the saved
        // sizes.
        if (n == 0 && !PlatWindowIsMinimized(0) && !gFullscreen) {
            if (!gWindowFrameOptions[0])
                ToggleSizingFrame(rec, 0);
            if (!PlatWindowIsMinimized(0))
                gMaximizeState.restorePending = 1;
        }
        return 1;
    default: return 1;
    }
}

// ---- Sizing ----------------------------------------------------------------------------

void RepositionFlashWindow(double sx, double sy)
{
    if (gWindowProcHooks.repositionFlash)
        gWindowProcHooks.repositionFlash(sx, sy);
}

void RepositionMovieWindow(double sx, double sy)
{
    if (gWindowProcHooks.repositionMovie)
        gWindowProcHooks.repositionMovie(sx, sy);
}

static void RepositionChildren(const WindowRecord *rec, int32_t clientW, int32_t clientH)
{
    // Scale factors of client size over game size, 1.0 when the game size is 0. Example: a 640x480
    // game in a 960x720 client gives 1.5 and 1.5.
    double sx = rec->width > 0 ? (double)clientW / rec->width : 1.0;
    double sy = rec->height > 0 ? (double)clientH / rec->height : 1.0;
    RepositionFlashWindow(sx, sy);
    RepositionMovieWindow(sx, sy);
}

void OnWindowPosChanged(WindowRecord *rec)
{
    // Only window 0 in windowed mode is handled; sub-windows and fullscreen keep their sizes.
    if (rec->index != 0 || gFullscreen)
        return;
    // After a restore the sizes saved at maximise are put back and cleared, the back buffer
    // follows, and tracking limits are applied again now that gWindowMaximized is 0.
    if (gMaximizeState.restorePending) {
        gMaximizeState.restorePending = 0;
        gWindowMaximized = 0;
        gBackBufferSize = gMaximizeState.savedBackBufferSize;
        gClientSize = gMaximizeState.savedClientSize;
        gMaximizeState.savedBackBufferSize = {0, 0};
        gMaximizeState.savedClientSize = {0, 0};
        ReallocBackBuffer(gBackBufferSize.w, gBackBufferSize.h);
        ApplyWindowTrackingLimits(rec);
        return;
    }
    // While maximised, a changed client size scales the screen buffer from the game size to the
    // new client size; an unchanged one does nothing.
    if (gWindowMaximized) {
        int cw = 0, ch = 0;
        if (PlatWindowGetClientSize(WindowHandleIndex(rec), &cw, &ch) < 0)
            return;
        if (cw != gClientSize.w || ch != gClientSize.h) {
            gClientSize = {cw, ch};
            ResizeScreenBuffer(rec->width, rec->height, cw, ch);
        }
    }
}

// Path A: the window keeps a size the engine chose (fullscreen, maximised,
// a sub-window's game size, or the frame just changed).
static void OnSizeFixed(WindowRecord *rec, const PlatRect &r, int32_t extraW, int32_t extraH)
{
    int win = WindowHandleIndex(rec);
    int left = r.x, top = r.y;
    // After a frame change the window moves by half the change in frame size so the client stays
    // in place; for example a frame that grew from 16 to 24 wide moves the window 4 to the left.
    if (rec->index == 0 && gMaximizeState.frameStyleChanged) {
        gMaximizeState.frameStyleChanged = 0;
        left = r.x + (gMaximizeState.savedFrameExtraW - extraW) / 2;
        top = r.y + (gMaximizeState.savedFrameExtraH - extraH) / 2;
    }
    // Window 0 takes gClientSize plus the frame, a sub-window its game size plus the frame.
    if (rec->index == 0) {
        PlaceWindowRect(win, left, top, gClientSize.w + extraW, gClientSize.h + extraH);
        RepositionChildren(rec, gClientSize.w, gClientSize.h);
    } else {
        PlaceWindowRect(win, left, top, rec->width + extraW, rec->height + extraH);
    }
}

// Path B: window 0 in a window keeps the game's aspect ratio.
static void OnSizeKeepAspect(WindowRecord *rec, const PlatRect &r, int32_t extraW, int32_t extraH)
{
    int win = WindowHandleIndex(rec);
    double a = GameAspect(rec->width, rec->height);
    // The client size is the outer size minus the frame, capped at the screen size when that is
    // known.
    int32_t cw = r.w - extraW, ch = r.h - extraH;
    if (gScreenSize.w > 0 && cw > gScreenSize.w)
        cw = gScreenSize.w;
    if (gScreenSize.h > 0 && ch > gScreenSize.h)
        ch = gScreenSize.h;
    double ratio = ch != 0 ? (double)cw / ch : 1.0;
    int32_t newH;
    // A client wider than the aspect keeps its height and narrows; otherwise it keeps its width
    // and takes the height from the aspect. Example: aspect 1.333 and client 1000x600 give ratio
    // 1.667, so the width becomes 800 and the height stays 600.
    if (ratio > a) {
        int32_t nw = (int32_t)(ch * a + 0.5);
        if (nw > 0) {
            PlaceWindowRect(win, r.x, r.y, nw + extraW, ch + extraH);
            gClientSize.w = gBackBufferSize.w = nw;
        }
        newH = ch;
    } else {
        int32_t nh = (int32_t)(cw / a + 0.5);
        if (nh > 0)
            PlaceWindowRect(win, r.x, r.y, cw + extraW, nh + extraH);
        if (cw > 0)
            gClientSize.w = gBackBufferSize.w = cw;
        newH = nh;
    }
    // Client and back buffer sizes change together, and a zero result keeps the old value.
    if (newH > 0)
        gClientSize.h = gBackBufferSize.h = newH;
    ReallocBackBuffer(gBackBufferSize.w, gBackBufferSize.h);
    RepositionChildren(rec, gClientSize.w, gClientSize.h);
}

void OnSize(WindowRecord *rec)
{
    int win = WindowHandleIndex(rec);
    PlatRect r;
    if (win < 0 || PlatWindowGetRect(win, &r) < 0)
        return;
    int32_t extraW = 0, extraH = 0;
    GetWindowFrameSize(win, &extraW, &extraH);
    // Sub-windows, a pending frame change, fullscreen and maximised keep an engine-chosen size;
    // only window 0 in a window follows the user's size with the aspect kept.
    if (rec->index != 0 || gMaximizeState.frameStyleChanged || gFullscreen || gWindowMaximized)
        OnSizeFixed(rec, r, extraW, extraH);
    else if (!PlatWindowIsMinimized(win))  // a minimised window's size is no client size
        OnSizeKeepAspect(rec, r, extraW, extraH);
    if (gWindowProcHooks.resetEmoteTransforms)
        gWindowProcHooks.resetEmoteTransforms();
}

void OnSizing(WindowRecord *rec, uint64_t edge, PlatRect *rect)
{
    if (rec->index != 0 || !rect)
        return;
    int32_t extraW = 0, extraH = 0;
    GetWindowFrameSize(WindowHandleIndex(rec), &extraW, &extraH);
    double a = GameAspect(rec->width, rec->height);
    // dW is how much the width must grow to match the height at the game's aspect, dH how much the
    // height must grow to match the width. Example: aspect 1.333 and client 800x700 give dW 133
    // and dH -100.
    int32_t cw = rect->w - extraW, ch = rect->h - extraH;
    int32_t dW = (int32_t)(ch * a + 0.5) - cw;
    int32_t dH = (int32_t)(cw / a + 0.5) - ch;
    switch ((int)edge) {
    case PLAT_WMSZ_LEFT:
    case PLAT_WMSZ_RIGHT: rect->h += dH; break;
    case PLAT_WMSZ_TOP:
    case PLAT_WMSZ_BOTTOM: rect->w += dW; break;
    // For corners a positive dW widens the rectangle, leftward with x moved for left corners;
    // otherwise the height changes, upward with y moved for top corners.
    case PLAT_WMSZ_TOPLEFT:
        if (dW > 0) {
            rect->x -= dW;
            rect->w += dW;
        } else {
            rect->y -= dH;
            rect->h += dH;
        }
        break;
    case PLAT_WMSZ_TOPRIGHT:
        if (dW > 0)
            rect->w += dW;
        else {
            rect->y -= dH;
            rect->h += dH;
        }
        break;
    case PLAT_WMSZ_BOTTOMLEFT:
        if (dW > 0) {
            rect->x -= dW;
            rect->w += dW;
        } else
            rect->h += dH;
        break;
    case PLAT_WMSZ_BOTTOMRIGHT:
        if (dW > 0)
            rect->w += dW;
        else
            rect->h += dH;
        break;
    default: break;
    }
}

// Window 0's tracking limits as client sizes: the smallest is a quarter of
// the game's shorter side at the game's aspect, the largest the game's aspect
// fitted into the screen. 0, or -1 when there are none.
static int TrackingClientLimits(const WindowRecord *rec, int32_t *minW, int32_t *minH, int32_t *maxW,
                                int32_t *maxH)
{
    if (gScreenSize.w <= 0 || gScreenSize.h <= 0)
        return -1;
    double a = GameAspect(rec->width, rec->height);
    // fh is the tallest client at the game's aspect that fits the screen. Example: a 1920x1080
    // screen and a 4:3 game give 1440, above 1080, so fh is 1080 and the largest width 1440.
    int32_t fh = (int32_t)(gScreenSize.w / a);
    if (gScreenSize.w / a > gScreenSize.h)
        fh = gScreenSize.h;
    // Example: a 640x480 game gives k = 120, so the smallest client is 160x120.
    int32_t k = (rec->width < rec->height ? rec->width : rec->height) / 4;
    *minW = (int32_t)(k * a);
    *minH = k;
    *maxW = (int32_t)(fh * a);
    *maxH = fh;
    return 0;
}

void OnGetMinMaxInfo(WindowRecord *rec, PlatMinMaxInfo *info)
{
    if (rec->index != 0 || !info || gFullscreen || gWindowMaximized)
        return;
    // No limits are given before a back buffer size exists.
    if (gBackBufferSize.w == 0 && gBackBufferSize.h == 0)
        return;
    int32_t extraW = 0, extraH = 0;
    GetWindowFrameSize(WindowHandleIndex(rec), &extraW, &extraH);
    if (extraW < 0 || extraH < 0)
        return;
    int32_t minW, minH, maxW, maxH;
    if (TrackingClientLimits(rec, &minW, &minH, &maxW, &maxH) < 0)
        return;
    double a = GameAspect(rec->width, rec->height);
    // The track sizes are the client limits plus the frame.
    int32_t k = minH, m = maxH;
    info->minTrackSize.x = (int)(k * a + extraW);
    info->minTrackSize.y = k + extraH;
    info->maxTrackSize.x = (int)(m * a + extraW);
    info->maxTrackSize.y = m + extraH;
    // Any size the user can drag to fits the back buffer.
    int32_t keepW = gBackBufferSize.w, keepH = gBackBufferSize.h;
    ReallocBackBuffer(info->maxTrackSize.x, info->maxTrackSize.y);
    // gBackBufferSize is put back after the reallocation, so the recorded size stays the current
    // one while the allocation fits the largest track size.
    gBackBufferSize = {keepW, keepH};
}

void ApplyWindowTrackingLimits(WindowRecord *rec)
{
    int win = WindowHandleIndex(rec);
    if (!rec || rec->index != 0 || win < 0)
        return;
    int32_t minW, minH, maxW, maxH;
    // Zeros clear the limits while fullscreen, maximised or when the screen size is unknown.
    if (gFullscreen || gWindowMaximized || TrackingClientLimits(rec, &minW, &minH, &maxW, &maxH) < 0) {
        PlatWindowSetMinMaxClientSize(win, 0, 0, 0, 0);
        return;
    }
    PlatWindowSetMinMaxClientSize(win, minW, minH, maxW, maxH);
}

// ---- Moving -----------------------------------------------------------------------------

void OnMove(WindowRecord *rec)
{
    if (rec->index != 0)
        return;
    int win = WindowHandleIndex(rec);
    int device = 0;
    PlatRect r;
    if (win >= 0 && PlatWindowGetRect(win, &r) == 0) {
        int m = PlatMonitorOfWindow(win);
        PlatMonitor mon;
        // Without monitor information the rectangle keeps the window's position with zero size, so
        // gScreenSize becomes 0x0 and TrackingClientLimits reports none; a monitor with an empty
        // name leaves gMonitorRect as it was.
        if (m < 0 || PlatMonitorGet(m, &mon) < 0) {
            gMonitorRect = {r.x, r.y, 0, 0};
        } else if (mon.name[0] != '\0') {
            gMonitorRect = {mon.rect.x, mon.rect.y, mon.rect.w, mon.rect.h};
            device = m;
        }
    }
    gScreenSize = {gMonitorRect.width, gMonitorRect.height};
    // On a move to another monitor the GPU device is asked to reset when windowed, and the
    // tracking limits follow the new screen size.
    if (device != gMonitorDeviceIndex) {
        gMonitorDeviceIndex = device;
        if (gGpuDrawing && !gFullscreen && !gWindowMaximized)
            gDeviceResetRequested = 1;
        ApplyWindowTrackingLimits(rec);
    }
}

// ---- Dropped files ----------------------------------------------------------------------

void OnDropFiles(uint64_t drop)
{
    // Holds the engine lock for the whole rebuild of gDroppedFiles.
    EngineLockGuard lock;
    ClearDroppedFiles();
    int n = PlatDropCount(drop);
    // A negative count means no files, and the list is capped at kMaxDroppedFiles, leaving further
    // names out.
    if (n < 0)
        n = 0;
    if (n > kMaxDroppedFiles)
        n = kMaxDroppedFiles;
    if (n > 0)
        gDroppedFiles.names = (char **)KtCalloc((size_t)n, sizeof(char *));
    if (gDroppedFiles.names) {
        for (int i = 0; i < n; i++) {
            char *buf = (char *)KtCalloc(1, kDroppedNameSize);
            if (!buf)
                break;
            gDroppedFiles.names[i] = buf;
            // count grows as each name is stored, so an allocation failure leaves a shorter list
            // that is still consistent.
            gDroppedFiles.count = (uint32_t)(i + 1);
            std::string name, native;
            PlatDropName(drop, i, &name);
            // Names are stored as CP932 within kDroppedNameSize bytes.
            BoundedCopyCp932(buf, kDroppedNameSize, name.c_str());
            // A folder, or a name whose attributes cannot be read, ends in "\".
            PlatStatInfo st;
            int isDir =
                PlatDropNativeName(drop, i, &native) < 0 || PlatStat(native.c_str(), &st) < 0 || st.isDir;
            size_t len = strlen(buf);
            // The backslash is added only if it and the terminator still fit.
            if (isDir && len + 1 < kDroppedNameSize) {
                buf[len] = '\\';
                buf[len + 1] = '\0';
            }
        }
    }
    // The drop is finished on every path, an empty or failed list included.
    PlatDropFinish(drop);
}

// ---- Closing -------------------------------------------------------------------------------

void OnCloseWindow(WindowRecord *rec)
{
    int win = WindowHandleIndex(rec);
    // The slot is marked gone and the window destroyed; the record itself stays, with hwnd 0 and
    // inactive.
    gWindowStates[rec->index] = WINDOW_STATE_NONE;
    if (win >= 0)
        PlatWindowDestroy(win);
    rec->hwnd = 0;
    rec->active = 0;
}

void OnDestroyWindow(WindowRecord *rec)
{
    // Window 0 removes its tray icon and shape bitmap through the hooks.
    if (rec->index == 0) {
        if (gWindowProcHooks.removeTrayIcon)
            gWindowProcHooks.removeTrayIcon();
        if (gWindowProcHooks.deleteRegionBitmap)
            gWindowProcHooks.deleteRegionBitmap();
    }
    // A window closed in CLOSE_MODE_WINDOW goes without quitting; any other mode posts quit.
    if (rec->closeMode == CLOSE_MODE_WINDOW)
        return;
    if (gWindowProcHooks.destroyMenuSet0)
        gWindowProcHooks.destroyMenuSet0();
    PlatPostQuit(0);
}

void CloseMainWindowForQuit(void)
{
    WindowRecord *rec = gWindows[0];
    int win = WindowHandleIndex(rec);
    // Without a live window 0 there is nothing to close, so quit is posted directly.
    if (!rec || win < 0 || !PlatWindowExists(win)) {
        PlatPostQuit(0);
        return;
    }
    // A mode other than CLOSE_MODE_WINDOW makes OnDestroyWindow post quit once the posted close
    // has destroyed the window.
    rec->closeMode = CLOSE_MODE_QUIT;
    // If the close cannot be posted, quit is posted directly.
    if (PlatPostMessage(win, PLAT_MSG_CLOSE, 0, 0) != 0)
        PlatPostQuit(0);
}

// ---- Dispatch ---------------------------------------------------------------------------------

static int Handled(int64_t *result)
{
    *result = 0;
    // Marks the message as processed, with result 0.
    return PLAT_PROC_HANDLED;
}

int HandleWindowMessage(WindowRecord *rec, const PlatMessage *msg, int64_t *result)
{
    uint64_t w = msg->wParam;
    int64_t l = msg->lParam;
    switch (msg->message) {
    case PLAT_MSG_ERASEBKGND: return IsWindowedPresentNow() ? Handled(result) : PLAT_PROC_DEFAULT;
    case PLAT_MSG_PAINT: RedrawWindowNow(rec); return PLAT_PROC_DEFAULT;
    case PLAT_MSG_MOVE: OnMove(rec); return PLAT_PROC_DEFAULT;
    // For sizing and min-max messages lParam carries a pointer to the structure that is adjusted
    // in place.
    case PLAT_MSG_SIZING: OnSizing(rec, w, (PlatRect *)(intptr_t)l); return PLAT_PROC_DEFAULT;
    case PLAT_MSG_GETMINMAXINFO:
        OnGetMinMaxInfo(rec, (PlatMinMaxInfo *)(intptr_t)l);
        return PLAT_PROC_DEFAULT;
    case PLAT_MSG_SIZE:
        // Platforms report the new size once, afterwards: window 0 takes its
        // position change first, as the system's own order has it.
        if (rec->index == 0)
            OnWindowPosChanged(rec);
        OnSize(rec);
        return PLAT_PROC_DEFAULT;
    case PLAT_MSG_WINDOWPOSCHANGED: OnWindowPosChanged(rec); return PLAT_PROC_DEFAULT;
    case PLAT_MSG_COMMAND: gWindowEvents.lastCommandId = PlatLoWord(w); return PLAT_PROC_DEFAULT;
    // OnSysCommand's 0 swallows the command; 1 lets default handling carry it out.
    case PLAT_MSG_SYSCOMMAND: return OnSysCommand(rec, w) ? PLAT_PROC_DEFAULT : Handled(result);
    case PLAT_MSG_ACTIVATE: OnActivate(rec, w); return PLAT_PROC_DEFAULT;
    case PLAT_MSG_ACTIVATEAPP: RedrawWindowNow(rec); return Handled(result);
    case PLAT_MSG_DISPLAYCHANGE: return PLAT_PROC_DEFAULT;
    case PLAT_MSG_DROPFILES: OnDropFiles(w); return PLAT_PROC_DEFAULT;
    case PLAT_MSG_TRAY: return OnTrayNotify(rec, w, l) ? Handled(result) : PLAT_PROC_DEFAULT;
    case PLAT_MSG_KEYDOWN:
        gWindowEvents.lastKey = (uint32_t)w;
        // Only key codes below 256 are noted as pressed, while lastKey keeps any code.
        if (w < 256)
            NoteKeyPressed((int)w);
        return PLAT_PROC_DEFAULT;
    case PLAT_MSG_SYSKEYDOWN:
        if (w < 256)
            NoteKeyPressed((int)w);
        // The keys in kVkF10 and kVkMenu are swallowed so default handling does not act on them.
        return (w == kVkF10 || w == kVkMenu) ? Handled(result) : PLAT_PROC_DEFAULT;
    // Movement only sets gMouseMoved to 0x80; no position is taken from the message.
    case PLAT_MSG_MOUSEMOVE: gMouseMoved = 0x80; return Handled(result);
    case PLAT_MSG_LBUTTONDOWN: OnLeftButtonDown(rec, l); return Handled(result);
    case PLAT_MSG_RBUTTONDOWN: OnButtonDown(KEY_MOUSE_RIGHT); return Handled(result);
    case PLAT_MSG_MBUTTONDOWN: OnButtonDown(KEY_MOUSE_MIDDLE); return Handled(result);
    // The wheel delta is the signed high word of wParam.
    case PLAT_MSG_MOUSEWHEEL: gWheelDelta = (int16_t)PlatSignedHi(w); return Handled(result);
    case PLAT_MSG_NCLBUTTONDOWN: OnCaptionPress(w); return PLAT_PROC_DEFAULT;
    case PLAT_MSG_NCLBUTTONUP:
    case PLAT_MSG_LBUTTONUP:
    // Any left release, in the client too, or the end of a move or size ends a caption pause.
    case PLAT_MSG_EXITSIZEMOVE: OnCaptionRelease(); return PLAT_PROC_DEFAULT;
    case PLAT_MSG_NCLBUTTONDBLCLK: return OnTitleDoubleClick(rec) ? Handled(result) : PLAT_PROC_DEFAULT;
    case PLAT_MSG_GESTURE:
        // A tap is a left click at the tap's position.
        if (gWindowProcHooks.decodeGesture && gWindowProcHooks.decodeGesture(w, l))
            OnLeftButtonDown(rec, l);
        return PLAT_PROC_DEFAULT;
    case PLAT_MSG_MCINOTIFY:
    case kMciNotifyAlt:
        if (gWindowProcHooks.onMciNotify)
            gWindowProcHooks.onMciNotify(w);
        return Handled(result);
    case kMovieGraphNotify:
        if (gWindowProcHooks.onMovieGraphEvent)
            gWindowProcHooks.onMovieGraphEvent();
        return PLAT_PROC_DEFAULT;
    // Close is always swallowed, as OnCloseWindow destroys the window itself.
    case PLAT_MSG_CLOSE: OnCloseWindow(rec); return Handled(result);
    case PLAT_MSG_DESTROY: OnDestroyWindow(rec); return PLAT_PROC_DEFAULT;
    default: return PLAT_PROC_DEFAULT;
    }
}

int EngineWindowProc(const PlatMessage *msg, int64_t *result, void *user)
{
    WindowRecord *rec = (WindowRecord *)user;
    if (!rec || !msg)
        return PLAT_PROC_DEFAULT;
    // gInWindowProc is 1 only while a message is being dispatched.
    gInWindowProc = 1;
    int r = HandleWindowMessage(rec, msg, result);
    gInWindowProc = 0;
    return r;
}

void ResetWindowProcState(void)
{
    // Hooks are cleared too, so afterwards every hook-based handler falls back to its default or
    // does nothing.
    memset(&gWindowEvents, 0, sizeof(gWindowEvents));
    memset(&gMaximizeState, 0, sizeof(gMaximizeState));
    gMonitorDeviceIndex = 0;
    ClearDroppedFiles();
    gDragRequest = {0, 0};
    memset(&gWindowProcHooks, 0, sizeof(gWindowProcHooks));
}
