// Test movies through FFmpeg's encoders and muxers.
#include "tools/ktmov/movie_writer.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace {

// Six levels per channel: 216 colours far apart in every channel.
const int kLevels[6] = {24, 66, 108, 150, 192, 234};

// The FFmpeg short names looked up for one kind: the muxer, the video encoder and the audio
// encoder.
struct Names {
    const char *format, *video, *audio;
};

// Any kind not listed, KT_MOVIE_MPEG1 included, gets an MPEG program stream with MPEG-1 video and
// MP2 sound.
Names NamesOf(KtMovieKind kind)
{
    switch (kind) {
    case KT_MOVIE_MPEG2: return {"vob", "mpeg2video", "mp2"};
    case KT_MOVIE_WMV: return {"asf", "wmv2", "wmav2"};
    case KT_MOVIE_AVI: return {"avi", "mpeg4", "pcm_s16le"};
    case KT_MOVIE_H264: return {"mp4", "libx264", "aac"};
    default: return {"mpeg", "mpeg1video", "mp2"};
    }
}

// Holds every FFmpeg object of one KtWriteMovie call. The destructor releases whatever was made so
// far, so each early return there cleans up. samples counts the audio samples sent to the audio
// encoder so far.
struct Writer {
    AVFormatContext *fmt = nullptr;
    AVCodecContext *venc = nullptr, *aenc = nullptr;
    AVStream *vst = nullptr, *ast = nullptr;
    AVFrame *vframe = nullptr, *aframe = nullptr;
    AVPacket *pkt = nullptr;
    int64_t samples = 0;
    std::string *error;

    ~Writer()
    {
        avcodec_free_context(&venc);
        avcodec_free_context(&aenc);
        av_frame_free(&vframe);
        av_frame_free(&aframe);
        av_packet_free(&pkt);
        // pb is opened by avio_open only for muxers that need a file, so it is closed only in that
        // case and before the context is freed.
        if (fmt) {
            if (!(fmt->oformat->flags & AVFMT_NOFILE))
                avio_closep(&fmt->pb);
            avformat_free_context(fmt);
        }
    }
    // Records the message when an error string was given, and returns -1 so callers can return its
    // result directly.
    int Fail(const char *what)
    {
        if (error)
            *error = what;
        return -1;
    }
    // Sends a frame (nullptr: flush) and writes every packet that comes out.
    int Encode(AVCodecContext *enc, AVStream *st, AVFrame *frame)
    {
        // Sending nullptr puts the encoder into draining. The loop below then runs until
        // AVERROR_EOF.
        if (avcodec_send_frame(enc, frame) < 0)
            return Fail("the encoder refused a frame");
        for (;;) {
            int r = avcodec_receive_packet(enc, pkt);
            // EAGAIN means the encoder needs more input, and EOF means draining is finished; both
            // end this call normally.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return 0;
            if (r < 0)
                return Fail("the encoder failed");
            // Packets carry encoder time-base timestamps. The stream's time base may have been
            // changed by avformat_write_header, so they are rescaled to it.
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            if (av_interleaved_write_frame(fmt, pkt) < 0)
                return Fail("the muxer failed");
        }
    }
};

// Fills the whole frame with one colour, converted by the BT.601 studio-range formulas. For
// example, 0x181818 gives y 37 and u = v = 128. The chroma planes are half the width and half the
// height, as 4:2:0 needs.
void FillPicture(AVFrame *f, uint32_t rgb)
{
    double r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    int y = (int)std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
    int u = (int)std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
    int v = (int)std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
    for (int row = 0; row < f->height; row++)
        memset(f->data[0] + (size_t)row * f->linesize[0], y, (size_t)f->width);
    for (int row = 0; row < f->height / 2; row++) {
        memset(f->data[1] + (size_t)row * f->linesize[1], u, (size_t)f->width / 2);
        memset(f->data[2] + (size_t)row * f->linesize[2], v, (size_t)f->width / 2);
    }
}

