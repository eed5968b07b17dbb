// The image-process command: the layers of the instruction, its parameters
// and rectangle, the selection table, the text drawing, and the filter frame.
#include "graphics/ops/image_process_cmd.h"

#include <cstdlib>
#include <cstring>

#include "base/arith.h"
#include "base/cp932.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "graphics/compositor.h"
#include "graphics/text/font_slots.h"
#include "graphics/text/glyph_draw.h"
#include "graphics/ops/image_blurs.h"
#include "graphics/image_buffer.h"
#include "graphics/ops/image_canvas.h"
#include "graphics/ops/image_distort.h"
#include "graphics/ops/image_filters.h"
#include "graphics/image_object_cmd.h"
#include "graphics/ops/image_regions.h"
#include "graphics/ops/image_resample.h"
#include "graphics/ops/image_rotate.h"
#include "graphics/layer_delete.h"
#include "graphics/layer_object.h"
#include "graphics/layer_ops.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/arg_eval.h"
#include "script/machine/command_table.h"
#include "script/object_records.h"
#include "script/machine/runner.h"
#include "script/script_files.h"

// The entries are set by position, so their order must follow the fields of ImageProcessRoutines:
// resample, rotate, rotateAlt, filter, paste, blend, mix, the two masks, trim, canvas, swap,
// setFontSlot, drawText. Moving a field without moving its entry here binds the wrong routine.
const ImageProcessRoutines kImageProcessRoutines = {
    ResampleCg,     RotateCg,        RotateCgAlt,        RunCgFilter,      PasteCgRegion,
    BlendCgRegion,  MixCgRegions,    MaskCgDifferences,  MaskCgEquals,     TrimCgToAlpha,
    ResizeCgCanvas, SwapObjectNodes, SetCurrentFontSlot, DrawTextWithEdge,
};
// RunRow, DrawProcessText and the font-slot reset at the end of ImageProcessFromArgs all call
// through this copy, so replacing one of its entries redirects the selection without touching the
// constant table.
ImageProcessRoutines gImageProcessRoutines = kImageProcessRoutines;

static inline LayerObject *Payload(ObjectNode *n) { return n ? (LayerObject *)n->payload : nullptr; }
static inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---- the filter frame -----------------------------------------------------------------------

static int IsInPlaceEffect(int effect) { return effect == 19 || effect == 24 || effect == 27; }

