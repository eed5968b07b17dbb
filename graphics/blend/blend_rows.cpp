// The 115 blend row functions and their table. Table-driven rows read the
// mode's per-channel result T from gBlendTables; the common cells forward to
// the span kernels.
#include "graphics/blend/blend_rows.h"

#include "graphics/blend/blend_rows_vector.h"
#include "graphics/blend/span_kernels.h"

// Indexed [compositor][mode][opacity >> 8]: cell 1 holds the opacity-256 row and cell 0 the row
// for lower opacities. As a global it starts all null, so StoreBlendRowFunctions must run before
// either Select function can return a row.
BlendFunctionTable gBlendFunctions;

typedef uint8_t u8;

// Clamps to 0..256. Then 256 is the only value whose >> 8 is 1, so it alone selects the full
// cells; 300 becomes 256 and -5 becomes 0.
static inline int32_t LimitOpacity(int32_t opacity)
{
    return opacity < 0 ? 0 : (opacity > 256 ? 256 : opacity);
}

// ---------------------------------------------------------------------------
// Per-channel results T(s, d).

struct OpNormal {
    // kMode tells the vector helpers which mode to run; T is the scalar per-channel result for
    // source s over destination d.
    static constexpr int kMode = BLEND_NORMAL;
    static inline int T(int s, int) { return s; }
};
struct OpAdd {
    static constexpr int kMode = BLEND_ADD;
    // s + d spans 0..510, the full range of indices this reads.
    static inline int T(int s, int d) { return gBlendTables.add[s + d]; }
};
struct OpSubtract {
    static constexpr int kMode = BLEND_SUBTRACT;
    // s - d + 255 maps the difference -255..255 onto indices 0..510.
    static inline int T(int s, int d) { return gBlendTables.subtract[s - d + 255]; }
};
template <int Mode, u8 (BlendLookupTables::*Table)[65536]>
struct OpTable {
    static constexpr int kMode = Mode;
    // A 256 x 256 table where the source byte picks the row and the destination byte the column: s
    // = 2, d = 3 reads entry 515.
    static inline int T(int s, int d) { return (gBlendTables.*Table)[(s << 8) | d]; }
};

// ---------------------------------------------------------------------------
// Row loops (Algorithms of the row table, per pixel B, G, R, A).

// Compositor 0, opacity 256: every byte becomes T.
template <class Op>
static void RowFull(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    // n counts bytes, and bytes rounds it down to whole pixels, so 1 to 3 trailing bytes are never
    // written.
    size_t bytes = n & ~(size_t)3;
    // The vector helper returns how many pixels it finished; the scalar loop resumes at that
    // pixel's first byte, with alpha included.
    size_t i = BlendVectorOpacity(Op::kMode, 1, 0, d, s, 256, n / 4) * 4;
    for (; i < bytes; i++)
        d[i] = (u8)Op::T(s[i], d[i]);
}

// Compositor 0 below 256: d + (((T - d) * opacity) >> 8); Difference divides
// by 256 through the product table instead (truncating toward zero).
template <class Op, bool Truncate>
static void RowOpacity(void *dst, const void *src, int32_t opacity, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    int32_t o = LimitOpacity(opacity);
    size_t bytes = n & ~(size_t)3;
    size_t i = BlendVectorOpacity(Op::kMode, 0, Truncate, d, s, o, n / 4) * 4;
    for (; i < bytes; i++) {
        // Without truncation, d = 100, T = 200, o = 128 gives 100 + (12800 >> 8) = 150; for d =
        // 200, T = 100 the product -12800 shifts to -50, which also gives 150.
        int t = Op::T(s[i], d[i]);
        // The shift rounds negatives down: with o = 1 and T - d = -100 it gives -1. The Difference
        // path reads the product table at index T - d + 255, which lies in 0..510.
        if (Truncate)
            d[i] = (u8)(d[i] + gProductTable256[o][t - d[i] + 255]);
        else
            d[i] = (u8)(d[i] + (((t - d[i]) * o) >> 8));
    }
}

