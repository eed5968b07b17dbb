// The card's library on a real context: what reaches the pixels, read back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "render/device.h"
#include "tests/unit/render/gpu_test_device.h"

namespace gpu_device_test {

// Packs the four read-back bytes of pixel (x, y) low byte first, rows taken top-down at offset (y
// * w + x) * 4, so bytes 20 40 FF 80 compare equal to 0x80FF4020.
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
    // Every pixel, alpha included, must read back as the clear colour; an alpha of 0x80 shows that
    // the clear does not force the back buffer opaque.
    ASSERT_EQ(api->clear(d.device, 0x80FF4020), GPU_OK);
    std::vector<uint8_t> p = d.Read(bb);
    for (int i = 0; i < 7 * 3; i++)
        ASSERT_EQ(PixelAt(p, 7, i % 7, i / 7), 0x80FF4020u) << i;
    // An untextured strip over the top-left 4 x 2 pixels: centres on
    // integers, the strip's edges at -0.5 take exactly those pixels.
    TestVertex v[4];
    // The strip spans 4 pixels across (-0.5 to 3.5) and 2 down (-0.5 to 1.5), so it covers the
    // centres of columns 0 to 3 and rows 0 and 1 and no others.
    TestQuad(v, -0.5f, -0.5f, 3.5f, 1.5f, 0xFF00FF00);
    ASSERT_EQ(api->beginScene(d.device), GPU_OK);
    ASSERT_EQ(api->drawPrimitiveUP(d.device, GPU_PT_TRIANGLESTRIP, 2, v, sizeof(TestVertex)), GPU_OK);
    api->endScene(d.device);
    p = d.Read(bb);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 7; x++)
            EXPECT_EQ(PixelAt(p, 7, x, y), x < 4 && y < 2 ? 0xFF00FF00u : 0x80FF4020u) << x << "," << y;
    // The back buffer was handed out by getBackBuffer, so the test hands it back once the reads
    // are done.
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
        // The handle is kept past the scope so that it can be used after TestDevice has gone.
        device = d.device;
    }  // the device goes, with everything it made
    // Each call with a handle from the gone device must return GPU_ERR_STALE rather than touch
    // freed objects.
    EXPECT_EQ(api->release(tex), GPU_ERR_STALE);
    EXPECT_EQ(api->setRenderTarget(device, level), GPU_ERR_STALE);
    EXPECT_EQ(api->clear(device, 0), GPU_ERR_STALE);
    GpuHandle again = 0;
    EXPECT_EQ(api->getSurfaceLevel(tex, &again), GPU_ERR_STALE);
    // `again` starts at 0 and must still be 0, so a stale call hands out no handle.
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
    // Each byte is i * 37 + 11 mod 256, so the channels and alphas vary across the texture: the
    // first texel's bytes are 11, 48, 85 and 122.
    for (size_t i = 0; i < texels.size(); i++)
        texels[i] = (uint8_t)(i * 37 + 11);
    // Its bytes in read-back order are 0x80, 0x60, 0x40, 0xC0, and it is what every case blends
    // onto, since each case clears to it first.
    const uint32_t background = 0xC0406080;
    TestDevice d;
    ASSERT_EQ(d.Make(api, W, H), 0);
    GpuHandle tex = d.Texture(W, H, texels);
    for (const Case &c : cases) {
        // All stage and blend state is set again on each pass, so one case's settings cannot leak
        // into the next.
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
                // Texel bytes are stored in the same order as the read-back, so s[ch] pairs with
                // p[i * 4 + ch], and byte 3 is the source alpha.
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
                // Min and max compare the raw source and destination values; the factors play no
                // part in them.
                case GPU_BLENDOP_MAX: r = std::max(sv, dv); break;
                case GPU_BLENDOP_MIN: r = std::min(sv, dv); break;
                }
                // The result is clamped to 0..1 and rounded to a byte. For normal, pixel 0,
                // channel 0: 11/255 * 122/255 + 128/255 * 133/255 = 0.2825, and 0.2825 * 255 + 0.5
                // gives 72.
                int want = (int)(std::min(1.0, std::max(0.0, r)) * 255 + 0.5);
                // One step per channel is allowed for the card's rounding.
                ASSERT_LE(std::abs(p[i * 4 + ch] - want), 1) << c.name << " pixel " << i << " channel " << ch;
            }
        }
        api->release(bb);
    }
}

