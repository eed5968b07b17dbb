// The PNG companion: a three-call decoder over libpng for the image loader,
// and a writer for the layer saver.
//   ordinal 1 KTPNG_PRELOAD (name, fileData, fileSize, &width, &height, &opaque)
//     reads the header of the file in memory; 0 when it can be decoded, 101
//     when it is no PNG or its header is damaged, 102 when a side is above
//     8192, 103 when no decoder can be made. opaque is 1 when the image has
//     no alpha channel and no transparency.
//   ordinal 2 KTPNG_LOAD (pixels, height, rowBytes) writes the image as rows
//     of blue, green, red, alpha bytes, top row first; at most height rows,
//     and never more than rowBytes per row. 0, or 101 when the data are
//     damaged (the rows written so far stay).
//   ordinal 3 KTPNG_END () ends the decode and frees its state.
//   ordinal 4 KTPNG_SAVE (write, user, pixels, width, height, hasAlpha,
//     level) encodes width x height pixels (blue, green, red, alpha rows of
//     width x 4 bytes, top row first) as an 8-bit PNG, RGBA when hasAlpha is
//     not 0, else RGB, at the zlib level (clamped to 0..9), and hands the
//     file's bytes to write (user, bytes, count), which returns 0 when it
//     took them. 0, 101 when write refused bytes or the arguments are bad, 103
//     when no encoder can be made.
// The decoder keeps the file given to KTPNG_PRELOAD until KTPNG_END and never
// reads outside its fileSize bytes.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "platform/dynlib.h"