// Runs one filter from L0's own image into dst (null: in place). `layer`
// receives the flag of the fills and the gradient. 0, or -1 after a reported
// failure of a temporary image.
static int RunFilterKernel(int effect, uint8_t *dst, LayerObject *l0, LayerObject *layer, int x1, int y1,
                           int x2, int y2, int32_t p1, int32_t p2, int mode)
{
    // Filters read L0's own pixels at absolute coordinates, with rows bufferWidth pixels long.
    uint8_t *src = l0->ownPixels;
    int W = l0->bufferWidth, H = l0->bufferHeight, w = x2 - x1 + 1, h = y2 - y1 + 1;
    // Only the blurs take L0's alpha flag.
    int alpha = l0->hasAlpha;
    switch (effect) {
    case 1: AdjustBrightness(dst, src, x1, y1, x2, y2, W, H, w, h, p1); return 0;
    case 2: return BlurWeighted(dst, src, x1, y1, x2, y2, W, H, w, h, p1, alpha);
    case 3: return BlurHorizontal(dst, src, x1, y1, x2, y2, W, H, w, h, p1, alpha);
    case 4: return BlurVertical(dst, src, x1, y1, x2, y2, W, H, w, h, p1, alpha);
    case 5: return BlurBox(dst, src, x1, y1, x2, y2, W, H, w, h, p1, alpha);
    case 6: return BlurWeightedShadow(dst, src, x1, y1, x2, y2, W, H, w, h, p1, alpha);
    case 7: return BlurAlphaShadow(dst, src, x1, y1, x2, y2, W, H, w, h, p1, alpha);
    case 8:
    // Effects 8 and 9 produce the same pixels. RunCgFilter tells them apart afterwards: only 8
    // also copies the display attributes.
    case 9: CloneCgRect(dst, src, x1, y1, x2, y2, W, H, w, h); return 0;
    case 10: ShuffleCgBlocks(dst, src, x1, y1, x2, y2, W, H, w, h, p1); return 0;
    case 11: MirrorCgHorizontal(dst, src, x1, y1, x2, y2, W, H, w, h); return 0;
    case 12: ApplyColorBalance(dst, src, x1, y1, x2, y2, W, H, w, h, (uint32_t)p1); return 0;
    case 19: ApplyThreshold(dst, src, x1, y1, x2, y2, W, H, w, h, p1); return 0;
    case 20: ApplyMosaic(dst, src, x1, y1, x2, y2, W, H, w, h, p1); return 0;
    case 21:
    case 22:
    // The variant passed to the distortion is the effect minus 20, so 21, 22 and 23 give 1, 2 and
    // 3.
    case 23: ApplyWaveDistortion(dst, src, x1, y1, x2, y2, W, H, w, h, p1, p2, effect - 20); return 0;
    // The fill and the gradient take no w and h. They work on the whole W x H buffer and give
    // `layer` its hasAlpha flag.
    case 24: FillCgRect(dst, src, layer, x1, y1, x2, y2, W, H, p1, mode); return 0;
    case 27: ApplyAlphaGradient(dst, src, layer, x1, y1, x2, y2, W, H, p1, p2); return 0;
    case 28: InvertCgColors(dst, src, x1, y1, x2, y2, W, H, w, h); return 0;
    case 30: ApplySaturation(dst, src, x1, y1, x2, y2, W, H, w, h, p1); return 0;
    case 38: FlipCgVertical(dst, src, x1, y1, x2, y2, W, H, w, h); return 0;
    case 39: ApplySepia(dst, src, x1, y1, x2, y2, W, H, w, h); return 0;
    case 40: return ApplySwirl(dst, src, x1, y1, x2, y2, W, H, w, h, p1);
    // The effects accepted by IsKnownEffect match the cases above one for one, so RunCgFilter
    // never reaches this branch.
    default: return 0;
    }
}

static int IsKnownEffect(int effect)
{
    // This set must stay in step with the cases of RunFilterKernel. An effect missing here is
    // dropped with a result of 0.
    return (effect >= 1 && effect <= 12) || (effect >= 19 && effect <= 24) || effect == 27 || effect == 28 ||
        effect == 30 || effect == 38 || effect == 39 || effect == 40;
}

