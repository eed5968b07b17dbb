// The span kernels: every span of 32-bit BGRA pixels (straight alpha) that the
// engine clears, fills, copies or blends goes through gSpanKernels.
//
// Two sets exist and give different bytes in places: the MMX set (plain code)
// and the SSE set (SSE2 intrinsics on x86, plain code elsewhere), which
// replaces 14 slots. Both take vector forms of ten shared slots, which write
// the plain forms' bytes. Counts n are in bytes; pixel spans have n = 4 x pixels,
// and a kernel that works by whole pixels ignores the n mod 4 bytes past its
// last one. "Blocks" are 8 bytes (two pixels) taken from the start of the span
// (or from the first 8-aligned destination byte in the forms that align), the
// "rest" the bytes or pixel after the last block; the two can give different
// results. A pixel form that aligns takes every pixel singly when the
// destination is not even 4-aligned.
//
// Weights: alpha 0..256 (256 = full), opacity 0..255 (256 is accepted), dstScale
// 0..256. The kernels read gBlendTables, gProductTable255 and gMaskAlphaTable
// (graphics/blend/blend_tables.h), which must be built before any kernel runs.
#pragma once
#include <cstddef>
#include <cstdint>

typedef void (*SpanZeroFn)(void *dst, size_t n);
typedef void (*SpanFillFn)(void *dst, size_t n, uint32_t value);
typedef void (*SpanCopyFn)(void *dst, const void *src, size_t n);
typedef void (*SpanBlendFn)(void *dst, const void *src, size_t n);
typedef void (*SpanBlendWeightFn)(void *dst, const void *src, int32_t weight, size_t n);
typedef void (*SpanBlendMaskFn)(void *dst, const void *src, const void *mask, int32_t threshold, int32_t edge,
                                size_t n);
typedef void (*SpanMixFn)(void *out, const void *a, const void *b, int32_t alpha, size_t n);
typedef void (*SpanHalveFn)(void *dst, const void *src, int32_t srcStridePixels, int32_t outPixels);
typedef void (*SpanOverScaledOpacityFn)(void *dst, const void *src, int32_t dstScale, int32_t opacity,
                                        size_t n);

struct SpanKernelTable {
    SpanZeroFn zero;                                    // 0
    SpanFillFn fillBytes;                               // 1
    SpanFillFn fillDwords;                              // 2
    SpanCopyFn copy;                                    // 3
    SpanBlendWeightFn blendConstAlpha;                  // 4  (alpha)
    SpanBlendFn blendSrcAlpha;                          // 5
    SpanBlendWeightFn blendSrcAlphaScaled;              // 6  (opacity)
    SpanBlendMaskFn blendMask;                          // 7
    SpanMixFn mixSpans;                                 // 8
    SpanBlendFn add;                                    // 9
    SpanBlendWeightFn addConstAlpha;                    // 10 (alpha)
    SpanBlendWeightFn addSrcAlpha;                      // 11 (weight ignored)
    SpanBlendWeightFn addSrcAlphaScaled;                // 12 (opacity)
    SpanBlendFn subtract;                               // 13
    SpanBlendFn multiply;                               // 14
    SpanBlendFn screen;                                 // 15
    SpanBlendWeightFn screenConstAlpha;                 // 16 (alpha)
    SpanBlendFn lighten;                                // 17
    SpanBlendFn darken;                                 // 18
    SpanBlendFn linearBurn;                             // 19
    SpanBlendFn linearLight;                            // 20
    SpanHalveFn halve2x2;                               // 21
    SpanBlendFn overDstAlpha;                           // 22
    SpanBlendWeightFn overDstAlphaOpacity;              // 23 (opacity)
    SpanBlendWeightFn overScaledDstAlpha;               // 24 (dstScale)
    SpanOverScaledOpacityFn overScaledDstAlphaOpacity;  // 25
};

extern SpanKernelTable gSpanKernels;

enum SpanKernelSet {
    SPAN_SET_MMX = 0,           // the MMX forms (plain code)
    SPAN_SET_SSE = 1,           // the SSE forms (SSE2 intrinsics where built)
    SPAN_SET_SSE_REFERENCE = 2  // the SSE forms in plain code
};

extern int gSpanKernelSet;  // the set InstallSpanKernels chose

// The set the processor flags and the two kernel options allow.
int ChooseSpanKernelSet(const struct CpuFeatures *features, int useSse, int useSse2);

// Fills all 26 slots of *table with one set (with the AVX2 forms where
// gCpuFeatures has AVX2; the reference set is all plain code). Returns 0, or
// -1 for an unknown set.
int FillSpanKernelTable(SpanKernelTable *table, int set);

