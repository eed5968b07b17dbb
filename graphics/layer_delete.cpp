// Layer deletion and the delete command.
#include "graphics/layer_delete.h"

#include <cstdlib>

#include "core/object_tree.h"
#include "core/shared_settings.h"
#include "core/window_records.h"
#include "graphics/compositor.h"
#include "graphics/pictures/frame_container.h"
#include "graphics/pictures/image_file.h"
#include "graphics/image_object_cmd.h"
#include "graphics/layer_object.h"
#include "script/machine/arg_decoder.h"

ObjectNode *gGpuDrawRequest = nullptr;
LayerPartReleaseFn gReleaseLayerTexturesHook = nullptr;
LayerPartReleaseFn gReleaseEmotePlayerHook = nullptr;
LayerPairHook gPasteSpriteD3DHook = nullptr;
LayerPairHook gCaptureScreenToLayerHook = nullptr;
LayerPairHook gMoveEmoteBindingHook = nullptr;
LayerNodeGoingFn gLayerNodeGoingHook = nullptr;

// Clears what points at the node itself: window roots, the read-back request,
// the drag region and what the layers' users keep (gLayerNodeGoingHook). A
// shared record stays flagged as a window root while another window still
// shows a node that holds it.
static void ClearNodeReferences(ObjectNode *node, LayerObject *layer)
{
    // The first pass clears every window whose root layer is this node, so the second pass below
    // counts only the windows that will still show something.
    for (int w = 0; w < kWindowCount; w++) {
        WindowRecord *rec = gWindows[w];
        if (rec && rec->rootLayer == node)
            rec->rootLayer = nullptr;
    }
    // The flag is cleared and then set again if any remaining window root holds the same record.
    // For example, with nodes A and B sharing a record, window 0 showing A and window 1 showing B,
    // deleting A leaves the flag at 1 through window 1.
    if (layer && layer->shownByWindow) {
        layer->shownByWindow = 0;
        for (int w = 0; w < kWindowCount; w++) {
            WindowRecord *rec = gWindows[w];
            if (rec && rec->rootLayer && rec->rootLayer->payload == layer)
                layer->shownByWindow = 1;
        }
    }
    if (gGpuDrawRequest == node)
        gGpuDrawRequest = nullptr;
    // The hook sees the node while it is still linked and its payload is still attached, because
    // DestroyLayerNode unlinks and releases only after this function returns.
    if (gLayerNodeGoingHook)
        gLayerNodeGoingHook(node);
    // The node, the record and the enabled flag of the drag region are cleared together, so no
    // half-set region remains.
    if (gDragRegion.node == node) {
        gDragRegion.node = nullptr;
        gDragRegion.layer = nullptr;
        gDragRegion.enabled = 0;
    }
}

// The last node of a record is going: the parts of other subsystems go first,
// then the record with its buffers.
static void ReleaseLastUse(LayerObject *layer)
{
    // A count above 1 means another node still shares the record; ReleaseLayerObject will only
    // lower the count, so the shared parts must stay. This must run before ReleaseLayerObject,
    // which frees the record at zero.
    if (layer->useCount > 1)
        return;
    if (gReleaseLayerTexturesHook)
        gReleaseLayerTexturesHook(layer);
    if (layer->frameContainer)
        FreeFrameContainer(layer);
    // The player is released only when the availability hook says E-mote can be used, but a full
    // redraw is requested either way.
    if (layer->textures.emotePlayer) {
        if (gReleaseEmotePlayerHook && gEmoteAvailableHook && gEmoteAvailableHook())
            gReleaseEmotePlayerHook(layer);
        gRedrawAll = 1;
    }
    layer->textureKind = 0;
    // This matches by record, so a drag region set through another node that shares the record is
    // cleared too.
    if (gDragRegion.layer == layer) {
        gDragRegion.node = nullptr;
        gDragRegion.layer = nullptr;
        gDragRegion.enabled = 0;
    }
}

// The order is references, unlink, parts of other subsystems, record, node. The hooks and the
// window scan still need the node linked and its payload intact.
void DestroyLayerNode(ObjectNode *node)
{
    if (!node)
        return;
    LayerObject *layer = (LayerObject *)node->payload;
    ClearNodeReferences(node, layer);
    if (node->parent)
        UnlinkObjectNode(node);
    if (layer) {
        ReleaseLastUse(layer);
        ReleaseLayerObject(layer);
        // The payload pointer is dropped even when the record survives for other nodes, so the
        // freed node never holds a counted reference.
        node->payload = nullptr;
    }
    FreeObjectNode(node);
}

void DeleteChildLayers(ObjectNode *node)
{
    if (!node)
        return;
    ObjectNode *c = node->firstChild;
    while (c) {
        // The next sibling is taken first because DestroyLayerNode unlinks and frees c.
        ObjectNode *next = c->nextSibling;
        // Nodes of kind 1 have their own children destroyed first, depth-first, so each descendant
        // goes before its parent. Children of other kinds are not visited.
        if (c->kind == 1)
            DeleteChildLayers(c);
        DestroyLayerNode(c);
        c = next;
    }
}

void DeleteLayerTree(ObjectNode *node)
{
    if (!node)
        return;
    DeleteChildLayers(node);
    DestroyLayerNode(node);
}

int8_t ImageObjectDeleteFromArgs(void)
{
    char path[kObjectPathMax];
    // A negative result means the arguments could not be resolved; otherwise a non-zero value
    // selects a group lookup and whole-subtree deletion.
    int isGroup = ResolveLayerArgPath(path, 0, 1);
    if (isGroup < 0)
        return -1;
    ObjectNode *node = FindObjectByPath(gLayerRoot, path, isGroup ? LookupGroup : LookupObject);
    // A path that names nothing, or a node without a record, is not an error: the command succeeds
    // and does nothing.
    if (!node || !node->payload)
        return 0;
    // The node must be marked dirty before it is destroyed, since the node is freed afterwards.
    MarkLayerDirty(node);
    if (isGroup)
        DeleteLayerTree(node);
    else
        DestroyLayerNode(node);
    return 0;
}

int8_t CmdImageObjectDelete(void)
{
    if (DecodeCommandArgs(SLOT_IMAGE_OBJECT_DELETE) != 0)
        return -1;
    return ImageObjectDeleteFromArgs();
}
