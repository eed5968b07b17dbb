// Read-back, the sprite paste and the screen capture.
#include "render/read_back.h"

#include "core/object_tree.h"
#include "core/window_records.h"
#include "graphics/blend/span_kernels.h"
#include "graphics/compositor.h"
#include "graphics/layer_object.h"
#include "render/builtin_effect.h"
#include "render/card_frame.h"
#include "render/device.h"
#include "render/layer_textures.h"

int CaptureRenderTarget(GpuHandle source, uint8_t *pixels, int width, int height)
{
    if (!gGpu || !gD3D.device || !source || !gD3D.readbackSurface || !pixels)
        return 0;
    if (gGpu->getRenderTargetData(gD3D.device, source, gD3D.readbackSurface) != GPU_OK)
        return 0;
    GpuLockedRect r;
    if (gGpu->lockRect(gD3D.readbackSurface, &r) != GPU_OK)
        return 0;
    // After a resize not yet answered by a reset the surface is smaller than
    // the window: only what it holds is copied.
    int sw = 0, sh = 0;
    uint32_t format = 0;
    gGpu->getSurfaceSize(gD3D.readbackSurface, &sw, &sh, &format);
    int w = width < sw ? width : sw, h = height < sh ? height : sh;
    for (int y = 0; y < h; y++)
        CopySpan(pixels + (size_t)y * width * 4, (const uint8_t *)r.bits + (size_t)y * r.pitch,
                 (size_t)w * 4);
    gGpu->unlockRect(gD3D.readbackSurface);
    return 0;
}

int PasteSpriteD3D(ObjectNode *n0, ObjectNode *n1)
{
    LayerObject *l0 = n0 ? (LayerObject *)n0->payload : nullptr;
    LayerObject *l1 = n1 ? (LayerObject *)n1->payload : nullptr;
    // L0's pixels are read with L1's rows: a smaller L0 would be read past
    // its end, and an L1 without tiles has nothing to fill.
    if (!l0 || !l1 || !LayerHasImage(l0) || l0->width < l1->width || l0->height < l1->height ||
        !LayerTile(l1, 0))
        return -1;
    TextureUploadParams &p = gTextureUploadParams;
    p.width = (uint32_t)l1->width;
    p.height = (uint32_t)l1->height;
    p.x = (float)l1->gpuAnchorX;
    p.y = (float)l1->gpuAnchorY;
    p.maxTileWidth = l1->textureGrid.maxTileWidth;
    p.maxTileHeight = l1->textureGrid.maxTileHeight;
    p.pixelLayer = l0;
    p.textureLayer = l1;
    return UploadLayerTextures(kUploadRefill);
}

void EndCaptureScene(void)
{
    EndEffect();
    gGpu->endScene(gD3D.device);
}

int CaptureScreenToLayer(ObjectNode *n0, ObjectNode *n1)
{
    LayerObject *l0 = n0 ? (LayerObject *)n0->payload : nullptr;
    LayerObject *l1 = n1 ? (LayerObject *)n1->payload : nullptr;
    if (!gGpu || !gD3D.device || !gD3D.backBuffer || !l0 || !l1)
        return 0;
    GpuHandle target = 0;
    if (gGpu->getSurfaceLevel(gD3D.captureTexture, &target) != GPU_OK)
        return 0;
    if (gGpu->setRenderTarget(gD3D.device, target) != GPU_OK) {
        ReleaseHandle(&target);
        return 0;
    }
    ClearBackBuffer();
    gGpu->beginScene(gD3D.device);
    BeginCardScene();
    DrawLayerD3D(l0, nullptr, nullptr, 1, l0->blendMode);
    EndCaptureScene();
    const WindowRecord *w = gWindows[0];
    int W = w && w->width > 0 ? w->width : 1, H = w && w->height > 0 ? w->height : 1;
    // A fresh buffer is zeroed: a read-back that fails leaves it transparent.
    uint8_t *buffer = AllocPixelBuffer(nullptr, "", W, H, 0);
    if (buffer && AttachCgPixels(l1, buffer, W, H) == 0) {
        MarkLayerDirty(n1);
        CaptureRenderTarget(target, l1->pixels, W, H);
    }
    ReleaseHandle(&target);
    return 0;
}
