// Window movies beside a bare FFmpeg loop in the same program:
// - a 10 s 1280x720 MPEG-2 program stream decoded and converted to BGRA by
//   the player's decoder (the library of ours, through its own I/O);
// - the same for a 10 s 640x480 H.264 MP4;
// beside a bare libavformat/libavcodec/libswscale loop that demuxes, decodes
// and converts every picture of the same file to BGRA. Items are pictures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "media/movie/movie_decoder.h"
#include "platform/fs.h"
#include "tools/ktmov/movie_writer.h"

namespace {

// The movie of a kind, written once per process.
const std::string &MovieFile(KtMovieKind kind)
{
    // One path per movie kind, kept for the life of the process. An empty entry means the movie
    // has not been written yet, or writing it failed and was cleared, so a later call tries again.
    static std::string paths[5];
    std::string &path = paths[kind];
    if (!path.empty())
        return path;
    KtMovieDesc d;
    d.kind = kind;
    // MPEG-2 gets 1280x720 at 8,000,000 bit/s and every other kind gets 640x480 at 2,000,000
    // bit/s. 250 frames at 25 fps make the 10 s movie, so each iteration yields up to 250
    // pictures.
    d.width = kind == KT_MOVIE_MPEG2 ? 1280 : 640;
    d.height = kind == KT_MOVIE_MPEG2 ? 720 : 480;
    d.fps = 25;
    d.frames = 250;
    d.bitrate = kind == KT_MOVIE_MPEG2 ? 8000000 : 2000000;
    // The process id in the name keeps two benchmark processes from writing the same file. main
    // unlinks the file after the run.
    path = "/tmp/kotave-bench-movie-" + std::to_string(getpid()) + (kind == KT_MOVIE_MPEG2 ? ".mpg" : ".mp4");
    std::string why;
    if (KtWriteMovie(path.c_str(), d, &why) != 0) {
        fprintf(stderr, "bench_movie: %s\n", why.c_str());
        path.clear();
    }
    return path;
}

// Read callback handed to the decoder: opaque is the PlatFile. Any negative result from
// PlatFileRead becomes -1, so a read error never reaches the decoder as a byte count.
int FileRead(void *opaque, uint8_t *buf, int size)
{
    int64_t n = PlatFileRead((PlatFile *)opaque, buf, (size_t)size);
    return n < 0 ? -1 : (int)n;
}

// Seek callback: offset and whence go to PlatFileSeek unchanged.
int64_t FileSeek(void *opaque, int64_t offset, int whence)
{
    return PlatFileSeek((PlatFile *)opaque, offset, whence);
}

void Player(benchmark::State &state, KtMovieKind kind)
{
    const std::string &path = MovieFile(kind);
    // The library is looked up once, before the timed loop, so only opening, decoding and closing
    // the movie are timed.
    const MovieDecoderApi *api = MovieDecoderOpenLibrary();
    if (path.empty() || !api) {
        state.SkipWithError("no movie or no decoder library");
        return;
    }
    int64_t pictures = 0;
    // Every iteration opens the file and a decoder afresh and decodes the whole movie, so opening
    // and closing are timed here just as they are in Bare.
    for (auto _ : state) {
        PlatFile *f = nullptr;
        if (PlatFileOpen(path.c_str(), PLAT_OPEN_READ, &f) != 0) {
            state.SkipWithError("cannot open the movie");
            return;
        }
        // The decoder reads only through FileRead and FileSeek, with f as their opaque, and is
        // given the file's size up front.
        MovieIo io = {f, FileRead, FileSeek, PlatFileSize(f)};
        MovieDecoder *dec = nullptr;
        if (api->open(&io, &dec) != 0) {
            PlatFileClose(f);
            state.SkipWithError("the decoder refused the movie");
            return;
        }
        MovieUnit u;
        // Units are pulled until next fails or reports the end. Units that are not pictures are
        // read and dropped, and only a picture whose conversion returns 0 counts as an item.
        while (api->next(dec, 0, &u) == 0 && u.kind != MOVIE_UNIT_END) {
            MoviePicture p;
            if (u.kind == MOVIE_UNIT_PICTURE && api->picture(dec, &p) == 0) {
                // Touching the first BGRA byte through DoNotOptimize keeps the conversion from
                // being treated as unused work.
                benchmark::DoNotOptimize(p.bgra[0]);
                pictures++;
            }
        }
        // The decoder is closed before the file it reads through.
        api->close(dec);
        PlatFileClose(f);
    }
    // Items are the pictures of all iterations, so the reported rate is pictures per second.
    state.SetItemsProcessed(pictures);
}

// The bare loop: the best video stream only, every picture to BGRA.
void Bare(benchmark::State &state, KtMovieKind kind)
{
    const std::string &path = MovieFile(kind);
    if (path.empty()) {
        state.SkipWithError("no movie");
        return;
    }
    int64_t pictures = 0;
    for (auto _ : state) {
        AVFormatContext *fmt = nullptr;
        if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(fmt, nullptr) < 0) {
            state.SkipWithError("cannot open the movie");
            return;
        }
        // Only the best video stream's packets reach the decoder; every other packet is just
        // unreferenced below.
        int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec *codec = avcodec_find_decoder(fmt->streams[v]->codecpar->codec_id);
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, fmt->streams[v]->codecpar);
        avcodec_open2(ctx, codec, nullptr);
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        SwsContext *sws = nullptr;
        uint8_t *bgra = nullptr;
        int stride = 0;
        // Pulls every frame the decoder has ready. sws_getCachedContext reuses the scaler while
        // size and format stay the same. The BGRA buffer is allocated once, from the first frame's
        // size.
        auto drain = [&]() {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                sws = sws_getCachedContext(sws, frame->width, frame->height, (AVPixelFormat)frame->format,
                                           frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                           nullptr, nullptr, nullptr);
                if (!bgra) {
                    // Rows are padded to a multiple of 64 bytes. For example, 640 pixels * 4 =
                    // 2560 bytes and 1280 * 4 = 5120 bytes, both already multiples of 64.
                    stride = FFALIGN(frame->width * 4, 64);
                    bgra = (uint8_t *)av_malloc((size_t)stride * frame->height);
                }
                uint8_t *dst[4] = {bgra};
                int dstStride[4] = {stride};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                benchmark::DoNotOptimize(bgra[0]);
                pictures++;
            }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == v && avcodec_send_packet(ctx, pkt) >= 0)
                drain();
            av_packet_unref(pkt);
        }
        // A null packet puts the decoder into draining mode, so the last drain collects the frames
        // it still held back.
        avcodec_send_packet(ctx, nullptr);
        drain();
        // The BGRA buffer, scaler, frame, packet and codec are freed before the demuxer closes the
        // input.
        av_free(bgra);
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
    }
    state.SetItemsProcessed(pictures);
}

void BM_PlayerMpeg2_720p(benchmark::State &state) { Player(state, KT_MOVIE_MPEG2); }
void BM_BareFfmpegMpeg2_720p(benchmark::State &state) { Bare(state, KT_MOVIE_MPEG2); }
void BM_PlayerH264_480p(benchmark::State &state) { Player(state, KT_MOVIE_H264); }
void BM_BareFfmpegH264_480p(benchmark::State &state) { Bare(state, KT_MOVIE_H264); }

// Each benchmark runs for at least 2 s and reports times in milliseconds.
BENCHMARK(BM_PlayerMpeg2_720p)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareFfmpegMpeg2_720p)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlayerH264_480p)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareFfmpegH264_480p)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The temporary movies are removed. A kind that no benchmark asked for is written by MovieFile
    // here and removed at once.
    for (KtMovieKind k : {KT_MOVIE_MPEG2, KT_MOVIE_H264})
        if (!MovieFile(k).empty())
            unlink(MovieFile(k).c_str());
    return 0;
}
