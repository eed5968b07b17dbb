// Region operations between layers: L0's whole image laid with its top-left
// pixel at (x, y) of a receiving layer's image and combined with it pixel by
// pixel where the two overlap (found by ClipLayerRect). L0 (and L1 in the mix)
// is read from `pixels`, the receiver read and written in its own buffer;
// rows are `width` pixels. Sizes never change and nothing is marked changed
// (the command marks the receivers). A layer without an image buffer means
// nothing is drawn. A receiver that is L0's own record reads a copy of L0's
// rows, so that no row is read after it was written.
//
// Each returns 0, or -1 after error kErrFileNoMemory when that copy cannot be had.
#pragma once
#include <cstdint>

struct ObjectNode;

// L0 over L1 by source-over onto an image with its own alpha, with L0's
// opacity; L1's hasAlpha becomes 1. L0's opacity 0 does nothing at all.
int PasteCgRegion(ObjectNode *srcNode, ObjectNode *dstNode, int64_t x, int64_t y);
// L1's alpha scaled by L1's opacity, then L0 drawn over it with L0's opacity;
// L1's hasAlpha becomes 1.
int BlendCgRegion(ObjectNode *srcNode, ObjectNode *dstNode, int64_t x, int64_t y);
// L2 = L0 + ((L1 - L0) x weight) >> 8 in every byte over the placement of L0
// in L2, with weight = min(ratio, 255) + 1 (a ratio below -1 counts as -1);
// L1 is read at L0's offsets, and the area is cut to what L1 covers. L2's
// hasAlpha becomes 1. Without L2 nothing happens.
int MixCgRegions(ObjectNode *firstNode, ObjectNode *secondNode, ObjectNode *resultNode, int64_t x, int64_t y,
                 int32_t ratio);
// L1's pixels equal to L0's become 0, the others L0's; L1's hasAlpha becomes 1.
int MaskCgDifferences(ObjectNode *srcNode, ObjectNode *dstNode, int64_t x, int64_t y);
// L1's pixels equal to L0's stay, the others become 0; L1's hasAlpha becomes 1.
int MaskCgEquals(ObjectNode *srcNode, ObjectNode *dstNode, int64_t x, int64_t y);