template <class Op>
static inline void WeightColour(u8 *d, const u8 *s, int w)
{
    // Only blue, green and red move toward T; the destination alpha byte is left as it was.
    for (int k = 0; k < 3; k++) {
        int t = Op::T(s[k], d[k]);
        // w = 256 sets the channel to T exactly, and w = 0 leaves it unchanged.
        d[k] = (u8)(d[k] + (((t - d[k]) * w) >> 8));
    }
}

// Compositor 1: w = A + 1 at opacity 256, (A * opacity + opacity) >> 8 below.
template <class Op>
static void RowSrcAlpha(void *dst, const void *src, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    size_t pixels = n / 4;
    size_t p = BlendVectorSrcAlpha(Op::kMode, 1, d, s, 256, pixels);
    // A = 255 gives w = 256, so the colour becomes T; A = 0 gives w = 1, whose shift moves d by at
    // most one step.
    for (; p < pixels; p++)
        WeightColour<Op>(d + p * 4, s + p * 4, s[p * 4 + 3] + 1);
}

template <class Op>
static void RowSrcAlphaOpacity(void *dst, const void *src, int32_t opacity, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    int32_t o = LimitOpacity(opacity);
    size_t pixels = n / 4;
    size_t p = BlendVectorSrcAlpha(Op::kMode, 0, d, s, o, pixels);
    // (A * o + o) >> 8 equals ((A + 1) * o) >> 8: A = 255 with o = 128 gives 128, and o = 256
    // gives A + 1, as in RowSrcAlpha.
    for (; p < pixels; p++)
        WeightColour<Op>(d + p * 4, s + p * 4, (s[p * 4 + 3] * o + o) >> 8);
}

// Compositor 2: w = gMaskAlphaTable[mask blue]; pixels with w <= 1 stay.
template <class Op>
static void RowMask(void *dst, const void *src, const void *maskRow, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    const u8 *m = (const u8 *)maskRow;
    size_t pixels = n / 4;
    for (size_t p = BlendVectorMask(Op::kMode, d, s, m, pixels); p < pixels; p++) {
        // The weight comes from the blue byte of the mask pixel through gMaskAlphaTable; threshold
        // and edge play no part in this loop or in its vector prefix.
        int w = gMaskAlphaTable[m[p * 4]];
        if (w > 1)
            WeightColour<Op>(d + p * 4, s + p * 4, w);
    }
}

// Compositor 3: w = m * (A + 1), or m * A for Normal; a 16-bit shift.
template <class Op, int AlphaBias>
static void RowMaskSrcAlpha(void *dst, const void *src, const void *maskRow, size_t n)
{
    u8 *d = (u8 *)dst;
    const u8 *s = (const u8 *)src;
    const u8 *m = (const u8 *)maskRow;
    size_t pixels = n / 4;
    for (size_t p = BlendVectorMaskSrcAlpha(Op::kMode, d, s, m, pixels); p < pixels; p++) {
        int mw = gMaskAlphaTable[m[p * 4]];
        if (mw <= 1)
            continue;
        u8 *dp = d + p * 4;
        const u8 *sp = s + p * 4;
        // With bias 1, a mask weight of 256 and A = 255 give w = 65536, so the >> 16 yields T
        // exactly. With the same weight, Normal's bias 0 gives 65280, so T - d = 255 moves d by
        // 254.
        int w = mw * (sp[3] + AlphaBias);
        for (int k = 0; k < 3; k++) {
            int t = Op::T(sp[k], dp[k]);
            dp[k] = (u8)(dp[k] + (((t - dp[k]) * w) >> 16));
        }
    }
}

// ---------------------------------------------------------------------------
// The named rows.

#define ROW_ARGS void *dst, const void *src, int32_t opacity, size_t n
#define MASK_ARGS \
    void *dst, const void *src, const void *maskRow, int32_t maskThreshold, int32_t maskEdge, size_t n
#define UNUSED_MASK_PARAMS \
    (void)maskThreshold;   \
    (void)maskEdge

// Full cells ignore opacity because they are only stored where opacity >> 8 is 1, that is, at 256.
#define FULL_TABLE(Name, Op)      \
    void Blend##Name(ROW_ARGS)    \
    {                             \
        (void)opacity;            \
        RowFull<Op>(dst, src, n); \
    }
