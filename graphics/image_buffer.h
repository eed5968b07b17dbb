// Picture buffers: the one checked size rule for every 32-bit picture the
// engine allocates (layer images, window base layers, the back buffer).
//
// A w x h picture takes w * 4 * h + w * 4 + 4 bytes: the rows, one spare row
// and one spare pixel, which row loops may touch. Each side may be 0..8192.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kPictureSideMax = 8192;

// Bytes for a w x h picture, or 0 when a side is negative or above 8192.
size_t PictureBufferBytes(int width, int height);

// 0 when both sides lie in 0..8192; otherwise shows the size message box and
// reports error kErrOutOfMemory (fatal) and returns -1.
int CheckPictureSize(int width, int height);

// A zeroed buffer for a w x h picture. Null after a reported failure: a bad
// size as in CheckPictureSize, or no memory (error kErrFileNoMemory, fatal).
uint8_t *AllocPictureBuffer(int width, int height);

// The same for a buffer that may stay unwritten (a window's base picture, the
// back buffer before anything is scaled): its pages are the system's,
// taken as they are first written, where a zeroed heap buffer would be
// cleared, and so touched, in full at once.
uint8_t *AllocUntouchedPictureBuffer(int width, int height);

// Frees a buffer of AllocPictureBuffer, or gives back a view of a shared
// picture (platform/pixel_share.h). Null does nothing.
void FreePictureBuffer(uint8_t *buffer);
