// Layer records, their image buffers and the attaching of new images.
#include "graphics/layer_object.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "graphics/compositor.h"
#include "graphics/emote_players.h"
#include "graphics/layer_delete.h"
#include "graphics/image_buffer.h"
#include "graphics/pictures/image_file.h"
#include "graphics/pictures/image_gif.h"
#include "graphics/layer_ops.h"
#include "graphics/blend/span_kernels.h"
#include "platform/pixel_share.h"

// The record comes zeroed from calloc, so only fields with non-zero defaults are set. Saturation
// 128 and balance 0x808080 leave pixels unchanged in ApplySaturation and ApplyColorBalance.
static void SetLayerDefaults(LayerObject *l)
{
    l->saturation = 128;
    l->colorBalance = 0x808080;
    l->width = 1;
    l->height = 1;
    l->opacity = 256;
    l->maskThreshold = 256;
    l->visible = 1;
    l->bufferWidth = 1;
    l->bufferHeight = 1;
    l->zoomX = 10000;
    l->zoomY = 10000;
    l->saturation2 = 128;
    l->colorBalance2 = 0x808080;
}

int CreateLayerObject(ObjectNode *node)
{
    LayerObject *l = (LayerObject *)KtCalloc(1, sizeof(LayerObject));
    char *mask = (char *)KtCalloc(kLayerPathBufferSize, 1);
    char *ref = (char *)KtCalloc(kLayerPathBufferSize, 1);
    // All three allocations are tried first, and any failure frees whichever succeeded (free
    // ignores null). A null node returns 1 without reporting, and the node gets no payload.
    if (!node || !l || !mask || !ref) {
        free(l);
        free(mask);
        free(ref);
        if (node)
            ReportError(kErrOutOfMemory, kFatal);
        return 1;
    }
    SetLayerDefaults(l);
    l->maskPath = mask;
    l->refPath = ref;
    node->payload = l;
    // The creating node holds the first use; each AttachPayloadRef or AttachPayload adds one, and
    // ReleaseLayerObject frees the record when the count reaches 0.
    l->useCount = 1;
    return 0;
}

LayerObject *AttachNewLayerObject(ObjectNode *node)
{
    if (!node || CreateLayerObject(node) != 0)
        return nullptr;
    return (LayerObject *)node->payload;
}

int AttachPayloadRef(ObjectNode *node, LayerObject *record)
{
    if (!node || !record)
        return 0;
    node->payload = record;
    record->useCount++;
    return 0;
}

void *AttachPayload(ObjectNode *node, void *payload)
{
    if (!node)
        return nullptr;
    node->payload = payload;
    if (payload)
        ((LayerObject *)payload)->useCount++;
    return payload;
}

int SwapObjectNodes(ObjectNode *a, ObjectNode *b, int mode)
{
    if (!a || !b || a == b)
        return 0;
    // The records are read before the nodes are exchanged. After the exchange the field swaps
    // below move each record's values to the other, so in mode 1 a at (10,20) and b at (30,40) end
    // with a's record at (30,40). Any mode other than 1 or 2 swaps only the nodes.
    LayerObject *la = (LayerObject *)a->payload;
    LayerObject *lb = (LayerObject *)b->payload;
    if (la)
        la->wholeDirty = 1;
    if (lb)
        lb->wholeDirty = 1;

    ExchangeObjectNodes(a, b);

    if (la && lb && (mode == 1 || mode == 2)) {
        int64_t t = la->x;
        la->x = lb->x;
        lb->x = t;
        t = la->y;
        la->y = lb->y;
        lb->y = t;
        if (mode == 2) {
            uint8_t v = la->visible;
            la->visible = lb->visible;
            lb->visible = v;
            int16_t s = la->opacity;
            la->opacity = lb->opacity;
            lb->opacity = s;
            s = la->maskThreshold;
            la->maskThreshold = lb->maskThreshold;
            lb->maskThreshold = s;
            s = la->maskEdge;
            la->maskEdge = lb->maskEdge;
            lb->maskEdge = s;
            v = la->blendMode;
            la->blendMode = lb->blendMode;
            lb->blendMode = v;
        }
    }
    return 0;
}

int ReleaseLayerObject(LayerObject *record)
{
    if (!record)
        return 0;
    // The count never drops below 0; a record already at 0 is freed on this call. For example, a
    // count of 2 becomes 1 and the call returns 0, and the next call frees the record.
    if (record->useCount > 0)
        record->useCount--;
    if (record->useCount > 0)
        return 0;
    FreePictureBuffer(record->ownPixels);
    free(record->toneCopy);
    record->ownPixels = nullptr;
    record->toneCopy = nullptr;
    // pixels only aliases ownPixels or toneCopy, so it is cleared but not freed.
    record->pixels = nullptr;
    free(record->maskPath);
    free(record->refPath);
    if (record->gifFrames)
        FreeGifFrameTable((GifFrameRecord **)record->gifFrames);
    free(record);
    return 1;
}

