// The layer-tree compositor: every frame each window's layer tree is blended
// into the image of the window's root layer, limited to the root's dirty
// rectangle. The unmasked layers drawn into the window's image are queued and
// drawn in one batch, each worker taking a band of the window's rows (job kind
// 105, which runs the row jobs 101..104 inside its band); masked layers and
// group images are drawn one at a time, each layer's rows spread over the
// workers.
// Commands mark what they change with MarkLayerDirty / MarkGroupLayerDirty;
// the present step reads the root's boundsAccum; ResetDirtyRects clears the
// marks after presenting.
//
// Rectangles are Rect64, inclusive. In a window's compose every drawing area
// is kept in the coordinates of the window's root layer; a sized group limits
// its children to its own bounds, a group of width or height 0 passes them
// through unclipped.
#pragma once
#include <cstdint>

#include "base/rect64.h"
#include "graphics/layer_object.h"

struct ObjectNode;
struct WindowRecord;

extern uint8_t gRedrawAll;  // the card redraws the whole frame (set by commands)
extern uint8_t gGpuLayers;  // the card alone draws window 0's layers
// The card's frame for window 0 while gGpuDrawing is set; null until the
// renderer sets it.
extern int (*gRenderFrameD3DHook)(void);
// How many workers the row jobs use: 0 all of the pool, else at most this many.
extern int gComposeWorkerLimit;

// The visible part of a layer inside an area (all in one coordinate system).
struct LayerClip {
    int64_t layerX, layerY;
    int32_t layerWidth, layerHeight;
    int64_t areaX, areaY;
    int32_t areaWidth, areaHeight;
    // Out: offset of the visible part inside the layer's image, its place,
    // and its size (width or height 0: nothing visible).
    int32_t srcX, srcY;
    int64_t dstX, dstY;
    int32_t width, height;
};
void ClipLayerRect(LayerClip *c);

// Window w (0..3) by its record: 0 or gQuitRequested when done, -1 when the
// compose failed.
int RenderWindow(WindowRecord *rec);
// The frame step's entry for window index w.
int RenderWindowAt(int w);

int ComposeLayerTree(ObjectNode *node, int windowIndex, int opaque, int depth, int64_t offsetX,
                     int64_t offsetY, Rect64 clip, int groupMode);
// Composes a group's children into the group's own image (its dirty area).
int RecomposeGroupLayer(ObjectNode *node);

// One row job per worker over the clip's rows (target coordinates in dstX,
// dstY; layer coordinates in srcX, srcY); returns when all have finished.
void RunRowJobOpacity(LayerObject *target, LayerObject *layer, const LayerClip *clip);
void RunRowJobMask(LayerObject *target, LayerObject *layer, LayerObject *mask, const LayerClip *clip);
void RunRowJobSrcAlpha(LayerObject *target, LayerObject *layer, const LayerClip *clip);
void RunRowJobMaskSrcAlpha(LayerObject *target, LayerObject *layer, LayerObject *mask, const LayerClip *clip);
// Registers the four row-job kinds with the worker pool (start-up).
void RegisterCompositorJobs(void);

// Makes `pixels` the image to draw: the own image, or the tone copy (colour
// balance, then saturation) made at most once per frame and remade whenever
// the image size or a setting changed. 0, or -1 after a reported failure.
int PrepareLayerTone(LayerObject *layer);

void UpdateClipBounds(LayerObject *layer);
int MarkLayerDirty(ObjectNode *node);
int MarkGroupLayerDirty(ObjectNode *node);
int MarkVisibleChildrenDirty(ObjectNode *node);
int MergeDirtyRect(ObjectNode *node, Rect64 *r);
// For every group layer from `first` and its siblings down, and for the four
// windows' frame-state layers: the frame's marks are cleared.
void ResetDirtyRects(ObjectNode *first);
// ResetDirtyRects over the whole layer tree (the frame step's entry).
void ResetAllDirtyRects(void);
