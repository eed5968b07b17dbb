// The renderer's start, stop and hooks.
#include "render/renderer.h"

#include "core/engine_options.h"
#include "core/shared_settings.h"
#include "graphics/compositor.h"
#include "graphics/image_object_cmd.h"
#include "graphics/layer_delete.h"
#include "platform/gpu.h"
#include "render/builtin_effect.h"
#include "render/card_frame.h"
#include "render/device.h"
#include "render/emote_draw.h"
#include "render/layer_textures.h"
#include "render/read_back.h"

void InstallRendererHooks(void)
{
    gRenderFrameD3DHook = RenderFrameD3D;
    gCreateLayerTexturesHook = CreateLayerTextures;
    gReleaseLayerTexturesHook = ReleaseLayerTextures;
    gPasteSpriteD3DHook = PasteSpriteD3D;
    gCaptureScreenToLayerHook = CaptureScreenToLayer;
    InstallEmoteRenderHooks();
}

void StartCardEarly(void)
{
    if (!PlatGpuSettings()->off)
        PlatGpuStartEarly(BuiltinEffectDesc());
}

int StartRenderer(void)
{
    // The device is made only for a game that draws on the card: EGL's start
    // is slow where the card is a software rasteriser.
    if (!gGpuDrawing)
        return 0;
    int rc = InitDirect3D();
    if (rc == 1) {
        FallBackToSoftwareDrawing();
        return 1;
    }
    if (rc < 0) {
        gTextureStageMode.cpuFallback = 1;
        gGpuDrawing = 0;
        return -1;
    }
    // The frame step may run on the logic thread: the context is let go here.
    gGpu->leaveThread();
    return 0;
}

void StopRenderer(void)
{
    // A start that ended before the device still waits for EGL's thread.
    PlatGpuJoinEarly();
    if (gGpuDrawing) {
        ReleaseHandle(&gD3D.layerTextureSurface);
        ReleaseHandle(&gD3D.captureTexture);
        ReleaseHandle(&gD3D.layerTexture);
    }
    ReleaseD3DResources();
}
