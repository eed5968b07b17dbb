// Headless windows: geometry and show states kept in memory, a client
// surface that blits draw into, the pictures presented, and the messages a
// desktop would send when they change (size, move, activate, paint).
#include "platform/headless/headless.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <mutex>

#include "base/kt_assert.h"
#include "platform/overlay.h"

// Keeps each headless window's state in gHeadlessWindows, indexed by window number, with one mutex
// guarding it, the active window and the stacking list. Show, place, style and fullscreen calls
// change geometry in memory and post the size, move, activate and paint messages a desktop would
// send. Blit, stretch blit and fill write BGRA pixels into the client surface and record each call
// in a bounded log. Present swaps the surface with the presented picture, draws overlays onto that
// picture and brings the surface back to the frame just shown, so later draws build on it. After a
// present the surface may be lent to the presented picture, so each drawing call first takes it
// back with TakeSurfaceBack.
HeadlessWindow gHeadlessWindows[PLAT_WINDOW_COUNT];

// Guards the window array, sActiveWindow and sStack, and every public function here takes it.
// Because it is recursive, a thread that already holds it can lock it again.
static std::recursive_mutex sWindowsMutex;
// -1 while no window is active; Activate(-1) returns to this state.
static int sActiveWindow = -1;
// Holds every existing window once, including hidden ones. TOPMOST windows are not kept apart
// here; PlatHeadlessStackingOrder moves them to the front when it reports the order.
static std::vector<int> sStack;  // window indexes, top first

// Removes every occurrence of index and does nothing if it is absent.
static void Unstack(int index)
{
    sStack.erase(std::remove(sStack.begin(), sStack.end(), index), sStack.end());
}

// Unstacking first keeps each index in the list once. The position is clamped, so passing size()
// or more puts the window at the bottom. Example: {3,1,2} with StackAt(2,1) becomes {3,1} and then
// {3,2,1}.
static void StackAt(int index, size_t at)
{
    Unstack(index);
    sStack.insert(sStack.begin() + (long)std::min(at, sStack.size()), index);
}
// When the log reaches this length, LogBlit drops the oldest half, so trimming runs once every
// 2048 entries.
static const size_t kBlitLogMax = 4096;

// Bounds-checked before indexing, so it can be given -1 or the index of a destroyed window.
static int Exists(int index)
{
    return index >= 0 && index < PLAT_WINDOW_COUNT && gHeadlessWindows[index].exists;
}

// Borderless takes precedence over resizable; any other style gets the thin fixed frame. The
// return value is always 0.
int HeadlessFrameExtentsForStyle(uint32_t flags, PlatFrameExtents *out)
{
    if (flags & PLAT_WINDOW_BORDERLESS)
        *out = PlatFrameExtents{0, 0, 0, 0};
    else if (flags & PLAT_WINDOW_RESIZABLE)
        *out = PlatFrameExtents{8, 31, 8, 8};
    else
        *out = PlatFrameExtents{3, 26, 3, 3};
    return 0;
}

// A fullscreen window has no frame whatever its style flags, so its outer rectangle and client
// rectangle coincide.
static PlatFrameExtents ExtentsOf(const HeadlessWindow &w)
{
    PlatFrameExtents e;
    if (w.fullscreen)
        e = PlatFrameExtents{0, 0, 0, 0};
    else
        HeadlessFrameExtentsForStyle(w.flags, &e);
    return e;
}

// Widens the surface's written area by a rectangle inside the surface.
static void MarkDrawn(HeadlessWindow &w, int x0, int y0, int x1, int y1)
{
    // An empty rectangle leaves the drawn area as it was.
    if (x0 >= x1 || y0 >= y1)
        return;
    PlatRect &d = w.drawnSincePresent;
    // A zero-size area means nothing has been drawn since the present, so the new rectangle
    // replaces it instead of being merged. Example: {10,10,5,5} merged with (0,0)-(4,4) gives
    // (0,0)-(15,15), which is {0,0,15,15}.
    if (d.w > 0 && d.h > 0) {
        x0 = std::min(x0, d.x);
        y0 = std::min(y0, d.y);
        x1 = std::max(x1, d.x + d.w);
        y1 = std::max(y1, d.y + d.h);
    }
    d = PlatRect{x0, y0, x1 - x0, y1 - y0};
}

