// The mix: every playing buffer is read at its own rate, scaled by its left
// and right gains and summed in 32 bits; the sums are saturated to 16-bit
// stereo. A buffer at the device rate is copied sample by sample (a unity
// gain gives its samples unchanged); any other rate is read with linear
// interpolation between neighbouring frames.
#include "platform/audio/mixer.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

namespace {

const uint64_t kUnitStep = 1ull << 32;
const uint32_t kBlockFrames = 1024;  // frames summed at a time

inline int32_t SampleAt(const PlatSoundBuffer *b, uint32_t frame, int channel)
{
    uint32_t at = frame * b->format.blockAlign;
    if (b->format.bits == 16) {
        const uint8_t *p = b->data + at + channel * 2;
        return (int16_t)(p[0] | (p[1] << 8));
    }
    return ((int32_t)b->data[at + channel] - 128) * 256;
}

// (s x g) >> 16 for 16-bit samples and a 16.16 gain of 0..65536, eight lanes
// at a time: the gain is split into its signed 16-bit form (g - 65536 when
// g >= 32768) and the sample itself added back for those lanes. The result
// always fits in 16 bits, so the 16-bit sum cannot wrap.
inline __m128i ScaleLanes(__m128i s, __m128i gainLow, __m128i gainHighMask)
{
    return _mm_add_epi16(_mm_mulhi_epi16(s, gainLow), _mm_and_si128(s, gainHighMask));
}

inline void AddWidened(int32_t *acc, __m128i v)
{
    __m128i sign = _mm_srai_epi16(v, 15);
    __m128i lo = _mm_unpacklo_epi16(v, sign);
    __m128i hi = _mm_unpackhi_epi16(v, sign);
    __m128i *a = (__m128i *)acc;
    _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), lo));
    _mm_storeu_si128(a + 1, _mm_add_epi32(_mm_loadu_si128(a + 1), hi));
}

inline int16_t GainLow(int32_t g) { return (int16_t)(g >= 32768 ? g - 65536 : g); }
inline int16_t GainMask(int32_t g) { return (int16_t)(g >= 32768 ? -1 : 0); }

// A run of `frames` 16-bit frames at the device rate.
void MixRun16(const uint8_t *src, int channels, uint32_t frames, int32_t gl, int32_t gr, int32_t *acc)
{
    const int16_t *s = (const int16_t *)src;
    uint32_t i = 0;
    if (channels == 2) {
        const __m128i low = _mm_setr_epi16(GainLow(gl), GainLow(gr), GainLow(gl), GainLow(gr), GainLow(gl),
                                           GainLow(gr), GainLow(gl), GainLow(gr));
        const __m128i mask = _mm_setr_epi16(GainMask(gl), GainMask(gr), GainMask(gl), GainMask(gr),
                                            GainMask(gl), GainMask(gr), GainMask(gl), GainMask(gr));
        for (; i + 4 <= frames; i += 4) {
            __m128i v = _mm_loadu_si128((const __m128i *)(s + i * 2));
            AddWidened(acc + i * 2, ScaleLanes(v, low, mask));
        }
        for (; i < frames; i++) {
            acc[i * 2] += (s[i * 2] * gl) >> 16;
            acc[i * 2 + 1] += (s[i * 2 + 1] * gr) >> 16;
        }
        return;
    }
    const __m128i low = _mm_setr_epi16(GainLow(gl), GainLow(gr), GainLow(gl), GainLow(gr), GainLow(gl),
                                       GainLow(gr), GainLow(gl), GainLow(gr));
    const __m128i mask = _mm_setr_epi16(GainMask(gl), GainMask(gr), GainMask(gl), GainMask(gr), GainMask(gl),
                                        GainMask(gr), GainMask(gl), GainMask(gr));
    for (; i + 8 <= frames; i += 8) {
        __m128i v = _mm_loadu_si128((const __m128i *)(s + i));
        AddWidened(acc + i * 2, ScaleLanes(_mm_unpacklo_epi16(v, v), low, mask));
        AddWidened(acc + i * 2 + 8, ScaleLanes(_mm_unpackhi_epi16(v, v), low, mask));
    }
    for (; i < frames; i++) {
        acc[i * 2] += (s[i] * gl) >> 16;
        acc[i * 2 + 1] += (s[i] * gr) >> 16;
    }
}

// Ends a buffer played once: it stops with its cursor back at 0.
void EndOnce(PlatSoundBuffer *b)
{
    b->playing = 0;
    b->pos = 0;
}

// The same-rate path: whole frames, no fraction.
void MixSameRate(PlatSoundBuffer *b, int32_t *acc, uint32_t frames)
{
    const int channels = b->format.channels;
    while (frames && b->playing) {
        uint32_t at = (uint32_t)(b->pos >> 32);
        uint32_t run = std::min(frames, b->frames - at);
        if (b->format.bits == 16) {
            MixRun16(b->data + at * b->format.blockAlign, channels, run, b->gainLeft, b->gainRight, acc);
        } else {
            for (uint32_t i = 0; i < run; i++) {
                int32_t l = SampleAt(b, at + i, 0);
                int32_t r = channels == 2 ? SampleAt(b, at + i, 1) : l;
                acc[i * 2] += (l * b->gainLeft) >> 16;
                acc[i * 2 + 1] += (r * b->gainRight) >> 16;
            }
        }
        acc += run * 2;
        frames -= run;
        at += run;
        if (at >= b->frames) {
            if (!b->looping) {
                EndOnce(b);
                return;
            }
            at = 0;
        }
        b->pos = (uint64_t)at << 32;
    }
}

