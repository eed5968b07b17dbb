// The client surface of each window: a BGRA shadow of the client area that
// the presentation blits, stretches and fills on any thread, and that
// presenting copies into the window's streaming texture on the main thread.
#include "platform/sdl/sdl_internal.h"
#include "platform/overlay.h"
#include "platform/ui/edit_field.h"
#include "platform/ui/popup_menu.h"

#include <cstring>

static const uint32_t kOpaqueBlack = 0xFF000000u;

int SdlSurfaceResize(int index, int w, int h)
{
    if (w < 1)
        w = 1;
    if (h < 1)
        h = 1;
    SdlWindow &win = gSdlWindows[index];
    std::lock_guard<std::mutex> g(gSdlSurfaceMutex);
    if (win.shadowW == w && win.shadowH == h && !win.shadow.empty())
        return 0;
    std::vector<uint8_t> next((size_t)w * (size_t)h * 4);
    uint32_t *p = (uint32_t *)next.data();
    for (size_t i = 0, n = (size_t)w * (size_t)h; i < n; i++)
        p[i] = kOpaqueBlack;
    int keepW = win.shadowW < w ? win.shadowW : w;
    int keepH = win.shadowH < h ? win.shadowH : h;
    for (int y = 0; y < keepH; y++)
        memcpy(&next[(size_t)y * w * 4], &win.shadow[(size_t)y * win.shadowW * 4], (size_t)keepW * 4);
    win.shadow.swap(next);
    win.shadowW = w;
    win.shadowH = h;
    return 0;
}

void SdlSurfaceFree(int index)
{
    SdlWindow &win = gSdlWindows[index];
    std::lock_guard<std::mutex> g(gSdlSurfaceMutex);
    std::vector<uint8_t>().swap(win.shadow);
    win.shadowW = win.shadowH = 0;
    win.presentRequested = 0;
}

// Cuts a rectangle to 0, 0, w, h.
static PlatRect Intersect(PlatRect r, int w, int h)
{
    if (r.x < 0) {
        r.w += r.x;
        r.x = 0;
    }
    if (r.y < 0) {
        r.h += r.y;
        r.y = 0;
    }
    if (r.x + r.w > w)
        r.w = w - r.x;
    if (r.y + r.h > h)
        r.h = h - r.y;
    if (r.w < 0)
        r.w = 0;
    if (r.h < 0)
        r.h = 0;
    return r;
}

int SdlWindowBlit(int index, const PlatPicture *pic, const PlatRect *src, int dstX, int dstY)
{
    SdlWindow &win = gSdlWindows[index];
    PlatRect s = src ? *src : PlatRect{0, 0, pic->width, pic->height};
    // Cut the source to the picture, moving the destination with it.
    PlatRect cut = Intersect(s, pic->width, pic->height);
    dstX += cut.x - s.x;
    dstY += cut.y - s.y;
    std::lock_guard<std::mutex> g(gSdlSurfaceMutex);
    if (win.shadow.empty())
        return PLAT_ERR_NO_WINDOW;
    // Then cut the destination to the surface, moving the source with it.
    PlatRect d = Intersect(PlatRect{dstX, dstY, cut.w, cut.h}, win.shadowW, win.shadowH);
    int sx = cut.x + (d.x - dstX), sy = cut.y + (d.y - dstY);
    for (int y = 0; y < d.h; y++)
        memcpy(&win.shadow[((size_t)(d.y + y) * win.shadowW + d.x) * 4],
               pic->pixels + (size_t)(sy + y) * pic->stride + (size_t)sx * 4, (size_t)d.w * 4);
    return 0;
}

int SdlWindowStretchBlit(int index, const PlatPicture *pic, const PlatRect *src, const PlatRect *dst)
{
    SdlWindow &win = gSdlWindows[index];
    PlatRect s = src ? *src : PlatRect{0, 0, pic->width, pic->height};
    if (s.w <= 0 || s.h <= 0 || dst->w <= 0 || dst->h <= 0)
        return 0;
    std::lock_guard<std::mutex> g(gSdlSurfaceMutex);
    if (win.shadow.empty())
        return PLAT_ERR_NO_WINDOW;
    PlatRect d = Intersect(*dst, win.shadowW, win.shadowH);
    for (int y = d.y; y < d.y + d.h; y++) {
        int64_t py = s.y + (int64_t)(y - dst->y) * s.h / dst->h;
        if (py < 0 || py >= pic->height)
            continue;
        const uint8_t *row = pic->pixels + (size_t)py * pic->stride;
        uint8_t *out = &win.shadow[(size_t)y * win.shadowW * 4];
        for (int x = d.x; x < d.x + d.w; x++) {
            int64_t px = s.x + (int64_t)(x - dst->x) * s.w / dst->w;
            if (px < 0 || px >= pic->width)
                continue;
            memcpy(out + (size_t)x * 4, row + (size_t)px * 4, 4);
        }
    }
    return 0;
}

