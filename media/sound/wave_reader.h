// The RIFF WAVE reader of the sound streams: finds the format and data chunks
// of a whole file in memory. Chunks are bounded by the RIFF size and by the
// bytes present, whatever the sizes claim; a data chunk that runs past the
// end is read as the bytes there are.
#pragma once
#include <cstdint>

#include "media/sound/sound_object.h"

struct WaveChunks {
    // The format chunk's fields, read from a zero-filled copy of at least 18
    // bytes (fields a short chunk lacks read as 0).
    SoundWaveFormat format;
    uint32_t fmtSize;     // bytes of the format chunk present
    const uint8_t *data;  // first byte of the data chunk
    uint32_t dataSize;    // bytes of it present
};

// 0, or the sound error: kErrSoundWaveOpen (no bytes), kErrSoundNotRiff,
// kErrSoundNotWave, kErrSoundNoFmtChunk, kErrSoundNoDataChunk, and for PCM
// (format tag 1) a format chunk shorter than 14 bytes kErrSoundWaveChunks.
int ReadWaveChunks(const uint8_t *file, uint32_t size, WaveChunks *out);
