// Picture decoders on full-screen pictures: KCG with one and two workers,
// JPEG, and the GIF reader's LZW decoder; and a 1920 x 1080 picture as PNG,
// JPEG and WebP loaded by name from a pack through the engine's whole path
// (lookup, pack read, decoder, colour key), beside the bare library decoding
// the same file from memory into a BGRA buffer. Prints the ratios.
#include <benchmark/benchmark.h>

#include <png.h>
#include <webp/decode.h>

#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "core/errors.h"
#include "core/worker_pool.h"
#include "graphics/image_buffer.h"
#include "graphics/pictures/image_gif.h"
#include "graphics/pictures/image_jpeg.h"
#include "graphics/pictures/image_kcg.h"
#include "graphics/pictures/image_webp.h"
#include "graphics/pictures/image_file.h"
#include "resources/compression.h"
#include "resources/pack_index.h"
#include "tools/ktimg/ktimg_writers.h"
#include "tools/pack_builder.h"

namespace {

// These do nothing; LoadCompanions installs them as the error backend's handlers so failures are
// reported only through the benchmarks themselves.
void Quiet(const char *, const char *) {}
void QuietError(int, int, const char *) {}
void QuietDialog(const char *, const char *, int) {}

void LoadCompanions()
{
    // Each caller may run this many times; the flag makes every call after the first return at
    // once.
    static int done = 0;
    if (done)
        return;
    done = 1;
    gErrorDialogBackend.messageBox = Quiet;
    gErrorDialogBackend.recordError = QuietError;
    gErrorDialogBackend.runDialog = QuietDialog;
#ifdef KOTAVE_BUILD_DIR
    std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", KOTAVE_BUILD_DIR);
#endif
    LoadZlibDll();
    LoadSnappyDll();
    LoadPngDll();
    LoadWebpDll();
}

void DecodeOnce(benchmark::State &state, int (*decode)(const uint8_t *, size_t, const char *, DecodedImage *),
                const std::vector<uint8_t> &file)
{
    for (auto _ : state) {
        // Zeroed each iteration so a decoder starts from empty fields; pixels and any GIF frame
        // table are freed inside the loop so memory does not grow across iterations.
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
    // One file per compression value, indexed by range(0) from 0 to 3, made on first use and kept
    // across runs.
    static std::vector<uint8_t> files[4];
    if (files[compression].empty())
        files[compression] = KtWriteKcg(1920, 1080, compression, KtPattern(1920, 1080, true), 540);
    // Stopped first so no pool from an earlier run remains; only a two-worker run starts threads,
    // and the pool is stopped again after so the next benchmark runs without one.
    StopWorkerThreads();
    if (workers >= 2) {
        SetWorkerPoolCounts(workers, 1);
        StartWorkerThreads();
    }
    DecodeOnce(state, DecodeKcgBytes, files[compression]);
    StopWorkerThreads();
}
// Eight runs: each of the four compressions with one and with two workers; arguments 2/2, for
// instance, decode the compression-2 file on two workers.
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
        // Palette bytes run 0, 1, 2 and so on, wrapping at 256, so byte 256 stores 0.
        for (int i = 0; i < 256 * 3; i++)
            desc.globalPalette.push_back((uint8_t)i);
        KtGifFrame f;
        f.width = 1024;
        f.height = 1024;
        // Indices are (x/7) XOR (y/5), both below 256 so the XOR fits a byte; x = 14, y = 10 gives
        // 2 ^ 2 = 0, and each row holds runs of seven equal indices.
        for (int y = 0; y < 1024; y++)
            for (int x = 0; x < 1024; x++)
                f.indices.push_back((uint8_t)((x / 7) ^ (y / 5)));
        desc.frames.push_back(f);
        file = KtWriteGif(desc);
    }
    DecodeOnce(state, DecodeGifBytes, file);
}
BENCHMARK(BM_GifDecode)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// A 1920 x 1080 photograph-like picture (smooth shapes with grain) as PNG,
// JPEG and WebP, in one pack made by the pack builder as a game's pack is.