int RunCgFilter(int effect, ObjectNode *mainNode, ObjectNode *otherNode, int64_t x1, int64_t y1, int64_t x2,
                int64_t y2, int32_t p1, int32_t p2, int layerCount, int mode)
{
    LayerObject *l0 = Payload(mainNode);
    // A missing layer, a layer without its own image and an unknown effect all return 0 without a
    // report.
    if (!l0 || !LayerHasOwnImage(l0) || !IsKnownEffect(effect))
        return 0;
    // With one or more extra layers, the other node must carry a layer record, or the call does
    // nothing.
    LayerObject *l1 = layerCount >= 1 ? Payload(otherNode) : nullptr;
    if (layerCount >= 1 && !l1)
        return 0;
    // The rectangle is brought inside the image; an empty one does nothing.
    int W = l0->bufferWidth, H = l0->bufferHeight;
    // Each corner is clamped on its own. For W = 100, x1 = -5 and x2 = 200 become 0 and 99, so w =
    // 100. For x1 = 50 and x2 = 10 the order stays reversed and the next test drops the call.
    x1 = Clamp64(x1, 0, W - 1);
    x2 = Clamp64(x2, 0, W - 1);
    y1 = Clamp64(y1, 0, H - 1);
    y2 = Clamp64(y2, 0, H - 1);
    if (x2 < x1 || y2 < y1)
        return 0;
    // These values fit an int because all four corners now lie inside the buffer.
    int w = (int)(x2 - x1 + 1), h = (int)(y2 - y1 + 1);
    int inPlace = IsInPlaceEffect(effect);
    // With no second layer, the in-place filters change L0's buffer directly, without allocating.
    if (!l1 && inPlace) {
        RunFilterKernel(effect, nullptr, l0, l0, (int)x1, (int)y1, (int)x2, (int)y2, p1, p2, mode);
        MarkLayerDirty(mainNode);
        return 0;
    }
    // In-place filters copy the whole source before changing it, so their result has the image's
    // size. The others produce only the rectangle, w x h.
    int rw = inPlace ? W : w, rh = inPlace ? H : h;
    // A second layer that already has the result's size (and is not L0)
    // takes the result in its own buffer, which every filter writes whole.
    int reuse = l1 && l1 != l0 && l1->ownPixels && l1->width == rw && l1->height == rh &&
        l1->bufferWidth == rw && l1->bufferHeight == rh;
    // A failed allocation returns -1 before anything has been changed.
    uint8_t *buffer = reuse ? l1->ownPixels : AllocPixelBuffer(nullptr, "", rw, rh, 0);
    if (!buffer)
        return -1;
    // On a failure only a freshly allocated buffer is freed. A reused buffer still belongs to L1.
    if (RunFilterKernel(effect, buffer, l0, l1 ? l1 : l0, (int)x1, (int)y1, (int)x2, (int)y2, p1, p2, mode) <
        0) {
        if (!reuse)
            free(buffer);
        return -1;
    }
    // Without L1, the result replaces L0's image. The layer is marked changed both while it still
    // holds the old image and again after the new one is attached.
    if (!l1) {
        MarkLayerDirty(mainNode);
        AttachCgPixels(l0, buffer, rw, rh);
        MarkLayerDirty(mainNode);
        return 0;
    }
    // A copy hands an E-mote player bound to L0 over to L1; not when both
    // are one record, where the hand-over would release the player it moves.
    if ((effect == 8 || effect == 9) && l1 != l0 && l0->textureKind == 2 && l0->textures.emotePlayer &&
        gMoveEmoteBindingHook)
        gMoveEmoteBindingHook(mainNode, otherNode);
    // L0's alpha flag is taken before L1 receives the image, because L1 may be the same record as
    // L0.
    uint8_t alpha = l0->hasAlpha;
    // The buffer is not freed here; it stays with L1.
    AttachCgPixels(l1, buffer, rw, rh);
    MarkLayerDirty(otherNode);
    // Effect 9 copies the pixels only; effect 8 also carries the position, opacity and other
    // display settings over.
    if (effect == 8)
        CloneCgAttributes(mainNode, otherNode, 0);
    // Fill modes 2 and 3 and the gradient have already set L1's flag from the pixels they wrote,
    // so they keep it. Every other filter, including fill mode 1, gives L1 the flag of L0.
    if (!((effect == 24 && (mode == 2 || mode == 3)) || effect == 27))
        l1->hasAlpha = alpha;
    return 0;
}

// ---- the selection table --------------------------------------------------------------------

enum ImageProcessAction : uint8_t {
    PROC_RESAMPLE,
    PROC_ROTATE,
    PROC_ROTATE_ALT,
    PROC_FILTER,
    PROC_FONT_SLOT,
    PROC_TEXT,
    PROC_PASTE,
    PROC_BLEND,
    PROC_MIX,
    // Row 37 runs nothing. It still passes its checks, so without L1 it is refused, and it ends
    // the selection.
    PROC_NOTHING,
    PROC_MASK_DIFFERENCES,
    PROC_MASK_EQUALS,
    PROC_TRIM,
    PROC_CANVAS,
    PROC_SWAP,
    PROC_SPRITE,
    PROC_CAPTURE
};

// Because p1 is compared as an unsigned 32-bit value, no p1 can exceed this bound, so the check
// never fires.
constexpr uint32_t kNoBound = 0xFFFFFFFFu;

struct ImageProcessRow {
    // The argument id whose presence selects the row. It is also the argument named in this row's
    // error reports.
    uint8_t id;
    ImageProcessAction action;
    int16_t value;     // effect, base algorithm or swap mode
    uint8_t mode;      // the fill's mode
    uint32_t p1Bound;  // p1 compared without sign (kNoBound: none)
    // Nonzero for resampling: both target sides, in whole pixels, must lie between 1 and
    // kPictureSideMax.
    uint8_t sizeCheck;
    int32_t noRectError;   // a rectangle is refused with this code (0: allowed)
    int32_t needsL1Error;  // no second layer is refused with this code (0: not needed)
};