// A texture made of one colour is drawn as that colour in both formats (four
// bits a channel round it), and as its new content once it is uploaded to or
// drawn into: each stage that reads it shows what it holds now.
TEST(GpuDevice, ATextureOfOneColourDrawsWhatItHoldsAfterUploadsAndDraws)
{
    GPU_OR_SKIP(api);
    const int W = 8, H = 4;
    const uint32_t solid = 0xC03A6C9E;
    // Rounds each byte to 4 bits and widens it again by multiplying by 17. For 0x9E: (158 * 15 +
    // 127) / 255 = 9, and 9 * 17 = 0x99.
    auto in4Bits = [](uint32_t c) {
        uint32_t o = 0;
        for (int i = 0; i < 4; i++)
            o |= (uint32_t)(((c >> (8 * i) & 0xFF) * 15 + 127) / 255 * 17) << (8 * i);
        return o;
    };
    size_t size = 0;
    // The buffer is released with free at the end, after both formats have used it.
    uint8_t *bmp = MakeBmpInMemory(W, H, solid, &size);
    ASSERT_NE(bmp, nullptr);
    std::vector<uint8_t> gradient(W * H * 4);
    for (size_t i = 0; i < gradient.size(); i++)
        gradient[i] = (uint8_t)(i * 29 + 3);
    for (uint32_t format : {GPU_FMT_A8R8G8B8, GPU_FMT_A4R4G4B4}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        TestDevice d;
        ASSERT_EQ(d.Make(api, W, H), 0);
        GpuHandle bb = 0;
        api->getBackBuffer(d.device, &bb);
        // Stage 0 passes the diffuse colour on; stage 1 takes the texture's.
        api->setTextureStageState(d.device, 0, GPU_TSS_COLOROP, GPU_TOP_SELECTARG1);
        api->setTextureStageState(d.device, 0, GPU_TSS_COLORARG1, GPU_TA_DIFFUSE);
        api->setTextureStageState(d.device, 0, GPU_TSS_ALPHAOP, GPU_TOP_SELECTARG1);
        api->setTextureStageState(d.device, 0, GPU_TSS_ALPHAARG1, GPU_TA_DIFFUSE);
        api->setTextureStageState(d.device, 1, GPU_TSS_COLOROP, GPU_TOP_SELECTARG1);
        api->setTextureStageState(d.device, 1, GPU_TSS_ALPHAOP, GPU_TOP_SELECTARG1);
        // On a texture of one colour, linear filtering gives that same colour at any sample point,
        // so the exact comparison below still holds.
        api->setSamplerState(d.device, 1, GPU_SAMP_MAGFILTER, GPU_FILTER_LINEAR);
        api->setSamplerState(d.device, 1, GPU_SAMP_MINFILTER, GPU_FILTER_LINEAR);
        // Stage 0 has a texture bound, but its colour and alpha both select the diffuse argument,
        // so the 0x55 bytes do not reach the pixels.
        GpuHandle plainTex = d.Texture(W, H, std::vector<uint8_t>(W * H * 4, 0x55));
        // Textures and target are bound again on every draw because the render-into step below
        // leaves the target set to another texture's level.
        auto draw = [&](GpuHandle tex) {
            api->setTexture(d.device, 0, plainTex);
            api->setTexture(d.device, 1, tex);
            api->setRenderTarget(d.device, bb);
            api->clear(d.device, 0);
            TestVertex v[4];
            TestQuad(v, -0.5f, -0.5f, W - 0.5f, H - 0.5f, 0xFFFFFFFF);
            api->beginScene(d.device);
            EXPECT_EQ(api->drawPrimitiveUP(d.device, GPU_PT_TRIANGLESTRIP, 2, v, sizeof(TestVertex)), GPU_OK);
            api->endScene(d.device);
            return d.Read(bb);
        };
        GpuHandle tex = 0, other = 0, level = 0;
        ASSERT_EQ(api->createTextureFromBmp(d.device, bmp, size, format, &tex), GPU_OK);
        // There are two identical textures, one to be overwritten by upload and one to be rendered
        // into, so that each check starts from the solid colour.
        ASSERT_EQ(api->createTextureFromBmp(d.device, bmp, size, format, &other), GPU_OK);
        uint32_t want = format == GPU_FMT_A4R4G4B4 ? in4Bits(solid) : solid;
        std::vector<uint8_t> p = draw(tex);
        for (int i = 0; i < W * H; i++)
            ASSERT_EQ(PixelAt(p, W, i % W, i / W), want) << "pixel " << i;
        // Uploaded: the new texels, one by one.
        GpuHandle plain = 0;
        ASSERT_EQ(api->createPlainSurface(d.device, W, H, GPU_FMT_A8R8G8B8, &plain), GPU_OK);
        GpuLockedRect r;
        ASSERT_EQ(api->lockRect(plain, &r), GPU_OK);
        for (int y = 0; y < H; y++)
            memcpy((uint8_t *)r.bits + (size_t)y * r.pitch, &gradient[(size_t)y * W * 4], W * 4);
        api->unlockRect(plain);
        api->getSurfaceLevel(tex, &level);
        ASSERT_EQ(api->loadSurfaceFromSurface(level, plain, GPU_DX_FILTER_BOX), GPU_OK);
        api->release(level);
        api->release(plain);
        p = draw(tex);
        int differing = 0;
        for (int i = 0; i < W * H; i++)
            differing += PixelAt(p, W, i % W, i / W) != want;
        // The check does not ask for exact texels; it only needs more than half of the 32 pixels
        // (16) to differ from the old colour.
        EXPECT_GT(differing, W * H / 2) << "the upload did not reach the draw";
        // Drawn into: the colour it was cleared to.
        api->getSurfaceLevel(other, &level);
        ASSERT_EQ(api->setRenderTarget(d.device, level), GPU_OK);
        // 0xFF00FF00 survives 4 bits unchanged (0xFF gives 15 * 17 = 255), so both formats must
        // read it back exactly.
        api->clear(d.device, 0xFF00FF00);
        api->release(level);
        p = draw(other);
        for (int i = 0; i < W * H; i++)
            ASSERT_EQ(PixelAt(p, W, i % W, i / W), 0xFF00FF00u) << "pixel " << i;
        api->release(bb);
    }
    free(bmp);
}

}  // namespace gpu_device_test
