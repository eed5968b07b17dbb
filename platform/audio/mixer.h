// The software mixer behind platform/audio.h: the buffer records, the device
// state and what the backends call. Only platform/ includes this header.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/audio.h"

struct PlatSoundBuffer {
    PlatPcmFormat format;
    uint32_t bytes;
    uint32_t frames;
    uint8_t *data;     // what the mixer reads
    uint8_t *staging;  // what Lock hands out; copied into data at Unlock
    int locked;
    uint32_t lockOffset, lockBytes;
    uint64_t pos;   // play position in frames, 32.32 fixed point
    uint64_t step;  // frames per output frame, 32.32
    int playing, looping;
    int32_t volume, pan;
    uint32_t frequency;
    int32_t gainLeft, gainRight;  // 16.16: 65536 is unity
    // The frames the next mix chunk reads, copied when the last chunk was
    // mixed (or at Play): like a device that has already fetched them, the
    // mixer plays these even when the caller writes there meanwhile. They
    // lie between the play and the write cursor.
    uint8_t *ahead;
    uint32_t aheadCap;     // frames ahead can hold
    uint32_t aheadFrame;   // first frame it holds
    uint32_t aheadFrames;  // frames it holds; 0 when stopped
};

enum {
    PLAT_AUDIO_FAIL_CREATE = 0,
    PLAT_AUDIO_FAIL_LOCK = 1,
    PLAT_AUDIO_FAIL_POSITION = 2,
    PLAT_AUDIO_FAIL_KINDS = 3,
};

struct AudioMixerState {
    int open;
    uint32_t chunkFrames;                    // frames the backend mixes at a time
    void (*advance)(void);                   // called with the lock held before each buffer call
    void (*stop)(void);                      // the opening backend's close
    std::vector<PlatSoundBuffer *> buffers;  // every buffer alive
    int failNext[PLAT_AUDIO_FAIL_KINDS];     // injected failures still to give
};
extern AudioMixerState gAudioMixer;
// The mixer's lock: taken by every buffer call and by each mix; it is the
// innermost lock of the engine.
extern std::mutex gAudioMixerMutex;

// ---- for the backends -------------------------------------------------------

// A backend's audioOpen calls this once its device runs: the frames it pulls
// at a time, the hook that renders up to the present (nullptr for a backend
// with its own audio thread), and its audioClose.
void PlatAudioDeviceStarted(uint32_t chunkFrames, void (*advance)(void), void (*stop)(void));
// A backend's audioClose calls this after its device has stopped pulling:
// the remaining buffers are freed and the device counts as closed.
void PlatAudioDeviceStopped(void);

// Renders `frames` frames of interleaved 16-bit stereo and moves every
// playing buffer on. PlatAudioMixLocked is the same for a caller that holds
// gAudioMixerMutex; with out nullptr the buffers only move on.
void PlatAudioMix(int16_t *out, uint32_t frames);
void PlatAudioMixLocked(int16_t *out, uint32_t frames);

// Frames the next mix chunk reads from the play position on; copies them
// into the buffer's ahead area (PlatAudioMixLocked does it after each chunk,
// Play when a buffer starts).
uint32_t PlatAudioLeadFrames(const PlatSoundBuffer *b);
void PlatAudioCommitAhead(PlatSoundBuffer *b);

// Makes the next `count` calls of a kind fail with PLAT_ERR (tests, through
// the headless backend).
void PlatAudioFailNext(int kind, int count);

// The 16.16 gain of an attenuation in hundredths of a decibel (<= -10000: 0).
int32_t PlatAudioGainQ16(int32_t mB);