// Start-up, right after the option file: DetectCpuFeatures, then fills
// gSpanKernels with the set that the flags and the options useSse and useSse2
// allow. Returns 0.
int InstallSpanKernels(int useSse, int useSse2);

// n bytes from the heap, cleared through slot 0; nullptr when out of memory.
void *AllocZeroed(size_t n);

// The shared slots (one routine serves both sets) and the MMX forms.
void ZeroSpan(void *dst, size_t n);
void FillSpanBytes(void *dst, size_t n, uint32_t value);
void FillSpanDwords(void *dst, size_t n, uint32_t value);
void CopySpan(void *dst, const void *src, size_t n);
void BlendSpanConstAlpha(void *dst, const void *src, int32_t alpha, size_t n);
void BlendSpanSrcAlpha(void *dst, const void *src, size_t n);
void BlendSpanSrcAlphaScaled(void *dst, const void *src, int32_t opacity, size_t n);
void BlendSpanMask(void *dst, const void *src, const void *mask, int32_t threshold, int32_t edge, size_t n);
void MixSpans(void *out, const void *a, const void *b, int32_t alpha, size_t n);
void AddSpan(void *dst, const void *src, size_t n);
void AddSpanConstAlpha(void *dst, const void *src, int32_t alpha, size_t n);
void AddSpanSrcAlpha(void *dst, const void *src, int32_t ignored, size_t n);
void AddSpanSrcAlphaScaled(void *dst, const void *src, int32_t opacity, size_t n);
void SubtractSpan(void *dst, const void *src, size_t n);
void MultiplySpan(void *dst, const void *src, size_t n);
void ScreenSpan(void *dst, const void *src, size_t n);
void ScreenSpanConstAlpha(void *dst, const void *src, int32_t alpha, size_t n);
void LightenSpan(void *dst, const void *src, size_t n);
void DarkenSpan(void *dst, const void *src, size_t n);
void LinearBurnSpan(void *dst, const void *src, size_t n);
void LinearLightSpan(void *dst, const void *src, size_t n);
void HalveSpan2x2(void *dst, const void *src, int32_t srcStridePixels, int32_t outPixels);
void OverSpanDstAlpha(void *dst, const void *src, size_t n);
void OverSpanDstAlphaOpacity(void *dst, const void *src, int32_t opacity, size_t n);
void OverSpanScaledDstAlpha(void *dst, const void *src, int32_t dstScale, size_t n);
void OverSpanScaledDstAlphaOpacity(void *dst, const void *src, int32_t dstScale, int32_t opacity, size_t n);

// The SSE forms of the 14 slots the SSE set replaces, in plain code: the
// definition the intrinsic forms are checked against.
void FillSpanBytesSseRef(void *dst, size_t n, uint32_t value);
void FillSpanDwordsSseRef(void *dst, size_t n, uint32_t value);
void BlendSpanConstAlphaSseRef(void *dst, const void *src, int32_t alpha, size_t n);
void BlendSpanSrcAlphaSseRef(void *dst, const void *src, size_t n);
void BlendSpanSrcAlphaScaledSseRef(void *dst, const void *src, int32_t opacity, size_t n);
void BlendSpanMaskSseRef(void *dst, const void *src, const void *mask, int32_t threshold, int32_t edge,
                         size_t n);
void MixSpansSseRef(void *out, const void *a, const void *b, int32_t alpha, size_t n);
void AddSpanSrcAlphaSseRef(void *dst, const void *src, int32_t ignored, size_t n);
void AddSpanSrcAlphaScaledSseRef(void *dst, const void *src, int32_t opacity, size_t n);
void MultiplySpanSseRef(void *dst, const void *src, size_t n);
void ScreenSpanSseRef(void *dst, const void *src, size_t n);
void LightenSpanSseRef(void *dst, const void *src, size_t n);
void DarkenSpanSseRef(void *dst, const void *src, size_t n);
void HalveSpan2x2SseRef(void *dst, const void *src, int32_t srcStridePixels, int32_t outPixels);

// The intrinsic SSE forms (graphics/blend/span_kernels_sse2.cpp). Without SSE2 in the
// build they are the plain forms above; SpanSse2Built() tells which.
int SpanSse2Built(void);
void FillSpanBytesSse(void *dst, size_t n, uint32_t value);
void FillSpanDwordsSse(void *dst, size_t n, uint32_t value);
void BlendSpanConstAlphaSse(void *dst, const void *src, int32_t alpha, size_t n);
void BlendSpanSrcAlphaSse(void *dst, const void *src, size_t n);
void BlendSpanSrcAlphaScaledSse(void *dst, const void *src, int32_t opacity, size_t n);
void BlendSpanMaskSse(void *dst, const void *src, const void *mask, int32_t threshold, int32_t edge,
                      size_t n);
