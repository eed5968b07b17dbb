// A window's shape from a 1920x1080 layer with 1,999 runs of pixels that are
// not black (the most a shape may have), beside pixman building the same
// region from the same row scan with pixman_region32_union_rect. Both run
// on one thread; the rate is pictures per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/window_commands.h"

#if defined(KOTAVE_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

const int kW = 1920, kH = 1080;
const int kRuns = 1999;

// Runs of 37 pixels spread over the rows: about two a row, with a grey
// background that is black to the shape only in its colour (alpha set).
const std::vector<uint32_t> &Picture()
{
    static std::vector<uint32_t> px;
    if (px.empty()) {
        px.assign((size_t)kW * kH, 0xFF000000u);
        for (int i = 0; i < kRuns; i++) {
            int y = (int)((int64_t)i * kH / kRuns);
            int x = (i % 2) * 960 + (i * 97) % 800;
            for (int k = 0; k < 37; k++)
                px[(size_t)y * kW + x + k] = 0xFF336699u;
        }
    }
    return px;
}

void BM_BuildRegionFromPixels(benchmark::State &state)
{
    PlatPicture pic = {(const uint8_t *)Picture().data(), kW, kH, kW * 4};
    static WindowRegion region;
    for (auto _ : state) {
        int rc = BuildRegionFromPixels(&pic, &region);
        benchmark::DoNotOptimize(rc);
        if (rc != 0 || region.count != kRuns)
            state.SkipWithError("wrong number of runs");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildRegionFromPixels)->Unit(benchmark::kMicrosecond);

#if defined(KOTAVE_HAVE_PIXMAN)
void BM_PixmanRegionUnionRect(benchmark::State &state)
{
    const std::vector<uint32_t> &px = Picture();
    for (auto _ : state) {
        pixman_region32_t region;
        pixman_region32_init(&region);
        int runs = 0;
        for (int y = 0; y < kH; y++) {
            const uint32_t *row = px.data() + (size_t)y * kW;
            int x = 0;
            while (x < kW) {
                while (x < kW && (row[x] & 0x00FFFFFFu) == 0)
                    x++;
                if (x == kW)
                    break;
                int start = x;
                while (x < kW && (row[x] & 0x00FFFFFFu) != 0)
                    x++;
                pixman_region32_union_rect(&region, &region, start, y, (unsigned)(x - start), 1);
                runs++;
            }
        }
        benchmark::DoNotOptimize(runs);
        pixman_region32_fini(&region);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PixmanRegionUnionRect)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
