// Sound buffers: create and release, lock and unlock, play and stop, cursors
// and levels. Every call runs under the mixer lock after the backend has
// rendered up to the present, so that a change takes effect at the sample
// the device has reached.
#include "platform/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "platform/window.h"

// Shared by every buffer call and the mix; each access goes through gAudioMixerMutex.
AudioMixerState gAudioMixer;
std::mutex gAudioMixerMutex;

namespace {

// Takes the mixer lock and lets the backend catch up with the clock.
struct MixerCall {
    // The guard is a member, so it is locked before the constructor body runs: the backend's
    // advance always runs under the lock, and the lock is held until the calling function returns.
    std::lock_guard<std::mutex> guard{gAudioMixerMutex};
    MixerCall()
    {
        if (gAudioMixer.open && gAudioMixer.advance)
            gAudioMixer.advance();
    }
};

// Test hook: a positive count for a kind makes that many of the next calls of that kind fail, one
// per call.
int TakeFailure(int kind)
{
    if (gAudioMixer.failNext[kind] > 0) {
        gAudioMixer.failNext[kind]--;
        return 1;
    }
    return 0;
}

// A linear search of the live list, so a released or unknown pointer gives false before any caller
// reads through it.
bool IsAlive(const PlatSoundBuffer *b)
{
    return b &&
        std::find(gAudioMixer.buffers.begin(), gAudioMixer.buffers.end(), b) != gAudioMixer.buffers.end();
}

void UpdateGains(PlatSoundBuffer *b)
{
    // A pan to the right lowers the left side and the other way round.
    int32_t left = b->volume - std::max(b->pan, 0);
    int32_t right = b->volume + std::min(b->pan, 0);
    b->gainLeft = PlatAudioGainQ16(left);
    b->gainRight = PlatAudioGainQ16(right);
}

// Volume or pan: a value in its range, then the gains of both sides.
int SetLevel(PlatSoundBuffer *b, int32_t PlatSoundBuffer::*level, int32_t mB, int32_t min, int32_t max)
{
    MixerCall call;
    if (!IsAlive(b) || mB < min || mB > max)
        return PLAT_ERR_ARG;
    b->*level = mB;
    UpdateGains(b);
    return 0;
}

// Step is 32.32 fixed point, source frames per device frame: 44100 Hz gives exactly 1 << 32, 22050
// Hz gives 1 << 31.
void UpdateStep(PlatSoundBuffer *b) { b->step = ((uint64_t)b->frequency << 32) / PLAT_AUDIO_RATE; }

void FreeBuffer(PlatSoundBuffer *b)
{
    std::free(b->data);
    std::free(b->staging);
    std::free(b->ahead);
    std::free(b);
}

}  // namespace

// Example: -2000 mB gives 65536 x 0.1, rounded to 6554; at or below -10000 it is 0, at or above 0
// it is 65536.
int32_t PlatAudioGainQ16(int32_t mB)
{
    if (mB <= PLAT_AUDIO_VOLUME_MIN)
        return 0;
    if (mB >= 0)
        return 65536;
    return (int32_t)std::lround(65536.0 * std::pow(10.0, mB / 2000.0));
}

// An unknown kind is ignored and a negative count is stored as 0.
void PlatAudioFailNext(int kind, int count)
{
    if (kind < 0 || kind >= PLAT_AUDIO_FAIL_KINDS)
        return;
    std::lock_guard<std::mutex> g(gAudioMixerMutex);
    gAudioMixer.failNext[kind] = count < 0 ? 0 : count;
}