#define FULL_KERNEL(Name, slot)         \
    void Blend##Name(ROW_ARGS)          \
    {                                   \
        (void)opacity;                  \
        gSpanKernels.slot(dst, src, n); \
    }
#define OPACITY_TABLE(Name, Op, Truncate) \
    void Blend##Name##Opacity(ROW_ARGS) { RowOpacity<Op, Truncate>(dst, src, opacity, n); }
// The span kernels receive the clamped opacity; the table rows clamp it inside RowOpacity instead.
#define OPACITY_KERNEL(Name, slot) \
    void Blend##Name##Opacity(ROW_ARGS) { gSpanKernels.slot(dst, src, LimitOpacity(opacity), n); }
#define SRC_ALPHA_TABLE(Name, Op)        \
    void Blend##Name##SrcAlpha(ROW_ARGS) \
    {                                    \
        (void)opacity;                   \
        RowSrcAlpha<Op>(dst, src, n);    \
    }                                    \
    void Blend##Name##SrcAlphaOpacity(ROW_ARGS) { RowSrcAlphaOpacity<Op>(dst, src, opacity, n); }
// Both mask functions take MASK_ARGS so they fit BlendMaskRowFn; threshold and edge are discarded.
#define MASK_TABLE(Name, Op)                          \
    void Blend##Name##Mask(MASK_ARGS)                 \
    {                                                 \
        UNUSED_MASK_PARAMS;                           \
        RowMask<Op>(dst, src, maskRow, n);            \
    }                                                 \
    void Blend##Name##MaskSrcAlpha(MASK_ARGS)         \
    {                                                 \
        UNUSED_MASK_PARAMS;                           \
        RowMaskSrcAlpha<Op, 1>(dst, src, maskRow, n); \
    }

// Modes whose every cell reads the table.
#define TABLE_MODE(Name, Op, Truncate) \
    FULL_TABLE(Name, Op)               \
    OPACITY_TABLE(Name, Op, Truncate)  \
    SRC_ALPHA_TABLE(Name, Op)          \
    MASK_TABLE(Name, Op)

// Modes with a kernel at opacity 256 in compositor 0.
#define KERNEL_FULL_MODE(Name, Op, slot) \
    FULL_KERNEL(Name, slot)              \
    OPACITY_TABLE(Name, Op, false)       \
    SRC_ALPHA_TABLE(Name, Op)            \
    MASK_TABLE(Name, Op)

// Each typedef binds a mode number, through a member pointer, to its 65536-entry table in
// gBlendTables.
typedef OpTable<BLEND_MULTIPLY, &BlendLookupTables::multiply> OpMultiply;
typedef OpTable<BLEND_DIVIDE, &BlendLookupTables::divide> OpDivide;
typedef OpTable<BLEND_SCREEN, &BlendLookupTables::screen> OpScreen;
typedef OpTable<BLEND_LIGHTEN, &BlendLookupTables::lighten> OpLighten;
typedef OpTable<BLEND_DARKEN, &BlendLookupTables::darken> OpDarken;
typedef OpTable<BLEND_DIFFERENCE, &BlendLookupTables::difference> OpDifference;
typedef OpTable<BLEND_EXCLUSION, &BlendLookupTables::exclusion> OpExclusion;
typedef OpTable<BLEND_OVERLAY, &BlendLookupTables::overlay> OpOverlay;
typedef OpTable<BLEND_COLOR_DODGE, &BlendLookupTables::colorDodge> OpColorDodge;
typedef OpTable<BLEND_COLOR_BURN, &BlendLookupTables::colorBurn> OpColorBurn;
typedef OpTable<BLEND_LINEAR_BURN, &BlendLookupTables::linearBurn> OpLinearBurn;
typedef OpTable<BLEND_HARD_LIGHT, &BlendLookupTables::hardLight> OpHardLight;
typedef OpTable<BLEND_SOFT_LIGHT, &BlendLookupTables::softLight> OpSoftLight;
typedef OpTable<BLEND_VIVID_LIGHT, &BlendLookupTables::vividLight> OpVividLight;
typedef OpTable<BLEND_LINEAR_LIGHT, &BlendLookupTables::linearLight> OpLinearLight;
typedef OpTable<BLEND_PIN_LIGHT, &BlendLookupTables::pinLight> OpPinLight;

