// Shared by the layer, compositor and presentation tests: a layer tree with
// window 0 showing "W0" on the headless backend, the blend tables and span
// kernels, a real worker pool of four, and a straightforward reference
// compositor that draws the whole tree from scratch, pixel by pixel from the
// blend formulas (the span-kernel cells call the kernel itself, whose result
// the engine defines).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/startup.h"
#include "app/window_create.h"
#include "app/window_proc.h"
#include "core/display_state.h"
#include "core/engine_options.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/window_records.h"
#include "core/worker_pool.h"
#include "graphics/back_buffer.h"
#include "graphics/blend/blend_rows.h"
#include "graphics/blend/blend_tables.h"
#include "graphics/compositor.h"
#include "graphics/layer_delete.h"
#include "graphics/layer_object.h"
#include "graphics/layer_ops.h"
#include "graphics/pictures/frame_container.h"
#include "graphics/present.h"
#include "graphics/scalers.h"
#include "graphics/blend/span_kernels.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/window.h"

// What the error backend hooks installed by LayerScene::SetUp record. SetUp empties it before
// every test.
struct SceneEvents {
    std::vector<int> codes;
    std::vector<std::string> boxes;
};
// Declared inline, so every test file that includes this header shares one instance.
inline SceneEvents gSceneEvents;
inline void SceneRecordError(int code, int, const char *) { gSceneEvents.codes.push_back(code); }
// A null box text is recorded as an empty string, so that comparisons with string vectors stay
// valid.
inline void SceneRecordBox(const char *, const char *text) { gSceneEvents.boxes.push_back(text ? text : ""); }
// Dialogs are swallowed, so a test never waits on one.
inline void SceneNoDialog(const char *, const char *, int) {}

// ---- The reference compositor ---------------------------------------------------------

// One channel's blend-mode result T(s, d).
inline int RefModeByte(int mode, int s, int d)
{
    // Modes outside the range, and normal, give the source byte unchanged.
    if (mode < 0 || mode >= BLEND_MODE_COUNT || mode == BLEND_NORMAL)
        return s;
    // The add table is indexed by s+d (0 to 510) and the subtract table by s-d+255 (0 to 510). For
    // example, s=200 and d=100 read add[300] and subtract[355].
    if (mode == BLEND_ADD)
        return gBlendTables.add[s + d];
    if (mode == BLEND_SUBTRACT)
        return gBlendTables.subtract[s - d + 255];
    // The other modes use a 256x256 table with source s as the row and destination d as the
    // column.
    return BlendModeTable(mode)[s * 256 + d];
}

// True where the engine's row for (compositor, mode, variant) is a span kernel.
inline bool RefIsKernelCell(int comp, int mode, int variant)
{
    switch (comp) {
    case 0:
        if (variant == 1)
            return mode == BLEND_NORMAL || mode == BLEND_ADD || mode == BLEND_SUBTRACT ||
                mode == BLEND_MULTIPLY || mode == BLEND_SCREEN || mode == BLEND_LIGHTEN ||
                mode == BLEND_DARKEN || mode == BLEND_LINEAR_BURN || mode == BLEND_LINEAR_LIGHT;
        return mode == BLEND_NORMAL || mode == BLEND_ADD || mode == BLEND_SCREEN;
    case 1: return mode == BLEND_NORMAL || mode == BLEND_ADD;
    case 2: return mode == BLEND_NORMAL && variant == 1;
    default: return false;
    }
}

