// Deleting layers: the one place where a layer node leaves the tree and every
// reference to it is cleared (the windows' root layers, the card's read-back
// request, the borderless drag region), and where a record shared by several
// nodes is released when its last node goes.
#pragma once
#include <cstdint>

struct ObjectNode;
struct LayerObject;

// The layer node into which the next card frame is read back; null when none.
// Set and cleared by the image-object command; cleared when the node goes.
extern ObjectNode *gGpuDrawRequest;

// Releases the heavy parts that later subsystems attach to a record: the
// JPEG frame container, the card's texture tiles, the E-mote player. Null
// until the subsystem that owns them sets them.
typedef void (*LayerPartReleaseFn)(LayerObject *layer);
extern LayerPartReleaseFn gFreeFrameContainerHook;
extern LayerPartReleaseFn gReleaseLayerTexturesHook;
extern LayerPartReleaseFn gReleaseEmotePlayerHook;

// Removes one layer node (its children are not visited) and releases its
// record when no other node shares it. Null is ignored.
void DestroyLayerNode(ObjectNode *node);
// Destroys every child of the node, groups with their subtrees, first to last.
void DeleteChildLayers(ObjectNode *node);
// DeleteChildLayers, then DestroyLayerNode.
void DeleteLayerTree(ObjectNode *node);

// The delete command (slot 3): 0, or -1 when the arguments failed.
int8_t CmdImageObjectDelete(void);
// The same on arguments already in gDecodedArgs.
int8_t ImageObjectDeleteFromArgs(void);
