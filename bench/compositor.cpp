// The compositor on a 1280x720 window: an opaque full-screen background and
// eight half-transparent layers of different blend modes, two of them moving
// 8 pixels a frame (about a tenth of the picture changes). Per frame with a
// full redraw and with the dirty rectangles, on one worker and on all; beside
// it the same stack through pixman (premultiplied, one core), whole and clipped
// to the same changed rectangles.
//
// Two more scenes, drawn whole each frame beside pixman doing the same draws:
// the eight layers all Normal (window 1), and 500 half-transparent Normal
// layers of 16 x 16 over the background (window 2), where the cost of each
// layer's set-up (clipping, dispatch, rows) shows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/object_tree.h"
#include "core/window_records.h"
#include "core/worker_pool.h"
#include "graphics/blend/blend_tables.h"
#include "graphics/compositor.h"
#include "graphics/layer_object.h"
#include "graphics/blend/span_kernels.h"

#if defined(KOTAVE_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

const int kW = 1280, kH = 720;

// One layer of window 0's stack: its compositor blend mode, place and size, whether MoveLayers
// shifts it each frame, and, when pixman is built in, the pixman operator that stands for the same
// blend.
struct BenchLayer {
    const char *name;
    int mode;
    int x, y, w, h;
    int moving;
#if defined(KOTAVE_HAVE_PIXMAN)
    pixman_op_t op;
#endif
};

#if defined(KOTAVE_HAVE_PIXMAN)
// Puts the trailing pixman operator into a gStack initializer only when pixman is built in, so the
// same table compiles with or without the op field.
#define OP(x) , x
#else
#define OP(x)
#endif

// Drawn in this order over the background: Setup gives layer i the value 2 + i where the
// background has 1. Only the last two move, and window 1 reuses every entry's place and size.
BenchLayer gStack[8] = {
    {"normal", BLEND_NORMAL, 40, 30, 400, 300, 0 OP(PIXMAN_OP_OVER)},
    {"add", BLEND_ADD, 500, 60, 400, 300, 0 OP(PIXMAN_OP_ADD)},
    {"multiply", BLEND_MULTIPLY, 820, 350, 400, 300, 0 OP(PIXMAN_OP_MULTIPLY)},
    {"screen", BLEND_SCREEN, 100, 380, 400, 300, 0 OP(PIXMAN_OP_SCREEN)},
    {"overlay", BLEND_OVERLAY, 450, 300, 400, 300, 0 OP(PIXMAN_OP_OVERLAY)},
    {"softlight", BLEND_SOFT_LIGHT, 700, 100, 400, 300, 0 OP(PIXMAN_OP_SOFT_LIGHT)},
    {"difference", BLEND_DIFFERENCE, 300, 200, 200, 200, 1 OP(PIXMAN_OP_DIFFERENCE)},
    {"darken", BLEND_DARKEN, 420, 260, 200, 200, 1 OP(PIXMAN_OP_DARKEN)},
};

// Window 0's layer nodes, indexed like gStack. MoveLayers, PixmanComposeRect and BM_Pixman all
// read and change layer positions through these.
ObjectNode *gNodes[8];
LayerObject *gRoot;
// Setup runs once per process, so every benchmark shares one tree, one set of tables and one
// worker pool.
int gReady = 0;

// Fills each pixel from a seeded mt19937, so the same seed always gives the same picture. Opaque
// pixels get a top byte of 0xFF. Otherwise the top byte is 96 plus the top five bits of v, so it
// lies between 96 and 127.
uint8_t *MakePixels(int w, int h, uint32_t seed, bool opaque)
{
    std::mt19937 rng(seed);
    uint8_t *p = AllocPixelBuffer(nullptr, "bench", w, h, 0);
    for (int i = 0; i < w * h; i++) {
        uint32_t v = rng();
        v = opaque ? (v | 0xFF000000u) : ((v & 0x00FFFFFFu) | ((96u + (v >> 27)) << 24));
        memcpy(p + (size_t)i * 4, &v, 4);
    }
    return p;
}

