// The image operations beside pixman: resampling 1920x1080 to 1280x720 and
// 640x480 to 1920x1080 by each algorithm (nearest, bilinear, the supersampled
// bilinear, bicubic, Lanczos-2) against pixman's nearest, bilinear and
// separable-convolution (cubic, Lanczos-2) scaling; rotating 1280x720 by 30
// degrees (nearest, bilinear) against a pixman affine transform; horizontal
// and two-way box blurs of 1024x1024 at radius 1, 4, 16 and 256 against
// pixman's convolution filter with the same kernel (the two-way one as two
// one-way passes, pixman's cheapest form of it); and the supersampled
// bilinear on 1 to 4 workers.
//
// "1w" runs on the benchmark's own thread (no pool threads), "1w_sse2" the
// same with the scalers' SSE2 rows where the processor has AVX2, "all" on
// every worker; pixman runs on one core. Rates are destination megapixels per
// second (median of three runs; processor time on one thread, the wall
// clock on the workers); the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/cpu_features.h"
#include "core/worker_pool.h"
#include "graphics/blend/blend_tables.h"
#include "graphics/ops/image_blurs.h"
#include "graphics/ops/image_resample.h"
#include "graphics/ops/image_rotate.h"
#include "graphics/scalers.h"
#include "graphics/blend/span_kernels.h"
#include "platform/sync.h"

#if defined(KOTAVE_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

// A picture with the buffers' spare row and pixel.
struct Pic {
    int w, h;
    std::vector<uint32_t> px;
    // The vector holds w*h + w + 1 zeroed pixels, e.g. 1920*1080 + 1921 for the 1080 source.
    // PixmanOf hands pixman only w*h of them with a w*4-byte stride, so the extra words stay
    // outside what pixman reads.
    Pic(int width, int height) : w(width), h(height), px((size_t)width * height + width + 1, 0) {}
    uint8_t *bytes() { return (uint8_t *)px.data(); }
};

// Only the first w*h pixels get random colours, and the extra row and pixel stay zero. A given
// seed always yields the same picture, so our run and pixman's run of a case read identical data:
// seed 1 for scaling, 2 for rotation, 3 for blurs.
Pic Noise(int w, int h, uint32_t seed)
{
    Pic p(w, h);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < (size_t)w * h; i++)
        p.px[i] = rng() | 0xFF000000u;
    return p;
}

// Each iteration counts the destination's pixels once, and kIsRate divides the total by the
// benchmark's timed seconds. For example, 1280x720 is 0.9216 Mpx, so 100 iterations in 0.5 s give
// 184.3 Mpx/s.
void SetRate(benchmark::State &state, int w, int h)
{
    state.counters["Mpx/s"] =
        benchmark::Counter((double)w * h / 1e6 * (double)state.iterations(), benchmark::Counter::kIsRate);
}

struct Scale {
    const char *name;
    int sw, sh, dw, dh;
};
// The first case shrinks by 1.5 on each axis and the second enlarges by 3 across and 2.25 down.
const Scale kScales[] = {{"down1080to720", 1920, 1080, 1280, 720}, {"up480to1080", 640, 480, 1920, 1080}};

// These values serve only as tags: the switch and the comparisons below match them against each
// other.
enum { ALG_NEAREST = 10, ALG_BILINEAR = 21, ALG_BICUBIC = 31, ALG_SUPERSAMPLED = 41, ALG_LANCZOS = 51 };

