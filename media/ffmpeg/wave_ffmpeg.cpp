// The FFmpeg part of compressed WAVE, built as "libkotave_ffmpeg.so" beside
// the program and opened by media/sound/wave_convert.cpp on the first compressed
// file: FFmpeg brings a hundred codec libraries with it, which a run that
// never meets such a file should not load at start.
#include "media/sound/wave_convert.h"

#include <cstdlib>
#include <cstring>

#include "core/error_codes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}
namespace {

struct MemoryInput {
    const uint8_t *data;
    int64_t size;
    int64_t pos;
};

// This returns AVERROR_EOF at the end instead of 0. With size 10, pos 8 and want 4096, it copies 2
// bytes.
int ReadInput(void *opaque, uint8_t *buf, int want)
{
    MemoryInput *m = (MemoryInput *)opaque;
    int64_t left = m->size - m->pos;
    if (left <= 0)
        return AVERROR_EOF;
    int n = (int)(left < want ? left : want);
    std::memcpy(buf, m->data + m->pos, (size_t)n);
    m->pos += n;
    return n;
}

int64_t SeekInput(void *opaque, int64_t offset, int whence)
{
    MemoryInput *m = (MemoryInput *)opaque;
    if (whence & AVSEEK_SIZE)
        return m->size;
    // The low two bits of whence pick the origin, and SEEK_SET is the fallback. With size 100,
    // SEEK_END and offset -10, pos becomes 90. A target outside 0..size returns -1 and leaves pos
    // unchanged.
    int64_t base = (whence & 3) == SEEK_CUR ? m->pos : (whence & 3) == SEEK_END ? m->size : 0;
    int64_t to = base + offset;
    if (to < 0 || to > m->size)
        return -1;
    m->pos = to;
    return to;
}

// The converted PCM, grown as frames arrive.
struct PcmOutput {
    uint8_t *bytes = nullptr;
    size_t used = 0, cap = 0;
    // Capacity starts at 64 KiB and doubles: used 60000 plus 10000 more grows 65536 to 131072. The
    // 0xFFFFFFFF cap keeps used within the uint32_t the result reports. On failure the old buffer
    // stays valid.
    int Reserve(size_t more)
    {
        if (used + more <= cap)
            return 0;
        size_t want = cap ? cap : 65536;
        while (want < used + more)
            want *= 2;
        if (want > 0xFFFFFFFFu)
            return -1;
        uint8_t *grown = (uint8_t *)std::realloc(bytes, want);
        if (!grown)
            return -1;
        bytes = grown;
        cap = want;
        return 0;
    }
};

// Owns every FFmpeg object it makes. The destructor frees whatever exists, so the early returns in
// Open need no cleanup of their own.
struct Converter {
    MemoryInput input;
    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    SwrContext *resampler = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    PcmOutput out;
    int channels = 0, rate = 0;
    int badPackets = 0;

    ~Converter()
    {
        swr_free(&resampler);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        if (io) {
            // io->buffer is freed rather than the buffer first allocated, since the I/O context
            // may replace its buffer.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
        std::free(out.bytes);
    }

    int Open(const uint8_t *file, uint32_t size)
    {
        // The input lives in the converter, so the address handed to the I/O context stays valid
        // for its whole life.
        input = MemoryInput{file, size, 0};
        uint8_t *ioBuffer = (uint8_t *)av_malloc(4096);
        if (ioBuffer)
            io = avio_alloc_context(ioBuffer, 4096, 0, &input, ReadInput, nullptr, SeekInput);
        format = avformat_alloc_context();
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        // Without an I/O context the buffer belongs to nothing and is freed here.
        if (!io) {
            av_free(ioBuffer);
            return kErrSoundConvertAlloc;
        }
        if (!format || !packet || !frame)
            return kErrSoundConvertAlloc;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&format, nullptr, av_find_input_format("wav"), nullptr) < 0)
            return kErrSoundNoDecoder;  // the demuxer frees the context on failure
        if (format->nb_streams < 1)
            return kErrSoundNoDecoder;
        // Only the first stream is decoded.
        const AVCodecParameters *par = format->streams[0]->codecpar;
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            return kErrSoundNoDecoder;
        decoder = avcodec_alloc_context3(codec);
        if (!decoder)
            return kErrSoundConvertAlloc;
        if (avcodec_parameters_to_context(decoder, par) < 0 || avcodec_open2(decoder, codec, nullptr) < 0)
            return kErrSoundNoDecoder;
        return 0;
    }