// The tables, span kernels and worker pool are ready before any render. gLayerRoot and
// gLayerContext exist before CreateBlankCg and the path calls that work under them, and the window
// records exist before gWindows[0] is filled.
void Setup()
{
    if (gReady)
        return;
    BuildProductTables();
    InitBlendTables();
    InstallSpanKernels(1, 1);
    // Four workers, the most any registered run asks for through gComposeWorkerLimit.
    SetWorkerPoolCounts(4, 1);
    StartWorkerThreads();
    RegisterCompositorJobs();
    CreateWindowRecords();
    gLayerRoot = (ObjectNode *)calloc(1, sizeof(ObjectNode));
    gLayerRoot->payload = calloc(1, sizeof(LayerObject));
    gLayerContext = (char *)calloc(kContextPathSize, 1);
    strcpy(gLayerContext, "W0");
    // Window 0's picture. BM_Compositor marks it wholly dirty in full mode and reads its dirty
    // rectangle to measure the changed area.
    gRoot = CreateBlankCg("W0", kW, kH, 1);
    ObjectNode *w0 = FindObjectByPath(gLayerRoot, "W0", LookupGroup);
    ObjectNode *bg = CreateObjectByPath(gLayerRoot, "W0/bg", 0, 1);
    AttachCgPixels(AttachNewLayerObject(bg), MakePixels(kW, kH, 1, true), kW, kH);
    for (int i = 0; i < 8; i++) {
        BenchLayer &b = gStack[i];
        gNodes[i] = CreateObjectByPath(gLayerRoot, (std::string("W0/") + b.name).c_str(), 0, 2 + i);
        LayerObject *l = AttachNewLayerObject(gNodes[i]);
        AttachCgPixels(l, MakePixels(b.w, b.h, 10 + i, false), b.w, b.h);
        l->x = b.x;
        l->y = b.y;
        l->hasAlpha = 1;
        l->blendMode = (uint8_t)b.mode;
    }
    WindowRecord *rec = gWindows[0];
    rec->visible = 1;
    rec->rootLayer = w0;
    // A zero-filled LayerObject, allocated once per window.
    rec->baseLayer = (LayerObject *)calloc(1, sizeof(LayerObject));
    gReady = 1;
}

// ---- the Normal-only and the small-layer scenes ----

const int kSmallLayers = 500, kSmallSide = 16;

// One extra window's tree. The nodes are kept so the pixman copy can be built from the same
// pixels.
struct Scene {
    LayerObject *root;
    ObjectNode *background;
    std::vector<ObjectNode *> layers;  // above the background, in drawing order
};
// Indexed by window number, so entry 0 stays unused; window 0 is built by Setup instead.
Scene gScenes[3];  // [1] Normal only, [2] small layers

// Window w showing its own tree "W<w>": the background and the scene's layers.
void SetupScene(int w)
{
    // Setup comes first because the scene windows need the tables, workers and window records it
    // creates. A second call for the same window returns at the root check.
    Setup();
    Scene &sc = gScenes[w];
    if (sc.root)
        return;
    char top[8], path[32];
    std::snprintf(top, sizeof top, "W%d", w);
    // The last argument is 1 + w, so window 1 gets 2 and window 2 gets 3, after window 0's 1.
    sc.root = CreateBlankCg(top, kW, kH, 1 + w);
    std::snprintf(path, sizeof path, "%s/bg", top);
    ObjectNode *bg = CreateObjectByPath(gLayerRoot, path, 0, 1);
    // Seed 1, the same as window 0's background, so every window starts from identical background
    // pixels.
    AttachCgPixels(AttachNewLayerObject(bg), MakePixels(kW, kH, 1, true), kW, kH);
    sc.background = bg;
    // A fixed seed, so the 500 small layers land in the same places on every run.
    std::mt19937 rng(77);
    int count = w == 1 ? 8 : kSmallLayers;
    for (int i = 0; i < count; i++) {
        int x, y, lw, lh;
        if (w == 1) {
            x = gStack[i].x, y = gStack[i].y, lw = gStack[i].w, lh = gStack[i].h;
        } else {
            lw = lh = kSmallSide;
            // The modulus keeps each 16 x 16 layer inside the window. For example x is at most
            // 1263, so the layer's right edge is at most 1279.
            x = (int)(rng() % (kW - kSmallSide));
            y = (int)(rng() % (kH - kSmallSide));
        }
        std::snprintf(path, sizeof path, "%s/l%d", top, i);
        ObjectNode *n = CreateObjectByPath(gLayerRoot, path, 0, 2 + i);
        LayerObject *l = AttachNewLayerObject(n);
        // Seeds 100 + i, so these pixels differ from window 0's layers, which use 10 + i.
        AttachCgPixels(l, MakePixels(lw, lh, 100 + i, false), lw, lh);
        l->x = x;
        l->y = y;
        l->hasAlpha = 1;
        l->blendMode = BLEND_NORMAL;
        sc.layers.push_back(n);
    }
    WindowRecord *rec = gWindows[w];
    rec->visible = 1;
    rec->rootLayer = FindObjectByPath(gLayerRoot, top, LookupGroup);
    rec->baseLayer = (LayerObject *)calloc(1, sizeof(LayerObject));
}

