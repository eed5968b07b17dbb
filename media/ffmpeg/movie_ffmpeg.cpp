// The FFmpeg part of window movies (media/movie/movie_decoder.h): demuxing,
// decoding, pictures to BGRA through libswscale and sound to 16-bit stereo
// at 44,100 Hz through libswresample. Built into "libkotave_ffmpeg.so".
#include "media/movie/movie_decoder.h"

#include <cstring>
#include <deque>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

struct MovieDecoder {
    AVIOContext *avio;
    AVFormatContext *format;
    AVCodecContext *video, *audio;
    int videoStream, audioStream;
    SwsContext *scaler;
    SwrContext *resampler;
    AVPacket *packet;
    AVFrame *frame;        // what the last receive gave
    AVFrame *lastPicture;  // the last picture handed out, kept for `picture`
    int havePicture;
    uint8_t *bgra;  // the converted picture
    size_t bgraSize;
    int16_t *pcm;
    int pcmCapacity;  // frames
    int64_t startMs;  // the container's start time: time 0 of the movie
    int videoDrained, audioDrained;
    int inputDone;              // the demuxer gave its last packet (or broke)
    AVCodecContext *receiving;  // the codec to ask for frames before reading more
    int flushed;                // the codecs were told the input is over
    int ended;
    // Picture packets read past while sound was wanted, in file order.
    std::deque<AVPacket *> held;
    size_t heldBytes;
};

namespace {

// The largest picture a movie may have: a bad header must not ask for gigabytes.
const int kMaxSide = 8192;
// The most picture packets held while the sound is looked for: a file whose
// sound lies further on than this is played with its sound late.
const size_t kHeldBytesMax = 32u << 20;

int ReadPacket(void *opaque, uint8_t *buf, int size)
{
    const MovieIo *io = (const MovieIo *)opaque;
    int n = io->read(io->opaque, buf, size);
    if (n == 0)
        return AVERROR_EOF;
    return n < 0 ? AVERROR(EIO) : n;
}

int64_t SeekInput(void *opaque, int64_t offset, int whence)
{
    const MovieIo *io = (const MovieIo *)opaque;
    if (whence & AVSEEK_SIZE)
        return io->size;
    return io->seek(io->opaque, offset, whence & 3);
}

AVCodecContext *OpenCodec(AVStream *stream)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return nullptr;
    if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

int64_t ToMs(const MovieDecoder *d, int stream, int64_t pts)
{
    if (pts == AV_NOPTS_VALUE)
        return -1;
    return av_rescale_q(pts, d->format->streams[stream]->time_base, AVRational{1, 1000}) - d->startMs;
}

void Close(MovieDecoder *d)
{
    if (!d)
        return;
    for (AVPacket *p : d->held)
        av_packet_free(&p);
    sws_freeContext(d->scaler);
    swr_free(&d->resampler);
    av_packet_free(&d->packet);
    av_frame_free(&d->frame);
    av_frame_free(&d->lastPicture);
    av_free(d->bgra);
    av_free(d->pcm);
    avcodec_free_context(&d->video);
    avcodec_free_context(&d->audio);
    avformat_close_input(&d->format);
    if (d->avio) {
        av_freep(&d->avio->buffer);
        avio_context_free(&d->avio);
    }
    delete d;
}

int Open(const MovieIo *io, MovieDecoder **out)
{
    *out = nullptr;
    if (!io || !io->read || !io->seek)
        return -1;
    av_log_set_level(AV_LOG_QUIET);
    MovieDecoder *d = new (std::nothrow) MovieDecoder();
    if (!d)
        return -1;
    d->videoStream = d->audioStream = -1;
    const int bufferSize = 64 * 1024;
    uint8_t *buffer = (uint8_t *)av_malloc(bufferSize);
    d->format = avformat_alloc_context();
    if (buffer)
        d->avio = avio_alloc_context(buffer, bufferSize, 0, (void *)io, ReadPacket, nullptr, SeekInput);
    if (!d->avio)
        av_free(buffer);
    if (!d->format || !d->avio) {
        Close(d);
        return -1;
    }
    d->format->pb = d->avio;
    d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&d->format, nullptr, nullptr, nullptr) < 0) {
        // The context is freed on failure.
        d->format = nullptr;
        Close(d);
        return -2;
    }
    if (avformat_find_stream_info(d->format, nullptr) < 0) {
        Close(d);
        return -2;
    }
    int v = av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v >= 0) {
        AVCodecParameters *p = d->format->streams[v]->codecpar;
        if (p->width > 0 && p->height > 0 && p->width <= kMaxSide && p->height <= kMaxSide &&
            (d->video = OpenCodec(d->format->streams[v])) != nullptr)
            d->videoStream = v;
    }
    int a = av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (a >= 0 && (d->audio = OpenCodec(d->format->streams[a])) != nullptr)
        d->audioStream = a;
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    d->lastPicture = av_frame_alloc();
    if ((d->videoStream < 0 && d->audioStream < 0) || !d->packet || !d->frame || !d->lastPicture) {
        Close(d);
        return -2;
    }
    d->videoDrained = d->videoStream < 0;
    d->audioDrained = d->audioStream < 0;
    d->startMs = d->format->start_time == AV_NOPTS_VALUE ? 0 : d->format->start_time / 1000;
    *out = d;
    return 0;
}

