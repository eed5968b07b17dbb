// The image-object command (slot 1): finds or creates a layer by its path,
// loads an image into it, and applies the property arguments in a fixed order,
// marking what changed for the compositor.
#include "graphics/image_object_cmd.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "core/shared_settings.h"
#include "graphics/compositor.h"
#include "graphics/ops/image_process_cmd.h"
#include "graphics/layer_delete.h"
#include "graphics/layer_object.h"
#include "graphics/layer_ops.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"

// Shown by ApplyMaskImage, just before the run is ended, when the mask layer and the layer differ
// in width or height.
const char kMaskSizeMismatchText[] =
    "\x83\x8c\x83\x43\x83\x84\x89\xe6\x91\x9c\x82\xc6\x83\x7d\x83\x58\x83\x4e\x83\x8c\x83\x43\x83\x84"
    "\x89\xe6\x91\x9c\x82\xcc\x83\x54\x83\x43\x83\x59\x82\xaa\x88\xd9\x82\xc8\x82\xe8\x82\xdc\x82\xb7"
    "\x81\x42";

// ApplyProperties calls this for id 25 only while gGpuDrawing is set and the hook is not null.
CreateLayerTexturesFn gCreateLayerTexturesHook = nullptr;

// Tile bounds of the textures a script asks for.
static const int kTextureTileWidth = 512;
// Passed as the maximum tile width and height to gCreateLayerTexturesHook.
static const int kTextureTileHeight = 256;

// ---- paths ---------------------------------------------------------------------------------

// A text argument naming another layer, resolved and looked up as a plain
// layer. Null when it does not exist; *failed is set after a resolver error.
static ObjectNode *FindNamedLayer(const char *text, char *resolved, int *failed)
{
    *failed = 0;
    // A negative result means the resolver has already reported. Setting failed lets callers tell
    // this apart from a plain miss, which returns null with failed 0.
    if (ResolveObjectPath(resolved, text, gLayerContext, 0) < 0) {
        *failed = 1;
        return nullptr;
    }
    // The lookup uses LookupObject, so a group with this name is not found here.
    return FindObjectByPath(gLayerRoot, resolved, LookupObject);
}

// The buffer may be larger than the image. The test compares areas in int64, not sides: an 80 x 60
// image in a 100 x 50 buffer passes, because 4800 <= 5000.
int LayerHasOwnImage(const LayerObject *l)
{
    if (!l || !l->ownPixels || l->width <= 0 || l->height <= 0)
        return 0;
    return (int64_t)l->width * l->height <= (int64_t)l->bufferWidth * l->bufferHeight ? 1 : 0;
}

// ---- argument helpers ----------------------------------------------------------------------

static int Op(int id)
{
    // ArgPos gives 0 for an absent argument, and then ARITH_SET is used, so no operator means a
    // plain assignment.
    int p = ArgPos(id);
    return p ? gDecodedArgs.gArgAssignOp[p] : ARITH_SET;
}

static void Mark(ObjectNode *node, int isGroup)
{
    // Groups need MarkGroupLayerDirty, and plain layers MarkLayerDirty; callers pass the state's
    // isGroup flag.
    if (isGroup)
        MarkGroupLayerDirty(node);
    else
        MarkLayerDirty(node);
}

static void CopyText(char *dst, const char *src)
{
    // snprintf cuts text longer than kLayerPathBufferSize - 1, always ends it with a terminator,
    // and turns null into an empty string.
    std::snprintf(dst, kLayerPathBufferSize, "%s", src ? src : "");
}

// A float angle as a whole number, held inside the int64 range.
static int64_t TruncFloat(float f)
{
    // NaN gives 0. The float 9.2e18f lies below 2^63 (about 9.223e18), so any value between the
    // two limits converts without leaving the int64 range.
    if (std::isnan(f))
        return 0;
    if (f >= 9.2e18f)
        return INT64_MAX;
    if (f <= -9.2e18f)
        return INT64_MIN;
    return (int64_t)f;
}

// A size argument as an int; a value outside the int range stays out of
// range, so that the buffer's size check refuses it.
static int Side(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int)v; }

