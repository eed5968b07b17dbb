// The scalar kernel, and the choice of kernel for this processor.
#include "companions/theoralib/yuv_to_bgra.h"

#include <atomic>

namespace {

// Each channel sum below can fall under 0 or above 255 at the edges of the range, so it is clamped
// rather than wrapped.
inline uint8_t ClampByte(int32_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

inline void Put(uint8_t *out, int32_t luma, int32_t u, int32_t v)
{
    // The rounding half is added to the luma term once, so each channel's shift by 13 rounds to
    // nearest: Y' 235 with Cb and Cr at 128 gives 9539 x 219 + 4096 = 2093137, which shifts to
    // 255, and Y' 16 gives 4096, which shifts to 0.
    int32_t l = kYuvY * (luma - 16) + kYuvRound;
    u -= 128;
    v -= 128;
    out[0] = ClampByte((l + kYuvBu * u) >> kYuvShift);
    out[1] = ClampByte((l - kYuvGu * u - kYuvGv * v) >> kYuvShift);
    out[2] = ClampByte((l + kYuvRv * v) >> kYuvShift);
    out[3] = 255;
}

void ConvertYuvRowScalar(const uint8_t *y, const uint8_t *u, const uint8_t *v, int x0, int xShift, int width,
                         uint8_t *out)
{
    ConvertYuvRunScalar(y, u, v, x0, xShift, 0, width, out);
}

bool HasAvx2(void)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// The kernel ConvertYuvRowToBgra chose, null until its first call; threads that race there each
// store the same pointer.
std::atomic<YuvRowFn> sBest{nullptr};

}  // namespace

void ConvertYuvRunScalar(const uint8_t *y, const uint8_t *u, const uint8_t *v, int x0, int xShift, int first,
                         int width, uint8_t *out)
{
    for (int i = first; i < width; i++) {
        // With x0 3 and xShift 1, pixels 0 and 1 take chroma columns 1 and 2.
        int c = (x0 + i) >> xShift;
        Put(out + (size_t)i * 4, y[i], u[c], v[c]);
    }
}

YuvRowFn YuvRowKernel(int kernel)
{
    switch (kernel) {
    case YUV_KERNEL_SCALAR: return ConvertYuvRowScalar;
#if defined(__x86_64__)
    case YUV_KERNEL_SSE2: return ConvertYuvRowSse2;  // every x86-64 processor has SSE2
    case YUV_KERNEL_AVX2: return HasAvx2() ? ConvertYuvRowAvx2 : nullptr;
#endif
    default: return nullptr;
    }
}

void ConvertYuvRowToBgra(const uint8_t *y, const uint8_t *u, const uint8_t *v, int x0, int xShift, int width,
                         uint8_t *out)
{
    YuvRowFn f = sBest.load(std::memory_order_relaxed);
    if (!f) {
        // Tries kernels from the highest down; the scalar kernel is never null, so the loop always
        // ends with a kernel.
        for (int k = YUV_KERNEL_COUNT - 1; k >= 0 && !f; k--)
            f = YuvRowKernel(k);
        sBest.store(f, std::memory_order_relaxed);
    }
    f(y, u, v, x0, xShift, width, out);
}
