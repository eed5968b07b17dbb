// Compressed WAVE files through FFmpeg: its encoders and WAVE muxer write
// them, and its demuxer and decoders read them back as the reference the
// engine's conversion is checked against.
#include "tools/ktsnd/ktsnd_writers.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Writes compressed WAVE files through FFmpeg and decodes them back. KtWriteEncodedWav picks an
// encoder by tag, feeds it frames built by FillFrame, and passes packets from Drain to the WAVE
// muxer, which writes into a MemoryFile through WriteMemory and SeekMemory. KtDecodeWithFfmpeg
// reads through a temporary file, the first stream's decoder and libswresample into interleaved
// 16-bit samples. Both release every FFmpeg object on one shared exit path.
struct Encoder {
    int tag;
    const char *name;
    int bitRate;  // 0: the encoder's default
};
// A bit rate of 0 keeps the encoder's default; g723_1 and libmp3lame get 6,300 and 64,000.
const Encoder kEncoders[] = {
    {2, "adpcm_ms", 0},  {0x11, "adpcm_ima_wav", 0}, {6, "pcm_alaw", 0},     {7, "pcm_mulaw", 0},
    {3, "pcm_f32le", 0}, {0x31, "libgsm_ms", 0},     {0x42, "g723_1", 6300}, {0x55, "libmp3lame", 64000},
};

// A growable file in memory that the muxer can seek in.
struct MemoryFile {
    // Writes at pos overwrite and writes past the end grow, so the muxer can seek back and rewrite
    // earlier bytes.
    std::vector<uint8_t> bytes;
    int64_t pos = 0;
};

int WriteMemory(void *opaque, uint8_t *buf, int size)
{
    MemoryFile *m = (MemoryFile *)opaque;
    // If a seek left pos past the end, resize zero-fills the gap.
    if (m->bytes.size() < (size_t)(m->pos + size))
        m->bytes.resize((size_t)(m->pos + size));
    std::memcpy(m->bytes.data() + m->pos, buf, (size_t)size);
    m->pos += size;
    return size;
}

// AVSEEK_SIZE only asks the size. A negative target returns -1 and keeps pos; a target past the
// end is allowed.
int64_t SeekMemory(void *opaque, int64_t offset, int whence)
{
    MemoryFile *m = (MemoryFile *)opaque;
    if (whence == AVSEEK_SIZE)
        return (int64_t)m->bytes.size();
    int64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? (int64_t)m->bytes.size() : 0;
    if (base + offset < 0)
        return -1;
    m->pos = base + offset;
    return m->pos;
}

// One frame's samples from interleaved 16-bit input, in the encoder's format.
void FillFrame(AVFrame *frame, const int16_t *in, int count, int channels)
{
    for (int i = 0; i < frame->nb_samples; i++)
        for (int c = 0; c < channels; c++) {
            // Positions at or past count become silence, padding a fixed-size last frame.
            int16_t v = i < count ? in[i * channels + c] : 0;
            switch (frame->format) {
            case AV_SAMPLE_FMT_S16: ((int16_t *)frame->data[0])[i * channels + c] = v; break;
            case AV_SAMPLE_FMT_S16P: ((int16_t *)frame->data[c])[i] = v; break;
            // Moves the sample to the top 16 bits: 1 becomes 65,536.
            case AV_SAMPLE_FMT_S32P: ((int32_t *)frame->data[c])[i] = v * 65536; break;
            // -32768 gives -1.0 and 32767 about 0.99997.
            case AV_SAMPLE_FMT_FLT: ((float *)frame->data[0])[i * channels + c] = v / 32768.0f; break;
            case AV_SAMPLE_FMT_FLTP: ((float *)frame->data[c])[i] = v / 32768.0f; break;
            default: break;
            }
        }
}

// Rescales from the encoder's 1/rate time base to the stream's. EAGAIN and EOF mean nothing more
// is ready, so they count as success.
int Drain(AVCodecContext *enc, AVFormatContext *out, AVStream *st, AVPacket *pkt)
{
    int r;
    while ((r = avcodec_receive_packet(enc, pkt)) == 0) {
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        if (av_interleaved_write_frame(out, pkt) < 0)
            return -1;
    }
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : -1;
}

}  // namespace

const char *KtEncoderForTag(int tag)
{
    for (const Encoder &e : kEncoders)
        if (e.tag == tag)
            return e.name;
    return nullptr;
}

