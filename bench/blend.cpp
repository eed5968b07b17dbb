// One 1280x720 BGRA layer with per-pixel alpha blended onto an opaque frame,
// for every blend mode (source-alpha rows at full opacity): on one worker,
// timed by processor time, and on all workers, timed by the wall clock; beside
// it pixman's operators of the same name on one core, and a memcpy of the same
// bytes as the bandwidth limit. Where the processor has AVX2, the one-worker
// runs are taken again with the SSE2 set. The layer's alphas are random, the
// hardest case; the one-worker runs and pixman are taken again on a sprite-like
// layer (an opaque oval inside a clear margin, with a soft edge 6 pixels wide,
// about half the pixels clear and half opaque), as the layers of a game are.
// Normal with a layer opacity (a fade) is taken on one worker beside pixman's
// OVER through a constant mask, and every mode's fade of the random layer on
// one worker. A layer without alpha takes the opacity rows
// (every byte written): the random layer made opaque is taken at full opacity
// and in a fade, on one worker. The mask compositors (a transition's rule
// image: the layer's weight from a mask's blue byte, alone or times the
// source alpha) are taken on one worker through a mask of a gradient with
// noise, as rule images are, whose weight table is a soft edge halfway
// through the transition: about a seventh of the pixels kept, a seventh at
// full weight and the rest on a ramp (in registers of 8 pixels, one in
// fourteen all kept and as many all full); and again through a mask whose
// every weight is on the ramp, random from pixel to pixel, so that every
// register takes the weighting. The image operations that paste or blend
// one layer's region onto another with alpha of its own (the four
// destination-alpha span slots) are taken on one core, the random layer onto
// a destination of random alphas. Prints megapixels per second (one-core
// figures are the median of three runs) and the ratios at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/worker_pool.h"
#include "graphics/blend/blend_rows.h"
#include "graphics/blend/blend_rows_vector.h"
#include "graphics/blend/blend_tables.h"
#include "graphics/blend/span_kernels.h"
#include "platform/sync.h"

#if defined(KOTAVE_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

const int kWidth = 1280, kHeight = 720;
const double kMegapixels = kWidth * kHeight / 1e6;
const int kJobBenchRows = 990;

std::vector<uint32_t> gLayer, gFrame, gLayerPremultiplied, gSprite, gSpritePremultiplied, gOpaqueLayer, gMask;
// A mask whose every weight lies on the ramp (none 0, none 256), random from
// pixel to pixel: every register takes the weighting, none is skipped or
// taken whole.
std::vector<uint32_t> gRampMask;
// A receiver with alphas of its own, for the region operations.
std::vector<uint32_t> gAlphaFrame;
// The frame as MakeImages leaves it. Every case that draws onto gFrame starts
// from it: a row that lowers the frame's alphas (Subtract, Difference and
// Exclusion without alpha do) or the memcpy (which leaves the layer's random
// alphas there) would otherwise change what the cases after it meet, and
// rows whose speed depends on the frame being opaque would be measured on
// whatever the case before them left.
std::vector<uint32_t> gFrameStart;
// The layer the jobs blend (gLayer or gSprite).
const std::vector<uint32_t> *gSource = &gLayer;

const char *const kModeNames[BLEND_MODE_COUNT] = {
    "Normal",    "Add",        "Subtract",   "Multiply",    "Divide",     "Screen",    "Lighten",
    "Darken",    "Difference", "Exclusion",  "Overlay",     "ColorDodge", "ColorBurn", "LinearBurn",
    "HardLight", "SoftLight",  "VividLight", "LinearLight", "PinLight"};

uint32_t Premultiplied(uint32_t v)
{
    uint32_t a = v >> 24, pm = a << 24;
    for (int k = 0; k < 3; k++)
        pm |= ((((v >> (k * 8)) & 0xFF) * a / 255) << (k * 8));
    return pm;
}

// The sprite's alpha at (x, y): 255 inside an oval, 0 outside, a ramp over
// the 6 pixels inside its rim.
uint32_t SpriteAlpha(int x, int y)
{
    double dx = (x - kWidth / 2) / 420.0, dy = (y - kHeight / 2) / 330.0;
    double inside = (1.0 - std::sqrt(dx * dx + dy * dy)) * 330.0 / 6.0;
    return inside <= 0 ? 0 : (inside >= 1 ? 255 : (uint32_t)(inside * 255));
}