int PlatSoundBufferCreate(const PlatPcmFormat *format, uint32_t bytes, PlatSoundBuffer **out)
{
    if (!out)
        return PLAT_ERR_ARG;
    *out = nullptr;
    // Format and size are checked before the lock is taken, so a bad argument never waits on the
    // mixer.
    if (!format || (format->channels != 1 && format->channels != 2) ||
        (format->bits != 8 && format->bits != 16) || format->rate < PLAT_AUDIO_FREQUENCY_MIN ||
        format->rate > PLAT_AUDIO_FREQUENCY_MAX || format->blockAlign != format->channels * format->bits / 8)
        return PLAT_ERR_ARG;
    if (bytes == 0 || bytes % format->blockAlign != 0)
        return PLAT_ERR_ARG;
    MixerCall call;
    if (!gAudioMixer.open || TakeFailure(PLAT_AUDIO_FAIL_CREATE))
        return PLAT_ERR;
    PlatSoundBuffer *b = (PlatSoundBuffer *)KtCalloc(1, sizeof(PlatSoundBuffer));
    if (!b)
        return PLAT_AUDIO_ERR_NOMEMORY;
    // The next chunk reads at most chunk x 200000 / 44100 frames, and one
    // more to interpolate.
    b->aheadCap = std::min<uint32_t>(bytes / format->blockAlign, gAudioMixer.chunkFrames * 5 + 2);
    b->data = (uint8_t *)KtMalloc(bytes);
    b->staging = (uint8_t *)KtMalloc(bytes);
    b->ahead = (uint8_t *)KtMalloc((size_t)b->aheadCap * format->blockAlign);
    // Any failed allocation frees whichever of the three areas did succeed, and the buffer is not
    // registered.
    if (!b->data || !b->staging || !b->ahead) {
        FreeBuffer(b);
        return PLAT_AUDIO_ERR_NOMEMORY;
    }
    // Silence: 0x80 for unsigned 8-bit samples.
    std::memset(b->data, format->bits == 8 ? 0x80 : 0, bytes);
    b->format = *format;
    b->bytes = bytes;
    b->frames = bytes / format->blockAlign;
    b->frequency = format->rate;
    UpdateStep(b);
    UpdateGains(b);
    // Only once it is in the list is the buffer accepted by IsAlive and read by the mix.
    gAudioMixer.buffers.push_back(b);
    *out = b;
    return 0;
}

void PlatSoundBufferRelease(PlatSoundBuffer *buffer)
{
    if (!buffer)
        return;
    MixerCall call;
    auto it = std::find(gAudioMixer.buffers.begin(), gAudioMixer.buffers.end(), buffer);
    // A pointer not in the list, including one already released, is left alone.
    if (it == gAudioMixer.buffers.end())
        return;
    gAudioMixer.buffers.erase(it);
    FreeBuffer(buffer);
}

int PlatSoundBufferLock(PlatSoundBuffer *buffer, uint32_t offset, uint32_t bytes, PlatSoundRegion *first,
                        PlatSoundRegion *second)
{
    if (!first || !second)
        return PLAT_ERR_ARG;
    *first = PlatSoundRegion{};
    *second = PlatSoundRegion{};
    MixerCall call;
    // The range is checked against the whole buffer: offset inside it, 1 to bytes long, and no
    // lock already open.
    if (!IsAlive(buffer) || offset >= buffer->bytes || bytes == 0 || bytes > buffer->bytes || buffer->locked)
        return PLAT_ERR_ARG;
    if (TakeFailure(PLAT_AUDIO_FAIL_LOCK))
        return PLAT_ERR;
    // Example: a 4096-byte buffer locked at 3072 for 2048 bytes gives 1024 bytes at 3072 and 1024
    // more from 0.
    uint32_t n1 = std::min(bytes, buffer->bytes - offset);
    uint32_t n2 = bytes - n1;
    // Staging starts as a copy of the present data, so bytes the caller leaves alone come back
    // unchanged at Unlock.
    std::memcpy(buffer->staging + offset, buffer->data + offset, n1);
    std::memcpy(buffer->staging, buffer->data, n2);
    first->data = buffer->staging + offset;
    first->bytes = n1;
    second->data = n2 ? buffer->staging : nullptr;
    second->bytes = n2;
    buffer->locked = 1;
    buffer->lockOffset = offset;
    buffer->lockBytes = bytes;
    return 0;
}