uint8_t *AllocPixelBuffer(uint8_t *oldBuffer, const char *name, int width, int height, int smallFlag)
{
    DebugTrace("AllocPixelBuffer", "%s", name ? name : "");
    // The size is checked before anything is allocated or freed, so a rejected size leaves
    // oldBuffer untouched.
    if (CheckPictureSize(width, height) < 0)
        return nullptr;
    size_t bytes = PictureBufferBytes(width, height);
    uint8_t *buffer;
    // A non-zero view size marks oldBuffer as a view of a shared picture, which cannot be resized
    // in place.
    size_t viewBytes = PlatPixelViewSize(oldBuffer);
    if (viewBytes) {
        // A view of a shared picture is not the heap's: its leading bytes
        // go to a new buffer, as a reallocation would keep them.
        buffer = (uint8_t *)KtMalloc(bytes);
        if (buffer) {
            memcpy(buffer, oldBuffer, viewBytes < bytes ? viewBytes : bytes);
            // Only the bytes past the w * 4 * h image, the spare row and pixel, are zeroed. The
            // image area keeps the copied or reallocated contents.
            size_t image = (size_t)width * 4 * (size_t)height;
            memset(buffer + image, 0, bytes - image);
            // The view is given up only after the new buffer exists, so on failure the caller
            // still holds it.
            FreePictureBuffer(oldBuffer);
        }
    } else if (oldBuffer) {
        buffer = (uint8_t *)KtRealloc(oldBuffer, bytes);
        if (buffer) {
            size_t image = (size_t)width * 4 * (size_t)height;
            memset(buffer + image, 0, bytes - image);
        }
    } else {
        buffer = (uint8_t *)KtCalloc(1, bytes);
    }
    if (!buffer) {
        // smallFlag selects the plain out-of-memory report; otherwise the report names the file
        // and its size.
        if (smallFlag)
            ReportError(kErrOutOfMemory, kFatal);
        else
            ReportError(kErrFileNoMemory, kFatal, name ? name : "", width, height);
        return nullptr;
    }
    return buffer;
}

int LayerHasImage(const LayerObject *layer)
{
    if (!layer || !layer->pixels || layer->width <= 0 || layer->height <= 0)
        return 0;
    // Areas are compared rather than sides. A 4x2 image in a 2x4 buffer counts as covered, since 8
    // is at most 8.
    int64_t need = (int64_t)layer->width * layer->height;
    int64_t have = (int64_t)layer->bufferWidth * layer->bufferHeight;
    return need <= have ? 1 : 0;
}

int AttachCgPixels(LayerObject *layer, uint8_t *buffer, int width, int height)
{
    if (!layer || !buffer) {
        FreePictureBuffer(buffer);
        return -1;
    }
    // Reattaching the buffer the layer already owns keeps it. Only a different old buffer is
    // freed.
    if (layer->ownPixels != buffer)
        FreePictureBuffer(layer->ownPixels);
    // Dropping the tone copy and zeroing its recorded size ensures the next tone pass rebuilds
    // from the new image, not from a stale copy.
    free(layer->toneCopy);
    layer->toneCopy = nullptr;
    layer->toneFrame = 0;
    layer->toneWidth = 0;
    layer->toneHeight = 0;
    layer->ownPixels = buffer;
    layer->pixels = buffer;
    layer->width = width;
    layer->height = height;
    layer->bufferWidth = width;
    layer->bufferHeight = height;
    return 0;
}

LayerObject *CreateBlankCg(const char *path, int width, int height, int64_t sortKey)
{
    // The size is checked before the node is created, so an oversized request adds nothing to the
    // tree.
    if (CheckPictureSize(width, height) < 0)
        return nullptr;
    ObjectNode *node = CreateObjectByPath(gLayerRoot, path, 1, sortKey);
    if (!node)
        return nullptr;
    LayerObject *l = AttachNewLayerObject(node);
    if (!l)
        return nullptr;
    uint8_t *buffer = AllocPixelBuffer(nullptr, path, width, height, 0);
    if (!buffer)
        return nullptr;
    AttachCgPixels(l, buffer, width, height);
    l->wholeDirty = 1;
    l->dirtyRectValid = 1;
    // The rectangle is inclusive: a 640x480 image gives corners (0,0) and (639,479).
    l->dirtyRect = Rect64{0, 0, (int64_t)width - 1, (int64_t)height - 1};
    MarkGroupLayerDirty(node);
    return l;
}