void MakeImages()
{
    std::mt19937 rng(2024);
    gLayer.resize(kWidth * kHeight);
    gLayerPremultiplied.resize(kWidth * kHeight);
    gSprite.resize(kWidth * kHeight);
    gSpritePremultiplied.resize(kWidth * kHeight);
    gFrame.resize(kWidth * kHeight);
    gOpaqueLayer.resize(kWidth * kHeight);
    gMask.resize(kWidth * kHeight);
    gAlphaFrame.resize(kWidth * kHeight);
    for (size_t i = 0; i < gLayer.size(); i++) {
        uint32_t v = rng();
        gLayer[i] = v;
        gOpaqueLayer[i] = v | 0xFF000000u;
        gLayerPremultiplied[i] = Premultiplied(v);
        gFrame[i] = rng() | 0xFF000000u;
        gSprite[i] = (rng() & 0xFFFFFF) | SpriteAlpha((int)(i % kWidth), (int)(i / kWidth)) << 24;
        gSpritePremultiplied[i] = Premultiplied(gSprite[i]);
        // A diagonal gradient over 0..255 with noise of +-24, clamped.
        int x = (int)(i % kWidth), y = (int)(i / kWidth);
        int blue = (x + y) * 255 / (kWidth + kHeight - 2) + (int)(rng() % 49) - 24;
        blue = blue < 0 ? 0 : (blue > 255 ? 255 : blue);
        gMask[i] = 0xFF000000u | (uint32_t)blue * 0x010101u;
    }
    gFrameStart = gFrame;
    std::mt19937 receiverRng(77);  // apart, so that the other images stay as they were
    for (uint32_t &v : gAlphaFrame)
        v = receiverRng();
    // Blue bytes 65..191 weigh 3..255 under the benchmark's threshold and edge.
    std::mt19937 rampRng(78);
    gRampMask.resize(kWidth * kHeight);
    for (uint32_t &v : gRampMask)
        v = 0xFF000000u | (65 + rampRng() % 127) * 0x010101u;
}

void ResetFrame() { memcpy(gFrame.data(), gFrameStart.data(), gFrame.size() * 4); }

void BlendRowsJob(WorkerJob *job)
{
    BlendRowFn row = (BlendRowFn)job->params[0].p;
    int first = (int)job->params[1].i, end = (int)job->params[2].i;
    for (int y = first; y < end; y++)
        row(&gFrame[(size_t)y * kWidth], &(*gSource)[(size_t)y * kWidth], 256, kWidth * 4);
}

void BlendLayer(BlendRowFn row)
{
    int n = WorkerBatchCapacity();
    for (int i = 0; i < n; i++) {
        WorkerJob &job = gWorkerPool.jobs[i];
        job.jobType = kJobBenchRows;
        job.params[0].p = (void *)row;
        job.params[1].i = WorkerBandRow(kHeight, i, n);
        job.params[2].i = WorkerBandRow(kHeight, i + 1, n);
    }
    RunWorkerBatch(n);
}

void SetRate(benchmark::State &state)
{
    state.counters["Mpx/s"] =
        benchmark::Counter(kMegapixels * (double)state.iterations(), benchmark::Counter::kIsRate);
}

// With set null, the vector set chosen for this processor; else that set.
void BM_Ours(benchmark::State &state, int mode, int workers, const BlendVectorSet *set,
             const std::vector<uint32_t> *source)
{
    ResetFrame();
    UsePool(workers);
    const BlendVectorSet *chosen = gBlendVectorSet;
    if (set)
        gBlendVectorSet = set;
    gSource = source;
    int32_t opacity = 256;
    BlendRowFn row = SelectBlendRow(BLEND_COMPOSITOR_SRC_ALPHA, mode, &opacity);
    for (auto _ : state) {
        BlendLayer(row);
        benchmark::ClobberMemory();
    }
    gBlendVectorSet = chosen;
    gSource = &gLayer;
    SetRate(state);
}

// A layer with alpha and a layer opacity (a sprite fading): the source-alpha
// row with opacity, on one worker.
const int32_t kFadeOpacity = 160;

void BM_OursFade(benchmark::State &state, int mode, const std::vector<uint32_t> *source)
{
    ResetFrame();
    UsePool(1);
    gSource = source;
    int32_t opacity = kFadeOpacity;
    BlendRowFn row = SelectBlendRow(BLEND_COMPOSITOR_SRC_ALPHA, mode, &opacity);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; y++)
            row(&gFrame[(size_t)y * kWidth], &(*source)[(size_t)y * kWidth], opacity, kWidth * 4);
        benchmark::ClobberMemory();
    }
    gSource = &gLayer;
    SetRate(state);
}