// In the order the ids are tested; the first present runs (ids 63 and 64 run
// and the selection goes on).
static const ImageProcessRow kImageProcessRows[] = {
    {24, PROC_RESAMPLE, 10, 0, kNoBound, 1, 0, 0},
    {25, PROC_RESAMPLE, 20, 0, kNoBound, 1, 0, 0},
    {26, PROC_RESAMPLE, 30, 0, kNoBound, 1, 0, 0},
    {27, PROC_RESAMPLE, 40, 0, kNoBound, 1, 0, 0},
    {28, PROC_RESAMPLE, 50, 0, kNoBound, 1, 0, 0},
    {29, PROC_ROTATE, 10, 0, kNoBound, 0, kErrProcessRotateRectangle, 0},
    {30, PROC_ROTATE_ALT, 0, 0, kNoBound, 0, kErrProcessRotateRectangle, 0},
    {31, PROC_FILTER, 30, 0, 256, 0, 0, 0},
    {32, PROC_FILTER, 12, 0, 0xFFFFFF, 0, 0, 0},
    {33, PROC_FILTER, 39, 0, 0xFFFFFF, 0, 0, 0},
    {42, PROC_FILTER, 1, 0, 256, 0, 0, 0},
    {43, PROC_FILTER, 19, 0, 256, 0, 0, 0},
    {44, PROC_FILTER, 38, 0, 1, 0, 0, 0},
    {45, PROC_FILTER, 11, 0, 1, 0, 0, 0},
    {46, PROC_FILTER, 20, 0, 256, 0, kErrProcessMosaicRectangle, 0},
    {47, PROC_FILTER, 2, 0, 256, 0, 0, 0},
    {48, PROC_FILTER, 3, 0, 256, 0, 0, 0},
    {49, PROC_FILTER, 4, 0, 256, 0, 0, 0},
    {50, PROC_FILTER, 5, 0, 256, 0, 0, 0},
    {51, PROC_FILTER, 6, 0, 256, 0, 0, 0},
    {52, PROC_FILTER, 7, 0, 256, 0, 0, 0},
    {53, PROC_FILTER, 10, 0, 256, 0, kErrProcessShuffleRectangle, 0},
    {54, PROC_FILTER, 21, 0, kNoBound, 0, 0, 0},
    {55, PROC_FILTER, 22, 0, kNoBound, 0, 0, 0},
    {56, PROC_FILTER, 23, 0, kNoBound, 0, 0, 0},
    {62, PROC_FILTER, 40, 0, kNoBound, 0, 0, 0},
    {57, PROC_FILTER, 28, 0, 1, 0, 0, 0},
    {58, PROC_FILTER, 24, 1, kNoBound, 0, 0, 0},
    {59, PROC_FILTER, 24, 2, kNoBound, 0, 0, 0},
    {60, PROC_FILTER, 24, 3, kNoBound, 0, 0, 0},
    {61, PROC_FILTER, 27, 0, kNoBound, 0, 0, 0},
    {63, PROC_FONT_SLOT, 0, 0, kNoBound, 0, 0, 0},
    {64, PROC_TEXT, 0, 0, kNoBound, 0, 0, 0},
    {34, PROC_PASTE, 0, 0, kNoBound, 0, 0, kErrProcessRegionNeedsLayer},
    {35, PROC_BLEND, 0, 0, kNoBound, 0, 0, kErrProcessRegionNeedsLayer},
    {36, PROC_MIX, 0, 0, kNoBound, 0, 0, kErrProcessRegionNeedsLayer},
    {37, PROC_NOTHING, 0, 0, kNoBound, 0, 0, kErrProcessRegionNeedsLayer},
    {38, PROC_MASK_DIFFERENCES, 0, 0, kNoBound, 0, 0, kErrProcessRegionNeedsLayer},
    {39, PROC_MASK_EQUALS, 0, 0, kNoBound, 0, 0, kErrProcessRegionNeedsLayer},
    {40, PROC_TRIM, 0, 0, 15, 0, 0, 0},
    {41, PROC_CANVAS, 0, 0, kNoBound, 0, 0, 0},
    {65, PROC_FILTER, 8, 0, kNoBound, 0, 0, kErrProcessCopyNeedsLayer},
    {66, PROC_FILTER, 9, 0, kNoBound, 0, 0, kErrProcessCopyNeedsLayer},
    {67, PROC_SWAP, 1, 0, kNoBound, 0, kErrProcessSwapRectangle, kErrProcessSwapNeedsLayer},
    {68, PROC_SWAP, 2, 0, kNoBound, 0, kErrProcessSwapRectangle, kErrProcessSwapNeedsLayer},
    {69, PROC_SPRITE, 0, 0, kNoBound, 0, 0, 0},
    {70, PROC_CAPTURE, 0, 0, kNoBound, 0, 0, 0},
};

