// Glyphs written into layers.
#include "graphics/text/glyph_draw.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/kt_assert.h"
#include "base/target_avx2.h"
#include "core/cpu_features.h"
#include "core/object_tree.h"
#include "graphics/compositor.h"
#include "graphics/text/glyph_cache.h"
#include "graphics/text/glyphs.h"
#include "graphics/image_object_cmd.h"
#include "graphics/layer_object.h"

namespace {

// Corner patterns: each corner is the first colour, the second, or their
// midpoint.
enum { C1 = 0, C2 = 1, MID = 2 };
enum { P_NONE, P_V1, P_V2, P_H1, P_H2, P_D1, P_D2, P_D3, P_D4 };
const uint8_t kPatternCorners[9][4] = {
    {C1, C1, C1, C1},   {C1, C1, C2, C2},   {C2, C2, C1, C1},   {C1, C2, C1, C2},   {C2, C1, C2, C1},
    {C1, MID, MID, C2}, {MID, C1, C2, MID}, {C2, MID, MID, C1}, {MID, C2, C1, MID},
};
// By variant (rows) and direction 1..8 (columns): the gradient turns with the
// glyph.
const uint8_t kPatternByTurn[4][8] = {
    {P_V1, P_V2, P_H1, P_H2, P_D1, P_D2, P_D3, P_D4},
    {P_H1, P_H2, P_V2, P_V1, P_D4, P_D1, P_D2, P_D3},
    {P_V2, P_V1, P_H2, P_H1, P_D3, P_D4, P_D1, P_D2},
    {P_H2, P_H1, P_V1, P_V2, P_D2, P_D3, P_D4, P_D1},
};

uint32_t Midpoint(uint32_t a, uint32_t b)
{
    uint32_t m = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int ca = (int)(a >> shift & 0xFF), cb = (int)(b >> shift & 0xFF);
        m |= (uint32_t)(ca + (cb - ca) / 2) << shift;
    }
    return m;
}

// The glyph box in the layer and the colour of each of its pixels.
struct GlyphBox {
    uint8_t *pixels;
    int64_t width, height;  // of the image
    int64_t x, y;
    int columns, rows;  // fontSize, secondSize
    int rowScale;       // secondSize * 100 / fontSize
    int variant;
    int corners[4][3];  // top-left, top-right, bottom-left, bottom-right; B, G, R
    int solid;          // the four corners agree: every pixel has their colour
};

// 1 and the box when the glyph may be drawn: the layer has an image, the
// upright box lies inside it, and the sizes give a row scale (returned).
int OpenGlyphBox(ObjectNode *node, uint32_t colour, uint32_t secondColour, int direction, int variant,
                 int fontSize, int secondSize, int64_t x, int64_t y, GlyphBox *box)
{
    LayerObject *layer = node ? (LayerObject *)node->payload : nullptr;
    if (!LayerHasOwnImage(layer) || fontSize <= 0 || fontSize > kMaxFontSize || secondSize < 0 ||
        secondSize > kMaxFontSize)
        return 0;
    if (x < 0 || y < 0 || x + fontSize > layer->width || y + secondSize > layer->height)
        return 0;
    int rowScale = secondSize * 100 / fontSize;
    if (rowScale == 0)
        return 0;
    uint32_t corners[4];
    PrepareTextGradient(direction, variant, colour, secondColour, corners);
    box->pixels = layer->ownPixels;
    box->width = layer->width;
    box->height = layer->height;
    box->x = x;
    box->y = y;
    box->columns = fontSize;
    box->rows = secondSize;
    box->rowScale = rowScale;
    box->variant = variant >= 0 && variant <= 3 ? variant : 0;
    for (int i = 0; i < 4; i++)
        for (int ch = 0; ch < 3; ch++)
            box->corners[i][ch] = (int)(corners[i] >> (8 * ch) & 0xFF);
    box->solid = corners[1] == corners[0] && corners[2] == corners[0] && corners[3] == corners[0];
    return 1;
}

// x / n truncated toward zero by a multiply, for |x| < 65536 and n of
// 1..256 (the reciprocals are exact over that range): the gradient and blend
// steps divide once per channel and pixel.
struct Reciprocals {
    uint64_t m[257];
    constexpr Reciprocals() : m()
    {
        for (int n = 1; n <= 256; n++)
            m[n] = (1ull << 32) / (uint64_t)n + 1;
    }
};
constexpr Reciprocals kReciprocals;

