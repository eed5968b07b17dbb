// The pixel filters of the image-process command: colour changes, copies,
// mirror and flip, fills and the alpha gradient, and the copy of a layer's
// display attributes. The distortions are in graphics/ops/image_distort.h, the
// blurs in graphics/ops/image_blurs.h.
//
// Every filter takes the same leading arguments: the destination (or null for
// the in-place filters), the source pixels, the inclusive rectangle x1, y1,
// x2, y2 in source coordinates, the source row width W and height H, and the
// result size w = x2 - x1 + 1, h = y2 - y1 + 1. The source is read at absolute
// coordinates in rows of W pixels; the result for source pixel (x, y) goes to
// (x - x1, y - y1) of a w x h result. Callers keep the rectangle inside the
// W x H image and w, h at least 1.
//
// The in-place filters (threshold, fill, alpha gradient) change the rectangle
// at (x, y) instead: with a destination they first copy the whole W x H
// source into it and change the copy, without one they change the source.
#pragma once
#include <cstdint>

#include "graphics/layer_object.h"

struct ObjectNode;

// c' = c + p1 - 128, clamped to 0..255, for B, G and R; A copied.
void AdjustBrightness(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                      int h, int32_t p1);
// B, G, R become 0 where B + G + R < 3 * p1, else 255; A kept. In place.
void ApplyThreshold(uint8_t *dst, uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h,
                    int32_t p1);
// c' = 255 - c; A copied.
void InvertCgColors(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                    int h);
// The sepia tone from the luma 1024 * (117 B + 601 G + 306 R); A copied.
void ApplySepia(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w, int h);
// The rectangle copied whole, row by row.
void CloneCgRect(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                 int h);
// The rectangle of the image mirrored about its whole width: result
// (x - x1, y - y1) = src(W - 1 - x, y).
void MirrorCgHorizontal(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                        int h);
// result (x - x1, y - y1) = src(x, y2 - y): rows y2 - y1 down to 0, which is
// the plain upside-down image for the whole picture.
void FlipCgVertical(uint8_t *dst, const uint8_t *src, int x1, int y1, int x2, int y2, int W, int H, int w,
                    int h);

// In place. Mode 1: the opaque colour p1; mode 2: alpha = the low byte of p1;
// mode 3: every pixel p1 (0xAARRGGBB). Modes 2 and 3 set the layer's hasAlpha:
// 0 when the alpha is 255 over the whole image, else 1. Other modes change
// nothing.
void FillCgRect(uint8_t *dst, uint8_t *src, LayerObject *layer, int x1, int y1, int x2, int y2, int W, int H,
                int32_t value, int mode);
// In place, rows y1..y2 over the layer's whole width: alpha ramps from p1 to
// p2 (fade out to the right when p1 < p2, fade in when p1 > p2, cut right of
// p1 when equal). Sets the layer's hasAlpha.
void ApplyAlphaGradient(uint8_t *dst, uint8_t *src, LayerObject *layer, int x1, int y1, int x2, int y2, int W,
                        int H, int32_t p1, int32_t p2);

// Copies the display attributes of one layer onto another: visibility,
// opacity, tags, position, mask settings and paths, blend mode, hasAlpha, the
// fine position, zoom, the card's anchor, offset, angles and fade, and the
// script and stored values. The target's GIF frames are released. The image,
// the tone settings, keepBuffer, the texture part, the frame container and
// the use count stay. The flag is not used. Returns 0.
int CloneCgAttributes(ObjectNode *from, ObjectNode *to, int flag);
