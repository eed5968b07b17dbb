// Layer objects: the payload record of every layer node (fields in
// script/object_records.h), its construction and defaults, the use count of a
// record shared by several nodes, and the image buffer each record owns.
//
// Image buffers hold 32-bit pixels B, G, R, A (straight alpha), rows top-down
// without gaps, and one spare row and one spare pixel beyond the image
// (w * 4 * h + w * 4 + 4 bytes, the spare bytes zeroed), which the row loops and
// the bilinear scalers may read. Each side is 0..8192; a side of 0 is a group
// without an image of its own (drawn as a pass-through group).
//
// `pixels` is what the compositor reads: `ownPixels`, or `toneCopy` while the
// layer has a colour balance or saturation other than neutral. Code that
// changes an image writes `ownPixels` and never the tone copy.
#pragma once
#include <cstdint>

#include "script/object_records.h"

struct ObjectNode;

constexpr int kLayerPathBufferSize = 261;

// Builds the record of a node with its defaults and both path buffers, and
// makes it the node's payload (use count 1). 0, or 1 after error 100010 was
// reported (the node keeps no payload).
int CreateLayerObject(ObjectNode *node);
// CreateLayerObject and the new record; null for a null node or a failure.
LayerObject *AttachNewLayerObject(ObjectNode *node);
// Makes an existing record the node's payload too and raises its use count.
int AttachPayloadRef(ObjectNode *node, LayerObject *record);
// Lowers the use count; at zero frees the record with its buffers, path texts
// and GIF frames. 1 when the record was freed, else 0.
int ReleaseLayerObject(LayerObject *record);

// (Re)allocates an image buffer for a w x h picture. A side outside 0..8192
// shows the size message and reports 100010 (old buffer untouched, result
// null). No memory: 100010 when smallFlag is set, else 104030 (with `name`);
// the old buffer is then left as it was. A fresh buffer is all zero; a resized
// one keeps its leading bytes and has its spare row and pixel zeroed.
uint8_t *AllocPixelBuffer(uint8_t *oldBuffer, const char *name, int width, int height, int smallFlag);

// True when the layer has pixels that cover its width x height.
int LayerHasImage(const LayerObject *layer);

// Gives the layer a new image: frees its own buffer and tone copy, stores
// `buffer` (allocated by the buffer rule for width x height) as `ownPixels`
// and `pixels`, and sets the four sizes. 0, or -1 for a null layer or buffer
// (the buffer is then freed).
int AttachCgPixels(LayerObject *layer, uint8_t *buffer, int width, int height);

// A group node at `path` under the layer root with a cleared width x height
// image, wholly dirty. Null when the node, the record or the buffer cannot be
// had (reported).
LayerObject *CreateBlankCg(const char *path, int width, int height, int64_t sortKey);

// The one-pixel empty image (colour key, hasAlpha 0). 0, or -1 without memory.
int MakeOnePixelCg(LayerObject *layer);

// An empty name gives MakeOnePixelCg; any other name is decoded from the file
// sources and attached. 0, or -1 after the failure was reported (the layer
// keeps its old image).
int LoadImageIntoLayer(LayerObject *layer, const char *fileName, int flag);

// The canvas of a just-loaded image: a w x h image of opaque black
// (0xFF000000) with the top-left min(w, width) x min(h, height) pixels of the
// layer's own image copied in, attached in its place. 0, or -1 after a
// reported failure (the layer keeps its image).
int ApplyImageCanvas(LayerObject *layer, int width, int height);
