// The image-object query command (slot 4): one property of a layer, a child
// of a group, or a pixel, into a variable element.
#include <cstring>

#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "core/window_records.h"
#include "graphics/image_object_cmd.h"
#include "graphics/layer_object.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/variables.h"

// The loop adds the positions of the node itself and of each ancestor with a record, stopping at
// the layer root. Each value is cut to 32 bits. For a layer at x 10 in a group at x 100, point x
// 115 gives lx 5.
int32_t GetPixelAtScreenPoint(ObjectNode *node, int64_t x, int64_t y, int mode)
{
    if (!node || !node->payload)
        return -1;
    LayerObject *l = (LayerObject *)node->payload;
    int64_t ox = 0, oy = 0;
    for (ObjectNode *n = node; n && n != gLayerRoot && n->parent; n = n->parent) {
        const LayerObject *p = (const LayerObject *)n->payload;
        if (!p)
            continue;
        ox += (int32_t)p->x;
        oy += (int32_t)p->y;
    }
    int64_t lx = x - ox, ly = y - oy;
    // The point is checked against the layer's size before its pixels are looked at.
    if (lx < 0 || ly < 0 || lx >= l->width || ly >= l->height)
        return -1;
    if (!LayerHasOwnImage(l))
        return -1;
    const uint8_t *px = l->ownPixels + ((size_t)ly * (size_t)l->width + (size_t)lx) * 4;
    // Byte 0 is the lowest byte of the result.
    if (mode == 1)
        return (int32_t)(px[0] | px[1] << 8 | px[2] << 16);
    if (mode == 2)
        return px[3];
    // Byte 3 goes on top, so any alpha of 0x80 or more makes the int32 result negative.
    return (int32_t)((uint32_t)px[0] | (uint32_t)px[1] << 8 | (uint32_t)px[2] << 16 | (uint32_t)px[3] << 24);
}

// The result element of the command.
struct QueryTarget {
    uint32_t var;
    int64_t element;
};

// 0, or -1 when the store ended the run (a fatal type error).
static int8_t StoreNumber(const QueryTarget &t, int64_t v)
{
    // A failed store returns -1 only when it ended the run. Otherwise the command goes on with 0.
    return SetNumberVarElement(t.var, t.element, v) == 0 || !gQuitRequested ? 0 : -1;
}

static int8_t StoreText(const QueryTarget &t, const char *text)
{
    return SetStringVarElement(t.var, t.element, text ? text : "") == 0 || !gQuitRequested ? 0 : -1;
}

// The empty value matches the variable's type: "" for text, 0.0 for a double, and 0 for anything
// else.
static int8_t StoreEmpty(const QueryTarget &t)
{
    VariableRecord *v = GetVariableRecord(t.var);
    if (v && v->type == VAR_TEXT)
        return StoreText(t, "");
    if (v && v->type == VAR_DOUBLE) {
        SetVarElementFromDouble(t.var, t.element, 0.0);
        return 0;
    }
    return StoreNumber(t, 0);
}

// Ids 21 to 23: the layer's pixel under a window's mouse point (or the given
// point); -1 outside the window.
static int64_t WindowPointPixel(ObjectNode *node, int id, int mode)
{
    // The window index is held in 0..3, so 7 selects window 3 and -2 selects window 0.
    int64_t w = ArgInt(id, 0);
    if (w < 0)
        w = 0;
    if (w > 3)
        w = 3;
    const WindowRecord *rec = gWindows[w];
    if (!rec)
        return -1;
    int64_t x = ArgPos(34) ? ArgInt(34, 0) : rec->mouseX;
    int64_t y = ArgPos(35) ? ArgInt(35, 0) : rec->mouseY;
    // The point is checked against the window's size first. GetPixelAtScreenPoint then checks it
    // against the layer.
    if (x < 0 || y < 0 || x >= rec->width || y >= rec->height)
        return -1;
    return GetPixelAtScreenPoint(node, x, y, mode);
}