// The surface is 4 bytes per pixel, cleared to black with alpha 255. It is a fresh buffer, so any
// lending ends while the presented picture keeps the old frame. The whole area is marked drawn, so
// the next present copies all of it.
static void ResizeSurface(HeadlessWindow &w)
{
    size_t n = (size_t)w.clientW * (size_t)w.clientH;
    w.surfaceLent = 0;
    w.surface.assign(n * 4, 0);
    for (size_t i = 0; i < n; i++)
        w.surface[i * 4 + 3] = 0xFF;
    MarkDrawn(w, 0, 0, w.clientW, w.clientH);
}

// A surface lent to the presented picture gets its own copy of it, before
// anything writes it.
static void TakeSurfaceBack(HeadlessWindow &w)
{
    if (!w.surfaceLent)
        return;
    // Lending happens only when the presented picture has no overlay and the surface's size, and
    // this assert checks that.
    KT_ASSERT(!w.presentedHasOverlay && w.presented.size() == (size_t)w.clientW * (size_t)w.clientH * 4);
    w.surface.assign(w.presented.begin(), w.presented.end());
    w.surfaceLent = 0;
}

// n pixels copied with their alpha set to 255: a screen has no alpha.
static void CopyOpaqueRow(uint8_t *to, const uint8_t *from, int n)
{
    int x = 0;
#if defined(__SSE2__)
    // Sets the top byte of each 32-bit pixel, which is the alpha byte of a BGRA pixel on this
    // little-endian x86 path.
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    // Copies four pixels (16 bytes) per step with unaligned loads and stores. The 0 to 3 pixels
    // left over go through the scalar loop; for n = 7, four go here and three there.
    for (; x + 4 <= n; x += 4)
        _mm_storeu_si128((__m128i *)(to + (size_t)x * 4),
                         _mm_or_si128(_mm_loadu_si128((const __m128i *)(from + (size_t)x * 4)), alpha));
#endif
    for (; x < n; x++) {
        memcpy(to + (size_t)x * 4, from + (size_t)x * 4, 3);
        to[(size_t)x * 4 + 3] = 0xFF;
    }
}

static void LogBlit(HeadlessWindow &w, const HeadlessBlit &b)
{
    // Erasing half at once caps the log at 4096 entries without moving the vector on every push.
    if (w.blitLog.size() >= kBlitLogMax)
        w.blitLog.erase(w.blitLog.begin(), w.blitLog.begin() + kBlitLogMax / 2);
    w.blitLog.push_back(b);
}

// The active window changes: the old one hears it lost activation, the new
// one that it gained it.
static void Activate(int index)
{
    // Posts no messages when the active window does not change.
    if (sActiveWindow == index)
        return;
    int old = sActiveWindow;
    sActiveWindow = index;
    // Exists is false for -1 and for destroyed windows, so those get no message.
    if (Exists(old)) {
        gHeadlessWindows[old].active = 0;
        PlatPostMessage(old, PLAT_MSG_ACTIVATE, PLAT_WA_INACTIVE, 0);
    }
    if (Exists(index)) {
        gHeadlessWindows[index].active = 1;
        PlatPostMessage(index, PLAT_MSG_ACTIVATE, PLAT_WA_ACTIVE, 0);
    }
}

// Leaves no window active instead of choosing another, and only if index was the active one.
static void Deactivate(int index)
{
    if (sActiveWindow == index)
        Activate(-1);
}

// Moves and sizes the window (client size given), posting the size and move
// messages for what changed.
static void Place(int index, int x, int y, int clientW, int clientH, int sizeKind)
{
    HeadlessWindow &w = gHeadlessWindows[index];
    // The style does not change here, so one set of extents serves for both the old and the new
    // client origin.
    PlatFrameExtents e = ExtentsOf(w);
    int oldClientX = w.x + e.left, oldClientY = w.y + e.top;
    // Only a real size change rebuilds and clears the surface.
    int sizeChanged = clientW != w.clientW || clientH != w.clientH;
    w.x = x;
    w.y = y;
    if (sizeChanged) {
        w.clientW = clientW;
        w.clientH = clientH;
        ResizeSurface(w);
    }
    // A maximize also posts SIZE when the size is unchanged, so the kind of sizing is still
    // reported.
    if (sizeChanged || sizeKind != PLAT_SIZE_RESTORED)
        PlatPostMessage(index, PLAT_MSG_SIZE, (uint64_t)sizeKind, PlatMakeLParam(clientW, clientH));
    // MOVE compares client origins, not outer origins. Example: x going from 100 to 120 with a
    // left frame of 8 posts MOVE for client x 128.
    if (w.x + e.left != oldClientX || w.y + e.top != oldClientY)
        PlatPostMessage(index, PLAT_MSG_MOVE, 0, PlatMakeLParam(w.x + e.left, w.y + e.top));
}

