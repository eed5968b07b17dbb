// Sound hot paths beside their peers:
// - mixing one second of 8, 32 and 128 voices of 16-bit stereo at the device
//   rate, beside SDL_MixAudioFormat adding the same buffers one by one;
// - mixing 32 voices at 22,050 and 48,000 Hz (read with interpolation),
//   beside SDL's audio stream converting each voice to 44,100 Hz and
//   SDL_MixAudioFormat adding it;
// - a half-second Ogg refill four minutes into a five-minute file, with the
//   decoder opened and positioned for the refill and with the decoder the
//   stream holds, beside a plain ov_read loop over the same span;
// - converting a 60-second IMA ADPCM WAVE file through FFmpeg, beside a bare
//   demux-and-decode loop over the same bytes that interleaves by hand;
// - one sound-thread pass (20 ms of clock) over 64 playing Ogg streams (the
//   focus, fades, positions, refills, the device's mixing up to the clock),
//   beside a plain ov_read loop decoding the same 20 ms of each stream, and
//   the device's mixing alone;
// - one pass serving 1,023 posted requests, beside a std::deque of the same
//   requests drained through a switch.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "core/engine_lock.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "media/sound/sound_commands.h"
#include "media/sound/sound_levels.h"
#include "media/sound/sound_stream.h"
#include "media/sound/sound_thread.h"
#include "platform/clock.h"
#include "script/project_settings.h"
#include "media/sound/wave_convert.h"
#include "platform/audio.h"
#include "platform/audio/mixer.h"
#include "platform/headless/headless.h"
#include "media/sound/sound_object.h"
#include "tools/ktsnd/ktsnd_writers.h"