// Normal: kernels except the masked loops.
FULL_KERNEL(Normal, copy)
OPACITY_KERNEL(Normal, blendConstAlpha)
void BlendNormalSrcAlpha(ROW_ARGS)
{
    (void)opacity;
    gSpanKernels.blendSrcAlpha(dst, src, n);
}
void BlendNormalSrcAlphaOpacity(ROW_ARGS)
{
    gSpanKernels.blendSrcAlphaScaled(dst, src, LimitOpacity(opacity), n);
}
// This is the only row that passes maskThreshold and maskEdge on. StoreBlendRowFunctions puts it
// in the mask compositor's opacity-256 cell, for Normal alone.
void BlendNormalMaskKernel(MASK_ARGS)
{
    gSpanKernels.blendMask(dst, src, maskRow, maskThreshold, maskEdge, n);
}
void BlendNormalMask(MASK_ARGS)
{
    UNUSED_MASK_PARAMS;
    RowMask<OpNormal>(dst, src, maskRow, n);
}
void BlendNormalMaskSrcAlpha(MASK_ARGS)
{
    UNUSED_MASK_PARAMS;
    RowMaskSrcAlpha<OpNormal, 0>(dst, src, maskRow, n);
}

// Add: kernels for compositors 0 and 1.
FULL_KERNEL(Add, add)
OPACITY_KERNEL(Add, addConstAlpha)
void BlendAddSrcAlpha(ROW_ARGS) { gSpanKernels.addSrcAlpha(dst, src, opacity, n); }
void BlendAddSrcAlphaOpacity(ROW_ARGS) { gSpanKernels.addSrcAlphaScaled(dst, src, LimitOpacity(opacity), n); }
MASK_TABLE(Add, OpAdd)

// Screen: kernels for both variants of compositor 0.
FULL_KERNEL(Screen, screen)
OPACITY_KERNEL(Screen, screenConstAlpha)
SRC_ALPHA_TABLE(Screen, OpScreen)
MASK_TABLE(Screen, OpScreen)

KERNEL_FULL_MODE(Subtract, OpSubtract, subtract)
KERNEL_FULL_MODE(Multiply, OpMultiply, multiply)
KERNEL_FULL_MODE(Lighten, OpLighten, lighten)
KERNEL_FULL_MODE(Darken, OpDarken, darken)
KERNEL_FULL_MODE(LinearBurn, OpLinearBurn, linearBurn)
KERNEL_FULL_MODE(LinearLight, OpLinearLight, linearLight)

TABLE_MODE(Divide, OpDivide, false)
TABLE_MODE(Difference, OpDifference, true)
TABLE_MODE(Exclusion, OpExclusion, false)
TABLE_MODE(Overlay, OpOverlay, false)
TABLE_MODE(ColorDodge, OpColorDodge, false)
TABLE_MODE(ColorBurn, OpColorBurn, false)
TABLE_MODE(HardLight, OpHardLight, false)
TABLE_MODE(SoftLight, OpSoftLight, false)
TABLE_MODE(VividLight, OpVividLight, false)
TABLE_MODE(PinLight, OpPinLight, false)

// ---------------------------------------------------------------------------
// The table.

static void StoreMode(int mode, BlendRowFn full, BlendRowFn opacity, BlendRowFn srcAlpha,
                      BlendRowFn srcAlphaOpacity, BlendMaskRowFn mask, BlendMaskRowFn maskSrcAlpha)
{
    // Cell 1 gets the opacity-256 variant and cell 0 the variant for lower opacities.
    gBlendFunctions[0][mode][1].row = full;
    gBlendFunctions[0][mode][0].row = opacity;
    gBlendFunctions[1][mode][1].row = srcAlpha;
    gBlendFunctions[1][mode][0].row = srcAlphaOpacity;
    // The mask compositor stores one function in both cells, so its opacity does not change the
    // row unless a later store overrides cell 1.
    gBlendFunctions[2][mode][1].maskRow = mask;
    gBlendFunctions[2][mode][0].maskRow = mask;
    // Compositor 3 only uses cell 0, which SelectBlendMaskRow always reads; cell 1 is set null.
    gBlendFunctions[3][mode][0].maskRow = maskSrcAlpha;
    gBlendFunctions[3][mode][1].maskRow = nullptr;
}