// Records the placement only while the window is neither maximized nor fullscreen, so a restore
// returns to the last normal geometry.
static void SaveNormal(HeadlessWindow &w)
{
    if (w.maximized || w.fullscreen)
        return;
    w.normalX = w.x;
    w.normalY = w.y;
    w.normalW = w.clientW;
    w.normalH = w.clientH;
}

// Clears every window without posting messages or restoring a display mode.
void HeadlessWindowsReset(void)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++)
        gHeadlessWindows[i] = HeadlessWindow{};
    sActiveWindow = -1;
    sStack.clear();
}

int HeadlessWindowCreate(const PlatWindowDesc *desc)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    HeadlessWindow &w = gHeadlessWindows[desc->index];
    // Whatever the slot held before is discarded.
    w = HeadlessWindow{};
    w.exists = 1;
    w.title = desc->title ? desc->title : "";
    w.flags = desc->flags;
    w.clientW = desc->clientWidth;
    w.clientH = desc->clientHeight;
    w.opacity = 256;
    // 32512 is the arrow shape in the IDC numbering described in input.h.
    w.cursorShape = 32512;
    w.drawnInto = HeadlessDrawnInto(desc->index);
    if (desc->flags & PLAT_WINDOW_CENTERED) {
        PlatRect work = HeadlessPrimaryWorkArea();
        // Centres by client size, not outer size. Example: work area {0,0,1920,1080} with an
        // 800x600 client gives x 560, y 240.
        w.x = work.x + work.w / 2 - desc->clientWidth / 2;
        w.y = work.y + work.h / 2 - desc->clientHeight / 2;
    } else {
        w.x = desc->x;
        w.y = desc->y;
    }
    // Creation posts no messages.
    ResizeSurface(w);
    SaveNormal(w);
    // A new window goes to the top of the stack but is not activated.
    StackAt(desc->index, 0);
    return 0;
}

int HeadlessWindowDestroy(int index)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    // Clears the active window without posting the inactive message that Deactivate would send.
    if (sActiveWindow == index)
        sActiveWindow = -1;
    Unstack(index);
    // As a desktop does, the mode an exclusive fullscreen window set goes
    // with the window.
    if (gHeadlessWindows[index].fullscreen == PLAT_FULLSCREEN_EXCLUSIVE)
        HeadlessChangeMode(nullptr);
    gHeadlessWindows[index] = HeadlessWindow{};
    return 0;
}

int HeadlessWindowSetMenuBar(int index, const PlatMenuItem *items, int count)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    HeadlessWindow &w = gHeadlessWindows[index];
    // A null items pointer means no menu bar; the menu copy still runs.
    w.hasMenuBar = items != nullptr;
    HeadlessCopyMenu(items, count, &w.menuBar);
    return 0;
}