inline int DivTrunc(int x, int n)
{
    uint64_t m = kReciprocals.m[n];
    return x >= 0 ? (int)(((uint64_t)x * m) >> 32) : -(int)(((uint64_t)-x * m) >> 32);
}

// The left and right colours of row r.
void RowEnds(const GlyphBox &b, int r, int left[3], int right[3])
{
    for (int ch = 0; ch < 3; ch++) {
        left[ch] = b.corners[0][ch];
        right[ch] = b.corners[1][ch];
        if (b.rows > 1) {
            left[ch] += DivTrunc((b.corners[2][ch] - b.corners[0][ch]) * r, b.rows - 1);
            right[ch] += DivTrunc((b.corners[3][ch] - b.corners[1][ch]) * r, b.rows - 1);
        }
    }
}

// The colours of a row's pixels: one colour when both ends agree.
struct RowColours {
    int left[3], right[3];
    int uniform;
};

RowColours RowColoursOf(const GlyphBox &b, int r)
{
    RowColours rc;
    if (b.solid) {
        for (int ch = 0; ch < 3; ch++)
            rc.left[ch] = rc.right[ch] = b.corners[0][ch];
        rc.uniform = 1;
        return rc;
    }
    RowEnds(b, r, rc.left, rc.right);
    rc.uniform = b.columns <= 1 ||
        (rc.left[0] == rc.right[0] && rc.left[1] == rc.right[1] && rc.left[2] == rc.right[2]);
    return rc;
}

inline void PixelColour(const GlyphBox &b, const RowColours &rc, int c, int out[3])
{
    for (int ch = 0; ch < 3; ch++)
        out[ch] = rc.uniform ? rc.left[ch]
                             : rc.left[ch] + DivTrunc((rc.right[ch] - rc.left[ch]) * c, b.columns - 1);
}

// Narrows [lo, hi) to the columns c with 0 <= d + c * step < size.
void ClipAxis(int64_t d, int step, int64_t size, int64_t *lo, int64_t *hi)
{
    if (step == 0) {
        if (d < 0 || d >= size)
            *hi = *lo;
    } else if (step > 0) {
        *lo = d < 0 && -d > *lo ? -d : *lo;
        *hi = size - d < *hi ? size - d : *hi;
    } else {
        *lo = d - size + 1 > *lo ? d - size + 1 : *lo;
        *hi = d + 1 < *hi ? d + 1 : *hi;
    }
}

// Where row r of the glyph lands after the turn: the columns c0..c1-1 that
// fall inside the image, the pixel of column c0 and the byte step from one
// column to the next. 0 when none falls inside.
struct RowSpan {
    int c0, c1;
    uint8_t *first;
    ptrdiff_t step;
};

int RowSpanOf(const GlyphBox &b, int r, RowSpan *span)
{
    int64_t dx, dy;
    int sx = 0, sy = 0;
    switch (b.variant) {
    case 1:
        dx = b.x + b.rows - 1 - r;
        dy = b.y;
        sy = 1;
        break;
    case 2:
        dx = b.x + b.columns - 1;
        dy = b.y + b.rows - 1 - r;
        sx = -1;
        break;
    case 3:
        dx = b.x + r;
        dy = b.y + b.columns - 1;
        sy = -1;
        break;
    default:
        dx = b.x;
        dy = b.y + r;
        sx = 1;
        break;
    }
    int64_t lo = 0, hi = b.columns;
    ClipAxis(dx, sx, b.width, &lo, &hi);
    ClipAxis(dy, sy, b.height, &lo, &hi);
    if (lo >= hi)
        return 0;
    span->c0 = (int)lo;
    span->c1 = (int)hi;
    span->first = b.pixels + ((size_t)(dy + lo * sy) * (size_t)b.width + (size_t)(dx + lo * sx)) * 4;
    span->step = ((ptrdiff_t)sy * (ptrdiff_t)b.width + sx) * 4;
    return 1;
}

inline void Blend(uint8_t *px, const int colour[3], int alpha)
{
    int a = alpha + 1;
    int d = px[3];
    int na = (d + a - d * a / 256 - 1) & 0xFF;
    for (int ch = 0; ch < 3; ch++)
        px[ch] = (uint8_t)(px[ch] + DivTrunc((colour[ch] - px[ch]) * a, na + 1));
    px[3] = (uint8_t)na;
}