#define STORE_MODE(mode, Name)                                                                              \
    StoreMode(mode, Blend##Name, Blend##Name##Opacity, Blend##Name##SrcAlpha, Blend##Name##SrcAlphaOpacity, \
              Blend##Name##Mask, Blend##Name##MaskSrcAlpha)

void StoreBlendRowFunctions(void)
{
    // Clears the row pointer of all 4 x 20 x 2 cells first; any cell that no store below reaches
    // keeps that null.
    for (int c = 0; c < 4; c++)
        for (int m = 0; m < 20; m++)
            for (int v = 0; v < 2; v++)
                gBlendFunctions[c][m][v].row = nullptr;
    STORE_MODE(BLEND_NORMAL, Normal);
    // This must follow STORE_MODE for Normal, which writes the RowMask variant into this same
    // cell.
    gBlendFunctions[2][BLEND_NORMAL][1].maskRow = BlendNormalMaskKernel;
    STORE_MODE(BLEND_ADD, Add);
    STORE_MODE(BLEND_SUBTRACT, Subtract);
    STORE_MODE(BLEND_MULTIPLY, Multiply);
    STORE_MODE(BLEND_DIVIDE, Divide);
    STORE_MODE(BLEND_SCREEN, Screen);
    STORE_MODE(BLEND_LIGHTEN, Lighten);
    STORE_MODE(BLEND_DARKEN, Darken);
    STORE_MODE(BLEND_DIFFERENCE, Difference);
    STORE_MODE(BLEND_EXCLUSION, Exclusion);
    STORE_MODE(BLEND_OVERLAY, Overlay);
    STORE_MODE(BLEND_COLOR_DODGE, ColorDodge);
    STORE_MODE(BLEND_COLOR_BURN, ColorBurn);
    STORE_MODE(BLEND_LINEAR_BURN, LinearBurn);
    STORE_MODE(BLEND_HARD_LIGHT, HardLight);
    STORE_MODE(BLEND_SOFT_LIGHT, SoftLight);
    STORE_MODE(BLEND_VIVID_LIGHT, VividLight);
    STORE_MODE(BLEND_LINEAR_LIGHT, LinearLight);
    STORE_MODE(BLEND_PIN_LIGHT, PinLight);
}

BlendRowFn SelectBlendRow(int compositor, int mode, int32_t *opacity)
{
    // Anything but the opacity and source-alpha compositors returns null here; masked rows come
    // from SelectBlendMaskRow.
    if (compositor != BLEND_COMPOSITOR_OPACITY && compositor != BLEND_COMPOSITOR_SRC_ALPHA)
        return nullptr;
    // An out-of-range mode falls back to Normal instead of failing.
    if (mode < 0 || mode >= BLEND_MODE_COUNT)
        mode = BLEND_NORMAL;
    *opacity = LimitOpacity(*opacity);
    // The clamped opacity is written back to the caller: 300 becomes 256 and picks cell 1, while
    // 255 picks cell 0.
    return gBlendFunctions[compositor][mode][*opacity >> 8].row;
}

BlendMaskRowFn SelectBlendMaskRow(int compositor, int mode, int32_t opacity)
{
    if (mode < 0 || mode >= BLEND_MODE_COUNT)
        mode = BLEND_NORMAL;
    // Opacity 256 with Normal reaches the threshold-and-edge kernel; opacity 200 shifts to cell 0
    // and gets RowMask.
    if (compositor == BLEND_COMPOSITOR_MASK)
        return gBlendFunctions[compositor][mode][LimitOpacity(opacity) >> 8].maskRow;
    // Opacity plays no part here: cell 0 is the only one stored for this compositor.
    if (compositor == BLEND_COMPOSITOR_MASK_SRC_ALPHA)
        return gBlendFunctions[compositor][mode][0].maskRow;
    return nullptr;
}
