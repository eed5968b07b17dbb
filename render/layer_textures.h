// A layer's image on the card: a grid of tiles whose edges are powers of two
// (at most 32 columns, 32 rows and 256 tiles), one texture each, filled from
// the pixels through a staging buffer kept for the run; and the walks that
// release and rebuild a layer tree's tiles.
#pragma once
#include <cstdint>

#include "platform/gpu.h"

struct LayerObject;
struct ObjectNode;

// What an upload works on: filled by the caller, the size and the anchor
// cleared after it.
struct TextureUploadParams {
    float x, y;                           // stored into the texture layer's anchor afterwards
    uint32_t width, height;               // the image size to tile
    int32_t maxTileWidth, maxTileHeight;  // the layer's own tile bounds (0: none)
    LayerObject *pixelLayer;              // whose pixels are copied, rows `width` apart
    LayerObject *textureLayer;            // whose grid is computed and whose tiles receive them
};
extern TextureUploadParams gTextureUploadParams;

enum { kUploadCreate = 0, kUploadRefill = 1 };
enum { kWalkRelease = 1, kWalkCreate = 2 };

// The tiles of a layer for its own image with the bounds. 0 or -1.
int CreateLayerTextures(LayerObject *layer, int maxTileWidth, int maxTileHeight);
// Mode kUploadCreate makes the tiles and fills them; kUploadRefill fills the
// tiles the texture layer has. 0 or -1 (after its box).
int UploadLayerTextures(int mode);
// Releases every tile of a layer (layer deletion, the walks).
void ReleaseLayerTextures(LayerObject *layer);
// Releases or rebuilds the tiles of every textured layer below a group node
// (not the node's own). 0, or -1 when a rebuild failed.
int WalkLayerTextures(ObjectNode *group, int mode);
// The white and black textures and the tiles of window 0's layer tree.
void ReleaseAllLayerTextures(void);
// Tile k of a layer, 0 when it has none.
GpuHandle LayerTile(const LayerObject *layer, int k);
// Frees the staging buffer (tests).
void ResetLayerTextureState(void);
