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

// Releases the heavy parts that higher subsystems attach to a record: the
// card's texture tiles, the E-mote player. Null until the subsystem that
// owns them sets them. (The JPEG frame container is graphics' own: deletion
// frees it directly.)
typedef void (*LayerPartReleaseFn)(LayerObject *layer);
extern LayerPartReleaseFn gReleaseLayerTexturesHook;
extern LayerPartReleaseFn gReleaseEmotePlayerHook;

// A layer node is leaving the tree: subsystems above the layers that keep a
// node of their own (the layer movie's target) forget it. Null until set.
typedef void (*LayerNodeGoingFn)(ObjectNode *node);
extern LayerNodeGoingFn gLayerNodeGoingHook;

// What the image-process command asks of the card and the E-mote player:
// pasting the card's sprite into a layer and capturing the screen into one
// (ids 69 and 70), and handing a player bound to one layer (textureKind 2)
// over to another when a copy takes its image (a player bound to `other` is
// released, the player's registry entries follow it). Null until the
// subsystems that own them set them; the command then does nothing.
typedef int (*LayerPairHook)(ObjectNode *main, ObjectNode *other);
extern LayerPairHook gPasteSpriteD3DHook;
extern LayerPairHook gCaptureScreenToLayerHook;
extern LayerPairHook gMoveEmoteBindingHook;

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
