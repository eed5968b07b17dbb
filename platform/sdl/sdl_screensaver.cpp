// The screen saver's preview on X11: a child window of another program's
// window (the number xscreensaver or a settings dialog gives), drawn with
// Xlib on a display connection of its own, so SDL's windows are untouched.
// Where the display is not X11 (Wayland) there is no such window to draw in.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <vector>

#include "platform/preview.h"
#include "platform/sdl/sdl_internal.h"

namespace {

Display *sDisplay;
Window sPreview;
int sWidth, sHeight;
int sXError;  // set by the handler while a call on a foreign window runs

int TrapError(Display *, XErrorEvent *)
{
    sXError = 1;
    return 0;
}

// A 32-bit true-colour visual with red, green and blue in the bytes of a
// little-endian BGRA pixel takes the picture's rows as they are.
bool TakesBgra(const XImage *image)
{
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
        image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
}

void Close(void)
{
    if (sDisplay)
        XCloseDisplay(sDisplay);
    sDisplay = nullptr;
    sPreview = 0;
}

}  // namespace

int SdlPreviewCreate(uint64_t parent)
{
    Close();
    sDisplay = XOpenDisplay(nullptr);
    if (!sDisplay)
        return PLAT_ERR;
    XSetErrorHandler(TrapError);
    sXError = 0;
    XWindowAttributes a;
    if (!XGetWindowAttributes(sDisplay, (Window)parent, &a) || sXError) {
        Close();
        return PLAT_ERR;
    }
    sWidth = a.width;
    sHeight = a.height;
    sPreview = XCreateSimpleWindow(sDisplay, (Window)parent, 0, 0, (unsigned)a.width, (unsigned)a.height, 0,
                                   0, BlackPixel(sDisplay, DefaultScreen(sDisplay)));
    XSelectInput(sDisplay, sPreview, ExposureMask | StructureNotifyMask);
    XMapWindow(sDisplay, sPreview);
    XSync(sDisplay, False);
    if (sXError) {
        Close();
        return PLAT_ERR;
    }
    return 0;
}

int SdlPreviewDraw(const PlatPicture *pic)
{
    if (!sDisplay || !sPreview)
        return PLAT_ERR;
    XClearWindow(sDisplay, sPreview);
    if (pic) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(sDisplay, sPreview, &a))
            return PLAT_ERR;
        int w = pic->width, h = pic->height;
        std::vector<char> bytes((size_t)w * 4 * (size_t)h);
        XImage *image = XCreateImage(sDisplay, a.visual, (unsigned)a.depth, ZPixmap, 0, bytes.data(),
                                     (unsigned)w, (unsigned)h, 32, w * 4);
        if (!image)
            return PLAT_ERR;
        for (int y = 0; y < h; y++) {
            const uint8_t *row = pic->pixels + (size_t)y * pic->stride;
            if (TakesBgra(image)) {
                memcpy(bytes.data() + (size_t)y * w * 4, row, (size_t)w * 4);
                continue;
            }
            for (int x = 0; x < w; x++) {
                const uint8_t *p = row + x * 4;
                unsigned long pixel = 0;
                // Scale each channel into its mask.
                for (int c = 0; c < 3; c++) {
                    unsigned long mask = c == 0 ? image->blue_mask
                        : c == 1                ? image->green_mask
                                                : image->red_mask;
                    if (!mask)
                        continue;
                    int shift = __builtin_ctzl(mask);
                    unsigned long top = mask >> shift;
                    pixel |= ((unsigned long)p[c] * top / 255) << shift;
                }
                XPutPixel(image, x, y, pixel);
            }
        }
        GC gc = XCreateGC(sDisplay, sPreview, 0, nullptr);
        XPutImage(sDisplay, sPreview, gc, image, 0, 0, 0, 0, (unsigned)w, (unsigned)h);
        XFreeGC(sDisplay, gc);
        image->data = nullptr;  // the vector owns the bytes
        XDestroyImage(image);
    }
    XFlush(sDisplay);
    return 0;
}

int SdlPreviewWait(void)
{
    if (!sDisplay || !sPreview)
        return PLAT_PREVIEW_DESTROYED;
    for (;;) {
        XEvent e;
        XNextEvent(sDisplay, &e);
        if (e.type == DestroyNotify && e.xdestroywindow.window == sPreview) {
            sPreview = 0;
            return PLAT_PREVIEW_DESTROYED;
        }
        if (e.type == Expose && e.xexpose.window == sPreview && e.xexpose.count == 0)
            return PLAT_PREVIEW_PAINT;
    }
}

void SdlPreviewDestroy(void)
{
    if (sDisplay && sPreview) {
        sXError = 0;
        XDestroyWindow(sDisplay, sPreview);
        XSync(sDisplay, False);
    }
    Close();
}