void BM_SceneCompositor(benchmark::State &state, int w)
{
    SetupScene(w);
    // range(0) is the worker count the run was registered with. It is set back to 0 after the loop
    // so the next benchmark starts from the same value.
    gComposeWorkerLimit = (int)state.range(0);
    for (auto _ : state) {
        // Every frame is a full redraw. ResetAllDirtyRects then clears the marks so the next frame
        // starts from nothing.
        MarkLayerWhollyDirty(gScenes[w].root);
        RenderWindow(gWindows[w]);
        ResetAllDirtyRects();
    }
    gComposeWorkerLimit = 0;
}

// Shared by BM_Compositor and BM_Pixman and never reset, so moving layers carry on from wherever
// the last run left them.
int64_t gFrameNumber = 0;

// Where a moving layer stands in a frame: 8 pixels further each frame, back
// and forth over 160 pixels.
int64_t MovingX(int i, int64_t frame)
{
    // The cycle lasts 40 frames. At frame 0 the offset is 0, at frame 20 it is 160, and at frame
    // 25 t is 25, so the offset is 8 × (40 − 25) = 120.
    int64_t t = frame % 40;
    return gStack[i].x + 8 * (t < 20 ? t : 40 - t);
}

// The next frame: the two moving layers go to their next places.
void MoveLayers(void)
{
    gFrameNumber++;
    for (int i = 0; i < 8; i++) {
        if (!gStack[i].moving)
            continue;
        // Marked once at the old place and again after the move, so both where the layer was and
        // where it goes get redrawn.
        MarkLayerDirty(gNodes[i]);
        ((LayerObject *)gNodes[i]->payload)->x = MovingX(i, gFrameNumber);
        MarkLayerDirty(gNodes[i]);
    }
}

void BM_Compositor(benchmark::State &state, bool full)
{
    Setup();
    gComposeWorkerLimit = (int)state.range(0);
    int64_t frame = 0;
    double area = 0;
    for (auto _ : state) {
        MoveLayers();
        frame++;
        if (full)
            MarkLayerWhollyDirty(gRoot);
        // Read before RenderWindow, because ResetAllDirtyRects clears the rectangle afterwards.
        // changed% is then the mean share of the window: an average of 92160 pixels per frame
        // gives 10%.
        area += (double)Rect64Width(gRoot->dirtyRect) * (double)Rect64Height(gRoot->dirtyRect);
        RenderWindow(gWindows[0]);
        ResetAllDirtyRects();
    }
    state.counters["changed%"] = 100.0 * area / ((double)frame * kW * kH);
    // Counts the whole window's pixels every frame, even in dirty mode, so the dirty runs show an
    // effective rate.
    state.counters["Mpix/s"] = benchmark::Counter((double)frame * kW * kH / 1e6, benchmark::Counter::kIsRate);
    gComposeWorkerLimit = 0;
}

#if defined(KOTAVE_HAVE_PIXMAN)
struct PixmanStack {
    pixman_image_t *dst, *bg, *layers[8];
    // These vectors hold the pixels the pixman images point into, so they must live as long as the
    // images do.
    std::vector<uint32_t> dstBits, bgBits, bits[8];
};
PixmanStack *gPix;