void Info(const MovieDecoder *d, MovieInfo *out)
{
    memset(out, 0, sizeof *out);
    out->frameMs = 33;
    if (d->videoStream >= 0) {
        out->width = d->video->width;
        out->height = d->video->height;
        AVRational rate = d->format->streams[d->videoStream]->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = d->format->streams[d->videoStream]->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            int64_t ms = av_rescale(1000, rate.den, rate.num);
            out->frameMs = ms < 1 ? 1 : ms > 1000 ? 1000 : (int)ms;
        }
    }
    out->hasSound = d->audioStream >= 0;
    if (d->format->duration != AV_NOPTS_VALUE && d->format->duration > 0)
        out->durationMs = d->format->duration / 1000;
}

int SetUpResampler(MovieDecoder *d, const AVFrame *f)
{
    if (d->resampler)
        return 0;
    AVChannelLayout in = f->ch_layout;
    if (in.order == AV_CHANNEL_ORDER_UNSPEC || in.nb_channels <= 0)
        av_channel_layout_default(&in, f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : 1);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&d->resampler, &stereo, AV_SAMPLE_FMT_S16, 44100, &in, (AVSampleFormat)f->format,
                            f->sample_rate, 0, nullptr) < 0 ||
        swr_init(d->resampler) < 0) {
        swr_free(&d->resampler);
        return -1;
    }
    return 0;
}

// A decoded sound frame as a unit; 1 when it gave one, 0 when it held nothing
// to hear, -1 when it cannot be converted.
int SoundUnit(MovieDecoder *d, MovieUnit *out)
{
    AVFrame *f = d->frame;
    if (f->sample_rate <= 0 || f->nb_samples <= 0)
        return 0;
    if (SetUpResampler(d, f) < 0)
        return -1;
    int want = swr_get_out_samples(d->resampler, f->nb_samples);
    if (want < 0)
        return -1;
    if (want > d->pcmCapacity) {
        av_free(d->pcm);
        d->pcm = (int16_t *)av_malloc((size_t)want * 4);
        d->pcmCapacity = d->pcm ? want : 0;
        if (!d->pcm)
            return -1;
    }
    uint8_t *dst = (uint8_t *)d->pcm;
    int got = swr_convert(d->resampler, &dst, want, (const uint8_t **)f->extended_data, f->nb_samples);
    if (got < 0)
        return -1;
    if (got == 0)
        return 0;
    out->kind = MOVIE_UNIT_SOUND;
    out->timeMs = ToMs(d, d->audioStream, f->best_effort_timestamp);
    out->samples = d->pcm;
    out->frames = (uint32_t)got;
    return 1;
}

// The next packet to decode into d->packet: a held one unless sound is
// wanted and more of the file can be read; 1, or 0 when nothing is left.
// Picture packets met while sound is wanted are held.
int NextPacket(MovieDecoder *d, bool wantSound)
{
    for (;;) {
        bool holdFull = d->heldBytes >= kHeldBytesMax;
        if (!d->held.empty() && (!wantSound || d->inputDone || holdFull)) {
            AVPacket *p = d->held.front();
            d->held.pop_front();
            d->heldBytes -= (size_t)p->size;
            av_packet_move_ref(d->packet, p);
            av_packet_free(&p);
            return 1;
        }
        if (d->inputDone)
            return 0;
        if (av_read_frame(d->format, d->packet) < 0) {
            // The end of the file, or a file that breaks off: what the
            // codecs hold still plays.
            d->inputDone = 1;
            continue;
        }
        if (!wantSound || holdFull || d->packet->stream_index != d->videoStream)
            return 1;
        AVPacket *p = av_packet_alloc();
        if (!p)
            return 1;  // decoded in file order instead
        av_packet_move_ref(p, d->packet);
        d->held.push_back(p);
        d->heldBytes += (size_t)p->size;
    }
}

