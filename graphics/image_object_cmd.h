// The image-object commands: creating and changing layers (slot 1), deleting
// them (slot 3, graphics/layer_delete.h) and reading their properties into
// variables (slot 4).
#pragma once
#include <cstdint>

// ResolveLayerArgPath and AppendArgNumber, which every layer command uses.
#include "script/commands/layer_arg_path.h"

struct ObjectNode;
struct LayerObject;

enum { SLOT_IMAGE_OBJECT = 1, SLOT_IMAGE_OBJECT_DELETE = 3, SLOT_IMAGE_OBJECT_QUERY = 4 };

// "レイヤ画像とマスクレイヤ画像のサイズが異なります。" in code page 932.
extern const char kMaskSizeMismatchText[];

// Builds the card's texture tiles of a layer with the given tile bounds.
// 0, or negative after a reported failure. Null until the renderer sets it.
typedef int (*CreateLayerTexturesFn)(LayerObject *layer, int maxTileWidth, int maxTileHeight);
extern CreateLayerTexturesFn gCreateLayerTexturesHook;

// The three handlers: 0 go on, -1 stop the thread for this frame.
int8_t CmdImageObject(void);
int8_t CmdImageObjectQuery(void);
// The same on arguments already in gDecodedArgs (tests, other callers).
int8_t ImageObjectFromArgs(void);
int8_t ImageObjectQueryFromArgs(void);

// The pixel of a layer at a point in layer-root coordinates (the node's and
// its ancestors' positions summed up to the root). -1 outside the layer or
// when it has no image; mode 1 0xRRGGBB, 2 the alpha, other 0xAARRGGBB.
int32_t GetPixelAtScreenPoint(ObjectNode *node, int64_t x, int64_t y, int mode);

// True when the layer's own buffer holds its whole width x height image.
int LayerHasOwnImage(const LayerObject *layer);

// Puts the handlers of slots 1 to 4 into the command table (start-up): the
// image-object commands and the image process (graphics/ops/image_process_cmd.h).
void RegisterImageCommands(void);