// The multiply is done in uint64, so a huge position wraps instead of overflowing a signed value;
// 12 gives 1200.
static int64_t Times100(int64_t v) { return (int64_t)((uint64_t)v * 100u); }

// ---- creation ------------------------------------------------------------------------------

struct ImageObjectState {
    char path[kObjectPathMax];
    int isGroup;
    int64_t sortKey;
    int64_t w, h;
    ObjectNode *node;
    LayerObject *layer;
    int changed;
};

// A missing layer: 1 created (node and layer set), 0 the command ends with
// 0, -1 the command ends with -1.
static int CreateMissingLayer(ImageObjectState *s)
{
    // hasFile and hasShare record whether the command gives an image file (id 46) or a layer to
    // share (id 47).
    const char *cmd = CommandNameOf(SLOT_IMAGE_OBJECT);
    int hasFile = ArgPos(46) != 0;
    int hasShare = ArgPos(47) != 0;
    // A missing group is never loaded from a file. It is made blank, and only when both sizes and
    // a sort key are given; otherwise the command quietly ends with 0.
    if (s->isGroup) {
        if (hasFile || hasShare) {
            ReportScriptError(kErrImageFileOnGroup, kFatal, cmd);
            return -1;
        }
        if (!ArgPos(9) || !ArgPos(10) || s->sortKey == -1)
            return 0;
        // CreateBlankCg does not hand back the node, so the group is looked up again by path. A
        // failed lookup counts as failure.
        if (!CreateBlankCg(s->path, Side(s->w), Side(s->h), s->sortKey))
            return -1;
        s->node = FindObjectByPath(gLayerRoot, s->path, LookupGroup);
        s->layer = s->node ? (LayerObject *)s->node->payload : nullptr;
        return s->layer ? 1 : -1;
    }
    // With no image source, the slot's option decides the result: option 0 means a quiet 0,
    // anything else a fatal error naming the path.
    if (!hasFile && !hasShare) {
        if (gCommandOptions[SLOT_IMAGE_OBJECT] == 0)
            return 0;
        ReportScriptError(kErrImageLayerMissing, kFatal, cmd, s->path);
        return -1;
    }
    if (s->sortKey == -1) {
        ReportScriptError(kErrObjectNoPriority, kFatal, cmd);
        return -1;
    }
    // The shared source is found before the node is made, so that a failure
    // never leaves a layer node without a record.
    LayerObject *source = nullptr;
    if (!hasFile) {
        const char *text = ArgText(47);
        // An empty layer name ends the command with -1, and this function reports nothing.
        if (!text[0])
            return -1;
        char resolved[kObjectPathMax];
        int failed;
        ObjectNode *src = FindNamedLayer(text, resolved, &failed);
        if (failed)
            return -1;
        if (!src || !src->payload) {
            ReportScriptError(kErrLayerNotFound, kFatal, cmd, resolved);
            return -1;
        }
        source = (LayerObject *)src->payload;
    }
    // The node is made only after every check that can fail without cleanup has passed.
    ObjectNode *node = CreateObjectByPath(gLayerRoot, s->path, 0, s->sortKey);
    if (!node)
        return -1;
    if (source) {
        // The new node shares the source's record instead of getting its own.
        AttachPayloadRef(node, source);
    } else if (!AttachNewLayerObject(node)) {
        // If the record cannot be attached, the node is unlinked and freed, so the tree never
        // keeps a node without a payload.
        UnlinkObjectNode(node);
        FreeObjectNode(node);
        return -1;
    }
    s->node = node;
    s->layer = (LayerObject *)node->payload;
    return 1;
}

// ---- image steps ---------------------------------------------------------------------------