const int kPhotoWidth = 1920, kPhotoHeight = 1080;
const char *const kPhotoNames[3] = {"photo.png", "photo.jpg", "photo.webp"};

std::vector<uint32_t> PhotoPixels()
{
    std::vector<uint32_t> p((size_t)kPhotoWidth * kPhotoHeight);
    // A fixed seed, so every run draws the same photo.
    std::mt19937 rng(11);
    for (int y = 0; y < kPhotoHeight; y++) {
        for (int x = 0; x < kPhotoWidth; x++) {
            double u = x / 173.0, v = y / 119.0;
            // One grain value of -4 to 4 per pixel, shared by all three channels.
            int grain = (int)(rng() % 9) - 4;
            auto channel = [&](double phase) {
                double c =
                    128 + 90 * std::sin(u + phase) * std::cos(v * 1.3 - phase) + 30 * std::sin(u * v * 0.2);
                int i = (int)c + grain;
                return (uint32_t)(i < 0 ? 0 : i > 255 ? 255 : i);
            };
            // Opaque; the channels differ only in phase (0, 1.7, 3.1) and fill R, G, B from high
            // byte to low.
            p[(size_t)y * kPhotoWidth + x] =
                0xFF000000u | channel(0) << 16 | channel(1.7) << 8 | channel(3.1);
        }
    }
    return p;
}

struct PhotoPack {
    std::string dir;
    std::vector<uint8_t> files[3];  // png, jpeg, webp
    PhotoPack()
    {
        LoadCompanions();
        std::vector<uint32_t> pixels = PhotoPixels();
        KtPngDesc png;
        png.width = kPhotoWidth;
        png.height = kPhotoHeight;
        // PNG colour type 2 is truecolour without alpha, so the file has three channels.
        png.colorType = 2;
        png.pixels = pixels;
        files[0] = KtWritePng(png);
        files[1] = KtWriteJpeg(kPhotoWidth, kPhotoHeight, 3, pixels, 90);
        files[2] = KtWriteWebp(kPhotoWidth, kPhotoHeight, pixels, false, 90);
        // mkdtemp replaces the X's with a unique name; failing here, or in building the pack or
        // its index, aborts because no photo benchmark could run.
        char tmpl[] = "/tmp/kotave-bench-XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        dir = tmpl;
        std::filesystem::create_directory(dir + "/pictures");
        for (int i = 0; i < 3; i++)
            WriteFileBytes((dir + "/pictures/" + kPhotoNames[i]).c_str(), files[i]);
        std::vector<PackBuildEntry> entries;
        if (BuildPackFromFolder((dir + "/pictures").c_str(), 9, false, &entries) != 0 ||
            WritePackFile((dir + "/data.kpf").c_str(), entries, PackBuildOptions(), nullptr) != 0)
            std::abort();
        // The engine's pack lookup is pointed at this folder, and any index already built is
        // dropped before this one is read.
        std::snprintf(gPackFolder, sizeof gPackFolder, "%s", dir.c_str());
        FreePackIndex();
        if (BuildPackIndex() != 0)
            std::abort();
    }
    ~PhotoPack()
    {
        FreePackIndex();
        std::error_code ec;
        // Removal errors go into ec and are ignored instead of throwing from the destructor.
        std::filesystem::remove_all(dir, ec);
    }
};

PhotoPack &Photos()
{
    // Built on first use, which BM_PhotoFromPack and BM_PhotoBareLibrary both reach before their
    // timed loops, and destroyed at exit.
    static PhotoPack pack;
    return pack;
}

std::map<std::string, double> sSeconds;  // best time per run name

// Keeps the minimum: a later, slower time for the same name is dropped.
void Keep(const std::string &name, double seconds)
{
    auto it = sSeconds.find(name);
    if (it == sSeconds.end() || seconds < it->second)
        sSeconds[name] = seconds;
}

// Times each call on its own with steady_clock, apart from the benchmark's timing, and keeps the
// fastest under name; a failing call marks the run as an error and ends the loop.
template <class Fn>
void TimeEach(benchmark::State &state, const std::string &name, Fn once)
{
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!once()) {
            state.SkipWithError("decode failed");
            break;
        }
        auto t1 = std::chrono::steady_clock::now();
        Keep(name, std::chrono::duration<double>(t1 - t0).count());
    }
}

