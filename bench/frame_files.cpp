// Frame containers and layer saves at 1280 x 720, each beside its library's
// own loop on the same data:
//   - a container frame with alpha decoded into a layer, beside libjpeg
//     decoding the same two JPEGs (colour and grey) into rows;
//   - a layer saved as PNG at level 5 through the PNG companion, beside
//     libpng writing the same rows to a file with its own defaults;
//   - a layer saved as JPEG at quality 90, beside libjpeg's compressor
//     writing the same rows to a file.
// The pictures are a drawing of the demo scene with a little noise, so that
// they compress as real pictures do.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include "core/errors.h"
#include "core/object_tree.h"
#include "graphics/pictures/frame_container.h"
#include "graphics/layer_object.h"
#include "graphics/pictures/layer_save.h"
#include "resources/compression.h"
#include "tools/ktimg/ktimg_writers.h"
#include "tools/ktimg/scene_drawings.h"

namespace {

// Every picture, layer and library loop in this file uses these sizes; at 4 bytes a pixel a
// picture is 1280 × 720 × 4 = 3,686,400 bytes, the count PictureLayer copies.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// main installs this as the error backend's message box, so a failing load or save shows nothing.
void Quiet(const char *, const char *) {}

const std::vector<uint32_t> &Picture()
{
    // Built on the first call and kept for the process, so every benchmark after that works on the
    // same pixels.
    static std::vector<uint32_t> pixels;
    if (pixels.empty()) {
        KtDrawScenePicture("hills", kWidth, kHeight, &pixels);
        uint32_t seed = 12345;
        // Each pixel steps a linear congruential generator once from a fixed seed, so noise and
        // alpha are the same on every run; alpha stays within 128 to 254 (128 + 0..63 + column/20,
        // which is at most 63).
        for (uint32_t &v : pixels) {
            seed = seed * 1103515245u + 12345u;
            // Noise of -8 to 7 is added alike to the three low bytes, each clamped: a byte of 250
            // with noise 7 gives 257 and is stored as 255.
            int n = (int)((seed >> 16) & 15) - 8;
            uint32_t out = 0;
            for (int k = 0; k < 3; k++) {
                int c = (int)((v >> (8 * k)) & 0xFF) + n;
                out |= (uint32_t)(c < 0 ? 0 : c > 255 ? 255 : c) << (8 * k);
            }
            // Alpha: a soft ramp across the picture.
            v = out | (uint32_t)(128 + ((seed >> 8) & 63) + (int)(&v - pixels.data()) % kWidth / 20) << 24;
        }
    }
    return pixels;
}

// A file in TMPDIR, or in /tmp when that is unset or empty, named with the process id so that two
// benchmark processes never write the same file.
std::string Scratch(const char *name)
{
    const char *tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/kotave-bench-" + std::to_string(getpid()) + "-" + name;
}

// A layer node outside any tree, holding the picture.
ObjectNode *PictureLayer()
{
    // Made once and kept for the process; every save and write benchmark reads this one node's
    // pixel copy.
    static ObjectNode *node = nullptr;
    if (!node) {
        node = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
        LayerObject *l = AttachNewLayerObject(node);
        uint8_t *buffer = AllocPixelBuffer(nullptr, "bench", kWidth, kHeight, 0);
        std::memcpy(buffer, Picture().data(), (size_t)kWidth * kHeight * 4);
        AttachCgPixels(l, buffer, kWidth, kHeight);
        l->hasAlpha = 1;
    }
    return node;
}

// ---- frames -----------------------------------------------------------------------------------

const KtContainerFrame &Frame()
{
    // Made on first use from the shared picture; BM_LibjpegTwoJpegs decodes its colour and alpha
    // members as plain JPEGs, so both frame benchmarks work on the same bytes.
    static KtContainerFrame frame = KtMakeContainerFrame(kWidth, kHeight, Picture(), true, 90);
    return frame;
}

void BM_ContainerFrame(benchmark::State &state)
{
    // The container is written once, outside timing; only DecodeContainerFrame runs in the loop.
    KtFrameContainer c;
    c.alphaFlag = 1;
    c.frames.push_back(Frame());
    std::vector<uint8_t> file = KtWriteFrameContainer(c);
    ObjectNode *node = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
    LayerObject *l = AttachNewLayerObject(node);
    // AttachFrameContainer is handed a heap copy of the file, not the vector's storage.
    uint8_t *bytes = (uint8_t *)std::malloc(file.size());
    std::memcpy(bytes, file.data(), file.size());
    AttachFrameContainer(l, bytes, (uint32_t)file.size(), "bench");
    for (auto _ : state) {
        DecodeContainerFrame(node, 0);
        benchmark::DoNotOptimize(l->ownPixels);
    }
    // Checked once, after the timed loop: a layer without a 1280-wide frame marks the run as an
    // error.
    if (l->width != kWidth)
        state.SkipWithError("no frame");
    // Teardown goes container, then layer object, then the node calloc'd above.
    FreeFrameContainer(l);
    ReleaseLayerObject(l);
    std::free(node);
}
BENCHMARK(BM_ContainerFrame)->Unit(benchmark::kMillisecond);

void LibjpegDecode(const std::vector<uint8_t> &file, std::vector<uint8_t> *out)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // Row size follows the stream: a grey JPEG gives one byte a pixel (1280 a row), a colour one
    // three (3840 a row).
    size_t stride = (size_t)cinfo.output_width * cinfo.output_components;
    out->resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->data() + (size_t)cinfo.output_scanline * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

void BM_LibjpegTwoJpegs(benchmark::State &state)
{
    // The vectors outlive the loop, so after the first iteration resize keeps their storage and
    // only decoding is timed.
    std::vector<uint8_t> colour, grey;
    for (auto _ : state) {
        LibjpegDecode(Frame().colour, &colour);
        LibjpegDecode(Frame().alpha, &grey);
        benchmark::DoNotOptimize(colour.data());
        benchmark::DoNotOptimize(grey.data());
    }
}
BENCHMARK(BM_LibjpegTwoJpegs)->Unit(benchmark::kMillisecond);

// ---- PNG --------------------------------------------------------------------------------------

void BM_SaveLayerPng(benchmark::State &state)
{
    std::string path = Scratch("save.png");
    for (auto _ : state) {
        if (SaveLayerPng((const LayerObject *)PictureLayer()->payload, path.c_str(), 5) != 0) {
            state.SkipWithError("save failed");
            break;
        }
    }
    unlink(path.c_str());
}
BENCHMARK(BM_SaveLayerPng)->Unit(benchmark::kMillisecond);

void BM_LibpngWrite(benchmark::State &state)
{
    std::string path = Scratch("libpng.png");
    // Taken before the loop so building the picture is not timed; rows are 1280 × 4 = 5120 bytes
    // apart.
    const uint8_t *pixels = ((const LayerObject *)PictureLayer()->payload)->ownPixels;
    for (auto _ : state) {
        // Opening and closing the file are inside the timed loop, as they are within
        // SaveLayerPng's iterations.
        FILE *f = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng jumps back here on an error; the run is then marked failed and the loop ends.
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
            break;
        }
        png_init_io(png, f);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The layer's bytes lie B, G, R, A in memory; this makes libpng store them as R, G, B, A.
        png_set_bgr(png);
        for (int y = 0; y < kHeight; y++)
            png_write_row(png, pixels + (size_t)y * kWidth * 4);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_LibpngWrite)->Unit(benchmark::kMillisecond);

// ---- JPEG -------------------------------------------------------------------------------------

void BM_SaveLayerJpeg(benchmark::State &state)
{
    std::string path = Scratch("save.jpg");
    for (auto _ : state) {
        if (SaveLayerJpeg((const LayerObject *)PictureLayer()->payload, path.c_str(), 90) != 0) {
            state.SkipWithError("save failed");
            break;
        }
    }
    unlink(path.c_str());
}
BENCHMARK(BM_SaveLayerJpeg)->Unit(benchmark::kMillisecond);

void BM_LibjpegCompress(benchmark::State &state)
{
    std::string path = Scratch("libjpeg.jpg");
    const uint8_t *pixels = ((const LayerObject *)PictureLayer()->payload)->ownPixels;
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "wb");
        jpeg_compress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, f);
        cinfo.image_width = kWidth;
        cinfo.image_height = kHeight;
        cinfo.input_components = 4;
        // libjpeg-turbo's BGRX input takes B, G, R from each four-byte pixel and skips the alpha
        // byte; it must be set before jpeg_set_defaults, which picks its defaults from the input
        // colour space.
        cinfo.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&cinfo);
        // Quality 90 as in BM_SaveLayerJpeg; TRUE keeps the quantization tables within baseline
        // limits.
        jpeg_set_quality(&cinfo, 90, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = (JSAMPROW)(pixels + (size_t)cinfo.next_scanline * kWidth * 4);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(f);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_LibjpegCompress)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    gErrorDialogBackend.messageBox = Quiet;
#ifdef KOTAVE_BUILD_DIR
    // Companion libraries are looked for in the build folder when it is known.
    std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", KOTAVE_BUILD_DIR);
#endif
    // Loaded before any benchmark runs and released after the last one.
    LoadPngDll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreeCompanionLibraries();
    return 0;
}
