// The base layer of each window: a layer record of the window's game size
// that carries its frame state and picture.
#include "graphics/window_base_layer.h"

#include <cstdlib>

#include "base/alloc.h"
#include "core/errors.h"
#include "core/window_records.h"
#include "graphics/image_buffer.h"
#include "graphics/layer_object.h"

int CreateWindowBaseCg(int index, int32_t width, int32_t height)
{
    if (index < 0 || index >= kWindowCount || !gWindows[index])
        return 1;
    WindowRecord *rec = gWindows[index];
    FreeWindowBaseCg(rec);

    LayerObject *layer = (LayerObject *)KtCalloc(1, sizeof(LayerObject));
    if (!layer) {
        ReportError(kErrOutOfMemory, kFatal);
        return 1;
    }
    layer->width = width;
    layer->height = height;
    layer->bufferWidth = width;
    layer->bufferHeight = height;
    layer->visible = 1;
    layer->opacity = 256;
    layer->maskThreshold = 256;
    layer->hasAlpha = 0;
    layer->saturation2 = 128;
    layer->colorBalance2 = 0x808080;
    rec->baseLayer = layer;

    // Sizes come from scripts for sub-windows: checked before allocating.
    uint8_t *pixels = AllocUntouchedPictureBuffer(width, height);
    if (!pixels)
        return 1;
    layer->ownPixels = pixels;
    layer->pixels = pixels;
    return 0;
}

void FreeWindowBaseCg(WindowRecord *rec)
{
    if (!rec || !rec->baseLayer)
        return;
    FreePictureBuffer(rec->baseLayer->ownPixels);
    free(rec->baseLayer);
    rec->baseLayer = nullptr;
}