inline void Put(uint8_t *px, const int colour[3], int alpha)
{
    px[0] = (uint8_t)colour[0];
    px[1] = (uint8_t)colour[1];
    px[2] = (uint8_t)colour[2];
    px[3] = (uint8_t)alpha;
}

// The bitmap row of the current slot's glyph, or null past its end (no ink).
const uint8_t *BitmapRow(const GlyphSlot &g, int64_t row)
{
    return g.bits && row >= 0 && row < g.side ? g.bits + (size_t)row * (g.side / 8) : nullptr;
}

// Counts the coverage of the slot's glyph for the box: each pixel takes the
// ink of a 4 x 4 block of the bitmap, its rows spread by the row scale.
void CountCoverage(const GlyphSlot &g, const GlyphBox &b, GlyphCoverage *cov)
{
    cov->columns = b.columns;
    cov->rows = b.rows;
    cov->drawnRows = b.rows;
    for (int r = 0; r < b.rows; r++) {
        int64_t sr = 400 * (int64_t)r / b.rowScale;
        // sr grows with r, so the first row past the bitmap ends the box.
        if (sr >= g.side) {
            cov->drawnRows = r;
            break;
        }
        const uint8_t *rows[4] = {BitmapRow(g, sr), BitmapRow(g, sr + 1), BitmapRow(g, sr + 2),
                                  BitmapRow(g, sr + 3)};
        uint8_t *out = cov->alpha + (size_t)r * (size_t)b.columns;
        for (int c = 0; c < b.columns; c++) {
            int n = 0;
            for (const uint8_t *row : rows) {
                if (row) {
                    int counts = gInkCounts[row[c >> 1]];
                    n += c & 1 ? counts & 0xFF : counts >> 8;
                }
            }
            out[c] = gCoverageAlpha[n];
        }
    }
}

// The coverage of the current slot's glyph for the box: counted once and
// kept with the cached glyph, or counted into a scratch box each time for a
// glyph the cache does not hold.
uint8_t sScratchAlpha[kMaxFontSize * kMaxFontSize];

const GlyphCoverage *CoverageOf(const GlyphSlot &g, const GlyphBox &b)
{
    const GlyphCoverage *kept = FindGlyphCoverage(g.glyphKey, b.columns, b.rows);
    if (kept)
        return kept;
    static GlyphCoverage scratch;
    scratch.alpha = sScratchAlpha;
    CountCoverage(g, b, &scratch);
    kept = StoreGlyphCoverage(g.glyphKey, scratch);
    return kept ? kept : &scratch;
}

inline uint32_t PackColour(const int rgb[3])
{
    return (uint32_t)rgb[0] | (uint32_t)rgb[1] << 8 | (uint32_t)rgb[2] << 16;
}

