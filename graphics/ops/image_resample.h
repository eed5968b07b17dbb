// Resampling: a rectangle of a layer's image scaled to a new size, into the
// layer itself or into a second layer, by one of five algorithms: 10 nearest
// neighbour and 21 bilinear (the picture scalers of graphics/scalers.h), 31
// bicubic convolution, 41 a two-by-two supersampled bilinear spread over the
// workers, 51 a separable Lanczos-2 filter over the whole image.
//
// Rectangles and sizes come in hundredths of a pixel (x1c..y2c inclusive,
// newW100 x newH100); the pixel rectangle is x1c / 100 .. y2c / 100. A
// rectangle may reach outside the image: result pixels whose source lies
// outside are transparent black.
#pragma once
#include <cstdint>

struct ObjectNode;
struct WorkerJob;

// Target T: the second layer when layerCount >= 1, else the main layer L0.
// The result goes into T's own buffer when T already has the new size, or
// when T's keepBuffer is set and the new size is smaller (T then reports the
// new size with its larger buffer), else into a new buffer attached to T. A T
// that shares L0's record always gets a new buffer. T's hasAlpha becomes L0's.
// An algorithm value that selects no scaler leaves the result transparent
// black. An L0 without an image is left alone (0).
// 0, or -1 after a reported failure (the size message and kErrOutOfMemory, or kErrFileNoMemory),
// or -1 unreported when the buffer to reuse does not exist.
int ResampleCg(ObjectNode *mainNode, ObjectNode *otherNode, int64_t x1c, int64_t y1c, int64_t x2c,
               int64_t y2c, int64_t newW100, int64_t newH100, int layerCount, int algorithm);

// Algorithm 31: the cubic convolution kernel with a = -1 in 1/256 steps over
// the 4 x 4 source pixels around each position; taps outside the image (taken
// as one run of W x H pixels) are left out. Rows and columns whose position
// falls outside the image are transparent black.
void ResampleCgBicubic(uint8_t *dst, const uint8_t *src, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                       int W, int H, int newW, int newH);
// Algorithm 41 (rectangle and size in hundredths): rows spread over the
// workers as jobs of kind 41; each destination pixel is the rounded average of
// four bilinear samples (at its own position and half a step right and down).
// Taps beyond the image's last row or column read that row or column.
void ResampleCgThreaded(uint8_t *dst, const uint8_t *src, int64_t x1c, int64_t y1c, int64_t x2c, int64_t y2c,
                        int W, int H, int64_t newW100, int64_t newH100);
// Algorithm 51: the whole W x H image (the rectangle is not used), rows into a
// newW x H temporary image, then its columns, each by a Lanczos-2 kernel
// stretched by the scale with mirrored edges. Alpha above 252 becomes 255. A
// destination whose weights are all 0 (or add up to 0 or less) takes its
// nearest source pixel; a pass to a single pixel takes the mean of the line.
// 0, or -1 after a reported failure (nothing written).
int ResampleCgLanczos(uint8_t *dst, const uint8_t *src, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int W,
                      int H, int newW, int newH);

// The Lanczos-2 kernel: Sinc(|t|) * Sinc(|t| / 2) for |t| < 2, else 0, with
// Sinc(x) = sin(pi x) / (pi x) (pi as a single-precision constant), Sinc(0) = 1.
double LanczosKernel(double t);
double Sinc(double x);

// The bicubic kernel: entry k is trunc(256 * f(k / 256)), k = 0..512.
extern int32_t gBicubicWeights[513];

// The body of worker job kind 41.
void RunScaleBilinearWeightedJob(WorkerJob *job);
// Registers job kind 41 with the worker pool (start-up).
void RegisterResampleJobs(void);
