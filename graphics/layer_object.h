// Layer objects: the payload record of every layer node, its construction and
// defaults, the use count of a record shared by several nodes, and the image
// buffer each record owns.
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

#include "base/rect64.h"

struct ObjectNode;

// The card's part of a layer, in two groups inside LayerObject.
struct LayerTextureGrid {
    uint8_t tileColumns;
    uint8_t tileRows;
    int32_t maxTileWidth;
    int32_t maxTileHeight;
    int32_t tileWidths[32];
    int32_t tileHeights[32];
};
struct LayerTextureSlots {
    void *tileTextures[256];
    void *emotePlayer;
};

struct LayerObject {
    uint8_t shownByWindow;
    int32_t dirtyCountPrev;
    int32_t dirtyCount;
    Rect64 boundsAccum;
    Rect64 dirtyRect;
    uint8_t dirtyRectValid;
    uint8_t wholeDirty;
    char *maskPath;  // 261-byte buffer
    int64_t useCount;
    int64_t tag1;
    int64_t tag2;
    int64_t x;
    int64_t y;
    int32_t saturation;     // 128
    uint32_t colorBalance;  // 0x808080
    int32_t width;          // 1
    int32_t height;         // 1
    int16_t opacity;        // 256
    int16_t maskThreshold;  // 256
    int16_t maskEdge;
    uint8_t hasAlpha;
    uint8_t blendMode;
    uint8_t visible;  // 1
    uint8_t *pixels;
    uint8_t *ownPixels;
    uint8_t *toneCopy;
    uint64_t toneFrame;
    int32_t bufferWidth;   // 1
    int32_t bufferHeight;  // 1
    uint8_t needsCompose;
    uint8_t keepBuffer;
    void *gifFrames;
    void *frameContainer;
    uint8_t textureKind;
    LayerTextureGrid textureGrid;
    int64_t xFine;
    int64_t yFine;
    int64_t zoomX;  // 10000
    int64_t zoomY;  // 10000
    int64_t gpuAnchorX;
    int64_t gpuAnchorY;
    int64_t scriptValueA;
    int64_t gpuTreeOffset;
    int64_t scriptValueB;
    float gpuRotation[3];
    int32_t saturation2;     // 128
    uint32_t colorBalance2;  // 0x808080
    uint8_t storedByte;
    char *refPath;  // 261-byte buffer
    int16_t gpuFade;
    LayerTextureSlots textures;
    // What the tone copy was made from: the image size and the two settings.
    // A copy that does not match is rebuilt.
    int32_t toneWidth;
    int32_t toneHeight;
    uint32_t toneBalance;
    int32_t toneSaturation;
};

constexpr int kLayerPathBufferSize = 261;

// Builds the record of a node with its defaults and both path buffers, and
// makes it the node's payload (use count 1). 0, or 1 after error kErrOutOfMemory was
// reported (the node keeps no payload).
int CreateLayerObject(ObjectNode *node);
// CreateLayerObject and the new record; null for a null node or a failure.
LayerObject *AttachNewLayerObject(ObjectNode *node);
// Makes an existing record the node's payload too and raises its use count.
int AttachPayloadRef(ObjectNode *node, LayerObject *record);
// The same for any node: makes the record (null: none) the node's payload and
// raises its use count. The record, or null for a null node.
void *AttachPayload(ObjectNode *node, void *payload);
// Swaps two layer nodes: each takes the other's priority and name (so a
// lookup by a's old name finds b), both are wholly redrawn, and mode 1 also
// swaps their positions, mode 2 positions, visibility, opacity, mask
// threshold and edge and blend mode. 0.
int SwapObjectNodes(ObjectNode *a, ObjectNode *b, int mode);
// Lowers the use count; at zero frees the record with its buffers, path texts
// and GIF frames. 1 when the record was freed, else 0.
int ReleaseLayerObject(LayerObject *record);

// (Re)allocates an image buffer for a w x h picture. A side outside 0..8192
// shows the size message and reports kErrOutOfMemory (old buffer untouched, result
// null). No memory: kErrOutOfMemory when smallFlag is set, else kErrFileNoMemory (with `name`);
// the old buffer is then left as it was. A fresh buffer is all zero; a resized
// one keeps its leading bytes and has its spare row and pixel zeroed.
uint8_t *AllocPixelBuffer(uint8_t *oldBuffer, const char *name, int width, int height, int smallFlag);

// Marks a layer's whole image as needing composition.
void MarkLayerWhollyDirty(LayerObject *layer);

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
// An E-mote file's bytes (freed here) become the layer's player: the layer
// is bound to the player (textureKind 2), any player it had is released
// first; a failure says "E-mote 読込に失敗しました. = <file>" and gives -1.
int LoadEmoteIntoLayer(LayerObject *layer, const char *fileName, uint8_t *bytes, uint32_t byteCount);

// The canvas of a just-loaded image: a w x h image of opaque black
// (0xFF000000) with the top-left min(w, width) x min(h, height) pixels of the
// layer's own image copied in, attached in its place. 0, or -1 after a
// reported failure (the layer keeps its image).
int ApplyImageCanvas(LayerObject *layer, int width, int height);