// One row of `n` pixels of a layer drawn onto the picture below it.
inline void RefBlendRow(int comp, int mode, int opacity, uint8_t *d, const uint8_t *s, const uint8_t *m,
                        int n, int threshold = 256, int edge = 0)
{
    // Modes past the count are drawn as normal. Negative modes reach RefModeByte, which also
    // returns the source byte for them.
    if (mode >= BLEND_MODE_COUNT)
        mode = BLEND_NORMAL;
    // opacity>>8 is 1 only from 256 upward, so 255 still blends. Masked alpha layers (comp 3)
    // always use variant 0.
    int variant = comp == 3 ? 0 : opacity >> 8;
    if (RefIsKernelCell(comp, mode, variant)) {
        if (comp <= 1)
            gBlendFunctions[comp][mode][variant].row(d, s, opacity, (size_t)n * 4);
        else
            gBlendFunctions[comp][mode][variant].maskRow(d, s, m, threshold, edge, (size_t)n * 4);
        return;
    }
    for (int i = 0; i < n; i++, d += 4, s += 4) {
        int a = s[3];
        if (comp == 0) {
            // The plain layer mixes all four bytes, alpha included.
            for (int k = 0; k < 4; k++) {
                int t = RefModeByte(mode, s[k], d[k]);
                if (variant == 1)
                    d[k] = (uint8_t)t;
                else if (mode == BLEND_DIFFERENCE)
                    d[k] = (uint8_t)(d[k] + ((t - d[k]) * opacity) / 256);
                else
                    d[k] = (uint8_t)(d[k] + (((t - d[k]) * opacity) >> 8));
            }
            continue;
        }
        int w, shift = 8;
        if (comp == 1) {
            // At full opacity the weight is a+1 (1 to 256). Below that it is (a+1)*opacity>>8. For
            // example, a=255 with opacity 128 gives 128.
            w = variant == 1 ? a + 1 : (a * opacity + opacity) >> 8;
        } else {
            // The mask weight comes from the mask's blue byte through gMaskAlphaTable. Weights of
            // 0 or 1 leave the destination pixel untouched.
            int mw = gMaskAlphaTable[m[i * 4]];
            if (mw <= 1)
                continue;
            if (comp == 2) {
                w = mw;
            } else {
                // Weight mask x alpha then needs a 16-bit shift. Normal uses a, while the other
                // modes use a+1.
                w = mode == BLEND_NORMAL ? mw * a : mw * (a + 1);
                shift = 16;
            }
        }
        // Only blue, green and red change for alpha and masked layers, so destination alpha is
        // kept.
        for (int k = 0; k < 3; k++) {
            int t = RefModeByte(mode, s[k], d[k]);
            d[k] = (uint8_t)(d[k] + (((t - d[k]) * w) >> shift));
        }
    }
}

// Colour balance then saturation, written out from the formulas.
inline std::vector<uint8_t> RefTone(const LayerObject *l)
{
    size_t n = (size_t)l->width * l->height;
    std::vector<uint8_t> out(l->ownPixels, l->ownPixels + n * 4);
    uint32_t cb = l->colorBalance;
    int chan[3] = {(int)(cb & 0xFF), (int)((cb >> 8) & 0xFF), (int)((cb >> 16) & 0xFF)};
    for (size_t i = 0; i < n; i++) {
        uint8_t *p = &out[i * 4];
        if (cb != 0x808080) {
            for (int k = 0; k < 3; k++) {
                // A balance above 128 moves the channel toward 255, and one below 128 moves it
                // toward 0. For example, balance 192 on a byte of 100 adds (64*155)>>7 = 77,
                // giving 177.
                int down = std::max(0, 128 - chan[k]), up = std::max(0, chan[k] - 128);
                p[k] = (uint8_t)(p[k] + ((up * (255 - p[k])) >> 7) - ((down * p[k]) >> 7));
            }
        }
        int lvl = l->saturation;
        if (lvl == 128)
            continue;
        int grey = (p[0] + p[1] + p[2]) / 3;
        // Below 128, saturation pulls each channel toward the grey mean by (128-lvl)/128. At 0 the
        // pixel becomes fully grey.
        if (lvl < 128) {
            for (int k = 0; k < 3; k++)
                p[k] = (uint8_t)(p[k] + (((grey - p[k]) * (128 - lvl)) >> 7));
        } else {
            // Above 128, the push away from grey (lvl-128) is reduced, one channel after another,
            // to the largest value that keeps every channel within 0 to 255. The same reduced kk
            // is then applied to all three.
            int kk = lvl - 128;
            for (int k = 0; k < 3; k++) {
                int dc = p[k] - grey;
                if (dc > 0 && p[k] + ((kk * dc) >> 7) > 255)
                    kk = std::min(kk, ((255 - p[k]) << 7) / dc);
                if (dc < 0 && p[k] + ((kk * dc) >> 7) < 0)
                    kk = std::min(kk, (-128 * p[k]) / dc);
            }
            for (int k = 0; k < 3; k++)
                p[k] = (uint8_t)(p[k] + (((p[k] - grey) * kk) >> 7));
        }
    }
    return out;
}