void SetupPixman()
{
    if (gPix)
        return;
    Setup();
    gPix = new PixmanStack;
    // Byte 3 is taken as alpha, and bytes 0 to 2 are scaled by alpha / 255 with truncation. For
    // example a channel of 200 at alpha 96 becomes 19200 / 255 = 75.
    auto premultiply = [](const uint8_t *p, int n, std::vector<uint32_t> &out) {
        out.resize(n);
        for (int i = 0; i < n; i++) {
            uint32_t a = p[i * 4 + 3];
            uint32_t v = a << 24;
            for (int k = 0; k < 3; k++)
                v |= ((p[i * 4 + k] * a / 255) << (8 * k));
            out[i] = v;
        }
    };
    gPix->dstBits.assign((size_t)kW * kH, 0);
    gPix->dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, gPix->dstBits.data(), kW * 4);
    ObjectNode *bg = FindObjectByPath(gLayerRoot, "W0/bg", LookupObject);
    premultiply(((LayerObject *)bg->payload)->pixels, kW * kH, gPix->bgBits);
    gPix->bg = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, gPix->bgBits.data(), kW * 4);
    for (int i = 0; i < 8; i++) {
        LayerObject *l = (LayerObject *)gNodes[i]->payload;
        premultiply(l->pixels, l->width * l->height, gPix->bits[i]);
        gPix->layers[i] = pixman_image_create_bits(PIXMAN_a8r8g8b8, l->width, l->height, gPix->bits[i].data(),
                                                   l->width * 4);
    }
}

// The stack composed inside one rectangle of the picture.
void PixmanComposeRect(int rx, int ry, int rw, int rh)
{
    // SRC copies the background into the rectangle first, wiping the previous frame before the
    // layers go over it in stack order.
    pixman_image_composite32(PIXMAN_OP_SRC, gPix->bg, nullptr, gPix->dst, rx, ry, 0, 0, rx, ry, rw, rh);
    for (int i = 0; i < 8; i++) {
        LayerObject *l = (LayerObject *)gNodes[i]->payload;
        // Each layer is clipped to the rectangle, and the source offset is the clipped corner
        // minus the layer's place. Layer 0 at x = 40, width 400, inside a full-window rectangle
        // gives x0 = 40, x1 = 440 and a source x of 0.
        int x0 = std::max<int>(rx, (int)l->x), y0 = std::max<int>(ry, (int)l->y);
        int x1 = std::min<int>(rx + rw, (int)l->x + l->width);
        int y1 = std::min<int>(ry + rh, (int)l->y + l->height);
        // The layer misses the rectangle.
        if (x1 <= x0 || y1 <= y0)
            continue;
        pixman_image_composite32(gStack[i].op, gPix->layers[i], nullptr, gPix->dst, x0 - (int)l->x,
                                 y0 - (int)l->y, 0, 0, x0, y0, x1 - x0, y1 - y0);
    }
}

// A scene's whole frame through pixman: the background copied, each layer
// composed OVER (premultiplied).
struct PixmanScene {
    pixman_image_t *dst, *bg;
    std::vector<pixman_image_t *> layers;
    std::vector<uint32_t> dstBits, bgBits;
    std::vector<std::vector<uint32_t>> bits;
};
PixmanScene *gPixScenes[3];

// Works the same way as PixmanStack's premultiply lambda, used here for the scene windows.
void Premultiply(const uint8_t *p, int n, std::vector<uint32_t> &out)
{
    out.resize(n);
    for (int i = 0; i < n; i++) {
        uint32_t a = p[i * 4 + 3];
        uint32_t v = a << 24;
        for (int k = 0; k < 3; k++)
            v |= ((p[i * 4 + k] * a / 255) << (8 * k));
        out[i] = v;
    }
}

