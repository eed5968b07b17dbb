// Releasing the card's objects, making the device again after a loss or a
// change of size or monitor, and the fall-back to software drawing.
#include <cstring>

#include "core/engine_options.h"
#include "core/errors.h"
#include "core/shared_settings.h"
#include "core/window_records.h"
#include "render/builtin_effect.h"
#include "render/device.h"
#include "render/layer_textures.h"

namespace {

// "GPU描画が出来ませんでした。CPU描画に移行します。"
const char kGpuFallbackText[] =
    "GPU\x95`\x89\xE6\x82\xAA\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "BCPU\x95`\x89\xE6\x82\xC9\x88\xDA\x8Ds\x82\xB5\x82\xDC\x82\xB7\x81"
    "B";
}  // namespace

void ReleaseHandle(GpuHandle *handle)
{
    if (*handle && gGpu)
        gGpu->release(*handle);
    *handle = 0;
}

int ReleaseEffectAndDeclaration(void)
{
    gD3D.technique = 0;
    ReleaseHandle(&gD3D.effect);
    ReleaseHandle(&gD3D.vertexDeclaration);
    return 0;
}

int ReleaseD3DResources(void)
{
    if (gGpuDrawing)
        ReleaseAllLayerTextures();
    ReleaseEffectAndDeclaration();
    ReleaseHandle(&gD3D.backBuffer);
    ReleaseHandle(&gD3D.readbackSurface);
    ReleaseHandle(&gD3D.device);
    ReleaseHandle(&gD3D.direct3d);
    return 0;
}

void FallBackToSoftwareDrawing(void)
{
    gTextureStageMode.cpuFallback = 1;
    gGpuDrawing = 0;
    ShowMessageF("", kGpuFallbackText);
}

int ResetD3DDevice(void)
{
    // The level surface of the "Render" texture holds a reference of its own:
    // it goes first, or every reset would keep a window-sized texture alive.
    ReleaseHandle(&gD3D.layerTextureSurface);
    ReleaseHandle(&gD3D.captureTexture);
    ReleaseHandle(&gD3D.layerTexture);
    ReleaseHandle(&gD3D.backBuffer);
    ReleaseD3DResources();
    if (InitDirect3D() != 0) {
        ReleaseD3DResources();
        FallBackToSoftwareDrawing();
        return -1;
    }
    if (gWindows[0])
        WalkLayerTextures(gWindows[0]->rootLayer, kWalkCreate);
    return 0;
}

void ResetRendererState(void)
{
    ReleaseHandle(&gD3D.layerTextureSurface);
    ReleaseHandle(&gD3D.captureTexture);
    ReleaseHandle(&gD3D.layerTexture);
    ReleaseHandle(&gD3D.whiteTexture);
    ReleaseHandle(&gD3D.blackTexture);
    ReleaseD3DResources();
    memset(&gD3D, 0, sizeof gD3D);
    gMaxTextureSize = TextureSizeLimit{256, 256};
    ResetDeviceChecks();
    ResetLayerTextureState();
}