// A layer without alpha: the opacity row, on one worker.
void BM_OursOpacity(benchmark::State &state, int mode, int32_t opacity)
{
    ResetFrame();
    UsePool(1);
    BlendRowFn row = SelectBlendRow(BLEND_COMPOSITOR_OPACITY, mode, &opacity);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; y++)
            row(&gFrame[(size_t)y * kWidth], &gOpaqueLayer[(size_t)y * kWidth], opacity, kWidth * 4);
        benchmark::ClobberMemory();
    }
    SetRate(state);
}

// The mask compositors on one worker. Threshold 128 and edge 4: blue bytes
// up to 64 keep the pixel, from 192 the weight is 256, between them a ramp.
const int32_t kMaskThreshold = 128, kMaskEdge = 4;

void BM_OursMask(benchmark::State &state, int compositor, int mode, const std::vector<uint32_t> *mask)
{
    ResetFrame();
    UsePool(1);
    BuildMaskAlphaTable(kMaskThreshold, kMaskEdge, 256);
    BlendMaskRowFn row = SelectBlendMaskRow(compositor, mode, 256);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; y++)
            row(&gFrame[(size_t)y * kWidth], &gLayer[(size_t)y * kWidth], &(*mask)[(size_t)y * kWidth],
                kMaskThreshold, kMaskEdge, kWidth * 4);
        benchmark::ClobberMemory();
    }
    SetRate(state);
}

// The region operations' rows: source-over onto a destination with alpha
// (pasting at full opacity and at the fade's opacity, and blending, which
// scales the receiver's alpha first), one core. The destination's alphas
// keep changing from pass to pass, which the rate does not depend on.
const char *const kRegionNames[4] = {"Paste", "PasteFade", "Blend", "BlendFade"};

void BM_OursRegion(benchmark::State &state, int kind)
{
    const int32_t receiverOpacity = 200;
    for (auto _ : state) {
        for (int y = 0; y < kHeight; y++) {
            uint32_t *d = &gAlphaFrame[(size_t)y * kWidth];
            const uint32_t *s = &gLayer[(size_t)y * kWidth];
            size_t n = kWidth * 4;
            if (kind == 0)
                gSpanKernels.overDstAlpha(d, s, n);
            else if (kind == 1)
                gSpanKernels.overDstAlphaOpacity(d, s, kFadeOpacity, n);
            else if (kind == 2)
                gSpanKernels.overScaledDstAlpha(d, s, receiverOpacity, n);
            else
                gSpanKernels.overScaledDstAlphaOpacity(d, s, receiverOpacity, kFadeOpacity, n);
        }
        benchmark::ClobberMemory();
    }
    SetRate(state);
}

void BM_Memcpy(benchmark::State &state)
{
    for (auto _ : state) {
        memcpy(gFrame.data(), gLayer.data(), gFrame.size() * 4);
        benchmark::ClobberMemory();
    }
    SetRate(state);
}

#if defined(KOTAVE_HAVE_PIXMAN)
struct PixmanOp {
    const char *name;
    pixman_op_t op;
    int mode;
};
const PixmanOp kPixmanOps[] = {
    {"over", PIXMAN_OP_OVER, BLEND_NORMAL},
    {"add", PIXMAN_OP_ADD, BLEND_ADD},
    {"multiply", PIXMAN_OP_MULTIPLY, BLEND_MULTIPLY},
    {"screen", PIXMAN_OP_SCREEN, BLEND_SCREEN},
    {"overlay", PIXMAN_OP_OVERLAY, BLEND_OVERLAY},
    {"darken", PIXMAN_OP_DARKEN, BLEND_DARKEN},
    {"lighten", PIXMAN_OP_LIGHTEN, BLEND_LIGHTEN},
    {"color dodge", PIXMAN_OP_COLOR_DODGE, BLEND_COLOR_DODGE},
    {"color burn", PIXMAN_OP_COLOR_BURN, BLEND_COLOR_BURN},
    {"hard light", PIXMAN_OP_HARD_LIGHT, BLEND_HARD_LIGHT},
    {"soft light", PIXMAN_OP_SOFT_LIGHT, BLEND_SOFT_LIGHT},
    {"difference", PIXMAN_OP_DIFFERENCE, BLEND_DIFFERENCE},
    {"exclusion", PIXMAN_OP_EXCLUSION, BLEND_EXCLUSION},
};

void BM_Pixman(benchmark::State &state, pixman_op_t op, std::vector<uint32_t> *source)
{
    ResetFrame();
    pixman_image_t *src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, source->data(), kWidth * 4);
    pixman_image_t *dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, gFrame.data(), kWidth * 4);
    for (auto _ : state) {
        pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    SetRate(state);
}

