// Overlay records and their compositing over a presented surface.
#include "platform/overlay.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// One record per id; `used` marks a taken slot, and picW 0 means no picture even while `pixels`
// still holds memory.
struct Overlay {
    int used;
    int window;
    PlatRect rect;
    int shown;
    int picW, picH;
    std::vector<uint8_t> pixels;  // picW x picH BGRA, rows packed
};

// Guards every record; each public function holds it for its whole work, and Draw runs under
// PlatOverlayComposite's lock.
std::mutex sOverlayMutex;
Overlay sOverlays[PLAT_OVERLAY_COUNT];

// Zero width or height is accepted; Draw then skips the overlay.
bool ValidRect(const PlatRect *r) { return r && r->w >= 0 && r->h >= 0; }

Overlay *Find(int id)
{
    if (id < 0 || id >= PLAT_OVERLAY_COUNT || !sOverlays[id].used)
        return nullptr;
    return &sOverlays[id];
}

// Source pixel over destination pixel: opaque copies, clear leaves, the rest
// mixes by the source's alpha.
inline void Put(uint8_t *d, const uint8_t *s)
{
    // Example of a mixed pixel: alpha 128, source 255 over destination 0 gives (32640 + 127) / 255
    // = 128; the +127 rounds to nearest.
    unsigned a = s[3];
    if (a == 255) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    } else if (a != 0) {
        for (int c = 0; c < 3; c++)
            d[c] = (uint8_t)((s[c] * a + d[c] * (255 - a) + 127) / 255);
    }
}

void Draw(const Overlay &o, uint8_t *bgra, int width, int height, int stride)
{
    const PlatRect &r = o.rect;
    if (r.w <= 0 || r.h <= 0 || o.picW <= 0 || o.picH <= 0)
        return;
    // 64-bit, so r.x + r.w cannot overflow int; the rectangle is clipped to the surface here.
    int64_t x0 = std::max<int64_t>(0, r.x), x1 = std::min<int64_t>(width, (int64_t)r.x + r.w);
    int64_t y0 = std::max<int64_t>(0, r.y), y1 = std::min<int64_t>(height, (int64_t)r.y + r.h);
    if (x0 >= x1 || y0 >= y1)
        return;
    // Source column of each destination column, computed once per picture.
    std::vector<int> cols((size_t)(x1 - x0));
    for (int64_t x = x0; x < x1; x++)
        cols[(size_t)(x - x0)] = (int)((x - r.x) * o.picW / r.w);
    for (int64_t y = y0; y < y1; y++) {
        int sy = (int)((y - r.y) * o.picH / r.h);
        const uint8_t *src = o.pixels.data() + (size_t)sy * (size_t)o.picW * 4;
        uint8_t *dst = bgra + (size_t)y * (size_t)stride + (size_t)x0 * 4;
        // At 1:1 width, a row whose visible part is fully opaque is copied whole; any other alpha
        // falls back to per-pixel mixing.
        if (o.picW == r.w) {
            bool opaque = true;
            const uint8_t *s = src + (size_t)(x0 - r.x) * 4;
            for (int64_t i = 0; i < x1 - x0 && opaque; i++)
                opaque = s[i * 4 + 3] == 255;
            if (opaque) {
                memcpy(dst, s, (size_t)(x1 - x0) * 4);
                continue;
            }
        }
        for (size_t i = 0; i < cols.size(); i++)
            Put(dst + i * 4, src + (size_t)cols[i] * 4);
    }
}

}  // namespace

int PlatOverlayCreate(int window, const PlatRect *rect)
{
    // The window only has to be in range, not exist.
    if (window < 0 || window >= PLAT_WINDOW_COUNT || !ValidRect(rect))
        return PLAT_ERR_ARG;
    std::lock_guard<std::mutex> g(sOverlayMutex);
    // The lowest free slot becomes the id, so ids are reused after Destroy.
    for (int id = 0; id < PLAT_OVERLAY_COUNT; id++) {
        Overlay &o = sOverlays[id];
        if (o.used)
            continue;
        o.used = 1;
        o.window = window;
        o.rect = *rect;
        // A new overlay is shown but has no picture, so it draws nothing yet.
        o.shown = 1;
        o.picW = o.picH = 0;
        o.pixels.clear();
        return id;
    }
    return PLAT_ERR;
}