struct RefArea {
    // Both edges are included, so a w-wide window runs from 0 to w-1.
    int64_t left, top, right, bottom;  // inclusive, frame coordinates
};

// Draws the children of `node` (origin at ox, oy of the frame) into frame.
inline void RefComposeChildren(ObjectNode *node, int64_t ox, int64_t oy, RefArea clip, uint8_t *frame, int fw)
{
    // Children are drawn in sibling order, so a later sibling covers an earlier one. Nodes without
    // a payload are skipped.
    for (ObjectNode *c = node->firstChild; c; c = c->nextSibling) {
        LayerObject *l = (LayerObject *)c->payload;
        if (!l)
            continue;
        int64_t x = ox + l->x, y = oy + l->y;
        // A kind 1 node does not draw itself. It narrows the clip to its own box, but only when it
        // has a size, and it moves the origin for its children.
        if (c->kind == 1) {
            RefArea inner = clip;
            if (l->width != 0 && l->height != 0) {
                inner.left = std::max(inner.left, x);
                inner.top = std::max(inner.top, y);
                inner.right = std::min(inner.right, x + l->width - 1);
                inner.bottom = std::min(inner.bottom, y + l->height - 1);
            }
            RefComposeChildren(c, x, y, inner, frame, fw);
            continue;
        }
        // A mask path with threshold 0 hides the layer entirely. With a threshold of 256 or more,
        // the layer is drawn as if it had no mask.
        bool maskOff = l->maskPath && l->maskPath[0] && l->maskThreshold == 0;
        if (!l->visible || l->opacity == 0 || maskOff || l->textureKind || !l->ownPixels)
            continue;
        const LayerObject *mask = nullptr;
        if (l->maskPath && l->maskPath[0] && l->maskThreshold < 256) {
            // The mask path is resolved under "W0/". If the node is missing, the layer is drawn
            // unmasked.
            ObjectNode *mn =
                FindObjectByPath(gLayerRoot, (std::string("W0/") + l->maskPath).c_str(), LookupObject);
            if (mn && mn->payload)
                mask = (const LayerObject *)mn->payload;
        }
        std::vector<uint8_t> img = RefTone(l);
        int64_t x0 = std::max(clip.left, x), x1 = std::min(clip.right, x + l->width - 1);
        int64_t y0 = std::max(clip.top, y), y1 = std::min(clip.bottom, y + l->height - 1);
        // Nothing is drawn when the layer lies wholly outside the clip.
        if (x0 > x1 || y0 > y1)
            continue;
        int comp = mask ? (l->hasAlpha ? 3 : 2) : (l->hasAlpha ? 1 : 0);
        // Must run before the rows, because RefBlendRow reads gMaskAlphaTable for every masked
        // pixel.
        if (mask)
            BuildMaskAlphaTable(l->maskThreshold, l->maskEdge, l->opacity);
        for (int64_t yy = y0; yy <= y1; yy++) {
            // The mask is read at the same offset as the layer, so it is indexed with the layer's
            // width and position.
            size_t srcOff = ((size_t)(yy - y) * l->width + (size_t)(x0 - x)) * 4;
            RefBlendRow(comp, l->blendMode, l->opacity, frame + ((size_t)yy * fw + x0) * 4, &img[srcOff],
                        mask ? mask->ownPixels + srcOff : nullptr, (int)(x1 - x0 + 1), l->maskThreshold,
                        l->maskEdge);
        }
    }
}

