// The engine's picture scalers: bilinear (plain, with private tables, and
// threaded over the workers) and nearest-neighbour (threaded). Used by the
// presentation of a scaled main window and by the resampling operation.
//
// Pictures are 32-bit B, G, R, A, rows of width x 4 bytes. The bilinear
// scalers read the pixel right of and the row below each sample, so the
// source must have the image buffers' spare row and pixel. Pixels of the
// destination whose sample falls outside the source are set to 0.
//
// The bilinear source rectangle (sx0, sy0)-(sx1, sy1) and destination size
// (dW100 x dH100) are in hundredths of a pixel; the whole of a w x h picture
// into a W x H one is (0, 0)-((w - 1) * 100, (h - 1) * 100) and W * 100 x
// H * 100. The nearest scaler takes whole pixels: (0, 0)-(w - 1, h - 1), W x H.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int kScaleSideMax = 8192;

// Position tables a scaler fills before its rows are computed.
struct ScaleTables {
    int32_t colPos[kScaleSideMax];  // 8.8 source positions (bilinear)
    int32_t rowPos[kScaleSideMax];
    int32_t colOffset[kScaleSideMax];  // byte offset of the source column (threaded bilinear)
    int32_t colWeight[kScaleSideMax];  // contrast-sharpened horizontal weight
    int32_t nearestCol[kScaleSideMax];
    int32_t nearestRow[kScaleSideMax];
};
extern ScaleTables gScaleTables;
// The vector kernels the scalers use: 0 none (the plain loops), 1 SSE2, 2
// AVX2 (where the processor has it); -1 at start: the best the processor
// has, chosen on first use. Every level writes the same bytes.
extern std::atomic<int> gScaleVectorLevel;
// 256 bytes: min(255, max(0, trunc(1.25 * (i - 128) + 128))).
extern uint8_t gScaleContrast[256];

// All return 0, or -1 when the destination size is outside 1..8192 (nothing
// written) or the source is missing.
int ScaleBilinear(uint8_t *dst, const uint8_t *src, int64_t sx0, int64_t sy0, int64_t sx1, int64_t sy1,
                  int32_t dx0, int32_t dy0, int32_t srcW, int32_t srcH, int64_t dW100, int64_t dH100);
// ScaleBilinear with tables of its own (the main window's present while a
// logic thread may use the shared tables).
int ScaleBilinearToned(uint8_t *dst, const uint8_t *src, int64_t sx0, int64_t sy0, int64_t sx1, int64_t sy1,
                       int32_t dx0, int32_t dy0, int32_t srcW, int32_t srcH, int64_t dW100, int64_t dH100);
// Rows over the workers (job kind 21); each channel may come out one lower
// than ScaleBilinear's.
int ScaleBilinearThreaded(uint8_t *dst, const uint8_t *src, int64_t sx0, int64_t sy0, int64_t sx1,
                          int64_t sy1, int32_t dx0, int32_t dy0, int32_t srcW, int32_t srcH, int64_t dW100,
                          int64_t dH100);
// Rows over the workers (job kind 11).
int ScaleNearestThreaded(uint8_t *dst, const uint8_t *src, int64_t sx0, int64_t sy0, int64_t sx1, int64_t sy1,
                         int32_t dx0, int32_t dy0, int32_t srcW, int32_t srcH, int32_t dW, int32_t dH);

// Registers job kinds 11 and 21 with the worker pool (start-up).
void RegisterScalerJobs(void);