// What the selection works with.
struct ImageProcessState {
    // The command name used in every report.
    const char *cmd;
    // [0] is L0 and [1] to [3] are L1 to L3. Entries that are not opened stay null, since the
    // state is zero-initialised.
    ObjectNode *node[4];
    int n;  // layer count
    // The low 32 bits of arguments 9 and 10, evaluated once before the selection.
    int32_t p1, p2;
    int64_t x1, y1, x2, y2;      // the rectangle in pixels
    // Taken from ids 18 to 21 when given, else the pixel corner times 100: x1 = 7 gives 700.
    int64_t x1c, y1c, x2c, y2c;  // in hundredths
    // The resampling size in hundredths, from id 22 or 23 when given, else from id 16 or 17 times
    // 100.
    int64_t newW100, newH100;
};

// Gives the argument names used in reports.
static const char *ArgName(int id) { return CommandArgNameOf(SLOT_IMAGE_PROCESS, id); }

// A raw argument evaluated now by the integer evaluator of its expression
// type; 0 when absent. -1 after a reported failure.
static int EvalRawArg(int id, int64_t *out)
{
    *out = 0;
    // A position of 0 means the argument is absent, which gives a value of 0 and success.
    int p = ArgPos(id);
    TaskObject *t = gCurrentTask;
    if (!p || !t || !t->data)
        return 0;
    // The record is rebuilt from the decoded argument tables, so the evaluator reads the
    // expression from the current task's script data.
    ArgumentRecord rec = {};
    rec.paramId = (uint8_t)id;
    rec.exprType = (uint8_t)gDecodedArgs.gArgExprType[p];
    rec.assignOp = (uint8_t)gDecodedArgs.gArgAssignOp[p];
    rec.length = gDecodedArgs.gArgLength[p];
    rec.offset = gDecodedArgs.gArgOffset[p];
    // Only a negative result from the evaluator counts as a failure.
    return EvalArgInt(&rec, (const uint8_t *)t->data, ScriptDataSize(t->scriptNumber), out) < 0 ? -1 : 0;
}

// L1, L2 or L3 (k = 1..3): resolved, refused when a group, made as a plain
// layer when missing, and marked changed.
static int OpenOtherLayer(ImageProcessState *s, int k)
{
    // An instruction naming L2 or L3 without L1 leaves that path empty, which
    // names no layer.
    if (!ArgText(k)[0])
        return -1;
    char path[kObjectPathMax];
    // The path comes from argument k together with argument 4 + k. A negative result is a failure;
    // a nonzero one means the path names a group.
    int group = ResolveLayerArgPath(path, k, 4 + k);
    if (group < 0)
        return -1;
    if (group) {
        // A group cannot be an extra layer, so it is refused with a fatal report.
        ReportScriptError(kErrProcessGroupLayer, kFatal, s->cmd, path);
        return -1;
    }
    ObjectNode *node = FindObjectByPath(gLayerRoot, path, LookupObject);
    if (!node) {
        node = CreateObjectByPath(gLayerRoot, path, 0, 1);
        if (!node)
            return -1;
        // A node that did not get a layer record is unlinked and freed, so the tree does not keep
        // an empty node.
        if (!AttachNewLayerObject(node)) {
            UnlinkObjectNode(node);
            FreeObjectNode(node);
            return -1;
        }
    }
    // Existing layers are marked changed as well as new ones.
    MarkLayerDirty(node);
    // The node is stored only on success. After a failure the slot stays null and the caller
    // stops.
    s->node[k] = node;
    return 0;
}

// Only the pixel corners, ids 12 to 15, count here; the hundredths ids 18 to 21 do not.
static int HasRectangle(void) { return ArgPos(12) || ArgPos(13) || ArgPos(14) || ArgPos(15); }

