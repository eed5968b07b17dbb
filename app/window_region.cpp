// Window shapes from layers: the pixels that are not black make the shape.
#include "app/window_commands.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "graphics/layer_object.h"
#include "platform/window.h"

namespace {

// The last layer copy a shape was made from, kept until the next one or
// until window 0 goes.
uint8_t *sRegionBitmap;

}  // namespace

int BuildRegionFromPixels(const PlatPicture *pic, WindowRegion *out)
{
    out->count = 0;
    int count = 0;
    for (int y = 0; y < pic->height; y++) {
        const uint32_t *row = (const uint32_t *)(const void *)(pic->pixels + (size_t)y * (size_t)pic->stride);
        int x = 0, w = pic->width;
        while (x < w) {
            // Black is B, G and R all 0, whatever the alpha.
            while (x < w && (row[x] & 0x00FFFFFFu) == 0)
                x++;
            if (x == w)
                break;
            int start = x;
            while (x < w && (row[x] & 0x00FFFFFFu) != 0)
                x++;
            if (count == kRegionRectMax - 1)
                return -1;
            out->rects[count++] = PlatRect{start, y, x - start, 1};
        }
    }
    out->count = count;
    return 0;
}

void FreeRegionBitmap(void)
{
    free(sRegionBitmap);
    sRegionBitmap = nullptr;
}

int SetWindowRegionFromLayer(int window, const LayerObject *layer)
{
    // A layer without its pixels has no shape to give.
    if (!layer || !LayerHasImage(layer) || layer->width <= 0 || layer->height <= 0)
        return -1;
    size_t row = (size_t)layer->width * 4;
    FreeRegionBitmap();
    sRegionBitmap = (uint8_t *)KtMalloc(row * (size_t)layer->height);
    if (!sRegionBitmap)
        return -1;
    // The colours as they are, every pixel opaque.
    size_t bytes = row * (size_t)layer->height;
    memcpy(sRegionBitmap, layer->pixels, bytes);
    for (size_t i = 3; i < bytes; i += 4)
        sRegionBitmap[i] = 0xFF;
    static WindowRegion region;
    PlatPicture pic = {sRegionBitmap, layer->width, layer->height, (int)row};
    if (BuildRegionFromPixels(&pic, &region) < 0)
        return -1;
    return PlatWindowSetRegion(window, region.rects, region.count) < 0 ? -1 : 0;
}