// The whole window picture of a w x h root from scratch.
inline std::vector<uint8_t> RefComposeWindow(ObjectNode *root, int w, int h)
{
    // The buffer is a row and one pixel larger than the picture. It is trimmed to exactly w*h*4
    // bytes before it is returned.
    std::vector<uint8_t> frame((size_t)w * h * 4 + (size_t)w * 4 + 4, 0);
    RefComposeChildren(root, 0, 0, RefArea{0, 0, w - 1, h - 1}, frame.data(), w);
    frame.resize((size_t)w * h * 4);
    return frame;
}

// ---- The fixture ----------------------------------------------------------------------

// Dispatches every queued message (the paint messages draw the pictures).
inline void PumpMessages()
{
    PlatMessage m;
    // The guard stops after 1000 messages. Quit messages are taken off the queue but never
    // dispatched.
    for (int guard = 0; guard < 1000 && PlatPeekMessage(&m, 1); guard++)
        if (m.message != PLAT_MSG_QUIT)
            PlatDispatchMessage(&m);
}

// The base fixture for scene tests. Each test builds its own tree through MakeWindow0 and
// AddImage, and TearDown frees it.
class LayerScene : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        BuildProductTables();
        InitBlendTables();
        InstallSpanKernels(1, 1);
        // The pool is stopped first, so that it starts afresh with the new counts of four and one.
        StopWorkerThreads();
        SetWorkerPoolCounts(4, 1);
        StartWorkerThreads();
        InstallGraphicsFrameHooks();
    }
    static void TearDownTestSuite() { StopWorkerThreads(); }

    void SetUp() override
    {
        // The virtual clock at a fixed time means every test starts from the same moment.
        PlatClockSetVirtual(1);
        PlatClockSetVirtualNow(100000);
        PlatHeadlessReset();
        ResetErrorState();
        // Errors, boxes and dialogs go to gSceneEvents and are not shown.
        gErrorDialogBackend.recordError = SceneRecordError;
        gErrorDialogBackend.messageBox = SceneRecordBox;
        gErrorDialogBackend.runDialog = SceneNoDialog;
        gErrorDialogBackend.forceCursorVisible = nullptr;
        gSceneEvents = SceneEvents{};
        gQuitRequested = 0;
        gComposeWorkerLimit = 0;
        gFrameCount = 1;
        ResetDisplayState();
        DestroyWindowRecords();
        ASSERT_EQ(CreateWindowRecords(), 0);
        // Every window's pending present area is set back to kRect64BoundsReset, so no area
        // carries over from an earlier test.
        for (auto &a : gPendingPresentArea)
            a = kRect64BoundsReset;
    }

    void TearDown() override
    {
        // Must run before DestroyWindowRecords, because FreeLayers clears the root layer of
        // gWindows[0].
        FreeLayers();
        DestroyWindowRecords();
        ResetDisplayState();
        PlatHeadlessReset();
        gQuitRequested = 0;
        gComposeWorkerLimit = 0;
        ResetErrorState();
    }

    // The layer root, "W0" of w x h shown by window 0 (a headless window of
    // the same client size) and a back buffer of bw x bh (0: the game size).
    void MakeWindow0(int w, int h, int bw = 0, int bh = 0, int cw = 0, int ch = 0)
    {
        // The root record is allocated with calloc and carries the window size. FreeSubtree frees
        // it with free, not as a layer.
        gLayerRoot = (ObjectNode *)calloc(1, sizeof(ObjectNode));
        LayerObject *rootRec = (LayerObject *)calloc(1, sizeof(LayerObject));
        rootRec->width = w;
        rootRec->height = h;
        gLayerRoot->payload = rootRec;
        gLayerContext = (char *)calloc(kContextPathSize, 1);
        strcpy(gLayerContext, "W0");
        w0_ = CreateBlankCg("W0", w, h, 1);
        ASSERT_NE(w0_, nullptr);
        w0Node_ = FindObjectByPath(gLayerRoot, "W0", LookupGroup);
        WindowRecord *rec = gWindows[0];
        rec->width = w;
        rec->height = h;
        InitWindowRecord(rec, "scene");
        ASSERT_EQ(CreateEngineWindow(rec, "scene"), 1);
        // The window shows the W0 node, so composing the window draws W0's children into W0's
        // pixels.
        rec->rootLayer = w0Node_;
        rec->visible = 1;
        bw = bw ? bw : w;
        bh = bh ? bh : h;
        cw = cw ? cw : bw;
        ch = ch ? ch : bh;
        PlatWindowSetClientSize(0, cw, ch);
        PumpMessages();  // the size messages first
        // These are set after the messages are pumped, so the values given here are the ones in
        // force.
        gClientSize = {cw, ch};
        gBackBufferSize = {bw, bh};
        ASSERT_EQ(ReallocBackBuffer(bw, bh), 0);
        gSkipDraw[0] = 0;
        gFrameStepHalted = 0;
    }

    // An image layer W0/<name> with the given pixels function.
    template <typename F>
    LayerObject *AddImage(const char *name, int64_t key, int64_t x, int64_t y, int w, int h, F pixel)
    {
        std::string path = std::string("W0/") + name;
        ObjectNode *n = CreateObjectByPath(gLayerRoot, path.c_str(), 0, key);
        EXPECT_NE(n, nullptr);
        LayerObject *l = AttachNewLayerObject(n);
        uint8_t *buf = AllocPixelBuffer(nullptr, name, w, h, 0);
        for (int yy = 0; yy < h; yy++)
            for (int xx = 0; xx < w; xx++) {
                uint32_t v = pixel(xx, yy);
                memcpy(buf + ((size_t)yy * w + xx) * 4, &v, 4);
            }
        AttachCgPixels(l, buf, w, h);
        l->x = x;
        l->y = y;
        MarkLayerDirty(n);
        return l;
    }

    static std::function<uint32_t(int, int)> Noise(uint32_t seed, bool opaque)
    {
        return [seed, opaque](int x, int y) {
            // The same seed always gives the same picture. Without opaque, alpha takes any hashed
            // value, including 0.
            uint32_t v = (uint32_t)(x * 73856093u) ^ (uint32_t)(y * 19349663u) ^ (seed * 83492791u);
            v ^= v >> 13;
            v *= 0x5bd1e995u;
            v ^= v >> 15;
            return opaque ? (v | 0xFF000000u) : v;
        };
    }

    ObjectNode *Node(const char *path) { return FindObjectByPath(gLayerRoot, path, LookupAny); }

    // The picture window 0 shows after the compose (the root's own image).
    std::vector<uint8_t> Picture() const
    {
        return std::vector<uint8_t>(w0_->pixels, w0_->pixels + (size_t)w0_->width * w0_->height * 4);
    }

    static void FreeSubtree(ObjectNode *n)
    {
        // The next sibling is saved before the child is freed. Children are freed before their
        // parent.
        for (ObjectNode *c = n->firstChild; c;) {
            ObjectNode *next = c->nextSibling;
            FreeSubtree(c);
            c = next;
        }
        if (n->payload && n != gLayerRoot) {
            // As the layer deletion does: the parts other modules hang on a
            // layer go with it.
            LayerObject *layer = (LayerObject *)n->payload;
            // A frame container is freed before the layer, as the layer deletion does.
            if (layer->frameContainer)
                FreeFrameContainer(layer);
            ReleaseLayerObject(layer);
        } else
            free(n->payload);
        FreeObjectNode(n);
    }

    void FreeLayers()
    {
        // Without a root, only the context is freed and window 0's root is cleared.
        if (gLayerRoot)
            FreeSubtree(gLayerRoot);
        gLayerRoot = nullptr;
        free(gLayerContext);
        gLayerContext = nullptr;
        if (gWindows[0])
            gWindows[0]->rootLayer = nullptr;
    }

    LayerObject *w0_ = nullptr;
    ObjectNode *w0Node_ = nullptr;
};

// Compares B, G, R of two pictures of n pixels; the first difference, or -1.
inline long FirstColourDifference(const uint8_t *a, const uint8_t *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (a[i * 4] != b[i * 4] || a[i * 4 + 1] != b[i * 4 + 1] || a[i * 4 + 2] != b[i * 4 + 2])
            return (long)i;
    return -1;
}