// The sample number first + i keeps the sine continuous from one audio frame to the next. Every
// channel gets the same value. Planar formats use one plane per channel at index i; packed formats
// interleave at i * channels + c. Formats other than 16-bit, float or 32-bit are left unwritten.
void FillTone(AVFrame *f, int64_t first, int hz, double amplitude)
{
    AVSampleFormat sf = (AVSampleFormat)f->format;
    bool planar = av_sample_fmt_is_planar(sf);
    int channels = f->ch_layout.nb_channels;
    for (int i = 0; i < f->nb_samples; i++) {
        double s = amplitude * std::sin(2 * M_PI * hz * (double)(first + i) / f->sample_rate);
        for (int c = 0; c < channels; c++) {
            int at = planar ? i : i * channels + c;
            uint8_t *plane = f->data[planar ? c : 0];
            if (sf == AV_SAMPLE_FMT_S16 || sf == AV_SAMPLE_FMT_S16P)
                ((int16_t *)plane)[at] = (int16_t)std::lround(s * 32767);
            else if (sf == AV_SAMPLE_FMT_FLT || sf == AV_SAMPLE_FMT_FLTP)
                ((float *)plane)[at] = (float)s;
            else if (sf == AV_SAMPLE_FMT_S32 || sf == AV_SAMPLE_FMT_S32P)
                ((int32_t *)plane)[at] = (int32_t)std::lround(s * 2147483647.0);
        }
    }
}

}  // namespace

uint32_t KtMovieFrameColour(int frame)
{
    // Frame numbers wrap modulo 216, with negative numbers included, so -1 maps to 215. n % 6
    // picks red, (n / 6) % 6 picks green and n / 36 picks blue. For example, frame 7 gives 66, 66,
    // 24, which is 0x424218.
    int n = ((frame % 216) + 216) % 216;
    return (uint32_t)kLevels[n % 6] << 16 | (uint32_t)kLevels[(n / 6) % 6] << 8 | (uint32_t)kLevels[n / 36];
}

// Returns the n in 0..215 whose colour is nearest by the largest single-channel difference. Levels
// are 42 apart, so a colour within 16 of one level in every channel matches only one n. Anything
// farther gives -1.
int KtMovieFrameOfColour(uint32_t rgb)
{
    int best = -1, bestDistance = 1 << 30;
    for (int n = 0; n < 216; n++) {
        uint32_t c = KtMovieFrameColour(n);
        int d = 0;
        for (int shift = 0; shift < 24; shift += 8)
            d = std::max(d, std::abs((int)((c >> shift) & 255) - (int)((rgb >> shift) & 255)));
        if (d < bestDistance) {
            bestDistance = d;
            best = n;
        }
    }
    return bestDistance <= 16 ? best : -1;
}

// The string is built with an explicit length of 4 so that the leading zero bytes are kept. The
// fifth byte is then appended.
std::string KtMpegHeader(uint8_t fifth) { return std::string("\0\0\1\xBA", 4) + (char)fifth; }