// OVER through a constant mask of the fade's opacity.
void BM_PixmanFade(benchmark::State &state, std::vector<uint32_t> *source)
{
    ResetFrame();
    pixman_image_t *src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, source->data(), kWidth * 4);
    pixman_image_t *dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, gFrame.data(), kWidth * 4);
    uint16_t a = (uint16_t)(kFadeOpacity * 257);
    pixman_color_t colour = {a, a, a, a};
    pixman_image_t *mask = pixman_image_create_solid_fill(&colour);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    SetRate(state);
}
#endif

}  // namespace

int main(int argc, char **argv)
{
    BuildProductTables();
    InitBlendTables();
    InstallSpanKernels(1, 1);
    MakeImages();
    RegisterWorkerJobHandler(kJobBenchRows, BlendRowsJob);
    int all = std::min(PlatProcessorCount(), (int)WORKER_MAX);

    // Each mode's peer runs right after it, so that both meet the same load.
    const double minTime = 0.1;
    auto oneCore = [&](benchmark::internal::Benchmark *b) {
        b->MinTime(minTime)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
    };
    struct Source {
        const char *suffix;
        std::vector<uint32_t> *layer, *premultiplied;
    };
    const Source sources[] = {{"", &gLayer, &gLayerPremultiplied},
                              {"_sprite", &gSprite, &gSpritePremultiplied}};
    for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
        std::string name = kModeNames[mode];
        for (const Source &src : sources) {
            std::string suffix = src.suffix;
            oneCore(benchmark::RegisterBenchmark(("ours_1w" + suffix + "/" + name).c_str(), BM_Ours, mode, 1,
                                                 nullptr, src.layer));
#if defined(KOTAVE_HAVE_PIXMAN)
            for (const PixmanOp &p : kPixmanOps)
                if (p.mode == mode)
                    oneCore(benchmark::RegisterBenchmark(("pixman" + suffix + "/" + p.name).c_str(),
                                                         BM_Pixman, p.op, src.premultiplied));
#endif
            if (gBlendVectorSet != &gBlendVectorSse2)
                oneCore(benchmark::RegisterBenchmark(("ours_sse2_1w" + suffix + "/" + name).c_str(), BM_Ours,
                                                     mode, 1, &gBlendVectorSse2, src.layer));
        }
        oneCore(benchmark::RegisterBenchmark(("ours_opacity_1w/" + name).c_str(), BM_OursOpacity, mode, 256));
        oneCore(benchmark::RegisterBenchmark(("ours_fade_1w/" + name).c_str(), BM_OursOpacity, mode,
                                             kFadeOpacity));
        oneCore(
            benchmark::RegisterBenchmark(("ours_srcfade_1w/" + name).c_str(), BM_OursFade, mode, &gLayer));
        oneCore(benchmark::RegisterBenchmark(("ours_mask_1w/" + name).c_str(), BM_OursMask,
                                             (int)BLEND_COMPOSITOR_MASK, mode, &gMask));
        oneCore(benchmark::RegisterBenchmark(("ours_mask_alpha_1w/" + name).c_str(), BM_OursMask,
                                             (int)BLEND_COMPOSITOR_MASK_SRC_ALPHA, mode, &gMask));
        oneCore(benchmark::RegisterBenchmark(("ours_maskramp_1w/" + name).c_str(), BM_OursMask,
                                             (int)BLEND_COMPOSITOR_MASK, mode, &gRampMask));
        oneCore(benchmark::RegisterBenchmark(("ours_maskramp_alpha_1w/" + name).c_str(), BM_OursMask,
                                             (int)BLEND_COMPOSITOR_MASK_SRC_ALPHA, mode, &gRampMask));
        benchmark::RegisterBenchmark(("ours_all/" + name).c_str(), BM_Ours, mode, all, nullptr, &gLayer)
            ->MinTime(minTime)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const Source &src : sources) {
        std::string suffix = src.suffix;
        oneCore(benchmark::RegisterBenchmark(("ours_1w" + suffix + "/NormalFade").c_str(), BM_OursFade,
                                             BLEND_NORMAL, src.layer));
#if defined(KOTAVE_HAVE_PIXMAN)
        oneCore(benchmark::RegisterBenchmark(("pixman" + suffix + "/over fade").c_str(), BM_PixmanFade,
                                             src.premultiplied));
#endif
    }
    for (int kind = 0; kind < 4; kind++)
        oneCore(benchmark::RegisterBenchmark((std::string("ours_region_1w/") + kRegionNames[kind]).c_str(),
                                             BM_OursRegion, kind));
    benchmark::RegisterBenchmark("memcpy", BM_Memcpy)
        ->MinTime(minTime)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    StopWorkerThreads();

    double copyRate = reporter.rate["memcpy"];
    printf("\n%-12s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n", "mode (Mpx/s)",
           "1 worker", "1w SSE2", ("all (" + std::to_string(all) + ")").c_str(), "pixman", "1w/pixman",
           "sprite 1w", "sprite SSE2", "spr pixman", "1w/memcpy", "opac/mcpy", "fade/mcpy", "sfade/mcpy",
           "mask/mcpy", "mkal/mcpy", "mramp/mcpy", "mkrmp/mcpy");
    auto rateOf = [&](const std::string &key, double otherwise) {
        return reporter.rate.count(key) ? reporter.rate[key] : otherwise;
    };
    for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
        std::string name = kModeNames[mode];
        double one = rateOf("ours_1w/" + name, 0), many = rateOf("ours_all/" + name, 0);
        double sse2 = rateOf("ours_sse2_1w/" + name, one);
        double sprite = rateOf("ours_1w_sprite/" + name, 0);
        double spriteSse2 = rateOf("ours_sse2_1w_sprite/" + name, sprite);
        double peer = 0, spritePeer = 0;