int PlatSoundBufferUnlock(PlatSoundBuffer *buffer, const PlatSoundRegion *first,
                          const PlatSoundRegion *second)
{
    MixerCall call;
    if (!IsAlive(buffer) || !buffer->locked)
        return PLAT_ERR_ARG;
    // Only what was handed out goes back, at most the bytes the caller says
    // it wrote.
    uint32_t n1 = std::min(buffer->lockBytes, buffer->bytes - buffer->lockOffset);
    uint32_t n2 = buffer->lockBytes - n1;
    // A null region takes back its whole share; a given one takes back at most its stated bytes.
    if (first)
        n1 = std::min(n1, first->bytes);
    if (second)
        n2 = std::min(n2, second->bytes);
    std::memcpy(buffer->data + buffer->lockOffset, buffer->staging + buffer->lockOffset, n1);
    std::memcpy(buffer->data, buffer->staging, n2);
    buffer->locked = 0;
    return 0;
}

int PlatSoundBufferPlay(PlatSoundBuffer *buffer, int looping)
{
    MixerCall call;
    if (!IsAlive(buffer))
        return PLAT_ERR_ARG;
    // Only a stopped buffer gets its ahead window fetched again; Play on a playing buffer changes
    // only looping.
    int starting = !buffer->playing;
    buffer->playing = 1;
    buffer->looping = looping ? 1 : 0;
    if (starting)
        PlatAudioCommitAhead(buffer);
    return 0;
}

int PlatSoundBufferStop(PlatSoundBuffer *buffer)
{
    MixerCall call;
    if (!IsAlive(buffer))
        return PLAT_ERR_ARG;
    buffer->playing = 0;
    // With no ahead window the write cursor equals the play cursor until Play fetches one.
    buffer->aheadFrames = 0;
    return 0;
}

int PlatSoundBufferGetPosition(PlatSoundBuffer *buffer, uint32_t *play, uint32_t *write)
{
    MixerCall call;
    if (!IsAlive(buffer))
        return PLAT_ERR_ARG;
    if (TakeFailure(PLAT_AUDIO_FAIL_POSITION))
        return PLAT_ERR;
    // The upper 32 bits of pos are the frame. Example: frame 100, 4-byte frames, lead 10, 105
    // frames give play 400 and write (110 % 105) x 4 = 20.
    uint32_t frame = (uint32_t)(buffer->pos >> 32);
    uint32_t lead = buffer->playing ? buffer->aheadFrames : 0;
    if (play)
        *play = frame * buffer->format.blockAlign;
    if (write)
        *write = (uint32_t)(((uint64_t)frame + lead) % buffer->frames) * buffer->format.blockAlign;
    return 0;
}

int PlatSoundBufferSetVolume(PlatSoundBuffer *buffer, int32_t mB)
{
    return SetLevel(buffer, &PlatSoundBuffer::volume, mB, PLAT_AUDIO_VOLUME_MIN, PLAT_AUDIO_VOLUME_MAX);
}

int PlatSoundBufferSetPan(PlatSoundBuffer *buffer, int32_t mB)
{
    return SetLevel(buffer, &PlatSoundBuffer::pan, mB, PLAT_AUDIO_PAN_LEFT, PLAT_AUDIO_PAN_RIGHT);
}

int PlatSoundBufferSetFrequency(PlatSoundBuffer *buffer, uint32_t hz)
{
    MixerCall call;
    if (!IsAlive(buffer))
        return PLAT_ERR_ARG;
    // Zero selects the format's own rate, which was checked at creation to lie within the limits.
    if (hz == 0)
        hz = buffer->format.rate;
    if (hz < PLAT_AUDIO_FREQUENCY_MIN || hz > PLAT_AUDIO_FREQUENCY_MAX)
        return PLAT_ERR_ARG;
    buffer->frequency = hz;
    UpdateStep(buffer);
    return 0;
}

int PlatSoundBufferGetInfo(PlatSoundBuffer *buffer, PlatSoundBufferInfo *out)
{
    if (!out)
        return PLAT_ERR_ARG;
    MixerCall call;
    if (!IsAlive(buffer))
        return PLAT_ERR_ARG;
    out->format = buffer->format;
    out->bytes = buffer->bytes;
    out->playing = buffer->playing;
    out->looping = buffer->looping;
    out->volume = buffer->volume;
    out->pan = buffer->pan;
    out->frequency = buffer->frequency;
    return 0;
}