// The loaded image placed on a w x h canvas of opaque black.
static int ApplyImageCanvas(ImageObjectState *s)
{
    // Ids 9 and 10 are both required. Giving only one of them is a fatal script error.
    if (!ArgPos(9) || !ArgPos(10)) {
        ReportScriptError(kErrImageCanvasHalf, kFatal, CommandNameOf(SLOT_IMAGE_OBJECT));
        return -1;
    }
    LayerObject *l = s->layer;
    // Marked before the change, for the area of the old image, and again after AttachCgPixels, for
    // the new size.
    MarkLayerDirty(s->node);
    int w = Side(s->w), h = Side(s->h);
    uint8_t *buffer = AllocPixelBuffer(nullptr, s->path, w, h, 0);
    if (!buffer)
        return -1;
    // Every pixel gets bytes 0, 0, 0 and then 0xFF in byte 3.
    for (int y = 0; y < h; y++) {
        uint8_t *row = buffer + (size_t)y * w * 4;
        for (int x = 0; x < w; x++) {
            row[x * 4 + 0] = 0;
            row[x * 4 + 1] = 0;
            row[x * 4 + 2] = 0;
            row[x * 4 + 3] = 0xFF;
        }
    }
    // The top-left overlap of the old image is copied. Destination rows are w pixels wide and
    // source rows l->width wide. For example, a 300 x 200 image on a 200 x 400 canvas copies 200
    // rows of 200 pixels.
    if (LayerHasOwnImage(l)) {
        int cw = w < l->width ? w : l->width;
        int ch = h < l->height ? h : l->height;
        for (int y = 0; y < ch; y++)
            std::memcpy(buffer + (size_t)y * w * 4, l->ownPixels + (size_t)y * l->width * 4, (size_t)cw * 4);
    }
    AttachCgPixels(l, buffer, w, h);
    MarkLayerDirty(s->node);
    return 0;
}

// The blue bytes of the mask layer become the layer's alpha bytes.
static int ApplyMaskImage(ImageObjectState *s)
{
    char resolved[kObjectPathMax];
    int failed;
    // Id 48 names the mask layer. A resolver error ends the command; a mask that does not exist is
    // ignored, with 0.
    ObjectNode *mn = FindNamedLayer(ArgText(48), resolved, &failed);
    if (failed)
        return -1;
    if (!mn || !mn->payload)
        return 0;
    LayerObject *m = (LayerObject *)mn->payload;
    LayerObject *l = s->layer;
    // Sizes are compared before the pixel check, so a mismatch ends the run even when neither
    // layer has pixels.
    if (m->width != l->width || m->height != l->height) {
        ShowMessageF(nullptr, kMaskSizeMismatchText);
        EndRunAfterFailure("a mask of another size than its layer");
        return -1;
    }
    // Either side without pixels: there is nothing to copy.
    if (!LayerHasOwnImage(l) || !LayerHasOwnImage(m))
        return 0;
    // n is the pixel count. Both buffers have just passed LayerHasOwnImage, so each holds at least
    // n pixels.
    size_t n = (size_t)l->width * (size_t)l->height;
    for (size_t i = 0; i < n; i++)
        l->ownPixels[i * 4 + 3] = m->ownPixels[i * 4];
    l->hasAlpha = 1;
    return 0;
}

// Ids 9 and 10 on a group: the group's new size, its cleared image and the
// recompose of its children. The buffer is made before the sizes are stored.
static int ResizeGroup(ImageObjectState *s)
{
    LayerObject *l = s->layer;
    // A side that is absent keeps the group's current value, so only one of ids 9 and 10 needs to
    // be given.
    int64_t w = ArgPos(9) ? ArgInt(9, 0) : l->width;
    int64_t h = ArgPos(10) ? ArgInt(10, 0) : l->height;
    // This mark covers the old area. The one after the memset covers the new size.
    MarkGroupLayerDirty(s->node);
    if (w > 0 && h > 0) {
        // The old buffer is passed in, and the fields are stored only after a buffer has been
        // returned, so a failure leaves the layer as it was.
        uint8_t *buffer = AllocPixelBuffer(l->ownPixels, s->path, Side(w), Side(h), 0);
        if (!buffer)
            return -1;
        l->ownPixels = buffer;
        l->pixels = buffer;
        l->width = (int32_t)w;
        l->height = (int32_t)h;
        l->bufferWidth = (int32_t)w;
        l->bufferHeight = (int32_t)h;
        l->wholeDirty = 1;
        l->dirtyRectValid = 1;
        // The rectangle is inclusive. 640 x 480 gives {0, 0, 639, 479}.
        l->dirtyRect = Rect64{0, 0, w - 1, h - 1};
        std::memset(buffer, 0, (size_t)w * 4 * (size_t)h);
        MarkGroupLayerDirty(s->node);
        // The children are drawn again into the cleared image.
        RecomposeGroupLayer(s->node);
        return 0;
    }
    // A group of no size draws its children straight through; its buffer
    // (and the size it was made for) stays as it was.
    l->width = Side(w);
    l->height = Side(h);
    return 0;
}