// Id 25: one side of the box around the pixels whose alpha exceeds the
// threshold; -1 when none passes.
static int64_t AlphaBoxSide(const LayerObject *l, int64_t side, int64_t threshold)
{
    // A side outside 1..4 gives 0, which is distinct from the -1 for no passing pixel.
    if (side < 1 || side > 4)
        return 0;
    if (!LayerHasOwnImage(l))
        return -1;
    // Rows are scanned top to bottom, so top is the first row with a passing pixel and bottom the
    // last. Because the test is strict, a threshold of 255 passes no pixel.
    int64_t top = -1, bottom = -1, left = -1, right = -1;
    for (int y = 0; y < l->height; y++) {
        const uint8_t *row = l->ownPixels + (size_t)y * (size_t)l->width * 4;
        for (int x = 0; x < l->width; x++) {
            if (row[x * 4 + 3] <= threshold)
                continue;
            if (top < 0)
                top = y;
            bottom = y;
            if (left < 0 || x < left)
                left = x;
            if (x > right)
                right = x;
        }
    }
    if (top < 0)
        return -1;
    // Side 1 is top, 2 bottom, 3 left and 4 right.
    return side == 1 ? top : side == 2 ? bottom : side == 3 ? left : right;
}

// Id 28: the first position from id 32 whose child carries the given tags.
static int64_t TagSearch(ObjectNode *node)
{
    // With neither tag id given, the result is 0; -1 means no child matched.
    int hasTag1 = ArgPos(26) != 0, hasTag2 = ArgPos(27) != 0;
    if (!hasTag1 && !hasTag2)
        return 0;
    int64_t tag1 = ArgInt(26, 0), tag2 = ArgInt(27, 0);
    int64_t count = node->childCount;
    int64_t first = ArgInt(32, 1);
    if (first < 1)
        first = 1;
    // Position i counted from the top is child count - i + 1, so with 5 children, position 1 is
    // child 5.
    for (int64_t i = first; i <= count; i++) {
        ObjectNode *c = GetNthChild(node, count - i + 1);
        const LayerObject *l = c ? (const LayerObject *)c->payload : nullptr;
        if (!l)
            continue;
        if ((!hasTag1 || l->tag1 == tag1) && (!hasTag2 || l->tag2 == tag2))
            return i;
    }
    return -1;
}

// Ids 30 and 31: the n-th child counted from the top, or null.
static ObjectNode *ChildFromTop(ObjectNode *node)
{
    int64_t n = ArgInt(32, 0);
    int64_t count = node->childCount;
    if (n < 1 || n > count)
        return nullptr;
    return GetNthChild(node, count - n + 1);
}