#if defined(__SSE2__)
// One channel (bits sh..sh+7) of four pixels blended: p + (c - p) * a / n1
// truncated toward zero, as (c - p) times the pixel's ratio r = a / n1, one
// division for the three channels. The product lies within 255 * 2^-23 <
// 2^-14 of the exact quotient, which, unless whole, lies at least 1 / n1 >=
// 2^-8 from every whole number; moved 2^-10 away from zero, the product
// truncates to the integer quotient, whole ones included.
template <int sh>
inline __m128i BlendChannel4(__m128i p, __m128i c, __m128 r)
{
    const __m128i ff = _mm_set1_epi32(0xFF);
    const __m128 sign = _mm_set1_ps(-0.0f), nudge = _mm_set1_ps(1.0f / 1024);
    __m128i pc = _mm_and_si128(_mm_srli_epi32(p, sh), ff);
    __m128i cc = _mm_and_si128(_mm_srli_epi32(c, sh), ff);
    __m128 diff = _mm_cvtepi32_ps(_mm_sub_epi32(cc, pc));
    __m128 x = _mm_add_ps(_mm_mul_ps(diff, r), _mm_or_ps(_mm_and_ps(diff, sign), nudge));
    return _mm_slli_epi32(_mm_add_epi32(pc, _mm_cvttps_epi32(x)), sh);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
KT_AVX2_BEGIN

// BlendChannel4 on eight pixels.
template <int sh>
inline __m256i BlendChannel8(__m256i p, __m256i c, __m256 r)
{
    const __m256i ff = _mm256_set1_epi32(0xFF);
    const __m256 sign = _mm256_set1_ps(-0.0f), nudge = _mm256_set1_ps(1.0f / 1024);
    __m256i pc = _mm256_and_si256(_mm256_srli_epi32(p, sh), ff);
    __m256i cc = _mm256_and_si256(_mm256_srli_epi32(c, sh), ff);
    __m256 diff = _mm256_cvtepi32_ps(_mm256_sub_epi32(cc, pc));
    __m256 x = _mm256_add_ps(_mm256_mul_ps(diff, r), _mm256_or_ps(_mm256_and_ps(diff, sign), nudge));
    return _mm256_slli_epi32(_mm256_add_epi32(pc, _mm256_cvttps_epi32(x)), sh);
}

// BlendCoverageRow's blocks eight pixels at a time; returns the pixels done.
int BlendCoverageRowAvx2(uint8_t *px, const uint32_t *colours, const uint8_t *alpha, int n)
{
    const __m256i one = _mm256_set1_epi32(1), ff = _mm256_set1_epi32(0xFF);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint8_t *at = px + (size_t)i * 4;
        __m256i p = _mm256_loadu_si256((const __m256i *)at);
        __m256i d = _mm256_srli_epi32(p, 24);
        __m128i a8 = _mm_loadl_epi64((const __m128i *)(alpha + i));
        if (_mm_cvtsi128_si64(a8) == 0 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(d, ff)) == -1)
            continue;
        __m256i c = _mm256_loadu_si256((const __m256i *)(colours + i));
        __m256i a0 = _mm256_cvtepu8_epi32(a8);
        // Over transparent pixels the ratio is a / a = 1: the pixel takes the
        // colour and the coverage as its alpha.
        if (_mm256_testz_si256(d, d)) {
            _mm256_storeu_si256((__m256i *)at, _mm256_or_si256(c, _mm256_slli_epi32(a0, 24)));
            continue;
        }
        __m256i a = _mm256_add_epi32(a0, one);
        __m256i n1 = _mm256_sub_epi32(_mm256_add_epi32(d, a), _mm256_srli_epi32(_mm256_mullo_epi16(d, a), 8));
        __m256 r = _mm256_div_ps(_mm256_cvtepi32_ps(a), _mm256_cvtepi32_ps(n1));
        __m256i out = _mm256_slli_epi32(_mm256_sub_epi32(n1, one), 24);
        out = _mm256_or_si256(out, BlendChannel8<0>(p, c, r));
        out = _mm256_or_si256(out, BlendChannel8<8>(p, c, r));
        out = _mm256_or_si256(out, BlendChannel8<16>(p, c, r));
        _mm256_storeu_si256((__m256i *)at, out);
    }
    return i;
}

KT_AVX2_END
#endif

// Blend of n pixels with their colours (0xRRGGBB) and coverage alphas: the
// arithmetic of Blend, eight pixels at a time with AVX2, four with SSE2.
void BlendCoverageRow(uint8_t *px, const uint32_t *colours, const uint8_t *alpha, int n)
{
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (gCpuFeatures.avx2)
        i = BlendCoverageRowAvx2(px, colours, alpha, n);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1), ff = _mm_set1_epi32(0xFF);
    for (; i + 4 <= n; i += 4) {
        uint8_t *at = px + (size_t)i * 4;
        __m128i p = _mm_loadu_si128((const __m128i *)at);
        __m128i d = _mm_srli_epi32(p, 24);
        uint32_t a4;
        std::memcpy(&a4, alpha + i, 4);
        // No ink over opaque pixels moves nothing: (c - p) / 256 is 0.
        if (a4 == 0 && _mm_movemask_epi8(_mm_cmpeq_epi32(d, ff)) == 0xFFFF)
            continue;
        __m128i a0 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)a4), zero), zero);
        __m128i c = _mm_loadu_si128((const __m128i *)(colours + i));
        // Over transparent pixels: the colour, and the coverage as alpha.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(d, zero)) == 0xFFFF) {
            _mm_storeu_si128((__m128i *)at, _mm_or_si128(c, _mm_slli_epi32(a0, 24)));
            continue;
        }
        __m128i a = _mm_add_epi32(a0, one);
        // n1 = na + 1 = d + a - d * a / 256, at least a; d * a fits 16 bits.
        __m128i n1 = _mm_sub_epi32(_mm_add_epi32(d, a), _mm_srli_epi32(_mm_mullo_epi16(d, a), 8));
        __m128 r = _mm_div_ps(_mm_cvtepi32_ps(a), _mm_cvtepi32_ps(n1));
        __m128i out = _mm_slli_epi32(_mm_sub_epi32(n1, one), 24);
        out = _mm_or_si128(out, BlendChannel4<0>(p, c, r));
        out = _mm_or_si128(out, BlendChannel4<8>(p, c, r));
        out = _mm_or_si128(out, BlendChannel4<16>(p, c, r));
        _mm_storeu_si128((__m128i *)at, out);
    }