int HeadlessWindowShow(int index, int how)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    HeadlessWindow &w = gHeadlessWindows[index];
    // The previous shown and minimized states decide the paint message at the end.
    int wasShown = w.shown;
    int wasMinimized = w.minimized;
    switch (how) {
    // Hiding returns before the paint step and keeps the minimized and maximized flags.
    case PLAT_SHOW_HIDE:
        w.shown = 0;
        Deactivate(index);
        return 0;
    case PLAT_SHOW_NORMAL:
    case PLAT_SHOW_NOACTIVATE:
        w.shown = 1;
        // NOACTIVATE, or a window that is still minimized, becomes shown without activation;
        // NORMAL does not restore a minimized window.
        if (how == PLAT_SHOW_NORMAL && !w.minimized)
            Activate(index);
        break;
    // Minimizing returns before the paint step and posts its SIZE message with lParam 0.
    case PLAT_SHOW_MINIMIZE:
        w.shown = 1;
        if (!w.minimized) {
            w.minimized = 1;
            Deactivate(index);
            PlatPostMessage(index, PLAT_MSG_SIZE, PLAT_SIZE_MINIMIZED, 0);
        }
        return 0;
    case PLAT_SHOW_MAXIMIZE: {
        w.shown = 1;
        w.minimized = 0;
        // Fills the work area minus the frame. Example: a 1920x1040 work area with left and right
        // 8, top 31 and bottom 8 gives a 1904x1001 client.
        if (!w.maximized && !w.fullscreen) {
            SaveNormal(w);
            w.maximized = 1;
            PlatRect work = HeadlessPrimaryWorkArea();
            PlatFrameExtents e = ExtentsOf(w);
            Place(index, work.x, work.y, std::max(0, work.w - e.left - e.right),
                  std::max(0, work.h - e.top - e.bottom), PLAT_SIZE_MAXIMIZED);
        } else if (wasMinimized) {
            PlatPostMessage(index, PLAT_MSG_SIZE, w.maximized ? PLAT_SIZE_MAXIMIZED : PLAT_SIZE_RESTORED,
                            PlatMakeLParam(w.clientW, w.clientH));
        }
        Activate(index);
        break;
    }
    case PLAT_SHOW_RESTORE:
        w.shown = 1;
        // The maximized flag survives minimizing, so the window comes back maximized if it was.
        if (w.minimized) {
            // From the task bar a minimised window comes back as it was.
            w.minimized = 0;
            PlatPostMessage(index, PLAT_MSG_SIZE, w.maximized ? PLAT_SIZE_MAXIMIZED : PLAT_SIZE_RESTORED,
                            PlatMakeLParam(w.clientW, w.clientH));
        } else if (w.maximized) {
            w.maximized = 0;
            Place(index, w.normalX, w.normalY, w.normalW, w.normalH, PLAT_SIZE_RESTORED);
            if (w.clientW == w.normalW && w.clientH == w.normalH)
                PlatPostMessage(index, PLAT_MSG_SIZE, PLAT_SIZE_RESTORED,
                                PlatMakeLParam(w.clientW, w.clientH));
        }
        Activate(index);
        break;
    default: return PLAT_ERR_ARG;
    }
    // A paint follows when the window becomes visible or leaves the minimized state; hide and
    // minimize have already returned.
    if (!wasShown || wasMinimized)
        PlatPostMessage(index, PLAT_MSG_PAINT, 0, 0);
    return 0;
}

int HeadlessWindowGetInfo(int index, PlatWindowInfo *out)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    *out = PlatWindowInfo{};
    // A missing window is not an error here; callers read exists in the result.
    if (!Exists(index))
        return 0;  // exists stays 0
    const HeadlessWindow &w = gHeadlessWindows[index];
    PlatFrameExtents e = ExtentsOf(w);
    out->exists = 1;
    out->shown = w.shown;
    out->minimized = w.minimized;
    out->maximized = w.maximized;
    out->active = w.active;
    out->fullscreen = w.fullscreen;
    // A minimized window reports a 0x0 client area but keeps its full outer size.
    out->clientWidth = w.minimized ? 0 : w.clientW;
    out->clientHeight = w.minimized ? 0 : w.clientH;
    out->outer = PlatRect{w.x, w.y, w.clientW + e.left + e.right, w.clientH + e.top + e.bottom};
    out->client = PlatRect{w.x + e.left, w.y + e.top, out->clientWidth, out->clientHeight};
    out->flags = w.flags;
    return 0;
}

int HeadlessWindowSetTitle(int index, const char *utf8)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    gHeadlessWindows[index].title = utf8 ? utf8 : "";
    return 0;
}

int HeadlessWindowSetClientSize(int index, int cw, int ch)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    HeadlessWindow &w = gHeadlessWindows[index];
    // Keeps the outer origin, and stores the new size as normal unless the window is maximized or
    // fullscreen.
    Place(index, w.x, w.y, cw, ch, w.maximized ? PLAT_SIZE_MAXIMIZED : PLAT_SIZE_RESTORED);
    SaveNormal(w);
    return 0;
}

