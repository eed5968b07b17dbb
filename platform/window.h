// The engine's four windows (index 0..3): creation, show states, title,
// geometry, and the client surface the presentation draws into.
//
// Text arguments are code page 932. Every function returns 0 or a negative
// number unless it says otherwise; an index outside 0..3 or a window that
// does not exist gives PLAT_ERR_NO_WINDOW.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum { PLAT_WINDOW_COUNT = 4 };

enum {
    PLAT_OK = 0,
    PLAT_ERR = -1,
    PLAT_ERR_NO_WINDOW = -2,
    PLAT_ERR_ARG = -3,
    PLAT_ERR_UNSUPPORTED = -4,
};

struct PlatRect {
    int x, y, w, h;
};

// A 32-bit picture: bytes B, G, R, A per pixel, rows top to bottom, `stride`
// bytes from one row to the next.
struct PlatPicture {
    const uint8_t *pixels;
    int width, height;
    int stride;
};

// Window style flags.
enum {
    PLAT_WINDOW_RESIZABLE = 0x01,   // a sizing frame
    PLAT_WINDOW_BORDERLESS = 0x02,  // no caption and no frame (popup)
    PLAT_WINDOW_TOPMOST = 0x04,
    PLAT_WINDOW_TOOL = 0x08,      // no taskbar button
    PLAT_WINDOW_CENTERED = 0x10,  // centred on the primary work area (x, y ignored)
};

struct PlatWindowDesc {
    int index;          // 0..3
    const char *title;  // code page 932 (UTF-8 when handed to a backend)
    int clientWidth, clientHeight;
    int x, y;        // outer position on the screen unless centred
    uint32_t flags;  // PLAT_WINDOW_*
};

// Show states.
enum {
    PLAT_SHOW_HIDE = 0,
    PLAT_SHOW_NORMAL = 1,  // show and activate
    PLAT_SHOW_MINIMIZE = 2,
    PLAT_SHOW_MAXIMIZE = 3,
    PLAT_SHOW_RESTORE = 4,
    PLAT_SHOW_NOACTIVATE = 5,  // show without activating
};

struct PlatWindowInfo {
    int exists;
    int shown, minimized, maximized, active, fullscreen;
    int clientWidth, clientHeight;
    PlatRect outer;   // the whole window on the screen
    PlatRect client;  // the client area on the screen
    uint32_t flags;   // PLAT_WINDOW_*
};

// Frame extents: what the caption and border add around the client area.
struct PlatFrameExtents {
    int left, top, right, bottom;
};

// Fullscreen kinds for PlatWindowSetFullscreen.
enum {
    PLAT_FULLSCREEN_OFF = 0,
    PLAT_FULLSCREEN_DESKTOP = 1,    // a borderless window covering the monitor
    PLAT_FULLSCREEN_EXCLUSIVE = 2,  // switch the display mode
};
struct PlatDisplayMode;

// Places in the stacking order for PlatWindowSetZOrder.
enum { PLAT_Z_TOP = 0, PLAT_Z_BOTTOM = 1, PLAT_Z_BEHIND = 2 };

// Creates the window hidden. A window that already exists under the index is
// replaced quietly (its procedure gets no destroy message).
int PlatWindowCreate(const PlatWindowDesc *desc);
// Sends the destroy message to the window's procedure, then destroys it.
int PlatWindowDestroy(int index);
int PlatWindowExists(int index);         // 1 or 0
int PlatWindowShow(int index, int how);  // PLAT_SHOW_*
int PlatWindowGetInfo(int index, PlatWindowInfo *out);
int PlatWindowIsMinimized(int index);  // 1 or 0
int PlatWindowSetTitle(int index, const char *cp932);
int PlatWindowGetTitle(int index, std::string *cp932);
int PlatWindowGetClientSize(int index, int *w, int *h);
int PlatWindowSetClientSize(int index, int w, int h);
int PlatWindowGetRect(int index, PlatRect *outer);
int PlatWindowSetRect(int index, const PlatRect *outer);  // move and size the whole window
int PlatWindowSetPosition(int index, int x, int y);       // outer position
int PlatWindowGetFrameExtents(int index, PlatFrameExtents *out);
// The extents a window with these style flags would have (no window needed).
int PlatFrameExtentsForStyle(uint32_t flags, PlatFrameExtents *out);
int PlatWindowSetStyle(int index, uint32_t flags);
int PlatWindowSetOpacity(int index, int opacity);                                      // 0..256, 256 opaque
int PlatWindowSetMinMaxClientSize(int index, int minW, int minH, int maxW, int maxH);  // 0 = no limit
int PlatWindowRaise(int index);                                                 // to the front and focused
int PlatWindowSetFullscreen(int index, int kind, const PlatDisplayMode *mode);  // mode for EXCLUSIVE only
int PlatWindowAcceptDrops(int index, int on);
// Restacks the window without activating it: above the other windows,
// below them all, or right behind window `other` (PLAT_Z_BEHIND).
int PlatWindowSetZOrder(int index, int place, int other);
// Flashes the window's task bar entry `count` times, `intervalMs` apart
// (0: the desktop's own rate).
int PlatWindowFlash(int index, int count, int intervalMs);
// Shapes the window: only the union of the `count` rectangles (client
// coordinates) shows, none at all for count 0; count -1 (rects nullptr) gives
// the whole window back. PLAT_ERR_UNSUPPORTED where the desktop cannot shape
// windows (Wayland).
int PlatWindowSetRegion(int index, const PlatRect *rects, int count);
// The number of rectangles of the window's shape, -1 when it has none.
int PlatWindowRegionRects(int index);

// Other programs' top-level windows, whose places a display mode change may
// disturb. Where the desktop keeps no list of them (Wayland, X11 without a
// window manager) the list is empty.
struct PlatOtherWindow {
    uint64_t id;      // the desktop's handle
    int shown;        // mapped and visible
    int hung;         // did not answer in time
    int desktop;      // the desktop's own background window
    int titleLength;  // bytes of its title
    PlatRect outer;   // its place on the screen
};
int PlatOtherWindowsList(std::vector<PlatOtherWindow> *out);
// Gives a window the place of `place` (its id and outer rectangle).
int PlatOtherWindowPlace(const PlatOtherWindow *place);

// The client surface. Drawing goes into the window's client-sized surface and
// reaches the screen at PlatWindowPresent. Parts outside the surface are
// clipped. `src` nullptr means the whole picture.
int PlatWindowBlit(int index, const PlatPicture *pic, const PlatRect *src, int dstX, int dstY);
// Nearest-neighbour stretch of `src` (nullptr: whole picture) over `dst`.
int PlatWindowStretchBlit(int index, const PlatPicture *pic, const PlatRect *src, const PlatRect *dst);
// Fill `rect` (nullptr: the whole client area) with one BGRA colour.
int PlatWindowFillRect(int index, const PlatRect *rect, uint32_t bgra);
int PlatWindowFillBlack(int index);
// Puts the client surface on the screen. `frame` is the engine's frame
// counter; with KOTAVE_FRAMES=dir the surface is saved as dir/wN-FFFFFF.png.
int PlatWindowPresent(int index, uint32_t frame);
// Asks for a repaint: a paint message for the window follows from the queue
// (at most one is pending per window).
int PlatWindowInvalidate(int index);
