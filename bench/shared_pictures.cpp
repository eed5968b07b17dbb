// 100 layers of one 1280 x 720 PNG loaded by name from a pack: the layers
// sharing the decoded pixels (the engine's load) beside the same layers each
// decoding the file into a private buffer (the load before sharing), and one
// decode alone. Prints the set-up time of each as a multiple of one decode
// and the memory the layers hold (the proportional set size the process
// gained, so pages shown in many views count once) as a multiple of one
// picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "graphics/image_buffer.h"
#include "graphics/layer_object.h"
#include "graphics/pictures/image_file.h"
#include "graphics/pictures/picture_cache.h"
#include "resources/compression.h"
#include "resources/pack_index.h"
#include "tools/ktimg/ktimg_writers.h"
#include "tools/pack_builder.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kLayers = 100;
const char kName[] = "picture.png";

void Quiet(const char *, const char *) {}
void QuietError(int, int, const char *) {}
void QuietDialog(const char *, const char *, int) {}

// The pack, written once with its time put back an hour (as a game's pack
// is: pictures of a file changed a moment ago are not kept).
struct PicturePack {
    std::string dir;
    PicturePack()
    {
        gErrorDialogBackend.messageBox = Quiet;
        gErrorDialogBackend.recordError = QuietError;
        gErrorDialogBackend.runDialog = QuietDialog;
#ifdef KOTAVE_BUILD_DIR
        std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", KOTAVE_BUILD_DIR);
#endif
        LoadZlibDll();
        LoadSnappyDll();
        LoadPngDll();
        KtPngDesc png;
        png.width = kWidth;
        png.height = kHeight;
        png.colorType = 6;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                png.pixels.push_back((uint32_t)(x * 7 + y) << 24 | (uint32_t)(x ^ y) << 8 |
                                     (uint32_t)(x + y));
        char tmpl[] = "/tmp/kotave-bench-XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        dir = tmpl;
        std::filesystem::create_directory(dir + "/pictures");
        WriteFileBytes((dir + "/pictures/" + kName).c_str(), KtWritePng(png));
        std::vector<PackBuildEntry> entries;
        std::string pack = dir + "/data.kpf";
        if (BuildPackFromFolder((dir + "/pictures").c_str(), 9, false, &entries) != 0 ||
            WritePackFile(pack.c_str(), entries, PackBuildOptions(), nullptr) != 0)
            std::abort();
        std::filesystem::last_write_time(
            pack, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        std::snprintf(gPackFolder, sizeof gPackFolder, "%s", dir.c_str());
        FreePackIndex();
        if (BuildPackIndex() != 0)
            std::abort();
    }
    ~PicturePack()
    {
        FreePackIndex();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void Pack() { static PicturePack pack; }

// The process's proportional set size in bytes.
int64_t ProportionalBytes()
{
    FILE *f = std::fopen("/proc/self/smaps_rollup", "r");
    if (!f)
        return 0;
    char line[256];
    int64_t kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Pss:", 4) == 0) {
            kb = std::atoll(line + 4);
            break;
        }
    }
    std::fclose(f);
    return kb * 1024;
}

double sBest[3];       // seconds: one decode, shared layers, private layers
int64_t sMemory[3];    // bytes gained by the layers (least seen)
int64_t sRecordBytes;  // the 100 records

void Keep(int which, double seconds, int64_t bytes)
{
    if (sBest[which] == 0 || seconds < sBest[which])
        sBest[which] = seconds;
    if (sMemory[which] == 0 || bytes < sMemory[which])
        sMemory[which] = bytes;
}

void BM_OneDecode(benchmark::State &state)
{
    Pack();
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        DecodedImage image = {};
        if (DecodeImageFile(kName, &image) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(image.pixels);
        ReleaseDecodedPixels(&image);
        Keep(0, std::chrono::duration<double>(t1 - t0).count(), 0);
    }
}
BENCHMARK(BM_OneDecode)->Unit(benchmark::kMillisecond);

// One set-up of 100 layers; shared: through the engine's load (the cache
// emptied first, so the first layer decodes), else each layer decodes the
// file into a buffer of its own.
int SetUpLayers(int shared, std::vector<ObjectNode> &nodes)
{
    for (ObjectNode &n : nodes) {
        LayerObject *l = AttachNewLayerObject(&n);
        if (!l)
            return -1;
        if (shared) {
            if (LoadImageIntoLayer(l, kName, 1) != 0)
                return -1;
        } else {
            DecodedImage image = {};
            if (DecodeImageFile(kName, &image) != 0)
                return -1;
            AttachCgPixels(l, image.pixels, image.width, image.height);
            l->hasAlpha = image.hasAlpha;
        }
    }
    return 0;
}

void BM_HundredLayers(benchmark::State &state)
{
    Pack();
    int shared = (int)state.range(0);
    for (auto _ : state) {
        EmptyPictureCache();
        std::vector<ObjectNode> nodes(kLayers);
        int64_t before = ProportionalBytes();
        auto t0 = std::chrono::steady_clock::now();
        int r = SetUpLayers(shared, nodes);
        auto t1 = std::chrono::steady_clock::now();
        int64_t after = ProportionalBytes();
        for (ObjectNode &n : nodes)
            ReleaseLayerObject((LayerObject *)n.payload);
        if (r != 0) {
            state.SkipWithError("load failed");
            break;
        }
        Keep(shared ? 1 : 2, std::chrono::duration<double>(t1 - t0).count(), after - before);
    }
    EmptyPictureCache();
    sRecordBytes = (int64_t)kLayers * (int64_t)sizeof(LayerObject);
}
BENCHMARK(BM_HundredLayers)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double one = sBest[0];
    double picture = (double)PictureBufferBytes(kWidth, kHeight);
    if (one > 0) {
        std::printf("\none decode %.2f ms; a picture %.2f MiB, 100 records %.2f MiB\n", one * 1e3,
                    picture / 1048576.0, (double)sRecordBytes / 1048576.0);
        const char *names[3] = {"", "100 layers shared", "100 layers private"};
        for (int w = 1; w < 3; w++) {
            if (sBest[w] > 0)
                std::printf("%-20s set-up %8.2f ms = %6.2f decodes   memory %8.2f MiB = %6.2f pictures\n",
                            names[w], sBest[w] * 1e3, sBest[w] / one, (double)sMemory[w] / 1048576.0,
                            (double)sMemory[w] / picture);
        }
    }
    return 0;
}