// The steps run in order: create the muxer, set up and open the video encoder, then optionally the
// audio encoder, then open the file, write the header, encode the pictures with their sound, flush
// both encoders and write the trailer.
int KtWriteMovie(const char *path, const KtMovieDesc &desc, std::string *error)
{
    Writer w;
    w.error = error;
    Names names = NamesOf(desc.kind);
    if (avformat_alloc_output_context2(&w.fmt, nullptr, names.format, path) < 0 || !w.fmt)
        return w.Fail("no such muxer");
    const AVCodec *vc = avcodec_find_encoder_by_name(names.video);
    if (!vc)
        return w.Fail("no such video encoder");
    w.vst = avformat_new_stream(w.fmt, nullptr);
    w.venc = avcodec_alloc_context3(vc);
    if (!w.vst || !w.venc)
        return w.Fail("no memory");
    w.venc->width = desc.width;
    w.venc->height = desc.height;
    w.venc->time_base = AVRational{1, desc.fps};
    w.venc->framerate = AVRational{desc.fps, 1};
    w.venc->pix_fmt = AV_PIX_FMT_YUV420P;
    w.venc->gop_size = 12;
    // The default bit rate is width x height x fps / 4. For example, 320 x 240 at 25 fps gives
    // 480000 bits per second.
    w.venc->bit_rate = desc.bitrate > 0 ? desc.bitrate : (int64_t)desc.width * desc.height * desc.fps / 4;
    if (desc.kind == KT_MOVIE_H264)
        av_opt_set(w.venc->priv_data, "preset", "veryfast", 0);
    // This flag must be set before avcodec_open2, so that the encoder puts its headers in
    // extradata for muxers that want them there.
    if (w.fmt->oformat->flags & AVFMT_GLOBALHEADER)
        w.venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.venc, vc, nullptr) < 0 ||
        avcodec_parameters_from_context(w.vst->codecpar, w.venc) < 0)
        return w.Fail("the video encoder does not open");
    w.vst->time_base = w.venc->time_base;

    if (desc.toneHz > 0) {
        const AVCodec *ac = avcodec_find_encoder_by_name(names.audio);
        if (!ac)
            return w.Fail("no such audio encoder");
        w.ast = avformat_new_stream(w.fmt, nullptr);
        w.aenc = avcodec_alloc_context3(ac);
        if (!w.ast || !w.aenc)
            return w.Fail("no memory");
        // The encoder's first supported sample format is used. FillTone writes only the 16-bit,
        // float and 32-bit formats.
        w.aenc->sample_fmt = ac->sample_fmts ? ac->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        w.aenc->sample_rate = 44100;
        w.aenc->bit_rate = 192000;
        av_channel_layout_default(&w.aenc->ch_layout, 2);
        w.aenc->time_base = AVRational{1, 44100};
        if (w.fmt->oformat->flags & AVFMT_GLOBALHEADER)
            w.aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(w.aenc, ac, nullptr) < 0 ||
            avcodec_parameters_from_context(w.ast->codecpar, w.aenc) < 0)
            return w.Fail("the audio encoder does not open");
        w.ast->time_base = w.aenc->time_base;
    }
    // Muxers flagged AVFMT_NOFILE do their own I/O, so no file is opened for them.
    if (!(w.fmt->oformat->flags & AVFMT_NOFILE) && avio_open(&w.fmt->pb, path, AVIO_FLAG_WRITE) < 0)
        return w.Fail("the file cannot be written");
    if (avformat_write_header(w.fmt, nullptr) < 0)
        return w.Fail("the muxer refused the header");

    w.pkt = av_packet_alloc();
    w.vframe = av_frame_alloc();
    if (!w.pkt || !w.vframe)
        return w.Fail("no memory");
    w.vframe->format = w.venc->pix_fmt;
    w.vframe->width = desc.width;
    w.vframe->height = desc.height;
    if (av_frame_get_buffer(w.vframe, 0) < 0)
        return w.Fail("no memory");
    if (w.aenc) {
        w.aframe = av_frame_alloc();
        if (!w.aframe)
            return w.Fail("no memory");
        w.aframe->format = w.aenc->sample_fmt;
        w.aframe->sample_rate = 44100;
        // A frame_size of 0 means the encoder takes any number of samples per frame, so 1024 is
        // used.
        w.aframe->nb_samples = w.aenc->frame_size > 0 ? w.aenc->frame_size : 1024;
        av_channel_layout_copy(&w.aframe->ch_layout, &w.aenc->ch_layout);
        if (av_frame_get_buffer(w.aframe, 0) < 0)
            return w.Fail("no memory");
    }
    // For example, 50 frames at 25 fps give 88200 samples.
    int64_t totalSamples = (int64_t)desc.frames * 44100 / desc.fps;
    for (int n = 0; n < desc.frames; n++) {
        if (av_frame_make_writable(w.vframe) < 0)
            return w.Fail("no memory");
        FillPicture(w.vframe, KtMovieFrameColour(n));
        // The video time base is 1/fps, so the pts is simply the picture number.
        w.vframe->pts = n;
        if (w.Encode(w.venc, w.vst, w.vframe) < 0)
            return -1;
        // The sound up to the end of this picture's time.
        int64_t until = (int64_t)(n + 1) * 44100 / desc.fps;
        // Only whole audio frames are sent, so the sound can run past until, and past
        // totalSamples, by less than one frame. For example, at 25 fps the first picture's until
        // is 1764, so two 1024-sample frames are sent and samples reaches 2048.
        while (w.aenc && w.samples < until && w.samples < totalSamples) {
            if (av_frame_make_writable(w.aframe) < 0)
                return w.Fail("no memory");
            FillTone(w.aframe, w.samples, desc.toneHz, desc.amplitude);
            w.aframe->pts = w.samples;
            if (w.Encode(w.aenc, w.ast, w.aframe) < 0)
                return -1;
            w.samples += w.aframe->nb_samples;
        }
    }
    // Both encoders are flushed so that their delayed packets reach the muxer before the trailer.
    if (w.Encode(w.venc, w.vst, nullptr) < 0 || (w.aenc && w.Encode(w.aenc, w.ast, nullptr) < 0))
        return -1;
    if (av_write_trailer(w.fmt) < 0)
        return w.Fail("the muxer refused the trailer");
    return 0;
}
