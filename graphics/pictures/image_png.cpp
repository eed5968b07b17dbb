// PNG decoder: the companion's three calls (size and opacity, rows, end).
#include "graphics/pictures/image_png.h"

#include "core/errors.h"
#include "graphics/image_buffer.h"
#include "resources/compression.h"

int DecodePngBytes(const uint8_t *data, size_t size, const char *name, DecodedImage *image)
{
    image->pixels = nullptr;
    int32_t width = 0, height = 0;
    uint8_t opaque = 0;
    // The companion's entries are never null (a missing library or entry
    // answers with a failure code).
    int r = UsePngDll().KTPNG_PRELOAD(
        name, data, data ? (uint32_t)(size > UINT32_MAX ? UINT32_MAX : size) : 0, &width, &height, &opaque);
    if (r != 0) {
        UsePngDll().KTPNG_END();
        if (r == 102)
            ReportError(kErrImageTooLarge, kFatal, name);
        else
            ReportError(kErrPngRefused, kFatal);
        return -1;
    }
    uint8_t *pixels = AllocPictureBuffer(width, height);
    if (!pixels) {
        UsePngDll().KTPNG_END();
        return -1;
    }
    int loaded = UsePngDll().KTPNG_LOAD(pixels, height, width * 4);
    UsePngDll().KTPNG_END();
    if (loaded != 0) {
        FreePictureBuffer(pixels);
        ReportError(kErrPngRefused, kFatal);
        return -1;
    }
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    image->hasAlpha = opaque ? 0 : 1;
    image->opaque = opaque;  // no alpha and no transparent colour: the companion's filler 255
    return 0;
}
