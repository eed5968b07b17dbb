// Layer movies beside their peer, on one 10-second 1280x720 Ogg Theora file
// with a moving pattern (written once into a temporary folder):
// - the engine's path: the companion decodes each frame, converts it to
//   blue, green, red, alpha and the player copies it into a layer;
// - libavcodec's Theora decoder (one thread) and libswscale converting each
//   frame to BGRA, the bare library loop over the same file.
// Each iteration is one frame; both start again from the top at the end.
// The colour conversion alone, on one 1280x720 4:2:0 picture: each of the
// companion's kernels beside libswscale's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "companions/theoralib/yuv_to_bgra.h"
#include "core/object_tree.h"
#include "graphics/layer_object.h"
#include "media/movie/layer_movie.h"
#include "resources/compression.h"
#include "tools/ktogv/ogv_writer.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFrames = 300;

// The movie file in a folder of its own, which becomes the current folder
// (the engine reads loose files from there).
const std::string &MovieFolder(void)
{
    static std::string folder;
    if (!folder.empty())
        return folder;
    char templ[] = "/tmp/kotave-bench-movie-XXXXXX";
    if (!mkdtemp(templ))
        std::abort();
    folder = templ;
    KtOgvDesc d;
    d.width = kWidth;
    d.height = kHeight;
    d.frames = kFrames;
    d.textured = true;
    d.quality = 48;
    std::vector<uint8_t> bytes = KtWriteOgv(d);
    std::ofstream(folder + "/movie.ogv", std::ios::binary)
        .write((const char *)bytes.data(), (std::streamsize)bytes.size());
    if (chdir(folder.c_str()) != 0)
        std::abort();
    std::atexit([] {
        std::remove((folder + "/movie.ogv").c_str());
        rmdir(folder.c_str());
    });
    return folder;
}

void BM_LayerMovieFrame(benchmark::State &state)
{
    MovieFolder();
    std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s/companions", KOTAVE_BUILD_DIR);
    ObjectNode *root = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
    LayerObject *rootLayer = (LayerObject *)std::calloc(1, sizeof(LayerObject));
    root->payload = rootLayer;
    gLayerRoot = root;
    ObjectNode *node = CreateObjectByPath(gLayerRoot, "movie", 0, 1);
    LayerObject *layer = AttachNewLayerObject(node);
    AttachCgPixels(layer, AllocPixelBuffer(nullptr, "movie", kWidth, kHeight, 0), kWidth, kHeight);
    if (StartTheoraVideo("movie.ogv") != 0) {
        state.SkipWithError("the movie does not start");
        return;
    }
    gMovie.target = node;
    int32_t frame = 0;
    for (auto _ : state) {
        gMovie.frameIndex = frame;
        benchmark::DoNotOptimize(UpdateTheoraFrame(node));
        frame = frame + 1 < gMovie.frameTotal ? frame + 1 : 0;
    }
    state.SetItemsProcessed(state.iterations());
    CloseTheoraVideo();
}
BENCHMARK(BM_LayerMovieFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_FfmpegTheoraFrame(benchmark::State &state)
{
    std::string path = MovieFolder() + "/movie.ogv";
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(fmt, nullptr) < 0) {
        state.SkipWithError("FFmpeg cannot open the movie");
        return;
    }
    int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec *codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    SwsContext *sws = nullptr;
    std::vector<uint8_t> bgra((size_t)kWidth * kHeight * 4);
    AVPacket *packet = av_packet_alloc();
    AVFrame *picture = av_frame_alloc();
    for (auto _ : state) {
        // One picture: packets until the decoder gives one, from the top again
        // at the end of the file.
        for (;;) {
            if (avcodec_receive_frame(ctx, picture) == 0)
                break;
            if (av_read_frame(fmt, packet) < 0) {
                av_seek_frame(fmt, stream, 0, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(ctx);
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(ctx, packet);
            av_packet_unref(packet);
        }
        sws = sws_getCachedContext(sws, picture->width, picture->height, (AVPixelFormat)picture->format,
                                   kWidth, kHeight, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t *planes[1] = {bgra.data()};
        int strides[1] = {kWidth * 4};
        sws_scale(sws, picture->data, picture->linesize, 0, picture->height, planes, strides);
        benchmark::DoNotOptimize(bgra.data());
    }
    state.SetItemsProcessed(state.iterations());
    sws_freeContext(sws);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
}
BENCHMARK(BM_FfmpegTheoraFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A 4:2:0 picture of the benchmark's size, bytes that vary.
struct Planes420 {
    std::vector<uint8_t> y, u, v;
    Planes420()
        : y((size_t)kWidth * kHeight), u((size_t)kWidth * kHeight / 4), v((size_t)kWidth * kHeight / 4)
    {
        for (size_t i = 0; i < y.size(); i++)
            y[i] = (uint8_t)(i * 7 + (i >> 11));
        for (size_t i = 0; i < u.size(); i++) {
            u[i] = (uint8_t)(i * 3 + (i >> 10));
            v[i] = (uint8_t)(i * 5 + (i >> 9));
        }
    }
};

void BM_TheoraConvertFrame(benchmark::State &state)
{
    YuvRowFn convert = YuvRowKernel((int)state.range(0));
    if (!convert) {
        state.SkipWithError("the processor lacks this kernel");
        return;
    }
    Planes420 p;
    std::vector<uint8_t> bgra((size_t)kWidth * kHeight * 4);
    for (auto _ : state) {
        for (int row = 0; row < kHeight; row++)
            convert(&p.y[(size_t)row * kWidth], &p.u[(size_t)(row / 2) * (kWidth / 2)],
                    &p.v[(size_t)(row / 2) * (kWidth / 2)], 0, 1, kWidth, &bgra[(size_t)row * kWidth * 4]);
        benchmark::DoNotOptimize(bgra.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TheoraConvertFrame)
    ->ArgName("kernel")
    ->Arg(YUV_KERNEL_SCALAR)
    ->Arg(YUV_KERNEL_SSE2)
    ->Arg(YUV_KERNEL_AVX2)
    ->Unit(benchmark::kMillisecond);

void BM_SwscaleConvertFrame(benchmark::State &state)
{
    Planes420 p;
    std::vector<uint8_t> bgra((size_t)kWidth * kHeight * 4);
    SwsContext *sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    const uint8_t *planes[3] = {p.y.data(), p.u.data(), p.v.data()};
    int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
    uint8_t *out[1] = {bgra.data()};
    int outStride[1] = {kWidth * 4};
    for (auto _ : state) {
        sws_scale(sws, planes, strides, 0, kHeight, out, outStride);
        benchmark::DoNotOptimize(bgra.data());
    }
    state.SetItemsProcessed(state.iterations());
    sws_freeContext(sws);
}
BENCHMARK(BM_SwscaleConvertFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