int MakeOnePixelCg(LayerObject *layer)
{
    if (!layer)
        return -1;
    // Passing the current buffer lets AllocPixelBuffer resize it rather than allocate a second
    // one; the old pointer may no longer be valid afterwards.
    uint8_t *buffer = AllocPixelBuffer(layer->ownPixels, "", 1, 1, 1);
    if (!buffer)
        return -1;
    layer->ownPixels = nullptr;  // now owned by `buffer`
    // The pixel starts fully transparent. FillTransparentPixels then sets its colour bytes to
    // 0x80, so it ends as 80 80 80 00.
    memset(buffer, 0, 4);
    AttachCgPixels(layer, buffer, 1, 1);
    layer->hasAlpha = 0;
    FillTransparentPixels(layer);
    StampLoadTime();
    return 0;
}

int LoadImageIntoLayer(LayerObject *layer, const char *fileName, int flag)
{
    (void)flag;
    if (!layer)
        return -1;
    if (!fileName || !fileName[0])
        return MakeOnePixelCg(layer);
    DecodedImage image = {};
    // The layer's GIF frame table goes to the decoder and is stored back from it even when
    // decoding fails, so the layer always holds the table the decoder left.
    image.gifFrames = (GifFrameRecord **)layer->gifFrames;
    // Layers loading one file show one copy of its pixels until they draw
    // into them.
    int r = DecodeSharedImageFile(fileName, &image);
    layer->gifFrames = image.gifFrames;
    // On failure AttachCgPixels is not reached, so the layer's previous image stays attached.
    if (r < 0 || !image.pixels) {
        free(image.emoteData);
        ReleaseDecodedPixels(&image);
        return -1;
    }
    AttachCgPixels(layer, image.pixels, image.width, image.height);
    layer->hasAlpha = image.hasAlpha;
    if (image.emoteData) {
        if (LoadEmoteIntoLayer(layer, fileName, image.emoteData, image.emoteSize) != 0)
            return -1;
    } else if (layer->textures.emotePlayer && gReleaseEmotePlayerHook) {
        // An image without E-mote data releases any player the layer had, so the old character
        // stops being drawn over the new picture.
        gReleaseEmotePlayerHook(layer);  // another picture replaces the character
    }
    StampLoadTime();
    return 0;
}

int LoadEmoteIntoLayer(LayerObject *layer, const char *fileName, uint8_t *bytes, uint32_t byteCount)
{
    if (layer->textures.emotePlayer && gReleaseEmotePlayerHook)
        gReleaseEmotePlayerHook(layer);
    // The layer is marked as player-bound before the load hook runs. The bytes are freed whether
    // or not the load succeeds.
    layer->textureKind = 2;
    int failed = !gLoadEmotePlayerHook || gLoadEmotePlayerHook(layer, bytes, byteCount) != 0;
    free(bytes);
    if (failed) {
        ShowMessageF("", kEmoteLoadFailedText, fileName);
        return -1;
    }
    void *player = layer->textures.emotePlayer;
    if (player && gEmoteDll.api.setScale)
        gEmoteDll.api.setScale(player, 0.0f, 0.0f, 0.0f);
    if (player && gEmoteDll.api.startPlayer)
        gEmoteDll.api.startPlayer(player);
    return 0;
}

int ApplyImageCanvas(LayerObject *layer, int width, int height)
{
    if (!layer)
        return -1;
    uint8_t *buffer = AllocPixelBuffer(nullptr, "", width, height, 0);
    if (!buffer)
        return -1;
    // Every row starts as opaque black, so the area the old image does not reach stays black.
    for (int y = 0; y < height; y++)
        FillSpanDwords(buffer + (size_t)y * width * 4, (size_t)width * 4, 0xFF000000u);
    if (layer->ownPixels && LayerHasImage(layer)) {
        // The copy is clipped to the smaller of each side. An old 100x50 image on an 80x60 canvas
        // copies 80x50 pixels, and rows 50 to 59 stay black. Source rows step by the old width,
        // destination rows by the new one.
        int cw = width < layer->width ? width : layer->width;
        int ch = height < layer->height ? height : layer->height;
        for (int y = 0; y < ch; y++)
            memcpy(buffer + (size_t)y * width * 4, layer->ownPixels + (size_t)y * layer->width * 4,
                   (size_t)cw * 4);
    }
    return AttachCgPixels(layer, buffer, width, height);
}

void MarkLayerWhollyDirty(LayerObject *layer)
{
    if (!layer)
        return;
    layer->needsCompose = 1;
    layer->wholeDirty = 1;
    layer->dirtyRectValid = 1;
    layer->dirtyRect.left = 0;
    layer->dirtyRect.top = 0;
    // Right and bottom are inclusive, so a 1x1 layer gives a rectangle from (0,0) to (0,0).
    layer->dirtyRect.right = (int64_t)layer->width - 1;
    layer->dirtyRect.bottom = (int64_t)layer->height - 1;
}
