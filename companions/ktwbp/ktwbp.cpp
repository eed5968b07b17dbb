// The WebP companion: a size query, a decoder into 32-bit pixels and an
// encoder, over libwebp, called by ordinal.
//   ordinal 1 KTWBP_Version () -> libwebp's decoder version.
//   ordinal 2 KTWBP_GetInfo (data, size, &width, &height) -> 0, or 1 when the
//     data are no WebP image.
//   ordinal 3 KTWBP_Decode (data, pixels, size, width, height) -> 0, or 1: the
//     image (size bytes at data) must be width pixels wide and at most height
//     rows high; it is written as blue, green, red, alpha rows of width x 4
//     bytes, never past width x 4 x height bytes.
//   ordinal 4 KTWBP_Encode (pixels, out, width, height, method, quality,
//     capacity) -> bytes written to out, or 0: blue, green, red, alpha rows of
//     width x 4 bytes; quality 0..100 lossy, below 0 lossless; method 0..6.
#include <cstdint>
#include <cstring>

#include <webp/decode.h>
#include <webp/encode.h>

#include "platform/dynlib.h"

extern "C" {

__attribute__((visibility("default"))) int32_t KTWBP_Version(void) { return WebPGetDecoderVersion(); }

__attribute__((visibility("default"))) int32_t KTWBP_GetInfo(const uint8_t *data, uint32_t size,
                                                             int32_t *width, int32_t *height)
{
    int w = 0, h = 0;
    int ok = data && WebPGetInfo(data, size, &w, &h);
    if (width)
        *width = ok ? w : 0;
    if (height)
        *height = ok ? h : 0;
    return ok ? 0 : 1;
}

__attribute__((visibility("default"))) int32_t KTWBP_Decode(const uint8_t *data, uint8_t *pixels,
                                                            uint32_t size, int32_t width, int32_t height)
{
    int w = 0, h = 0;
    if (!data || !pixels || width <= 0 || height <= 0 || !WebPGetInfo(data, size, &w, &h))
        return 1;
    if (w != width || h > height)
        return 1;
    size_t stride = (size_t)width * 4;
    size_t room = stride * (size_t)h;
    return WebPDecodeBGRAInto(data, size, pixels, room, (int)stride) ? 0 : 1;
}

__attribute__((visibility("default"))) int32_t KTWBP_Encode(const uint8_t *pixels, uint8_t *out,
                                                            int32_t width, int32_t height, int32_t method,
                                                            int32_t quality, uint32_t capacity)
{
    if (!pixels || !out || width <= 0 || height <= 0)
        return 0;
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return 0;
    if (quality < 0) {
        config.lossless = 1;
        config.quality = 75;
        config.exact = 1;
    } else {
        config.quality = (float)(quality > 100 ? 100 : quality);
    }
    config.method = method < 0 ? 0 : method > 6 ? 6 : method;
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return 0;
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    if (!WebPPictureImportBGRA(&picture, pixels, width * 4)) {
        WebPPictureFree(&picture);
        return 0;
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    int ok = WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    int32_t result = 0;
    if (ok && writer.size <= capacity && writer.size <= INT32_MAX) {
        std::memcpy(out, writer.mem, writer.size);
        result = (int32_t)writer.size;
    }
    WebPMemoryWriterClear(&writer);
    return result;
}

__attribute__((visibility("default"))) extern const PlatOrdinalEntry kotave_ordinals[] = {
    {1, "KTWBP_Version"}, {2, "KTWBP_GetInfo"}, {3, "KTWBP_Decode"}, {4, "KTWBP_Encode"}, {0, nullptr},
};
}
