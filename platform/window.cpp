// The public window functions: argument checks, text conversion, the window
// table of the run report and the frame pictures, around the backend.
#include "platform/window.h"

#include "platform/backend.h"
#include "platform/overlay.h"
#include "platform/report.h"
#include "platform/text.h"

#include <cstring>
#include <string>
#include <vector>

// Every function below checks an index here, or through PlatWindowExists which calls it, before
// using it in the per-window arrays, so only 0 to PLAT_WINDOW_COUNT - 1 ever reaches them.
static int ValidIndex(int index) { return index >= 0 && index < PLAT_WINDOW_COUNT; }

// The code page 932 titles, kept here so that both backends answer alike.
static std::string sTitles[PLAT_WINDOW_COUNT];
// The last client size seen while not minimised (a minimised window's client
// area is empty), for the report.
static int sReportW[PLAT_WINDOW_COUNT], sReportH[PLAT_WINDOW_COUNT];
// The rectangles of each window's shape, -1 without one.
static int sRegionRects[PLAT_WINDOW_COUNT] = {-1, -1, -1, -1};

// Mirrors the window into the report's table.
static void NoteWindow(int index)
{
    // Returns without touching the report when the backend cannot give the window's state or the
    // window is gone, so the report keeps its last entry for that window.
    const PlatBackend *b = PlatCurrentBackend();
    PlatWindowInfo info;
    if (!b->windowGetInfo || b->windowGetInfo(index, &info) < 0 || !info.exists)
        return;
    // While minimised, the report keeps the last real size: a 640x480 window that is minimised is
    // still reported as 640x480, not as an empty client area.
    if (!info.minimized) {
        sReportW[index] = info.clientWidth;
        sReportH[index] = info.clientHeight;
    }
    std::string utf8;
    // Titles are stored in code page 932, but the report takes UTF-8, so each note converts the
    // title again.
    PlatCp932ToUtf8(sTitles[index].c_str(), &utf8);
    PlatReportWindow(index, utf8.c_str(), info.outer.x, info.outer.y, sReportW[index], sReportH[index],
                     info.shown, sRegionRects[index]);
}

int PlatWindowCreate(const PlatWindowDesc *desc)
{
    // The index is checked before the sizes, so a bad index gives PLAT_ERR_NO_WINDOW even when the
    // sizes are also bad.
    if (!desc || !ValidIndex(desc->index))
        return PLAT_ERR_NO_WINDOW;
    if (desc->clientWidth < 0 || desc->clientHeight < 0)
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->windowCreate)
        return PLAT_ERR_UNSUPPORTED;
    // Creating over a live window replaces it quietly: its procedure is not
    // told, as it is about to get the new one.
    if (PlatWindowExists(desc->index)) {
        // The backend is called directly rather than PlatWindowDestroy, so no PLAT_MSG_DESTROY is
        // sent; dropping the queued messages keeps the old window's messages from reaching the new
        // one.
        if (b->windowDestroy)
            b->windowDestroy(desc->index);
        PlatDropWindowMessages(desc->index);
    }
    const char *title = desc->title ? desc->title : "";
    std::string utf8;
    PlatCp932ToUtf8(title, &utf8);
    // The caller's description is copied so that only the copy's title points at the UTF-8 text;
    // utf8 has to outlive the backend call.
    PlatWindowDesc d = *desc;
    d.title = utf8.c_str();
    int rc = b->windowCreate(&d);
    if (rc < 0)
        return rc;
    // The title and the shape are recorded only after the backend succeeds; the new window starts
    // without a shape, hence -1.
    sTitles[desc->index] = title;
    sRegionRects[desc->index] = -1;
    NoteWindow(desc->index);
    return 0;
}

// Set while the destroy message of a window is being handled, so that a
// procedure destroying its window again does not recurse.
static int sDestroying[PLAT_WINDOW_COUNT];

int PlatWindowDestroy(int index)
{
    if (!PlatWindowExists(index))
        return PLAT_ERR_NO_WINDOW;
    // A second destroy of the same window, made while its PLAT_MSG_DESTROY is being handled,
    // returns 0 and does nothing more.
    if (sDestroying[index])
        return 0;
    const PlatBackend *b = PlatCurrentBackend();
    // The report is noted before destruction, because afterwards windowGetInfo no longer reports
    // the window as existing.
    NoteWindow(index);
    sDestroying[index] = 1;
    PlatSendMessage(index, PLAT_MSG_DESTROY, 0, 0);
    int rc = b->windowDestroy ? b->windowDestroy(index) : PLAT_ERR_UNSUPPORTED;
    sDestroying[index] = 0;
    // Messages still queued for the destroyed index are dropped, so none of them reaches a window
    // later created there.
    PlatDropWindowMessages(index);
    return rc;
}