    int Take(const AVFrame *f)
    {
        // The first frame fixes channels and rate. The resampler changes only the sample format,
        // to interleaved signed 16-bit, keeping layout and rate.
        if (!resampler) {
            channels = f->ch_layout.nb_channels;
            rate = f->sample_rate;
            if (channels < 1 || rate < 1)
                return kErrSoundConvertFailed;
            AVChannelLayout layout = f->ch_layout;  // this FFmpeg takes it writable
            if (swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_S16, rate, &layout,
                                    (AVSampleFormat)f->format, rate, 0, nullptr) < 0)
                return kErrSoundConvertAlloc;
            if (swr_init(resampler) < 0)
                return kErrSoundConvertFailed;
        } else if (f->ch_layout.nb_channels != channels || f->sample_rate != rate) {
            return kErrSoundConvertFailed;  // a stream that changes its format midway
        }
        // Output needs samples times channels times 2 bytes: 1152 stereo samples take 4608.
        size_t frameBytes = (size_t)channels * 2;
        if (out.Reserve((size_t)f->nb_samples * frameBytes) != 0)
            return kErrSoundConvertOutput;
        uint8_t *dst = out.bytes + out.used;
        int n =
            swr_convert(resampler, &dst, f->nb_samples, (const uint8_t **)f->extended_data, f->nb_samples);
        if (n < 0)
            return kErrSoundConvertFailed;
        // The conversion writes straight into the buffer's tail, and used grows by the frames
        // actually converted.
        out.used += (size_t)n * frameBytes;
        return 0;
    }

    // Takes every frame the decoder has ready; 1 at the end of the stream.
    int Receive()
    {
        while (true) {
            int r = avcodec_receive_frame(decoder, frame);
            // EAGAIN asks for more input (0). EOF comes only after the flush (1). Undecodable
            // frames are counted and skipped.
            if (r == AVERROR(EAGAIN))
                return 0;
            if (r == AVERROR_EOF)
                return 1;
            if (r == AVERROR_INVALIDDATA) {
                badPackets++;
                continue;
            }
            if (r < 0)
                return kErrSoundConvertFailed;
            r = Take(frame);
            av_frame_unref(frame);
            if (r < 0)
                return r;
        }
    }

    int Run(void)
    {
        while (true) {
            // Any read failure except ENOMEM counts as the end: a null packet is sent, which
            // flushes the decoder.
            int r = av_read_frame(format, packet);
            if (r == AVERROR(ENOMEM))
                return kErrSoundConvertAlloc;
            int sent = avcodec_send_packet(decoder, r < 0 ? nullptr : packet);
            av_packet_unref(packet);
            // A damaged packet is skipped as a player would; a file of which
            // nothing decodes counts as failed (see KotaveFfmpegConvertWave).
            if (sent == AVERROR_INVALIDDATA)
                badPackets++;
            else if (sent < 0 && sent != AVERROR_EOF)
                return kErrSoundConvertFailed;
            // Each packet is followed by draining the decoder, and the loop ends only once
            // draining reports end of stream.
            int got = Receive();
            if (got < 0)
                return got;
            if (got == 1)
                return 0;
        }
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int
KotaveFfmpegConvertWave(const uint8_t *file, uint32_t size, ConvertedWave *out)
{
    std::memset(out, 0, sizeof *out);
    // The static initialiser silences FFmpeg logging once per process.
    static const bool sQuiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)sQuiet;
    Converter c;
    int r = c.Open(file, size);
    if (r == 0)
        r = c.Run();
    if (r != 0)
        return r;
    // A file that had damaged packets and gave no output fails. One with no damage and no output
    // succeeds with empty PCM.
    if (c.badPackets && c.out.used == 0)
        return kErrSoundConvertFailed;
    if (c.channels == 0) {
        // Nothing decoded: the decoder's own layout and rate describe it.
        c.channels = c.decoder->ch_layout.nb_channels;
        c.rate = c.decoder->sample_rate;
    }
    // The buffer passes to the caller, and nulling c.out.bytes keeps the destructor from freeing
    // it.
    out->pcm = c.out.bytes;
    out->bytes = (uint32_t)c.out.used;
    out->channels = (uint16_t)c.channels;
    out->rate = (uint32_t)c.rate;
    c.out.bytes = nullptr;
    return 0;
}