#endif
    for (; i < n; i++) {
        const int rgb[3] = {(int)(colours[i] & 0xFF), (int)(colours[i] >> 8 & 0xFF),
                            (int)(colours[i] >> 16 & 0xFF)};
        Blend(px + (size_t)i * 4, rgb, alpha[i]);
    }
}

// Row r of an upright box (pixels left to right): the colours of its
// columns c0..c1-1, then one pass that blends or replaces them. A box of one
// colour passes its row of colours, made once for the glyph, as `solid`.
void DrawUprightRow(const GlyphBox &b, const RowColours &rc, const RowSpan &span, const uint8_t *alpha,
                    int extraStyle, const uint32_t *solid)
{
    uint32_t row[kMaxFontSize];
    const uint32_t *colours = solid;
    uint32_t *fill = row;
    int n = span.c1 - span.c0;
    KT_ASSERT(n > 0 && n <= kMaxFontSize);
    if (solid) {
        // every column has the one colour
    } else if (rc.uniform) {
        colours = row;
        uint32_t one = PackColour(rc.left);
        for (int i = 0; i < n; i++)
            fill[i] = one;
    } else {
        colours = row;
        for (int c = span.c0; c < span.c1; c++) {
            int rgb[3];
            PixelColour(b, rc, c, rgb);
            fill[c - span.c0] = PackColour(rgb);
        }
    }
    alpha += span.c0;
    if (extraStyle == 1) {
        BlendCoverageRow(span.first, colours, alpha, n);
        return;
    }
    for (int i = 0; i < n; i++) {
        uint32_t v = colours[i] | (uint32_t)alpha[i] << 24;
        std::memcpy(span.first + (size_t)i * 4, &v, 4);
    }
}

}  // namespace

void PrepareTextGradient(int direction, int variant, uint32_t colour, uint32_t secondColour,
                         uint32_t corners[4])
{
    uint32_t c1 = colour & 0xFFFFFF;
    uint32_t c2 = secondColour == 0xFFFFFFFFu ? c1 : secondColour & 0xFFFFFF;
    int turn = variant >= 0 && variant <= 3 ? variant : 0;
    int pattern = direction >= 1 && direction <= 8 ? kPatternByTurn[turn][direction - 1] : (int)P_NONE;
    uint32_t choice[3] = {c1, c2, Midpoint(c1, c2)};
    for (int i = 0; i < 4; i++)
        corners[i] = choice[kPatternCorners[pattern][i]];
}