int PlatWindowExists(int index)
{
    if (!ValidIndex(index))
        return 0;
    const PlatBackend *b = PlatCurrentBackend();
    PlatWindowInfo info;
    // A backend without windowGetInfo, or one that fails, makes every window count as absent, and
    // so every call that needs a window returns PLAT_ERR_NO_WINDOW.
    if (!b->windowGetInfo || b->windowGetInfo(index, &info) < 0)
        return 0;
    return info.exists ? 1 : 0;
}

int PlatWindowShow(int index, int how)
{
    if (!PlatWindowExists(index))
        return PLAT_ERR_NO_WINDOW;
    // Values outside PLAT_SHOW_HIDE through PLAT_SHOW_NOACTIVATE are refused before the backend is
    // called.
    if (how < PLAT_SHOW_HIDE || how > PLAT_SHOW_NOACTIVATE)
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->windowShow)
        return PLAT_ERR_UNSUPPORTED;
    int rc = b->windowShow(index, how);
    NoteWindow(index);
    return rc;
}

int PlatWindowGetInfo(int index, PlatWindowInfo *out)
{
    if (!out)
        return PLAT_ERR_ARG;
    *out = PlatWindowInfo{};
    if (!ValidIndex(index))
        return PLAT_ERR_NO_WINDOW;
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->windowGetInfo)
        return PLAT_ERR_UNSUPPORTED;
    int rc = b->windowGetInfo(index, out);
    if (rc < 0)
        return rc;
    // A backend may succeed for an index that has no window, so the exists flag decides the
    // result.
    return out->exists ? 0 : PLAT_ERR_NO_WINDOW;
}

int PlatWindowIsMinimized(int index)
{
    PlatWindowInfo info;
    return PlatWindowGetInfo(index, &info) == 0 && info.minimized ? 1 : 0;
}

int PlatWindowSetTitle(int index, const char *cp932)
{
    if (!PlatWindowExists(index))
        return PLAT_ERR_NO_WINDOW;
    const PlatBackend *b = PlatCurrentBackend();
    const char *title = cp932 ? cp932 : "";
    std::string utf8;
    PlatCp932ToUtf8(title, &utf8);
    int rc = b->windowSetTitle ? b->windowSetTitle(index, utf8.c_str()) : PLAT_ERR_UNSUPPORTED;
    if (rc < 0)
        return rc;
    sTitles[index] = title;
    NoteWindow(index);
    return 0;
}

int PlatWindowGetTitle(int index, std::string *cp932)
{
    if (!cp932)
        return PLAT_ERR_ARG;
    if (!PlatWindowExists(index))
        return PLAT_ERR_NO_WINDOW;
    *cp932 = sTitles[index];
    return 0;
}

int PlatWindowGetClientSize(int index, int *w, int *h)
{
    PlatWindowInfo info;
    int rc = PlatWindowGetInfo(index, &info);
    // The sizes are written even on failure, and are then the zeros set by PlatWindowGetInfo.
    if (w)
        *w = info.clientWidth;
    if (h)
        *h = info.clientHeight;
    return rc;
}

int PlatWindowSetClientSize(int index, int w, int h)
{
    if (!PlatWindowExists(index))
        return PLAT_ERR_NO_WINDOW;
    if (w < 0 || h < 0)
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    int rc = b->windowSetClientSize ? b->windowSetClientSize(index, w, h) : PLAT_ERR_UNSUPPORTED;
    NoteWindow(index);
    return rc;
}

int PlatWindowGetRect(int index, PlatRect *outer)
{
    if (!outer)
        return PLAT_ERR_ARG;
    PlatWindowInfo info;
    int rc = PlatWindowGetInfo(index, &info);
    *outer = info.outer;
    return rc;
}

int PlatWindowSetRect(int index, const PlatRect *outer)
{
    if (!outer)
        return PLAT_ERR_ARG;
    if (!PlatWindowExists(index))
        return PLAT_ERR_NO_WINDOW;
    const PlatBackend *b = PlatCurrentBackend();
    int rc = b->windowSetRect ? b->windowSetRect(index, outer) : PLAT_ERR_UNSUPPORTED;
    NoteWindow(index);
    return rc;
}

int PlatWindowSetPosition(int index, int x, int y)
{
    PlatRect r;
    // The outer rectangle is read and only its position changed, so the window keeps its outer
    // width and height.
    int rc = PlatWindowGetRect(index, &r);
    if (rc < 0)
        return rc;
    r.x = x;
    r.y = y;
    return PlatWindowSetRect(index, &r);
}