// The rectangle of ids 12 to 15 and 18 to 21 and the resampling size.
static void ReadRectangle(ImageProcessState *s, const LayerObject *l0)
{
    // With any of these ids present the rectangle is not clamped to L0: resampling, the region
    // operations and the canvas take corners that may be negative or lie past L0.
    static const uint8_t kExempt[] = {24, 25, 26, 27, 28, 34, 35, 36, 37, 38, 39, 41};
    int clamp = 1;
    for (uint8_t id : kExempt)
        if (ArgPos(id))
            clamp = 0;
    // The sizes are kept in 64 bits so that bw * 100 below cannot overflow.
    int64_t bw = l0->bufferWidth, bh = l0->bufferHeight;
    s->x1 = ArgInt(12, 0);
    s->y1 = ArgInt(13, 0);
    // Absent corners default to the whole buffer, from (0, 0) to (bw - 1, bh - 1).
    s->x2 = ArgInt(14, bw - 1);
    s->y2 = ArgInt(15, bh - 1);
    if (clamp) {
        s->x1 = Clamp64(s->x1, 0, bw - 1);
        s->x2 = Clamp64(s->x2, 0, bw - 1);
        s->y1 = Clamp64(s->y1, 0, bh - 1);
        s->y2 = Clamp64(s->y2, 0, bh - 1);
    }
    s->x1c = ArgPos(18) ? ArgInt(18, 0) : MulSat64(s->x1, 100);
    s->y1c = ArgPos(19) ? ArgInt(19, 0) : MulSat64(s->y1, 100);
    s->x2c = ArgPos(20) ? ArgInt(20, 0) : MulSat64(s->x2, 100);
    s->y2c = ArgPos(21) ? ArgInt(21, 0) : MulSat64(s->y2, 100);
    if (clamp) {
        // Clamped to the start of the last pixel in hundredths: for bw = 640 the range is 0 to
        // 63900.
        s->x1c = Clamp64(s->x1c, 0, bw * 100 - 100);
        s->x2c = Clamp64(s->x2c, 0, bw * 100 - 100);
        s->y1c = Clamp64(s->y1c, 0, bh * 100 - 100);
        s->y2c = Clamp64(s->y2c, 0, bh * 100 - 100);
    }
    // With neither id 22 nor id 16 the size is 0, which the size check of the resampling rows
    // refuses.
    s->newW100 = ArgPos(22) ? ArgInt(22, 0) : MulSat64(ArgInt(16, 0), 100);
    s->newH100 = ArgPos(23) ? ArgInt(23, 0) : MulSat64(ArgInt(17, 0), 100);
}

// The checks of one row: 0, or -1 after the report.
static int CheckRow(const ImageProcessState *s, const ImageProcessRow &row)
{
    // The comparison is unsigned, so a negative p1 is refused too: -1 compares as 0xFFFFFFFF,
    // which is above 256.
    if (row.p1Bound != kNoBound && (uint32_t)s->p1 > row.p1Bound) {
        ReportScriptError(kErrArgRange, kFatal, s->cmd, ArgName(9), (int64_t)s->p1, (int64_t)0,
                          (int64_t)row.p1Bound);
        return -1;
    }
    if (row.sizeCheck) {
        const struct {
            int64_t size100;
            int id;
        } sides[2] = {{s->newW100, 16}, {s->newH100, 17}};
        for (auto &side : sides) {
            // The division truncates: 150 hundredths count as 1 pixel and pass, while 99 count as
            // 0 and are refused.
            int64_t v = side.size100 / 100;
            if (v < 1 || v > kPictureSideMax) {
                ReportScriptError(kErrArgRange, kFatal, s->cmd, ArgName(side.id), ArgInt(side.id, 0),
                                  (int64_t)1, (int64_t)kPictureSideMax);
                return -1;
            }
        }
    }
    // Rows with this code refuse any of the corner ids 12 to 15.
    if (row.noRectError && HasRectangle()) {
        ReportScriptError(row.noRectError, kFatal, s->cmd, ArgName(row.id));
        return -1;
    }
    // s->n is 0 when no extra layer was named.
    if (row.needsL1Error && s->n < 1) {
        ReportScriptError(row.needsL1Error, kFatal, s->cmd, ArgName(row.id));
        return -1;
    }
    return 0;
}