int HeadlessWindowSetRect(int index, const PlatRect *outer)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    HeadlessWindow &w = gHeadlessWindows[index];
    PlatFrameExtents e = ExtentsOf(w);
    // Example: outer width 816 with left and right frames of 8 gives client width 800; a rectangle
    // smaller than the frame gives 0.
    int cw = std::max(0, outer->w - e.left - e.right);
    int ch = std::max(0, outer->h - e.top - e.bottom);
    Place(index, outer->x, outer->y, cw, ch, w.maximized ? PLAT_SIZE_MAXIMIZED : PLAT_SIZE_RESTORED);
    SaveNormal(w);
    return 0;
}

int HeadlessWindowGetFrameExtents(int index, PlatFrameExtents *out)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    *out = ExtentsOf(gHeadlessWindows[index]);
    return 0;
}

int HeadlessWindowSetStyle(int index, uint32_t flags)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    // The client area keeps its size and place; the frame grows around it.
    HeadlessWindow &w = gHeadlessWindows[index];
    PlatFrameExtents before = ExtentsOf(w);
    w.flags = flags;
    PlatFrameExtents after = ExtentsOf(w);
    // Example: going from borderless to a frame with left 8 and top 31 moves x back by 8 and y
    // back by 31, so the client area stays put. Fullscreen windows have zero extents either way,
    // so they do not move. No messages are posted.
    w.x += before.left - after.left;
    w.y += before.top - after.top;
    SaveNormal(w);
    return 0;
}

int HeadlessWindowSetOpacity(int index, int opacity)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    gHeadlessWindows[index].opacity = opacity;
    return 0;
}

int HeadlessWindowSetMinMaxClientSize(int index, int minW, int minH, int maxW, int maxH)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    HeadlessWindow &w = gHeadlessWindows[index];
    w.minW = minW;
    w.minH = minH;
    w.maxW = maxW;
    w.maxH = maxH;
    return 0;
}

int HeadlessWindowRaise(int index)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    // A hidden or minimized window is restacked without being activated.
    if (gHeadlessWindows[index].shown && !gHeadlessWindows[index].minimized)
        Activate(index);
    StackAt(index, 0);
    return 0;
}

int HeadlessWindowSetFullscreen(int index, int kind, const PlatDisplayMode *mode)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    HeadlessWindow &w = gHeadlessWindows[index];
    static const char *const kKinds[] = {"off", "desktop", "exclusive"};
    if (kind == PLAT_FULLSCREEN_EXCLUSIVE)
        HeadlessLogCall("fullscreen %d exclusive %dx%d", index, mode->width, mode->height);
    else
        HeadlessLogCall("fullscreen %d %s", index, kKinds[kind == PLAT_FULLSCREEN_DESKTOP]);
    // The mode is switched before any window state changes, so a failure leaves the window
    // untouched.
    if (kind == PLAT_FULLSCREEN_EXCLUSIVE && HeadlessChangeMode(mode) < 0)
        return PLAT_ERR;
    // Turning fullscreen off goes back to the saved normal geometry; the maximized flag was
    // cleared on entry, so the window comes back unmaximized.
    if (kind == PLAT_FULLSCREEN_OFF) {
        if (!w.fullscreen)
            return 0;
        if (w.fullscreen == PLAT_FULLSCREEN_EXCLUSIVE)
            HeadlessChangeMode(nullptr);
        w.fullscreen = 0;
        Place(index, w.normalX, w.normalY, w.normalW, w.normalH, PLAT_SIZE_RESTORED);
        return 0;
    }
    // Does nothing if the window is already fullscreen or maximized, so the normal placement saved
    // before that is kept.
    SaveNormal(w);
    // Moving from exclusive to desktop fullscreen puts back the display mode.
    if (w.fullscreen == PLAT_FULLSCREEN_EXCLUSIVE && kind == PLAT_FULLSCREEN_DESKTOP)
        HeadlessChangeMode(nullptr);
    w.maximized = 0;
    w.fullscreen = kind;
    PlatFrameExtents e;
    // Uses the style extents rather than ExtentsOf, which would be zero for a window already
    // fullscreen. The monitor is the one under the centre of the framed client area.
    HeadlessFrameExtentsForStyle(w.flags, &e);
    PlatRect m = HeadlessMonitorRectAt(w.x + e.left + w.clientW / 2, w.y + e.top + w.clientH / 2);
    int cw = m.w, ch = m.h;
    // Exclusive fullscreen takes the mode's size at the monitor's origin; desktop fullscreen takes
    // the monitor's size.
    if (kind == PLAT_FULLSCREEN_EXCLUSIVE) {
        cw = mode->width;
        ch = mode->height;
    }
    // Fullscreen is reported with the restored size kind.
    Place(index, m.x, m.y, cw, ch, PLAT_SIZE_RESTORED);
    return 0;
}

