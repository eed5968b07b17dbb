#include "graphics/blend/blend_tables.h"

#include <array>

#include "graphics/blend/blend_rows.h"
#include "graphics/blend/blend_rows_vector.h"

// Every table is computed by the compiler and lies in the program's read-only
// data: nothing is built or written at start-up.

int32_t gMaskAlphaTable[256];
MaskAlphaRamp gMaskAlphaRamp;

namespace {

typedef std::array<std::array<int16_t, 512>, 257> ProductTable;

// a * b / divisor, truncated toward zero (as C++ division does).
constexpr ProductTable MakeProductTable(int divisor)
{
    ProductTable t{};
    for (int a = 0; a <= 256; a++)
        for (int b = -255; b <= 256; b++)
            t[a][b + 255] = (int16_t)(a * b / divisor);
    return t;
}

constexpr int Product255(int a, int b) { return a * b / 255; }

constexpr uint8_t ClampByte(int v) { return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// k1 and k2 are SoftLightK1(d) and SoftLightK2(d), taken once per d.
constexpr int SoftLightValue(int s, int d, int k1, int k2)
{
    int v;
    if (s < 128)
        v = d + (((s - 128) * k1) >> 15);
    else if (d <= 32)
        v = d + (((s - 128) * k2) >> 15);
    else
        v = d + (((s - 128) * k1) >> 16);
    return ClampByte(v);
}

constexpr int VividLightValue(int s, int d)
{
    if (s == 0)
        return 0;
    if (s < 128) {
        int v = 255 * (2 * s + d - 255) / (2 * s);
        return v < 0 ? 0 : v;
    }
    if (s < 255) {
        int v = 255 * d / (510 - 2 * s);
        return v > 255 ? 255 : v;
    }
    return 255;
}

constexpr BlendLookupTables MakeBlendLookupTables()
{
    BlendLookupTables t{};
    for (int i = 0; i < 511; i++) {
        t.add[i] = (uint8_t)(i < 255 ? i : 255);
        t.subtract[i] = (uint8_t)(i > 255 ? i - 255 : 0);
    }
    for (int q = 0; q < 256; q++)
        for (int n = 0; n < 256; n++)
            t.reciprocal[q][n] = (uint16_t)(q == 0 ? 0 : n * 256 / q);

    int k1[256] = {}, k2[256] = {};
    for (int d = 0; d < 256; d++) {
        k1[d] = SoftLightK1(d);
        k2[d] = SoftLightK2(d);
    }

    for (int s = 0; s < 256; s++) {
        for (int d = 0; d < 256; d++) {
            int i = s * 256 + d;
            t.multiply[i] = (uint8_t)(s * d / 255);
            if (d == 0)
                t.divide[i] = (uint8_t)(s == 0 ? 0 : 255);
            else
                t.divide[i] = (uint8_t)(s * 255 / d > 255 ? 255 : s * 255 / d);
            t.screen[i] = (uint8_t)(s + d - Product255(d, s));
            t.lighten[i] = (uint8_t)(s > d ? s : d);
            t.darken[i] = (uint8_t)(s < d ? s : d);
            t.difference[i] = (uint8_t)(s > d ? s - d : d - s);
            t.exclusion[i] = (uint8_t)(s + d - 2 * (s * d / 255));
            // The upper halves of Overlay and HardLight keep the low byte of a
            // raw value that always lands in 0..255.
            if (d < 128)
                t.overlay[i] = (uint8_t)Product255(s, 2 * d);
            else if (d == 128)
                t.overlay[i] = (uint8_t)s;
            else
                t.overlay[i] = (uint8_t)(Product255(s, 512 - 2 * d) + 2 * d - 257);
            if (s < 128)
                t.hardLight[i] = (uint8_t)Product255(d, 2 * s);
            else if (s == 128)
                t.hardLight[i] = (uint8_t)d;
            else
                t.hardLight[i] = (uint8_t)(Product255(d, 512 - 2 * s) + 2 * s - 257);
            int dodge = d * 256 / (256 - s);
            t.colorDodge[i] = (uint8_t)(dodge > 255 ? 255 : dodge);
            int burn = 255 - 256 * (255 - d) / (s + 1);
            t.colorBurn[i] = (uint8_t)(burn < 0 ? 0 : burn);
            t.linearBurn[i] = ClampByte(s + d - 255);
            t.softLight[i] = (uint8_t)SoftLightValue(s, d, k1[d], k2[d]);
            t.vividLight[i] = (uint8_t)VividLightValue(s, d);
            t.linearLight[i] = ClampByte(2 * s + d - 256);
            if (s < 128)
                t.pinLight[i] = (uint8_t)(d < 2 * s ? d : 2 * s);
            else
                t.pinLight[i] = (uint8_t)(d > 2 * s - 255 ? d : 2 * s - 255);
        }
    }
    return t;
}

}  // namespace

constexpr BlendLookupTables gBlendTables = MakeBlendLookupTables();
constexpr ProductTable gProductTable255 = MakeProductTable(255);
constexpr ProductTable gProductTable256 = MakeProductTable(256);

void BuildProductTables(void) {}

int InitBlendTables(void)
{
    ChooseBlendVectorSet();
    StoreBlendRowFunctions();
    return 0;
}

const uint8_t *BlendModeTable(int mode)
{
    const BlendLookupTables &t = gBlendTables;
    switch (mode) {
    case BLEND_MULTIPLY: return t.multiply;
    case BLEND_DIVIDE: return t.divide;
    case BLEND_SCREEN: return t.screen;
    case BLEND_LIGHTEN: return t.lighten;
    case BLEND_DARKEN: return t.darken;
    case BLEND_DIFFERENCE: return t.difference;
    case BLEND_EXCLUSION: return t.exclusion;
    case BLEND_OVERLAY: return t.overlay;
    case BLEND_COLOR_DODGE: return t.colorDodge;
    case BLEND_COLOR_BURN: return t.colorBurn;
    case BLEND_LINEAR_BURN: return t.linearBurn;
    case BLEND_HARD_LIGHT: return t.hardLight;
    case BLEND_SOFT_LIGHT: return t.softLight;
    case BLEND_VIVID_LIGHT: return t.vividLight;
    case BLEND_LINEAR_LIGHT: return t.linearLight;
    case BLEND_PIN_LIGHT: return t.pinLight;
    default: return nullptr;
    }
}

// The constants of gMaskAlphaRamp for the table BuildMaskAlphaTable writes.
// The weight before the opacity, v + 1 = min(((b * e) >> 1) + base, 255) + 1,
// is taken one larger at full opacity (c = v + 2, up to 257), so that
// (c * 65535) >> 16 = c - 1 gives it back; below full opacity (c * (o <<
// 8)) >> 16 = (c * o) >> 8. Weights of 1 or less become 0 before the
// multiply: c is compared with the least c whose weight is 2. A hard edge
// passes blue bytes from 256 - t on: x = b + cap - (256 - t) reaches cap
// there and lies below it before.
static void SetMaskAlphaRamp(int32_t t, int32_t e, int32_t o)
{
    MaskAlphaRamp r = {};
    int32_t lift = o == 256 ? 1 : 0;
    int64_t cap = 256 + lift, leastKept;
    if (o == 256)
        leastKept = 3;
    else if (o >= 2)
        leastKept = (512 + o - 1) / o;  // at most 256: a full weight is kept
    else
        leastKept = 32768;  // no weight reaches 2
    int64_t edge, bias;
    if (e == 256) {
        int64_t first = t <= 0 ? 256 : (t >= 256 ? 0 : 256 - t);
        edge = 2;
        bias = cap - first;
        if (o >= 2)
            leastKept = cap;
    } else {
        edge = e;
        bias = (int64_t)(e >> 1) * t - 128 * (int64_t)e + t + 1 + lift;
    }
    // The lanes hold the form while edge x 128 fits a 16-bit lane and x
    // within a signed 16-bit lane for every b.
    int64_t top = ((255 * edge) >> 1) + bias;
    r.exact = edge >= 0 && edge <= 255 && bias >= INT16_MIN && top <= INT16_MAX;
    r.edge = (int16_t)(r.exact ? edge : 0);
    r.bias = (int16_t)(r.exact ? bias : 0);
    r.cap = (int16_t)cap;
    r.floor = (int16_t)(leastKept - 1);
    r.scale = (uint16_t)(o == 256 ? 65535 : o << 8);
    gMaskAlphaRamp = r;
}

void BuildMaskAlphaTable(int32_t maskThreshold, int32_t maskEdge, int32_t opacity)
{
    int32_t t = maskThreshold;
    int32_t e = maskEdge;
    int32_t o = opacity < 0 ? 0 : (opacity > 256 ? 256 : opacity);
    if (e == 256) {
        for (int i = 0; i < 256; i++)
            gMaskAlphaTable[i] = (t <= 0 || i < 256 - t) ? 0 : 256;
    } else {
        // 64-bit so that any threshold and edge a script stores stay defined.
        int64_t base = (int64_t)(e >> 1) * t - 128 * (int64_t)e + t;
        for (int i = 0; i < 256; i++) {
            int64_t v = (((int64_t)i * e) >> 1) + base;
            if (v > 255)
                v = 255;
            if (v < INT32_MIN / 256)
                v = INT32_MIN / 256;
            gMaskAlphaTable[i] = (int32_t)(v + 1);
        }
    }
    for (int i = 0; i < 256; i++)
        gMaskAlphaTable[i] = (gMaskAlphaTable[i] * o) >> 8;
    SetMaskAlphaRamp(t, e, o);
}
