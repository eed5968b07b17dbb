// The payload record of the sound tree's nodes, as plain data: the file and
// its stream, the play state, the loops, the levels and the fade. The sound
// modules of media/sound/ own its behaviour.
#pragma once
#include <cstdint>

// The life of a sound object. Load takes an idle sound to loaded, Play a
// loaded one to fading in; the fade reaching its target makes it steady, and
// a new Play target fades it in again; FadeOutStop fades a playing sound out,
// and it goes idle when its volume reaches 0; Stop, or the end of its last
// loop, makes any sound idle. Pause and resume keep the state.
enum SoundState : uint8_t {
    kSoundIdle = 0,       // no data in memory (a file name may remain)
    kSoundLoaded = 1,     // file in memory and buffer made, not playing
    kSoundFadingIn = 2,   // playing while the volume moves toward targetVolume
    kSoundSteady = 3,     // playing at a steady volume
    kSoundFadingOut = 4,  // stops when the volume reaches 0
};

// Playing, in any of its three states: the sound has a buffer that plays.
inline bool SoundIsPlaying(uint8_t state) { return state >= kSoundFadingIn && state <= kSoundFadingOut; }

struct SoundWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

struct SoundStreamState {
    uint8_t *fileData;
    uint8_t *scratch;
    uint8_t *carry;
    uint32_t writeOffset;
    uint32_t lastCursor;
    int32_t decodePos;
    uint8_t nextHalf;
    uint32_t sourcePos;
    int32_t carryCount;
    int64_t leadSilence;
    int64_t bytesPerSecond;
    void *buffer;
    uint32_t readPos;
    uint32_t fileSize;
    uint8_t *pcmData;
    uint32_t pcmSize;
    uint32_t bufferSize;
    SoundWaveFormat format;
    void *decoder;  // Ogg: the decoder kept between refills (OggVorbis_File)
};

struct SoundObject {
    char fileName[261];
    uint8_t format;
    uint8_t enabled;  // 1
    uint8_t decoderKind;
    uint8_t state;  // a SoundState
    uint8_t paused;
    int32_t loopCount;
    int32_t playsDone;
    int32_t loopsLeft;
    int64_t playedBytes;
    int64_t lengthMs;
    int32_t startMs;
    int32_t loopStartMs;
    uint32_t suspendTime;
    int32_t endMs;
    int32_t wrapLoopStartMs;
    int32_t wrapEndMs;
    int32_t pan;  // 256
    int32_t frequency;
    int32_t volume;  // 256
    int32_t fadeStartVolume;
    int32_t targetVolume;    // 256
    int32_t previousTarget;  // 256
    int32_t fadeMs;
    int32_t fadeStep;
    uint32_t fadeStartTime;
    uint32_t fadeEndTime;
    SoundStreamState stream;
};