// ---- properties ----------------------------------------------------------------------------

// An op-applied property: the new value, and whether it differs.
static int Apply(int id, int64_t current, int64_t *out)
{
    *out = ApplyArithOp(Op(id), current, ArgInt(id, 0));
    // The return value tells callers whether to mark the layer and set changed.
    return *out != current;
}
static int ApplyClamped(int id, int64_t current, int64_t lo, int64_t hi, int64_t *out)
{
    *out = ApplyArithOpClamped(Op(id), current, ArgInt(id, 0), lo, hi);
    return *out != current;
}

// Id 4/28 and 5/29: position in pixels and in hundredths of a pixel.
static void ApplyPosition(ImageObjectState *s)
{
    // x and xFine are kept in step, one in pixels and one in hundredths. If ids 4 and 28 are both
    // given, 28 is applied last and wins. Marks come before the store, so they cover the old
    // place, and are skipped when the card draws the layers.
    LayerObject *l = s->layer;
    int64_t v;
    if (ArgPos(4) && Apply(4, l->x, &v)) {
        if (!gGpuLayers)
            Mark(s->node, s->isGroup);
        l->x = v;
        l->xFine = Times100(v);
        s->changed = 1;
    }
    if (ArgPos(28) && Apply(28, l->xFine, &v)) {
        if (!gGpuLayers)
            Mark(s->node, s->isGroup);
        l->xFine = v;
        // Integer division truncates toward zero: xFine 250 gives x 2, and -250 gives -2.
        l->x = v / 100;
        s->changed = 1;
    }
    if (ArgPos(5)) {
        // The result is cut to 32 bits before it is compared and stored.
        v = (int32_t)ApplyArithOp(Op(5), l->y, ArgInt(5, 0));
        if (v != l->y) {
            if (!gGpuLayers)
                Mark(s->node, s->isGroup);
            l->y = v;
            // v fits in 32 bits here, so multiplying by 100 cannot overflow int64.
            l->yFine = v * 100;
            s->changed = 1;
        }
    }
    if (ArgPos(29) && Apply(29, l->yFine, &v)) {
        if (!gGpuLayers)
            Mark(s->node, s->isGroup);
        l->yFine = v;
        l->y = v / 100;
        s->changed = 1;
    }
}

// The plain op-applied int64 fields of the card.
static void ApplyCardValue(ImageObjectState *s, int id, int64_t *field)
{
    // These fields set only changed. The mark for them comes at the end of the command.
    int64_t v;
    if (ArgPos(id) && Apply(id, *field, &v)) {
        *field = v;
        s->changed = 1;
    }
}