int8_t ImageObjectQueryFromArgs(void)
{
    // Without id 33 the path is still resolved, so path errors are reported, but nothing is
    // stored.
    int dest = ArgPos(33);
    QueryTarget t = {dest ? (uint32_t)gDecodedArgs.gArgVarNumber[dest] : 0u,
                     dest ? gDecodedArgs.gArgElementIndex[dest] : 0};
    char path[kObjectPathMax];
    int isGroup = ResolveLayerArgPath(path, 0, 1);
    if (isGroup < 0)
        return -1;
    if (!dest)
        return 0;
    ObjectNode *node = FindObjectByPath(gLayerRoot, path, isGroup ? LookupGroup : LookupObject);
    // When the layer is missing, an empty value of the variable's type is stored instead of an
    // error.
    if (!node || !node->payload)
        return StoreEmpty(t);
    const LayerObject *l = (const LayerObject *)node->payload;

    // The first property id found in this order decides what is stored. Id 2 answers 1, meaning
    // the layer exists.
    if (ArgPos(2))
        return StoreNumber(t, 1);
    if (ArgPos(3))
        return StoreNumber(t, l->visible);
    if (ArgPos(4))
        return StoreNumber(t, l->opacity);
    if (ArgPos(9))
        return StoreNumber(t, l->maskThreshold);
    if (ArgPos(10))
        return StoreText(t, l->maskPath);
    if (ArgPos(11))
        return StoreNumber(t, l->maskEdge);
    if (ArgPos(5))
        return StoreNumber(t, l->x);
    if (ArgPos(6))
        return StoreNumber(t, l->y);
    if (ArgPos(7))
        return StoreNumber(t, node->sortKey);
    if (ArgPos(12))
        return StoreNumber(t, l->blendMode);
    if (ArgPos(13))
        return StoreNumber(t, l->width);
    if (ArgPos(14))
        return StoreNumber(t, l->height);
    if (ArgPos(15))
        return StoreNumber(t, l->zoomX);
    if (ArgPos(16))
        return StoreNumber(t, l->zoomY);
    if (ArgPos(17))
        return StoreNumber(t, l->scriptValueA);
    if (ArgPos(18))
        return StoreNumber(t, l->gpuTreeOffset);
    if (ArgPos(19))
        return StoreNumber(t, l->scriptValueB);
    if (ArgPos(20))
        return StoreNumber(t, l->textureKind);
    // Group-only ids are skipped for plain layers, which fall through to the later ids and end
    // with 0 if none apply.
    if (isGroup && ArgPos(28))
        return StoreNumber(t, TagSearch(node));
    if (ArgPos(26))
        return StoreNumber(t, l->tag1);
    if (ArgPos(27))
        return StoreNumber(t, l->tag2);
    if (isGroup && ArgPos(29))
        return StoreNumber(t, node->childCount);
    // When no child is at that position, the check falls through to the ids that follow.
    if (isGroup && ArgPos(30)) {
        ObjectNode *c = ChildFromTop(node);
        if (c)
            return StoreText(t, c->name);
    }
    if (isGroup && ArgPos(31)) {
        ObjectNode *c = ChildFromTop(node);
        if (c)
            return StoreNumber(t, c->kind == 1 ? 1 : 0);
    }
    // Mode 3 reaches the default branch of GetPixelAtScreenPoint and returns all four bytes.
    if (ArgPos(21))
        return StoreNumber(t, WindowPointPixel(node, 21, 1));
    if (ArgPos(22))
        return StoreNumber(t, WindowPointPixel(node, 22, 2));
    if (ArgPos(23))
        return StoreNumber(t, WindowPointPixel(node, 23, 3));
    // Id 24 reads layer coordinates directly, not window ones, and needs both ids 34 and 35.
    if (ArgPos(24)) {
        if (!ArgPos(34) || !ArgPos(35)) {
            ReportScriptError(kErrImageQueryPoint, kFatal, CommandNameOf(SLOT_IMAGE_OBJECT_QUERY),
                              CommandArgNameOf(SLOT_IMAGE_OBJECT_QUERY, 24));
            return -1;
        }
        int64_t x = ArgInt(34, 0), y = ArgInt(35, 0);
        int64_t v = -1;
        if (x >= 0 && y >= 0 && x < l->width && y < l->height && LayerHasOwnImage(l)) {
            const uint8_t *px = l->ownPixels + ((size_t)y * (size_t)l->width + (size_t)x) * 4;
            v = px[0] | px[1] << 8 | px[2] << 16;
        }
        return StoreNumber(t, v);
    }
    // Id 34 is used as the side and id 35 as the alpha threshold.
    if (ArgPos(25))
        return StoreNumber(t, AlphaBoxSide(l, ArgInt(34, 0), ArgInt(35, 0)));
    // A query with no known property id stores 0.
    return StoreNumber(t, 0);
}

int8_t CmdImageObjectQuery(void)
{
    // A decode error stops the thread for this frame.
    if (DecodeCommandArgs(SLOT_IMAGE_OBJECT_QUERY) != 0)
        return -1;
    return ImageObjectQueryFromArgs();
}