int HeadlessWindowAcceptDrops(int index, int on)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    gHeadlessWindows[index].acceptDrops = on;
    return 0;
}

int HeadlessWindowSetZOrder(int index, int place, int other)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    static const char *const kPlaces[] = {"top", "bottom", "behind"};
    if (place == PLAT_Z_BEHIND)
        HeadlessLogCall("zorder %d behind %d", index, other);
    else
        HeadlessLogCall("zorder %d %s", index, kPlaces[place]);
    if (place == PLAT_Z_TOP) {
        StackAt(index, 0);
    } else if (place == PLAT_Z_BOTTOM) {
        // Passing size() puts the window at the bottom, because StackAt clamps the position.
        StackAt(index, sStack.size());
    } else {
        if (!Exists(other) || other == index)
            return PLAT_ERR_ARG;
        // Removing the window first means the position of other is counted without it.
        Unstack(index);
        // If other is not in the list, find returns end and at equals size(), so the window goes
        // to the bottom. Example: {5,7,9} with 5 behind 9 becomes {7,9}, at = 1, and then {7,9,5}.
        size_t at = (size_t)(std::find(sStack.begin(), sStack.end(), other) - sStack.begin());
        StackAt(index, at + 1);
    }
    return 0;
}

void PlatHeadlessStackingOrder(std::vector<int> *out)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    out->clear();
    // The first pass collects TOPMOST windows and the second the rest, each keeping its order from
    // sStack. Hidden windows are included.
    for (int pass = 0; pass < 2; pass++)
        for (int i : sStack)
            if (((gHeadlessWindows[i].flags & PLAT_WINDOW_TOPMOST) != 0) == (pass == 0))
                out->push_back(i);
}

int HeadlessWindowFlash(int index, int count, int intervalMs)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    // Only logged; no window state changes.
    HeadlessLogCall("flash %d %d %d", index, count, intervalMs);
    return 0;
}

int HeadlessWindowSetRegion(int index, const PlatRect *rects, int count)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    HeadlessLogCall("region %d %d", index, count);
    HeadlessWindow &w = gHeadlessWindows[index];
    // A negative count clears the region. A count of 0 sets an empty region, and rects is not read
    // for a count of 0 or less.
    w.hasRegion = count >= 0;
    w.region.assign(rects, rects + (count > 0 ? count : 0));
    return 0;
}

// Clips a source rectangle to the picture and the destination to the
// surface, moving both together. 0 when nothing is left.
static int Clip(const PlatPicture *pic, PlatRect *src, int *dstX, int *dstY, int surfW, int surfH)
{
    // Works in 64 bits, so adding offsets and sizes cannot overflow int.
    int64_t sx = src->x, sy = src->y, w = src->w, h = src->h, dx = *dstX, dy = *dstY;
    // Example: source x -5, width 20, destination x 10 becomes source x 0, width 15, destination x
    // 15.
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    // Trims the source to the picture's right and bottom edges before the destination is clipped.
    w = std::min<int64_t>(w, pic->width - sx);
    h = std::min<int64_t>(h, pic->height - sy);
    // A negative destination moves the source start right by the same amount.
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    w = std::min<int64_t>(w, surfW - dx);
    h = std::min<int64_t>(h, surfH - dy);
    if (w <= 0 || h <= 0)
        return 0;
    *src = PlatRect{(int)sx, (int)sy, (int)w, (int)h};
    *dstX = (int)dx;
    *dstY = (int)dy;
    return 1;
}

int HeadlessWindowBlit(int index, const PlatPicture *pic, const PlatRect *src, int dstX, int dstY)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    HeadlessWindow &w = gHeadlessWindows[index];
    // A null src means the whole picture.
    PlatRect s = src ? *src : PlatRect{0, 0, pic->width, pic->height};
    // The log gets the request before clipping, so even calls that draw nothing are recorded.
    LogBlit(w, HeadlessBlit{HEADLESS_BLIT, s, PlatRect{dstX, dstY, s.w, s.h}, 0});
    if (!Clip(pic, &s, &dstX, &dstY, w.clientW, w.clientH))
        return 0;
    // Taken back only once something will actually be written.
    TakeSurfaceBack(w);
    for (int y = 0; y < s.h; y++) {
        // Source rows step by the picture's stride, while surface rows are packed at clientW * 4
        // bytes.
        const uint8_t *from = pic->pixels + (size_t)(s.y + y) * (size_t)pic->stride + (size_t)s.x * 4;
        uint8_t *to = w.surface.data() + ((size_t)(dstY + y) * (size_t)w.clientW + (size_t)dstX) * 4;
        CopyOpaqueRow(to, from, s.w);
    }
    MarkDrawn(w, dstX, dstY, dstX + s.w, dstY + s.h);
    return 0;
}