void SetupPixmanScene(int w)
{
    SetupScene(w);
    if (gPixScenes[w])
        return;
    PixmanScene *ps = new PixmanScene;
    const Scene &sc = gScenes[w];
    ps->dstBits.assign((size_t)kW * kH, 0);
    ps->dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, ps->dstBits.data(), kW * 4);
    Premultiply(((LayerObject *)sc.background->payload)->pixels, kW * kH, ps->bgBits);
    ps->bg = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, ps->bgBits.data(), kW * 4);
    ps->bits.resize(sc.layers.size());
    for (size_t i = 0; i < sc.layers.size(); i++) {
        LayerObject *l = (LayerObject *)sc.layers[i]->payload;
        Premultiply(l->pixels, l->width * l->height, ps->bits[i]);
        ps->layers.push_back(
            pixman_image_create_bits(PIXMAN_a8r8g8b8, l->width, l->height, ps->bits[i].data(), l->width * 4));
    }
    gPixScenes[w] = ps;
}

// Draws the background and every layer at full size with no clipping.
void BM_ScenePixman(benchmark::State &state, int w)
{
    SetupPixmanScene(w);
    PixmanScene *ps = gPixScenes[w];
    const Scene &sc = gScenes[w];
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, ps->bg, nullptr, ps->dst, 0, 0, 0, 0, 0, 0, kW, kH);
        for (size_t i = 0; i < sc.layers.size(); i++) {
            const LayerObject *l = (const LayerObject *)sc.layers[i]->payload;
            pixman_image_composite32(PIXMAN_OP_OVER, ps->layers[i], nullptr, ps->dst, 0, 0, 0, 0, (int)l->x,
                                     (int)l->y, l->width, l->height);
        }
    }
}

void BM_Pixman(benchmark::State &state, bool full)
{
    SetupPixman();
    int64_t frame = 0;
    for (auto _ : state) {
        if (full) {
            // MoveLayers also marks the compositor's dirty rectangles. ResetAllDirtyRects below
            // clears them each frame so they don't pile up.
            MoveLayers();
            PixmanComposeRect(0, 0, kW, kH);
        } else {
            // The same changed area as the dirty rectangles: the old and new
            // places of each moving layer.
            gFrameNumber++;
            for (int i = 0; i < 8; i++) {
                if (!gStack[i].moving)
                    continue;
                LayerObject *l = (LayerObject *)gNodes[i]->payload;
                int oldX = (int)l->x;
                // Moves the layer without marking anything, and advances gFrameNumber just as
                // MoveLayers does, so both paths follow the same motion. Old x 300 moving to 308
                // with width 200 gives lo = 300, hi = 508 and a rectangle 208 wide.
                l->x = MovingX(i, gFrameNumber);
                int lo = std::min(oldX, (int)l->x), hi = std::max(oldX, (int)l->x) + l->width;
                PixmanComposeRect(lo, (int)l->y, hi - lo, l->height);
            }
        }
        frame++;
        ResetAllDirtyRects();
    }
    state.counters["Mpix/s"] = benchmark::Counter((double)frame * kW * kH / 1e6, benchmark::Counter::kIsRate);
}
#endif

// Registered by hand because each function takes an extra argument. Runs of the same name differ
// only in their worker count. The pixman runs are single-threaded and don't call UseRealTime.
void Register()
{
    for (int workers : {1, 4}) {
        benchmark::RegisterBenchmark("compositor/full", BM_Compositor, true)
            ->Arg(workers)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("compositor/dirty", BM_Compositor, false)
            ->Arg(workers)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    // Indexed by window number, matching gScenes.
    const char *sceneNames[3] = {"", "normal", "small"};
    for (int w = 1; w <= 2; w++) {
        for (int workers : {1, 4})
            benchmark::RegisterBenchmark((std::string("compositor/") + sceneNames[w]).c_str(),
                                         BM_SceneCompositor, w)
                ->Arg(workers)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
#if defined(KOTAVE_HAVE_PIXMAN)
        benchmark::RegisterBenchmark((std::string("pixman/") + sceneNames[w]).c_str(), BM_ScenePixman, w)
            ->Unit(benchmark::kMillisecond);
#endif
    }
#if defined(KOTAVE_HAVE_PIXMAN)
    benchmark::RegisterBenchmark("pixman/full", BM_Pixman, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pixman/dirty", BM_Pixman, false)->Unit(benchmark::kMillisecond);
#endif
}

}  // namespace

// Registration happens before Initialize, so the command-line filter sees every benchmark. The
// workers started by Setup are stopped only once every run is done.
int main(int argc, char **argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopWorkerThreads();
    return 0;
}