// why stays empty only on success; each failure jumps to done for the same cleanup and returns
// empty. error may be null.
std::vector<uint8_t> KtWriteEncodedWav(int tag, int channels, int rate, const std::vector<int16_t> &samples,
                                       std::string *error)
{
    const Encoder *which = nullptr;
    for (const Encoder &e : kEncoders)
        if (e.tag == tag)
            which = &e;
    std::string why;
    MemoryFile file;
    const AVCodec *codec = which ? avcodec_find_encoder_by_name(which->name) : nullptr;
    AVCodecContext *enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFormatContext *out = nullptr;
    AVIOContext *io = nullptr;
    AVFrame *frame = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    AVStream *st = nullptr;
    int frames = channels > 0 ? (int)(samples.size() / (size_t)channels) : 0;
    int step;
    if (!enc) {
        why = "no encoder for this tag";
        goto done;
    }
    // The encoder's first listed sample format, or 16-bit interleaved when none is listed.
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    enc->sample_rate = rate;
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->time_base = AVRational{1, rate};
    // Bit-exact flags here and on the muxer make identical input give identical bytes.
    enc->flags |= AV_CODEC_FLAG_BITEXACT;
    if (which->bitRate)
        enc->bit_rate = which->bitRate;
    if (avcodec_open2(enc, codec, nullptr) < 0) {
        why = "the encoder refuses this format";
        goto done;
    }
    if (avformat_alloc_output_context2(&out, nullptr, "wav", nullptr) < 0) {
        why = "no WAVE muxer";
        goto done;
    }
    out->flags |= AVFMT_FLAG_BITEXACT;
    // The buffer is freed at done through io->buffer, since the context may replace it and
    // avio_context_free leaves it.
    io = avio_alloc_context((unsigned char *)av_malloc(4096), 4096, 1, &file, nullptr, WriteMemory,
                            SeekMemory);
    out->pb = io;
    st = avformat_new_stream(out, nullptr);
    st->time_base = AVRational{1, rate};
    avcodec_parameters_from_context(st->codecpar, enc);
    if (avformat_write_header(out, nullptr) < 0) {
        why = "the muxer refuses the header";
        goto done;
    }
    // With frame size 1,000 and 2,500 frames, chunks are 1,000, 1,000 and 500, the last padded to
    // 1,000 unless the encoder takes variable frames.
    step = enc->frame_size > 0 ? enc->frame_size : 1024;
    for (int at = 0; at < frames; at += step) {
        int count = frames - at < step ? frames - at : step;
        // A fixed frame size is padded with silence at the end.
        bool variable = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc->frame_size == 0;
        // Drops the previous buffers so av_frame_get_buffer gives fresh ones.
        av_frame_unref(frame);
        frame->nb_samples = variable ? count : step;
        frame->format = enc->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0) {
            why = "no memory";
            goto done;
        }
        FillFrame(frame, samples.data() + (size_t)at * channels, count, channels);
        // pts counts samples, matching the 1/rate time base.
        frame->pts = at;
        if (avcodec_send_frame(enc, frame) < 0 || Drain(enc, out, st, pkt) < 0) {
            why = "encoding failed";
            goto done;
        }
    }
    // A null frame flushes the encoder before the trailer finishes the file.
    if (avcodec_send_frame(enc, nullptr) < 0 || Drain(enc, out, st, pkt) < 0 || av_write_trailer(out) < 0)
        why = "finishing the file failed";
done:
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (out) {
        // Detached because the custom I/O context was freed above.
        out->pb = nullptr;
        avformat_free_context(out);
    }
    avcodec_free_context(&enc);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    if (error)
        *error = why;
    if (!why.empty())
        return {};
    return file.bytes;
}

// Returns 0 with all outputs set, or -1, possibly with partial samples.
int KtDecodeWithFfmpeg(const std::vector<uint8_t> &bytes, std::vector<int16_t> *samples, int *channels,
                       int *rate)
{
    // Read from a file of its own, as a player would.
    char path[] = "/tmp/ktsnd-decode-XXXXXX";
    // The temporary file is removed at done whatever the outcome.
    int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    FILE *f = fdopen(fd, "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    AVFormatContext *in = nullptr;
    AVCodecContext *dec = nullptr;
    SwrContext *swr = nullptr;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int result = -1;
    const AVCodec *codec = nullptr;
    AVStream *st;
    if (avformat_open_input(&in, path, nullptr, nullptr) < 0 || avformat_find_stream_info(in, nullptr) < 0)
        goto done;
    st = in->streams[0];
    codec = avcodec_find_decoder(st->codecpar->codec_id);
    dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!dec || avcodec_parameters_to_context(dec, st->codecpar) < 0 ||
        avcodec_open2(dec, codec, nullptr) < 0)
        goto done;
    *channels = dec->ch_layout.nb_channels;
    *rate = dec->sample_rate;
    samples->clear();
    while (true) {
        int r = av_read_frame(in, pkt);
        // A failed read, including end of file, sends a null packet so the decoder flushes.
        r = avcodec_send_packet(dec, r < 0 ? nullptr : pkt);
        av_packet_unref(pkt);
        bool ended = false;
        while (true) {
            int got = avcodec_receive_frame(dec, frame);
            if (got == AVERROR_EOF)
                ended = true;
            if (got < 0)
                break;
            // Built from the first frame: only the sample format changes, to 16-bit interleaved.
            if (!swr) {
                if (swr_alloc_set_opts2(&swr, &frame->ch_layout, AV_SAMPLE_FMT_S16, frame->sample_rate,
                                        &frame->ch_layout, (AVSampleFormat)frame->format, frame->sample_rate,
                                        0, nullptr) < 0 ||
                    swr_init(swr) < 0)
                    goto done;
            }
            size_t at = samples->size();
            samples->resize(at + (size_t)frame->nb_samples * *channels);
            uint8_t *dst = (uint8_t *)(samples->data() + at);
            int n = swr_convert(swr, &dst, frame->nb_samples, (const uint8_t **)frame->extended_data,
                                frame->nb_samples);
            if (n < 0)
                goto done;
            // Shrinks to the samples swr_convert actually produced.
            samples->resize(at + (size_t)n * *channels);
        }
        if (ended || r == AVERROR_EOF)
            break;
    }
    result = 0;
done:
    swr_free(&swr);
    avcodec_free_context(&dec);
    avformat_close_input(&in);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    remove(path);
    return result;
}
