#include "companions/theoralib/yuv_to_bgra.h"

namespace {

// The matrix's terms in 16.16 fixed point, one table per term, and a clamp
// table wide enough for every sum they make.
struct YuvTables {
    int32_t y[256];   // 1.164 (Y' - 16), with the rounding half
    int32_t rv[256];  // 1.596 (Cr - 128)
    int32_t gu[256];  // 0.391 (Cb - 128)
    int32_t gv[256];  // 0.813 (Cr - 128)
    int32_t bu[256];  // 2.018 (Cb - 128)
    uint8_t clamp[1024];
};

constexpr int kClampBias = 384;  // sums lie in -278 .. 535

constexpr YuvTables MakeTables()
{
    YuvTables t{};
    for (int i = 0; i < 256; i++) {
        t.y[i] = (int32_t)(1.164 * 65536 * (i - 16)) + 32768;
        t.rv[i] = (int32_t)(1.596 * 65536 * (i - 128));
        t.gu[i] = (int32_t)(0.391 * 65536 * (i - 128));
        t.gv[i] = (int32_t)(0.813 * 65536 * (i - 128));
        t.bu[i] = (int32_t)(2.018 * 65536 * (i - 128));
    }
    for (int i = 0; i < 1024; i++) {
        int v = i - kClampBias;
        t.clamp[i] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return t;
}

constexpr YuvTables kTables = MakeTables();

inline void Put(uint8_t *out, int32_t luma, int32_t r, int32_t g, int32_t b)
{
    const uint8_t *c = kTables.clamp + kClampBias;
    out[0] = c[(luma + b) >> 16];
    out[1] = c[(luma - g) >> 16];
    out[2] = c[(luma + r) >> 16];
    out[3] = 255;
}

}  // namespace

void ConvertYuvRowToBgra(const uint8_t *y, const uint8_t *u, const uint8_t *v, int x0, int xShift, int width,
                         uint8_t *out)
{
    int i = 0;
    if (xShift && (x0 & 1)) {
        // An odd first column shares its chroma with the column before it.
        int c = x0 >> 1;
        Put(out, kTables.y[y[0]], kTables.rv[v[c]], kTables.gu[u[c]] + kTables.gv[v[c]], kTables.bu[u[c]]);
        i = 1;
    }
    if (xShift) {
        for (; i + 1 < width; i += 2) {
            int c = (x0 + i) >> 1;
            int32_t r = kTables.rv[v[c]], g = kTables.gu[u[c]] + kTables.gv[v[c]], b = kTables.bu[u[c]];
            Put(out + i * 4, kTables.y[y[i]], r, g, b);
            Put(out + i * 4 + 4, kTables.y[y[i + 1]], r, g, b);
        }
    }
    for (; i < width; i++) {
        int c = (x0 + i) >> xShift;
        Put(out + i * 4, kTables.y[y[i]], kTables.rv[v[c]], kTables.gu[u[c]] + kTables.gv[v[c]],
            kTables.bu[u[c]]);
    }
}