static int ApplyProperties(ImageObjectState *s)
{
    LayerObject *l = s->layer;
    ObjectNode *node = s->node;
    int64_t v;

    // Visibility takes the raw value with no operator. The mark comes before the store, so a layer
    // being hidden has its old area redrawn.
    if (ArgPos(2)) {
        v = ArgInt(2, 0);
        if (v != l->visible) {
            Mark(node, s->isGroup);
            l->visible = (uint8_t)v;
            s->changed = 1;
        }
    }
    // Opacity is held in 0..256 whatever operator is used.
    if (ArgPos(3) && ApplyClamped(3, l->opacity, 0, 256, &v)) {
        l->opacity = (int16_t)v;
        s->changed = 1;
        Mark(node, s->isGroup);
    }
    ApplyPosition(s);
    // Colour balance and saturation do not mark here; the final mark covers them through changed.
    if (ArgPos(8) && ApplyClamped(8, l->colorBalance, 0, 0xFFFFFF, &v)) {
        l->colorBalance = (uint32_t)v;
        s->changed = 1;
    }
    if (ArgPos(7) && ApplyClamped(7, l->saturation, 0, 256, &v)) {
        l->saturation = (int32_t)v;
        s->changed = 1;
    }
    // Groups always resize for id 9 or 10. A plain layer builds a canvas only when id 46 is also
    // given; without it, only changed is set. A size of exactly -1 counts as not given.
    if (s->isGroup) {
        if ((ArgPos(9) || ArgPos(10)) && ResizeGroup(s) < 0)
            return -1;
    } else if ((ArgPos(9) && s->w != -1) || (ArgPos(10) && s->h != -1)) {
        if (!ArgPos(46))
            s->changed = 1;
        else if (ApplyImageCanvas(s) < 0)
            return -1;
    }
    if (ArgPos(50) && ApplyClamped(50, l->maskThreshold, 0, 256, &v)) {
        l->maskThreshold = (int16_t)v;
        s->changed = 1;
    }
    if (ArgPos(53) && (int16_t)ArgInt(53, 0) != l->maskEdge) {
        l->maskEdge = (int16_t)ArgInt(53, 0);
        s->changed = 1;
    }
    if (ArgPos(54) && (uint8_t)ArgInt(54, 0) != l->blendMode) {
        l->blendMode = (uint8_t)ArgInt(54, 0);
        s->changed = 1;
    }
    // Id 25 acts only when its value is 1. A textureKind of 0 is raised to 1 before the hook
    // builds the tiles.
    if (ArgPos(25) && ArgInt(25, 0) == 1 && gGpuDrawing && gCreateLayerTexturesHook) {
        if (l->textureKind == 0)
            l->textureKind = 1;
        if (gCreateLayerTexturesHook(l, kTextureTileWidth, kTextureTileHeight) < 0)
            return -1;
        s->changed = 1;
    }
    // 1 makes this node gGpuDrawRequest, and 0 clears it; other values leave it unchanged.
    if (ArgPos(26)) {
        v = ArgInt(26, 0);
        if (v == 1)
            gGpuDrawRequest = node;
        else if (v == 0)
            gGpuDrawRequest = nullptr;
    }
    ApplyCardValue(s, 30, &l->zoomX);
    ApplyCardValue(s, 31, &l->zoomY);
    // Ids 32 to 34 change the three rotation floats. The operator works on the truncated angle, so
    // 45.7 with add 10 stores 55.
    for (int i = 0; i < 3; i++) {
        int id = 32 + i;
        if (!ArgPos(id))
            continue;
        int64_t old = TruncFloat(l->gpuRotation[i]);
        if (Apply(id, old, &v)) {
            l->gpuRotation[i] = (float)v;
            s->changed = 1;
        }
    }
    ApplyCardValue(s, 35, &l->gpuAnchorX);
    ApplyCardValue(s, 36, &l->gpuAnchorY);
    ApplyCardValue(s, 37, &l->scriptValueA);
    ApplyCardValue(s, 38, &l->gpuTreeOffset);
    ApplyCardValue(s, 39, &l->scriptValueB);
    if (ArgPos(40) && ApplyClamped(40, l->saturation2, 0, 256, &v)) {
        l->saturation2 = (int32_t)v;
        s->changed = 1;
    }
    if (ArgPos(41) && ApplyClamped(41, l->colorBalance2, 0, 0xFFFFFF, &v)) {
        l->colorBalance2 = (uint32_t)v;
        s->changed = 1;
    }
    if (ArgPos(42) && (uint8_t)ArgInt(42, 0) != l->storedByte) {
        l->storedByte = (uint8_t)ArgInt(42, 0);
        s->changed = 1;
    }
    // changed is set even when the layer has no refPath to copy into.
    if (ArgPos(43)) {
        if (l->refPath)
            CopyText(l->refPath, ArgText(43));
        s->changed = 1;
    }
    if (ArgPos(44) && ApplyClamped(44, l->gpuFade, 0, 256, &v)) {
        l->gpuFade = (int16_t)v;
        s->changed = 1;
    }
    if (ArgPos(45) && ApplyClamped(45, l->keepBuffer, 0, 1, &v)) {
        l->keepBuffer = (uint8_t)v;
        s->changed = 1;
    }
    // While the card draws, id 27 renders a frame at once through the hook.
    if (ArgPos(27)) {
        if (gGpuDrawing && gRenderFrameD3DHook)
            gRenderFrameD3DHook();
        s->changed = 1;
    }
    // The tags are plain values for queries. Changing them does not set changed or mark anything.
    if (ArgPos(56))
        l->tag1 = ApplyArithOp(Op(56), l->tag1, ArgInt(56, 0));
    if (ArgPos(57))
        l->tag2 = ApplyArithOp(Op(57), l->tag2, ArgInt(57, 0));
    return 0;
}