int SdlWindowFillRect(int index, const PlatRect *rect, uint32_t bgra)
{
    SdlWindow &win = gSdlWindows[index];
    std::lock_guard<std::mutex> g(gSdlSurfaceMutex);
    if (win.shadow.empty())
        return PLAT_ERR_NO_WINDOW;
    PlatRect r = rect ? Intersect(*rect, win.shadowW, win.shadowH) : PlatRect{0, 0, win.shadowW, win.shadowH};
    uint8_t px[4] = {(uint8_t)bgra, (uint8_t)(bgra >> 8), (uint8_t)(bgra >> 16), (uint8_t)(bgra >> 24)};
    for (int y = r.y; y < r.y + r.h; y++) {
        uint8_t *out = &win.shadow[((size_t)y * win.shadowW + r.x) * 4];
        for (int x = 0; x < r.w; x++)
            memcpy(out + (size_t)x * 4, px, 4);
    }
    return 0;
}

// Draws the window's menu bar at the top of the renderer, through a texture
// of its own. Main thread, the surface lock held.
static int DrawBar(int index)
{
    SdlWindow &win = gSdlWindows[index];
    int w = 0, h = 0;
    if (win.barTexture && SDL_QueryTexture(win.barTexture, nullptr, nullptr, &w, &h) == 0 &&
        (w != win.shadowW || h != win.barHeight)) {
        SDL_DestroyTexture(win.barTexture);
        win.barTexture = nullptr;
    }
    bool fresh = !win.barTexture;
    if (fresh) {
        win.barTexture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_BGRA32, SDL_TEXTUREACCESS_STREAMING,
                                           win.shadowW, win.barHeight);
        if (!win.barTexture)
            return PLAT_ERR;
        SDL_SetTextureBlendMode(win.barTexture, SDL_BLENDMODE_NONE);
    }
    // The bar's text is drawn again only when the bar changed.
    if (fresh || win.barTextureLooks != SdlBarLooks(index)) {
        static std::vector<uint32_t> bar;
        bar.assign((size_t)win.shadowW * (size_t)win.barHeight, kOpaqueBlack);
        SdlBarPaint(index, bar.data(), win.shadowW);
        for (uint32_t &p : bar)
            p |= kOpaqueBlack;
        if (SDL_UpdateTexture(win.barTexture, nullptr, bar.data(), win.shadowW * 4) < 0)
            return PLAT_ERR;
        win.barTextureLooks = SdlBarLooks(index);
    }
    SDL_Rect d = {0, 0, win.shadowW, win.barHeight};
    return SDL_RenderCopy(win.renderer, win.barTexture, nullptr, &d) < 0 ? PLAT_ERR : 0;
}