namespace {

struct PngDecode {
    png_structp png;
    png_infop info;
    const uint8_t *data;
    size_t size;
    size_t pos;
    uint32_t width;
    uint32_t height;
    int ready;
};

PngDecode gDecode;

void ReadFromMemory(png_structp png, png_bytep out, png_size_t n)
{
    PngDecode *d = (PngDecode *)png_get_io_ptr(png);
    if (n > d->size - d->pos)
        png_error(png, "read past the end of the file");
    std::memcpy(out, d->data + d->pos, n);
    d->pos += n;
}

void OnWarning(png_structp, png_const_charp) {}

// Errors end the decode through the jump set by the caller, silently.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

struct PngSave {
    int (*write)(void *user, const uint8_t *data, uint32_t size);
    void *user;
    int failed;
};

void WriteToCaller(png_structp png, png_bytep data, png_size_t n)
{
    PngSave *s = (PngSave *)png_get_io_ptr(png);
    if (n > UINT32_MAX || s->write(s->user, data, (uint32_t)n) != 0) {
        s->failed = 1;
        png_error(png, "write refused");
    }
}

void FlushNothing(png_structp) {}

void EndDecode()
{
    if (gDecode.png)
        png_destroy_read_struct(&gDecode.png, gDecode.info ? &gDecode.info : nullptr, nullptr);
    gDecode = PngDecode{};
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int KTPNG_PRELOAD(const char *name, const uint8_t *fileData,
                                                         uint32_t fileSize, int32_t *width, int32_t *height,
                                                         uint8_t *opaque)
{
    (void)name;
    EndDecode();
    if (!fileData || fileSize < 8 || png_sig_cmp(fileData, 0, 8) != 0)
        return 101;
    gDecode.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!gDecode.png)
        return 103;
    gDecode.info = png_create_info_struct(gDecode.png);
    if (!gDecode.info) {
        EndDecode();
        return 103;
    }
    gDecode.data = fileData;
    gDecode.size = fileSize;
    gDecode.pos = 0;
    if (setjmp(png_jmpbuf(gDecode.png))) {
        EndDecode();
        return 101;
    }
    png_set_read_fn(gDecode.png, &gDecode, ReadFromMemory);
    png_set_user_limits(gDecode.png, 1u << 20, 1u << 20);
    png_read_info(gDecode.png, gDecode.info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0;
    png_get_IHDR(gDecode.png, gDecode.info, &w, &h, &depth, &color, nullptr, nullptr, nullptr);
    if (w > 8192 || h > 8192) {
        EndDecode();
        return 102;
    }
    int hasAlpha = (color & PNG_COLOR_MASK_ALPHA) || png_get_valid(gDecode.png, gDecode.info, PNG_INFO_tRNS);

    // Everything becomes 8-bit blue, green, red, alpha.
    if (color == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(gDecode.png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(gDecode.png);
    if (png_get_valid(gDecode.png, gDecode.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(gDecode.png);
    if (depth == 16)
        png_set_strip_16(gDecode.png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(gDecode.png);
    png_set_filler(gDecode.png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(gDecode.png);
    png_set_interlace_handling(gDecode.png);
    png_read_update_info(gDecode.png, gDecode.info);

    gDecode.width = w;
    gDecode.height = h;
    gDecode.ready = 1;
    if (width)
        *width = (int32_t)w;
    if (height)
        *height = (int32_t)h;
    if (opaque)
        *opaque = hasAlpha ? 0 : 1;
    return 0;
}

__attribute__((visibility("default"))) int KTPNG_LOAD(uint8_t *pixels, int32_t height, int32_t rowBytes)
{
    if (!gDecode.ready || !pixels || height < 0 || rowBytes < 0)
        return 101;
    size_t rowSize = png_get_rowbytes(gDecode.png, gDecode.info);
    size_t rows = gDecode.height;
    // The rows are decoded straight into the caller's picture when it holds
    // them all; a smaller picture gets a copy of what fits.
    bool direct = rows <= (size_t)height && rowSize <= (size_t)rowBytes;
    uint8_t *image = direct ? nullptr : (uint8_t *)std::malloc(rowSize * rows + 1);
    png_bytep *rowPtrs = (png_bytep *)std::malloc(sizeof(png_bytep) * (rows + 1));
    if ((!direct && !image) || !rowPtrs) {
        std::free(image);
        std::free(rowPtrs);
        return 103;
    }
    for (size_t y = 0; y < rows; y++)
        rowPtrs[y] = direct ? pixels + y * (size_t)rowBytes : image + y * rowSize;
    int result = 0;
    if (setjmp(png_jmpbuf(gDecode.png))) {
        result = 101;
    } else {
        png_read_image(gDecode.png, rowPtrs);
    }
    // Copy what was decoded (all of it unless the data were damaged).
    if (!direct) {
        size_t copyRows = rows < (size_t)height ? rows : (size_t)height;
        size_t copyBytes = rowSize < (size_t)rowBytes ? rowSize : (size_t)rowBytes;
        for (size_t y = 0; y < copyRows; y++)
            std::memcpy(pixels + y * (size_t)rowBytes, rowPtrs[y], copyBytes);
    }
    std::free(rowPtrs);
    std::free(image);
    gDecode.ready = 0;
    return result;
}

__attribute__((visibility("default"))) int KTPNG_END()
{
    EndDecode();
    return 0;
}

__attribute__((visibility("default"))) int KTPNG_SAVE(int (*write)(void *, const uint8_t *, uint32_t),
                                                      void *user, const uint8_t *pixels, int32_t width,
                                                      int32_t height, int32_t hasAlpha, int32_t level)
{
    if (!write || !pixels || width <= 0 || height <= 0)
        return 101;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png)
        return 103;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return 103;
    }
    PngSave save = {write, user, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 101;
    }
    png_set_write_fn(png, &save, WriteToCaller, FlushNothing);
    png_set_compression_level(png, level < 0 ? 0 : level > 9 ? 9 : level);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8,
                 hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The rows go in as they lie in memory: blue first, and without alpha
    // the fourth byte of each pixel is dropped.
    png_set_bgr(png);
    if (!hasAlpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    size_t stride = (size_t)width * 4;
    for (int32_t y = 0; y < height; y++)
        png_write_row(png, (png_const_bytep)(pixels + (size_t)y * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return save.failed ? 101 : 0;
}

__attribute__((visibility("default"))) extern const PlatOrdinalEntry kotave_ordinals[] = {
    {1, "KTPNG_PRELOAD"}, {2, "KTPNG_LOAD"}, {3, "KTPNG_END"}, {4, "KTPNG_SAVE"}, {0, nullptr},
};
}