// The interpolating path, frame by frame.
void MixResampled(PlatSoundBuffer *b, int32_t *acc, uint32_t frames)
{
    const int channels = b->format.channels;
    const uint64_t end = (uint64_t)b->frames << 32;
    for (uint32_t i = 0; i < frames; i++) {
        uint32_t at = (uint32_t)(b->pos >> 32);
        uint32_t next = at + 1;
        if (next >= b->frames)
            next = b->looping ? 0 : at;
        int64_t frac = (int64_t)(b->pos & 0xFFFFFFFFu);
        int32_t l0 = SampleAt(b, at, 0), l1 = SampleAt(b, next, 0);
        int32_t l = l0 + (int32_t)(((int64_t)(l1 - l0) * frac) >> 32);
        int32_t r = l;
        if (channels == 2) {
            int32_t r0 = SampleAt(b, at, 1), r1 = SampleAt(b, next, 1);
            r = r0 + (int32_t)(((int64_t)(r1 - r0) * frac) >> 32);
        }
        acc[i * 2] += (l * b->gainLeft) >> 16;
        acc[i * 2 + 1] += (r * b->gainRight) >> 16;
        b->pos += b->step;
        if (b->pos >= end) {
            if (!b->looping) {
                EndOnce(b);
                return;
            }
            b->pos %= end;
        }
    }
}

// Moves a buffer on without reading it.
void Skip(PlatSoundBuffer *b, uint32_t frames)
{
    const uint64_t end = (uint64_t)b->frames << 32;
    unsigned __int128 pos = (unsigned __int128)b->pos + (unsigned __int128)b->step * frames;
    if (pos >= end) {
        if (!b->looping) {
            EndOnce(b);
            return;
        }
        pos %= end;
    }
    b->pos = (uint64_t)pos;
}

void Saturate(const int32_t *acc, int16_t *out, uint32_t frames)
{
    uint32_t n = frames * 2, i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i a = _mm_loadu_si128((const __m128i *)(acc + i));
        __m128i b = _mm_loadu_si128((const __m128i *)(acc + i + 4));
        _mm_storeu_si128((__m128i *)(out + i), _mm_packs_epi32(a, b));
    }
    for (; i < n; i++)
        out[i] = (int16_t)std::clamp(acc[i], -32768, 32767);
}

// Exchanges the bytes of the ahead window between the buffer and its ahead
// area: once to mix from what was fetched, once more to put back what the
// caller has written since.
void SwapAhead(PlatSoundBuffer *b)
{
    uint32_t align = b->format.blockAlign;
    uint32_t first = std::min(b->aheadFrames, b->frames - b->aheadFrame);
    std::swap_ranges(b->ahead, b->ahead + (size_t)first * align, b->data + (size_t)b->aheadFrame * align);
    std::swap_ranges(b->ahead + (size_t)first * align, b->ahead + (size_t)b->aheadFrames * align, b->data);
}

void Render(int16_t *out, uint32_t frames)
{
    if (!out) {
        for (PlatSoundBuffer *b : gAudioMixer.buffers)
            if (b->playing)
                Skip(b, frames);
        return;
    }
    int32_t acc[kBlockFrames * 2];
    while (frames) {
        uint32_t n = std::min(frames, kBlockFrames);
        std::memset(acc, 0, n * 2 * sizeof(int32_t));
        for (PlatSoundBuffer *b : gAudioMixer.buffers) {
            if (!b->playing)
                continue;
            if (b->step == kUnitStep && (b->pos & 0xFFFFFFFFu) == 0)
                MixSameRate(b, acc, n);
            else
                MixResampled(b, acc, n);
        }
        Saturate(acc, out, n);
        out += n * 2;
        frames -= n;
    }
}

}  // namespace

uint32_t PlatAudioLeadFrames(const PlatSoundBuffer *b)
{
    uint64_t reach = (b->pos & 0xFFFFFFFFu) + (uint64_t)gAudioMixer.chunkFrames * b->step;
    uint64_t frames = reach >> 32;
    if ((reach & 0xFFFFFFFFu) != 0 || b->step != kUnitStep)
        frames++;
    return (uint32_t)std::min<uint64_t>(std::min<uint64_t>(frames, b->frames), b->aheadCap);
}

void PlatAudioCommitAhead(PlatSoundBuffer *b)
{
    b->aheadFrame = (uint32_t)(b->pos >> 32);
    b->aheadFrames = b->playing ? PlatAudioLeadFrames(b) : 0;
    uint32_t align = b->format.blockAlign;
    uint32_t first = std::min(b->aheadFrames, b->frames - b->aheadFrame);
    std::memcpy(b->ahead, b->data + (size_t)b->aheadFrame * align, (size_t)first * align);
    std::memcpy(b->ahead + (size_t)first * align, b->data, (size_t)(b->aheadFrames - first) * align);
}

void PlatAudioMixLocked(int16_t *out, uint32_t frames)
{
    // The chunk reads what was fetched ahead; what was written there since
    // goes back afterwards, and the next chunk's frames are fetched.
    for (PlatSoundBuffer *b : gAudioMixer.buffers)
        SwapAhead(b);
    Render(out, frames);
    for (PlatSoundBuffer *b : gAudioMixer.buffers) {
        SwapAhead(b);
        PlatAudioCommitAhead(b);
    }
}

void PlatAudioMix(int16_t *out, uint32_t frames)
{
    std::lock_guard<std::mutex> g(gAudioMixerMutex);
    PlatAudioMixLocked(out, frames);
}