// level: the scalers' vector level (-1: the processor's best).
void BM_Resample(benchmark::State &state, Scale s, int algorithm, int workers, int level)
{
    UsePool(workers);
    // gScaleVectorLevel is a global, so it is put back to -1 after the loop; otherwise later
    // benchmarks would keep this run's level.
    gScaleVectorLevel = level;
    Pic src = Noise(s.sw, s.sh, 1), dst(s.dw, s.dh);
    // The bilinear and supersampled calls take the last source column and row and the destination
    // size all scaled by 100, while nearest, bicubic and Lanczos take plain pixels. For 1920 to
    // 1280 this gives 1919 * 100 = 191900 and 1280 * 100 = 128000.
    int64_t x2c = (int64_t)(s.sw - 1) * 100, y2c = (int64_t)(s.sh - 1) * 100;
    int64_t dw100 = (int64_t)s.dw * 100, dh100 = (int64_t)s.dh * 100;
    for (auto _ : state) {
        switch (algorithm) {
        case ALG_NEAREST:
            ScaleNearestThreaded(dst.bytes(), src.bytes(), 0, 0, s.sw - 1, s.sh - 1, 0, 0, s.sw, s.sh, s.dw,
                                 s.dh);
            break;
        case ALG_BILINEAR:
            ScaleBilinearThreaded(dst.bytes(), src.bytes(), 0, 0, x2c, y2c, 0, 0, s.sw, s.sh, dw100, dh100);
            break;
        case ALG_BICUBIC:
            ResampleCgBicubic(dst.bytes(), src.bytes(), 0, 0, s.sw - 1, s.sh - 1, s.sw, s.sh, s.dw, s.dh);
            break;
        case ALG_SUPERSAMPLED:
            ResampleCgThreaded(dst.bytes(), src.bytes(), 0, 0, x2c, y2c, s.sw, s.sh, dw100, dh100);
            break;
        case ALG_LANCZOS:
            ResampleCgLanczos(dst.bytes(), src.bytes(), 0, 0, s.sw - 1, s.sh - 1, s.sw, s.sh, s.dw, s.dh);
            break;
        }
        // ClobberMemory keeps the compiler from dropping the writes to dst, which nothing ever
        // reads.
        benchmark::ClobberMemory();
    }
    gScaleVectorLevel = -1;
    SetRate(state, s.dw, s.dh);
}

void BM_Rotate(benchmark::State &state, int bilinear)
{
    // The source and destination have the same size, the angle is 30 for both filters, and seed 2
    // matches BM_PixmanRotate.
    Pic src = Noise(1280, 720, 2), dst(1280, 720);
    for (auto _ : state) {
        if (bilinear)
            RotateCgAltKernel(dst.bytes(), src.bytes(), 1280, 720, 1280, 720, 30);
        else
            RotateCgFilled(dst.bytes(), src.bytes(), 1280, 720, 1280, 720, 30);
        benchmark::ClobberMemory();
    }
    SetRate(state, 1280, 720);
}

void BM_Blur(benchmark::State &state, int twoWay, int radius)
{
    // One thread, as pixman: large passes would otherwise run in bands on
    // whatever pool an earlier benchmark left.
    UsePool(1);
    Pic src = Noise(1024, 1024, 3), dst(1024, 1024);
    for (auto _ : state) {
        if (twoWay)
            BlurBox(dst.bytes(), src.bytes(), 0, 0, 1023, 1023, 1024, 1024, 1024, 1024, radius, 1);
        else
            BlurHorizontal(dst.bytes(), src.bytes(), 0, 0, 1023, 1023, 1024, 1024, 1024, 1024, radius, 1);
        benchmark::ClobberMemory();
    }
    SetRate(state, 1024, 1024);
}

#if defined(KOTAVE_HAVE_PIXMAN)
// The image wraps the Pic's own pixels, so each caller unrefs it before its Pic goes out of scope.
pixman_image_t *PixmanOf(Pic &p)
{
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, p.w, p.h, p.px.data(), p.w * 4);
}