// Draws the text of id 11 into L0 from (x1, y1) with the current font slot,
// one character (one or two bytes) at a time, the pen moving on by each
// character's width.
static void DrawProcessText(const ImageProcessState *s, const char *text)
{
    // The index is masked into the slot table, which keeps it in range when kFontSlotCount is a
    // power of two.
    const FontSlot &f = gFontSlotTable.slots[gFontSlotTable.current & (kFontSlotCount - 1)];
    int64_t x = s->x1;
    for (const char *c = text; *c;) {
        // One character is one or two bytes long, and it is copied into a nul-terminated buffer of
        // its own for the drawing routine.
        int len = Cp932CharLength(c);
        char one[3] = {c[0], len == 2 ? c[1] : '\0', '\0'};
        // p1 is passed as the edge value. The drawing routine returns the pen advance.
        int advance = gImageProcessRoutines.drawText(one, f.colour, f.secondColour, f.gradientDirection,
                                                     f.gradientVariant, f.fontSize, f.secondSize, f.bold,
                                                     f.smooth, s->p1, x, s->y1, f.extraStyle, s->node[0]);
        // The pen position saturates instead of wrapping.
        x = AddSat64(x, advance);
        c += len;
    }
}

static int64_t AlgorithmOf(const ImageProcessRow &row)
{
    // Id 24 always uses the row's base value, 10. The other rows add their argument's value: id 25
    // with argument 3 gives 23.
    if (row.id == 24)
        return row.value;
    int64_t a = AddSat64(row.value, ArgInt(row.id, 0));
    // A sum outside the int32 range falls back to algorithm 0.
    return a < INT32_MIN || a > INT32_MAX ? 0 : a;
}

// The canvas rectangle is not clamped, so each margin is saturated to the int32 range before it is
// passed.
static int32_t Margin(int64_t v) { return (int32_t)Clamp64(v, INT32_MIN, INT32_MAX); }

// Runs the operation of one row: 0 or -1 when it ran, 1 when the selection
// goes on.
static int RunRow(const ImageProcessState *s, const ImageProcessRow &row)
{
    const ImageProcessRoutines &r = gImageProcessRoutines;
    ObjectNode *l0 = s->node[0], *l1 = s->node[1];
    int rc = 0;
    switch (row.action) {
    case PROC_RESAMPLE:
        // Resampling alone uses the corners in hundredths and the target size.
        rc = r.resample(l0, l1, s->x1c, s->y1c, s->x2c, s->y2c, s->newW100, s->newH100, s->n,
                        (int)AlgorithmOf(row));
        break;
    case PROC_ROTATE:
        rc = r.rotate(l0, l1, s->x1, s->y1, s->x2, s->y2, s->p1, s->n, (int)AlgorithmOf(row));
        break;
    // The alternative rotation always gets algorithm 0.
    case PROC_ROTATE_ALT: rc = r.rotateAlt(l0, l1, s->x1, s->y1, s->x2, s->y2, s->p1, s->n, 0); break;
    case PROC_FILTER:
        // The row supplies the effect and the fill mode.
        rc = r.filter(row.value, l0, l1, s->x1, s->y1, s->x2, s->y2, s->p1, s->p2, s->n, row.mode);
        break;
    case PROC_FONT_SLOT: {
        int64_t slot = ArgInt(63, 0);
        // A refused slot is reported with the range 0 to kFontSlotCount - 1. An accepted one
        // returns 1, so the selection goes on.
        if (r.setFontSlot(slot) < 0) {
            ReportScriptError(kErrArgRange, kFatal, s->cmd, ArgName(63), slot, (int64_t)0,
                              (int64_t)(kFontSlotCount - 1));
            return -1;
        }
        return 1;
    }
    case PROC_TEXT:
        // Drawing text without id 11 ends the command with -1, without a report.
        if (!ArgPos(11))
            return -1;
        DrawProcessText(s, ArgText(11));
        return 1;
    case PROC_PASTE: rc = r.paste(l0, l1, s->x1, s->y1); break;
    case PROC_BLEND: rc = r.blend(l0, l1, s->x1, s->y1); break;
    // L2 receives the mix. When fewer than two extra layers were named, node[2] is null and the
    // mix returns 0.
    case PROC_MIX: rc = r.mix(l0, l1, s->node[2], s->x1, s->y1, s->p1); break;
    case PROC_NOTHING: break;
    case PROC_MASK_DIFFERENCES: rc = r.maskDifferences(l0, l1, s->x1, s->y1); break;
    case PROC_MASK_EQUALS: rc = r.maskEquals(l0, l1, s->x1, s->y1); break;
    // The low byte of p1 gives the sides, which the row's bound keeps at 15 or below. The low byte
    // of p2 is read as signed, so 200 gives -56.
    case PROC_TRIM: rc = r.trim(l0, l1, s->n, (uint8_t)s->p1, (int8_t)(uint8_t)s->p2); break;
    case PROC_CANVAS:
        // The margins follow the pixel corners: x1 is left, x2 right, y1 top and y2 bottom.
        rc = r.canvas(l0, l1, s->n, Margin(s->x1), Margin(s->x2), Margin(s->y1), Margin(s->y2));
        break;
    case PROC_SWAP: rc = r.swap(l0, l1, row.value); break;
    case PROC_SPRITE:
        // Without a hook these rows do nothing and succeed. After a sprite paste the whole screen
        // is marked for redrawing.
        if (gPasteSpriteD3DHook) {
            rc = gPasteSpriteD3DHook(l0, l1);
            gRedrawAll = 1;
        }
        break;
    case PROC_CAPTURE:
        if (gCaptureScreenToLayerHook)
            rc = gCaptureScreenToLayerHook(l0, l1);
        break;
    }
    // A positive result from a routine counts as success.
    return rc < 0 ? -1 : 0;
}