int HeadlessWindowStretchBlit(int index, const PlatPicture *pic, const PlatRect *src, const PlatRect *dst)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    HeadlessWindow &w = gHeadlessWindows[index];
    PlatRect s = src ? *src : PlatRect{0, 0, pic->width, pic->height};
    // The log gets the unclipped request, including empty ones.
    LogBlit(w, HeadlessBlit{HEADLESS_STRETCH, s, *dst, 0});
    if (s.w <= 0 || s.h <= 0 || dst->w <= 0 || dst->h <= 0)
        return 0;
    // The destination is clipped to the surface in 64 bits, so y + h cannot overflow.
    int y0 = std::max(0, dst->y), y1 = (int)std::min<int64_t>(w.clientH, (int64_t)dst->y + dst->h);
    int x0 = std::max(0, dst->x), x1 = (int)std::min<int64_t>(w.clientW, (int64_t)dst->x + dst->w);
    TakeSurfaceBack(w);
    // Marks the whole clipped destination, including pixels skipped below because they fall
    // outside the picture.
    MarkDrawn(w, x0, y0, x1, y1);
    for (int y = y0; y < y1; y++) {
        // Nearest-neighbour sampling with truncating division. Example: s.h 100 over a 200-row
        // destination maps row offset 3 to source row s.y + 1.
        int64_t sy = s.y + (int64_t)(y - dst->y) * s.h / dst->h;
        // Rows or columns outside the picture are skipped and keep the surface's existing pixels.
        if (sy < 0 || sy >= pic->height)
            continue;
        uint8_t *to = w.surface.data() + (size_t)y * (size_t)w.clientW * 4;
        for (int x = x0; x < x1; x++) {
            int64_t sx = s.x + (int64_t)(x - dst->x) * s.w / dst->w;
            if (sx < 0 || sx >= pic->width)
                continue;
            const uint8_t *from = pic->pixels + (size_t)sy * (size_t)pic->stride + (size_t)sx * 4;
            memcpy(to + (size_t)x * 4, from, 3);
            to[(size_t)x * 4 + 3] = 0xFF;
        }
    }
    return 0;
}

int HeadlessWindowFillRect(int index, const PlatRect *rect, uint32_t bgra)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    HeadlessWindow &w = gHeadlessWindows[index];
    // A null rect fills the whole client area.
    PlatRect r = rect ? *rect : PlatRect{0, 0, w.clientW, w.clientH};
    LogBlit(w, HeadlessBlit{HEADLESS_FILL, PlatRect{0, 0, 0, 0}, r, bgra});
    int y0 = std::max(0, r.y), y1 = (int)std::min<int64_t>(w.clientH, (int64_t)r.y + r.h);
    int x0 = std::max(0, r.x), x1 = (int)std::min<int64_t>(w.clientW, (int64_t)r.x + r.w);
    // The low byte of bgra is stored first, so bytes go B, G, R. The top byte is replaced by alpha
    // 255; for example 0x00FF8040 is stored as 40 80 FF FF.
    uint8_t px[4] = {(uint8_t)bgra, (uint8_t)(bgra >> 8), (uint8_t)(bgra >> 16), 0xFF};
    TakeSurfaceBack(w);
    // An empty clipped rectangle marks nothing, and the loops then do not run.
    MarkDrawn(w, x0, y0, x1, y1);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            memcpy(w.surface.data() + ((size_t)y * (size_t)w.clientW + (size_t)x) * 4, px, 4);
    return 0;
}

