// Sound output: one device mixing any number of sound buffers, modelled on
// DirectSound's secondary buffers so that the engine's streaming code keeps
// its shape. A buffer holds PCM of 1 or 2 channels at 8 or 16 bits at its own
// rate; it plays once or looping from its play cursor, is written through
// Lock/Unlock in at most two regions (a region that runs past the end wraps
// to the start), and has a volume and a pan in hundredths of a decibel and a
// frequency in Hz.
//
// The mixer (platform/audio/) is shared by both backends: it mixes at 44,100
// Hz in 32-bit sums and saturates to 16-bit stereo. The SDL backend pulls it
// from its audio callback; the headless backend renders it up to the clock's
// "now" whenever it is asked, and can capture the output (KOTAVE_AUDIO).
//
// Threads: every function may be called from any thread. The mixer's own
// lock is always taken last: a caller may hold the engine lock while it
// calls in, and the mixer never calls out to engine code while holding it.
#pragma once
#include <cstdint>

enum { PLAT_AUDIO_RATE = 44100 };

// Results besides 0 and the window.h codes (PLAT_ERR, PLAT_ERR_ARG for an
// invalid argument, PLAT_ERR_UNSUPPORTED when the backend has no sound).
enum {
    PLAT_AUDIO_ERR_NODRIVER = -20,   // no usable sound driver or device
    PLAT_AUDIO_ERR_ALLOCATED = -21,  // the device is in use by another program
    PLAT_AUDIO_ERR_NOMEMORY = -22,
};

// Volume and pan limits (hundredths of a decibel): -10000 is silence.
enum {
    PLAT_AUDIO_VOLUME_MIN = -10000,
    PLAT_AUDIO_VOLUME_MAX = 0,
    PLAT_AUDIO_PAN_LEFT = -10000,
    PLAT_AUDIO_PAN_RIGHT = 10000,
};
// Frequency limits in Hz; 0 given to SetFrequency means the buffer's own rate.
enum { PLAT_AUDIO_FREQUENCY_MIN = 100, PLAT_AUDIO_FREQUENCY_MAX = 200000 };

struct PlatPcmFormat {
    uint16_t channels;    // 1 or 2
    uint16_t bits;        // 8 (unsigned) or 16 (signed little-endian)
    uint32_t rate;        // samples per second, 100..200000
    uint16_t blockAlign;  // channels x bits / 8
};

struct PlatSoundRegion {
    uint8_t *data;
    uint32_t bytes;
};

struct PlatSoundBuffer;

// A sound device of the system as the backend sees it: its name and the
// format it prefers (every format is converted to it, so it is the best the
// device plays or records without loss).
struct PlatAudioDeviceInfo {
    char name[128];  // UTF-8
    int rate;        // Hz
    int channels;    // 1 or 2 (more counts as 2)
    int bits;        // 8 or 16 (more counts as 16)
};
// The output (capture 0) or input (capture 1) devices: a count (0 when the
// backend knows none) and each one's description (PLAT_ERR_ARG past the end).
int PlatAudioDeviceCount(int capture);
int PlatAudioDeviceGet(int capture, int i, PlatAudioDeviceInfo *out);

// Opens the device through the backend; 0, or PLAT_AUDIO_ERR_*. Opening an
// open device does nothing and returns 0.
int PlatAudioOpen(void);
// Releases every buffer still alive and closes the device.
void PlatAudioClose(void);
int PlatAudioIsOpen(void);

// A silent, stopped buffer of `bytes` bytes (a whole number of frames, at
// least one) with its cursor at 0, volume 0, pan 0 and its own rate.
// PLAT_ERR_ARG for a bad format or size, PLAT_ERR when the device is closed,
// PLAT_AUDIO_ERR_NOMEMORY.
int PlatSoundBufferCreate(const PlatPcmFormat *format, uint32_t bytes, PlatSoundBuffer **out);
void PlatSoundBufferRelease(PlatSoundBuffer *buffer);  // nullptr does nothing

// Gives `bytes` bytes from `offset` as one or two regions (second->bytes is 0
// when nothing wraps). The regions hold the buffer's present contents; what
// is written there reaches the buffer at Unlock. One lock at a time.
int PlatSoundBufferLock(PlatSoundBuffer *buffer, uint32_t offset, uint32_t bytes, PlatSoundRegion *first,
                        PlatSoundRegion *second);
int PlatSoundBufferUnlock(PlatSoundBuffer *buffer, const PlatSoundRegion *first,
                          const PlatSoundRegion *second);

// Plays from the play cursor, looping or once (a buffer played once stops at
// its end with the cursor back at 0). Stop keeps the cursor.
int PlatSoundBufferPlay(PlatSoundBuffer *buffer, int looping);
int PlatSoundBufferStop(PlatSoundBuffer *buffer);
// The play cursor (the byte the device plays next) and the write cursor:
// the first byte after what the next mix chunk will read, so that writing
// from there on is safe.
int PlatSoundBufferGetPosition(PlatSoundBuffer *buffer, uint32_t *play, uint32_t *write);

// Gain 10^(mB / 2000): -10000 is exactly silent, 0 exactly unity. A negative
// pan lowers the right side by |pan|, a positive one the left side.
int PlatSoundBufferSetVolume(PlatSoundBuffer *buffer, int32_t mB);
int PlatSoundBufferSetPan(PlatSoundBuffer *buffer, int32_t mB);
int PlatSoundBufferSetFrequency(PlatSoundBuffer *buffer, uint32_t hz);

struct PlatSoundBufferInfo {
    PlatPcmFormat format;
    uint32_t bytes;
    int playing, looping;
    int32_t volume, pan;
    uint32_t frequency;  // the rate it plays at
};
int PlatSoundBufferGetInfo(PlatSoundBuffer *buffer, PlatSoundBufferInfo *out);