// The engine: the picture by name from the pack.
void BM_PhotoFromPack(benchmark::State &state)
{
    Photos();
    int kind = (int)state.range(0);
    TimeEach(state, std::string("engine ") + kPhotoNames[kind], [&] {
        DecodedImage image = {};
        // Only the name is given: the engine finds the file through the pack index PhotoPack
        // built.
        int r = DecodeImageFile(kPhotoNames[kind], &image);
        // A decode counts as good only if it returned 0 and gave 1920 × 1080 pixels.
        bool ok = r == 0 && image.width == kPhotoWidth && image.height == kPhotoHeight;
        benchmark::DoNotOptimize(image.pixels);
        ReleaseDecodedPixels(&image);
        return ok;
    });
}
BENCHMARK(BM_PhotoFromPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

bool BarePng(const std::vector<uint8_t> &file, std::vector<uint8_t> &out)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return false;
    image.format = PNG_FORMAT_BGRA;
    // For BGRA this is 1920 × 1080 × 4 = 8,294,400 bytes; row stride 0 below means packed rows.
    out.resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// mgr comes first so the err pointer libjpeg passes back can be cast to JpegFailure.
struct JpegFailure {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Replaces libjpeg's default error exit with a jump back to BareJpeg's setjmp.
void JpegFail(j_common_ptr info) { longjmp(((JpegFailure *)info->err)->jump, 1); }

bool BareJpeg(const std::vector<uint8_t> &file, std::vector<uint8_t> &out)
{
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.mgr);
    failure.mgr.error_exit = JpegFail;
    // Set before jpeg_create_decompress so an error anywhere after lands here and the decompressor
    // is destroyed.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), (unsigned long)file.size());
    jpeg_read_header(&info, TRUE);
    // Set between reading the header and starting the decompressor, where libjpeg takes the output
    // colour space.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    out.resize((size_t)info.output_width * info.output_height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.data() + (size_t)info.output_scanline * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool BareWebp(const std::vector<uint8_t> &file, std::vector<uint8_t> &out)
{
    // Sized from the photo's constants, not read from the file; rows are 1920 × 4 = 7680 bytes
    // apart.
    out.resize((size_t)kPhotoWidth * kPhotoHeight * 4);
    return WebPDecodeBGRAInto(file.data(), file.size(), out.data(), out.size(), kPhotoWidth * 4) != nullptr;
}

// The bare library on the same file, from memory, into a fresh buffer.
void BM_PhotoBareLibrary(benchmark::State &state)
{
    int kind = (int)state.range(0);
    const std::vector<uint8_t> &file = Photos().files[kind];
    TimeEach(state, std::string("library ") + kPhotoNames[kind], [&] {
        // A fresh buffer each call, so allocating the output is inside each timed call.
        std::vector<uint8_t> out;
        // range(0) picks the format in kPhotoNames order: 0 PNG, 1 JPEG, 2 WebP.
        bool ok = kind == 0 ? BarePng(file, out) : kind == 1 ? BareJpeg(file, out) : BareWebp(file, out);
        benchmark::DoNotOptimize(out.data());
        return ok;
    });
}
BENCHMARK(BM_PhotoBareLibrary)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed only when a photo benchmark ran; a name missing from the map is inserted as 0 by
    // operator[] and its row skipped. A ratio above 1 means the engine is slower: 30 ms against 20
    // ms prints 1.50.
    if (!sSeconds.empty()) {
        std::printf("\n%-12s %12s %12s %8s\n", "1920x1080", "engine ms", "library ms", "ratio");
        for (const char *name : kPhotoNames) {
            double ours = sSeconds[std::string("engine ") + name],
                   peer = sSeconds[std::string("library ") + name];
            if (ours > 0 && peer > 0)
                std::printf("%-12s %12.2f %12.2f %8.2f\n", name, ours * 1e3, peer * 1e3, ours / peer);
        }
    }
    return 0;
}