#if defined(KOTAVE_HAVE_PIXMAN)
        for (const PixmanOp &p : kPixmanOps)
            if (p.mode == mode) {
                peer = rateOf(std::string("pixman/") + p.name, 0);
                spritePeer = rateOf(std::string("pixman_sprite/") + p.name, 0);
            }
#endif
        char peerText[32] = "-", ratioText[32] = "-", spritePeerText[32] = "-";
        if (peer > 0) {
            snprintf(peerText, sizeof peerText, "%.0f", peer);
            snprintf(ratioText, sizeof ratioText, "%.2f", one / peer);
        }
        if (spritePeer > 0)
            snprintf(spritePeerText, sizeof spritePeerText, "%.0f", spritePeer);
        double opacityRate = rateOf("ours_opacity_1w/" + name, 0),
               fadeRate = rateOf("ours_fade_1w/" + name, 0),
               srcFadeRate = rateOf("ours_srcfade_1w/" + name, 0);
        double maskRate = rateOf("ours_mask_1w/" + name, 0),
               maskAlphaRate = rateOf("ours_mask_alpha_1w/" + name, 0),
               rampRate = rateOf("ours_maskramp_1w/" + name, 0),
               rampAlphaRate = rateOf("ours_maskramp_alpha_1w/" + name, 0);
        printf("%-12s %9.0f %9.0f %9.0f %9s %9s %9.0f %9.0f %9s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f "
               "%9.2f\n",
               name.c_str(), one, sse2, many, peerText, ratioText, sprite, spriteSse2, spritePeerText,
               copyRate > 0 ? one / copyRate : 0.0, copyRate > 0 ? opacityRate / copyRate : 0.0,
               copyRate > 0 ? fadeRate / copyRate : 0.0, copyRate > 0 ? srcFadeRate / copyRate : 0.0,
               copyRate > 0 ? maskRate / copyRate : 0.0, copyRate > 0 ? maskAlphaRate / copyRate : 0.0,
               copyRate > 0 ? rampRate / copyRate : 0.0, copyRate > 0 ? rampAlphaRate / copyRate : 0.0);
    }
    double fade = rateOf("ours_1w/NormalFade", 0), fadePeer = rateOf("pixman/over fade", 0);
    double spriteFade = rateOf("ours_1w_sprite/NormalFade", 0),
           spriteFadePeer = rateOf("pixman_sprite/over fade", 0);
    printf("%-12s %9.0f %9s %9s %9.0f %9.2f %9.0f %9s %9.0f %9.2f\n", "Normal fade", fade, "-", "-", fadePeer,
           fadePeer > 0 ? fade / fadePeer : 0.0, spriteFade, "-", spriteFadePeer,
           copyRate > 0 ? fade / copyRate : 0.0);
    for (int kind = 0; kind < 4; kind++) {
        double rate = rateOf(std::string("ours_region_1w/") + kRegionNames[kind], 0);
        printf("%-12s %9.0f %9.2f  (region, Mpx/s and /memcpy)\n", kRegionNames[kind], rate,
               copyRate > 0 ? rate / copyRate : 0.0);
    }
    printf("%-12s %10.0f\n", "memcpy", copyRate);
    return 0;
}