void DrawGlyphsSmooth(uint32_t colour, uint32_t secondColour, int direction, int variant, int fontSize,
                      int secondSize, int64_t x, int64_t y, int extraStyle, ObjectNode *node)
{
    LayerObject *layer = node ? (LayerObject *)node->payload : nullptr;
    if (!LayerHasOwnImage(layer))
        return;
    layer->hasAlpha = 1;
    GlyphBox b;
    if (!OpenGlyphBox(node, colour, secondColour, direction, variant, fontSize, secondSize, x, y, &b))
        return;
    const GlyphSlot &g = gGlyphSlots[gFontSlotTable.current];
    const GlyphCoverage *cov = CoverageOf(g, b);
    uint32_t solidRow[kMaxFontSize];
    const uint32_t *solid = nullptr;
    if (b.solid) {
        uint32_t one =
            (uint32_t)b.corners[0][0] | (uint32_t)b.corners[0][1] << 8 | (uint32_t)b.corners[0][2] << 16;
        for (int i = 0; i < b.columns; i++)
            solidRow[i] = one;
        solid = solidRow;
    }
    // Upright, the box lies inside the image (OpenGlyphBox): every row is
    // whole, one image row below the last.
    if (b.variant == 0) {
        RowSpan span = {0, b.columns, b.pixels + ((size_t)b.y * (size_t)b.width + (size_t)b.x) * 4, 4};
        RowColours rc = {};
        for (int r = 0; r < cov->drawnRows; r++, span.first += (size_t)b.width * 4) {
            if (!solid)
                rc = RowColoursOf(b, r);
            DrawUprightRow(b, rc, span, cov->alpha + (size_t)r * (size_t)cov->columns, extraStyle, solid);
        }
        MarkLayerDirty(node);
        return;
    }
    for (int r = 0; r < cov->drawnRows; r++) {
        RowSpan span;
        if (!RowSpanOf(b, r, &span))
            continue;
        RowColours rc = RowColoursOf(b, r);
        const uint8_t *alpha = cov->alpha + (size_t)r * (size_t)cov->columns;
        if (span.step == 4) {
            DrawUprightRow(b, rc, span, alpha, extraStyle, solid);
            continue;
        }
        uint8_t *px = span.first;
        for (int c = span.c0; c < span.c1; c++, px += span.step) {
            int rgb[3];
            PixelColour(b, rc, c, rgb);
            if (extraStyle == 1)
                Blend(px, rgb, alpha[c]);
            else
                Put(px, rgb, alpha[c]);
        }
    }
    MarkLayerDirty(node);
}

void DrawGlyphsPlain(uint32_t colour, uint32_t secondColour, int direction, int variant, int fontSize,
                     int secondSize, int64_t x, int64_t y, int extraStyle, ObjectNode *node)
{
    GlyphBox b;
    if (!OpenGlyphBox(node, colour, secondColour, direction, variant, fontSize, secondSize, x, y, &b))
        return;
    const GlyphSlot &g = gGlyphSlots[gFontSlotTable.current];
    static const int kBlack[3] = {0, 0, 0};
    for (int r = 0; r < b.rows; r++) {
        RowSpan span;
        if (!RowSpanOf(b, r, &span))
            continue;
        const uint8_t *row = BitmapRow(g, 100 * (int64_t)r / b.rowScale);
        RowColours rc = RowColoursOf(b, r);
        uint8_t *px = span.first;
        for (int c = span.c0; c < span.c1; c++, px += span.step) {
            if (row && !(row[c >> 3] >> (7 - (c & 7)) & 1)) {
                int rgb[3];
                PixelColour(b, rc, c, rgb);
                Put(px, rgb, 0xFF);
            } else if (extraStyle != 1) {
                Put(px, kBlack, 0xFF);
            }
        }
    }
    MarkLayerDirty(node);
}

int DrawTextWithEdge(const char *character, uint32_t colour, uint32_t secondColour, int gradientDirection,
                     int gradientVariant, int fontSize, int secondSize, int bold, int smooth, int edge,
                     int64_t x, int64_t y, int extraStyle, ObjectNode *node)
{
    int width, height;
    if (RasterizeGlyph(character, fontSize, secondSize, bold, smooth, &width, &height) < 0)
        return 0;
    int64_t at[5][2];
    int copies;
    if (edge < 1) {
        at[0][0] = x, at[0][1] = y;
        copies = 1;
    } else if (edge <= 10) {
        int64_t e = edge;
        const int64_t five[5][2] = {{x + e, y}, {x, y - e}, {x, y}, {x, y + e}, {x - e, y}};
        for (int i = 0; i < 5; i++)
            at[i][0] = five[i][0], at[i][1] = five[i][1];
        copies = 5;
    } else {
        int64_t s = (int64_t)edge - 10;
        const int64_t three[3][2] = {{x + s, y}, {x, y + s}, {x + s, y + s}};
        for (int i = 0; i < 3; i++)
            at[i][0] = three[i][0], at[i][1] = three[i][1];
        copies = 3;
    }
    for (int i = 0; i < copies; i++) {
        if (smooth == 1)
            DrawGlyphsSmooth(colour, secondColour, gradientDirection, gradientVariant, fontSize, secondSize,
                             at[i][0], at[i][1], extraStyle, node);
        else
            DrawGlyphsPlain(colour, secondColour, gradientDirection, gradientVariant, fontSize, secondSize,
                            at[i][0], at[i][1], extraStyle, node);
    }
    return width;
}