int PlatWindowGetFrameExtents(int index, PlatFrameExtents *out)
{
    if (!out)
        return PLAT_ERR_ARG;
    *out = PlatFrameExtents{};
    if (!PlatWindowExists(index))
        return PLAT_ERR_NO_WINDOW;
    const PlatBackend *b = PlatCurrentBackend();
    return b->windowGetFrameExtents ? b->windowGetFrameExtents(index, out) : PLAT_ERR_UNSUPPORTED;
}

int PlatFrameExtentsForStyle(uint32_t flags, PlatFrameExtents *out)
{
    if (!out)
        return PLAT_ERR_ARG;
    *out = PlatFrameExtents{};
    const PlatBackend *b = PlatCurrentBackend();
    return b->frameExtentsForStyle ? b->frameExtentsForStyle(flags, out) : PLAT_ERR_UNSUPPORTED;
}

// Expands to the whole rest of a function: it needs a variable named index in scope and returns
// from the function that uses it.
#define PLAT_WINDOW_CALL(fn, ...)                \
    if (!PlatWindowExists(index))                \
        return PLAT_ERR_NO_WINDOW;               \
    const PlatBackend *b = PlatCurrentBackend(); \
    return b->fn ? b->fn(index, __VA_ARGS__) : PLAT_ERR_UNSUPPORTED

int PlatWindowSetStyle(int index, uint32_t flags)
{
    if (!PlatWindowExists(index))
        return PLAT_ERR_NO_WINDOW;
    const PlatBackend *b = PlatCurrentBackend();
    int rc = b->windowSetStyle ? b->windowSetStyle(index, flags) : PLAT_ERR_UNSUPPORTED;
    NoteWindow(index);
    return rc;
}

int PlatWindowSetOpacity(int index, int opacity)
{
    // Opacity is clamped to 0..256 before the backend sees it: 300 becomes 256 and -5 becomes 0.
    if (opacity < 0)
        opacity = 0;
    if (opacity > 256)
        opacity = 256;
    PLAT_WINDOW_CALL(windowSetOpacity, opacity);
}

int PlatWindowSetMinMaxClientSize(int index, int minW, int minH, int maxW, int maxH)
{
    PLAT_WINDOW_CALL(windowSetMinMaxClientSize, minW, minH, maxW, maxH);
}

int PlatWindowRaise(int index)
{
    if (!PlatWindowExists(index))
        return PLAT_ERR_NO_WINDOW;
    const PlatBackend *b = PlatCurrentBackend();
    return b->windowRaise ? b->windowRaise(index) : PLAT_ERR_UNSUPPORTED;
}

int PlatWindowSetFullscreen(int index, int kind, const PlatDisplayMode *mode)
{
    if (kind < PLAT_FULLSCREEN_OFF || kind > PLAT_FULLSCREEN_EXCLUSIVE)
        return PLAT_ERR_ARG;
    if (kind == PLAT_FULLSCREEN_EXCLUSIVE && !mode)
        return PLAT_ERR_ARG;
    if (!PlatWindowExists(index))
        return PLAT_ERR_NO_WINDOW;
    const PlatBackend *b = PlatCurrentBackend();
    int rc = b->windowSetFullscreen ? b->windowSetFullscreen(index, kind, mode) : PLAT_ERR_UNSUPPORTED;
    NoteWindow(index);
    return rc;
}

int PlatWindowAcceptDrops(int index, int on) { PLAT_WINDOW_CALL(windowAcceptDrops, on ? 1 : 0); }

int PlatWindowSetZOrder(int index, int place, int other)
{
    // The other window has to exist only for PLAT_Z_BEHIND; with any other place, its value is
    // passed on unchecked.
    if (place < PLAT_Z_TOP || place > PLAT_Z_BEHIND || (place == PLAT_Z_BEHIND && !PlatWindowExists(other)))
        return PLAT_ERR_ARG;
    PLAT_WINDOW_CALL(windowSetZOrder, place, other);
}

int PlatWindowFlash(int index, int count, int intervalMs)
{
    if (count < 0 || intervalMs < 0)
        return PLAT_ERR_ARG;
    PLAT_WINDOW_CALL(windowFlash, count, intervalMs);
}