void BM_PixmanScale(benchmark::State &state, Scale s, int algorithm)
{
    Pic src = Noise(s.sw, s.sh, 1), dst(s.dw, s.dh);
    pixman_image_t *si = PixmanOf(src), *di = PixmanOf(dst);
    pixman_transform_t t;
    // The transform maps destination to source, so the factor is source over destination:
    // 1920/1280 = 1.5, which is 98304 in pixman's 16.16 fixed point, and 640/1920 is about 0.333.
    pixman_fixed_t fx = pixman_double_to_fixed((double)s.sw / s.dw),
                   fy = pixman_double_to_fixed((double)s.sh / s.dh);
    pixman_transform_init_scale(&t, fx, fy);
    pixman_image_set_transform(si, &t);
    // PAD clamps samples that fall past the source edge to the edge pixels.
    pixman_image_set_repeat(si, PIXMAN_REPEAT_PAD);
    if (algorithm == ALG_NEAREST || algorithm == ALG_BILINEAR) {
        pixman_image_set_filter(si, algorithm == ALG_NEAREST ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR,
                                nullptr, 0);
    } else {
        // ALG_SUPERSAMPLED never gets here because main registers no pixman run for it, so any tag
        // other than bicubic means Lanczos-2 here.
        pixman_kernel_t k = algorithm == ALG_BICUBIC ? PIXMAN_KERNEL_CUBIC : PIXMAN_KERNEL_LANCZOS2;
        int n = 0;
        pixman_fixed_t *params = pixman_filter_create_separable_convolution(
            &n, fx, fy, k, k, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
        pixman_image_set_filter(si, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
        // pixman_image_set_filter keeps its own copy of the parameters, so the array can be freed
        // before compositing.
        free(params);
    }
    for (auto _ : state) {
        // OP_SRC overwrites the destination without blending, as our operations do.
        pixman_image_composite32(PIXMAN_OP_SRC, si, nullptr, di, 0, 0, 0, 0, 0, 0, s.dw, s.dh);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(si);
    pixman_image_unref(di);
    SetRate(state, s.dw, s.dh);
}

void BM_PixmanRotate(benchmark::State &state, int bilinear)
{
    Pic src = Noise(1280, 720, 2), dst(1280, 720);
    pixman_image_t *si = PixmanOf(src), *di = PixmanOf(dst);
    // Destination pixel p samples the source at R(p - c) + c.
    double a = 30 * 3.14159265358979 / 180, c = cos(a), s = sin(a), cx = 640, cy = 360;
    // The matrix keeps the centre (640, 360) in place. Its x offset is 640 - 0.866*640 + 0.5*360 =
    // 265.74, and 0.866*640 - 0.5*360 + 265.74 = 640.
    pixman_transform_t t = {
        {{pixman_double_to_fixed(c), pixman_double_to_fixed(-s),
          pixman_double_to_fixed(cx - c * cx + s * cy)},
         {pixman_double_to_fixed(s), pixman_double_to_fixed(c), pixman_double_to_fixed(cy - s * cx - c * cy)},
         {0, 0, pixman_fixed_1}}};
    pixman_image_set_transform(si, &t);
    // No repeat is set here, unlike the scaling, so samples outside the source take pixman's
    // default repeat.
    pixman_image_set_filter(si, bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, si, nullptr, di, 0, 0, 0, 0, 0, 0, 1280, 720);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(si);
    pixman_image_unref(di);
    SetRate(state, 1280, 720);
}

void BM_PixmanBlur(benchmark::State &state, int twoWay, int radius)
{
    Pic src = Noise(1024, 1024, 3), tmp(1024, 1024), dst(1024, 1024);
    pixman_image_t *si = PixmanOf(src), *ti = PixmanOf(tmp), *di = PixmanOf(dst);
    // The one-way run uses only si's kernel. The two-way run composites src into tmp with si's
    // kernel, then tmp into dst with ti's.
    SetPixmanBoxKernel(si, radius, 0);
    SetPixmanBoxKernel(ti, radius, 1);
    for (auto _ : state) {
        if (twoWay) {
            pixman_image_composite32(PIXMAN_OP_SRC, si, nullptr, ti, 0, 0, 0, 0, 0, 0, 1024, 1024);
            pixman_image_composite32(PIXMAN_OP_SRC, ti, nullptr, di, 0, 0, 0, 0, 0, 0, 1024, 1024);
        } else {
            pixman_image_composite32(PIXMAN_OP_SRC, si, nullptr, di, 0, 0, 0, 0, 0, 0, 1024, 1024);
        }
        benchmark::ClobberMemory();
    }
    pixman_image_unref(si);
    pixman_image_unref(ti);
    pixman_image_unref(di);
    SetRate(state, 1024, 1024);
}
#endif

// Runs on one thread are timed by processor time, so that their rates hold
// on a busy machine; runs on the workers by the wall clock.
template <typename... A>
void Add(const std::string &name, void (*fn)(benchmark::State &, A...), A... args)
{
    // A... is deduced from both fn and args, so each argument must already have the parameter's
    // exact type; that is why main casts ALG_SUPERSAMPLED to int. Every run repeats 3 times for at
    // least 0.2 s, and only the aggregates are reported.
    benchmark::internal::Benchmark *b = benchmark::RegisterBenchmark(name.c_str(), fn, args...)
                                            ->MinTime(0.2)
                                            ->Repetitions(3)
                                            ->ReportAggregatesOnly(true)
                                            ->Unit(benchmark::kMillisecond);
    // rfind with position 0 only matches at the start, so this tests the name's prefix.
    if (name.rfind("ours_all/", 0) == 0 || name.rfind("ours_workers/", 0) == 0)
        b->UseRealTime();
}

}  // namespace

int main(int argc, char **argv)
{
    // gCpuFeatures.avx2 is read during registration below, so feature detection has to happen
    // first.
    DetectCpuFeatures();
    BuildProductTables();
    InitBlendTables();
    InstallSpanKernels(1, 1);
    RegisterScalerJobs();
    RegisterResampleJobs();
    // This count caps the "all" runs at whichever is smaller: the processor count or WORKER_MAX.
    int all = std::min(PlatProcessorCount(), (int)WORKER_MAX);
    const struct {
        int algorithm;
        const char *name;
    } algorithms[] = {{ALG_NEAREST, "nearest"},
                      {ALG_BILINEAR, "bilinear"},
                      {ALG_SUPERSAMPLED, "supersampled"},
                      {ALG_BICUBIC, "bicubic"},
                      {ALG_LANCZOS, "lanczos2"}};
    // Each pair holds our run's name and pixman's, for the ratio table printed after the runs.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Scale &s : kScales)
        for (auto &a : algorithms) {
            std::string base = std::string(s.name) + "/" + a.name;
            // Only nearest and bilinear get the SSE2 and all-worker variants. Supersampled also
            // runs on all workers, while bicubic and Lanczos run on one only.
            bool scaler = a.algorithm == ALG_NEAREST || a.algorithm == ALG_BILINEAR;
            Add("ours_1w/" + base, BM_Resample, s, a.algorithm, 1, -1);
            if (scaler && gCpuFeatures.avx2)
                Add("ours_1w_sse2/" + base, BM_Resample, s, a.algorithm, 1, 1);
            if (scaler || a.algorithm == ALG_SUPERSAMPLED)
                Add("ours_all/" + base, BM_Resample, s, a.algorithm, all, -1);
#if defined(KOTAVE_HAVE_PIXMAN)
            if (a.algorithm != ALG_SUPERSAMPLED) {
                Add("pixman/" + base, BM_PixmanScale, s, a.algorithm);
                // A pair is only recorded when pixman is built, so without it the table comes out
                // empty.
                pairs.push_back({"ours_1w/" + base, "pixman/" + base});
                if (scaler && gCpuFeatures.avx2)
                    pairs.push_back({"ours_1w_sse2/" + base, "pixman/" + base});
                if (scaler)
                    pairs.push_back({"ours_all/" + base, "pixman/" + base});
            }
#endif
        }
    for (int workers = 1; workers <= WORKER_MAX; workers++)
        Add("ours_workers/down1080to720/supersampled/" + std::to_string(workers), BM_Resample, kScales[0],
            (int)ALG_SUPERSAMPLED, workers, -1);
    for (int bilinear = 0; bilinear < 2; bilinear++) {
        std::string base = std::string("rotate30/") + (bilinear ? "bilinear" : "nearest");
        Add("ours/" + base, BM_Rotate, bilinear);
#if defined(KOTAVE_HAVE_PIXMAN)
        Add("pixman/" + base, BM_PixmanRotate, bilinear);
        pairs.push_back({"ours/" + base, "pixman/" + base});
#endif
    }
    for (int twoWay = 0; twoWay < 2; twoWay++)
        for (int radius : {1, 4, 16, 256}) {
            // This builds names such as "boxh/r16" and "box2d/r256".
            std::string base = std::string(twoWay ? "box2d" : "boxh") + "/r" + std::to_string(radius);
            Add("ours/" + base, BM_Blur, twoWay, radius);
#if defined(KOTAVE_HAVE_PIXMAN)
            Add("pixman/" + base, BM_PixmanBlur, twoWay, radius);
            pairs.push_back({"ours/" + base, "pixman/" + base});
#endif
        }

    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    UsePool(1);
    printf("\n%-48s %12s %12s %8s\n", "ours vs pixman", "ours Mpx/s", "pixman", "ratio");
    for (auto &p : pairs) {
        // A pair is skipped if a filter ran only one of its two sides.
        if (!reporter.rate.count(p.first) || !reporter.rate.count(p.second))
            continue;
        double a = reporter.rate[p.first], b = reporter.rate[p.second];
        // A ratio above 1 means ours is faster; a zero pixman rate prints 0.
        printf("%-48s %12.1f %12.1f %8.2f\n", p.first.c_str(), a, b, b > 0 ? a / b : 0.0);
    }
    const std::string w = "ours_workers/down1080to720/supersampled/";
    // The speed-up is measured against the one-worker rate: 400 Mpx/s on 1 and 1400 on 4 would
    // print 3.50x.
    if (reporter.rate.count(w + "1")) {
        printf("\nsupersampled bilinear by workers (Mpx/s, speed-up):");
        for (int n = 1; n <= WORKER_MAX; n++)
            if (reporter.rate.count(w + std::to_string(n)))
                printf(" %d: %.1f (%.2fx)", n, reporter.rate[w + std::to_string(n)],
                       reporter.rate[w + std::to_string(n)] / reporter.rate[w + "1"]);
        printf("\n");
    }
    return 0;
}