int Next(MovieDecoder *d, int want, MovieUnit *out)
{
    memset(out, 0, sizeof *out);
    while (!d->ended) {
        // Sound is looked for only while the file can still give some.
        bool wantSound = want == MOVIE_UNIT_SOUND && !d->audioDrained && !d->inputDone;
        if (d->receiving) {
            AVCodecContext *ctx = d->receiving;
            int r = avcodec_receive_frame(ctx, d->frame);
            if (r == 0) {
                if (ctx == d->video) {
                    av_frame_unref(d->lastPicture);
                    av_frame_move_ref(d->lastPicture, d->frame);
                    d->havePicture = 1;
                    out->kind = MOVIE_UNIT_PICTURE;
                    out->timeMs = ToMs(d, d->videoStream, d->lastPicture->best_effort_timestamp);
                    return 0;
                }
                int s = SoundUnit(d, out);
                av_frame_unref(d->frame);
                if (s > 0)
                    return 0;
                if (s < 0)  // sound that cannot be converted is left out
                    d->audioDrained = 1;
                continue;
            }
            if (r != AVERROR(EAGAIN)) {
                // The end of a drained codec, or one that broke: it gives nothing more.
                if (ctx == d->video)
                    d->videoDrained = 1;
                else
                    d->audioDrained = 1;
            }
            d->receiving = nullptr;
        }
        if (!NextPacket(d, wantSound)) {
            if (!d->flushed) {
                d->flushed = 1;
                if (d->video)
                    avcodec_send_packet(d->video, nullptr);
                if (d->audio)
                    avcodec_send_packet(d->audio, nullptr);
            }
            if (!d->videoDrained)
                d->receiving = d->video;
            else if (!d->audioDrained)
                d->receiving = d->audio;
            else
                d->ended = 1;
            continue;
        }
        AVCodecContext *ctx = d->packet->stream_index == d->videoStream ? d->video
            : d->packet->stream_index == d->audioStream                 ? d->audio
                                                                        : nullptr;
        int drained = ctx == d->video ? d->videoDrained : d->audioDrained;
        if (ctx && !drained && avcodec_send_packet(ctx, d->packet) >= 0)
            d->receiving = ctx;
        av_packet_unref(d->packet);
    }
    out->kind = MOVIE_UNIT_END;
    return 0;
}

int Picture(MovieDecoder *d, MoviePicture *out)
{
    memset(out, 0, sizeof *out);
    if (!d->havePicture)
        return -1;
    const AVFrame *f = d->lastPicture;
    if (f->width <= 0 || f->height <= 0 || f->width > kMaxSide || f->height > kMaxSide)
        return -1;
    d->scaler = sws_getCachedContext(d->scaler, f->width, f->height, (AVPixelFormat)f->format, f->width,
                                     f->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!d->scaler)
        return -1;
    int stride = FFALIGN(f->width * 4, 64);
    size_t need = (size_t)stride * (size_t)f->height;
    if (need > d->bgraSize) {
        av_free(d->bgra);
        d->bgra = (uint8_t *)av_malloc(need);
        d->bgraSize = d->bgra ? need : 0;
        if (!d->bgra)
            return -1;
    }
    uint8_t *dst[4] = {d->bgra, nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    if (sws_scale(d->scaler, f->data, f->linesize, 0, f->height, dst, dstStride) != f->height)
        return -1;
    out->bgra = d->bgra;
    out->width = f->width;
    out->height = f->height;
    out->stride = stride;
    return 0;
}

void Destroy(MovieDecoder *d) { Close(d); }

const MovieDecoderApi kApi = {Open, Info, Next, Picture, Destroy};

}  // namespace

extern "C" __attribute__((visibility("default"))) const MovieDecoderApi *KotaveFfmpegMovieDecoder(void)
{
    return &kApi;
}