int PlatWindowSetRegion(int index, const PlatRect *rects, int count)
{
    // A count of -1 removes the shape and reaches the backend with no rectangles; 0 with null
    // rects is accepted.
    if (count < -1 || (count > 0 && !rects))
        return PLAT_ERR_ARG;
    if (!PlatWindowExists(index))
        return PLAT_ERR_NO_WINDOW;
    const PlatBackend *b = PlatCurrentBackend();
    int rc = b->windowSetRegion ? b->windowSetRegion(index, count < 0 ? nullptr : rects, count)
                                : PLAT_ERR_UNSUPPORTED;
    // The count is recorded only on success, so after a failed call the report still shows the
    // previous shape; a shape of 3 rectangles is reported as 3.
    if (rc == 0)
        sRegionRects[index] = count;
    NoteWindow(index);
    return rc;
}

// -1 is both the answer for a bad index and the answer for a window without a shape.
int PlatWindowRegionRects(int index) { return ValidIndex(index) ? sRegionRects[index] : -1; }

int PlatOtherWindowsList(std::vector<PlatOtherWindow> *out)
{
    if (!out)
        return PLAT_ERR_ARG;
    out->clear();
    const PlatBackend *b = PlatCurrentBackend();
    return b->otherWindowsList ? b->otherWindowsList(out) : PLAT_ERR_UNSUPPORTED;
}

int PlatOtherWindowPlace(const PlatOtherWindow *place)
{
    if (!place)
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    return b->otherWindowPlace ? b->otherWindowPlace(place) : PLAT_ERR_UNSUPPORTED;
}

static int ValidPicture(const PlatPicture *pic)
{
    // An empty picture (width or height 0) needs no pixels; otherwise each row must hold 4 bytes
    // per pixel, so a width of 100 needs a stride of at least 400.
    return pic && pic->width >= 0 && pic->height >= 0 &&
        (pic->width == 0 || pic->height == 0 || (pic->pixels && pic->stride >= pic->width * 4));
}

int PlatWindowBlit(int index, const PlatPicture *pic, const PlatRect *src, int dstX, int dstY)
{
    if (!ValidPicture(pic))
        return PLAT_ERR_ARG;
    PLAT_WINDOW_CALL(windowBlit, pic, src, dstX, dstY);
}

int PlatWindowStretchBlit(int index, const PlatPicture *pic, const PlatRect *src, const PlatRect *dst)
{
    if (!ValidPicture(pic) || !dst)
        return PLAT_ERR_ARG;
    PLAT_WINDOW_CALL(windowStretchBlit, pic, src, dst);
}

int PlatWindowFillRect(int index, const PlatRect *rect, uint32_t bgra)
{
    PLAT_WINDOW_CALL(windowFillRect, rect, bgra);
}

// Opaque black, passed with a null rectangle to PlatWindowFillRect.
int PlatWindowFillBlack(int index) { return PlatWindowFillRect(index, nullptr, 0xFF000000u); }

int PlatWindowPresent(int index, uint32_t frame)
{
    if (!PlatWindowExists(index))
        return PLAT_ERR_NO_WINDOW;
    const PlatBackend *b = PlatCurrentBackend();
    if (!b->windowPresent)
        return PLAT_ERR_UNSUPPORTED;
    // The frame is presented before any dump, and the dump never changes the result: a backend
    // without a readable surface still returns 0.
    int rc = b->windowPresent(index, frame);
    if (rc < 0)
        return rc;
    PlatPicture surface;
    if (!b->windowSurface || b->windowSurface(index, &surface) != 0)
        return 0;
    if (PlatOverlayDrawnCount(index) > 0 && surface.width > 0 && surface.height > 0) {
        // The dump shows what the screen shows: the overlays over the surface.
        std::vector<uint8_t> shown((size_t)surface.width * 4 * (size_t)surface.height);
        for (int y = 0; y < surface.height; y++)
            memcpy(shown.data() + (size_t)y * surface.width * 4, surface.pixels + (size_t)y * surface.stride,
                   (size_t)surface.width * 4);
        PlatOverlayComposite(index, shown.data(), surface.width, surface.height, surface.width * 4);
        PlatFramesSaveIfRequested(index, frame, shown.data(), surface.width, surface.height,
                                  surface.width * 4);
        return 0;
    }
    PlatFramesSaveIfRequested(index, frame, surface.pixels, surface.width, surface.height, surface.stride);
    return 0;
}

int PlatWindowInvalidate(int index)
{
    if (!PlatWindowExists(index))
        return PLAT_ERR_NO_WINDOW;
    const PlatBackend *b = PlatCurrentBackend();
    // Without a backend invalidate, a PLAT_MSG_PAINT is posted instead, so the window is still
    // asked to repaint.
    if (b->windowInvalidate)
        return b->windowInvalidate(index);
    return PlatPostMessage(index, PLAT_MSG_PAINT, 0, 0);
}
