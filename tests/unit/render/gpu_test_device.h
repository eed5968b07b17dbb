// What the card's tests share: the library's table (a test without an EGL
// context on the machine is skipped, saying so) and a small device made on
// it, released at the end of the test with every object it made.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gpu.h"

// The library, or nullptr when this machine gives no context (the caller
// skips). Clears the faults of earlier tests.
const GpuApi *GpuForTest(void);

#define GPU_OR_SKIP(api)              \
    const GpuApi *api = GpuForTest(); \
    if (!api)                         \
    GTEST_SKIP() << "no EGL context on this machine (libegl-mesa0 and libgl1-mesa-dri give one without a GPU)"

// A device with a back buffer of w x h, the screen vertex declared.
struct TestDevice {
    const GpuApi *api = nullptr;
    GpuHandle d3d = 0, device = 0, declaration = 0;
    int w = 0, h = 0;

    int Make(const GpuApi *a, int width, int height);
    ~TestDevice();
    // A texture of w x h filled from B, G, R, A rows.
    GpuHandle Texture(int w, int h, const std::vector<uint8_t> &bgra, uint32_t format = GPU_FMT_A8R8G8B8);
    // The render target's pixels, rows top-down, w * 4 bytes each.
    std::vector<uint8_t> Read(GpuHandle renderTarget);
};

// A pre-transformed vertex as the renderer lays it out (84 bytes).
struct TestVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float uv[8][2];
};
// The strip of a quad from (l, t) to (r, b) with texture coordinates.
void TestQuad(TestVertex v[4], float l, float t, float r, float b, uint32_t colour, float u0 = 0,
              float v0 = 0, float u1 = 1, float v1 = 1);
