// The card's frame: window 0's layer tree drawn on the card while the
// GPU-layers switch is on or a layer asked for a read-back, and the draw of
// one textured layer (its tiles as pre-transformed quads, placed, zoomed and
// turned about its anchor, under its blend mode's states or an effect pass).
#pragma once
#include <cstdint>

struct LayerObject;
struct ObjectNode;

// One vertex as the declaration lays it out (84 bytes): the position in
// render-target pixels, rhw 1, the colour, texture set 0 (sets 1..7 unused).
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float tex[8][2];
};
static_assert(sizeof(ScreenVertex) == 84, "the declaration's stride");

// 0. Draws nothing (and makes no call on the device) without the switch and
// without a request; makes the device again first when it wants a reset
// (at most once a frame).
int RenderFrameD3D(void);
// 0, or -1 when a mask or reference path cannot be resolved.
int DrawLayerTreeD3D(ObjectNode *group);
// 0, or -1 when a call of the draw failed (the rest of its tiles undrawn).
int DrawLayerD3D(LayerObject *layer, LayerObject *mask, LayerObject *ref, int opacityOn, int mode);
// Clears the current render target to transparent black.
void ClearBackBuffer(void);
// The effect's Begin and the stages' filters of a card frame.
void BeginCardScene(void);
void FillQuadVertices(ScreenVertex *v, uint32_t colour, double x, double y, double z, double u, double w);
void TransformQuadVertices(ScreenVertex quad[4], double dx, double dy, double dz);
// The signed fraction of p in 1/65536 steps (64-bit, so layers far off
// screen keep it).
double SubPixelFraction(double p);
