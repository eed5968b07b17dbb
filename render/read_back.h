// Results of the card back on the software side: a render target read into a
// layer's pixels, a layer's tiles refilled from another layer's pixels (the
// sprite paste) and one layer drawn alone into a window-sized image (the
// screen capture), both reached through the image-process command.
#pragma once
#include <cstdint>

#include "platform/gpu.h"

struct ObjectNode;

// Copies the render target (of the read-back surface's size and format) into
// width x height pixels, rows width * 4 bytes apart, no more than the surface
// holds. 0, also when nothing could be read (the pixels are then unchanged).
int CaptureRenderTarget(GpuHandle source, uint8_t *pixels, int width, int height);
// L0's pixels into L1's tiles. 0, or -1 when L0 is smaller than L1, L1 has
// no tiles, or the upload failed.
int PasteSpriteD3D(ObjectNode *l0, ObjectNode *l1);
// L0 drawn alone into the capture texture, read back as L1's new image of
// window 0's size. 0.
int CaptureScreenToLayer(ObjectNode *l0, ObjectNode *l1);
// The effect's End, then the scene's.
void EndCaptureScene(void);
