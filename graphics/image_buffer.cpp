// Picture buffers: one size rule, checked before anything is allocated.
#include "graphics/image_buffer.h"

#include <cstdlib>

#include "base/alloc.h"
#include "core/errors.h"
#include "platform/pixel_share.h"

// "ＣＧサイズが大きすぎます。X=%d, Y=%d"
static const char kPictureTooLargeText[] =
    "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac"
    "\x82\xdc\x82\xb7\x81\x42"
    "X=%d, Y=%d";

// Both sides are checked before multiplying, so the product always fits in size_t. For 8192 x 8192
// the row is 32768 bytes, giving 32768 * 8192 + 32768 + 4 = 268468228. A 0 x 0 picture still gives
// 4 bytes, so a result of 0 only ever means a refused size.
size_t PictureBufferBytes(int width, int height)
{
    if (width < 0 || height < 0 || width > kPictureSideMax || height > kPictureSideMax)
        return 0;
    size_t row = (size_t)width * 4;
    return row * (size_t)height + row + 4;
}

// Uses PictureBufferBytes, so this check and the allocation size always agree about the limit.
int CheckPictureSize(int width, int height)
{
    if (PictureBufferBytes(width, height) != 0)
        return 0;
    ShowMessageF("", kPictureTooLargeText, width, height);
    ReportError(kErrOutOfMemory, kFatal);
    return -1;
}

uint8_t *AllocPictureBuffer(int width, int height)
{
    if (CheckPictureSize(width, height) < 0)
        return nullptr;
    uint8_t *buffer = (uint8_t *)KtCalloc(1, PictureBufferBytes(width, height));
    if (!buffer) {
        ReportError(kErrFileNoMemory, kFatal, "", width, height);
        return nullptr;
    }
    return buffer;
}

// Below this a mapping of its own costs more than clearing the heap's pages.
static const size_t kUntouchedBytesMin = (size_t)256 << 10;

// Pictures under 256 KiB go to AllocPictureBuffer, which repeats the size check. Only larger
// buffers get a zeroed view from PlatNewZeroView.
uint8_t *AllocUntouchedPictureBuffer(int width, int height)
{
    if (CheckPictureSize(width, height) < 0)
        return nullptr;
    size_t bytes = PictureBufferBytes(width, height);
    if (bytes < kUntouchedBytesMin)
        return AllocPictureBuffer(width, height);
    uint8_t *buffer = PlatNewZeroView(bytes);
    if (!buffer) {
        ReportError(kErrFileNoMemory, kFatal, "", width, height);
        return nullptr;
    }
    return buffer;
}

// PlatReleasePixelView is tried first, for views from PlatNewZeroView and shared pictures. Only
// when it declines the pointer is the buffer passed to free.
void FreePictureBuffer(uint8_t *buffer)
{
    if (!PlatReleasePixelView(buffer))
        free(buffer);
}