void MixSpansSse(void *out, const void *a, const void *b, int32_t alpha, size_t n);
void AddSpanSrcAlphaSse(void *dst, const void *src, int32_t ignored, size_t n);
void AddSpanSrcAlphaScaledSse(void *dst, const void *src, int32_t opacity, size_t n);
void MultiplySpanSse(void *dst, const void *src, size_t n);
void ScreenSpanSse(void *dst, const void *src, size_t n);
void LightenSpanSse(void *dst, const void *src, size_t n);
void DarkenSpanSse(void *dst, const void *src, size_t n);
void HalveSpan2x2Sse(void *dst, const void *src, int32_t srcStridePixels, int32_t outPixels);

// AVX2 forms of eight slots, the same bytes as the SSE forms: FillSpanKernelTable
// puts them in the SSE set when the processor has AVX2 (gCpuFeatures). Without
// AVX2 in the build they are the SSE2 forms; SpanAvx2Built() tells which.
int SpanAvx2Built(void);
void BlendSpanSrcAlphaAvx2(void *dst, const void *src, size_t n);
void BlendSpanSrcAlphaScaledAvx2(void *dst, const void *src, int32_t opacity, size_t n);
void AddSpanSrcAlphaAvx2(void *dst, const void *src, int32_t ignored, size_t n);
void AddSpanSrcAlphaScaledAvx2(void *dst, const void *src, int32_t opacity, size_t n);
void MultiplySpanAvx2(void *dst, const void *src, size_t n);
void ScreenSpanAvx2(void *dst, const void *src, size_t n);
void BlendSpanConstAlphaAvx2(void *dst, const void *src, int32_t alpha, size_t n);
void BlendSpanMaskAvx2(void *dst, const void *src, const void *mask, int32_t threshold, int32_t edge,
                       size_t n);

// Vector forms of six shared slots, the same bytes as the plain forms above
// (which stay their definition): both sets take them, the SSE2 forms
// (graphics/blend/span_kernels_sse2.cpp) or, where gCpuFeatures has AVX2, the
// AVX2 forms. A layer without alpha in Add, Subtract, LinearBurn or
// LinearLight, and the fades of Add and Screen, run through them. A
// destination that starts inside the source after its start makes the plain
// loop read bytes it wrote; such spans, and weights outside 0..256, take the
// plain forms. Without SSE2 (or AVX2) in the build they are the plain forms
// (or the SSE2 forms).
void AddSpanSse2(void *dst, const void *src, size_t n);
void AddSpanConstAlphaSse2(void *dst, const void *src, int32_t alpha, size_t n);
void SubtractSpanSse2(void *dst, const void *src, size_t n);
void ScreenSpanConstAlphaSse2(void *dst, const void *src, int32_t alpha, size_t n);
void LinearBurnSpanSse2(void *dst, const void *src, size_t n);
void LinearLightSpanSse2(void *dst, const void *src, size_t n);
void AddSpanAvx2(void *dst, const void *src, size_t n);
void AddSpanConstAlphaAvx2(void *dst, const void *src, int32_t alpha, size_t n);
void SubtractSpanAvx2(void *dst, const void *src, size_t n);
void ScreenSpanConstAlphaAvx2(void *dst, const void *src, int32_t alpha, size_t n);
void LinearBurnSpanAvx2(void *dst, const void *src, size_t n);
void LinearLightSpanAvx2(void *dst, const void *src, size_t n);

// AVX2 forms of the four destination-alpha slots (the region operations'
// paste and blend), the same bytes as the plain forms, which both sets keep
// where the processor has no AVX2. A destination overlapping its source
// (in place too, for the scaled forms), and weights outside 0..256, take the
// plain forms.
void OverSpanDstAlphaAvx2(void *dst, const void *src, size_t n);
void OverSpanDstAlphaOpacityAvx2(void *dst, const void *src, int32_t opacity, size_t n);
void OverSpanScaledDstAlphaAvx2(void *dst, const void *src, int32_t dstScale, size_t n);
void OverSpanScaledDstAlphaOpacityAvx2(void *dst, const void *src, int32_t dstScale, int32_t opacity,
                                       size_t n);
