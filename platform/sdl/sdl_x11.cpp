// What SDL2 does not give and X11 does: window shapes, the stacking order
// below other windows, and the places of other programs' windows, through
// Xlib on the display SDL opened. Under Wayland there is no protocol for any
// of them: the entries answer unsupported.
#include "platform/sdl/sdl_internal.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstring>

namespace {

struct X11Window {
    Display *display;
    Window window;
};

// The X display and window of an engine window; 0 when SDL runs on
// something else (or the window is gone).
int X11Of(int index, X11Window *out)
{
    SDL_Window *w = gSdlWindows[index].window;
    if (!w)
        return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    out->display = info.info.x11.display;
    out->window = info.info.x11.window;
    return 1;
}

// Any display SDL opened, for the calls about other programs' windows.
Display *AnyDisplay(void)
{
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++) {
        X11Window x;
        if (X11Of(i, &x))
            return x.display;
    }
    return nullptr;
}

// Windows may go away between two calls: an error about one of them is no
// failure, and SDL's own handler (which ends the program on some) is kept
// out of the way while the calls run.
int IgnoreError(Display *, XErrorEvent *) { return 0; }
struct ErrorsIgnored {
    Display *display;
    int (*previous)(Display *, XErrorEvent *);
    explicit ErrorsIgnored(Display *d) : display(d), previous(XSetErrorHandler(IgnoreError)) {}
    ~ErrorsIgnored()
    {
        XSync(display, False);
        XSetErrorHandler(previous);
    }
};

// A window manager that follows the EWMH is running.
int HasWindowManager(Display *d)
{
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    int found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                   &count, &after, &data) == Success &&
        count == 1;
    if (data)
        XFree(data);
    return found;
}

// Asks the window manager to restack (a client cannot restack its framed
// window itself).
void RequestRestack(Display *d, Window w, Window sibling, int detail)
{
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "_NET_RESTACK_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // from a pager: the manager does as asked
    ev.xclient.data.l[1] = (long)sibling;
    ev.xclient.data.l[2] = detail;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

int ZOrderMain(int index, int place, int other)
{
    X11Window x;
    if (!X11Of(index, &x))
        return PLAT_ERR_UNSUPPORTED;
    ErrorsIgnored guard(x.display);
    int managed = HasWindowManager(x.display);
    if (place == PLAT_Z_TOP) {
        if (managed)
            RequestRestack(x.display, x.window, None, Above);
        else
            XRaiseWindow(x.display, x.window);
    } else if (place == PLAT_Z_BOTTOM) {
        if (managed)
            RequestRestack(x.display, x.window, None, Below);
        else
            XLowerWindow(x.display, x.window);
    } else {
        X11Window o;
        if (other < 0 || other >= PLAT_WINDOW_COUNT || !X11Of(other, &o))
            return PLAT_ERR_ARG;
        if (managed) {
            RequestRestack(x.display, x.window, o.window, Below);
        } else {
            Window order[2] = {o.window, x.window};  // top first
            XRestackWindows(x.display, order, 2);
        }
    }
    return 0;
}

int RegionMain(int index, const PlatRect *rects, int count)
{
    X11Window x;
    if (!X11Of(index, &x))
        return PLAT_ERR_UNSUPPORTED;
    int event, error;
    if (!XShapeQueryExtension(x.display, &event, &error))
        return PLAT_ERR_UNSUPPORTED;
    ErrorsIgnored guard(x.display);
    if (count < 0) {
        XShapeCombineMask(x.display, x.window, ShapeBounding, 0, 0, None, ShapeSet);
        return 0;
    }
    std::vector<XRectangle> xr((size_t)count);
    for (int i = 0; i < count; i++)
        xr[(size_t)i] = XRectangle{(short)rects[i].x, (short)rects[i].y, (unsigned short)rects[i].w,
                                   (unsigned short)rects[i].h};
    XShapeCombineRectangles(x.display, x.window, ShapeBounding, 0, 0, xr.data(), count, ShapeSet, Unsorted);
    return 0;
}

// A window property of 32-bit items (windows, atoms).
std::vector<unsigned long> ListProperty(Display *d, Window w, const char *name, Atom type)
{
    std::vector<unsigned long> items;
    Atom got;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 65536, False, type, &got, &format, &count,
                           &after, &data) == Success &&
        data && format == 32)
        items.assign((unsigned long *)data, (unsigned long *)data + count);
    if (data)
        XFree(data);
    return items;
}

// Bytes of the window's title (_NET_WM_NAME, else WM_NAME).
int TitleLength(Display *d, Window w)
{
    Atom got;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False, utf8, &got, &format,
                           &count, &after, &data) == Success &&
        data && count > 0) {
        XFree(data);
        return (int)count;
    }
    if (data)
        XFree(data);
    char *name = nullptr;
    int n = XFetchName(d, w, &name) && name ? (int)strlen(name) : 0;
    if (name)
        XFree(name);
    return n;
}