// Copies the surface into the texture (made again when the size changed)
// and draws it below the window's menu bar, if any. Main thread.
static int DrawSurface(int index)
{
    SdlWindow &win = gSdlWindows[index];
    if (!win.window || !win.renderer)
        return PLAT_ERR_NO_WINDOW;
    std::lock_guard<std::mutex> g(gSdlSurfaceMutex);
    if (win.shadow.empty())
        return PLAT_ERR_NO_WINDOW;
    if (!win.texture || win.textureW != win.shadowW || win.textureH != win.shadowH) {
        if (win.texture)
            SDL_DestroyTexture(win.texture);
        win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_BGRA32, SDL_TEXTUREACCESS_STREAMING,
                                        win.shadowW, win.shadowH);
        win.textureW = win.textureH = 0;
        if (!win.texture)
            return PLAT_ERR;
        SDL_SetTextureBlendMode(win.texture, SDL_BLENDMODE_NONE);
        win.textureW = win.shadowW;
        win.textureH = win.shadowH;
    }
    const uint8_t *pixels = win.shadow.data();
    int popupWindow = -1;
    const UiPopupMenu *popup = SdlShownPopup(&popupWindow);
    bool withPopup = popup && popupWindow == index;
    int fieldWindow = -1;
    bool fieldFocused = false;
    const UiEditField *field = SdlShownEditField(&fieldWindow, &fieldFocused);
    bool withField = field && fieldWindow == index;
    bool withStrip = SdlStripOver(index);
    if (PlatOverlayDrawnCount(index) > 0 || withPopup || withField || withStrip) {
        // The overlays, the edit field, the fullscreen menu strip and an open
        // popup menu go over a copy: the surface stays the engine's own.
        static std::vector<uint8_t> shown;
        shown = win.shadow;
        if (PlatOverlayDrawnCount(index) > 0)
            PlatOverlayComposite(index, shown.data(), win.shadowW, win.shadowH, win.shadowW * 4);
        // BGRA bytes are the widgets' 0xAARRGGBB words on this little-endian
        // machine.
        UiCanvas canvas = {(uint32_t *)shown.data(), win.shadowW, win.shadowH};
        if (withField)
            UiEditPaint(field, &canvas, fieldFocused);
        if (withStrip)
            SdlStripPaint(&canvas);
        if (withPopup)
            UiPopupPaint(popup, &canvas);
        pixels = shown.data();
    }
    if (SDL_UpdateTexture(win.texture, nullptr, pixels, win.shadowW * 4) < 0)
        return PLAT_ERR;
    SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(win.renderer);
    if (win.barHeight > 0 && DrawBar(index) < 0)
        return PLAT_ERR;
    // A window lent by another program shows the whole surface at its own
    // size; the engine's own windows show it 1:1, below a menu bar.
    SDL_Rect d = {0, win.barHeight, win.shadowW, win.shadowH};
    if (SDL_RenderCopy(win.renderer, win.texture, nullptr, win.foreign ? nullptr : &d) < 0)
        return PLAT_ERR;
    return 0;
}

int SdlPresentNow(int index)
{
    int rc = DrawSurface(index);
    if (rc < 0)
        return rc;
    SDL_RenderPresent(gSdlWindows[index].renderer);
    return 0;
}

// On the main thread the surface goes to the screen at once. Another thread
// does not wait for it: the main thread presents the surface as it stands
// the next time it collects events.
int SdlWindowPresent(int index, uint32_t frame)
{
    (void)frame;
    if (SdlIsMainThread())
        return SdlPresentNow(index);
    {
        std::lock_guard<std::mutex> g(gSdlSurfaceMutex);
        if (gSdlWindows[index].shadow.empty())
            return PLAT_ERR_NO_WINDOW;
        gSdlWindows[index].presentRequested = 1;
    }
    SdlWakeMain();
    return 0;
}

void SdlRunPendingPresents(void)
{
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++) {
        int requested;
        {
            std::lock_guard<std::mutex> g(gSdlSurfaceMutex);
            requested = gSdlWindows[i].presentRequested;
            gSdlWindows[i].presentRequested = 0;
        }
        if (requested)
            SdlPresentNow(i);
    }
}

int SdlWindowSurface(int index, PlatPicture *out)
{
    SdlWindow &win = gSdlWindows[index];
    std::lock_guard<std::mutex> g(gSdlSurfaceMutex);
    if (win.shadow.empty())
        return PLAT_ERR_NO_WINDOW;
    out->pixels = win.shadow.data();
    out->width = win.shadowW;
    out->height = win.shadowH;
    out->stride = win.shadowW * 4;
    return 0;
}

int SdlWindowInvalidate(int index) { return PlatPostMessage(index, PLAT_MSG_PAINT, 0, 0); }

static int ReadBack(int index, bool withBar, std::vector<uint8_t> *pixels, int *w, int *h)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] {
        rc = DrawSurface(index);
        if (rc < 0)
            return;
        SdlWindow &win = gSdlWindows[index];
        int tw = win.textureW, th = win.textureH + (withBar ? win.barHeight : 0);
        pixels->assign((size_t)tw * th * 4, 0);
        SDL_Rect r = {0, withBar ? 0 : win.barHeight, tw, th};
        if (SDL_RenderReadPixels(win.renderer, &r, SDL_PIXELFORMAT_BGRA32, pixels->data(), tw * 4) < 0) {
            rc = PLAT_ERR;
            return;
        }
        *w = tw;
        *h = th;
        rc = 0;
    });
    return rc;
}

int SdlReadBackClient(int index, std::vector<uint8_t> *pixels, int *w, int *h)
{
    return ReadBack(index, false, pixels, w, h);
}

int SdlReadBackWindow(int index, std::vector<uint8_t> *pixels, int *w, int *h)
{
    return ReadBack(index, true, pixels, w, h);
}