// ---- the command ---------------------------------------------------------------------------

int8_t ImageObjectFromArgs(void)
{
    ImageObjectState s = {};
    // A negative result means the path could not be resolved. Otherwise the result is 1 for a
    // group and 0 for a plain layer.
    s.isGroup = ResolveLayerArgPath(s.path, 0, 1);
    if (s.isGroup < 0)
        return -1;
    s.sortKey = ArgPos(1) ? ArgInt(1, 0) : -1;
    s.w = ArgInt(9, -1);
    s.h = ArgInt(10, -1);
    s.node = FindObjectByPath(gLayerRoot, s.path, s.isGroup ? LookupGroup : LookupObject);
    // A node without a record is treated as missing but cannot be made anew.
    if (s.node && !s.node->payload)
        return 0;

    if (ArgPos(6)) {
        // Sort keys are kept at 1 or above. The current key is the base, or 1 for a layer not yet
        // made. For a new layer the result becomes its creation key.
        s.sortKey = ApplyArithOpMin(Op(6), s.node ? s.node->sortKey : 1, ArgInt(6, 0), 1);
        if (s.node) {
            ResortNodeInParent(s.node, s.sortKey);
            s.changed = 1;
        }
    }
    if (!s.node) {
        int r = CreateMissingLayer(&s);
        // 0 and -1 end the command directly. Only 1 goes on with node and layer set.
        if (r <= 0)
            return (int8_t)r;
    }
    s.layer = (LayerObject *)s.node->payload;

    if (ArgPos(46)) {
        if (s.isGroup) {
            ReportScriptError(kErrImageFileOnGroup, kFatal, CommandNameOf(SLOT_IMAGE_OBJECT));
            return -1;
        }
        // Marked before loading, so the old image's area is redrawn.
        MarkLayerDirty(s.node);
        if (LoadImageIntoLayer(s.layer, ArgText(46), 1) < 0) {
            EndRunAfterFailure("a picture that could not be loaded");
            return -1;
        }
        s.changed = 1;
    }
    // The mask comes after the load, so it is applied to the new pixels. Size arguments
    // (ApplyProperties) come after both.
    if (ArgPos(48) && ArgText(48)[0] && ApplyMaskImage(&s) < 0)
        return -1;
    if (ArgPos(51) && s.layer->maskPath) {
        char mask[kLayerPathBufferSize];
        // The stored mask path is built from id 51's text and argument 52.
        AppendArgNumber(mask, sizeof mask, ArgText(51), 52);
        CopyText(s.layer->maskPath, mask);
    }
    if (ApplyProperties(&s) < 0)
        return -1;
    // Any change forces a full redraw and one last mark.
    if (s.changed) {
        gRedrawAll = 1;
        Mark(s.node, s.isGroup);
    }
    return 0;
}

int8_t CmdImageObject(void)
{
    // A decode error stops the thread for this frame before anything is looked up.
    if (DecodeCommandArgs(SLOT_IMAGE_OBJECT) != 0)
        return -1;
    return ImageObjectFromArgs();
}

void RegisterImageCommands(void)
{
    // Slot 1 is the only handler defined in this file. The others come from their own headers.
    RegisterCommandHandler(SLOT_IMAGE_OBJECT, CmdImageObject);
    RegisterCommandHandler(SLOT_IMAGE_PROCESS, CmdImageProcess);
    RegisterCommandHandler(SLOT_IMAGE_OBJECT_DELETE, CmdImageObjectDelete);
    RegisterCommandHandler(SLOT_IMAGE_OBJECT_QUERY, CmdImageObjectQuery);
}