int PlatOverlayDestroy(int id)
{
    std::lock_guard<std::mutex> g(sOverlayMutex);
    Overlay *o = Find(id);
    if (!o)
        return PLAT_ERR_ARG;
    o->used = 0;
    o->picW = o->picH = 0;
    // Swapping with an empty vector releases the memory; clear() would keep it.
    std::vector<uint8_t>().swap(o->pixels);
    return 0;
}

int PlatOverlaySetRect(int id, const PlatRect *rect)
{
    if (!ValidRect(rect))
        return PLAT_ERR_ARG;
    std::lock_guard<std::mutex> g(sOverlayMutex);
    Overlay *o = Find(id);
    if (!o)
        return PLAT_ERR_ARG;
    o->rect = *rect;
    return 0;
}

int PlatOverlayGetRect(int id, int *window, PlatRect *rect)
{
    std::lock_guard<std::mutex> g(sOverlayMutex);
    Overlay *o = Find(id);
    if (!o)
        return PLAT_ERR_ARG;
    if (window)
        *window = o->window;
    if (rect)
        *rect = o->rect;
    return 0;
}

int PlatOverlayShow(int id, int shown)
{
    std::lock_guard<std::mutex> g(sOverlayMutex);
    Overlay *o = Find(id);
    if (!o)
        return PLAT_ERR_ARG;
    o->shown = shown ? 1 : 0;
    return 0;
}

int PlatOverlaySetPicture(int id, const PlatPicture *pic)
{
    // A null picture or one with no size removes the picture; otherwise the pixels and stride must
    // cover a full row.
    bool empty = !pic || pic->width <= 0 || pic->height <= 0;
    if (!empty && (!pic->pixels || pic->stride < pic->width * 4))
        return PLAT_ERR_ARG;
    std::lock_guard<std::mutex> g(sOverlayMutex);
    Overlay *o = Find(id);
    if (!o)
        return PLAT_ERR_ARG;
    if (empty) {
        // The buffer is kept, so a later picture of the same size reuses it.
        o->picW = o->picH = 0;
        return 0;
    }
    size_t row = (size_t)pic->width * 4;
    // Rows are stored packed at width * 4 bytes, whatever the source stride.
    o->pixels.resize(row * (size_t)pic->height);
    for (int y = 0; y < pic->height; y++)
        memcpy(o->pixels.data() + row * (size_t)y, pic->pixels + (size_t)pic->stride * (size_t)y, row);
    o->picW = pic->width;
    o->picH = pic->height;
    return 0;
}

int PlatOverlayDrawnCount(int window)
{
    std::lock_guard<std::mutex> g(sOverlayMutex);
    int n = 0;
    for (const Overlay &o : sOverlays)
        n += o.used && o.window == window && o.shown && o.picW > 0;
    return n;
}

int PlatOverlayLiveCount(void)
{
    std::lock_guard<std::mutex> g(sOverlayMutex);
    int n = 0;
    for (const Overlay &o : sOverlays)
        n += o.used;
    return n;
}

int PlatOverlayPresent(int window, uint32_t frame) { return PlatWindowPresent(window, frame); }

int PlatOverlayComposite(int window, uint8_t *bgra, int width, int height, int stride)
{
    // A surface it cannot address draws nothing and returns 0.
    if (!bgra || width <= 0 || height <= 0 || stride < width * 4)
        return 0;
    std::lock_guard<std::mutex> g(sOverlayMutex);
    int n = 0;
    // Overlays are drawn in slot order, lowest id first, so a higher id covers a lower one where
    // they overlap.
    for (const Overlay &o : sOverlays) {
        if (!o.used || o.window != window || !o.shown || o.picW <= 0)
            continue;
        Draw(o, bgra, width, height, stride);
        n++;
    }
    return n;
}

void PlatOverlayReset(void)
{
    std::lock_guard<std::mutex> g(sOverlayMutex);
    for (Overlay &o : sOverlays) {
        o.used = 0;
        o.picW = o.picH = 0;
        std::vector<uint8_t>().swap(o.pixels);
    }
}
