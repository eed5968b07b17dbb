// The renderer's tests: window 0 with a layer tree (the graphics scene), the
// layers drawn on the card's device, read back, and checked against the
// arithmetic of the blends computed here.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine_options.h"
#include "core/shared_settings.h"
#include "graphics/compositor.h"
#include "graphics/layer_delete.h"
#include "render/card_frame.h"
#include "render/device.h"
#include "render/layer_textures.h"
#include "render/read_back.h"
#include "render/renderer.h"
#include "tests/unit/graphics/layer_scene_fixture.h"
#include "tests/unit/render/gpu_test_device.h"

class RenderScene : public LayerScene {
protected:
    void SetUp() override
    {
        LayerScene::SetUp();
        api_ = GpuForTest();
        if (!api_)
            GTEST_SKIP()
                << "no EGL context on this machine (libegl-mesa0 and libgl1-mesa-dri give one without a GPU)";
        gGpu = api_;
        gGpuDrawing = 1;
        gGpuLayers = 0;
        gGpuDrawRequest = nullptr;
        gDeviceResetRequested = 0;
        gNoHardwareVertexProcessing = 0;
        gTextureFormat = GPU_FMT_A8R8G8B8;
        gTileBounds[0] = 512;
        gTileBounds[1] = 256;
        gTextureStageMode.cpuFallback = 0;
        InstallRendererHooks();
    }

    void TearDown() override
    {
        if (api_) {
            ResetRendererState();
            EXPECT_EQ(api_->liveObjects(-1), 0) << "objects outlived the renderer";
            api_->configure(nullptr);
        }
        gGpuDrawing = 0;
        gGpuLayers = 0;
        gGpuDrawRequest = nullptr;
        gTileBounds[0] = gTileBounds[1] = 0;
        gTextureFormat = GPU_FMT_A8R8G8B8;
        LayerScene::TearDown();
    }

    // Faults for the calls that follow (the counts start again).
    void Faults(const char *list)
    {
        GpuFaults f;
        std::string bad;
        ASSERT_EQ(PlatGpuParseSettings(list, &f, &bad), 0) << bad;
        api_->configure(&f);
    }

    // A textured image layer W0/<name> at (x, y) pixels (the card's own
    // position, in hundredths), its tiles made with the command's bounds.
    template <typename F>
    LayerObject *AddCardLayer(const char *name, int64_t key, double x, double y, int w, int h, F pixel,
                              int mode = 0)
    {
        LayerObject *l = AddImage(name, key, 0, 0, w, h, pixel);
        l->textureKind = 1;
        l->blendMode = (uint8_t)mode;
        l->opacity = 255;
        EXPECT_EQ(CreateLayerTextures(l, 512, 256), 0);
        l->xFine = (int64_t)(x * 100);
        l->yFine = (int64_t)(y * 100);
        l->gpuAnchorX = 0;
        l->gpuAnchorY = 0;
        return l;
    }

    // The back buffer as read back, rows top-down.
    std::vector<uint8_t> BackBuffer()
    {
        std::vector<uint8_t> out((size_t)gD3D.backBufferWidth * gD3D.backBufferHeight * 4);
        CaptureRenderTarget(gD3D.backBuffer, out.data(), gD3D.backBufferWidth, gD3D.backBufferHeight);
        return out;
    }

    // A card frame drawn into the back buffer (as a request draws it).
    std::vector<uint8_t> Frame()
    {
        gGpuLayers = 0;
        ObjectNode *request = gGpuDrawRequest;
        gGpuDrawRequest = w0Node_;
        RenderFrameD3D();
        gGpuDrawRequest = request;
        return BackBuffer();
    }

    static uint32_t At(const std::vector<uint8_t> &p, int w, int x, int y)
    {
        uint32_t v;
        memcpy(&v, &p[((size_t)y * w + x) * 4], 4);
        return v;
    }

    const GpuApi *api_ = nullptr;
};