namespace {

const uint32_t kSecond = PLAT_AUDIO_RATE;

std::vector<std::vector<int16_t>> Voices(int count, uint32_t frames)
{
    std::mt19937 rng(7);
    std::vector<std::vector<int16_t>> v((size_t)count, std::vector<int16_t>(frames * 2));
    for (auto &voice : v)
        for (int16_t &s : voice)
            s = (int16_t)((int)(rng() % 8192) - 4096);
    return v;
}

// Our mixer: the voices as playing buffers of the headless device.
struct OurVoices {
    std::vector<PlatSoundBuffer *> buffers;
    OurVoices(int count, uint32_t rate)
    {
        PlatHeadlessReset();
        PlatAudioOpen();
        uint32_t frames = rate;  // one second each
        std::vector<std::vector<int16_t>> data = Voices(count, frames);
        PlatPcmFormat f = {2, 16, rate, 4};
        for (int i = 0; i < count; i++) {
            PlatSoundBuffer *b = nullptr;
            PlatSoundBufferCreate(&f, frames * 4, &b);
            PlatSoundRegion r1, r2;
            PlatSoundBufferLock(b, 0, frames * 4, &r1, &r2);
            std::memcpy(r1.data, data[(size_t)i].data(), r1.bytes);
            PlatSoundBufferUnlock(b, &r1, &r2);
            PlatSoundBufferPlay(b, 1);
            buffers.push_back(b);
        }
    }
    ~OurVoices() { PlatAudioClose(); }
};

void BM_MixOurs(benchmark::State &state)
{
    int count = (int)state.range(0);
    uint32_t rate = (uint32_t)state.range(1);
    OurVoices voices(count, rate);
    std::vector<int16_t> out(kSecond * 2);
    for (auto _ : state) {
        PlatAudioMix(out.data(), kSecond);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_MixSdl(benchmark::State &state)
{
    int count = (int)state.range(0);
    std::vector<std::vector<int16_t>> voices = Voices(count, kSecond);
    std::vector<int16_t> out(kSecond * 2);
    for (auto _ : state) {
        std::memset(out.data(), 0, out.size() * 2);
        for (auto &v : voices)
            SDL_MixAudioFormat((Uint8 *)out.data(), (const Uint8 *)v.data(), AUDIO_S16SYS, kSecond * 4,
                               SDL_MIX_MAXVOLUME);
        benchmark::DoNotOptimize(out.data());
    }
}

// SDL's way to mix another rate: each voice through an audio stream to the
// device rate, then added.
void BM_MixSdlStream(benchmark::State &state)
{
    int count = (int)state.range(0);
    int rate = (int)state.range(1);
    std::vector<std::vector<int16_t>> voices = Voices(count, (uint32_t)rate);
    std::vector<SDL_AudioStream *> streams;
    for (int i = 0; i < count; i++)
        streams.push_back(SDL_NewAudioStream(AUDIO_S16SYS, 2, rate, AUDIO_S16SYS, 2, PLAT_AUDIO_RATE));
    std::vector<int16_t> out(kSecond * 2), converted(kSecond * 2 + 4096);
    for (auto _ : state) {
        std::memset(out.data(), 0, out.size() * 2);
        for (int i = 0; i < count; i++) {
            SDL_AudioStreamPut(streams[(size_t)i], voices[(size_t)i].data(), rate * 4);
            int got = SDL_AudioStreamGet(streams[(size_t)i], converted.data(), kSecond * 4);
            SDL_MixAudioFormat((Uint8 *)out.data(), (const Uint8 *)converted.data(), AUDIO_S16SYS,
                               (Uint32)(got < (int)kSecond * 4 ? got : (int)kSecond * 4), SDL_MIX_MAXVOLUME);
        }
        benchmark::DoNotOptimize(out.data());
    }
    for (SDL_AudioStream *s : streams)
        SDL_FreeAudioStream(s);
}

std::vector<uint8_t> gAdpcm;

const std::vector<uint8_t> &AdpcmFile()
{
    if (gAdpcm.empty()) {
        std::string why;
        gAdpcm = KtWriteEncodedWav(0x11, 2, 44100, KtToneSamples(2, 44100, 60.0, 440.0), &why);
    }
    return gAdpcm;
}

void BM_ConvertOurs(benchmark::State &state)
{
    const std::vector<uint8_t> &file = AdpcmFile();
    for (auto _ : state) {
        ConvertedWave w;
        if (ConvertCompressedWave(file.data(), (uint32_t)file.size(), &w) != 0)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(w.pcm);
        std::free(w.pcm);
    }
}

struct Reader {
    const uint8_t *data;
    int64_t size, pos;
};
int ReadPacketBytes(void *opaque, uint8_t *buf, int want)
{
    Reader *r = (Reader *)opaque;
    int64_t left = r->size - r->pos;
    if (left <= 0)
        return AVERROR_EOF;
    int n = (int)(left < want ? left : want);
    std::memcpy(buf, r->data + r->pos, (size_t)n);
    r->pos += n;
    return n;
}
int64_t SeekBytes(void *opaque, int64_t offset, int whence)
{
    Reader *r = (Reader *)opaque;
    if (whence & AVSEEK_SIZE)
        return r->size;
    r->pos = ((whence & 3) == SEEK_CUR ? r->pos : (whence & 3) == SEEK_END ? r->size : 0) + offset;
    return r->pos;
}

// The peer: the same demuxer and decoder, the planar output interleaved by
// hand into a buffer sized once.
void BM_ConvertBareLoop(benchmark::State &state)
{
    const std::vector<uint8_t> &file = AdpcmFile();
    for (auto _ : state) {
        Reader r = {file.data(), (int64_t)file.size(), 0};
        AVIOContext *io =
            avio_alloc_context((uint8_t *)av_malloc(4096), 4096, 0, &r, ReadPacketBytes, nullptr, SeekBytes);
        AVFormatContext *fmt = avformat_alloc_context();
        fmt->pb = io;
        avformat_open_input(&fmt, nullptr, av_find_input_format("wav"), nullptr);
        const AVCodec *codec = avcodec_find_decoder(fmt->streams[0]->codecpar->codec_id);
        AVCodecContext *dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, fmt->streams[0]->codecpar);
        avcodec_open2(dec, codec, nullptr);
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        std::vector<int16_t> out;
        out.reserve(44100 * 62 * 2);
        while (av_read_frame(fmt, pkt) >= 0) {
            avcodec_send_packet(dec, pkt);
            av_packet_unref(pkt);
            while (avcodec_receive_frame(dec, frame) == 0) {
                const int16_t *l = (const int16_t *)frame->data[0], *rr = (const int16_t *)frame->data[1];
                size_t at = out.size();
                out.resize(at + (size_t)frame->nb_samples * 2);
                for (int i = 0; i < frame->nb_samples; i++) {
                    out[at + (size_t)i * 2] = l[i];
                    out[at + (size_t)i * 2 + 1] = rr[i];
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
}

// ---- Ogg refill --------------------------------------------------------------

const int64_t kRefillAtMs = 240000;
std::vector<uint8_t> gOgg;
SoundObject gOggObject;

const std::vector<uint8_t> &FiveMinuteOgg()
{
    if (gOgg.empty())
        gOgg = KtWriteOggTone(2, 44100, 300.0, 440.0);
    return gOgg;
}

// A stream over the file, positioned four minutes in, on an open device.
SoundObject *OggStream()
{
    SoundObject *o = &gOggObject;
    if (!o->stream.fileData) {
        PlatHeadlessReset();
        PlatAudioOpen();
        gDirectSound = 1;
        const std::vector<uint8_t> &file = FiveMinuteOgg();
        o->stream.fileData = (uint8_t *)std::malloc(file.size());
        std::memcpy(o->stream.fileData, file.data(), file.size());
        o->stream.fileSize = (uint32_t)file.size();
        o->format = 1;
        OpenOggSound(o);
    }
    return o;
}

void PositionStream(SoundObject *o)
{
    o->stream.carryCount = 0;
    o->stream.leadSilence = 0;
    o->loopsLeft = 1;
    SeekSoundStream(o, kRefillAtMs);
}

void BM_RefillOgg(benchmark::State &state)
{
    bool reopen = state.range(0) == 1;
    SoundObject *o = OggStream();
    for (auto _ : state) {
        state.PauseTiming();
        PositionStream(o);
        if (reopen)
            ReleaseOggDecoder(o);  // the refill opens and positions its own
        state.ResumeTiming();
        if (RefillStreamHalf(o) != 0)
            state.SkipWithError("refill failed");
    }
}

void BM_RefillOggPlainRead(benchmark::State &state)
{
    SoundObject *o = OggStream();
    PositionStream(o);
    uint32_t at = o->stream.sourcePos, half = o->stream.bufferSize / 2;
    OggVorbis_File vf;
    o->stream.readPos = 0;
    ov_open_callbacks(o, &vf, nullptr, 0, gOggMemoryCallbacks);
    std::vector<char> out(half + 4096);
    for (auto _ : state) {
        state.PauseTiming();
        ov_pcm_seek(&vf, at);
        state.ResumeTiming();
        uint32_t n = 0;
        int section;
        while (n < half) {
            long got = ov_read(&vf, out.data() + n, 4096, 0, 2, 1, &section);
            if (got <= 0)
                break;
            n += (uint32_t)got;
        }
        benchmark::DoNotOptimize(out.data());
    }
    ov_clear(&vf);
}

// ---- The sound thread's pass -----------------------------------------------------

const int kStreams = 64;
const uint32_t kPassMs = 20;
std::vector<uint8_t> gPassOgg;

const std::vector<uint8_t> &PassOgg()
{
    if (gPassOgg.empty())
        gPassOgg = KtWriteOggTone(2, 44100, 30.0, 440.0);
    return gPassOgg;
}

// A sound tree of 64 sounds playing the same 30-second Ogg looping, loaded
// and started through the ring, on the headless device and the virtual
// clock; the file is a loose file in a temporary folder.
struct PlayingTree {
    std::vector<ObjectNode *> nodes;
    std::string dir, oldCwd;
    PlayingTree()
    {
        char tmpl[] = "/tmp/kotave-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        std::string file = dir + "/tone.ogg";
        FILE *f = std::fopen(file.c_str(), "wb");
        std::fwrite(PassOgg().data(), 1, PassOgg().size(), f);
        std::fclose(f);
        char cwd[4096];
        oldCwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
        if (chdir(dir.c_str()) != 0)
            std::fprintf(stderr, "cannot enter %s\n", dir.c_str());
        PlatClockSetVirtual(1);
        PlatClockSetVirtualNow(1000000);
        PlatHeadlessReset();
        gSoundMode = 1;
        gQuitRequested = 0;
        InitDirectSound();
        gSoundRoot = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
        CreateSoundObject(CreateObjectByPath(gSoundRoot, "S0", 1, 1));
        CreateSoundRequestRing();
        for (int i = 0; i < kStreams; i++) {
            ObjectNode *n = CreateObjectByPath(gSoundRoot, ("S0/s" + std::to_string(i)).c_str(), 0, 1);
            SoundObject *o = CreateSoundObject(n);
            o->format = 1;
            PostSoundRequest(n, kSoundLoad, 0, "tone.ogg");
            PostSoundRequest(n, kSoundPlay, 0, nullptr);
            nodes.push_back(n);
        }
        if (RunSoundPass() != 0 || gSoundRing.readIndex != gSoundRing.writeIndex)
            std::fprintf(stderr, "the streams did not start\n");
        Pass();  // the fades reach their end
    }
    ~PlayingTree()
    {
        gQuitRequested = 1;
        RunSoundPass();
        ReleaseAllSoundStreams();
        FreeSoundRequestRing();
        ReleaseSoundDevice();
        PlatClockSetVirtual(0);
        if (chdir(oldCwd.c_str()) != 0)
            std::fprintf(stderr, "cannot go back to %s\n", oldCwd.c_str());
        std::string rm = dir + "/tone.ogg";
        std::remove(rm.c_str());
        rmdir(dir.c_str());
    }
    static void Pass()
    {
        PlatClockAdvance(kPassMs);
        RunSoundPass();
    }
};

void BM_SoundPass64Ogg(benchmark::State &state)
{
    PlayingTree tree;
    for (auto _ : state)
        PlayingTree::Pass();
    state.SetItemsProcessed(state.iterations());
}

// The device's share of a pass: the mixer brought up to the clock over the
// 64 playing buffers, with nothing else.
void BM_SoundPassMixOnly(benchmark::State &state)
{
    PlayingTree tree;
    PlatSoundBufferInfo info;
    PlatSoundBuffer *any = (PlatSoundBuffer *)((SoundObject *)tree.nodes[0]->payload)->stream.buffer;
    for (auto _ : state) {
        PlatClockAdvance(kPassMs);
        PlatSoundBufferGetInfo(any, &info);  // renders up to now
    }
}

// The peer: 64 decoders over the same file, each decoding the 20 ms a pass
// plays of its stream (looping at the end), by ov_read alone.
void BM_DecodeSpans64Ogg(benchmark::State &state)
{
    const std::vector<uint8_t> &file = PassOgg();
    std::vector<SoundObject> objects((size_t)kStreams);
    std::vector<OggVorbis_File> vf((size_t)kStreams);
    for (int i = 0; i < kStreams; i++) {
        objects[(size_t)i].stream.fileData = (uint8_t *)file.data();
        objects[(size_t)i].stream.fileSize = (uint32_t)file.size();
        ov_open_callbacks(&objects[(size_t)i], &vf[(size_t)i], nullptr, 0, gOggMemoryCallbacks);
    }
    const uint32_t span = 44100 * 4 * kPassMs / 1000;
    std::vector<char> out(span + 4096);
    for (auto _ : state) {
        for (int i = 0; i < kStreams; i++) {
            uint32_t n = 0;
            int section;
            while (n < span) {
                long got = ov_read(&vf[(size_t)i], out.data() + n, (int)std::min<uint32_t>(4096, span - n), 0,
                                   2, 1, &section);
                if (got <= 0) {
                    ov_pcm_seek(&vf[(size_t)i], 0);
                    continue;
                }
                n += (uint32_t)got;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    for (int i = 0; i < kStreams; i++)
        ov_clear(&vf[(size_t)i]);
    state.SetItemsProcessed(state.iterations());
}

// 1,023 requests (the most the ring holds) served in one pass.
void BM_ServeFullRing(benchmark::State &state)
{
    PlayingTree tree;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kSoundRingSlots - 1; i++)
            PostSoundRequest(tree.nodes[(size_t)(i % kStreams)], i % 2 ? kSoundFadeVolume : kSoundSetPan,
                             i % 2 ? 200 : 256, nullptr);
        state.ResumeTiming();
        EngineLockGuard lock;
        RunSoundRequests();
    }
}

struct PlainRequest {
    SoundObject *object;
    int code;
    int32_t argument;
};

// The peer: the same requests in a std::deque, drained through a switch
// that does what the two handlers do.
void BM_ServeDeque(benchmark::State &state)
{
    PlayingTree tree;
    std::deque<PlainRequest> queue;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kSoundRingSlots - 1; i++)
            queue.push_back({(SoundObject *)tree.nodes[(size_t)(i % kStreams)]->payload,
                             i % 2 ? kSoundFadeVolume : kSoundSetPan, i % 2 ? 200 : 256});
        state.ResumeTiming();
        while (!queue.empty()) {
            PlainRequest r = queue.front();
            queue.pop_front();
            if (r.code == kSoundFadeVolume) {
                r.object->previousTarget = r.object->targetVolume;
                r.object->targetVolume = r.argument;
            } else {
                r.object->pan = r.argument;
                ApplyNodePan(r.object, r.argument);
            }
        }
    }
}

}  // namespace

BENCHMARK(BM_SoundPass64Ogg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundPassMixOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeSpans64Ogg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeFullRing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeDeque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefillOgg)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefillOggPlainRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixOurs)
    ->Args({8, 44100})
    ->Args({32, 44100})
    ->Args({128, 44100})
    ->Args({32, 22050})
    ->Args({32, 48000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixSdl)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixSdlStream)->Args({32, 22050})->Args({32, 48000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertBareLoop)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