int OwnWindow(Window w)
{
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++) {
        X11Window x;
        if (X11Of(i, &x) && x.window == w)
            return 1;
    }
    return 0;
}

int ListMain(std::vector<PlatOtherWindow> *out)
{
    out->clear();
    Display *d = AnyDisplay();
    if (!d)
        return PLAT_ERR_UNSUPPORTED;
    ErrorsIgnored guard(d);
    Window root = DefaultRootWindow(d);
    Atom desktopType = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    for (unsigned long id : ListProperty(d, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        Window w = (Window)id;
        XWindowAttributes a;
        if (OwnWindow(w) || !XGetWindowAttributes(d, w, &a))
            continue;
        PlatOtherWindow o{};
        o.id = id;
        o.shown = a.map_state == IsViewable;
        o.titleLength = TitleLength(d, w);
        for (unsigned long t : ListProperty(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM))
            if ((Atom)t == desktopType)
                o.desktop = 1;
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
        o.outer = PlatRect{x, y, a.width, a.height};
        out->push_back(o);
    }
    return 0;
}

int PlaceMain(const PlatOtherWindow *place)
{
    Display *d = AnyDisplay();
    if (!d)
        return PLAT_ERR_UNSUPPORTED;
    ErrorsIgnored guard(d);
    XMoveResizeWindow(d, (Window)place->id, place->outer.x, place->outer.y, (unsigned)place->outer.w,
                      (unsigned)place->outer.h);
    return 0;
}

}  // namespace

int SdlWindowSetZOrder(int index, int place, int other)
{
    int rc = PLAT_ERR_NO_WINDOW;
    // Another program's window is stacked by its owner.
    SdlOnMain([&] { rc = gSdlWindows[index].foreign ? 0 : ZOrderMain(index, place, other); });
    return rc;
}

int SdlWindowSetRegion(int index, const PlatRect *rects, int count)
{
    int rc = PLAT_ERR_NO_WINDOW;
    // Another program's window keeps its shape.
    SdlOnMain(
        [&] { rc = gSdlWindows[index].foreign ? PLAT_ERR_UNSUPPORTED : RegionMain(index, rects, count); });
    return rc;
}

int SdlWindowX11Id(int index, uint64_t *xid)
{
    if (index < 0 || index >= PLAT_WINDOW_COUNT || !xid)
        return PLAT_ERR_ARG;
    int rc = PLAT_ERR_UNSUPPORTED;
    SdlOnMain([&] {
        X11Window x;
        if (X11Of(index, &x)) {
            *xid = (uint64_t)x.window;
            rc = 0;
        }
    });
    return rc;
}

int SdlOtherWindowsList(std::vector<PlatOtherWindow> *out)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] { rc = ListMain(out); });
    return rc;
}

int SdlOtherWindowPlace(const PlatOtherWindow *place)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] { rc = PlaceMain(place); });
    return rc;
}

// Windows lent by another program (xscreensaver's). Their owner may destroy
// one at any moment (xscreensaver does as it ends the screen saver, while the
// engine is still shutting down): errors about them are no failure, where
// SDL's handler would end the program.
namespace {

uint64_t sDrawInto[PLAT_WINDOW_COUNT];
int (*sHandlerBeforeLending)(Display *, XErrorEvent *);
int sLendingFilterSet;

int LentWindowErrors(Display *d, XErrorEvent *e)
{
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++)
        if (gSdlWindows[i].foreign && e->resourceid == gSdlWindows[i].foreign)
            return 0;
    return sHandlerBeforeLending ? sHandlerBeforeLending(d, e) : 0;
}

int DrawIntoMain(int index, uint64_t foreign)
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0)
        return PLAT_ERR_UNSUPPORTED;
    // Asked on a connection of its own: no engine window may exist yet.
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return PLAT_ERR_UNSUPPORTED;
    int rc;
    {
        ErrorsIgnored guard(d);
        XWindowAttributes a;
        rc = XGetWindowAttributes(d, (Window)foreign, &a) ? 0 : PLAT_ERR;
    }
    XCloseDisplay(d);
    if (rc == 0)
        sDrawInto[index] = foreign;
    return rc;
}

}  // namespace

int SdlWindowDrawInto(int index, uint64_t foreign)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] { rc = DrawIntoMain(index, foreign); });
    return rc;
}

uint64_t SdlDrawnInto(int index) { return sDrawInto[index]; }

SDL_Window *SdlOpenForeignWindow(uint64_t foreign)
{
    if (!sLendingFilterSet) {
        sHandlerBeforeLending = XSetErrorHandler(LentWindowErrors);
        sLendingFilterSet = 1;
    }
    return SDL_CreateWindowFrom((const void *)(uintptr_t)foreign);
}
