// Compressed WAVE: a file whose format tag is not PCM is decoded whole, once
// at load, through FFmpeg (its WAVE demuxer over the bytes in memory, its
// decoder, and libswresample) into 16-bit interleaved PCM at the file's own
// rate and channels. That covers MS and IMA ADPCM, A-law, mu-law, GSM 6.10,
// MP3, TrueSpeech, G.723.1, float and extensible files.
#pragma once
#include <cstdint>

struct ConvertedWave {
    uint8_t *pcm;  // malloc'd; the caller frees it
    uint32_t bytes;
    uint16_t channels;
    uint32_t rate;
};

// 0, or kErrSoundNoDecoder (nothing can decode it), kErrSoundConvertAlloc,
// kErrSoundConvertOutput (no memory), kErrSoundConvertFailed (decoding failed).
int ConvertCompressedWave(const uint8_t *file, uint32_t size, ConvertedWave *out);
