// Picture decoders on full-screen pictures: KCG with one and two workers,
// JPEG, and the GIF reader's LZW decoder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "core/errors.h"
#include "core/worker_pool.h"
#include "graphics/image_buffer.h"
#include "graphics/image_gif.h"
#include "graphics/image_jpeg.h"
#include "graphics/image_kcg.h"
#include "graphics/image_webp.h"
#include "resources/compression.h"
#include "tools/ktimg/ktimg_writers.h"

namespace {

void Quiet(const char *, const char *) {}

void LoadCompanions()
{
    static int done = 0;
    if (done)
        return;
    done = 1;
    gErrorDialogBackend.messageBox = Quiet;
#ifdef KOTAVE_BUILD_DIR
    std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", KOTAVE_BUILD_DIR);
#endif
    LoadZlibDll();
    LoadSnappyDll();
    LoadWebpDll();
}

void DecodeOnce(benchmark::State &state, int (*decode)(const uint8_t *, size_t, const char *, DecodedImage *),
                const std::vector<uint8_t> &file)
{
    for (auto _ : state) {
        DecodedImage image = {};
        if (decode(file.data(), file.size(), "bench", &image) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image.pixels);
        FreePictureBuffer(image.pixels);
        FreeGifFrameTable(image.gifFrames);
    }
}

void BM_KcgDecode(benchmark::State &state)
{
    LoadCompanions();
    int compression = (int)state.range(0);
    int workers = (int)state.range(1);
    static std::vector<uint8_t> files[4];
    if (files[compression].empty())
        files[compression] = KtWriteKcg(1920, 1080, compression, KtPattern(1920, 1080, true), 540);
    StopWorkerThreads();
    if (workers >= 2) {
        SetWorkerPoolCounts(workers, 1);
        StartWorkerThreads();
    }
    DecodeOnce(state, DecodeKcgBytes, files[compression]);
    StopWorkerThreads();
}
BENCHMARK(BM_KcgDecode)->ArgsProduct({{0, 1, 2, 3}, {1, 2}})->Unit(benchmark::kMillisecond);

void BM_JpegDecode(benchmark::State &state)
{
    static std::vector<uint8_t> file = KtWriteJpeg(1920, 1080, 3, KtPattern(1920, 1080, false), 90);
    DecodeOnce(state, DecodeJpegBytes, file);
}
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond);

void BM_GifDecode(benchmark::State &state)
{
    static std::vector<uint8_t> file;
    if (file.empty()) {
        KtGifDesc desc;
        desc.width = 1024;
        desc.height = 1024;
        for (int i = 0; i < 256 * 3; i++)
            desc.globalPalette.push_back((uint8_t)i);
        KtGifFrame f;
        f.width = 1024;
        f.height = 1024;
        for (int y = 0; y < 1024; y++)
            for (int x = 0; x < 1024; x++)
                f.indices.push_back((uint8_t)((x / 7) ^ (y / 5)));
        desc.frames.push_back(f);
        file = KtWriteGif(desc);
    }
    DecodeOnce(state, DecodeGifBytes, file);
}
BENCHMARK(BM_GifDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
