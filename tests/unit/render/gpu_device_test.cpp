// The card's library on a real context: what reaches the pixels, read back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/unit/render/gpu_test_device.h"

namespace {

uint32_t PixelAt(const std::vector<uint8_t> &p, int w, int x, int y)
{
    const uint8_t *b = &p[((size_t)y * w + x) * 4];
    return (uint32_t)b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24;
}

TEST(GpuDevice, ClearReadsBackAsTheColourBytesRowsTopDown)
{
    GPU_OR_SKIP(api);
    TestDevice d;
    ASSERT_EQ(d.Make(api, 7, 3), 0);
    GpuHandle bb = 0;
    ASSERT_EQ(api->getBackBuffer(d.device, &bb), GPU_OK);
    ASSERT_EQ(api->clear(d.device, 0x80FF4020), GPU_OK);
    std::vector<uint8_t> p = d.Read(bb);
    for (int i = 0; i < 7 * 3; i++)
        ASSERT_EQ(PixelAt(p, 7, i % 7, i / 7), 0x80FF4020u) << i;
    // An untextured strip over the top-left 4 x 2 pixels: centres on
    // integers, the strip's edges at -0.5 take exactly those pixels.
    TestVertex v[4];
    TestQuad(v, -0.5f, -0.5f, 3.5f, 1.5f, 0xFF00FF00);
    ASSERT_EQ(api->beginScene(d.device), GPU_OK);
    ASSERT_EQ(api->drawPrimitiveUP(d.device, GPU_PT_TRIANGLESTRIP, 2, v, sizeof(TestVertex)), GPU_OK);
    api->endScene(d.device);
    p = d.Read(bb);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 7; x++)
            EXPECT_EQ(PixelAt(p, 7, x, y), x < 4 && y < 2 ? 0xFF00FF00u : 0x80FF4020u) << x << "," << y;
    api->release(bb);
}

TEST(GpuDevice, StaleHandlesAreErrorsNeverCrashes)
{
    GPU_OR_SKIP(api);
    GpuHandle tex = 0, level = 0, device = 0;
    {
        TestDevice d;
        ASSERT_EQ(d.Make(api, 4, 4), 0);
        ASSERT_EQ(api->createTexture(d.device, 16, 16, GPU_FMT_A8R8G8B8, &tex), GPU_OK);
        ASSERT_EQ(api->getSurfaceLevel(tex, &level), GPU_OK);
        EXPECT_EQ(api->liveObjects(GPU_OBJ_TEXTURE), 1);
        device = d.device;
    }  // the device goes, with everything it made
    EXPECT_EQ(api->release(tex), GPU_ERR_STALE);
    EXPECT_EQ(api->setRenderTarget(device, level), GPU_ERR_STALE);
    EXPECT_EQ(api->clear(device, 0), GPU_ERR_STALE);
    GpuHandle again = 0;
    EXPECT_EQ(api->getSurfaceLevel(tex, &again), GPU_ERR_STALE);
    EXPECT_EQ(again, 0u);
}

// A texture drawn texel for texel under each blend the renderer uses, against
// the arithmetic of the blend on the same bytes.
TEST(GpuDevice, TexelAlignedDrawsBlendWithinOnePerChannel)
{
    GPU_OR_SKIP(api);
    struct Case {
        const char *name;
        uint32_t src, dst, op;
    } cases[] = {
        {"normal", GPU_BLEND_SRCALPHA, GPU_BLEND_INVSRCALPHA, GPU_BLENDOP_ADD},
        {"add", GPU_BLEND_SRCALPHA, GPU_BLEND_ONE, GPU_BLENDOP_ADD},
        {"subtract", GPU_BLEND_SRCALPHA, GPU_BLEND_ONE, GPU_BLENDOP_REVSUBTRACT},
        {"lighten", GPU_BLEND_ONE, GPU_BLEND_ONE, GPU_BLENDOP_MAX},
        {"darken", GPU_BLEND_ONE, GPU_BLEND_ONE, GPU_BLENDOP_MIN},
        {"screen", GPU_BLEND_INVDESTCOLOR, GPU_BLEND_ONE, GPU_BLENDOP_ADD},
        {"multiply", GPU_BLEND_ZERO, GPU_BLEND_SRCCOLOR, GPU_BLENDOP_ADD},
    };
    const int W = 16, H = 8;
    std::vector<uint8_t> texels(W * H * 4);
    for (size_t i = 0; i < texels.size(); i++)
        texels[i] = (uint8_t)(i * 37 + 11);
    const uint32_t background = 0xC0406080;
    TestDevice d;
    ASSERT_EQ(d.Make(api, W, H), 0);
    GpuHandle tex = d.Texture(W, H, texels);
    for (const Case &c : cases) {
        api->setTexture(d.device, 0, tex);
        api->setTextureStageState(d.device, 0, GPU_TSS_COLOROP, GPU_TOP_SELECTARG1);
        api->setTextureStageState(d.device, 0, GPU_TSS_ALPHAOP, GPU_TOP_SELECTARG1);
        api->setRenderState(d.device, GPU_RS_ALPHABLENDENABLE, 1);
        api->setRenderState(d.device, GPU_RS_SRCBLEND, c.src);
        api->setRenderState(d.device, GPU_RS_DESTBLEND, c.dst);
        api->setRenderState(d.device, GPU_RS_BLENDOP, c.op);
        GpuHandle bb = 0;
        api->getBackBuffer(d.device, &bb);
        api->clear(d.device, background);
        TestVertex v[4];
        TestQuad(v, -0.5f, -0.5f, W - 0.5f, H - 0.5f, 0xFFFFFFFF);
        api->beginScene(d.device);
        ASSERT_EQ(api->drawPrimitiveUP(d.device, GPU_PT_TRIANGLESTRIP, 2, v, sizeof(TestVertex)), GPU_OK);
        api->endScene(d.device);
        std::vector<uint8_t> p = d.Read(bb);
        for (int i = 0; i < W * H; i++) {
            const uint8_t *s = &texels[i * 4];
            for (int ch = 0; ch < 4; ch++) {
                double sv = s[ch] / 255.0, dv = ((background >> (8 * ch)) & 0xFF) / 255.0, sa = s[3] / 255.0;
                auto factor = [&](uint32_t f) {
                    switch (f) {
                    case GPU_BLEND_ZERO: return 0.0;
                    case GPU_BLEND_ONE: return 1.0;
                    case GPU_BLEND_SRCCOLOR: return sv;
                    case GPU_BLEND_SRCALPHA: return sa;
                    case GPU_BLEND_INVSRCALPHA: return 1 - sa;
                    case GPU_BLEND_INVDESTCOLOR: return 1 - dv;
                    default: return -1.0;
                    }
                };
                double a = sv * factor(c.src), b = dv * factor(c.dst), r = 0;
                switch (c.op) {
                case GPU_BLENDOP_ADD: r = a + b; break;
                case GPU_BLENDOP_REVSUBTRACT: r = b - a; break;
                case GPU_BLENDOP_MAX: r = std::max(sv, dv); break;
                case GPU_BLENDOP_MIN: r = std::min(sv, dv); break;
                }
                int want = (int)(std::min(1.0, std::max(0.0, r)) * 255 + 0.5);
                ASSERT_LE(std::abs(p[i * 4 + ch] - want), 1) << c.name << " pixel " << i << " channel " << ch;
            }
        }
        api->release(bb);
    }
}

}  // namespace