int HeadlessWindowPresent(int index, uint32_t frame)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    HeadlessWindow &w = gHeadlessWindows[index];
    // The surface becomes the presented picture and the last presented one
    // the surface. That one is the surface as it was at the last present
    // unless the overlays were drawn into it or the size changed since, so
    // only what was drawn in between is copied back; else all of it. With
    // no earlier picture of this size (the first present: a window's first
    // frame), the surface is lent to the presented picture instead, and
    // copied when it is next drawn into: the first frame does not wait for
    // a new buffer's pages.
    TakeSurfaceBack(w);
    // "same" means the outgoing presented buffer still holds the surface exactly as it was at the
    // last present, so copying back only the drawn area is enough.
    int same = w.presented.size() == w.surface.size() && !w.presentedHasOverlay;
    w.presented.swap(w.surface);
    const PlatRect d = w.drawnSincePresent;
    // Lend only when there is no reusable earlier picture and no overlay would be drawn on this
    // one.
    if (!same && PlatOverlayDrawnCount(index) == 0) {
        w.surfaceLent = 1;
    } else if (!same) {
        w.surface = w.presented;
    } else if (d.w > 0 && d.h > 0) {
        for (int y = d.y; y < d.y + d.h; y++) {
            size_t at = ((size_t)y * (size_t)w.clientW + (size_t)d.x) * 4;
            memcpy(w.surface.data() + at, w.presented.data() + at, (size_t)d.w * 4);
        }
    }
    // Drawing since this present starts from an empty area.
    w.drawnSincePresent = PlatRect{0, 0, 0, 0};
    // A lent surface is the presented picture: nothing is drawn over it (an
    // overlay shown since the check above shows from the next present on).
    w.presentedHasOverlay = !w.surfaceLent &&
        PlatOverlayComposite(index, w.presented.data(), w.clientW, w.clientH, w.clientW * 4) > 0;
    // Records the size the picture was presented at, since the client size can change before the
    // next present.
    w.presentedW = w.clientW;
    w.presentedH = w.clientH;
    w.presentedFrame = frame;
    w.presentCount++;
    return 0;
}

int HeadlessWindowSurface(int index, PlatPicture *out)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    if (!Exists(index))
        return PLAT_ERR_NO_WINDOW;
    const HeadlessWindow &w = gHeadlessWindows[index];
    // While lent, the presented picture holds the surface's pixels. The returned picture points
    // into the window's own buffer.
    const std::vector<uint8_t> &pixels = w.surfaceLent ? w.presented : w.surface;
    *out = PlatPicture{pixels.data(), w.clientW, w.clientH, w.clientW * 4};
    return 0;
}

int HeadlessCursorSetSystem(int index, int shape)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    // Only the shape number is stored.
    gHeadlessWindows[index].cursorShape = shape;
    return 0;
}

int HeadlessCursorSetPicture(int index, const PlatPicture *pic, int hotX, int hotY)
{
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    HeadlessWindow &w = gHeadlessWindows[index];
    // -2 marks a picture cursor, the same value input.cpp reports for a picture shape.
    w.cursorShape = -2;  // a picture cursor
    w.cursorPicture.clear();
    // Copies rows without the stride padding, into a packed buffer of width * 4 bytes per row.
    for (int y = 0; y < pic->height; y++) {
        const uint8_t *row = pic->pixels + (size_t)y * (size_t)pic->stride;
        w.cursorPicture.insert(w.cursorPicture.end(), row, row + (size_t)pic->width * 4);
    }
    w.cursorPictureW = pic->width;
    w.cursorHotX = hotX;
    w.cursorHotY = hotY;
    return 0;
}

int PlatHeadlessGetWindow(int index, HeadlessWindow *out)
{
    if (!out || index < 0 || index >= PLAT_WINDOW_COUNT)
        return PLAT_ERR_NO_WINDOW;
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    *out = gHeadlessWindows[index];
    // A lent surface is copied into the result, so the caller always gets a full surface with
    // surfaceLent 0.
    if (out->surfaceLent) {
        out->surface = out->presented;
        out->surfaceLent = 0;
    }
    return gHeadlessWindows[index].exists ? 0 : PLAT_ERR_NO_WINDOW;
}

void PlatHeadlessClearBlitLog(int index)
{
    if (index < 0 || index >= PLAT_WINDOW_COUNT)
        return;
    std::lock_guard<std::recursive_mutex> g(sWindowsMutex);
    // Clears the log of any slot, whether or not a window exists there.
    gHeadlessWindows[index].blitLog.clear();
}
