/*
 * Helpers shared by the card's tests. GpuForTest checks that the platform table can create an
 * object at all. TestDevice builds a device with the screen vertex declared, uploads textures
 * through a plain surface and reads render targets back the same way. TestQuad fills a four-vertex
 * strip. Make must run before Texture or Read, since both use its device handle. The destructor
 * releases what Make created, then expects liveObjects(-1) to be zero.
 */
#include "tests/unit/render/gpu_test_device.h"

#include <cstring>

const GpuApi *GpuForTest(void)
{
    const GpuApi *api = PlatGpu();
    if (!api)
        return nullptr;
    // Passing nullptr resets the table's configuration before the probe, so a fault list left by
    // an earlier test cannot make the probe's create fail.
    api->configure(nullptr);
    GpuHandle d3d = 0;
    if (api->create(&d3d) != GPU_OK)
        return nullptr;
    // The probe handle is released at once so it is not counted by later liveObjects checks.
    api->release(d3d);
    return api;
}

int TestDevice::Make(const GpuApi *a, int width, int height)
{
    api = a;
    w = width;
    h = height;
    // If create fails, createDevice is not tried. Any failure returns -1 with api already set, so
    // the destructor still releases whichever handles exist.
    if (api->create(&d3d) != GPU_OK || api->createDevice(d3d, GPU_VP_HARDWARE, w, h, &device) != GPU_OK)
        return -1;
    // Offsets follow TestVertex: x, y, z and rhw as FLOAT4 at 0 (16 bytes), colour at 16, and the
    // first uv pair at 20. Only the first of the eight uv pairs is declared.
    const GpuVertexElement elements[] = {{0, 0, GPU_DECLTYPE_FLOAT4, 0, GPU_DECLUSAGE_POSITIONT, 0},
                                         {0, 16, GPU_DECLTYPE_D3DCOLOR, 0, GPU_DECLUSAGE_COLOR, 0},
                                         {0, 20, GPU_DECLTYPE_FLOAT2, 0, GPU_DECLUSAGE_TEXCOORD, 0}};
    if (api->createVertexDeclaration(device, elements, 3, &declaration) != GPU_OK)
        return -1;
    return api->setVertexDeclaration(device, declaration);
}

TestDevice::~TestDevice()
{
    // A TestDevice whose Make never ran has no table and releases nothing.
    if (!api)
        return;
    if (device)
        api->release(device);
    if (d3d)
        api->release(d3d);
    EXPECT_EQ(api->liveObjects(-1), 0) << "objects outlived their device";
}

GpuHandle TestDevice::Texture(int tw, int th, const std::vector<uint8_t> &bgra, uint32_t format)
{
    GpuHandle tex = 0, plain = 0, level = 0;
    // Failures are only recorded through EXPECT; the handle is returned either way.
    EXPECT_EQ(api->createTexture(device, tw, th, format, &tex), GPU_OK);
    EXPECT_EQ(api->createPlainSurface(device, tw, th, GPU_FMT_A8R8G8B8, &plain), GPU_OK);
    GpuLockedRect r;
    EXPECT_EQ(api->lockRect(plain, &r), GPU_OK);
    // bgra is read as tightly packed rows of tw * 4 bytes, while destination rows advance by
    // r.pitch. For example, with tw = 3, source rows start at 0, 12 and 24.
    for (int y = 0; y < th; y++)
        memcpy((uint8_t *)r.bits + (size_t)y * r.pitch, &bgra[(size_t)y * tw * 4], (size_t)tw * 4);
    api->unlockRect(plain);
    api->getSurfaceLevel(tex, &level);
    EXPECT_EQ(api->loadSurfaceFromSurface(level, plain, GPU_DX_FILTER_BOX), GPU_OK);
    // The level and the staging surface go here; the texture belongs to the caller.
    api->release(level);
    api->release(plain);
    return tex;
}

std::vector<uint8_t> TestDevice::Read(GpuHandle renderTarget)
{
    int rw = 0, rh = 0;
    uint32_t format = 0;
    api->getSurfaceSize(renderTarget, &rw, &rh, &format);
    GpuHandle plain = 0;
    // The buffer is sized before any GPU call, so a failed createPlainSurface still gives rw * rh
    // * 4 zero bytes.
    std::vector<uint8_t> out((size_t)rw * 4 * rh);
    if (api->createPlainSurface(device, rw, rh, GPU_FMT_A8R8G8B8, &plain) != GPU_OK)
        return out;
    EXPECT_EQ(api->getRenderTargetData(device, renderTarget, plain), GPU_OK);
    GpuLockedRect r;
    // If the lock fails, the output stays zero-filled; the plain surface is released in both
    // cases.
    if (api->lockRect(plain, &r) == GPU_OK) {
        for (int y = 0; y < rh; y++)
            memcpy(&out[(size_t)y * rw * 4], (uint8_t *)r.bits + (size_t)y * r.pitch, (size_t)rw * 4);
        api->unlockRect(plain);
    }
    api->release(plain);
    return out;
}

void TestQuad(TestVertex v[4], float l, float t, float r, float b, uint32_t colour, float u0, float v0,
              float u1, float v1)
{
    // The memset leaves z and the seven unused uv pairs at zero.
    memset(v, 0, sizeof(TestVertex) * 4);
    // The order is bottom-left, bottom-right, top-left, top-right: two triangles as a strip. v0
    // pairs with top edge t and v1 with bottom b.
    const float xy[4][4] = {{l, b, u0, v1}, {r, b, u1, v1}, {l, t, u0, v0}, {r, t, u1, v0}};
    for (int i = 0; i < 4; i++) {
        v[i].x = xy[i][0];
        v[i].y = xy[i][1];
        v[i].rhw = 1;
        v[i].colour = colour;
        v[i].uv[0][0] = xy[i][2];
        v[i].uv[0][1] = xy[i][3];
    }
}