int8_t ImageProcessFromArgs(void)
{
    ImageProcessState s = {};
    s.cmd = CommandNameOf(SLOT_IMAGE_PROCESS);
    // Without a main layer there is nothing to work on.
    if (!ArgPos(0))
        return 0;
    char path[kObjectPathMax];
    int group = ResolveLayerArgPath(path, 0, 4);
    if (group < 0)
        return -1;
    // A group path is looked up as a group, and any other path as a plain object.
    s.node[0] = FindObjectByPath(gLayerRoot, path, group ? LookupGroup : LookupObject);
    LayerObject *l0 = Payload(s.node[0]);
    // A missing L0 is not created, unlike L1 to L3. The command succeeds without doing anything.
    if (!l0)
        return 0;
    if (group) {
        // A group L0 is marked changed over its whole width x height and recomposed before any
        // operation reads it.
        l0->wholeDirty = 1;
        l0->dirtyRectValid = 1;
        l0->dirtyRect = Rect64{0, 0, (int64_t)l0->width - 1, (int64_t)l0->height - 1};
        RecomposeGroupLayer(s.node[0]);
    }
    // n comes from the highest of ids 1 to 3 that is present, so naming only L3 gives n = 3, and
    // the empty L1 path then fails.
    s.n = ArgPos(3) ? 3 : (ArgPos(2) ? 2 : (ArgPos(1) ? 1 : 0));
    for (int k = 1; k <= s.n; k++)
        if (OpenOtherLayer(&s, k) < 0)
            return -1;
    int64_t p1, p2;
    if (EvalRawArg(9, &p1) < 0 || EvalRawArg(10, &p2) < 0)
        return -1;
    // Only the low 32 bits are kept: 0x100000005 gives 5.
    s.p1 = (int32_t)(uint32_t)p1;
    s.p2 = (int32_t)(uint32_t)p2;
    ReadRectangle(&s, l0);
    // The first present row that ends the selection decides the operation; its checks run before
    // it.
    for (const ImageProcessRow &row : kImageProcessRows) {
        if (!ArgPos(row.id))
            continue;
        if (CheckRow(&s, row) < 0)
            return -1;
        int rc = RunRow(&s, row);
        // 0 or -1 ends the command. The 1 returned by the font-slot and text rows goes on to the
        // next row.
        if (rc <= 0)
            return (int8_t)rc;
    }
    // This is reached only when no row ended the selection. It puts the font slot back to 0.
    gImageProcessRoutines.setFontSlot(0);
    return 0;
}

int8_t CmdImageProcess(void)
{
    // A failure to decode the arguments ends the command with -1, before any layer is touched.
    if (DecodeCommandArgs(SLOT_IMAGE_PROCESS) != 0)
        return -1;
    return ImageProcessFromArgs();
}
